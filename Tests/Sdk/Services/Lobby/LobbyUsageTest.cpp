/// \file Tests of what the lobby code reports: usage outcomes under "LobbyClient" by result code, and the four
/// lobby lifetime events with their attribute order and kinds, on a real platform's analytics client.
#include "Sdk/Services/Lobby/LobbyUsage.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"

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

// "Name=Value" per attribute in order, with "#" before a numeric value.
std::vector<std::u16string> Texts(const FRecordedAnalyticsEvent& Event)
{
    // A number 90 stored under "N" reads back as "N=#90" and the text "90" as "N=90", so comparing
    // these strings checks kind, value and order at once.
    std::vector<std::u16string> Out;
    for (const FAnalyticsAttribute& Attribute : Event.Attributes)
        Out.push_back(std::u16string(*Attribute.Name) + u"=" +
                      (Attribute.Kind == FAnalyticsAttribute::KindNumber ? u"#" : u"") + *Attribute.Value);
    return Out;
}

// Looks up the "LobbyClient" entry for one API name and returns a pointer into the live counter
// map, or null when nothing was counted under that name. A later recording can change what the
// pointer shows, so copy the counts if you need them as a baseline.
const FUsageCounts* Counts(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* Api)
{
    const TSharedPointer<FLobbyUsageMetrics> Metrics = GetLobbyUsageMetrics(Platform);
    for (const auto& Pair : Metrics->Counters)
    {
        if (Pair.Key.Matches(FWideString(u"LobbyClient"), FWideString(Api)))
            return &Pair.Value;
    }
    return nullptr;
}
} // namespace

// All rows record under the same API name, so the counters add up from row to row. The test
// therefore compares the difference around one call, not totals.
TEST(LobbyUsage, CompletionResultsCountByOutcome)
{
    const TavTest::FTestPlatform Made;
    const struct
    {
        TAV_EResult Result;
        // Index into FUsageCounts::Counts. As -1 equals none of the indexes 0 to 4, such a row
        // expects all five counters to stay as they were.
        int32 Outcome; // -1: nothing
    } Cases[] = {
        {TAV_Success, 0},
        {TAV_TooManyRequests, 3},
        {TAV_InvalidParameters, 2},
        {TAV_IncompatibleVersion, 2},
        {TAV_Invalid_ProductUserID, 2},
        {TAV_OperationWillRetry, 4},
        {TAV_Auth_PinGrantCode, -1},
        {TAV_Auth_MFARequired, -1},
        {TAV_NoConnection, 1},
        {TAV_TimedOut, 1},
    };
    for (const auto& Case : Cases)
    {
        const char16_t* Api = u"TAV_Lobby_CreateLobby";
        // Stays at its default counts when the API has no entry yet, as can happen on the first
        // row.
        FUsageCounts Before;
        // The counts are copied because After refers to the same live entry; through a pointer
        // both sides would show the new value and the difference would be 0.
        if (const FUsageCounts* Found = Counts(Made.Platform, Api))
            Before = *Found;
        RecordLobbyUsage(Made.Platform, FWideString(u"LobbyClient"), FWideString(Api), Case.Result);
        const FUsageCounts* After = Counts(Made.Platform, Api);
        for (int32 Outcome = 0; Outcome < 5; ++Outcome)
        {
            const uint32 Was = Before.Counts[Outcome];
            // A missing entry reads as zero, which lets a row that records nothing pass even if no
            // entry was made.
            const uint32 Now = After ? After->Counts[Outcome] : 0;
            // The subtraction is unsigned: a counter that dropped from 2 to 1 would give
            // 4294967295 and fail, not pass as a small change. Checking all five outcomes also
            // catches a result counted twice under different outcomes.
            EXPECT_EQ(Now - Was, Outcome == Case.Outcome ? 1u : 0u) << Case.Result << " outcome " << Outcome;
        }
    }

    // An outcome known at the call site; a gone platform records nothing.
    RecordLobbyUsageOutcome(Made.Platform, FWideString(u"LobbyClient"), FWideString(u"TAV_Lobby_LeaveLobby"),
                            EApiUsageOutcome::Success);
    // No baseline is needed, since this test has not used the LeaveLobby name before.
    EXPECT_EQ(Counts(Made.Platform, u"TAV_Lobby_LeaveLobby")->Counts[0], 1u);
    // The inner block ends the life of the second test platform, leaving a weak pointer to it. No
    // expectation follows the call below: the step passes when the call returns normally.
    TWeakPointer<FVaveRazidPlatform> Gone;
    {
        const TavTest::FTestPlatform Short;
        Gone = Short.Platform;
    }
    RecordLobbyUsageOutcome(Gone, FWideString(u"LobbyClient"), FWideString(u"TAV_Lobby_LeaveLobby"),
                            EApiUsageOutcome::Failure);
}

