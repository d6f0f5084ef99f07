/// \file What a connection is configured with: ICE server URLs of every shape, refused servers and certificate
/// changes, certificates of a chosen lifetime from the generator, and the network manager's allow list.
#include "RtcTestPeers.h"

#include "LibRtc/WebRtc/CertificateGenerator.h"
#include "LibRtc/WebRtc/IceServerUrl.h"
#include "Net/Sockets/SocketLayer.h"
#include "RtcRefusingResolver.h"

#include <ctime>

using namespace RtcTest;

// Runs each URL through the parser and compares every parsed field. The table fixes the defaults:
// port 3478 for stun and turn, 5349 for stuns, UDP for the plain schemes and TLS for the secure
// ones.
TEST(IceServerUrl, Shapes)
{
    struct FCase
    {
        const char* Url;
        bool bOk;
        EIceServerScheme Scheme;
        const char* Host;
        uint16_t Port;
        // Compared only when bOk is true, like the other parsed fields; in refused rows these are
        // fillers.
        EIceServerTransport Transport;
    };
    using S = EIceServerScheme;
    using T = EIceServerTransport;
    // The scheme is matched without regard to case, and brackets around an IPv6 host are dropped
    // from the result. A transport parameter is accepted only on turn and turns, where turns with
    // tcp becomes TLS and turns with udp is refused. Ports must be plain digits from 1 to 65535,
    // so 0, 65536 and 12a all fail.
    const FCase Cases[] = {
        {"stun:stun.example.org", true, S::Stun, "stun.example.org", 3478, T::Udp},
        {"STUN:stun.example.org:19302", true, S::Stun, "stun.example.org", 19302, T::Udp},
        {"stuns:stun.example.org", true, S::Stuns, "stun.example.org", 5349, T::Tls},
        {"turn:127.0.0.1:3478?transport=udp", true, S::Turn, "127.0.0.1", 3478, T::Udp},
        {"turn:relay.example.org?transport=tcp", true, S::Turn, "relay.example.org", 3478, T::Tcp},
        {"turns:relay.example.org:443?transport=tcp", true, S::Turns, "relay.example.org", 443, T::Tls},
        {"turn:[2001:db8::1]:3479", true, S::Turn, "2001:db8::1", 3479, T::Udp},
        {"turn:[::1]", true, S::Turn, "::1", 3478, T::Udp},
        {"stun:", false, S::Stun, "", 0, T::Udp},
        {"stun::3478", false, S::Stun, "", 0, T::Udp},
        {"stun:host:", false, S::Stun, "", 0, T::Udp},
        {"stun:host:0", false, S::Stun, "", 0, T::Udp},
        {"stun:host:65536", false, S::Stun, "", 0, T::Udp},
        {"stun:host:12a", false, S::Stun, "", 0, T::Udp},
        {"stun:host:123456", false, S::Stun, "", 0, T::Udp},
        {"http:host:80", false, S::Stun, "", 0, T::Udp},
        {"host:3478", false, S::Stun, "", 0, T::Udp},
        {"noscheme", false, S::Stun, "", 0, T::Udp},
        {"turn:host?transport=sctp", false, S::Stun, "", 0, T::Udp},
        {"turn:host?foo=bar", false, S::Stun, "", 0, T::Udp},
        {"stun:host?transport=udp", false, S::Stun, "", 0, T::Udp},
        {"turns:host?transport=udp", false, S::Stun, "", 0, T::Udp},
        {"turn:user:pass@host", false, S::Stun, "", 0, T::Udp},
        {"turn://host:3478", false, S::Stun, "", 0, T::Udp},
        {"turn:[::1", false, S::Stun, "", 0, T::Udp},
        {"turn:[::1]x", false, S::Stun, "", 0, T::Udp},
        {"turn:[zz::1]:3478", false, S::Stun, "", 0, T::Udp},
        {"turn:ho st", false, S::Stun, "", 0, T::Udp},
    };
    for (const FCase& Case : Cases)
    {
        // Fresh objects for each row, so a reason or field left by an earlier URL cannot satisfy
        // the checks.
        FIceServerUrl Url;
        FRtcString Why;
        ASSERT_EQ(ParseIceServerUrl(Case.Url, Url, Why), Case.bOk) << Case.Url << " " << Why.c_str();
        if (!Case.bOk)
        {
            // A refusal has to explain itself; the wording is left open.
            EXPECT_FALSE(Why.empty()) << Case.Url;
            continue;
        }
        EXPECT_EQ(Url.Scheme, Case.Scheme) << Case.Url;
        EXPECT_STREQ(Url.Host.c_str(), Case.Host) << Case.Url;
        EXPECT_EQ(Url.Port, Case.Port) << Case.Url;
        EXPECT_EQ(Url.Transport, Case.Transport) << Case.Url;
    }
    // The temporaries live until the end of the full expression, so both references stay valid
    // throughout the call.
    EXPECT_FALSE(
        ParseIceServerUrl(std::string(2000, 'a'), *std::make_unique<FIceServerUrl>(), *std::make_unique<FRtcString>()));
}

