/// \file The Steam friends service.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamFriends.h"

#include "Core/Containers/HashSet.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/ValueText.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformEvents.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/Presence/PresenceClient.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// Answers friend and block-list queries from Steam's friends interface and, unless a flag forbids
// it, copies the local user's presence text into Steam's rich presence. Queries are queued on the
// platform and check the login when they run. What queries and persona events learn goes through
// UpdateFriendRelationship, which compares it with a cache kept per account and collects notices,
// broadcast once the cache is written. Rich presence events skip the cache and go straight to the
// listeners. Initialize sets up the callbacks and the subscription, and they must be dropped
// before the service is destroyed.
constexpr int32 FriendFlagImmediate = 0x4;
constexpr int32 FriendFlagsBlockList = 0x601;
// Compared with the Vell login status as well as the Steam one, so both scales must keep this
// value for "logged in".
constexpr int32 SteamLoggedIn = 2;

// The 32-bit account number of a Steam id, in its redacted log form.
FWideString RedactedAccountNumber(uint64 SteamId)
{
    // The cast keeps the low 32 bits: 4294967301, which is 2^32 + 5, becomes 5.
    return MakeRedactedIdText(FWideString::Sprintf(u"%u", uint32(SteamId)));
}

bool IsValidSteamId(uint64 SteamId)
{
    return FSteamAccountId::IsValid(&SteamId);
}

uint64 SteamIdOf(const FIntegratedPlatformAccountId& Id)
{
    const uint64* Number = Id.Value.GetIf<1>();
    // Zero stands for "no number", for instance when the account belongs to a platform that uses
    // text ids. The list and refresh paths drop it through IsValidSteamId.
    return Number ? *Number : 0;
}

FIntegratedPlatformAccountId SteamTarget(uint64 SteamId)
{
    // Goes through decimal text, so 12 becomes the account "12". The cast makes the argument match
    // the format whatever type uint64 is.
    return FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(),
                                                    FWideString::Sprintf(u"%llu", (unsigned long long)SteamId));
}
} // namespace

// The texts and flags that tell a friend list from the block list.
struct FSteamListQuery
{
    // Given to both the count call and the index call. The two must agree, because an index only
    // has meaning within the list that the same flags select.
    int32 Flags;
    const char16_t* NotLoggedInLine;
    const char16_t* GettingLine;
    const char16_t* NoInterfaceLine;
    // Takes two texts, the friend first and then the local account. The other lines take the local
    // account or nothing.
    const char16_t* AddingLine;
    bool bCountLine;
};

// ---- Lifecycle ----------------------------------------------------------------------------------------------------

TAV_EResult FIntegratedSteamFriends::Initialize(const TSharedPointer<IIntegratedPlatform>& InProvider)
{
    Provider = InProvider;
    SteamProvider = StaticCastSharedPointer<FIntegratedSteam>(InProvider);
    if (!InProvider)
        return TAV_InvalidParameters;
    // Fetches the interface now, so that a runtime without it fails the start instead of each
    // later query.
    if (GetCachedSteamFriends() == nullptr)
        return TAV_UnexpectedError;
    // The runtime keeps a plain pointer to this service. DropRegistrations has to unregister it
    // before the service is destroyed.
    PersonaChange.Register(SteamAbi::CallbackPersonaStateChange, this,
                           [](void* Owner, const void* Payload)
                           { static_cast<FIntegratedSteamFriends*>(Owner)->OnPersonaStateChange(Payload); });
    RichPresenceUpdate.Register(SteamAbi::CallbackFriendRichPresenceUpdate, this,
                                [](void* Owner, const void* Payload)
                                { static_cast<FIntegratedSteamFriends*>(Owner)->OnFriendRichPresenceUpdate(Payload); });
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Pinned)
    {
        // Texts and Keys are paired by position: index 2 writes the platform name under
        // TAV_SDK_PLATFORM. A key added here must also be cleared in PreShutdown.
        const FWideString Texts[] = {Pinned->GetProductId(), Pinned->GetProductName(), Pinned->GetPlatformName()};
        const char* const Keys[] = {"TAV_SDK_PRODUCT_ID", "TAV_SDK_PRODUCT_NAME", "TAV_SDK_PLATFORM"};
        for (int32 Index = 0; Index < 3; ++Index)
        {
            const TWideToUtf8Buffer Utf8(*Texts[Index], Texts[Index].Len(), 1);
            SetRichPresence(Keys[Index], Utf8.GetData());
        }
    }
    // The flag only stops the "status" text from being mirrored. The product keys above are
    // written either way.
    if (!InProvider->HasAnyFlag(IntegratedPlatformFlagNoPresenceMirror) && Pinned)
    {
        if (const TSharedPointer<FNotificationRegistry> Registry = Pinned->GetSharedLookupObject())
        {
            // A repeated Initialize replaces the old subscription, so one presence change is not
            // handled twice.
            if (!PresenceSubscription.IsEmpty())
                Registry->Remove(PresenceSubscription);
            // The handler holds a weak pointer, so the registry does not keep the service alive
            // and a message that arrives after its end does nothing.
            const TWeakPointer<FIntegratedSteamFriends> Weak = GetWeakSelf();
            PresenceSubscription = Registry->AddHandler<FPresenceFeatureTypes::FPresenceChangedMessageType>(
                [Weak](const FPresenceFeatureTypes::FPresenceChangedMessageType& Message)
                {
                    if (const TSharedPointer<FIntegratedSteamFriends> Self = Weak.Pin())
                        Self->OnPresenceChanged(Message.LocalUserId, Message.TargetUserId);
                });
        }
    }
    return TAV_Success;
}

