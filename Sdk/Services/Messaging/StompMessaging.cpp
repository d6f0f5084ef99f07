/// \file The messaging channel: its settings, per-user records, handlers and sends; the per-user STOMP connection
/// with its reconnect rule; the subscription with its trust rule, inbound queue and dispatch.
#include "Sdk/Services/Messaging/StompMessaging.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/AnalyticsSwitchAndBearer.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"

namespace Vell::Tarnwick
{
namespace
{
// Keeps for each product user one STOMP connection and, once a handler is added, one subscription
// to that user's account destination. An inbound frame is parsed, checked for its addressee,
// marked trusted or not and queued; the queue hands it to the handler tables or has it logged as
// blocked. Outbound messages share one list and leave when their sender is connected. A new
// connection flushes that list and subscribes, while a loss resets the subscription and leads to a
// retry. Init comes first, because it stores the platform and reads the settings. Callbacks hold
// weak pointers, so late events of a removed user do nothing.
constexpr const char16_t* Section = u"Messaging.Stomp";

void RecordSend(const TWeakPointer<FVaveRazidPlatform>& Platform, EApiUsageOutcome Outcome)
{
    RecordApiUsageIfAlive<FStompMessagingUsageMetrics>(Platform, FWideString(u"StompMessaging"),
                                                       FWideString(u"SendMessage"), Outcome);
}

// An invalid id becomes empty text, which ReadUserId turns back into the invalid id, so "no user"
// survives a write and a read.
FWideString IdText(FProductUserId User)
{
    FWideString Text;
    if (User.IsValid())
        FAccountIdRegistry::GetProductUserIdText(User.Handle, Text);
    return Text;
}

FProductUserId ReadUserId(const FWideString& Text)
{
    return Text.IsEmpty() ? FProductUserId::GetInvalid() : FProductUserId::FromString(Text);
}

// A decimal integer with optional sign and leading digits; no digits give 0.
int32 LeadingInteger(const FWideString& Text)
{
    // Stops at the first character that is not a digit: "  -7" gives -7, "12abc" gives 12 and
    // "abc" gives 0.
    const char16_t* At = *Text;
    while (*At == u' ' || *At == u'\t')
        ++At;
    bool bNegative = false;
    if (*At == u'+' || *At == u'-')
        bNegative = *At++ == u'-';
    int64 Value = 0;
    for (; *At >= u'0' && *At <= u'9'; ++At)
    {
        // Once the value reaches 2^40 further digits are skipped. The largest result is then about
        // 1.1e13, far inside int64, so a very long digit run cannot overflow before the clamp
        // below.
        if (Value < (int64(1) << 40))
            Value = Value * 10 + (*At - u'0');
    }
    Value = bNegative ? -Value : Value;
    // Saturates evenly on both sides, so the lowest result is -2147483647 and not the int32
    // minimum.
    return Value > 2147483647 ? 2147483647 : (Value < -2147483647 ? -2147483647 : int32(Value));
}

// 0 is kept because in STOMP's heart-beat header it means no heartbeats. Any other value outside
// 500 to 300000 becomes 30000 rather than the nearest bound: 499, -1 and 300001 all give 30000.
int32 ClampHeartbeat(int32 Value)
{
    return Value == 0 || (Value >= 500 && Value <= 300000) ? Value : 30000;
}
} // namespace

// Empty text is the one answer for every failure: no platform, no connect component, no login
// state, an empty token or an expiry that is not above zero. Callers therefore test only for
// emptiness.
FWideString GetProductUserAccessToken(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User)
{
    const TSharedPointer<FConnectComponent> Connect = Platform ? Platform->GetComponent<FConnectComponent>() : nullptr;
    const TOptionalValue<FConnectLoginState> Login =
        Connect ? Connect->GetLoginState(User) : TOptionalValue<FConnectLoginState>();
    // Written as a negated "greater than" so that a NaN expiry is refused as well.
    if (!Login.IsSet() || Login.GetValue().AccessToken.IsEmpty() || !(Login.GetValue().Expiry > 0.0))
        return FWideString();
    return Login.GetValue().AccessToken;
}

// Gives the invalid id when the platform or the connect component is gone or no account is linked.
// That is an ordinary outcome for a user without a Vell account, so it is logged only at the most
// detailed level.
FVellAccountId GetVellAccountIdForProductUserId(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User)
{
    const TSharedPointer<FConnectComponent> Connect = Platform ? Platform->GetComponent<FConnectComponent>() : nullptr;
    const FVellAccountId Account = Connect ? Connect->GetLinkedAccount(User) : FVellAccountId::GetInvalid();
    if (!Account.IsValid())
    {
        TAV_LOG(LogTAVMessaging, VeryVerbose,
                u"Unable to get Vell account id from product user id: %s - Vell account not found",
                *User.ToRedactedString());
    }
    return Account;
}

// The block-list question is asked for a Vell account, while a message names a product user, so
// the queue reaches the recipient through this mapping.
FVellAccountId FStompQueueTraits::RecipientAccount(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                   const FStompPushMessage& Message)
{
    return GetVellAccountIdForProductUserId(Platform, Message.ToId);
}

// ---- Body format -------------------------------------------------------------------------------------------------

FWideString WriteStompPushMessage(const FStompPushMessage& Message)
{
    // Builds one object with the members from, to, type and payload, the same four that
    // ReadStompPushMessage looks up.
    FJsonTextWriter Writer;
    Writer.StartObject();
    const auto WriteText = [&Writer](const char16_t* Key, const FWideString& Value)
    {
        Writer.WriteKey(Key, FWideString(Key).Len());
        Writer.WriteString(*Value, Value.Len());
    };
    WriteText(u"from", IdText(Message.FromId));
    WriteText(u"to", IdText(Message.ToId));
    WriteText(u"type", Message.MessageType);
    const FWideString PayloadKey(u"payload");
    // The payload is already JSON text and goes in unquoted. It must be one complete JSON value,
    // or the whole body stops being valid JSON; SendMessage checks this before a message is
    // queued.
    Writer.WriteRawValue(&PayloadKey, Message.Payload);
    Writer.EndObject();
    return Writer.TakeText();
}

// Fills Out only when the whole value was accepted; on false the caller's message is unchanged.
// Empty type text passes here and is turned away later by OnStompMessage.
bool ReadStompPushMessage(const FJsonVariant& Value, FStompPushMessage& Out)
{
    if (!Value.IsObject())
        return false;
    const FJsonVariant& Payload = Value.GetMember(u"payload");
    if (Payload.IsNull())
        return false;
    // Read into a local first, so a member that fails halfway leaves no mixture of old and new
    // fields in Out.
    FStompPushMessage Read;
    const FJsonVariant& From = Value.GetMember(u"from");
    // The sender is optional: a null "from" leaves FromId invalid. One that is present but not
    // text rejects the message.
    if (!From.IsNull())
    {
        const FWideString* Text = From.GetString();
        if (!Text)
            return false;
        Read.FromId = ReadUserId(*Text);
    }
    const FWideString* To = Value.GetMember(u"to").GetString();
    const FWideString* Type = Value.GetMember(u"type").GetString();
    if (!To || !Type)
        return false;
    Read.ToId = ReadUserId(*To);
    Read.MessageType = *Type;
    // Turned back into JSON text, so handlers receive the payload in the same form in which
    // SendMessage takes it.
    Read.Payload = Payload.ToJsonText();
    Out = std::move(Read);
    return true;
}

// ---- Connection ----------------------------------------------------------------------------------------------------

FStompMessagingConnection::FStompMessagingConnection(TWeakPointer<FVaveRazidPlatform> InPlatform, FProductUserId InUser,
                                                     const FStompChannelSettings& InSettings)
    : Platform(std::move(InPlatform)), UserId(InUser), Settings(InSettings)
{
}

FStompMessagingConnection::~FStompMessagingConnection()
{
    ReleaseClient();
}

// Unbinds before letting go of the client, because someone else may still hold it and a late event
// must not reach this connection's new state. Safe to call with no client; Connect, both failure
// paths and the destructor use it.
void FStompMessagingConnection::ReleaseClient()
{
    if (Client)
    {
        // Slot 0 is the connect success, 1 the connect error, 2 the close and 3 the error of an
        // established session. Slots 1 and 3 belong to the same event, so each needs its own
        // removal.
        Client->OnConnected().Remove(Bindings[0]);
        Client->OnConnectionError().Remove(Bindings[1]);
        Client->OnClosed().Remove(Bindings[2]);
        Client->OnConnectionError().Remove(Bindings[3]);
    }
    for (uint64& Binding : Bindings)
        Binding = 0;
    Client.Reset();
}

// Starts one attempt and returns; the outcome arrives in OnConnected or OnConnectFailed. The first
// call and each retry come through here, so token and address are checked anew every time. The
// early returns leave Status as it was.
void FStompMessagingConnection::Connect()
{
    const FWideString User = UserId.ToRedactedString();
    TAV_LOG(LogTAVMessaging, Log, u"Attempting connection to Stomp. LocalUserId=[%s] Url=[%s]", *User, u"<Redacted>");
    // Only these two states refuse a new attempt. Lost, LostOffline and ConnectFailed pass, which
    // is how a scheduled retry gets through.
    if (Status == EStompConnectionStatus::Connecting || Status == EStompConnectionStatus::Connected)
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Stomp connect call on %s when already %s. LocalUserId=[%s]", u"<Redacted>",
                Status == EStompConnectionStatus::Connecting ? u"connecting" : u"connected", *User);
        return;
    }
    // Fetched for each attempt and not stored, so a reconnect uses the token that is current then.
    const FWideString Token = GetProductUserAccessToken(Platform.Pin(), UserId);
    if (Token.IsEmpty())
    {
        TAV_LOG(LogTAVMessaging, Warning,
                u"Unable to connect to Stomp - connect access token is not currently valid. ConnectLocalUserId=[%s]",
                *User);
        return;
    }
    // The bearer token goes over TLS, or in the clear only to this machine with TLS switched off.
    const bool bAllowed =
        Settings.bUseSSL ? HasCaselessPrefix(Settings.Url, u"wss://") : IsSecureOrLoopbackSocketUrl(Settings.Url);
    if (!bAllowed)
    {
        TAV_LOG(LogTAVMessaging, Warning,
                u"Unable to connect to Stomp - the address is not a secure WebSocket address. LocalUserId=[%s]", *User);
        return;
    }
    // Drops the client of an earlier attempt with its bindings, so that only the new client can
    // report to this connection.
    ReleaseClient();
    Client = CreateClient(BuildBearerAuthorization(Token));
    // No client means the STOMP module is not running or gave none. This is treated as temporary
    // and tried again after the delay.
    if (!Client)
    {
        ScheduleReconnect();
        return;
    }
    // The client keeps these lambdas and this object keeps the client, so a strong pointer here
    // would make the two hold each other forever.
    const TWeakPointer<FStompMessagingConnection> Weak = GetWeakSelf();
    Bindings[0] = Client->OnConnected().AddLambda(
        [Weak](const FWideString&, const FWideString&, const FWideString&)
        {
            if (const auto Self = Weak.Pin())
                Self->OnConnected();
        });
    Bindings[1] = Client->OnConnectionError().AddLambda(
        [Weak](const FWideString& Error)
        {
            if (const auto Self = Weak.Pin())
                Self->OnConnectFailed(Error);
        });
    // The STOMP heart-beat header carries two millisecond values, what the client offers to send
    // and then what it wants from the server. With both at 30000 the text is "30000,30000".
    FStompHeaders Headers;
    Headers.Add(StompHeader(EStompHeader::HeartBeat),
                FWideString::Sprintf(u"%d,%d", Settings.ClientHeartbeatIntervalMs,
                                     Settings.RequestedServerHeartbeatIntervalMs));
    // Set before the call below, so that an event raised inside it finds the attempt already
    // marked and its own status is not overwritten afterwards.
    Status = EStompConnectionStatus::Connecting;
    // A second reference: if a handler runs inside Connect and releases the member, the client
    // still lives until the call returns.
    const FStompClientPtr Connecting = Client;
    Connecting->Connect(Headers);
}

