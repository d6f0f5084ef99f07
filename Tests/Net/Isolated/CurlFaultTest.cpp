/// \file The libcurl transport through the fault proxy in front of the scripted HTTPS server: refusals, stalls,
/// half-closes and resets at each phase of a request (connect, TLS handshake, waiting for headers, mid-body) end
/// with their status and log lines, a retry that fails the same way repeats none of them, a slow link that keeps
/// talking outlives the silence time-out, and an HTTP/2 connection that falls silent is not used again.
#include "Tests/Net/Http/CurlTestSupport.h"

#include "Net/Http/HttpRetryManager.h"

#include <map>

using namespace TavTest;

namespace
{
class FLoopbackFaults : public FLoopbackHttps
{
public:
    void SetUp() override
    {
        FLoopbackHttps::SetUp();
        const std::string PortFile = Pki.File("fault.port");
        const std::string ControlFile = Pki.File("fault.control");
        ASSERT_TRUE(
            Proxy.Start({"/usr/bin/python3", SourceDir() + "/Tests/Servers/fault_proxy.py", "--target",
                         "127.0.0.1:" + std::to_string(Port), "--port-file", PortFile, "--control-file", ControlFile}));
        ProxyPort = ReadPortFile(PortFile);
        ControlPort = ReadPortFile(ControlFile);
        ASSERT_GT(ProxyPort, 0);
        ASSERT_GT(ControlPort, 0);
    }
    void TearDown() override
    {
        Proxy.Stop();
        FLoopbackHttps::TearDown();
    }

    static inline int ProxyPort = 0;
    static inline int ControlPort = 0;

private:
    FServerProcess Proxy;
};

const ::testing::Environment* const GServers = ::testing::AddGlobalTestEnvironment(new FLoopbackFaults());

class CurlFaults : public FCurlModuleTest
{
protected:
    void TearDown() override
    {
        SetMode("");
        FCurlModuleTest::TearDown();
    }
    static void SetMode(const std::string& Mode)
    {
        ASSERT_EQ(SendControlLine(FLoopbackFaults::ControlPort, "mode " + Mode), "ok") << Mode;
    }
    static int Accepted() { return std::atoi(SendControlLine(FLoopbackFaults::ControlPort, "count").c_str()); }

    // A request through the proxy on a fresh connection, so the mode set last applies to it.
    FHttpRequestPtr MakeProxied(const std::string& Path, float Timeout)
    {
        FHttpRequestPtr Request = Make(ServerUrl(Path, "127.0.0.1", FLoopbackFaults::ProxyPort));
        Request->SetHeader(u"Connection", u"close");
        Request->SetTimeout(Timeout);
        return Request;
    }
};
} // namespace

