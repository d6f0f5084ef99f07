/// \file The friends feature: the Friends client's friends into each local user's friends and presences, the
/// integrated platforms' friends with their presences, and the page's "show-native-profile".
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformEvents.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Presence/PresenceClient.h"

namespace Vell::Tarnwick
{
namespace
{
// The Friends client's relation as the page's friend type; unset: the friend's entries go.
TOptionalValue<EOverlayFriendStatus::Type> FriendTypeOfRelation(const TOptionalValue<int32>& Status)
{
    // An unset relation and a number outside 1 to 3 give the same unset answer, which
    // HandleFriendsStateUpdateRequest takes as the order to remove the friend. For example 2
    // becomes Incoming, while 0 or 4 removes the entry.
    if (!Status.IsSet())
        return {};
    switch (Status.GetValue())
    {
    case 1:
        return EOverlayFriendStatus::Outgoing;
    case 2:
        return EOverlayFriendStatus::Incoming;
    case 3:
        return EOverlayFriendStatus::Accepted;
    default:
        return {};
    }
}

// What a new friend shows until its presence is known.
FOverlayPresence MakeOfflineFriendPresence()
{
    // The fields get explicit values, empty texts included, so that the new friend's record states
    // offline and not joinable instead of leaving those fields unset.
    FOverlayPresence Presence;
    Presence.Status = EOverlayPresenceStatus::Offline;
    Presence.AppId = FWideString();
    Presence.AppName = FWideString();
    Presence.DetailedStatus = FWideString();
    Presence.Joinable = false;
    Presence.SameSession = false;
    Presence.Platform = EOverlayPlatform::Unknown;
    return Presence;
}

using FIntegratedFriendInfo = TSharedPointer<const Vell::Tarnwick::FIntegratedSteamFriendInfo>;

const char16_t* FriendsFlagText(bool bValue)
{
    return bValue ? u"true" : u"false";
}

const char16_t* FriendTypeText(EOverlayFriendStatus::Type Type)
{
    return Type == EOverlayFriendStatus::Blocked ? u"blocked" : u"friends";
}

// Two optional ids are equal when both are absent, or both present with the same characters.
bool SameOptionalGameId(const TOptionalValue<FWideString>& Local, const FWideString& GameId)
{
    // The local id has to be set for a match, so a local user with no lobby or session matches no
    // GameId, not even an empty one. The lengths are compared first, then the text.
    return Local.IsSet() && Local.GetValue().Len() == GameId.Len() && Local.GetValue() == GameId;
}

// Joinable and SameSession of a friend playing the same product, from its connect descriptor or else from the local
// user's presence lobby.
void DecideIntegratedFriendJoining(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                                   const Vell::Tarnwick::FIntegratedSteamFriendInfo& Info, FProductUserId FriendPuid,
                                   FOverlayPresence& Presence)
{
    // The decision compares the friend with the local user's own cached presence. Without that
    // record the function returns with Presence untouched, which leaves the false values that
    // ApplyIntegratedFriendStatus put there before the call.
    const auto PresenceClient = Platform->GetComponent<Vell::Tarnwick::FPresenceClient>();
    const Vell::Tarnwick::FPresenceRecord* Local =
        PresenceClient ? PresenceClient->GetCachedPresencePrivate(LocalUser, LocalUser) : nullptr;
    if (!Local)
    {
        TAV_LOG(LogTAVUI, VeryVerbose,
                u"Social Overlay: HandleIntegratedFriendStatus - Has Game Presence Data - LocalUserCache is invalid");
        return;
    }
    // Both answers start as false, so each branch below that only logs ends as neither joinable
    // nor in the same session.
    bool bSameSession = false;
    bool bJoinable = false;
    // The connect descriptor is preferred because it names the friend's game directly and needs no
    // product user id. The lobby member check is only reached when there is no descriptor.
    if (const TOptionalValue<Vell::Tarnwick::FConnectStringGameDesc>& Desc = Info.GetParsedConnect(); Desc.IsSet())
    {
        const FWideString& GameId = Desc.GetValue().GameId;
        if (Desc.GetValue().GameType == Vell::Tarnwick::EIntegratedGameType::Lobby)
        {
            bSameSession = SameOptionalGameId(Local->Lobby.Id, GameId);
            // Only the lobby case fills in LobbyId; a session's id is compared but not passed on
            // in the presence.
            Presence.LobbyId = GameId;
            TAV_LOG(LogTAVUI, VeryVerbose,
                    u"Social Overlay: HandleIntegratedFriendStatus - Has TAV Desc in Presence Data - Same Lobby: %s",
                    FriendsFlagText(bSameSession));
        }
        else
        {
            bSameSession = SameOptionalGameId(Local->Session.Id, GameId);
            TAV_LOG(LogTAVUI, VeryVerbose,
                    u"Social Overlay: HandleIntegratedFriendStatus - Has TAV Desc in Presence Data - Same Session: %s",
                    FriendsFlagText(bSameSession));
        }
        // With a descriptor the two flags are opposites. If the local lobby is "L1", a friend in
        // "L2" gets SameSession false and Joinable true, and a friend in "L1" gets SameSession
        // true and Joinable false.
        bJoinable = !bSameSession;
    }
    else if (!FriendPuid.IsValid())
    {
        // Without a descriptor the friend can only be searched for among the lobby's members, and
        // that search needs a valid product user id.
        TAV_LOG(LogTAVUI, VeryVerbose,
                u"Social Overlay: HandleIntegratedFriendStatus - Has Game Presence Data - Puid is invalid");
    }
    else if (!Local->Lobby.Id.IsSet())
    {
        TAV_LOG(
            LogTAVUI, VeryVerbose,
            u"Social Overlay: HandleIntegratedFriendStatus - Has Game Presence Data - Lobby not set for local user");
    }
    else
    {
        // The presence record only tells that the local user has a lobby. The member list is in
        // the lobby client, which looks lobbies up by product user id, hence the conversion from
        // the account id.
        const auto Lobbies = Platform->GetComponent<Vell::Tarnwick::FLobbyClient>();
        const FProductUserId LocalPuid = Vell::Tarnwick::FAccountUtil(Platform).GetAsProductUserId(LocalUser);
        const TSharedPointer<Vell::Tarnwick::FLobbyDetails> Lobby =
            Lobbies ? Lobbies->FindPresenceLobby(LocalPuid) : nullptr;
        if (!Lobby)
        {
            TAV_LOG(
                LogTAVUI, VeryVerbose,
                u"Social Overlay: HandleIntegratedFriendStatus - Has Game Presence Data - Presence Lobby is invalid");
        }
        else
        {
            // Membership settles only SameSession. A friend who is not a member stays not
            // joinable, because without a descriptor nothing here says which game could be joined.
            bSameSession = Lobby->IsMember(FriendPuid);
            TAV_LOG(LogTAVUI, VeryVerbose,
                    u"Social Overlay: HandleIntegratedFriendStatus - Has Game Presence Data - Same Lobby: %s",
                    FriendsFlagText(bSameSession));
        }
    }
    TAV_LOG(LogTAVUI, VeryVerbose,
            u"Social Overlay: HandleIntegratedFriendStatus - Has Game Presence Data - Joinable: %s",
            FriendsFlagText(bJoinable));
    Presence.Joinable = bJoinable;
    Presence.SameSession = bSameSession;
}

// Writes one platform friend once its product user and account are known (or known to be unknown).
void ApplyIntegratedFriendStatus(const TWeakPointer<FVaveRazidPlatform>& WeakPlatform, FVellAccountId LocalUser,
                                 const FIntegratedFriendInfo& Info, const FAccountIdVariant& Key,
                                 FProductUserId FriendPuid,
                                 const Vell::Tarnwick::TResolveResult<FVellAccountId>& Account)
{
    // This runs at the end of up to two account look-ups, so the platform may have gone since they
    // were started. Info was checked for null by HandleIntegratedFriendStatus and is used here
    // without another check.
    const TSharedPointer<FVaveRazidPlatform> Pinned = WeakPlatform.Pin();
    if (!Pinned)
        return;
    FOverlayFriendStatus Status;
    Status.DisplayName = Info->GetDisplayName();
    Status.Type = Info->IsBlocked() ? EOverlayFriendStatus::Blocked : EOverlayFriendStatus::Accepted;
    FWideString AccountText;
    // The Vell account is an addition to the entry and not a condition for it. A friend whose
    // account is unknown is still written under its platform Key, just without the Vell record.
    if (const FVellAccountId* Friend = Account.GetIf<0>(); Friend && Friend->IsValid())
    {
        FOverlayFriendAccount Record;
        Record.Id = *Friend;
        Record.Key = MakeVellAccountKey(*Friend).ToKeyString();
        Status.Vell = Record;
        AccountText = Friend->ToRedactedString();
    }
    else
    {
        // The log shows the result code in place of the account. A result that holds an account id
        // which is not valid has no code of its own and is shown as TAV_NotFound.
        AccountText = ResultCodeToWideString(Account.GetIf<1>() ? *Account.GetIf<1>() : TAV_NotFound);
    }
    TAV_LOG(LogTAVUI, Verbose,
            u"Social Overlay: HandleIntegratedFriendStatus - PlatformAccountId %s, VellAccountId %s, Sanitized "
            u"displayName %s, integrated social relationship %d, social overlay friend type '%s'",
            *Key.ToLogString(), *AccountText, u"<Redacted>", int32(Info->IsBlocked() ? 1 : 0),
            FriendTypeText(Status.Type.GetValue()));
    if (Info->IsBlocked())
    {
        // A blocked friend keeps whatever presence it had.
        SetFriendStatusEntry(WeakPlatform, LocalUser, Key, Status);
        return;
    }
    // The status entry is written before the presence below, so the friend is listed by the time
    // its presence is stored under the same Key.
    ReplaceFriendStatusEntry(WeakPlatform, LocalUser, Key, Status);

    FOverlayPresence Presence;
    // The provider's status number is turned into the page's own status here. The game's id and
    // name become empty texts when the provider gives none, while the platform fields are left
    // alone in that case.
    Presence.Status = OverlayStatusOfPresenceNumber(Info->GetStatus());
    Presence.DetailedStatus = Info->GetStatusText();
    Presence.AppId = Info->GetProductId().IsSet() ? Info->GetProductId().GetValue() : FWideString();
    Presence.AppName = Info->GetProductName().IsSet() ? Info->GetProductName().GetValue() : FWideString();
    if (Info->GetPlatformTypeName().IsSet())
        Presence.IntegratedPlatform = Info->GetPlatformTypeName().GetValue();
    if (Info->GetPlatform().IsSet())
        Presence.Platform = ParsePlatformShortName(Info->GetPlatform().GetValue());
    // These defaults have to come before DecideIntegratedFriendJoining, which can return early
    // without writing either flag. A friend playing another product, or none, keeps them.
    Presence.Joinable = false;
    Presence.SameSession = false;
    if (Info->IsPlayingSameProduct())
        DecideIntegratedFriendJoining(Pinned, LocalUser, *Info, FriendPuid, Presence);
    // The rich text is the friend's own words.
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandleIntegratedFriendStatus - VellUserId: %s, PUID: %s, RichText: %s",
            *LocalUser.ToRedactedString(), FriendPuid.IsValid() ? *FriendPuid.ToRedactedString() : u"INVALID",
            u"<Redacted>");
    SetFriendPresenceEntry(WeakPlatform, LocalUser, Key, Presence);
}
} // namespace

