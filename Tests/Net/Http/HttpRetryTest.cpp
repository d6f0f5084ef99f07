/// \file Retrying requests under the retry manager with a test clock: lock-outs, limits, alternative domains,
/// cancels and time-outs, and the back-off helpers.
#include "Net/Http/HttpRetryManager.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Time/CalendarTime.h"
#include "Tests/Net/Http/HttpTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace TavTest;

namespace
{
double GTestNow = 1000.0;
double TestClock()
{
    return GTestNow;
}

class HttpRetry : public FHttpModuleTest
{
protected:
    void SetUp() override
    {
        FHttpModuleTest::SetUp();
        GTestNow = 1000.0;
        Manager.SetClockForTesting(&TestClock);
    }

    TSharedPointer<FHttpRetryRequest> Make(const FHttpRetrySettings& Settings, const char16_t* Verb = u"GET")
    {
        Inner = MakeShared<FScriptedRequest>();
        Inner->Verb = Verb;
        TSharedPointer<FHttpRetryRequest> Request =
            MakeShared<FHttpRetryRequest>(FHttpRequestPtr(Inner), Settings, &Manager);
        Request->SetURL(u"https://svc.example.com/v1/op");
        Request->OnProcessRequestComplete().BindLambda([this](FHttpRequestPtr, FHttpResponsePtr, bool bOk)
                                                       { Completions.push_back(bOk); });
        Request->OnRequestWillRetry().BindLambda([this](FHttpRequestPtr, FHttpResponsePtr, float Seconds)
                                                 { Waits.push_back(Seconds); });
        return Request;
    }
    void Advance(double Seconds)
    {
        GTestNow += Seconds;
        Manager.Update();
    }

    FHttpRetryManager Manager{TOptionalValue<uint32>(5u), TOptionalValue<double>()};
    TSharedPointer<FScriptedRequest> Inner;
    std::vector<bool> Completions;
    std::vector<float> Waits;
};
} // namespace

TEST_F(HttpRetry, RetryAfterSevenOnA503WaitsAtLeastSevenSeconds)
{
    FHttpRetrySettings Settings;
    Settings.RetryResponseCodes.Add(503);
    TSharedPointer<FHttpRetryRequest> Request = Make(Settings);
    ASSERT_TRUE(Request->ProcessRequest());
    Manager.Update();
    EXPECT_EQ(Request->State, ERetryState::Running);
    Inner->Answer(503, {{u"Retry-After", u"7"}});
    Manager.Update();
    ASSERT_EQ(Waits.size(), 1u);
    EXPECT_GE(Waits[0], 7.0f);
    EXPECT_LE(Waits[0], 10.5f);
    EXPECT_EQ(Request->State, ERetryState::WaitingToRetry);
    Advance(Waits[0] - 0.01);
    EXPECT_EQ(Inner->Starts, 1);
    Advance(0.02);
    EXPECT_EQ(Inner->Starts, 2);
    Inner->Answer(200);
    Manager.Update();
    EXPECT_EQ(Completions, (std::vector<bool>{true}));
    const std::vector<std::u16string> Logged = Lines();
    // The lines name the host only: a path carries account ids and signed links.
    EXPECT_TRUE(Contains(Logged, u"Retry 1 on https://svc.example.com"));
    EXPECT_TRUE(Contains(Logged, u"Success on https://svc.example.com"));
    EXPECT_TRUE(Contains(Logged, u"Lockout of "));
    EXPECT_FALSE(Contains(Logged, u"/v1/op"));
    EXPECT_TRUE(Manager.GetEntries().IsEmpty());
}

