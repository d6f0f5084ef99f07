/// \file Reading the page's intent object into its row's record and into the intent message.
#include "Sdk/Overlay/Model/OverlayIntentMessage.h"

#include <array>
#include <utility>

namespace Vell::Tarnwick
{
namespace
{
// Checks the two texts inside the object against the record's own row before its payload is read.
// Out keeps them as the page sent them, so "Friends" matches the row text "friends" but is stored
// with its capital. A null or non-object value fails first, which lets callers use Object without
// another null test once this returned true. On failure Out may already be partly filled.
template <typename RecordType> bool ReadIntentHeader(const FJsBridgeValue* Object, RecordType& Out)
{
    return Object != nullptr && Object->GetType() == EJsBridgeType::Object &&
           ReadJsBridgeString(Object->GetMember("feature"), Out.Feature) &&
           ReadJsBridgeString(Object->GetMember("name"), Out.Name) &&
           OverlayIntentTextEquals(Out.Feature, RecordType::FeatureText) &&
           OverlayIntentTextEquals(Out.Name, RecordType::IntentName);
}

// The payload of the rows read here, which must be an object.
const FJsBridgeValue* PayloadObject(const FJsBridgeValue* Object)
{
    // Object is dereferenced without a test, so ReadIntentHeader must have succeeded on it first.
    const FJsBridgeValue* Payload = Object->GetMember("payload");
    return Payload != nullptr && Payload->GetType() == EJsBridgeType::Object ? Payload : nullptr;
}

// The header test runs first and short-circuits, so the reader never sees the payload of a null
// object. GetMember's result is passed on unchecked; the readers used here each refuse a null or
// non-object payload themselves.
template <typename RecordType, typename ReaderType>
bool ReadWithPayloadReader(const FJsBridgeValue* Object, RecordType& Out, ReaderType&& Reader)
{
    return ReadIntentHeader(Object, Out) && Reader(Object->GetMember("payload"), Out.Payload);
}

// Shared by the send, accept and reject rows. The payload object is required but "friendId" is
// not: without it the read succeeds and FriendId stays unset.
template <typename RecordType> bool ReadRequestToJoin(const FJsBridgeValue* Object, RecordType& Out)
{
    if (!ReadIntentHeader(Object, Out))
        return false;
    const FJsBridgeValue* Payload = PayloadObject(Object);
    return Payload != nullptr && ReadJsBridgeOptionalString(Payload->GetMember("friendId"), Out.FriendId);
}

// One instance per row, giving all rows the same function type so that they fit in one table.
// Overload resolution on the record type picks the ReadFromJs to run.
template <uint64 Row>
bool ReadRow(const FJsBridgeValue* Object, const FOverlayIntentVersion& Version, FOverlayIntentMessage& Out)
{
    using FRecord = typename FOverlayIntentMessage::template TAlternative<Row>;
    // Reading goes into a local record, so a half-read payload or a refused version leaves Out
    // untouched.
    FRecord Record;
    if (!ReadFromJs(Object, Record))
        return false;
    // The casts turn negative numbers into huge ones, so major -1 becomes 4294967295 and is
    // refused. For a row whose highest minor is 1, version 1.1 passes and 1.2 fails, while 0.7
    // passes because the minor counts only under major 1.
    const uint32 Major = uint32(Version.Major);
    const uint32 Minor = uint32(Version.Minor);
    if (Major > 1 || (Major == 1 && Minor > FRecord::HighestMinorVersion))
        return false;
    Out = FOverlayIntentMessage(TVariantIndex<Row>(), std::move(Record));
    return true;
}

using FRowReader = bool (*)(const FJsBridgeValue*, const FOverlayIntentVersion&, FOverlayIntentMessage&);

struct FRowEntry
{
    const char16_t* Feature;
    const char16_t* Name;
    FRowReader Read;
};

// Expands to one entry per alternative, in the message's order, so entry N reads alternative N. A
// record type added to the message gets its entry here without an edit, but it needs its own
// ReadFromJs overload.
template <uint64... Rows> constexpr auto MakeRowTable(std::integer_sequence<uint64, Rows...>)
{
    return std::array<FRowEntry, sizeof...(Rows)>{
        FRowEntry{FOverlayIntentMessage::template TAlternative<Rows>::FeatureText,
                  FOverlayIntentMessage::template TAlternative<Rows>::IntentName, &ReadRow<Rows>}...};
}

constexpr auto GRowTable = MakeRowTable(std::make_integer_sequence<uint64, OverlayIntentRowCount>());
} // namespace

bool OverlayIntentTextEquals(const FWideString& Received, const char16_t* TableText)
{
    const int32 Length = Received.Len();
    if (Length == 0)
        return false;
    for (int32 Index = 0; Index < Length; ++Index)
    {
        // Only the received unit is folded, so the table texts must be written in lower case to
        // match at all.
        char16_t Unit = Received[Index];
        if (Unit >= u'A' && Unit <= u'Z')
            Unit = char16_t(Unit - u'A' + u'a');
        // The terminator test stops the loop before it reads past a shorter table text: "gamer"
        // against "game" ends at index 4.
        if (TableText[Index] == 0 || Unit != TableText[Index])
            return false;
    }
    // Refuses a received text that is only a prefix: "game-inv" reaches index 8 of "game-invite",
    // which is "i" and not the terminator.
    return TableText[Length] == 0;
}

bool ReadFromJs(const FJsBridgeValue* Object, FNativeProfileIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadUserReferencePayload);
}

