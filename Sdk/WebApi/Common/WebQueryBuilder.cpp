/// \file The query and form item encoder.
#include "Sdk/WebApi/Common/WebQueryBuilder.h"

#include "Core/Containers/StringConversion.h"

namespace
{
bool IsUnreserved(uint8 Byte)
{
    return (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9') ||
           Byte == '-' || Byte == '.' || Byte == '_' || Byte == '~';
}
} // namespace

void AppendUrlEncoded(FWideString& Out, const char16_t* SpaceText, const char16_t* Units, int32 Count)
{
    // Keys and most values are plain ASCII: copied as they are, only the rest goes through UTF-8.
    int32 Plain = 0;
    while (Plain < Count && Units[Plain] < 0x80 && IsUnreserved(uint8(Units[Plain])))
        ++Plain;
    Out.AppendRange(Units, Plain);
    if (Plain == Count)
        return;
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    const TWideToUtf8Buffer Utf8(Units + Plain, Count - Plain, 0);
    const int32 Length = Utf8.GetLength();
    Out.Reserve(Out.Len() + Length * 3);
    for (int32 Index = 0; Index < Length; ++Index)
    {
        const uint8 Byte = uint8(Utf8.GetData()[Index]);
        if (Byte == ' ')
        {
            Out += SpaceText;
        }
        else if (IsUnreserved(Byte))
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

FWideString UrlEncodeString(const FWebQueryBuilder& Builder, const FWideString& Text)
{
    FWideString Out;
    AppendUrlEncoded(Out, Builder.GetSpaceText(), *Text, Text.Len());
    return Out;
}

FWebQueryBuilder::FWebQueryBuilder(const char16_t* InSpaceText)
{
    if (InSpaceText == nullptr)
        return;
    if (InSpaceText[0] == u'+' && InSpaceText[1] == 0)
        bPlusSpace = true;
    else
        SpaceText = FWideString(InSpaceText);
}

void FWebQueryBuilder::AddItem(const char16_t* Key, int32 KeyLength, const FWideString& Value)
{
    FWideString Item;
    Item.Reserve(KeyLength + 1 + Value.Len());
    AppendUrlEncoded(Item, GetSpaceText(), Key, KeyLength);
    Item.AppendChar(u'=');
    AppendUrlEncoded(Item, GetSpaceText(), *Value, Value.Len());
    Items.Add(std::move(Item));
}

void FWebQueryBuilder::AddItem(const FWideString& Key, const FWideString& Value)
{
    AddItem(*Key, Key.Len(), Value);
}

void FWebQueryBuilder::AddItem(const char16_t* Key, const FWideString& Value)
{
    AddItem(Key, WideTextLength(Key), Value);
}

int32 FWebQueryBuilder::GetJoinedLength() const
{
    int32 Length = Items.Num() > 0 ? Items.Num() - 1 : 0;
    for (const FWideString& Item : Items)
        Length += Item.Len();
    return Length;
}

void FWebQueryBuilder::AppendJoined(FWideString& Out) const
{
    Out.Reserve(Out.Len() + GetJoinedLength());
    for (int32 Index = 0; Index < Items.Num(); ++Index)
    {
        if (Index > 0)
            Out.AppendChar(u'&');
        Out += Items[Index];
    }
}

void FWebQueryBuilder::AddListItems(const FWideString& Key, const TArray<FWideString>& Values)
{
    for (const FWideString& Value : Values)
        AddItem(Key, Value);
}
