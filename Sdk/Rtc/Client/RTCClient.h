/// \file FRTCClient, the platform component behind the RTC interface handle: it owns the platform's RTC platform
/// object, the client-wide room settings and the local users with their rooms, serves the RTC interface, and
/// forwards the platform's status changes to the conference client.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Rtc/Analytics/RTCAsyncAudioApiUse.h"
#include "Sdk/Rtc/Client/RTCAudioClient.h"
#include "Sdk/Rtc/Client/RTCCompletion.h"
#include "Sdk/Rtc/Client/RTCDataClient.h"
#include "Sdk/Rtc/Client/RTCLocalUser.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"
#include "Sdk/Rtc/Rooms/RTCSettings.h"
#include "Sdk/Services/Lobby/LobbyVoiceRoomService.h"
#include "Sdk/Services/UserInfo/RTCParticipantPlatformSource.h"
#include "tav_rtc.h"

#include <cstdint>
#include <shared_mutex>

namespace LibRtc
{
struct FProcessTearDown;
} // namespace LibRtc

namespace Vell::Tarnwick
{
class FRTCVideoClient;

struct FRTCAddNotifyConnectionStateOptions
{
    int32 ApiVersion;
    TAV_ProductUserId LocalUserId;
    const char* RoomName;
};

// The usage frame of one of the RTC interfaces' exports, counted under "RTCClient"; it counts nothing once the RTC
// platform is gone.
TUsageCall<> MakeRtcUsageCall(const TWeakPointer<FRTCPlatform>& RtcPlatform, const char16_t* Api);

// Made by the component factory only when the game gave RTC options. Game thread only; the status listeners may be
// called on any thread and hand their work to the game thread.
class FRTCClient : public virtual FSdkComponent,
                   public TSharedSelf<FRTCClient>,
                   public FRTCParticipantPlatformSource,
                   public FLobbyVoiceRoomService
{
public:
    FRTCClient();
    explicit FRTCClient(TSharedPointer<FRTCPlatform> InRtcPlatform);
    ~FRTCClient() override;

    // False, with "RTCClient Unable to do rtc platform initialization", when the RTC platform object refuses.
    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    void Tick(float DeltaSeconds) override;
    void PreShutdown() override;
    void Shutdown() override;

    // The process clean-up the library shutdown runs: the conference client's process objects are destroyed only
    // when no platform holds any of its three process-wide references. Returns what was destroyed.
    static LibRtc::FProcessTearDown TearDown();
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    // The RTC component has no configuration section of its own.
    FWideString GetName() const override { return FWideString(); }

    // The local-user registry. Lookups may run on any thread; iterations work on a snapshot, so no callable runs
    // under the lock.
    TSharedPointer<FRTCLocalUser> GetOrCreateLocalUser(FProductUserId User);
    TSharedPointer<FRTCLocalUser> FindLocalUser(FProductUserId User) const;
    // Any thread: the data channel of the user's room (the name as FRTCLocalUser::FindRoomData takes it), looked up
    // under the registry's shared lock so a sender never holds a reference to the user. bLocalUser: the user has one.
    TSharedPointer<FRTCData> FindRoomData(FProductUserId User, const char16_t* RoomName, int32 Length,
                                          bool& bLocalUser) const;
    void ForEachLocalUser(const TCallable<void(const TSharedPointer<FRTCLocalUser>&)>& Visit) const;
    // Asks each local user in turn until one removes the id (the callable returns true and sets it to 0); a Warning
    // for id 0 (nobody asked) and for an id nobody held.
    void RemoveNotification(uint64& NotificationId, const TCallable<bool(FRTCLocalUser&, uint64&)>& Remove) const;

    // ---- The RTC interface (game thread; each checks version, thread, then arguments) --------------------------
    // Live handles of the RTCAudio, RTCVideo and RTCData clients, made on the first call; null before Init and after
    // Shutdown.
    TAV_HRTCAudio GetAudioInterface();
    TAV_HRTCVideo GetVideoInterface();
    TAV_HRTCData GetDataInterface();
    void JoinRoom(const TAV_RTC_JoinRoomOptions* Options, void* ClientData,
                  TGameFunction<TAV_RTC_OnJoinRoomCallback> Callback);
    void LeaveRoom(const TAV_RTC_LeaveRoomOptions* Options, void* ClientData,
                   TGameFunction<TAV_RTC_OnLeaveRoomCallback> Callback);
    void BlockParticipant(const TAV_RTC_BlockParticipantOptions* Options, void* ClientData,
                          TGameFunction<TAV_RTC_OnBlockParticipantCallback> Callback);
    uint64 AddNotifyDisconnected(const TAV_RTC_AddNotifyDisconnectedOptions* Options, void* ClientData,
                                 TGameFunction<TAV_RTC_OnDisconnectedCallback> Callback);
    void RemoveNotifyDisconnected(uint64 NotificationId) override;
    // Not exported: the options are {ApiVersion 1, LocalUserId, RoomName}, checked as the exported calls check.
    uint64 AddNotifyConnectionState(const FRTCAddNotifyConnectionStateOptions* Options, void* ClientData,
                                    FRTCOnConnectionStateCallback Callback);
    void RemoveNotifyConnectionState(uint64 NotificationId);
    uint64 AddNotifyParticipantStatusChanged(const TAV_RTC_AddNotifyParticipantStatusChangedOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_RTC_OnParticipantStatusChangedCallback> Callback);
    void RemoveNotifyParticipantStatusChanged(uint64 NotificationId);
    TAV_EResult SetSetting(const TAV_RTC_SetSettingOptions* Options);
    TAV_EResult SetRoomSetting(const TAV_RTC_SetRoomSettingOptions* Options);
    uint64 AddNotifyRoomStatisticsUpdated(const TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions* Options,
                                          void* ClientData,
                                          TGameFunction<TAV_RTC_OnRoomStatisticsUpdatedCallback> Callback);
    void RemoveNotifyRoomStatisticsUpdated(uint64 NotificationId);

    // ---- For other SDK components (no checks) ------------------------------------------------------------------
    void JoinRoomInternal(FProductUserId User, const FWideString& RoomName, const FWideString& ClientBaseUrl,
                          const FWideString& ParticipantToken, FProductUserId ParticipantId, uint32 Flags,
                          bool bManualAudioInput, bool bManualAudioOutput, FRTCJoinRoomCompletion&& Completion);
    void LeaveRoomInternal(FProductUserId User, const FWideString& RoomName, FRTCLeaveRoomCompletion&& Completion);
    uint64 AddNotifyDisconnectedInternal(FProductUserId User, const FWideString& RoomName, void* ClientData,
                                         TGameFunction<TAV_RTC_OnDisconnectedCallback> Callback) override;
    // A name added twice is removed twice; compared without regard to ASCII case.
    void AddInternallyManagedRoom(const FWideString& RoomName) override;
    void RemoveInternallyManagedRoom(const FWideString& RoomName) override;
    void SetRoomMigrationCallback(FProductUserId User, const FWideString& RoomName,
                                  TCallable<void(const FWideString&, const FWideString&)>&& Callback) override;
    // The lobby voice room's join, leave and audio sending.
    void JoinLobbyRoom(FProductUserId User, const FWideString& RoomName, const FWideString& ClientBaseUrl,
                       const FWideString& Token, uint32 Flags, bool bManualAudioInput, bool bManualAudioOutput,
                       void* ClientData, FJoinCompletion Completion) override;
    void LeaveLobbyRoom(FProductUserId User, const FWideString& RoomName, void* ClientData,
                        FLeaveCompletion Completion) override;
    void UpdateLobbyRoomSending(FProductUserId User, const FWideString& RoomName, int32 Status,
                                TCallable<void(TAV_EResult)>&& Completion) override;
    // The online platform type a room participant is seen on, from its metadata; a result code when the local
    // user is not logged in (TAV_InvalidParameters), the target is no product user (TAV_InvalidParameters), or no
    // room of the local user holds it (TAV_NotFound).
    TWebResult<int32> GetTargetPlatformTypePrivate(FProductUserId LocalUser, FProductUserId Target) const override;
    bool IsSessionValid() const override;
    // Run before a join that uses the audio engine in either direction (the RTCAudio client installs it).
    void SetAudioResourcesHook(TCallable<void()>&& Hook) { AudioResourcesHook = std::move(Hook); }

    FRTCSettings& GetSettings() { return Settings; }
    // The usage frame of one of the RTC interfaces' exports (MakeRtcUsageCall of the client's RTC platform).
    TUsageCall<> UsageCall(const char16_t* Api) const;
    // A call of the RTC interfaces counted under "RTCClient"; nothing when the platform is gone.
    void RecordUsage(const char16_t* Api, bool bSuccess) const;
    uintptr_t GetSessionKey() const { return SessionKey; }
    const TSharedPointer<FRTCPlatform>& GetRtcPlatform() const { return RtcPlatform; }
    // Made by Init; kept until the client is destroyed.
    const TSharedPointer<FRTCAudioClient>& GetAudioClient() const { return AudioClient; }
    const TSharedPointer<FRTCVideoClient>& GetVideoClient() const { return VideoClient; }
    const TSharedPointer<FRTCDataClient>& GetDataClient() const { return DataClient; }

private:
    using FLocalUsers = THashMap<uint64, TSharedPointer<FRTCLocalUser>>;
    FLocalUsers SnapshotLocalUsers() const;
    void HandleNetworkStatusChanged(int32 Previous, int32 Current);
    void HandleApplicationStatusChanged(int32 Previous, int32 Current, double Seconds);
    bool IsInternallyManagedRoom(const FWideString& RoomName) const;
    // JoinRoom's and LeaveRoom's checks in order, the refusal counted; the room name converted when they pass.
    TAV_EResult CheckRoomCall(const char16_t* Api, int32 Version, TAV_ProductUserId User, const char* Room,
                              bool bOtherArgumentsValid, FWideString& OutRoomName) const;
    void ReleaseVideoHandle();
    void ReleaseAudioHandle();

    TSharedPointer<FRTCPlatform> RtcPlatform;
    TWeakPointer<FRTCPlatform> RtcPlatformWeak;
    // Keyed by the product user's handle.
    FLocalUsers LocalUsers;
    mutable std::shared_mutex LocalUsersLock;
    TSharedPointer<FAsyncAudioApiDelegateToken> AsyncAudioApiDelegateRef;
    TSharedPointer<FRTCAudioClient> AudioClient;
    uint64 AudioHandle = 0;
    TSharedPointer<FRTCVideoClient> VideoClient;
    uint64 VideoHandle = 0;
    TSharedPointer<FRTCDataClient> DataClient;
    uintptr_t SessionKey = 0;
    FRTCSettings Settings;
    TArray<FWideString> InternallyManagedRooms;
    TCallable<void()> AudioResourcesHook;
    uint64 ApplicationStatusListener = 0;
    uint64 NetworkStatusListener = 0;
};
} // namespace Vell::Tarnwick
