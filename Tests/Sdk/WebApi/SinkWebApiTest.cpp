/// \file The metrics, mods, payment, stats-ingest and telemetry operations: queries that always carry their items,
/// bodies written or passed through unchanged, header order on a recording request, their readers' positives and
/// negatives, and each operation against the local backend's recording sinks.
#include "Sdk/WebApi/Metrics/MetricsWebApi.h"
#include "Sdk/WebApi/Mods/ModsWebApi.h"
#include "Sdk/WebApi/Payment/PaymentWebApi.h"
#include "Sdk/WebApi/StatsIngest/StatsIngestWebApi.h"
#include "Sdk/WebApi/Telemetry/TelemetryWebApi.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using TavTest::FJournal;
using TavTest::Narrow;
using TavTest::WebMember;

constexpr int32 Unrecognized = TAV_UnrecognizedResponse;

class SinkWebApiTest : public TavTest::FWebRecordingTest
{
};

TEST_F(SinkWebApiTest, BackendEventsQueryBodyAndAnswers)
{
    FSendBackendEventParams Params;
    EXPECT_EQ(
        Journal<FSendBackendEventOperation>(Params),
        (FJournal{"url https://base.test/api/v1/public/data/clients?AppID=&AppVersion=&AppEnvironment=&"
                  "UploadType=&SessionID=",
                  "verb POST", "body {\"Events\":[]}", "Content-Type: application/json", "Accept: application/json"}));
    Params.AppID = FWideString(u"app 1");
    FBackendEventModel First;
    First.EventName = FWideString(u"Begin");
    First.ControllerType = 0;
    FBackendEventModel Second;
    Second.EventName = FWideString(u"End");
    Second.AccountId = FWideString(u"acc");
    Second.BackendSessionId = FWideString(u"bs");
    Second.DeploymentId = FWideString(u"d");
    Params.Events = TArray<FBackendEventModel>{First, Second};
    const FJournal Made = Journal<FSendBackendEventOperation>(Params);
    EXPECT_EQ(Made[0], "url https://base.test/api/v1/public/data/clients?AppID=app+1&AppVersion=&AppEnvironment=&"
                       "UploadType=&SessionID=");
    EXPECT_EQ(Made[2], "body {\"Events\":[{\"EventName\":\"Begin\",\"controllerType\":0},{\"EventName\":\"End\","
                       "\"accountId\":\"acc\",\"backendSessionId\":\"bs\",\"deploymentId\":\"d\"}]}");

    struct FCase
    {
        const char* Body;
        int32 Code;
    };
    const FCase Cases[] = {
        {"{}", TAV_Success},
        {"{\"createdSessions\":[]}", TAV_Success},
        {"{\"createdSessions\":null}", TAV_Success},
        {"{\"createdSessions\":[{\"backendSessionId\":\"s\"}]}", TAV_Success},
        {"{\"createdSessions\":[\"s\"]}", Unrecognized},
        {"{\"createdSessions\":\"s\"}", Unrecognized},
        {"{\"createdSessions\":{}}", Unrecognized},
        // An upload whose answer is empty still fails: the caller only loses the created sessions.
        {"", Unrecognized},
        {"[]", Unrecognized},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Answer<FSendBackendEventOperation>(Params, 200, Case.Body), Case.Code) << Case.Body;
    EXPECT_EQ(CountLines(u"ServiceName=[Metrics], OperationName=[SendBackendEvent]"), 5);
    FSendBackendEventResponseModel Model;
    ASSERT_EQ(Answer<FSendBackendEventOperation>(Params, 200, "{\"createdSessions\":[]}", &Model), TAV_Success);
    EXPECT_TRUE(Model.CreatedSessions.IsSet() && Model.CreatedSessions.GetValue().Num() == 0);
}

TEST_F(SinkWebApiTest, ModsAndPurchaseTokens)
{
    FGetAllModsParams Mods;
    Mods.Body = FWideString(u"not even json");
    EXPECT_EQ(Journal<FGetAllModsOperation>(Mods),
              (FJournal{"url https://base.test/v1/graphql", "verb POST", "body not even json",
                        "Content-Type: application/json", "Accept: application/json"}));
    FJsonObjectPointer Data;
    EXPECT_EQ(Answer<FGetAllModsOperation>(Mods, 200, "{\"data\":{}}", &Data), TAV_Success);
    EXPECT_TRUE(Data.IsValid() && Data->Num() == 0);
    for (const char* Body : {"{\"data\":null}", "{}", "{\"data\":[]}", ""})
        EXPECT_EQ(Answer<FGetAllModsOperation>(Mods, 200, Body), Unrecognized) << Body;

    FGetPurchaseTokenParams Token;
    Token.Namespace = FWideString(u"ns");
    EXPECT_EQ(
        Journal<FGetPurchaseTokenOperation>(Token),
        (FJournal{"url https://base.test/v1/purchaseToken?namespace=ns", "verb GET", "Accept: application/json"}));
    Token.Offers = TArray<FWideString>{FWideString(u"o1"), FWideString(u"o 2"), FWideString(u"o&3")};
    Token.Locale = FWideString(u"en-US");
    EXPECT_EQ(Journal<FGetPurchaseTokenOperation>(Token).front(),
              "url https://base.test/v1/purchaseToken?namespace=ns&offers=o1&offers=o+2&offers=o%263&locale=en-US");
    FPurchaseTokenModel Model;
    EXPECT_EQ(Answer<FGetPurchaseTokenOperation>(Token, 200, "{\"PurchaseToken\":\"t\"}", &Model), TAV_Success);
    EXPECT_EQ(Model.PurchaseToken, FWideString(u"t"));
    for (const char* Body : {"{\"purchaseToken\":5}", "{\"purchaseToken\":null}", "{}", "\"t\""})
        EXPECT_EQ(Answer<FGetPurchaseTokenOperation>(Token, 200, Body), Unrecognized) << Body;
}

