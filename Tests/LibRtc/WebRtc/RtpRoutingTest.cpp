/// \file RTP over the transport: the router's drops by kind, and a tone sent over DTLS-SRTP between our two peers
/// through the loss and jitter seam, reaching the receiver's jitter buffer by its SSRC.
#include "LibRtc/WebRtc/AudioJitterBuffer.h"
#include "LibRtc/WebRtc/RtpRouter.h"
#include "RtcTestPeers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace LibRtc;

namespace
{
constexpr double RoutingPi = 3.14159265358979323846;

// The two key sets mirror each other: what one side holds as local, the other holds as remote, so
// what RoutingKeys(true) protects opens under RoutingKeys(false). Byte 3 of LocalKey, for example,
// is 3 for the first side and 103 for the second, and RemoteKey has them the other way round.
// Giving both routers the same flag would break authentication.
FDtlsSrtpKeys RoutingKeys(bool bFirst)
{
    FDtlsSrtpKeys Keys;
    Keys.Suite = ESrtpSuite::AeadAes128Gcm;
    Keys.KeySize = SrtpMasterKeyBytes(Keys.Suite);
    Keys.SaltSize = SrtpMasterSaltBytes(Keys.Suite);
    for (size_t I = 0; I < Keys.KeySize; ++I)
    {
        Keys.LocalKey[I] = uint8_t(bFirst ? I : 100 + I);
        Keys.RemoteKey[I] = uint8_t(bFirst ? 100 + I : I);
    }
    for (size_t I = 0; I < Keys.SaltSize; ++I)
    {
        Keys.LocalSalt[I] = uint8_t(bFirst ? 7 * I : 50 + I);
        Keys.RemoteSalt[I] = uint8_t(bFirst ? 50 + I : 7 * I);
    }
    return Keys;
}

size_t RoutingPacket(uint32_t Ssrc, uint16_t Sequence, uint8_t* Out, size_t Capacity)
{
    const uint8_t Payload[20] = {0xf8, 1, 2, 3};
    FRtpHeaderFields Fields;
    Fields.PayloadType = 111;
    Fields.SequenceNumber = Sequence;
    // 960 ticks are 20 ms at 48 kHz, so sequence 2 carries timestamp 1920.
    Fields.Timestamp = uint32_t(Sequence) * 960;
    Fields.Ssrc = Ssrc;
    return WriteRtpPacket(Fields, Payload, sizeof(Payload), Out, Capacity);
}

// Keeps sequence numbers in order of delivery. There is no lock: the test drives HandleIncoming
// from its own thread and reads the results right after the call.
class FRoutingCounter final : public FRtpPacketSink
{
public:
    void OnRtpPacket(const FRtpPacket& Packet, int64_t) override { Sequences.push_back(Packet.SequenceNumber); }
    void OnRtcpPacket(const uint8_t*, size_t) override { ++Rtcp; }
    std::vector<uint16_t> Sequences;
    int Rtcp = 0;
};

// Received packets into a jitter buffer, as a receiving stream would hold them.
class FRoutingJitterSink final : public FRtpPacketSink
{
public:
    FRoutingJitterSink() { Buffer.Start(); }
    void OnRtpPacket(const FRtpPacket& Packet, int64_t) override
    {
        // Arrival is stamped here with the steady clock; the time passed in by the caller is
        // ignored.
        Buffer.Insert(Packet.SequenceNumber, Packet.Timestamp, Packet.Payload, Packet.PayloadSize, NowMs());
        // Counted after the insert, and atomic because the test thread reads it while the
        // connection delivers packets.
        Received.fetch_add(1);
    }
    static int64_t NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    FAudioJitterBuffer Buffer;
    std::atomic<int> Received{0};
};
} // namespace