void FIntegratedSteamFriends::PreShutdown()
{
    const TSharedPointer<IIntegratedPlatform> Live = Provider.Pin();
    // Looks at the stored pointer instead of calling the getter, so a service that never got the
    // interface does not fetch it just to say goodbye.
    if (Live && CachedFriends != nullptr)
    {
        // Clears "status" only when this service may have written it. With the mirror switched
        // off, a value set by other code stays in place.
        if (!Live->HasAnyFlag(IntegratedPlatformFlagNoPresenceMirror))
            SetRichPresence("status", nullptr);
        SetRichPresence("TAV_SDK_PRODUCT_ID", nullptr);
        SetRichPresence("TAV_SDK_PRODUCT_NAME", nullptr);
        SetRichPresence("TAV_SDK_PLATFORM", nullptr);
    }
    // Comes after the writes above, because it forgets the interface pointer they go through.
    DropRegistrations();
}

void FIntegratedSteamFriends::Shutdown()
{
    // The provider skips PreShutdown when it is not ready or the process is exiting, so the
    // registrations are dropped here too. After a normal PreShutdown this finds nothing left to
    // do.
    DropRegistrations();
    RelationshipCache.Empty();
    Listeners.Empty();
    Provider.Reset();
    SteamProvider.Reset();
}

void FIntegratedSteamFriends::DropRegistrations()
{
    // The pointer belongs to the runtime, which the provider releases once its services are down,
    // so it must not be kept beyond this point.
    CachedFriends = nullptr;
    PersonaChange.Unregister();
    RichPresenceUpdate.Unregister();
    if (!PresenceSubscription.IsEmpty())
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        {
            if (const TSharedPointer<FNotificationRegistry> Registry = Pinned->GetSharedLookupObject())
                Registry->Remove(PresenceSubscription);
        }
        // Cleared even when the platform or its registry is already gone, so a second call does
        // not try to remove the same handler again.
        PresenceSubscription = FNameKey{};
    }
}

// ---- Helpers ------------------------------------------------------------------------------------------------------

SteamAbi::FInterface* FIntegratedSteamFriends::GetCachedSteamFriends() const
{
    // Fetched on first use and kept. A null result is asked for again on the next call, so an
    // interface that appears later is still found.
    if (CachedFriends == nullptr)
    {
        if (const TSharedPointer<FIntegratedSteam> Live = SteamProvider.Pin())
            CachedFriends = Live->GetSteamFriends();
    }
    return CachedFriends;
}

bool FIntegratedSteamFriends::IsLoggedInToSteam(FVellAccountId Account) const
{
    // Goes from provider to identity service to the local user linked with this Vell account. A
    // gap anywhere along the way counts as not logged in.
    const TSharedPointer<IIntegratedPlatform> Live = Provider.Pin();
    const TSharedPointer<IIntegratedIdentity> Identity = Live ? Live->GetIdentityService() : nullptr;
    const TSharedPointer<FLocalPlatformUser> User =
        Identity ? Identity->FindLocalUserByVellAccountId(Account) : nullptr;
    // Tests the Steam side of the login only. The account's Vell status may be something else, and
    // HandleLoginStatusChanged relies on that during a Vell logout.
    return User && User->GetPlatformLoginStatus() == SteamLoggedIn;
}