void FFriendsFeature::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                           const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock)
{
    // Without a registry there is nothing to listen to, so the feature stops here and adds no
    // handlers.
    const TSharedPointer<FNotificationRegistry> Hub = BeginInitRegistry(InPlatform, InFeatureList, false);
    if (!Hub)
        return;
    // The handlers hold the feature weakly and pin it for the length of a call. The registry
    // therefore does not keep the feature alive, and a report that arrives after it has gone is
    // dropped.
    const TWeakPointer<FSocialOverlayFeatureCommon> Weak = GetWeakSelf();
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FFriendsStateUpdateRequest>(
        [Weak](FVellAccountId LocalUser, FVellAccountId Friend, TOptionalValue<int32> Status,
               const Vell::Tarnwick::FFriendsStateRecord* Record)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                static_cast<FFriendsFeature*>(Self.Get())
                    ->HandleFriendsStateUpdateRequest(LocalUser, Friend, std::move(Status), Record);
        }));
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FIntegratedPlatformUserResolvedEvent>(
        [Weak](FVellAccountId LocalUser, const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Provider)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                static_cast<FFriendsFeature*>(Self.Get())->OnIntegratedPlatformUserResolved(LocalUser, Provider);
        }));
    // Updates for one friend take the same path as the entries of the full query in
    // OnIntegratedPlatformUserResolved, so both write the same status and presence.
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FIntegratedFriendInfoUpdated>(
        [Weak](FVellAccountId LocalUser, FInternedName, const FIntegratedFriendInfo& Info)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                HandleIntegratedFriendStatus(static_cast<FFriendsFeature*>(Self.Get())->Platform, LocalUser, Info);
        }));
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FIntegratedFriendRemoved>(
        [Weak](FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                static_cast<FFriendsFeature*>(Self.Get())->OnIntegratedFriendRemoved(LocalUser, Target);
        }));
    // The intent handler is a member function, so the helper is given the weak feature pointer and
    // not the platform alone.
    Registrations.Add(AddFeatureIntentHandler(*Hub, Weak, &FFriendsFeature::HandleNativeProfileIntent));
}