TEST_F(SinkWebApiTest, StatsAndTelemetryBodies)
{
    FIngestStatsParams Stats;
    Stats.Deployment = FWideString(u"d1");
    EXPECT_EQ(
        Journal<FIngestStatsOperation>(Stats),
        (FJournal{"url https://base.test/v1/d1/stats", "verb POST",
                  "body {\"timestamp\":0,\"deploymentId\":\"\",\"stats\":[]}", "Content-Type: application/json"}));
    Stats.Body.Timestamp = 8589934592LL;
    Stats.Body.DeploymentId = FWideString(u"d1");
    FPlayerStatsIngestModel Empty;
    Empty.PlayerId = FWideString(u"p0");
    FPlayerStatsIngestModel Player;
    Player.PlayerId = FWideString(u"p1");
    FStatIngestModel Stat;
    Stat.StatName = FWideString(u"kills");
    Stat.IngestAmount = -7;
    Player.Stats = TArray<FStatIngestModel>{Stat};
    Stats.Body.Stats = TArray<FPlayerStatsIngestModel>{Empty, Player};
    EXPECT_EQ(Journal<FIngestStatsOperation>(Stats)[2],
              "body {\"timestamp\":8589934592,\"deploymentId\":\"d1\",\"stats\":[{\"playerId\":\"p0\",\"stats\":[]},"
              "{\"playerId\":\"p1\",\"stats\":[{\"statName\":\"kills\",\"ingestAmount\":-7}]}]}");
    EXPECT_EQ(Answer<FIngestStatsOperation>(Stats, 204, ""), TAV_Success);
    EXPECT_EQ(Answer<FIngestStatsOperation>(Stats, 200, "<html>"), TAV_Success);

    FSendEventsParams Events;
    EXPECT_EQ(Journal<FSendEventsOperation>(Events),
              (FJournal{"url https://base.test/data?AppID=&AppVersion=&AppEnvironment=&UserID=&UploadType=&SessionID=",
                        "verb POST", "body ", "Content-Type: application/json"}));
    Events.AppVersion = FWideString(u"1.0 beta");
    Events.UserID = FWideString(u"u/1?");
    Events.Body = FWideString(u"{\"Events\":[] trailing");
    const FJournal Made = Journal<FSendEventsOperation>(Events);
    EXPECT_EQ(Made[0], "url https://base.test/data?AppID=&AppVersion=1.0+beta&AppEnvironment=&UserID=u%2F1%3F&"
                       "UploadType=&SessionID=");
    EXPECT_EQ(Made[2], "body {\"Events\":[] trailing");
    EXPECT_EQ(Answer<FSendEventsOperation>(Events, 202, "x"), TAV_Success);
}

// ---- Against the local backend --------------------------------------------------------------------------------

class SinkWebApiWire : public TavTest::FWebBackendTest
{
protected:
    // The last request a sink recorded.
    FJsonVariant Recorded(const std::string& Service)
    {
        const FJsonVariant Entries = TavTest::ParseWebJson(Backend().Control("GET", "/control/sinks/" + Service, ""));
        const FJsonElementArray* List = Entries.GetArray();
        return List && List->Num() > 0 ? (*List)[List->Num() - 1] : FJsonVariant();
    }
    // A header of a recorded request (caseless name), "<none>" when absent.
    static std::string HeaderValue(const FJsonVariant& Entry, const char16_t* Name)
    {
        const FJsonElementArray* Headers = Entry.GetMember(u"headers").GetArray();
        for (int32 Index = 0; Headers && Index < Headers->Num(); ++Index)
        {
            const FJsonElementArray* Pair = (*Headers)[Index].GetArray();
            FWideString Key;
            if (Pair && Pair->Num() == 2 && (*Pair)[0].TryGetString(Key) && Key.EqualsIgnoreCase(Name))
            {
                FWideString Value;
                (*Pair)[1].TryGetString(Value);
                return Narrow(Value);
            }
        }
        return "<none>";
    }
};

