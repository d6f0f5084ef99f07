/// \file In one process: wss through the SSL module's client context, roots and pins, against npm ws speaking TLS
/// with the run's test PKI (trusted through SSL_CERT_FILE): echo, an untrusted chain, pins that match and pins that
/// do not, a redirect to a pinned host, servers that speak only TLS 1.0 or only a TLS 1.2 suite without forward
/// secrecy, and the local switch that accepts any chain.
#include "Net/Ssl/SslLayer.h"
#include "Net/WebSockets/LwsWebSocketsManager.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Net/WebSockets/WebSocketSwitches.h"
#include "Tests/Net/WebSockets/WebSocketTestSupport.h"
#include "Tests/Support/LoopbackServers.h"

#include <iterator>
#include <string>
#include <vector>

using namespace TavTest;

namespace
{
FTestPki GPki;
FLoopbackPeer GTrusted;
FLoopbackPeer GRogue;
// Trusted leaves behind TLS 1.0 only: an RSA key (RSA key exchange) and the EC key; and RSA leaves behind TLS 1.2
// with one refused suite each: RSA key exchange with CBC and SHA-1, with GCM, and ECDHE with CBC and SHA-1.
FServerProcess GLegacy;
int GTls1Rsa = 0;
int GTls1Ec = 0;
const char* const GRefusedSuites[] = {"AES128-SHA", "AES128-GCM-SHA256", "ECDHE-RSA-AES128-SHA"};
int GSuitePorts[std::size(GRefusedSuites)] = {};
FNetConfig GConfigStore;

class FTlsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(GPki.Make());
        // The SSL module reads its roots from this file when it starts (with the WebSockets module below).
        setenv("SSL_CERT_FILE", GPki.File("trust.pem").c_str(), 1);
        GConfigStore.Install(u"[HTTP]\n");
        const std::string Dir = ScratchDir();
        ASSERT_TRUE(GTrusted.Start(
            {"/usr/bin/node", PeerScript("ws-peer.js"), "--tls", GPki.File("server.pem"), GPki.File("server.key")},
            Dir + "/trusted.port"));
        ASSERT_TRUE(GRogue.Start(
            {"/usr/bin/node", PeerScript("ws-peer.js"), "--tls", GPki.File("rogue.pem"), GPki.File("rogue.key")},
            Dir + "/rogue.port"));
        const std::string Rsa = GPki.File("rsa-server.pem") + "," + GPki.File("rsa-server.key") + ",";
        const std::string Ec = GPki.File("server.pem") + "," + GPki.File("server.key") + ",";
        std::vector<std::string> Legacy = {"/usr/bin/python3", SourceDir() + "/Tests/Servers/https_server.py"};
        std::vector<std::string> Listeners = {Rsa + Dir + "/tls1-rsa.port,tls1", Ec + Dir + "/tls1-ec.port,tls1"};
        for (const char* Suite : GRefusedSuites)
            Listeners.push_back(Rsa + Dir + "/" + Suite + ".port,suite=" + Suite);
        for (const std::string& Listener : Listeners)
        {
            Legacy.push_back("--listen");
            Legacy.push_back(Listener);
        }
        ASSERT_TRUE(GLegacy.Start(Legacy));
        GTls1Rsa = ReadPortFile(Dir + "/tls1-rsa.port");
        GTls1Ec = ReadPortFile(Dir + "/tls1-ec.port");
        ASSERT_GT(GTls1Rsa, 0);
        ASSERT_GT(GTls1Ec, 0);
        for (size_t Index = 0; Index < std::size(GRefusedSuites); ++Index)
        {
            GSuitePorts[Index] = ReadPortFile(Dir + "/" + GRefusedSuites[Index] + ".port");
            ASSERT_GT(GSuitePorts[Index], 0) << GRefusedSuites[Index];
        }
        ASSERT_NE(FWebSocketService::Load(), nullptr);
    }
    void TearDown() override
    {
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"SSL"), false);
        GTrusted.Stop();
        GRogue.Stop();
        GLegacy.Stop();
        GPki.Remove();
    }
};

[[maybe_unused]] ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new FTlsEnvironment);

FWideString Url(const char* Scheme, const char* Host, const FLoopbackPeer& Peer, const std::string& Path)
{
    return Wide(std::string(Scheme) + "://" + Host + ":" + std::to_string(Peer.Port) + Path);
}

struct FOutcome
{
    bool bConnected = false;
    bool bEnded = false;
    bool bError = false;
    std::u16string Reason;
    std::vector<std::u16string> Texts;
};

