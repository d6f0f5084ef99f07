/// \file The push connection: configuration, login changes, the connect task, the subscription and its envelopes,
/// ERROR and close frames, reconnection with back-off, connection ids, the usage metric and the close event.
#include "Sdk/Services/Messaging/VellConnectMessagingClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Text/MiscUtilities.h"
#include "Net/Http/HttpRetryRequest.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Auth/AuthScopes.h"

#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
// Keeps a STOMP push session going for each account that logs in with the presence scope. A login
// or a due retry queues a connect task, whose completion registers the client and subscribes to
// the account's destination. The session counts as complete only once the connected envelope
// arrives there. RetryStates holds accounts still waiting for a complete connection, Connections
// holds the registered clients, and AttemptsBeforeComplete carries the failure count past a
// completion so that the back-off can resume. Envelopes then pass through the inbound queue to the
// account's handlers.
constexpr const char16_t* Section = u"Messaging.VellConnect";
constexpr const char16_t* ConnectedType = u"core.connect.v1.connected";
constexpr int32 PresenceScope = 4;

// The event of a closed push connection: the standard route only.
class FVellConnectConnectionClosedEvent final : public FAnalyticsEventComponent
{
public:
    FVellConnectConnectionClosedEvent() : FAnalyticsEventComponent(u"VellConnectConnectionClosed", 3) {}
    bool SendsToAllRoutes() const override { return false; }
};

// NextAttemptTime and ConnectStartTime are both taken from this clock, so they may be compared
// with it and subtracted from it. A time from another clock must not be mixed in.
double Now()
{
    return FPlatformClockSeam::Seconds();
}

// Out is written only on success, and a member that is not a string counts as a failure.
bool ReadString(const FJsonVariant& Object, const char16_t* Name, FWideString& Out)
{
    const FWideString* Text = Object.GetMember(Name).GetString();
    if (!Text)
        return false;
    Out = *Text;
    return true;
}

// A number, or a boolean read as 1 or 0.
bool ReadNumberOrBool(const FJsonVariant& Value, FJsonNumber& Out)
{
    if (Value.GetKind() == EJsonValueKind::Bool)
    {
        bool bValue = false;
        Value.TryGetBool(bValue);
        Out = FJsonNumber::FromInt64(bValue ? 1 : 0);
        return true;
    }
    const FJsonNumber* Number = Value.GetNumber();
    if (!Number)
        return false;
    Out = *Number;
    return true;
}

// From 0 to 2^64: within 1e-8 of an integer it is that integer, any other fraction is cut toward zero.
bool ReadTimestamp(const FJsonVariant& Value, uint64& Out)
{
    FJsonNumber Number;
    if (!ReadNumberOrBool(Value, Number))
        return false;
    if (Number.Kind == EJsonNumberKind::Int64)
    {
        // A negative integer still lands in Out as a wrapped value, so callers must look at the
        // return value first.
        Out = uint64(Number.Int64Value);
        return Number.Int64Value >= 0;
    }
    if (Number.Kind == EJsonNumberKind::UInt64)
    {
        Out = Number.UInt64Value;
        return true;
    }
    double Double = Number.DoubleValue;
    // The negated comparison also turns away NaN, for which every ordered comparison is false.
    // 2^64 itself is let through here and capped below.
    if (!(Double >= 0.0) || Double > 18446744073709551616.0)
        return false;
    // Snapping comes before the cut, so that a rounding error does not cost a whole unit:
    // 2.999999999 becomes 3, while 2.5 is too far from an integer and is cut to 2.
    const double Nearest = std::round(Double);
    if (std::fabs(Double - Nearest) <= 1e-8)
        Double = Nearest;
    // Casting a double of 2^64 to uint64 is undefined, so that value becomes the largest uint64.
    // The literal itself rounds to 2^64 as a double, so no smaller double is capped.
    Out = Double >= 18446744073709551615.0 ? ~uint64(0) : uint64(Double);
    return true;
}

// Within the 32-bit signed range, the fraction cut toward zero.
bool ReadStatusCode(const FJsonVariant& Value, int32& Out)
{
    FJsonNumber Number;
    if (!ReadNumberOrBool(Value, Number))
        return false;
    const double Double = Number.Kind == EJsonNumberKind::Int64    ? double(Number.Int64Value)
                          : Number.Kind == EJsonNumberKind::UInt64 ? double(Number.UInt64Value)
                                                                   : Number.DoubleValue;
    const double Cut = std::trunc(Double);
    // The range is tested after the cut, so 2147483647.9 passes as 2147483647 and 2147483648
    // fails. NaN fails too, which keeps the cast below defined.
    if (!(Cut >= -2147483648.0 && Cut <= 2147483647.0))
        return false;
    Out = int32(Cut);
    return true;
}

