/// \file Default backend headers on the wire and the response-status mapping over real answers of the scripted
/// HTTPS server.
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include "Tests/Net/Http/CurlTestSupport.h"
#include "Tests/Support/TestPlatform.h"
#include "tav_result.h"

using namespace TavTest;

namespace
{
const ::testing::Environment* const GServers = ::testing::AddGlobalTestEnvironment(new FLoopbackHttps());

class WebApiRuntime : public FCurlModuleTest
{
protected:
    void SetUp() override
    {
        FCurlModuleTest::SetUp();
        PreviousVerbosity = LogTAV.GetVerbosity();
        LogTAV.SetVerbosity(EVerbosity::Warning);
    }
    void TearDown() override
    {
        LogTAV.SetVerbosity(PreviousVerbosity);
        FCurlModuleTest::TearDown();
    }
    // The server's answer for Path, as the completion gave it.
    FHttpResponsePtr Answer(const std::string& Path)
    {
        FOutcome Outcome = Run(Make(ServerUrl(Path)));
        EXPECT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded) << Path;
        return Outcome.Response;
    }

    uint8 PreviousVerbosity = 0;
};
} // namespace

TEST_F(WebApiRuntime, DefaultHeadersGoOutInOrderAndNeverReplaceTheCallers)
{
    FTestPlatform Platform;
    ASSERT_TRUE(Platform->GetSharedPlatform());
    const THashMap<FWideString, FWideString> Defaults = BuildBackendRequestHeaders(Platform->GetSharedPlatform());
    std::vector<std::u16string> Names;
    for (const auto& Pair : Defaults)
        Names.push_back(Text(Pair.Key));
    EXPECT_EQ(Names, (std::vector<std::u16string>{u"X-Vell-Correlation-ID", u"User-Agent", u"X-TAV-Version"}));
    EXPECT_NE(Text(*BuildBackendRequestHeaders(Platform->GetSharedPlatform()).Find(u"X-Vell-Correlation-ID")),
              Text(*Defaults.Find(u"X-Vell-Correlation-ID")));

    FHttpRequestPtr Request = Make(ServerUrl("/echo"));
    Request->SetHeader(u"User-Agent", u"Caller/1");
    FWebApiRuntime::ApplyDefaultHeaders(Platform->GetSharedPlatform(), Request);
    EXPECT_EQ(Text(Request->GetHeader(u"User-Agent")), u"Caller/1");
    FOutcome Outcome = Run(Request);
    ASSERT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded);
    const std::u16string Echo = Body(Outcome.Response);
    EXPECT_NE(Echo.find(u"[\"X-TAV-Version\", \"1.16.0-27024038\"]"), std::u16string::npos);
    EXPECT_NE(Echo.find(u"[\"User-Agent\", \"Caller/1\"]"), std::u16string::npos);
    EXPECT_NE(
        Echo.find(u"[\"X-Vell-Correlation-ID\", \"" + Text(Request->GetHeader(u"X-Vell-Correlation-ID")) + u"\"]"),
        std::u16string::npos);

    FHttpRequestPtr Bare = Make(ServerUrl("/echo"));
    FWebApiRuntime::ApplyDefaultHeaders(Platform->GetSharedPlatform(), Bare);
    EXPECT_EQ(Text(Bare->GetHeader(u"User-Agent")), Text(Platform->GetUserAgent()));
    const std::u16string Order = Body(Run(Bare).Response);
    const size_t Id = Order.find(u"X-Vell-Correlation-ID"), Agent = Order.find(u"\"User-Agent\""),
                 Version = Order.find(u"X-TAV-Version");
    ASSERT_NE(Version, std::u16string::npos);
    EXPECT_LT(Id, Agent);
    EXPECT_LT(Agent, Version);
}

