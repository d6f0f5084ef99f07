/// \file The libcurl transport and the SSL module against the scripted HTTPS server on loopback: headers on the
/// wire, redirects, server errors, failures and their status, cancel, the silence time-out, trust and pinning, and
/// what the log never shows.
#include "Core/Crypto/Sha256.h"
#include "Net/Http/CurlHttpManager.h"
#include "Net/Http/HttpRetryManager.h"
#include "Net/Http/UrlCodec.h"
#include "Tests/Net/Http/CurlTestSupport.h"
#include "Tests/Support/HexText.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

using namespace TavTest;

namespace
{
// Registered during static initialisation, before the tests run. GoogleTest owns the object, sets
// it up once ahead of the first test and tears it down after the last, so the ports and keys in
// FLoopbackHttps may be read inside tests but not by other static initialisers.
const ::testing::Environment* const GServers = ::testing::AddGlobalTestEnvironment(new FLoopbackHttps());

// Adds to the module fixture the helpers that ask the server what it saw. IdleCloses and Sends do
// so with requests through the transport under test, so they write log lines and use connections
// of their own.
class CurlHttp : public FCurlModuleTest
{
protected:
    // Pins and verbosities live outside the fixture object. They are put back here and not at the
    // end of a test, because a failed ASSERT leaves the test early and would pass them on to the
    // next one.
    void TearDown() override
    {
        if (FSslLayer* Layer = FSslLayer::GetIfRunning())
            Layer->GetTrustStore()->ClearPins();
        LogHttp.SetVerbosity(LogHttp.GetDefault());
        LogSsl.SetVerbosity(LogSsl.GetDefault());
        FCurlModuleTest::TearDown();
    }

    // How many connections the server has closed for idleness.
    int IdleCloses()
    {
        // Without an answer the count is -1, which no real count equals. A polling loop that
        // compares with an earlier count then ends, so its caller has to ask once more before it
        // trusts the change.
        const FOutcome Answer = Run(Make(ServerUrl("/idlecloses")));
        return Answer.Response ? std::atoi(Narrow(Answer.Response->GetContentAsString()).c_str()) : -1;
    }
    // How many requests the server saw whose path holds Key.
    int Sends(const char16_t* Key)
    {
        FOutcome Log = Run(Make(ServerUrl("/log")));
        FJsonVariant Root;
        EXPECT_TRUE(FJsonVariant::ParseWideText(Log.Response->GetContentAsString(), Root));
        int Count = 0;
        for (int32 Index = 0; Root.GetArray() && Index < Root.GetArray()->Num(); ++Index)
        {
            FWideString Path;
            (*Root.GetArray())[Index].GetMember(u"path").TryGetString(Path);
            // Matches a part of the path, so a key must not occur within another test's key or
            // path. The request for the log itself does not carry the key and is not counted.
            Count += Path.Contains(Key) ? 1 : 0;
        }
        return Count;
    }
    // The header values the echo route saw, in arrival order.
    static std::vector<std::pair<std::string, std::string>> EchoedHeaders(const FHttpResponsePtr& Response)
    {
        std::vector<std::pair<std::string, std::string>> Out;
        FJsonVariant Root;
        if (!Response || !FJsonVariant::ParseWideText(Response->GetContentAsString(), Root))
            return Out;
        // The echo lists headers as [name, value] pairs, which keeps repeated names and their
        // order. An answer that is missing or is not JSON gives an empty list, so a check that a
        // header is absent needs a check of the status beside it.
        const FJsonElementArray* Echoed = Root.GetMember(u"headers").GetArray();
        for (int32 Index = 0; Echoed && Index < Echoed->Num(); ++Index)
        {
            const FJsonElementArray* Pair = (*Echoed)[Index].GetArray();
            FWideString Name, Value;
            (*Pair)[0].TryGetString(Name);
            (*Pair)[1].TryGetString(Value);
            Out.emplace_back(Narrow(Name), Narrow(Value));
        }
        return Out;
    }
    // What the echo route saw of a body: its verb, length and SHA-256.
    static std::string EchoedBody(const FHttpResponsePtr& Response)
    {
        // The text has the same form as that of Expected, so one comparison covers verb, length
        // and content. "no echo" equals none of those texts.
        FJsonVariant Root;
        if (!Response || !FJsonVariant::ParseWideText(Response->GetContentAsString(), Root))
            return "no echo";
        FWideString Method, Digest;
        double Length = -1;
        Root.GetMember(u"method").TryGetString(Method);
        Root.GetMember(u"body_length").TryGetDouble(Length);
        Root.GetMember(u"body_sha256").TryGetString(Digest);
        return Narrow(Method) + " " + std::to_string(int64_t(Length)) + " " + Narrow(Digest);
    }
    // An empty array gives the verb, 0 and the digest of no bytes, which is how a request without
    // a body is checked.
    static std::string Expected(const char* Verb, const TArray<uint8>& Bytes)
    {
        TArray<uint8> Digest;
        HashSHA256(Bytes.GetData(), Bytes.Num(), Digest);
        return std::string(Verb) + " " + std::to_string(Bytes.Num()) + " " +
               Hex(Digest.GetData(), size_t(Digest.Num()));
    }
    // Index * 7 alone would repeat after 256 bytes. Index / 251 shifts the later rounds: byte 0 is
    // 0, byte 256 is 1792 + 1 = 1793, which is 1 as a byte. A block that is sent twice or from the
    // wrong offset therefore changes the digest.
    static TArray<uint8> Pattern(int32 Count)
    {
        TArray<uint8> Bytes;
        Bytes.Reserve(Count);
        for (int32 Index = 0; Index < Count; ++Index)
            Bytes.Add(uint8(Index * 7 + Index / 251));
        return Bytes;
    }
    // A 307 to the echo route, Times redirects deep.
    static std::string Redirected(int32 Times)
    {
        // Built from the inside out: it starts with the echo address and wraps it in one more
        // redirect per round.
        std::string Target = "https://127.0.0.1:" + std::to_string(FLoopbackHttps::Port) + "/echo";
        for (int32 Index = 0; Index < Times; ++Index)
        {
            // The inner address becomes the value of the outer "to". Unescaped, its own '&' would
            // end that value: two deep, "&to=" of the inner redirect would be read as a parameter
            // of the outer one.
            std::string Escaped;
            for (const char Unit : Target)
                Escaped += Unit == '?' ? "%3F" : Unit == '&' ? "%26" : Unit == '=' ? "%3D" : std::string(1, Unit);
            Target = "https://127.0.0.1:" + std::to_string(FLoopbackHttps::Port) + "/redirect?code=307&to=" + Escaped;
        }
        return Target.substr(Target.find('/', 8));
    }
    // The verbosity goes up before the reload, or the line that reports the change would not be
    // captured. That line tells of a change from false to true, so this works once per test, with
    // the setting still at its default. It also takes the captured lines so far.
    void AllowSeeking()
    {
        LogHttp.SetVerbosity(EVerbosity::Log);
        Default->ParseTextPlain(u"[HTTP.Curl]\nbAllowSeekFunction=true\n");
        Service->ReloadSettings();
        EXPECT_TRUE(Contains(Lines(), u"bAllowSeekFunction changed from false to true"));
    }

