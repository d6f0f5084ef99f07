/// \file Relays through coturn on loopback: relay-only on one side and on both, with our pair and with
/// node-datachannel in both roles; refused credentials; the port range; relay-only after an ICE restart, also on a
/// pair that started with no TURN server.
#include "RtcTestPeers.h"
#include "RtcTurnServer.h"

#include "LibRtc/WebRtc/RtcProcessHooks.h"
#include "Net/Sockets/SocketLayer.h"
#include "Support/LoopbackSocket.h"

using namespace RtcTest;

namespace
{
// Runs real peer connections over loopback against one coturn server that the fixture starts once
// and shares among its tests. A test builds a configuration with RelayConfiguration, brings up
// either two of our peers (FOurPair) or one of ours with a node-datachannel peer, and then checks
// with ExpectRelayed that traffic leaves through a port of the server's range. PingPong proves
// that the data channel still carries messages. The restart tests renegotiate by hand, offer first
// and answer second, and compare event counts taken before the restart. The port range tests at
// the end use neither the fixture nor the server.
class TurnRelay : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the fixture's tests share one server and
    // its relay port range.
    static void SetUpTestSuite()
    {
        // Names go through the socket layer: it must be loaded before the layer's threads look for it.
        FSocketLayer::Get();
        Turn = new FTurnServer();
        ASSERT_TRUE(Turn->Start()) << "coturn did not start (scripts/install-deps.sh installs it)";
    }
    static void TearDownTestSuite()
    {
        // The server is deleted here instead of being left to static destruction. The pointer is
        // then cleared, so a repeated run of the suite starts from null and makes a new server.
        delete Turn;
        Turn = nullptr;
    }

    // The TURN server is listed whatever the policy is, so Policy alone decides whether host
    // candidates may be used next to the relay. ValidSeconds goes into the credentials, which are
    // made anew on each call; the default is one hour.
    static FRtcConfiguration RelayConfiguration(EIceTransportPolicy Policy, long long ValidSeconds = 3600)
    {
        FRtcConfiguration Configuration;
        Configuration.IceServers.push_back(TurnServerOf(*Turn, Turn->Credentials(ValidSeconds)));
        Configuration.IceTransportPolicy = Policy;
        return Configuration;
    }

    // The side's selected pair is relayed through our coturn, and it signalled no host candidate.
    static void ExpectRelayed(FOurPeer& Peer, const char* Side)
    {
        // Looks through the pair events seen so far, not just the latest, because a pair can
        // already be selected before this is called. A failed ASSERT leaves this helper only; the
        // calling test goes on.
        ASSERT_TRUE(Peer.WaitUntil(
            [&]
            {
                for (const FCandidatePairChangeEvent& Event : Peer.Pairs)
                {
                    if (Event.Local.Type == EIceCandidateType::Relay)
                        return true;
                }
                return false;
            },
            15000))
            << Side;
        const FRtcConnectionCounters Counters = Peer.Counters();
        ASSERT_TRUE(Counters.bHasSelectedPair) << Side;
        EXPECT_EQ(Counters.SelectedLocal.Type, EIceCandidateType::Relay) << Side;
        EXPECT_STREQ(Counters.SelectedLocal.Address.c_str(), "127.0.0.1") << Side;
        EXPECT_GE(Counters.SelectedLocal.Port, Turn->RelayMin) << Side;
        EXPECT_LE(Counters.SelectedLocal.Port, Turn->RelayMax) << Side;
        // The counter covers host candidates only. The loop after it goes through the signalled
        // candidates themselves and so also catches a server-reflexive one, which a relay-only
        // side must not reveal either.
        EXPECT_EQ(Counters.LocalCandidatesSignalled[size_t(EIceCandidateType::Host)], 0u) << Side;
        for (const FIceCandidateFields& Candidate : Peer.SignalledCandidates())
            EXPECT_EQ(Candidate.Type, EIceCandidateType::Relay) << Side;
    }

    // Sends one message in one direction, from From to To, and waits until it arrives. Nothing is
    // sent back, so the tests call it twice with the peers swapped to cover both directions. A
    // missing channel or a refused send gives false.
    static bool PingPong(FOurPeer& From, FOurPeer& To)
    {
        auto Sender = From.Probe("RO");
        auto Receiver = To.Probe("RO");
        if (!Sender || !Receiver)
            return false;
        // The count is taken before sending, so messages from an earlier call are not mistaken for
        // this one. With 3 messages already received, the wait is for a count of 4.
        const size_t Before = Receiver->Count();
        bool bSent = false;
        // The send runs through OnSignaling and its result is read on the next line, so this
        // depends on the lambda having finished by the time OnSignaling returns.
        From.OnSignaling([&] { bSent = Sender->Channel->Send(NumberedMessage(1200, 7)); });
        return bSent && Receiver->WaitForCount(Before + 1, 10000);
    }

