/// \file The storage analytics on a real platform: the transfer-result events and their attributes, the
/// development-phase gates, and the usage counts per component.
#include "Sdk/Services/Storage/StorageMetrics.h"

#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
using Vell::Tarnwick::FAnalyticsClient;
using Vell::Tarnwick::FRecordedAnalyticsEvent;

// Renders each attribute as Name=Value, with '#' before the value when its kind is number.
// "TransferStatus=#0" thus fails if the status is sent as text, even with the same digits.
std::vector<std::u16string> Texts(const FRecordedAnalyticsEvent& Event)
{
    std::vector<std::u16string> Out;
    for (const FAnalyticsAttribute& Attribute : Event.Attributes)
        Out.push_back(std::u16string(*Attribute.Name) + u"=" +
                      (Attribute.Kind == FAnalyticsAttribute::KindNumber ? u"#" : u"") + *Attribute.Value);
    return Out;
}

// The counts of one pair, or all -1 when it was never counted.
std::vector<int> Counts(FVaveRazidPlatform& Platform, EStorageComponent Component, const char16_t* Api)
{
    TSharedPointer<FUsageMetrics> Metrics;
    const TSharedPointer<FAnalyticsClient> Client = Platform.GetComponent<FAnalyticsClient>();
    // Each storage component keeps its metrics under a type index of its own, so the search cannot
    // pick up the other's.
    const int32 Index = Component == EStorageComponent::TitleStorage
                            ? TComponentTypeIndex<FTitleStorageUsageMetrics>::Get()
                            : TComponentTypeIndex<FPlayerDataStorageUsageMetrics>::Get();
    // Only looks the component up. When nothing was counted there is none, the pointer stays null
    // and the result is all -1, which differs from a pair that exists with a count of 0.
    if (TSharedPointer<FAnalyticsComponent> Found = Client->FindComponent(Index))
        Metrics = StaticCastSharedPointer<FUsageMetrics>(Found);
    if (Metrics)
    {
        for (const auto& Pair : Metrics->Counters)
        {
            // The second half of the key is the API name, compared without regard to case; the
            // first half must be the component's name.
            if (Pair.Key.Second.EqualsIgnoreCase(Api))
            {
                EXPECT_EQ(std::u16string(*Pair.Key.First), GetStorageComponentName(Component));
                const uint32* C = Pair.Value.Counts;
                // The five counters in stored order. The tests below show success at index 0 and
                // throttling at index 3.
                return {int(C[0]), int(C[1]), int(C[2]), int(C[3]), int(C[4])};
            }
        }
    }
    return {-1, -1, -1, -1, -1};
}
} // namespace

TEST(StorageMetrics, TransferResultAttributes)
{
    // Declared before the platform, so it is in place when the platform is made and is destroyed
    // after it.
    TavTest::FTestConfigStore Config(u"StorageMetricsTest.ini");
    const TavTest::FTestPlatform Platform;
    const TSharedPointer<FAnalyticsClient> Client = Platform->GetComponent<FAnalyticsClient>();
    // Left at its defaults, which shows what an untouched result sends: zeros, and false for the
    // direction.
    FStorageTransferResult Upload;
    RecordPlayerDataStorageTransferResults(Platform.Platform, Upload);
    FStorageTransferResult Download;
    Download.Status = 0;
    // This value, 2048.25 and 0.125 are exact in binary, so the expected texts need no allowance
    // for rounding.
    Download.DurationSeconds = 1.5f;
    Download.AverageSpeedKBytesPerSecond = 2048.25f;
    // More than 32 bits can hold (4294967295 at most), so a size cut short on its way into the
    // event would show.
    Download.TotalSizeBytes = int64(5000000000ll);
    Download.LatencySeconds = 0.125f;
    Download.bIsDownload = true;
    // Passed as a weak pointer this time; the other calls hand over the shared one.
    RecordPlayerDataStorageTransferResults(TWeakPointer<FVaveRazidPlatform>(Platform.Platform), Download);
    RecordTitleStorageTransferResults(Platform.Platform, Download);

    const TArray<FRecordedAnalyticsEvent>& Events = Client->GetRecordedEvents();
    // An assertion, because the lines below index the events and must not run with fewer than
    // three.
    ASSERT_EQ(Events.Num(), 3);
    EXPECT_EQ(std::u16string(*Events[0].Name), u"PlayerDataStorageTransferResults");
    EXPECT_EQ(Events[0].Routing, 0);
    // Names, order and kinds all count. The direction is a number attribute too, though its value
    // is a word: "#false".
    EXPECT_EQ(Texts(Events[0]),
              (std::vector<std::u16string>{u"TransferStatus=#0", u"TransferDurationSeconds=#0.0",
                                           u"AverageSpeedKBytesPerSecond=#0.0", u"TransferTotalSizeBytes=#0",
                                           u"TransferLatencySeconds=#0.0", u"TransferIsDownload=#false"}));
    EXPECT_EQ(Texts(Events[1]), (std::vector<std::u16string>{
                                    u"TransferStatus=#0", u"TransferDurationSeconds=#1.5",
                                    u"AverageSpeedKBytesPerSecond=#2048.25", u"TransferTotalSizeBytes=#5000000000",
                                    u"TransferLatencySeconds=#0.125", u"TransferIsDownload=#true"}));
    EXPECT_EQ(std::u16string(*Events[2].Name), u"TitleStorageTransferResults");
    // Five attributes against six for player data storage.
    EXPECT_EQ(Texts(Events[2]).size(), 5u) << "title storage has no direction";

    // One event object and one parent per component, made on first use and reused.
    EXPECT_TRUE(Client->FindComponent(TComponentTypeIndex<FPlayerDataStorageTransferResultsEvent>::Get()));
    EXPECT_TRUE(Client->FindComponent(TComponentTypeIndex<FPlayerDataStorageParentEvent>::Get()));
    EXPECT_TRUE(Client->FindComponent(TComponentTypeIndex<FTitleStorageParentEvent>::Get()));
    // Measured after both components have sent events. Another event of a known kind must then
    // leave the size as it is.
    const int32 Tables = Client->GetComponentTableSize();
    RecordPlayerDataStorageTransferResults(Platform.Platform, Download);
    EXPECT_EQ(Client->GetComponentTableSize(), Tables);
}

