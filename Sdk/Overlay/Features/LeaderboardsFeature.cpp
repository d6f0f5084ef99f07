/// \file The leaderboards feature: the Leaderboards client's definitions, world ranks and user scores into every
/// local user's "leaderboards", "current-leaderboard" and "current-leaderboard-records", and the page's two views.
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"
#include "Sdk/Services/Stats/StatsClient.h"

namespace Vell::Tarnwick
{
namespace
{
// One line of the sorted list of leaderboards.
struct FLeaderboardStatEntry
{
    TAV_BITWISE_RELOCATABLE;
    // The sort key and the identity of a line: names that differ only in ASCII case share one
    // line.
    FWideString StatName;
    FWideString LeaderboardId;
};

// Gives null both when the platform is gone and when it has no leaderboards client, so callers
// need a single test. The result is a strong pointer and keeps the client alive while it is in
// use.
TSharedPointer<FLeaderboardsClient> LeaderboardsClientOf(const TWeakPointer<FVaveRazidPlatform>& Platform)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned ? Pinned->GetComponent<FLeaderboardsClient>() : nullptr;
}

// Unit by unit with the ASCII capitals folded; a prefix sorts first.
int32 CompareFoldedStatNames(const FWideString& A, const FWideString& B)
{
    // Units outside A to Z pass through unchanged, so accented capitals are not folded. 'K' is 75
    // and becomes 107, which is 'k'.
    const auto Fold = [](char16_t Unit) { return Unit >= u'A' && Unit <= u'Z' ? char16_t(Unit + 32) : Unit; };
    const int32 Shorter = A.Len() < B.Len() ? A.Len() : B.Len();
    for (int32 Index = 0; Index < Shorter; ++Index)
    {
        const char16_t Left = Fold((*A)[Index]);
        const char16_t Right = Fold((*B)[Index]);
        if (Left != Right)
            return Left < Right ? -1 : 1;
    }
    // Reached when the shorter name matches the start of the longer one. "Kills" against
    // "kills_total" agrees on 5 units, and 5 < 11 gives -1.
    return A.Len() == B.Len() ? 0 : (A.Len() < B.Len() ? -1 : 1);
}

FOverlayLeaderboardInfo MakeLeaderboardViewInfo(bool bWorld, const FWideString& LeaderboardId,
                                                const TOptionalValue<FCalendarTime>& Start,
                                                const TOptionalValue<FCalendarTime>& End, const FWideString& StatName)
{
    FOverlayLeaderboardInfo Info;
    Info.IsWorldLeaderboard = bWorld;
    Info.StartTime = Start;
    Info.EndTime = End;
    Info.Id = LeaderboardId;
    Info.Name = StatName;
    return Info;
}

// An invalid user leaves the key at its default value, so a row without a usable id still gets a
// well-formed key.
FAccountIdVariant LeaderboardProductUserKey(FProductUserId User)
{
    FAccountIdVariant Key;
    if (User.IsValid())
        Key.Value = User;
    return Key;
}

// Every id to its product user: the ids in order once all have answered, else the last failure.
void ResolveProductUserIds(const TSharedPointer<FVaveRazidPlatform>& Platform, const TArray<FAccountIdVariant>& Ids,
                           TCallable<void(const Vell::Tarnwick::TResolveResult<TArray<FProductUserId>>&)>&& Completion)
{
    using FResolved = Vell::Tarnwick::TResolveResult<TArray<FProductUserId>>;
    // Answered at once, because the completion below is called from the last id's answer and an
    // empty list has none.
    if (Ids.Num() == 0)
    {
        Completion(FResolved(TArray<FProductUserId>()));
        return;
    }
    // Owned jointly by the lookup callbacks, so it lives until the last of them is released. Left
    // is a plain counter, which requires the answers to arrive on one thread.
    struct FGather
    {
        TArray<FProductUserId> Users;
        int32 Left = 0;
        TOptionalValue<TAV_EResult> Failure;
        TCallable<void(const FResolved&)> Completion;
    };
    const TSharedPointer<FGather> Gather = MakeShared<FGather>();
    // Sized up front so that each answer is stored at its own index. Answers in the order 2, 0, 1
    // still give the users in the order of Ids.
    Gather->Users.SetNum(Ids.Num());
    // The full count is set before the first lookup. Counting up inside the loop would let a
    // lookup that answers immediately reach zero and complete with the rest unasked.
    Gather->Left = Ids.Num();
    Gather->Completion = std::move(Completion);
    const FAccountUtil Util(Platform);
    for (int32 Index = 0; Index < Ids.Num(); ++Index)
        Util.ResolveToProductUserId(Ids[Index],
                                    [Gather, Index](const Vell::Tarnwick::TResolveResult<FProductUserId>& Result)
                                    {
                                        // A failure does not stop the other lookups; it is
                                        // remembered, and a later failure overwrites it.
                                        if (const FProductUserId* Found = Result.GetIf<0>())
                                            Gather->Users[Index] = *Found;
                                        else
                                            Gather->Failure = Result.Get<1>();
                                        // The completion waits for the last answer even after a
                                        // failure, so it runs once, and the gathered users are
                                        // handed over only if no id failed.
                                        if (--Gather->Left == 0)
                                            Gather->Completion(Gather->Failure.IsSet()
                                                                   ? FResolved(Gather->Failure.GetValue())
                                                                   : FResolved(std::move(Gather->Users)));
                                    });
}

// Finds a name in two steps, product user to Vell account and then account to display name. The
// platform is held weakly between them, so a slow first step does not keep it alive.
void LookUpProductUserDisplayName(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User,
                                  TCallable<void(TAV_EResult, const FWideString&)>&& Completion)
{
    FAccountUtil(Platform).ResolveToVellAccount(
        LeaderboardProductUserKey(User),
        [WeakPlatform = TWeakPointer<FVaveRazidPlatform>(Platform),
         Completion = std::move(Completion)](const Vell::Tarnwick::TResolveResult<FVellAccountId>& Resolved) mutable
        {
            if (!Resolved.GetIf<0>())
            {
                // Without an account there is no name to look up: the caller gets the resolution's
                // error and an empty name.
                Completion(Resolved.Get<1>(), FWideString());
                return;
            }
            LookUpSocialOverlayDisplayName(WeakPlatform.Pin(), Resolved.Get<0>(), std::move(Completion));
        });
}
} // namespace