void FFriendsFeature::OnIntegratedPlatformUserResolved(
    FVellAccountId LocalUser, const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Provider)
{
    // A missing provider and a provider without a friends service are treated alike: there are no
    // platform friends to show, and nothing is logged.
    const TSharedPointer<Vell::Tarnwick::IIntegratedFriends> Service =
        Provider ? Provider->GetFriendsService() : nullptr;
    if (!Service)
        return;
    // The answer depends on the platform and not on this feature. It may arrive after the feature
    // has gone, and the friends are then still written as long as the platform lives.
    const TWeakPointer<FVaveRazidPlatform> WeakPlatform = Platform;
    Service->QueryFriends(LocalUser,
                          [WeakPlatform, LocalUser](const Vell::Tarnwick::IIntegratedFriends::FFriendsResult& Result)
                          {
                              // A failed query is ignored and leaves the entries already stored in
                              // place; only a list of friends changes anything.
                              if (const TArray<FIntegratedFriendInfo>* Infos = Result.GetIf<0>())
                              {
                                  for (const FIntegratedFriendInfo& Info : *Infos)
                                      HandleIntegratedFriendStatus(WeakPlatform, LocalUser, Info);
                              }
                          });
}

void FFriendsFeature::OnIntegratedFriendRemoved(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target)
{
    // The key is built in the same way as in HandleIntegratedFriendStatus. If the two differed,
    // the removal would miss the entries written there. A user without a context has nothing to
    // remove.
    if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser))
        RemoveFriendEntries(*Context, FAccountIdVariant::FromIntegratedPlatformAccountId(Target));
}

