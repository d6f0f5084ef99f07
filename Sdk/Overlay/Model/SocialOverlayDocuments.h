/// \file Per local user, the eighteen state documents the overlay page is shown and the marks of what changed since
/// the last push; the users' contexts that hold them; the catalogue of the documents; the current leaderboard setters.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Sdk/Overlay/Model/OverlayAccountInfo.h"
#include "Sdk/Overlay/Model/OverlayAchievementModels.h"
#include "Sdk/Overlay/Model/OverlayApplicationModels.h"
#include "Sdk/Overlay/Model/OverlayFriendEntries.h"
#include "Sdk/Overlay/Model/OverlayGameModels.h"
#include "Sdk/Overlay/Model/OverlayPlatformRequest.h"

// Account handles as keys: by handle, since equal id texts intern to one handle.
template <> struct THashKeyTraits<FVellAccountId>
{
    static uint32 Hash(FVellAccountId Key) { return HashPointerAddress(Key.Handle); }
    static bool Equals(FVellAccountId A, FVellAccountId B) { return A == B; }
};

// The documents in catalogue order, which is also the order of the members below and of a push's messages.
namespace ESocialOverlayDocument
{
enum Type : uint8
{
    Friends = 0,
    PlatformRequests,
    Presences,
    AccountInfo,
    PendingGameInvites,
    OutgoingGameInvites,
    GameInfo,
    ActiveLobby,
    LobbyMembers,
    RequestsToJoin,
    ApplicationInfo,
    HotKeyInfo,
    IntentStatuses,
    LastError,
    Achievements,
    Leaderboards,
    CurrentLeaderboard,
    CurrentLeaderboardRecords,
    Count,
};
} // namespace ESocialOverlayDocument

// One row of the catalogue. FeatureBit is the feature's number among the page's features (0 "account" ... 9
// "presence"): the bit of the enabled-feature set that gates the document.
struct FSocialOverlayDocumentInfo
{
    const char16_t* Name;
    const char16_t* Feature;
    uint8 FeatureBit;
    bool bCollection;
    uint32 Major;
    uint32 Minor;
    uint32 Date;
    // Collections only; null for a single-record document.
    const char16_t* KeyName;
};

const FSocialOverlayDocumentInfo& GetSocialOverlayDocumentInfo(ESocialOverlayDocument::Type Document);
// "%u.%u.%u" of the document's three numbers.
FWideString FormatSocialOverlayDocumentVersion(const FSocialOverlayDocumentInfo& Info);

// One user's current contents (or the page's delivered copy) of every document: a map per collection, an optional
// value per single-record document (unset: the document holds nothing).
struct FSocialOverlayUserDocuments
{
    TAV_BITWISE_RELOCATABLE;

    THashMap<FAccountIdVariant, FOverlayFriendStatus> Friends;
    THashMap<FWideString, FOverlayPlatformRequest> PlatformRequests;
    THashMap<FAccountIdVariant, FOverlayPresence> Presences;
    TOptionalValue<FOverlayAccountInfo> AccountInfo;
    THashMap<FAccountIdVariant, FOverlayGameInvite> PendingGameInvites;
    THashMap<FAccountIdVariant, FOverlayOutgoingGameInvite> OutgoingGameInvites;
    TOptionalValue<FOverlayGameInfo> GameInfo;
    TOptionalValue<FOverlayActiveLobby> ActiveLobby;
    THashMap<FVellAccountId, FOverlayLobbyMember> LobbyMembers;
    THashMap<FVellAccountId, FOverlayRequestToJoin> RequestsToJoin;
    TOptionalValue<FOverlayApplicationInfo> ApplicationInfo;
    TOptionalValue<FOverlayHotKeyInfo> HotKeyInfo;
    THashMap<FWideString, FIntentStatus> IntentStatuses;
    TOptionalValue<FOverlayLastError> LastError;
    THashMap<FWideString, FOverlayAchievement> Achievements;
    THashMap<FWideString, FOverlayLeaderboardDefinition> Leaderboards;
    TOptionalValue<FOverlayLeaderboardInfo> CurrentLeaderboard;
    THashMap<int32, FOverlayLeaderboardRecord> CurrentLeaderboardRecords;
};

// What changed since the push that last took it: per collection the keys added, replaced, modified or removed, per
// single-record document a flag. A writer marks first, then writes.
struct FSocialOverlayDocumentChanges
{
    TAV_BITWISE_RELOCATABLE;

    THashSet<FAccountIdVariant> Friends;
    THashSet<FWideString> PlatformRequests;
    THashSet<FAccountIdVariant> Presences;
    bool AccountInfo = false;
    THashSet<FAccountIdVariant> PendingGameInvites;
    THashSet<FAccountIdVariant> OutgoingGameInvites;
    bool GameInfo = false;
    bool ActiveLobby = false;
    THashSet<FVellAccountId> LobbyMembers;
    THashSet<FVellAccountId> RequestsToJoin;
    bool ApplicationInfo = false;
    bool HotKeyInfo = false;
    THashSet<FWideString> IntentStatuses;
    bool LastError = false;
    THashSet<FWideString> Achievements;
    THashSet<FWideString> Leaderboards;
    bool CurrentLeaderboard = false;
    THashSet<int32> CurrentLeaderboardRecords;
};

// One local user's overlay context: the current contents, their change marks right behind them.
struct FSocialOverlayUserContext
{
    TAV_BITWISE_RELOCATABLE;

    FSocialOverlayUserDocuments Documents;
    FSocialOverlayDocumentChanges Changes;
};

// The host's contexts, one per local user, keyed by the user's account handle. A pointer handed out is valid only
// until the next Add or Remove. Game thread only.
class FSocialOverlayUserContexts
{
public:
    FSocialOverlayUserContext* Find(FVellAccountId User);
    FSocialOverlayUserContext& FindOrAdd(FVellAccountId User);
    // False when the user had none.
    bool Remove(FVellAccountId User);
    int32 Num() const { return Contexts.Num(); }

    // The user the host's user-less operations address: the remembered one while it has a context, else the
    // context in the lowest slot (then remembered); the null handle without contexts.
    FVellAccountId GetPrimaryOverlayUser();

private:
    THashMap<FVellAccountId, FSocialOverlayUserContext> Contexts;
    FVellAccountId PrimaryUser;
};

// The argument of the active-lobby update.
struct FOverlayActiveLobbyUpdate
{
    TAV_BITWISE_RELOCATABLE;

    FWideString LobbyId;
    int64 Capacity = 0;
    EOverlayLobbyStatus::Type Status = EOverlayLobbyStatus::Joining;
};

// Marks the document on every call, then merges every member the info sets; never unsets one.
FOverlayLeaderboardInfo& SetCurrentLeaderboard(FSocialOverlayUserDocuments& Documents,
                                               FSocialOverlayDocumentChanges& Changes,
                                               const FOverlayLeaderboardInfo& Info);
// Marks the rank, adds its row when missing, then assigns the record's three members onto it.
FOverlayLeaderboardRecord& SetCurrentLeaderboardRecord(FSocialOverlayUserDocuments& Documents,
                                                       FSocialOverlayDocumentChanges& Changes, int32 Rank,
                                                       const FOverlayLeaderboardRecord& Record);
// The active-lobby update's write on documents it reached: marks, creates an empty lobby when there is none, then
// replaces its three members.
void ApplyActiveLobbyUpdate(FSocialOverlayUserContext& Context, const FOverlayActiveLobbyUpdate& Update);