// ---- Life cycle -----------------------------------------------------------------------------------------------------

void FLeaderboardsFeature::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock)
{
    FPlatformScope Scope("Vell::Tarnwick::FLeaderboardsFeature::Init");
    const TSharedPointer<FNotificationRegistry> Hub = BeginCheckedInit(InPlatform, InFeatureList);
    // A failed check leaves before anything is registered, so the feature then receives no
    // notifications or intents.
    if (!Hub)
        return;
    const TWeakPointer<FSocialOverlayFeatureCommon> Weak = GetWeakSelf();
    // The handlers reach the feature through this runner, built from a weak pointer, so the
    // registrations the feature owns do not in turn own the feature.
    const auto Bound = MakeFeatureStepRunner<FLeaderboardsFeature>(Weak);
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FLeaderboardDefinitionsQueried>(
        [Bound](const Vell::Tarnwick::FLeaderboardDefinitionsQueried&)
        { Bound([](FLeaderboardsFeature& Self) { Self.OnDefinitionsUpdated(); }); }));
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FLeaderboardRanksQueried>(
        [Bound](const Vell::Tarnwick::FLeaderboardRanksQueried& Event)
        {
            // The event is borrowed by reference, which requires the step to run before Bound
            // returns.
            Bound([&Event](FLeaderboardsFeature& Self)
                  { Self.OnRanksUpdated(Event.LeaderboardId, Event.Start, Event.End); });
        }));
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FLeaderboardUserScoresQueried>(
        [Bound](const Vell::Tarnwick::FLeaderboardUserScoresQueried& Event)
        {
            Bound([&Event](FLeaderboardsFeature& Self)
                  { Self.OnUserScoresUpdated(Event.LeaderboardId, Event.Start, Event.End); });
        }));
    Registrations.Add(AddFeatureIntentHandler(*Hub, Weak, &FLeaderboardsFeature::HandleViewWorldLeaderboard));
    Registrations.Add(AddFeatureIntentHandler(*Hub, Weak, &FLeaderboardsFeature::HandleViewFriendsLeaderboards));
}

