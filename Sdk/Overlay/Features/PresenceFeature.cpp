/// \file The presence feature: the Presence client's cached presences into each local user's "presences", and the
/// page's "join-game".
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformEvents.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Sdk/Services/Presence/PresenceFeatureTypes.h"
#include "Sdk/Services/Sessions/SessionsClient.h"

namespace Vell::Tarnwick
{
namespace
{
// What "join-game" hands to the game.
enum class EPresenceJoinKind : uint8
{
    JoinInfo,
    Lobby,
    Session,
};

const char16_t* PresenceFlagText(bool bValue)
{
    return bValue ? u"true" : u"false";
}

// Hands the join to the game on the next tick (the intent then waits for its acknowledgement); with nothing to join
// the intent ends not found.
void StartPresenceJoin(const TWeakPointer<FVaveRazidPlatform>& WeakPlatform, FVellAccountId LocalUser,
                       FVellAccountId Friend, FSocialOverlayIntent Intent,
                       const TOptionalValue<EPresenceJoinKind>& Kind, const FWideString& JoinText)
{
    const TSharedPointer<FVaveRazidPlatform> Live = WeakPlatform.Pin();
    if (!Live)
        return;
    if (!Kind.IsSet())
    {
        Intent.Complete(TAV_NotFound);
        SetIntentStatus(WeakPlatform, LocalUser, Intent.CorrelationId, Intent.Status);
        return;
    }
    // The game hears the join on the next tick; the intent waits for its acknowledgement.
    Live->EnqueueCallback(
        [WeakPlatform, LocalUser, Friend, CorrelationId = Intent.CorrelationId, Kind = Kind.GetValue(), JoinText]()
        {
            const TSharedPointer<FVaveRazidPlatform> Again = WeakPlatform.Pin();
            const TSharedPointer<Vell::Tarnwick::FUIClient> UI =
                Again ? Again->GetComponent<Vell::Tarnwick::FUIClient>() : nullptr;
            if (!UI)
                return;
            if (Kind == EPresenceJoinKind::JoinInfo)
            {
                const uint64 UiEventId = UI->CreateUiEvent(CorrelationId);
                if (const auto Presence = Again->GetComponent<Vell::Tarnwick::FPresenceClient>())
                    Presence->TriggerJoinGameAccepted(LocalUser, Friend, JoinText, UiEventId);
                return;
            }
            const FProductUserId LocalProductUser = Vell::Tarnwick::FAccountUtil(Again).GetAsProductUserId(LocalUser);
            if (Kind == EPresenceJoinKind::Lobby)
            {
                const uint64 UiEventId =
                    UI->CreateLobbyPresenceUiEvent(CorrelationId, JoinText, JoinPresenceLobbyUiEvent);
                if (const auto Lobby = Again->GetComponent<Vell::Tarnwick::FLobbyClient>())
                    Lobby->NotifyJoinLobbyAccepted(LocalProductUser, JoinText, UiEventId);
                return;
            }
            const uint64 UiEventId =
                UI->CreateSessionPresenceUiEvent(CorrelationId, JoinText, JoinPresenceSessionUiEvent);
            if (const auto Sessions = Again->GetComponent<Vell::Tarnwick::FSessionsClient>())
                Sessions->OnJoinSessionAcceptedFromOverlay(LocalProductUser, JoinText, UiEventId);
        });
}
} // namespace

void FPresenceFeature::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                            const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock)
{
    const TSharedPointer<FNotificationRegistry> Hub = BeginInitRegistry(InPlatform, InFeatureList, false);
    if (!Hub)
        return;
    const TWeakPointer<FSocialOverlayFeatureCommon> Weak = GetWeakSelf();
    Registrations.Add(Hub->AddHandler<FPresenceFeatureTypes::FPresenceChangedMessageType>(
        [Weak](const FPresenceFeatureTypes::FPresenceChangedMessageType& Changed)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                static_cast<FPresenceFeature*>(Self.Get())
                    ->HandlePresenceStateUpdateRequest(Changed.LocalUserId, Changed.TargetUserId);
        }));
    Registrations.Add(AddFeatureIntentHandler(*Hub, Weak, &FPresenceFeature::HandleJoinGameIntent));
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FIntegratedPlatformUserResolvedEvent>(
        [Weak](FVellAccountId LocalUser, const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Provider)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                static_cast<FPresenceFeature*>(Self.Get())->SubscribeIntegratedFriends(LocalUser, Provider);
        }));
}

