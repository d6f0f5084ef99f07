/// \file The storage components' analytics: the transfer-result events of both interfaces, their parent events, the
/// per-component usage counters and the recorders the operations call.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"

namespace Vell::Tarnwick
{
// What one finished transfer hands to its recorder; read once.
struct FStorageTransferResult
{
    int32 Status = 0;
    TOptionalValue<float> DurationSeconds;
    TOptionalValue<float> AverageSpeedKBytesPerSecond;
    TOptionalValue<int64> TotalSizeBytes;
    TOptionalValue<float> LatencySeconds;
    // Read by the player data storage event only.
    bool bIsDownload = false;
};

// Each storage component's parent event: no name, no attributes, one per platform.
using FPlayerDataStorageParentEvent = TAnalyticsAttributeHolder<struct FPlayerDataStorageParentTag>;
using FTitleStorageParentEvent = TAnalyticsAttributeHolder<struct FTitleStorageParentTag>;

// A storage event object: its attributes come after its component's parent event's; it goes to the standard route
// only and is neither ticked nor configured. Game thread.
template <typename ParentType> class TStorageTransferResultsEvent : public FAnalyticsEventComponent
{
public:
    using FAnalyticsEventComponent::FAnalyticsEventComponent;
    bool SendsToAllRoutes() const override { return false; }
    void SetOwner(const TSharedPointer<FVaveRazidPlatform>& Platform) override
    {
        Owner = Platform;
        CommonAttributes = GetComponent<ParentType>(Platform);
    }
};

class FPlayerDataStorageTransferResultsEvent final : public TStorageTransferResultsEvent<FPlayerDataStorageParentEvent>
{
public:
    FPlayerDataStorageTransferResultsEvent() : TStorageTransferResultsEvent(u"PlayerDataStorageTransferResults", 6) {}
};

class FTitleStorageTransferResultsEvent final : public TStorageTransferResultsEvent<FTitleStorageParentEvent>
{
public:
    FTitleStorageTransferResultsEvent() : TStorageTransferResultsEvent(u"TitleStorageTransferResults", 5) {}
};

// A storage component's own "UsageMetric" object, whose parent is the component's parent event.
template <typename ParentType> class TStorageUsageMetrics final : public FUsageMetrics
{
public:
    void SetOwner(const TSharedPointer<FVaveRazidPlatform>& Platform) override
    {
        Owner = Platform;
        CommonAttributes = GetComponent<ParentType>(Platform);
    }
};
using FPlayerDataStorageUsageMetrics = TStorageUsageMetrics<FPlayerDataStorageParentEvent>;
using FTitleStorageUsageMetrics = TStorageUsageMetrics<FTitleStorageParentEvent>;

enum class EStorageComponent
{
    PlayerDataStorage,
    TitleStorage,
};

// "PlayerDataStorageClient" or "TitleStorageClient".
const char16_t* GetStorageComponentName(EStorageComponent Component);

// The event's own attributes, in order: "TransferStatus", "TransferDurationSeconds", "AverageSpeedKBytesPerSecond",
// "TransferTotalSizeBytes", "TransferLatencySeconds" (absent values as 0) and, for player data storage only,
// "TransferIsDownload"; all sent unquoted.
void WritePlayerDataStorageTransferResults(const FStorageTransferResult& Result, TArray<FAnalyticsAttribute>& Out);
void WriteTitleStorageTransferResults(const FStorageTransferResult& Result, TArray<FAnalyticsAttribute>& Out);

// One event, unless the platform or its analytics client is gone, the development phase refuses category 2 or the
// event name is suppressed. Game thread.
void RecordPlayerDataStorageTransferResults(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                            const FStorageTransferResult& Result);
void RecordPlayerDataStorageTransferResults(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                            const FStorageTransferResult& Result);
void RecordTitleStorageTransferResults(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                       const FStorageTransferResult& Result);

// Counts one call of ApiName in the component's usage counters with an outcome, unless the development phase refuses
// category 0. Game thread.
void RecordStorageUsage(const TSharedPointer<FVaveRazidPlatform>& Platform, EStorageComponent Component,
                        const char16_t* ApiName, EUsageOutcome Outcome);
void RecordStorageUsage(const TWeakPointer<FVaveRazidPlatform>& Platform, EStorageComponent Component,
                        const char16_t* ApiName, EUsageOutcome Outcome);
// The outcome class of a result code; 1020 and 1060 count nothing.
void RecordStorageUsageResult(const TSharedPointer<FVaveRazidPlatform>& Platform, EStorageComponent Component,
                              const char16_t* ApiName, TAV_EResult Result);
} // namespace Vell::Tarnwick
