/// \file The game's lobby notifications: adding and removing handlers of the nine kinds, and firing a kind with its
/// callback-info record, texts converted to UTF-8 for the length of the calls.
#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/Calls/GameNotifications.h"
#include "Sdk/Services/Lobby/LobbyClient.h"

namespace Vell::Tarnwick
{
// Registers the game's handlers for nine kinds of lobby event and fires those events to them. The
// macro stamps out one AddNotify function per kind, which hands that kind's handler list, a usage
// call and the game's callback to AddGameNotify and returns its uint64. Each Broadcast function
// fills one callback-info record and passes it to the list of the same kind, so a handler hears
// just the kind it was added for. Kind is pasted into the option type, callback type, list and
// function names, so its spelling must match them all.
#define TAV_LOBBY_ADD_NOTIFY(Kind)                                                                                     \
    uint64 FLobbyClient::AddNotify##Kind(const TAV_Lobby_AddNotify##Kind##Options* Options, void* ClientData,          \
                                         TGameFunction<TAV_Lobby_On##Kind##Callback> Callback)                         \
    {                                                                                                                  \
        return AddGameNotify(                                                                                          \
            Kind##Handlers,                                                                                            \
            TUsageCall<FLobbyUsageMetrics>(Platform, LobbyUsageComponent, u"TAV_Lobby_AddNotify" #Kind), LogTAVLobby,  \
            Options->ApiVersion, ClientData, Callback);                                                                \
    }
// For this line the macro yields AddNotifyLobbyUpdateReceived, which uses
// LobbyUpdateReceivedHandlers and is counted as "TAV_Lobby_AddNotifyLobbyUpdateReceived". Options
// is dereferenced for its version at once, so it must not be null.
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
    // The converted text is a named local because the record carries just the raw pointer from
    // Get(). It has to stay alive until the broadcast returns, and a handler that wants the id
    // later must copy it.
    const FFiredText Lobby(LobbyId);
    // The record is filled by position. Its first field stays null here, since the ClientData
    // given at registration is not known to this function.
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
    // The status arrives as a plain int32 and is cast with its number unchanged, so callers pass
    // the numbering of TAV_ELobbyMemberStatus.
    LobbyMemberStatusReceivedHandlers.BroadcastSnapshot(TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo{
        nullptr, Lobby.Get(), TargetUser.Handle, TAV_ELobbyMemberStatus(Status)});
}

void FLobbyClient::BroadcastLobbyInviteReceived(const FWideString& InviteId, FProductUserId LocalUser,
                                                FProductUserId TargetUser) const
{
    const FFiredText Invite(InviteId);
    // Both users are handles of one type, so swapping them would still compile. The local user
    // comes first, then the target.
    LobbyInviteReceivedHandlers.BroadcastSnapshot(
        TAV_Lobby_LobbyInviteReceivedCallbackInfo{nullptr, Invite.Get(), LocalUser.Handle, TargetUser.Handle});
}

void FLobbyClient::BroadcastLobbyInviteAccepted(const FWideString& InviteId, FProductUserId LocalUser,
                                                FProductUserId TargetUser, const FWideString& LobbyId) const
{
    const FFiredText Invite(InviteId);
    const FFiredText Lobby(LobbyId);
    // The lobby id is the last field here, after both users, while the update and member records
    // have it right after the null field.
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
    // Nothing needs converting here, so the record holds the handle and the UI event id as they
    // came.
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
    // Type, account and lobby are three texts of one type, so their order is not checked by the
    // compiler. The UI event id comes before the user here, but after it in the JoinLobbyAccepted
    // record.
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
