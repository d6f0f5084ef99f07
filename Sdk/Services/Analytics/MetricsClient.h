/// \file Vell::Tarnwick::FMetricsClient, the component behind the Metrics interface: the game's player sessions,
/// reported to the "Metrics" service as a start-up event, one event per begun session and a heartbeat every 120
/// seconds while online.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Services/Analytics/StatusListeners.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_metrics.h"

#include <mutex>

namespace Vell::Tarnwick
{
// One begun session. Shared by the session map and the tasks that report it.
struct FPlayerSessionRecord
{
    FWideString AccountId;
    FWideString PlayerName;
    int32 ControllerType = 0;
    FWideString ServerIp;
    FWideString GameSessionId;
    // Never filled.
    FWideString MachineId;

    FWideString GetBackendSessionId() const
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        return BackendSessionId;
    }
    void SetBackendSessionId(const FWideString& Id)
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        BackendSessionId = Id;
    }

private:
    // Empty until the backend answers the session's creation.
    FWideString BackendSessionId;
    mutable std::recursive_mutex Lock;
};

// What each metrics task sends: "GameStartup", "GameCreatePlayerSession" or "GameHeartbeat".
enum class EMetricsTaskKind : uint8
{
    GameStartup,
    CreatePlayerSession,
    RefreshPlayerSessions,
};

// One SendBackendEvent upload; ends succeeded or failed with the operation, and a created session keeps the backend
// session id the answer holds. No completion of its own.
class FMetricsEventTask final : public FSdkHttpTask
{
public:
    FMetricsEventTask(TWeakPointer<FVaveRazidPlatform> InOwner, EMetricsTaskKind InKind, FWideString InSessionId,
                      FWideString InOsDescription, bool bInIsServer,
                      TArray<TSharedPointer<FPlayerSessionRecord>> InRecords);

    TAV_EResult Execute() override;
    void FireCompletion() override {}
    void Cancel() override;
    TAV_EResult GetResultCode() const override { return Result; }
    FWideString GetName() const override;
    const TArray<TSharedPointer<FPlayerSessionRecord>>& GetRecords() const { return Records; }

private:
    EMetricsTaskKind Kind;
    FWideString MetricsSessionId;
    FWideString OsDescription;
    bool bIsServer;
    TArray<TSharedPointer<FPlayerSessionRecord>> Records;
    TAV_EResult Result = TAV_UnexpectedError;
};

class FMetricsClient final : public FHttpCompomentCommon, public TSharedSelf<FMetricsClient>
{
public:
    FMetricsClient();
    ~FMetricsClient() override;

    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    // The first notification after construction sends "GameStartup"; later ones do nothing.
    void UpdateConfiguration() override;
    FWideString GetName() const override { return u"MetricsClient"; }

    TAV_EResult BeginPlayerSession(const TAV_Metrics_BeginPlayerSessionOptions* Options);
    TAV_EResult EndPlayerSession(const TAV_Metrics_EndPlayerSessionOptions* Options);

    // What tests read.
    const FWideString& GetMetricsSessionId() const { return MetricsSessionId; }
    const FWideString& GetOsDescription() const { return OsDescription; }
    int32 GetPlayerSessionCount() const;
    TSharedPointer<FPlayerSessionRecord> FindPlayerSession(const FWideString& AccountId) const;

private:
    // The heartbeat step: one refresh task for every open session (also none) while online.
    void SendBackendHeartbeat();
    void AddTask(EMetricsTaskKind Kind, TArray<TSharedPointer<FPlayerSessionRecord>>&& Records);

    TWeakPointer<FVaveRazidPlatform> Platform;
    int32 ApplicationStatus = 3;
    int32 NetworkStatus = 2;
    THashMap<FWideString, TSharedPointer<FPlayerSessionRecord>> PlayerSessions;
    FWideString MetricsSessionId;
    FDelegateTicker Ticker;
    uint64 HeartbeatHandle = 0;
    FStatusListeners Listeners;
    FWideString OsDescription;
    bool bStartupSent = false;
    mutable std::recursive_mutex Lock;
};

// The operating-system label, one space and the platform layer's OS version text.
FWideString MakeMetricsOsDescription();
} // namespace Vell::Tarnwick