FStompClientPtr FStompMessagingConnection::CreateClient(const FWideString& Authorization)
{
    FStompModule* Module = FStompModule::GetRunning();
    return Module ? Module->CreateConnection(Settings.Url, Authorization, {}) : FStompClientPtr();
}

// Runs when the client reports success, and also from OnConnectFailed once the client is released.
// In that second case only the branch without a client runs, which schedules the retry.
void FStompMessagingConnection::OnConnected()
{
    if (!Client)
    {
        ScheduleReconnect();
        return;
    }
    TAV_LOG(LogTAVMessaging, Log, u"Successfully connected to Stomp. LocalUserId=[%s]", *UserId.ToRedactedString());
    Status = EStompConnectionStatus::Connected;
    const TWeakPointer<FStompMessagingConnection> Weak = GetWeakSelf();
    // Error and close lead to the same handler. They are bound only now, so a failure before the
    // session exists counts as a failed connect and not as a loss.
    const auto Lost = [Weak](const FWideString& Reason)
    {
        if (const auto Self = Weak.Pin())
            Self->OnConnectionLost(Reason);
    };
    Bindings[3] = Client->OnConnectionError().AddLambda(Lost);
    Bindings[2] = Client->OnClosed().AddLambda(Lost);
    // Zeroing first restarts the growth: NextRetryDelay then begins again at the initial delay,
    // times the random factor. The next loss uses that value, however long earlier waits had
    // become.
    CurrentRetryDelay = 0.0f;
    CurrentRetryDelay = NextRetryDelay();
    // Told last, when status, bindings and delay are settled, because the listener sends and
    // subscribes through this connection at once.
    StatusDelegate.InvokeIfAlive(EStompConnectionStatus::Connected);
}