TSharedPointer<FLocalPlatformUser> FIntegratedSteamFriends::FindFirstSteamUser() const
{
    const TSharedPointer<IIntegratedPlatform> Live = Provider.Pin();
    const TSharedPointer<IIntegratedIdentity> Identity = Live ? Live->GetIdentityService() : nullptr;
    if (!Identity)
        return nullptr;
    // Asks for a user logged in on both Steam and Vell, since the callers need its Vell account to
    // report to. The connect status is left unset.
    TOptionalValue<int32> PlatformStatus(SteamLoggedIn);
    TOptionalValue<int32> VellStatus(SteamLoggedIn);
    TOptionalValue<int32> ConnectStatus;
    return Identity->FindFirstLocalUser(PlatformStatus, VellStatus, ConnectStatus);
}

FWideString FIntegratedSteamFriends::LocalProductId() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned ? Pinned->GetProductId() : FWideString();
}

void FIntegratedSteamFriends::SetRichPresence(const char* Key, const char* Value) const
{
    // Without the interface the write is skipped silently, so callers need no check of their own.
    // A null value removes the key from Steam.
    if (SteamAbi::FInterface* Friends = GetCachedSteamFriends())
        SteamAbi::Slot<SteamAbi::FFriendsSetRichPresence>(Friends, SteamAbi::FriendsSlotSetRichPresence)(Friends, Key,
                                                                                                         Value);
}

void FIntegratedSteamFriends::WriteStatus(const TOptionalValue<FWideString>& Text) const
{
    // No text removes the key, while a text that is set but empty is still written, as an empty
    // string.
    if (!Text.IsSet())
    {
        SetRichPresence("status", nullptr);
        return;
    }
    const TWideToUtf8Buffer Utf8(*Text.GetValue(), Text.GetValue().Len(), 1);
    SetRichPresence("status", Utf8.GetData());
}

bool FIntegratedSteamFriends::IsLocalUserOffline() const
{
    SteamAbi::FInterface* Friends = GetCachedSteamFriends();
    const TSharedPointer<FIntegratedSteam> Live = SteamProvider.Pin();
    SteamAbi::FInterface* User = Live ? Live->GetSteamUser() : nullptr;
    // If Steam cannot be asked, the user is taken to be offline.
    if (Friends == nullptr || User == nullptr)
        return true;
    const uint64 Own = SteamAbi::Slot<SteamAbi::FUserGetSteamId>(User, SteamAbi::UserSlotGetSteamId)(User);
    // Persona state 0 is offline, and any other value, such as 1, makes this false.
    return SteamAbi::Slot<SteamAbi::FFriendsGetFriendPersonaState>(Friends, SteamAbi::FriendsSlotGetFriendPersonaState)(
               Friends, Own) == 0;
}

template <typename Body> void FIntegratedSteamFriends::Enqueue(Body&& Run)
{
    // Nothing is queued once the platform is gone. Otherwise the body runs later from the
    // platform's queue, so it must own what it uses and hold this service weakly.
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Pinned->EnqueueCallback(TCallable<void()>(std::forward<Body>(Run)));
}

// ---- Login and presence -------------------------------------------------------------------------------------------

void FIntegratedSteamFriends::HandleLoginStatusChanged(FVellAccountId Account, int32, int32 Current)
{
    // The gate is the Steam login, while Current is the Vell status. An account without a
    // logged-in Steam user has no part in the mirror or the cache.
    if (!IsLoggedInToSteam(Account))
        return;
    const TSharedPointer<IIntegratedPlatform> Live = Provider.Pin();
    if (Live && !Live->HasAnyFlag(IntegratedPlatformFlagNoPresenceMirror) && GetCachedSteamFriends() != nullptr)
    {
        TOptionalValue<FWideString> Status;
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        const TSharedPointer<FPresenceClient> Presence = Pinned ? Pinned->GetComponent<FPresenceClient>() : nullptr;
        // The record is looked up only when logging in. On a logout it stays null, so Status stays
        // unset and WriteStatus removes the key.
        const FPresenceRecord* Own =
            Current == SteamLoggedIn && Presence ? Presence->GetCachedPresencePrivate(Account, Account) : nullptr;
        // An empty presence text counts as none here, so the key is removed rather than written
        // empty.
        if (Own != nullptr && !Own->RichText.IsEmpty())
            Status = Own->RichText;
        WriteStatus(Status);
    }
    if (Current != SteamLoggedIn)
    {
        // Forgets what was known of this account's friends, so the next login does not compare
        // with stale entries.
        RelationshipCache.Remove(Account.Handle);
        return;
    }
    // Fills the cache on the first login. The result itself is not needed, because RunListQuery
    // updates the cache before it completes.
    if (!RelationshipCache.Contains(Account.Handle))
        QueryBlockList(Account, [](const FFriendsResult&) {});
}

