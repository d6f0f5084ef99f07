/// \file The telemetry component: per-product-user sessions, their heartbeat and their uploads.
#include "Sdk/Services/Analytics/TelemetryClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/Guid.h"
#include "Core/Text/WideCStr.h"
#include "Core/Version/LibraryVersion.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Telemetry/TelemetryWebApi.h"

namespace Vell::Tarnwick
{
namespace
{
// Keeps one telemetry session per logged-in product user and uploads the events it gathers. A
// login opens a session with "BeginSession"; a logout records "EndSession" and drains what is
// left. In between, Tick records a heartbeat in every session while the network is up. Record puts
// events into the session's cache, and Flush turns queued payloads into tasks for the platform's
// task manager, whose Execute sends them. PreShutdown has to run while the platform and its task
// manager still exist, or the last events of open sessions go nowhere.
constexpr double MinimumIntervalSeconds = 0.1;
} // namespace

FTelemetrySession::FTelemetrySession(bool bIsServer) : Cache(-1, -1)
{
    TArray<FAnalyticsAttribute> Defaults;
    Defaults.Add(FAnalyticsAttribute(FWideString(u"Source"), FWideString(bIsServer ? u"server" : u"client")));
    Cache.ReplaceDefaultAttributes(std::move(Defaults));
    const FGuidValue Guid = FGuidValue::NewGuid();
    // Each of the four GUID words is padded to eight digits, so the id keeps its length: a word of
    // 0x1F becomes "0000001F".
    SessionId = FWideString::Sprintf(u"%08X%08X%08X%08X", Guid.A, Guid.B, Guid.C, Guid.D);
}

// ---- FFlushTelemetryTask ----------------------------------------------------------------------------------------

FFlushTelemetryTask::FFlushTelemetryTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InUser,
                                         FWideString InSessionId, FWideString InContent)
    : FSdkHttpTask(std::move(InOwner)), ProductUserId(InUser), SessionId(std::move(InSessionId)),
      Content(std::move(InContent))
{
}

// TAV_Success here means that a request was made, not that the events arrived. The completion
// below sets Result and State from the answer.
TAV_EResult FFlushTelemetryTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (Pinned)
    {
        FSendEventsParams Params;
        Params.AppID = Pinned->GetProductId();
        Params.AppVersion = TAV_VERSION_WIDE_TEXT;
        Params.AppEnvironment = Pinned->GetSandboxId();
        if (ProductUserId.IsValid())
            FAccountIdRegistry::GetProductUserIdText(ProductUserId.Handle, Params.UserID);
        Params.UploadType = u"defaultevents";
        Params.SessionID = SessionId;
        Params.Body = Content;
        // The completion holds the task weakly, so a pending request does not keep it alive.
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = TelemetryWebApi::SendEvents(
            *Pinned, Params,
            TWebOperationCompletion<TWebModelOf<FSendEventsOperation>>(
                [Weak](auto& Outcome)
                {
                    // An answer can come after the task is gone or already complete; a final state
                    // must not be overwritten.
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    if (!Task || Task->IsComplete())
                        return;
                    FFlushTelemetryTask* Self = static_cast<FFlushTelemetryTask*>(Task.Get());
                    const TSharedPointer<FVaveRazidPlatform> Owner = Self->Owner.Pin();
                    if (!Owner)
                        return;
                    const TAV_EResult Code = Outcome.GetResultCode();
                    // This stands before the retry check, so the listeners also hear of a failure
                    // that will be retried.
                    if (Code != TAV_Success)
                        Owner->BroadcastProductUserRequestFailure(Self->ProductUserId, Code);
                    // A retry is not an end: Result and State stay untouched, and the task remains
                    // open for the next answer.
                    if (Code == TAV_OperationWillRetry)
                        return;
                    // Result is set before State, so that whoever sees the task ended finds the
                    // matching code.
                    Self->Result = Code;
                    Self->State = Code == TAV_Success ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
                }));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    SendWithoutAuthorization();
    return TAV_Success;
}