// Handles an error of the connect attempt, and of a live session too, since the slot 1 binding
// stays in place after the connect.
void FStompMessagingConnection::OnConnectFailed(const FWideString& Error)
{
    // Remembered now because Status is overwritten below.
    const bool bWasConnected = Status == EStompConnectionStatus::Connected;
    TAV_LOG(LogTAVMessaging, Error, u"Failed to connect to Stomp! %s", *Error);
    ReleaseClient();
    // The client is gone at this point, so this call does nothing but schedule a reconnect.
    OnConnected();
    // Replaces Connecting or Connected, so that Connect does not refuse the scheduled attempt.
    Status = EStompConnectionStatus::ConnectFailed;
    // An established session's error is also its loss; releasing the client unbound the loss handler.
    if (bWasConnected)
        OnConnectionLost(Error);
}

// Takes the session down, tells the listener and then either schedules a retry or, while offline,
// leaves that to UpdateNetworkStatus.
void FStompMessagingConnection::OnConnectionLost(const FWideString& Reason)
{
    // One loss can be reported twice, as an error and as a close. The first report wins, so the
    // listener is told once and one retry is scheduled for it.
    if (Status == EStompConnectionStatus::Lost || Status == EStompConnectionStatus::LostOffline)
        return;
    // 2 is the one network status treated as online; every other value makes the connection wait.
    const bool bOnline = NetworkStatus == 2;
    if (bOnline)
    {
        TAV_LOG(
            LogTAVMessaging, Warning,
            u"Lost connection to Stomp on '%s' (%s) - will attempt to reconnect after %.1f seconds. LocalUserId=[%s]",
            u"<Redacted>", *Reason, double(CurrentRetryDelay), *UserId.ToRedactedString());
    }
    else
    {
        TAV_LOG(LogTAVMessaging, Warning,
                u"Lost connection to Stomp on '%s' (%s) - Network is disconnected! Will attempt to reconnect when the "
                u"network connection is restored. LocalUserId=[%s]",
                u"<Redacted>", *Reason, *UserId.ToRedactedString());
    }
    // Released before the listener runs, so that it already sees a connection without a client.
    ReleaseClient();
    Status = bOnline ? EStompConnectionStatus::Lost : EStompConnectionStatus::LostOffline;
    // The listener may remove this user and with it the last reference; this one keeps the object
    // alive for the rest of the method.
    const TSharedPointer<FStompMessagingConnection> Keep = GetWeakSelf().Pin();
    StatusDelegate.InvokeIfAlive(Status);
    if (bOnline)
        ScheduleReconnect();
}

// Waits for the delay worked out earlier, then computes the following one. The delay named in the
// loss message is therefore the one used here.
void FStompMessagingConnection::ScheduleReconnect()
{
    if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
    {
        // Weak, so that a user removed during the wait is not kept alive or reconnected by the
        // timer.
        const TWeakPointer<FStompMessagingConnection> Weak = GetWeakSelf();
        Ticker->AddTimedCallable(u"StompMessaging.Reconnect", CurrentRetryDelay,
                                 TCallable<bool(float)>(
                                     [Weak](float)
                                     {
                                         if (const auto Self = Weak.Pin())
                                             Self->Connect();
                                         return false;
                                     }));
    }
    CurrentRetryDelay = NextRetryDelay();
}

// Grows the delay by half, holds it between the initial and the maximum delay and multiplies it by
// a random factor, so that many clients do not return together. With 5 and 60, before the factor:
// 0 gives 5, 10 gives 15 and 50 gives 60, since 75 is over the limit.
float FStompMessagingConnection::NextRetryDelay() const
{
    const float Initial = float(Settings.InitialRetryDelaySeconds);
    const float Max = float(Settings.MaxRetryIntervalSeconds);
    // The factor is applied after the limit, so a stored delay can exceed the maximum; the next
    // step then returns to the plain maximum.
    if (CurrentRetryDelay > Max)
        return Max;
    const float Grown = CurrentRetryDelay * 1.5f;
    const float Base = Grown < Initial ? Initial : (Grown < Max ? Grown : Max);
    return Base * FLibraryRandom::BackoffFactor();
}

// Coming online schedules a retry only for LostOffline. A connection in Lost already scheduled its
// own when the loss was reported.
void FStompMessagingConnection::UpdateNetworkStatus(int32 NewStatus)
{
    NetworkStatus = NewStatus;
    if (NewStatus == 2 && Status == EStompConnectionStatus::LostOffline)
        ScheduleReconnect();
}

