/// \file The seventeen intent records the page can send, the message that holds one of them, and the reading of the
/// page's intent object into it.
#pragma once

#include "Core/Containers/VariantValue.h"
#include "Sdk/Overlay/Model/OverlayIntentPayloads.h"
#include "Sdk/Overlay/Model/OverlayIntents.h"
#include "Sdk/Services/Friends/OverlayFriendAction.h"

namespace Vell::Tarnwick
{
// The row of a record: its place in the message, the texts the page sends, the highest minor version of major 1 it
// accepts, whether it has a completed-at-once maker, and the signature of its handler list in the notification
// registry (dispatch result, acting local user, the record).
#define TAV_OVERLAY_INTENT_ROW(RecordType, RowNumber, RowFeature, RowName, HighestMinor, bCompletedMaker)              \
    TAV_BITWISE_RELOCATABLE;                                                                                           \
    static constexpr uint64 Row = RowNumber;                                                                           \
    static constexpr const char16_t* FeatureText = RowFeature;                                                         \
    static constexpr const char16_t* IntentName = RowName;                                                             \
    static constexpr uint32 HighestMinorVersion = HighestMinor;                                                        \
    static constexpr bool bHasCompletedMaker = bCompletedMaker;                                                        \
    using FSignature = void(FSocialOverlayIntent&, FVellAccountId, const RecordType&);                                 \
    FWideString Feature;                                                                                               \
    FWideString Name

struct FNativeProfileIntent
{
    TAV_OVERLAY_INTENT_ROW(FNativeProfileIntent, 0, u"friends", u"show-native-profile", 0, true);
    FOverlayUserReference Payload;
};

struct FRequestResultIntent
{
    TAV_OVERLAY_INTENT_ROW(FRequestResultIntent, 1, u"platform-requests", u"request-result", 0, false);
    FWideString RequestId;
    Vell::Tarnwick::EOverlayFriendAction::Type Action = Vell::Tarnwick::EOverlayFriendAction::SendInvite;
    bool bSuccess = false;
    TOptionalValue<FWideString> ErrorCode;
};

struct FSendGameInviteIntent
{
    TAV_OVERLAY_INTENT_ROW(FSendGameInviteIntent, 2, u"game", u"game-invite", 1, false);
    FOverlayUserReference Payload;
};

struct FAcceptGameInviteIntent
{
    TAV_OVERLAY_INTENT_ROW(FAcceptGameInviteIntent, 3, u"game", u"accept-game-invite", 1, false);
    FOverlayGameInviteReference Payload;
};

struct FDismissGameInviteIntent
{
    TAV_OVERLAY_INTENT_ROW(FDismissGameInviteIntent, 4, u"game", u"dismiss-game-invite", 1, false);
    FOverlayGameInviteReference Payload;
};

struct FJoinGameIntent
{
    TAV_OVERLAY_INTENT_ROW(FJoinGameIntent, 5, u"game", u"join-game", 1, true);
    FOverlayUserReference Payload;
};

struct FRemoveFromLobbyIntent
{
    TAV_OVERLAY_INTENT_ROW(FRemoveFromLobbyIntent, 6, u"game", u"remove-from-lobby", 0, false);
    FOverlayUserReference Payload;
};

struct FPromoteLobbyMemberIntent
{
    TAV_OVERLAY_INTENT_ROW(FPromoteLobbyMemberIntent, 7, u"game", u"promote-lobby-member", 0, false);
    FOverlayUserReference Payload;
};

struct FLeaveLobbyIntent
{
    TAV_OVERLAY_INTENT_ROW(FLeaveLobbyIntent, 8, u"game", u"leave-lobby", 0, false);
    FWideString LobbyId;
};

struct FSendRequestToJoinIntent
{
    TAV_OVERLAY_INTENT_ROW(FSendRequestToJoinIntent, 9, u"game", u"send-request-to-join", 0, false);
    TOptionalValue<FWideString> FriendId;
};

struct FAcceptRequestToJoinIntent
{
    TAV_OVERLAY_INTENT_ROW(FAcceptRequestToJoinIntent, 10, u"game", u"accept-request-to-join", 0, false);
    TOptionalValue<FWideString> FriendId;
};

struct FRejectRequestToJoinIntent
{
    TAV_OVERLAY_INTENT_ROW(FRejectRequestToJoinIntent, 11, u"game", u"reject-request-to-join", 0, false);
    TOptionalValue<FWideString> FriendId;
};

struct FLogAnalyticIntent
{
    TAV_OVERLAY_INTENT_ROW(FLogAnalyticIntent, 12, u"application", u"log-analytic", 0, true);
    FOverlayAnalyticEvent Payload;
};

struct FDisplayUpdateIntent
{
    TAV_OVERLAY_INTENT_ROW(FDisplayUpdateIntent, 13, u"application", u"display-update", 0, false);
    FOverlayDisplayUpdate Payload;
};

struct FRefreshAchievementsIntent
{
    TAV_OVERLAY_INTENT_ROW(FRefreshAchievementsIntent, 14, u"achievements", u"refresh-achievements", 0, false);
    TOptionalValue<bool> IncludeDefinitions;
};

struct FViewFriendsLeaderboardIntent
{
    TAV_OVERLAY_INTENT_ROW(FViewFriendsLeaderboardIntent, 15, u"leaderboards", u"view-friends-leaderboard", 0, true);
    FOverlayFriendsLeaderboardQuery Payload;
};

struct FViewWorldLeaderboardIntent
{
    TAV_OVERLAY_INTENT_ROW(FViewWorldLeaderboardIntent, 16, u"leaderboards", u"view-world-leaderboard", 0, true);
    FWideString Id;
    TOptionalValue<FCalendarTime> StartTime;
    TOptionalValue<FCalendarTime> EndTime;
};

#undef TAV_OVERLAY_INTENT_ROW

// One intent record; the alternative index is the record's row. A fresh message holds an empty row-0 record.
using FOverlayIntentMessage =
    TVariantValue<FNativeProfileIntent, FRequestResultIntent, FSendGameInviteIntent, FAcceptGameInviteIntent,
                  FDismissGameInviteIntent, FJoinGameIntent, FRemoveFromLobbyIntent, FPromoteLobbyMemberIntent,
                  FLeaveLobbyIntent, FSendRequestToJoinIntent, FAcceptRequestToJoinIntent, FRejectRequestToJoinIntent,
                  FLogAnalyticIntent, FDisplayUpdateIntent, FRefreshAchievementsIntent, FViewFriendsLeaderboardIntent,
                  FViewWorldLeaderboardIntent>;

inline constexpr uint64 OverlayIntentRowCount = FOverlayIntentMessage::AlternativeCount;

// Same length and units after folding ASCII letters; units from 0x80 match only themselves; empty matches nothing.
bool OverlayIntentTextEquals(const FWideString& Received, const char16_t* TableText);

// The whole intent object into a record of one row: feature and name (as sent, matching the row) and the payload.
// False when any of it does not fit; the caller then discards the record.
bool ReadFromJs(const FJsBridgeValue* Object, FNativeProfileIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FRequestResultIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FSendGameInviteIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FAcceptGameInviteIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FDismissGameInviteIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FJoinGameIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FRemoveFromLobbyIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FPromoteLobbyMemberIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FLeaveLobbyIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FSendRequestToJoinIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FAcceptRequestToJoinIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FRejectRequestToJoinIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FLogAnalyticIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FDisplayUpdateIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FRefreshAchievementsIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FViewFriendsLeaderboardIntent& Out);
bool ReadFromJs(const FJsBridgeValue* Object, FViewWorldLeaderboardIntent& Out);

// Finds the row of Feature and Name (as a pair), reads the object into that row's record and tests Version against
// the row: major 0 with any minor, or major 1 with a minor up to the row's highest (both compared unsigned). On
// success Message holds the record; on false it is unchanged. Writes no log line.
bool ReadIntentPayload(const FJsBridgeValue* Object, const FWideString& Feature, const FWideString& Name,
                       const FOverlayIntentVersion& Version, FOverlayIntentMessage& Out);
} // namespace Vell::Tarnwick