// 100-nanosecond units from an integer count of Unit units.
int64 Span(int32 Count, int64 Unit)
{
    // Widened before the multiplication: 300 seconds at 10000000 units each is 3000000000, which
    // does not fit in 32 bits.
    return int64(Count) * Unit;
}
} // namespace

bool ReadVellConnectMessage(const FJsonVariant& Value, FVellConnectMessage& Out)
{
    if (!Value.IsObject())
        return false;
    // Filled aside and moved at the end, so Out keeps its old content when a required member is
    // missing or has the wrong type.
    FVellConnectMessage Read;
    if (!ReadString(Value, u"correlationId", Read.CorrelationId) ||
        !ReadString(Value, u"connectionId", Read.ConnectionId) || !ReadString(Value, u"type", Read.Type) ||
        !ReadTimestamp(Value.GetMember(u"timestamp"), Read.Timestamp))
        return false;
    // The payload is kept as JSON text and is not checked, so its kind never rejects the envelope.
    Read.Payload = Value.GetMember(u"payload").ToJsonText();
    Out = std::move(Read);
    return true;
}

// Reads the JSON body that both ERROR frames and connection errors may carry. Unlike in the
// message envelope, the timestamp is a string here. A false return is an ordinary case: both
// callers then fall back to TAV_UnexpectedError.
bool ReadVellConnectError(const FWideString& Text, FVellConnectError& Out)
{
    FJsonVariant Value;
    if (Text.IsEmpty() || !FJsonVariant::ParseWideText(Text, Value) || !Value.IsObject())
        return false;
    FVellConnectError Read;
    if (!ReadString(Value, u"correlationId", Read.CorrelationId) || !ReadString(Value, u"timestamp", Read.Timestamp) ||
        !ReadStatusCode(Value.GetMember(u"statusCode"), Read.StatusCode) ||
        !ReadString(Value, u"message", Read.Message) || !ReadString(Value, u"type", Read.Type))
        return false;
    Out = std::move(Read);
    return true;
}

// Codes outside 4000 to 4005 give TAV_UnexpectedError, the same result the callers use for a body
// they cannot parse, so the two cases look alike further on.
TAV_EResult VellConnectStatusToResult(int32 StatusCode)
{
    switch (StatusCode)
    {
    case 4000:
        return TAV_InvalidRequest;
    case 4001:
        return TAV_InvalidAuth;
    case 4002:
    case 4005:
        return TAV_InvalidParameters;
    case 4003:
        return TAV_ServiceFailure;
    case 4004:
        return TAV_TimedOut;
    default:
        return TAV_UnexpectedError;
    }
}

// ---- Component ----------------------------------------------------------------------------------------------------

bool FVellConnectMessagingClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FVellConnectMessagingClient::Init");
    // Refuses a second Init while the first platform is still alive. Shutdown resets the pointer,
    // which opens the way for a new Init.
    if (Platform.Pin())
        return false;
    Platform = InPlatform;
    if (FModuleRegistry::Get().LoadModule(u"Stomp") == nullptr)
        return false;
    // Created before the queue, which shares this object. ReadConfiguration must go on changing it
    // in place, since replacing it would leave the queue with the old settings.
    FilterSettings = MakeShared<FInboundQueueFilterSettings>();
    // The queue's callbacks hold a weak pointer, so they neither keep the client alive nor run on
    // it once it is gone.
    const TWeakPointer<FVellConnectMessagingClient> Weak = GetWeakSelf();
    InboundQueue.Construct(
        Platform, FilterSettings,
        [Weak](const FVellConnectInboundMessage& Message, uint64)
        {
            if (const auto Self = Weak.Pin())
                Self->Deliver(Message);
        },
        [Weak](const FVellConnectInboundMessage& Message)
        {
            if (const auto Self = Weak.Pin())
                Self->LogBlocked(Message);
        });
    ReadConfiguration();
    return true;
}