void FStompMessagingConnection::Send(const FWideString& Destination, const FWideString& Body)
{
    // Without a client the message is dropped with no log line. FlushPendingSends avoids this by
    // checking the connection first.
    if (!Client)
        return;
    // The frame carries UTF-8 and content-length counts its bytes, not UTF-16 units: a body of "é"
    // is one unit but two bytes, so the header says 2.
    const TWideToUtf8Buffer Utf8(*Body, Body.Len(), 0);
    TArray<uint8> Bytes;
    Bytes.Append(reinterpret_cast<const uint8*>(Utf8.GetData()), Utf8.GetLength());
    FStompHeaders Headers;
    Headers.Add(StompHeader(EStompHeader::ContentType), FWideString(u"text/plain"));
    Headers.Add(StompHeader(EStompHeader::ContentLength), FWideString::Sprintf(u"%d", Bytes.Num()));
    const TWeakPointer<FStompMessagingConnection> Weak = GetWeakSelf();
    Client->Send(Destination, Bytes, Headers,
                 FStompReceiptDelegate::CreateLambda(
                     [Weak, Destination](bool bSuccess, const FWideString& Error)
                     {
                         if (const auto Self = Weak.Pin())
                             Self->OnSendResult(bSuccess, Error, Destination);
                     }));
}

// The receipt is only logged. A failed message is not queued again, and the caller of SendMessage
// has already been told true.
void FStompMessagingConnection::OnSendResult(bool bSuccess, const FWideString& Error, const FWideString& Destination)
{
    if (bSuccess)
    {
        TAV_LOG(LogTAVMessaging, Verbose, u"Stomp message sent successfully. LocalUserId=[%s] Topic=[%s]",
                *UserId.ToRedactedString(), *Destination);
        return;
    }
    TAV_LOG(LogTAVMessaging, Error, u"Stomp message failed. LocalUserId=[%s] Topic=[%s] Error=[%s]",
            *UserId.ToRedactedString(), *Destination, *Error);
}

// ---- Subscription --------------------------------------------------------------------------------------------------

FStompMessagingSubscription::FStompMessagingSubscription(FWideString InDestination, FProductUserId InUser,
                                                         TSharedPointer<FInboundQueueFilterSettings> Filter,
                                                         TWeakPointer<FVaveRazidPlatform> Platform,
                                                         const FStompChannelSettings& Settings)
    : Destination(std::move(InDestination)), UserId(InUser), InitialRetry(float(Settings.InitialRetryDelaySeconds)),
      MaxRetry(float(Settings.MaxRetryIntervalSeconds))
{
    // The queue's operations find the subscription through a weak pointer, bound once it is shared.
    Queue.Construct(std::move(Platform), std::move(Filter), nullptr, nullptr);
}

// Asks the server for the destination once. The answer comes to OnSubscribeResult; until then
// bSubscribing turns further calls away, so status events, new handlers and Tick may all call this
// freely.
void FStompMessagingSubscription::Subscribe(FStompMessagingConnection& Connection)
{
    const FStompClientPtr Client = Connection.GetClient();
    if (!Client || bSubscribing)
        return;
    // Bound at the first subscribe, because the constructor has no shared owner to take a weak
    // pointer from. The queue is a member of this object, so a strong pointer in its operations
    // would keep the object alive through itself.
    if (!Queue.HasOperations())
    {
        const TWeakPointer<FStompMessagingSubscription> Weak = GetWeakSelf();
        Queue.SetOperations(
            [Weak](const FStompPushMessage& Message, uint64 bTrusted)
            {
                if (const auto Self = Weak.Pin())
                    Self->Deliver(Message, bTrusted);
            },
            [Weak](const FStompPushMessage& Message)
            {
                if (const auto Self = Weak.Pin())
                    Self->LogBlocked(Message);
            });
    }
    FStompHeaders Headers;
    Headers.Add(FInternedName::FromWideCString(u"x-vell-allow-p2p"), FWideString(u"true"));
    const TWeakPointer<FStompMessagingSubscription> Weak = GetWeakSelf();
    // Set before the request, so that a receipt arriving inside the call can clear it.
    bSubscribing = true;
    SubscriptionId = Client->Subscribe(Destination, Headers,
                                       FStompSubscriptionDelegate::CreateLambda(
                                           [Weak](const FStompMessage& Frame)
                                           {
                                               if (const auto Self = Weak.Pin())
                                                   Self->OnStompMessage(Frame);
                                           }),
                                       FStompReceiptDelegate::CreateLambda(
                                           [Weak](bool bSuccess, const FWideString& Error)
                                           {
                                               if (const auto Self = Weak.Pin())
                                                   Self->OnSubscribeResult(bSuccess, Error);
                                           }));
}

// The receipt of a SUBSCRIBE. Success clears the retry delay; failure forgets the id and sets the
// time from which Tick may try again.
void FStompMessagingSubscription::OnSubscribeResult(bool bSuccess, const FWideString& Error)
{
    bSubscribing = false;
    if (bSuccess)
    {
        TAV_LOG(LogTAVMessaging, Verbose, u"Stomp subscribed to topic %s", *Destination);
        Status = EStompSubscriptionStatus::Subscribed;
        FailedRetryDelay = 0.0f;
        return;
    }
    TAV_LOG(LogTAVMessaging, Log, u"Stomp subscription failed: %s", *Error);
    Status = EStompSubscriptionStatus::Failed;
    SubscriptionId.Empty();
    // The handlers stay; the subscription is tried again after a growing delay.
    FailedRetryDelay = FailedRetryDelay <= 0.0f
                           ? InitialRetry
                           : (FailedRetryDelay * 1.5f < MaxRetry ? FailedRetryDelay * 1.5f : MaxRetry);
    // Uses the clock that Tick reads. With an initial delay of 5 and a maximum of 60, failures in
    // a row wait 5, 7.5, 11.25 seconds and so on up to 60, with no random factor.
    RetryAt = FPlatformClockSeam::Seconds() + double(FailedRetryDelay);
}

// Moves a failed subscription back to None once its time has come. It sends nothing: Tick
// subscribes right away if connected, and otherwise the next Connected event does, as it picks up
// those in None.
bool FStompMessagingSubscription::ResetIfFailedAndDue(double Now)
{
    if (Status != EStompSubscriptionStatus::Failed || Now < RetryAt)
        return false;
    Status = EStompSubscriptionStatus::None;
    return true;
}