// Records one event of each kind, then reads them back by position. The order of the four calls
// therefore fixes the indexes used further down.
TEST(LobbyEvents, AttributesInOrderWithTheirKinds)
{
    const TavTest::FTestPlatform Made;
    const TSharedPointer<FAnalyticsClient> Client = Made->GetComponent<FAnalyticsClient>();
    // The client may already hold events from the platform's own start, so later positions are
    // counted from here.
    const int32 Before = Client->GetRecordedEvents().Num();

    RecordCreateLobbyEvent(Made.Platform, {FWideString(u"lobby-1"), 1765965600,
                                           FWideString(Vell::Tarnwick::LobbyPermissionLevelToString(2))});
    // The negative timestamp checks that the value is passed on unchanged: -5 comes back as "#-5",
    // neither clamped nor wrapped.
    RecordJoinLobbyEvent(Made.Platform, {FWideString(u"lobby-1"), -5, 3, FWideString(u"TAV_LPL_JOINVIAPRESENCE")});
    // The result code is given as an enum value but is expected as the text "TAV_TimedOut",
    // without the "#" of a number.
    RecordLeaveLobbyEvent(Made.Platform,
                          {FWideString(u"lobby-1"), 90, 2, FWideString(u"TAV_LPL_PUBLICADVERTISED"), TAV_TimedOut});
    // Zero values must still be written: the expected list below holds "#0" twice and keeps all
    // five attributes.
    RecordDestroyLobbyEvent(Made.Platform, {FWideString(u"gone"), 0, 0, FWideString(u"UNKNOWN"), TAV_NotFound});

    const TArray<FRecordedAnalyticsEvent>& Events = Client->GetRecordedEvents();
    // An assertion that ends the test here, because the lines below index up to Before + 3.
    ASSERT_EQ(Events.Num(), Before + 4);
    const FRecordedAnalyticsEvent& Create = Events[Before];
    EXPECT_EQ(Create.Name, FWideString(u"DEVERU.CreateLobby"));
    EXPECT_EQ(Create.Routing, 1) << "both routes";
    EXPECT_EQ(Texts(Create), (std::vector<std::u16string>{u"LobbyId=lobby-1", u"UnixTimestampInSec=#1765965600",
                                                          u"PermissionLevel=TAV_LPL_INVITEONLY"}));
    EXPECT_EQ(Events[Before + 1].Name, FWideString(u"DEVERU.JoinLobby"));
    EXPECT_EQ(Texts(Events[Before + 1]),
              (std::vector<std::u16string>{u"LobbyId=lobby-1", u"UnixTimestampInSec=#-5", u"CurrentLobbyMembers=#3",
                                           u"PermissionLevel=TAV_LPL_JOINVIAPRESENCE"}));
    EXPECT_EQ(Events[Before + 2].Name, FWideString(u"DEVERU.LeaveLobby"));
    EXPECT_EQ(
        Texts(Events[Before + 2]),
        (std::vector<std::u16string>{u"LobbyId=lobby-1", u"TotalLobbyLifetimeInSec=#90", u"CurrentLobbyMembers=#2",
                                     u"PermissionLevel=TAV_LPL_PUBLICADVERTISED", u"OperationResult=TAV_TimedOut"}));
    EXPECT_EQ(Events[Before + 3].Name, FWideString(u"DEVERU.DestroyLobby"));
    EXPECT_EQ(Texts(Events[Before + 3]),
              (std::vector<std::u16string>{u"LobbyId=gone", u"TotalLobbyLifetimeInSec=#0", u"CurrentLobbyMembers=#0",
                                           u"PermissionLevel=UNKNOWN", u"OperationResult=TAV_NotFound"}));
    // Level 3 has no name of its own and gives "Unknown". The "UNKNOWN" in the destroy event above
    // is a different text, handed in by the caller and passed through as it was.
    EXPECT_EQ(std::u16string(Vell::Tarnwick::LobbyPermissionLevelToString(3)), u"Unknown");
}

// Calls both usage functions and all four event functions with recording disabled, then checks the
// event list and the components.
TEST(LobbyEvents, ClosedRecordingGateMakesNoMetricObject)
{
    // The setting is added before the platform is built, so the platform starts with it. Being
    // declared first, the store is also destroyed after the platform.
    TavTest::FTestConfigStore Config(u"LobbyUsageDevPhase.ini");
    Config.Add(u"[SDKAnalytics]\nDevPhase=Disabled\n");
    const TavTest::FTestPlatform Made;
    const TSharedPointer<FAnalyticsClient> Client = Made->GetComponent<FAnalyticsClient>();
    RecordLobbyUsage(Made.Platform, FWideString(u"LobbyClient"), FWideString(u"TAV_Lobby_CreateLobby"), TAV_Success);
    RecordLobbyUsageOutcome(Made.Platform, FWideString(u"LobbyClient"), FWideString(u"TAV_Lobby_DestroyLobby"),
                            EApiUsageOutcome::Success);
    RecordCreateLobbyEvent(Made.Platform, {FWideString(u"l"), 0, FWideString(u"Unknown")});
    RecordJoinLobbyEvent(Made.Platform, {FWideString(u"l"), 0, 1, FWideString(u"Unknown")});
    RecordDestroyLobbyEvent(Made.Platform, {FWideString(u"l"), 0, 0, FWideString(u"Unknown"), TAV_Success});
    RecordLeaveLobbyEvent(Made.Platform, {FWideString(u"l"), 0, 0, FWideString(u"Unknown"), TAV_Success});
    // An absolute zero, unlike the baseline in the test above: with this setting even the
    // platform's start may leave no event.
    EXPECT_EQ(Client->GetRecordedEvents().Num(), 0);
    // The empty list alone would not show that the metric objects were left unmade, so each of the
    // five types is looked up by its index.
    EXPECT_FALSE(Client->FindComponent(TComponentTypeIndex<FLobbyUsageMetrics>::Get()));
    EXPECT_FALSE(Client->FindComponent(TComponentTypeIndex<FLobbyCreateAnalyticsEvent>::Get()));
    EXPECT_FALSE(Client->FindComponent(TComponentTypeIndex<FLobbyJoinAnalyticsEvent>::Get()));
    EXPECT_FALSE(Client->FindComponent(TComponentTypeIndex<FLobbyDestroyAnalyticsEvent>::Get()));
    EXPECT_FALSE(Client->FindComponent(TComponentTypeIndex<FLobbyLeaveAnalyticsEvent>::Get()));
}