void FVellConnectMessagingClient::ReadConfiguration()
{
    if (!GConfig)
        return;
    FWideString Text;
    // Url is overwritten only when the key is found, so an earlier value survives a read without
    // it. The intervals below fall back to their defaults instead.
    if (GConfig->GetString(Section, u"Url", Text, GDefaultConfigFile))
        Url = Text;
    int32 Value = 0;
    // Intervals are held in 100-nanosecond units, 10000 to a millisecond and 10000000 to a second.
    // The default of 30000 ms is therefore stored as 300000000.
    ClientHeartbeatInterval =
        Span(GConfig->GetInt(Section, u"ClientHeartbeatIntervalMilliseconds", Value) ? Value : 30000, 10000);
    ServerHeartbeatInterval =
        Span(GConfig->GetInt(Section, u"ServerHeartbeatIntervalMilliseconds", Value) ? Value : 0, 10000);
    FailedConnectionDelayInterval =
        Span(GConfig->GetInt(Section, u"FailedConnectionDelayIntervalSeconds", Value) ? Value : 5, 10000000);
    // Set back to the default first, so that a multiplier from an earlier read does not linger
    // after its key has gone.
    FailedConnectionDelayMultiplier = 2.5f;
    float Multiplier = 0.0f;
    if (GConfig->GetFloat(Section, u"FailedConnectionDelayMultiplier", Multiplier))
        FailedConnectionDelayMultiplier = Multiplier;
    FailedConnectionDelayMax =
        Span(GConfig->GetInt(Section, u"FailedConnectionDelayMaxSeconds", Value) ? Value : 180, 10000000);
    if (!FilterSettings)
        return;
    if (GConfig->GetString(Section, u"bDropMessagesIfUnknownBlocklistStatus", Text, GDefaultConfigFile))
        FilterSettings->bDropMessagesIfUnknownBlocklistStatus = WideStringToBoolean(*Text);
    // Emptied before it is filled again, otherwise each further read would add the same filters
    // once more.
    FilterSettings->BlocklistMessageTypeFilters.Empty();
    TArray<FWideString> Filters;
    GConfig->GetArray(Section, u"BlocklistMessageTypeFilters", Filters, GDefaultConfigFile);
    for (FWideString& Filter : Filters)
    {
        if (!Filter.IsEmpty())
            FilterSettings->BlocklistMessageTypeFilters.Add(std::move(Filter));
    }
}

void FVellConnectMessagingClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FVellConnectMessagingClient::Shutdown");
    MessageHandlers.Empty();
    RetryStates.Empty();
    Connections.Empty();
    AttemptsBeforeComplete.Empty();
    InboundQueue.Teardown();
    // Without a platform, a connect task that completes late is ignored by OnConnectTaskComplete,
    // and Init may run again.
    Platform.Reset();
}

bool FVellConnectMessagingClient::HasPresenceScope(FVellAccountId Account) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned && Pinned->HasAccountPermission(Account, PresenceScope);
}

void FVellConnectMessagingClient::HandleLoginStatusChanged(FVellAccountId Account, int32, int32 Current)
{
    // Logging out drops the retry entry together with the connection. A connect task still under
    // way finds no entry when it completes, and its session is discarded.
    if (Current == 0)
    {
        CloseConnection(Account, false);
        AttemptsBeforeComplete.Remove(Account.Handle);
        return;
    }
    if (Current != 2 || !HasPresenceScope(Account))
        return;
    FVellConnectRetryState Entry;
    // With a Url the entry is marked busy before Connect, so Tick does not start a second task for
    // it. Without one it stays free, and Tick can take it up if a later configuration read
    // supplies a Url.
    Entry.bConnectInProgress = !Url.IsEmpty();
    // The old entry is replaced as a whole, so a new login does not inherit the attempts and delay
    // of an earlier one.
    RetryStates.Remove(Account.Handle);
    RetryStates.Add(Account.Handle, Entry);
    if (!Url.IsEmpty())
        Connect(Account);
}

void FVellConnectMessagingClient::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FVellConnectMessagingClient::Tick");
    if (Url.IsEmpty())
        return;
    const double Current = Now();
    // Due accounts are gathered first and connected afterwards, so that nothing done by Connect
    // can change RetryStates while it is being walked.
    TArray<FVellAccountId> Due;
    for (const auto& Pair : RetryStates)
    {
        if (!Pair.Value.bConnectInProgress && Pair.Value.NextAttemptTime <= Current)
            Due.Add(FVellAccountId{Pair.Key});
    }
    for (const FVellAccountId Account : Due)
    {
        // Looked up again because the map may have changed since the first loop. An account
        // without the presence scope keeps its entry and is looked at again on the next tick.
        FVellConnectRetryState* Entry = RetryStates.Find(Account.Handle);
        if (!Entry || !HasPresenceScope(Account))
            continue;
        TAV_LOG(LogTAVMessaging, Verbose, u"Finished waiting %.2f seconds, reconnecting to VellConnect",
                double(Entry->LastDelaySeconds));
        // Stays set until the attempt fails or the connection closes, which holds Tick back for
        // this account in the meantime.
        Entry->bConnectInProgress = true;
        Connect(Account);
    }
}

// Starts one attempt and returns at once; the outcome comes back through OnConnectTaskComplete.
// Callers mark the retry entry as in progress beforehand, because this method does not touch it.
void FVellConnectMessagingClient::Connect(FVellAccountId Account)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    const TWeakPointer<FVellConnectMessagingClient> Weak = GetWeakSelf();
    const TSharedPointer<FVellConnectStompConnectTask> Task = MakeShared<FVellConnectStompConnectTask>(
        Platform, Account, Url, ClientHeartbeatInterval, ServerHeartbeatInterval,
        FVellConnectStompConnectTask::FCompletion(
            [Weak](FVellAccountId Who, const FConnectResult& Result)
            {
                if (const auto Self = Weak.Pin())
                    Self->OnConnectTaskComplete(Who, Result);
            }));
    if (Task)
        Manager->AddUserAuthTaskForKey(Task, Account);
}