TEST(RtpRouting, DropsAreCountedByKind)
{
    FRtpRouter Sender;
    FRtpRouter Receiver;
    uint8_t Plain[200];
    uint8_t Wire[256];
    const size_t Size = RoutingPacket(0xabc, 1, Plain, sizeof(Plain));
    // Before the keys: nothing protected, nothing read.
    EXPECT_EQ(Sender.Protect(Plain, Size, false, Wire, sizeof(Wire)), 0u);
    Receiver.HandleIncoming(Plain, Size, false, 0);
    EXPECT_EQ(Receiver.GetCounters().Dropped[size_t(ERtpDrop::NotKeyed)], 1u);

    ASSERT_TRUE(Sender.Start(RoutingKeys(true)));
    ASSERT_TRUE(Receiver.Start(RoutingKeys(false)));
    auto Sink = std::make_shared<FRoutingCounter>();
    Receiver.AddSink(0xabc, Sink);
    size_t WireSize = Sender.Protect(Plain, Size, false, Wire, sizeof(Wire));
    // The GCM authentication tag makes the protected packet longer than the plain one, hence the
    // larger Wire buffer.
    ASSERT_GT(WireSize, Size);
    Receiver.HandleIncoming(Wire, WireSize, false, 0);
    EXPECT_EQ(Sink->Sequences, std::vector<uint16_t>{1});
    // The same packet again, an altered one, a truncated one, one of an SSRC nobody took.
    Receiver.HandleIncoming(Wire, WireSize, false, 0);
    // RoutingPacket rewrites Plain while the arguments are evaluated, so Protect sees the new
    // packet. The new sequence number matters: a reused one would be counted as Replayed, not
    // AuthenticationFailed.
    WireSize = Sender.Protect(Plain, RoutingPacket(0xabc, 2, Plain, sizeof(Plain)), false, Wire, sizeof(Wire));
    // One flipped bit in the last byte damages the authentication tag.
    Wire[WireSize - 1] ^= 0x40;
    Receiver.HandleIncoming(Wire, WireSize, false, 0);
    Receiver.HandleIncoming(Wire, 10, false, 0);
    // Properly protected, so it passes authentication and is dropped only because no sink was
    // added for 0xdef.
    WireSize = Sender.Protect(Plain, RoutingPacket(0xdef, 3, Plain, sizeof(Plain)), false, Wire, sizeof(Wire));
    Receiver.HandleIncoming(Wire, WireSize, false, 0);
    Receiver.HandleIncoming(Wire, WireSize + 2000, false, 0);
    const FRtpCounters& Counters = Receiver.GetCounters();
    EXPECT_EQ(Counters.Dropped[size_t(ERtpDrop::Replayed)], 1u);
    EXPECT_EQ(Counters.Dropped[size_t(ERtpDrop::AuthenticationFailed)], 1u);
    // The two are the 10-byte packet, shorter than the 12-byte fixed RTP header, and the one
    // announced as WireSize + 2000 bytes.
    EXPECT_EQ(Counters.Dropped[size_t(ERtpDrop::Malformed)], 2u);
    EXPECT_EQ(Counters.Dropped[size_t(ERtpDrop::UnknownSsrc)], 1u);
    // Packets that were dropped do not count as received, not even the authentic one for 0xdef.
    EXPECT_EQ(Counters.RtpReceived, 1u);
    EXPECT_EQ(Sink->Sequences.size(), 1u);

    // RTCP reaches every sink; a sink that is gone is skipped.
    uint8_t Rtcp[64] = {0x80, 201, 0, 1, 0, 0, 0x0a, 0xbc};
    // A minimal receiver report: version 2, type 201, length field 1, which means (1 + 1) * 4 = 8
    // bytes, then the sender's SSRC 0xabc.
    WireSize = Sender.Protect(Rtcp, 8, true, Wire, sizeof(Wire));
    ASSERT_GT(WireSize, 8u);
    Receiver.HandleIncoming(Wire, WireSize, true, 0);
    EXPECT_EQ(Sink->Rtcp, 1);
    // The test held the last owning reference, as the router does not keep a sink alive. The next
    // packet for 0xabc is therefore counted as UnknownSsrc.
    Sink.reset();
    WireSize = Sender.Protect(Plain, RoutingPacket(0xabc, 4, Plain, sizeof(Plain)), false, Wire, sizeof(Wire));
    Receiver.HandleIncoming(Wire, WireSize, false, 0);
    EXPECT_EQ(Receiver.GetCounters().Dropped[size_t(ERtpDrop::UnknownSsrc)], 2u);
}

