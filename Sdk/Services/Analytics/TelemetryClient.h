/// \file Vell::Tarnwick::FTelemetryClient, the per-product-user telemetry of old platform options: a session per
/// logged-in product user with its own event cache, a heartbeat while online, and the uploads to the "Telemetry"
/// service.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Services/Analytics/EtEventCache.h"
#include "Sdk/Services/Analytics/StatusListeners.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"

namespace Vell::Tarnwick
{
struct FTelemetrySession
{
    explicit FTelemetrySession(bool bIsServer);

    FLockedEventCache Cache;
    // 32 upper-case hexadecimal digits.
    FWideString SessionId;
};

// One payload of one session to the "Telemetry" service. Ends with the upload; a failure is reported to the
// platform's product-user request-failure listeners, and the payload is not kept.
class FFlushTelemetryTask final : public FSdkHttpTask
{
public:
    FFlushTelemetryTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InUser, FWideString InSessionId,
                        FWideString InContent);

    TAV_EResult Execute() override;
    void FireCompletion() override {}
    TAV_EResult GetResultCode() const override { return Result; }
    FWideString GetName() const override { return u"FFlushTelemetryTask"; }
    const FWideString& GetContent() const { return Content; }

private:
    FProductUserId ProductUserId;
    FWideString SessionId;
    FWideString Content;
    TAV_EResult Result = TAV_UnexpectedError;
};

class FTelemetryClient final : public FHttpCompomentCommon, public TSharedSelf<FTelemetryClient>
{
public:
    FTelemetryClient();
    ~FTelemetryClient() override;

    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    // Ends every open session: "EndSession" and its last uploads.
    void PreShutdown() override;
    void Shutdown() override;
    // The heartbeat: once the interval has passed while online, "Usage.Heartbeat" and one upload per session.
    void Tick(float DeltaSeconds) override;
    // A login opens the user's session; a logout ends it.
    void HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadConfig(); }
    FWideString GetName() const override { return u"TelemetryClient"; }

    // "HeartbeatIntervalSec" of section "TelemetryClient", at least 0.1.
    void ReadConfig();

    // What tests read.
    double GetHeartbeatIntervalSec() const { return HeartbeatIntervalSec; }
    double GetLastHeartbeatTime() const { return LastHeartbeatTime; }
    int32 GetSessionCount() const { return Sessions.Num(); }
    TSharedPointer<FTelemetrySession> FindSession(FProductUserId User) const;

private:
    void AddUser(FProductUserId User);
    void RemoveUser(FProductUserId User);
    void Record(FTelemetrySession& Session, FWideString&& EventName);
    // One queued payload of the session leaves (every one when bAll).
    void Flush(FProductUserId User, FTelemetrySession& Session, bool bAll);
    static double Now();

    TWeakPointer<FVaveRazidPlatform> Platform;
    double LastHeartbeatTime = 0.0;
    double HeartbeatIntervalSec = 60.0;
    THashMap<TAV_ProductUserId, TSharedPointer<FTelemetrySession>> Sessions;
    bool bIsServer = false;
    int32 ApplicationStatus = 3;
    int32 NetworkStatus = 2;
    FStatusListeners Listeners;
};
} // namespace Vell::Tarnwick