void FVellConnectMessagingClient::OnConnectTaskComplete(FVellAccountId Account, const FConnectResult& Result)
{
    if (!Platform.Pin())
        return;
    // Index 0 holds the connected client and index 1 the error code.
    if (Result.GetIndex() != 0)
    {
        OnConnectFailed(Account, Result.Get<1>());
        return;
    }
    // Logged out meanwhile: the late session is closed at once (released) and publishes nothing.
    if (!RetryStates.Contains(Account.Handle))
    {
        TAV_LOG(LogTAVMessaging, Verbose, u"Dropping VellConnect connection of a logged out user. LocalUserId=[%s]",
                *Account.ToRedactedString());
        return;
    }
    RegisterConnection(Account, Result.Get<0>());
}

void FVellConnectMessagingClient::RegisterConnection(FVellAccountId Account, const FStompClientPtr& Client)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !Client)
        return;
    // Clears away an earlier session and its bindings, so that a late close of the old client is
    // not taken for a close of the new one.
    CloseConnection(Account, true);
    // CloseConnection has just cleared this flag. It is set again because the session still waits
    // for its connected envelope, and Tick would otherwise start another connect.
    if (FVellConnectRetryState* Entry = RetryStates.Find(Account.Handle))
        Entry->bConnectInProgress = true;
    FVellConnectConnection Connection;
    Connection.Client = Client;
    // Counted from registration, when STOMP is already connected, so the time spent connecting is
    // not part of the connection's age.
    Connection.ConnectStartTime = Now();
    const TWeakPointer<FVellConnectMessagingClient> Weak = GetWeakSelf();
    Connection.ErrorBinding = Client->OnError().AddLambda(
        [Weak, Account](const FWideString& Body)
        {
            if (const auto Self = Weak.Pin())
                Self->OnStompError(Account, Body);
        });
    Connection.ClosedBinding = Client->OnClosed().AddLambda(
        [Weak, Account](const FWideString& Reason)
        {
            if (const auto Self = Weak.Pin())
                Self->OnStompClosed(Account, Reason);
        });
    // Stored before Subscribe, so that the connected envelope finds the connection it has to mark
    // as complete.
    Connections.Add(Account.Handle, Connection);
    FWideString AccountText;
    if (Account.IsValid())
        FAccountIdRegistry::GetVellAccountIdText(Account.Handle, AccountText);
    // For a deployment "dep" and an account "abc" the destination is "dep/account/abc".
    const FWideString Destination = FWideString::Sprintf(u"%s/account/%s", *Pinned->GetDeploymentId(), *AccountText);
    Client->Subscribe(Destination,
                      FStompSubscriptionDelegate::CreateLambda(
                          [Weak, Account](const FStompMessage& Frame)
                          {
                              if (const auto Self = Weak.Pin())
                                  Self->OnFrame(Account, Frame);
                          }),
                      FStompReceiptDelegate());
}

// Reached when the connected envelope arrives, not when the STOMP session opens. From here on the
// account has a connection id and no retry entry, so Tick leaves it alone.
void FVellConnectMessagingClient::CompleteConnection(FVellAccountId Account, const FWideString& ConnectionId)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    RecordApiUsage(Pinned, FWideString(u"VellConnectMessaging"), FWideString(u"CreateConnection"),
                   EApiUsageOutcome::Success);
    if (FVellConnectConnection* Connection = Connections.Find(Account.Handle))
        Connection->bIsConnectionComplete = true;
    // The attempt count is saved before its entry is removed. If the server drops this connection
    // at once, OnStompClosed goes on from that count instead of starting at the shortest delay.
    if (const FVellConnectRetryState* Entry = RetryStates.Find(Account.Handle))
    {
        AttemptsBeforeComplete.Remove(Account.Handle);
        AttemptsBeforeComplete.Add(Account.Handle, Entry->Attempts);
    }
    RetryStates.Remove(Account.Handle);
    Pinned->SetAccountConnectionId(Account, TOptionalValue<FWideString>(ConnectionId));
}

void FVellConnectMessagingClient::OnConnectFailed(FVellAccountId Account, TAV_EResult Result)
{
    const FVellConnectConnection* Connection = Connections.Find(Account.Handle);
    // A connection that completed was already counted as a success, so its later loss is not
    // counted as a failed creation.
    if (!Connection || !Connection->bIsConnectionComplete)
        RecordApiUsageIfAlive(Platform, FWideString(u"VellConnectMessaging"), FWideString(u"CreateConnection"),
                              EApiUsageOutcome::Failure);
    // No entry means that the account logged out or that its connection had completed. The second
    // case is left to OnStompClosed, which picks the delay itself.
    if (!RetryStates.Contains(Account.Handle))
        return;
    ScheduleRetry(Account, Result);
}

