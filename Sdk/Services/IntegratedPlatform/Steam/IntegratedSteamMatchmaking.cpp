/// \file The Steam matchmaking service.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamMatchmaking.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/ValueText.h"
#include "Sdk/Platform/ConnectString.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamFriends.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Presence/PresenceFeatureTypes.h"
#include "Sdk/Services/Sessions/ActiveSession.h"
#include "Sdk/Services/Sessions/SessionsClient.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 GLaunchCommandLineBytes = 1024;
constexpr const char* GConnectKey = "connect";

void SetConnectPresence(SteamAbi::FInterface* Friends, const char* Value)
{
    SteamAbi::Slot<SteamAbi::FFriendsSetRichPresence>(Friends, SteamAbi::FriendsSlotSetRichPresence)(
        Friends, GConnectKey, Value);
}
} // namespace

TAV_EResult FIntegratedSteamMatchmaking::Initialize(const TSharedPointer<IIntegratedPlatform>& InProvider)
{
    Provider = InProvider;
    if (!InProvider || InProvider.GetSharedCount() == 0)
        return TAV_InvalidParameters;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TWeakPointer<FIntegratedBaseMatchmaking> Weak = GetWeakSelf();
    if (const TSharedPointer<FNotificationRegistry> Registry = Pinned ? Pinned->GetSharedLookupObject() : nullptr)
    {
        SessionHandle = Registry->AddHandler<FPresenceFeatureTypes::FUpdateSessionMessageType>(
            [Weak](const FPresenceFeatureTypes::FUpdateSessionMessageType& Message)
            {
                if (const TSharedPointer<FIntegratedBaseMatchmaking> Self = Weak.Pin())
                    static_cast<FIntegratedSteamMatchmaking&>(*Self).HandlePresenceGame(
                        Message.LocalUserId, EIntegratedGameType::Session, Message.SessionId, Message.Joinability);
            });
        LobbyHandle = Registry->AddHandler<FPresenceFeatureTypes::FUpdateLobbyMessageType>(
            [Weak](const FPresenceFeatureTypes::FUpdateLobbyMessageType& Message)
            {
                if (const TSharedPointer<FIntegratedBaseMatchmaking> Self = Weak.Pin())
                    static_cast<FIntegratedSteamMatchmaking&>(*Self).HandlePresenceGame(
                        Message.LocalUserId, EIntegratedGameType::Lobby, Message.LobbyId, Message.Joinability);
            });
    }
    JoinRequested.Register(SteamAbi::CallbackJoinRequested, this, &FIntegratedSteamMatchmaking::OnJoinRequested);

    auto* Steam = dynamic_cast<FIntegratedSteam*>(InProvider.Get());
    const auto* Options =
        Steam ? dynamic_cast<const FIntegratedSteamOptionsRecord*>(Steam->GetOptions().Get()) : nullptr;
    const uint32 Major = Options ? Options->SteamMajorVersion : 0;
    const uint32 Minor = Options ? Options->SteamMinorVersion : 0;
    if (Major > 1 || (Major == 1 && Minor >= 43))
    {
        if (!CachedApps && Steam)
            CachedApps = Steam->GetSteamApps();
        if (CachedApps)
        {
            char Buffer[GLaunchCommandLineBytes] = {};
            const int32 Count = SteamAbi::Slot<SteamAbi::FAppsGetLaunchCommandLine>(
                CachedApps, SteamAbi::AppsSlotGetLaunchCommandLine)(CachedApps, Buffer, GLaunchCommandLineBytes);
            if (Count > 0)
            {
                Buffer[GLaunchCommandLineBytes - 1] = 0;
                const TUtf8ToWideBuffer Text(Buffer);
                PendingConnectString = FWideString(Text.GetLength(), Text.GetData());
                PendingSender = FIntegratedPlatformAccountId();
            }
        }
    }
    else
    {
        TAV_LOG(LogTAVIntegratedPlatform, Warning,
                u"Specified steam version (%u.%u) is lower than SDK's minimum required version (%u.%u)", Major, Minor,
                1u, 43u);
    }
    return TAV_Success;
}

