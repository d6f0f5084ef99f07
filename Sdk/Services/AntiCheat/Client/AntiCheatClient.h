/// \file Vell::Tarnwick::FAntiCheatClient, the component behind the AntiCheatClient interface: the game client's
/// session with the protection runtime, its notifications and cached violations, and in peer-to-peer mode the
/// backend relay and the peers.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformListeners.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Services/AntiCheat/Client/AntiCheatP2PClient.h"
#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"
#include "Sdk/Services/AntiCheat/Server/ClientConnection.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_anticheatclient.h"

#include <deque>

namespace Vell::Tarnwick
{
struct FAntiCheatBackendMessage;

// The running session and the mode it began in. Replaced whole by
// EndSession, which drops its timers, pending resends and connection record with it.
struct FAntiCheatClientSession
{
    TAV_SDK_HEAP_OBJECT
    enum EState : int32
    {
        None = 0,
        Active = 1,
        Stopped = 4,
    };

    explicit FAntiCheatClientSession(const FAntiCheatClock& Clock);

    EState State = None;
    TAV_EAntiCheatClientMode Mode = TAV_ACCM_Invalid;
    FDelegateTicker Ticker;
    // The link to the local runtime in peer-to-peer mode; its serial is the session's generation.
    TSharedPointer<FClientConnection> Connection;
};

/// Game thread only: every operation, runtime callback and tick. Tasks and completions hold the component weakly.
/// Init fails without a protection runtime, and the platform then keeps no anti-cheat client.
class FAntiCheatClient final : public FHttpCompomentCommon, public TSharedSelf<FAntiCheatClient>
{
public:
    static constexpr const char16_t* ComponentName = u"AntiCheatClient";
    static constexpr uint32 ViolationBufferSize = 512;

    FAntiCheatClient();
    ~FAntiCheatClient() override;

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
    uint64 AddNotifyMessageToServer(const TAV_AntiCheatClient_AddNotifyMessageToServerOptions* Options,
                                    void* ClientData,
                                    TGameFunction<TAV_AntiCheatClient_OnMessageToServerCallback> NotificationFn);
    void RemoveNotifyMessageToServer(uint64 NotificationId);
    uint64 AddNotifyMessageToPeer(const TAV_AntiCheatClient_AddNotifyMessageToPeerOptions* Options, void* ClientData,
                                  TGameFunction<TAV_AntiCheatClient_OnMessageToPeerCallback> NotificationFn);
    void RemoveNotifyMessageToPeer(uint64 NotificationId);
    uint64 AddNotifyPeerActionRequired(const TAV_AntiCheatClient_AddNotifyPeerActionRequiredOptions* Options,
                                       void* ClientData,
                                       TGameFunction<TAV_AntiCheatClient_OnPeerActionRequiredCallback> NotificationFn);
    void RemoveNotifyPeerActionRequired(uint64 NotificationId);
    uint64
    AddNotifyPeerAuthStatusChanged(const TAV_AntiCheatClient_AddNotifyPeerAuthStatusChangedOptions* Options,
                                   void* ClientData,
                                   TGameFunction<TAV_AntiCheatClient_OnPeerAuthStatusChangedCallback> NotificationFn);
    void RemoveNotifyPeerAuthStatusChanged(uint64 NotificationId);
    uint64 AddNotifyClientIntegrityViolated(
        const TAV_AntiCheatClient_AddNotifyClientIntegrityViolatedOptions* Options, void* ClientData,
        TGameFunction<TAV_AntiCheatClient_OnClientIntegrityViolatedCallback> NotificationFn);
    void RemoveNotifyClientIntegrityViolated(uint64 NotificationId);
    TAV_EResult BeginSession(const TAV_AntiCheatClient_BeginSessionOptions* Options);
    TAV_EResult EndSession(const TAV_AntiCheatClient_EndSessionOptions* Options);
    TAV_EResult PollStatus(const TAV_AntiCheatClient_PollStatusOptions* Options,
                           TAV_EAntiCheatClientViolationType* OutViolationType, char* OutMessage);
    TAV_EResult AddExternalIntegrityCatalog(const TAV_AntiCheatClient_AddExternalIntegrityCatalogOptions* Options);
    TAV_EResult ReceiveMessageFromServer(const TAV_AntiCheatClient_ReceiveMessageFromServerOptions* Options);
    TAV_EResult GetProtectMessageOutputLength(const TAV_AntiCheatClient_GetProtectMessageOutputLengthOptions* Options,
                                              uint32_t* OutBufferSizeBytes);
    TAV_EResult ProtectMessage(const TAV_AntiCheatClient_ProtectMessageOptions* Options, void* OutBuffer,
                               uint32_t* OutBytesWritten);
    TAV_EResult UnprotectMessage(const TAV_AntiCheatClient_UnprotectMessageOptions* Options, void* OutBuffer,
                                 uint32_t* OutBytesWritten);
    TAV_EResult RegisterPeer(const TAV_AntiCheatClient_RegisterPeerOptions* Options);
    TAV_EResult UnregisterPeer(const TAV_AntiCheatClient_UnregisterPeerOptions* Options);
    TAV_EResult ReceiveMessageFromPeer(const TAV_AntiCheatClient_ReceiveMessageFromPeerOptions* Options);

