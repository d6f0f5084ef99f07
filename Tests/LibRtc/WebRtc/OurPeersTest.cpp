/// \file Our connections with each other: calls out of order and bad descriptions give errors (later, never inside
/// the call), two pairs at once never mix, candidates follow the description they belong to, an answer that reaches
/// the offerer late still connects, and a factory destroyed under live connections cleans up.
#include "LibRtc/WebRtc/SctpTransport.h"
#include "RtcTestPeers.h"

using namespace RtcTest;

namespace
{
// A well-formed offer whose data section the test edits.
std::string ForeignOffer(const std::string& Fingerprint = "a=fingerprint:sha-256 "
                                                          "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:"
                                                          "4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9\r\n",
                         const std::string& Ice = "a=ice-ufrag:Fk9r\r\na=ice-pwd:hAhx3c9ZQ3xbm3CmNxnZ8m\r\n")
{
    return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 1\r\n"
           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n" +
           Ice + Fingerprint + "a=setup:actpass\r\na=sctp-port:5000\r\n";
}
// Two of ours on factories of their own, each with the negotiated channel "RO".
struct FTwoOfOurs
{
    FPeerConnectionFactory Left{LoopbackOptions()};
    FPeerConnectionFactory Right{LoopbackOptions()};
    FOurPeer A{Left};
    FOurPeer B{Right};

    bool Start()
    {
        if (!Left.Start() || !Right.Start())
            return false;
        for (FOurPeer* Peer : {&A, &B})
        {
            if (!Peer->Create())
                return false;
            Peer->AddChannel("RO", Negotiated(1));
        }
        return true;
    }
};
} // namespace

TEST(RtcApi, OutOfOrderCallsAndBadDescriptionsGiveErrorsLater)
{
    FPeerConnectionFactory Factory(LoopbackOptions());
    ASSERT_TRUE(Factory.Start());
    FOurPeer Peer(Factory);
    ASSERT_TRUE(Peer.Create());

    // An answer before any offer, a candidate before any remote description: refused, and never inside the call.
    std::string Error;
    EXPECT_TRUE(Peer.MakeDescription(false, &Error).empty());
    EXPECT_FALSE(Error.empty());
    std::atomic<int> Done{0};
    FRtcError CandidateError;
    Peer.OnSignaling(
        [&]
        {
            FSdpParseError ParseError;
            Peer.Connection->AddIceCandidate(
                CreateIceCandidate("0", 0, "candidate:1 1 UDP 1 127.0.0.1 9 typ host", &ParseError),
                [&](FRtcError Result)
                {
                    CandidateError = Result;
                    Done = 1;
                });
            EXPECT_EQ(Done.load(), 0);
        });
    Peer.OnSignaling([] {});
    EXPECT_EQ(Done.load(), 1);
    EXPECT_EQ(CandidateError.GetType(), ERtcErrorType::InvalidState);

    // Remote descriptions that cannot be trusted or used.
    struct FCase
    {
        const char* Name;
        std::string Sdp;
    };
    const FCase Cases[] = {
        {"no fingerprint", ForeignOffer("")},
        {"sha-1 only",
         ForeignOffer("a=fingerprint:sha-1 0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D\r\n")},
        {
            "no ice credentials",
            ForeignOffer(),
        },
    };
    EXPECT_NE(Peer.SetRemote("offer", ForeignOffer("")), "");
    EXPECT_NE(Peer.SetRemote("offer", Cases[1].Sdp), "");
    EXPECT_NE(
        Peer.SetRemote("offer", ForeignOffer(Cases[0].Sdp.substr(0, 0) +
                                                 "a=fingerprint:sha-256 0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:"
                                                 "E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9\r\n",
                                             "")),
        "");
    EXPECT_NE(Peer.SetRemote("answer", ForeignOffer()), "");
    EXPECT_EQ(Peer.Connection->GetSignalingState(), ESignalingState::Stable);

    // A good offer with an audio section: the answer takes the data section and rejects the audio one.
    ASSERT_EQ(Peer.SetRemote("offer", ForeignOffer()), "");
    EXPECT_EQ(Peer.Connection->GetSignalingState(), ESignalingState::HaveRemoteOffer);
    const std::string Answer = Peer.MakeDescription(false);
    ASSERT_FALSE(Answer.empty());
    EXPECT_NE(Answer.find("m=audio 0 UDP/TLS/RTP/SAVPF 111\r\n"), std::string::npos);
    EXPECT_NE(Answer.find("a=mid:1\r\n"), std::string::npos);
    EXPECT_NE(Answer.find("a=setup:active\r\n"), std::string::npos);
    EXPECT_NE(Answer.find("a=group:BUNDLE 1\r\n"), std::string::npos);
    EXPECT_EQ(Answer.find("hAhx3c9ZQ3xbm3CmNxnZ8m"), std::string::npos);

    // Channel settings that cannot be honoured.
    Peer.OnSignaling(
        [&]
        {
            FDataChannelInit NoId;
            NoId.bNegotiated = true;
            EXPECT_EQ(Peer.Connection->CreateDataChannelOrError("a", &NoId).GetError().GetType(),
                      ERtcErrorType::InvalidParameter);
            FDataChannelInit Both;
            Both.MaxRetransmits = 1;
            Both.MaxPacketLifeTime = 1;
            EXPECT_EQ(Peer.Connection->CreateDataChannelOrError("b", &Both).GetError().GetType(),
                      ERtcErrorType::InvalidParameter);
            FDataChannelInit Far = Negotiated(5000);
            EXPECT_EQ(Peer.Connection->CreateDataChannelOrError("c", &Far).GetError().GetType(),
                      ERtcErrorType::InvalidRange);
            FDataChannelInit Same = Negotiated(7);
            EXPECT_TRUE(Peer.Connection->CreateDataChannelOrError("d", &Same).IsOk());
            EXPECT_FALSE(Peer.Connection->CreateDataChannelOrError("e", &Same).IsOk());
            EXPECT_FALSE(Peer.Connection->CreateDataChannelOrError(std::string(2000, 'x'), nullptr).IsOk());
        });

    // After Close every call is refused.
    Peer.OnSignaling([&] { Peer.Connection->Close(); });
    Peer.OnSignaling(
        [&]
        {
            EXPECT_EQ(Peer.Connection->CreateDataChannelOrError("f", nullptr).GetError().GetType(),
                      ERtcErrorType::InvalidState);
            EXPECT_EQ(Peer.Connection->GetSignalingState(), ESignalingState::Closed);
        });
    EXPECT_TRUE(Peer.MakeDescription(true, &Error).empty());
}

