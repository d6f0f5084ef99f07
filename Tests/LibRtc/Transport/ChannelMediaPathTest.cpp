/// \file The conference channels' media path end to end: a 1 kHz tone pushed into the outgoing channel crosses
/// the device module, the factory's audio state, the built-in Opus encoder, RTP, SRTP and the jitter buffer, and
/// comes out of the incoming channel's pop with its frequency and level.
#include "LibRtc/Transport/RtcpAudioChannel.h"
#include "LibRtc/WebRtc/AudioCodecs.h"
#include "LibRtc/WebRtc/AudioJitterBuffer.h"
#include "LibRtc/WebRtc/AudioState.h"
#include "LibRtc/WebRtc/RtpPacket.h"
#include "LibRtc/WebRtc/SrtpSession.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace LibRtc
{
namespace
{
using LibRtc::CreateBuiltinAudioEncoderFactory;
using LibRtc::ERtpParseError;
using LibRtc::ESrtpResult;
using LibRtc::ESrtpSuite;
using LibRtc::FAudioCaptureSink;
using LibRtc::FAudioEncoder;
using LibRtc::FAudioEncoderFactory;
using LibRtc::FAudioJitterBuffer;
using LibRtc::FAudioPlayoutSource;
using LibRtc::FAudioState;
using LibRtc::FAudioTrack;
using LibRtc::FEncodedInfo;
using LibRtc::FRtcBytes;
using LibRtc::FRtpHeaderFields;
using LibRtc::FRtpPacket;
using LibRtc::FSdpAudioFormat;
using LibRtc::FSrtpSession;
using LibRtc::TRtcRefPtr;
using LibRtc::TRtcUnique;
using LibRtc::WriteRtpPacket;
constexpr double ChannelPathPi = 3.14159265358979323846;

// The sending stream: 10 ms frames into the encoder, each packet protected and handed to the receiving side.
class FChannelPathSender final : public FAudioCaptureSink
{
public:
    FChannelPathSender(FAudioEncoder& InEncoder, FSrtpSession& InSrtp, FSrtpSession& InPeer,
                       FAudioJitterBuffer& InBuffer)
        : Encoder(InEncoder), Srtp(InSrtp), Peer(InPeer), Buffer(InBuffer)
    {
    }
    void OnCapturedAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t, bool) override
    {
        Encoded.clear();
        const FEncodedInfo Info = Encoder.Encode(Timestamp, Samples, SamplesPerChannel * Channels, Encoded);
        // The clock counts samples per channel, while the encoder is given the total: a 10 ms
        // stereo frame at 48 kHz passes 960 samples and moves the timestamp by 480.
        Timestamp += uint32_t(SamplesPerChannel);
        // At 20 ms a packet, every second 10 ms frame completes one. The other calls yield no
        // bytes and leave before a sequence number is taken, so the numbers run without gaps.
        if (Info.EncodedBytes == 0)
            return;
        FRtpHeaderFields Fields;
        Fields.PayloadType = uint8_t(Info.PayloadType);
        Fields.SequenceNumber = Sequence++;
        // Timestamp has already moved past this frame, so the header takes the one the encoder
        // reports for the bytes it returned.
        Fields.Timestamp = Info.EncodedTimestamp;
        Fields.Ssrc = 0xc0ffee;
        uint8_t Datagram[1600];
        size_t Size = WriteRtpPacket(Fields, Encoded.data(), Encoded.size(), Datagram, sizeof(Datagram));
        ASSERT_GT(Size, 0u);
        // Protection works in place and GCM adds its tag to the packet, hence the capacity beside
        // the size. A failed ASSERT leaves only this callback; the packet is then not counted and
        // the test's total comes out short.
        ASSERT_EQ(Srtp.ProtectRtp(Datagram, Size, sizeof(Datagram)), ESrtpResult::Ok);
        ASSERT_EQ(Peer.UnprotectRtp(Datagram, Size), ESrtpResult::Ok);
        FRtpPacket Packet;
        ASSERT_EQ(Packet.Parse(Datagram, Size), ERtpParseError::None);
        Buffer.Insert(Packet.SequenceNumber, Packet.Timestamp, Packet.Payload, Packet.PayloadSize, NowMs);
        ++Packets;
    }
    // The arrival time given to the jitter buffer. The test sets it before each push, so packets
    // come at a steady pace however fast the loop runs.
    int64_t NowMs = 0;
    int Packets = 0;

private:
    FAudioEncoder& Encoder;
    FSrtpSession& Srtp;
    FSrtpSession& Peer;
    FAudioJitterBuffer& Buffer;
    FRtcBytes Encoded;
    uint32_t Timestamp = 0;
    uint16_t Sequence = 100;
};

class FChannelPathReceiver final : public FAudioPlayoutSource
{
public:
    explicit FChannelPathReceiver(FAudioJitterBuffer& InBuffer) : Buffer(InBuffer) {}
    bool GetPlayoutFrame(int16_t* Stereo48k) override
    {
        Buffer.PopFrame(Stereo48k);
        return true;
    }

private:
    FAudioJitterBuffer& Buffer;
};

TEST(ChannelMediaPath, ToneCrossesPushToPop)
{
    TRtcRefPtr<FAudioDeviceModule> Module(new FAudioDeviceModule(false, false, false, false));
    FAudioState State(Module);
    ASSERT_TRUE(State.Attach());
    const TRtcRefPtr<FAudioEncoderFactory> Encoders = CreateBuiltinAudioEncoderFactory();
    FSdpAudioFormat Opus = Encoders->GetSupportedEncoders()[0].Format;
    // Makes the encoder gather two 10 ms frames per packet; the packet count checked at the end
    // rests on it.
    Opus.Parameters["ptime"] = "20";
    const TRtcUnique<FAudioEncoder> Encoder = Encoders->MakeAudioEncoder(111, Opus, {});
    ASSERT_TRUE(Encoder);
    const uint8_t Key[16] = {3, 1, 4, 1, 5, 9, 2, 6};
    const uint8_t Salt[12] = {2, 7, 1, 8};
    FSrtpSession Sending;
    FSrtpSession Receiving;
    // Both ends take the same key and salt, in the 16 and 12 bytes this suite calls for; the flag
    // sets one session to protect and the other to unprotect.
    ASSERT_TRUE(Sending.Start(ESrtpSuite::AeadAes128Gcm, true, Key, 16, Salt, 12));
    ASSERT_TRUE(Receiving.Start(ESrtpSuite::AeadAes128Gcm, false, Key, 16, Salt, 12));
    FAudioJitterBuffer Buffer;
    ASSERT_TRUE(Buffer.Start());
    FChannelPathSender Sender(*Encoder, Sending, Receiving, Buffer);
    FChannelPathReceiver Receiver(Buffer);
    State.AddSendingStream(&Sender);
    State.AddReceivingStream(&Receiver);

    auto Track = std::make_shared<FAudioTrack>("tone", false);
    const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing = MakeOutgoingRtcpAudioChannel(nullptr, Module, Track);
    const TSharedPointer<FIncomingRtcpAudioChannel> Incoming =
        MakeIncomingRtcpAudioChannel(nullptr, Module, FRemoteFrameCallable(), nullptr);
    std::vector<int16> Output;
    double InputPower = 0;
    constexpr int Frames = 300;
    for (int Index = 0; Index < Frames; ++Index)
    {
        int16 Pcm[960];
        for (int I = 0; I < 480; ++I)
        {
            // The sample index runs on across frames, so the tone has no jump where one frame
            // meets the next.
            const double Phase = double(Index * 480 + I);
            Pcm[2 * I] = Pcm[2 * I + 1] = int16(8000 * std::sin(2 * ChannelPathPi * 1000 * Phase / 48000));
            InputPower += double(Pcm[2 * I]) * Pcm[2 * I];
        }
        Sender.NowMs = Index * 10;
        ASSERT_TRUE(Outgoing->PushFrame(FAudioFrame{Pcm, 960, 48000, 2}));
        int16 Played[960];
        ASSERT_EQ(Incoming->PopFrame({Played, 960}, {48000, 2}), TOptionalValue<int32>(480));
        Output.insert(Output.end(), Played, Played + 960);
    }
    // 300 frames of 10 ms give 150 packets of 20 ms; the equality also shows that none was refused
    // on the way.
    EXPECT_EQ(Sender.Packets, Frames / 2);
    // The last second, past the buffer's fill and the codec's start-up: the frequency by its strongest bin, and
    // the level against the input's.
    const size_t From = Output.size() / 2 - 48000;
    EXPECT_EQ(TavTest::StrongestToneHz(Output, From, 900, 1100, 10), 1000);
    double OutputPower = 0;
    // From counts stereo pairs: 300 * 480 = 144000, less 48000, is 96000. Doubling the index
    // reaches the left sample, the channel whose power was summed for the input.
    for (size_t I = 0; I < 48000; ++I)
        OutputPower += double(Output[2 * (From + I)]) * Output[2 * (From + I)];
    const double InputDb = 10 * std::log10(InputPower / (Frames * 480.0));
    // Both are mean squares of one channel, so they compare directly although the input is
    // averaged over three seconds and the output over one. 1 dB allows about 12 % in amplitude.
    EXPECT_NEAR(10 * std::log10(OutputPower / 48000.0), InputDb, 1.0);
    // The state was given the streams by address, and they are destroyed before it, so it is taken
    // off the module first.
    State.Detach();
}
} // namespace
} // namespace LibRtc