TEST_F(HttpRetry, LockOutRules)
{
    struct FCase
    {
        int32 Code;
        const char16_t* Header;
        const char16_t* Value;
        float Min;
        float Max;
    };
    const FWideString InThirty =
        FWideString::Sprintf(u"%lld", (long long)(FCalendarTime::UtcNow().ToUnixSeconds() + 30));
    const FWideString Past = FWideString::Sprintf(u"%lld", (long long)(FCalendarTime::UtcNow().ToUnixSeconds() - 30));
    // The server's wait is never cut short: the jitter (0.5 to 1.0, a spread of half) lies above it, up to the
    // longest back-off (60 s).
    const FCase Cases[] = {
        {429, u"Retry-After", u"50", 50.0f, 60.0f},
        {429, u"Retry-After", u"60", 60.0f, 60.0f},
        {503, u"X-Rate-Limit-Reset", *InThirty, 29.0f, 45.0f},
        {503, u"Retry-After", u"+", 2.0f, 4.0f},         // a bare sign is 0: the back-off (4 s) applies
        {503, u"Retry-After", u"garbage", 2.0f, 4.0f},   // neither number nor date
        {503, u"X-Rate-Limit-Reset", *Past, 2.0f, 4.0f}, // in the past
        {503, u"Retry-After", u"Wed, 21 Oct 2015 07:28:00 GMT", 2.0f, 4.0f},
        {503, u"Retry-After", u"2.5", 2.5f, 3.75f},
    };
    for (const FCase& Case : Cases)
    {
        FHttpRetrySettings Settings;
        Settings.RetryResponseCodes.Add(Case.Code);
        Waits.clear();
        TSharedPointer<FHttpRetryRequest> Request = Make(Settings);
        ASSERT_TRUE(Request->ProcessRequest());
        Manager.Update();
        Inner->Answer(Case.Code, {{Case.Header, Case.Value}});
        Manager.Update();
        ASSERT_EQ(Waits.size(), 1u) << Text(Case.Value).size();
        EXPECT_GE(Waits[0], Case.Min) << Case.Code;
        EXPECT_LE(Waits[0], Case.Max) << Case.Code;
        Request->OnProcessRequestComplete().Unbind();
        Request->CancelRequest();
        Manager.Update();
    }
}

TEST_F(HttpRetry, ConnectionErrorsWithAndWithoutAlternativeDomains)
{
    TSharedPointer<FHttpRetryRequest> Plain = Make(FHttpRetrySettings());
    ASSERT_TRUE(Plain->ProcessRequest());
    Manager.Update();
    Inner->Fail(EHttpRequestStatus::ConnectionError);
    Manager.Update();
    ASSERT_EQ(Waits.size(), 1u);
    EXPECT_GE(Waits[0], 0.5f);
    EXPECT_LE(Waits[0], 1.5f);
    Advance(Waits[0] - 0.001);
    EXPECT_EQ(Inner->Starts, 1);
    Advance(0.002);
    EXPECT_EQ(Inner->Starts, 2);

    FHttpRetrySettings Settings;
    Settings.AltDomains = MakeShared<FAltDomainList>();
    Settings.AltDomains->Domains.Add(u"a.example.net");
    Settings.AltDomains->Domains.Add(u"b.example.net:8443");
    Waits.clear();
    TSharedPointer<FHttpRetryRequest> Switching = Make(Settings);
    Switching->SetURL(u"https://svc.example.com/v1/svc.example.com");
    ASSERT_TRUE(Switching->ProcessRequest());
    EXPECT_EQ(Text(Inner->Url), u"https://a.example.net/v1/svc.example.com");
    Manager.Update();
    Inner->Fail(EHttpRequestStatus::ConnectionError);
    Manager.Update();
    ASSERT_EQ(Waits.size(), 1u);
    EXPECT_EQ(Waits[0], 0.0f);
    EXPECT_EQ(Inner->Starts, 2);
    // Only the authority changes; the same text in the path stays.
    EXPECT_EQ(Text(Inner->Url), u"https://b.example.net:8443/v1/svc.example.com");
    EXPECT_EQ(Settings.AltDomains->CurrentIndex.load(), 1);
    // The plain request's lock-out only: the switch has none to tell.
    const std::vector<std::u16string> Told = Lines();
    EXPECT_EQ(std::count_if(Told.begin(), Told.end(),
                            [](const std::u16string& Line) { return Line.find(u"Lockout of ") != Line.npos; }),
              1);
}