TEST(RtcApi, TwoPairsAtOnceNeverMix)
{
    FPeerConnectionFactory Left(LoopbackOptions());
    FPeerConnectionFactory Right(LoopbackOptions());
    ASSERT_TRUE(Left.Start());
    ASSERT_TRUE(Right.Start());
    FOurPeer A1(Left), B1(Right), A2(Left), B2(Right);
    for (FOurPeer* Peer : {&A1, &B1, &A2, &B2})
    {
        ASSERT_TRUE(Peer->Create());
        Peer->AddChannel("RO", Negotiated(1));
    }
    std::thread Second([&] { EXPECT_TRUE(ConnectOurs(A2, B2)); });
    EXPECT_TRUE(ConnectOurs(A1, B1));
    Second.join();
    for (FOurPeer* Peer : {&A1, &B1, &A2, &B2})
        ASSERT_TRUE(Peer->Probe("RO")->WaitForState(EDataState::Open, 15000));
    // Each pair sends its own numbers at the same time; each side gets only its partner's.
    constexpr int Count = 200;
    auto Blast = [&](FOurPeer& Peer, uint32_t Base)
    {
        Peer.OnSignaling(
            [&]
            {
                for (int Index = 0; Index < Count; ++Index)
                    Peer.Probe("RO")->Channel->Send(NumberedMessage(600, Base + uint32_t(Index)));
            });
    };
    std::thread T1([&] { Blast(A1, 1000); });
    std::thread T2([&] { Blast(A2, 2000); });
    Blast(B1, 3000);
    Blast(B2, 4000);
    T1.join();
    T2.join();
    struct FExpect
    {
        FOurPeer* Peer;
        uint32_t Base;
    };
    for (const FExpect& Expect : {FExpect{&B1, 1000}, FExpect{&B2, 2000}, FExpect{&A1, 3000}, FExpect{&A2, 4000}})
    {
        auto Probe = Expect.Peer->Probe("RO");
        ASSERT_TRUE(Probe->WaitForCount(Count, 15000));
        const auto Seqs = Probe->TakeSeqs();
        ASSERT_EQ(Seqs.size(), size_t(Count));
        for (int Index = 0; Index < Count; ++Index)
            ASSERT_EQ(Seqs[size_t(Index)], Expect.Base + uint32_t(Index));
    }
    EXPECT_EQ(GetSctpAssociationCount(), 4);
}

