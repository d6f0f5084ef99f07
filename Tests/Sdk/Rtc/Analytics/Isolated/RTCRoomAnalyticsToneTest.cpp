/// \file The room analytics context fed with the statistics of a real conference connection: a tone crosses
/// between two loopback connections and the sender's stream event carries the codec, the byte count over the
/// active time and the track's figures that the report gave. A process of its own: the conference client is
/// process-wide.
#include "Sdk/Rtc/Analytics/RTCRoomAnalytics.h"

#include "../../../../LibRtc/Transport/RtcpConnectionTesting.h"
#include "../../../../LibRtc/Transport/StatsCallTesting.h"
#include "../RTCAnalyticsTesting.h"
#include "Core/Text/ValueText.h"
#include "Support/TestPlatform.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
using namespace Vell::Tarnwick;

// Fixture that adds a platform, an owner and an analytics context to the conference client base,
// which supplies Client and Ticker. The test fills the members itself, so one that fails early
// leaves the later ones empty.
class RTCRoomAnalyticsTone : public TavTest::FConnClientTest
{
protected:
    void TearDown() override
    {
        // The context goes first, then the owner built on the platform, then the platform; the
        // base class takes down the conference client last.
        Context.Reset();
        Owner.Reset();
        Made.reset();
        TavTest::FConnClientTest::TearDown();
    }

    // Declared in the order they are built, so that plain member destruction would run in the same
    // order as TearDown.
    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<TavTest::FRtcOwnerForTests> Owner;
    TSharedPointer<FRTCRoomAnalytics> Context;
};