void FVellConnectMessagingClient::ScheduleRetry(FVellAccountId Account, TAV_EResult Result)
{
    FVellConnectRetryState* Entry = RetryStates.Find(Account.Handle);
    if (!Entry)
        return;
    Entry->bConnectInProgress = false;
    const double Interval = double(FailedConnectionDelayInterval) * 1e-7;
    // The delay grows linearly with the attempts. With the defaults of 5 seconds, 2.5 and 180
    // seconds, attempts 0, 1, 2 and 3 give 5, 12.5, 25 and 37.5 seconds before jitter. Attempt 15
    // would give 187.5 and is held at 180. The lower bound of 1 keeps the first delay from being
    // zero.
    const double Factor = std::max(double(Entry->Attempts) * double(FailedConnectionDelayMultiplier), 1.0);
    const double Longest = std::min(Factor * Interval, double(FailedConnectionDelayMax) * 1e-7);
    // Drawn from the second half of the delay: clients that failed together (an outage) come back spread over it.
    const double Delay = double(FHttpRetrySettings::ApplyJitter(0.5f, 1.0f, float(Longest)));
    Entry->LastDelaySeconds = float(Delay);
    // Raised after the delay is worked out, so the first failure waits by the plain interval.
    ++Entry->Attempts;
    Entry->NextAttemptTime = Now() + Delay;
    TAV_LOG(LogTAVMessaging, Warning,
            u"Failed to connect to VellConnect service due to %s. Trying again in %.2f seconds.",
            *ResultCodeToWideString(Result), double(Entry->LastDelaySeconds));
}

// An ERROR frame only records its cause; closing and retrying are left to OnStompClosed, which
// reports the stored result as the reason.
void FVellConnectMessagingClient::OnStompError(FVellAccountId Account, const FWideString& Body)
{
    FVellConnectError Error;
    TAV_EResult Code = TAV_UnexpectedError;
    // A body that cannot be parsed is not logged, and the placeholder takes its place.
    FWideString Logged(u"<Redacted>");
    if (ReadVellConnectError(Body, Error))
    {
        Code = VellConnectStatusToResult(Error.StatusCode);
        Logged = Error.Message;
    }
    TAV_LOG(LogTAVMessaging, Warning, u"Received Stomp Protocol Error Message. LocalUserId=[%s] Error=[%s]",
            *Account.ToRedactedString(), *Logged);
    FVellConnectConnection* Connection = Connections.Find(Account.Handle);
    if (!Connection)
        return;
    // The first error is kept as the cause of the close. Later ones are logged but do not replace
    // it.
    if (!Connection->bHasError)
    {
        Connection->ErrorResult = Code;
        Connection->bHasError = true;
        return;
    }
    TAV_LOG(LogTAVMessaging, Warning, u"Received multiple VellConnect error messages. LocalUserId=[%s] Error=[%s]",
            *Account.ToRedactedString(), *Logged);
}

void FVellConnectMessagingClient::OnStompClosed(FVellAccountId Account, const FWideString& Reason)
{
    TAV_LOG(LogTAVMessaging, Warning, u"Received Stomp Connection Closed Message. LocalUserId=[%s] Reason=[%s]",
            *Account.ToRedactedString(), *Reason);
    bool bWasComplete = false;
    bool bDroppedAtOnce = false;
    if (const FVellConnectConnection* Connection = Connections.Find(Account.Handle))
    {
        // Everything needed from the connection is read here, because CloseConnection below
        // removes it.
        const double Seconds = Now() - Connection->ConnectStartTime;
        RecordClosedEvent(Connection->bHasError ? Connection->ErrorResult : TAV_NoConnection,
                          Connection->bIsConnectionComplete, Seconds);
        bWasComplete = Connection->bIsConnectionComplete;
        // With the default interval of 5 seconds, a complete connection closed after 3 seconds
        // counts as dropped at once, and one closed after 6 does not.
        bDroppedAtOnce = bWasComplete && Seconds < double(FailedConnectionDelayInterval) * 1e-7;
    }
    // Must run before CloseConnection, which removes the connection and inserts a retry entry. In
    // the other order, the loss of a complete connection would be counted as a failed creation and
    // would also schedule a retry here.
    OnConnectFailed(Account, TAV_NoConnection);
    CloseConnection(Account, true);
    // A server that accepts and kicks at once gets the growing delay, not a reconnect every tick.
    if (bDroppedAtOnce)
    {
        if (FVellConnectRetryState* Entry = RetryStates.Find(Account.Handle))
        {
            // The entry made by CloseConnection starts afresh, so the saved count is put back.
            // After two failures and a connection dropped at once, the delay is based on 25
            // seconds and the count becomes 3, so a further drop is based on 37.5.
            const uint32* Before = AttemptsBeforeComplete.Find(Account.Handle);
            Entry->Attempts = Before ? *Before : 0;
            ScheduleRetry(Account, TAV_NoConnection);
        }
    }
    else
    {
        AttemptsBeforeComplete.Remove(Account.Handle);
        // Not on the next tick but at a point within the first delay: a front end that drops every connection at
        // once would otherwise have every client back at once.
        FVellConnectRetryState* Entry = bWasComplete ? RetryStates.Find(Account.Handle) : nullptr;
        // Applies to a complete connection that lasted. One that never completed has already had
        // its delay set through OnConnectFailed, and that must not be overwritten.
        if (Entry && Entry->Attempts == 0)
        {
            const double Wait = double(
                FHttpRetrySettings::ApplyJitter(0.0f, 1.0f, float(double(FailedConnectionDelayInterval) * 1e-7)));
            Entry->LastDelaySeconds = float(Wait);
            Entry->NextAttemptTime = Now() + Wait;
        }
    }
}

