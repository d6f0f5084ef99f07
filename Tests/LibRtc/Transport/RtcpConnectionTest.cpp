/// \file Conference connections made by the RTC client and driven through their offer/answer exchange: the local
/// track and data channel, the callbacks posted to the game thread (ICE states, description results, parse
/// failures), and two connections that negotiate and connect without a line that shows SDP or a candidate.
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "RtcpConnectionTesting.h"
#include "Tests/Support/MediaAddress.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using TavTest::FConnRecord;

// Gives the suite its name and adds nothing to the base, which starts a client and a session
// ticker for each test. The base's teardown expects the client to uninitialize, so each test
// releases its connections on the signalling thread before it ends.
class RtcpConnectionDriver : public TavTest::FConnClientTest
{
};

TEST_F(RtcpConnectionDriver, CreatesTrackAndDataChannelWithRedactedServers)
{
    // Lines have to be admitted before the connection is made, since the ones checked below are
    // written during its creation.
    AdmitAllRtcLines();
    FRtcpConnectionConfig Config;
    Config.CreateDataChannel = true;
    Config.ReliableDataChannel = false;
    Config.IceServers.Add({u"stun:127.0.0.1:9", u"name", u"secret"});
    const auto Record = std::make_shared<FConnRecord>();
    TSharedPointer<FRtcpConnection> First = TavTest::CreateConnOnSignaling(*Client, Ticker, Config, Record);
    ASSERT_TRUE(First);
    const std::vector<std::u16string> Lines = RtcLines();
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), u"LibRTCRTCP: Adding STUN server to configuration : <Redacted>"),
              1);
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), u"LibRTCRTCP: PeerConnection has been created"), 1);
    // The credential is searched for in each captured line, whatever its prefix, not just in the
    // line about the server.
    for (const std::u16string& Line : Lines)
        EXPECT_EQ(Line.find(u"secret"), std::u16string::npos) << std::string(Line.begin(), Line.end());

    ASSERT_TRUE(First->GetPeerConnection());
    EXPECT_EQ(First->GetPeerConnection()->GetConfiguration().IceServers.size(), 1u);
    const TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> Data = First->GetRtcpChannel<FRtcpData>();
    ASSERT_TRUE(Data);
    EXPECT_TRUE(First->GetRtcpChannel<FRtcpAudio>());
    const auto Senders = First->GetPeerConnection()->GetSenders();
    // A data channel has no RTP sender, so the one sender found here belongs to the local track.
    ASSERT_EQ(Senders.size(), 1u);
    EXPECT_EQ(Senders[0]->stream_ids(), (LibRtc::TRtcVector<LibRtc::FRtcString>{"local"}));
    const LibRtc::FRtcString FirstId = Senders[0]->track()->id();
    // The track id is 32 upper-case hexadecimal digits without separators; the search gives npos
    // when no other character occurs.
    EXPECT_EQ(FirstId.size(), 32u);
    EXPECT_EQ(FirstId.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // The second connection shows what varies: without the flag there is no data channel, and the
    // track id is new, while the stream id stays "local".
    Config.CreateDataChannel = false;
    Config.IceServers.Empty();
    TSharedPointer<FRtcpConnection> Second = TavTest::CreateConnOnSignaling(*Client, Ticker, Config, Record);
    ASSERT_TRUE(Second);
    EXPECT_FALSE(Second->GetRtcpChannel<FRtcpData>());
    const auto SecondSenders = Second->GetPeerConnection()->GetSenders();
    ASSERT_EQ(SecondSenders.size(), 1u);
    EXPECT_NE(SecondSenders[0]->track()->id(), FirstId);
    EXPECT_EQ(SecondSenders[0]->stream_ids()[0], "local");
    TavTest::ReleaseConnOnSignaling(*Client, First);
    TavTest::ReleaseConnOnSignaling(*Client, Second);
}

TEST_F(RtcpConnectionDriver, IceStatesAndParseFailuresReachTheGameThread)
{
    const auto Record = std::make_shared<FConnRecord>();
    TSharedPointer<FRtcpConnection> Connection =
        TavTest::CreateConnOnSignaling(*Client, Ticker, FRtcpConnectionConfig(), Record);
    ASSERT_TRUE(Connection);
    using LibRtc::EIceConnectionState;
    // Six states go in and three entries come out: Connected and Completed each report a
    // connection, Failed reports code 1011, and Checking, Disconnected and Closed report nothing.
    for (EIceConnectionState State :
         {EIceConnectionState::Checking, EIceConnectionState::Connected, EIceConnectionState::Completed,
          EIceConnectionState::Disconnected, EIceConnectionState::Failed, EIceConnectionState::Closed})
        Connection->OnIceConnectionChange(State);
    // An empty record before the tick shows that the callbacks were queued rather than run inside
    // the state change. The single tick below then runs them all, in order.
    EXPECT_TRUE(Record->Take().empty());
    Ticker->Tick(0.01f);
    EXPECT_EQ(Record->Take(), (std::vector<std::string>{"ice-connected", "ice-connected", "ice-failed:1011"}));
    // The flag starts true and is cleared by an entry added outside a tick. It means something
    // here because entries were recorded just above.
    EXPECT_TRUE(Record->bAllInTick.load());

    AdmitAllRtcLines();
    // Three kinds of bad text: a version line followed by something that is not SDP, an empty
    // string, and a media line with no session part before it. The log is read straight after, so
    // each failure must be logged before its call returns.
    Connection->SetRemoteOffer(u"v=0\r\nnot a description");
    Connection->SetRemoteAnswer(u"");
    Connection->SetLocalAnswer(u"m=audio");
    std::vector<std::u16string> Errors;
    for (const std::u16string& Line : RtcLines())
    {
        // A match at position 0 is a starts-with test. The filter keeps just this layer's failure
        // lines, so unrelated logging cannot upset the exact comparison below.
        if (Line.rfind(u"LibRTCRTCP: ", 0) == 0 &&
            (Line.find(u"fail") != std::u16string::npos || Line.find(u"not been") != std::u16string::npos))
            Errors.push_back(Line);
    }
    EXPECT_EQ(Errors,
              (std::vector<std::u16string>{
                  u"LibRTCRTCP: LibRtc::FRtcpConnection::SetRemoteOffer session description has not been created",
                  u"LibRTCRTCP: LibRtc::FRtcpConnection::SetRemoteAnswer session description has not been created",
                  u"LibRTCRTCP: LibRtc::FRtcpConnection::SetLocalDescription Creation of session description was "
                  u"failed"}));
    Ticker->Tick(0.01f);
    // No answer is made for an offer that did not parse.
    EXPECT_EQ(Record->Take(), (std::vector<std::string>{"sdp-error", "sdp-error", "sdp-error"}));
    TavTest::ReleaseConnOnSignaling(*Client, Connection);
}

