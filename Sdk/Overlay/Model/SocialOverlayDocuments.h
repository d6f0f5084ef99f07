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

namespace Vell::Tarnwick
{
// The documents in catalogue order, which is also the order of the members below and of a push's messages:
// Collection(Member, KeyType, EntryType) for a keyed collection, Single(Member, ValueType) for a single record.
// clang-format off
#define TAV_SOCIAL_OVERLAY_DOCUMENTS(Collection, Single)                                                               \
    Collection(Friends, FAccountIdVariant, FOverlayFriendStatus)                                                       \
    Collection(PlatformRequests, FWideString, FOverlayPlatformRequest)                                                 \
    Collection(Presences, FAccountIdVariant, FOverlayPresence)                                                         \
    Single(AccountInfo, FOverlayAccountInfo)                                                                           \
    Collection(PendingGameInvites, FAccountIdVariant, FOverlayGameInvite)                                              \
    Collection(OutgoingGameInvites, FAccountIdVariant, FOverlayOutgoingGameInvite)                                     \
    Single(GameInfo, FOverlayGameInfo)                                                                                 \
    Single(ActiveLobby, FOverlayActiveLobby)                                                                           \
    Collection(LobbyMembers, FVellAccountId, FOverlayLobbyMember)                                                      \
    Collection(RequestsToJoin, FVellAccountId, FOverlayRequestToJoin)                                                  \
    Single(ApplicationInfo, FOverlayApplicationInfo)                                                                   \
    Single(HotKeyInfo, FOverlayHotKeyInfo)                                                                             \
    Collection(IntentStatuses, FWideString, FIntentStatus)                                                             \
    Single(LastError, FOverlayLastError)                                                                               \
    Collection(Achievements, FWideString, FOverlayAchievement)                                                         \
    Collection(Leaderboards, FWideString, FOverlayLeaderboardDefinition)                                               \
    Single(CurrentLeaderboard, FOverlayLeaderboardInfo)                                                                \
    Collection(CurrentLeaderboardRecords, int32, FOverlayLeaderboardRecord)
// clang-format on

namespace ESocialOverlayDocument
{
#define TAV_OVERLAY_DOCUMENT_ENUMERATOR(Member, ...) Member,
enum Type : uint8
{
    TAV_SOCIAL_OVERLAY_DOCUMENTS(TAV_OVERLAY_DOCUMENT_ENUMERATOR, TAV_OVERLAY_DOCUMENT_ENUMERATOR) Count,
};
#undef TAV_OVERLAY_DOCUMENT_ENUMERATOR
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

#define TAV_OVERLAY_DOCUMENT_MAP(Member, KeyType, EntryType) THashMap<KeyType, EntryType> Member;
#define TAV_OVERLAY_DOCUMENT_OPTIONAL(Member, ValueType) TOptionalValue<ValueType> Member;
    TAV_SOCIAL_OVERLAY_DOCUMENTS(TAV_OVERLAY_DOCUMENT_MAP, TAV_OVERLAY_DOCUMENT_OPTIONAL)
#undef TAV_OVERLAY_DOCUMENT_OPTIONAL
#undef TAV_OVERLAY_DOCUMENT_MAP
};

// What changed since the push that last took it: per collection the keys added, replaced, modified or removed, per
// single-record document a flag. A writer marks first, then writes.
struct FSocialOverlayDocumentChanges
{
    TAV_BITWISE_RELOCATABLE;

#define TAV_OVERLAY_DOCUMENT_KEYS(Member, KeyType, EntryType) THashSet<KeyType> Member;
#define TAV_OVERLAY_DOCUMENT_FLAG(Member, ValueType) bool Member = false;
    TAV_SOCIAL_OVERLAY_DOCUMENTS(TAV_OVERLAY_DOCUMENT_KEYS, TAV_OVERLAY_DOCUMENT_FLAG)
#undef TAV_OVERLAY_DOCUMENT_FLAG
#undef TAV_OVERLAY_DOCUMENT_KEYS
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
    // The users that have a context, in no particular order.
    TArray<FVellAccountId> GetUsers() const;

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
} // namespace Vell::Tarnwick
