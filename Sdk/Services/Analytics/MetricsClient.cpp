/// \file The Metrics component: player sessions, their backend events and the heartbeat.
#include "Sdk/Services/Analytics/MetricsClient.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/Guid.h"
#include "Core/Version/LibraryVersion.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Metrics/MetricsWebApi.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* MetricsComponent = u"MetricsClient";
constexpr const char16_t* BeginApi = u"TAV_Metrics_BeginPlayerSession";
constexpr const char16_t* EndApi = u"TAV_Metrics_EndPlayerSession";
constexpr float HeartbeatSeconds = 120.0f;
using FMetricsCall = TUsageCall<FMetricsUsageMetrics>;

FWideString NewGuidText()
{
    const FGuidValue Guid = FGuidValue::NewGuid();
    return FWideString::Sprintf(u"%08X%08X%08X%08X", Guid.A, Guid.B, Guid.C, Guid.D);
}

FWideString TextOrEmpty(const char* Text)
{
    return Text ? WideFromUtf8(Text) : FWideString();
}

// The session key of an account id: the account's id text, or the external id widened. TAV_Success or
// TAV_InvalidParameters.
TAV_EResult ReadAccountKey(int32 Kind, TAV_VellAccountId Vell, const char* External, FWideString& OutKey)
{
    if (Kind == TAV_MAIT_Vell)
    {
        const FVellAccountId Account{Vell};
        if (!Vell || !Account.IsValid() || !FAccountIdRegistry::GetVellAccountIdText(Vell, OutKey))
            return TAV_InvalidParameters;
        return TAV_Success;
    }
    if (Kind == TAV_MAIT_External)
    {
        if (!External || !*External)
            return TAV_InvalidParameters;
        OutKey = WideFromUtf8(External);
        return TAV_Success;
    }
    return TAV_InvalidParameters;
}

// The version and the account id of either options record; a refusal counts as invalid usage.
TAV_EResult CheckOptions(const FMetricsCall& Call, int32 Version, int32 LatestVersion, int32 Kind,
                         TAV_VellAccountId Vell, const char* External, FWideString& OutKey)
{
    if (!Call.CheckVersion(Version, LatestVersion, LatestVersion, LogTAV))
        return TAV_IncompatibleVersion;
    const TAV_EResult Result = ReadAccountKey(Kind, Vell, External, OutKey);
    Call.Check(Result);
    return Result;
}
} // namespace

FWideString MakeMetricsOsDescription()
{
    FWideString Label;
    FWideString SubLabel;
    FWindowsPlatformMisc::GetOSVersions(Label, SubLabel);
    return Label + u" " + FWindowsPlatformMisc::GetOSVersionString();
}

// ---- FMetricsEventTask ------------------------------------------------------------------------------------------

FMetricsEventTask::FMetricsEventTask(TWeakPointer<FVaveRazidPlatform> InOwner, EMetricsTaskKind InKind,
                                     FWideString InSessionId, FWideString InOsDescription, bool bInIsServer,
                                     TArray<TSharedPointer<FPlayerSessionRecord>> InRecords)
    : FSdkHttpTask(std::move(InOwner)), Kind(InKind), MetricsSessionId(std::move(InSessionId)),
      OsDescription(std::move(InOsDescription)), bIsServer(bInIsServer), Records(std::move(InRecords))
{
}

FWideString FMetricsEventTask::GetName() const
{
    switch (Kind)
    {
    case EMetricsTaskKind::GameStartup:
        return u"FGameStartupNotificationTask";
    case EMetricsTaskKind::CreatePlayerSession:
        return u"FCreatePlayerSessionTask";
    default:
        return u"FRefreshPlayerSessionsTask";
    }
}

void FMetricsEventTask::Cancel()
{
    if (!IsComplete())
        Result = TAV_Canceled;
    FSdkHttpTask::Cancel();
}

