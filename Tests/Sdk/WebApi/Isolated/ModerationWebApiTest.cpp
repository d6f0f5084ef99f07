/// \file The reports and sanctions operations: the report body (its four always-written keys, the truncated time,
/// empty ids), the sanctions readers over every shape of answer, and both operations against the local test
/// backend. In its own process: product user ids need the library started.
#include "Sdk/WebApi/Reports/ReportsWebApi.h"
#include "Sdk/WebApi/Sanctions/SanctionsWebApi.h"
#include "Support/InitializeOptions.h"
#include "Support/WebOperationTesting.h"

#include "tav_init.h"

#include <gtest/gtest.h>

namespace
{
// Starts the library before the first test of the process and shuts it down after the last, so the
// tests can turn texts into product user ids. A failed start is a fatal failure in the
// environment's SetUp.
class FLibraryStarted : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Moderation Web Api");
        ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
    }
    void TearDown() override { TAV_Shutdown(); }
};
// Registered while globals are initialised, which is before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may; the variable exists to give
// the registration a place to run.
const ::testing::Environment* const GLibrary = ::testing::AddGlobalTestEnvironment(new FLibraryStarted());

using TavTest::FJournal;

constexpr int32 Unrecognized = TAV_UnrecognizedResponse;

// 2024-03-05 07:08:09.0456: the extra 0.6 ms must not round the milliseconds up.
FCalendarTime ReportTime()
{
    // A tick is 100 ns, so 6000 ticks are 0.6 ms and the time is 45.6 ms past the second. Rounding
    // would print .046, truncation prints the .045Z that the tests expect.
    return FCalendarTime::FromTicks(FCalendarTime(2024, 3, 5, 7, 8, 9, 45).TickCount + 6000);
}

class ModerationWebApiTest : public TavTest::FWebRecordingTest
{
};

TEST_F(ModerationWebApiTest, ReportWritesItsFourKeysInOrderAndOptionalsWhenSet)
{
    // ReportedPlayerId and the four optional texts are left untouched for the first check, which
    // therefore shows what is written when they are missing: an empty string for the id, and no
    // key at all for the optionals.
    FPlayerBehaviorReportModel Report;
    Report.ReportingPlayerId = FProductUserId::FromString(u"0002aaaa");
    Report.Time = ReportTime();
    // A negative id shows that the number is written as it stands, with no range check or
    // substitute value.
    Report.ReasonId = -1;
    // An invalid reported id is sent as "".
    EXPECT_EQ(Journal<FPlayerBehaviorReportOperation>(Report),
              (FJournal{"url https://base.test/v1/report/", "verb POST",
                        "body {\"reportingPlayerId\":\"0002aaaa\",\"reportedPlayerId\":\"\","
                        "\"time\":\"2024-03-05T07:08:09.045Z\",\"reasonId\":-1}",
                        "Content-Type: application/json"}));
    Report.ReportedPlayerId = FProductUserId::FromString(u"0002bbbb");
    Report.ReportingPlayerPlatform = FWideString(u"steam");
    // Set but empty, as opposed to not set: the key is still written, with "" as its value. What
    // decides is whether the optional holds a value, not whether the text has characters.
    Report.ReportedPlayerPlatform = FWideString(u"");
    Report.Message = FWideString(u"said \"hi\"");
    // This text is itself JSON, yet it is sent as a string: its quotes come out escaped in the
    // body and it does not become a nested object.
    Report.Context = FWideString(u"{\"match\":1}");
    // Index 2 is the body, after the url and the verb. The platform keys belong between the ids
    // and the time, message and context after reasonId, so setting optionals must not disturb the
    // order of the four fixed keys.
    EXPECT_EQ(Journal<FPlayerBehaviorReportOperation>(Report)[2],
              "body {\"reportingPlayerId\":\"0002aaaa\",\"reportedPlayerId\":\"0002bbbb\","
              "\"reportingPlayerPlatform\":\"steam\",\"reportedPlayerPlatform\":\"\","
              "\"time\":\"2024-03-05T07:08:09.045Z\",\"reasonId\":-1,\"message\":\"said \\\"hi\\\"\","
              "\"context\":\"{\\\"match\\\":1}\"}");
    // The answer is never read.
    for (const char* Body : {"", "not json", "{\"reportId\":1}"})
        EXPECT_EQ(Answer<FPlayerBehaviorReportOperation>(Report, 200, Body), TAV_Success) << Body;
}

