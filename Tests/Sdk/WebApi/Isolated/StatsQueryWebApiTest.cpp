/// \file The stats-reading operations, leaderboards and stats and achievements: the literal requests their builders
/// make (paths, queries with truncated, unconverted and encoded times, headers, the two bodies), the readers over every
/// shape of answer with their number rules, and every operation against the local test backend, which answers what
/// another SDK instance ingested. In its own process: product user ids need the library started.
#include "Sdk/WebApi/Leaderboards/LeaderboardsWebApi.h"
#include "Sdk/WebApi/StatsAchievements/StatsAchievementsWebApi.h"
#include "Sdk/WebApi/StatsIngest/StatsIngestWebApi.h"
#include "Support/InitializeOptions.h"
#include "Support/WebOperationTesting.h"

#include "tav_init.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace
{
class FLibraryStarted : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Stats Query Web Api");
        ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
    }
    void TearDown() override { TAV_Shutdown(); }
};
const ::testing::Environment* const GLibrary = ::testing::AddGlobalTestEnvironment(new FLibraryStarted());

using TavTest::FJournal;

constexpr int32 Unrecognized = TAV_UnrecognizedResponse;

struct FCase
{
    std::string Body;
    int32 Code;
};

FCalendarTime NewYearNoon()
{
    return FCalendarTime(2024, 1, 1, 12, 0, 0, 0);
}
FCalendarTime MayDayQuarter()
{
    return FCalendarTime(2024, 5, 1, 12, 0, 0, 250);
}
// 07:08:09.0456: the extra 0.6 ms must not round the milliseconds up.
FCalendarTime AlmostRounded()
{
    return FCalendarTime::FromTicks(FCalendarTime(2024, 3, 5, 7, 8, 9, 45).TickCount + 6000);
}

// ---- Leaderboards ---------------------------------------------------------------------------------------------

const char* const Spec = "{\"name\":\"kills\",\"rankBy\":{\"stat\":\"kills\",\"aggregation\":\"SUM\"},"
                         "\"start\":\"2024-01-01T00:00:00.000Z\",\"end\":\"2030-01-01T00:00:00.000Z\"}";

class LeaderboardsWebApiTest : public TavTest::FWebRecordingTest
{
protected:
    std::string Definitions(const std::string& Members) { return "{\"leaderboards\":[" + Members + "]}"; }
    std::string State(const std::string& Players)
    {
        return std::string("{\"spec\":") + Spec + ",\"players\":" + Players + "}";
    }
};

TEST_F(LeaderboardsWebApiTest, PathsAndTimeBounds)
{
    FGetAllLeaderboardsParams All;
    All.Deployment = FWideString(u"dep");
    EXPECT_EQ(
        Journal<FGetAllLeaderboardsOperation>(All),
        (FJournal{"url https://base.test/v1/dep/definitions/leaderboards", "verb GET", "Accept: application/json"}));
    All.EndsAfter = AlmostRounded();
    EXPECT_EQ(Journal<FGetAllLeaderboardsOperation>(All).front(),
              "url https://base.test/v1/dep/definitions/leaderboards?endsAfter=2024-03-05T07%3A08%3A09.045Z");
    All.StartsBefore = NewYearNoon();
    EXPECT_EQ(Journal<FGetAllLeaderboardsOperation>(All).front(),
              "url https://base.test/v1/dep/definitions/leaderboards?startsBefore=2024-01-01T12%3A00%3A00.000Z&"
              "endsAfter=2024-03-05T07%3A08%3A09.045Z");

    FGetLeaderboardStateByNameParams One;
    One.Deployment = FWideString(u"dep");
    EXPECT_EQ(Journal<FGetLeaderboardStateByNameOperation>(One),
              (FJournal{"url https://base.test/v1/dep/leaderboards/", "verb GET", "Accept: application/json"}));
    One.LeaderboardName = FWideString(u"weekly");
    One.End = NewYearNoon();
    One.Start = AlmostRounded();
    EXPECT_EQ(Journal<FGetLeaderboardStateByNameOperation>(One).front(),
              "url https://base.test/v1/dep/leaderboards/weekly?start=2024-03-05T07%3A08%3A09.045Z&"
              "end=2024-01-01T12%3A00%3A00.000Z");
}

