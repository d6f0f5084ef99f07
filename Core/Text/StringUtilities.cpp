/// \file FWideString utilities: suffix test, case mapping, path joining, trimming, quotes, numeric shape,
/// splitting, replacing, escaping and length control; the caseless search and the wildcard match.
#include "Core/Text/StringUtilities.h"

#include "Core/Text/WideCStr.h"

#include <cstring>
#include <utility>

namespace
{
bool IsPathSeparator(char16_t Unit)
{
    return Unit == u'/' || Unit == u'\\';
}

char16_t FoldLower(char16_t Unit)
{
    return ::ToLowerAscii(Unit);
}

// Exact or caseless search from Text, for the replace walk.
const char16_t* FindNext(const char16_t* Text, const char16_t* Pattern, ESearchCase Case)
{
    return Case == ESearchCase::IgnoreCase ? FindCaselessSubstring(Text, Pattern) : FWideCStr::Strstr(Text, Pattern);
}
} // namespace

const char16_t* FindCaselessSubstring(const char16_t* Text, const char16_t* Pattern)
{
    if (!Text || !Pattern || *Pattern == 0)
        return nullptr;
    const char16_t First = ::ToUpperAscii(Pattern[0]);
    const uint64 RestLength = FWideCStr::Strlen(Pattern + 1);
    for (; *Text; ++Text)
    {
        if (::ToUpperAscii(*Text) == First && FWideCStr::CompareNoCaseN(Text + 1, Pattern + 1, RestLength) == 0)
            return Text;
    }
    return nullptr;
}

bool WildcardMatch(const char16_t* Text, int32 TextLength, const char16_t* Pattern, int32 PatternLength)
{
    if (TextLength < 0 || PatternLength < 0)
        return false;
    const auto IsWild = [](char16_t Unit) { return Unit == u'*' || Unit == u'?'; };
    // The literal head must match unit by unit.
    while (PatternLength > 0 && !IsWild(*Pattern))
    {
        if (TextLength == 0 || FoldLower(*Text) != FoldLower(*Pattern))
            return false;
        ++Text, --TextLength, ++Pattern, --PatternLength;
    }
    if (PatternLength == 0)
        return TextLength == 0;
    // The literal tail after the last wildcard must match the end of the text.
    while (TextLength > 0 && !IsWild(Pattern[PatternLength - 1]))
    {
        if (FoldLower(Text[TextLength - 1]) != FoldLower(Pattern[PatternLength - 1]))
            return false;
        --TextLength, --PatternLength;
    }
    // The rest runs as a set of live pattern positions stepped once per text unit, so the work is bounded by
    // text length times pattern length however many stars the game's pattern holds.
    TInlineArray<uint8, 128> Sets;
    Sets.AddUnconstructed(2 * (PatternLength + 1));
    std::memset(Sets.GetData(), 0, size_t(Sets.Num()));
    uint8* Live = Sets.GetData();
    uint8* Next = Live + PatternLength + 1;
    // A wildcard may stand for nothing, so a live position also makes the one after it live.
    const auto Close = [&](uint8* Set)
    {
        for (int32 Index = 0; Index < PatternLength; ++Index)
        {
            if (Set[Index] && IsWild(Pattern[Index]))
                Set[Index + 1] = 1;
        }
    };
    Live[0] = 1;
    Close(Live);
    for (int32 TextIndex = 0; TextIndex < TextLength; ++TextIndex)
    {
        const char16_t Unit = FoldLower(Text[TextIndex]);
        bool bAny = false;
        for (int32 Index = 0; Index <= PatternLength; ++Index)
            Next[Index] = 0;
        for (int32 Index = 0; Index < PatternLength; ++Index)
        {
            if (!Live[Index])
                continue;
            const char16_t Symbol = Pattern[Index];
            if (Symbol == u'*')
            {
                Next[Index] = 1;
                bAny = true;
            }
            else if (Symbol == u'?' || FoldLower(Symbol) == Unit)
            {
                Next[Index + 1] = 1;
                bAny = true;
            }
        }
        if (!bAny)
            return false;
        Close(Next);
        std::swap(Live, Next);
    }
    return Live[PatternLength] != 0;
}