// Decides whether the feature can run at all. Leaderboards and stats must both be present and
// enabled, otherwise it shuts down; once activated, it loads the definitions as soon as the user
// has a product user id.
void FLeaderboardsFeature::OnClientTokenReady(FVellAccountId LocalUser)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FLeaderboardsClient> Client = Pinned ? Pinned->GetComponent<FLeaderboardsClient>() : nullptr;
    const TSharedPointer<Vell::Tarnwick::FStatsClient> Stats =
        Pinned ? Pinned->GetComponent<Vell::Tarnwick::FStatsClient>() : nullptr;
    if (!Client || !Client->IsFeatureEnabled())
    {
        TAV_LOG(LogTAVUI, Verbose,
                u"Social Overlay: Leaderboards disabled due to the local Client Auth Token missing the leaderboards "
                u"feature.");
        Shutdown();
        return;
    }
    if (!Stats || !Stats->IsFeatureEnabled())
    {
        TAV_LOG(LogTAVUI, Verbose,
                u"Social Overlay: Leaderboards disabled due to the local Client Auth Token missing the stats feature.");
        Shutdown();
        return;
    }
    // The user serves as its own reference and the refresh is forced, so the definitions are
    // queried even if this user's document already exists.
    if (Activate())
        WaitForProductUser(
            LocalUser,
            [Weak = GetWeakSelf(), LocalUser](FProductUserId)
            {
                if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                    static_cast<FLeaderboardsFeature*>(Self.Get())->RefreshLeaderboards(LocalUser, LocalUser, true);
            });
}

// Brings a further user in. While the first definitions query is still pending the user is only
// remembered, and OnDefinitionsQueried serves it later; after that the list is copied from
// PrimaryUser without a new query.
void FLeaderboardsFeature::StartForUser(FVellAccountId PrimaryUser, FVellAccountId LocalUser)
{
    if (State == ESocialOverlayFeatureState::Disabled || !BeginStartForUser(false))
        return;
    if (State == ESocialOverlayFeatureState::Pending)
        RememberedUsers.Add(LocalUser);
    else
        RefreshLeaderboards(PrimaryUser, LocalUser, false);
}

// Collects the users from two places in the overlay host, without duplicates. The order matters to
// OnUserScoresUpdated, which reads rows back from the first user; an empty result means there is
// no host or no user.
TArray<FVellAccountId> FLeaderboardsFeature::OverlayUsers() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FSocialOverlayJavascript> Host = Pinned ? GetSocialOverlayHost(*Pinned) : nullptr;
    TArray<FVellAccountId> Users;
    if (!Host)
        return Users;
    // The cast to const selects the overload that yields key and value pairs. The plain call
    // further down returns the documents container instead, which may know users that this one
    // lacks.
    for (const auto& Pair : static_cast<const FSocialOverlayJavascript&>(*Host).GetUserContexts())
        Users.Add(Pair.Key);
    if (const FSocialOverlayUserContexts* Documents = Host->GetUserContexts())
    {
        for (const FVellAccountId User : Documents->GetUsers())
        {
            if (!Users.Contains(User))
                Users.Add(User);
        }
    }
    return Users;
}

// ---- Definitions ----------------------------------------------------------------------------------------------------

