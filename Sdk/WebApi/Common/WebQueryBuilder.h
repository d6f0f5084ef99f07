/// \file FWebQueryBuilder: the encoded "key=value" items of one query string or form body, and UrlEncodeString.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

// Items in the order added; each key and value is encoded on the way in, so the joined text is ready to send.
// Plain value type, game thread.
class FWebQueryBuilder
{
public:
    // The web operations always stand "+" for a space.
    explicit FWebQueryBuilder(const char16_t* InSpaceText = u"+");

    void AddItem(const FWideString& Key, const FWideString& Value);
    void AddItem(const char16_t* Key, const FWideString& Value);
    void AddBoolItem(const FWideString& Key, bool bValue) { AddItem(Key, FWideString(bValue ? u"true" : u"false")); }
    // One item per element, all with Key; an empty list adds nothing.
    void AddListItems(const FWideString& Key, const TArray<FWideString>& Values);

    const TArray<FWideString>& GetItems() const { return Items; }
    const char16_t* GetSpaceText() const { return bPlusSpace ? u"+" : *SpaceText; }
    // The items joined with "&" (no leading "?").
    FWideString Join() const { return FWideString::Join(Items, u"&"); }
    // The same text appended to Out, without a string of its own, and its length.
    void AppendJoined(FWideString& Out) const;
    int32 GetJoinedLength() const;

private:
    void AddItem(const char16_t* Key, int32 KeyLength, const FWideString& Value);

    // The usual "+" is kept without a string, so a builder made per request allocates nothing for it.
    bool bPlusSpace = false;
    FWideString SpaceText;
    TArray<FWideString> Items;
};

// The UTF-8 bytes of Text (a lone surrogate as the core's conversion writes it): "A-Z a-z 0-9 - . _ ~" kept, a space
// as the builder's space text, every other byte "%XX" with upper-case hexadecimal digits.
FWideString UrlEncodeString(const FWebQueryBuilder& Builder, const FWideString& Text);
// The same encoding of Count units appended to Out.
void AppendUrlEncoded(FWideString& Out, const char16_t* SpaceText, const char16_t* Units, int32 Count);