FWebSocketPtr ConnectTo(const FWideString& Target, FOutcome& Outcome)
{
    FWebSocketPtr Socket = FWebSocketService::GetRunning()->MakeWebSocket(Target, TArray<FWideString>(), {});
    Socket->ConnectedEvent().AddLambda([&Outcome] { Outcome.bConnected = true; });
    Socket->TextReceivedEvent().AddLambda([&Outcome](const FWideString& Got) { Outcome.Texts.push_back(Text(Got)); });
    Socket->ConnectionErrorEvent().AddLambda(
        [&Outcome](const FWideString& Error)
        {
            Outcome.bEnded = Outcome.bError = true;
            Outcome.Reason = Text(Error);
        });
    Socket->ClosedEvent().AddLambda(
        [&Outcome](int32, const FWideString& Reason, bool)
        {
            Outcome.bEnded = true;
            Outcome.Reason = Text(Reason);
        });
    Socket->Connect();
    return Socket;
}

FSslTrustStore& TrustStore()
{
    return *FSslLayer::Get()->GetTrustStore();
}

std::string Narrow(const std::u16string& Text)
{
    return std::string(Text.begin(), Text.end());
}
} // namespace

TEST(WebSocketTls, EchoOverWssThroughOurContext)
{
    ASSERT_TRUE(FWebSocketService::GetRunning()->GetManager()->HasSslContext());
    // The scheme in capitals still means TLS; every name of the certificate is reachable, the one under localhost
    // without the resolver knowing it (loopback's own names are never asked of it).
    for (const char* Host : {"localhost", "127.0.0.1", "signaling-service-sample.use1.localhost"})
    {
        SCOPED_TRACE(Host);
        FOutcome Outcome;
        FWebSocketPtr Socket = ConnectTo(Url("WSS", Host, GTrusted, "/echo"), Outcome);
        ASSERT_TRUE(PumpUntil([&] { return Socket->IsOpen() || Outcome.bEnded; })) << Narrow(Outcome.Reason);
        ASSERT_TRUE(Socket->IsOpen()) << Narrow(Outcome.Reason);
        Socket->SendText(u"over tls \u00e9");
        ASSERT_TRUE(PumpUntil([&] { return !Outcome.Texts.empty(); }));
        EXPECT_EQ(Outcome.Texts[0], u"over tls \u00e9");
        Socket->Close(1000, u"");
        ASSERT_TRUE(PumpUntil([&] { return Outcome.bEnded; }));
        EXPECT_FALSE(Outcome.bError);
        EXPECT_EQ(Outcome.Reason, u"Successfully closed connection to our peer");
    }
}

