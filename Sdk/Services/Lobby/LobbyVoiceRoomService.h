/// \file What the lobby voice room asks of the platform's RTC component: joining and leaving the room, its
/// disconnected notification, its name kept from the game, its migration callable, the conference session and the
/// room's audio sending. The RTC client implements it; the voice room finds it through the component's slot, as the
/// RTC layer lies above.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_rtc.h"

namespace Vell::Tarnwick
{
// Game thread only. Every completion is called exactly once, with TAV_Canceled when the RTC platform is gone.
class FLobbyVoiceRoomService
{
public:
    using FMigrationCallable = TCallable<void(const FWideString& Token, const FWideString& Url)>;
    // The room's own completions: functions of the library's, called without the game-call gate (they free what
    // their client data holds). By reference, a type no game's function has.
    using FJoinCompletion = void (*)(const TAV_RTC_JoinRoomCallbackInfo& Info);
    using FLeaveCompletion = void (*)(const TAV_RTC_LeaveRoomCallbackInfo& Info);

    // The client's conference session is known to the conference client.
    virtual bool IsSessionValid() const = 0;
    // The local user's own participant id is used.
    virtual void JoinLobbyRoom(FProductUserId User, const FWideString& RoomName, const FWideString& ClientBaseUrl,
                               const FWideString& Token, uint32 Flags, bool bManualAudioInput, bool bManualAudioOutput,
                               void* ClientData, FJoinCompletion Completion) = 0;
    // TAV_NotFound when the user has no such room.
    virtual void LeaveLobbyRoom(FProductUserId User, const FWideString& RoomName, void* ClientData,
                                FLeaveCompletion Completion) = 0;
    virtual uint64 AddNotifyDisconnectedInternal(FProductUserId User, const FWideString& RoomName, void* ClientData,
                                                 TGameFunction<TAV_RTC_OnDisconnectedCallback> Callback) = 0;
    virtual void RemoveNotifyDisconnected(uint64 NotificationId) = 0;
    // The game's own room calls refuse a name registered here.
    virtual void AddInternallyManagedRoom(const FWideString& RoomName) = 0;
    virtual void RemoveInternallyManagedRoom(const FWideString& RoomName) = 0;
    virtual void SetRoomMigrationCallback(FProductUserId User, const FWideString& RoomName,
                                          FMigrationCallable&& Callback) = 0;
    // Status 1 sends the local audio, 2 does not.
    virtual void UpdateLobbyRoomSending(FProductUserId User, const FWideString& RoomName, int32 Status,
                                        TCallable<void(TAV_EResult)>&& Completion) = 0;

protected:
    ~FLobbyVoiceRoomService() = default;
};
} // namespace Vell::Tarnwick