    static FTurnServer* Turn;
};
FTurnServer* TurnRelay::Turn = nullptr;

// Every line the layer logs, libnice's debug output included.
class FAllLines final : public FRtcLogSink
{
public:
    // Log lines can arrive from other threads than the test's, hence the lock. The text is a view,
    // so it is copied into a string that outlives the call. The severity is not looked at: the
    // threshold is given to AddLogSink.
    void OnLogMessage(std::string_view Text, ERtcSeverity) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Lines.emplace_back(Text);
    }
    // Returns a copy and leaves the stored lines in place, so a second call gives the same lines
    // again plus newer ones.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Lines;
    }

private:
    std::mutex Lock;
    std::vector<std::string> Lines;
};

// Two of our peers, each with its own factory. The factories are declared before the peers, so the
// peers are destroyed first, while the factories they were built on still exist.
struct FOurPair
{
    FPeerConnectionFactory FactoryA{LoopbackOptions()};
    FPeerConnectionFactory FactoryB{LoopbackOptions()};
    FOurPeer A{FactoryA};
    FOurPeer B{FactoryB};

    // Stops with false at the first step that fails. The channels are added before ConnectOurs, so
    // the first negotiation already covers data. Both sides use id 1 because a negotiated channel
    // is not announced in-band: the two ends find each other by the id alone.
    bool Start(const FRtcConfiguration& ConfigA, const FRtcConfiguration& ConfigB)
    {
        if (!FactoryA.Start() || !FactoryB.Start() || !A.Create(ConfigA) || !B.Create(ConfigB))
            return false;
        A.AddChannel("RO", Negotiated(1));
        B.AddChannel("RO", Negotiated(1));
        return ConnectOurs(A, B) && A.Probe("RO")->WaitForState(EDataState::Open, 15000) &&
               B.Probe("RO")->WaitForState(EDataState::Open, 15000);
    }
};
} // namespace

TEST_F(TurnRelay, RelayOnlyOnOneSideThenBothWithOurPair)
{
    {
        // The sink is declared outside the pair's scope and removed after the pair is gone, so the
        // lines logged during teardown are searched for credentials as well.
        FAllLines Log;
        AddLogSink(&Log, ERtcSeverity::Verbose);
        const FRtcConfiguration Relay = RelayConfiguration(EIceTransportPolicy::Relay);
        {
            FOurPair Pair;
            // The other side gets an empty configuration: it has no TURN server and may use its
            // host candidates, so the relay sits on the offerer's side alone.
            ASSERT_TRUE(Pair.Start(Relay, FRtcConfiguration()));
            ExpectRelayed(Pair.A, "relay-only offerer");
            EXPECT_TRUE(PingPong(Pair.A, Pair.B));
            EXPECT_TRUE(PingPong(Pair.B, Pair.A));
            // The figures follow from the two PingPong calls: A sent one message of 1200 bytes and
            // received one, so the channel shows 1 sent, 1200 bytes sent and 1 received. The
            // packet and timeout figures depend on timing, so they are only checked against
            // bounds.
            const FRtcConnectionCounters Counters = Pair.A.Counters();
            EXPECT_GT(Counters.PacketsSent, 0u);
            EXPECT_GT(Counters.BytesReceived, 0u);
            EXPECT_EQ(Counters.DtlsState, EDtlsTransportState::Connected);
            EXPECT_GE(Counters.SctpRtoMs, 200u);
            EXPECT_LE(Counters.SctpRtoMs, 3000u);
            ASSERT_EQ(Counters.Channels.size(), 1u);
            EXPECT_STREQ(Counters.Channels[0].Label.c_str(), "RO");
            EXPECT_EQ(Counters.Channels[0].MessagesSent, 1u);
            EXPECT_EQ(Counters.Channels[0].BytesSent, 1200u);
            EXPECT_EQ(Counters.Channels[0].MessagesReceived, 1u);
        }
        RemoveLogSink(&Log);
        // The credentials reach the server only: no log line carries them.
        const std::vector<std::string> Lines = Log.Take();
        // An empty log would let the search below pass without having looked at anything.
        EXPECT_FALSE(Lines.empty());
        const std::string User = Relay.IceServers[0].Username.c_str();
        const std::string Password = Relay.IceServers[0].Password.c_str();
        for (const std::string& Line : Lines)
        {
            EXPECT_EQ(Line.find(Password), std::string::npos) << Line;
            EXPECT_EQ(Line.find(User), std::string::npos) << Line;
        }
    }
    {
        FOurPair Pair;
        // Now neither side may use a host candidate, so the traffic passes through two relay
        // allocations, and the two calls to RelayConfiguration give each side its own credentials.
        ASSERT_TRUE(
            Pair.Start(RelayConfiguration(EIceTransportPolicy::Relay), RelayConfiguration(EIceTransportPolicy::Relay)));
        ExpectRelayed(Pair.A, "offerer");
        ExpectRelayed(Pair.B, "answerer");
        EXPECT_TRUE(PingPong(Pair.A, Pair.B));
        EXPECT_TRUE(PingPong(Pair.B, Pair.A));
    }
}

