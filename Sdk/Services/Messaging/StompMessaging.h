/// \file Vell::Tarnwick::FStompMessaging, the messaging channel: one STOMP session per logged-in product user that
/// reconnects by itself with a growing, jittered delay, one subscription of the user's own account destination with
/// its trusted and open handler maps and its ordered inbound queue, and typed messages sent between product users.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Net/Stomp/StompModule.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Messaging/InboundMessageQueue.h"
#include "Sdk/Services/Messaging/MessageHandlerTable.h"

class FJsonVariant;

namespace Vell::Tarnwick
{
// A typed message between product users. Payload is JSON text, carried as JSON.
struct FStompPushMessage
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId FromId;
    FProductUserId ToId;
    FWideString MessageType;
    FWideString Payload;
};

// The body {"from","to","type","payload"}, compact, payload inserted as it is.
FWideString WriteStompPushMessage(const FStompPushMessage& Message);
bool ReadStompPushMessage(const FJsonVariant& Value, FStompPushMessage& Out);

enum class EStompConnectionStatus : int32
{
    NotConnected = 0,
    Connecting = 1,
    Connected = 2,
    Lost = 3,
    LostOffline = 4,
    ConnectFailed = 5,
};

enum class EStompSubscriptionStatus : int32
{
    None = 0,
    Subscribed = 2,
    Unsubscribing = 3,
    Failed = 4,
};

struct FStompChannelSettings
{
    bool bUseSSL = true;
    FWideString Url;
    int32 ClientHeartbeatIntervalMs = 30000;
    int32 RequestedServerHeartbeatIntervalMs = 30000;
    int32 InitialRetryDelaySeconds = 5;
    int32 MaxRetryIntervalSeconds = 60;
};

// The channel's usage counts: internal operations no game calls, so they go to the first route only.
using FStompMessagingUsageMetrics = TUsageMetrics<struct FStompMessagingUsageKind, false>;

class FStompMessagingConnection : public TSharedSelf<FStompMessagingConnection>
{
public:
    using FStatusDelegate = TSingleDelegate<void(EStompConnectionStatus)>;

    FStompMessagingConnection(TWeakPointer<FVaveRazidPlatform> InPlatform, FProductUserId InUser,
                              const FStompChannelSettings& Settings);
    virtual ~FStompMessagingConnection();

    virtual void Connect();
    virtual void Send(const FWideString& Destination, const FWideString& Body);
    virtual FStompClientPtr GetClient() const { return Client; }
    virtual FStompClientPtr CreateClient(const FWideString& Authorization);
    virtual void ScheduleReconnect();

    void UpdateNetworkStatus(int32 Status);
    EStompConnectionStatus GetStatus() const { return Status; }
    float GetCurrentRetryDelay() const { return CurrentRetryDelay; }
    // Grows the current delay by half, within the initial and the largest delay, jittered by 0.8 to 1.25.
    float NextRetryDelay() const;
    bool IsClientConnected() const { return Client && Client->IsConnected(); }

    FStatusDelegate StatusDelegate;

private:
    void OnConnected();
    void OnConnectFailed(const FWideString& Error);
    void OnConnectionLost(const FWideString& Reason);
    void OnSendResult(bool bSuccess, const FWideString& Error, const FWideString& Destination);
    void ReleaseClient();

    TWeakPointer<FVaveRazidPlatform> Platform;
    FProductUserId UserId;
    FStompChannelSettings Settings;
    FStompClientPtr Client;
    // Connected, connection error (failed), closed (lost), connection error (lost).
    uint64 Bindings[4] = {};
    float CurrentRetryDelay = 0.0f;
    EStompConnectionStatus Status = EStompConnectionStatus::NotConnected;
    int32 NetworkStatus = 2;
};

struct FStompQueueTraits
{
    static bool HasValidSender(const FStompPushMessage& Message) { return Message.FromId.IsValid(); }
    static FVellAccountId RecipientAccount(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                           const FStompPushMessage& Message);
    static FAccountIdVariant Sender(const FStompPushMessage& Message)
    {
        FAccountIdVariant Variant;
        Variant.Value = decltype(Variant.Value)(Message.FromId);
        return Variant;
    }
    static const FWideString& Type(const FStompPushMessage& Message) { return Message.MessageType; }
};

class FStompMessagingSubscription : public TSharedSelf<FStompMessagingSubscription>
{
public:
    using FHandlerTable = THandlerTable<FStompPushMessage>;
    using FHandler = FHandlerTable::FHandler;

    FStompMessagingSubscription(FWideString InDestination, FProductUserId InUser,
                                TSharedPointer<FInboundQueueFilterSettings> Filter,
                                TWeakPointer<FVaveRazidPlatform> Platform, const FStompChannelSettings& Settings);
    virtual ~FStompMessagingSubscription() = default;

