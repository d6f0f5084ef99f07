/// \file The provider frame, the base permissions service and the base matchmaking service.
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"

#include "Core/Containers/ContainerHashes.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ConnectString.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Sessions/SessionsClient.h"

uint32 THashKeyTraits<FIntegratedPlatformAccountId>::Hash(const FIntegratedPlatformAccountId& Key)
{
    if (!Key.IsValid())
        return MixHash32(0, 0);
    const uint64 Type = Key.PlatformType.ToBits();
    const uint32 Lo16 = uint32(Type & 0xFFFF);
    const uint32 Hi16 = uint32((Type >> 16) & 0xFFFF);
    const uint32 Hi32 = uint32(Type >> 32);
    const uint32 TypeHash = Hi32 + Hi16 * 0x80001u + Lo16 * 0x10001u + (Lo16 >> 4);
    uint32 ValueHash = 0;
    if (const uint64* Number = Key.Value.GetIf<1>())
        ValueHash = uint32(*Number) + 23u * uint32(*Number >> 32);
    return MixHash32(TypeHash, ValueHash);
}

bool THashKeyTraits<FIntegratedPlatformAccountId>::Equals(const FIntegratedPlatformAccountId& A,
                                                          const FIntegratedPlatformAccountId& B)
{
    const bool bValidA = A.IsValid();
    if (bValidA != B.IsValid())
        return false;
    if (!bValidA || &A == &B)
        return true;
    if (A.PlatformType != B.PlatformType || A.Value.GetIndex() != B.Value.GetIndex())
        return false;
    const uint64* NumberA = A.Value.GetIf<1>();
    return NumberA == nullptr || *NumberA == *B.Value.GetIf<1>();
}

namespace Vell::Tarnwick
{
// ---- The provider frame ------------------------------------------------------------------------------------------

bool FIntegratedPlatformBase::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    Platform = InPlatform;
    return true;
}

void FIntegratedPlatformBase::PreShutdown()
{
    if (bServicesInitialized)
    {
        for (const TSharedPointer<IIntegratedService>& Service : AllServices)
            Service->PreShutdown();
    }
}

void FIntegratedPlatformBase::Shutdown()
{
    bServicesInitialized = false;
    TArray<TSharedPointer<IIntegratedService>> Services = std::move(AllServices);
    AllServices.Empty();
    for (const TSharedPointer<IIntegratedService>& Service : Services)
        Service->Shutdown();
    while (Services.Num() > 0)
    {
        TSharedPointer<IIntegratedService> Service = std::move(Services.Last());
        Services.Pop();
        if (Service.GetSharedCount() != 1)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Warning, u"%s: AllServices[Type: %d] was dangling at shutdown!",
                    *GetName(), int32(Service->GetType()));
        }
    }
    OverlayListeners.Empty();
}

void FIntegratedPlatformBase::Tick(float DeltaSeconds)
{
    if (bServicesInitialized)
    {
        for (const TSharedPointer<IIntegratedService>& Service : AllServices)
            Service->Tick(DeltaSeconds);
    }
}

void FIntegratedPlatformBase::HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    if (bServicesInitialized)
    {
        for (const TSharedPointer<IIntegratedService>& Service : AllServices)
            Service->HandleConnectLoginStatusChanged(User, Previous, Current);
    }
}

void FIntegratedPlatformBase::HandleLoginStatusChanged(FVellAccountId Account, int32 Previous, int32 Current)
{
    if (bServicesInitialized)
    {
        for (const TSharedPointer<IIntegratedService>& Service : AllServices)
            Service->HandleLoginStatusChanged(Account, Previous, Current);
    }
}

void FIntegratedPlatformBase::UpdateConfiguration()
{
    if (bServicesInitialized)
    {
        for (const TSharedPointer<IIntegratedService>& Service : AllServices)
            Service->UpdateConfiguration();
    }
}

void FIntegratedPlatformBase::HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>& User,
                                                                int32 Previous, int32 Current)
{
    if (bServicesInitialized)
    {
        for (const TSharedPointer<IIntegratedService>& Service : AllServices)
            Service->HandleLoginStatusChanged_Platform(User, Previous, Current);
    }
}