void FIntegratedSteamFriends::HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>& User, int32,
                                                                int32)
{
    const FVellAccountId Account = User ? User->GetVellAccountId() : FVellAccountId{};
    // An existing cache entry means this account was already handled, so further platform changes
    // stop here.
    if (!Account.IsValid() || RelationshipCache.Contains(Account.Handle))
        return;
    // Added before the call below, which therefore finds an entry and does not start a block-list
    // query of its own.
    RelationshipCache.Add(Account.Handle, FRelationships());
    const int32 Status = User->GetVellLoginStatus();
    // Replays the current Vell status as if it had just changed: status 2 is passed as 0 to 2, and
    // status 0 as 2 to 0.
    HandleLoginStatusChanged(Account, Status == SteamLoggedIn ? 0 : SteamLoggedIn, Status);
}

void FIntegratedSteamFriends::OnPresenceChanged(FVellAccountId Local, FVellAccountId Target)
{
    // Only the user's own presence is mirrored. Messages about other users arrive through the same
    // subscription and are dropped here.
    if (Local.Handle != Target.Handle || !IsLoggedInToSteam(Local) || GetCachedSteamFriends() == nullptr)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FPresenceClient> Presence = Pinned ? Pinned->GetComponent<FPresenceClient>() : nullptr;
    const FPresenceRecord* Own = Presence ? Presence->GetCachedPresencePrivate(Local, Local) : nullptr;
    // No cached record removes the status. A record with an empty text writes the empty text,
    // unlike the login path, which removes the key.
    WriteStatus(Own ? TOptionalValue<FWideString>(Own->RichText) : TOptionalValue<FWideString>());
}

// ---- Queries ------------------------------------------------------------------------------------------------------

namespace
{
// Lives as long as the program, which the queued lambda in EnqueueListQuery depends on because it
// keeps a reference to the query.
constexpr FSteamListQuery FriendsQuery{
    FriendFlagImmediate,
    u"FIntegratedSteamFriends::QueryFriends() Specified local user (%s) is not logged-in to Steam.",
    u"FIntegratedSteamFriends::QueryFriends() getting friends for user: %s",
    u"FIntegratedSteamFriends::QueryFriends() failed to get ISteamFriends interface",
    u"FIntegratedSteamFriends::QueryFriends() adding friend: [%s] for user: %s",
    true};
constexpr FSteamListQuery BlockListQuery{
    FriendFlagsBlockList,
    u"FIntegratedSteamFriends::QueryBlockList() Specified local user (%s) is not logged-in to Steam.",
    u"FIntegratedSteamFriends::QueryBlockList() getting blocked friends for user: %s",
    u"FIntegratedSteamFriends::QueryBlockList() failed to get ISteamFriends interface",
    u"FIntegratedSteamFriends::QueryBlockList() adding blocked friend: [%s] for user: %s",
    false};
} // namespace

void FIntegratedSteamFriends::QueryFriends(FVellAccountId LocalUser,
                                           TCallable<void(const FFriendsResult&)>&& Completion)
{
    EnqueueListQuery(FriendsQuery, LocalUser, std::move(Completion));
}

void FIntegratedSteamFriends::QueryBlockList(FVellAccountId LocalUser,
                                             TCallable<void(const FFriendsResult&)>&& Completion)
{
    EnqueueListQuery(BlockListQuery, LocalUser, std::move(Completion));
}

void FIntegratedSteamFriends::EnqueueListQuery(const FSteamListQuery& Query, FVellAccountId LocalUser,
                                               TCallable<void(const FFriendsResult&)>&& Completion)
{
    // Query is captured by reference and read after this function has returned, so only the two
    // constants above may be passed; a local one would dangle.
    Enqueue(
        [Weak = GetWeakSelf(), &Query, LocalUser, Completion = std::move(Completion)]() mutable
        {
            if (const TSharedPointer<FIntegratedSteamFriends> Self = Weak.Pin())
            {
                Self->RunListQuery(Query, LocalUser, Completion);
                return;
            }
            // The service ended while the query was waiting. The caller is still answered, with an
            // error.
            Completion(FFriendsResult(TAV_EResult(TAV_UnexpectedError)));
        });
}

