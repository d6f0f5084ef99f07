/// \file Vell::Tarnwick::FReportsClient, the platform's Reports component: one player behaviour report at a time,
/// checked and normalised here and posted to the backend by its own task.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Reports/ReportsWebApi.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_reports.h"

namespace Vell::Tarnwick
{
/// Game thread only. It keeps no reports: each lives in its task until the game's callback is posted.
class FReportsClient final : public FHttpCompomentCommon, public TSharedSelf<FReportsClient>
{
public:
    FReportsClient();
    ~FReportsClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"ReportsClient"; }

    // ---- Exported operation ------------------------------------------------------------------------------------
    void SendPlayerBehaviorReport(const TAV_Reports_SendPlayerBehaviorReportOptions* Options, void* ClientData,
                                  TGameFunction<TAV_Reports_OnSendPlayerBehaviorReportCompleteCallback> Callback);

    // The option checks after the version, and normalisation, in their order; TAV_Success fills Out (all but the
    // time and platform).
    static TAV_EResult NormaliseReport(const TAV_Reports_SendPlayerBehaviorReportOptions& Options,
                                       FPlayerBehaviorReportModel& Out);

private:
    TWeakPointer<FVaveRazidPlatform> Platform;
};
} // namespace Vell::Tarnwick
