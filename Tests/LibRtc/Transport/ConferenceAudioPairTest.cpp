/// \file Two conference connections on one client's threads, each with its own environment: a tone pushed into
/// one side's outgoing channel is heard in the other side's pop, over ICE, DTLS-SRTP and RTP, and its remote track
/// hands the unmixed frames to the incoming channel's callable; and the header extensions and the packet time the
/// answer negotiated are the ones a connection's sender writes.
#include "../Core/RtcCoreTesting.h"
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Transport/RtcpAudioChannel.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/WebRtc/AudioStreams.h"
#include "LibRtc/WebRtc/RtpPacket.h"
#include "RtcpClientTesting.h"
#include "Tests/Support/MediaAddress.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace LibRtc
{
namespace
{
constexpr double PairPi = 3.14159265358979323846;

class ConferenceAudioPair : public TavTest::FRtcCoreLogTest
{
};

// Two environments of one client and a connection on each; the connections go before their environments.
struct FPairPeers
{
    FRtcpPeerConnectionEnvironment Sending;
    FRtcpPeerConnectionEnvironment Hearing;
    std::unique_ptr<RtcTest::FOurPeer> A;
    std::unique_ptr<RtcTest::FOurPeer> B;

    // Fills the pair and tells whether both connections came up. The factories are tested before
    // they are dereferenced, and B's connection is not tried once A's has failed.
    bool Make(FRtcpClient& Client)
    {
        Sending = Client.CreatePeerConnectionEnviroment(false, false, false, false);
        Hearing = Client.CreatePeerConnectionEnviroment(false, false, false, false);
        if (!Sending.PeerConnectionFactory || !Hearing.PeerConnectionFactory)
            return false;
        A = std::make_unique<RtcTest::FOurPeer>(*Sending.PeerConnectionFactory);
        B = std::make_unique<RtcTest::FOurPeer>(*Hearing.PeerConnectionFactory);
        return A->Create() && B->Create();
    }

    // A sends one audio track; the candidates go straight across.
    void WireSendingTrack()
    {
        const auto Track = std::make_shared<LibRtc::FAudioTrack>("local", false);
        // Track is a local captured by reference, so this counts on OnSignaling having run the
        // closure by the time it returns.
        A->OnSignaling([this, &Track] { EXPECT_TRUE(A->Connection->AddTrack(Track, {"s"}).IsOk()); });
        RtcTest::FOurPeer* const ToA = A.get();
        RtcTest::FOurPeer* const ToB = B.get();
        // Each callback holds a bare pointer to the other peer, so both peers must live as long as
        // candidates can still come; the tests close both connections before the pair goes. The
        // callbacks are set before any description is made, since gathering starts from the local
        // description.
        A->SendCandidate = [ToB](const auto& Line, const auto& Mid) { ToB->AddRemoteCandidate(Line, Mid); };
        B->SendCandidate = [ToA](const auto& Line, const auto& Mid) { ToA->AddRemoteCandidate(Line, Mid); };
    }

    // Once the answer is set, Sink takes the place of B's receiving stream for A's sender; then ICE connects.
    bool ListenWith(const std::shared_ptr<LibRtc::FRtpPacketSink>& Sink)
    {
        // Needs WireSendingTrack to have run: the SSRC is that of A's first sender, and the sink
        // is registered under it.
        const uint32_t Ssrc = A->Connection->GetSenders()[0]->ssrc();
        B->OnSignaling([&] { B->Connection->AddRtpSink(Ssrc, Sink); });
        return A->WaitForIce(LibRtc::EIceConnectionState::Connected, 15000);
    }

    // Frames of 10 ms of 440 Hz at 8000 (-15 dBov) through the sending device module at a device's pace, then time
    // for the last packets to arrive.
    void Talk(int Frames)
    {
        // The deadlines are counted from one fixed start, so a late wake-up does not add to the
        // next: frame 99 is due to end 1000 ms after Start however the earlier sleeps went.
        const auto Start = std::chrono::steady_clock::now();
        for (int Index = 0; Index < Frames; ++Index)
        {
            int16 Captured[480];
            // A frame holds 4.4 periods of 440 Hz, so the phase has to go on from the frame
            // before; starting each at zero would put a click every 10 ms and disturb the measured
            // level.
            for (int I = 0; I < 480; ++I)
                Captured[I] = int16(8000 * std::sin(2 * PairPi * 440 * double(Index * 480 + I) / 48000));
            Sending.AudioDeviceModule->DeliverRecordedFrame(FAudioFrame{Captured, 480, 48000, 1});
            std::this_thread::sleep_until(Start + std::chrono::milliseconds(10 * (Index + 1)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
};

TEST_F(ConferenceAudioPair, ToneCrossesBetweenTwoEnvironments)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    const TSharedPointer<FRtcpClient> Client = TavTest::StartRtcpClient();
    ASSERT_TRUE(Client);
    {
        // The scope destroys the streams, channels, connections and environments before the client
        // is uninitialized below.
        FPairPeers Pair;
        ASSERT_TRUE(Pair.Make(*Client));
        FRtcpPeerConnectionEnvironment& Sending = Pair.Sending;
        FRtcpPeerConnectionEnvironment& Hearing = Pair.Hearing;
        RtcTest::FOurPeer& A = *Pair.A;
        RtcTest::FOurPeer& B = *Pair.B;
        // This test adds no track to the connections and builds the streams by hand, so SRTP is
        // turned on explicitly, on both sides and before they connect.
        A.Connection->EnableSrtp();
        B.Connection->EnableSrtp();

        // Nothing negotiates this SSRC: the send stream writes it, and the receive stream and B's
        // sink registration must be given the same value for the packets to arrive.
        constexpr uint32_t Ssrc = 0x5151;
        auto LocalTrack = std::make_shared<LibRtc::FAudioTrack>("local-audio", false);
        auto RemoteTrack = std::make_shared<LibRtc::FAudioTrack>("remote-audio", true);
        const auto& Encoders = Sending.PeerConnectionFactory->GetCoreForLayer()->AudioEncoders;
        LibRtc::FSdpAudioFormat Opus = Encoders->GetSupportedEncoders()[0].Format;
        // The send callback captures this pointer by value, which keeps the connection alive for
        // as long as the stream may hand it packets.
        std::shared_ptr<LibRtc::FPeerConnection> SendingConnection = A.Connection;
        LibRtc::FAudioSendStream SendStream(Ssrc, Encoders->MakeAudioEncoder(111, Opus, {}), LocalTrack,
                                            [SendingConnection](LibRtc::FRtcBytes Packet)
                                            { SendingConnection->SendRtp(std::move(Packet), false); });
        auto ReceiveStream = std::make_shared<LibRtc::FAudioReceiveStream>(Ssrc, RemoteTrack);
        B.Connection->AddRtpSink(Ssrc, ReceiveStream);

        // With no media section, the data channel is what gives the two sides something to connect
        // for. Both declare it alike, as already negotiated.
        A.AddChannel("media", RtcTest::Negotiated(1));
        B.AddChannel("media", RtcTest::Negotiated(1));
        ASSERT_TRUE(RtcTest::ConnectOurs(A, B));
        // An open data channel means that the DTLS handshake is done, and SRTP takes its keys from
        // that handshake. Only then are the streams put on the audio states.
        ASSERT_TRUE(A.Probe("media")->WaitForState(LibRtc::EDataState::Open, 15000));
        ASSERT_TRUE(B.Probe("media")->WaitForState(LibRtc::EDataState::Open, 15000));
        Sending.PeerConnectionFactory->GetAudioState()->AddSendingStream(&SendStream);
        Hearing.PeerConnectionFactory->GetAudioState()->AddReceivingStream(ReceiveStream.get());

        const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing =
            MakeOutgoingRtcpAudioChannel(Client, Sending.AudioDeviceModule, LocalTrack);
        // Atomic because the callable may run on another thread than the test's. It is captured by
        // reference, so it is declared before Incoming and outlives it.
        std::atomic<int> RemoteFrames{0};
        const TSharedPointer<FIncomingRtcpAudioChannel> Incoming = MakeIncomingRtcpAudioChannel(
            Client, Hearing.AudioDeviceModule,
            [&RemoteFrames](const FAudioFrame& Frame)
            {
                if (Frame.Count == 960 && Frame.SampleRate == 48000 && Frame.Channels == 2)
                    RemoteFrames.fetch_add(1);
            },
            MakeShared<FRemoteAudioSink>(RemoteTrack));

        // Two seconds at the pace of a device, a 10 ms frame each way: 440 Hz mono at 16 kHz captured, 48 kHz
        // stereo played.
        std::vector<int16> Played;
        const auto Start = std::chrono::steady_clock::now();
        for (int Index = 0; Index < 200; ++Index)
        {
            // 160 samples are 10 ms at 16 kHz, and the phase is divided by that rate; what is
            // played has 480 samples per channel for the same 10 ms.
            int16 Captured[160];
            for (int I = 0; I < 160; ++I)
                Captured[I] = int16(8000 * std::sin(2 * PairPi * 440 * double(Index * 160 + I) / 16000));
            ASSERT_TRUE(Outgoing->PushFrame(FAudioFrame{Captured, 160, 16000, 1}));
            int16 Frame[960];
            // Holds from the first pass on, before a packet can have crossed: a pop must give a
            // full frame even with nothing received.
            ASSERT_EQ(Incoming->PopFrame({Frame, 960}, {48000, 2}), TOptionalValue<int32>(480));
            Played.insert(Played.end(), Frame, Frame + 960);
            std::this_thread::sleep_until(Start + std::chrono::milliseconds(10 * (Index + 1)));
        }
        // 200 frames of 10 ms make 100 packets at 20 ms each; the bound leaves room for a few at
        // the edges.
        EXPECT_GT(SendStream.GetPacketsSent(), 90u);
        EXPECT_GT(RemoteFrames.load(), 150);
        // 200 * 960 samples are 96000 stereo pairs, so the measurement starts at pair 48000 and
        // takes in the second of the two seconds, past the start-up.
        const size_t From = Played.size() / 2 - 48000;
        EXPECT_EQ(TavTest::StrongestToneHz(Played, From, 400, 480, 5), 440);

        // Muted, the sender goes on with silence.
        Outgoing->ChangeMuteState(true);
        // The channel mutes by way of the track it was made with, the same one the send stream
        // reads.
        EXPECT_FALSE(LocalTrack->enabled());

        // The audio states were given bare pointers, so the streams are taken off while they still
        // exist, and before the connections they send and receive through are closed.
        Sending.PeerConnectionFactory->GetAudioState()->RemoveSendingStream(&SendStream);
        Hearing.PeerConnectionFactory->GetAudioState()->RemoveReceivingStream(ReceiveStream.get());
        A.Close();
        B.Close();
    }
    EXPECT_TRUE(Client->Uninitialize());
}
// What reached the receiver under the answer's extension ids.
struct FPairExtensionSink final : LibRtc::FRtpPacketSink
{
    // Packets arrive on a thread of the connection while the test reads the counters, so both
    // sides take this lock.
    std::mutex Lock;
    int Packets = 0;
    int Stamped = 0;
    std::vector<int> Levels;

    void OnRtpPacket(const LibRtc::FRtpPacket& Packet, int64_t) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        ++Packets;
        const LibRtc::FRtpExtension* Stamp = Packet.FindExtension(7);
        // Counts a packet only if the three-byte send time stands under the answer's id 7 and
        // nothing is left under the offer's id 1; a packet written with both would not count.
        Stamped += Stamp != nullptr && Stamp->Size == 3 && Packet.FindExtension(1) == nullptr;
        // The whole byte is kept, voice bit included. Packets without the extension add nothing,
        // so a list as long as the packet count shows that each one carried it.
        if (const LibRtc::FRtpExtension* Level = Packet.FindExtension(3); Level != nullptr && Level->Size == 1)
            Levels.push_back(Level->Data[0]);
    }
};

TEST_F(ConferenceAudioPair, TheSenderWritesTheExtensionIdsTheAnswerGave)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    const TSharedPointer<FRtcpClient> Client = TavTest::StartRtcpClient();
    ASSERT_TRUE(Client);
    {
        FPairPeers Pair;
        ASSERT_TRUE(Pair.Make(*Client));
        RtcTest::FOurPeer& A = *Pair.A;
        RtcTest::FOurPeer& B = *Pair.B;
        Pair.WireSendingTrack();

        // The offer's ids moved, and a transport-wide feedback extension no one here writes.
        std::string Offer = A.MakeDescription(true);
        // The leading space and the line end make the search match the whole attribute, so id 1
        // cannot match the start of a longer id.
        const std::string AbsSendTime = " http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n";
        const std::string AudioLevel = " urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n";
        const std::string TransportCc =
            " http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n";
        for (const auto& [From, To] :
             {std::pair{"a=extmap:1" + AbsSendTime, "a=extmap:7" + AbsSendTime},
              std::pair{"a=extmap:5" + AudioLevel, "a=extmap:3" + AudioLevel + "a=extmap:2" + TransportCc}})
        {
            const size_t At = Offer.find(From);
            // Must hold before the replace, which throws when given npos.
            ASSERT_NE(At, std::string::npos) << Offer;
            Offer.replace(At, From.size(), To);
        }
        // B sees only the edited text. A made its offer with ids 1 and 5 and can learn of 7 and 3
        // from the answer alone, which is what the packets then prove.
        ASSERT_EQ(B.SetRemote("offer", Offer), "");
        const std::string Answer = B.MakeDescription(false);
        EXPECT_NE(Answer.find("a=extmap:7" + AbsSendTime), std::string::npos) << Answer;
        EXPECT_NE(Answer.find("a=extmap:3" + AudioLevel), std::string::npos) << Answer;
        EXPECT_EQ(Answer.find("transport-wide-cc"), std::string::npos) << Answer;
        ASSERT_EQ(A.SetRemote("answer", Answer), "");
        auto Sink = std::make_shared<FPairExtensionSink>();
        ASSERT_TRUE(Pair.ListenWith(Sink));

        Pair.Talk(100);
        std::lock_guard<std::mutex> Guard(Sink->Lock);
        // 100 frames of 10 ms make about 50 packets of 20 ms; the bound keeps the equalities below
        // from passing on an empty run.
        EXPECT_GT(Sink->Packets, 30);
        EXPECT_EQ(Sink->Stamped, Sink->Packets);
        ASSERT_EQ(int(Sink->Levels.size()), Sink->Packets);
        // Past the encoder's start, each packet says voice at about -15 dBov.
        for (size_t Index = 5; Index < Sink->Levels.size(); ++Index)
        {
            EXPECT_NE(Sink->Levels[Index] & 0x80, 0);
            // The low seven bits are the level in dB below overload. A sine of amplitude 8000 has
            // an RMS of 5657, and 5657 / 32768 is -15.3 dB; the top bit tested above is the voice
            // flag.
            EXPECT_NEAR(Sink->Levels[Index] & 0x7f, 15, 2);
        }
        A.Close();
        B.Close();
    }
    EXPECT_TRUE(Client->Uninitialize());
}
// The RTP timestamps and sequence numbers that reached the receiver, in arrival order.
struct FPairTimestampSink final : LibRtc::FRtpPacketSink
{
    std::mutex Lock;
    // The sequence number is kept beside the timestamp so that only true neighbours are compared.
    std::vector<std::pair<uint16_t, uint32_t>> Packets;

    void OnRtpPacket(const LibRtc::FRtpPacket& Packet, int64_t) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Packets.emplace_back(Packet.SequenceNumber, Packet.Timestamp);
    }
};

TEST_F(ConferenceAudioPair, TheSenderPacketsAtThePacketTimeTheAnswerAsks)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    const TSharedPointer<FRtcpClient> Client = TavTest::StartRtcpClient();
    ASSERT_TRUE(Client);
    // The lines added to the answer's audio section after its rtpmap line; the RTP timestamp step of a packet.
    const std::pair<std::string, uint32_t> Cases[] = {
        {"", 960},
        {"a=ptime:40\r\n", 1920},
        {"a=ptime:60\r\na=maxptime:40\r\n", 1920},
    };
    // The steps are ticks of Opus's 48 kHz RTP clock: 20 ms is 960 and 40 ms is 1920. In the last
    // case ptime asks for 60 ms, but maxptime limits it to 40, hence 1920 again. Each case gets
    // fresh connections on the shared client.
    for (const auto& [Lines, Step] : Cases)
    {
        SCOPED_TRACE(Lines);
        FPairPeers Pair;
        ASSERT_TRUE(Pair.Make(*Client));
        RtcTest::FOurPeer& A = *Pair.A;
        RtcTest::FOurPeer& B = *Pair.B;
        Pair.WireSendingTrack();
        ASSERT_EQ(B.SetRemote("offer", A.MakeDescription(true)), "");
        std::string Answer = B.MakeDescription(false);
        const size_t Rtpmap = Answer.find("a=rtpmap:");
        ASSERT_NE(Rtpmap, std::string::npos) << Answer;
        // The insertion point is just past the line end of the first rtpmap line, which keeps the
        // new attributes inside the audio section; the empty case leaves the answer unchanged.
        Answer.insert(Answer.find("\r\n", Rtpmap) + 2, Lines);
        ASSERT_EQ(A.SetRemote("answer", Answer), "");
        auto Sink = std::make_shared<FPairTimestampSink>();
        ASSERT_TRUE(Pair.ListenWith(Sink));

        Pair.Talk(80);
        {
            std::lock_guard<std::mutex> Guard(Sink->Lock);
            int Steps = 0;
            for (size_t Index = 1; Index < Sink->Packets.size(); ++Index)
            {
                // A lost or reordered packet would show a different step, so such pairs are passed
                // over. The cast keeps the comparison right at the wrap: 0 - 65535 becomes 1 in 16
                // bits.
                if (uint16_t(Sink->Packets[Index].first - Sink->Packets[Index - 1].first) == 1)
                {
                    EXPECT_EQ(Sink->Packets[Index].second - Sink->Packets[Index - 1].second, Step);
                    ++Steps;
                }
            }
            // 800 ms are 38400 ticks, so 40 packets at a step of 960 and 20 at 1920; more than
            // half must have been compared, or the loop could pass without checking anything.
            EXPECT_GT(Steps, int(800 * 48 / Step) / 2);
        }
        A.Close();
        B.Close();
    }
    EXPECT_TRUE(Client->Uninitialize());
}
} // namespace
} // namespace LibRtc