TAV_EResult FMetricsEventTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    FSendBackendEventParams Params;
    Params.AppID = Pinned->GetProductId();
    Params.AppVersion = TAV_VERSION_WIDE_TEXT;
    Params.AppEnvironment = Pinned->GetSandboxId();
    Params.UploadType = u"eteventstream";
    Params.SessionID = MetricsSessionId;

    FBackendEventModel Base;
    Base.DeploymentId = Pinned->GetDeploymentId();
    Base.Platform = OsDescription;
    const FWideString Source(bIsServer ? u"server" : u"client");
    switch (Kind)
    {
    case EMetricsTaskKind::GameStartup:
        Base.EventName = u"GameStartup";
        Base.Source = Source;
        Params.Events.Add(std::move(Base));
        break;
    case EMetricsTaskKind::CreatePlayerSession:
        Base.EventName = u"GameCreatePlayerSession";
        for (const TSharedPointer<FPlayerSessionRecord>& Record : Records)
        {
            FBackendEventModel Event = Base;
            Event.AccountId = Record->AccountId;
            Event.PlayerName = Record->PlayerName;
            Event.ControllerType = Record->ControllerType;
            Event.ServerIp = Record->ServerIp;
            Event.GameSessionId = Record->GameSessionId;
            Event.MachineId = Record->MachineId;
            Params.Events.Add(std::move(Event));
        }
        break;
    case EMetricsTaskKind::RefreshPlayerSessions:
        Base.EventName = u"GameHeartbeat";
        Base.Source = Source;
        if (Records.Num() == 0)
            Params.Events.Add(std::move(Base));
        for (const TSharedPointer<FPlayerSessionRecord>& Record : Records)
        {
            FBackendEventModel Event = Base;
            Event.AccountId = Record->AccountId;
            Event.BackendSessionId = Record->GetBackendSessionId();
            Params.Events.Add(std::move(Event));
        }
        break;
    }

    const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
    Request = MetricsWebApi::SendBackendEvent(
        *Pinned, Params,
        TWebOperationCompletion<FSendBackendEventResponseModel>(
            [Weak](TWebResult<FSendBackendEventResponseModel>& Outcome)
            {
                const TSharedPointer<FSdkTask> Task = Weak.Pin();
                if (!Task || Task->IsComplete())
                    return;
                FMetricsEventTask* Self = static_cast<FMetricsEventTask*>(Task.Get());
                const TAV_EResult Code = Outcome.GetResultCode();
                if (Code == TAV_OperationWillRetry)
                    return;
                Self->Result = Code;
                Self->State = Code == TAV_Success ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
                if (Code != TAV_Success || Self->Kind != EMetricsTaskKind::CreatePlayerSession || !Outcome.IsValue() ||
                    !Outcome.GetValue().CreatedSessions.IsSet())
                    return;
                for (const FJsonObjectPointer& Created : Outcome.GetValue().CreatedSessions.GetValue())
                {
                    FWideString Id;
                    if (Created.IsValid() && FJsonVariant(Created).GetMember(u"backendSessionId").TryGetString(Id) &&
                        Self->Records.Num() > 0)
                    {
                        Self->Records[0]->SetBackendSessionId(Id);
                        break;
                    }
                }
            }));
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    SendWithoutAuthorization();
    return TAV_Success;
}

// ---- FMetricsClient ---------------------------------------------------------------------------------------------

FMetricsClient::FMetricsClient() : FHttpCompomentCommon(u"Metrics") {}

FMetricsClient::~FMetricsClient() = default;

bool FMetricsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FMetricsClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    MetricsSessionId = NewGuidText();
    OsDescription = MakeMetricsOsDescription();
    const TWeakPointer<FMetricsClient> Weak = GetWeakSelf();
    HeartbeatHandle = Ticker.AddTimedCallable(u"MetricsHeartbeat", HeartbeatSeconds,
                                              [Weak](float)
                                              {
                                                  if (const TSharedPointer<FMetricsClient> Self = Weak.Pin())
                                                      Self->SendBackendHeartbeat();
                                                  return true;
                                              });
    if (InPlatform)
    {
        Listeners.Add<FMetricsClient>(
            *InPlatform, Weak, [](FMetricsClient& Self, int32 Status) { Self.ApplicationStatus = Status; },
            [](FMetricsClient& Self, int32 Status) { Self.NetworkStatus = Status; });
        ApplicationStatus = InPlatform->GetApplicationStatus();
        NetworkStatus = InPlatform->GetNetworkStatus();
    }
    return true;
}

void FMetricsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FMetricsClient::Shutdown");
    Ticker.RemoveTimedDelegate(HeartbeatHandle);
    HeartbeatHandle = 0;
    Listeners.Remove(Platform);
}

void FMetricsClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FMetricsClient::Tick");
    Ticker.Tick(DeltaSeconds);
}