TEST(WebSocketTls, ChainsAndPinsDecideTheHandshake)
{
    struct FCase
    {
        const char* Name;
        const FLoopbackPeer* Peer;
        const char* Host;
        const char* PinnedDomain; // null: no pins
        const char* PinName;      // key of the test PKI whose digest is pinned
        bool bConnects;
    };
    const FCase Cases[] = {
        {"untrusted chain", &GRogue, "localhost", nullptr, nullptr, false},
        {"untrusted chain by address", &GRogue, "127.0.0.1", nullptr, nullptr, false},
        {"leaf key pinned", &GTrusted, "localhost", "localhost", "leaf", true},
        {"root key pinned", &GTrusted, "localhost", "localhost", "ca", true},
        {"wrong key pinned", &GTrusted, "localhost", "localhost", "other", false},
        {"wrong key pinned for a parent domain", &GTrusted, "localhost", ".localhost", "other", true},
        {"wrong key pinned by address", &GTrusted, "127.0.0.1", "127.0.0.1", "other", false},
        {"another host's pin does not apply", &GTrusted, "127.0.0.1", "localhost", "other", true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        TrustStore().ClearPins();
        if (Case.PinnedDomain)
            TrustStore().SetPins(Wide(Case.PinnedDomain), Wide(GPki.Pins[Case.PinName]));
        FOutcome Outcome;
        FWebSocketPtr Socket = ConnectTo(Url("wss", Case.Host, *Case.Peer, "/echo"), Outcome);
        ASSERT_TRUE(PumpUntil([&] { return Outcome.bConnected || Outcome.bEnded; }));
        if (Case.bConnects)
        {
            EXPECT_TRUE(Outcome.bConnected) << Narrow(Outcome.Reason);
            Socket->Close(1000, u"");
            ASSERT_TRUE(PumpUntil([&] { return Outcome.bEnded; }));
        }
        else
        {
            // One connection error, nothing before it.
            EXPECT_FALSE(Outcome.bConnected);
            EXPECT_TRUE(Outcome.bError);
            EXPECT_FALSE(Outcome.Reason.empty());
            PumpFor(0.1);
            EXPECT_FALSE(Outcome.bConnected);
        }
    }
    TrustStore().ClearPins();
}

TEST(WebSocketTls, AServerBelowTheTlsFloorIsRefusedInTheHandshakeAsAnUntrustedChainIs)
{
    // Every socket of the library (push, lobby, media control, gameplay data) shares this one context, and each
    // owner reads only the error's text: the same text as the untrusted chain's ends the same way.
    std::u16string Untrusted;
    std::vector<int> Ports = {GRogue.Port, GTls1Rsa, GTls1Ec};
    Ports.insert(Ports.end(), std::begin(GSuitePorts), std::end(GSuitePorts));
    for (const int Port : Ports)
    {
        SCOPED_TRACE(Port);
        FOutcome Outcome;
        FWebSocketPtr Socket = ConnectTo(Wide("wss://localhost:" + std::to_string(Port) + "/echo"), Outcome);
        ASSERT_TRUE(PumpUntil([&] { return Outcome.bConnected || Outcome.bEnded; }));
        EXPECT_FALSE(Outcome.bConnected);
        EXPECT_TRUE(Outcome.bError);
        // Refused in the TLS handshake ("connect SSL err ..."), never as an answered upgrade ("HS: ...").
        EXPECT_NE(Outcome.Reason.find(u"SSL err"), std::u16string::npos) << Narrow(Outcome.Reason);
        if (Port == GRogue.Port)
            Untrusted = Outcome.Reason;
        else
            EXPECT_EQ(Outcome.Reason, Untrusted);
    }
}

TEST(WebSocketTls, RedirectIsCheckedAgainstThePinsOfTheHostReached)
{
    // The first host has no pins; the host it sends the client on to is pinned to a key it does not hold.
    const std::string Target = Narrow(Text(Url("wss", "localhost", GTrusted, "/echo")));
    const FWideString Redirect = Url("wss", "127.0.0.1", GTrusted, "/redirect?to=" + Target);
    TrustStore().ClearPins();
    {
        FOutcome Outcome;
        FWebSocketPtr Socket = ConnectTo(Redirect, Outcome);
        ASSERT_TRUE(PumpUntil([&] { return Outcome.bConnected || Outcome.bEnded; }));
        ASSERT_TRUE(Outcome.bConnected) << "the redirect is followed: " << Narrow(Outcome.Reason);
        Socket->Close(1000, u"");
        ASSERT_TRUE(PumpUntil([&] { return Outcome.bEnded; }));
    }
    TrustStore().SetPins(u"localhost", Wide(GPki.Pins["other"]));
    FOutcome Outcome;
    FWebSocketPtr Socket = ConnectTo(Redirect, Outcome);
    ASSERT_TRUE(PumpUntil([&] { return Outcome.bConnected || Outcome.bEnded; }));
    EXPECT_FALSE(Outcome.bConnected);
    EXPECT_TRUE(Outcome.bError);
    TrustStore().ClearPins();
}

TEST(WebSocketTls, LocalSwitchAcceptsAnyChainAndInsecureSchemeStaysRefused)
{
    {
        FOutcome Outcome;
        FWebSocketPtr Socket = ConnectTo(Url("wss+insecure", "localhost", GRogue, "/echo"), Outcome);
        ASSERT_TRUE(PumpUntil([&] { return Outcome.bEnded; }));
        EXPECT_EQ(Outcome.Reason, u"Bad protocol 'wss+insecure'. Use either 'ws', 'wss', or 'wss+insecure'");
    }
    FWebSocketSwitches::bDisableCertValidation.store(true);
    FOutcome Outcome;
    FWebSocketPtr Socket = ConnectTo(Url("wss", "localhost", GRogue, "/echo"), Outcome);
    ASSERT_TRUE(PumpUntil([&] { return Outcome.bConnected || Outcome.bEnded; }));
    FWebSocketSwitches::bDisableCertValidation.store(false);
    EXPECT_TRUE(Outcome.bConnected) << Narrow(Outcome.Reason);
    Socket->Close(1000, u"");
    ASSERT_TRUE(PumpUntil([&] { return Outcome.bEnded; }));
}

// Last: libwebsockets' global TLS clean-up at the module's stop leaves OpenSSL usable; a new context talks wss again.
TEST(WebSocketTls, WssAfterTheModuleRestarts)
{
    ASSERT_TRUE(FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false));
    ASSERT_NE(FWebSocketService::Load(), nullptr);
    FOutcome Outcome;
    FWebSocketPtr Socket = ConnectTo(Url("wss", "localhost", GTrusted, "/echo"), Outcome);
    ASSERT_TRUE(PumpUntil([&] { return Socket->IsOpen() || Outcome.bEnded; }));
    ASSERT_TRUE(Socket->IsOpen()) << Narrow(Outcome.Reason);
    Socket->SendText(u"again");
    ASSERT_TRUE(PumpUntil([&] { return !Outcome.Texts.empty(); }));
    Socket->Close(1000, u"");
    ASSERT_TRUE(PumpUntil([&] { return Outcome.bEnded; }));
}