// Needs a confirmed subscription, its id and a client; anything else is logged and ignored. The
// status stays Unsubscribing until the receipt.
void FStompMessagingSubscription::Unsubscribe(FStompMessagingConnection& Connection)
{
    const FStompClientPtr Client = Connection.GetClient();
    if (SubscriptionId.IsEmpty() || Status != EStompSubscriptionStatus::Subscribed || !Client)
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Invalid call to unsubscribe");
        return;
    }
    const TWeakPointer<FStompMessagingSubscription> Weak = GetWeakSelf();
    // Passes a copy of the id, because the receipt handler empties the member.
    Client->Unsubscribe(FWideString(SubscriptionId), FStompReceiptDelegate::CreateLambda(
                                                         [Weak](bool bSuccess, const FWideString& Error)
                                                         {
                                                             if (const auto Self = Weak.Pin())
                                                                 Self->OnUnsubscribeResult(bSuccess, Error);
                                                         }));
    Status = EStompSubscriptionStatus::Unsubscribing;
}

// Either result ends in None without an id, so a handler added later leads to a new SUBSCRIBE even
// when the server refused this request.
void FStompMessagingSubscription::OnUnsubscribeResult(bool bSuccess, const FWideString& Error)
{
    if (bSuccess)
    {
        // Logged before the id is emptied below.
        TAV_LOG(LogTAVMessaging, Verbose, u"Stomp subscription %s unsubscribed from topic %s", *SubscriptionId,
                *Destination);
    }
    else
    {
        TAV_LOG(LogTAVMessaging, Log, u"Failed to unsubscribe from topic %s: %s", *Destination, *Error);
    }
    Status = EStompSubscriptionStatus::None;
    SubscriptionId.Empty();
}

// The server's subscription ended with the connection, so the old id is useless. None makes the
// next Connected event subscribe again, while a Failed subscription keeps its own retry time.
void FStompMessagingSubscription::ResetIfSubscribed()
{
    if (Status == EStompSubscriptionStatus::Subscribed)
    {
        Status = EStompSubscriptionStatus::None;
        SubscriptionId.Empty();
    }
}

// Sorts the handler into one of two tables by its pattern, which is matched here as if it were a
// type. "com.vaverazid.p2p.invite" and "com.vaverazid.p2p.*" go to the open table. "*" and
// "com.vaverazid.*" match neither prefix and go to the trusted one, so a broad pattern sees
// trusted messages only.
uint64 FStompMessagingSubscription::AddHandler(const FWideString& Pattern, const FHandler& Handler)
{
    const bool bOpen = MatchesMessageTypePattern(Pattern, u"com.vaverazid.p2p.*") ||
                       MatchesMessageTypePattern(Pattern, u"com.vaverazid.notifications.*");
    return (bOpen ? OpenHandlers : TrustedHandlers).Add(Pattern, Handler);
}

// Handles are unique across the library, so at most one table holds this one and the second is
// searched only when the first has no match.
bool FStompMessagingSubscription::RemoveHandler(uint64 Handle)
{
    return TrustedHandlers.Remove(Handle) || OpenHandlers.Remove(Handle);
}

// Takes a frame through its checks in order: readable body, type, payload, addressee. The first
// failure logs and drops it; what remains goes to the queue, so handlers do not run inside this
// call.
void FStompMessagingSubscription::OnStompMessage(const FStompMessage& Frame)
{
    const FWideString Body = Frame.GetBodyAsString();
    FJsonVariant Value;
    FStompPushMessage Message;
    if (Body.IsEmpty() || !FJsonVariant::ParseWideText(Body, Value) || !ReadStompPushMessage(Value, Message))
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Stomp message error: parsing failed");
        return;
    }
    if (Message.MessageType.IsEmpty())
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Stomp message error: missing type");
        return;
    }
    if (Message.Payload.IsEmpty())
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Stomp message error: missing payload");
        return;
    }
    // Only what is addressed to this subscription's own user reaches its handlers.
    if (!(Message.ToId == UserId))
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Stomp message error: addressed to another user. LocalUserId=[%s] ToId=[%s]",
                *UserId.ToRedactedString(), *Message.ToId.ToRedactedString());
        return;
    }
    // Trust comes from the frame's header and not from the body. A missing header or any other
    // value means untrusted.
    const FWideString* Source = Frame.GetHeaders().Find(FInternedName::FromWideCString(u"x-vell-source"));
    const bool bTrusted = Source && Source->EqualsIgnoreCase(u"trusted");
    // A checked type from another player must name its sender; one that does not counts as blocked.
    const bool bPresetBlocked = !bTrusted && !Message.FromId.IsValid() && Queue.IsFilteredType(Message.MessageType);
    // The queue's context number carries the trust flag, 1 or 0, and comes back as bTrusted in
    // Deliver.
    Queue.Enqueue(std::move(Message), bTrusted ? 1 : 0, bPresetBlocked);
}

void FStompMessagingSubscription::LogBlocked(const FStompPushMessage& Message)
{
    TAV_LOG(LogTAVMessaging, Log,
            u"Blocked incoming message from user on blocklist. ToId=[%s] FromId=[%s] MessageType=[%s]",
            *Message.ToId.ToRedactedString(), *Message.FromId.ToRedactedString(), *Message.MessageType);
}

// A trusted message goes to the trusted table and then to the open one, an untrusted one to the
// open table alone. This is where the split made by AddHandler takes effect.
void FStompMessagingSubscription::Deliver(const FStompPushMessage& Message, uint64 bTrusted)
{
    // A handler may remove the user and so the last reference to this subscription; without this
    // one the second dispatch could read freed memory.
    const TSharedPointer<FStompMessagingSubscription> Keep = GetWeakSelf().Pin();
    if (bTrusted)
        TrustedHandlers.Dispatch(Message.MessageType, Message);
    OpenHandlers.Dispatch(Message.MessageType, Message);
}

// ---- Channel -------------------------------------------------------------------------------------------------------

