/// \file Vell::Tarnwick::FVellConnectMessagingClient, the push connection: one STOMP session per logged-in account with
/// the "presence" scope, its envelopes handed in arrival order to the handlers other components register per
/// message type, reconnection with a growing delay, and the connection id the backend assigns.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Net/Stomp/StompModule.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Services/Messaging/InboundMessageQueue.h"
#include "Sdk/Services/Messaging/MessageHandlerTable.h"

class FJsonVariant;

namespace Vell::Tarnwick
{
// A parsed push envelope.
struct FVellConnectMessage
{
    FWideString CorrelationId;
    FWideString ConnectionId;
    FWideString Type;
    uint64 Timestamp = 0;
    FWideString Payload;
};

// What handlers receive; the envelope names no sender, so FromId is always the invalid id here.
struct FVellConnectInboundMessage
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId FromId;
    FVellAccountId LocalUserId;
    FWideString Type;
    FWideString Payload;
};

// The body of a STOMP ERROR frame or of a failed connect.
struct FVellConnectError
{
    FWideString CorrelationId;
    FWideString Timestamp;
    int32 StatusCode = 0;
    FWideString Message;
    FWideString Type;
};

// Envelope readers; false when the value is not the record (member names caseless).
bool ReadVellConnectMessage(const FJsonVariant& Value, FVellConnectMessage& Out);
bool ReadVellConnectError(const FWideString& Text, FVellConnectError& Out);
// 4000..4005 to their result codes; anything else TAV_UnexpectedError.
TAV_EResult VellConnectStatusToResult(int32 StatusCode);

struct FVellConnectConnection
{
    TAV_BITWISE_RELOCATABLE;
    FStompClientPtr Client;
    bool bIsConnectionComplete = false;
    TAV_EResult ErrorResult = TAV_Success;
    bool bHasError = false;
    double ConnectStartTime = 0.0;
    uint64 ErrorBinding = 0;
    uint64 ClosedBinding = 0;
};

struct FVellConnectRetryState
{
    TAV_BITWISE_RELOCATABLE;
    uint32 Attempts = 0;
    bool bConnectInProgress = false;
    double NextAttemptTime = 0.0;
    float LastDelaySeconds = 0.0f;
};

struct FVellConnectQueueTraits
{
    static bool HasValidSender(const FVellConnectInboundMessage& Message) { return Message.FromId.IsValid(); }
    static FVellAccountId RecipientAccount(const TSharedPointer<FVaveRazidPlatform>&,
                                           const FVellConnectInboundMessage& Message)
    {
        return Message.LocalUserId;
    }
    static FAccountIdVariant Sender(const FVellConnectInboundMessage& Message)
    {
        FAccountIdVariant Variant;
        Variant.Value = decltype(Variant.Value)(Message.FromId);
        return Variant;
    }
    static const FWideString& Type(const FVellConnectInboundMessage& Message) { return Message.Type; }
};

class FVellConnectMessagingClient final : public virtual FSdkComponent, public TSharedSelf<FVellConnectMessagingClient>
{
public:
    using FHandlerTable = THandlerTable<FVellConnectInboundMessage>;
    using FHandler = FHandlerTable::FHandler;
    using FConnectResult = TVariantValue<FStompClientPtr, TAV_EResult>;
    static FConnectResult ConnectError(TAV_EResult Code) { return FConnectResult(TVariantIndex<1>(), Code); }

    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId Account, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override { ReadConfiguration(); }
    FWideString GetName() const override { return u"Messaging.VellConnect"; }

    // This component sends nothing.
    bool IsUserConnected(FVellAccountId) const { return false; }
    bool SendMessage() const { return false; }
    // 0 for an invalid account, an empty type or an unbound handler.
    uint64 AddMessageHandler(FVellAccountId LocalUserId, const FWideString& MessageType, const FHandler& Handler);
    bool RemoveMessageHandler(uint64& Handle);