void FIntegratedSteamMatchmaking::OnJoinRequested(void* Owner, const void* Payload)
{
    static_cast<FIntegratedSteamMatchmaking*>(Owner)->HandleJoinRequest(Payload);
}

void FIntegratedSteamMatchmaking::HandleJoinRequest(const void* Payload)
{
    if (!Payload)
        return;
    const auto* Bytes = static_cast<const uint8*>(Payload);
    uint64 FriendId = 0;
    std::memcpy(&FriendId, Bytes, sizeof(FriendId));
    // The field need not be terminated: read at most its 256 bytes.
    char Field[SteamAbi::JoinRequestedConnectBytes + 1] = {};
    std::memcpy(Field, Bytes + sizeof(FriendId), SteamAbi::JoinRequestedConnectBytes);
    const TUtf8ToWideBuffer Text(Field);
    const FWideString ConnectString(Text.GetLength(), Text.GetData());
    const FIntegratedPlatformAccountId Sender = SteamAccountIdOf(FriendId);
    if (CurrentLocalUser.IsValid())
    {
        ProcessConnectString(ConnectString, CurrentLocalUser, Sender);
        return;
    }
    PendingConnectString = ConnectString;
    PendingSender = Sender;
}

TSharedPointer<IIntegratedIdentity> FIntegratedSteamMatchmaking::Identity() const
{
    const TSharedPointer<IIntegratedPlatform> Owner = Provider.Pin();
    return Owner ? Owner->GetIdentityService() : nullptr;
}

void FIntegratedSteamMatchmaking::SetCurrentLocalUser(const TSharedPointer<FLocalPlatformUser>& User, bool bLoggedIn)
{
    if (!User)
        return;
    const FProductUserId ProductUser = User->GetProductUserId();
    if (!FAccountIdRegistry::IsReady() || !ProductUser.IsValid() ||
        !FAccountIdRegistry::ContainsProductUserId(ProductUser.Handle))
        return;
    CurrentLocalUser = bLoggedIn ? ProductUser : FProductUserId();
    if (!CurrentLocalUser.IsValid())
        return;
    const FWideString Pending = std::move(PendingConnectString);
    const FIntegratedPlatformAccountId Sender = PendingSender;
    PendingConnectString = FWideString();
    PendingSender = FIntegratedPlatformAccountId();
    if (!Pending.IsEmpty())
        ProcessConnectString(Pending, CurrentLocalUser, Sender);
}

void FIntegratedSteamMatchmaking::HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>& User,
                                                                    int32, int32 Current)
{
    SetCurrentLocalUser(User, Current == 2);
}

void FIntegratedSteamMatchmaking::HandleLoginStatusChanged(FVellAccountId Account, int32, int32 Current)
{
    const TSharedPointer<IIntegratedIdentity> Users = Identity();
    const TSharedPointer<FLocalPlatformUser> User = Users ? Users->FindLocalUserByVellAccountId(Account) : nullptr;
    SetCurrentLocalUser(User, Current == 2 && User && User->GetPlatformLoginStatus() == 2);
}

void FIntegratedSteamMatchmaking::HandleConnectLoginStatusChanged(FProductUserId ProductUser, int32, int32 Current)
{
    const TSharedPointer<IIntegratedIdentity> Users = Identity();
    const TSharedPointer<FLocalPlatformUser> User = Users ? Users->FindLocalUserByProductUserId(ProductUser) : nullptr;
    SetCurrentLocalUser(User, Current == 2 && User && User->GetPlatformLoginStatus() == 2);
}