TEST_F(RtcpConnectionDriver, TwoConnectionsNegotiateAndConnect)
{
    AdmitAllRtcLines();
    FRtcpConnectionConfig Config;
    Config.CreateDataChannel = true;
    const auto OffererRecord = std::make_shared<FConnRecord>();
    const auto AnswererRecord = std::make_shared<FConnRecord>();
    TSharedPointer<FRtcpConnection> Offerer = TavTest::CreateConnOnSignaling(*Client, Ticker, Config, OffererRecord);
    TSharedPointer<FRtcpConnection> Answerer = TavTest::CreateConnOnSignaling(*Client, Ticker, Config, AnswererRecord);
    ASSERT_TRUE(Offerer && Answerer);

    // A created offer is applied at once and not handed out.
    Offerer->CreateLocalOffer();
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *OffererRecord, "local-set"));
    // The offer is read back only after gathering has ended, so it carries its candidates and none
    // has to be passed separately. The helper returns an empty string on timeout.
    const std::string Offer = TavTest::GatheredLocalSdp(*Offerer);
    ASSERT_FALSE(Offer.empty());

    // The remote offer is set and the answer created without waiting for each other; the answer is not applied.
    Answerer->SetRemoteOffer(FromUtf8(Offer));
    // These two entries may come in either order. The waits look at the record's full history, so
    // if "remote-set" ran while "answer" was awaited, the second wait succeeds after its first
    // tick.
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *AnswererRecord, "answer"));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *AnswererRecord, "remote-set"));
    EXPECT_FALSE(Answerer->GetPeerConnection()->GetLocalDescription());
    // The callback stores the answer's text before it adds the "answer" entry, so the text is
    // present once that entry has been seen. Taking it empties the record's copy.
    Answerer->SetLocalAnswer(AnswererRecord->TakeAnswer());
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *AnswererRecord, "local-set"));
    // The offerer gets the applied and gathered description rather than the text from the answer
    // callback, because it is the one known to hold the candidates.
    Offerer->SetRemoteAnswer(FromUtf8(TavTest::GatheredLocalSdp(*Answerer)));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *OffererRecord, "remote-set"));
    // Both connections share one ticker, so the answerer's callbacks also run during this wait,
    // and the next wait may find its entry at once.
    EXPECT_TRUE(TavTest::TickUntilConn(*Ticker, *OffererRecord, "ice-connected"));
    EXPECT_TRUE(TavTest::TickUntilConn(*Ticker, *AnswererRecord, "ice-connected"));
    EXPECT_FALSE(OffererRecord->Has("sdp-error"));
    EXPECT_FALSE(AnswererRecord->Has("sdp-error"));

    // The connection logs descriptions and candidates only redacted.
    const std::vector<std::u16string> Lines = RtcLines();
    EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                        u"LibRTCRTCP: LibRtc::FRtcpConnection::SetRemoteOffer SetRemoteDescription Offer <Redacted>"),
              Lines.end());
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), u"LibRTCRTCP: SdpType is kOffer"), Lines.end());
    const std::string Address = TavTest::MediaAddress();
    const std::u16string OwnAddress(Address.begin(), Address.end());
    for (const std::u16string& Line : Lines)
    {
        // Just the lines with this prefix are held to the rule; other lines may show such text
        // without failing the test.
        if (Line.rfind(u"LibRTCRTCP: ", 0) == 0)
        {
            for (const char16_t* Secret : {u"a=", u"candidate:", u"127.0.0.1", OwnAddress.c_str(), u"ufrag"})
                EXPECT_EQ(Line.find(Secret), std::u16string::npos) << std::string(Line.begin(), Line.end());
        }
    }

    // Closed, a description created afterwards is dropped with its line.
    Answerer->Close();
    // The null stands in for a description that arrives late. The expected line shows that the
    // call is turned away because the connection is closed.
    Answerer->OnCreateSessionDescriptionSuccess(nullptr);
    const std::vector<std::u16string> Closed = RtcLines();
    EXPECT_NE(std::find(Closed.begin(), Closed.end(),
                        u"LibRTCRTCP: LibRtc::FRtcpConnection::OnCreateSessionDescriptionSuccess Session description "
                        u"created after closing the PeerConnection"),
              Closed.end());
    TavTest::ReleaseConnOnSignaling(*Client, Offerer);
    TavTest::ReleaseConnOnSignaling(*Client, Answerer);
}
} // namespace
} // namespace LibRtc