TEST_F(TurnRelay, RelayOverTcpToTheServer)
{
    FRtcConfiguration Tcp = RelayConfiguration(EIceTransportPolicy::Relay);
    // Replaces the first URL and keeps the credentials. The transport parameter concerns the leg
    // between the client and the TURN server, so the checks on the relayed candidate stay the same
    // as over UDP.
    Tcp.IceServers[0].Urls[0] = ToRtcString(Turn->Url() + "?transport=tcp");
    FOurPair Pair;
    ASSERT_TRUE(Pair.Start(Tcp, FRtcConfiguration()));
    ExpectRelayed(Pair.A, "relay over TCP");
    EXPECT_TRUE(PingPong(Pair.A, Pair.B));
    EXPECT_TRUE(PingPong(Pair.B, Pair.A));
}

TEST_F(TurnRelay, RelayOnlyBothSidesWithNodeDatachannelInBothRoles)
{
    // The offerer and answerer take different paths through negotiation, so the whole exchange
    // runs once for each role with a fresh pair.
    for (bool bNodeOffers : {true, false})
    {
        SCOPED_TRACE(bNodeOffers ? "node-datachannel offers" : "we offer");
        FForeignPair Pair;
        FJson Create;
        // NodeServers supplies ready JSON, so it goes in through Raw and not Set. The peer gets
        // credentials of its own, separate from those in our configuration.
        Create.Set("op", "create").Set("relay", true).Raw("iceServers", Turn->NodeServers(Turn->Credentials(3600)));
        ASSERT_TRUE(Pair.Start(Create, RelayConfiguration(EIceTransportPolicy::Relay)));
        Pair.AddNegotiatedChannels();
        ASSERT_TRUE(Pair.Negotiate(bNodeOffers));
        ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
        ExpectRelayed(Pair.Ours, "ours");
        // The peer signalled relay candidates only. (On loopback its library answers our relay from its own
        // socket, so the remote end of our pair is peer-reflexive: coturn's permissions are per address.)
        const std::vector<std::string> Lines = Pair.Node.CandidateLines();
        ASSERT_FALSE(Lines.empty());
        for (const std::string& Line : Lines)
            EXPECT_NE(Line.find(" typ relay"), std::string::npos) << Line;
        // Messages both ways over the two relays.
        Pair.Node.Send(FJson().Set("op", "echo").Set("label", "RO"));
        // The peer reads its commands in order: once it answers this, it echoes.
        Pair.Node.Send(FJson().Set("op", "stats").Set("label", "RO"));
        ASSERT_TRUE(Pair.Node.WaitForEvent("stats", "RO", 5000));
        auto RO = Pair.Ours.Probe("RO");
        Pair.Ours.OnSignaling(
            [&]
            {
                for (uint32_t Seq = 0; Seq < 20; ++Seq)
                    RO->Channel->Send(NumberedMessage(1200, Seq));
            });
        // What we count here are our own messages echoed back, so 20 arrivals prove both
        // directions. The wait must succeed before the sequence numbers are indexed from 0 to 19
        // below, and matching values show that the order was kept.
        ASSERT_TRUE(RO->WaitForCount(20, 10000));
        const std::vector<uint32_t> Seqs = RO->TakeSeqs();
        for (uint32_t Seq = 0; Seq < 20; ++Seq)
            EXPECT_EQ(Seqs[Seq], Seq);
    }
}