// ---- FTelemetryClient -------------------------------------------------------------------------------------------

FTelemetryClient::FTelemetryClient() : FHttpCompomentCommon(u"Telemetry"), LastHeartbeatTime(Now()) {}

FTelemetryClient::~FTelemetryClient() = default;

double FTelemetryClient::Now()
{
    return FPlatformClockSeam::Seconds();
}

bool FTelemetryClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FTelemetryClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    if (InPlatform)
    {
        bIsServer = InPlatform->IsServer();
        // The weak reference comes from TSharedSelf, so the client must already be owned by a
        // shared pointer when Init runs.
        const TWeakPointer<FTelemetryClient> Weak = GetWeakSelf();
        Listeners.Add<FTelemetryClient>(
            *InPlatform, Weak, [](FTelemetryClient& Self, int32 Status) { Self.ApplicationStatus = Status; },
            [](FTelemetryClient& Self, int32 Status) { Self.NetworkStatus = Status; });
        // The listeners report changes only, so the present values are read once here. Without a
        // platform the header's 3 and 2 stay in force.
        ApplicationStatus = InPlatform->GetApplicationStatus();
        NetworkStatus = InPlatform->GetNetworkStatus();
    }
    ReadConfig();
    return true;
}

// Runs at Init and at each configuration update. A missing key keeps the interval already in
// force, 60 seconds at first. A text of "0.02" is raised to 0.1, which also keeps Tick from
// dividing by zero.
void FTelemetryClient::ReadConfig()
{
    FWideString Text;
    if (GConfig && GConfig->GetString(u"TelemetryClient", u"HeartbeatIntervalSec", Text, GDefaultConfigFile))
        HeartbeatIntervalSec = FWideCStr::Atof(*Text);
    // A text that is no number reads as 0; NaN fails every comparison and is raised too.
    if (!(HeartbeatIntervalSec >= MinimumIntervalSeconds))
        HeartbeatIntervalSec = MinimumIntervalSeconds;
}

void FTelemetryClient::PreShutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FTelemetryClient::PreShutdown");
    // The keys are copied first because RemoveUser takes entries out of Sessions, which a loop
    // over the map itself would not survive.
    TArray<TAV_ProductUserId> Users;
    for (const auto& Pair : Sessions)
        Users.Add(Pair.Key);
    for (TAV_ProductUserId User : Users)
        RemoveUser(FProductUserId{User});
    Sessions.Empty();
}

void FTelemetryClient::Shutdown()
{
    Listeners.Remove(Platform);
}

void FTelemetryClient::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FTelemetryClient::Tick");
    const double Current = Now();
    // While offline the schedule stands still, so the first tick back online sends at once if the
    // interval has passed. The comparison is strict: with a last time of 100 and an interval of
    // 60, time 160 still waits and 160.5 fires.
    if (NetworkStatus != 2 || !(Current > LastHeartbeatTime + HeartbeatIntervalSec))
        return;
    TArray<TAV_ProductUserId> Users;
    for (const auto& Pair : Sessions)
        Users.Add(Pair.Key);
    for (TAV_ProductUserId User : Users)
    {
        if (const TSharedPointer<FTelemetrySession>* Found = Sessions.Find(User))
        {
            // A copy of the pointer holds the session through Record and Flush, whatever happens
            // to the map entry.
            const TSharedPointer<FTelemetrySession> Session = *Found;
            Record(*Session, FWideString(u"Usage.Heartbeat"));
            Flush(FProductUserId{User}, *Session, false);
        }
    }
    // Missed intervals are not made up: the schedule jumps past now.
    const double Intervals = std::floor((Current - LastHeartbeatTime) / HeartbeatIntervalSec);
    // With a last time of 100, an interval of 60 and now at 250, two intervals fit: the time
    // becomes 220 and the next heartbeat is due after 280. The loop below makes up for rounding in
    // the division.
    LastHeartbeatTime += Intervals * HeartbeatIntervalSec;
    while (!(Current < LastHeartbeatTime + HeartbeatIntervalSec))
        LastHeartbeatTime += HeartbeatIntervalSec;
}

