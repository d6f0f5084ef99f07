/// \file Vell::Tarnwick::FAntiCheatServer, the component behind the AntiCheatServer interface: the server's
/// anti-cheat session, its registered clients and their notifications, message protection, and the batch relay of
/// the clients' messages to the anti-cheat backend.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformListeners.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayDataHooks.h"
#include "Sdk/Services/AntiCheat/GameplayData/Kessrow.h"
#include "Sdk/Services/AntiCheat/Server/ClientConnection.h"
#include "Sdk/Services/AntiCheat/Server/PendingClientMessages.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_anticheatserver.h"

#include <atomic>
#include <map>
#include <mutex>

// Admits a game server's clients, checks the packets they send and tells the game which of them to
// act on. A registered client sits in a table under its handle. Its packets pass through its
// connection, completed messages go to the backend, and answers return through completions that
// look the client up again by handle and serial. Timed session tasks catch clients that stall in
// between. Removals are queued with a reason for the game's listeners. Registering and receiving
// need an active session on the game's thread, while message protection may enter from other
// threads and shares the client table under its lock.
class FDelegateTicker;

namespace Vell::Tarnwick
{
class FAntiCheatCall;
/// Game thread only, except the three protection calls (any thread). Tasks and completions hold the component
/// weakly and do nothing once it is gone.
class FAntiCheatServer final : public FHttpCompomentCommon, public TSharedSelf<FAntiCheatServer>
{
public:
    static constexpr const char16_t* ComponentName = u"AntiCheatServer";
    // Outcomes a message's owner gets from the relay.
    enum EBackendOutcome : int32
    {
        // The three answer handlers act on this value alone and return on the other two. An
        // initial message that fails therefore changes nothing by itself; the time-out task
        // started at registration decides what becomes of the client.
        OutcomeDone = 1,
        OutcomeFailed = 2,
        OutcomeResend = 3,
    };
    using FBackendCompletion = TCallable<void(int32 Outcome, const FAntiCheatBackendMessage& Message)>;

    FAntiCheatServer();
    ~FAntiCheatServer() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return ComponentName; }
    const FHttpRetrySettings& GetHttpSettings(const FWideString& OperationName) const override;

    // ---- Exported operations, in slot order ---------------------------------------------------------------------
    uint64 AddNotifyMessageToClient(const TAV_AntiCheatServer_AddNotifyMessageToClientOptions* Options,
                                    void* ClientData,
                                    TGameFunction<TAV_AntiCheatServer_OnMessageToClientCallback> NotificationFn);
    void RemoveNotifyMessageToClient(uint64 NotificationId);
    uint64
    AddNotifyClientActionRequired(const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions* Options,
                                  void* ClientData,
                                  TGameFunction<TAV_AntiCheatServer_OnClientActionRequiredCallback> NotificationFn);
    void RemoveNotifyClientActionRequired(uint64 NotificationId);
    uint64 AddNotifyClientAuthStatusChanged(
        const TAV_AntiCheatServer_AddNotifyClientAuthStatusChangedOptions* Options, void* ClientData,
        TGameFunction<TAV_AntiCheatServer_OnClientAuthStatusChangedCallback> NotificationFn);
    void RemoveNotifyClientAuthStatusChanged(uint64 NotificationId);
    // Opens the state that CheckSession tests. Registering, unregistering and receiving before
    // this call are refused with TAV_NotConfigured.
    TAV_EResult BeginSession(const TAV_AntiCheatServer_BeginSessionOptions* Options);
    TAV_EResult EndSession(const TAV_AntiCheatServer_EndSessionOptions* Options);
    TAV_EResult RegisterClient(const TAV_AntiCheatServer_RegisterClientOptions* Options);
    TAV_EResult UnregisterClient(const TAV_AntiCheatServer_UnregisterClientOptions* Options);
    TAV_EResult ReceiveMessageFromClient(const TAV_AntiCheatServer_ReceiveMessageFromClientOptions* Options);
    TAV_EResult SetClientDetails(const TAV_AntiCheatCommon_SetClientDetailsOptions* Options);
    TAV_EResult SetGameSessionId(const TAV_AntiCheatServer_SetGameSessionIdOptions* Options);
    TAV_EResult SetClientNetworkState(const TAV_AntiCheatServer_SetClientNetworkStateOptions* Options);
    TAV_EResult GetProtectMessageOutputLength(const TAV_AntiCheatServer_GetProtectMessageOutputLengthOptions* Options,
                                              uint32_t* OutBufferSizeBytes);
    TAV_EResult ProtectMessage(const TAV_AntiCheatServer_ProtectMessageOptions* Options, void* OutBuffer,
                               uint32_t* OutBytesWritten);
    TAV_EResult UnprotectMessage(const TAV_AntiCheatServer_UnprotectMessageOptions* Options, void* OutBuffer,
                                 uint32_t* OutBytesWritten);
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