bool ReadFromJs(const FJsBridgeValue* Object, FRequestResultIntent& Out)
{
    if (!ReadIntentHeader(Object, Out))
        return false;
    const FJsBridgeValue* Payload = PayloadObject(Object);
    FWideString Action;
    // Both members are required, and an action text that FromText does not accept fails the whole
    // intent.
    if (Payload == nullptr || !ReadJsBridgeString(Payload->GetMember("requestId"), Out.RequestId) ||
        !ReadJsBridgeString(Payload->GetMember("action"), Action) ||
        !Vell::Tarnwick::EOverlayFriendAction::FromText(Action, Out.Action))
        return false;
    // The outcome must be a real boolean; a missing or differently typed value is refused, not
    // taken as false.
    const FJsBridgeValue* Success = Payload->GetMember("success");
    if (Success == nullptr || Success->GetType() != EJsBridgeType::Bool)
        return false;
    Out.bSuccess = Success->GetBool();
    return ReadJsBridgeOptionalString(Payload->GetMember("errorCode"), Out.ErrorCode);
}

bool ReadFromJs(const FJsBridgeValue* Object, FSendGameInviteIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadUserReferencePayload);
}

bool ReadFromJs(const FJsBridgeValue* Object, FAcceptGameInviteIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadGameInviteReferencePayload);
}

bool ReadFromJs(const FJsBridgeValue* Object, FDismissGameInviteIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadGameInviteReferencePayload);
}

// The account is read from "friendId" here, whereas the profile and invite rows take it from "id"
// and the lobby member rows from "userId".
bool ReadFromJs(const FJsBridgeValue* Object, FJoinGameIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadFriendReferencePayload);
}

bool ReadFromJs(const FJsBridgeValue* Object, FRemoveFromLobbyIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadLobbyMemberReferencePayload);
}

bool ReadFromJs(const FJsBridgeValue* Object, FPromoteLobbyMemberIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadLobbyMemberReferencePayload);
}

bool ReadFromJs(const FJsBridgeValue* Object, FLeaveLobbyIntent& Out)
{
    if (!ReadIntentHeader(Object, Out))
        return false;
    const FJsBridgeValue* Payload = PayloadObject(Object);
    return Payload != nullptr && ReadJsBridgeString(Payload->GetMember("lobbyId"), Out.LobbyId);
}

bool ReadFromJs(const FJsBridgeValue* Object, FSendRequestToJoinIntent& Out)
{
    return ReadRequestToJoin(Object, Out);
}

bool ReadFromJs(const FJsBridgeValue* Object, FAcceptRequestToJoinIntent& Out)
{
    return ReadRequestToJoin(Object, Out);
}

bool ReadFromJs(const FJsBridgeValue* Object, FRejectRequestToJoinIntent& Out)
{
    return ReadRequestToJoin(Object, Out);
}

bool ReadFromJs(const FJsBridgeValue* Object, FLogAnalyticIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadAnalyticEventPayload);
}

bool ReadFromJs(const FJsBridgeValue* Object, FDisplayUpdateIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadDisplayUpdatePayload);
}

bool ReadFromJs(const FJsBridgeValue* Object, FRefreshAchievementsIntent& Out)
{
    if (!ReadIntentHeader(Object, Out))
        return false;
    // The page's key lacks a letter of the word; the dictionary spelling is not read.
    const FJsBridgeValue* Payload = PayloadObject(Object);
    return Payload != nullptr &&
           ReadJsBridgeOptionalBool(Payload->GetMember("include-defintions"), Out.IncludeDefinitions);
}

bool ReadFromJs(const FJsBridgeValue* Object, FViewFriendsLeaderboardIntent& Out)
{
    return ReadWithPayloadReader(Object, Out, ReadFriendsLeaderboardPayload);
}

// Only the leaderboard "id" is required; either date may be absent, but one that is present and
// unreadable fails the intent.
bool ReadFromJs(const FJsBridgeValue* Object, FViewWorldLeaderboardIntent& Out)
{
    if (!ReadIntentHeader(Object, Out))
        return false;
    const FJsBridgeValue* Payload = PayloadObject(Object);
    return Payload != nullptr && ReadJsBridgeString(Payload->GetMember("id"), Out.Id) &&
           ReadJsBridgeOptionalDate(Payload->GetMember("startTime"), Out.StartTime) &&
           ReadJsBridgeOptionalDate(Payload->GetMember("endTime"), Out.EndTime);
}

bool ReadIntentPayload(const FJsBridgeValue* Object, const FWideString& Feature, const FWideString& Name,
                       const FOverlayIntentVersion& Version, FOverlayIntentMessage& Out)
{
    for (const FRowEntry& Entry : GRowTable)
    {
        // The feature alone is not enough, since ten rows share "game". The first matching pair
        // decides: if its reader fails, no other row is tried. That reader compares the object's
        // own texts again, so an object that disagrees with Feature and Name is refused.
        if (OverlayIntentTextEquals(Feature, Entry.Feature) && OverlayIntentTextEquals(Name, Entry.Name))
            return Entry.Read(Object, Version, Out);
    }
    return false;
}
} // namespace Vell::Tarnwick