void FLeaderboardsFeature::RefreshLeaderboards(FVellAccountId ReferenceUser, FVellAccountId LocalUser, bool bForced)
{
    if (!Platform.Pin())
        return;
    // An unforced refresh saves a query by taking over the list the reference user already has. If
    // the reference user has no context, it falls through and queries like a forced one.
    if (!bForced)
    {
        if (const FSocialOverlayUserContext* Reference = FindSocialOverlayUserContext(Platform, ReferenceUser))
        {
            // Copied by value, so writing LocalUser's document cannot alter the source, even if
            // both are the same user.
            const THashMap<FWideString, FOverlayLeaderboardDefinition> Entries = Reference->Documents.Leaderboards;
            if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser))
                SetLeaderboardsDocument(*Context, Entries);
            // Leaves even when LocalUser has no context yet: there is no document to fill, and no
            // query is sent in its place.
            return;
        }
    }
    WaitForProductUser(
        LocalUser,
        [Weak = GetWeakSelf(), LocalUser](FProductUserId User)
        {
            const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
            // A feature that is gone gives a null pointer here, the client lookup is then skipped,
            // and the test below covers both cases.
            auto* Feature = static_cast<FLeaderboardsFeature*>(Self.Get());
            const TSharedPointer<FLeaderboardsClient> Client =
                Feature ? LeaderboardsClientOf(Feature->Platform) : nullptr;
            if (!Client || !Client->IsFeatureEnabled())
            {
                TAV_LOG(LogTAVUI, Verbose,
                        u"Social Overlay: Leaderboards disabled due to the local Client Auth Token "
                        u"missing the feature.");
                if (Feature)
                    Feature->Shutdown();
                return;
            }
            // The callback receives only a result. The definitions themselves reach the documents
            // through OnDefinitionsUpdated, which the notification triggers.
            Client->QueryLeaderboardDefinitionsPrivate(
                User, {}, {},
                [Weak = Feature->GetWeakSelf(), LocalUser](TAV_EResult Result)
                {
                    if (const TSharedPointer<FSocialOverlayFeatureCommon> Again = Weak.Pin())
                        static_cast<FLeaderboardsFeature*>(Again.Get())->OnDefinitionsQueried(LocalUser, Result);
                });
        });
}

// Runs when a definitions query has ended and serves the users that StartForUser set aside. A
// failure is only logged: the waiting users are still handled and take over whatever list the
// query's user has.
void FLeaderboardsFeature::OnDefinitionsQueried(FVellAccountId QueryUser, TAV_EResult Result)
{
    if (!TAV_EResult_IsOperationComplete(Result))
        return;
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVUI, Error, u"Social Overlay: Failed to get leaderboard definitions: %s",
                *ResultCodeToWideString(Result));
    }
    // The list is taken out and emptied before the loop, so a user remembered while the loop runs
    // goes into a fresh list and does not disturb the iteration.
    const TArray<FVellAccountId> Waiting = std::move(RememberedUsers);
    RememberedUsers.Empty();
    for (const FVellAccountId User : Waiting)
    {
        // The query's own user is skipped because its document is the source of the copy. For
        // users 1, 2 and 3 with 1 as QueryUser, users 2 and 3 are refreshed from 1.
        if (User != QueryUser)
            RefreshLeaderboards(QueryUser, User, false);
    }
}

// Rebuilds the whole list from the client's definitions and gives every overlay user the same one.
// The order is made here by insertion, so the result does not follow the order in which the client
// holds its definitions.
void FLeaderboardsFeature::OnDefinitionsUpdated()
{
    const TSharedPointer<FLeaderboardsClient> Client = LeaderboardsClientOf(Platform);
    if (!Client)
        return;
    const TArray<FVellAccountId> Users = OverlayUsers();
    TArray<FLeaderboardStatEntry> Sorted;
    for (const auto& Pair : Client->GetDefinitions())
    {
        const FWideString& StatName = Pair.Value.StatName;
        int32 At = 0;
        int32 Order = 1;
        // Stops at the first line that does not sort before the new name. With "deaths" and
        // "kills" listed, "Headshots" passes "deaths", stops at "kills", and is inserted at 1.
        while (At < Sorted.Num() && (Order = CompareFoldedStatNames(Sorted[At].StatName, StatName)) < 0)
            ++At;
        // The bound is tested again because At may have run off the end, as it does for an empty
        // list. Order starts at 1 so that no comparison at all cannot pass for a match.
        if (At < Sorted.Num() && Order == 0)
        {
            // The same stat name: the definition visited last is the one listed.
            Sorted[At].LeaderboardId = Pair.Value.LeaderboardId;
        }
        else
        {
            Sorted.Insert(FLeaderboardStatEntry{StatName, Pair.Value.LeaderboardId}, At);
        }
    }
    THashMap<FWideString, FOverlayLeaderboardDefinition> Entries;
    for (int32 Index = 0; Index < Sorted.Num(); ++Index)
    {
        FOverlayLeaderboardDefinition Entry;
        Entry.Name = Sorted[Index].StatName;
        // The entries go into a hash map keyed by leaderboard id, which does not carry the sorted
        // order, so the position is stored in the entry.
        Entry.SortIndex = Index;
        Entries.Add(Sorted[Index].LeaderboardId, Entry);
    }
    for (const FVellAccountId User : Users)
    {
        if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, User))
            SetLeaderboardsDocument(*Context, Entries);
    }
}

