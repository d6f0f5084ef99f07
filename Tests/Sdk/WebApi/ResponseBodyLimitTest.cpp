/// \file Answers larger than their request allows, from the local backend: a 10 MB answer to an operation and a
/// 300 MB storage download end with TAV_UnrecognizedResponse and one line, cut in the transport before any parse.
#include "Net/Http/HttpService.h"
#include "Sdk/Services/Storage/SignedLinkTransfer.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"
#include "Sdk/WebApi/TitleStorage/TitleStorageWebApi.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace Vell::Tarnwick;

namespace
{
class ResponseBodyLimit : public TavTest::FWebBackendTest
{
protected:
    // Drives transport and retries until Done (not done in 60 s fails the test); the longest pass in milliseconds.
    template <typename DoneType> double DriveUntil(DoneType&& Done)
    {
        double Longest = 0;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            const auto Start = std::chrono::steady_clock::now();
            FDelegateTicker::GetCoreTicker()->Tick(0.01f);
            Platform->GetHttpRetryManager()->Update();
            Longest = std::max(
                Longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(Done()) << "not done in 60 s";
        return Longest;
    }
    std::vector<std::u16string> RefusalLines()
    {
        std::vector<std::u16string> Out;
        for (std::u16string& Text : TakeCategoryTexts("LogTAV"))
        {
            if (Text.find(u"Response body refused") != std::u16string::npos)
                Out.push_back(std::move(Text));
        }
        return Out;
    }
    // A storage download of the backend's blob route, driven to its completion; the response it ended with.
    FHttpResponsePtr Download(const char* Blob, double* Longest = nullptr)
    {
        const FWideString Url = TavTest::Wide(Backend().Url() + "/blob/" + Blob);
        const FHttpRequestPtr Request =
            CreateSignedLinkRequest(*Platform, u"TitleStorage", u"DownloadFile", Url, u"GET");
        EXPECT_TRUE(Request);
        if (!Request)
            return FHttpResponsePtr();
        FHttpResponsePtr Answer;
        bool bDone = false;
        Request->OnProcessRequestComplete().BindLambda(
            [&](FHttpRequestPtr, FHttpResponsePtr Response, bool)
            {
                Answer = Response;
                bDone = true;
            });
        EXPECT_TRUE(Request->ProcessRequest());
        const double Pass = DriveUntil([&] { return bDone; });
        if (Longest)
            *Longest = Pass;
        EXPECT_TRUE(bDone);
        return Answer;
    }
    void Inject(const char* Route, long long Bytes, bool bChunked)
    {
        Backend().Control("POST", "/control/inject",
                          std::string("{\"route\":\"") + Route + "\",\"count\":1,\"status\":200,\"body_bytes\":" +
                              std::to_string(Bytes) + (bChunked ? ",\"chunked\":true}" : "}"));
    }
};

TEST_F(ResponseBodyLimit, TenMegabyteAnswerIsRefusedUnparsed)
{
    // Chunked, so the transport has only the bytes as they arrive to count.
    Inject("titlestorage-match", 10'000'000, true);
    FMatchBulkPathLinkParams Match;
    Match.AppName = FWideString(u"deployment/d1");
    Match.Folder = FWideString(u"titlestorage");
    Match.Body.Files = TArray<FWideString>{FWideString(u"motd.txt")};
    std::vector<int32> Codes;
    const FHttpRequestPtr Request = TitleStorageWebApi::MatchBulkPathLink(
        *Platform, Match,
        TWebOperationCompletion<FFileAccessResponseModel>([&Codes](TWebResult<FFileAccessResponseModel>& Result)
                                                          { Codes.push_back(Result.GetResultCode()); }));
    ASSERT_TRUE(Request && Request->ProcessRequest());
    const double Longest = DriveUntil([&] { return !Codes.empty(); });
    ASSERT_EQ(Codes.size(), 1u);
    EXPECT_EQ(Codes[0], TAV_UnrecognizedResponse);
    const std::vector<std::u16string> Lines = RefusalLines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find(u"ServiceName=[TitleStorage]"), std::u16string::npos);
    EXPECT_TRUE(TakeCategoryTexts("LogHttpSerialization").empty()) << "nothing was parsed";
    std::printf("longest pass of the game thread: %.2f ms\n", Longest);
}

TEST_F(ResponseBodyLimit, ThreeHundredMegabyteDownloadIsRefusedAtItsDeclaredLength)
{
    Inject("storage-blob-get", 300'000'000, false);
    double Longest = 0;
    const FHttpResponsePtr Answer = Download("too-large", &Longest);
    ASSERT_TRUE(Answer);
    EXPECT_TRUE(Answer->IsBodyOverLimit());
    EXPECT_EQ(Answer->GetContent().Num(), 0);
    int32 Result = TAV_Success;
    FWideString Error;
    EXPECT_TRUE(
        FWebApiRuntime::HandleResponseStatus(u"TitleStorage", u"DownloadFile", FWideString(), Answer, Result, Error));
    EXPECT_EQ(Result, TAV_UnrecognizedResponse);
    EXPECT_EQ(TavTest::Narrow(Error), "response_too_large");
    EXPECT_EQ(RefusalLines().size(), 1u);
    std::printf("longest pass of the game thread: %.2f ms\n", Longest);
}

TEST_F(ResponseBodyLimit, DownloadsMayBringMoreThanAnAnswer)
{
    // 20 MB: above the answer limit, within the download limit; the body arrives whole.
    Inject("storage-blob-get", 20'000'000, false);
    const FHttpResponsePtr Answer = Download("large");
    ASSERT_TRUE(Answer);
    EXPECT_FALSE(Answer->IsBodyOverLimit());
    EXPECT_EQ(Answer->GetContent().Num(), 20'000'000);
}
} // namespace
