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

FWideString UrlEncodeString(const FWebQueryBuilder& Builder, const FWideString& Text)
{
    FWideString Out;
    if (Text.IsEmpty())
    {
        return Out;
    }
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    const int32 Length = Utf8.GetLength();
    Out.Reserve(Length * 3);
    for (int32 Index = 0; Index < Length; ++Index)
    {
        const uint8 Byte = uint8(Utf8.GetData()[Index]);
        if (Byte == ' ')
        {
            Out += Builder.GetSpaceText();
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
    return Out;
}

void FWebQueryBuilder::AddItem(const FWideString& Key, const FWideString& Value)
{
    FWideString Item = UrlEncodeString(*this, Key);
    Item.AppendChar(u'=');
    Item += UrlEncodeString(*this, Value);
    Items.Add(std::move(Item));
}

void FWebQueryBuilder::AddListItems(const FWideString& Key, const TArray<FWideString>& Values)
{
    for (const FWideString& Value : Values)
    {
        AddItem(Key, Value);
    }
}