TEST_F(ModerationWebApiTest, SanctionsPathAndEveryShapeOfAnswer)
{
    FPublicGetCompactPlayerSanctionsParams Params;
    Params.ProductUserId = FProductUserId::FromString(u"0002cccc");
    EXPECT_EQ(
        Journal<FPublicGetCompactPlayerSanctionsOperation>(Params),
        (FJournal{"url https://base.test/v1/productUser/0002cccc/active/", "verb GET", "Accept: application/json"}));
    // A default id gives an empty path segment, hence the two slashes in a row; the GET is still
    // built.
    Params.ProductUserId = FProductUserId();
    EXPECT_EQ(Journal<FPublicGetCompactPlayerSanctionsOperation>(Params).front(),
              "url https://base.test/v1/productUser//active/");

    struct FCase
    {
        const char* Body;
        int32 Code;
    };
    // Missing and null members are accepted, and numbers are read leniently: 300.0 and true pass
    // for integers, while the quoted "300" does not. 9223372036854775808 is one more than the
    // largest int64 and is refused instead of wrapping. One bad element, as in the row whose
    // second action is 5, fails the whole list. The final row is cut off before its closing brace.
    const FCase Cases[] = {
        {"{}", TAV_Success},
        {"{\"elements\":null,\"paging\":null}", TAV_Success},
        {"{\"elements\":[{}]}", TAV_Success},
        {"{\"elements\":[{\"timestamp\":300.0,\"expirationTimestamp\":true}]}", TAV_Success},
        {"{\"elements\":[{\"timestamp\":\"300\"}]}", Unrecognized},
        {"{\"elements\":[{},{\"action\":5}]}", Unrecognized},
        {"{\"elements\":[{\"timestamp\":9223372036854775808}]}", Unrecognized},
        {"{\"elements\":[{\"referenceId\":{}}]}", Unrecognized},
        {"{\"elements\":{}}", Unrecognized},
        {"{\"elements\":[5]}", Unrecognized},
        {"{\"paging\":[]}", Unrecognized},
        {"[]", Unrecognized},
        {"", Unrecognized},
        {"{\"elements\":[]", Unrecognized},
    };
    int Failures = 0;
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Answer<FPublicGetCompactPlayerSanctionsOperation>(Params, 200, Case.Body), Case.Code) << Case.Body;
        Failures += Case.Code != TAV_Success;
    }
    // Ten of the fourteen rows fail, and each must log exactly one line naming the service and
    // operation. The equality also shows that the four successful rows log none.
    EXPECT_EQ(CountLines(u"ServiceName=[Sanctions], OperationName=[PublicGetCompactPlayerSanctions]"), Failures);

    // The same list is read into twice: first from an empty object, which leaves both members
    // unset, then from a filled answer whose values replace that state.
    FCompactSanctionListModel List;
    ASSERT_EQ(Answer<FPublicGetCompactPlayerSanctionsOperation>(Params, 200, "{}", &List), TAV_Success);
    EXPECT_FALSE(List.Elements.IsSet());
    EXPECT_FALSE(List.Paging.IsSet());
    // Members are found without regard to case; paging is kept as parsed.
    ASSERT_EQ(Answer<FPublicGetCompactPlayerSanctionsOperation>(
                  Params, 200,
                  "{\"ELEMENTS\":[{\"ReferenceID\":\"r1\",\"timestamp\":300.0,\"action\":\"BAN\","
                  "\"expirationTimestamp\":null},{\"timestamp\":true}],\"paging\":{\"next\":\"x\"}}",
                  &List),
              TAV_Success);
    ASSERT_TRUE(List.Elements.IsSet());
    const TArray<FCompactSanctionModel>& Elements = List.Elements.GetValue();
    ASSERT_EQ(Elements.Num(), 2);
    EXPECT_EQ(Elements[0].ReferenceId.GetValue(), FWideString(u"r1"));
    EXPECT_EQ(Elements[0].Timestamp.GetValue(), 300);
    EXPECT_EQ(Elements[0].Action.GetValue(), FWideString(u"BAN"));
    EXPECT_FALSE(Elements[0].ExpirationTimestamp.IsSet());
    // The timestamp was sent as true, which reads as 1.
    EXPECT_EQ(Elements[1].Timestamp.GetValue(), 1);
    EXPECT_FALSE(Elements[1].ReferenceId.IsSet());
    ASSERT_TRUE(List.Paging.IsSet());
    // Find yields a pointer that is null when the key is missing, and GetString one that is null
    // for a value that is not a string, so both are tested before the text is dereferenced.
    const FJsonVariant* Next = List.Paging.GetValue().Find(FWideString(u"next"));
    ASSERT_TRUE(Next && Next->GetString());
    EXPECT_EQ(*Next->GetString(), FWideString(u"x"));
}

// ---- Against the local backend --------------------------------------------------------------------------------