// Covers both ways a configuration gets in: at creation, where any bad server refuses the whole
// connection, and through SetConfiguration on a live one, where the certificate is fixed as well.
TEST(IceServerUrl, MalformedServersAndCertificateChangesAreRefused)
{
    FPeerConnectionFactory Factory(LoopbackOptions());
    ASSERT_TRUE(Factory.Start());
    FOurPeer Peer(Factory);
    struct FCase
    {
        const char* Url;
        const char* User;
        const char* Password;
    };
    // In order: no host, an unknown transport despite good credentials, turn without any
    // credentials, turn without a password, and a scheme that is not ICE. Turn needs both user and
    // password, while stun needs neither.
    const FCase Bad[] = {{"stun:", "", ""},
                         {"turn:host?transport=sctp", "u", "p"},
                         {"turn:host", "", ""},
                         {"turn:host", "user", ""},
                         {"ftp:host", "", ""}};
    for (const FCase& Case : Bad)
    {
        // Built anew for each case, so that exactly one bad server is present each time.
        FRtcConfiguration Configuration;
        FRtcIceServer Server;
        Server.Urls.push_back(Case.Url);
        Server.Username = Case.User;
        Server.Password = Case.Password;
        Configuration.IceServers.push_back(Server);
        auto Made = Factory.CreatePeerConnectionOrError(Configuration, &Peer);
        ASSERT_FALSE(Made.IsOk()) << Case.Url;
        EXPECT_EQ(Made.GetError().GetType(), ERtcErrorType::InvalidParameter) << Case.Url;
    }
    FRtcConfiguration NoUrls;
    // A server entry without a single URL is refused too, not skipped.
    NoUrls.IceServers.emplace_back();
    EXPECT_FALSE(Factory.CreatePeerConnectionOrError(NoUrls, &Peer).IsOk());

    // The same factory and observer must still be usable after the refused attempts.
    ASSERT_TRUE(Peer.Create());
    Peer.OnSignaling(
        [&]
        {
            // Starts from the live configuration, so it already carries the connection's
            // certificate and only the fields edited below differ.
            FRtcConfiguration Changed = Peer.Connection->GetConfiguration();
            // Servers, credentials and the policy may change; a malformed server or another certificate may not.
            FRtcIceServer Stun;
            Stun.Urls.push_back("stun:127.0.0.1:3478");
            Changed.IceServers.push_back(Stun);
            Changed.IceTransportPolicy = EIceTransportPolicy::Relay;
            EXPECT_TRUE(Peer.Connection->SetConfiguration(Changed).IsOk());
            EXPECT_EQ(Peer.Connection->GetConfiguration().IceTransportPolicy, EIceTransportPolicy::Relay);
            FRtcConfiguration Malformed = Changed;
            // One broken URL in an otherwise accepted configuration: port 99999 is above 65535.
            // The error is InvalidParameter because the value itself is bad.
            Malformed.IceServers[0].Urls[0] = "stun:host:99999";
            EXPECT_EQ(Peer.Connection->SetConfiguration(Malformed).GetType(), ERtcErrorType::InvalidParameter);
            FRtcConfiguration OtherCertificate = Changed;
            // A newly generated certificate is valid but not the one in use, so the error is
            // InvalidModification and not InvalidParameter.
            OtherCertificate.Certificate = FRtcCertificate::Generate();
            EXPECT_EQ(Peer.Connection->SetConfiguration(OtherCertificate).GetType(),
                      ERtcErrorType::InvalidModification);
            // The same certificate, or none, is no change.
            EXPECT_TRUE(Peer.Connection->SetConfiguration(Peer.Connection->GetConfiguration()).IsOk());
            // Null means that no certificate is asked for, and the connection keeps the one it
            // has.
            Changed.Certificate = nullptr;
            EXPECT_TRUE(Peer.Connection->SetConfiguration(Changed).IsOk());
        });
}

