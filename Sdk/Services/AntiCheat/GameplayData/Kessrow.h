/// \file Vell::Tarnwick::FKessrow, the anti-cheat server's gameplay data: the store the Log calls fill (fixed
/// rings per player and per session) and the WebSocket channel that sends its snapshots to the backend.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayDataHooks.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayDataMessages.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayDataStore.h"
#include "tav_anticheatcommon.h"
#include "tav_result.h"

#include <atomic>
#include <mutex>

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
class FGameplayDataSocket;
using FGameplayDataSocketPtr = TSharedPointer<FGameplayDataSocket>;

/// Owned by the anti-cheat server, which calls Init, Tick and Shutdown and the session hooks. Everything runs on
/// the game thread; the players, the three pending lists and the session log are also guarded by Lock because
/// the channel's jobs and timers read them.
class FKessrow final : public FAntiCheatGameplayData, public TSharedSelf<FKessrow>
{
public:
    using FConnectCompletion = TCallable<void(TAV_EResult)>;

    FKessrow();
    ~FKessrow() override;

    // ---- Component hooks ---------------------------------------------------------------------------------------
    void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform);
    void Tick(float DeltaSeconds);
    void Shutdown();

    // ---- Store operations (the exports' records, already version-checked by the server) ---------------------------
    TAV_EResult RegisterEvent(const TAV_AntiCheatCommon_RegisterEventOptions* Options);
    TAV_EResult LogEvent(const TAV_AntiCheatCommon_LogEventOptions* Options);
    TAV_EResult LogGameRoundStart(const TAV_AntiCheatCommon_LogGameRoundStartOptions* Options);
    TAV_EResult LogGameRoundEnd(const TAV_AntiCheatCommon_LogGameRoundEndOptions* Options);
    TAV_EResult LogPlayerSpawn(const TAV_AntiCheatCommon_LogPlayerSpawnOptions* Options);
    TAV_EResult LogPlayerDespawn(const TAV_AntiCheatCommon_LogPlayerDespawnOptions* Options);
    TAV_EResult LogPlayerRevive(const TAV_AntiCheatCommon_LogPlayerReviveOptions* Options);
    TAV_EResult LogPlayerTick(const TAV_AntiCheatCommon_LogPlayerTickOptions* Options);
    TAV_EResult LogPlayerUseWeapon(const TAV_AntiCheatCommon_LogPlayerUseWeaponOptions* Options);
    TAV_EResult LogPlayerUseAbility(const TAV_AntiCheatCommon_LogPlayerUseAbilityOptions* Options);
    TAV_EResult LogPlayerTakeDamage(const TAV_AntiCheatCommon_LogPlayerTakeDamageOptions* Options);

    // ---- Session hooks -----------------------------------------------------------------------------------------
    void BeginSession(int32 Mode, const char* ServerName) override;
    void EndSession() override;
    bool HasGameplayData() const override { return State.load() == 2; }
    bool AddPlayer(void* ClientHandle, const char* AccountId, const FWideString& UserId, int32 ClientType,
                   int32 ClientPlatform) override;
    bool RemovePlayer(void* ClientHandle) override;
    bool SetPlayerDetails(void* ClientHandle, int32 ClientDetailFlags, int32 ClientInputKind) override;
    void SetPlayerBackendSessionId(void* ClientHandle, const FWideString& SessionId) override;
    FGameplayDataPlayerPtr FindPlayer(void* ClientHandle) const;
    void QueuePlayerChanged(const FGameplayDataPlayerPtr& Player);

    // ---- Channel -----------------------------------------------------------------------------------------------
    void OpenWebSocketConnection(FConnectCompletion&& Completion);
    void CloseChannel();
    void SendChannelMessage(FGameplayWireBytes&& Bytes);
    void RequestImmediateSnapshot(int32 SnapshotType, const TArray<void*>& Handles);
    bool IsChannelConnected() const { return Socket.IsValid(); }
    // One frame of an incoming message (the socket's raw-message event).
    void OnChannelMessage(const void* Data, int32 Size, int32 BytesRemaining);

#if TAV_TEST_SEAMS
    // ---- Tests -------------------------------------------------------------------------------------------------
    static void ResetLogOnceForTesting();
#endif

private:
    struct FChannelTicker;
    enum EJobFlag : int32
    {
        JobAdded = 0,
        JobRemoved = 1,
        JobUpdated = 2,
    };

    double Now() const;
    static uint64 Tick64();
    // The session gate of every Log call: TAV_Success only in a session with gameplay data.
    TAV_EResult Gate(int32 Operation) const;
    // The gate, the store's version and the required pointers, then the player (Out stays null for a handle that
    // is not registered, which is not an error).
    TAV_EResult OpenPlayerLog(int32 Operation, bool bVersionOk, bool bPointersOk, void* Handle,
                              FGameplayDataPlayerPtr& Out) const;
    // The gate and the version, then the session log (null outside one).
    TAV_EResult OpenSessionLog(int32 Operation, bool bVersionOk, FGameplayDataSessionLogPtr& Out) const;
    void RegistryCopy(TArray<FGameplayDataEventDefinitionPtr>& Out) const;
    FGameplayEventRingMap MakeEventRings(int32 EventType, TArray<uint32>& Order) const;

    void OnConnectTaskCompleted(TAV_EResult Result, const FGameplayDataSocketPtr& Connected,
                                FConnectCompletion& Completion);
    void OnConnectCompleted(TAV_EResult Result);
    void ScheduleReconnect();
    void OnChannelConnected(const FGameplayDataSocketPtr& Connected);
    void OnChannelError(const FWideString& Error);
    void OnChannelClosed(int32 Code, const FWideString& Reason, bool bClean);
    void PostPlayersJob(EJobFlag Kind);
    void RunPlayersJob(EJobFlag Kind);
    bool SendSnapshotType1();
    void SendSnapshotType2(int32 SnapshotType, const TArray<void*>& Handles);
    void HandleIncoming(const FGameplayIncomingMessage& Message);

    TWeakPointer<FVaveRazidPlatform> Platform;
    mutable std::recursive_mutex Lock;

    // ---- Store ----
    std::atomic<int32> State{0};
    FWideString ServerName;
    std::atomic<bool> bRegistrationLocked{false};
    THashMap<uint32, FGameplayDataEventDefinitionPtr, FGameplayEventIdTraits> Registry;
    TArray<FGameplayDataEventDefinitionPtr> RegistryOrder;
    TArray<FGameplayDataEventDefinitionPtr> PlayerEvents;
    FGameplayDataSessionLogPtr SessionLog;
    THashMap<void*, FGameplayDataPlayerPtr> Players;
    TArray<TWeakPointer<FGameplayDataPlayer>> Added;
    TArray<FGameplayDataPlayerPtr> Changed;
    TArray<FGameplayDataPlayerPtr> Removed;
    double SessionBegin = 0.0;
    double LastType1Time = 0.0;
    uint64 LastType1Tick = 0;
    uint32 LastSerialSent = 0;
    std::atomic<uint32> Serials{1};
    std::atomic<uint32> Snapshots{0};

    // ---- Channel ----
    FGameplayDataSocketPtr Socket;
    std::atomic<bool> bConnectPending{false};
    TArray<uint8> ReceiveBuffer;
    TSharedPointer<FChannelTicker> Ticker;
    TArray<TCallable<void()>> Jobs;
    bool JobFlags[3] = {false, false, false};
    uint64 Type1Timer = 0;
    uint64 LastPingIdentifier = 0;
    double LastPingTime = 0.0;
};
} // namespace Vell::Tarnwick
