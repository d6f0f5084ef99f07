/// \file Two conference connections on one client's threads, each with its own environment: a tone pushed into
/// one side's outgoing channel is heard in the other side's pop, over ICE, DTLS-SRTP and RTP, and its remote track
/// hands the unmixed frames to the incoming channel's callable.
#include "../Core/RtcCoreTesting.h"
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Transport/RtcpAudioChannel.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/WebRtc/AudioStreams.h"
#include "RtcpClientTesting.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace LibRtc
{
namespace
{
constexpr double PairPi = 3.14159265358979323846;

class ConferenceAudioPair : public TavTest::FRtcCoreLogTest
{
};

TEST_F(ConferenceAudioPair, ToneCrossesBetweenTwoEnvironments)
{
    const TSharedPointer<FRtcpClient> Client = TavTest::StartLoopbackRtcpClient();
    ASSERT_TRUE(Client);
    {
        FRtcpPeerConnectionEnvironment Sending = Client->CreatePeerConnectionEnviroment(false, false, false, false);
        FRtcpPeerConnectionEnvironment Hearing = Client->CreatePeerConnectionEnviroment(false, false, false, false);
        ASSERT_TRUE(Sending.PeerConnectionFactory && Hearing.PeerConnectionFactory);
        RtcTest::FOurPeer A(*Sending.PeerConnectionFactory);
        RtcTest::FOurPeer B(*Hearing.PeerConnectionFactory);
        ASSERT_TRUE(A.Create());
        ASSERT_TRUE(B.Create());
        A.Connection->EnableSrtp();
        B.Connection->EnableSrtp();

        constexpr uint32_t Ssrc = 0x5151;
        auto LocalTrack = std::make_shared<Vell::WebRtc::FAudioTrack>("local-audio", false);
        auto RemoteTrack = std::make_shared<Vell::WebRtc::FAudioTrack>("remote-audio", true);
        const auto& Encoders = Sending.PeerConnectionFactory->GetCoreForLayer()->AudioEncoders;
        Vell::WebRtc::FSdpAudioFormat Opus = Encoders->GetSupportedEncoders()[0].Format;
        std::shared_ptr<Vell::WebRtc::FPeerConnection> SendingConnection = A.Connection;
        Vell::WebRtc::FAudioSendStream SendStream(
            Ssrc, Encoders->MakeAudioEncoder(111, Opus, std::nullopt), LocalTrack,
            [SendingConnection](Vell::WebRtc::FRtcBytes Packet) { SendingConnection->SendRtp(std::move(Packet), false); });
        auto ReceiveStream = std::make_shared<Vell::WebRtc::FAudioReceiveStream>(Ssrc, RemoteTrack);
        B.Connection->AddRtpSink(Ssrc, ReceiveStream);

        A.AddChannel("media", RtcTest::Negotiated(1));
        B.AddChannel("media", RtcTest::Negotiated(1));
        ASSERT_TRUE(RtcTest::ConnectOurs(A, B));
        ASSERT_TRUE(A.Probe("media")->WaitForState(Vell::WebRtc::EDataState::Open, 15000));
        ASSERT_TRUE(B.Probe("media")->WaitForState(Vell::WebRtc::EDataState::Open, 15000));
        Sending.PeerConnectionFactory->GetAudioState()->AddSendingStream(&SendStream);
        Hearing.PeerConnectionFactory->GetAudioState()->AddReceivingStream(ReceiveStream.get());

        const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing =
            MakeOutgoingRtcpAudioChannel(Client, Sending.AudioDeviceModule, LocalTrack);
        std::atomic<int> RemoteFrames{0};
        const TSharedPointer<FIncomingRtcpAudioChannel> Incoming = MakeIncomingRtcpAudioChannel(
            Client, Hearing.AudioDeviceModule,
            [&RemoteFrames](const FAudioFrame& Frame) {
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
            int16 Captured[160];
            for (int I = 0; I < 160; ++I)
                Captured[I] = int16(8000 * std::sin(2 * PairPi * 440 * double(Index * 160 + I) / 16000));
            ASSERT_TRUE(Outgoing->PushFrame(FAudioFrame{Captured, 160, 16000, 1}));
            int16 Frame[960];
            ASSERT_EQ(Incoming->PopFrame({Frame, 960}, {48000, 2}), std::optional<int32>(480));
            Played.insert(Played.end(), Frame, Frame + 960);
            std::this_thread::sleep_until(Start + std::chrono::milliseconds(10 * (Index + 1)));
        }
        EXPECT_GT(SendStream.GetPacketsSent(), 90u);
        EXPECT_GT(RemoteFrames.load(), 150);
        const size_t From = Played.size() / 2 - 48000;
        EXPECT_EQ(TavTest::StrongestToneHz(Played, From, 400, 480, 5), 440);

        // Muted, the sender goes on with silence.
        Outgoing->ChangeMuteState(true);
        EXPECT_FALSE(LocalTrack->enabled());

        Sending.PeerConnectionFactory->GetAudioState()->RemoveSendingStream(&SendStream);
        Hearing.PeerConnectionFactory->GetAudioState()->RemoveReceivingStream(ReceiveStream.get());
        A.Close();
        B.Close();
    }
    EXPECT_TRUE(Client->Uninitialize());
}
} // namespace
} // namespace LibRtc