    // Names compare without regard to case and the first match wins. The result points into
    // Headers, so the caller has to keep the list in a variable and not pass a temporary.
    static const std::string* FindHeader(const std::vector<std::pair<std::string, std::string>>& Headers,
                                         const char* Name)
    {
        for (const auto& [Key, Value] : Headers)
        {
            if (strcasecmp(Key.c_str(), Name) == 0)
                return &Value;
        }
        return nullptr;
    }
};
} // namespace

TEST_F(CurlHttp, LibcurlIsTheOpenSslFlavour)
{
    const curl_version_info_data* Info = curl_version_info(CURLVERSION_NOW);
    // ssl_version is null in a libcurl built without TLS, and strncmp must not be given that.
    ASSERT_NE(Info->ssl_version, nullptr);
    // Compares the seven letters of the name alone, so the version behind it does not matter.
    EXPECT_EQ(std::strncmp(Info->ssl_version, "OpenSSL", 7), 0) << Info->ssl_version;
    ASSERT_NE(FSslLayer::GetIfRunning(), nullptr);
    EXPECT_GE(FSslLayer::GetIfRunning()->GetManager()->GetUseCount(), 1);
}

TEST_F(CurlHttp, DefaultHeadersOnTheWireAndTheCallersUserAgentStays)
{
    // Nothing is set on this request, so the headers the echo shows are the transport's own: a
    // Content-Length of 0 even for a GET, no Expect, and the default user agent.
    FOutcome Plain = Run(Make(ServerUrl("/echo")));
    ASSERT_EQ(Plain.Status, EHttpRequestStatus::Succeeded);
    EXPECT_TRUE(Plain.bConnected);
    const auto Sent = EchoedHeaders(Plain.Response);
    ASSERT_NE(FindHeader(Sent, "Content-Length"), nullptr);
    EXPECT_EQ(*FindHeader(Sent, "Content-Length"), "0");
    EXPECT_EQ(FindHeader(Sent, "Expect"), nullptr);
    ASSERT_NE(FindHeader(Sent, "User-Agent"), nullptr);
    EXPECT_EQ(*FindHeader(Sent, "User-Agent"), Narrow(GetDefaultUserAgent()));
    EXPECT_FALSE(GetDefaultUserAgent().IsEmpty());

    FHttpRequestPtr Own = Make(ServerUrl("/echo"), u"POST");
    Own->SetHeader(u"User-Agent", u"MyGame/2.0");
    Own->SetHeader(u"x-vell-locks", u"");
    // Two empty values with different outcomes: an empty Expect keeps that header off the wire,
    // while the empty x-vell-locks above arrives as a header with no value.
    Own->SetHeader(u"Expect", u"");
    Own->SetContentAsString(u"{\"a\":1}");
    FOutcome Posted = Run(Own);
    ASSERT_EQ(Posted.Status, EHttpRequestStatus::Succeeded);
    const auto PostedHeaders = EchoedHeaders(Posted.Response);
    ASSERT_NE(FindHeader(PostedHeaders, "User-Agent"), nullptr);
    EXPECT_EQ(*FindHeader(PostedHeaders, "User-Agent"), "MyGame/2.0");
    EXPECT_EQ(FindHeader(PostedHeaders, "Expect"), nullptr);
    // An empty value the caller set is sent as such, not dropped.
    ASSERT_NE(FindHeader(PostedHeaders, "x-vell-locks"), nullptr);
    EXPECT_EQ(*FindHeader(PostedHeaders, "x-vell-locks"), "");
    // {"a":1} is 7 bytes long. The check reads the echo's JSON as plain text, so it depends on the
    // single blank after the colon.
    EXPECT_NE(Body(Posted.Response).find(u"\"body_length\": 7"), std::u16string::npos);
}

TEST_F(CurlHttp, ARedirectShowsOnlyTheFinalAnswersHeaders)
{
    // The target's '?', '&' and '=' are escaped so that they reach /redirect inside "to". Decoded,
    // it asks for status 200, the header X-Final: yes and the body "done".
    const std::string Target = "https://127.0.0.1:" + std::to_string(FLoopbackHttps::Port) +
                               "/respond%3Fstatus%3D200%26h%3DX-Final%3Ayes%26body%3Ddone";
    FOutcome Outcome = Run(Make(ServerUrl("/redirect?code=302&to=" + Target)));
    ASSERT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded);
    EXPECT_EQ(Outcome.Response->GetResponseCode(), 200);
    EXPECT_EQ(Body(Outcome.Response), u"done");
    bool bFinal = false;
    // HeaderLines holds what was reported while the answers came in, and GetHeader below reads
    // what the response kept. The redirect's own headers must be missing from both.
    for (const auto& [Name, Value] : Outcome.HeaderLines)
    {
        EXPECT_NE(Name, u"X-Redirect-Only");
        EXPECT_NE(Name, u"Location");
        bFinal = bFinal || (Name == u"X-Final" && Value == u"yes");
    }
    EXPECT_TRUE(bFinal);
    EXPECT_TRUE(Outcome.Response->GetHeader(u"X-Redirect-Only").IsEmpty());
}

TEST_F(CurlHttp, RedirectsOverHttpOrToAHostOutsideTheAllowListAreRefused)
{
    // The address leads to the TLS port of the same server; it is refused for its http scheme.
    FOutcome ToHttp =
        Run(Make(ServerUrl("/redirect?to=http://127.0.0.1:" + std::to_string(FLoopbackHttps::Port) + "/echo")));
    EXPECT_EQ(ToHttp.Status, EHttpRequestStatus::Failed);
    EXPECT_FALSE(ToHttp.bConnected);

    // The parsed text takes effect with the reload, so both steps come before the request.
    Default->ParseTextPlain(u"[HTTP]\nAllowedDomains=localhost\n");
    Service->ReloadSettings();
    // The same server and port as "localhost" by its numeric address: the name is all that differs
    // from what the list allows.
    const std::string Elsewhere = "https://127.0.0.1:" + std::to_string(FLoopbackHttps::Port) + "/echo";
    FOutcome Outcome = Run(Make(ServerUrl("/redirect?to=" + Elsewhere, "localhost")));
    EXPECT_EQ(Outcome.Status, EHttpRequestStatus::Failed);
    EXPECT_TRUE(Contains(Lines(), u"redirect refused: its target is not using a whitelisted domain"));
    // The same server by its allowed name is still reached.
    EXPECT_EQ(Run(Make(ServerUrl("/echo", "localhost"))).Status, EHttpRequestStatus::Succeeded);
}