TEST_F(CurlFaults, EveryPhaseEndsWithItsStatusAndLine)
{
    // A fault after 20 bytes from the server falls inside its first handshake message; 200,000 bytes into a
    // 1,000,000-byte answer is mid-body; an idle trigger fires while the server holds back its headers.
    struct FCase
    {
        const char* Name;
        const char* Mode;
        const char* Path;
        EHttpRequestStatus Expected;
        const char16_t* Line;
        bool bReachesProxy;
    };
    const FCase Cases[] = {
        {"connect refused", "listen=refuse", "/echo", EHttpRequestStatus::ConnectionError,
         u"request failed, libcurl error: 7 (", false},
        // Nothing was exchanged before the silence: no activity, so a connection error.
        {"connect unanswered", "listen=drop-syn", "/echo", EHttpRequestStatus::ConnectionError,
         u"HTTP request timed out after", false},
        // The client's hello went out: that is activity, so the same silence ends "Failed".
        {"handshake swallowed", "blackhole=1", "/echo", EHttpRequestStatus::Failed, u"HTTP request timed out after",
         true},
        {"handshake stall", "after=20 action=stall", "/echo", EHttpRequestStatus::Failed,
         u"HTTP request timed out after", true},
        {"handshake FIN", "after=20 action=fin", "/echo", EHttpRequestStatus::Failed,
         u"request failed, libcurl error: 35 (", true},
        {"handshake reset", "after=20 action=rst", "/echo", EHttpRequestStatus::Failed,
         u"request failed, libcurl error: 35 (", true},
        {"headers stall", "idle=0.3 action=stall", "/delay?seconds=3", EHttpRequestStatus::Failed,
         u"HTTP request timed out after", true},
        {"headers FIN", "idle=0.3 action=fin", "/delay?seconds=2", EHttpRequestStatus::Failed,
         u"request failed, libcurl error: 52 (", true},
        {"headers reset", "idle=0.3 action=rst", "/delay?seconds=2", EHttpRequestStatus::Failed,
         u"request failed, libcurl error: 56 (", true},
        {"body stall", "after=200000 action=stall", "/bytes?count=1000000", EHttpRequestStatus::Failed,
         u"HTTP request timed out after", true},
        {"body FIN", "after=200000 action=fin", "/bytes?count=1000000", EHttpRequestStatus::Failed,
         u"request failed, libcurl error: 18 (", true},
        {"body reset", "after=200000 action=rst", "/bytes?count=1000000", EHttpRequestStatus::Failed,
         u"request failed, libcurl error: 56 (", true},
    };
    for (const FCase& Case : Cases)
    {
        SetMode(Case.Mode);
        const int Before = Accepted();
        FHttpRequestPtr Request = MakeProxied(Case.Path, 0.8f);
        const FOutcome Outcome = Run(Request);
        EXPECT_TRUE(Outcome.bCompleted) << Case.Name;
        EXPECT_EQ(Outcome.Status, Case.Expected) << Case.Name;
        EXPECT_FALSE(Outcome.bConnected) << Case.Name;
        EXPECT_FALSE(Request->GetResponse()) << Case.Name;
        EXPECT_EQ(Accepted() > Before, Case.bReachesProxy) << Case.Name;
        const auto Logged = Lines();
        EXPECT_TRUE(Contains(Logged, Case.Line)) << Case.Name;
        if (Contains(Logged, u"HTTP request timed out after"))
        {
            // A time-out ends the transfer before libcurl does: it reports no error of its own.
            EXPECT_TRUE(Contains(Logged, u"request failed, libcurl error: 0 (")) << Case.Name;
            EXPECT_LT(Outcome.Seconds, 5.0) << Case.Name;
        }
        // libcurl's last informational texts come with every failure.
        EXPECT_TRUE(Contains(Logged, u"libcurl info message cache")) << Case.Name;
    }
}

TEST_F(CurlFaults, ASlowLinkThatKeepsTalkingOutlivesTheTimeOut)
{
    // 300,000 bytes in pieces of 8 KB, 50 ms apart: about 1.8 s in all, never 0.8 s of silence.
    SetMode("delay=0.05 chunk=8192");
    FHttpRequestPtr Request = MakeProxied("/bytes?count=300000", 0.8f);
    const FOutcome Outcome = Run(Request);
    ASSERT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded);
    EXPECT_TRUE(Outcome.bConnected);
    EXPECT_EQ(Outcome.Response->GetContent().Num(), 300000);
    EXPECT_EQ(Outcome.Response->GetContentLength(), 300000);
    EXPECT_GT(Outcome.Seconds, 1.0);
    EXPECT_FALSE(Contains(Lines(), u"timed out"));
}