void FPresenceFeature::Shutdown()
{
    TArray<FVellAccountId> Users;
    IntegratedFriendSubscriptions.CopyKeysTo(Users);
    for (const FVellAccountId User : Users)
        OnLocalUserRemoved(User);
    IntegratedFriendSubscriptions.Empty();
    ShutdownCommon();
}

void FPresenceFeature::OnLocalUserRemoved(FVellAccountId LocalUser)
{
    THashMap<FInternedName, uint64>* Found = IntegratedFriendSubscriptions.Find(LocalUser);
    if (!Found)
        return;
    THashMap<FInternedName, uint64> Listeners = std::move(*Found);
    IntegratedFriendSubscriptions.Remove(LocalUser);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    for (auto& Entry : Listeners)
    {
        const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform> Provider =
            Pinned ? Pinned->GetIntegratedPlatform(Entry.Key) : nullptr;
        if (const auto Service = Provider ? Provider->GetFriendsService() : nullptr)
            Service->RemoveFriendInfoUpdatedListener(Entry.Value);
    }
}

void FPresenceFeature::SubscribeIntegratedFriends(FVellAccountId LocalUser,
                                                  const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Provider)
{
    const TSharedPointer<Vell::Tarnwick::IIntegratedFriends> Service =
        Provider ? Provider->GetFriendsService() : nullptr;
    if (!Service)
        return;
    const FInternedName Type = Provider->GetPlatformType();
    THashMap<FInternedName, uint64>* Listeners = IntegratedFriendSubscriptions.Find(LocalUser);
    if (!Listeners)
    {
        IntegratedFriendSubscriptions.Add(LocalUser, THashMap<FInternedName, uint64>());
        Listeners = IntegratedFriendSubscriptions.Find(LocalUser);
    }
    if (Listeners->Contains(Type))
        return;
    const TWeakPointer<FVaveRazidPlatform> WeakPlatform = Platform;
    Listeners->Add(Type,
                   Service->AddFriendInfoUpdatedListener(
                       [WeakPlatform](FVellAccountId Local,
                                      const TSharedPointer<const Vell::Tarnwick::FIntegratedSteamFriendInfo>& Info)
                       { FFriendsFeature::HandleIntegratedFriendStatus(WeakPlatform, Local, Info); }));
}

void FPresenceFeature::StartForUser(FVellAccountId, FVellAccountId)
{
    if (State == ESocialOverlayFeatureState::Ready)
        BeginStartForUser(false);
}