TEST_F(CurlHttp, A503SucceedsAndIsLoggedAtWarning)
{
    FOutcome Outcome = Run(Make(ServerUrl("/respond?status=503&h=Retry-After:2&h=Set-Cookie:session%3Dsecret")));
    // A 503 is a complete answer, so the request ends Succeeded and the caller has to look at the
    // response code.
    ASSERT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded);
    EXPECT_TRUE(Outcome.bConnected);
    EXPECT_EQ(Outcome.Response->GetResponseCode(), 503);
    EXPECT_EQ(Text(Outcome.Response->GetHeader(u"retry-after")), u"2");
    bool bSuccessLine = false, bHeaderLine = false;
    // The queued lines are flushed first, otherwise some would still be missing from the device.
    // The loop takes whole captured lines where Lines() would give their texts, because it checks
    // the verbosity too.
    for (const FCapturedLogLine& Line : (FLogRedirector::Get().FlushQueuedLines(), Device.TakeLines()))
    {
        if (Line.Text.find(u"request has been successfully processed") != std::u16string::npos)
            bSuccessLine = Line.Verbosity == uint8(EVerbosity::Warning) &&
                           Line.Text.find(u"HTTP code: 503") != std::u16string::npos;
        if (Line.Text.find(u"Response Header Retry-After: 2") != std::u16string::npos)
            bHeaderLine = Line.Verbosity == uint8(EVerbosity::Warning);
        // Checked on each captured line: the value of Set-Cookie must not show up beside the
        // Retry-After header that is logged from the same answer.
        EXPECT_EQ(Line.Text.find(u"secret"), std::u16string::npos) << Narrow(FWideString(Line.Text.c_str()));
    }
    EXPECT_TRUE(bSuccessLine);
    EXPECT_TRUE(bHeaderLine);
}

TEST_F(CurlHttp, FailuresEndWithTheirStatus)
{
    struct FCase
    {
        // Held by value, since ServerUrl returns a temporary; a pointer into it would dangle once
        // the table is built.
        FWideString Url;
        EHttpRequestStatus Expected;
        const char16_t* Line;
    };
    // Where no connection comes about, because the port refuses (libcurl's error 7) or the name
    // does not resolve (6), the status is ConnectionError. Once the server has been reached, the
    // request ends Failed, whether the certificate, the handshake or the answer was at fault.
    // Names under .invalid are reserved and never resolve, so the last case does not depend on the
    // network's name server.
    const FCase Cases[] = {
        // Port 1 on loopback: nothing listens, the connect is refused.
        {ServerUrl("/echo", "127.0.0.1", 1), EHttpRequestStatus::ConnectionError, u"libcurl error: 7"},
        {ServerUrl("/reset?sent=100&total=5000"), EHttpRequestStatus::Failed, u"libcurl error: "},
        {ServerUrl("/drop"), EHttpRequestStatus::Failed, u"libcurl error: "},
        {ServerUrl("/nostatus"), EHttpRequestStatus::Failed, u"request failed"},
        {ServerUrl("/bigheader?bytes=150000"), EHttpRequestStatus::Failed, u"request failed"},
        {ServerUrl("/echo", "127.0.0.1", FLoopbackHttps::Rogue), EHttpRequestStatus::Failed,
         u"certificate was refused (SSL certificate problem: unable to get local issuer certificate). Host: 127.0.0.1"},
        {ServerUrl("/echo", "localhost", FLoopbackHttps::WrongName), EHttpRequestStatus::Failed,
         u"certificate was refused (SSL: no alternative certificate subject name matches target host name "
         u"'localhost'). "
         u"Host: localhost"},
        {ServerUrl("/echo", "localhost", FLoopbackHttps::ExpiredLeaf), EHttpRequestStatus::Failed,
         u"certificate was refused (SSL certificate problem: certificate has expired). Host: localhost"},
        // Trusted leaves, but TLS 1.0 only: the server answers the TLS 1.2 floor with a protocol_version alert.
        {ServerUrl("/echo", "127.0.0.1", FLoopbackHttps::Tls1Rsa), EHttpRequestStatus::Failed,
         u"TLS handshake with 127.0.0.1 was refused (alert 70, "},
        {ServerUrl("/echo", "localhost", FLoopbackHttps::Tls1Ec), EHttpRequestStatus::Failed,
         u"TLS handshake with localhost was refused (alert 70, "},
        // TLS 1.2, but only a suite without forward secrecy (or, ECDHE, with CBC and SHA-1): no suite in common.
        {ServerUrl("/echo", "127.0.0.1", FLoopbackHttps::SuiteRsaCbc), EHttpRequestStatus::Failed,
         u"TLS handshake with 127.0.0.1 was refused (alert 40, "},
        {ServerUrl("/echo", "127.0.0.1", FLoopbackHttps::SuiteRsaGcm), EHttpRequestStatus::Failed,
         u"TLS handshake with 127.0.0.1 was refused (alert 40, "},
        {ServerUrl("/echo", "localhost", FLoopbackHttps::SuiteEcdheCbc), EHttpRequestStatus::Failed,
         u"TLS handshake with localhost was refused (alert 40, "},
        {Wide("https://no-such-host.invalid/"), EHttpRequestStatus::ConnectionError, u"libcurl error: 6"},
    };
    for (const FCase& Case : Cases)
    {
        FHttpRequestPtr Request = Make(Case.Url);
        FOutcome Outcome = Run(Request);
        EXPECT_TRUE(Outcome.bCompleted) << Narrow(Case.Url);
        EXPECT_EQ(Outcome.Status, Case.Expected) << Narrow(Case.Url);
        EXPECT_FALSE(Outcome.bConnected) << Narrow(Case.Url);
        // The failed attempt's response is handed to the delegate, then released.
        EXPECT_FALSE(Request->GetResponse()) << Narrow(Case.Url);
        // Lines() hands over what was captured since its last call, so a case is matched against
        // its own lines and not against those of the case before.
        EXPECT_TRUE(Contains(Lines(), Case.Line)) << Narrow(Case.Url);
    }
}

TEST_F(CurlHttp, CancelEndsFailedOnceAndTheTimeOutMeasuresSilence)
{
    // The answer would take 5 s. The callback given to Run cancels after the request has been
    // started.
    FHttpRequestPtr Slow = Make(ServerUrl("/delay?seconds=5"));
    FOutcome Cancelled = Run(Slow, 10.0,
                             [&]
                             {
                                 // A condition that is never true makes this a wait of 0.3 s that
                                 // keeps ticking, so the request is under way when it is
                                 // cancelled. The second cancel must change nothing.
                                 TickUntil([] { return false; }, 0.3);
                                 Slow->CancelRequest();
                                 Slow->CancelRequest();
                             });
    EXPECT_EQ(Cancelled.Status, EHttpRequestStatus::Failed);
    // Less than the server's delay of 5 s, so the cancel ended the request and not the answer.
    EXPECT_LT(Cancelled.Seconds, 4.0);
    const auto Logged = Lines();
    EXPECT_TRUE(Contains(Logged, u": request was cancelled"));

    // One byte every 0.3 s outlives a 1.5 s time-out; a stall ends it.
    FHttpRequestPtr Trickle = Make(ServerUrl("/trickle?bytes=6&interval=0.3"));
    // Six bytes 0.3 s apart take about 1.8 s in all, longer than the time-out, but no gap comes
    // near 1.5 s.
    Trickle->SetTimeout(1.5f);
    FOutcome Kept = Run(Trickle);
    EXPECT_EQ(Kept.Status, EHttpRequestStatus::Succeeded);
    EXPECT_EQ(Body(Kept.Response), u"tttttt");
    // Shows that the transfer really ran past its 1.5 s; a quicker one would prove nothing about
    // the time-out.
    EXPECT_GT(Kept.Seconds, 1.6);

    // Ten of the 1000 promised bytes arrive, then the server is silent for 20 s. An end within 8 s
    // can only come from the time-out.
    FHttpRequestPtr Stall = Make(ServerUrl("/stall?sent=10&total=1000&seconds=20"));
    Stall->SetTimeout(1.5f);
    FOutcome Ended = Run(Stall);
    EXPECT_EQ(Ended.Status, EHttpRequestStatus::Failed); // there was traffic before the silence
    EXPECT_LT(Ended.Seconds, 8.0);
    EXPECT_TRUE(Contains(Lines(), u"HTTP request timed out after"));
}