namespace
{
// Every key before and after marked, then the entries replaced: the page hears removals and updates alike.
template <typename KeyType, typename EntryType>
void ReplaceMarkedCollection(THashMap<KeyType, EntryType>& Document, THashSet<KeyType>& Changed,
                             const THashMap<KeyType, EntryType>& Entries)
{
    // Both sides must be marked before the assignment, after which the old keys are gone.
    // Replacing {A, B} by {B, C} marks A, B and C; A is marked but absent, which tells a removal.
    // The cast gives both pointers the same type, as the braced list requires.
    for (const THashMap<KeyType, EntryType>* Side :
         {static_cast<const THashMap<KeyType, EntryType>*>(&Document), &Entries})
    {
        for (const auto& Pair : *Side)
            Changed.Add(Pair.Key);
    }
    Document = Entries;
}
} // namespace

void FLeaderboardsFeature::SetLeaderboardsDocument(FSocialOverlayUserContext& Context,
                                                   const THashMap<FWideString, FOverlayLeaderboardDefinition>& Entries)
{
    ReplaceMarkedCollection(Context.Documents.Leaderboards, Context.Changes.Leaderboards, Entries);
}

// The int32 keys are ranks in the world view and positions counted from 0 in the friends view.
// Rows of the previous view are marked too, so a shorter list removes the surplus ones.
void FLeaderboardsFeature::SetRecordsDocument(FSocialOverlayUserContext& Context,
                                              const THashMap<int32, FOverlayLeaderboardRecord>& Records)
{
    ReplaceMarkedCollection(Context.Documents.CurrentLeaderboardRecords, Context.Changes.CurrentLeaderboardRecords,
                            Records);
}

// ---- The current view -----------------------------------------------------------------------------------------------

void FLeaderboardsFeature::WriteView(const FOverlayLeaderboardInfo& Info,
                                     const THashMap<int32, FOverlayLeaderboardRecord>& Records)
{
    // Every new view gets a new number, which cuts off display names still being looked up for the
    // rows of an earlier one.
    ++ViewSerial;
    for (const FVellAccountId User : OverlayUsers())
    {
        // The view's description is a single document, so one flag marks it as changed, while the
        // rows below are marked key by key. Info is borrowed by reference and must be read before
        // the call returns.
        AccessUserDocuments(Platform, User,
                            [&Info](TAV_EResult Result, FSocialOverlayUserContext& Context)
                            {
                                if (Result == TAV_Success)
                                {
                                    Context.Changes.CurrentLeaderboard = true;
                                    Context.Documents.CurrentLeaderboard = Info;
                                }
                            });
        // Looked up after the access above, and skipped for a user who has no context.
        if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, User))
            SetRecordsDocument(*Context, Records);
    }
}

// Turns the client's rank records into the world view. The event supplies the leaderboard id and
// the time window; the rows are read from the client's current state.
void FLeaderboardsFeature::OnRanksUpdated(const FWideString& LeaderboardId, const TOptionalValue<FCalendarTime>& Start,
                                          const TOptionalValue<FCalendarTime>& End)
{
    const TSharedPointer<FLeaderboardsClient> Client = LeaderboardsClientOf(Platform);
    const Vell::Tarnwick::FLeaderboardDefinitionRecord* Definition =
        Client ? Client->GetDefinitions().Find(LeaderboardId) : nullptr;
    // An id without a definition has no stat name to show, so the current view stays as it is.
    if (!Definition)
        return;
    const FOverlayLeaderboardInfo Info = MakeLeaderboardViewInfo(true, LeaderboardId, Start, End, Definition->StatName);
    THashMap<int32, FOverlayLeaderboardRecord> Records;
    for (const Vell::Tarnwick::FLeaderboardRankRecord& Rank : Client->GetRankRecords())
    {
        FOverlayLeaderboardRecord Record;
        Record.Score = double(Rank.Score);
        Record.User = LeaderboardProductUserKey(Rank.UserId);
        // Rank records already carry a display name, so the world view is complete when written,
        // unlike the friends view, which fills its names in later.
        Record.DisplayName = Rank.DisplayName;
        // Removing first makes the last record win when two share a rank: two records at rank 3
        // leave one row, the later one.
        Records.Remove(int32(Rank.Rank));
        Records.Add(int32(Rank.Rank), Record);
    }
    WriteView(Info, Records);
}

