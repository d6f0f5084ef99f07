/// \file FLobbyConnection, one local product user's WebSocket to the lobby service: its socket wrapper, its connect
/// task, the status machine with jittered reconnects, and the request exchange (pending requests, local and server
/// time-outs, resends, cancellation, replies and notifications).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "Net/WebSockets/WebSocketBindings.h"
#include "Net/WebSockets/WebSocketInterface.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Services/Lobby/HeartbeatSchedule.h"
#include "Sdk/Services/Lobby/LobbyProtocol.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
enum class ELobbyConnectionStatus : int32
{
    NotConnected = 0,
    Connecting = 1,
    Connected = 2,
    Retrying = 3,
};
const char16_t* LobbyConnectionStatusName(ELobbyConnectionStatus Status);

enum class ELobbyConnectionCloseReason : uint8
{
    NoReason = 0,
    Shutdown = 1,
    ConnectionFailure = 2,
    NoWebSocket = 3,
    LobbyNotFound = 4,
    InvalidLock = 5,
    CreateLobbyFailure = 6,
    JoinLobbyFailure = 7,
    DestroyingLobby = 8,
    LeavingLobby = 9,
    MemberLeft = 10,
    LoggedOut = 11,
    HeartbeatFailure = 12,
    RestoreFailure_Update = 13,
    RestoreFailure_LobbyFull = 14,
    RestoreFailure_NoPermission = 15,
    RestoreFailure_LobbyNotFound = 16,
    RestoreFailure_UnexpectedError = 17,
    RecoverFailure_BadResponse = 18,
    RecoverFailure_NotAMember = 19,
    RecoverFailure_LobbyPermissions = 20,
};
const char16_t* LobbyCloseReasonName(ELobbyConnectionCloseReason Reason);

// The process-wide time-out of sent requests, in seconds (default 10); every connection's LoadConfig writes it.
double GetLobbySentMessageTimeout();

// One transport WebSocket with the lobby service's headers; its events reach four replaceable callables. Text that
// arrives while no message callable is bound is held and handed over, in order, by DeliverHeldMessages.
class FLobbySocket : public TSharedSelf<FLobbySocket, ESharedPointerMode::SingleThreaded>
{
public:
    explicit FLobbySocket(TWeakPointer<FVaveRazidPlatform> InPlatform) : Platform(std::move(InPlatform)) {}
    virtual ~FLobbySocket();

    virtual void SendWebSocketMessage(const FWideString& Text);
    virtual void Open(const FWideString& Url, const FWideString& Authorization);
    virtual void Close();
    virtual bool IsConnected() const;
    virtual void SetOnConnected(TCallable<void()>&& Callable) { OnConnected = std::move(Callable); }
    virtual void SetOnConnectionError(TCallable<void(const FWideString&)>&& Callable)
    {
        OnConnectionError = std::move(Callable);
    }
    virtual void SetOnClosed(TCallable<void(int32, const FWideString&, bool)>&& Callable)
    {
        OnClosed = std::move(Callable);
    }
    virtual void SetOnMessage(TCallable<void(const FWideString&)>&& Callable) { OnMessage = std::move(Callable); }

    void DeliverHeldMessages();
    const FThreadSafeWebSocketPtr& GetTransport() const { return Transport; }

private:
    friend TWebSocketBindings<&FWebSocketInterface::TextReceivedEvent>;

    void Unbind();

    TWeakPointer<FVaveRazidPlatform> Platform;
    TCallable<void()> OnConnected;
    TCallable<void(const FWideString&)> OnConnectionError;
    TCallable<void(int32, const FWideString&, bool)> OnClosed;
    TCallable<void(const FWideString&)> OnMessage;
    FThreadSafeWebSocketPtr Transport;
    TWebSocketBindings<&FWebSocketInterface::TextReceivedEvent> Bindings;
    TArray<FWideString> HeldMessages;
};
using FLobbySocketPtr = TSharedPointer<FLobbySocket, ESharedPointerMode::SingleThreaded>;
using FLobbySocketResult = TWebResult<FLobbySocketPtr>;