    // ---- The client state machine's steps ----------------------------------------------------------------------
    TSharedPointer<FClientConnection> AddClient(void* Handle, const FWideString& AccountId, const FWideString& Ip,
                                                int32 ClientType, int32 ClientPlatform, uint32 RegisterTimeout);
    // Game calls leave Serial at 0 because they know only the handle. Tasks and completions pass
    // the serial they were started with, which tells two registrations under one handle apart:
    // work begun for serial 7 must not touch the client that later took the same handle as serial
    // 8. The result can be null and has to be tested.
    TSharedPointer<FClientConnection> FindClient(void* Handle, int32 Serial = 0) const;
    // Each entry is a shared pointer, so a listed client stays alive for the holder of the array
    // even if it is unregistered meanwhile.
    void SnapshotClients(TArray<TSharedPointer<FClientConnection>>& Out) const;
    // Authentication reports status 1 first and 2 once it is complete; an unprotected client gets
    // both in a row.
    void SetClientAuthStatus(FClientConnection& Client, int32 Status);
    // Asks the game to remove the client; the client stays in the table until the game unregisters
    // it. Reasons passed by the client steps: 1 missing authentication message, 2 corrupt or
    // mismatched data, 3 authentication timed out, 4 protection not active, 5 heartbeat timed out,
    // 6 integrity violation, 8 temporary cooldown or excessive packet loss.
    void QueueRemoveClientAction(FClientConnection& Client, int32 Reason, const FWideString& Details);
    // Takes the request and the completion by move, so the caller must not use either afterwards.
    // bRetry is true for the two authentication messages and false for ordinary ones. The client
    // may be gone when Completion runs, so a completion should carry handle and serial, not a
    // reference.
    void SendClientMessageToBackend(void* Handle, int32 Serial, FAntiCheatClientMessage&& Request, bool bRetry,
                                    FBackendCompletion&& Completion);
    FAntiCheatClientMessage MakeClientMessageRequest(FClientConnection& Client, TArray<uint8>&& Message);

    // ---- Tests -------------------------------------------------------------------------------------------------
    bool AreKicksEnabled() const { return bKicksEnabled.load(); }
#if TAV_TEST_SEAMS
    const FPendingClientMessages& GetPendingForTesting() const
    {
        return Pending;
    }
    double GetBackoffEndForTesting() const
    {
        return BackoffEnd;
    }
    FKessrow& GetKessrowForTesting() const
    {
        return *Kessrow;
    }
#endif

private:
    // Names the client by handle and serial instead of holding it, so a waiting entry neither
    // keeps an unregistered client alive nor dangles.
    struct FActionEntry
    {
        // Any member added to this struct must tolerate being moved as raw bytes, so it may not
        // point into itself.
        TAV_BITWISE_RELOCATABLE;
        void* Handle;
        int32 Serial;
        int32 Action;
        int32 Reason;
        // An owned copy: some texts are built on the spot, such as the cooldown message with its
        // remaining time, and would be gone before delivery.
        FWideString Details;
    };
    // Carries the status by value, so the entry keeps the status it was queued with even if the
    // client has moved on.
    struct FAuthStatusEntry
    {
        void* Handle;
        int32 Serial;
        int32 Status;
    };
    struct FSessionTicker;

    // The clock of the ban expiries: RegisterClient subtracts this value from a stored expiry, so
    // LocalBans must be filled from the same clock.
    double Now() const;
    bool IsApiThread() const;
    // The call on the game's thread; refused: its line, counted as invalid usage.
    bool CheckThread(const FAntiCheatCall& Call) const;
    // A session is active; refused: its line, not counted.
    bool CheckSession(const FAntiCheatCall& Call) const;
    // A template because each notification has its own callback type, while the three lists share
    // one listener signature that takes the callback data as const void*.
    template <typename CallbackType>
    uint64 AddNotify(TPlatformListenerList<void(const void*)>& List, int32 ApiVersion, const char16_t* ApiName,
                     const char16_t* BoundName, void* ClientData, CallbackType NotificationFn);
    void RemoveNotify(TPlatformListenerList<void(const void*)>& List, uint64 NotificationId,
                      const char16_t* RemovedName);
    // Period is in seconds, and the first run comes one period after the call, which is what lets
    // a time-out be written as a task. Task returns true to run again after another period and
    // false to end.
    uint64 AddSessionTask(const char16_t* Name, double Period, TCallable<bool()>&& Task);
    // A gameplay-data call: its entry version range, then the store, then its usage record (failures only when
    // bFailuresOnly).
    template <typename OptionsType, typename StoreCall>
    TAV_EResult CallGameplayData(const char16_t* ApiName, const OptionsType* Options, int32 MinVersion,
                                 int32 MaxVersion, bool bFailuresOnly, StoreCall&& Store);

