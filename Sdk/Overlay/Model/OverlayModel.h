/// \file What every social overlay model record shares: the member map a record is written into, the writers of its
/// value kinds, the comparison, change and merge rules, and the platform enumeration.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Text/EnumText.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Bridge/JsBridgeValue.h"
#include "Sdk/Platform/AccountIds.h"

namespace Vell::Tarnwick
{
// A record's members, keyed caselessly, in slot order: for a map filled once, the order the writer added them, which
// is the order of the JSON text.
using FOverlayMemberMap = FJsBridgeOwnedValue::FMemberMap;

// The platform of the local game (account information) and of a friend (presence).
namespace EOverlayPlatform
{
enum Type : uint8
{
    Xbl = 0,
    Psn = 1,
    Nintendo = 2,
    Android = 3,
    Ios = 4,
    Windows = 5,
    Unknown = 6,
};

// "xbl" ... "unknown"; the empty text outside the table.
FWideString ToText(uint8 Value);
} // namespace EOverlayPlatform

// A platform type name ("XBL", "PSN", "SWT", "AND", "IOS", "MAC", "WIN", ASCII case ignored) as the page's platform;
// every other name, the empty one included, is Unknown.
EOverlayPlatform::Type ParsePlatformShortName(const FWideString& Name);

// The writers and rules the model records are built from. Game thread only; nothing here logs.
namespace OverlayModel
{
// "%Y-%m-%dT%H:%M:%S.%sZ" (UTC, milliseconds).
FWideString FormatDate(FCalendarTime Time);
// The registry's text of the id, empty when the registry does not hold it.
FWideString AccountIdText(FVellAccountId Id);

// An empty member map with room for Count members, so that filling it never regrows it.
FOverlayMemberMap MakeMembers(int32 Count);

void AddText(FOverlayMemberMap& Members, const char16_t* Key, const FWideString& Text);
void AddText(FOverlayMemberMap& Members, const char16_t* Key, FWideString&& Text);
void AddBool(FOverlayMemberMap& Members, const char16_t* Key, bool Value);
void AddInt32(FOverlayMemberMap& Members, const char16_t* Key, int32 Value);
void AddDouble(FOverlayMemberMap& Members, const char16_t* Key, double Value);
void AddDate(FOverlayMemberMap& Members, const char16_t* Key, FCalendarTime Time);
void AddAccountId(FOverlayMemberMap& Members, const char16_t* Key, FVellAccountId Id);
void AddTextList(FOverlayMemberMap& Members, const char16_t* Key, const TArray<FWideString>& Texts);
void AddObject(FOverlayMemberMap& Members, const char16_t* Key, FOverlayMemberMap&& Object);
void AddValue(FOverlayMemberMap& Members, const char16_t* Key, FJsBridgeOwnedValue&& Value);
// The three members that open an entry keyed by an account-id variant: "key", "source" and the id under IdKey.
void AddVariantKey(FOverlayMemberMap& Members, const FAccountIdVariant& Key, const char16_t* IdKey);

// Member equality: texts with ASCII letters folded, ids by handle or variant equality, everything else by value;
// lists by count and position.
inline bool ValuesEqual(const FWideString& A, const FWideString& B)
{
    return A.EqualsIgnoreCase(B);
}
template <typename T> bool ValuesEqual(const T& A, const T& B)
{
    return A == B;
}
template <typename T> bool ValuesEqual(const TArray<T>& A, const TArray<T>& B)
{
    if (A.Num() != B.Num())
        return false;
    for (int32 Index = 0; Index < A.Num(); ++Index)
    {
        if (!ValuesEqual(A[Index], B[Index]))
            return false;
    }
    return true;
}
// Two unset members are equal, a set and an unset one differ.
template <typename T> bool MembersEqual(const TOptionalValue<T>& A, const TOptionalValue<T>& B)
{
    if (A.IsSet() != B.IsSet())
        return false;
    return !A.IsSet() || ValuesEqual(A.GetValue(), B.GetValue());
}

// The change rule: a current value that is new or different is carried, an equal one is not, and a member the
// current side lost is carried as Zero.
template <typename T>
void DeltaMember(TOptionalValue<T>& Out, const TOptionalValue<T>& Previous, const TOptionalValue<T>& Current,
                 const T& Zero)
{
    if (Current.IsSet())
    {
        if (!Previous.IsSet() || !ValuesEqual(Previous.GetValue(), Current.GetValue()))
            Out = Current.GetValue();
    }
    else if (Previous.IsSet())
    {
        Out = Zero;
    }
}

// The merge rule: a member set in the partial record replaces this one; nothing is ever cleared.
template <typename T> void MergeMember(TOptionalValue<T>& Into, const TOptionalValue<T>& Partial)
{
    if (Partial.IsSet())
        Into = Partial.GetValue();
}

// The same writers straight into text: the member is written where the map would have put it.
inline void AddText(FJsBridgeTextWriter& Members, const char16_t* Key, const FWideString& Text)
{
    Members.Key(Key);
    Members.String(Text);
}
// A constant text, written without a string made of it.
inline void AddText(FJsBridgeTextWriter& Members, const char16_t* Key, const char16_t* Text)
{
    Members.Key(Key);
    Members.String(Text, WideTextLength(Text));
}
inline void AddBool(FJsBridgeTextWriter& Members, const char16_t* Key, bool Value)
{
    Members.Key(Key);
    Members.Bool(Value);
}
inline void AddInt32(FJsBridgeTextWriter& Members, const char16_t* Key, int32 Value)
{
    Members.Key(Key);
    Members.Int32(Value);
}
inline void AddDouble(FJsBridgeTextWriter& Members, const char16_t* Key, double Value)
{
    Members.Key(Key);
    Members.Double(Value);
}
inline void AddValue(FJsBridgeTextWriter& Members, const char16_t* Key, FJsBridgeOwnedValue&& Value)
{
    Members.Key(Key);
    Members.Value(Value);
}
void AddDate(FJsBridgeTextWriter& Members, const char16_t* Key, FCalendarTime Time);
void AddAccountId(FJsBridgeTextWriter& Members, const char16_t* Key, FVellAccountId Id);
void AddTextList(FJsBridgeTextWriter& Members, const char16_t* Key, const TArray<FWideString>& Texts);
void AddVariantKey(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key, const char16_t* IdKey);

// A nested object whose members Write(Inner) adds; Room is the room of its member map.
template <typename WriteType>
void AddObjectWith(FOverlayMemberMap& Members, const char16_t* Key, int32 Room, WriteType&& Write)
{
    FOverlayMemberMap Inner = MakeMembers(Room);
    Write(Inner);
    AddObject(Members, Key, std::move(Inner));
}
template <typename WriteType>
void AddObjectWith(FJsBridgeTextWriter& Members, const char16_t* Key, int32, WriteType&& Write)
{
    Members.Key(Key);
    Members.BeginObject();
    Write(Members);
    Members.EndObject();
}
// An array of one object per item, whose members Write(Inner, Item) adds.
template <typename ItemType, typename WriteType>
void AddObjectArray(FOverlayMemberMap& Members, const char16_t* Key, const TArray<ItemType>& Items, int32 Room,
                    WriteType&& Write)
{
    TArray<FJsBridgeOwnedValue> Elements;
    Elements.Reserve(Items.Num());
    for (const ItemType& Item : Items)
    {
        FOverlayMemberMap Inner = MakeMembers(Room);
        Write(Inner, Item);
        Elements.Add(FJsBridgeOwnedValue::FromObject(std::move(Inner)));
    }
    AddValue(Members, Key, FJsBridgeOwnedValue::FromArray(std::move(Elements)));
}
template <typename ItemType, typename WriteType>
void AddObjectArray(FJsBridgeTextWriter& Members, const char16_t* Key, const TArray<ItemType>& Items, int32,
                    WriteType&& Write)
{
    Members.Key(Key);
    Members.BeginArray();
    for (const ItemType& Item : Items)
    {
        Members.BeginObject();
        Write(Members, Item);
        Members.EndObject();
    }
    Members.EndArray();
}

// Optional members are written only when set.
template <typename MembersType>
void AddText(MembersType& Members, const char16_t* Key, const TOptionalValue<FWideString>& Text)
{
    if (Text.IsSet())
        AddText(Members, Key, Text.GetValue());
}
template <typename MembersType>
void AddBool(MembersType& Members, const char16_t* Key, const TOptionalValue<bool>& Value)
{
    if (Value.IsSet())
        AddBool(Members, Key, Value.GetValue());
}
template <typename MembersType>
void AddDate(MembersType& Members, const char16_t* Key, const TOptionalValue<FCalendarTime>& Time)
{
    if (Time.IsSet())
        AddDate(Members, Key, Time.GetValue());
}
template <typename MembersType>
void AddAccountId(MembersType& Members, const char16_t* Key, const TOptionalValue<FVellAccountId>& Id)
{
    if (Id.IsSet())
        AddAccountId(Members, Key, Id.GetValue());
}
// An enumeration's text through its ToText.
template <typename MembersType, typename EnumType>
void AddEnum(MembersType& Members, const char16_t* Key, const TOptionalValue<EnumType>& Value,
             FWideString (*ToText)(uint8))
{
    if (Value.IsSet())
        AddText(Members, Key, ToText(uint8(Value.GetValue())));
}
} // namespace OverlayModel
} // namespace Vell::Tarnwick
