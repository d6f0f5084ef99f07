/// \file The overlay models' shared writers, the date text and the platform enumeration.
#include "Sdk/Overlay/Model/OverlayModel.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* GPlatformTexts[] = {u"xbl", u"psn", u"nintendo", u"android", u"ios", u"windows", u"unknown"};

FWideString KeyText(const char16_t* Key)
{
    return FWideString(Key);
}
} // namespace

namespace EOverlayPlatform
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GPlatformTexts, Value);
}
} // namespace EOverlayPlatform

EOverlayPlatform::Type ParsePlatformShortName(const FWideString& Name)
{
    static constexpr struct
    {
        const char16_t* Name;
        EOverlayPlatform::Type Platform;
    } Names[] = {
        {u"XBL", EOverlayPlatform::Xbl},     {u"PSN", EOverlayPlatform::Psn}, {u"SWT", EOverlayPlatform::Nintendo},
        {u"AND", EOverlayPlatform::Android}, {u"IOS", EOverlayPlatform::Ios}, {u"MAC", EOverlayPlatform::Ios},
        {u"WIN", EOverlayPlatform::Windows},
    };
    for (const auto& Entry : Names)
    {
        if (!Name.IsEmpty() && Name.EqualsIgnoreCase(Entry.Name))
            return Entry.Platform;
    }
    return EOverlayPlatform::Unknown;
}

namespace OverlayModel
{
FWideString FormatDate(FCalendarTime Time)
{
    return Time.Format(u"%Y-%m-%dT%H:%M:%S.%sZ");
}

FWideString AccountIdText(FVellAccountId Id)
{
    FWideString Text;
    FAccountIdRegistry::GetVellAccountIdText(Id.Handle, Text);
    return Text;
}

FOverlayMemberMap MakeMembers(int32 Count)
{
    // Reserved slots are handed out from the lowest index up, so members keep the order they are added in.
    FOverlayMemberMap Members;
    Members.Reserve(Count);
    return Members;
}

void AddText(FOverlayMemberMap& Members, const char16_t* Key, const FWideString& Text)
{
    Members.Emplace(KeyText(Key), Text);
}

void AddText(FOverlayMemberMap& Members, const char16_t* Key, FWideString&& Text)
{
    Members.Emplace(KeyText(Key), std::move(Text));
}

void AddBool(FOverlayMemberMap& Members, const char16_t* Key, bool Value)
{
    Members.Emplace(KeyText(Key), Value);
}

void AddInt32(FOverlayMemberMap& Members, const char16_t* Key, int32 Value)
{
    Members.Emplace(KeyText(Key), Value);
}

void AddDouble(FOverlayMemberMap& Members, const char16_t* Key, double Value)
{
    Members.Emplace(KeyText(Key), Value);
}

void AddDate(FOverlayMemberMap& Members, const char16_t* Key, FCalendarTime Time)
{
    AddText(Members, Key, FWideString(FormatDate(Time)));
}

void AddAccountId(FOverlayMemberMap& Members, const char16_t* Key, FVellAccountId Id)
{
    AddText(Members, Key, FWideString(AccountIdText(Id)));
}

void AddTextList(FOverlayMemberMap& Members, const char16_t* Key, const TArray<FWideString>& Texts)
{
    TArray<FJsBridgeOwnedValue> Elements;
    Elements.Reserve(Texts.Num());
    for (const FWideString& Text : Texts)
        Elements.Emplace(Text);
    AddValue(Members, Key, FJsBridgeOwnedValue::FromArray(std::move(Elements)));
}

void AddObject(FOverlayMemberMap& Members, const char16_t* Key, FOverlayMemberMap&& Object)
{
    AddValue(Members, Key, FJsBridgeOwnedValue::FromObject(std::move(Object)));
}

void AddValue(FOverlayMemberMap& Members, const char16_t* Key, FJsBridgeOwnedValue&& Value)
{
    Members.Emplace(KeyText(Key), std::move(Value));
}

namespace
{
// The three key members from the two texts already at hand: "[" kind "]" id is ToKeyString's text.
template <typename MembersType>
void AddVariantKeyTexts(MembersType& Members, const FAccountIdVariant& Key, const char16_t* IdKey)
{
    FWideString Kind = Key.GetKindText();
    FWideString Id = Key.GetIdText();
    FWideString KeyString;
    KeyString.Reserve(Kind.Len() + Id.Len() + 2);
    KeyString.AppendChar(u'[');
    KeyString += Kind;
    KeyString.AppendChar(u']');
    KeyString += Id;
    AddText(Members, u"key", std::move(KeyString));
    AddText(Members, u"source", std::move(Kind));
    AddText(Members, IdKey, std::move(Id));
}
} // namespace

void AddVariantKey(FOverlayMemberMap& Members, const FAccountIdVariant& Key, const char16_t* IdKey)
{
    AddVariantKeyTexts(Members, Key, IdKey);
}

void AddVariantKey(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key, const char16_t* IdKey)
{
    AddVariantKeyTexts(Members, Key, IdKey);
}

void AddDate(FJsBridgeTextWriter& Members, const char16_t* Key, FCalendarTime Time)
{
    AddText(Members, Key, FormatDate(Time));
}

void AddAccountId(FJsBridgeTextWriter& Members, const char16_t* Key, FVellAccountId Id)
{
    AddText(Members, Key, AccountIdText(Id));
}

void AddTextList(FJsBridgeTextWriter& Members, const char16_t* Key, const TArray<FWideString>& Texts)
{
    Members.Key(Key);
    Members.BeginArray();
    for (const FWideString& Text : Texts)
        Members.String(Text);
    Members.EndArray();
}
} // namespace OverlayModel
} // namespace Vell::Tarnwick