TEST_F(LeaderboardsWebApiTest, DefinitionsAnswersOfEveryShape)
{
    FGetAllLeaderboardsParams Params;
    const std::string Rank = "\"rankBy\":{\"stat\":\"s\",\"aggregation\":";
    const std::string Times = "\"start\":\"2024-01-01T00:00:00Z\",\"end\":\"2024-02-01T00:00:00Z\"";
    const FCase Cases[] = {
        {Definitions(""), TAV_Success},
        {"\xEF\xBB\xBF" + Definitions(""), TAV_Success},
        {Definitions("{\"name\":\"a\"," + Rank + "\"latest\"}," + Times + "}"), TAV_Success},
        {Definitions("{\"name\":\"a\"," + Rank + "\"AVG\"}," + Times + "}"), Unrecognized},
        // A non-ASCII letter must match exactly: U+0130 is not "I".
        {Definitions("{\"name\":\"a\"," + Rank + "\"M\xC4\xB0N\"}," + Times + "}"), Unrecognized},
        {Definitions("{\"name\":\"a\"," + Rank + "3}," + Times + "}"), Unrecognized},
        {Definitions("{\"name\":\"a\"," + Rank + "\"MAX\"},\"start\":\"2024-01-01T00:00:00Z\"}"), Unrecognized},
        {Definitions("{\"name\":\"a\"," + Rank + "\"MAX\"},\"start\":\"soon\",\"end\":\"2024-02-01T00:00:00Z\"}"),
         Unrecognized},
        {Definitions("{\"name\":null," + Rank + "\"MAX\"}," + Times + "}"), Unrecognized},
        {Definitions("{\"name\":\"a\",\"rankBy\":\"s\"," + Times + "}"), Unrecognized},
        {std::string("{\"leaderboards\":[") + Spec + ",5]}", Unrecognized},
        {"{\"leaderboards\":{}}", Unrecognized},
        {"{}", Unrecognized},
        {std::string("[") + Spec + "]", Unrecognized},
        {"", Unrecognized},
        {"{\"leaderboards\":[", Unrecognized},
    };
    int Failures = 0;
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Answer<FGetAllLeaderboardsOperation>(Params, 200, Case.Body.c_str()), Case.Code) << Case.Body;
        Failures += Case.Code != TAV_Success;
    }
    EXPECT_EQ(CountLines(u"failed to deserialize payload. ServiceName=[Leaderboards], "
                         u"OperationName=[GetAllLeaderboards]"),
              Failures);

    // Members are found without regard to case; the times are read as UTC.
    TArray<FLeaderboardDefinitionModel> Read;
    ASSERT_EQ(Answer<FGetAllLeaderboardsOperation>(
                  Params, 200,
                  "{\"LEADERBOARDS\":[{\"Name\":\"w\",\"rankby\":{\"STAT\":\"kills\",\"aggregation\":\"latest\"},"
                  "\"start\":\"2024-01-01T12:00:00.000Z\",\"end\":\"2024-01-02T00:00:00+02:00\",\"extra\":1}]}",
                  &Read),
              TAV_Success);
    ASSERT_EQ(Read.Num(), 1);
    EXPECT_EQ(Read[0].Name, FWideString(u"w"));
    EXPECT_EQ(Read[0].RankBy.Stat, FWideString(u"kills"));
    EXPECT_EQ(Read[0].RankBy.Aggregation, ELeaderboardAggregation::Latest);
    EXPECT_EQ(Read[0].Start.TickCount, NewYearNoon().TickCount);
    EXPECT_EQ(Read[0].End.TickCount, FCalendarTime(2024, 1, 1, 22, 0, 0, 0).TickCount);
}

TEST_F(LeaderboardsWebApiTest, StateAnswersOfEveryShape)
{
    FGetLeaderboardStateByNameParams Params;
    const FCase Cases[] = {
        {State("[]"), TAV_Success},
        {State("[{\"playerId\":\"p\",\"value\":true},{\"playerId\":\"q\",\"value\":-2.5}]"), TAV_Success},
        {State("[{\"playerId\":\"p\",\"value\":\"3\"}]"), Unrecognized},
        {State("[{\"playerId\":\"p\",\"value\":3},{\"playerId\":\"q\"}]"), Unrecognized},
        {State("[{\"playerId\":7,\"value\":3}]"), Unrecognized},
        {State("{}"), Unrecognized},
        {State("null"), Unrecognized},
        {std::string("{\"spec\":") + Spec + "}", Unrecognized},
        {"{\"players\":[]}", Unrecognized},
        {"[]", Unrecognized},
    };
    int Failures = 0;
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Answer<FGetLeaderboardStateByNameOperation>(Params, 200, Case.Body.c_str()), Case.Code) << Case.Body;
        Failures += Case.Code != TAV_Success;
    }
    EXPECT_EQ(CountLines(u"failed to deserialize payload. ServiceName=[Leaderboards], "
                         u"OperationName=[GetLeaderboardStateByName]"),
              Failures);

    FLeaderboardStateModel Read;
    ASSERT_EQ(Answer<FGetLeaderboardStateByNameOperation>(
                  Params, 200,
                  State("[{\"playerId\":\"p\",\"value\":true},{\"playerId\":\"q\",\"value\":5000000000}]").c_str(),
                  &Read),
              TAV_Success);
    EXPECT_EQ(Read.Spec.RankBy.Aggregation, ELeaderboardAggregation::Sum);
    ASSERT_EQ(Read.Players.Num(), 2);
    EXPECT_EQ(Read.Players[0].PlayerId, FWideString(u"p"));
    EXPECT_EQ(Read.Players[0].Value, 1.0);
    EXPECT_EQ(Read.Players[1].Value, 5000000000.0);
}

// ---- Stats and achievements -----------------------------------------------------------------------------------

// One definitions element, with the first occurrence of From replaced by To.
std::string DefinitionEntry(const std::string& From = "", const std::string& To = "")
{
    std::string Text = "{\"achievement\":{\"name\":\"first\","
                       "\"unlockedDisplayName\":{\"default\":\"First!\",\"data\":{\"en\":\"First!\",\"n\":5}},"
                       "\"unlockedDescription\":{\"default\":\"d\"},\"lockedDisplayName\":{\"default\":\"?\"},"
                       "\"lockedDescription\":{\"default\":\"d\",\"data\":null},\"hidden\":false,"
                       "\"unlockedIconId\":{\"default\":\"icon-on\"},\"lockedIconId\":{\"default\":\"icon-off\"},"
                       "\"statThresholds\":{\"kills\":1,\"wins\":2.0},\"flavorText\":{\"default\":\"f\"}},"
                       "\"iconLinks\":{\"icon-on\":{\"readLink\":\"https://x/blob/1\",\"hash\":\"ab\","
                       "\"lastModified\":\"2024-05-01T12:00:00Z\",\"size\":5000000000,\"fileLocked\":1}}}";
    if (!From.empty())
    {
        const size_t At = Text.find(From);
        EXPECT_NE(At, std::string::npos) << From;
        if (At != std::string::npos)
            Text.replace(At, From.size(), To);
    }
    return Text;
}

const char* const Progress = "{\"achievement\":{\"name\":\"first\",\"progress\":0.5},\"stats\":{}}";
const char* const Stat = "{\"statName\":\"kills\",\"startDate\":\"2024-05-01T00:00:00Z\","
                         "\"endDate\":\"2024-05-02T00:00:00Z\",\"value\":3}";