TAV_EResult FIntegratedPlatformBase::Initialize(const TSharedPointer<const FIntegratedPlatformOptionsRecord>& InOptions)
{
    Options = InOptions;
    Flags = InOptions ? InOptions->Flags : 0;
    if (const TAV_EResult Made = CreateServices(); Made != TAV_Success)
    {
        Shutdown();
        return Made;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<IIntegratedPlatform> Self = StaticCastSharedPointer<IIntegratedPlatform>(PinSelf());
    for (int32 Index = 0; Index < AllServices.Num(); ++Index)
    {
        const TSharedPointer<IIntegratedService> Service = AllServices[Index];
        if (!Service->Init(Pinned))
        {
            Shutdown();
            return TAV_UnexpectedError;
        }
        if (const TAV_EResult Result = Service->Initialize(Self); Result != TAV_Success)
        {
            Shutdown();
            return Result;
        }
    }
    bServicesInitialized = true;
    return TAV_Success;
}

TSharedPointer<IIntegratedIdentity> FIntegratedPlatformBase::GetIdentityService() const
{
    return FindService<IIntegratedIdentity>(EIntegratedServiceType::Identity);
}

TSharedPointer<IIntegratedFriends> FIntegratedPlatformBase::GetFriendsService() const
{
    return FindService<IIntegratedFriends>(EIntegratedServiceType::Friends);
}

TSharedPointer<IIntegratedMatchmaking> FIntegratedPlatformBase::GetMatchmakingService() const
{
    if (HasAllFlags(IntegratedPlatformFlagNoMatchmakingService))
        return {};
    return FindService<IIntegratedMatchmaking>(EIntegratedServiceType::Matchmaking);
}

TSharedPointer<IIntegratedPermissions> FIntegratedPlatformBase::GetPermissionsService() const
{
    return FindService<IIntegratedPermissions>(EIntegratedServiceType::Permissions);
}

uint64 FIntegratedPlatformBase::AddPlatformOverlayListener(TCallable<void(bool bActive)>&& Listener)
{
    return OverlayListeners.Add(std::move(Listener));
}

void FIntegratedPlatformBase::RemovePlatformOverlayListener(uint64& Id)
{
    OverlayListeners.Remove(Id);
}

void FIntegratedPlatformBase::ShowProfileUI(FVellAccountId, const FIntegratedPlatformAccountId&) {}

// ---- Base permissions -----------------------------------------------------------------------------------------------

void FIntegratedBasePermissions::QueryLocalPrivilege(const FAccountIdVariant& LocalUser, EIntegratedPrivilege Privilege,
                                                     FPrivilegeCompletion&& Completion)
{
    const TAV_EResult Result = IsKnownPrivilege(Privilege) ? TAV_Success : TAV_InvalidParameters;
    TAV_LOG(LogTAVIntegratedPlatform, Log,
            u"FIntegratedBasePermissions::QueryLocalPrivilege() Querying for local user %s, privilege '%s' and "
            u"returning default TAV_EResult::%s",
            *LocalUser.ToLogString(), *PrivilegeToString(Privilege), *ResultCodeToWideString(Result));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    Pinned->EnqueueCallback([Completion = std::move(Completion), LocalUser, Result]() mutable
                            { Completion(LocalUser, Result); });
}

void FIntegratedBasePermissions::QueryRemoteUserPermission(const FAccountIdVariant& LocalUser,
                                                           const FAccountIdVariant& Target,
                                                           EIntegratedPermission Permission, TOptionalValue<int32>,
                                                           FPermissionCompletion&& Completion)
{
    const TAV_EResult Result = IsKnownPermission(Permission) ? TAV_Success : TAV_InvalidParameters;
    TAV_LOG(LogTAVIntegratedPlatform, Log,
            u"FIntegratedBasePermissions::QueryRemoteUserPermission() Querying for local user %s, permission '%s', "
            u"target user %s and returning default TAV_EResult::%s",
            *LocalUser.ToLogString(), *PermissionToString(Permission), *Target.ToLogString(),
            *ResultCodeToWideString(Result));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    Pinned->EnqueueCallback([Completion = std::move(Completion), LocalUser, Target, Result]() mutable
                            { Completion(LocalUser, Target, Result); });
}

// ---- Base matchmaking
// -------------------------------------------------------------------------------------------------

void FIntegratedBaseMatchmaking::Shutdown()
{
    Provider.Reset();
    Platform.Reset();
}

void FIntegratedBaseMatchmaking::ProcessConnectString(const FWideString& Text, FProductUserId LocalUser,
                                                      const FIntegratedPlatformAccountId& Sender)
{
    TOptionalValue<FConnectStringGameDesc> Desc;
    if (!ParseConnectString(Text, Desc))
        return;
    if (!Desc.IsSet())
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"ProcessConnectString - GameDesc not set");
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), WeakPlatform = Platform, Game = Desc.GetValue(), LocalUser, Sender]()
        {
            const TSharedPointer<FIntegratedBaseMatchmaking> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Live = WeakPlatform.Pin();
            if (!Self || !Live)
                return;
            FWideString EventName;
            MakeProcessScopedUniqueId(EventName);
            switch (Game.GameType)
            {
            case EIntegratedGameType::Lobby:
            {
                const uint64 EventId = CreateLobbyPresenceUiEvent(*Live, EventName, Game.GameId, 2);
                if (const TSharedPointer<FLobbyClient> Lobby = Live->GetComponent<FLobbyClient>())
                    Lobby->NotifyJoinLobbyAccepted(LocalUser, Game.GameId, EventId);
                return;
            }
            case EIntegratedGameType::Session:
            {
                const uint64 EventId = CreateSessionPresenceUiEvent(*Live, EventName, Game.GameId, 0);
                if (const TSharedPointer<FSessionsClient> Sessions = Live->GetComponent<FSessionsClient>())
                    Sessions->OnJoinSessionAcceptedFromOverlay(LocalUser, Game.GameId, EventId);
                return;
            }
            case EIntegratedGameType::CustomInvite:
                Self->ProcessCustomInvite(Live, Game.GameId, LocalUser, Sender);
                return;
            }
        });
}