bool FWideString::EndsWith(const FWideString& Suffix, ESearchCase Case) const
{
    const int32 SuffixLength = Suffix.Len();
    const int32 Length = Len();
    if (SuffixLength == 0 || SuffixLength > Length)
        return false;
    const char16_t* Tail = Chars.Data + (Length - SuffixLength);
    return Case == ESearchCase::IgnoreCase ? EqualsIgnoreCase(Tail, SuffixLength, *Suffix, SuffixLength)
                                           : EqualsCaseSensitive(Tail, SuffixLength, *Suffix, SuffixLength);
}

FWideString FWideString::ToUpperAscii() &&
{
    for (int32 Index = 0, Length = Len(); Index < Length; ++Index)
        Chars.Data[Index] = ::ToUpperAscii(Chars.Data[Index]);
    return std::move(*this);
}

FWideString FWideString::ToLowerAscii() &&
{
    for (int32 Index = 0, Length = Len(); Index < Length; ++Index)
        Chars.Data[Index] = ::ToLowerAscii(Chars.Data[Index]);
    return std::move(*this);
}

FWideString FWideString::ToUpperAscii() const&
{
    return FWideString(*this).ToUpperAscii();
}

FWideString FWideString::ToLowerAscii() const&
{
    return FWideString(*this).ToLowerAscii();
}

void FWideString::AppendPath(const char16_t* Units, int32 Count)
{
    const int32 Length = Len();
    const bool bEndsInSeparator = Length > 0 && IsPathSeparator(Chars.Data[Length - 1]);
    if (Count <= 0 || !Units)
    {
        if (Length > 0 && !bEndsInSeparator)
            AppendChar(u'/');
        return;
    }
    const bool bSeparator = Length > 0 && !bEndsInSeparator && Units[0] != u'/';
    Reserve(Length + int32(bSeparator) + Count);
    if (bSeparator)
        AppendChar(u'/');
    AppendRange(Units, Count);
}

void FWideString::TrimLeadingWhitespace()
{
    const int32 Length = Len();
    int32 Count = 0;
    while (Count < Length && FWideCStr::IsSpace(Chars.Data[Count]))
        ++Count;
    if (Count > 0)
        RemoveAt(0, Count);
}

void FWideString::TrimTrailingWhitespace()
{
    const int32 Length = Len();
    int32 Count = 0;
    while (Count < Length && FWideCStr::IsSpace(Chars.Data[Length - 1 - Count]))
        ++Count;
    if (Count > 0)
        RemoveAt(Length - Count, Count);
}

FWideString FWideString::TrimWhitespace() &&
{
    TrimTrailingWhitespace();
    TrimLeadingWhitespace();
    return std::move(*this);
}

FWideString FWideString::TrimWhitespace() const&
{
    return FWideString(*this).TrimWhitespace();
}

void FWideString::StripQuotes()
{
    const int32 Length = Len();
    if (Length == 0)
        return;
    if (Length >= 2 && Chars.Data[Length - 1] == u'"')
        RemoveAt(Length - 1, 1, false);
    if (Chars.Data[0] == u'"')
        RemoveAt(0, 1, false);
}

FWideString FWideString::MakeFilled(int32 Count, char16_t Unit)
{
    Count = Count < 0 ? 0 : (Count > MaxInt32 - 1 ? MaxInt32 - 1 : Count);
    FWideString Result;
    Result.Chars.AllocateForCopy(Count + 1);
    Result.Chars.ArrayNum = Count + 1;
    for (int32 Index = 0; Index < Count; ++Index)
        Result.Chars.Data[Index] = Unit;
    Result.Chars.Data[Count] = 0;
    return Result;
}

bool FWideString::LooksNumeric() const
{
    const int32 Length = Len();
    if (Length == 0)
        return false;
    int32 Index = (Chars.Data[0] == u'+' || Chars.Data[0] == u'-') ? 1 : 0;
    bool bSeenStop = false;
    for (; Index < Length; ++Index)
    {
        const char16_t Unit = Chars.Data[Index];
        if (Unit == u'.' && !bSeenStop)
            bSeenStop = true;
        else if (!FWideCStr::IsDigit(Unit))
            return false;
    }
    return true;
}