void FFriendsFeature::HandleIntegratedFriendStatus(const TWeakPointer<FVaveRazidPlatform>& WeakPlatform,
                                                   FVellAccountId LocalUser, const FIntegratedFriendInfo& Info)
{
    // The platform and the friend's info are checked together, because everything after this point
    // dereferences both.
    const TSharedPointer<FVaveRazidPlatform> Pinned = WeakPlatform.Pin();
    if (!Pinned || !Info)
        return;
    const FAccountIdVariant Key = FAccountIdVariant::FromIntegratedPlatformAccountId(Info->GetAccountId());
    // The look-up goes in two steps, from the platform account to the product user and from there
    // to the Vell account. Each callback captures the weak platform, the info and the key by
    // value, since either step may answer after this function has returned.
    Vell::Tarnwick::FAccountUtil(Pinned).ResolveToProductUserId(
        Key,
        [WeakPlatform, LocalUser, Info, Key](const Vell::Tarnwick::TResolveResult<FProductUserId>& Resolved)
        {
            const TSharedPointer<FVaveRazidPlatform> Live = WeakPlatform.Pin();
            const FProductUserId* Puid = Resolved.GetIf<0>();
            if (!Live)
                return;
            if (!Puid || !Puid->IsValid())
            {
                TAV_LOG(LogTAVUI, VeryVerbose, u"Social Overlay: HandleIntegratedFriendStatus - Puid is Invalid!");
                // Without a product user the second step has no key to start from. The friend is
                // still shown, with an invalid product user id and a TAV_NotFound account, so it
                // appears without a Vell record and cannot be matched to a lobby member.
                ApplyIntegratedFriendStatus(WeakPlatform, LocalUser, Info, Key, FProductUserId(),
                                            Vell::Tarnwick::TResolveResult<FVellAccountId>(TAV_EResult(TAV_NotFound)));
                return;
            }
            FAccountIdVariant PuidKey;
            PuidKey.Value = *Puid;
            // Copied out because Puid points into Resolved, which belongs to the first look-up and
            // need not outlive this callback.
            const FProductUserId FriendPuid = *Puid;
            Vell::Tarnwick::FAccountUtil(Live).ResolveToVellAccount(
                PuidKey, [WeakPlatform, LocalUser, Info, Key,
                          FriendPuid](const Vell::Tarnwick::TResolveResult<FVellAccountId>& Account)
                { ApplyIntegratedFriendStatus(WeakPlatform, LocalUser, Info, Key, FriendPuid, Account); });
        });
}