TEST_F(RTCRoomAnalyticsTone, TheSendersStreamEventCarriesWhatItsReportSays)
{
    Made = std::make_unique<TavTest::FTestPlatform>();
    ASSERT_TRUE(Made->Platform);
    const TSharedPointer<FAnalyticsClient> Analytics = (*Made)->GetComponent<FAnalyticsClient>();
    ASSERT_TRUE(Analytics);
    // The context holds its owner weakly, as the room's state does.
    Owner = MakeShared<TavTest::FRtcOwnerForTests>(Made->Platform);
    Context = MakeShared<FRTCRoomAnalytics>(StaticCastSharedPointer<FRTCPlatform>(Owner));

    LibRtc::FRtcpConnectionConfig Config;
    const auto OffererRecord = std::make_shared<TavTest::FConnRecord>();
    const auto AnswererRecord = std::make_shared<TavTest::FConnRecord>();
    TSharedPointer<LibRtc::FRtcpConnection> Offerer =
        TavTest::CreateConnOnSignaling(*Client, Ticker, Config, OffererRecord);
    TSharedPointer<LibRtc::FRtcpConnection> Answerer =
        TavTest::CreateConnOnSignaling(*Client, Ticker, Config, AnswererRecord);
    ASSERT_TRUE(Offerer && Answerer);
    ASSERT_TRUE(TavTest::ConnectConnPair(*Ticker, *Offerer, *OffererRecord, *Answerer, *AnswererRecord));
    // The offerer has to report the answerer's audio under the name "local" before a channel with
    // that name is asked for below.
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *OffererRecord, "audio-added:local"));
    // The answerer sends and the offerer receives. The frames are thrown away because only the
    // sender's statistics matter here.
    TSharedPointer<LibRtc::FIncomingRtcpAudioChannel> Incoming =
        Offerer->CreateRtcpChannel<LibRtc::FRtcpAudio, LibRtc::FIncomingDirection>(u"local",
                                                                                   [](const LibRtc::FAudioFrame&) {});
    const TSharedPointer<LibRtc::FOutgoingRtcpAudioChannel> Outgoing = Answerer->GetRtcpChannel<LibRtc::FRtcpAudio>();
    ASSERT_TRUE(Incoming && Outgoing);

    Context->OnJoinStarted(FWideString(u"https://127.0.0.1/rtc"), FWideString(u"Tone"), true, 4);
    Context->OnConferenceConnected(nullptr, FRTCConnectionReport());
    // Asked of the answerer, the sending side, before the tone plays: this first report starts the
    // active time that the bitrate is divided by.
    const TSharedPointer<LibRtc::IRtcpStatsReport> First = TavTest::RequestConnStats(*Client, *Answerer);
    ASSERT_TRUE(First);
    Context->OnStatistics(*First);
    TavTest::PlayConnTone(Outgoing.Get(), Incoming.Get(), 440, 150);
    const TSharedPointer<LibRtc::IRtcpStatsReport> Last = TavTest::RequestConnStats(*Client, *Answerer);
    ASSERT_TRUE(Last);
    Context->OnStatistics(*Last);
    Context->OnConnectionEnded(true, TAV_RTC_RoomWasLeft, FWideString(), 0, FRTCConnectionReport());

    // Kept in a named local because Sent points into this map; calling Find on a temporary would
    // leave the pointer dangling.
    const LibRtc::FRtcpStreamStatsMap Streams = Last->GetStreamStats();
    const LibRtc::FRtcpStreamStats* Sent = Streams.Find(FWideString(u"local"));
    ASSERT_NE(Sent, nullptr);
    // At opus's usual 20 ms per packet, 1.5 seconds make about 75 packets, so 50 leaves room for a
    // slow start.
    ASSERT_GT(Sent->Audio.Packets, 50u) << "a second and a half of opus";
    const FRecordedAnalyticsEvent* Event = nullptr;
    for (const FRecordedAnalyticsEvent& Each : Analytics->GetRecordedEvents())
    {
        if (Each.Name.Equals(FWideString(u"RTCStreamMetrics")))
        {
            EXPECT_EQ(Event, nullptr) << "one stream, one event";
            Event = &Each;
        }
    }
    ASSERT_NE(Event, nullptr);
    // The attribute is compared as it is written, so text carries its quotes while a number such
    // as the 1 below is bare.
    EXPECT_EQ(TavTest::WrittenAttribute(*Event, u"Direction"), u"\"Send\"");
    EXPECT_EQ(TavTest::WrittenAttribute(*Event, u"AudioCodec"), u"\"opus\"");
    EXPECT_EQ(TavTest::WrittenAttribute(*Event, u"ConcurrentStreamsMax"), u"1");
    // The rate is the last report's bytes over the time audio was active, from the first report to the end.
    const std::u16string Active = TavTest::WrittenAttribute(*Event, u"AudioActiveDuration");
    const double ActiveSeconds = std::strtod(TavTest::Narrow(FWideString(Active.c_str())).c_str(), nullptr);
    EXPECT_GT(ActiveSeconds, 1.0);
    // For example, 24000 bytes over 1.5 s give 24000 * 8 / 1.5 = 128000, and the cast drops any
    // fraction. The check below would then allow 128000 * 1e-5 + 1 = 2.28 either way: the relative
    // part covers the rounded duration, the added 1 the dropped fraction.
    const int64 Expected = int64(double(Sent->Audio.Bytes) * 8.0 / ActiveSeconds);
    const int64 Reported = std::strtoll(
        TavTest::Narrow(FWideString(TavTest::WrittenAttribute(*Event, u"AudioBitrate").c_str())).c_str(), nullptr, 10);
    // The duration text is rounded to six decimals.
    EXPECT_NEAR(double(Reported), double(Expected), double(Expected) * 1e-5 + 1.0);
    EXPECT_GT(Reported, 0);
    // Compared as text through the number formatter, without a tolerance: the energy must be the
    // last report's own value, not a difference between the two reports.
    EXPECT_EQ(TavTest::WrittenAttribute(*Event, u"AudioTotalAudioEnergy"),
              std::u16string(*DoubleToNumberText(Sent->Audio.TotalAudioEnergy)));

    Client->InvokeOnThread(LibRtc::EThreadContext::Signaling, [Incoming]() mutable { Incoming.Reset(); });
    TavTest::ReleaseConnOnSignaling(*Client, Offerer);
    TavTest::ReleaseConnOnSignaling(*Client, Answerer);
}
} // namespace