// Waits for the network (at most MaxTaskWaitingTime), opens a lobby socket with the task's Connect credential and
// completes with it or with a code.
class FWebSocketConnectTask final : public FSdkHttpTask
{
public:
    using FCompletion = TCallable<void(const FLobbySocketResult&)>;

    FWebSocketConnectTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString InUrl, FProductUserId InLocalUserId,
                          double InMaxTaskWaitingTime, FCompletion&& InCompletion,
                          FMonotonicClock InClock = FMonotonicClock());
    ~FWebSocketConnectTask() override;

    bool RequiresNetwork() const override;
    TAV_EResult Execute() override { return TAV_Success; }
    void Tick(float) override {}
    void FireCompletion() override;
    void Cancel() override;
    TAV_EResult GetResultCode() const override;
    FWideString GetName() const override { return u"FWebSocketConnectTask"; }
    void SendRequest(const FWideString& AuthorizationValue) override;
    void Fail(TAV_EResult Code) override;

    // The code an upgrade error text gives (ASCII case ignored, first match wins).
    static TAV_EResult ResultForConnectionError(const FWideString& Error);

private:
    void OnConnectionError(const FWideString& Error);

    FProductUserId LocalUserId;
    FLobbySocketPtr Socket;
    FWideString Url;
    FMonotonicClock Clock;
    double TaskInitializationTime = 0.0;
    double MaxTaskWaitingTime = 0.0;
    FLobbySocketResult Result;
    FCompletion Completion;
    bool bStarted = false;
};

using FLobbyRequestResult = TWebResult<FLobbyResponsePtr>;
using FLobbyRequestCallback = TCallable<void(const FLobbyRequestPtr&, const FLobbyRequestResult&)>;
using FLobbyNotificationResult = TWebResult<FLobbyNotificationPtr>;
using FLobbyNotificationHandler = TCallable<void(const FLobbyNotificationResult&)>;

struct FPendingLobbyMessage
{
    TAV_BITWISE_RELOCATABLE;
    FLobbyRequestPtr Request;
    FWideString Text;
    FLobbyRequestCallback Callback;
    int32 Attempts = 0;
    double ElapsedSeconds = 0.0;
    // The connection's clock at the last send.
    double SentSeconds = 0.0;
    bool bTimedOut = false;
    uint64 ResendTimer = 0;
};

// One local user's connection. Made shared by its owner; every timer, task completion and socket handler holds
// its weak self. Game thread only.
class FLobbyConnection : public TSharedSelf<FLobbyConnection, ESharedPointerMode::SingleThreaded>
{
public:
    using FOpenCallback = TCallable<void(const FLobbySocketResult&)>;
    using FStatusCallback = TCallable<void(ELobbyConnectionStatus, ELobbyConnectionStatus)>;

    FLobbyConnection(const TSharedPointer<FVaveRazidPlatform>& InPlatform, FProductUserId InLocalUserId);
    virtual ~FLobbyConnection();

    virtual void LoadConfig();
    virtual void Tick(float DeltaSeconds);
    virtual bool IsActive() const;
    virtual void Close(ELobbyConnectionCloseReason Reason);
    virtual FProductUserId GetLocalUserId() const { return LocalUserId; }
    virtual ELobbyConnectionStatus GetStatus() const { return Status; }
    virtual void SendMessage(const FLobbyRequestPtr& Request, const FWideString& Text,
                             FLobbyRequestCallback&& Callback);
    virtual void AddNotificationHandler(const FWideString& Name, FLobbyNotificationParser Parser,
                                        FLobbyNotificationHandler&& Handler);
    // Exchanges the callable with the installed one: the caller gets the previous one back in its argument.
    virtual void SetStatusChangedCallback(FStatusCallback& Callable);
    virtual void DumpState() const;
    virtual void OnApplicationStatusChanged(int32 OldStatus, int32 NewStatus, double SecondsInBackground);
    virtual void OnNetworkStatusChanged(int32 OldStatus, int32 NewStatus);
    virtual FWideString GetSocketURL() const;
    virtual void WhenConnected(FOpenCallback&& Callable);
    virtual void StartConnectTask(const FWideString& Url, FWebSocketConnectTask::FCompletion&& Completion);
    virtual bool CanRetrySend(int32 Attempts) const { return Attempts < MaxSendRetries; }
    virtual double GetResendDelayMs(int32 Attempts) const;
    virtual bool CanRetryConnection() const { return ConnectionRetryCount < MaxConnectionRetries; }
    virtual float GetNextRetryDelaySeconds() const;