void FFriendsFeature::StartForUser(FVellAccountId, FVellAccountId LocalUser)
{
    // BeginStartForUser is reached only in the Ready state, so a start that comes too early does
    // not go through it.
    if (State != ESocialOverlayFeatureState::Ready || !BeginStartForUser(true))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // A user who already has friends needs no query, because those were reported as they arrived.
    // A count of 0 also covers a user who truly has no friends, and for that user each start that
    // gets this far asks again.
    if (!Pinned || GetFriendsCountForOverlay(*Pinned, LocalUser) != 0)
        return;
    // The friends arrive through the Friends client's reports as it applies the answer.
    QueryFriendsForOverlay(*Pinned, LocalUser,
                           [](TAV_EResult Result)
                           {
                               // TAV_OperationWillRetry is not logged as an error, since the query
                               // is still going on and may yet succeed.
                               if (Result != TAV_Success && Result != TAV_OperationWillRetry)
                               {
                                   TAV_LOG(LogTAVUI, Error,
                                           u"Social Overlay: Friends was not populated due to error (%s).",
                                           *ResultCodeToWideString(Result));
                               }
                           });
}

void FFriendsFeature::HandleFriendsStateUpdateRequest(FVellAccountId LocalUser, FVellAccountId Friend,
                                                      TOptionalValue<int32> Status,
                                                      const Vell::Tarnwick::FFriendsStateRecord* Record)
{
    const FAccountIdVariant Key = MakeVellAccountKey(Friend);
    const TOptionalValue<EOverlayFriendStatus::Type> Type = FriendTypeOfRelation(Status);
    // Removal is handled before Record is looked at, so a report that a friend has gone needs no
    // record.
    if (!Type.IsSet())
    {
        if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser))
            RemoveFriendEntries(*Context, Key);
        return;
    }
    if (!Record)
    {
        TAV_LOG(LogTAVUI, Error, u"Social Overlay: HandleFriendsStateUpdateRequest - TargetUser is invalid!");
        return;
    }
    // A friend is not listed without a sanitized name. An entry stored by an earlier report stays
    // as it is.
    if (!Record->SanitizedDisplayName.IsSet())
    {
        TAV_LOG(LogTAVUI, Warning,
                u"Social Overlay: HandleFriendsStateUpdateRequest - Sanitized display name is not set!");
        return;
    }
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandleFriendsStateUpdateRequest - Sanitized display name: %s",
            u"<Redacted>");
    FOverlayFriendStatus Entry;
    Entry.DisplayName = Record->SanitizedDisplayName.GetValue();
    Entry.Type = Type.GetValue();
    SetFriendStatusEntry(Platform, LocalUser, Key, Entry);
    // The context is looked up after the status was written. The offline presence is only given to
    // a friend with no presence yet, so a repeated report, or a change from Incoming to Accepted,
    // does not push a known friend back to offline.
    const FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser);
    if (Context && !Context->Documents.Presences.Find(Key))
        SharePresence(Platform, LocalUser, Friend, MakeOfflineFriendPresence());
}