void FIntegratedSteamFriends::RunListQuery(const FSteamListQuery& Query, FVellAccountId Local,
                                           TCallable<void(const FFriendsResult&)>& Completion)
{
    const FWideString LocalText = Local.ToRedactedString();
    // Checked when the query runs rather than when it is queued, since the user may have logged
    // out in between.
    if (!IsLoggedInToSteam(Local))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, Query.NotLoggedInLine, *LocalText);
        Completion(FFriendsResult(TAV_EResult(TAV_InvalidUser)));
        return;
    }
    TAV_LOG(LogTAVIntegratedPlatform, Log, Query.GettingLine, *LocalText);
    SteamAbi::FInterface* Friends = GetCachedSteamFriends();
    if (Friends == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, Query.NoInterfaceLine);
        Completion(FFriendsResult(TAV_EResult(TAV_UnexpectedError)));
        return;
    }
    const FWideString ProductId = LocalProductId();
    // The count is taken right before the entries are read, with the same flags, as the index call
    // expects.
    const int32 Count = SteamAbi::Slot<SteamAbi::FFriendsGetFriendCount>(Friends, SteamAbi::FriendsSlotGetFriendCount)(
        Friends, Query.Flags);
    if (Query.bCountLine)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Log, u"FIntegratedSteamFriends::QueryFriends() got %d friends for user: %s",
                Count, *LocalText);
    }
    // Read once and used for every record, so one list does not mix online and offline views of
    // the local user.
    const bool bOffline = IsLocalUserOffline();
    const auto ByIndex =
        SteamAbi::Slot<SteamAbi::FFriendsGetFriendByIndex>(Friends, SteamAbi::FriendsSlotGetFriendByIndex);
    TArray<FFriendInfo> Records;
    // Steam reports a count of -1 when the user is not logged on. Nothing is reserved then, the
    // loop does not run and the result is an empty list.
    Records.Reserve(Count > 0 ? Count : 0);
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const uint64 SteamId = ByIndex(Friends, Index, Query.Flags);
        // Entries without a valid id are left out, so the result can be shorter than the count:
        // five entries with one invalid give four records.
        if (!IsValidSteamId(SteamId))
            continue;
        TAV_LOG(LogTAVIntegratedPlatform, Verbose, Query.AddingLine, *RedactedAccountNumber(SteamId), *LocalText);
        Records.Add(FFriendInfo(BuildFriendInfo(Friends, SteamId, ProductId, bOffline)));
    }
    // Runs before the completion, so the notices are out and the cache is current when the caller
    // hears the result. It also has to come before the records are moved away.
    UpdateRelationshipsFromFriendInfos(Local, Records);
    Completion(FFriendsResult(std::move(Records)));
}

void FIntegratedSteamFriends::QueryFriend(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target,
                                          TCallable<void(const FFriendResult&)>&& Completion)
{
    // The target is copied into the lambda, because the caller's reference may be gone by the time
    // the queue runs.
    Enqueue(
        [Weak = GetWeakSelf(), LocalUser, Target, Completion = std::move(Completion)]() mutable
        {
            if (const TSharedPointer<FIntegratedSteamFriends> Self = Weak.Pin())
            {
                Self->RunQueryFriend(LocalUser, Target, Completion);
                return;
            }
            Completion(FFriendResult(TAV_EResult(TAV_UnexpectedError)));
        });
}

void FIntegratedSteamFriends::RunQueryFriend(FVellAccountId Local, const FIntegratedPlatformAccountId& Target,
                                             TCallable<void(const FFriendResult&)>& Completion)
{
    // Lets each failed check report and leave in one statement, so the completion is called once
    // on every path.
    const auto Fail = [&Completion](TAV_EResult Code) { Completion(FFriendResult(Code)); };
    if (!IsLoggedInToSteam(Local))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"FIntegratedSteamFriends::QueryFriend() Specified local user (%s) is not logged-in to Steam.",
                *Local.ToRedactedString());
        return Fail(TAV_InvalidUser);
    }
    // The type is checked before the number, since an account of another platform could hold a
    // number that looks like a Steam id.
    if (!(Target.PlatformType == GetSteamPlatformType()))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"FIntegratedSteamFriends::QueryFriend() Specified target user (%s) is not a valid Steam user.",
                *Target.ToLogString());
        return Fail(TAV_NotFound);
    }
    SteamAbi::FInterface* Friends = GetCachedSteamFriends();
    if (Friends == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"FIntegratedSteamFriends::QueryFriend() failed to get ISteamFriends interface");
        return Fail(TAV_UnexpectedError);
    }
    const uint64 SteamId = SteamIdOf(Target);
    if (!IsValidSteamId(SteamId))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"FIntegratedSteamFriends::QueryFriend() Invalid Target user's Steam ID (%s)",
                *MakeRedactedIdText(FWideString::Sprintf(u"%llu", (unsigned long long)SteamId)));
        return Fail(TAV_NotFound);
    }
    TArray<uint64> Ids;
    Ids.Add(SteamId);
    // Updates the cache before the answer is decided, so a removal or a new block is broadcast
    // even when this query then ends in TAV_NotFound.
    UpdateRelationshipsFromSteamIds(Local, Ids);
    const TOptionalValue<FSteamRelationshipInfo> Relationship = MapFriendRelationship(Friends, SteamId);
    // A blocked user gets the same answer as a stranger. The caller learns of a block through
    // QueryPlayerIsBlocked instead.
    if (!Relationship.IsSet() || Relationship.GetValue().bIsBlocked)
        return Fail(TAV_NotFound);
    FFriendInfo Record = BuildFriendInfo(Friends, SteamId, LocalProductId(), IsLocalUserOffline());
    // A record without a display name is treated as no friend found, so a successful result has a
    // name to show.
    if (Record->GetDisplayName().IsEmpty())
        return Fail(TAV_NotFound);
    Completion(FFriendResult(std::move(Record)));
}