TEST_F(HttpRetry, WaitsSpreadOverTheirRangeAndAServersLongerWaitEndsTheRetries)
{
    // Each lock-out is drawn anew: clients that an outage turned away together come back spread over the range.
    struct FCase
    {
        const char16_t* RetryAfter; // null: a connection error
        float Min;
        float Max;
    };
    const FCase Cases[] = {{u"7", 7.0f, 10.5f}, {u"50", 50.0f, 60.0f}, {nullptr, 0.5f, 1.5f}};
    for (const FCase& Case : Cases)
    {
        FHttpRetrySettings Settings;
        Settings.RetryResponseCodes.Add(503);
        Waits.clear();
        for (int32 Client = 0; Client < 50; ++Client)
        {
            TSharedPointer<FHttpRetryRequest> Request = Make(Settings);
            ASSERT_TRUE(Request->ProcessRequest());
            Manager.Update();
            if (Case.RetryAfter)
                Inner->Answer(503, {{u"Retry-After", Case.RetryAfter}});
            else
                Inner->Fail(EHttpRequestStatus::ConnectionError);
            Manager.Update();
            Request->OnProcessRequestComplete().Unbind();
            Request->CancelRequest();
            Manager.Update();
        }
        ASSERT_EQ(Waits.size(), 50u);
        const auto [Least, Most] = std::minmax_element(Waits.begin(), Waits.end());
        EXPECT_GE(*Least, Case.Min) << Case.Max;
        EXPECT_LE(*Most, Case.Max) << Case.Max;
        EXPECT_GT(*Most - *Least, (Case.Max - Case.Min) / 4) << Case.Max;
    }

    // Asked for longer than the back-off allows: the answer stands (the caller sees the 429), no retry comes early.
    FHttpRetrySettings Settings;
    Settings.RetryResponseCodes.Add(429);
    Waits.clear();
    Completions.clear();
    TSharedPointer<FHttpRetryRequest> Request = Make(Settings);
    ASSERT_TRUE(Request->ProcessRequest());
    Manager.Update();
    Inner->Answer(429, {{u"Retry-After", u"120"}});
    Manager.Update();
    EXPECT_TRUE(Waits.empty());
    EXPECT_EQ(Completions, (std::vector<bool>{true}));
    EXPECT_EQ(Inner->Starts, 1);
    EXPECT_EQ(Request->GetResponse()->GetResponseCode(), 429);
    EXPECT_TRUE(Contains(Lines(), u"Not retrying https://svc.example.com: the server asks for a wait of 120.000000s, "
                                  u"longer than the back-off's 60.000000s"));
}

TEST_F(HttpRetry, VerbsAndTheDefaultLimit)
{
    TSharedPointer<FHttpRetryRequest> Post = Make(FHttpRetrySettings(), u"POST");
    ASSERT_TRUE(Post->ProcessRequest());
    Manager.Update();
    Inner->Fail(EHttpRequestStatus::Failed);
    Manager.Update();
    EXPECT_EQ(Completions, (std::vector<bool>{false}));
    EXPECT_TRUE(Contains(Lines(), u"Retry exhausted on https://svc.example.com"));

    TSharedPointer<FHttpRetryRequest> Get = Make(FHttpRetrySettings(), u"GET");
    ASSERT_TRUE(Get->ProcessRequest());
    Manager.Update();
    for (int32 Attempt = 1; Attempt <= 6; ++Attempt)
    {
        Inner->Fail(EHttpRequestStatus::Failed);
        Manager.Update();
        Advance(61.0);
        Manager.Update();
    }
    EXPECT_EQ(Inner->Starts, 6);
    EXPECT_EQ(Get->State, ERetryState::RetriesExhausted);
    EXPECT_EQ(Completions, (std::vector<bool>{false, false}));
    // Back-off before jitter: 4, 8, 16, 32, 60 seconds.
    ASSERT_EQ(Waits.size(), 5u);
    const float Ceilings[] = {4, 8, 16, 32, 60};
    for (size_t Index = 0; Index < 5; ++Index)
    {
        EXPECT_GE(Waits[Index], Ceilings[Index] / 2);
        EXPECT_LE(Waits[Index], Ceilings[Index]);
    }
}

TEST_F(HttpRetry, SucceededWithAnotherCodeCompletesAtOnceWithoutSuccessLine)
{
    FHttpRetrySettings Settings;
    Settings.RetryResponseCodes.Add(503);
    TSharedPointer<FHttpRetryRequest> Request = Make(Settings);
    std::vector<std::u16string> Headers;
    Request->OnHeaderReceived().BindLambda([&](FHttpRequestPtr, const FWideString& Name, const FWideString& Value)
                                           { Headers.push_back(Text(Name) + u"|" + Text(Value)); });
    ASSERT_TRUE(Request->ProcessRequest());
    Manager.Update();
    Inner->Answer(404, {{u"X-A", u"1"}});
    Manager.Update();
    EXPECT_EQ(Completions, (std::vector<bool>{true}));
    EXPECT_EQ(Headers, (std::vector<std::u16string>{u"X-A|1"}));
    EXPECT_FALSE(Contains(Lines(), u"Success on"));
}

