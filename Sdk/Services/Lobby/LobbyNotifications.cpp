/// \file The game's lobby notifications: adding and removing handlers of the nine kinds, and firing a kind with its
/// callback-info record, texts converted to UTF-8 for the length of the calls.
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Services/Lobby/LobbyClient.h"

namespace Vell::Tarnwick
{
namespace
{
// Only version 1 is taken; a refusal logs, counts as invalid usage and registers nothing.
template <typename InfoType, typename CallbackType>
uint64 AddLobbyNotify(TSortedMap<uint64, TCallable<void(InfoType)>>& List, const char16_t* ExportName, int32 ApiVersion,
                      void* ClientData, CallbackType Callback, const TWeakPointer<FVaveRazidPlatform>& Platform)
{
    if (!TUsageCall<FLobbyUsageMetrics>(Platform, LobbyUsageComponent, ExportName)
             .CheckVersion(ApiVersion, 1, 1, LogTAVLobby))
        return 0;
    const uint64 Id = DrawNotificationId();
    List.Add(Id, TCallable<void(InfoType)>(
                     [ClientData, Callback](InfoType Info)
                     {
                         Info.ClientData = ClientData;
                         Callback(&Info);
                     }));
    return Id;
}

// A text for the length of one firing: an empty one is "", never null.
class FFiredText
{
public:
    explicit FFiredText(const FWideString& Text) : Buffer(*Text, Text.Len(), 1) {}
    const char* Get() const { return Buffer.GetData() ? Buffer.GetData() : ""; }

private:
    TWideToUtf8Buffer Buffer;
};
} // namespace

#define TAV_LOBBY_ADD_NOTIFY(Kind)                                                                                     \
    uint64 FLobbyClient::AddNotify##Kind(const TAV_Lobby_AddNotify##Kind##Options* Options, void* ClientData,          \
                                         TGameFunction<TAV_Lobby_On##Kind##Callback> Callback)                         \
    {                                                                                                                  \
        return AddLobbyNotify(Kind##Handlers, u"TAV_Lobby_AddNotify" #Kind, Options->ApiVersion, ClientData, Callback, \
                              Platform);                                                                               \
    }
TAV_LOBBY_ADD_NOTIFY(LobbyUpdateReceived)
TAV_LOBBY_ADD_NOTIFY(LobbyMemberUpdateReceived)
TAV_LOBBY_ADD_NOTIFY(LobbyMemberStatusReceived)
TAV_LOBBY_ADD_NOTIFY(LobbyInviteReceived)
TAV_LOBBY_ADD_NOTIFY(LobbyInviteAccepted)
TAV_LOBBY_ADD_NOTIFY(LobbyInviteRejected)
TAV_LOBBY_ADD_NOTIFY(JoinLobbyAccepted)
TAV_LOBBY_ADD_NOTIFY(SendLobbyNativeInviteRequested)
TAV_LOBBY_ADD_NOTIFY(LeaveLobbyRequested)
#undef TAV_LOBBY_ADD_NOTIFY

void FLobbyClient::BroadcastLobbyUpdateReceived(const FWideString& LobbyId) const
{
    const FFiredText Lobby(LobbyId);
    LobbyUpdateReceivedHandlers.BroadcastSnapshot(TAV_Lobby_LobbyUpdateReceivedCallbackInfo{nullptr, Lobby.Get()});
}

void FLobbyClient::BroadcastLobbyMemberUpdateReceived(const FWideString& LobbyId, FProductUserId TargetUser) const
{
    const FFiredText Lobby(LobbyId);
    LobbyMemberUpdateReceivedHandlers.BroadcastSnapshot(
        TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo{nullptr, Lobby.Get(), TargetUser.Handle});
}

void FLobbyClient::BroadcastLobbyMemberStatusReceived(const FWideString& LobbyId, FProductUserId TargetUser,
                                                      int32 Status) const
{
    const FFiredText Lobby(LobbyId);
    LobbyMemberStatusReceivedHandlers.BroadcastSnapshot(TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo{
        nullptr, Lobby.Get(), TargetUser.Handle, TAV_ELobbyMemberStatus(Status)});
}

void FLobbyClient::BroadcastLobbyInviteReceived(const FWideString& InviteId, FProductUserId LocalUser,
                                                FProductUserId TargetUser) const
{
    const FFiredText Invite(InviteId);
    LobbyInviteReceivedHandlers.BroadcastSnapshot(
        TAV_Lobby_LobbyInviteReceivedCallbackInfo{nullptr, Invite.Get(), LocalUser.Handle, TargetUser.Handle});
}

void FLobbyClient::BroadcastLobbyInviteAccepted(const FWideString& InviteId, FProductUserId LocalUser,
                                                FProductUserId TargetUser, const FWideString& LobbyId) const
{
    const FFiredText Invite(InviteId);
    const FFiredText Lobby(LobbyId);
    LobbyInviteAcceptedHandlers.BroadcastSnapshot(TAV_Lobby_LobbyInviteAcceptedCallbackInfo{
        nullptr, Invite.Get(), LocalUser.Handle, TargetUser.Handle, Lobby.Get()});
}

void FLobbyClient::BroadcastLobbyInviteRejected(const FWideString& InviteId, FProductUserId LocalUser,
                                                FProductUserId TargetUser, const FWideString& LobbyId) const
{
    const FFiredText Invite(InviteId);
    const FFiredText Lobby(LobbyId);
    LobbyInviteRejectedHandlers.BroadcastSnapshot(TAV_Lobby_LobbyInviteRejectedCallbackInfo{
        nullptr, Invite.Get(), LocalUser.Handle, TargetUser.Handle, Lobby.Get()});
}

void FLobbyClient::BroadcastJoinLobbyAccepted(FProductUserId LocalUser, uint64 UiEventId) const
{
    JoinLobbyAcceptedHandlers.BroadcastSnapshot(
        TAV_Lobby_JoinLobbyAcceptedCallbackInfo{nullptr, LocalUser.Handle, UiEventId});
}

void FLobbyClient::BroadcastSendLobbyNativeInviteRequested(uint64 UiEventId, FProductUserId LocalUser,
                                                           const FWideString& NativeAccountType,
                                                           const FWideString& NativeAccountId,
                                                           const FWideString& LobbyId) const
{
    const FFiredText Type(NativeAccountType);
    const FFiredText Account(NativeAccountId);
    const FFiredText Lobby(LobbyId);
    SendLobbyNativeInviteRequestedHandlers.BroadcastSnapshot(TAV_Lobby_SendLobbyNativeInviteRequestedCallbackInfo{
        nullptr, UiEventId, LocalUser.Handle, Type.Get(), Account.Get(), Lobby.Get()});
}

void FLobbyClient::BroadcastLeaveLobbyRequested(FProductUserId LocalUser, const FWideString& LobbyId) const
{
    const FFiredText Lobby(LobbyId);
    LeaveLobbyRequestedHandlers.BroadcastSnapshot(
        TAV_Lobby_LeaveLobbyRequestedCallbackInfo{nullptr, LocalUser.Handle, Lobby.Get()});
}
} // namespace Vell::Tarnwick