void FMetricsClient::UpdateConfiguration()
{
    if (bStartupSent)
        return;
    bStartupSent = true;
    AddTask(EMetricsTaskKind::GameStartup, {});
}

void FMetricsClient::SendBackendHeartbeat()
{
    FPlatformScope Scope("Vell::Tarnwick::FMetricsClient::SendBackendHeartbeatTick");
    if (NetworkStatus != 2)
        return;
    TArray<TSharedPointer<FPlayerSessionRecord>> Records;
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        for (const auto& Pair : PlayerSessions)
            Records.Add(Pair.Value);
    }
    AddTask(EMetricsTaskKind::RefreshPlayerSessions, std::move(Records));
}

void FMetricsClient::AddTask(EMetricsTaskKind Kind, TArray<TSharedPointer<FPlayerSessionRecord>>&& Records)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    const TSharedPointer<FSdkTask> Task(MakeShared<FMetricsEventTask>(Pinned, Kind, MetricsSessionId, OsDescription,
                                                                      Pinned->IsServer(), std::move(Records)));
    if (Task)
        Manager->AddTask(Task);
}

TAV_EResult FMetricsClient::BeginPlayerSession(const TAV_Metrics_BeginPlayerSessionOptions* Options)
{
    const FMetricsCall Call(Platform, MetricsComponent, BeginApi);
    FWideString Key;
    const TAV_EResult Checked =
        CheckOptions(Call, Options->ApiVersion, TAV_METRICS_BEGINPLAYERSESSION_API_LATEST, Options->AccountIdType,
                     Options->AccountId.Vell, Options->AccountId.External, Key);
    if (Checked != TAV_Success)
        return Checked;
    TSharedPointer<FPlayerSessionRecord> Record = MakeShared<FPlayerSessionRecord>();
    Record->AccountId = Key;
    Record->PlayerName = TextOrEmpty(Options->DisplayName);
    Record->ControllerType = Options->ControllerType;
    Record->ServerIp = TextOrEmpty(Options->ServerIp);
    Record->GameSessionId = TextOrEmpty(Options->GameSessionId);
    if (!FHttpCompomentCommon::CheckRateLimit(u"RegisterPlayerBackendSession", true))
    {
        Call.Record(EUsageOutcome::Throttled);
        return TAV_TooManyRequests;
    }
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        if (PlayerSessions.Find(Key))
        {
            Call.Record(EUsageOutcome::InvalidUsage);
            return TAV_DuplicateNotAllowed;
        }
        PlayerSessions.Add(Key, Record);
    }
    TArray<TSharedPointer<FPlayerSessionRecord>> Records;
    Records.Add(std::move(Record));
    AddTask(EMetricsTaskKind::CreatePlayerSession, std::move(Records));
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_EResult FMetricsClient::EndPlayerSession(const TAV_Metrics_EndPlayerSessionOptions* Options)
{
    const FMetricsCall Call(Platform, MetricsComponent, EndApi);
    FWideString Key;
    const TAV_EResult Checked =
        CheckOptions(Call, Options->ApiVersion, TAV_METRICS_ENDPLAYERSESSION_API_LATEST, Options->AccountIdType,
                     Options->AccountId.Vell, Options->AccountId.External, Key);
    if (Checked != TAV_Success)
        return Checked;
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        const TSharedPointer<FPlayerSessionRecord>* Found = PlayerSessions.Find(Key);
        if (!Found)
        {
            Call.Record(EUsageOutcome::InvalidUsage);
            return TAV_NotFound;
        }
        if (!(*Found)->GetBackendSessionId().IsEmpty())
        {
            TArray<TSharedPointer<FPlayerSessionRecord>> Last;
            Last.Add(*Found);
            AddTask(EMetricsTaskKind::RefreshPlayerSessions, std::move(Last));
        }
        PlayerSessions.Remove(Key);
    }
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

int32 FMetricsClient::GetPlayerSessionCount() const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return PlayerSessions.Num();
}

TSharedPointer<FPlayerSessionRecord> FMetricsClient::FindPlayerSession(const FWideString& AccountId) const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    const TSharedPointer<FPlayerSessionRecord>* Found = PlayerSessions.Find(AccountId);
    return Found ? *Found : TSharedPointer<FPlayerSessionRecord>();
}
} // namespace Vell::Tarnwick