int32 FWideString::SplitToArray(TArray<FWideString>& Out, const char16_t* Delimiter, bool bCullEmpty) const
{
    Out.Reset();
    if (IsEmpty() || !Delimiter || *Delimiter == 0)
        return 0;
    const int32 DelimiterLength = WideTextLength(Delimiter);
    const char16_t* Cursor = Chars.Data;
    for (const char16_t* Found = FWideCStr::Strstr(Cursor, Delimiter); Found;
         Found = FWideCStr::Strstr(Cursor, Delimiter))
    {
        if (Found != Cursor || !bCullEmpty)
            Out.Emplace(int32(Found - Cursor), Cursor);
        Cursor = Found + DelimiterLength;
    }
    if (*Cursor != 0 || !bCullEmpty)
        Out.Emplace(Cursor);
    return Out.Num();
}

int32 FWideString::SplitOnAnyDelimiter(TArray<FWideString>& Out, const char16_t* const* Delimiters, int32 Count) const
{
    Out.Reset();
    if (Chars.ArrayNum == 0)
        return 0;
    const int32 Length = Len();
    int32 Start = 0;
    int32 Index = 0;
    while (Index < Length)
    {
        int32 Matched = 0;
        for (int32 Which = 0; Which < Count && Delimiters; ++Which)
        {
            const char16_t* Delimiter = Delimiters[Which];
            const int32 DelimiterLength = WideTextLength(Delimiter);
            if (DelimiterLength > 0 && DelimiterLength <= Length - Index &&
                std::memcmp(Chars.Data + Index, Delimiter, sizeof(char16_t) * size_t(DelimiterLength)) == 0)
            {
                Matched = DelimiterLength;
                break;
            }
        }
        if (Matched == 0)
        {
            ++Index;
            continue;
        }
        if (Index > Start)
            Out.Emplace(Index - Start, Chars.Data + Start);
        Index += Matched;
        Start = Index;
    }
    if (Length > Start)
        Out.Emplace(Length - Start, Chars.Data + Start);
    return Out.Num();
}

FWideString FWideString::ReplaceAll(const char16_t* From, const char16_t* To, ESearchCase Case) const
{
    if (IsEmpty() || !From || *From == 0)
        return *this;
    Case = (Case == ESearchCase::IgnoreCase) ? Case : ESearchCase::CaseSensitive;
    const int32 FromLength = WideTextLength(From);
    const int32 ToLength = WideTextLength(To);
    const char16_t* const End = Chars.Data + Len();
    const char16_t* Cursor = Chars.Data;
    FWideString Result;
    for (const char16_t* Found = FindNext(Cursor, From, Case); Found; Found = FindNext(Cursor, From, Case))
    {
        Result.AppendRange(Cursor, int32(Found - Cursor));
        Result.AppendRange(To, ToLength);
        Cursor = Found + FromLength;
    }
    Result.AppendRange(Cursor, int32(End - Cursor));
    return Result;
}

void FWideString::EscapeControlCharacters()
{
    if (IsEmpty())
        return;
    // The backslash goes first, so the escapes added later are not doubled.
    ReplaceAllInPlace(u"\\", u"\\\\");
    ReplaceAllInPlace(u"\n", u"\\n");
    ReplaceAllInPlace(u"\r", u"\\r");
    ReplaceAllInPlace(u"\t", u"\\t");
    ReplaceAllInPlace(u"'", u"\\'");
    ReplaceAllInPlace(u"\"", u"\\\"");
}

void FWideString::SetLength(int32 NewNum)
{
    if (NewNum < 0)
        NewNum = 0;
    if (NewNum > Chars.ArrayNum)
    {
        Chars.SetNumZeroed(NewNum);
    }
    else if (NewNum < Chars.ArrayNum)
    {
        Chars.SetNum(NewNum, true);
        // Every string keeps its terminator in place.
        if (NewNum > 0)
            Chars.Data[NewNum - 1] = 0;
    }
}

void FWideString::AllocateCapacity(int32 Count)
{
    Chars.AllocateForCopy(Count);
}

FWideString FWideString::Join(const TArray<FWideString>& Items, const char16_t* Separator)
{
    const int32 SeparatorLength = WideTextLength(Separator);
    int32 Total = 0;
    for (const FWideString& Item : Items)
        Total += Item.Len() + SeparatorLength;
    FWideString Out;
    Out.Reserve(Total);
    for (int32 Index = 0; Index < Items.Num(); ++Index)
    {
        if (Index > 0)
            Out.AppendRange(Separator, SeparatorLength);
        Out += Items[Index];
    }
    return Out;
}
