/// \file A conference connection's creation pieces: ICE servers configured in order and logged only redacted, the
/// audio options, distinct track ids, the video format records, and the data channel made on the client's
/// signalling thread whose announcements reach the game thread through the session ticker.
#include "LibRtc/Transport/RtcpConnectionSetup.h"
#include "../Core/RtcCoreTesting.h"
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "RtcpClientTesting.h"
#include "Tests/Support/MediaAddress.h"

#include <gtest/gtest.h>

namespace LibRtc
{
// Exercises the functions that turn a connection's settings into what the WebRTC layer takes. The
// first two tests compare plain conversions and their log lines. The third needs a running client,
// a session ticker and two connected peers: the channel is created and released on the signalling
// thread and messages arrive there, while the ready announcement waits for a tick. The peers and
// the channel live in an inner block, so they are gone before the client shuts down.
class RtcpConnectionSetup : public TavTest::FRtcCoreLogTest
{
};

TEST_F(RtcpConnectionSetup, IceServersInOrderAndRedacted)
{
    AdmitAllRtcLines();
    FRtcpConnectionConfig Config;
    // Without servers the list stays empty and nothing is logged.
    EXPECT_TRUE(MakeRtcpPeerConnectionConfiguration(Config).IceServers.empty());
    EXPECT_TRUE(RtcLines().empty());

    Config.IceServers.Add({u"stun:stun.example.test:3478", u"", u""});
    // The user name has a letter outside ASCII to check the conversion to UTF-8: U+00E9 becomes
    // the two bytes C3 A9.
    Config.IceServers.Add({u"turn:relay.example.test:3478?transport=udp", u"user\u00e9", u"secret"});
    const LibRtc::FRtcConfiguration Made = MakeRtcpPeerConnectionConfiguration(Config);
    ASSERT_EQ(Made.IceServers.size(), 2u);
    EXPECT_EQ(Made.IceServers[0].Urls, (LibRtc::TRtcVector<LibRtc::FRtcString>{"stun:stun.example.test:3478"}));
    EXPECT_EQ(Made.IceServers[1].Urls[0], "turn:relay.example.test:3478?transport=udp");
    EXPECT_EQ(Made.IceServers[1].Username, "user\xc3\xa9");
    EXPECT_EQ(Made.IceServers[1].Password, "secret");
    EXPECT_EQ(Made.IceTransportPolicy, LibRtc::EIceTransportPolicy::All);
    // One line per server with the same wording for both kinds of URL; neither address nor
    // credentials may show up in the log.
    EXPECT_EQ(RtcLines(),
              (std::vector<std::u16string>{u"LibRTCRTCP: Adding STUN server to configuration : <Redacted>",
                                           u"LibRTCRTCP: Adding STUN server to configuration : <Redacted>"}));
}

TEST_F(RtcpConnectionSetup, AudioOptionsTrackIdsAndVideoFormats)
{
    const struct
    {
        bool bNoiseSuppression;
        bool bHighPass;
        // The expected high-pass option. It is set only when noise suppression and the high-pass
        // filter are both on; with noise suppression off and the filter on it stays unset, which
        // is not the same as false.
        TOptionalValue<bool> HighPass;
    } Cases[] = {{false, false, {}}, {false, true, {}}, {true, false, {}}, {true, true, true}};
    for (const auto& Case : Cases)
    {
        FRtcpConnectionConfig Config;
        Config.EchoCancellation = true;
        Config.NoiseSuppression = Case.bNoiseSuppression;
        Config.HighPassFilter = Case.bHighPass;
        const FRtcpAudioOptions Options = MakeRtcpAudioOptions(Config);
        // Compared with a filled optional, so an option left unset fails as surely as one with the
        // wrong value.
        EXPECT_EQ(Options.EchoCancellation, TOptionalValue<bool>(true));
        EXPECT_EQ(Options.AutoGainControl, TOptionalValue<bool>(false));
        EXPECT_EQ(Options.NoiseSuppression, TOptionalValue<bool>(Case.bNoiseSuppression));
        EXPECT_EQ(Options.HighpassFilter, Case.HighPass);
    }

    const FWideString First = MakeRtcpAudioTrackId();
    const FWideString Second = MakeRtcpAudioTrackId();
    EXPECT_NE(First, Second);
    const std::u16string Text(*First);
    // 32 upper-case hexadecimal digits, that is 128 bits, without braces or dashes.
    ASSERT_EQ(Text.size(), 32u);
    EXPECT_EQ(Text.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);

    // The profile is put into the name only for VP9, in either case, and only when it is not "0":
    // "vp9" with "2" becomes "VP9_PROFILE_2", while "H264" with "2" keeps its name.
    const struct
    {
        const char* Name;
        const char* Profile;
        const char16_t* Converted;
    } Formats[] = {{"vp9", "2", u"VP9_PROFILE_2"},
                   {"VP9", "2", u"VP9_PROFILE_2"},
                   {"vp9", "0", u"vp9"},
                   {"vp9", nullptr, u"vp9"},
                   {"H264", "2", u"H264"}};
    LibRtc::TRtcVector<LibRtc::FSdpVideoFormat> List;
    for (const auto& Format : Formats)
    {
        LibRtc::FSdpVideoFormat Entry;
        Entry.Name = Format.Name;
        // A null profile stands for a format without the parameter, which is a different input
        // from "0" but gives the same plain name.
        if (Format.Profile)
            Entry.Parameters["profile-id"] = Format.Profile;
        List.push_back(Entry);
    }
    const TArray<FRtcpVideoFormat> Converted = ToRtcpVideoFormats(List);
    ASSERT_EQ(Converted.Num(), 5);
    for (int32 Index = 0; Index < 5; ++Index)
        EXPECT_EQ(std::u16string(*Converted[Index].Name), Formats[Index].Converted) << Index;
    // Parameter keys compare without regard to case.
    ASSERT_NE(Converted[0].Parameters.Find(FWideString(u"PROFILE-ID")), nullptr);
}

TEST_F(RtcpConnectionSetup, DataChannelOnTheClientsThreads)
{
    // The client leaves loopback out, so without a media address the two peers could not reach
    // each other.
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    const TSharedPointer<FRtcpClient> Client = TavTest::StartRtcpClient();
    ASSERT_TRUE(Client);
    const TSharedPointer<FSessionTicker> Ticker = MakeShared<FSessionTicker>();
    ASSERT_TRUE(Ticker->BeginSession());
    {
        FRtcpPeerConnectionEnvironment Environment = Client->CreatePeerConnectionEnviroment(false, false, false, false);
        ASSERT_TRUE(Environment.PeerConnectionFactory);
        // The far peer gets a factory of its own, so only our side runs on the client's threads.
        LibRtc::FPeerConnectionFactory FarFactory(RtcTest::LoopbackOptions());
        ASSERT_TRUE(FarFactory.Start());
        RtcTest::FOurPeer Ours(*Environment.PeerConnectionFactory);
        RtcTest::FOurPeer Theirs(FarFactory);
        ASSERT_TRUE(Ours.Create() && Theirs.Create());

        AdmitAllRtcLines();
        // Atomic because callbacks and the test's polling loops use them from different threads.
        std::atomic<uint64> Announced{0};
        std::atomic<bool> bAnnouncedOnGame{false};
        std::atomic<int> Messages{0};
        TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> Channel;
        // Returns after the work has run, which is why locals can be captured by reference and
        // Channel can be checked straight afterwards.
        Ours.OnSignaling(
            [&]
            {
                FRtcpDataChannelCallbacks Callbacks;
                Callbacks.OnReadySendData = [&](uint64 Bytes)
                {
                    // True only while the ticker is running its callbacks, which proves the
                    // announcement did not come directly from the signalling thread.
                    bAnnouncedOnGame = Ticker->IsInTick();
                    Announced = Bytes;
                };
                Callbacks.OnMessage = [&](const FRtcpReceivedData& Data, const TSharedPointer<FRtcpReceivedDataHolder>&)
                {
                    // Messages take the other route: they are handed over on the signalling thread
                    // without waiting for a tick.
                    EXPECT_TRUE(Client->IsCurrentThread(EThreadContext::Signaling));
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Data.Payload), Data.PayloadSize), "pong");
                    Messages.fetch_add(1);
                };
                // The client is passed as a weak reference, which StartRtcpClient fills in before
                // it initialises the client.
                Channel = CreateRtcpConnectionDataChannel(Client->WeakSelf, *Ours.Connection, false,
                                                          std::move(Callbacks), Ticker);
            });
        ASSERT_TRUE(Channel);
        const std::vector<std::u16string> Lines = RtcLines();
        ASSERT_FALSE(Lines.empty());
        EXPECT_EQ(Lines[0],
                  u"LibRTCRTCP: LibRtc::FRtcpDataChannel<struct LibRtc::FOutgoingDirection>::FRtcpDataChannel "
                  u"constr, id: 1; ordered: true; protocol: Data channel protocol; reliable: false");

        // A second channel of the same id is refused by the layer, with both lines.
        Ours.OnSignaling(
            [&]
            { EXPECT_FALSE(CreateRtcpConnectionDataChannel(Client->WeakSelf, *Ours.Connection, true, {}, Ticker)); });
        const std::vector<std::u16string> Refused = RtcLines();
        ASSERT_EQ(Refused.size(), 2u);
        // Only the start is compared, because the layer's own error text follows it.
        EXPECT_EQ(Refused[0].rfind(u"LibRTCRTCP: Failed to create DataChannel. ", 0), 0u);
        EXPECT_EQ(Refused[1], u"LibRTCRTCP: CreateRtcpDataChannel failed");

        // The far end has to create its side with the same id, 1, since a negotiated channel is
        // not announced to it.
        const std::shared_ptr<RtcTest::FChannelProbe> Far =
            Theirs.AddChannel("DataChannelLabel", RtcTest::Negotiated(1));
        ASSERT_TRUE(RtcTest::ConnectOurs(Ours, Theirs));
        ASSERT_TRUE(Far->WaitForState(LibRtc::EDataState::Open, 15000));
        for (int Spin = 0; Spin < 1500 && Announced.load() == 0; ++Spin)
        {
            // The announcement is delivered by this call, so a loop that only slept would never
            // see it. At 10 ms a turn, 1500 turns allow about 15 seconds.
            Ticker->Tick(0.01f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(Announced.load(), 1174u);
        EXPECT_TRUE(bAnnouncedOnGame.load());

        const uint8 Ping[] = {'p', 'i', 'n', 'g'};
        uint64 Sent = 0;
        EXPECT_EQ(Channel->PushData({Ping, 4}, {}, Sent), EResultCode::Success);
        EXPECT_EQ(Sent, 4u);
        ASSERT_TRUE(Far->WaitForCount(1, 5000));
        LibRtc::FDataBuffer Pong;
        // The four bytes before the letters are framing: the channel removes them, and OnMessage
        // above sees just "pong".
        Pong.Data = {0, 1, 0, 4, 'p', 'o', 'n', 'g'};
        Theirs.OnSignaling([&] { EXPECT_TRUE(Far->Channel->Send(Pong)); });
        for (int Spin = 0; Spin < 500 && Messages.load() == 0; ++Spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(Messages.load(), 1);

        // Released on the signalling thread, where it was created, and while our peer connection
        // still exists.
        Ours.OnSignaling([&] { Channel = nullptr; });
    }
    Ticker->Tick(0.01f);
    Ticker->EndSession();
    // Comes after the inner block, when the environment and the peers that used the client's
    // threads have been destroyed.
    ASSERT_TRUE(Client->Uninitialize());
}
} // namespace LibRtc