TEST_F(CurlFaults, ARetriedRequestThatFailsTheSameWayEachTimeTellsItOnce)
{
    // Refused connections are retried about a second apart; silent ones after their time-out and a back-off of 2-4 s;
    // a 503 after its Retry-After. A failure comes with libcurl's texts, a 503 ends as an answer.
    struct FCase
    {
        const char* Mode;
        const char* Path;
        uint32 Retries;
        const char16_t* Failure;
        bool bFailed;
    };
    const FCase Cases[] = {
        {"listen=refuse", "/echo", 3, u"request failed, libcurl error: 7 (", true},
        {"blackhole=1", "/echo", 1, u"HTTP request timed out after", true},
        {"", "/respond?status=503&h=Retry-After:0.1", 2, u"request has been successfully processed.", false}};
    const uint8 Previous = LogHttp.GetVerbosity();
    LogHttp.SetVerbosity(EVerbosity::Log);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Mode);
        SetMode(Case.Mode);
        FHttpRetryManager Retries{TOptionalValue<uint32>(Case.Retries), TOptionalValue<double>()};
        THashSet<int32> Codes;
        Codes.Add(503);
        FHttpRequestPtr Request =
            Retries.CreateRequest({}, {}, Codes, THashSet<FInternedName>(), TSharedPointer<FAltDomainList>());
        Request->SetURL(ServerUrl(Case.Path, "127.0.0.1", FLoopbackFaults::ProxyPort));
        Request->SetTimeout(0.5f);
        bool bDone = false;
        Request->OnProcessRequestComplete().BindLambda([&](FHttpRequestPtr, FHttpResponsePtr, bool) { bDone = true; });
        FLogRedirector::Get().FlushQueuedLines();
        Device.TakeLines();
        ASSERT_TRUE(Request->ProcessRequest());
        TickUntil(
            [&]
            {
                Retries.Update();
                return bDone;
            },
            20.0);
        ASSERT_TRUE(bDone);
        Request->OnProcessRequestComplete().Unbind();
        FLogRedirector::Get().FlushQueuedLines();
        // Per line, how often it came at Warning and at Log.
        std::map<std::u16string, std::pair<int32, int32>> Seen;
        const std::u16string Ending = Case.bFailed ? u"Retry exhausted on" : u"Success on";
        const std::u16string Tells[] = {Case.Failure, u"libcurl info message cache 0 (", u"Lockout of ", u"Retry 1 on",
                                        Ending};
        for (const FCapturedLogLine& Line : Device.TakeLines())
        {
            for (const std::u16string& Told : Tells)
            {
                if (Line.Text.find(Told) != std::u16string::npos ||
                    (Told == u"Retry 1 on" && Line.Text.starts_with(u"Retry ") &&
                     !Line.Text.starts_with(u"Retry exhausted")))
                {
                    auto& [Warnings, Logs] = Seen[Told];
                    ++(Line.Verbosity <= uint8(EVerbosity::Warning) ? Warnings : Logs);
                }
            }
        }
        // The first attempt's failure with libcurl's texts, once; every lock-out and retry at Warning (a request
        // retries at most its limit); the end once.
        using FCounts = std::pair<int32, int32>;
        EXPECT_EQ(Seen[Case.Failure], FCounts(1, 0));
        EXPECT_EQ(Seen[u"libcurl info message cache 0 ("], FCounts(Case.bFailed ? 1 : 0, 0));
        EXPECT_EQ(Seen[u"Lockout of "], FCounts(int32(Case.Retries), 0));
        EXPECT_EQ(Seen[u"Retry 1 on"], FCounts(int32(Case.Retries), 0));
        EXPECT_EQ(Seen[Ending], FCounts(1, 0));
    }
    LogHttp.SetVerbosity(Previous);
}

namespace
{
// nginx (HTTP/2) under Name in the test PKI's folder, with a relay of its own in front; nginx quits with the object.
struct FNginxBehindRelay
{
    std::string Dir;
    FFaultProxy Relay;

    bool Start(const char* Name)
    {
        Dir = FLoopbackHttps::Pki.File(Name);
        if (RunShell(SourceDir() + "/Tests/Servers/start_nginx.sh " + Dir + " " +
                     FLoopbackHttps::Pki.File("server.pem") + " " + FLoopbackHttps::Pki.File("server.key")) != 0)
            return false;
        const int NginxPort = ReadPortFile(Dir + "/nginx.port");
        return NginxPort > 0 && Relay.Start(NginxPort, Dir);
    }
    ~FNginxBehindRelay()
    {
        Relay.Stop();
        if (!Dir.empty())
            RunShell("nginx -p " + Dir + " -c " + Dir + "/nginx.conf -s quit 2>/dev/null");
    }
};

// Each line of Lines at Warning or above, printable.
std::vector<std::string> WarningLines(const std::vector<FCapturedLogLine>& Lines)
{
    std::vector<std::string> Out;
    for (const FCapturedLogLine& Line : Lines)
    {
        if (Line.Verbosity > uint8(EVerbosity::Warning))
            continue;
        std::string Shown;
        for (const char16_t Unit : Line.Text)
            Shown += char(Unit < 0x80 ? Unit : u'?');
        Out.push_back(Shown);
    }
    return Out;
}
} // namespace

