/// \file The catalogue of the state documents, the users' contexts and the writers that mark as they write.
#include "Sdk/Overlay/Model/SocialOverlayDocuments.h"

namespace Vell::Tarnwick
{
namespace
{
// Feature numbers of the page: 0 "account", 1 "achievements", 2 "application", 3 "friends", 4 "game",
// 7 "leaderboards", 8 "platform-requests", 9 "presence".
constexpr FSocialOverlayDocumentInfo GDocumentCatalogue[ESocialOverlayDocument::Count] = {
    {u"friends", u"friends", 3, true, 1, 2, 220811, u"key"},
    {u"pending-platform-requests", u"platform-requests", 8, true, 1, 0, 220811, u"id"},
    {u"presences", u"presence", 9, true, 1, 3, 220823, u"key"},
    {u"account-info", u"account", 0, false, 1, 1, 220811, nullptr},
    {u"pending-game-invites", u"game", 4, true, 1, 2, 230526, u"key"},
    {u"outgoing-game-invite", u"game", 4, true, 1, 1, 230526, u"key"},
    {u"game-info", u"game", 4, false, 1, 0, 230526, nullptr},
    {u"active-lobby", u"game", 4, false, 1, 0, 230526, nullptr},
    {u"lobby-members", u"game", 4, true, 1, 0, 230526, u"id"},
    {u"pending-request-to-join", u"game", 4, true, 1, 0, 230526, u"id"},
    {u"app-info", u"application", 2, false, 1, 1, 220811, nullptr},
    {u"hotkey-info", u"application", 2, false, 1, 0, 220811, nullptr},
    {u"intent-status", u"application", 2, true, 1, 0, 220811, u"correlationId"},
    {u"last-error", u"application", 2, false, 1, 1, 220811, nullptr},
    {u"achievements", u"achievements", 1, true, 1, 0, 220811, u"id"},
    {u"leaderboards", u"leaderboards", 7, true, 1, 0, 220811, u"id"},
    {u"current-leaderboard", u"leaderboards", 7, false, 1, 0, 220811, nullptr},
    {u"current-leaderboard-records", u"leaderboards", 7, true, 1, 0, 220811, u"rank"},
};
} // namespace

// A value outside the enumeration, Count included, gets row 0 instead of reading past the table.
// The lookup is by position, so the rows must stay in the order of the document list macro.
const FSocialOverlayDocumentInfo& GetSocialOverlayDocumentInfo(ESocialOverlayDocument::Type Document)
{
    return GDocumentCatalogue[Document < ESocialOverlayDocument::Count ? Document : 0];
}

// For the friends row, with 1, 2 and 220811, this gives 1.2.220811.
FWideString FormatSocialOverlayDocumentVersion(const FSocialOverlayDocumentInfo& Info)
{
    return FWideString::Sprintf(u"%u.%u.%u", Info.Major, Info.Minor, Info.Date);
}

// Returns a copy of the keys, so a caller can add or remove contexts while it walks the result.
TArray<FVellAccountId> FSocialOverlayUserContexts::GetUsers() const
{
    TArray<FVellAccountId> Users;
    for (const auto& Pair : Contexts)
        Users.Add(Pair.Key);
    return Users;
}

FSocialOverlayUserContext* FSocialOverlayUserContexts::Find(FVellAccountId User)
{
    return Contexts.Find(User);
}

// Creates an empty context for a new user, with no document set and nothing marked. Adding can
// invalidate context pointers taken earlier, so look them up again afterwards.
FSocialOverlayUserContext& FSocialOverlayUserContexts::FindOrAdd(FVellAccountId User)
{
    return Contexts.FindOrInsert(User);
}

// The remembered primary user is not touched here; GetPrimaryOverlayUser checks it against the
// contexts each time it is asked.
bool FSocialOverlayUserContexts::Remove(FVellAccountId User)
{
    return Contexts.Remove(User) > 0;
}

// The choice is sticky and therefore writes to PrimaryUser. If A is remembered and removed while B
// remains, the next call remembers B, and B stays primary even when A gets a context again.
FVellAccountId FSocialOverlayUserContexts::GetPrimaryOverlayUser()
{
    if (Contexts.Find(PrimaryUser))
        return PrimaryUser;
    // The body returns on its first pass, so the loop only serves to take the first context, if
    // there is one.
    for (const auto& Pair : Contexts)
    {
        PrimaryUser = Pair.Key;
        return PrimaryUser;
    }
    // PrimaryUser keeps its old value here, so the same user becomes primary again on getting a
    // new context before anyone else is picked.
    return FVellAccountId();
}

// A member that Info leaves unset keeps its earlier value, even when Info names another
// leaderboard by Id. The returned reference points into Documents and lasts only while the
// optional stays set.
FOverlayLeaderboardInfo& SetCurrentLeaderboard(FSocialOverlayUserDocuments& Documents,
                                               FSocialOverlayDocumentChanges& Changes,
                                               const FOverlayLeaderboardInfo& Info)
{
    Changes.CurrentLeaderboard = true;
    if (!Documents.CurrentLeaderboard.IsSet())
        Documents.CurrentLeaderboard = FOverlayLeaderboardInfo();
    FOverlayLeaderboardInfo& Stored = Documents.CurrentLeaderboard.GetValue();
    OverlayModel::MergeMember(Stored.IsWorldLeaderboard, Info.IsWorldLeaderboard);
    OverlayModel::MergeMember(Stored.StartTime, Info.StartTime);
    OverlayModel::MergeMember(Stored.EndTime, Info.EndTime);
    OverlayModel::MergeMember(Stored.Id, Info.Id);
    OverlayModel::MergeMember(Stored.Name, Info.Name);
    return Stored;
}

// Marking does not compare. If the row ends up equal to the delivered one, the state push finds no
// difference, sends nothing for it and drops the mark, though the rank still uses up one entry of
// that push's budget.
FOverlayLeaderboardRecord& SetCurrentLeaderboardRecord(FSocialOverlayUserDocuments& Documents,
                                                       FSocialOverlayDocumentChanges& Changes, int32 Rank,
                                                       const FOverlayLeaderboardRecord& Record)
{
    if (!Changes.CurrentLeaderboardRecords.Contains(Rank))
        Changes.CurrentLeaderboardRecords.Add(Rank);
    FOverlayLeaderboardRecord& Stored = Documents.CurrentLeaderboardRecords.FindOrInsert(Rank);
    // Plain assignment, unlike the merge in SetCurrentLeaderboard: whatever the record holds
    // replaces the old value, empty texts included.
    Stored.Score = Record.Score;
    Stored.User = Record.User;
    Stored.DisplayName = Record.DisplayName;
    return Stored;
}

// An existing lobby is changed in place, so members other than these three keep their values. The
// mark is set even when nothing changes; UpdateSinglePass compares the values before it sends
// anything.
void ApplyActiveLobbyUpdate(FSocialOverlayUserContext& Context, const FOverlayActiveLobbyUpdate& Update)
{
    Context.Changes.ActiveLobby = true;
    if (!Context.Documents.ActiveLobby.IsSet())
        Context.Documents.ActiveLobby = FOverlayActiveLobby();
    FOverlayActiveLobby& Lobby = Context.Documents.ActiveLobby.GetValue();
    Lobby.Id = Update.LobbyId;
    Lobby.Capacity = Update.Capacity;
    Lobby.Status = Update.Status;
}
} // namespace Vell::Tarnwick