bool FStompMessaging::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FStompMessaging::Init");
    // Returns false on a second call or when the configuration switches STOMP off. In the latter
    // case bInitialized stays false, so Init may be called again.
    FModuleRegistry::Get().LoadModule(u"Stomp");
    if (bInitialized)
    {
        TAV_LOG(LogTAVMessaging, Log, u"Attempted to initialize Stomp Messaging multiple times.");
        return false;
    }
    FWideString Enabled;
    // Only an explicit false disables the channel; a missing key or missing configuration counts
    // as enabled.
    if (GConfig && GConfig->GetString(u"Stomp", u"bEnabled", Enabled, GDefaultConfigFile) &&
        !WideStringToBoolean(*Enabled))
    {
        TAV_LOG(LogTAVMessaging, Log, u"Failed to initialize Stomp Messaging due to Disabled Stomp Module.");
        return false;
    }
    // Filter and platform must both be in place before ReloadConfig, which writes the block-list
    // settings into the one and takes the ids for the address from the other.
    BlocklistFilter = MakeShared<FInboundQueueFilterSettings>();
    bInitialized = true;
    Platform = InPlatform;
    ReloadConfig();
    // The platform keeps this listener until Shutdown removes it; the weak pointer stops it from
    // keeping the channel alive.
    const TWeakPointer<FStompMessaging> Weak = GetWeakSelf();
    if (InPlatform)
        NetworkListenerHandle = InPlatform->AddNetworkStatusListener(TCallable<void(int32, int32)>(
            [Weak](int32, int32 Current)
            {
                if (const auto Self = Weak.Pin())
                    Self->HandleNetworkStatusChanged(Current);
            }));
    return true;
}

void FStompMessaging::ReloadConfig()
{
    // TLS and address fall back to their strict defaults before every read: a missing bUseSSL
    // means on, and a missing Url leaves no address, which Connect refuses. The numbers keep their
    // current value when their key is absent.
    Settings.bUseSSL = true;
    Settings.Url.Empty();
    if (!GConfig)
        return;
    // One buffer serves all keys, so each value has to be used before the next Read.
    FWideString Text;
    const auto Read = [&Text](const char16_t* Key)
    { return GConfig->GetString(Section, Key, Text, GDefaultConfigFile); };
    if (Read(u"bUseSSL"))
        Settings.bUseSSL = WideStringToBoolean(*Text);
    if (Read(u"ClientHeartbeatIntervalMs"))
        Settings.ClientHeartbeatIntervalMs = LeadingInteger(Text);
    if (Read(u"RequestedServerHeartbeatIntervalMs"))
        Settings.RequestedServerHeartbeatIntervalMs = LeadingInteger(Text);
    if (Read(u"InitialRetryDelaySeconds"))
        Settings.InitialRetryDelaySeconds = LeadingInteger(Text);
    if (Read(u"MaxRetryIntervalSeconds"))
        Settings.MaxRetryIntervalSeconds = LeadingInteger(Text);
    if (Read(u"Url"))
    {
        if (Text.IsEmpty())
        {
            TAV_LOG(LogTAVMessaging, Verbose, u"Stomp: Empty URL Specified!");
        }
        else if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        {
            Text.ReplaceAllInPlace(u"`sandboxid`", *Pinned->GetSandboxId(), ESearchCase::IgnoreCase);
            Text.ReplaceAllInPlace(u"`deploymentid`", *Pinned->GetDeploymentId(), ESearchCase::IgnoreCase);
            Settings.Url = Text;
        }
    }
    // Checked after all reads, so values kept from before pass the same limits as new ones.
    Settings.ClientHeartbeatIntervalMs = ClampHeartbeat(Settings.ClientHeartbeatIntervalMs);
    Settings.RequestedServerHeartbeatIntervalMs = ClampHeartbeat(Settings.RequestedServerHeartbeatIntervalMs);
    // A retry value outside 1 to 3600 seconds becomes the default and not the nearest limit: 0
    // gives 5 here, and 7200 gives 60 for the maximum below.
    if (Settings.InitialRetryDelaySeconds < 1 || Settings.InitialRetryDelaySeconds > 3600)
        Settings.InitialRetryDelaySeconds = 5;
    if (Settings.MaxRetryIntervalSeconds < 1 || Settings.MaxRetryIntervalSeconds > 3600)
        Settings.MaxRetryIntervalSeconds = 60;
    if (!BlocklistFilter)
        return;
    if (Read(u"bDropMessagesIfUnknownBlocklistStatus"))
        BlocklistFilter->bDropMessagesIfUnknownBlocklistStatus = WideStringToBoolean(*Text);
    // Changed in place, not replaced by a new object, because the queues of existing subscriptions
    // share it and so follow the new list.
    BlocklistFilter->BlocklistMessageTypeFilters.Empty();
    TArray<FWideString> Filters;
    GConfig->GetArray(Section, u"BlocklistMessageTypeFilters", Filters, GDefaultConfigFile);
    for (FWideString& Filter : Filters)
    {
        // An empty filter is skipped, since it would equal an empty type.
        if (!Filter.IsEmpty())
            BlocklistFilter->BlocklistMessageTypeFilters.Add(std::move(Filter));
    }
}

void FStompMessaging::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FStompMessaging::Shutdown");
    if (!bInitialized)
        return;
    // Must come before the platform pointer is dropped, as the removal goes through it.
    if (NetworkListenerHandle != 0)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            Pinned->RemoveNetworkStatusListener(NetworkListenerHandle);
    }
    Platform.Reset();
    bInitialized = false;
}

void FStompMessaging::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FStompMessaging::Tick");
    const double Now = FPlatformClockSeam::Seconds();
    // Nothing due: the walk below would change nothing, so a quiet frame makes no copy of the keys.
    bool bAnyDue = false;
    for (const auto& Pair : Users)
        bAnyDue = bAnyDue || (Pair.Value.Subscription && Pair.Value.Subscription->IsFailedAndDue(Now));
    if (!bAnyDue)
        return;
    // Subscribing can run callbacks that add or remove users, so the loop walks a copy of the keys
    // and looks each record up again.
    TArray<TAV_ProductUserId> Keys;
    for (const auto& Pair : Users)
        Keys.Add(Pair.Key);
    for (const TAV_ProductUserId Key : Keys)
    {
        const FUser* Record = Users.Find(Key);
        // The order of the tests matters: the reset happens even while disconnected, which leaves
        // the subscription in None for the next Connected event.
        if (Record && Record->Subscription && Record->Subscription->ResetIfFailedAndDue(Now) &&
            Record->Connection->IsClientConnected())
        {
            // The copy shares both objects and keeps them alive, even if the map changes during
            // the call.
            const FUser Copy = *Record;
            Copy.Subscription->Subscribe(*Copy.Connection);
        }
    }
}