namespace
{
// Hands the invite to CustomInvites as received (unless the same one is stored) and accepts it.
void TakeCustomInvite(const TSharedPointer<FVaveRazidPlatform>& Live, FProductUserId LocalUser,
                      const TSharedPointer<FReceivedCustomInvite>& Invite)
{
    const TSharedPointer<FCustomInvitesClient> Invites = Live->GetComponent<FCustomInvitesClient>();
    if (!Invites)
        return;
    const TSharedPointer<FReceivedCustomInvite> Stored = Invites->FindReceivedInvite(LocalUser, Invite->SenderId);
    if (!Stored || !Stored->InviteId.EqualsIgnoreCase(Invite->InviteId))
        Invites->AddReceivedInvite(LocalUser, Invite);
    Invites->AcceptReceivedInviteFromOverlay(LocalUser, Invite->SenderId, Invite->InviteId);
}
} // namespace

void FIntegratedBaseMatchmaking::ProcessCustomInvite(const TSharedPointer<FVaveRazidPlatform>& Live,
                                                     const FWideString& GameId, FProductUserId LocalUser,
                                                     const FIntegratedPlatformAccountId& Sender)
{
    FWideString SenderText;
    FWideString Rest;
    TSharedPointer<FReceivedCustomInvite> Invite = MakeShared<FReceivedCustomInvite>();
    if (GameId.IsEmpty() || !GameId.SplitAt(u":", &SenderText, &Rest) ||
        !Rest.SplitAt(u":", &Invite->InviteId, &Invite->Payload))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Unable to parse custom invite from GameId");
        return;
    }
    Invite->SenderId = FProductUserId::FromString(SenderText);
    if (!Sender.IsValid())
    {
        TakeCustomInvite(Live, LocalUser, Invite);
        return;
    }
    // The text names its own sender: the account that delivered it must be that product user's.
    FAccountUtil(Live).ResolveToProductUserId(
        FAccountIdVariant::FromIntegratedPlatformAccountId(Sender),
        [WeakPlatform = Platform, LocalUser, Invite, Sender](const TResolveResult<FProductUserId>& Mapped)
        {
            const TSharedPointer<FVaveRazidPlatform> Still = WeakPlatform.Pin();
            if (!Still)
                return;
            if (!IsResolvedValue(Mapped) || Mapped.Get<0>() != Invite->SenderId)
            {
                TAV_LOG(LogTAVIntegratedPlatform, Warning,
                        u"ProcessConnectString - custom invite dropped: sender %s is not the delivering account %s",
                        *Invite->SenderId.ToRedactedString(), *Sender.ToLogString());
                return;
            }
            TakeCustomInvite(Still, LocalUser, Invite);
        });
}
} // namespace Vell::Tarnwick