void FIntegratedSteamFriends::QueryPlayerIsBlocked(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target,
                                                   TOptionalValue<int32>,
                                                   TCallable<void(TAV_EResult, bool)>&& Completion)
{
    Enqueue(
        [Weak = GetWeakSelf(), LocalUser, Target, Completion = std::move(Completion)]() mutable
        {
            if (const TSharedPointer<FIntegratedSteamFriends> Self = Weak.Pin())
            {
                Self->RunQueryPlayerIsBlocked(LocalUser, Target, Completion);
                return;
            }
            // Each failure reports the player as blocked, so a caller that looks only at the flag
            // errs towards keeping the players apart.
            Completion(TAV_UnexpectedError, true);
        });
}

void FIntegratedSteamFriends::RunQueryPlayerIsBlocked(FVellAccountId Local, const FIntegratedPlatformAccountId& Target,
                                                      TCallable<void(TAV_EResult, bool)>& Completion)
{
    if (!IsLoggedInToSteam(Local))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"FIntegratedSteamFriends::QueryPlayerIsBlocked() Specified local user (%s) is not logged-in to Steam.",
                *Local.ToRedactedString());
        return Completion(TAV_InvalidUser, true);
    }
    SteamAbi::FInterface* Friends = GetCachedSteamFriends();
    if (Friends == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"FIntegratedSteamFriends::QueryPlayerIsBlocked() failed to get ISteamFriends interface");
        return Completion(TAV_UnexpectedError, true);
    }
    if (!(Target.PlatformType == GetSteamPlatformType()))
    {
        TAV_LOG(
            LogTAVIntegratedPlatform, Error,
            u"FIntegratedSteamFriends::QueryPlayerIsBlocked() Specified target user (%s) is not a valid Steam user.",
            *Target.ToLogString());
        return Completion(TAV_NotFound, true);
    }
    const uint64 SteamId = SteamIdOf(Target);
    TArray<uint64> Ids;
    Ids.Add(SteamId);
    // Refreshes the cache and sends the notices before the answer is given, as QueryFriend does.
    UpdateRelationshipsFromSteamIds(Local, Ids);
    const TOptionalValue<FSteamRelationshipInfo> Relationship = MapFriendRelationship(Friends, SteamId);
    // No relationship at all is a success with false. A friend who is merely ignored also gives
    // false here, although the cache comparison counts ignoring as a blocked state.
    Completion(TAV_Success, Relationship.IsSet() && Relationship.GetValue().bIsBlocked != 0);
}

// ---- Listeners and the relationship cache -------------------------------------------------------------------------

uint64 FIntegratedSteamFriends::AddFriendInfoUpdatedListener(FFriendInfoListener&& Listener)
{
    return Listeners.Add(std::move(Listener));
}

void FIntegratedSteamFriends::RemoveFriendInfoUpdatedListener(uint64& Id)
{
    Listeners.Remove(Id);
}