TEST(StorageMetrics, DevPhaseGatesEventsAndCounts)
{
    // The middle rows are the telling ones: Development and Dev hold back events but still count
    // usage. Disabled and Never stop both.
    const struct
    {
        const char16_t* Phase;
        bool bEvents;
        bool bCounts;
    } Cases[] = {{u"Release", true, true}, {u"Permissive", true, true}, {u"Development", false, true},
                 {u"Dev", false, true},    {u"Disabled", false, false}, {u"Never", false, false}};
    for (const auto& Case : Cases)
    {
        // Narrows the phase name unit by unit, which is enough for its ASCII letters.
        SCOPED_TRACE(std::string(Case.Phase, Case.Phase + std::char_traits<char16_t>::length(Case.Phase)));
        TavTest::FTestConfigStore Config(u"StorageMetricsPhase.ini");
        // Added before the platform is made. Store and platform are new in each round, so no phase
        // or count carries over to the next one.
        Config.Add((std::u16string(u"[SDKAnalytics]\nDevPhase=") + Case.Phase + u"\n").c_str());
        const TavTest::FTestPlatform Platform;
        RecordPlayerDataStorageTransferResults(Platform.Platform, FStorageTransferResult{});
        RecordStorageUsage(Platform.Platform, EStorageComponent::PlayerDataStorage, u"TAV_PlayerDataStorage_ReadFile",
                           EUsageOutcome::Success);
        // The transfer result is the only event expected: usage recorded by the next call adds a
        // count but no event.
        EXPECT_EQ(Platform->GetComponent<FAnalyticsClient>()->GetRecordedEvents().Num(), Case.bEvents ? 1 : 0);
        // Index 0 is the success counter. With counting off the pair does not exist, so the helper
        // gives -1 and not 0.
        EXPECT_EQ(
            Counts(*Platform.Platform, EStorageComponent::PlayerDataStorage, u"TAV_PlayerDataStorage_ReadFile")[0],
            Case.bCounts ? 1 : -1);
    }
}

TEST(StorageMetrics, ResultCodesCountByOutcomePerComponent)
{
    TavTest::FTestConfigStore Config(u"StorageMetricsUsage.ini");
    const TavTest::FTestPlatform Platform;
    // Ten codes, chosen so that the five counters end up with different numbers where possible and
    // a code sorted wrongly shifts the result.
    const TAV_EResult Results[] = {TAV_Success,
                                   TAV_TooManyRequests,
                                   TAV_InvalidParameters,
                                   TAV_IncompatibleVersion,
                                   TAV_Invalid_ProductUserID,
                                   TAV_OperationWillRetry,
                                   TAV_NotFound,
                                   TAV_PlayerDataStorage_FileCorrupted,
                                   TAV_Auth_PinGrantCode,
                                   TAV_Auth_MFARequired};
    for (TAV_EResult Result : Results)
        RecordStorageUsageResult(Platform.Platform, EStorageComponent::PlayerDataStorage,
                                 u"TAV_PlayerDataStorage_WriteFile", Result);
    // The counts add up to 1 + 2 + 3 + 1 + 1 = 8 for ten codes, so two of them count nowhere.
    // TAV_Auth_MFARequired is one, as the title storage check below shows by itself.
    EXPECT_EQ(Counts(*Platform.Platform, EStorageComponent::PlayerDataStorage, u"TAV_PlayerDataStorage_WriteFile"),
              (std::vector<int>{1, 2, 3, 1, 1}));
    // Only 1020 and 1060: nothing is counted at all, and the other component has counters of its own.
    RecordStorageUsageResult(Platform.Platform, EStorageComponent::TitleStorage, u"TAV_TitleStorage_ReadFile",
                             TAV_Auth_MFARequired);
    // -1 and not 0: an ignored code does not even create the pair.
    EXPECT_EQ(Counts(*Platform.Platform, EStorageComponent::TitleStorage, u"TAV_TitleStorage_ReadFile")[0], -1);
    // Names the outcome directly instead of deriving it from a result code, and passes a weak
    // pointer.
    RecordStorageUsage(TWeakPointer<FVaveRazidPlatform>(Platform.Platform), EStorageComponent::TitleStorage,
                       u"TAV_TitleStorage_ReadFile", EUsageOutcome::Throttled);
    // The first count creates the pair with all five counters, the other four at 0.
    EXPECT_EQ(Counts(*Platform.Platform, EStorageComponent::TitleStorage, u"TAV_TitleStorage_ReadFile"),
              (std::vector<int>{0, 0, 0, 1, 0}));
    // The title storage call must not show up under the other component, even when asked for by
    // its own API name.
    EXPECT_EQ(Counts(*Platform.Platform, EStorageComponent::PlayerDataStorage, u"TAV_TitleStorage_ReadFile")[0], -1);
}