SteamAbi::FInterface* FIntegratedSteamMatchmaking::SteamFriends()
{
    if (!CachedFriends)
    {
        const TSharedPointer<IIntegratedPlatform> Owner = Provider.Pin();
        auto* Steam = dynamic_cast<FIntegratedSteam*>(Owner.Get());
        CachedFriends = Steam ? Steam->GetSteamFriends() : nullptr;
    }
    return CachedFriends;
}

void FIntegratedSteamMatchmaking::HandlePresenceGame(FProductUserId User, EIntegratedGameType Type,
                                                     const TOptionalValue<FWideString>& Id,
                                                     const TOptionalValue<int32>& Joinability)
{
    if (!(User == CurrentLocalUser) || !User.IsValid())
        return;
    SteamAbi::FInterface* Friends = SteamFriends();
    if (!Friends)
        return;
    FWideString ConnectString;
    if (Id.IsSet() && Joinability.IsSet() && Joinability.GetValue() == 1)
        ConnectString = MakeConnectString(FConnectStringGameDesc{Type, Id.GetValue()});
    if (ConnectString.IsEmpty())
    {
        SetConnectPresence(Friends, nullptr);
    }
    else
    {
        const TWideToUtf8Buffer Utf8(*ConnectString, ConnectString.Len(), 1);
        SetConnectPresence(Friends, Utf8.GetData());
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), WeakProvider = Provider]()
        {
            const TSharedPointer<FIntegratedBaseMatchmaking> Self = Weak.Pin();
            const TSharedPointer<IIntegratedPlatform> Owner = WeakProvider.Pin();
            if (!Self || !Owner)
                return;
            const TSharedPointer<IIntegratedFriends> Friends = Owner->GetFriendsService();
            if (auto* Steam = dynamic_cast<FIntegratedSteamFriends*>(Friends.Get()))
                Steam->RefreshFriendsOfFirstLocalUser();
        });
}

bool FIntegratedSteamMatchmaking::IsInviteTypeSupported(EIntegratedGameType GameType) const
{
    return GameType == EIntegratedGameType::Lobby || GameType == EIntegratedGameType::Session;
}

void FIntegratedSteamMatchmaking::CompleteLater(TCallable<void(TAV_EResult)>&& Completion, TAV_EResult Code) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        Completion(Code);
        return;
    }
    Pinned->EnqueueCallback([Completion = std::move(Completion), Code]() mutable { Completion(Code); });
}

void FIntegratedSteamMatchmaking::SendInvite(FProductUserId LocalUser, const FIntegratedPlatformAccountId& Target,
                                             EIntegratedGameType GameType, TCallable<void(TAV_EResult)>&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<IIntegratedIdentity> Users = Identity();
    const TSharedPointer<FLocalPlatformUser> User = Users ? Users->FindLocalUserByProductUserId(LocalUser) : nullptr;
    if (!Pinned || !User || User->GetPlatformLoginStatus() != 2)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Specified local user id (%s) is not logged-in to Steam",
                *LocalUser.ToRedactedString());
        CompleteLater(std::move(Completion), TAV_InvalidUser);
        return;
    }
    TOptionalValue<FWideString> GameId;
    TAV_EResult Failure = TAV_UnexpectedError;
    if (GameType == EIntegratedGameType::Lobby)
    {
        Failure = TAV_Lobby_InvalidSession;
        const TSharedPointer<FLobbyClient> Lobbies = Pinned->GetComponent<FLobbyClient>();
        if (const TSharedPointer<FLobbyDetails> Lobby = Lobbies ? Lobbies->FindPresenceLobby(LocalUser) : nullptr)
            GameId = Lobby->GetLobbyId();
    }
    else if (GameType == EIntegratedGameType::Session)
    {
        Failure = TAV_Sessions_InvalidSession;
        const TSharedPointer<FSessionsClient> Sessions = Pinned->GetComponent<FSessionsClient>();
        if (const TSharedPointer<FActiveSession> Session =
                Sessions ? Sessions->FindPresenceSession(LocalUser) : nullptr)
            GameId = Session->GetSessionId();
    }
    const FWideString ConnectString =
        GameId.IsSet() ? MakeConnectString(FConnectStringGameDesc{GameType, GameId.GetValue()}) : FWideString();
    if (ConnectString.IsEmpty())
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"Error sending Steam game invite: Unable to generate locate associated game. ErrorCode : %s",
                *ResultCodeToWideString(Failure));
        CompleteLater(std::move(Completion), Failure);
        return;
    }
    SendSteamGameInvite(Target, ConnectString, std::move(Completion));
}