TEST_F(CurlHttp, GzipBodiesCountAfterDecoding)
{
    // The size asked for is that of the decoded body, so both the count and the last byte at index
    // 299999 are those after unpacking.
    FOutcome Outcome = Run(Make(ServerUrl("/gzip?bytes=300000")));
    ASSERT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded);
    EXPECT_EQ(Outcome.Response->GetContent().Num(), 300000);
    EXPECT_EQ(Outcome.Response->GetContent()[299999], 'a');
}

TEST_F(CurlHttp, PinsOfTheLeafOrTheCaPassAWrongPinFailsAndAnUnpinnedHostPasses)
{
    FSslTrustStore* Store = FSslLayer::Get()->GetTrustStore();
    const FWideString Leaf = Wide(FLoopbackHttps::Pki.Pins["leaf"]);
    const FWideString Ca = Wide(FLoopbackHttps::Pki.Pins["ca"]);
    const FWideString Other = Wide(FLoopbackHttps::Pki.Pins["other"]);

    // The pins agree with libcurl's own pinning.
    const std::string CurlBase = "curl -s -o /dev/null --cacert " + FLoopbackHttps::Pki.File("ca.pem") +
                                 " https://localhost:" + std::to_string(FLoopbackHttps::Port) +
                                 "/echo --pinnedpubkey sha256//";
    // The curl tool accepts the leaf's pin and answers 90, its code for a public key that does not
    // match, to the other one. The "other" pin is thus well formed, and the failures expected
    // below come from the comparison and not from a pin that could not be read.
    EXPECT_EQ(RunShell(CurlBase + FLoopbackHttps::Pki.Pins["leaf"]), 0);
    EXPECT_EQ(RunShell(CurlBase + FLoopbackHttps::Pki.Pins["other"]), 90);

    struct FCase
    {
        FWideString Pins;
        const char* Host;
        EHttpRequestStatus Expected;
    };
    // Pins are separated by semicolons and one match in the chain is enough: "other;ca" passes
    // through the CA although "other" matches nothing.
    const FCase Cases[] = {
        {Leaf, "localhost", EHttpRequestStatus::Succeeded},
        {Other + u";" + Ca, "localhost", EHttpRequestStatus::Succeeded},
        {Other, "localhost", EHttpRequestStatus::Failed},
        // Without a server name the numeric address the connection reached is what is pinned.
        {Other, "127.0.0.1", EHttpRequestStatus::Failed},
    };
    for (const FCase& Case : Cases)
    {
        // The pins of the previous case are removed first; they would otherwise still apply to
        // their host.
        Store->ClearPins();
        Store->SetPins(Wide(Case.Host), Case.Pins);
        // A fresh connection each time: reused TLS sessions skip the chain check.
        curl_share_setopt(FCurlHttpManager::GetShareHandle(), CURLSHOPT_UNSHARE, CURL_LOCK_DATA_SSL_SESSION);
        FHttpRequestPtr Request = Make(ServerUrl("/echo", Case.Host));
        // Keeps the connection from being reused, so the next case has to make a new handshake
        // under its own pins.
        Request->SetHeader(u"Connection", u"close");
        FOutcome Outcome = Run(Request);
        EXPECT_EQ(Outcome.Status, Case.Expected) << Case.Host << " " << Narrow(Case.Pins);
        EXPECT_EQ(Outcome.bConnected, Case.Expected == EHttpRequestStatus::Succeeded) << Case.Host;
        EXPECT_EQ(Outcome.Response ? Outcome.Response->GetContent().Num() > 0 : false,
                  Case.Expected == EHttpRequestStatus::Succeeded)
            << Case.Host;
        // The share handle belongs to the manager and is used beyond this loop, so session sharing
        // is switched on again after each case.
        curl_share_setopt(FCurlHttpManager::GetShareHandle(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // Pinned elsewhere: this host passes.
    Store->ClearPins();
    // The pin fits no certificate of this server. The request passes because the pins of one host
    // say nothing about another.
    Store->SetPins(u"example.com", Other);
    FHttpRequestPtr Unpinned = Make(ServerUrl("/echo", "localhost"));
    Unpinned->SetHeader(u"Connection", u"close");
    EXPECT_EQ(Run(Unpinned).Status, EHttpRequestStatus::Succeeded);
}

TEST_F(CurlHttp, TheTrustFileSkipsExpiredAndDuplicateRoots)
{
    LogSsl.SetVerbosity(EVerbosity::VeryVerbose);
    FSslTrustStore* Store = FSslLayer::Get()->GetTrustStore();
    // The trust file also holds an expired root and a second copy of the test root, as the lines
    // below show; one root is left of them.
    EXPECT_EQ(Store->NumRootCertificates(), 1);
    // Loads again with the verbosity already raised, so that the skipped certificates are reported
    // to the device. It also shows that a second load does not add the same root twice.
    Store->LoadPlatformRoots();
    EXPECT_EQ(Store->NumRootCertificates(), 1);
    const auto Logged = Lines();
    EXPECT_TRUE(Contains(Logged, u"Ignoring expired certificate: /CN=TAV Expired Root"));
    EXPECT_TRUE(Contains(Logged, u"Ignoring duplicate certificate: /CN=TAV Test Root"));
}

TEST_F(CurlHttp, SecretsAndQueryStringsNeverReachTheLog)
{
    // The most talkative level, so that the search below also covers lines that are not written by
    // default.
    LogHttp.SetVerbosity(EVerbosity::VeryVerbose);
    // The secrets differ by the way they travel: in the query, in request headers and, with
    // Set-Cookie, in the answer. COOKIESECRET is used in both directions.
    FHttpRequestPtr Request = Make(ServerUrl("/respond?status=500&token=QUERYSECRET&h=Set-Cookie:c%3DCOOKIESECRET"));
    Request->SetHeader(u"Authorization", u"Bearer AUTHSECRET");
    Request->SetHeader(u"Cookie", u"k=COOKIESECRET");
    Request->SetHeader(u"X-Session-ID", u"SESSIONSECRET");
    FOutcome Outcome = Run(Request);
    ASSERT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded);
    EXPECT_EQ(Outcome.Response->GetResponseCode(), 500);
    const auto Logged = Lines();
    for (const std::u16string& Line : Logged)
    {
        for (const char16_t* Secret : {u"AUTHSECRET", u"COOKIESECRET", u"SESSIONSECRET", u"QUERYSECRET"})
            EXPECT_EQ(Line.find(Secret), std::u16string::npos) << Narrow(FWideString(Line.c_str()));
    }
    // The absence of secrets says little if nothing was logged. These lines show that the headers
    // did reach the log, with their values replaced.
    EXPECT_TRUE(Contains(Logged, u"Adding header 'Authorization: <Redacted>'"));
    EXPECT_TRUE(Contains(Logged, u"Authorization: <Redacted>"));
    EXPECT_TRUE(Contains(Logged, u"Response Header Set-Cookie: <Redacted>"));
    EXPECT_TRUE(Contains(Logged, u"Sent header ("));
    // Warning lines name the host only: paths carry account ids and signed links.
    const std::u16string Host = u"URL: " + Text(ServerUrl("")) + u", HTTP code: ";
    // Host ends with ", HTTP code: " directly after the port, so a path or query between them
    // would break the match.
    EXPECT_TRUE(Contains(Logged, u"request has been successfully processed. " + Host + u"500"));
    ASSERT_EQ(Run(Make(ServerUrl("/nostatus"))).Status, EHttpRequestStatus::Failed);
    // No status line was received, hence the code 0.
    EXPECT_TRUE(Contains(Lines(), u"invalid HTTP response code received. " + Host + u"0"));
}

TEST_F(CurlHttp, UrlParametersAndEmptyUrls)
{
    LogHttp.SetVerbosity(EVerbosity::Log);
    // This request is not sent; its address is just taken apart. "B" finds b, so case does not
    // matter, the empty pair between the two '&' is skipped, %41 is decoded to "A", and a name
    // that does not occur gives an empty text.
    FHttpRequestPtr Request = Make(u"https://x.test/p?a=1&&b=%41");
    EXPECT_EQ(Text(Request->GetURLParameter(u"B")), u"A");
    EXPECT_EQ(Text(Request->GetURLParameter(u"c")), u"");
    EXPECT_EQ(Text(Request->GetURLParameter(u"a")), u"1");

    // Even a request that cannot start calls its completion delegate, so a caller that waits for
    // it does not hang.
    FOutcome Empty = Run(Make(FWideString()));
    EXPECT_TRUE(Empty.bCompleted);
    EXPECT_EQ(Empty.Status, EHttpRequestStatus::ConnectionError);
    EXPECT_TRUE(Contains(Lines(), u"Cannot process HTTP request: URL is empty"));
}

TEST_F(CurlHttp, LibcurlNeverPicksAProxyOnItsOwnButTheModulesProxyIsUsed)
{
    const std::string PortFile = FLoopbackHttps::Pki.File("proxy.port");
    const std::string ProxyLog = FLoopbackHttps::Pki.File("proxy.log");
    FServerProcess Proxy;
    ASSERT_TRUE(Proxy.Start({"/usr/bin/python3", SourceDir() + "/Tests/Servers/connect_proxy.py", PortFile, ProxyLog}));
    const int ProxyPort = ReadPortFile(PortFile);
    ASSERT_GT(ProxyPort, 0);
    // Unloading the module ends the service, so the fixture's pointer has to be fetched anew, and
    // the new service takes up the environment and settings as they are now. The ASSERT leaves
    // this lambda and not the test.
    const auto Restart = [this]
    {
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        Service = FHttpService::Get();
        ASSERT_NE(Service, nullptr);
    };
    // Opens the log afresh on each call and so sees what the proxy has added since. The lines add
    // up over the whole test, one per tunnel.
    const auto ProxyTargets = [&]
    {
        std::ifstream In(ProxyLog);
        std::vector<std::string> Out;
        for (std::string Line; std::getline(In, Line);)
            Out.push_back(Line);
        return Out;
    };

    // Variables libcurl itself would read name a dead port; the one the module reads names a host, which it refuses.
    setenv("all_proxy", "http://127.0.0.1:1", 1);
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("https_proxy", "http://localhost:1", 1);
    Restart();
    // The module turns down the host name "localhost" and is left without a proxy. The request
    // then succeeds directly, which it could not if libcurl had followed one of the variables to
    // port 1.
    EXPECT_TRUE(Service->GetProxyAddress().IsEmpty());
    EXPECT_EQ(Run(Make(ServerUrl("/echo"))).Status, EHttpRequestStatus::Succeeded);
    EXPECT_TRUE(ProxyTargets().empty());

    const std::string Through = "127.0.0.1:" + std::to_string(ProxyPort);
    // A numeric address is accepted. The other two variables still point at the dead port and must
    // still not matter.
    setenv("https_proxy", ("http://" + Through).c_str(), 1);
    Restart();
    EXPECT_EQ(Narrow(Service->GetProxyAddress()), Through);
    EXPECT_EQ(Run(Make(ServerUrl("/echo", "localhost"))).Status, EHttpRequestStatus::Succeeded);
    // The proxy was asked for the server's name and port, so the request did go through it.
    EXPECT_EQ(ProxyTargets(), (std::vector<std::string>{"localhost:" + std::to_string(FLoopbackHttps::Port)}));

    // With the variables gone, the setting in the next line is the only source left for the
    // proxy's address.
    unsetenv("all_proxy");
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    Default->ParseTextPlain(*Wide("[HTTP]\nHttpProxyAddress=" + Through + "\n"));
    Restart();
    EXPECT_EQ(Run(Make(ServerUrl("/echo"))).Status, EHttpRequestStatus::Succeeded);
    // One tunnel from before the restart and one from this request.
    EXPECT_EQ(ProxyTargets().size(), 2u);
    // The TLS inside the proxy's tunnel keeps the same floor: a server offering only RSA key exchange is refused.
    Lines();
    EXPECT_EQ(Run(Make(ServerUrl("/echo", "127.0.0.1", FLoopbackHttps::SuiteRsaCbc))).Status,
              EHttpRequestStatus::Failed);
    // The proxy was asked a third time, so the refusal came from the handshake inside the tunnel
    // and not from a failed way to the proxy.
    EXPECT_EQ(ProxyTargets().size(), 3u);
    EXPECT_TRUE(Contains(Lines(), u"TLS handshake with 127.0.0.1 was refused (alert 40, "));
    Proxy.Stop();
}

TEST_F(CurlHttp, RetriesEndToEndFollowRetryAfter)
{
    // The manager's own limit is 5, the request below brings a limit of 3. The server fails twice
    // and then answers, so either limit is enough.
    FHttpRetryManager Retries{TOptionalValue<uint32>(5u), TOptionalValue<double>()};
    THashSet<int32> Codes;
    // Without this code a 503 would count as an ordinary answer and end the request.
    Codes.Add(503);
    THashSet<FInternedName> Verbs;
    FHttpRequestPtr Request = Retries.CreateRequest(TOptionalValue<uint32>(3u), TOptionalValue<double>(), Codes, Verbs,
                                                    TSharedPointer<FAltDomainList>());
    ASSERT_TRUE(Request);
    Request->SetURL(ServerUrl("/failthen?key=retry-e2e&times=2&status=503&retry_after=2"));
    Request->SetVerb(u"GET");
    bool bDone = false;
    FHttpResponsePtr Final;
    // The delegate holds references to locals of this test and is therefore unbound before they
    // go. It must not fire for the 503 answers in between: the first call would set bDone and
    // leave one of them in Final.
    Request->OnProcessRequestComplete().BindLambda(
        [&](FHttpRequestPtr, FHttpResponsePtr Response, bool)
        {
            bDone = true;
            Final = Response;
        });
    ASSERT_TRUE(Request->ProcessRequest());
    TickUntil(
        [&]
        {
            // The manager does its waiting and resending in Update, so it has to be called with
            // each tick.
            Retries.Update();
            return bDone;
        },
        20.0);
    ASSERT_TRUE(bDone);
    ASSERT_TRUE(Final);
    EXPECT_EQ(Final->GetResponseCode(), 200);
    // The server's log: three attempts; each wait is at least the 2 s Retry-After (the jitter lies above it).
    FOutcome Log = Run(Make(ServerUrl("/log")));
    FJsonVariant Root;
    ASSERT_TRUE(FJsonVariant::ParseWideText(Log.Response->GetContentAsString(), Root));
    std::vector<double> Times;
    for (const FJsonVariant& Entry : *Root.GetArray())
    {
        FWideString Path;
        Entry.GetMember(u"path").TryGetString(Path);
        double Time = 0;
        Entry.GetMember(u"time").TryGetDouble(Time);
        // The server's log covers all requests since it started, so the key picks out those of
        // this test.
        if (Path.Contains(u"retry-e2e"))
            Times.push_back(Time);
    }
    // The first attempt and two retries.
    ASSERT_EQ(Times.size(), 3u);
    // Measured with the server's clock between arrivals; 0.01 s of slack is left below the 2 s.
    EXPECT_GE(Times[1] - Times[0], 1.99);
    EXPECT_GE(Times[2] - Times[1], 1.99);
    Request->OnProcessRequestComplete().Unbind();
}

TEST_F(CurlHttp, ACertificateFailureIsNotRetriedAndADroppedRequestIsResentOnlyWhenSafe)
{
    FHttpRetryManager Retries{TOptionalValue<uint32>(5u), TOptionalValue<double>()};
    // Sends one request through the retry manager, without extra response codes or verbs, and
    // returns how many seconds passed until it ended for good. Its delegate refers to a local,
    // hence the Unbind before the return.
    const auto Retried = [&](const FWideString& Url, const char16_t* Verb)
    {
        FHttpRequestPtr Request = Retries.CreateRequest({}, {}, THashSet<int32>(), THashSet<FInternedName>(),
                                                        TSharedPointer<FAltDomainList>());
        Request->SetURL(Url);
        Request->SetVerb(Verb);
        bool bDone = false;
        Request->OnProcessRequestComplete().BindLambda([&](FHttpRequestPtr, FHttpResponsePtr, bool) { bDone = true; });
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_TRUE(Request->ProcessRequest());
        TickUntil(
            [&]
            {
                Retries.Update();
                return bDone;
            },
            20.0);
        EXPECT_TRUE(bDone);
        Request->OnProcessRequestComplete().Unbind();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    };

    // A GET to a server whose chain does not verify, that speaks only TLS 1.0 (with an RSA or an EC key) or only a
    // TLS 1.2 suite the library refuses: one attempt, one line naming the cause, no lock-out. No request ever
    // reaches one of the refused servers.
    const struct
    {
        int Port;
        const char16_t* Cause;
    } Refusals[] = {{FLoopbackHttps::Rogue, u"certificate was refused"},
                    {FLoopbackHttps::Tls1Rsa, u"TLS handshake with 127.0.0.1 was refused"},
                    {FLoopbackHttps::Tls1Ec, u"TLS handshake with 127.0.0.1 was refused"},
                    {FLoopbackHttps::SuiteRsaCbc, u"TLS handshake with 127.0.0.1 was refused"},
                    {FLoopbackHttps::SuiteRsaGcm, u"TLS handshake with 127.0.0.1 was refused"},
                    {FLoopbackHttps::SuiteEcdheCbc, u"TLS handshake with 127.0.0.1 was refused"}};
    for (const auto& Refusal : Refusals)
    {
        SCOPED_TRACE(Refusal.Port);
        // Drops the lines of the previous server, so that the checks below concern this one alone.
        Lines();
        EXPECT_LT(Retried(ServerUrl("/echo", "127.0.0.1", Refusal.Port), u"GET"), 2.0);
        const auto Logged = Lines();
        EXPECT_TRUE(Contains(Logged, Refusal.Cause));
        // These two lines would appear if the manager had put off the request or sent it again, so
        // their absence shows the single attempt.
        EXPECT_FALSE(Contains(Logged, u"Lockout of"));
        EXPECT_FALSE(Contains(Logged, u"Retry 1 on"));
    }
    // The server logs the port a request came in on. None of the refusing ports may appear, which
    // shows that the handshake ended before anything of a request was read.
    FJsonVariant Served;
    ASSERT_TRUE(FJsonVariant::ParseWideText(Run(Make(ServerUrl("/log"))).Response->GetContentAsString(), Served));
    for (const FJsonVariant& Entry : *Served.GetArray())
    {
        double Port = 0;
        Entry.GetMember(u"port").TryGetDouble(Port);
        for (const auto& Refusal : Refusals)
            EXPECT_NE(int(Port), Refusal.Port);
    }

    // The server reads the whole request on a reused connection, then drops it without an answer. libcurl repeats
    // only a GET on a fresh connection; a PUT or POST reaches the server once, also through the retry manager.
    struct FCase
    {
        const char16_t* Verb;
        const char16_t* Key;
        int Sends;
    };
    // Sends is the number of times the server sees the request: the GET arrives twice, on the old
    // connection and once more on a new one.
    const FCase Cases[] = {{u"GET", u"drop-get", 2}, {u"PUT", u"drop-put", 1}, {u"POST", u"drop-post", 1}};
    for (const FCase& Case : Cases)
    {
        // Leaves an open connection behind, which the request below then takes. On a connection
        // that was never used before, libcurl would not repeat the GET either.
        ASSERT_EQ(Run(Make(ServerUrl("/echo"))).Status, EHttpRequestStatus::Succeeded);
        FHttpRequestPtr Request = Make(ServerUrl("/drop?key=" + Narrow(Case.Key)), Case.Verb);
        if (Case.Sends == 1)
            Request->SetContentAsString(u"{}");
        // The GET fails as well, because the server also drops its repetition.
        EXPECT_EQ(Run(Request).Status, EHttpRequestStatus::Failed) << Narrow(Case.Verb);
        EXPECT_EQ(Sends(Case.Key), Case.Sends) << Narrow(Case.Verb);
    }
    Lines();
    // Again leaves a connection to reuse, this time for a request that goes through the retry
    // manager.
    ASSERT_EQ(Run(Make(ServerUrl("/echo"))).Status, EHttpRequestStatus::Succeeded);
    Retried(ServerUrl("/drop?key=drop-retried"), u"PUT");
    EXPECT_EQ(Sends(u"drop-retried"), 1);
    const auto Resend = Lines();
    // The first line gives the reason for not sending again, the second shows that the manager
    // gave up as well.
    EXPECT_TRUE(Contains(Resend, u"the connection was lost after the PUT request was sent; it is not sent again."));
    EXPECT_TRUE(Contains(Resend, u"Retry exhausted on"));
}

// A server's keep-alive time-out closes an idle connection with its TLS close notice and a FIN; libcurl still
// takes that connection for the next request. Nothing of the request reaches the server, so it goes once, on a
// new connection, whatever its verb and body.
TEST_F(CurlHttp, ARequestMeetingAConnectionTheServerClosedWhileIdleGoesOnceOnANewOne)
{
    const TArray<uint8> Bytes = Pattern(5000);
    const std::string File = FLoopbackHttps::Pki.File("idle-upload.bin");
    {
        // The block closes the stream, so the whole file is on disk before a request opens it.
        std::ofstream Out(File, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
    }
    // A host name of its own: this test's connections are the only ones libcurl may reuse for it.
    const char* const Host = "signaling-service-sample.use1.localhost";
    struct FCase
    {
        const char16_t* Verb;
        const char* VerbText;
        bool bStreamed;
    };
    // Covers a body read from a file, one held in memory and a request without any.
    const FCase Cases[] = {{u"PUT", "PUT", true}, {u"POST", "POST", false}, {u"GET", "GET", false}};
    LogHttp.SetVerbosity(EVerbosity::Log);
    for (const FCase& Case : Cases)
    {
        // Read before the connection is made, so its closing is sure to raise the count above this
        // value.
        const int Closed = IdleCloses();
        ASSERT_EQ(Run(Make(ServerUrl("/idleclose?seconds=0.2", Host))).Status, EHttpRequestStatus::Succeeded);
        // Until the server has closed it: a loaded machine may take longer than the 0.2 s asked.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The polls leave out Host and so use another host name; they neither reuse the idle
        // connection nor keep it awake.
        while (IdleCloses() == Closed && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Asks once more, because the loop also ends at its deadline or when a poll went
        // unanswered.
        ASSERT_GT(IdleCloses(), Closed) << "the server never closed the idle connection";
        Lines();
        // A key per verb, so that the sends of one case are not counted for another.
        const std::string Key = std::string("idle-") + Case.VerbText;
        FHttpRequestPtr Request = Make(ServerUrl("/echo?key=" + Key, Host), Case.Verb);
        if (Case.bStreamed)
            ASSERT_TRUE(Request->SetContentAsStreamedFile(Wide(File)));
        else if (Case.Verb != std::u16string_view(u"GET"))
            Request->SetContent(Bytes);
        const FOutcome Outcome = Run(Request);
        const auto Logged = Lines();
        EXPECT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded) << Case.VerbText;
        // The digest covers the whole body, so bytes lost to the closed connection would show even
        // though the request succeeded.
        EXPECT_EQ(EchoedBody(Outcome.Response),
                  Expected(Case.VerbText, Case.Verb == std::u16string_view(u"GET") ? TArray<uint8>() : Bytes))
            << Case.VerbText;
        EXPECT_TRUE(Contains(Logged, u"the server had closed the kept-alive connection before the request was sent"))
            << Case.VerbText;
        // This line belongs to a request whose bytes had gone out before the connection was lost;
        // here none had.
        EXPECT_FALSE(Contains(Logged, u"it is not sent again")) << Case.VerbText;
        // Counts at the server, where a request that was sent twice would show as 2.
        EXPECT_EQ(Sends(*Wide(Key)), 1) << Case.VerbText;
    }
}

TEST_F(CurlHttp, Http2AndKeepAliveWithNginx)
{
    const std::string Dir = FLoopbackHttps::Pki.File("nginx");
    ASSERT_EQ(RunShell(SourceDir() + "/Tests/Servers/start_nginx.sh " + Dir + " " +
                       FLoopbackHttps::Pki.File("server.pem") + " " + FLoopbackHttps::Pki.File("server.key")),
              0);
    // The script leaves the port nginx listens on in this file.
    const int Port = ReadPortFile(Dir + "/nginx.port");
    ASSERT_GT(Port, 0);
    for (int32 Index = 0; Index < 20; ++Index)
    {
        FOutcome Small = Run(Make(ServerUrl("/small.txt", "localhost", Port)));
        ASSERT_EQ(Small.Status, EHttpRequestStatus::Succeeded);
        EXPECT_EQ(Body(Small.Response), u"small");
    }
    FOutcome Large = Run(Make(ServerUrl("/1m.bin", "localhost", Port)));
    ASSERT_EQ(Large.Status, EHttpRequestStatus::Succeeded);
    EXPECT_EQ(Large.Response->GetContent().Num(), 1048576);
    EXPECT_EQ(Large.Response->GetContentLength(), 1048576);
    // A body at the default limit of 8 MiB is taken into memory hinted for large pages: every byte arrives as sent.
    ASSERT_EQ(RunShell("head -c 8388608 /dev/urandom > " + Dir + "/www/8m.bin"), 0);
    FOutcome AtLimit = Run(Make(ServerUrl("/8m.bin", "localhost", Port)));
    ASSERT_EQ(AtLimit.Status, EHttpRequestStatus::Succeeded);
    // The file is random, so the bytes are compared with the file itself and not with a pattern.
    std::ifstream Sent(Dir + "/www/8m.bin", std::ios::binary);
    const std::vector<char> SentBytes((std::istreambuf_iterator<char>(Sent)), std::istreambuf_iterator<char>());
    ASSERT_EQ(SentBytes.size(), 8388608u);
    // Both sizes are settled before memcmp reads that many bytes from each side.
    ASSERT_EQ(AtLimit.Response->GetContent().Num(), 8388608);
    EXPECT_EQ(std::memcmp(AtLimit.Response->GetContent().GetData(), SentBytes.data(), SentBytes.size()), 0);
    FOutcome Busy = Run(Make(ServerUrl("/503", "localhost", Port)));
    ASSERT_EQ(Busy.Status, EHttpRequestStatus::Succeeded);
    EXPECT_EQ(Busy.Response->GetResponseCode(), 503);
    EXPECT_EQ(Text(Busy.Response->GetHeader(u"Retry-After")), u"2");

    // nginx has written its whole log once it has ended, which it says by removing its pid file.
    RunShell("nginx -p " + Dir + " -c " + Dir + "/nginx.conf -s quit 2>/dev/null");
    // The minute bounds the wait if nginx does not end; the count of log lines below would then
    // tell.
    const auto Guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (access((Dir + "/nginx.pid").c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < Guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream In(Dir + "/logs/access.log");
    std::set<std::string> Connections;
    int32 Lines = 0;
    // Four fields per line, separated by blanks. A line counts once all four were read. Within
    // this test the counter hides the fixture's Lines().
    for (std::string Protocol, Connection, Uri, Status; In >> Protocol >> Connection >> Uri >> Status; ++Lines)
    {
        EXPECT_EQ(Protocol, "HTTP/2.0");
        Connections.insert(Connection);
    }
    // 20 small files, the 1 MiB file, the 8 MiB file and the 503.
    EXPECT_EQ(Lines, 23);
    // Every request after the first reused the one connection.
    EXPECT_EQ(Connections.size(), 1u);
}

TEST_F(CurlHttp, A307RewindsAnInMemoryBodyOnceAndOnlyWhenSeekingIsAllowed)
{
    const TArray<uint8> Bytes = Pattern(100000);
    // Each call sends a copy, so Bytes stays whole for the comparison with the echo.
    const auto Post = [&](int32 Redirects)
    {
        FHttpRequestPtr Request = Make(ServerUrl(Redirected(Redirects)), u"POST");
        Request->SetContent(TArray<uint8>(Bytes));
        return Run(Request);
    };
    // Seeking is off unless configured: libcurl cannot send the body again.
    const FOutcome Unseekable = Post(1);
    // The 307 keeps the verb and the body, so the body would have to go out a second time.
    // libcurl's error 65 says that it could not be rewound.
    EXPECT_EQ(Unseekable.Status, EHttpRequestStatus::Failed);
    EXPECT_TRUE(Contains(Lines(), u"request failed, libcurl error: 65 ("));

    AllowSeeking();
    const FOutcome Rewound = Post(1);
    ASSERT_EQ(Rewound.Status, EHttpRequestStatus::Succeeded);
    EXPECT_EQ(Rewound.Response->GetResponseCode(), 200);
    // The echo sits behind the redirect, so what it saw is the second sending: still a POST, and
    // complete from the first byte.
    EXPECT_EQ(EchoedBody(Rewound.Response), Expected("POST", Bytes));
    // The server reads the whole body before it answers, so all of it had gone out once.
    EXPECT_TRUE(Contains(Lines(), u"SeekCallback: Resetting to the beginning. We had uploaded 100000 bytes"));

    // Two redirects need a second rewind, which a body never gets.
    const FOutcome Twice = Post(2);
    EXPECT_EQ(Twice.Status, EHttpRequestStatus::Failed);
    const auto Logged = Lines();
    // The first redirect used up the one rewind, so the same request to go back to offset 0 is now
    // turned down and libcurl ends with error 65.
    EXPECT_TRUE(Contains(Logged, u"SeekCallback: Failed to seek to Offset=0, Origin=0 seek disabled"));
    EXPECT_TRUE(Contains(Logged, u"request failed, libcurl error: 65 ("));
}

TEST_F(CurlHttp, StreamedFileBodiesSendTheWholeFileAndCannotBeRewound)
{
    const TArray<uint8> Bytes = Pattern(3000000);
    const std::string File = FLoopbackHttps::Pki.File("upload.bin");
    {
        // The block closes the stream, so the requests find all 3,000,000 bytes in the file.
        std::ofstream Out(File, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
    }
    const std::pair<const char16_t*, const char*> Verbs[] = {{u"PUT", "PUT"}, {u"POST", "POST"}};
    for (const auto& [Verb, VerbText] : Verbs)
    {
        FHttpRequestPtr Request = Make(ServerUrl("/echo"), Verb);
        ASSERT_TRUE(Request->SetContentAsStreamedFile(Wide(File)));
        // The length is known although GetContent is empty: the file is read while it is sent and
        // not loaded beforehand.
        EXPECT_EQ(Request->GetContentLength(), 3000000);
        EXPECT_EQ(Request->GetContent().Num(), 0);
        const FOutcome Outcome = Run(Request);
        ASSERT_EQ(Outcome.Status, EHttpRequestStatus::Succeeded);
        EXPECT_EQ(EchoedBody(Outcome.Response), Expected(VerbText, Bytes));
    }

    // Seeking allowed or not, a stream has no rewind: a 307 ends the transfer.
    AllowSeeking();
    // Uses the file while it is still whole; the case after it cuts the file short.
    FHttpRequestPtr Redirect = Make(ServerUrl(Redirected(1)), u"POST");
    ASSERT_TRUE(Redirect->SetContentAsStreamedFile(Wide(File)));
    EXPECT_EQ(Run(Redirect).Status, EHttpRequestStatus::Failed);
    auto Logged = Lines();
    EXPECT_TRUE(Contains(Logged, u"request failed, libcurl error: 65 ("));
    // With seeking allowed an in-memory body would log this. For a stream the callback leaves no
    // line at all, so the failure does not come from a rewind that was tried and refused.
    EXPECT_FALSE(Contains(Logged, u"SeekCallback"));

    // A file that shrinks after it was opened: the transfer ends instead of sending stale bytes for the rest.
    FHttpRequestPtr Shrunk = Make(ServerUrl("/echo"), u"PUT");
    ASSERT_TRUE(Shrunk->SetContentAsStreamedFile(Wide(File)));
    // Cut after the file was opened and its length taken: 3,000,000 bytes were promised and 1000
    // are left. Cut earlier, it would just be a shorter file.
    ASSERT_EQ(truncate(File.c_str(), 1000), 0);
    const FOutcome Short = Run(Shrunk);
    EXPECT_EQ(Short.Status, EHttpRequestStatus::Failed);
    EXPECT_TRUE(Contains(Lines(), u"UploadCallback: body unreadable after "));

    // A file that cannot be opened leaves the request without a body.
    FHttpRequestPtr Missing = Make(ServerUrl("/echo"), u"PUT");
    EXPECT_FALSE(Missing->SetContentAsStreamedFile(Wide(File + ".missing")));
    // The failed call leaves a length of 0, so the request can still be sent.
    EXPECT_EQ(Missing->GetContentLength(), 0);
    EXPECT_TRUE(Contains(Lines(), u"FCurlHttpRequest::SetContentAsStreamedFile Failed to open " +
                                      Text(Wide(File + ".missing")) + u" for reading"));
    const FOutcome Empty = Run(Missing);
    ASSERT_EQ(Empty.Status, EHttpRequestStatus::Succeeded);
    // The server saw a PUT with 0 bytes, so nothing of the missing file was announced to it.
    EXPECT_EQ(EchoedBody(Empty.Response), Expected("PUT", TArray<uint8>()));
    std::remove(File.c_str());
}