// Used for a user's own subscription and for the recipient of a send, so a message sent to a user
// lands on the destination that user listens to. Deployment "d1" and user "abc" give
// "/d1/account/abc".
FWideString FStompMessaging::BuildAccountDestination(FProductUserId User) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return FWideString::Sprintf(u"/%s/account/%s", Pinned ? *Pinned->GetDeploymentId() : u"", *IdText(User));
}

TSharedPointer<FStompMessagingConnection> FStompMessaging::CreateUserConnection(FProductUserId User)
{
    return MakeShared<FStompMessagingConnection>(Platform, User, Settings);
}

// Returns a reference into the map, which holds only until the map changes; callers that go on to
// connect or subscribe first copy what they need. Without a current token the record is still
// made, and the login handler connects it later.
FStompMessaging::FUser& FStompMessaging::GetOrCreateUser(FProductUserId User)
{
    if (FUser* Found = Users.Find(User.Handle))
        return *Found;
    FUser Record;
    Record.Connection = CreateUserConnection(User);
    if (!GetProductUserAccessToken(Platform.Pin(), User).IsEmpty())
        Record.Connection->Connect();
    const TWeakPointer<FStompMessaging> Weak = GetWeakSelf();
    // The connection owns this delegate, so a strong pointer to the connection would be a cycle.
    // The weak one also tells the handler which connection reported.
    const TWeakPointer<FStompMessagingConnection> WeakConnection(Record.Connection);
    Record.Connection->StatusDelegate = FStompMessagingConnection::FStatusDelegate::CreateLambda(
        [Weak, WeakConnection](EStompConnectionStatus Status)
        {
            if (const auto Self = Weak.Pin())
                Self->HandleConnectionStatusChanged(WeakConnection, Status);
        });
    Users.Add(User.Handle, Record);
    return *Users.Find(User.Handle);
}

// Keeps at most one handler per user in the caller's map. The older one is removed first, so the
// two are never registered together.
void FStompMessaging::ReplaceUserMessageHandler(THashMap<TAV_ProductUserId, uint64>& HandlerIds, FProductUserId User,
                                                const FWideString& Pattern, const FHandler& Handler)
{
    if (uint64* Older = HandlerIds.Find(User.Handle))
    {
        // A copy, because RemoveMessageHandler sets its argument to zero and would otherwise write
        // into the map's entry.
        uint64 Removing = *Older;
        RemoveMessageHandler(Removing);
    }
    uint64 Handle = 0;
    AddMessageHandler(User, Pattern, Handler, Handle);
    if (Handle != 0)
        HandlerIds.Add(User.Handle, Handle);
}

void FStompMessaging::AddMessageHandler(FProductUserId User, const FWideString& Pattern, const FHandler& Handler,
                                        uint64& OutHandle)
{
    FUser& Record = GetOrCreateUser(User);
    // The subscription is made with the first handler; a user who only sends has a connection
    // alone.
    if (!Record.Subscription)
        Record.Subscription = MakeShared<FStompMessagingSubscription>(BuildAccountDestination(User), User,
                                                                      BlocklistFilter, Platform, Settings);
    const uint64 Handle = Record.Subscription->AddHandler(Pattern, Handler);
    // The index keeps its own copy of the record, sharing the same objects, so removal by handle
    // needs no user id. The copy also stays valid if subscribing changes the user map.
    const FUser Copy = Record;
    HandleIndex.Remove(Handle);
    HandleIndex.Add(Handle, Copy);
    // One SUBSCRIBE per destination: only a subscription that has none asks.
    if (Copy.Connection->IsClientConnected() && Copy.Subscription->GetStatus() == EStompSubscriptionStatus::None)
        Copy.Subscription->Subscribe(*Copy.Connection);
    OutHandle = Handle;
}

bool FStompMessaging::RemoveMessageHandler(uint64& Handle)
{
    // 0 stands for "no handler" and is the only input that gives false. An unknown handle, such as
    // one dropped together with its user, still gives true and is zeroed.
    if (Handle == 0)
        return false;
    if (const FUser* Entry = HandleIndex.Find(Handle))
    {
        // Held by value, because the index entry is removed below while the subscription is still
        // in use.
        const FUser Copy = *Entry;
        if (Copy.Subscription && Copy.Subscription->RemoveHandler(Handle))
        {
            // The last handler takes the server's subscription with it; as long as one remains in
            // either table, it stays.
            if (!Copy.Subscription->HasHandlers())
                Copy.Subscription->Unsubscribe(*Copy.Connection);
            HandleIndex.Remove(Handle);
        }
    }
    Handle = 0;
    return true;
}

bool FStompMessaging::IsUserConnected(FProductUserId User) const
{
    const FUser* Record = Users.Find(User.Handle);
    return Record && Record->Connection && Record->Connection->IsClientConnected();
}

bool FStompMessaging::SendMessage(const FStompPushMessage& Message)
{
    // The first failed check names the problem. Nothing is queued then, and the call counts as
    // invalid usage.
    const char16_t* Problem = nullptr;
    FJsonVariant Parsed;
    if (!Message.FromId.IsValid())
        Problem = u"Attempted to send Stomp Message with invalid FromId.";
    else if (!Message.ToId.IsValid())
        Problem = u"Attempted to send Stomp Message with invalid ToId.";
    else if (Message.MessageType.IsEmpty())
        Problem = u"Attempted to send Stomp Message with an empty Message Type.";
    else if (Message.Payload.IsEmpty())
        Problem = u"Attempted to send Stomp Message with an empty Message Body.";
    else if (!FJsonVariant::ParseWideText(Message.Payload, Parsed))
        // Caller text goes into the body as it is: only one whole JSON value can add no members of its own.
        Problem = u"Attempted to send Stomp Message with a Message Body that is not one JSON value.";
    else if (!IsUserConnected(Message.FromId))
        Problem = u"Attempted to send Stomp Message with before connection was ready.";
    if (Problem)
    {
        RecordSend(Platform, EApiUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVMessaging, Warning, u"%s", Problem);
        return false;
    }
    // Queued and flushed in one step. True means the message was accepted; whether the server took
    // it is known only from the later receipt.
    PendingSends.Add(Message);
    FlushPendingSends();
    return true;
}

