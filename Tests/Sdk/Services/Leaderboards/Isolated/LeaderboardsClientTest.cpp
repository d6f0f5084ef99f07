/// \file The Leaderboards component through its exported functions, against the local test backend, in a process of
/// its own (the account-id registry and the batch bounds are process-wide): two product users made by Connect ingest
/// one stat and meet in the definitions, the ranks with their Connect display names and the user scores; the
/// backend's odd rank values, the user-score batches on the wire, the cache rules and the refusals.
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Stats/StatsClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_connect.h"
#include "tav_leaderboards.h"
#include "tav_platform.h"
#include "tav_stats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

template <typename InfoType> struct TCapture
{
    static inline std::vector<InfoType> Calls;
    static void Callback(const InfoType* Info) { Calls.push_back(*Info); }
    static bool HasFinal() { return !Calls.empty() && Calls.back().ResultCode != TAV_OperationWillRetry; }
    static TAV_EResult Final() { return HasFinal() ? Calls.back().ResultCode : TAV_TimedOut; }
};
using FDefinitionsCapture = TCapture<TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallbackInfo>;
using FRanksCapture = TCapture<TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo>;
using FScoresCapture = TCapture<TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallbackInfo>;
using FIngestCapture = TCapture<TAV_Stats_IngestStatCompleteCallbackInfo>;
using FLoginCapture = TCapture<TAV_Connect_LoginCallbackInfo>;
using FCreateCapture = TCapture<TAV_Connect_CreateUserCallbackInfo>;

struct FRank
{
    TAV_ProductUserId User = nullptr;
    uint32_t Rank = 0;
    int32_t Score = 0;
    std::optional<std::string> Name;
};

