/// \file The Stats component through its exported functions, against the local test backend, in a process of its own
/// (the account-id registry and the names budget are process-wide): two players' ingests read back, the request
/// bodies and query items on the wire, grouped names, the refusals, retries, the cache's order and logout.
#include "Sdk/Services/Stats/StatsClient.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/MessagingTestSupport.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_platform.h"
#include "tav_stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

constexpr const char* Deployment = "stats-dep";

template <typename InfoType> struct TCapture
{
    static inline std::vector<InfoType> Calls;
    static void Callback(const InfoType* Info) { Calls.push_back(*Info); }
    static bool HasFinal() { return !Calls.empty() && Calls.back().ResultCode != TAV_OperationWillRetry; }
};
using FIngestCapture = TCapture<TAV_Stats_IngestStatCompleteCallbackInfo>;
using FQueryCapture = TCapture<TAV_Stats_OnQueryStatsCompleteCallbackInfo>;

struct FCopied
{
    std::string Name;
    int64_t Start = 0;
    int64_t End = 0;
    int32_t Value = 0;
};

class StatsClientTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        TavTest::FTestBackend::Get();
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Config.Add(Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                        "HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n")
                       .
                       operator*());
        GMaxQueryStatsStatNamesStrLength.store(1900);
        FIngestCapture::Calls.clear();
        FQueryCapture::Calls.clear();
    }
    void TearDown() override
    {
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    void MakePlatform(int32 Index, bool bServer = false)
    {
        Platforms[Index] = MakeShared<TavTest::FBackendPlatform>(
            std::map<std::string, std::string>{{"StatsAchievements", "/stats"}, {"StatsIngest", "/stats"}},
            std::nullopt);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.DeploymentId = Deployment;
        Options.IsServer = bServer ? 1 : 0;
        ASSERT_TRUE(Platforms[Index]->Init(u"Sample Game", u"1.0", 0, &Options));
        Platforms[Index]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Platforms[Index]->GetComponent<FConnectComponent>()->SetClientCredentialForTesting(
            FConnectClientCredential{EConnectTokenState::Valid, u"client-token-for-tests"});
    }
    TAV_HStats Handle(int32 Index)
    {
        return reinterpret_cast<TAV_HStats>(Platforms[Index]->GetInterface<FStatsClient>());
    }

    FProductUserId LogIn(int32 Index, const std::string& Puid)
    {
        const FProductUserId User = FProductUserId::FromString(Wide(Puid));
        TavTest::SeedProductUser(*Platforms[Index], User, "token-" + Puid);
        Platforms[Index]->RelayConnectLoginStatusChanged(User, 0, 2);
        return User;
    }

    bool Pump(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            for (auto& Made : Platforms)
            {
                if (Made)
                    Made->Tick();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }

    TAV_EResult Ingest(int32 Index, FProductUserId User, std::vector<TAV_Stats_IngestData> Stats, int32 Version = 3)
    {
        FIngestCapture::Calls.clear();
        const TAV_Stats_IngestStatOptions Options{Version, User.Handle, Stats.data(), uint32_t(Stats.size()),
                                                  User.Handle};
        TAV_Stats_IngestStat(Handle(Index), &Options, nullptr, &FIngestCapture::Callback);
        EXPECT_TRUE(Pump(&FIngestCapture::HasFinal));
        return FIngestCapture::HasFinal() ? FIngestCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    TAV_EResult Query(int32 Index, FProductUserId Local, FProductUserId Target, std::vector<const char*> Names,
                      int64_t Start = -1, int64_t End = -1)
    {
        FQueryCapture::Calls.clear();
        const TAV_Stats_QueryStatsOptions Options{
            3, Local.Handle, Start, End, Names.empty() ? nullptr : Names.data(), uint32_t(Names.size()), Target.Handle};
        TAV_Stats_QueryStats(Handle(Index), &Options, nullptr, &FQueryCapture::Callback);
        EXPECT_TRUE(Pump(&FQueryCapture::HasFinal));
        return FQueryCapture::HasFinal() ? FQueryCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    uint32_t Count(int32 Index, FProductUserId Target)
    {
        const TAV_Stats_GetStatsCountOptions Options{1, Target.Handle};
        return TAV_Stats_GetStatsCount(Handle(Index), &Options);
    }
    static FCopied Take(TAV_Stats_Stat* Stat)
    {
        FCopied Copy{Stat->Name, Stat->StartTime, Stat->EndTime, Stat->Value};
        TAV_Stats_Stat_Release(Stat);
        return Copy;
    }
    std::optional<FCopied> ByIndex(int32 Index, FProductUserId Target, uint32_t StatIndex)
    {
        const TAV_Stats_CopyStatByIndexOptions Options{1, Target.Handle, StatIndex};
        TAV_Stats_Stat* Stat = reinterpret_cast<TAV_Stats_Stat*>(1);
        const TAV_EResult Code = TAV_Stats_CopyStatByIndex(Handle(Index), &Options, &Stat);
        if (Code != TAV_Success)
        {
            EXPECT_EQ(Stat, nullptr);
            return std::nullopt;
        }
        return Take(Stat);
    }
    std::optional<FCopied> ByName(int32 Index, FProductUserId Target, const char* Name)
    {
        const TAV_Stats_CopyStatByNameOptions Options{1, Target.Handle, Name};
        TAV_Stats_Stat* Stat = nullptr;
        if (TAV_Stats_CopyStatByName(Handle(Index), &Options, &Stat) != TAV_Success)
            return std::nullopt;
        return Take(Stat);
    }
    static std::vector<FJsonVariant> RequestsOf(const char16_t* Route)
    {
        std::vector<FJsonVariant> Found;
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Requests());
        if (const FJsonElementArray* Entries = Log.GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
            {
                if (TavTest::WebMember(Entry, u"route") == Narrow(Route))
                    Found.push_back(Entry);
            }
        }
        return Found;
    }
    const FUsageCounts* Usage(int32 Index, const char16_t* Api)
    {
        const TSharedPointer<FUsageMetrics> Metrics = GetOrCreateUsageMetrics(Platforms[Index]);
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.Matches(FWideString(u"StatsClient"), FWideString(Api)))
                return &Pair.Value;
        }
        return nullptr;
    }
    int CountStatsLines(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVStats"))
            Logged.push_back(std::move(Line));
        int Found = 0;
        for (const std::u16string& Line : Logged)
            Found += Line.find(Part) != std::u16string::npos;
        return Found;
    }

    TavTest::FTestConfigStore Config{u"StatsClientTest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platforms[2];
    std::vector<std::u16string> Logged;
};

TEST_F(StatsClientTest, TwoPlayersIngestAndOneReadsBothBack)
{
    MakePlatform(0);
    MakePlatform(1);
    const FProductUserId A = LogIn(0, "a11ce0001");
    const FProductUserId B = LogIn(1, "b0b0002");
    ASSERT_EQ(Ingest(0, A, {{1, "score", 5}, {1, "", 9}, {1, nullptr, 9}, {1, "kills", 2}}), TAV_Success);
    EXPECT_EQ(FIngestCapture::Calls.back().LocalUserId, A.Handle);
    EXPECT_EQ(FIngestCapture::Calls.back().TargetUserId, A.Handle);
    EXPECT_EQ(CountStatsLines(u"TAV_Stats_IngestStat called with invalid Stat Name at index: 1"), 1);
    EXPECT_EQ(CountStatsLines(u"TAV_Stats_IngestStat called with invalid Stat Name at index: 2"), 1);
    ASSERT_EQ(Ingest(0, A, {{1, "score", 7}}, 1), TAV_Success) << "version 1 ingests for the local user";
    ASSERT_EQ(Ingest(1, B, {{1, "score", 11}}), TAV_Success);

    // The body names the player by id text, the nameless elements left out.
    const std::vector<FJsonVariant> Ingests = RequestsOf(u"stats");
    ASSERT_EQ(Ingests.size(), 3u);
    const FJsonVariant Body = TavTest::ParseWebJson(TavTest::WebMember(Ingests[0], u"body"));
    EXPECT_EQ(Narrow(*Body.GetMember(u"deploymentId").GetString()), Deployment);
    const FJsonVariant& Player = (*Body.GetMember(u"stats").GetArray())[0];
    EXPECT_EQ(Narrow(*Player.GetMember(u"playerId").GetString()), "a11ce0001");
    ASSERT_EQ(Player.GetMember(u"stats").GetArray()->Num(), 2);
    EXPECT_EQ(Narrow(*(*Player.GetMember(u"stats").GetArray())[1].GetMember(u"statName").GetString()), "kills");

    // A reads B's one stat and then all of its own; no names means no "stats" item.
    ASSERT_EQ(Query(0, A, B, {"score"}), TAV_Success);
    EXPECT_EQ(FQueryCapture::Calls.back().TargetUserId, B.Handle);
    ASSERT_EQ(Query(0, A, A, {}), TAV_Success);
    const std::vector<FJsonVariant> Queries = RequestsOf(u"stats-player");
    ASSERT_EQ(Queries.size(), 2u);
    EXPECT_EQ(TavTest::WebMember(Queries[0], u"raw_query"), "stats=score");
    EXPECT_EQ(TavTest::WebMember(Queries[1], u"raw_query"), "");
    EXPECT_EQ(Count(0, B), 1u);
    const std::optional<FCopied> BScore = ByName(0, B, "SCORE");
    ASSERT_TRUE(BScore) << "caseless";
    EXPECT_EQ(BScore->Name, "score");
    EXPECT_EQ(BScore->Value, 11);
    EXPECT_GT(BScore->Start, 1700000000);
    ASSERT_EQ(Count(0, A), 2u);
    EXPECT_EQ(ByName(0, A, "score")->Value, 12);
    EXPECT_EQ(ByName(0, A, "kills")->Value, 2);
    EXPECT_FALSE(ByName(0, A, "nonesuch"));
    EXPECT_FALSE(ByIndex(0, A, 2));
    EXPECT_FALSE(ByIndex(0, A, 0xFFFFFFFFu)) << "an index read as a negative number";
    EXPECT_EQ(Usage(0, u"TAV_Stats_QueryStats")->Counts[0], 2u);
    EXPECT_EQ(Usage(0, u"TAV_Stats_IngestStat")->Counts[0], 2u);
}

TEST_F(StatsClientTest, NamesAreGroupedByTheBudgetAndQueriedAtMostThreeAtATime)
{
    MakePlatform(0);
    const FProductUserId A = LogIn(0, "a11ce0001");
    std::vector<std::string> Texts;
    for (int Index = 0; Index < 100; ++Index)
    {
        std::string Name = "stat" + std::to_string(Index);
        Texts.push_back(Name + std::string(20 - Name.size(), 'x'));
    }
    std::vector<const char*> Names;
    for (const std::string& Text : Texts)
        Names.push_back(Text.c_str());
    ASSERT_EQ(Query(0, A, A, Names), TAV_Success);
    const std::vector<FJsonVariant> Groups = RequestsOf(u"stats-player");
    ASSERT_EQ(Groups.size(), 2u);
    std::vector<size_t> Sizes;
    for (const FJsonVariant& Group : Groups)
    {
        const std::string Raw = TavTest::WebMember(Group, u"raw_query");
        size_t Commas = 0;
        for (size_t At = Raw.find("%2C"); At != std::string::npos; At = Raw.find("%2C", At + 1))
            ++Commas;
        Sizes.push_back(Commas + 1);
    }
    std::sort(Sizes.begin(), Sizes.end());
    EXPECT_EQ(Sizes, (std::vector<size_t>{18, 82}));
    EXPECT_EQ(Usage(0, u"TAV_Stats_QueryStats")->Counts[0], 2u) << "one outcome per group";

    // A budget of 1 gives every name its own group: four slow failures, the fourth sent only after one ended.
    Config.Add(u"[StatsClient]\nMaxQueryStatsStatNamesStrLength=0\n");
    Platforms[0]->GetComponent<FStatsClient>()->UpdateConfiguration();
    EXPECT_EQ(GMaxQueryStatsStatNamesStrLength.load(), 1);
    Backend().Clear();
    Backend().Inject("stats-player", 4, 404, "{\"errorCode\":\"errors.com.vaverazid.common.not_found\"}",
                     ",\"delay\":0.4");
    EXPECT_NE(Query(0, A, A, {"a", "b", "c", "d"}), TAV_Success);
    const std::vector<FJsonVariant> Slow = RequestsOf(u"stats-player");
    ASSERT_EQ(Slow.size(), 4u);
    const auto Time = [](const FJsonVariant& Entry)
    {
        const FJsonNumber* Number = Entry.GetMember(u"time").GetNumber();
        if (!Number)
            return 0.0;
        return Number->Kind == EJsonNumberKind::Double ? Number->DoubleValue : double(Number->Int64Value);
    };
    EXPECT_LT(Time(Slow[2]) - Time(Slow[0]), 0.3);
    EXPECT_GE(Time(Slow[3]) - Time(Slow[0]), 0.3);
    EXPECT_EQ(CountStatsLines(u"Failed to get player stats. Error="), 4);
}

TEST_F(StatsClientTest, RefusalsAnswerAtOnceWithTheirCodes)
{
    MakePlatform(0);
    const FProductUserId A = LogIn(0, "a11ce0001");
    std::vector<TAV_Stats_IngestData> Many(3001, TAV_Stats_IngestData{1, "s", 1});
    struct FIngestCase
    {
        int32 Version;
        const TAV_Stats_IngestData* Stats;
        uint32_t StatsCount;
        TAV_ProductUserId Target;
        TAV_EResult Expected;
        const char16_t* Line;
        bool bIds;
    };
    const TAV_ProductUserId Foreign = reinterpret_cast<TAV_ProductUserId>(&Many);
    const FIngestCase IngestCases[] = {
        {0, Many.data(), 1, A.Handle, TAV_IncompatibleVersion, u"Incompatible TAV_Stats_IngestStat version", false},
        {2, Many.data(), 1, Foreign, TAV_InvalidUser, u"IngestStatOptions.TargetUserId reason", false},
        {3, nullptr, 1, A.Handle, TAV_InvalidParameters, u"IngestStatOptions.Stats reason: can't be null", true},
        {3, Many.data(), 0, A.Handle, TAV_InvalidParameters, u"StatsCount reason: can't be zero", true},
        {3, Many.data(), 3001, A.Handle, TAV_LimitExceeded, u"exceeded the maximum number of stats.", true},
    };
    for (const FIngestCase& Case : IngestCases)
    {
        FIngestCapture::Calls.clear();
        const TAV_Stats_IngestStatOptions Options{Case.Version, A.Handle, Case.Stats, Case.StatsCount, Case.Target};
        TAV_Stats_IngestStat(Handle(0), &Options, nullptr, &FIngestCapture::Callback);
        ASSERT_EQ(FIngestCapture::Calls.size(), 1u) << "answered during the call";
        EXPECT_EQ(FIngestCapture::Calls[0].ResultCode, Case.Expected) << Narrow(Case.Line);
        EXPECT_EQ(FIngestCapture::Calls[0].LocalUserId, Case.bIds ? A.Handle : nullptr);
        EXPECT_EQ(CountStatsLines(Case.Line), 1) << Narrow(Case.Line);
    }
    EXPECT_EQ(Usage(0, u"TAV_Stats_IngestStat")->Counts[2], 5u);
    ASSERT_EQ(Ingest(0, A, std::vector<TAV_Stats_IngestData>(3000, TAV_Stats_IngestData{1, "s", 1})), TAV_Success);

    const char* Name = "score";
    struct FQueryCase
    {
        const char** Names;
        uint32_t NamesCount;
        int64_t Start;
        int64_t End;
        TAV_EResult Expected;
        const char16_t* Line;
    };
    std::vector<const char*> Thousand(1001, Name);
    const FQueryCase QueryCases[] = {
        {Thousand.data(), 1001, -1, -1, TAV_LimitExceeded, u"StatNamesCount reason: exceeded the maximum number"},
        {nullptr, 2, -1, -1, TAV_InvalidParameters, u"StatNames reason: no stat names provided"},
        {&Name, 0, -1, -1, TAV_InvalidParameters, u"stat names provided but stat names count is zero"},
        {&Name, 1, 100, 100, TAV_InvalidParameters, u"EndTime reason: end time is the same as start time"},
    };
    for (const FQueryCase& Case : QueryCases)
    {
        FQueryCapture::Calls.clear();
        const TAV_Stats_QueryStatsOptions Options{3,          A.Handle,        Case.Start, Case.End,
                                                  Case.Names, Case.NamesCount, A.Handle};
        TAV_Stats_QueryStats(Handle(0), &Options, nullptr, &FQueryCapture::Callback);
        ASSERT_EQ(FQueryCapture::Calls.size(), 1u);
        EXPECT_EQ(FQueryCapture::Calls[0].ResultCode, Case.Expected) << Narrow(Case.Line);
        EXPECT_EQ(FQueryCapture::Calls[0].TargetUserId, A.Handle);
        EXPECT_EQ(CountStatsLines(Case.Line), 1) << Narrow(Case.Line);
    }
    EXPECT_EQ(Query(0, A, A, std::vector<const char*>(1000, Name)), TAV_Success) << "1000 names are accepted";
    EXPECT_EQ(Query(0, A, A, {Name}, 1700000000, 2000000000), TAV_Success);
    const FJsonVariant Windowed = RequestsOf(u"stats-player").back();
    EXPECT_EQ(TavTest::WebMember(Windowed.GetMember(u"query"), u"startTime").rfind("2023-11-14T22:13:20", 0), 0u);

    // A user who is not logged in is refused before the rate limiter is asked.
    const FProductUserId Stranger = FProductUserId::FromString(u"5742a9e3");
    EXPECT_NE(Query(0, Stranger, A, {Name}), TAV_Success);
    EXPECT_EQ(FQueryCapture::Calls.size(), 1u);
}

TEST_F(StatsClientTest, RetriedIngestReportsTheRetryThenTheResult)
{
    MakePlatform(0);
    const FProductUserId A = LogIn(0, "a11ce0001");
    Backend().Inject("stats", 1, 503, "\"busy\"");
    ASSERT_EQ(Ingest(0, A, {{1, "score", 1}}), TAV_Success);
    ASSERT_EQ(FIngestCapture::Calls.size(), 2u);
    EXPECT_EQ(FIngestCapture::Calls[0].ResultCode, TAV_OperationWillRetry);
    EXPECT_EQ(Usage(0, u"TAV_Stats_IngestStat")->Counts[4], 1u);
    EXPECT_EQ(Usage(0, u"TAV_Stats_IngestStat")->Counts[0], 1u);
}

TEST_F(StatsClientTest, CacheKeepsFirstStoredOrderAndLogoutEmptiesIt)
{
    MakePlatform(0);
    const FProductUserId A = LogIn(0, "c0ffee0005");
    const FProductUserId Quiet = FProductUserId::FromString(u"0e0e0e0e");
    ASSERT_EQ(Query(0, A, Quiet, {}), TAV_Success);
    EXPECT_EQ(Count(0, Quiet), 0u);
    EXPECT_EQ(CountStatsLines(u"User not found"), 0) << "an empty answer still makes the entry";
    EXPECT_FALSE(ByIndex(0, Quiet, 0));

    ASSERT_EQ(Ingest(0, A, {{1, "b", 1}}), TAV_Success);
    ASSERT_EQ(Query(0, A, A, {"b"}), TAV_Success);
    ASSERT_EQ(Ingest(0, A, {{1, "a", 1}, {1, "b", 4}}), TAV_Success);
    ASSERT_EQ(Query(0, A, A, {}), TAV_Success);
    ASSERT_EQ(Count(0, A), 2u);
    EXPECT_EQ(ByIndex(0, A, 0)->Name, "b");
    EXPECT_EQ(ByIndex(0, A, 0)->Value, 5) << "updated in place";
    EXPECT_EQ(ByIndex(0, A, 1)->Name, "a");

    Platforms[0]->RelayConnectLoginStatusChanged(A, 2, 0);
    EXPECT_EQ(Count(0, A), 0u);
    EXPECT_EQ(CountStatsLines(u"TAV_Stats_GetStatsCount - User not found."), 1);
    EXPECT_EQ(Count(0, Quiet), 0u) << "a player who is no local user stays";
    EXPECT_EQ(CountStatsLines(u"TAV_Stats_GetStatsCount - User not found."), 1);
}
} // namespace