// Walks the shared list once. With A connected and B offline, the list A, B, A sends both messages
// of A and leaves B's in place, so each sender's order is kept.
void FStompMessaging::FlushPendingSends()
{
    int32 Index = 0;
    while (Index < PendingSends.Num())
    {
        const FStompPushMessage& Message = PendingSends[Index];
        const FUser* Record = Users.Find(Message.FromId.Handle);
        // The sender logged out while the message waited, so no connection can carry it any more
        // and it is dropped as a failure.
        if (!Record)
        {
            RecordSend(Platform, EApiUsageOutcome::Failure);
            TAV_LOG(LogTAVMessaging, Warning, u"Stomp: connection for %s removed before message could be sent",
                    *Message.FromId.ToRedactedString());
            PendingSends.RemoveAt(Index);
            continue;
        }
        if (!Record->Connection->IsClientConnected())
        {
            // The index advances only past a message that has to wait; after a removal the next
            // message already sits at the same index.
            ++Index;
            continue;
        }
        RecordSend(Platform, EApiUsageOutcome::Success);
        // Connection, body and destination are taken before the removal, because Message refers to
        // the element that is about to go.
        const TSharedPointer<FStompMessagingConnection> Connection = Record->Connection;
        const FWideString Body = WriteStompPushMessage(Message);
        const FWideString Destination = BuildAccountDestination(Message.ToId);
        // Removed before sending, so that a flush started from within Send cannot send it twice.
        PendingSends.RemoveAt(Index);
        Connection->Send(Destination, Body);
    }
}

void FStompMessaging::HandleConnectionStatusChanged(const TWeakPointer<FStompMessagingConnection>& WeakConnection,
                                                    EStompConnectionStatus Status)
{
    const TSharedPointer<FStompMessagingConnection> Connection = WeakConnection.Pin();
    if (!Connection)
        return;
    // Collected first, because subscribing below can change the user map during the walk.
    TArray<TSharedPointer<FStompMessagingSubscription>> Mine;
    for (const auto& Pair : Users)
    {
        if (Pair.Value.Connection == Connection && Pair.Value.Subscription)
            Mine.Add(Pair.Value.Subscription);
    }
    switch (Status)
    {
    case EStompConnectionStatus::Connected:
        FlushPendingSends();
        for (const auto& Subscription : Mine)
        {
            // Skips a subscription that is Failed, since Tick retries it at its own time, or one
            // still waiting for its unsubscribe receipt.
            if (Subscription->GetStatus() == EStompSubscriptionStatus::None)
                Subscription->Subscribe(*Connection);
        }
        break;
    case EStompConnectionStatus::Lost:
    case EStompConnectionStatus::LostOffline:
    case EStompConnectionStatus::ConnectFailed:
        // The connection schedules its own retry; here the subscriptions only become ready for the
        // next Connected event.
        for (const auto& Subscription : Mine)
            Subscription->ResetIfSubscribed();
        break;
    default:
        TAV_LOG(LogTAVMessaging, Error, u"Stomp: unknown connection status!");
        break;
    }
}

void FStompMessaging::RemoveUser(FProductUserId User)
{
    const FUser* Record = Users.Find(User.Handle);
    if (!Record)
        return;
    // The index entries go first: each holds a copy of the record and would keep connection and
    // subscription alive after logout.
    if (Record->Subscription)
    {
        // The handles are gathered before any removal, as the index must not change while it is
        // being walked.
        TArray<uint64> Handles;
        for (const auto& Pair : HandleIndex)
        {
            if (Pair.Value.Subscription == Record->Subscription)
                Handles.Add(Pair.Key);
        }
        for (const uint64 Handle : Handles)
            HandleIndex.Remove(Handle);
    }
    // Messages of this user still waiting are dropped by the next flush, which no longer finds the
    // record.
    Users.Remove(User.Handle);
}

// Status 2 creates or starts the user's record and 0 removes it; other values change nothing.
void FStompMessaging::HandleConnectLoginStatusChanged(FProductUserId User, int32, int32 Current)
{
    if (Current == 2)
    {
        // Read before the record is created: a new record has just tried to connect by itself and
        // must not be started a second time.
        const bool bKnown = Users.Contains(User.Handle);
        FUser& Record = GetOrCreateUser(User);
        // A record made while the token was not valid starts once its user logs in again.
        if (bKnown && Record.Connection->GetStatus() == EStompConnectionStatus::NotConnected)
        {
            // Held by a shared pointer, because events raised during the connect may remove the
            // record that Record refers to.
            const TSharedPointer<FStompMessagingConnection> Connection = Record.Connection;
            Connection->Connect();
        }
    }
    else if (Current == 0)
    {
        RemoveUser(User);
    }
}

void FStompMessaging::HandleNetworkStatusChanged(int32 Status)
{
    // A snapshot, so that the calls below do not depend on the user map staying unchanged.
    TArray<TSharedPointer<FStompMessagingConnection>> Connections;
    for (const auto& Pair : Users)
        Connections.Add(Pair.Value.Connection);
    for (const auto& Connection : Connections)
        Connection->UpdateNetworkStatus(Status);
}

TSharedPointer<FStompMessagingConnection> FStompMessaging::FindConnection(FProductUserId User) const
{
    const FUser* Record = Users.Find(User.Handle);
    return Record ? Record->Connection : nullptr;
}

TSharedPointer<FStompMessagingSubscription> FStompMessaging::FindSubscription(FProductUserId User) const
{
    const FUser* Record = Users.Find(User.Handle);
    return Record ? Record->Subscription : nullptr;
}
} // namespace Vell::Tarnwick