void FIntegratedSteamFriends::UpdateRelationshipsFromFriendInfos(FVellAccountId Local, const TArray<FFriendInfo>& Infos)
{
    SteamAbi::FInterface* Friends = GetCachedSteamFriends();
    // Checks the login again for itself, because FindOrInsert below would otherwise start a cache
    // for an account that is not logged in.
    if (!Local.IsValid() || Infos.Num() == 0 || Friends == nullptr || !IsLoggedInToSteam(Local))
        return;
    const FWideString ProductId = LocalProductId();
    const bool bOffline = IsLocalUserOffline();
    // Told only once the cache is written: a handler may log the account out, which drops its cache.
    TArray<FRelationshipNotice> Notices;
    FRelationships& Cache = RelationshipCache.FindOrInsert(Local.Handle);
    THashSet<uint64> Listed;
    for (const FFriendInfo& Info : Infos)
    {
        const uint64 SteamId = SteamIdOf(Info->GetAccountId());
        if (!IsValidSteamId(SteamId))
            continue;
        Listed.Add(SteamId);
        // The relationship is asked from Steam again, while the listed record is passed along so
        // that it need not be built twice.
        UpdateFriendRelationship(Cache, SteamId, MapFriendRelationship(Friends, SteamId), ProductId, bOffline, Info,
                                 Notices);
    }
    // A user unfriended or blocked since the last refresh is missing from the list: asked again, so that its
    // removal or its new blocked state is told.
    TArray<uint64> Missing;
    // The ids are gathered first because the update may remove entries, which must not happen
    // while the cache is being walked. With 1, 2 and 3 cached and 1 and 3 listed, only 2 is asked
    // again. After a block-list query, ordinary friends are among the missing; they are asked
    // again and stay cached while Steam still reports a relationship.
    for (const auto& Pair : Cache)
    {
        if (!Listed.Contains(Pair.Key))
            Missing.Add(Pair.Key);
    }
    for (const uint64 SteamId : Missing)
        UpdateFriendRelationship(Cache, SteamId, MapFriendRelationship(Friends, SteamId), ProductId, bOffline, nullptr,
                                 Notices);
    BroadcastNotices(Local, Notices);
}

void FIntegratedSteamFriends::UpdateRelationshipsFromSteamIds(FVellAccountId Local, const TArray<uint64>& Ids)
{
    SteamAbi::FInterface* Friends = GetCachedSteamFriends();
    if (!Local.IsValid() || Ids.Num() == 0 || Friends == nullptr || !IsLoggedInToSteam(Local))
        return;
    const FWideString ProductId = LocalProductId();
    const bool bOffline = IsLocalUserOffline();
    TArray<FRelationshipNotice> Notices;
    // A reference into the cache map, so it must not be used after the broadcast, when a handler
    // may have removed the account's entry. Unlike the list refresh, this touches only the given
    // ids and does not look for missing ones.
    FRelationships& Cache = RelationshipCache.FindOrInsert(Local.Handle);
    for (const uint64 SteamId : Ids)
    {
        if (!IsValidSteamId(SteamId))
            continue;
        UpdateFriendRelationship(Cache, SteamId, MapFriendRelationship(Friends, SteamId), ProductId, bOffline, nullptr,
                                 Notices);
    }
    BroadcastNotices(Local, Notices);
}

void FIntegratedSteamFriends::UpdateFriendRelationship(FRelationships& Cache, uint64 SteamId,
                                                       const TOptionalValue<FSteamRelationshipInfo>& NewRel,
                                                       const FWideString& ProductId, bool bLocalUserOffline,
                                                       const FFriendInfo& Built, TArray<FRelationshipNotice>& Notices)
{
    // Copied out, because the cache entry is overwritten or removed before the old and new states
    // are compared.
    TOptionalValue<FSteamRelationshipInfo> Old;
    if (const FSteamRelationshipInfo* Found = Cache.Find(SteamId))
        Old = *Found;
    // A known relationship gives an Updated notice each time, even when nothing differs. One that
    // has ended gives Removed once, and a stranger who was not cached gives neither.
    if (NewRel.IsSet())
    {
        // The record the listing built this tick is the one a rebuild would give while the blocked state agrees.
        FFriendInfo Record =
            Built && (Built->IsBlocked() != 0) == (NewRel.GetValue().bIsBlocked != 0)
                ? Built
                : FFriendInfo(BuildFriendInfo(GetCachedSteamFriends(), SteamId, ProductId, bLocalUserOffline));
        // The blocked state is taken from the record that is about to be sent, so the cache agrees
        // with what the handlers are told.
        Cache.FindOrInsert(SteamId) = FSteamRelationshipInfo{Record->IsBlocked(), NewRel.GetValue().bIsIgnoredFriend};
        Notices.Add(FRelationshipNotice{ERelationshipNotice::Updated, SteamId, std::move(Record), false});
    }
    else if (Old.IsSet())
    {
        Cache.Remove(SteamId);
        Notices.Add(FRelationshipNotice{ERelationshipNotice::Removed, SteamId, nullptr, false});
    }
    // Being ignored counts like being blocked, and having no entry counts as neither.
    const bool bOldBlocked = Old.IsSet() && (Old.GetValue().bIsBlocked == 1 || Old.GetValue().bIsIgnoredFriend);
    const bool bNewBlocked =
        NewRel.IsSet() && (NewRel.GetValue().bIsBlocked == 1 || NewRel.GetValue().bIsIgnoredFriend);
    // Sent only when the combined state flips. A friend who becomes blocked gives Updated and then
    // this notice with true; a blocked user who loses the relationship gives Removed and then this
    // notice with false.
    if (bOldBlocked != bNewBlocked)
        Notices.Add(FRelationshipNotice{ERelationshipNotice::BlockedChanged, SteamId, nullptr,
                                        NewRel.IsSet() && NewRel.GetValue().bIsBlocked == 1});
}