void FPresenceFeature::HandlePresenceStateUpdateRequest(FVellAccountId LocalUser, FVellAccountId Target)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<Vell::Tarnwick::FPresenceClient> Presence =
        Pinned ? Pinned->GetComponent<Vell::Tarnwick::FPresenceClient>() : nullptr;
    if (!Presence)
        return;
    const Vell::Tarnwick::FPresenceRecord* TargetRecord = Presence->GetCachedPresencePrivate(LocalUser, Target);
    const Vell::Tarnwick::FPresenceRecord* LocalRecord = Presence->GetCachedPresencePrivate(LocalUser, LocalUser);
    if (!TargetRecord || !LocalRecord)
    {
        TAV_LOG(LogTAVUI, Verbose,
                u"Social Overlay: HandlePresenceStateUpdateRequest - TargetUserCache or LocalUserCache is NULL");
        if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser))
        {
            const FAccountIdVariant Key = MakeVellAccountKey(Target);
            Context->Changes.Presences.Add(Key);
            Context->Documents.Presences.Remove(Key);
        }
        return;
    }
    TOptionalValue<FWideString> LocalJoinInfo;
    if (const auto Own = Presence->GetJoinInfoPrivate(LocalUser, LocalUser); Own.IsValue() && !Own.GetValue().IsEmpty())
        LocalJoinInfo = Own.GetValue();

    FOverlayPresence Entry;
    Entry.Status = OverlayStatusOfPresenceNumber(int32(TargetRecord->Status));
    Entry.AppId = TargetRecord->ProductId;
    Entry.AppName = TargetRecord->ProductName;
    Entry.Platform = ParsePlatformShortName(TargetRecord->Platform);
    if (!TargetRecord->IntegratedPlatform.IsEmpty())
        Entry.IntegratedPlatform = TargetRecord->IntegratedPlatform;
    Entry.OnlinePlatformType = int32(TargetRecord->OnlinePlatformType);
    Entry.DetailedStatus = TargetRecord->RichText;
    // The rich text is the player's own words.
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandlePresenceStateUpdateRequest - RichText: %s", u"<Redacted>");

    bool bSameSession = false;
    bool bJoinable = false;
    if (const FWideString* TargetJoinInfo = TargetRecord->Records.Find(FWideString(u"TAV_JoinInfo")))
    {
        TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandlePresenceStateUpdateRequest - Using join info");
        if (!TargetJoinInfo->IsEmpty())
        {
            if (!LocalJoinInfo.IsSet())
            {
                bJoinable = true;
            }
            else
            {
                bSameSession = LocalJoinInfo.GetValue().Len() == TargetJoinInfo->Len() &&
                               LocalJoinInfo.GetValue().EqualsIgnoreCase(*TargetJoinInfo);
                bJoinable = !bSameSession;
            }
        }
    }
    else if (TargetRecord->Lobby.Id.IsSet())
    {
        TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandlePresenceStateUpdateRequest - Using Lobby info");
        const FWideString& LobbyId = TargetRecord->Lobby.Id.GetValue();
        if (!LobbyId.IsEmpty())
        {
            Entry.LobbyId = LobbyId;
            if (LocalRecord->Lobby.Id.IsSet() && LocalRecord->Lobby.Id.GetValue().EqualsIgnoreCase(LobbyId))
                bSameSession = true;
            else
                bJoinable = TargetRecord->Lobby.Joinable.IsSet() && TargetRecord->Lobby.Joinable.GetValue() == 1;
        }
    }
    else if (TargetRecord->Session.Id.IsSet())
    {
        TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandlePresenceStateUpdateRequest - Using Session info");
        const FWideString& SessionId = TargetRecord->Session.Id.GetValue();
        if (!SessionId.IsEmpty())
        {
            if (LocalRecord->Session.Id.IsSet() && LocalRecord->Session.Id.GetValue().EqualsIgnoreCase(SessionId))
                bSameSession = true;
            else
                bJoinable = TargetRecord->Session.Joinable.IsSet() && TargetRecord->Session.Joinable.GetValue() == 1;
        }
    }
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandlePresenceStateUpdateRequest - SameSession: %s - Joinable: %s",
            PresenceFlagText(bSameSession), PresenceFlagText(bJoinable));
    Entry.SameSession = bSameSession;
    Entry.Joinable = bJoinable;
    SharePresence(Platform, LocalUser, Target, Entry);
}

