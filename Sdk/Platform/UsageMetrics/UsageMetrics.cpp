/// \file The usage-metric counters, their flush into "UsageMetric" events and the recording steps.
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"

#include "Core/Config/ConfigCache.h"
#include "Core/LogOutput/FatalError.h"
#include "Core/Text/ValueText.h"
#include "Sdk/Platform/AnalyticsSwitchAndBearer.h"

void FUsageMetrics::Tick(float DeltaSeconds)
{
    if (Counters.Num() == 0)
        return;
    ElapsedSeconds += DeltaSeconds;
    if (ElapsedSeconds < RecordRate && !bFlushOnRecord && !IsAnalyticsCachingDisabled())
        return;
    const TSharedPointer<FVaveRazidPlatform> Platform = Owner.Pin();
    if (!Platform)
    {
        // The counts wait for a later tick.
        return;
    }
    THashMap<FCaselessNamePair, FUsageCounts> Flushed = std::move(Counters);
    Counters.Empty();
    const float Duration = ElapsedSeconds;
    ElapsedSeconds = 0.0f;

    const TSharedPointer<FAnalyticsEventSink> Client = FindAnalyticsEventSink(*Platform);
    if (!Client || !Client->IsEventEnabled(EventName))
        return;
    const uint8 Routing = SendsToAllRoutes() ? 1 : 0;
    for (const auto& Pair : Flushed)
    {
        TArray<FAnalyticsAttribute> Attributes;
        Attributes.Reserve(GetAttributeCount());
        BuildAttributes(Attributes, Pair.Key, Pair.Value, Duration);
        AppendCommonAttributes(Attributes);
        Client->RecordEvent(EventName, std::move(Attributes), GetRecordFlag(), Routing);
    }
}

void FUsageMetrics::FlushNow()
{
    bFlushOnRecord = true;
    Tick(0.0f);
}

void FUsageMetrics::Configure(const FWideString& ComponentName)
{
    if (GConfig)
        GConfig->GetFloat(*(ComponentName + u".UsageMetric"), u"RecordRate", RecordRate);
}

void FUsageMetrics::RecordApiCall(FWideString&& ComponentName, FWideString&& ApiName, int32 Outcome)
{
    // The names move into the key whether or not the pair is new; a key already present keeps its first spelling.
    FCaselessNamePair Key{std::move(ComponentName), std::move(ApiName)};
    const uint32 Hash = THashKeyTraits<FCaselessNamePair>::Hash(Key);
    FUsageCounts& Counts = Counters.FindOrInsertByHash(std::move(Key), Hash);
    const int32 Index = Outcome >= 0 && Outcome <= 4 ? Outcome : int32(EApiUsageOutcome::Failure);
    ++Counts.Counts[Index];
    if (bFlushOnRecord)
        Tick(0.0f);
}

void FUsageMetrics::BuildAttributes(TArray<FAnalyticsAttribute>& Out, const FCaselessNamePair& Key,
                                    const FUsageCounts& Counts, float DurationSeconds)
{
    Out.Add(FAnalyticsAttribute(u"ComponentName", Key.First));
    Out.Add(FAnalyticsAttribute(u"ApiName", Key.Second));
    Out.Add(FAnalyticsAttribute(u"SuccessCount", Counts.Counts[0]));
    Out.Add(FAnalyticsAttribute(u"FailureCount", Counts.Counts[1]));
    Out.Add(FAnalyticsAttribute(u"InvalidUsageCount", Counts.Counts[2]));
    Out.Add(FAnalyticsAttribute(u"ThrottledCount", Counts.Counts[3]));
    FAnalyticsAttribute Duration(u"DurationSeconds", FloatToNumberText(DurationSeconds));
    Duration.Kind = FAnalyticsAttribute::KindNumber;
    Out.Add(std::move(Duration));
    Out.Add(FAnalyticsAttribute(u"RetryCount", Counts.Counts[4]));
}

namespace UsageMetricsDetail
{
void Record(const TSharedPointer<FVaveRazidPlatform>& Platform, FWideString& ComponentName, FWideString& ApiName,
            EUsageOutcome Outcome, FGetMetrics GetMetrics)
{
    if (!Platform)
        return;
    const TSharedPointer<FAnalyticsEventSink> Client = FindAnalyticsEventSink(*Platform);
    if (!Client || !Client->IsDevPhaseEnabled(0))
        return;
    if (const TSharedPointer<FUsageMetrics> Metrics = GetMetrics(Platform))
        Metrics->RecordApiCall(std::move(ComponentName), std::move(ApiName), int32(Outcome));
}

void RecordResult(const TSharedPointer<FVaveRazidPlatform>& Platform, FWideString& ComponentName, FWideString& ApiName,
                  TAV_EResult Result, FGetMetrics GetMetrics)
{
    const EApiUsageOutcome Outcome = ResultCodeToUsageOutcome(Result);
    if (Outcome == EApiUsageOutcome::NotRecorded)
        return;
    Record(Platform, ComponentName, ApiName, Outcome, GetMetrics);
}
} // namespace UsageMetricsDetail