    bool RetrySingleMessage(const FWideString& RequestId);
    void RetryPendingMessages();
    void CancelPendingRequests(ELobbyConnectionCloseReason Reason, bool bOnlyNonRetryable);
    void OnSocketMessage(const FWideString& Text);

#if TAV_TEST_SEAMS
    // The clock of the connect task's network wait and of the requests' send times; tests move it.
    void SetClockForTesting(FMonotonicClock InClock)
    {
        Clock = std::move(InClock);
    }
    int32 GetPendingCountForTesting() const
    {
        return PendingOrder.Num();
    }
    int32 GetRetryCountForTesting() const
    {
        return ConnectionRetryCount;
    }
    float GetNextRetryDelayForTesting() const
    {
        return NextRetryDelaySeconds;
    }
    void SetNextRetryDelayForTesting(float Seconds)
    {
        NextRetryDelaySeconds = Seconds;
    }
    const FLobbySocketPtr& GetSocketForTesting() const
    {
        return Socket;
    }
#endif

    int32 InitialRetryDelaySeconds = 5;
    int32 MaxRetryIntervalSeconds = 15;
    int32 MaxConnectionRetries = 3;
    int32 InitialResendDelayMs = 100;
    int32 MaxResendDelayMs = 2000;
    int32 MaxSendRetries = 3;
    int32 OfflineRetryDelaySeconds = 5;
    double WebSocketConnectTaskMaxNetworkWaitSeconds = 15.0;

private:
    void Connect(TCallable<void(TAV_EResult)>&& Completion);
    void ConnectionEstablished();
    void CloseConnection(ELobbyConnectionCloseReason Reason, TAV_EResult Result, bool bRetry);
    void ScheduleReconnect();
    void ScheduleOfflineRetry();
    void SetStatus(ELobbyConnectionStatus NewStatus);
    void OnSocketError(const FWideString& Error);
    void OnSocketClosed(int32 Code, const FWideString& Reason, bool bClean);
    void FailOpenCallbacks(TAV_EResult Result);
    // Takes the entry out of the map and the order list; false when there is none.
    bool TakePending(const FWideString& RequestId, FPendingLobbyMessage& Out);
    void SendPendingText(FPendingLobbyMessage& Entry);

    TArray<FOpenCallback> OpenCallbacks;
    THashMap<FWideString, FPendingLobbyMessage> PendingMessages;
    TArray<FWideString> PendingOrder;
    ELobbyConnectionStatus Status = ELobbyConnectionStatus::NotConnected;
    uint64 RetryTimer = 0;
    TWeakPointer<FVaveRazidPlatform> Platform;
    FStatusCallback OnStatusChanged;
    FProductUserId LocalUserId;
    FLobbySocketPtr Socket;
    struct FNotificationEntry
    {
        TAV_BITWISE_RELOCATABLE;
        FLobbyNotificationParser Parser = nullptr;
        FLobbyNotificationHandler Handler;
    };
    THashMap<FWideString, FNotificationEntry> NotificationHandlers;
    float NextRetryDelaySeconds = 0.0f;
    int32 ConnectionRetryCount = 0;
    int32 NetworkStatus = 2;
    FMonotonicClock Clock;
};
using FLobbyConnectionPtr = TSharedPointer<FLobbyConnection, ESharedPointerMode::SingleThreaded>;
} // namespace Vell::Tarnwick