class StatsAchievementsWebApiTest : public TavTest::FWebRecordingTest
{
protected:
    // Each case answered with 200; every failure logs one Error line.
    template <typename OperationType>
    void ExpectAnswers(const typename OperationType::ParamsType& Params, std::initializer_list<FCase> Cases,
                       const std::u16string& Operation)
    {
        int Failures = 0;
        for (const FCase& Case : Cases)
        {
            EXPECT_EQ(Answer<OperationType>(Params, 200, Case.Body.c_str()), Case.Code) << Case.Body;
            Failures += Case.Code != TAV_Success;
        }
        EXPECT_EQ(CountLines(u"failed to deserialize payload. ServiceName=[StatsAchievements], OperationName=[" +
                             Operation + u"]"),
                  Failures);
    }
};

TEST_F(StatsAchievementsWebApiTest, LiteralRequests)
{
    const FProductUserId Puid = FProductUserId::FromString(u"0002aaaa");
    FGetPlayerAchievementsParams Achievements;
    Achievements.Deployment = FWideString(u"dep");
    Achievements.Puid = Puid;
    EXPECT_EQ(Journal<FGetPlayerAchievementsOperation>(Achievements),
              (FJournal{"url https://base.test/v1/dep/achievements/0002aaaa", "verb GET", "Accept: application/json"}));
    Achievements.Refresh = false;
    Achievements.Puid = FProductUserId();
    EXPECT_EQ(Journal<FGetPlayerAchievementsOperation>(Achievements).front(),
              "url https://base.test/v1/dep/achievements/?refresh=false");

    FUnlockPlayerAchievementsParams Unlock;
    Unlock.Deployment = FWideString(u"dep");
    EXPECT_EQ(Journal<FUnlockPlayerAchievementsOperation>(Unlock),
              (FJournal{"url https://base.test/v1/dep/achievements//unlock", "verb POST", "body []",
                        "Content-Type: application/json", "Accept: application/json"}));
    Unlock.Puid = Puid;
    Unlock.AchievementNames = TArray<FWideString>{FWideString(u"b"), FWideString(u"a \"1\"")};
    EXPECT_EQ(Journal<FUnlockPlayerAchievementsOperation>(Unlock)[2], "body [\"b\",\"a \\\"1\\\"\"]");

    FGetAchievementDefinitionsV2Params Definitions;
    Definitions.Deployment = FWideString(u"dep");
    EXPECT_EQ(
        Journal<FGetAchievementDefinitionsV2Operation>(Definitions),
        (FJournal{"url https://base.test/v2/dep/definitions/achievements", "verb GET", "Accept: application/json"}));
    Definitions.IconLinks = true;
    Definitions.AcceptLanguage = FWideString(u"*");
    EXPECT_EQ(Journal<FGetAchievementDefinitionsV2Operation>(Definitions),
              (FJournal{"url https://base.test/v2/dep/definitions/achievements?iconLinks=true", "verb GET",
                        "Accept-Language: *", "Accept: application/json"}));
    Definitions.Locale = FWideString(u"en-US");
    Definitions.AcceptLanguage = FWideString(u"");
    EXPECT_EQ(Journal<FGetAchievementDefinitionsV2Operation>(Definitions),
              (FJournal{"url https://base.test/v2/dep/definitions/achievements?locale=en-US&iconLinks=true", "verb GET",
                        "Accept-Language: ", "Accept: application/json"}));

    FGetPlayerStatsParams Stats;
    Stats.Deployment = FWideString(u"dep");
    Stats.Puid = Puid;
    EXPECT_EQ(Journal<FGetPlayerStatsOperation>(Stats),
              (FJournal{"url https://base.test/v1/dep/stats/0002aaaa", "verb GET", "Accept: application/json"}));
    Stats.Stats = FWideString(u"kills,deaths");
    EXPECT_EQ(Journal<FGetPlayerStatsOperation>(Stats).front(),
              "url https://base.test/v1/dep/stats/0002aaaa?stats=kills%2Cdeaths");
    Stats.StartTime = MayDayQuarter();
    Stats.EndTime = AlmostRounded();
    Stats.Stats = FWideString(u"head shots");
    Stats.Puid = FProductUserId();
    EXPECT_EQ(Journal<FGetPlayerStatsOperation>(Stats).front(),
              "url https://base.test/v1/dep/stats/?startTime=2024-05-01T12%3A00%3A00.250Z&"
              "endTime=2024-03-05T07%3A08%3A09.045Z&stats=head+shots");

    FQueryBulkPlayerStatsParams Bulk;
    Bulk.Deployment = FWideString(u"dep");
    EXPECT_EQ(Journal<FQueryBulkPlayerStatsOperation>(Bulk),
              (FJournal{"url https://base.test/v1/dep/stats", "verb POST", "body {\"puids\":[],\"stats\":[]}",
                        "Content-Type: application/json", "Accept: application/json"}));
    Bulk.Body.Puids = TArray<FWideString>{FWideString(u"0002aaaa"), FWideString(u"0002bbbb")};
    Bulk.Body.Stats = TArray<FWideString>{FWideString(u"kills")};
    Bulk.Body.EndTime = AlmostRounded();
    EXPECT_EQ(Journal<FQueryBulkPlayerStatsOperation>(Bulk)[2],
              "body {\"puids\":[\"0002aaaa\",\"0002bbbb\"],\"stats\":[\"kills\"],"
              "\"endTime\":\"2024-03-05T07:08:09.045Z\"}");
    Bulk.Body.StartTime = MayDayQuarter();
    EXPECT_EQ(Journal<FQueryBulkPlayerStatsOperation>(Bulk)[2],
              "body {\"puids\":[\"0002aaaa\",\"0002bbbb\"],\"stats\":[\"kills\"],"
              "\"startTime\":\"2024-05-01T12:00:00.250Z\",\"endTime\":\"2024-03-05T07:08:09.045Z\"}");
}