TEST_F(TurnRelay, RefusedCredentialsGive401ThenFailed)
{
    FPeerConnectionFactory Factory(LoopbackOptions());
    ASSERT_TRUE(Factory.Start());
    FOurPeer Peer(Factory);
    FRtcConfiguration Configuration = RelayConfiguration(EIceTransportPolicy::Relay);
    Configuration.IceServers[0].Password = "not-the-password";
    ASSERT_TRUE(Peer.Create(Configuration));
    Peer.AddChannel("RO", Negotiated(1));
    // Making the offer starts gathering, and gathering is what contacts the server. No second peer
    // is needed to see the refusal, but the channel must exist first so that the offer has
    // something to connect.
    ASSERT_FALSE(Peer.MakeDescription(true).empty());
    ASSERT_TRUE(Peer.WaitUntil([&] { return !Peer.Errors.empty(); }, 15000));
    const FIceCandidateErrorEvent Error = Peer.CandidateErrors().front();
    EXPECT_EQ(Error.ErrorCode, 401);
    // The event names the configured URL, so an application with several servers can tell which
    // one refused it.
    EXPECT_STREQ(Error.Url.c_str(), Turn->Url().c_str());
    EXPECT_STREQ(Error.Address.c_str(), "127.0.0.1");
    EXPECT_GT(Error.Port, 0);
    // Relay-only with no allocation leaves no local candidate to check, so the connection has to
    // report Failed even though no remote description was ever set. The empty candidate list then
    // shows that no host candidate was signalled as a fallback.
    EXPECT_TRUE(Peer.WaitForIce(EIceConnectionState::Failed, 15000));
    EXPECT_TRUE(Peer.SignalledCandidates().empty());
}

TEST_F(TurnRelay, SwitchingToRelayOnlyThenRestartingIceMovesThePairToTheRelay)
{
    FOurPair Pair;
    const FRtcConfiguration Both = RelayConfiguration(EIceTransportPolicy::All);
    ASSERT_TRUE(Pair.Start(Both, Both));
    ASSERT_TRUE(Pair.A.WaitUntil([&] { return !Pair.A.Pairs.empty(); }, 10000));
    // With policy All both kinds of candidate are available, and the direct host pair is preferred
    // to the relay. This is the starting point that the restart must change.
    EXPECT_EQ(Pair.A.PairEvents().back().Local.Type, EIceCandidateType::Host);
    const size_t PairsBefore = Pair.A.PairEvents().size();

    FRtcConfiguration RelayOnly = Both;
    RelayOnly.IceTransportPolicy = EIceTransportPolicy::Relay;
    // The first negotiation may already have raised this counter, so the wait below looks for an
    // increase over this value and not for a nonzero one.
    const int RenegotiationsBefore = Pair.A.RenegotiationNeeded.load();
    FRtcError Result;
    Pair.A.OnSignaling(
        [&]
        {
            // The new policy is set before the restart and within the same task, so the gathering
            // that the restart leads to already runs under relay-only.
            Result = Pair.A.Connection->SetConfiguration(RelayOnly);
            Pair.A.Connection->RestartIce();
        });
    ASSERT_TRUE(Result.IsOk()) << Result.GetMessage();
    ASSERT_TRUE(Pair.A.WaitUntil([&] { return Pair.A.RenegotiationNeeded.load() > RenegotiationsBefore; }, 5000));
    const std::string Offer = Pair.A.MakeDescription(true);
    ASSERT_FALSE(Offer.empty());
    // SetRemote gives an empty string on success, so comparing with one makes a failure print its
    // error text.
    ASSERT_EQ(Pair.B.SetRemote("offer", Offer), "");
    const std::string Answer = Pair.B.MakeDescription(false);
    ASSERT_EQ(Pair.A.SetRemote("answer", Answer), "");
    // Both conditions are needed: the event must be newer than those counted before the restart,
    // and the latest selection must be the relay, not a pair selected on the way there.
    ASSERT_TRUE(Pair.A.WaitUntil(
        [&] { return Pair.A.Pairs.size() > PairsBefore && Pair.A.Pairs.back().Local.Type == EIceCandidateType::Relay; },
        15000));
    const FCandidatePairChangeEvent Event = Pair.A.PairEvents().back();
    EXPECT_STREQ(Event.Local.Address.c_str(), "127.0.0.1");
    EXPECT_GE(Event.LastDataReceivedMs, 0);
    EXPECT_FALSE(Event.Reason.empty());
    EXPECT_TRUE(PingPong(Pair.A, Pair.B));
    EXPECT_TRUE(PingPong(Pair.B, Pair.A));
    for (EIceConnectionState State : Pair.A.IceHistory())
        EXPECT_NE(State, EIceConnectionState::Failed);
}