TEST(RtpRouting, ToneCrossesOurPairUnderLossAndJitter)
{
    FPeerConnectionFactory Factory(RtcTest::LoopbackOptions());
    ASSERT_TRUE(Factory.Start());
    RtcTest::FOurPeer A(Factory);
    RtcTest::FOurPeer B(Factory);
    ASSERT_TRUE(A.Create());
    ASSERT_TRUE(B.Create());
    // SRTP is negotiated inside the DTLS handshake, so both sides enable it before ConnectOurs.
    A.OnSignaling([&] { A.Connection->EnableSrtp(); });
    B.OnSignaling([&] { B.Connection->EnableSrtp(); });
    auto Sink = std::make_shared<FRoutingJitterSink>();
    // Registered before connecting, so that no packet arrives for an SSRC without a sink; the
    // check below expects zero drops.
    B.OnSignaling([&] { B.Connection->AddRtpSink(0x7070, Sink); });
    A.AddChannel("media", RtcTest::Negotiated(1));
    B.AddChannel("media", RtcTest::Negotiated(1));
    ASSERT_TRUE(RtcTest::ConnectOurs(A, B));
    ASSERT_TRUE(B.Probe("media")->WaitForState(EDataState::Open, 15000));
    ASSERT_TRUE(A.Probe("media")->WaitForState(EDataState::Open, 15000));
    // Loss and jitter begin only after the channels are open, which keeps connection setup out of
    // their reach.
    FDatagramFilter Filter;
    Filter.DropRateOutgoing = 0.10;
    Filter.JitterMs = 40;
    A.OnSignaling([&] { A.Connection->SetDatagramFilterForTesting(Filter); });

    FOpusAudioEncoder Encoder;
    FOpusEncoderSettings Settings;
    Settings.BitrateBps = 64000;
    ASSERT_TRUE(Encoder.Start(Settings));
    constexpr int Packets = 150;
    std::vector<int16_t> Output;
    const auto Start = std::chrono::steady_clock::now();
    int Sent = 0;
    int Popped = 0;
    // 150 packets of 20 ms fill 300 frames of 10 ms; the 20 extra frames give the buffer 200 ms to
    // drain.
    while (Popped < Packets * 2 + 20)
    {
        const auto Elapsed = std::chrono::steady_clock::now() - Start;
        // Due counts 10 ms ticks since the start, so a late wake-up is caught up by the inner
        // loops. At 45 ms Due is 4: packets 0 to 2 have been sent and frames 0 to 4 popped.
        const int Due = int(std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed).count() / 10);
        for (; Sent < Packets && Sent * 2 <= Due; ++Sent)
        {
            int16_t Pcm[960 * 2];
            // The phase runs on from packet to packet through Sent * 960, so the tone has no jumps
            // at packet borders.
            for (int I = 0; I < 960; ++I)
                Pcm[2 * I] = Pcm[2 * I + 1] =
                    int16_t(9000 * std::sin(2 * RoutingPi * 1000 * double(Sent * 960 + I) / 48000));
            uint8_t Payload[FOpusAudioEncoder::MaxPacketBytes];
            const int PayloadSize = Encoder.Encode(Pcm, Payload, sizeof(Payload));
            ASSERT_GT(PayloadSize, 0);
            FRtpHeaderFields Fields;
            Fields.PayloadType = 111;
            Fields.SequenceNumber = uint16_t(Sent);
            Fields.Timestamp = uint32_t(Sent * 960);
            Fields.Ssrc = 0x7070;
            FRtcBytes Packet(1500);
            Packet.resize(WriteRtpPacket(Fields, Payload, size_t(PayloadSize), Packet.data(), Packet.size()));
            A.Connection->SendRtp(std::move(Packet), false);
        }
        for (; Popped <= Due && Popped < Packets * 2 + 20; ++Popped)
        {
            // 10 ms of stereo: 480 samples for each of two channels.
            int16_t Frame[960];
            Sink->Buffer.PopFrame(Frame);
            Output.insert(Output.end(), Frame, Frame + 960);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const FRtcConnectionCounters Counters = B.Connection->GetCounters();
    // Some 10 % lost on the way; nothing dropped at the receiver.
    EXPECT_GT(Sink->Received.load(), Packets * 75 / 100);
    EXPECT_LT(Sink->Received.load(), Packets);
    for (uint64_t Dropped : Counters.Rtp.Dropped)
        EXPECT_EQ(Dropped, 0u);
    // Packets the filter discards still count as sent.
    EXPECT_EQ(A.Connection->GetCounters().Rtp.RtpSent, uint64_t(Packets));
    const FJitterStats Stats = Sink->Buffer.GetStats();
    EXPECT_GT(Stats.FecPackets + Stats.ConcealedPackets, 0u);
    EXPECT_GE(Stats.TargetDelayMs, 30);
    EXPECT_LE(Stats.TargetDelayMs, 200);
    // The tone is there once the buffer has filled: its 1 kHz bin holds most of the power of the last second.
    const size_t From = Output.size() / 2 - 48000;
    double Re = 0, Im = 0, Total = 0;
    for (size_t I = 0; I < 48000; ++I)
    {
        const double X = Output[2 * (From + I)];
        Re += X * std::cos(2 * RoutingPi * 1000 * double(I) / 48000);
        Im += X * std::sin(2 * RoutingPi * 1000 * double(I) / 48000);
        Total += X * X;
    }
    // The share of the power at 1 kHz, whatever the phase. A pure tone of amplitude A gives Re² +
    // Im² = (A * 48000 / 2)² and Total = A² * 48000 / 2, so the expression comes to 1.
    EXPECT_GT(2 * (Re * Re + Im * Im) / (48000.0 * Total), 0.5);
    A.Close();
    B.Close();
}