TEST_F(StatsAchievementsWebApiTest, DefinitionsReadWholeOrFail)
{
    const FGetAchievementDefinitionsV2Params Params{};
    ExpectAnswers<FGetAchievementDefinitionsV2Operation>(
        Params,
        {
            {"[]", TAV_Success},
            {"[" + DefinitionEntry() + "]", TAV_Success},
            {"\xEF\xBB\xBF[" + DefinitionEntry() + "]", TAV_Success},
            {"[" + DefinitionEntry("\"statThresholds\":{\"kills\":1,\"wins\":2.0}", "\"statThresholds\":{}") + "]",
             TAV_Success},
            {"[" + DefinitionEntry("\"data\":null", "\"data\":7") + "]", Unrecognized},
            {"[" + DefinitionEntry("\"hash\":\"ab\"", "\"hash\":null") + "]", TAV_Success},
            {"[" + DefinitionEntry("\"hash\":\"ab\"", "\"hash\":5") + "]", Unrecognized},
            {"[" + DefinitionEntry("\"size\":5000000000", "\"size\":2.0") + "]", TAV_Success},
            {"[" + DefinitionEntry("\"size\":5000000000", "\"size\":1.0e19") + "]", Unrecognized},
            {"[" + DefinitionEntry("\"size\":5000000000,", "") + "]", Unrecognized},
            {"[" + DefinitionEntry("\"flavorText\":{\"default\":\"f\"}", "\"flavorText\":\"f\"") + "]", Unrecognized},
            {"[" + DefinitionEntry("\"unlockedIconId\":{\"default\":\"icon-on\"}", "\"unlockedIconId\":\"icon-on\"") +
                 "]",
             Unrecognized},
            {"[" + DefinitionEntry("\"wins\":2.0", "\"wins\":\"2\"") + "]", Unrecognized},
            {"[" + DefinitionEntry(",\"statThresholds\":{\"kills\":1,\"wins\":2.0}", "") + "]", Unrecognized},
            {"[" + DefinitionEntry("\"hidden\":false,", "") + "]", Unrecognized},
            {"[" + DefinitionEntry("\"default\":\"d\"}", "\"default\":3}") + "]", Unrecognized},
            {"[" + DefinitionEntry("\"iconLinks\":{\"icon-on\"", "\"iconLinks\":{},\"x\":{\"icon-on\"") + "]",
             TAV_Success},
            {"[" + DefinitionEntry("\"iconLinks\":", "\"links\":") + "]", Unrecognized},
            {"[" + DefinitionEntry() + ",5]", Unrecognized},
            {"{\"definitions\":[]}", Unrecognized},
            {"", Unrecognized},
        },
        u"GetAchievementDefinitionsV2");

    TArray<FAchievementDefinitionEntryModel> Read;
    ASSERT_EQ(
        Answer<FGetAchievementDefinitionsV2Operation>(Params, 200, ("[" + DefinitionEntry() + "]").c_str(), &Read),
        TAV_Success);
    ASSERT_EQ(Read.Num(), 1);
    const FAchievementDefinitionModel& Definition = Read[0].Achievement;
    EXPECT_EQ(Definition.Name, FWideString(u"first"));
    EXPECT_EQ(Definition.UnlockedIconId.Default, FWideString(u"icon-on"));
    EXPECT_EQ(Definition.LockedIconId.Default, FWideString(u"icon-off"));
    EXPECT_FALSE(Definition.LockedDescription.Data.IsSet());
    EXPECT_FALSE(Definition.UnlockedDescription.Data.IsSet());
    // "data" is kept as received, its values uninterpreted.
    ASSERT_TRUE(Definition.UnlockedDisplayName.Data.IsSet());
    const FJsonVariant* Number = Definition.UnlockedDisplayName.Data.GetValue().Find(FWideString(u"N"));
    ASSERT_TRUE(Number && Number->GetNumber());
    ASSERT_EQ(Definition.StatThresholds.Num(), 2);
    EXPECT_EQ(*Definition.StatThresholds.Find(FWideString(u"WINS")), 2);
    const FFileLinkModel* Link = Read[0].IconLinks.Find(FWideString(u"icon-on"));
    ASSERT_TRUE(Link);
    EXPECT_EQ(Link->Size, 5000000000LL);
    EXPECT_TRUE(Link->FileLocked);
    EXPECT_EQ(Link->ReadLink.GetValue(), FWideString(u"https://x/blob/1"));
    EXPECT_FALSE(Link->WriteLink.IsSet());
    EXPECT_EQ(Link->LastModified.GetValue().TickCount, FCalendarTime(2024, 5, 1, 12).TickCount);
}

