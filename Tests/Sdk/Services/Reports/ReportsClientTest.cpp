/// \file The Reports component through its export, against the local test backend: the exact body the backend
/// records for both option versions, the message and context rules, every refused option before any request, and a
/// retried request answered twice.
#include "Sdk/Services/Reports/ReportsClient.h"

#include "Core/Json/JsonVariant.h"
#include "Support/BackendServiceTest.h"
#include "Support/TestText.h"
#include "tav_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

// One report can add several answers here, because a retry notice arrives through the same
// callback as the final result.
std::vector<TAV_Reports_SendPlayerBehaviorReportCompleteCallbackInfo> GReportAnswers;
void OnReportSent(const TAV_Reports_SendPlayerBehaviorReportCompleteCallbackInfo* Info)
{
    GReportAnswers.push_back(*Info);
}

// A test builds options with Options(), passes them through the export with Send() and then
// compares the answer in GReportAnswers with what Recorded() reads back from the backend. User,
// Made, Pump and Backend() come from the base class.
class ReportsClientTest : public TavTest::FBackendServiceTest
{
protected:
    ReportsClientTest() : FBackendServiceTest(u"ReportsClientTest.ini") {}
    void SetUp() override
    {
        GReportAnswers.clear();
        StartPlatform({{"Reports", "/reports"}}, std::nullopt, "4e90a001");
        // User is read only after StartPlatform, which was given the id 4e90a001; the first test
        // finds that same text as reportingPlayerId.
        Reporter = User;
        // The reported player is never logged in, and reports about this id still succeed: only
        // the reporter needs a login.
        Reported = FProductUserId::FromString(u"4e90a002");
    }
    TAV_HReports Handle() { return reinterpret_cast<TAV_HReports>(Made->GetInterface<FReportsClient>()); }
    // Gives a report that is accepted as it stands, with category 3, so a test can spoil a single
    // field. The text pointers are stored as given, so the strings behind them must live until
    // Send has returned.
    TAV_Reports_SendPlayerBehaviorReportOptions Options(const char* Message = nullptr, const char* Context = nullptr)
    {
        return {TAV_REPORTS_SENDPLAYERBEHAVIORREPORT_API_LATEST, Reporter.Handle, Reported.Handle, 3, Message, Context};
    }
    // Sends and waits for the final answer.
    TAV_EResult Send(const TAV_Reports_SendPlayerBehaviorReportOptions& Given)
    {
        const size_t Before = GReportAnswers.size();
        TAV_Reports_SendPlayerBehaviorReport(Handle(), &Given, this, &OnReportSent);
        EXPECT_EQ(GReportAnswers.size(), Before) << "never answered inside the call";
        // TAV_OperationWillRetry is only an interim answer, so waiting goes on until the newest
        // answer has another code. After a timeout the last line gives TAV_UnexpectedError if
        // nothing new came.
        EXPECT_TRUE(Pump(
            [&]
            { return GReportAnswers.size() > Before && GReportAnswers.back().ResultCode != TAV_OperationWillRetry; }));
        return GReportAnswers.size() > Before ? GReportAnswers.back().ResultCode : TAV_UnexpectedError;
    }
    // The bodies the backend recorded, as JSON texts with their keys in the order sent.
    std::vector<FJsonVariant> Recorded()
    {
        std::vector<FJsonVariant> Bodies;
        // Each entry has the report under "body" and its key names, in the order sent, under
        // "keys"; Keys() reads the second. Without an array the result is empty, which the refusal
        // test relies on.
        const FJsonVariant All = TavTest::ParseWebJson(Backend().Control("GET", "/control/reports", ""));
        if (const FJsonElementArray* Entries = All.GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
                Bodies.push_back(Entry);
        }
        return Bodies;
    }
    static int64 Reason(const FJsonVariant& Body)
    {
        // The start value is no category the tests expect, so it cannot pass for one that was
        // read.
        int64 Value = -1;
        Body.GetMember(u"reasonId").TryGetInt64(Value);
        return Value;
    }
    static std::string Keys(const FJsonVariant& Entry)
    {
        std::string Out;
        for (const FJsonVariant& Key : *Entry.GetMember(u"keys").GetArray())
            Out += (Out.empty() ? "" : ",") + Narrow(*Key.GetString());
        return Out;
    }

    FProductUserId Reporter;
    FProductUserId Reported;
};

