/// \file The intent version text and the shared payload readers.
#include "Sdk/Overlay/Model/OverlayIntentPayloads.h"

#include "Core/Names/InternedName.h"
#include "Sdk/Overlay/Model/OverlayValueConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Vell::Tarnwick
{
namespace
{
// Optional sign, then decimal digits with at most AllowedStops full stops among them.
bool IsVersionNumber(const char16_t* Begin, const char16_t* End, int32 AllowedStops)
{
    // An empty part is refused here, which is why "1..2" is not a version.
    if (Begin == End)
        return false;
    if (*Begin == u'-' || *Begin == u'+')
        ++Begin;
    for (; Begin != End; ++Begin)
    {
        if (*Begin == u'.')
        {
            // The stop that exceeds the allowance fails at once; with 0 allowed, the first one
            // does.
            if (--AllowedStops < 0)
                return false;
        }
        else if (*Begin < u'0' || *Begin > u'9')
        {
            return false;
        }
    }
    return true;
}

// The leading sign and digits as an int32; a digit run beyond the int32 range fails. The text passed the test above.
bool ReadVersionNumber(const char16_t* Begin, const char16_t* End, int32& Out)
{
    bool bNegative = false;
    if (Begin != End && (*Begin == u'-' || *Begin == u'+'))
        bNegative = *Begin++ == u'-';
    const char16_t* DigitsEnd = Begin;
    // Stops at the first full stop, so a last part of "3.4" yields 3 and the rest is dropped.
    while (DigitsEnd != End && *DigitsEnd != u'.')
        ++DigitsEnd;
    // Leading zeros go before the length test below, so "000000000012" still reads as 12.
    while (Begin != DigitsEnd && *Begin == u'0')
        ++Begin;
    // No digits remain for a part such as "000". It has to be answered here, because from_chars
    // reports an error on an empty range.
    if (Begin == DigitsEnd)
    {
        Out = 0;
        return true;
    }
    char Digits[16];
    // The largest int32 has ten digits, so a longer run cannot fit. The limit also keeps the copy
    // inside Digits.
    if (DigitsEnd - Begin > 10)
        return false;
    int32 Count = 0;
    // The narrowing to char loses nothing, as IsVersionNumber has let only ASCII digits through to
    // this point.
    for (; Begin != DigitsEnd; ++Begin)
        Digits[Count++] = char(*Begin);
    // The magnitude is held in 64 bits so that the sign can be applied before the range test:
    // "-2147483648" is accepted, while "2147483648" is refused.
    int64 Magnitude = 0;
    const std::from_chars_result Read = std::from_chars(Digits, Digits + Count, Magnitude);
    if (Read.ec != std::errc() || Read.ptr != Digits + Count)
        return false;
    const int64 Value = bNegative ? -Magnitude : Magnitude;
    if (Value < std::numeric_limits<int32>::min() || Value > std::numeric_limits<int32>::max())
        return false;
    Out = int32(Value);
    return true;
}

// Returns End when there is no stop, so callers must compare with End before stepping past the
// result.
const char16_t* FindStop(const char16_t* Begin, const char16_t* End)
{
    while (Begin != End && *Begin != u'.')
        ++Begin;
    return Begin;
}

// Bounds the length and refuses control characters (below 0x20, and 0x7F to 0x9F). Empty text
// passes, as do other units from 0xA0 up.
bool IsAcceptableIdText(const FWideString& Text)
{
    if (Text.Len() > MaxOverlayIdLength)
        return false;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit < 0x20 || (Unit >= 0x7F && Unit <= 0x9F))
            return false;
    }
    return true;
}

// "VELL" and "PUID" intern the id and "STEAM" reads a number; any other source must already be a known name (looked
// up, never added: the page's text must not grow the name pool) and is read as that platform's account number.
FAccountIdVariant AccountIdFromSource(const FWideString& Source, const FWideString& Id)
{
    if (Source.EqualsIgnoreCase(u"VELL") || Source.EqualsIgnoreCase(u"PUID") || Source.EqualsIgnoreCase(u"STEAM"))
        return FAccountIdVariant::FromSourceAndId(Source, Id);
    // A name that is not in the pool yields None, and the id then becomes a default variant
    // instead of an error.
    const FInternedName Type = FInternedName::FromWideCString(*Source, EFindName::Find);
    if (Type.IsNone())
        return FAccountIdVariant();
    return FAccountIdVariant::FromIntegratedPlatformAccountId(FIntegratedPlatformAccountId::FromString(Type, Id));
}