// One server that fails to resolve must not stop the others or the host candidates. Each failure
// is reported through the observer, and gathering still completes.
TEST(IceServerUrl, UnresolvableServersGiveCandidateErrorsAndGatheringGoesOn)
{
    // The cast is unchecked, so this test relies on the Winsock layer being the one installed.
    auto& Layer = static_cast<FWinSockSocketLayer&>(*FSocketLayer::Get());
    // Declared before the factory, so it is destroyed after it and outlives any lookup the
    // factory's connections start.
    FRefusingResolver Refusing;
    // Has to be in place before the offer is made, since gathering starts from it and would
    // otherwise ask the real resolver.
    Layer.SetResolverForTesting(&Refusing);
    FPeerConnectionFactory Factory(LoopbackOptions());
    ASSERT_TRUE(Factory.Start());
    FOurPeer Peer(Factory);
    FRtcConfiguration Configuration;
    FRtcIceServer Stun, Turn, Stuns;
    Stun.Urls.push_back("stun:stun.example.invalid:3478");
    Turn.Urls.push_back("turn:relay.example.invalid");
    Turn.Username = "user";
    Turn.Password = "secret";
    Stuns.Urls.push_back("stuns:stun.example.invalid");
    Configuration.IceServers = {Stun, Turn, Stuns};
    ASSERT_TRUE(Peer.Create(Configuration));
    // Gives the offer a data section; without any section there would be no transport to gather
    // candidates for.
    Peer.AddChannel("RO", Negotiated(1));
    ASSERT_FALSE(Peer.MakeDescription(true).empty());
    // Waiting for completion as well as for two errors lets the exact count below catch a third
    // one.
    ASSERT_TRUE(Peer.WaitUntil([&] { return Peer.Errors.size() >= 2 && Peer.bGatheringComplete; }, 10000));
    // The socket layer is shared and outlives this test, so it must not keep a pointer to the
    // local resolver.
    Layer.SetResolverForTesting(nullptr);
    const std::vector<FIceCandidateErrorEvent> Errors = Peer.CandidateErrors();
    ASSERT_EQ(Errors.size(), 2u) << "stuns: is skipped, not an error";
    // The errors come in the order the servers were configured, and each names the URL as it was
    // given, without a default port added.
    EXPECT_STREQ(Errors[0].Url.c_str(), "stun:stun.example.invalid:3478");
    EXPECT_STREQ(Errors[1].Url.c_str(), "turn:relay.example.invalid");
    // 701 is the code WebRTC defines for a server that could not be reached.
    for (const FIceCandidateErrorEvent& Error : Errors)
        EXPECT_EQ(Error.ErrorCode, 701);
    // Host candidates are gathered all the same.
    EXPECT_FALSE(Peer.SignalledCandidates().empty());
}