// With bKeepRetry the account is left ready for Tick to connect again, and the attempts of an
// existing entry are kept. Without it the account is forgotten until its next login. The published
// connection id is cleared in both cases, even when there was no connection.
void FVellConnectMessagingClient::CloseConnection(FVellAccountId Account, bool bKeepRetry)
{
    if (FVellConnectConnection* Connection = Connections.Find(Account.Handle))
    {
        // The bindings are removed explicitly because someone else may still hold the client,
        // whose events would otherwise go on reaching this account.
        if (Connection->Client)
        {
            Connection->Client->OnError().Remove(Connection->ErrorBinding);
            Connection->Client->OnClosed().Remove(Connection->ClosedBinding);
        }
        Connections.Remove(Account.Handle);
    }
    if (bKeepRetry)
        RetryStates.FindOrInsert(Account.Handle).bConnectInProgress = false;
    else
        RetryStates.Remove(Account.Handle);
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Pinned->SetAccountConnectionId(Account, TOptionalValue<FWideString>());
}

void FVellConnectMessagingClient::RecordClosedEvent(TAV_EResult Reason, bool bComplete, double Seconds)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAnalyticsClient> Client = Pinned ? Pinned->GetComponent<FAnalyticsClient>() : nullptr;
    if (!Client || !Client->IsDevPhaseEnabled(2))
        return;
    const TSharedPointer<FVellConnectConnectionClosedEvent> Event =
        GetComponent<FVellConnectConnectionClosedEvent>(Pinned);
    if (!Event || !Client->IsEventEnabled(Event->GetEventName()))
        return;
    // Whole seconds, cut toward zero: 12.9 is sent as 12, and a zero or negative duration as 0.
    const uint32 Whole = Seconds > 0.0 ? uint32(uint64(Seconds)) : 0u;
    TArray<FAnalyticsAttribute> Attributes;
    Attributes.Reserve(Event->GetAttributeCount());
    Attributes.Add(FAnalyticsAttribute(FWideString(u"ConnectionClosedReason"), ResultCodeToWideString(Reason)));
    Attributes.Add(
        FAnalyticsAttribute(FWideString(u"IsConnectionComplete"), FWideString(bComplete ? u"true" : u"false")));
    Attributes.Add(FAnalyticsAttribute(FWideString(u"SecondsConnected"), FWideString::Sprintf(u"%u", Whole)));
    Event->AppendCommonAttributes(Attributes);
    Client->RecordEvent(Event->GetEventName(), std::move(Attributes), true, 0);
}

// ---- Handlers and inbound frames --------------------------------------------------------------------------------

uint64 FVellConnectMessagingClient::AddMessageHandler(FVellAccountId LocalUserId, const FWideString& MessageType,
                                                      const FHandler& Handler)
{
    // Returns 0 for an invalid account, an empty type or an unbound handler. RemoveMessageHandler
    // treats that value as no handler.
    if (!LocalUserId.IsValid() || MessageType.IsEmpty() || !Handler.IsBound())
        return 0;
    return MessageHandlers.FindOrInsert(LocalUserId.Handle).Add(MessageType, Handler);
}

bool FVellConnectMessagingClient::RemoveMessageHandler(uint64& Handle)
{
    if (Handle == 0)
        return false;
    // A handle does not say which account it belongs to, so the tables are tried in turn until one
    // removes it. The caller's copy is then zeroed, and a second call with it returns false.
    for (auto& Pair : MessageHandlers)
    {
        if (Pair.Value.Remove(Handle))
        {
            Handle = 0;
            return true;
        }
    }
    return false;
}