// Candidates go out after the description that carries their credentials: none before the set of the first offer
// or answer completes, nor, after an ICE restart, before the set of the restart's offer or answer (the peer would
// take them into the old generation and drop them when it restarts).
TEST(RtcApi, CandidatesFollowTheDescriptionTheyBelongTo)
{
    FTwoOfOurs Two;
    ASSERT_TRUE(Two.Start());
    FOurPeer& A = Two.A;
    FOurPeer& B = Two.B;
    A.SendCandidate = [&B](const std::string& Line, const std::string& Mid) { B.AddRemoteCandidate(Line, Mid); };
    B.SendCandidate = [&A](const std::string& Line, const std::string& Mid) { A.AddRemoteCandidate(Line, Mid); };
    // Each round: A offers, B answers; what each had signalled when its set completed.
    auto Exchange = [&](size_t& AtOffer, size_t& AtAnswer)
    {
        const std::string Offer = A.MakeDescription(true, nullptr, &AtOffer);
        ASSERT_FALSE(Offer.empty());
        ASSERT_EQ(B.SetRemote("offer", Offer), "");
        const std::string Answer = B.MakeDescription(false, nullptr, &AtAnswer);
        ASSERT_FALSE(Answer.empty());
        ASSERT_EQ(A.SetRemote("answer", Answer), "");
    };
    size_t AtOffer = 99, AtAnswer = 99;
    Exchange(AtOffer, AtAnswer);
    EXPECT_EQ(AtOffer, 0u);
    EXPECT_EQ(AtAnswer, 0u);
    for (FOurPeer* Peer : {&A, &B})
        ASSERT_TRUE(Peer->Probe("RO")->WaitForState(EDataState::Open, 15000));

    const size_t BeforeA = A.SignalledCandidates().size();
    const size_t BeforeB = B.SignalledCandidates().size();
    ASSERT_GT(BeforeA, 0u);
    A.OnSignaling([&] { A.Connection->RestartIce(); });
    Exchange(AtOffer, AtAnswer);
    EXPECT_EQ(AtOffer, BeforeA);
    EXPECT_EQ(AtAnswer, BeforeB);
    // The new generation's candidates do go out, and the channel carries on.
    ASSERT_TRUE(A.WaitUntil([&] { return A.Signalled.size() > BeforeA; }, 10000));
    ASSERT_TRUE(B.WaitUntil([&] { return B.Signalled.size() > BeforeB; }, 10000));
    A.OnSignaling([&] { A.Probe("RO")->Channel->Send(NumberedMessage(100, 1)); });
    EXPECT_TRUE(B.Probe("RO")->WaitForCount(1, 10000));
}

// An answer that reaches the offerer late, as over a slow or loaded signalling path: the answerer's checks are
// answered at once, but only the offerer nominates, once it has the answer. The answerer waits for that, within the
// connection's own limits, instead of failing 5 s after its checks went quiet.
TEST(RtcApi, AnAnswerThatReachesTheOffererLateStillConnects)
{
    // Made before the peers, so that it outlives them: B's sender reaches it until B closes.
    std::mutex HeldLock;
    bool bDeliver = false;
    std::vector<std::pair<std::string, std::string>> Held;
    FTwoOfOurs Two;
    ASSERT_TRUE(Two.Start());
    FOurPeer& A = Two.A;
    FOurPeer& B = Two.B;
    A.SendCandidate = [&B](const std::string& Line, const std::string& Mid) { B.AddRemoteCandidate(Line, Mid); };
    B.SendCandidate = [&](const std::string& Line, const std::string& Mid)
    {
        std::lock_guard<std::mutex> Guard(HeldLock);
        if (bDeliver)
            A.AddRemoteCandidate(Line, Mid);
        else
            Held.emplace_back(Line, Mid);
    };
    const std::string Offer = A.MakeDescription(true);
    ASSERT_FALSE(Offer.empty());
    ASSERT_EQ(B.SetRemote("offer", Offer), "");
    const std::string Answer = B.MakeDescription(false);
    ASSERT_FALSE(Answer.empty());
    // B's checks reach A and are answered while the answer is on its way.
    std::this_thread::sleep_for(std::chrono::seconds(9));
    ASSERT_EQ(A.SetRemote("answer", Answer), "");
    {
        std::lock_guard<std::mutex> Guard(HeldLock);
        bDeliver = true;
        for (const auto& [Line, Mid] : Held)
            A.AddRemoteCandidate(Line, Mid);
    }
    for (FOurPeer* Peer : {&A, &B})
        EXPECT_TRUE(Peer->Probe("RO")->WaitForState(EDataState::Open, 15000));
    for (FOurPeer* Peer : {&A, &B})
    {
        const std::vector<EIceConnectionState> History = Peer->IceHistory();
        EXPECT_EQ(std::count(History.begin(), History.end(), EIceConnectionState::Failed), 0);
    }
}

TEST(RtcApi, FactoryDestroyedWithLiveConnectionsCleansUp)
{
    std::shared_ptr<FChannelProbe> Kept;
    std::vector<std::shared_ptr<FPeerConnection>> Outliving;
    {
        FPeerConnectionFactory Left(LoopbackOptions());
        FPeerConnectionFactory Right(LoopbackOptions());
        ASSERT_TRUE(Left.Start());
        ASSERT_TRUE(Right.Start());
        FOurPeer A(Left), B(Right);
        ASSERT_TRUE(A.Create());
        ASSERT_TRUE(B.Create());
        Kept = A.AddChannel("RO", Negotiated(1));
        B.AddChannel("RO", Negotiated(1));
        ASSERT_TRUE(ConnectOurs(A, B));
        ASSERT_TRUE(Kept->WaitForState(EDataState::Open, 15000));
        EXPECT_EQ(GetSctpAssociationCount(), 2);
        // The connections are still open when their factories go, and are kept past that.
        Outliving = {A.Connection, B.Connection};
        A.Connection.reset();
        B.Connection.reset();
    }
    EXPECT_EQ(GetSctpAssociationCount(), 0);
    EXPECT_FALSE(IsSctpRunning());
    // What outlived the factory refuses quietly.
    EXPECT_FALSE(Kept->Channel->Send(NumberedMessage(10, 0)));
    for (auto& Connection : Outliving)
        Connection->Close();
    Outliving.clear();
    Kept.reset();
}
