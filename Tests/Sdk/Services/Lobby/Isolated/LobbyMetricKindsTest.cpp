/// \file Two platforms in one process: each gets its own lobby usage metrics and lobby event objects, registered
/// under the same process-wide kind indices, the five kinds numbered apart.
#include "Sdk/Services/Lobby/LobbyUsage.h"

#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <set>

using namespace Vell::Tarnwick;

using Vell::Tarnwick::FAnalyticsClient;

// Sends one usage record and four lobby events through each of two platforms, then looks the
// resulting objects up in both analytics clients by the same type indices. An index must find an
// object on either side, but a different one, and the event and counter totals must show that
// neither platform received the other's records.
TEST(LobbyMetricKinds, TwoPlatformsOwnObjectsUnderTheSameIndices)
{
    const TavTest::FTestPlatform First;
    const TavTest::FTestPlatform Second;
    // The loop goes over addresses, so the two test platforms are not copied.
    for (const auto& Made : {&First, &Second})
    {
        RecordLobbyUsage(Made->Platform, FWideString(u"LobbyClient"), FWideString(u"TAV_Lobby_JoinLobby"), TAV_Success);
        RecordCreateLobbyEvent(Made->Platform, {FWideString(u"l"), 1, FWideString(u"TAV_LPL_INVITEONLY")});
        RecordJoinLobbyEvent(Made->Platform, {FWideString(u"l"), 1, 1, FWideString(u"TAV_LPL_INVITEONLY")});
        RecordDestroyLobbyEvent(Made->Platform, {FWideString(u"l"), 1, 1, FWideString(u"x"), TAV_Success});
        RecordLeaveLobbyEvent(Made->Platform, {FWideString(u"l"), 1, 1, FWideString(u"x"), TAV_Success});
    }
    const int32 Indices[] = {
        TComponentTypeIndex<FLobbyUsageMetrics>::Get(), TComponentTypeIndex<FLobbyCreateAnalyticsEvent>::Get(),
        TComponentTypeIndex<FLobbyJoinAnalyticsEvent>::Get(), TComponentTypeIndex<FLobbyDestroyAnalyticsEvent>::Get(),
        TComponentTypeIndex<FLobbyLeaveAnalyticsEvent>::Get()};
    // The set drops duplicates: if two kinds shared an index, its size would be 4.
    EXPECT_EQ(std::set<int32>(std::begin(Indices), std::end(Indices)).size(), 5u);
    const TSharedPointer<FAnalyticsClient> A = First->GetComponent<FAnalyticsClient>();
    const TSharedPointer<FAnalyticsClient> B = Second->GetComponent<FAnalyticsClient>();
    for (const int32 Index : Indices)
    {
        const auto InFirst = A->FindComponent(Index);
        const auto InSecond = B->FindComponent(Index);
        ASSERT_TRUE(InFirst && InSecond) << Index;
        EXPECT_NE(InFirst.Get(), InSecond.Get());
    }
    // Create, join, destroy and leave give one event each. The usage record is kept as a counter
    // instead, which is checked last.
    EXPECT_EQ(A->GetRecordedEvents().Num(), 4);
    EXPECT_EQ(B->GetRecordedEvents().Num(), 4);
    EXPECT_EQ(GetLobbyUsageMetrics(Second.Platform)->Counters.Num(), 1);
}