// Turns one frame into a queued message. Handlers are not called from here but from Deliver, once
// the queue releases the message.
void FVellConnectMessagingClient::OnFrame(FVellAccountId Account, const FStompMessage& Frame)
{
    const FWideString Body = Frame.GetBodyAsString();
    FJsonVariant Value;
    FVellConnectMessage Envelope;
    if (Body.IsEmpty() || !FJsonVariant::ParseWideText(Body, Value) || !ReadVellConnectMessage(Value, Envelope))
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Received invalid VellConnect Stomp Message. Message=[%s]", u"<Redacted>");
        return;
    }
    // The connection completes whether or not anyone listens yet.
    if (Envelope.Type.EqualsIgnoreCase(ConnectedType))
        CompleteConnection(Account, Envelope.ConnectionId);
    const FHandlerTable* Table = MessageHandlers.Find(Account.Handle);
    // Removing the last handler leaves an empty table behind, so finding a table is not enough. A
    // message that arrives without handlers is dropped, not kept for later.
    if (!Table || Table->IsEmpty())
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Received VellConnect message before any message handlers bound");
        return;
    }
    FVellConnectInboundMessage Message;
    // The envelope names no sending account, so the sender is set to the invalid id.
    Message.FromId = FVellAccountId::GetInvalid();
    Message.LocalUserId = Account;
    Message.Type = std::move(Envelope.Type);
    Message.Payload = std::move(Envelope.Payload);
    InboundQueue.Enqueue(std::move(Message));
}

void FVellConnectMessagingClient::Deliver(const FVellConnectInboundMessage& Message)
{
    const FHandlerTable* Table = MessageHandlers.Find(Message.LocalUserId.Handle);
    // Checked again because handlers may have been removed while the message waited in the queue.
    if (!Table || Table->IsEmpty())
    {
        TAV_LOG(LogTAVMessaging, Verbose, u"Received VellConnect message with no message handlers bound anymore");
        return;
    }
    // Dispatch runs on a copy, so a handler may add or remove handlers, itself included, without
    // changing the table being walked.
    const FHandlerTable Copy(*Table);
    Copy.Dispatch(Message.Type, Message);
}

void FVellConnectMessagingClient::LogBlocked(const FVellConnectInboundMessage& Message)
{
    TAV_LOG(LogTAVMessaging, Log,
            u"Blocked incoming VellConnect message from user on blocklist. ToId=[%s] FromId=[%s] MessageType=[%s]",
            *Message.LocalUserId.ToRedactedString(), *Message.FromId.ToRedactedString(), *Message.Type);
}

// ---- Connect task -------------------------------------------------------------------------------------------------

FVellConnectStompConnectTask::FVellConnectStompConnectTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                           FVellAccountId InAccount, FWideString InUrl,
                                                           int64 InClientHeartbeat, int64 InServerHeartbeat,
                                                           FCompletion&& InCompletion)
    : FSdkHttpTask(std::move(InOwner)), Account(InAccount), Url(std::move(InUrl)), ClientHeartbeat(InClientHeartbeat),
      ServerHeartbeat(InServerHeartbeat), Result(FVellConnectMessagingClient::ConnectError(TAV_UnexpectedError)),
      Completion(std::move(InCompletion))
{
}

// A client that outlives the task must not keep the task's bindings.
FVellConnectStompConnectTask::~FVellConnectStompConnectTask()
{
    Unbind();
}

TAV_EResult FVellConnectStompConnectTask::Execute()
{
    const bool bScheme = HasCaselessPrefix(Url, u"ws://") || HasCaselessPrefix(Url, u"wss://");
    // The server interval has to be 0 and the client interval must not be negative; anything else
    // ends the task before a connection is made.
    if (!bScheme || ClientHeartbeat < 0 || ServerHeartbeat != 0)
        return TAV_InvalidParameters;
    if (!IsSecureOrLoopbackSocketUrl(Url))
    {
        TAV_LOG(LogTAVMessaging, Warning, u"Refusing to send VellConnect credentials without TLS to a remote host");
        return TAV_InvalidParameters;
    }
    return TAV_Success;
}

FWideString FVellConnectStompConnectTask::HeartbeatHeader(int64 ClientInterval, int64 ServerInterval)
{
    // Adding half a millisecond rounds to the nearest one: 300000000 units give 30000, 5000 units
    // give 1 and 4999 give 0. The default intervals make the header "30000,0".
    const auto Milliseconds = [](int64 Units) { return int32((Units + 5000) / 10000); };
    return FWideString::Sprintf(u"%d,%d", Milliseconds(ClientInterval), Milliseconds(ServerInterval));
}