// A pair that connected directly, with no TURN server at first: relay-only with a TURN server, set on both sides
// just before the restart, gathers relayed candidates in the restart, moves both sides to the relay and keeps
// the channel (the same DTLS and SCTP association) open throughout.
TEST_F(TurnRelay, RelayOnlyConfigurationGivenAfterADirectStartIsGatheredInTheRestart)
{
    FOurPair Pair;
    ASSERT_TRUE(Pair.Start(FRtcConfiguration(), FRtcConfiguration()));
    ASSERT_TRUE(Pair.A.WaitUntil([&] { return !Pair.A.Pairs.empty(); }, 10000));
    EXPECT_EQ(Pair.A.PairEvents().back().Local.Type, EIceCandidateType::Host);
    EXPECT_TRUE(PingPong(Pair.A, Pair.B));
    const size_t PairsA = Pair.A.PairEvents().size();
    const size_t PairsB = Pair.B.PairEvents().size();

    const FRtcConfiguration RelayOnly = RelayConfiguration(EIceTransportPolicy::Relay);
    // B's configuration must be in place before it handles the offer, because its answer gathers
    // with it. Only A calls RestartIce; B follows when it sees the new ICE credentials in A's
    // offer.
    for (FOurPeer* Side : {&Pair.A, &Pair.B})
    {
        FRtcError Result;
        Side->OnSignaling(
            [&]
            {
                Result = Side->Connection->SetConfiguration(RelayOnly);
                if (Side == &Pair.A)
                    Side->Connection->RestartIce();
            });
        ASSERT_TRUE(Result.IsOk()) << Result.GetMessage();
    }
    const std::string Offer = Pair.A.MakeDescription(true);
    ASSERT_FALSE(Offer.empty());
    ASSERT_EQ(Pair.B.SetRemote("offer", Offer), "");
    ASSERT_EQ(Pair.A.SetRemote("answer", Pair.B.MakeDescription(false)), "");
    // Each side is paired with its own earlier event count, since the two may have seen different
    // numbers of pair changes before the restart.
    for (auto Side : {std::make_pair(&Pair.A, PairsA), std::make_pair(&Pair.B, PairsB)})
    {
        FOurPeer& Peer = *Side.first;
        ASSERT_TRUE(Peer.WaitUntil(
            [&] { return Peer.Pairs.size() > Side.second && Peer.Pairs.back().Local.Type == EIceCandidateType::Relay; },
            20000));
        const FRtcConnectionCounters Counters = Peer.Counters();
        EXPECT_EQ(Counters.SelectedLocal.Type, EIceCandidateType::Relay);
        EXPECT_GE(Counters.SelectedLocal.Port, Turn->RelayMin);
        EXPECT_LE(Counters.SelectedLocal.Port, Turn->RelayMax);
        EXPECT_GT(Counters.LocalCandidatesSignalled[size_t(EIceCandidateType::Relay)], 0u);
        EXPECT_EQ(Counters.DtlsState, EDtlsTransportState::Connected);
        for (EIceConnectionState State : Peer.IceHistory())
            EXPECT_NE(State, EIceConnectionState::Failed);
        // With a timeout of 0 this looks at the state once and does not wait, so the expected
        // outcome, a channel that is not closed, costs no time.
        EXPECT_FALSE(Peer.Probe("RO")->WaitForState(EDataState::Closed, 0));
    }
    EXPECT_TRUE(PingPong(Pair.A, Pair.B));
    EXPECT_TRUE(PingPong(Pair.B, Pair.A));
}

