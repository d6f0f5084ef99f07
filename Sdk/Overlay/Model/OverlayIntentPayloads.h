/// \file The intent version and the payload records that several intents share, with their readers of the page's
/// bridge values.
#pragma once

#include "Core/Json/JsonVariant.h"
#include "Sdk/Overlay/Model/OverlayModel.h"

namespace Vell::Tarnwick
{
// Major.minor.patch of an intent; the host starts from 1.0.0.
struct FOverlayIntentVersion
{
    int32 Major = 1;
    int32 Minor = 0;
    int32 Patch = 0;
};

// "A.B.C", each an optional sign and digits (C may hold one more "." and digits after it, which are ignored; a lone
// sign reads 0). A number beyond the int32 range refuses the text. Out is written only on success.
bool ParseOverlayIntentVersion(const FWideString& Text, FOverlayIntentVersion& Out);

struct FOverlayUserReference
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FAccountIdVariant> AccountId;
};

struct FOverlayGameInviteReference
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> AppId;
    TOptionalValue<FAccountIdVariant> FriendId;
};

struct FOverlayAnalyticEvent
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> EventName;
    TOptionalValue<THashMap<FWideString, FJsonVariant>> Data;
};

struct FOverlayHitBox
{
    double Left = 0.0;
    double Right = 0.0;
    double Top = 0.0;
    double Bottom = 0.0;
};

struct FOverlayDisplayUpdate
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<bool> Visible;
    TOptionalValue<bool> ExclusiveInput;
    TOptionalValue<FOverlayHitBox> HitBox;
};

struct FOverlayFriendsLeaderboardQuery
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FAccountIdVariant> Users;
    FWideString Id;
    TOptionalValue<FCalendarTime> StartTime;
    TOptionalValue<FCalendarTime> EndTime;
};

// An id text the page may hand the library: at most this many units, none of them a control character. Longer or
// controlled texts refuse the payload, so the page cannot make the library intern arbitrary text.
inline constexpr int32 MaxOverlayIdLength = 256;

// The payload readers. Each takes the member as the page sent it (null when absent), fails on the first member that
// does not fit, and may leave Out partly filled on failure: the caller discards it. Only the empty-id warning logs.
bool ReadUserReferencePayload(const FJsBridgeValue* Payload, FOverlayUserReference& Out);
bool ReadFriendReferencePayload(const FJsBridgeValue* Payload, FOverlayUserReference& Out);
bool ReadLobbyMemberReferencePayload(const FJsBridgeValue* Payload, FOverlayUserReference& Out);
bool ReadGameInviteReferencePayload(const FJsBridgeValue* Payload, FOverlayGameInviteReference& Out);
bool ReadAnalyticEventPayload(const FJsBridgeValue* Payload, FOverlayAnalyticEvent& Out);
bool ReadDisplayUpdatePayload(const FJsBridgeValue* Payload, FOverlayDisplayUpdate& Out);
bool ReadFriendsLeaderboardPayload(const FJsBridgeValue* Payload, FOverlayFriendsLeaderboardQuery& Out);
// One element of "users": an object with "id" and "source".
bool ReadOverlayAccountId(const FJsBridgeValue* Value, FAccountIdVariant& Out);

// The member readers the intent readers share. Undefined and null count as absent.
bool IsJsBridgeValueAbsent(const FJsBridgeValue* Value);
// Absent: unset, true; a String sets it; any other type: false.
bool ReadJsBridgeOptionalString(const FJsBridgeValue* Value, TOptionalValue<FWideString>& Out);
// Absent: unset, true; a Bool sets it; any other type: false.
bool ReadJsBridgeOptionalBool(const FJsBridgeValue* Value, TOptionalValue<bool>& Out);
// Absent: unset, true; otherwise a String that reads as an ISO 8601 date, else false.
bool ReadJsBridgeOptionalDate(const FJsBridgeValue* Value, TOptionalValue<FCalendarTime>& Out);
} // namespace Vell::Tarnwick