FSocialOverlayIntent FPresenceFeature::HandleJoinGameIntent(FVellAccountId LocalUser, const FJoinGameIntent& Asked)
{
    const FOverlayUserReference& Target = Asked.Payload;
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandleJoinGameIntent");
    if (!Target.AccountId.IsSet())
        return MakeCompletedSocialOverlayIntent<FJoinGameIntent>(TAV_InvalidParameters);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return MakeCompletedSocialOverlayIntent<FJoinGameIntent>(TAV_UnexpectedError);
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FJoinGameIntent>();
    const FAccountIdVariant& Account = Target.AccountId.GetValue();
    Intent.Status.Id = Account.ToKeyString();
    const TWeakPointer<FVaveRazidPlatform> WeakPlatform = Platform;
    // The Presence client keeps presences by platform account, so that is the id the friend resolves to.
    Vell::Tarnwick::FAccountUtil(Pinned).ResolveToVellAccount(
        Account,
        [WeakPlatform, Intent, LocalUser, Account](const Vell::Tarnwick::TResolveResult<FVellAccountId>& Resolved)
        {
            const TSharedPointer<FVaveRazidPlatform> Live = WeakPlatform.Pin();
            if (!Live)
                return;
            // The friend's game as the Presence client sees it: join info, else lobby, else session.
            TOptionalValue<EPresenceJoinKind> Kind;
            FWideString JoinText;
            const TSharedPointer<Vell::Tarnwick::FPresenceClient> Presence =
                Live->GetComponent<Vell::Tarnwick::FPresenceClient>();
            const FVellAccountId* Found = Resolved.GetIf<0>();
            const FVellAccountId Friend = Found ? *Found : FVellAccountId();
            if (Presence && Friend.IsValid())
            {
                const auto JoinInfo = Presence->GetJoinInfoPrivate(LocalUser, Friend);
                const Vell::Tarnwick::FPresenceRecord* Record = Presence->GetCachedPresencePrivate(LocalUser, Friend);
                if (JoinInfo.IsValue())
                {
                    Kind = EPresenceJoinKind::JoinInfo;
                    JoinText = JoinInfo.GetValue();
                }
                else if (Record && Record->Lobby.Id.IsSet())
                {
                    Kind = EPresenceJoinKind::Lobby;
                    JoinText = Record->Lobby.Id.GetValue();
                }
                else if (Record && Record->Session.Id.IsSet())
                {
                    Kind = EPresenceJoinKind::Session;
                    JoinText = Record->Session.Id.GetValue();
                }
            }
            if (Kind.IsSet())
            {
                StartPresenceJoin(WeakPlatform, LocalUser, Friend, Intent, Kind, JoinText);
                return;
            }
            // Not in the presence: the friend's game as its integrated platform tells it.
            Vell::Tarnwick::FAccountUtil(Live).ResolveToIntegratedPlatformAccountId(
                Account, {},
                [WeakPlatform, LocalUser, Friend,
                 Intent](const Vell::Tarnwick::TResolveResult<FIntegratedPlatformAccountId>& Integrated)
                {
                    const TSharedPointer<FVaveRazidPlatform> Again = WeakPlatform.Pin();
                    if (!Again)
                        return;
                    const FIntegratedPlatformAccountId* Id = Integrated.GetIf<0>();
                    const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform> Provider =
                        Id && Id->IsValid() ? Again->GetIntegratedPlatform(Id->PlatformType) : nullptr;
                    const TSharedPointer<Vell::Tarnwick::IIntegratedFriends> Service =
                        Provider ? Provider->GetFriendsService() : nullptr;
                    if (!Service)
                    {
                        StartPresenceJoin(WeakPlatform, LocalUser, Friend, Intent, {}, FWideString());
                        return;
                    }
                    Service->QueryFriend(LocalUser, *Id,
                                         [WeakPlatform, LocalUser, Friend,
                                          Intent](const Vell::Tarnwick::IIntegratedFriends::FFriendResult& Queried)
                                         {
                                             TOptionalValue<EPresenceJoinKind> Kind;
                                             FWideString GameId;
                                             const auto* Info = Queried.GetIf<0>();
                                             if (Info && *Info && (*Info)->GetParsedConnect().IsSet())
                                             {
                                                 const Vell::Tarnwick::FConnectStringGameDesc& Desc =
                                                     (*Info)->GetParsedConnect().GetValue();
                                                 Kind = Desc.GameType == Vell::Tarnwick::EIntegratedGameType::Lobby
                                                            ? EPresenceJoinKind::Lobby
                                                            : EPresenceJoinKind::Session;
                                                 GameId = Desc.GameId;
                                             }
                                             StartPresenceJoin(WeakPlatform, LocalUser, Friend, Intent, Kind, GameId);
                                         });
                });
        });
    return Intent;
}
} // namespace Vell::Tarnwick