// Writes the friends view in two stages: the scores at once with blank names, then each name as
// its lookup answers. WriteView's serial number links the two stages, so late names cannot land in
// another view's rows.
void FLeaderboardsFeature::OnUserScoresUpdated(const FWideString& LeaderboardId,
                                               const TOptionalValue<FCalendarTime>& Start,
                                               const TOptionalValue<FCalendarTime>& End)
{
    const TSharedPointer<FLeaderboardsClient> Client = LeaderboardsClientOf(Platform);
    const TArray<FVellAccountId> Users = OverlayUsers();
    const Vell::Tarnwick::FLeaderboardDefinitionRecord* Definition =
        Client ? Client->GetDefinitions().Find(LeaderboardId) : nullptr;
    // Scores are found by the definition's stat name and not by the leaderboard id, so an unknown
    // definition also means no scores.
    const TArray<Vell::Tarnwick::FLeaderboardUserScore>* Scores =
        Definition ? Client->FindUserScores(Definition->StatName) : nullptr;
    // The name callbacks read Users[0], so an empty user list must not get past this point.
    if (Users.Num() == 0 || !Scores)
        return;
    const FOverlayLeaderboardInfo Info =
        MakeLeaderboardViewInfo(false, LeaderboardId, Start, End, Definition->StatName);
    THashMap<int32, FOverlayLeaderboardRecord> Records;
    TArray<FProductUserId> Named;
    for (int32 Index = 0; Index < Scores->Num(); ++Index)
    {
        FOverlayLeaderboardRecord Record;
        Record.Score = double((*Scores)[Index].Score);
        Record.User = LeaderboardProductUserKey((*Scores)[Index].UserId);
        // Keyed by position in the client's list, starting at 0, because these records are not
        // placed by rank. The name callbacks use the same index to find their row.
        Records.Add(Index, Record);
        // The ids are copied because Scores points into the client's own data; the lookup loop
        // then no longer depends on that array staying unchanged.
        Named.Add((*Scores)[Index].UserId);
    }
    WriteView(Info, Records);
    // Read after WriteView, which has just raised it. If it went from 4 to 5, View is 5; a later
    // view makes it 6 and the answers still waiting for 5 are dropped.
    const uint64 View = ViewSerial;
    for (int32 Index = 0; Index < Named.Num(); ++Index)
    {
        LookUpProductUserDisplayName(
            Platform.Pin(), Named[Index],
            [Weak = GetWeakSelf(), Users, Index, View](TAV_EResult, const FWideString& Name)
            {
                const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
                auto* Feature = static_cast<FLeaderboardsFeature*>(Self.Get());
                // A name that arrives after another view was written belongs to no row on the page.
                if (!Feature || Feature->ViewSerial != View)
                    return;
                // All users were given the same rows, so the first one's copy can stand for the
                // rest. If that user or row is gone, the name is dropped for everyone.
                const FSocialOverlayUserContext* First = FindSocialOverlayUserContext(Feature->Platform, Users[0]);
                const FOverlayLeaderboardRecord* Found =
                    First ? First->Documents.CurrentLeaderboardRecords.Find(Index) : nullptr;
                if (!Found)
                    return;
                // Starts from the stored row so that score and user survive; only the name
                // changes. The lookup's result is not examined, so a failed one writes the empty
                // name it delivers.
                FOverlayLeaderboardRecord Record = *Found;
                Record.DisplayName = Name;
                // Goes through the users captured when the scores arrived. A user who joined the
                // overlay since then is not in this list.
                for (const FVellAccountId User : Users)
                    AccessUserDocuments(Feature->Platform, User,
                                        [&Record, Index](TAV_EResult Result, FSocialOverlayUserContext& Context)
                                        {
                                            // Writes the single row that gained a name; replacing
                                            // the whole collection would mark every row as changed
                                            // for each name that arrives.
                                            if (Result == TAV_Success)
                                                SetCurrentLeaderboardRecord(Context.Documents, Context.Changes, Index,
                                                                            Record);
                                        });
            });
    }
}