    // State that tests and the presence client read.
    const FVellConnectConnection* FindConnection(FVellAccountId Account) const
    {
        return Connections.Find(Account.Handle);
    }
    const FVellConnectRetryState* FindRetryState(FVellAccountId Account) const
    {
        return RetryStates.Find(Account.Handle);
    }
    const FWideString& GetUrl() const { return Url; }

    // The connect task's completion.
    void OnConnectTaskComplete(FVellAccountId Account, const FConnectResult& Result);

private:
    void ReadConfiguration();
    void Connect(FVellAccountId Account);
    void RegisterConnection(FVellAccountId Account, const FStompClientPtr& Client);
    void CompleteConnection(FVellAccountId Account, const FWideString& ConnectionId);
    void OnConnectFailed(FVellAccountId Account, TAV_EResult Result);
    void ScheduleRetry(FVellAccountId Account, TAV_EResult Result);
    void OnStompError(FVellAccountId Account, const FWideString& Body);
    void OnStompClosed(FVellAccountId Account, const FWideString& Reason);
    void CloseConnection(FVellAccountId Account, bool bKeepRetry);
    void OnFrame(FVellAccountId Account, const FStompMessage& Frame);
    void Deliver(const FVellConnectInboundMessage& Message);
    void LogBlocked(const FVellConnectInboundMessage& Message);
    void RecordClosedEvent(TAV_EResult Reason, bool bComplete, double Seconds);
    bool HasPresenceScope(FVellAccountId Account) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_VellAccountId, FVellConnectConnection> Connections;
    THashMap<TAV_VellAccountId, FVellConnectRetryState> RetryStates;
    THashMap<TAV_VellAccountId, FHandlerTable> MessageHandlers;
    // Attempts an account had made before its last connection completed: a connection that is dropped again at
    // once goes on from there instead of reconnecting every tick.
    THashMap<TAV_VellAccountId, uint32> AttemptsBeforeComplete;
    TSharedPointer<FInboundQueueFilterSettings> FilterSettings;
    TInboundMessageQueue<FVellConnectInboundMessage, FVellConnectQueueTraits> InboundQueue;

    FWideString Url;
    // 100-nanosecond units.
    int64 ClientHeartbeatInterval = 300000000;
    int64 ServerHeartbeatInterval = 0;
    int64 FailedConnectionDelayInterval = 50000000;
    float FailedConnectionDelayMultiplier = 2.5f;
    int64 FailedConnectionDelayMax = 1800000000;
};

// Builds the account's STOMP session: validation, then (with the account's bearer value) the WebSocket and CONNECT.
class FVellConnectStompConnectTask final : public FSdkHttpTask
{
public:
    using FCompletion = TCallable<void(FVellAccountId, const FVellConnectMessagingClient::FConnectResult&)>;

    FVellConnectStompConnectTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InAccount, FWideString InUrl,
                                 int64 InClientHeartbeat, int64 InServerHeartbeat, FCompletion&& InCompletion);
    ~FVellConnectStompConnectTask() override;

    bool RequiresNetwork() const override { return false; }
    TAV_EResult Execute() override;
    void SendRequest(const FWideString& AuthorizationValue) override;
    void Fail(TAV_EResult Code) override;
    void Cancel() override;
    void FireCompletion() override;
    TAV_EResult GetResultCode() const override;
    FWideString GetName() const override { return u"VellConnectStompConnectTask"; }

    // The CONNECT "heart-beat" value: both intervals in whole milliseconds, rounded half up, client first.
    static FWideString HeartbeatHeader(int64 ClientInterval, int64 ServerInterval);

private:
    void OnConnected();
    void OnConnectionError(const FWideString& Error);
    void Unbind();

    FVellAccountId Account;
    FWideString Url;
    int64 ClientHeartbeat = 0;
    int64 ServerHeartbeat = 0;
    bool bStarted = false;
    FVellConnectMessagingClient::FConnectResult Result;
    FStompClientPtr Client;
    uint64 ConnectedBinding = 0;
    uint64 ErrorBinding = 0;
    FCompletion Completion;
};
} // namespace Vell::Tarnwick