TEST_F(WebApiRuntime, RealAnswersMapToResultsAndErrorStrings)
{
    struct FCase
    {
        std::string Path;
        int32 Result;
        const char16_t* Error;
    };
    const FCase Cases[] = {
        {"/respond?status=404", TAV_NotFound, u"error_response_not_json"},
        {"/respond?status=500&type=text/html&body=%3Chtml%3E", TAV_UnrecognizedResponse, u"error_response_not_json"},
        {"/respond?status=400&body=%7B%22errorCode%22%3A%22errors.com.vaverazid.common.missing_role%22%7D",
         TAV_Missing_Role, u"errors.com.vaverazid.common.missing_role"},
        {"/respond?status=403&body=%7B%22errorMessage%22%3A%22x%22%7D", TAV_UnexpectedError,
         u"json_unknown_error_code"},
        {"/respond?status=400&body=%7B%22errorCode%22%3A5%7D", TAV_UnrecognizedResponse, u"error_response_not_json"},
        {"/respond?status=400&body=%5B%5D", TAV_UnrecognizedResponse, u"error_response_not_json"},
        {"/respond?status=404&body=%5B%5D", TAV_NotFound, u"error_response_not_json"},
        {"/respond?status=304", TAV_NoChange, u"not_modified"},
        {"/respond?status=207&body=%7B%7D", TAV_UnexpectedError, u"json_unknown_error_code"},
        {"/respond?status=200&body=nonsense", TAV_Success, u"untouched"},
        {"/respond?status=206&body=%7B%22errorCode%22%3A%22errors.com.vaverazid.common.missing_role%22%7D", TAV_Success,
         u"untouched"},
    };
    for (const FCase& Case : Cases)
    {
        FHttpResponsePtr Response = Answer(Case.Path);
        ASSERT_TRUE(Response) << Case.Path;
        int32 Result = -1;
        FWideString Error(u"untouched");
        const bool bFailed = FWebApiRuntime::HandleResponseStatus(u"TitleStorage", u"MatchBulkPathLink",
                                                                  Response->GetURL(), Response, Result, Error);
        EXPECT_EQ(Result, Case.Result) << Case.Path;
        EXPECT_EQ(Text(Error), Case.Error) << Case.Path;
        EXPECT_EQ(bFailed, Case.Result != TAV_Success) << Case.Path;
    }
    const auto Logged = Lines();
    EXPECT_TRUE(Contains(Logged, u"Error response received from backend. ServiceName=[TitleStorage], "
                                 u"OperationName=[MatchBulkPathLink], Url=[<Redacted>], HttpStatus=[400], "
                                 u"ErrorCode=[errors.com.vaverazid.common.missing_role], NumericErrorCode=[UNSET], "
                                 u"ErrorMessage=[UNSET], CorrId=[]"));
    EXPECT_TRUE(Contains(Logged,
                         u"Response is not JSON. ServiceName=[TitleStorage], OperationName=[MatchBulkPathLink], "
                         u"Url=[<Redacted>], HttpStatus=[404]"));
    // Backend lines never show the URL (the transport's own lines show it without its query).
    for (const std::u16string& Line : Logged)
    {
        if (Line.find(u"ServiceName=") != std::u16string::npos)
            EXPECT_EQ(Line.find(u"/respond"), std::u16string::npos) << Narrow(FWideString(Line.c_str()));
        EXPECT_EQ(Line.find(u"status="), std::u16string::npos) << Narrow(FWideString(Line.c_str()));
    }
}

TEST_F(WebApiRuntime, NumericCodesMessagesAndMissingResponses)
{
    FHttpResponsePtr Response =
        Answer("/respond?status=409&h=X-Vell-Correlation-ID:corr-7&body=%7B%22errorCode%22%3A%22errors.com.vaverazid."
               "common.throttled%22%2C%22numericErrorCode%22%3A1041%2C%22errorMessage%22%3A%22slow%20down%22%7D");
    int32 Result = 0;
    FWideString Error;
    EXPECT_TRUE(FWebApiRuntime::HandleResponseStatus(u"S", u"O", FWideString(), Response, Result, Error));
    EXPECT_EQ(Result, TAV_TooManyRequests);
    EXPECT_TRUE(Contains(Lines(), u"NumericErrorCode=[1041], ErrorMessage=[slow down], CorrId=[corr-7]"));
    EXPECT_EQ(Text(FWebApiRuntime::TryGetResponseHeader(Response, u"x-vell-correlation-id").GetValue()), u"corr-7");
    EXPECT_FALSE(FWebApiRuntime::TryGetResponseHeader(Response, u"X-Absent").IsSet());
    EXPECT_FALSE(FWebApiRuntime::TryGetResponseHeader(FHttpResponsePtr(), u"Date").IsSet());

    EXPECT_TRUE(FWebApiRuntime::HandleResponseStatus(u"S", u"O", FWideString(), FHttpResponsePtr(), Result, Error));
    EXPECT_EQ(Result, TAV_NoConnection);
    EXPECT_EQ(Text(Error), u"no_connection");
    EXPECT_TRUE(
        Contains(Lines(), u"Failed to connect to the backend. ServiceName=[S], OperationName=[O], Url=[<Redacted>]"));
}