void FIntegratedSteamFriends::BroadcastNotices(FVellAccountId Local, const TArray<FRelationshipNotice>& Notices) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FNotificationRegistry> Registry = Pinned ? Pinned->GetSharedLookupObject() : nullptr;
    // The cache has already been written at this point, so without a registry these changes pass
    // untold.
    if (!Registry)
        return;
    // Sent in the order collected, so for one user the Updated or Removed notice comes before the
    // change of blocked state.
    for (const FRelationshipNotice& Notice : Notices)
    {
        switch (Notice.Kind)
        {
        case ERelationshipNotice::Updated:
            Registry->Broadcast<FIntegratedFriendInfoUpdated>(Local, GetSteamPlatformType(), Notice.Record);
            break;
        case ERelationshipNotice::Removed:
            Registry->Broadcast<FIntegratedFriendRemoved>(Local, SteamTarget(Notice.SteamId));
            break;
        case ERelationshipNotice::BlockedChanged:
            Registry->Broadcast<FIntegratedBlockedStatusChanged>(Local, SteamTarget(Notice.SteamId), Notice.bBlocked);
            break;
        }
    }
}

// ---- Steam callbacks ----------------------------------------------------------------------------------------------

void FIntegratedSteamFriends::OnPersonaStateChange(const void* Payload)
{
    const TSharedPointer<FLocalPlatformUser> User = FindFirstSteamUser();
    if (!User || Payload == nullptr || GetCachedSteamFriends() == nullptr)
        return;
    uint64 SteamId = 0;
    int32 ChangeFlags = 0;
    // The payload starts with the 64-bit id, and the 32-bit change flags follow at byte 8. Copying
    // the bytes avoids relying on the payload's alignment.
    std::memcpy(&SteamId, Payload, sizeof(SteamId));
    std::memcpy(&ChangeFlags, static_cast<const uint8*>(Payload) + 8, sizeof(ChangeFlags));
    // The event concerns someone else, so asking about that one id is enough and the whole list
    // need not be read.
    if (SteamId != SteamIdOf(User->GetPlatformAccountId()))
    {
        TArray<uint64> Ids;
        Ids.Add(SteamId);
        UpdateRelationshipsFromSteamIds(User->GetVellAccountId(), Ids);
        return;
    }
    // The user came online or went offline: every friend's status follows.
    if (ChangeFlags & (0x4 | 0x8))
        RefreshFriendsOfFirstLocalUser();
}

void FIntegratedSteamFriends::RefreshFriendsOfFirstLocalUser()
{
    // Goes through the ordinary queued query. The completion is empty because the outcome reaches
    // others as broadcast notices.
    if (const TSharedPointer<FLocalPlatformUser> User = FindFirstSteamUser())
        QueryFriends(User->GetVellAccountId(), [](const FFriendsResult&) {});
}

void FIntegratedSteamFriends::OnFriendRichPresenceUpdate(const void* Payload)
{
    const TSharedPointer<FLocalPlatformUser> User = FindFirstSteamUser();
    SteamAbi::FInterface* Friends = GetCachedSteamFriends();
    if (!User || Payload == nullptr || Friends == nullptr)
        return;
    uint64 SteamId = 0;
    // Only the leading id is read. The record is built from what the interface reports now, not
    // from the event.
    std::memcpy(&SteamId, Payload, sizeof(SteamId));
    const FFriendInfo Record(BuildFriendInfo(Friends, SteamId, LocalProductId(), IsLocalUserOffline()));
    // Goes to the direct listeners only. The relationship cache stays as it is and no notice is
    // sent on the registry.
    Listeners.Broadcast(User->GetVellAccountId(), Record);
}
} // namespace Vell::Tarnwick