TEST_F(StatsAchievementsWebApiTest, PlayerAchievementsAndUnlocksReadWholeOrFail)
{
    const FGetPlayerAchievementsParams Params{};
    const std::string Info = std::string("{\"info\":{\"first\":") + Progress + "}}";
    ExpectAnswers<FGetPlayerAchievementsOperation>(
        Params,
        {
            {"{\"info\":{}}", TAV_Success},
            {Info, TAV_Success},
            {"{\"info\":{\"first\":{\"achievement\":{\"name\":\"first\",\"progress\":true,\"unlockDate\":null},"
             "\"stats\":{\"kills\":{\"curValue\":1,\"thresholdValue\":1}}}}}",
             TAV_Success},
            {"{\"info\":{\"first\":{\"achievement\":{\"name\":\"first\",\"progress\":\"1\"},\"stats\":{}}}}",
             Unrecognized},
            {"{\"info\":{\"first\":{\"achievement\":{\"name\":\"first\",\"progress\":1,\"unlockDate\":0},"
             "\"stats\":{}}}}",
             Unrecognized},
            {"{\"info\":{\"first\":{\"achievement\":{\"name\":\"first\",\"progress\":1}}}}", Unrecognized},
            {"{\"info\":{\"first\":{\"achievement\":{\"name\":\"first\",\"progress\":1},"
             "\"stats\":{\"kills\":{\"curValue\":\"1\",\"thresholdValue\":1}}}}}",
             Unrecognized},
            {"{\"info\":{\"a\":" + std::string(Progress) + ",\"b\":5}}", Unrecognized},
            {"{\"info\":[]}", Unrecognized},
            {"{}", Unrecognized},
            {"[]", Unrecognized},
        },
        u"GetPlayerAchievements");

    FPlayerAchievementMap Read;
    const std::string Two = "{\"info\":{\"First\":{\"achievement\":{\"name\":\"First\",\"progress\":true,"
                            "\"UNLOCKDATE\":\"2024-05-01T12:00:00Z\"},\"stats\":{\"kills\":{\"curValue\":3,"
                            "\"thresholdValue\":true}}},\"second\":" +
                            std::string(Progress) + "}}";
    ASSERT_EQ(Answer<FGetPlayerAchievementsOperation>(Params, 200, Two.c_str(), &Read), TAV_Success);
    ASSERT_EQ(Read.Num(), 2);
    const FPlayerAchievementModel* First = Read.Find(FWideString(u"first"));
    ASSERT_TRUE(First);
    EXPECT_EQ(First->Achievement.Progress, 1.0);
    EXPECT_EQ(First->Achievement.UnlockDate.GetValue().TickCount, FCalendarTime(2024, 5, 1, 12).TickCount);
    EXPECT_EQ(First->Stats.Find(FWideString(u"kills"))->ThresholdValue, 1);
    EXPECT_FALSE(Read.Find(FWideString(u"second"))->Achievement.UnlockDate.IsSet());

    const FUnlockPlayerAchievementsParams Unlock{};
    ExpectAnswers<FUnlockPlayerAchievementsOperation>(
        Unlock,
        {
            {"[]", TAV_Success},
            {"[{\"name\":\"a\",\"progress\":1,\"unlockDate\":\"2024-05-01T12:00:00.250Z\"}]", TAV_Success},
            {"[{\"name\":\"a\",\"progress\":1},{\"name\":\"b\"}]", Unrecognized},
            {"{\"unlocked\":[]}", Unrecognized},
        },
        u"UnlockPlayerAchievements");
    // An unlock that answers no body cannot give its caller the records.
    EXPECT_EQ(Answer<FUnlockPlayerAchievementsOperation>(Unlock, 204, ""), Unrecognized);
}

TEST_F(StatsAchievementsWebApiTest, StatsReadWholeOrFail)
{
    const FGetPlayerStatsParams Params{};
    ExpectAnswers<FGetPlayerStatsOperation>(
        Params,
        {
            {"{\"stats\":[]}", TAV_Success},
            {"\xEF\xBB\xBF{\"stats\":[]}", TAV_Success},
            {std::string("{\"Stats\":[") + Stat + "],\"next\":1}", TAV_Success},
            {std::string("{\"stats\":[") + Stat + "," + Stat + ",{}]}", Unrecognized},
            {"{\"stats\":[{\"statName\":\"kills\",\"startDate\":\"2024-05-01T00:00:00Z\",\"value\":3}]}", Unrecognized},
            {"{\"stats\":[{\"statName\":\"kills\",\"startDate\":\"2024-05-01T00:00:00Z\",\"endDate\":5,\"value\":3}]}",
             Unrecognized},
            {"{\"stats\":[{\"statName\":\"kills\",\"startDate\":\"2024-05-01T00:00:00Z\","
             "\"endDate\":\"2024-05-02T00:00:00Z\",\"value\":\"3\"}]}",
             Unrecognized},
            {"{\"stats\":[{\"statName\":\"kills\",\"startDate\":\"2024-05-01T00:00:00Z\","
             "\"endDate\":\"2024-05-02T00:00:00Z\",\"value\":4294967296}]}",
             Unrecognized},
            {"{\"stats\":{}}", Unrecognized},
            {"[]", Unrecognized},
            {"", Unrecognized},
        },
        u"GetPlayerStats");

    TArray<FPlayerStatModel> Stats;
    ASSERT_EQ(Answer<FGetPlayerStatsOperation>(
                  Params, 200,
                  "{\"stats\":[{\"statName\":\"wins\",\"startDate\":\"2024-05-01T12:00:00.250Z\","
                  "\"endDate\":\"2024-05-02\",\"value\":true}]}",
                  &Stats),
              TAV_Success);
    ASSERT_EQ(Stats.Num(), 1);
    EXPECT_EQ(Stats[0].Value, 1);
    EXPECT_EQ(Stats[0].StartDate.TickCount, MayDayQuarter().TickCount);
    EXPECT_EQ(Stats[0].EndDate.TickCount, FCalendarTime(2024, 5, 2).TickCount);

    const FQueryBulkPlayerStatsParams Bulk{};
    ExpectAnswers<FQueryBulkPlayerStatsOperation>(
        Bulk,
        {
            {"{\"stats\":{}}", TAV_Success},
            {"{\"stats\":{\"p\":[]}}", TAV_Success},
            {std::string("{\"stats\":{\"p\":[") + Stat + "],\"q\":[" + Stat + ",5]}}", Unrecognized},
            {"{\"stats\":{\"p\":{}}}", Unrecognized},
            {"{\"stats\":[]}", Unrecognized},
            {"{\"info\":{}}", Unrecognized},
        },
        u"QueryBulkPlayerStats");

    FBulkPlayerStatsMap Read;
    ASSERT_EQ(Answer<FQueryBulkPlayerStatsOperation>(
                  Bulk, 200, (std::string("{\"stats\":{\"p\":[],\"q\":[") + Stat + "," + Stat + "]}}").c_str(), &Read),
              TAV_Success);
    ASSERT_EQ(Read.Num(), 2);
    EXPECT_EQ(Read.Find(FWideString(u"p"))->Num(), 0);
    EXPECT_EQ(Read.Find(FWideString(u"Q"))->Num(), 2);
}

// ---- Against the local backend --------------------------------------------------------------------------------

class FStatsWire : public TavTest::FWebBackendTest
{
protected:
    FStatsWire()
    {
        Prefixes["Leaderboards"] = "/leaderboards";
        Prefixes["StatsAchievements"] = "/stats";
    }