TEST(RtcCertificates, GeneratorHonoursTheLifetimeAndAConnectionUsesItsCertificate)
{
    FPeerConnectionFactory Factory(LoopbackOptions());
    ASSERT_TRUE(Factory.Start());
    auto Generator = std::make_shared<FCertificateGenerator>(Factory);
    struct FAsk
    {
        TOptionalValue<uint64_t> LifetimeMs;
        int64_t ExpectedSeconds;
    };
    // No lifetime gives 30 days, 2592000 s. Milliseconds are rounded up to whole seconds: 10800000
    // gives 10800 and 1500 gives 2, so a short lifetime never shrinks below what was asked.
    for (const FAsk& Ask : {FAsk{{}, 30ll * 24 * 3600}, FAsk{10800000, 10800}, FAsk{1500, 2}})
    {
        std::mutex Lock;
        std::condition_variable Done;
        std::shared_ptr<FRtcCertificate> Made;
        bool bDone = false;
        bool bOnSignaling = false;
        // Taken before the request. The certificate may be made just after the clock moves to the
        // next second, which the tolerance of 1 s below allows for.
        const int64_t Before = int64_t(time(nullptr));
        Generator->GenerateCertificateAsync(FRtcKeyParams(), Ask.LifetimeMs,
                                            [&](std::shared_ptr<FRtcCertificate> C)
                                            {
                                                std::lock_guard<std::mutex> Guard(Lock);
                                                // Recorded inside the callback, because only there
                                                // is the calling thread the one to check.
                                                bOnSignaling = Factory.GetSignalingThread().IsCurrent();
                                                Made = std::move(C);
                                                bDone = true;
                                                // Notified while the lock is held, so the waiting
                                                // test cannot go on and destroy Done before this
                                                // call has returned.
                                                Done.notify_all();
                                            });
        std::unique_lock<std::mutex> Guard(Lock);
        // The predicate covers a callback that ran before the wait began, whose notification would
        // otherwise be missed.
        ASSERT_TRUE(Done.wait_for(Guard, std::chrono::seconds(10), [&] { return bDone; }));
        ASSERT_TRUE(Made);
        EXPECT_TRUE(bOnSignaling);
        EXPECT_NEAR(double(Made->GetExpiresUnixSeconds()), double(Before + Ask.ExpectedSeconds), 1.0);
    }
    FRtcKeyParams Rsa;
    Rsa.Type = ERtcKeyType::Rsa;
    // An unsupported key type gives a null certificate, not one of another type.
    EXPECT_EQ(FCertificateGenerator::GenerateCertificate(Rsa, {}), nullptr);

    // A connection made with the generator offers its certificate's fingerprint.
    FOurPeer Peer(Factory);
    // The certificate is left out of the configuration, so the connection has to obtain one from
    // the generator.
    FPeerConnectionDependencies Dependencies;
    Dependencies.Observer = &Peer;
    Dependencies.CertificateGenerator = Generator;
    auto Made = Factory.CreatePeerConnectionOrError(FRtcConfiguration(), std::move(Dependencies));
    ASSERT_TRUE(Made.IsOk()) << Made.GetError().GetMessage();
    // The connection was made directly by the factory, so the peer is handed it here; its helpers
    // below work through this member.
    Peer.Connection = Made.MoveValue();
    std::shared_ptr<FRtcCertificate> Certificate;
    // Certificate is read right after this call, so the step depends on OnSignaling returning only
    // once the lambda has run.
    Peer.OnSignaling([&] { Certificate = Peer.Connection->GetConfiguration().Certificate; });
    ASSERT_TRUE(Certificate);
    // The expected time is computed after the certificate was made, so it can run ahead by the
    // time creation took; hence the wider tolerance of 2 s.
    EXPECT_NEAR(double(Certificate->GetExpiresUnixSeconds()), double(time(nullptr) + 30ll * 24 * 3600), 2.0);
    const std::string Offer = Peer.MakeDescription(true);
    // The other side checks the DTLS certificate against this fingerprint, so an offer naming
    // another one could not connect.
    EXPECT_NE(Offer.find(Certificate->GetFingerprint().c_str()), std::string::npos);
}

TEST(RtcNetworkManager, AllowListAndLoopback)
{
    // Everything but loopback and link-local when nothing is listed.
    FNetworkManager Any;
    for (const FRtcNetwork& Network : Any.GetNetworks())
    {
        EXPECT_FALSE(Network.bLoopback) << Network.Address.c_str();
        // Searching backwards from position 0 can only match at the start, so a result of 0 means
        // the address has that prefix. The prefixes are the IPv4 and IPv6 link-local ranges.
        EXPECT_NE(Network.Address.rfind("169.254.", 0), 0u);
        EXPECT_NE(Network.Address.rfind("fe80:", 0), 0u);
    }
    FNetworkManager Listed(TRtcVector<FRtcString>{"127.0.0.1", "192.0.2.99"});
    const TRtcVector<FRtcNetwork> Networks = Listed.GetNetworks();
    ASSERT_EQ(Networks.size(), 1u);
    EXPECT_STREQ(Networks[0].Address.c_str(), "127.0.0.1");
    EXPECT_TRUE(Networks[0].bLoopback);
    // The networks could be read above without starting; started is a state of its own that only
    // StartUpdating and StopUpdating change here.
    EXPECT_FALSE(Listed.IsStarted());
    Listed.StartUpdating();
    EXPECT_TRUE(Listed.IsStarted());
    Listed.StopUpdating();
    EXPECT_FALSE(Listed.IsStarted());

    FPeerConnectionFactory Factory(LoopbackOptions());
    // Constructing the factory leaves its manager idle; it is Start that sets it going.
    EXPECT_FALSE(Factory.GetNetworkManager()->IsStarted());
    ASSERT_TRUE(Factory.Start());
    EXPECT_TRUE(Factory.GetNetworkManager()->IsStarted());
}