void FVellConnectStompConnectTask::SendRequest(const FWideString& AuthorizationValue)
{
    // A second call, or one after the task has left Pending, does nothing, so a task opens at most
    // one connection.
    if (bStarted || State != ESdkTaskState::Pending)
        return;
    bStarted = true;
    State = ESdkTaskState::InProgress;
    FStompModule* Module = FStompModule::GetRunning();
    if (!Module)
    {
        Fail(TAV_UnexpectedError);
        return;
    }
    THashMap<FWideString, FWideString> Upgrade;
    Upgrade.Add(FWideString(u"Vell-Connect-Protocol"), FWideString(u"stomp"));
    Upgrade.Add(FWideString(u"Vell-Connect-Device-Id"), FWideString());
    Client = Module->CreateConnection(Url, AuthorizationValue, Upgrade);
    if (!Client)
    {
        Fail(TAV_UnexpectedError);
        return;
    }
    // The client may hold these callbacks longer than the task lives, so they take a weak pointer.
    // It is typed to the base task, and the cast back is valid because it came from this very
    // object.
    const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
    ConnectedBinding = Client->OnConnected().AddLambda(
        [Weak](const FWideString&, const FWideString&, const FWideString&)
        {
            if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                static_cast<FVellConnectStompConnectTask*>(Task.Get())->OnConnected();
        });
    ErrorBinding = Client->OnConnectionError().AddLambda(
        [Weak](const FWideString& Error)
        {
            if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                static_cast<FVellConnectStompConnectTask*>(Task.Get())->OnConnectionError(Error);
        });
    // Both bindings are in place before Connect, since the outcome may already be raised inside
    // that call.
    FStompHeaders Headers;
    Headers.Add(StompHeader(EStompHeader::HeartBeat), HeartbeatHeader(ClientHeartbeat, ServerHeartbeat));
    // A copy: a connection error raised inside Connect may end the task and release Client.
    const FStompClientPtr Connecting = Client;
    Connecting->Connect(Headers);
}

// Copies the client into Result, which keeps the session alive after the task lets go of its own
// pointer. The task's bindings are dropped as well, because RegisterConnection adds its own.
void FVellConnectStompConnectTask::OnConnected()
{
    if (IsComplete())
        return;
    Result = FVellConnectMessagingClient::FConnectResult(TVariantIndex<0>(), Client);
    State = ESdkTaskState::Succeeded;
    Unbind();
}

void FVellConnectStompConnectTask::OnConnectionError(const FWideString& Error)
{
    if (IsComplete())
        return;
    FVellConnectError Parsed;
    TAV_EResult Code = TAV_UnexpectedError;
    // Text that is not a service error is logged as it came, and the result stays
    // TAV_UnexpectedError.
    FWideString Logged = Error;
    if (ReadVellConnectError(Error, Parsed))
    {
        Code = VellConnectStatusToResult(Parsed.StatusCode);
        Logged = Parsed.Message;
    }
    TAV_LOG(LogTAVMessaging, Error, u"Failed to connect to VellConnect. Error=[%s] LocalUserId=[%s] StompClient=[%p]",
            *Logged, *Account.ToRedactedString(), static_cast<const void*>(Client.Get()));
    Fail(Code);
}

// Needs Client to remove the bindings, so it has to be called before Client is reset. Several
// paths reach it, and the handles are therefore zeroed after use.
void FVellConnectStompConnectTask::Unbind()
{
    if (Client)
    {
        Client->OnConnected().Remove(ConnectedBinding);
        Client->OnConnectionError().Remove(ErrorBinding);
    }
    ConnectedBinding = 0;
    ErrorBinding = 0;
}

void FVellConnectStompConnectTask::Fail(TAV_EResult Code)
{
    // The first outcome stands: once the task is complete, a later failure changes neither its
    // state nor its result.
    if (IsComplete())
        return;
    Result = FVellConnectMessagingClient::ConnectError(Code);
    State = ESdkTaskState::Failed;
    Unbind();
    Client.Reset();
}

// Releases the client, so a connection attempt under way no longer has an owner in this task and
// can no longer report to it.
void FVellConnectStompConnectTask::Cancel()
{
    if (IsComplete())
        return;
    Result = FVellConnectMessagingClient::ConnectError(TAV_Canceled);
    State = ESdkTaskState::Canceled;
    Unbind();
    Client.Reset();
}

TAV_EResult FVellConnectStompConnectTask::GetResultCode() const
{
    return Result.GetIndex() == 0 ? TAV_Success : Result.Get<1>();
}

void FVellConnectStompConnectTask::FireCompletion()
{
    Unbind();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned || !Completion.IsBound())
        return;
    // A canceled task reports TAV_Canceled whatever Result holds, so a connected client is not
    // handed on after a cancellation.
    const FVellConnectMessagingClient::FConnectResult Final =
        State == ESdkTaskState::Canceled ? FVellConnectMessagingClient::ConnectError(TAV_Canceled) : Result;
    Client.Reset();
    // The completion is queued on the platform rather than called here, so the account may log out
    // before it runs. OnConnectTaskComplete therefore checks the retry entry again. The callback
    // owns copies of what it needs and does not depend on the task.
    Pinned->EnqueueCallback(
        TCallable<void()>([Done = std::move(Completion), Who = Account, Final]() { Done(Who, Final); }));
}
} // namespace Vell::Tarnwick