class ModerationWebApiWire : public TavTest::FWebBackendTest
{
protected:
    // Gives each service its own path prefix on the backend. The recorded paths below begin with
    // it, for example /reports/v1/report/, which shows that the request went to the right service.
    ModerationWebApiWire()
    {
        Prefixes["Reports"] = "/reports";
        Prefixes["Sanctions"] = "/sanctions";
    }
};

TEST_F(ModerationWebApiWire, ReportIsRecordedAndSanctionsAreListed)
{
    FPlayerBehaviorReportModel Report;
    Report.ReportingPlayerId = FProductUserId::FromString(u"0002aaaa");
    Report.ReportedPlayerId = FProductUserId::FromString(u"0002bbbb");
    Report.Time = ReportTime();
    Report.ReasonId = 3;
    ASSERT_EQ(Send<FWebNoModel>([&](auto&& Done)
                                { return ReportsWebApi::PlayerBehaviorReport(*Platform, Report, std::move(Done)); }),
              TAV_Success);
    const FJsonVariant Sent = TavTest::LastBackendRequest();
    EXPECT_EQ(TavTest::WebMember(Sent, u"raw_path"), "/reports/v1/report/");
    // The report operation reads no model from the answer, so it does not ask for JSON.
    EXPECT_NE(TavTest::WebMember(Sent.GetMember(u"headers"), u"Accept"), "application/json");
    // The control route returns the reports as the backend recorded them. Exactly one is expected,
    // so a second report sent earlier in this test would break the check.
    const FJsonVariant Reports = TavTest::ParseWebJson(Backend().Control("GET", "/control/reports", ""));
    ASSERT_TRUE(Reports.GetArray() && Reports.GetArray()->Num() == 1);
    const FJsonVariant Recorded = (*Reports.GetArray())[0];
    EXPECT_EQ(TavTest::WebMember(Recorded.GetMember(u"body"), u"time"), "2024-03-05T07:08:09.045Z");
    EXPECT_EQ(TavTest::WebMember(Recorded.GetMember(u"body"), u"reportedPlayerId"), "0002bbbb");
    ASSERT_TRUE(Recorded.GetMember(u"keys").GetArray());
    // Counts the keys that arrived: the two ids, time and reasonId. The unset optionals must be
    // absent from the wire, not sent as null.
    EXPECT_EQ(Recorded.GetMember(u"keys").GetArray()->Num(), 4);

    // Two sanctions are stored but one comes back: s0 expired at second 2 of the epoch, so the
    // backend leaves it out of the active list. The reason member of s1 has no counterpart in the
    // compact model and must not make the reader fail.
    Backend().Control("PUT", "/control/sanctions/0002bbbb",
                      "[{\"referenceId\":\"s1\",\"timestamp\":1700000000,\"action\":\"RESTRICT_MATCHMAKING\","
                      "\"expirationTimestamp\":4102444800,\"reason\":\"not compact\"},"
                      "{\"referenceId\":\"s0\",\"timestamp\":1,\"action\":\"BAN\",\"expirationTimestamp\":2}]");
    FPublicGetCompactPlayerSanctionsParams Params;
    Params.ProductUserId = Report.ReportedPlayerId;
    FCompactSanctionListModel List;
    ASSERT_EQ(Send<FCompactSanctionListModel>(
                  [&](auto&& Done)
                  { return SanctionsWebApi::PublicGetCompactPlayerSanctions(*Platform, Params, std::move(Done)); },
                  &List),
              TAV_Success);
    EXPECT_EQ(TavTest::WebMember(TavTest::LastBackendRequest(), u"raw_path"),
              "/sanctions/v1/productUser/0002bbbb/active/");
    ASSERT_TRUE(List.Elements.IsSet());
    ASSERT_EQ(List.Elements.GetValue().Num(), 1);
    EXPECT_EQ(List.Elements.GetValue()[0].ReferenceId.GetValue(), FWideString(u"s1"));
    // 4102444800 is above 2147483647, so this also shows that the field is wider than a signed
    // 32-bit integer.
    EXPECT_EQ(List.Elements.GetValue()[0].ExpirationTimestamp.GetValue(), 4102444800LL);
    EXPECT_TRUE(List.Paging.IsSet());

    // No one's sanctions: the empty segment is sent and the backend's refusal comes back.
    Params.ProductUserId = FProductUserId();
    // The result is the service's own error code carried through, not the unrecognized-response
    // code that a malformed success answer would give.
    EXPECT_EQ(Send<FCompactSanctionListModel>(
                  [&](auto&& Done)
                  { return SanctionsWebApi::PublicGetCompactPlayerSanctions(*Platform, Params, std::move(Done)); }),
              TAV_Invalid_ProductUserID);
}
} // namespace