void FIntegratedSteamMatchmaking::SendSteamGameInvite(const FIntegratedPlatformAccountId& Target,
                                                      const FWideString& ConnectString,
                                                      TCallable<void(TAV_EResult)>&& Completion)
{
    const TSharedPointer<IIntegratedPlatform> Owner = Provider.Pin();
    const TSharedPointer<IIntegratedFriends> Friends = Owner ? Owner->GetFriendsService() : nullptr;
    if (Friends && Friends->IsLocalUserOffline())
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"SendSteamGameInvite: Not sending invite because Friends And Chat is offline.");
        CompleteLater(std::move(Completion), TAV_InvalidState);
        return;
    }
    const char16_t* Refusal = nullptr;
    const uint64* Number = Target.Value.GetIf<1>();
    // The account-id check holds all three rules; each gets its own line.
    if (!Number)
        Refusal = u"SendSteamGameInvite: Invalid AccountId, cannot be empty.";
    else if (!(Target.PlatformType == GetSteamPlatformType()))
        Refusal = u"SendSteamGameInvite: Invalid AccountId, must be a steam account.";
    else if (ConnectString.IsEmpty())
        Refusal = u"SendSteamGameInvite: Invalid ConnectString, cannot be empty.";
    else if (!FSteamAccountId::IsValid(Number))
        Refusal = u"SendSteamGameInvite: Invalid AccountId, cannot parse SteamId.";
    if (Refusal)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"%s", Refusal);
        CompleteLater(std::move(Completion), TAV_InvalidParameters);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        Completion(TAV_Canceled);
        return;
    }
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), SteamId = *Number, ConnectString, Completion = std::move(Completion)]() mutable
        {
            const TSharedPointer<FIntegratedBaseMatchmaking> Self = Weak.Pin();
            if (!Self)
            {
                // Only at teardown; the caller still waits for its one answer.
                Completion(TAV_Canceled);
                return;
            }
            SteamAbi::FInterface* SteamFriends = static_cast<FIntegratedSteamMatchmaking&>(*Self).SteamFriends();
            if (!SteamFriends)
            {
                Completion(TAV_NoConnection);
                return;
            }
            const TWideToUtf8Buffer Utf8(*ConnectString, ConnectString.Len(), 1);
            const bool bSent = SteamAbi::Slot<SteamAbi::FFriendsInviteUserToGame>(
                SteamFriends, SteamAbi::FriendsSlotInviteUserToGame)(SteamFriends, SteamId, Utf8.GetData());
            Completion(bSent ? TAV_Success : TAV_InvalidParameters);
        });
}

void FIntegratedSteamMatchmaking::DropRegistrations()
{
    JoinRequested.Unregister();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const TSharedPointer<FNotificationRegistry> Registry = Pinned ? Pinned->GetSharedLookupObject() : nullptr)
    {
        Registry->Remove(SessionHandle);
        Registry->Remove(LobbyHandle);
    }
}

void FIntegratedSteamMatchmaking::PreShutdown()
{
    if (CachedFriends)
    {
        SetConnectPresence(CachedFriends, nullptr);
        CachedFriends = nullptr;
    }
    DropRegistrations();
}

void FIntegratedSteamMatchmaking::Shutdown()
{
    DropRegistrations();
    CachedFriends = nullptr;
    CachedApps = nullptr;
    FIntegratedBaseMatchmaking::Shutdown();
}
} // namespace Vell::Tarnwick