    // The client must already be in the table, because the time-out task started here finds it
    // again by handle and serial.
    void StartClientAuthentication(FClientConnection& Client);
    // The client's initial (or register) message to the backend, with resend allowed.
    void SendAuthenticationMessage(void* Handle, int32 Serial, bool bInitial);
    // Version, a zero handle (when OptionsName names the record), thread and session, in that order: TAV_Success
    // or the refusal's code.
    TAV_EResult OpenClientCall(const FAntiCheatCall& Call, int32 ApiVersion, const void* ClientHandle,
                               const char16_t* OptionsName) const;
    FProtectedContextLookup ProtectionLookup() const;
    // The client, or nothing after the operation's not-found line and an invalid-usage record.
    TSharedPointer<FClientConnection> FindNamedClient(const FAntiCheatCall& Call, const char16_t* Operation,
                                                      int32 ApiVersion, void* ClientHandle) const;
    void OnInitialMessageAnswer(void* Handle, int32 Serial, int32 Outcome, const FAntiCheatBackendMessage& Message);
    void OnRegisterMessageAnswer(void* Handle, int32 Serial, int32 Outcome, const FAntiCheatBackendMessage& Message);
    void OnClientMessageResult(void* Handle, int32 Serial, int32 Outcome, const FAntiCheatBackendMessage& Message);
    // The three checks return the value a session task expects. This one returns false on each
    // path and so runs once; the other two return true for as long as the client still needs
    // watching.
    bool RunRegisterCheck(void* Handle, int32 Serial);
    bool RunRegisterRepeatCheck(void* Handle, int32 Serial);
    bool RunLivenessCheck(void* Handle, int32 Serial);
    // Keyed by the id the client was registered under, the same key RegisterClient looks up when
    // the account comes back.
    void ApplyLocalTemporaryBan(const FWideString& AccountId);
    // Turns a channel result into its effect on the client and the code that
    // ReceiveMessageFromClient returns to the game.
    TAV_EResult ActOnPacketResult(FClientConnection& Client, int32 Result);

    bool OnMessageToClient();
    bool DispatchClientEvents();
    bool ReportActiveSession();
    bool ProcessPendingClientMessagesTask();
    bool QueryServiceStatus();
    bool OnBackendMessageResult(void* Handle, int32 Serial, const FBackendCompletion& Sender,
                                FAntiCheatBackendMessage& Message, double& OutDelay);
    void OnBatchResponse(uint64 BatchId, TAV_EResult Code, const TArray<uint8>* Body);
    void OnServiceStatusUpdated(bool bPrevious, bool bNew);
    void DeliverAction(void* Handle, int32 Action, int32 Reason, const FWideString& Details);

    // Held weakly, so the component does not keep its platform alive. Pin it for each use and test
    // the result.
    TWeakPointer<FVaveRazidPlatform> Platform;
    FHttpRetrySettings NoRetrySettings;
    uint32 ApiThread = 0;
    FWideString GameSessionId;
    TPlatformListenerList<void(const void*)> MessageToClientHandlers;
    TPlatformListenerList<void(const void*)> ClientActionRequiredHandlers;
    TPlatformListenerList<void(const void*)> ClientAuthStatusChangedHandlers;
    // Atomic, so it can be read without taking a lock.
    std::atomic<bool> bKicksEnabled{false};
    bool bSessionActive = false;
    uint32 SessionGeneration = 0;
    TArray<FActionEntry> ActionQueue;
    TArray<FAuthStatusEntry> AuthStatusQueue;
    FProductUserId LocalUserId;
    // Serves as the delay of the first authentication check, as the period of the second, and as
    // the time-out handed to each new connection.
    uint32 RegisterTimeoutSeconds = 120;
    FWideString ServerName;
    TSharedPointer<FSessionTicker> SessionTicker;
    double BackoffEnd = 0.0;
    // Guards the table, not the fields inside a client. It is needed because UnregisterClient
    // erases on the game's thread while a protection call may be looking up on another. Mutable,
    // so that const lookups can take it.
    mutable std::recursive_mutex ClientTableLock;
    // Keyed by the game's handle as a bare pointer value, so a handle has at most one entry.
    // std::less gives unrelated pointers a defined order. Shared pointers let a caller finish with
    // a connection that has just been erased.
    std::map<void*, TSharedPointer<FClientConnection>, std::less<void*>,
             TSdkStlAllocator<std::pair<void* const, TSharedPointer<FClientConnection>>>>
        Clients;
    TSharedPointer<FKessrow> Kessrow;
    TSharedPointer<FAntiCheatGameplayData> GameplayData;
    FPendingClientMessages Pending;
    // Separate from the table's lock. RegisterClient releases it before queuing an action, so the
    // two steps do not nest.
    std::recursive_mutex BanLock;
    // Maps an account id to the time its ban ends. RegisterClient drops an expired entry when that
    // account registers again.
    THashMap<FWideString, double> LocalBans;
};
} // namespace Vell::Tarnwick