TEST_F(HttpRetry, CancelAndTimeOutWaitForTheInnerRequest)
{
    TSharedPointer<FHttpRetryRequest> Cancelled = Make(FHttpRetrySettings());
    Inner->bFinishOnCancel = false;
    ASSERT_TRUE(Cancelled->ProcessRequest());
    Cancelled->CancelRequest();
    Manager.Update();
    // The inner request is still in flight: no completion yet.
    EXPECT_TRUE(Completions.empty());
    Inner->Fail(EHttpRequestStatus::Failed);
    Manager.Update();
    EXPECT_EQ(Completions, (std::vector<bool>{false}));
    EXPECT_TRUE(Contains(Lines(), u"Request cancelled on"));

    FHttpRetrySettings Settings;
    Settings.RetryTimeoutSeconds = 10.0;
    TSharedPointer<FHttpRetryRequest> Slow = Make(Settings);
    ASSERT_TRUE(Slow->ProcessRequest());
    Manager.Update();
    Advance(10.0);
    EXPECT_EQ(Inner->Cancels, 1);
    EXPECT_EQ(Completions, (std::vector<bool>{false, false}));
    EXPECT_TRUE(Contains(Lines(), u"Timeout on retry 1: https://svc.example.com"));
    EXPECT_TRUE(Manager.GetEntries().IsEmpty());
}

TEST_F(HttpRetry, RefusedStartsComplete)
{
    TSharedPointer<FHttpRetryRequest> Request = Make(FHttpRetrySettings());
    Inner->StartResult = false;
    EXPECT_FALSE(Request->ProcessRequest());
    Manager.Update();
    EXPECT_EQ(Completions, (std::vector<bool>{false}));
    EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::ConnectionError);

    // A re-issue the inner request refuses counts as an attempt with its own lock-out, up to the limit.
    TSharedPointer<FHttpRetryRequest> Retried = Make(FHttpRetrySettings());
    ASSERT_TRUE(Retried->ProcessRequest());
    Manager.Update();
    Inner->StartResult = false;
    Inner->Fail(EHttpRequestStatus::ConnectionError);
    for (int32 Round = 0; Round < 20 && Completions.size() < 2; ++Round)
        Advance(61.0);
    EXPECT_EQ(Completions, (std::vector<bool>{false, false}));
    EXPECT_EQ(Inner->Starts, 6);
}

namespace
{
uint32 GDraw = 0;
uint32 FixedDraw()
{
    return GDraw;
}
} // namespace

TEST(HttpBackoff, JitterDoesNotFollowTheGamesRandomSequence)
{
    // A game may seed rand() with a constant (for a replay): the factor is the library generator's draw alone, which
    // is seeded apart in every process (Isolated.Api.GameRandomSequenceTest), so the clients of a release draw apart.
    const struct
    {
        uint32 Draw;
        float Scaled;
    } Cases[] = {{0u, 4.0f}, {0x80000000u, 6.0f}, {0xFFFFFFFFu, 8.0f}};
    for (const auto& Case : Cases)
    {
        GDraw = Case.Draw;
        FLibraryRandom::SetSourceForTesting(&FixedDraw);
        std::srand(7);
        EXPECT_FLOAT_EQ(FHttpRetrySettings::ApplyJitter(0.5f, 1.0f, 8.0f), Case.Scaled) << Case.Draw;
    }
    FLibraryRandom::SetSourceForTesting(nullptr);
}

TEST(HttpBackoff, JitterAndTimer)
{
    for (int32 Round = 0; Round < 100; ++Round)
    {
        const float Scaled = FHttpRetrySettings::ApplyJitter(0.5f, 1.0f, 8.0f);
        EXPECT_GE(Scaled, 4.0f);
        EXPECT_LE(Scaled, 8.0f);
    }
    EXPECT_EQ(FHttpRetrySettings::ApplyJitter(1.0f, 0.5f, 8.0f), 8.0f);
    FBackoffTimer Timer;
    EXPECT_EQ(Timer.Step(), 1);
    EXPECT_GT(Timer.RemainingSeconds, 0.0f);
    EXPECT_EQ(Timer.Step(), 2);
    for (int32 Attempt = 2; Attempt <= 5; ++Attempt)
    {
        Timer.RemainingSeconds = 0;
        EXPECT_EQ(Timer.Step(), 1);
    }
    Timer.RemainingSeconds = 0;
    EXPECT_EQ(Timer.Step(), 0);
    Timer.bHasLimit = false;
    for (int32 Attempt = 0; Attempt < 20; ++Attempt)
    {
        Timer.RemainingSeconds = 0;
        EXPECT_EQ(Timer.Step(), 1);
    }
}