class LeaderboardsClientTest : public TavTest::FProcessLogTest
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
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        GMaxUserScoresQueryUserIds.store(100);
        GMaxUserScoresQueryStats.store(25);
        // Each test its own deployment: the backend keeps what every earlier test ingested.
        static int Made = 0;
        Deployment = "lb-" + std::to_string(getpid()) + "-" + std::to_string(++Made);
        Backend().Control("PUT", "/control/stats/" + Deployment,
                          R"([{"name":"score","aggregation":"SUM"},{"name":"best","aggregation":"MAX"}])");
        Backend().Control("PUT", "/control/leaderboards/" + Deployment,
                          R"([{"name":"weekly","rankBy":{"stat":"score","aggregation":"SUM"},)"
                          R"("start":"2020-01-01T00:00:00.000Z","end":"2099-01-01T00:00:00.000Z"},)"
                          R"({"name":"fastest","rankBy":{"stat":"best","aggregation":"MIN"},)"
                          R"("start":"2021-01-01T00:00:00.000Z","end":"2098-01-01T00:00:00.000Z"}])");
        for (int32 Index = 0; Index < 2; ++Index)
        {
            Platforms[Index] = MakeShared<FBackendPlatform>(std::map<std::string, std::string>{
                {"StatsAchievements", "/stats"}, {"StatsIngest", "/stats"}, {"Leaderboards", "/leaderboards"}});
            TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
            Options.DeploymentId = Deployment.c_str();
            ASSERT_TRUE(Platforms[Index]->Init(u"Sample Game", u"1.0", 0, &Options));
            Platforms[Index]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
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
    TAV_HLeaderboards Handle(int32 Index = 0)
    {
        return reinterpret_cast<TAV_HLeaderboards>(Platforms[Index]->GetInterface<FLeaderboardsClient>());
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

    // A product user Connect makes on platform Index for an OpenID account, with the display name its linked
    // account reports; null when that fails.
    TAV_ProductUserId MakePlayer(int32 Index, const std::string& Name)
    {
        const std::string OpenId = Name + "-" + Deployment;
        const TAV_Connect_Credentials Credentials{1, OpenId.c_str(), TAV_ECT_OPENID_ACCESS_TOKEN};
        const TAV_Connect_LoginOptions Login{1, &Credentials, nullptr};
        const TAV_HConnect Connect = reinterpret_cast<TAV_HConnect>(Platforms[Index]->GetInterface<FConnectClient>());
        FLoginCapture::Calls.clear();
        TAV_Connect_Login(Connect, &Login, nullptr, &FLoginCapture::Callback);
        if (!Pump(&FLoginCapture::HasFinal) || FLoginCapture::Final() != TAV_InvalidUser)
            return nullptr;
        const TAV_Connect_CreateUserOptions Create{1, FLoginCapture::Calls.back().ContinuanceToken};
        FCreateCapture::Calls.clear();
        TAV_Connect_CreateUser(Connect, &Create, nullptr, &FCreateCapture::Callback);
        if (!Pump(&FCreateCapture::HasFinal) || FCreateCapture::Final() != TAV_Success)
            return nullptr;
        Backend().Control("POST", "/control/tavauth/display-name",
                          R"({"provider":"openid","id":")" + OpenId + R"(","name":")" + Name + R"("})");
        return FCreateCapture::Calls.back().LocalUserId;
    }
    TAV_EResult Ingest(int32 Index, TAV_ProductUserId User, const char* Stat, int32_t Amount)
    {
        const TAV_Stats_IngestData Data{1, Stat, Amount};
        const TAV_Stats_IngestStatOptions Options{3, User, &Data, 1, User};
        FIngestCapture::Calls.clear();
        TAV_Stats_IngestStat(reinterpret_cast<TAV_HStats>(Platforms[Index]->GetInterface<FStatsClient>()), &Options,
                             nullptr, &FIngestCapture::Callback);
        EXPECT_TRUE(Pump(&FIngestCapture::HasFinal));
        return FIngestCapture::Final();
    }
    // Both players and their ingests: Alpha 5 + 7 and best 40, Beta 20 and best 30.
    void MakeBothPlayers()
    {
        Alpha = MakePlayer(0, "Alpha Player");
        Beta = MakePlayer(1, "Beta Player");
        ASSERT_NE(Alpha, nullptr);
        ASSERT_NE(Beta, nullptr);
        for (const auto& [Index, User, Stat, Amount] :
             {std::tuple{0, Alpha, "score", 5}, std::tuple{0, Alpha, "score", 7}, std::tuple{1, Beta, "score", 20},
              std::tuple{0, Alpha, "best", 40}, std::tuple{1, Beta, "best", 30}})
            ASSERT_EQ(Ingest(Index, User, Stat, Amount), TAV_Success) << Stat;
    }

    TAV_EResult QueryDefinitions(int32 Version, TAV_ProductUserId Local, int64_t Start = -1, int64_t End = -1)
    {
        const TAV_Leaderboards_QueryLeaderboardDefinitionsOptions Options{Version, Start, End, Local};
        FDefinitionsCapture::Calls.clear();
        TAV_Leaderboards_QueryLeaderboardDefinitions(Handle(), &Options, nullptr, &FDefinitionsCapture::Callback);
        EXPECT_TRUE(Pump(&FDefinitionsCapture::HasFinal));
        return FDefinitionsCapture::Final();
    }
    TAV_EResult QueryRanks(int32 Version, const char* Id, TAV_ProductUserId Local)
    {
        const TAV_Leaderboards_QueryLeaderboardRanksOptions Options{Version, Id, Local};
        FRanksCapture::Calls.clear();
        TAV_Leaderboards_QueryLeaderboardRanks(Handle(), &Options, nullptr, &FRanksCapture::Callback);
        EXPECT_TRUE(Pump(&FRanksCapture::HasFinal));
        return FRanksCapture::Final();
    }
    TAV_EResult QueryScores(std::vector<TAV_ProductUserId> Users,
                            std::vector<TAV_Leaderboards_UserScoresQueryStatInfo> Stats, int64_t Start = -1,
                            int64_t End = -1)
    {
        const TAV_Leaderboards_QueryLeaderboardUserScoresOptions Options{
            2, Users.data(), uint32_t(Users.size()), Stats.data(), uint32_t(Stats.size()), Start, End, Alpha};
        FScoresCapture::Calls.clear();
        TAV_Leaderboards_QueryLeaderboardUserScores(Handle(), &Options, nullptr, &FScoresCapture::Callback);
        EXPECT_TRUE(Pump(&FScoresCapture::HasFinal));
        return FScoresCapture::Final();
    }

    uint32_t RankCount()
    {
        const TAV_Leaderboards_GetLeaderboardRecordCountOptions Options{1};
        return TAV_Leaderboards_GetLeaderboardRecordCount(Handle(), &Options);
    }
    std::optional<FRank> RankAt(uint32_t Index, int32_t Version = 2)
    {
        const TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions Options{Version, Index};
        TAV_Leaderboards_LeaderboardRecord* Record = reinterpret_cast<TAV_Leaderboards_LeaderboardRecord*>(1);
        if (TAV_Leaderboards_CopyLeaderboardRecordByIndex(Handle(), &Options, &Record) != TAV_Success)
        {
            EXPECT_EQ(Record, nullptr) << "out pointer left null";
            return std::nullopt;
        }
        return Take(Record, Version);
    }
    static FRank Take(TAV_Leaderboards_LeaderboardRecord* Record, int32_t Version)
    {
        EXPECT_EQ(Record->ApiVersion, Version);
        FRank Rank{Record->UserId, Record->Rank, Record->Score, std::nullopt};
        if (Version >= 2)
        {
            EXPECT_NE(Record->UserDisplayName, nullptr) << "never null in version 2";
            if (Record->UserDisplayName)
                Rank.Name = Record->UserDisplayName;
        }
        else
        {
            EXPECT_EQ(Record->UserDisplayName, nullptr);
        }
        TAV_Leaderboards_LeaderboardRecord_Release(Record);
        return Rank;
    }
    uint32_t ScoreCount(const char* Stat)
    {
        const TAV_Leaderboards_GetLeaderboardUserScoreCountOptions Options{1, Stat};
        return TAV_Leaderboards_GetLeaderboardUserScoreCount(Handle(), &Options);
    }
    // The stat's scores in cache order, as (user, score).
    std::vector<std::pair<TAV_ProductUserId, int32_t>> Scores(const char* Stat)
    {
        std::vector<std::pair<TAV_ProductUserId, int32_t>> Out;
        for (uint32_t Index = 0;; ++Index)
        {
            const TAV_Leaderboards_CopyLeaderboardUserScoreByIndexOptions Options{1, Index, Stat};
            TAV_Leaderboards_LeaderboardUserScore* Score = nullptr;
            if (TAV_Leaderboards_CopyLeaderboardUserScoreByIndex(Handle(), &Options, &Score) != TAV_Success)
                break;
            EXPECT_EQ(Score->ApiVersion, 1);
            Out.emplace_back(Score->UserId, Score->Score);
            TAV_Leaderboards_LeaderboardUserScore_Release(Score);
        }
        return Out;
    }
    static std::vector<FJsonVariant> RequestsOf(const char16_t* Route) { return TavTest::BackendRequestsOf(Route); }
    // The bulk stats bodies the backend saw (the "stats" route also takes the ingests).
    static std::vector<FJsonVariant> BulkBodies()
    {
        std::vector<FJsonVariant> Bodies;
        for (const FJsonVariant& Entry : RequestsOf(u"stats"))
        {
            FJsonVariant Body = TavTest::ParseWebJson(TavTest::WebMember(Entry, u"body"));
            if (Body.GetMember(u"puids").GetArray())
                Bodies.push_back(std::move(Body));
        }
        return Bodies;
    }
    int CountLines(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVLeaderboards"))
            Logged.push_back(std::move(Line));
        int Found = 0;
        for (const std::u16string& Line : Logged)
            Found += Line.find(Part) != std::u16string::npos;
        return Found;
    }

    TavTest::FTestConfigStore Config{u"LeaderboardsClientTest.ini"};
    TSharedPointer<FBackendPlatform> Platforms[2];
    std::string Deployment;
    TAV_ProductUserId Alpha = nullptr;
    TAV_ProductUserId Beta = nullptr;
    std::vector<std::u16string> Logged;
};

TEST_F(LeaderboardsClientTest, TwoPlayersAreRankedInBackendOrderWithTheirConnectDisplayNames)
{
    MakeBothPlayers();

    // Definitions: in the backend's order, the aggregation as its number, times as seconds since 1970.
    ASSERT_EQ(QueryDefinitions(2, Alpha), TAV_Success);
    const TAV_Leaderboards_GetLeaderboardDefinitionCountOptions CountOptions{1};
    EXPECT_EQ(TAV_Leaderboards_GetLeaderboardDefinitionCount(Handle(), &CountOptions), 2u);
    TAV_Leaderboards_Definition* Definition = nullptr;
    const TAV_Leaderboards_CopyLeaderboardDefinitionByIndexOptions Second{1, 1};
    ASSERT_EQ(TAV_Leaderboards_CopyLeaderboardDefinitionByIndex(Handle(), &Second, &Definition), TAV_Success);
    EXPECT_STREQ(Definition->LeaderboardId, "fastest");
    EXPECT_STREQ(Definition->StatName, "best");
    EXPECT_EQ(Definition->Aggregation, TAV_LA_Min);
    EXPECT_EQ(Definition->StartTime, 1609459200);
    EXPECT_EQ(Definition->EndTime, 4039372800);
    TAV_Leaderboards_Definition_Release(Definition);
    const TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardIdOptions ById{1, "WEEKLY"};
    ASSERT_EQ(TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardId(Handle(), &ById, &Definition), TAV_Success)
        << "ids compare caselessly";
    EXPECT_STREQ(Definition->StatName, "score");
    EXPECT_EQ(Definition->Aggregation, TAV_LA_Sum);
    TAV_Leaderboards_LeaderboardDefinition_Release(Definition);
    EXPECT_EQ(CountLines(u"TAV_Leaderboards_LeaderboardDefinition_Release is deprecated. Use "
                         u"TAV_Leaderboards_Definition_Release instead"),
              1);
    // A window that excludes both empties the cache.
    ASSERT_EQ(QueryDefinitions(2, Alpha, 1500000000, -1), TAV_Success);
    EXPECT_EQ(TAV_Leaderboards_GetLeaderboardDefinitionCount(Handle(), &CountOptions), 0u);
    // An id listed twice keeps its first place with the later values.
    Backend().Inject("leaderboards-definitions", 1, 200,
                     R"({"leaderboards":[)"
                     R"({"name":"weekly","rankBy":{"stat":"score","aggregation":"SUM"},"start":"2020-01-01T00:00:00Z",)"
                     R"("end":"2099-01-01T00:00:00Z"},{"name":"daily","rankBy":{"stat":"score","aggregation":"MAX"},)"
                     R"("start":"2020-01-01T00:00:00Z","end":"2099-01-01T00:00:00Z"},{"name":"Weekly","rankBy":)"
                     R"({"stat":"best","aggregation":"LATEST"},"start":"2020-01-01T00:00:00Z",)"
                     R"("end":"2099-01-01T00:00:00Z"}]})");
    ASSERT_EQ(QueryDefinitions(1, nullptr), TAV_Success);
    EXPECT_EQ(TAV_Leaderboards_GetLeaderboardDefinitionCount(Handle(), &CountOptions), 2u);
    const TAV_Leaderboards_CopyLeaderboardDefinitionByIndexOptions Head{1, 0};
    ASSERT_EQ(TAV_Leaderboards_CopyLeaderboardDefinitionByIndex(Handle(), &Head, &Definition), TAV_Success);
    EXPECT_STREQ(Definition->StatName, "best");
    EXPECT_EQ(Definition->Aggregation, TAV_LA_Latest);
    TAV_Leaderboards_Definition_Release(Definition);
    const std::vector<FJsonVariant> Listed = RequestsOf(u"leaderboards-definitions");
    ASSERT_EQ(Listed.size(), 3u);
    EXPECT_EQ(TavTest::WebMember(Listed[1].GetMember(u"query"), u"startsBefore"), "2017-07-14T02:40:00.000Z");
    EXPECT_TRUE(Listed[1].GetMember(u"query").GetMember(u"endsAfter").IsNull());

    // Ranks: Beta's 20 above Alpha's 5 + 7, each with the name Connect's product-user query found.
    ASSERT_EQ(QueryRanks(2, "weekly", Alpha), TAV_Success);
    ASSERT_EQ(RankCount(), 2u);
    const std::optional<FRank> First = RankAt(0);
    const std::optional<FRank> Next = RankAt(1);
    ASSERT_TRUE(First && Next);
    EXPECT_EQ(First->User, Beta);
    EXPECT_EQ(First->Rank, 1u);
    EXPECT_EQ(First->Score, 20);
    EXPECT_EQ(First->Name, "Beta Player");
    EXPECT_EQ(Next->User, Alpha);
    EXPECT_EQ(Next->Rank, 2u);
    EXPECT_EQ(Next->Score, 12);
    EXPECT_EQ(Next->Name, "Alpha Player");
    EXPECT_GE(RequestsOf(u"tavauth-search-users").size(), 1u);
    // Version 1 copies carry no name even when one is cached.
    const std::optional<FRank> Old = RankAt(0, 1);
    ASSERT_TRUE(Old);
    EXPECT_EQ(Old->User, Beta);
    EXPECT_FALSE(RankAt(2));
    EXPECT_FALSE(RankAt(0xFFFFFFFFu));
    TAV_Leaderboards_LeaderboardRecord* Record = nullptr;
    const TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions OfAlpha{2, Alpha};
    ASSERT_EQ(TAV_Leaderboards_CopyLeaderboardRecordByUserId(Handle(), &OfAlpha, &Record), TAV_Success);
    EXPECT_EQ(Take(Record, 2).Rank, 2u);
    int NotAnId = 0;
    const TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions Bad{2, reinterpret_cast<TAV_ProductUserId>(&NotAnId)};
    EXPECT_EQ(TAV_Leaderboards_CopyLeaderboardRecordByUserId(Handle(), &Bad, &Record), TAV_InvalidParameters);
    EXPECT_EQ(CountLines(u"Invalid parameter TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions.UserId reason: is "
                         u"invalid"),
              1);

    // Ranks are not per user: a logout leaves them.
    Platforms[0]->RelayConnectLoginStatusChanged(FProductUserId{Alpha}, 2, 0);
    EXPECT_EQ(RankCount(), 2u);
}

TEST_F(LeaderboardsClientTest, QueriesAreRefusedInsideTheCallWithTheirCodes)
{
    MakeBothPlayers();
    int NotAnId = 0;
    const TAV_ProductUserId Unknown = reinterpret_cast<TAV_ProductUserId>(&NotAnId);
    struct FCase
    {
        const char* Name;
        std::function<void()> Call;
        TAV_EResult Expected;
        const char16_t* Line;
    };
    const TAV_Leaderboards_UserScoresQueryStatInfo Stat{1, "score", TAV_LA_Sum};
    const auto Ranks = [this](int32 Version, const char* Id, TAV_ProductUserId Local)
    {
        const TAV_Leaderboards_QueryLeaderboardRanksOptions Options{Version, Id, Local};
        TAV_Leaderboards_QueryLeaderboardRanks(Handle(), &Options, nullptr, &FRanksCapture::Callback);
    };
    const auto Scores = [this](const TAV_ProductUserId* Users, uint32_t UserCount,
                               const TAV_Leaderboards_UserScoresQueryStatInfo* Stats, uint32_t StatCount)
    {
        const TAV_Leaderboards_QueryLeaderboardUserScoresOptions Options{2,         Users, UserCount, Stats,
                                                                         StatCount, -1,    -1,        Alpha};
        TAV_Leaderboards_QueryLeaderboardUserScores(Handle(), &Options, nullptr, &FScoresCapture::Callback);
    };
    const TAV_ProductUserId Users[] = {Alpha};
    const FCase Cases[] = {
        {"ranks version 3", [&] { Ranks(3, "weekly", Alpha); }, TAV_IncompatibleVersion,
         u"Incompatible TAV_Leaderboards_QueryLeaderboardRanks version specified (3), expected range (1 to 2)"},
        {"ranks unknown user", [&] { Ranks(2, "weekly", Unknown); }, TAV_InvalidUser, nullptr},
        {"ranks null id", [&] { Ranks(2, nullptr, Alpha); }, TAV_InvalidParameters,
         u"Invalid parameter TAV_Leaderboards_QueryLeaderboardRanksOptions.LeaderboardId reason: cannot be null or "
         u"empty"},
        {"ranks empty id", [&] { Ranks(2, "", Alpha); }, TAV_InvalidParameters, nullptr},
        {"scores null users", [&] { Scores(nullptr, 1, &Stat, 1); }, TAV_InvalidParameters,
         u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.UserIds reason: can't be null"},
        {"scores no users", [&] { Scores(Users, 0, &Stat, 1); }, TAV_InvalidParameters,
         u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.UserIdsCount reason: can't be zero"},
        {"scores null stats", [&] { Scores(Users, 1, nullptr, 1); }, TAV_InvalidParameters,
         u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.StatInfo reason: can't be null"},
        {"scores no stats", [&] { Scores(Users, 1, &Stat, 0); }, TAV_InvalidParameters,
         u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.StatInfoCount reason: can't be zero"},
    };
    for (const FCase& Case : Cases)
    {
        FRanksCapture::Calls.clear();
        FScoresCapture::Calls.clear();
        Case.Call();
        const TAV_EResult Got = !FRanksCapture::Calls.empty()    ? FRanksCapture::Calls.back().ResultCode
                                : !FScoresCapture::Calls.empty() ? FScoresCapture::Calls.back().ResultCode
                                                                 : TAV_TimedOut;
        EXPECT_EQ(Got, Case.Expected) << Case.Name << ": answered inside the call";
        if (Case.Line)
        {
            EXPECT_EQ(CountLines(Case.Line), 1) << Case.Name;
        }
    }
    EXPECT_EQ(RequestsOf(u"leaderboards-state").size(), 0u);
    EXPECT_EQ(BulkBodies().size(), 0u);

    // Reading the user-score cache: names are required, an unknown stat has no entries and logs nothing.
    const TAV_Leaderboards_GetLeaderboardUserScoreCountOptions Nameless{1, ""};
    EXPECT_EQ(TAV_Leaderboards_GetLeaderboardUserScoreCount(Handle(), &Nameless), 0u);
    EXPECT_EQ(CountLines(u"Invalid parameter TAV_Leaderboards_GetLeaderboardUserScoreCountOptions.StatName reason: "
                         u"cannot be null or empty"),
              1);
    const int Before = CountLines(u"");
    EXPECT_EQ(ScoreCount("never-queried"), 0u);
    EXPECT_EQ(CountLines(u""), Before) << "no log line";
    TAV_Leaderboards_LeaderboardUserScore* Score = nullptr;
    const TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions ByBadUser{1, Unknown, "score"};
    EXPECT_EQ(TAV_Leaderboards_CopyLeaderboardUserScoreByUserId(Handle(), &ByBadUser, &Score), TAV_InvalidParameters);
    const TAV_Leaderboards_CopyLeaderboardUserScoreByIndexOptions NullName{1, 0, nullptr};
    EXPECT_EQ(TAV_Leaderboards_CopyLeaderboardUserScoreByIndex(Handle(), &NullName, &Score), TAV_InvalidParameters);
    EXPECT_EQ(Score, nullptr);
}

TEST_F(LeaderboardsClientTest, BackendRankValuesAreTruncatedOrHeldInRangeAndNewIdsAreRegistered)
{
    MakeBothPlayers();
    std::string AlphaText(64, '\0');
    int32_t Length = int32_t(AlphaText.size());
    ASSERT_EQ(TAV_ProductUserId_ToString(Alpha, AlphaText.data(), &Length), TAV_Success);
    AlphaText.resize(size_t(Length) - 1);
    const std::string Fresh = "never-seen-" + Deployment;
    const std::string Spec = R"({"name":"weekly","rankBy":{"stat":"score","aggregation":"SUM"},)"
                             R"("start":"2020-01-01T00:00:00.000Z","end":"2099-01-01T00:00:00.000Z"})";
    Backend().Inject("leaderboards-state", 1, 200,
                     R"({"spec":)" + Spec + R"(,"players":[{"playerId":")" + Fresh + R"(","value":12.9},)" +
                         R"({"playerId":")" + AlphaText + R"(","value":-0.5},{"playerId":")" + AlphaText +
                         R"(","value":1e12},{"playerId":")" + AlphaText + R"(","value":-1e12}]})");
    // Version 1: no login test, the client's token, the upgrade Warning.
    ASSERT_EQ(QueryRanks(1, "weekly", nullptr), TAV_Success);
    EXPECT_EQ(CountLines(u"Please upgrade to the latest API for TAV_Leaderboards_QueryLeaderboardRanks which "
                         u"requires a valid LocalUserId."),
              1);
    ASSERT_EQ(RankCount(), 4u);
    struct FExpected
    {
        uint32_t Rank;
        int32_t Score;
    };
    const FExpected Expected[] = {
        {1, 12}, {2, 0}, {3, std::numeric_limits<int32_t>::max()}, {4, std::numeric_limits<int32_t>::min()}};
    for (uint32_t Index = 0; Index < 4; ++Index)
    {
        const std::optional<FRank> Rank = RankAt(Index);
        ASSERT_TRUE(Rank) << Index;
        EXPECT_EQ(Rank->Rank, Expected[Index].Rank) << Index;
        EXPECT_EQ(Rank->Score, Expected[Index].Score) << Index;
        EXPECT_EQ(Rank->User == Alpha, Index > 0) << Index << ": the player listed three times keeps one handle";
    }
    const std::optional<FRank> New = RankAt(0);
    EXPECT_EQ(TAV_ProductUserId_IsValid(New->User), TAV_TRUE) << "a newly registered handle";
    EXPECT_EQ(New->Name, "") << "Connect knows no such product user";

    // A failed query leaves the cache; an empty leaderboard empties it.
    ASSERT_NE(QueryRanks(2, "no-such-board", Alpha), TAV_Success);
    EXPECT_EQ(CountLines(u"Failed to get leaderboards ranks. Error="), 1);
    EXPECT_EQ(RankCount(), 4u);
    Backend().Inject("leaderboards-state", 1, 200, R"({"spec":)" + Spec + R"(,"players":[]})");
    ASSERT_EQ(QueryRanks(2, "weekly", Alpha), TAV_Success);
    EXPECT_EQ(RankCount(), 0u);
}

TEST_F(LeaderboardsClientTest, UserScoresAreOrderedByAggregationAndSplitIntoBatchesKeepingTheWindow)
{
    MakeBothPlayers();
    int NotAnId = 0;
    const TAV_ProductUserId Invalid = reinterpret_cast<TAV_ProductUserId>(&NotAnId);
    struct FOrder
    {
        TAV_ELeaderboardAggregation Aggregation;
        std::vector<std::pair<TAV_ProductUserId, int32_t>> Expected;
    };
    const FOrder Orders[] = {
        {TAV_LA_Sum, {{Beta, 20}, {Alpha, 12}}},
        {TAV_LA_Min, {{Alpha, 12}, {Beta, 20}}},
        {TAV_LA_Max, {{Beta, 20}, {Alpha, 12}}},
        {17, {{Alpha, 12}, {Beta, 20}}},
    };
    for (const FOrder& Order : Orders)
    {
        ASSERT_EQ(QueryScores({Alpha, Invalid, Beta}, {{1, "score", Order.Aggregation}}), TAV_Success);
        EXPECT_EQ(Scores("SCORE"), Order.Expected) << "aggregation " << Order.Aggregation;
    }
    // One batch; the invalid handle stays in its place as an empty text.
    std::vector<FJsonVariant> Bodies = BulkBodies();
    ASSERT_EQ(Bodies.size(), 4u);
    const FJsonElementArray& Puids = *Bodies[0].GetMember(u"puids").GetArray();
    ASSERT_EQ(Puids.Num(), 3);
    EXPECT_EQ(Narrow(*Puids[1].GetString()), "");
    TAV_Leaderboards_LeaderboardUserScore* Score = nullptr;
    const TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions OfBeta{1, Beta, "score"};
    ASSERT_EQ(TAV_Leaderboards_CopyLeaderboardUserScoreByUserId(Handle(), &OfBeta, &Score), TAV_Success);
    EXPECT_EQ(Score->Score, 20);
    TAV_Leaderboards_LeaderboardUserScore_Release(Score);
    TAV_Leaderboards_LeaderboardUserScore_Release(nullptr);

    // Bounds of one user and one stat: two users and two stats are four batches, by user chunk then stat chunk,
    // each with the window; the new query's first stored batch drops the older results.
    Backend().Clear();
    GMaxUserScoresQueryUserIds.store(1);
    GMaxUserScoresQueryStats.store(1);
    ASSERT_EQ(QueryScores({Alpha, Beta}, {{1, "best", TAV_LA_Max}, {1, "score", TAV_LA_Sum}}, 1600000000, 4000000000),
              TAV_Success);
    Bodies = BulkBodies();
    ASSERT_EQ(Bodies.size(), 4u);
    std::vector<std::string> Seen;
    for (const FJsonVariant& Body : Bodies)
    {
        ASSERT_EQ(Body.GetMember(u"puids").GetArray()->Num(), 1);
        ASSERT_EQ(Body.GetMember(u"stats").GetArray()->Num(), 1);
        EXPECT_EQ(TavTest::WebMember(Body, u"startTime"), "2020-09-13T12:26:40.000Z");
        EXPECT_EQ(TavTest::WebMember(Body, u"endTime"), "2096-10-02T07:06:40.000Z");
        Seen.push_back(Narrow(*(*Body.GetMember(u"stats").GetArray())[0].GetString()));
    }
    std::sort(Seen.begin(), Seen.end());
    EXPECT_EQ(Seen, (std::vector<std::string>{"best", "best", "score", "score"}));
    EXPECT_EQ(Scores("best"), (std::vector<std::pair<TAV_ProductUserId, int32_t>>{{Alpha, 40}, {Beta, 30}}));
    EXPECT_EQ(Scores("score"), (std::vector<std::pair<TAV_ProductUserId, int32_t>>{{Beta, 20}, {Alpha, 12}}));

    // A long answer: ordered by score, equal scores keeping the answer's order.
    std::string Answer = R"({"stats":{)";
    for (int Index = 0; Index < 300; ++Index)
        Answer += std::string(Index ? "," : "") + "\"bulk-" + std::to_string(Index) + "-" + Deployment +
                  R"(":[{"statName":"score","startDate":"2024-01-01T00:00:00.000Z",)" +
                  R"("endDate":"2024-02-01T00:00:00.000Z","value":)" + std::to_string((Index * 37) % 11) + "}]";
    Answer += "}}";
    GMaxUserScoresQueryUserIds.store(100);
    Backend().Inject("stats", 1, 200, Answer);
    ASSERT_EQ(QueryScores({Alpha}, {{1, "score", TAV_LA_Min}}), TAV_Success);
    const std::vector<std::pair<TAV_ProductUserId, int32_t>> Long = Scores("score");
    ASSERT_EQ(Long.size(), 300u);
    const auto Position = [](TAV_ProductUserId User)
    {
        char Text[128];
        int32_t Length = sizeof(Text);
        EXPECT_EQ(TAV_ProductUserId_ToString(User, Text, &Length), TAV_Success);
        return std::stoi(std::string(Text).substr(5));
    };
    for (size_t Index = 1; Index < Long.size(); ++Index)
    {
        ASSERT_LE(Long[Index - 1].second, Long[Index].second) << Index;
        if (Long[Index - 1].second == Long[Index].second)
        {
            ASSERT_LT(Position(Long[Index - 1].first), Position(Long[Index].first)) << Index;
        }
    }
    GMaxUserScoresQueryUserIds.store(1);

    // A query whose first batch fails still clears the older results once another batch stores; the composite
    // answers the failure.
    Backend().Inject("stats", 1, 500);
    ASSERT_NE(QueryScores({Alpha, Beta}, {{1, "score", TAV_LA_Sum}}), TAV_Success);
    EXPECT_EQ(CountLines(u"Failed to query Leaderboard user scores. Error="), 1);
    EXPECT_EQ(ScoreCount("best"), 0u);
    EXPECT_EQ(ScoreCount("score"), 1u);
}
} // namespace