TEST_F(SinkWebApiWire, EveryOperationReachesItsSink)
{
    FSendBackendEventParams Metrics;
    Metrics.AppID = FWideString(u"app");
    FBackendEventModel Event;
    Event.EventName = FWideString(u"BeginSession");
    Event.AccountId = FWideString(u"acc");
    Metrics.Events = TArray<FBackendEventModel>{Event};
    FSendBackendEventResponseModel Created;
    ASSERT_EQ(Send<FSendBackendEventResponseModel>(
                  [&](auto&& Done) { return MetricsWebApi::SendBackendEvent(*Platform, Metrics, std::move(Done)); },
                  &Created),
              TAV_Success);
    ASSERT_EQ(Created.CreatedSessions.GetValue().Num(), 1);
    EXPECT_NE(FJsonVariant(Created.CreatedSessions.GetValue()[0]).GetMember(u"backendSessionId").GetString(), nullptr);
    EXPECT_EQ(WebMember(Recorded("Metrics"), u"raw_query"),
              "AppID=app&AppVersion=&AppEnvironment=&UploadType=&SessionID=");

    // The Mods component's request text, with the sandbox id written by the JSON writer.
    FGetAllModsParams Mods;
    Mods.Body = FWideString(u"{\"query\":\"query mods{}\",\"variables\":{\"sandboxId\":\"s\\\"x\", "
                            u"\"MaxAvailableMods\":1000, \"StartingPage\":0, \"PlatformName\":\"Windows\"}}");
    Backend().Control("PUT", "/control/mods", "[{\"title\":\"M1\"},{\"title\":\"M2\"}]");
    FJsonObjectPointer Data;
    ASSERT_EQ(Send<FJsonObjectPointer>(
                  [&](auto&& Done) { return ModsWebApi::GetAllMods(*Platform, Mods, std::move(Done)); }, &Data),
              TAV_Success);
    const FJsonVariant Page =
        FJsonVariant(Data).GetMember(u"Mod").GetMember(u"sandbox").GetMember(u"product").GetMember(u"mods");
    ASSERT_TRUE(Page.GetMember(u"elements").GetArray());
    EXPECT_EQ(Page.GetMember(u"elements").GetArray()->Num(), 2);
    const std::vector<FJsonVariant> Asked = TavTest::BackendRequestsOf(u"mods-graphql");
    ASSERT_FALSE(Asked.empty());
    EXPECT_EQ(TavTest::Wide(WebMember(Asked.back(), u"body")), Mods.Body);

    FGetPurchaseTokenParams Token;
    Token.Namespace = FWideString(u"ns");
    Token.Offers = TArray<FWideString>{FWideString(u"a"), FWideString(u"b")};
    FPurchaseTokenModel Purchase;
    ASSERT_EQ(Send<FPurchaseTokenModel>([&](auto&& Done)
                                        { return PaymentWebApi::GetPurchaseToken(*Platform, Token, std::move(Done)); },
                                        &Purchase),
              TAV_Success);
    EXPECT_FALSE(Purchase.PurchaseToken.IsEmpty());
    EXPECT_EQ(WebMember(Recorded("Payment"), u"raw_query"), "namespace=ns&offers=a&offers=b");

    FIngestStatsParams Stats;
    Stats.Deployment = FWideString(u"d 1");
    Stats.Body.Timestamp = 1760000000;
    Stats.Body.DeploymentId = FWideString(u"d 1");
    EXPECT_EQ(Send<FWebNoModel>([&](auto&& Done)
                                { return StatsIngestWebApi::IngestStats(*Platform, Stats, std::move(Done)); }),
              TAV_Success);
    FJsonVariant Entry = Recorded("StatsIngest");
    EXPECT_EQ(WebMember(Entry, u"path"), "/stats/v1/d%201/stats");
    EXPECT_EQ(WebMember(Entry, u"body"), "{\"timestamp\":1760000000,\"deploymentId\":\"d 1\",\"stats\":[]}");
    EXPECT_EQ(HeaderValue(Entry, u"Content-Type"), "application/json");
    // The transport's own default only: the operation asks for no JSON answer.
    EXPECT_NE(HeaderValue(Entry, u"Accept"), "application/json");

    FSendEventsParams Telemetry;
    Telemetry.AppID = FWideString(u"app");
    Telemetry.UploadType = FWideString(u"defaultevents");
    Telemetry.Body = FWideString(u"{\"Events\":[]}");
    EXPECT_EQ(Send<FWebNoModel>([&](auto&& Done)
                                { return TelemetryWebApi::SendEvents(*Platform, Telemetry, std::move(Done)); }),
              TAV_Success);
    Entry = Recorded("Telemetry");
    EXPECT_EQ(WebMember(Entry, u"raw_query"),
              "AppID=app&AppVersion=&AppEnvironment=&UserID=&UploadType=defaultevents&SessionID=");
    EXPECT_EQ(WebMember(Entry, u"body"), "{\"Events\":[]}");
    EXPECT_NE(HeaderValue(Entry, u"Accept"), "application/json");

    // Error answers keep their codes.
    Backend().Inject("telemetry-events", 1, 403,
                     "\"{\\\"errorCode\\\":\\\"errors.com.vaverazid.common.missing_permission\\\"}\"");
    EXPECT_EQ(Send<FWebNoModel>([&](auto&& Done)
                                { return TelemetryWebApi::SendEvents(*Platform, Telemetry, std::move(Done)); }),
              TAV_MissingPermissions);
}
} // namespace