// The account id of an object under IdKey and "source".
bool ReadAccountIdMember(const FJsBridgeValue& Object, const char* IdKey, FAccountIdVariant& Out)
{
    FWideString Id;
    if (!ReadJsBridgeString(Object.GetMember(IdKey), Id) || !IsAcceptableIdText(Id))
        return false;
    FWideString Source;
    // Without a readable "source" string the id is tried as a Vell account id. Text that does not
    // parse as one still returns true with a default variant, so success here does not prove that
    // an account was found.
    if (ReadJsBridgeString(Object.GetMember("source"), Source))
    {
        Out = AccountIdFromSource(Source, Id);
        return true;
    }
    Out = FAccountIdVariant();
    const FVellAccountId Account = FVellAccountId::FromString(Id);
    if (Account.IsValid())
        Out.Value = Account;
    return true;
}

bool IsObject(const FJsBridgeValue* Value)
{
    return Value != nullptr && Value->GetType() == EJsBridgeType::Object;
}

bool ReadReferenceUnder(const FJsBridgeValue* Payload, const char* IdKey, FOverlayUserReference& Out)
{
    if (!IsObject(Payload))
        return false;
    // Read into a local first, so Out.AccountId changes only on success.
    FAccountIdVariant Id;
    if (!ReadAccountIdMember(*Payload, IdKey, Id))
        return false;
    Out.AccountId = std::move(Id);
    return true;
}

// The finite test looks at what was just written to Out, so Out can hold a NaN or an infinity when
// this returns false.
bool ReadFiniteDouble(const FJsBridgeValue* Value, double& Out)
{
    return ReadJsBridgeDouble(Value, Out) && std::isfinite(Out);
}
} // namespace

bool ParseOverlayIntentVersion(const FWideString& Text, FOverlayIntentVersion& Out)
{
    const char16_t* Begin = *Text;
    const char16_t* End = Begin + Text.Len();
    const char16_t* FirstStop = FindStop(Begin, End);
    // Empty text ends here too. The End test must come first, since the next search starts one
    // past FirstStop.
    if (FirstStop == End || !IsVersionNumber(Begin, FirstStop, 0))
        return false;
    const char16_t* SecondStop = FindStop(FirstStop + 1, End);
    if (SecondStop == End || !IsVersionNumber(FirstStop + 1, SecondStop, 0) || !IsVersionNumber(SecondStop + 1, End, 1))
        return false;
    // All three numbers must be read before Out is assigned, so a patch that overflows does not
    // leave a new major behind.
    FOverlayIntentVersion Version;
    if (!ReadVersionNumber(Begin, FirstStop, Version.Major) ||
        !ReadVersionNumber(FirstStop + 1, SecondStop, Version.Minor) ||
        !ReadVersionNumber(SecondStop + 1, End, Version.Patch))
        return false;
    Out = Version;
    return true;
}

bool ReadUserReferencePayload(const FJsBridgeValue* Payload, FOverlayUserReference& Out)
{
    return ReadReferenceUnder(Payload, "id", Out);
}

bool ReadFriendReferencePayload(const FJsBridgeValue* Payload, FOverlayUserReference& Out)
{
    return ReadReferenceUnder(Payload, "friendId", Out);
}

bool ReadLobbyMemberReferencePayload(const FJsBridgeValue* Payload, FOverlayUserReference& Out)
{
    return ReadReferenceUnder(Payload, "userId", Out);
}

// "appId" may be absent but "friendId" may not. Out.AppId is already written when the friend is
// read, so on false the caller must discard Out.
bool ReadGameInviteReferencePayload(const FJsBridgeValue* Payload, FOverlayGameInviteReference& Out)
{
    if (!IsObject(Payload) || !ReadJsBridgeOptionalString(Payload->GetMember("appId"), Out.AppId))
        return false;
    FAccountIdVariant Id;
    if (!ReadAccountIdMember(*Payload, "friendId", Id))
        return false;
    Out.FriendId = std::move(Id);
    return true;
}

bool ReadOverlayAccountId(const FJsBridgeValue* Value, FAccountIdVariant& Out)
{
    return IsObject(Value) && ReadAccountIdMember(*Value, "id", Out);
}

bool ReadAnalyticEventPayload(const FJsBridgeValue* Payload, FOverlayAnalyticEvent& Out)
{
    if (!IsObject(Payload) || !ReadJsBridgeOptionalString(Payload->GetMember("eventName"), Out.EventName))
        return false;
    // Cleared before the absence test, so a reused Out does not keep an earlier event's data.
    Out.Data.Reset();
    const FJsBridgeValue* Data = Payload->GetMember("data");
    // An event without data is valid and leaves Data unset, whereas data that cannot be read as a
    // map fails the payload.
    if (IsJsBridgeValueAbsent(Data))
        return true;
    THashMap<FWideString, FJsonVariant> Map;
    if (!ReadObjectAsJsonMap(Data, Map))
        return false;
    Out.Data = std::move(Map);
    return true;
}