// ---- The page's views -----------------------------------------------------------------------------------------------

void FLeaderboardsFeature::StartView(FVellAccountId LocalUser, const FSocialOverlayIntent& Intent, FViewStep&& Step)
{
    // The wait is ticked with the feature's; every way out completes the intent.
    KeepWaiter(FAccountUtil::WaitForProductUserId(
        Platform.Pin(), LocalUser,
        [Weak = GetWeakSelf(), LocalUser, Intent = FSocialOverlayIntent(Intent),
         Step = std::move(Step)](const Vell::Tarnwick::TResolveResult<FProductUserId>& Resolved) mutable
        {
            const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
            auto* Feature = static_cast<FLeaderboardsFeature*>(Self.Get());
            if (!Feature)
                return;
            // The wait can end in an error instead of a user. The intent is then completed with
            // that error, so the page does not keep waiting.
            const FProductUserId* User = Resolved.GetIf<0>();
            if (!User)
            {
                Feature->FinishViewIntent(LocalUser, Intent, Resolved.Get<1>());
                return;
            }
            const TSharedPointer<FLeaderboardsClient> Client = LeaderboardsClientOf(Feature->Platform);
            // Checked again because the wait may have been long, and the client can have gone or
            // lost the feature since the intent was accepted.
            if (!Client || !Client->IsFeatureEnabled())
            {
                Feature->FinishViewIntent(LocalUser, Intent, TAV_NotConfigured);
                return;
            }
            // The step receives this closure's intent by reference. Work that outlasts the call
            // needs its own copy, which both view handlers take.
            Step(*Feature, *Client, LocalUser, *User, Intent);
        }));
}

// Makes the closing callback for a view's query. It owns a copy of the intent and holds the
// feature weakly, and it passes on only completed results, so an interim one leaves the intent
// open.
TCallable<void(TAV_EResult)> FLeaderboardsFeature::MakeViewCompletion(FVellAccountId LocalUser,
                                                                      const FSocialOverlayIntent& Intent)
{
    return [Weak = GetWeakSelf(), LocalUser, Intent = FSocialOverlayIntent(Intent)](TAV_EResult Result) mutable
    {
        const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
        if (Self && TAV_EResult_IsOperationComplete(Result))
            static_cast<FLeaderboardsFeature*>(Self.Get())->FinishViewIntent(LocalUser, Intent, Result);
    };
}

// Completes the given copy of the intent and publishes its status. The handler returned a separate
// copy to its caller earlier, so the correlation id is what ties this status to the page's
// request.
void FLeaderboardsFeature::FinishViewIntent(FVellAccountId LocalUser, FSocialOverlayIntent& Intent, TAV_EResult Result,
                                            const char16_t* Message)
{
    if (Message)
        Intent.CompleteWithMessage(Result, Message);
    else
        Intent.Complete(Result);
    SetIntentStatus(Platform, LocalUser, Intent.CorrelationId, Intent.Status);
}

FSocialOverlayIntent FLeaderboardsFeature::HandleViewWorldLeaderboard(FVellAccountId LocalUser,
                                                                      const FViewWorldLeaderboardIntent& Ask)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleViewWorldLeaderboard");
    // Refusals return an intent that is already complete. Nothing is started for it, so no status
    // has to be published later.
    if (Ask.Id.IsEmpty())
        return MakeCompletedSocialOverlayIntent<FViewWorldLeaderboardIntent>(TAV_InvalidParameters);
    const TSharedPointer<FLeaderboardsClient> Client = LeaderboardsClientOf(Platform);
    // The definitions must already be loaded: an id asked for before the first query has answered
    // is reported as not found.
    if (!Client || !Client->GetDefinitions().Find(Ask.Id))
        return MakeCompletedSocialOverlayIntent<FViewWorldLeaderboardIntent>(TAV_NotFound);
    // Returned in its pending state. StartView works on its own copy, and the outcome travels
    // through SetIntentStatus.
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FViewWorldLeaderboardIntent>();
    StartView(LocalUser, Intent,
              [Ask](FLeaderboardsFeature& Self, FLeaderboardsClient& Client, FVellAccountId Local, FProductUserId User,
                    FSocialOverlayIntent& Waiting)
              {
                  // The completion only ends the intent; the rows come to the page through
                  // OnRanksUpdated when the client announces the ranks.
                  Client.QueryLeaderboardRanksPrivate(User, Ask.Id, Ask.StartTime, Ask.EndTime,
                                                      Self.MakeViewCompletion(Local, Waiting));
              });
    return Intent;
}

