/// \file The null request through the module: setters, time-outs, cancels from other threads, header rules.
#include "Net/Http/NullHttpRequest.h"

#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Tests/Net/Http/HttpTestSupport.h"

#include <thread>

using namespace TavTest;

namespace
{
class NullHttpRequest : public FHttpModuleTest
{
protected:
    const char16_t* ConfigText() const override { return u"[HTTP]\nbUseNullHttp=true\nbEnableHttp=false\n"; }

    FHttpRequestPtr Make()
    {
        FHttpRequestPtr Request = Service->CreateRequest();
        Request->OnProcessRequestComplete().BindLambda(
            [this](FHttpRequestPtr, FHttpResponsePtr Response, bool bOk)
            {
                ++Completions;
                EXPECT_FALSE(Response);
                EXPECT_FALSE(bOk);
            });
        return Request;
    }
    void TickFor(float Seconds, float Step)
    {
        for (float Done = 0; Done < Seconds; Done += Step)
            FHttpService::GetManager()->Tick(Step);
    }

    int32 Completions = 0;
};
} // namespace

TEST_F(NullHttpRequest, SettersKeepWhatIsSet)
{
    FHttpRequestPtr Request = Make();
    Request->SetVerb(u"post");
    EXPECT_EQ(Text(Request->GetVerb()), u"post");
    Request->SetContentAsString(u"\u00e9");
    ASSERT_EQ(Request->GetContentLength(), 2);
    EXPECT_EQ(Request->GetContent()[0], 0xC3);
    EXPECT_EQ(Request->GetContent()[1], 0xA9);
    Request->AppendToHeader(u"X-List", u"a");
    Request->AppendToHeader(u"x-LIST", u"b");
    Request->AppendToHeader(u"X-List", u"");
    EXPECT_EQ(Text(Request->GetHeader(u"X-LiSt")), u"a, b");
    Request->SetHeader(u"Content-Type", u"text/plain");
    EXPECT_EQ(Text(Request->GetContentType()), u"text/plain");
    EXPECT_EQ(Request->GetAllHeaders().Num(), 2);
    EXPECT_FALSE(Request->SetContentAsStreamedFile(u"/etc/hostname"));
    EXPECT_TRUE(Contains(Lines(), u"FNullHttpRequest::SetContentAsStreamedFile is not implemented"));
    EXPECT_FALSE(Request->GetResponse());
}

TEST_F(NullHttpRequest, HeadersHoldingLineBreaksOrNulAreRefused)
{
    FHttpRequestPtr Request = Make();
    const char16_t WithNul[] = {u'a', 0, u'b'};
    Request->SetHeader(u"X-A", u"ok\r\nInjected: 1");
    Request->SetHeader(u"X-B\n", u"ok");
    Request->SetHeader(u"X-C", FWideString(3, WithNul));
    Request->AppendToHeader(u"X-D", u"v\r");
    EXPECT_EQ(Request->GetAllHeaders().Num(), 0);
    const std::vector<std::u16string> Logged = Lines();
    EXPECT_TRUE(Contains(Logged, u"SetHeader refused a header whose name or value holds CR, LF or NUL"));
    EXPECT_TRUE(Contains(Logged, u"AppendToHeader refused"));
    EXPECT_FALSE(Contains(Logged, u"Injected"));
}

TEST_F(NullHttpRequest, TimeOutsOwnDefaultAndNone)
{
    FHttpRequestPtr Own = Make();
    EXPECT_FALSE(Own->GetTimeout().IsSet());
    Own->SetTimeout(2.0f);
    EXPECT_EQ(Own->GetTimeout().GetValue(), 2.0f);
    ASSERT_TRUE(Own->ProcessRequest());
    TickFor(1.5f, 0.5f);
    EXPECT_EQ(Completions, 0);
    FHttpService::GetManager()->Tick(0.5f);
    EXPECT_EQ(Completions, 1);
    EXPECT_EQ(Own->GetStatus(), EHttpRequestStatus::Failed);
    EXPECT_TRUE(Contains(Lines(), u"Timeout processing Http request."));

    FHttpRequestPtr Default = Make();
    Default->SetTimeout(5.0f);
    Default->ClearTimeout();
    ASSERT_TRUE(Default->ProcessRequest());
    TickFor(299.0f, 1.0f);
    EXPECT_EQ(Completions, 1);
    FHttpService::GetManager()->Tick(1.0f);
    EXPECT_EQ(Completions, 2);

    FHttpRequestPtr Never = Make();
    Never->SetTimeout(0.0f);
    ASSERT_TRUE(Never->ProcessRequest());
    TickFor(400.0f, 50.0f);
    EXPECT_EQ(Never->GetStatus(), EHttpRequestStatus::Processing);
    Never->CancelRequest();
    EXPECT_EQ(Completions, 3);
    // Cancelling a finished request completes it again.
    Never->CancelRequest();
    EXPECT_EQ(Completions, 4);
    EXPECT_EQ(FHttpService::GetManager()->NumTrackedRequests(), 0);
}

TEST_F(NullHttpRequest, CancelFromAnotherThreadCompletesOnTheNextTick)
{
    const uint32 PreviousId = GameThreadId.load();
    const bool bPreviousSet = GameThreadIdSet.load();
    GameThreadId = FPlatformThreading::GetCurrentThreadId();
    GameThreadIdSet = true;
    FHttpRequestPtr Request = Make();
    ASSERT_TRUE(Request->ProcessRequest());
    std::thread([&Request] { Request->CancelRequest(); }).join();
    EXPECT_EQ(Completions, 0);
    EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Processing);
    FHttpService::GetManager()->Tick(0.0f);
    EXPECT_EQ(Completions, 1);
    GameThreadId = PreviousId;
    GameThreadIdSet = bPreviousSet;
}

TEST_F(NullHttpRequest, ShutdownFlushWaitsForTimeOutsWithoutLimits)
{
    FHttpRequestPtr Request = Make();
    Request->SetTimeout(0.2f);
    ASSERT_TRUE(Request->ProcessRequest());
    FHttpService::GetManager()->Flush(true);
    EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
    // The shutdown flush unbinds the completion before it waits.
    EXPECT_EQ(Completions, 0);
    const std::vector<std::u16string> Logged = Lines();
    EXPECT_TRUE(Contains(Logged, u"Http module shutting down, but needs to wait on 1 outstanding Http requests:"));
    EXPECT_TRUE(Contains(Logged, u"status=Processing"));
}
