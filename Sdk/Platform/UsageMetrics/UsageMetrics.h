/// \file FUsageMetrics, the per-platform counters of a component kind's API calls reported as "UsageMetric"
/// events, and the recording steps every component calls once an operation has its outcome.
#pragma once

#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"

// The five counts of one (component, API) pair, indexed by outcome: success, failure, invalid usage, throttled,
// will retry.
struct FUsageCounts
{
    uint32 Counts[5] = {0, 0, 0, 0, 0};
};

// Counts per (component name, API name), both caseless; the spelling recorded first is reported. Every RecordRate
// seconds of ticks (60, or "RecordRate" of section "<configuring component>.UsageMetric") one event per pair is
// handed to the analytics client, and the counts start again. After FlushNow every recording is sent at once.
// Ticked and configured by the analytics client; game thread only, no lock.
class FUsageMetrics : public FAnalyticsEventComponent
{
public:
    FUsageMetrics() : FAnalyticsEventComponent(u"UsageMetric", 8) {}

    bool WantsTick() const override { return true; }
    void Tick(float DeltaSeconds) override;
    void FlushNow() override;
    bool WantsConfigure() const override { return true; }
    void Configure(const FWideString& ComponentName) override;

    // Counts one call; outcomes outside 0 to 4 count as failures. Both names are taken: the caller's strings are
    // empty afterwards.
    void RecordApiCall(FWideString&& ComponentName, FWideString&& ApiName, int32 Outcome);
    // The eight attributes of one pair's event.
    static void BuildAttributes(TArray<FAnalyticsAttribute>& Out, const FCaselessNamePair& Key,
                                const FUsageCounts& Counts, float DurationSeconds);

    float RecordRate = 60.0f;
    float ElapsedSeconds = 0.0f;
    bool bFlushOnRecord = false;
    THashMap<FCaselessNamePair, FUsageCounts> Counters;
};

// The usage metrics of one component kind: a class, and so a component index, of its own. KindTag only names the
// kind; bAllRoutes false keeps the events on the first analytics route (internal operations no game calls).
template <typename KindTag, bool bAllRoutes = true> class TUsageMetrics final : public FUsageMetrics
{
public:
    bool SendsToAllRoutes() const override { return bAllRoutes; }
};

// The kinds named so far; components without a kind of their own use FUsageMetrics itself.
using FAuthUsageMetrics = TUsageMetrics<struct FAuthUsageKind>;
using FAntiCheatServerUsageMetrics = TUsageMetrics<struct FAntiCheatServerUsageKind>;
using FConnectUsageMetrics = TUsageMetrics<struct FConnectUsageKind>;
using FCustomInvitesUsageMetrics = TUsageMetrics<struct FCustomInvitesUsageKind>;
using FEcomUsageMetrics = TUsageMetrics<struct FEcomUsageKind>;
using FSdkConfigUsageMetrics = TUsageMetrics<struct FSdkConfigUsageKind, false>;
using FCustomInviteParsingUsageMetrics = TUsageMetrics<struct FCustomInviteParsingUsageKind, false>;
using FMetricsUsageMetrics = TUsageMetrics<struct FMetricsUsageKind>;
using FTelemetryUsageMetrics = TUsageMetrics<struct FTelemetryUsageKind, false>;

namespace UsageMetricsDetail
{
using FGetMetrics = TSharedPointer<FUsageMetrics> (*)(const TSharedPointer<FVaveRazidPlatform>& Platform);
template <typename MetricsType>
TSharedPointer<FUsageMetrics> GetMetrics(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    return GetComponent<MetricsType>(Platform);
}
void Record(const TSharedPointer<FVaveRazidPlatform>& Platform, FWideString& ComponentName, FWideString& ApiName,
            EUsageOutcome Outcome, FGetMetrics GetMetrics);
void RecordResult(const TSharedPointer<FVaveRazidPlatform>& Platform, FWideString& ComponentName, FWideString& ApiName,
                  TAV_EResult Result, FGetMetrics GetMetrics);
} // namespace UsageMetricsDetail

// The platform's usage metrics of the kind, made and registered on first use; empty without platform or analytics.
template <typename MetricsType = FUsageMetrics>
TSharedPointer<MetricsType> GetOrCreateUsageMetrics(TSharedPointer<FVaveRazidPlatform> Platform)
{
    return GetComponent<MetricsType>(Platform);
}

// Counts one call of ApiName under ComponentName with Outcome (a value outside the five counted outcomes, NotRecorded
// among them, counts as a failure) in the kind's metrics. Nothing is counted, and the names stay with the
// caller, while the development phase refuses recording or the platform has no analytics client; counted names
// are taken. Game thread; the platform reference is released before returning.
template <typename MetricsType = FUsageMetrics>
void RecordApiUsage(TSharedPointer<FVaveRazidPlatform> Platform, FWideString&& ComponentName, FWideString&& ApiName,
                    EUsageOutcome Outcome)
{
    UsageMetricsDetail::Record(Platform, ComponentName, ApiName, Outcome, &UsageMetricsDetail::GetMetrics<MetricsType>);
}

// RecordApiUsage with the outcome of a result code; a login still waiting on a PIN grant or a second factor counts
// nothing.
template <typename MetricsType = FUsageMetrics>
void RecordApiResultUsage(TSharedPointer<FVaveRazidPlatform> Platform, FWideString&& ComponentName,
                          FWideString&& ApiName, TAV_EResult Result)
{
    UsageMetricsDetail::RecordResult(Platform, ComponentName, ApiName, Result,
                                     &UsageMetricsDetail::GetMetrics<MetricsType>);
}

// RecordApiUsage while the platform still lives; once it is gone nothing happens and the names stay as they were.
template <typename MetricsType = FUsageMetrics>
void RecordApiUsageIfAlive(TWeakPointer<FVaveRazidPlatform> Platform, FWideString&& ComponentName,
                           FWideString&& ApiName, EUsageOutcome Outcome)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        UsageMetricsDetail::Record(Pinned, ComponentName, ApiName, Outcome,
                                   &UsageMetricsDetail::GetMetrics<MetricsType>);
}

// The recording steps under the names the components' callers use: the outcome, or a result code's outcome, of
// one call, counted while the platform lives.

template <typename MetricsType = FUsageMetrics>
void RecordUsageOutcome(TWeakPointer<FVaveRazidPlatform> Platform, FWideString&& ComponentName, FWideString&& ApiName,
                        EUsageOutcome Outcome)
{
    RecordApiUsageIfAlive<MetricsType>(std::move(Platform), std::move(ComponentName), std::move(ApiName), Outcome);
}

template <typename MetricsType = FUsageMetrics>
void RecordUsageResult(TWeakPointer<FVaveRazidPlatform> Platform, FWideString&& ComponentName, FWideString&& ApiName,
                       TAV_EResult Result)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordApiResultUsage<MetricsType>(Pinned, std::move(ComponentName), std::move(ApiName), Result);
}
