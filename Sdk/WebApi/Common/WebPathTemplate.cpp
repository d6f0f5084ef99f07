/// \file The path template filler and the segment encoder.
#include "Sdk/WebApi/Common/WebPathTemplate.h"

#include "Core/Containers/StringConversion.h"

namespace
{
bool IsUnreservedUnit(char16_t Unit)
{
    return (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'a' && Unit <= u'z') || (Unit >= u'0' && Unit <= u'9') ||
           Unit == u'-' || Unit == u'.' || Unit == u'_' || Unit == u'~';
}

bool IsDotSegment(const char16_t* Units, int32 Count)
{
    return (Count == 1 && Units[0] == u'.') || (Count == 2 && Units[0] == u'.' && Units[1] == u'.');
}

// The listed placeholder whose name is the Length units at Name, or null.
const FWebPathValue* FindPlaceholder(const FWebPathValue* Values, int32 Count, const char16_t* Name, int32 Length)
{
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t* Candidate = Values[Index].Name;
        if (FWideString::EqualsIgnoreCase(Candidate, WideTextLength(Candidate), Name, Length))
            return &Values[Index];
    }
    return nullptr;
}

EWebPathFill AppendValue(FWideString& Out, const FWebPathValue& Placeholder, bool bRefuseEmptySegments)
{
    const char16_t* Units = *Placeholder.Value;
    const int32 Length = Placeholder.Value.Len();
    int32 Start = 0;
    while (true)
    {
        int32 End = Start;
        if (Placeholder.bMultiSegment)
        {
            while (End < Length && Units[End] != u'/')
                ++End;
        }
        else
        {
            End = Length;
        }
        if (IsDotSegment(Units + Start, End - Start))
            return EWebPathFill::DotSegment;
        if (bRefuseEmptySegments && End == Start)
            return EWebPathFill::EmptySegment;
        AppendEncodedPathSegment(Out, Units + Start, End - Start);
        if (End >= Length)
            return EWebPathFill::Filled;
        Out.AppendChar(u'/');
        Start = End + 1;
    }
}
} // namespace

void AppendEncodedPathSegment(FWideString& Out, const char16_t* Units, int32 Count)
{
    int32 Plain = 0;
    while (Plain < Count && IsUnreservedUnit(Units[Plain]))
        ++Plain;
    Out.AppendRange(Units, Plain);
    if (Plain == Count)
        return;
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    const TWideToUtf8Buffer Utf8(Units + Plain, Count - Plain, 0);
    for (int32 Index = 0; Index < Utf8.GetLength(); ++Index)
    {
        const uint8 Byte = uint8(Utf8.GetData()[Index]);
        if (Byte < 0x80 && IsUnreservedUnit(char16_t(Byte)))
        {
            Out.AppendChar(char16_t(Byte));
        }
        else
        {
            const char16_t Escaped[3] = {u'%', Hex[Byte >> 4], Hex[Byte & 15]};
            Out.AppendRange(Escaped, 3);
        }
    }
}

EWebPathFill FillWebPath(const char16_t* Template, const FWebPathValue* Values, int32 Count, bool bRefuseEmptySegments,
                         FWideString& Out)
{
    FWideString Path;
    const int32 Length = WideTextLength(Template);
    Path.Reserve(Length + 32);
    int32 Copied = 0;
    for (int32 At = 0; At < Length; ++At)
    {
        if (Template[At] != u'{')
            continue;
        int32 Close = At + 1;
        while (Close < Length && Template[Close] != u'}' && Template[Close] != u'{')
            ++Close;
        if (Close >= Length || Template[Close] != u'}')
            continue;
        const FWebPathValue* Placeholder = FindPlaceholder(Values, Count, Template + At + 1, Close - At - 1);
        if (Placeholder == nullptr)
            continue;
        Path.AppendRange(Template + Copied, At - Copied);
        const EWebPathFill Result = AppendValue(Path, *Placeholder, bRefuseEmptySegments);
        if (Result != EWebPathFill::Filled)
            return Result;
        Copied = Close + 1;
        At = Close;
    }
    Path.AppendRange(Template + Copied, Length - Copied);
    Out = std::move(Path);
    return EWebPathFill::Filled;
}