TEST_F(ReportsClientTest, TheBackendRecordsTheNormalisedReportForBothVersions)
{
    // The raw text has 607 characters: two quotes, four blanks in front, 600 letters and one blank
    // behind. Quotes and blanks go first and the cut to 512 comes after, so 512 letters remain;
    // cutting first would have left 507. The log line still names 607.
    const std::string Long = "\"" + std::string(4, ' ') + std::string(600, 'm') + " \"";
    ASSERT_EQ(Send(Options("\"  that was rude  \"", "  {}  ")), TAV_Success);
    EXPECT_EQ(GReportAnswers.back().ClientData, this);
    ASSERT_EQ(Send(Options(Long.c_str(), "")), TAV_Success) << "an over-long message is cut, not refused";
    // A version-1 record has no context field: whatever follows it is not read.
    TAV_Reports_SendPlayerBehaviorReportOptions First = Options("plain", "{ not json");
    First.ApiVersion = 1;
    // 7 is the highest category accepted; the refusal test shows that 8 is not.
    First.Category = 7;
    ASSERT_EQ(Send(First), TAV_Success);

    const std::vector<FJsonVariant> Bodies = Recorded();
    // The indexes below need all three entries, so the test stops here if one is absent.
    ASSERT_EQ(Bodies.size(), 3u);
    EXPECT_EQ(Keys(Bodies[0]),
              "reportingPlayerId,reportedPlayerId,reportingPlayerPlatform,time,reasonId,message,context");
    const FJsonVariant& Body = Bodies[0].GetMember(u"body");
    EXPECT_EQ(Narrow(*Body.GetMember(u"reportingPlayerId").GetString()), "4e90a001");
    EXPECT_EQ(Narrow(*Body.GetMember(u"reportedPlayerId").GetString()), "4e90a002");
    EXPECT_EQ(Narrow(*Body.GetMember(u"reportingPlayerPlatform").GetString()), "WIN");
    EXPECT_EQ(Narrow(*Body.GetMember(u"message").GetString()), "that was rude");
    EXPECT_EQ(Narrow(*Body.GetMember(u"context").GetString()), "{}");
    EXPECT_EQ(Reason(Body), 3);
    EXPECT_EQ(Narrow(*Bodies[1].GetMember(u"body").GetMember(u"message").GetString()), std::string(512, 'm'));
    // An empty context is left out of the body altogether and not sent as an empty string, so this
    // report has the same keys as the version-1 one.
    EXPECT_EQ(Keys(Bodies[1]), "reportingPlayerId,reportedPlayerId,reportingPlayerPlatform,time,reasonId,message");
    EXPECT_EQ(Keys(Bodies[2]), "reportingPlayerId,reportedPlayerId,reportingPlayerPlatform,time,reasonId,message");
    EXPECT_EQ(Reason(Bodies[2].GetMember(u"body")), 7);
    EXPECT_TRUE(LoggedIn("LogTAVReports", u"exceeds the character limit (607/512)")) << "the raw length is logged";
}

TEST_F(ReportsClientTest, RefusedOptionsAnswerOnALaterTickWithoutARequest)
{
    // With its two quotes this is a well-formed JSON string of 4097 characters, so the case is
    // about length and not syntax.
    const std::string Huge = "\"" + std::string(4095, 'c') + "\"";
    const FProductUserId Stranger = FProductUserId::FromString(u"4e90a0ff");
    const FProductUserId LoggedOut = FProductUserId::FromString(u"4e90a0fe");
    // LoggedOut gets an entry in Connect and Stranger gets none. That difference separates
    // TAV_InvalidAuth from TAV_InvalidUser in the last two cases.
    Made->GetComponent<FConnectComponent>()->SetLoginStateForTesting(LoggedOut, FConnectLoginState{u"stale", 0.0});
    struct FCase
    {
        const char* Name;
        TAV_Reports_SendPlayerBehaviorReportOptions Options;
        TAV_EResult Expected;
    };
    // Starts from the accepted report and changes one field, so each refusal has a single cause.
    auto With = [&](auto Change)
    {
        TAV_Reports_SendPlayerBehaviorReportOptions Given = Options();
        Change(Given);
        return Given;
    };
    const FCase Cases[] = {
        {"version 3", With([](auto& O) { O.ApiVersion = 3; }), TAV_IncompatibleVersion},
        {"version 0", With([](auto& O) { O.ApiVersion = 0; }), TAV_IncompatibleVersion},
        {"category 0", With([](auto& O) { O.Category = 0; }), TAV_InvalidParameters},
        {"category 8", With([](auto& O) { O.Category = 8; }), TAV_InvalidParameters},
        {"no reported", With([](auto& O) { O.ReportedUserId = nullptr; }), TAV_InvalidUser},
        {"lone brace", Options(nullptr, "{"), TAV_InvalidParameters},
        {"two values", Options(nullptr, "{} {}"), TAV_InvalidParameters},
        {"4097 characters", Options(nullptr, Huge.c_str()), TAV_InvalidParameters},
        {"unknown reporter", With([&](auto& O) { O.ReporterUserId = Stranger.Handle; }), TAV_InvalidUser},
        {"logged-out reporter", With([&](auto& O) { O.ReporterUserId = LoggedOut.Handle; }), TAV_InvalidAuth},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Send(Case.Options), Case.Expected) << Case.Name;
    // Both the recorded reports and the request log must be empty: the refusals are decided before
    // anything is sent.
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(Backend().Requests().find("reports-report"), std::string::npos);

    // The null forms: without a delegate only the log line; with one, the answer inside the call.
    TAV_Reports_SendPlayerBehaviorReport(Handle(), nullptr, this, nullptr);
    TAV_Reports_SendPlayerBehaviorReport(nullptr, nullptr, this, &OnReportSent);
    // Ten cases gave one answer each, and of the two calls above only the second has a callback,
    // which makes eleven.
    ASSERT_EQ(GReportAnswers.size(), std::size(Cases) + 1);
    EXPECT_EQ(GReportAnswers.back().ResultCode, TAV_InvalidParameters);
    EXPECT_EQ(GReportAnswers.back().ClientData, this);
}

TEST_F(ReportsClientTest, ARetriedRequestAnswersFirstWithWillRetryThenFinally)
{
    // One 503 makes the first try fail and lets the second through. Send waits past the retry
    // notice, so two answers are there when it returns, while the backend has recorded a single
    // report.
    Backend().Inject("reports-report", 1, 503);
    ASSERT_EQ(Send(Options("again")), TAV_Success);
    ASSERT_EQ(GReportAnswers.size(), 2u);
    EXPECT_EQ(GReportAnswers[0].ResultCode, TAV_OperationWillRetry);
    EXPECT_EQ(Recorded().size(), 1u);

    // The refusal is injected twice, so a further try, if one were made, would meet it as well.
    Backend().Inject("reports-report", 2, 400, "{\"errorCode\":\"errors.com.vaverazid.common.invalid_parameter\"}");
    EXPECT_NE(Send(Options("refused")), TAV_Success);
}
} // namespace