// Only a step between 0 and another status counts; a change from 1 to 2 neither opens nor ends a
// session.
void FTelemetryClient::HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current)
{
    if (Previous == 0 && Current != 0)
        AddUser(LocalUser);
    else if (Previous != 0 && Current == 0)
        RemoveUser(LocalUser);
}

// A user who already has a session keeps it unchanged, and the call is counted as a failure.
void FTelemetryClient::AddUser(FProductUserId User)
{
    EUsageOutcome Outcome = EUsageOutcome::Failure;
    if (!Sessions.Find(User.Handle))
    {
        const TSharedPointer<FTelemetrySession> Session = MakeShared<FTelemetrySession>(bIsServer);
        if (Session)
        {
            Sessions.Add(User.Handle, Session);
            Record(*Session, FWideString(u"BeginSession"));
            Outcome = EUsageOutcome::Success;
        }
    }
    RecordUsageOutcome<FTelemetryUsageMetrics>(Platform, FWideString(GetName()), FWideString(u"AddUser"), Outcome);
}

void FTelemetryClient::RemoveUser(FProductUserId User)
{
    EUsageOutcome Outcome = EUsageOutcome::Failure;
    if (const TSharedPointer<FTelemetrySession>* Found = Sessions.Find(User.Handle))
    {
        // Remove ends the entry Found points to, so the pointer is copied first; the session then
        // lives to the end of this block.
        const TSharedPointer<FTelemetrySession> Session = *Found;
        Sessions.Remove(User.Handle);
        Record(*Session, FWideString(u"EndSession"));
        // Every payload leaves: the last events must not wait behind one closed for its size.
        Flush(User, *Session, true);
        Outcome = EUsageOutcome::Success;
    }
    RecordUsageOutcome<FTelemetryUsageMetrics>(Platform, FWideString(GetName()), FWideString(u"RemoveUser"), Outcome);
}

void FTelemetryClient::Record(FTelemetrySession& Session, FWideString&& EventName)
{
    Session.Cache.AddToCache(std::move(EventName), TArray<FAnalyticsAttribute>());
}

void FTelemetryClient::Flush(FProductUserId User, FTelemetrySession& Session, bool bAll)
{
    if (!Session.Cache.HasPendingEvents())
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    // Without a task manager the events stay in the session's cache.
    if (!Manager)
        return;
    do
    {
        TArray<uint8> Payload;
        {
            // The lock covers the pop alone, so building and queuing the task does not hold up the
            // cache.
            std::lock_guard<std::recursive_mutex> Guard(Session.Cache.GetLock());
            Payload = Session.Cache.PopQueuedPayload();
        }
        // Pending events may still yield no payload; without this exit a bAll loop could spin
        // forever.
        if (Payload.Num() == 0)
            break;
        // The task gets the session id and the text, not the session, so it can outlast a session
        // RemoveUser has dropped.
        const TSharedPointer<FSdkTask> Task(MakeShared<FFlushTelemetryTask>(
            Pinned, User, Session.SessionId,
            WideFromUtf8(reinterpret_cast<const char*>(Payload.GetData()), Payload.Num())));
        if (Task)
            Manager->AddTask(Task);
    } while (bAll && Session.Cache.HasPendingEvents());
}

TSharedPointer<FTelemetrySession> FTelemetryClient::FindSession(FProductUserId User) const
{
    const TSharedPointer<FTelemetrySession>* Found = Sessions.Find(User.Handle);
    return Found ? *Found : TSharedPointer<FTelemetrySession>();
}
} // namespace Vell::Tarnwick