    // Ingests "kills" amounts per player at Seconds, from the second SDK instance.
    void Ingest(const char16_t* Deployment, int64 Seconds,
                std::initializer_list<std::pair<const char16_t*, int32>> Amounts)
    {
        FIngestStatsParams Params;
        Params.Deployment = FWideString(Deployment);
        Params.Body.Timestamp = Seconds;
        for (const auto& [Player, Amount] : Amounts)
        {
            FPlayerStatsIngestModel Entry;
            Entry.PlayerId = FWideString(Player);
            FStatIngestModel Stat;
            Stat.StatName = FWideString(u"kills");
            Stat.IngestAmount = Amount;
            Entry.Stats.Add(Stat);
            Params.Body.Stats.Add(Entry);
        }
        TavTest::FBackendPlatform& Other = SecondPlatform();
        ASSERT_EQ(SendOn<FWebNoModel>(Other, [&](auto&& Done)
                                      { return StatsIngestWebApi::IngestStats(Other, Params, std::move(Done)); }),
                  TAV_Success);
    }
    static std::string Sent(const char16_t* Member)
    {
        return TavTest::WebMember(TavTest::LastBackendRequest(), Member);
    }
    static FJsonVariant SentHeaders() { return TavTest::LastBackendRequest().GetMember(u"headers"); }
};

class LeaderboardsWebApiWire : public FStatsWire
{
};

TEST_F(LeaderboardsWebApiWire, DefinitionsAndRanksOfWhatAnotherInstanceIngested)
{
    Backend().Control("PUT", "/control/leaderboards/lb-dep",
                      std::string("[") + Spec +
                          ",{\"name\":\"best\",\"rankBy\":{\"stat\":\"kills\",\"aggregation\":\"MIN\"},"
                          "\"start\":\"2023-01-01T00:00:00.000Z\",\"end\":\"2024-01-01T12:00:00.000Z\"}]");
    FGetAllLeaderboardsParams All;
    All.Deployment = FWideString(u"lb-dep");
    TArray<FLeaderboardDefinitionModel> Definitions;
    ASSERT_EQ(Send<TArray<FLeaderboardDefinitionModel>>(
                  [&](auto&& Done) { return LeaderboardsWebApi::GetAllLeaderboards(*Platform, All, std::move(Done)); },
                  &Definitions),
              TAV_Success);
    EXPECT_EQ(Sent(u"raw_query"), "");
    ASSERT_EQ(Definitions.Num(), 2);
    EXPECT_EQ(Definitions[1].RankBy.Aggregation, ELeaderboardAggregation::Min);
    // The one that has not ended by noon on new year's day: the bound goes out as written.
    All.EndsAfter = NewYearNoon();
    ASSERT_EQ(Send<TArray<FLeaderboardDefinitionModel>>(
                  [&](auto&& Done) { return LeaderboardsWebApi::GetAllLeaderboards(*Platform, All, std::move(Done)); },
                  &Definitions),
              TAV_Success);
    EXPECT_EQ(Sent(u"raw_query"), "endsAfter=2024-01-01T12%3A00%3A00.000Z");
    ASSERT_EQ(Definitions.Num(), 1);
    EXPECT_EQ(Definitions[0].Name, FWideString(u"kills"));

    // 2024-06-01 and 2024-07-01: inside the "kills" leaderboard.
    Ingest(u"lb-dep", 1717200000, {{u"alice", 3}, {u"bob", 10}});
    Ingest(u"lb-dep", 1719792000, {{u"alice", 9}});
    FGetLeaderboardStateByNameParams One;
    One.Deployment = FWideString(u"lb-dep");
    One.LeaderboardName = FWideString(u"kills");
    FLeaderboardStateModel State;
    ASSERT_EQ(Send<FLeaderboardStateModel>(
                  [&](auto&& Done)
                  { return LeaderboardsWebApi::GetLeaderboardStateByName(*Platform, One, std::move(Done)); },
                  &State),
              TAV_Success);
    EXPECT_EQ(Sent(u"raw_path"), "/leaderboards/v1/lb-dep/leaderboards/kills");
    EXPECT_EQ(State.Spec.Name, FWideString(u"kills"));
    ASSERT_EQ(State.Players.Num(), 2);
    EXPECT_EQ(State.Players[0].PlayerId, FWideString(u"alice"));
    EXPECT_EQ(State.Players[0].Value, 12.0);
    EXPECT_EQ(State.Players[1].Value, 10.0);
    // Only the first ingest lies before 2024-06-15.
    One.End = FCalendarTime(2024, 6, 15);
    ASSERT_EQ(Send<FLeaderboardStateModel>(
                  [&](auto&& Done)
                  { return LeaderboardsWebApi::GetLeaderboardStateByName(*Platform, One, std::move(Done)); },
                  &State),
              TAV_Success);
    EXPECT_EQ(Sent(u"raw_query"), "end=2024-06-15T00%3A00%3A00.000Z");
    ASSERT_EQ(State.Players.Num(), 2);
    EXPECT_EQ(State.Players[0].PlayerId, FWideString(u"bob"));
    EXPECT_EQ(State.Players[1].Value, 3.0);

    One.LeaderboardName = FWideString(u"nonesuch");
    EXPECT_EQ(Send<FLeaderboardStateModel>(
                  [&](auto&& Done)
                  { return LeaderboardsWebApi::GetLeaderboardStateByName(*Platform, One, std::move(Done)); }),
              TAV_NotFound);
}

class StatsAchievementsWebApiWire : public FStatsWire
{
protected:
    void SetUp() override
    {
        FStatsWire::SetUp();
        Backend().Control("PUT", "/control/achievements/sa-dep",
                          "{\"icons\":{\"icon-first\":\"PNGDATA\"},\"definitions\":[" +
                              Definition("first", "icon-first", 1) + "," + Definition("veteran", "icon-veteran", 100) +
                              "]}");
    }
    static std::string Definition(const std::string& Name, const std::string& Icon, int Threshold)
    {
        const std::string Text = "{\"default\":\"" + Name + "\",\"data\":{\"de\":\"" + Name + "!\"}}";
        return "{\"name\":\"" + Name + "\",\"unlockedDisplayName\":" + Text + ",\"unlockedDescription\":" + Text +
               ",\"lockedDisplayName\":" + Text + ",\"lockedDescription\":" + Text +
               ",\"hidden\":false,\"unlockedIconId\":{\"default\":\"" + Icon +
               "\"},\"lockedIconId\":{\"default\":\"locked\"},\"statThresholds\":{\"kills\":" +
               std::to_string(Threshold) + "},\"flavorText\":" + Text + "}";
    }
};