// Shows the scores of the users the page names. Two waits come before the query, one for the local
// product user and one for the named accounts, so the checks made here are repeated once those
// have answered.
FSocialOverlayIntent FLeaderboardsFeature::HandleViewFriendsLeaderboards(FVellAccountId LocalUser,
                                                                         const FViewFriendsLeaderboardIntent& Ask)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleViewFriendsLeaderboards");
    const FOverlayFriendsLeaderboardQuery& Query = Ask.Payload;
    // A view needs both a leaderboard and at least one user; without users the request would have
    // no scores to ask for.
    if (Query.Id.IsEmpty() || Query.Users.Num() == 0)
        return MakeCompletedSocialOverlayIntent<FViewFriendsLeaderboardIntent>(TAV_InvalidParameters);
    const TSharedPointer<FLeaderboardsClient> Client = LeaderboardsClientOf(Platform);
    if (!Client || !Client->GetDefinitions().Find(Query.Id))
        return MakeCompletedSocialOverlayIntent<FViewFriendsLeaderboardIntent>(TAV_NotFound);
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FViewFriendsLeaderboardIntent>();
    StartView(LocalUser, Intent,
              [Query](FLeaderboardsFeature& Self, FLeaderboardsClient&, FVellAccountId Local, FProductUserId User,
                      FSocialOverlayIntent& Waiting)
              {
                  // Query and the intent are captured by value, because the ids may be resolved
                  // long after this step has returned.
                  ResolveProductUserIds(
                      Self.Platform.Pin(), Query.Users,
                      [Weak = Self.GetWeakSelf(), Local, User, Query,
                       Intent = Waiting](const Vell::Tarnwick::TResolveResult<TArray<FProductUserId>>& Ids) mutable
                      {
                          const TSharedPointer<FSocialOverlayFeatureCommon> Again = Weak.Pin();
                          auto* Owner = static_cast<FLeaderboardsFeature*>(Again.Get());
                          if (!Owner)
                              return;
                          // One account that cannot be resolved fails the whole view: with three
                          // friends and one failure no scores are queried, and the intent ends
                          // with that error.
                          if (!Ids.GetIf<0>())
                          {
                              Owner->FinishViewIntent(Local, Intent, Ids.Get<1>(), u"Unable to query user scores.");
                              return;
                          }
                          const TSharedPointer<FLeaderboardsClient> Scores = LeaderboardsClientOf(Owner->Platform);
                          const Vell::Tarnwick::FLeaderboardDefinitionRecord* Definition =
                              Scores ? Scores->GetDefinitions().Find(Query.Id) : nullptr;
                          // The definition found when the intent arrived was not kept, so it is
                          // looked up afresh; by now it may be missing, and the request below
                          // takes its stat name and aggregation from it.
                          if (!Definition)
                          {
                              Owner->FinishViewIntent(Local, Intent, TAV_NotFound, u"Unable to find leaderboard.");
                              return;
                          }
                          Vell::Tarnwick::FLeaderboardUserScoresRequest Request;
                          // The ids keep the order of the page's list, as ResolveProductUserIds
                          // stores each answer at its own index.
                          Request.UserIds = Ids.Get<0>();
                          // The same stat name by which OnUserScoresUpdated later finds the scores
                          // in the client.
                          Request.StatNames.Add(Definition->StatName);
                          // One aggregation for the one stat name, added in step so that both
                          // lists have the same length.
                          Request.Aggregations.Add(Definition->Aggregation);
                          Request.StartTime = Query.StartTime;
                          Request.EndTime = Query.EndTime;
                          Request.LeaderboardId = Query.Id;
                          // The query runs as the local product user the first wait delivered. Its
                          // completion ends the intent, while the rows arrive through
                          // OnUserScoresUpdated.
                          Scores->QueryLeaderboardUserScoresPrivate(User, Request,
                                                                    Owner->MakeViewCompletion(Local, Intent));
                      });
              });
    return Intent;
}
} // namespace Vell::Tarnwick