FSocialOverlayIntent FFriendsFeature::HandleNativeProfileIntent(FVellAccountId LocalUser,
                                                                const FNativeProfileIntent& Asked)
{
    const FOverlayUserReference& Target = Asked.Payload;
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleNativeProfileIntent");
    // Without an account there is nobody to show, so the intent comes back already completed and
    // no status is written for it later.
    if (!Target.AccountId.IsSet())
        return MakeCompletedSocialOverlayIntent<FNativeProfileIntent>(TAV_InvalidParameters);
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FNativeProfileIntent>();
    const FAccountIdVariant& Account = Target.AccountId.GetValue();
    Intent.Status.Id = Account.ToKeyString();
    const TWeakPointer<FVaveRazidPlatform> WeakPlatform = Platform;
    // Finish can run before this function returns or later, so it works on its own copy of the
    // intent and reports by CorrelationId. It is mutable because Complete changes that copy.
    auto Finish =
        [WeakPlatform, LocalUser, Intent](bool bResolved, const FIntegratedPlatformAccountId& Resolved) mutable
    {
        const TSharedPointer<FVaveRazidPlatform> Live = WeakPlatform.Pin();
        // A failed look-up, a platform that has gone and an invalid account all give no provider,
        // and so they end in the same TAV_NotFound.
        const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform> Provider =
            bResolved && Live && Resolved.IsValid() ? Live->GetIntegratedPlatform(Resolved.PlatformType) : nullptr;
        TAV_EResult Result = TAV_NotFound;
        if (Provider)
        {
            // The provider's own outcome is not awaited.
            Provider->ShowProfileUI(LocalUser, Resolved);
            // Success means that the provider was asked to show the profile, not that the profile
            // appeared.
            Result = TAV_Success;
        }
        Intent.Complete(Result);
        SetIntentStatus(WeakPlatform, LocalUser, Intent.CorrelationId, Intent.Status);
    };
    // A platform account is used as it stands, and a Vell account is first resolved to a platform
    // account. Any other kind of id, or a platform that has gone, finishes at once as not
    // resolved, so the intent still gets a final status.
    if (const FIntegratedPlatformAccountId* Integrated = Account.Value.GetIf<3>())
        Finish(true, *Integrated);
    else if (const FVellAccountId* Vell = Account.Value.GetIf<1>(); Vell && Platform.Pin())
        ResolveIntegratedPlatformAccount(Platform.Pin(), *Vell, std::move(Finish));
    else
        Finish(false, FIntegratedPlatformAccountId());
    return Intent;
}
} // namespace Vell::Tarnwick