TEST_F(StatsAchievementsWebApiWire, DefinitionsWithIconLinksAndTheLanguageHeader)
{
    FGetAchievementDefinitionsV2Params Params;
    Params.Deployment = FWideString(u"sa-dep");
    Params.Locale = FWideString(u"en-US");
    Params.IconLinks = true;
    Params.AcceptLanguage = FWideString(u"en-US");
    TArray<FAchievementDefinitionEntryModel> Read;
    const auto Query = [&](TArray<FAchievementDefinitionEntryModel>* Out)
    {
        return Send<TArray<FAchievementDefinitionEntryModel>>(
            [&](auto&& Done)
            { return StatsAchievementsWebApi::GetAchievementDefinitionsV2(*Platform, Params, std::move(Done)); },
            Out);
    };
    ASSERT_EQ(Query(&Read), TAV_Success);
    EXPECT_EQ(Sent(u"raw_path"), "/stats/v2/sa-dep/definitions/achievements");
    EXPECT_EQ(Sent(u"raw_query"), "locale=en-US&iconLinks=true");
    EXPECT_EQ(TavTest::WebMember(SentHeaders(), u"Accept-Language"), "en-US");
    ASSERT_EQ(Read.Num(), 2);
    EXPECT_EQ(Read[0].Achievement.UnlockedIconId.Default, FWideString(u"icon-first"));
    ASSERT_TRUE(Read[0].Achievement.FlavorText.Data.IsSet());
    EXPECT_EQ(Read[1].IconLinks.Num(), 0);
    // The link leads to the icon's bytes at the backend's blob route.
    ASSERT_EQ(Read[0].IconLinks.Num(), 1);
    const FFileLinkModel* Link = Read[0].IconLinks.Find(FWideString(u"icon-first"));
    ASSERT_TRUE(Link && Link->ReadLink.IsSet());
    EXPECT_EQ(Link->Size, 7);
    EXPECT_EQ(Link->Hash.GetValue(), FWideString(u"0b75926ab9a9f9fe7d6008245c09352e"));
    const std::string Url = TavTest::Narrow(Link->ReadLink.GetValue());
    ASSERT_EQ(Url.rfind(Backend().Url() + "/blob/", 0), 0u) << Url;
    EXPECT_EQ(Backend().Control("GET", Url.substr(Backend().Url().size()), ""), "PNGDATA");

    // No links asked for: an empty "iconLinks" still reads; "*" goes out unchanged.
    Params.IconLinks.Reset();
    Params.Locale.Reset();
    Params.AcceptLanguage = FWideString(u"*");
    ASSERT_EQ(Query(&Read), TAV_Success);
    EXPECT_EQ(Sent(u"raw_query"), "");
    EXPECT_EQ(TavTest::WebMember(SentHeaders(), u"Accept-Language"), "*");
    ASSERT_EQ(Read.Num(), 2);
    EXPECT_EQ(Read[0].IconLinks.Num(), 0);

    // A value holding a line break is refused by the transport: the request goes without it, nothing injected.
    Params.AcceptLanguage = FWideString(u"en\r\nX-Injected: 1");
    ASSERT_EQ(Query(nullptr), TAV_Success);
    EXPECT_TRUE(SentHeaders().GetMember(u"Accept-Language").IsNull());
    EXPECT_TRUE(SentHeaders().GetMember(u"X-Injected").IsNull());
    int Refusals = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogHttp"))
        Refusals += Line.find(u"refused a header whose name or value holds CR, LF or NUL") != std::u16string::npos;
    EXPECT_EQ(Refusals, 1);
}