    // ---- The backend relay (peer-to-peer mode) -------------------------------------------------------------------
    using FMessageBytes = TSharedPointer<TArray<uint8>>;
    void SendClientMessage(int32 Generation, const FMessageBytes& Message, bool bResend);
    // False only once the session stopped or its user is no longer logged in.
    bool QueryServiceStatus(float Ignored);

#if TAV_TEST_SEAMS
    // ---- Tests -------------------------------------------------------------------------------------------------
    FAntiCheatClientSession::EState GetSessionStateForTesting() const
    {
        return Session->State;
    }
    double GetNextAllowedSendTimeForTesting() const
    {
        return NextAllowedSendTime;
    }
    FAntiCheatP2PClient& GetP2PClientForTesting()
    {
        return P2P;
    }
#endif

private:
    struct FCachedViolation
    {
        uint32 Type = 0;
        char Message[ViolationBufferSize] = {};
        uint32 Length = 0;
    };

    double Now() const;
    template <typename CallbackType>
    uint64 AddNotify(TPlatformListenerList<void(const void*)>& List, int32 ApiVersion, const char16_t* ApiName,
                     const char16_t* BoundName, void* ClientData, CallbackType NotificationFn);
    void RemoveNotify(TPlatformListenerList<void(const void*)>& List, uint64 NotificationId,
                      const char16_t* RemovedName);

    static void OnRuntimeMessageToServer(const FProtectionCallbackData* Data);
    static void OnRuntimeBackendMessage(const FProtectionCallbackData* Data);
    static void OnRuntimePeerToken(const FProtectionCallbackData* Data);
    void PollViolations();
    void DispatchViolation();
    void PumpConnection();

    // The relay's steps.
    void ScheduleResend(int32 Generation, const FMessageBytes& Message, bool bResend, double Delay);
    void OnClientMessageAnswer(int32 Generation, const FMessageBytes& Message, bool bResend, uint32 MessageType,
                               TAV_EResult Code, const TArray<uint8>* Body, const FWideString& SessionId,
                               const FWideString& Cookie);
    void KickLocalPlayer(int32 Reason, const FWideString& Details);

    TWeakPointer<FVaveRazidPlatform> Platform;
    FHttpRetrySettings NoRetrySettings;
    TPlatformListenerList<void(const void*)> MessageToServerHandlers;
    TPlatformListenerList<void(const void*)> ClientIntegrityViolatedHandlers;
    FProtectionRuntime Runtime;
    double NextAllowedSendTime = 0.0;
    TSharedPointer<FAntiCheatClientSession> Session;
    FAntiCheatP2PClient P2P;
    FProductUserId LocalUserId;
    std::deque<FCachedViolation, TSdkStlAllocator<FCachedViolation>> Violations;
    FDelegateTicker OwnTicker;
};
} // namespace Vell::Tarnwick