TEST_F(CurlFaults, WarningLinesNameNoSignedLinkAndNoSecretHeader)
{
    // A signed storage link carries its capability in its path and its query. Behind a redirect to a port that
    // refuses, libcurl's cached texts (logged at Warning with the failure) name the link it was sent on to.
    SetMode("listen=refuse");
    const std::string Host = "https://127.0.0.1:" + std::to_string(FLoopbackFaults::ProxyPort);
    const FOutcome Refused =
        Run(Make(ServerUrl("/redirect?code=302&to=" + Host + "/blob/PATHTOKEN%3Fsig%3DSIGNATURE%26se%3D2030")));
    EXPECT_EQ(Refused.Status, EHttpRequestStatus::ConnectionError);
    FLogRedirector::Get().FlushQueuedLines();
    const std::vector<std::string> Redirected = WarningLines(Device.TakeLines());
    bool bNamed = false;
    for (const std::string& Line : Redirected)
    {
        EXPECT_EQ(Line.find("PATHTOKEN"), std::string::npos) << Line;
        EXPECT_EQ(Line.find("SIGNATURE"), std::string::npos) << Line;
        bNamed = bNamed || Line.find("'" + Host + "'") != std::string::npos;
    }
    EXPECT_TRUE(bNamed) << "no line names the link's host";

    // On HTTP/2 libcurl's texts name every header and the request's target; the relay resets the connection in
    // the middle of the answer. No level shows the bearer token; no Warning shows the target.
    FNginxBehindRelay Nginx;
    ASSERT_TRUE(Nginx.Start("nginx-signed"));
    ASSERT_EQ(RunShell("mkdir -p " + Nginx.Dir + "/www/blob && cp " + Nginx.Dir + "/www/1m.bin " + Nginx.Dir +
                       "/www/blob/PATHTOKEN"),
              0);
    ASSERT_TRUE(Nginx.Relay.SetMode("after=200000 action=rst"));
    const uint8 Previous = LogHttp.GetVerbosity();
    LogHttp.SetVerbosity(EVerbosity::VeryVerbose);
    FHttpRequestPtr Signed = Make(ServerUrl("/blob/PATHTOKEN?sig=SIGNATURE", "localhost", Nginx.Relay.Port));
    Signed->SetHeader(u"Authorization", u"Bearer BEARERSECRET");
    const FOutcome Reset = Run(Signed);
    LogHttp.SetVerbosity(Previous);
    EXPECT_EQ(Reset.Status, EHttpRequestStatus::Failed);
    FLogRedirector::Get().FlushQueuedLines();
    const std::vector<FCapturedLogLine> All = Device.TakeLines();
    for (const FCapturedLogLine& Line : All)
        EXPECT_EQ(Line.Text.find(u"BEARERSECRET"), std::u16string::npos) << int(Line.Verbosity);
    bool bTargetCut = false;
    for (const std::string& Line : WarningLines(All))
    {
        EXPECT_EQ(Line.find("PATHTOKEN"), std::string::npos) << Line;
        EXPECT_EQ(Line.find("SIGNATURE"), std::string::npos) << Line;
        bTargetCut = bTargetCut || Line.find("[:path: <Redacted>]") != std::string::npos;
    }
    EXPECT_TRUE(bTargetCut) << "libcurl's HTTP/2 texts were not among the Warning lines";
}

TEST_F(CurlFaults, RequestsOnAnHttp2ConnectionThatFallsSilentEachEndAndTheNextRequestConnectsAfresh)
{
    // nginx speaks HTTP/2; the relay in front stops relaying once nginx has been quiet for 0.3 s.
    FNginxBehindRelay Nginx;
    ASSERT_TRUE(Nginx.Start("nginx-silent"));
    FFaultProxy& Relay = Nginx.Relay;
    ASSERT_TRUE(Relay.SetMode("idle=0.3 action=stall"));
    const FWideString Url = ServerUrl("/small.txt", "localhost", Relay.Port);

    // The connection is made and answers; then it falls silent and stays open.
    ASSERT_EQ(Run(Make(Url)).Status, EHttpRequestStatus::Succeeded);
    // Until the relay has stalled it: on a loaded machine that can take longer than the 0.3 s asked.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Relay.Fired() == 0 && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Relay.Fired(), 1) << "the relay never stalled the connection";
    ASSERT_TRUE(Relay.SetMode(""));

    // Two requests share the silent connection: each ends on its own time-out.
    FHttpRequestPtr First = Make(Url);
    FHttpRequestPtr Second = Make(Url);
    First->SetTimeout(0.8f);
    Second->SetTimeout(0.8f);
    FOutcome Other;
    Second->OnProcessRequestComplete().BindLambda(
        [&Other](FHttpRequestPtr Done, FHttpResponsePtr, bool)
        {
            Other.bCompleted = true;
            Other.Status = Done->GetStatus();
        });
    const FOutcome One = Run(First, 10.0, [&] { Second->ProcessRequest(); });
    TickUntil([&] { return Other.bCompleted; }, 10.0);
    EXPECT_EQ(One.Status, EHttpRequestStatus::Failed);
    EXPECT_LT(One.Seconds, 5.0);
    EXPECT_TRUE(Other.bCompleted);
    EXPECT_EQ(Other.Status, EHttpRequestStatus::Failed);
    EXPECT_EQ(Relay.Accepted(), 1) << "both went onto the one connection";

    // The silent connection is not used again: the next request connects afresh and is answered.
    FHttpRequestPtr Next = Make(Url);
    Next->SetTimeout(0.8f);
    const FOutcome After = Run(Next);
    EXPECT_EQ(After.Status, EHttpRequestStatus::Succeeded);
    EXPECT_EQ(Relay.Accepted(), 2);
}