TEST_F(StatsAchievementsWebApiWire, StatsAndAchievementsOfWhatAnotherInstanceIngested)
{
    const FProductUserId Alice = FProductUserId::FromString(u"0002a11ce");
    const FProductUserId Bob = FProductUserId::FromString(u"0002b0b");
    // 2024-05-01 12:00:00 and 2024-05-02 12:00:00.
    Ingest(u"sa-dep", 1714564800, {{u"0002a11ce", 2}});
    Ingest(u"sa-dep", 1714651200, {{u"0002a11ce", 1}});

    FGetPlayerStatsParams Stats;
    Stats.Deployment = FWideString(u"sa-dep");
    Stats.Puid = Alice;
    Stats.Stats = FWideString(u"kills,deaths");
    TArray<FPlayerStatModel> Read;
    const auto QueryStats = [&](TArray<FPlayerStatModel>* Out)
    {
        return Send<TArray<FPlayerStatModel>>(
            [&](auto&& Done) { return StatsAchievementsWebApi::GetPlayerStats(*Platform, Stats, std::move(Done)); },
            Out);
    };
    ASSERT_EQ(QueryStats(&Read), TAV_Success);
    EXPECT_EQ(Sent(u"raw_path"), "/stats/v1/sa-dep/stats/0002a11ce");
    EXPECT_EQ(Sent(u"raw_query"), "stats=kills%2Cdeaths");
    ASSERT_EQ(Read.Num(), 1);
    EXPECT_EQ(Read[0].StatName, FWideString(u"kills"));
    EXPECT_EQ(Read[0].Value, 3);
    EXPECT_EQ(Read[0].StartDate.TickCount, FCalendarTime(2024, 5, 1, 12).TickCount);
    // A window that holds only the first ingest.
    Stats.StartTime = FCalendarTime(2024, 5, 1);
    Stats.EndTime = MayDayQuarter();
    ASSERT_EQ(QueryStats(&Read), TAV_Success);
    EXPECT_EQ(Sent(u"raw_query"),
              "startTime=2024-05-01T00%3A00%3A00.000Z&endTime=2024-05-01T12%3A00%3A00.250Z&stats=kills%2Cdeaths");
    ASSERT_EQ(Read.Num(), 1);
    EXPECT_EQ(Read[0].Value, 2);
    EXPECT_EQ(Read[0].EndDate.TickCount, MayDayQuarter().TickCount);
    Stats.Puid = FProductUserId();
    EXPECT_EQ(QueryStats(nullptr), TAV_Invalid_ProductUserID);
    EXPECT_EQ(Sent(u"raw_path"), "/stats/v1/sa-dep/stats/");

    FQueryBulkPlayerStatsParams Bulk;
    Bulk.Deployment = FWideString(u"sa-dep");
    FBulkPlayerStatsMap Players;
    const auto QueryBulk = [&]
    {
        return Send<FBulkPlayerStatsMap>(
            [&](auto&& Done)
            { return StatsAchievementsWebApi::QueryBulkPlayerStats(*Platform, Bulk, std::move(Done)); },
            &Players);
    };
    ASSERT_EQ(QueryBulk(), TAV_Success);
    EXPECT_EQ(Sent(u"body"), "{\"puids\":[],\"stats\":[]}");
    EXPECT_EQ(Players.Num(), 0);
    Bulk.Body.Puids = TArray<FWideString>{WebIdText(Alice), WebIdText(Bob)};
    ASSERT_EQ(QueryBulk(), TAV_Success);
    EXPECT_EQ(Sent(u"raw_path"), "/stats/v1/sa-dep/stats");
    ASSERT_EQ(Players.Num(), 2);
    ASSERT_EQ(Players.Find(FWideString(u"0002a11ce"))->Num(), 1);
    EXPECT_EQ((*Players.Find(FWideString(u"0002a11ce")))[0].Value, 3);
    EXPECT_EQ(Players.Find(FWideString(u"0002b0b"))->Num(), 0);

    // Alice's three kills unlock "first" (threshold 1) and bring "veteran" (100) to 3 percent.
    FGetPlayerAchievementsParams Achievements;
    Achievements.Deployment = FWideString(u"sa-dep");
    Achievements.Puid = Alice;
    FPlayerAchievementMap Progress;
    const auto QueryAchievements = [&]
    {
        return Send<FPlayerAchievementMap>(
            [&](auto&& Done)
            { return StatsAchievementsWebApi::GetPlayerAchievements(*Platform, Achievements, std::move(Done)); },
            &Progress);
    };
    ASSERT_EQ(QueryAchievements(), TAV_Success);
    EXPECT_EQ(Sent(u"raw_query"), "");
    ASSERT_EQ(Progress.Num(), 2);
    EXPECT_EQ(Progress.Find(FWideString(u"first"))->Achievement.Progress, 1.0);
    EXPECT_TRUE(Progress.Find(FWideString(u"first"))->Achievement.UnlockDate.IsSet());
    const FPlayerAchievementModel& Veteran = *Progress.Find(FWideString(u"veteran"));
    EXPECT_DOUBLE_EQ(Veteran.Achievement.Progress, 0.03);
    EXPECT_FALSE(Veteran.Achievement.UnlockDate.IsSet());
    EXPECT_EQ(Veteran.Stats.Find(FWideString(u"kills"))->CurValue, 3);
    EXPECT_EQ(Veteran.Stats.Find(FWideString(u"kills"))->ThresholdValue, 100);

    FUnlockPlayerAchievementsParams Unlock;
    Unlock.Deployment = FWideString(u"sa-dep");
    Unlock.Puid = Alice;
    TArray<FAchievementProgressModel> Unlocked;
    // Only the player's own product-user token unlocks; the task manager sets it on real requests.
    const FJsonVariant Token =
        TavTest::ParseWebJson(Backend().Control("POST", "/control/stomp/token", "{\"puid\":\"0002a11ce\"}"));
    const FWideString Bearer = FWideString(u"Bearer ") + *Token.GetMember(u"token").GetString();
    const auto SendUnlock = [&]
    {
        return Send<TArray<FAchievementProgressModel>>(
            [&](auto&& Done)
            {
                const FHttpRequestPtr Request =
                    StatsAchievementsWebApi::UnlockPlayerAchievements(*Platform, Unlock, std::move(Done));
                if (Request)
                    Request->SetHeader(u"Authorization", Bearer);
                return Request;
            },
            &Unlocked);
    };
    ASSERT_EQ(SendUnlock(), TAV_Success);
    EXPECT_EQ(Sent(u"body"), "[]");
    EXPECT_EQ(TavTest::WebMember(SentHeaders(), u"Content-Type"), "application/json");
    EXPECT_EQ(Unlocked.Num(), 0);
    Unlock.AchievementNames = TArray<FWideString>{FWideString(u"veteran"), FWideString(u"nonesuch")};
    ASSERT_EQ(SendUnlock(), TAV_Success);
    EXPECT_EQ(Sent(u"raw_path"), "/stats/v1/sa-dep/achievements/0002a11ce/unlock");
    ASSERT_EQ(Unlocked.Num(), 1);
    EXPECT_EQ(Unlocked[0].Name, FWideString(u"veteran"));
    EXPECT_EQ(Unlocked[0].Progress, 1.0);
    EXPECT_TRUE(Unlocked[0].UnlockDate.IsSet());
    Achievements.Refresh = true;
    ASSERT_EQ(QueryAchievements(), TAV_Success);
    EXPECT_EQ(Sent(u"raw_query"), "refresh=true");
    EXPECT_TRUE(Progress.Find(FWideString(u"veteran"))->Achievement.UnlockDate.IsSet());

    // Without a product user the unlock path holds two slashes; the backend refuses it.
    Unlock.Puid = FProductUserId();
    EXPECT_EQ(SendUnlock(), TAV_Invalid_ProductUserID);
    EXPECT_EQ(Sent(u"raw_path"), "/stats/v1/sa-dep/achievements//unlock");
}
} // namespace