    virtual void Subscribe(FStompMessagingConnection& Connection);
    virtual void Unsubscribe(FStompMessagingConnection& Connection);
    virtual uint64 AddHandler(const FWideString& Pattern, const FHandler& Handler);
    virtual bool RemoveHandler(uint64 Handle);
    virtual void ResetIfSubscribed();
    virtual EStompSubscriptionStatus GetStatus() const { return Status; }

    bool HasHandlers() const { return !TrustedHandlers.IsEmpty() || !OpenHandlers.IsEmpty(); }
    int32 NumHandlers() const { return TrustedHandlers.NumHandlers() + OpenHandlers.NumHandlers(); }
    // A failed subscription goes back to None once its retry delay has passed; true when it did.
    bool ResetIfFailedAndDue(double Now);
    bool IsFailedAndDue(double Now) const { return Status == EStompSubscriptionStatus::Failed && !(Now < RetryAt); }
    const FWideString& GetDestination() const { return Destination; }
    // Frames as the STOMP client hands them.
    void OnStompMessage(const FStompMessage& Frame);

private:
    void OnSubscribeResult(bool bSuccess, const FWideString& Error);
    void OnUnsubscribeResult(bool bSuccess, const FWideString& Error);
    void Deliver(const FStompPushMessage& Message, uint64 bTrusted);
    void LogBlocked(const FStompPushMessage& Message);

    FWideString Destination;
    FProductUserId UserId;
    FHandlerTable TrustedHandlers;
    FHandlerTable OpenHandlers;
    EStompSubscriptionStatus Status = EStompSubscriptionStatus::None;
    // A SUBSCRIBE is out and unanswered: no second one for the same destination.
    bool bSubscribing = false;
    FWideString SubscriptionId;
    TInboundMessageQueue<FStompPushMessage, FStompQueueTraits> Queue;
    float InitialRetry = 5.0f;
    float MaxRetry = 60.0f;
    float FailedRetryDelay = 0.0f;
    double RetryAt = 0.0;
};

class FStompMessaging final : public virtual FSdkComponent, public TSharedSelf<FStompMessaging>
{
public:
    using FHandler = FStompMessagingSubscription::FHandler;

    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReloadConfig(); }
    FWideString GetName() const override { return u"Messaging.Stomp"; }

    bool IsUserConnected(FProductUserId User) const;
    bool SendMessage(const FStompPushMessage& Message);
    // Never fails: the handle is never 0.
    void AddMessageHandler(FProductUserId User, const FWideString& Pattern, const FHandler& Handler, uint64& OutHandle);
    // False only for handle 0; the caller's handle is set to 0.
    bool RemoveMessageHandler(uint64& Handle);
    // One handler per user kept in HandlerIds: a user's earlier handler goes first, so that a repeated login report
    // never has a push handled twice.
    void ReplaceUserMessageHandler(THashMap<TAV_ProductUserId, uint64>& HandlerIds, FProductUserId User,
                                   const FWideString& Pattern, const FHandler& Handler);
    TSharedPointer<FStompMessagingConnection> CreateUserConnection(FProductUserId User);

    void ReloadConfig();
    const FStompChannelSettings& GetSettings() const { return Settings; }
    const TSharedPointer<FInboundQueueFilterSettings>& GetBlocklistFilter() const { return BlocklistFilter; }
    // Tests: the user's connection and subscription (null when none).
    TSharedPointer<FStompMessagingConnection> FindConnection(FProductUserId User) const;
    TSharedPointer<FStompMessagingSubscription> FindSubscription(FProductUserId User) const;
    int32 NumPendingSends() const { return PendingSends.Num(); }

private:
    struct FUser
    {
        TAV_BITWISE_RELOCATABLE;
        TSharedPointer<FStompMessagingSubscription> Subscription;
        TSharedPointer<FStompMessagingConnection> Connection;
    };

    FWideString BuildAccountDestination(FProductUserId User) const;
    FUser& GetOrCreateUser(FProductUserId User);
    void FlushPendingSends();
    void HandleConnectionStatusChanged(const TWeakPointer<FStompMessagingConnection>& Connection,
                                       EStompConnectionStatus Status);
    void HandleNetworkStatusChanged(int32 Status);
    void RemoveUser(FProductUserId User);

    TWeakPointer<FVaveRazidPlatform> Platform;
    FStompChannelSettings Settings;
    bool bInitialized = false;
    THashMap<TAV_ProductUserId, FUser> Users;
    THashMap<uint64, FUser> HandleIndex;
    TArray<FStompPushMessage> PendingSends;
    TSharedPointer<FInboundQueueFilterSettings> BlocklistFilter;
    uint64 NetworkListenerHandle = 0;
};

// The access token of a product user as Connect holds it; empty when it is not valid.
FWideString GetProductUserAccessToken(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User);
// The platform account the product user logged in with through Connect; the invalid id when none.
FVellAccountId GetVellAccountIdForProductUserId(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                FProductUserId User);
} // namespace Vell::Tarnwick