bool ReadDisplayUpdatePayload(const FJsBridgeValue* Payload, FOverlayDisplayUpdate& Out)
{
    if (!IsObject(Payload) || !ReadJsBridgeOptionalBool(Payload->GetMember("visible"), Out.Visible) ||
        !ReadJsBridgeOptionalBool(Payload->GetMember("exclusiveInput"), Out.ExclusiveInput))
        return false;
    // An unset HitBox means that the page sent none. One that is present must be an object with
    // all four corners.
    Out.HitBox.Reset();
    const FJsBridgeValue* HitBox = Payload->GetMember("hitBox");
    if (IsJsBridgeValueAbsent(HitBox))
        return true;
    if (!IsObject(HitBox))
        return false;
    // A corner that is not finite would put the input area nowhere (or everywhere): refused like a missing one.
    FOverlayHitBox Box;
    if (!ReadFiniteDouble(HitBox->GetMember("left"), Box.Left) ||
        !ReadFiniteDouble(HitBox->GetMember("right"), Box.Right) ||
        !ReadFiniteDouble(HitBox->GetMember("top"), Box.Top) ||
        !ReadFiniteDouble(HitBox->GetMember("bottom"), Box.Bottom))
        return false;
    Out.HitBox = Box;
    return true;
}

bool ReadFriendsLeaderboardPayload(const FJsBridgeValue* Payload, FOverlayFriendsLeaderboardQuery& Out)
{
    if (!IsObject(Payload))
        return false;
    // The list must be present but may be empty.
    const FJsBridgeValue* Users = Payload->GetMember("users");
    if (Users == nullptr || Users->GetType() != EJsBridgeType::Array)
        return false;
    const uint32_t Count = Users->GetLength();
    Out.Users.Empty();
    // The page's count is not trusted for a reservation larger than a page could mean.
    Out.Users.Reserve(int32(std::min<uint32_t>(Count, 1024)));
    // The loop covers the full count, not the capped reservation: with 5000 users, 1024 are
    // reserved and the list grows for the rest. One unreadable user fails the whole query, leaving
    // the earlier ones in Out.
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        FAccountIdVariant User;
        if (!ReadOverlayAccountId(Users->GetElement(Index), User))
            return false;
        Out.Users.Add(std::move(User));
    }
    return ReadJsBridgeString(Payload->GetMember("id"), Out.Id) &&
           ReadJsBridgeOptionalDate(Payload->GetMember("startTime"), Out.StartTime) &&
           ReadJsBridgeOptionalDate(Payload->GetMember("endTime"), Out.EndTime);
}

// Treats a missing member, undefined and null alike. The pointer test comes first because the
// others dereference it.
bool IsJsBridgeValueAbsent(const FJsBridgeValue* Value)
{
    return Value == nullptr || Value->GetType() == EJsBridgeType::Undefined || Value->GetType() == EJsBridgeType::Null;
}

// Absent counts as success with Out unset; a value that is present but not readable as a string is
// a failure. Out is cleared first, so no older value survives either case.
bool ReadJsBridgeOptionalString(const FJsBridgeValue* Value, TOptionalValue<FWideString>& Out)
{
    Out.Reset();
    if (IsJsBridgeValueAbsent(Value))
        return true;
    FWideString Text;
    if (!ReadJsBridgeString(Value, Text))
        return false;
    Out = std::move(Text);
    return true;
}

bool ReadJsBridgeOptionalBool(const FJsBridgeValue* Value, TOptionalValue<bool>& Out)
{
    Out.Reset();
    if (IsJsBridgeValueAbsent(Value))
        return true;
    // No conversion is made: a number such as 1 is refused, not read as true.
    if (Value->GetType() != EJsBridgeType::Bool)
        return false;
    Out = Value->GetBool();
    return true;
}

bool ReadJsBridgeOptionalDate(const FJsBridgeValue* Value, TOptionalValue<FCalendarTime>& Out)
{
    Out.Reset();
    if (IsJsBridgeValueAbsent(Value))
        return true;
    FWideString Text;
    FCalendarTime Time;
    // A present date must be a string that parses as ISO 8601. Out receives Time only after that,
    // so a bad date leaves it unset and returns false.
    if (!ReadJsBridgeString(Value, Text) || !FCalendarTime::ParseIso8601(*Text, Time))
        return false;
    Out = Time;
    return true;
}
} // namespace Vell::Tarnwick