TEST_F(TurnRelay, RestartingIceDuringABurstLosesAndRepeatsNothing)
{
    FOurPair Pair;
    ASSERT_TRUE(Pair.Start(FRtcConfiguration(), FRtcConfiguration()));
    auto Sender = Pair.A.Probe("RO");
    auto Receiver = Pair.B.Probe("RO");
    std::thread Burst(
        [&]
        {
            for (uint32_t Seq = 0; Seq < 1000; ++Seq)
            {
                // Each message is a separate signalling task, which lets the restart and the two
                // descriptions run between sends. One task with the whole loop would keep them
                // apart.
                Pair.A.OnSignaling([&] { Sender->Channel->Send(NumberedMessage(1200, Seq)); });
                // Pauses after messages 0, 100, 200 and so on up to 900, ten times 20 ms, so the
                // burst lasts at least 200 ms and overlaps the renegotiation.
                if (Seq % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    Pair.A.OnSignaling([&] { Pair.A.Connection->RestartIce(); });
    const std::string Offer = Pair.A.MakeDescription(true);
    ASSERT_EQ(Pair.B.SetRemote("offer", Offer), "");
    ASSERT_EQ(Pair.A.SetRemote("answer", Pair.B.MakeDescription(false)), "");
    Burst.join();
    ASSERT_TRUE(Receiver->WaitForCount(1000, 20000)) << Receiver->Count();
    const std::vector<uint32_t> Seqs = Receiver->TakeSeqs();
    // The wait is satisfied by 1000 or more arrivals, so the exact size is checked too: a repeated
    // message would make it larger. The loop then finds any gap or change of order.
    ASSERT_EQ(Seqs.size(), 1000u);
    for (uint32_t Seq = 0; Seq < 1000; ++Seq)
        ASSERT_EQ(Seqs[Seq], Seq);
    for (EIceConnectionState State : Pair.A.IceHistory())
        EXPECT_NE(State, EIceConnectionState::Failed);
}

TEST(RtcPortRange, HostCandidatesStayInTheRange)
{
    struct FCase
    {
        uint16_t Min;
        uint16_t Max;
    };
    // Covers a range of ten ports, a range of a single port, a minimum of 0 with a maximum set,
    // and no range. For the last two, Min is 0 and the port is left unchecked; only the candidate
    // type counts.
    for (const FCase& Case : {FCase{50500, 50509}, FCase{50500, 50500}, FCase{0, 50509}, FCase{0, 0}})
    {
        SCOPED_TRACE(std::to_string(Case.Min) + "-" + std::to_string(Case.Max));
        FPeerConnectionFactory Factory(LoopbackOptions());
        ASSERT_TRUE(Factory.Start());
        FOurPeer Peer(Factory);
        ASSERT_TRUE(Peer.Create(FRtcConfiguration(), FPortAllocatorSettings{Case.Min, Case.Max}));
        Peer.AddChannel("RO", Negotiated(1));
        ASSERT_FALSE(Peer.MakeDescription(true).empty());
        // Waits for the end of gathering, so that the list read next holds every candidate and not
        // just the first ones.
        ASSERT_TRUE(Peer.WaitUntil([&] { return Peer.bGatheringComplete; }, 10000));
        const std::vector<FIceCandidateFields> Candidates = Peer.SignalledCandidates();
        ASSERT_FALSE(Candidates.empty());
        for (const FIceCandidateFields& Candidate : Candidates)
        {
            EXPECT_EQ(Candidate.Type, EIceCandidateType::Host);
            if (Case.Min != 0)
            {
                EXPECT_GE(Candidate.Port, Case.Min);
                EXPECT_LE(Candidate.Port, Case.Max);
            }
        }
    }
}

// A range whose every port is taken gathers nothing: the connection fails at once, with one Warning naming the
// range, instead of checking forever in silence.
TEST(RtcPortRange, ARangeWhosePortsAreTakenFailsTheConnectionWithOneWarning)
{
    // Keeps a UDP port bound until the end of the test. A range from that port to itself therefore
    // has nothing left to bind.
    const TavTest::FLoopbackSocket Taken(SOCK_DGRAM);
    ASSERT_NE(Taken.Port, 0);
    const uint16_t Port = Taken.Port;

    FAllLines Log;
    AddLogSink(&Log, ERtcSeverity::Warning);
    FPeerConnectionFactory Factory(LoopbackOptions());
    ASSERT_TRUE(Factory.Start());
    FOurPeer Peer(Factory);
    ASSERT_TRUE(Peer.Create(FRtcConfiguration(), FPortAllocatorSettings{Port, Port}));
    Peer.AddChannel("RO", Negotiated(1));
    ASSERT_FALSE(Peer.MakeDescription(true).empty());
    EXPECT_TRUE(Peer.WaitForIce(EIceConnectionState::Failed, 10000));
    RemoveLogSink(&Log);
    EXPECT_TRUE(Peer.SignalledCandidates().empty());
    const std::string Said =
        "FPeerTransport: no port of the range " + std::to_string(Port) + "-" + std::to_string(Port) + " could be bound";
    int Warnings = 0;
    // Each comparison adds 0 or 1, so this counts the lines with the full message, range included.
    // Other warnings do not disturb the count, while a repeat for every attempt would make it
    // larger than 1.
    for (const std::string& Line : Log.Take())
        Warnings += Line.find(Said) != std::string::npos;
    EXPECT_EQ(Warnings, 1);
}
