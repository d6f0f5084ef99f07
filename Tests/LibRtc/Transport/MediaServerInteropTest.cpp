/// \file Our conference connection against the test backend's media server, an ICE-lite peer: the server's offer
/// written from "join_res" and the answer rewritten onto the assigned SSRC as the connection wrapper does, the
/// answer's fingerprint sent in "join_update" through the control-channel helper (Tests/Peers/
/// media_server_peer.py). Tones cross both ways through the server, data comes back with the sender's id, and a
/// fingerprint that is not our certificate's fails DTLS.
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/MediaService/MediaServerSdp.h"
#include "LibRtc/MediaService/ServerOffer.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "RtcpConnectionTesting.h"
#include "Tests/Support/TestBackend.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using TavTest::FConnRecord;

// Takes one conference connection through a real call: a helper process does the signalling, and
// the test backend reports what its media server received. SetUp starts the helper and creates the
// connection. Join fills Options and Participants from the server's reply, and Negotiate builds
// the offer from them, so the two run in that order. Connection events land in Record, which is
// polled while the session ticker is ticked; data messages land in Data under its lock. The tests
// then compare what both ends saw.
rapidjson::Document ParseMediaJson(const std::string& Text)
{
    // Text that does not parse leaves the document null instead of throwing, so callers test the
    // type before they look up a member.
    rapidjson::Document Document;
    Document.Parse(Text.c_str(), Text.size());
    return Document;
}

// What the media server reported for one participant ("media" of /control/media/rooms), as a document.
rapidjson::Document MediaReportOf(const std::string& Room, const std::string& Puid)
{
    const rapidjson::Document Rooms =
        ParseMediaJson(TavTest::FTestBackend::Get().Control("GET", "/control/media/rooms", ""));
    // Stays null when the room, the participant or its media object is absent; the tests assert
    // IsObject before they read a field.
    rapidjson::Document Report;
    // The chain runs from the outside in because rapidjson's operator[] asserts on a member that
    // does not exist.
    if (Rooms.IsObject() && Rooms.HasMember("rooms") && Rooms["rooms"].HasMember(Room.c_str()) &&
        Rooms["rooms"][Room.c_str()].HasMember(Puid.c_str()))
    {
        const rapidjson::Value& Entry = Rooms["rooms"][Room.c_str()][Puid.c_str()];
        // A deep copy into Report's own allocator: Rooms owns the memory Entry points into and is
        // gone when the function returns.
        if (Entry.HasMember("media") && Entry["media"].IsObject())
            Report.CopyFrom(Entry["media"], Report.GetAllocator());
    }
    return Report;
}

// What the data channel callbacks write and the test reads. It is held by shared pointer, so a
// callback that outlives the fixture's own reference still has somewhere to write.
struct FMediaServerData
{
    // Guards Received only; bReady is atomic and needs no lock.
    std::mutex Lock;
    std::vector<std::pair<std::string, std::string>> Received; // type-2 text, payload
    std::atomic<bool> bReady{false};
};

class MediaServerInterop : public TavTest::FConnClientTest
{
protected:
    void SetUp() override
    {
        // Goes first because Client and Ticker, used below to create the connection, come from the
        // base fixture.
        TavTest::FConnClientTest::SetUp();
        // The backend first: it sets SSL_CERT_FILE, which the helper trusts.
        ASSERT_TRUE(TavTest::FTestBackend::Get().IsRunning());
        // Each test gets a room of its own, for example
        // "interop-AFingerprintThatIsNotOurCertificatesFailsDtls", so one test's media report
        // cannot be mistaken for another's.
        Room = std::string("interop-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(Helper.Start(nullptr, "/usr/bin/python3", "media_server_peer.py")) << "python3-aiortc is missing";
        Record = std::make_shared<FConnRecord>();
        Data = std::make_shared<FMediaServerData>();
        FRtcpConnectionConfig Config;
        Config.CreateDataChannel = true;
        Config.ReliableDataChannel = true;
        FRtcpDataChannelCallbacks DataCallbacks;
        // The callbacks capture this copy and not the fixture, which keeps the struct alive as
        // long as they exist.
        const std::shared_ptr<FMediaServerData> Shared = Data;
        DataCallbacks.OnReadySendData = [Shared](uint64) { Shared->bReady = true; };
        DataCallbacks.OnMessage =
            [Shared](const FRtcpReceivedData& Message, const TSharedPointer<FRtcpReceivedDataHolder>&)
        {
            // Messages are not delivered through the ticker, so this can run while the test thread
            // is reading the list.
            std::lock_guard<std::mutex> Guard(Shared->Lock);
            Shared->Received.emplace_back(
                ToUtf8(Message.Text), std::string(reinterpret_cast<const char*>(Message.Payload), Message.PayloadSize));
        };
        Connection = TavTest::CreateConnOnSignaling(*Client, Ticker, Config, Record, std::move(DataCallbacks));
        ASSERT_TRUE(Connection);
    }
    void TearDown() override
    {
        Helper.Send(RtcTest::FJson().Set("op", "exit"));
        // The result is not checked: a helper that never says bye costs three seconds but does not
        // fail the test.
        Helper.WaitForEvent("bye", "", 3000);
        Helper.Stop();
        // Null when an assertion in SetUp ended it early, since gtest still runs TearDown then.
        if (Connection)
            TavTest::ReleaseConnOnSignaling(*Client, Connection);
        TavTest::FConnClientTest::TearDown();
    }

    std::string Script(const std::string& Body) const
    {
        return TavTest::FTestBackend::Get().Control("POST", "/control/media/script", Body);
    }

    // Joins the room through the helper's control channel; the media options and the other participants' streams
    // from "join_res", as the join-response handling takes them.
    bool Join(const std::string& Puid)
    {
        // The ticket is issued for this puid and room, and the helper presents it when it joins,
        // so both requests have to name the same puid.
        const rapidjson::Document Ticket = ParseMediaJson(TavTest::FTestBackend::Get().Control(
            "POST", "/control/media/ticket", "{\"puid\":\"" + Puid + "\",\"roomId\":\"" + Room + "\"}"));
        Helper.Send(RtcTest::FJson()
                        .Set("op", "join")
                        .Set("url", "wss://127.0.0.1:" + std::to_string(TavTest::FTestBackend::Get().GetPort()) +
                                        "/rtc/dep/media/a")
                        .Set("ticket", RtcTest::Field(Ticket, "ticket"))
                        .Set("puid", Puid));
        rapidjson::Document Event;
        // A join without an answer in ten seconds, or an answer without a message object, returns
        // false before any option is touched.
        if (!Helper.WaitForEvent("join_res", "", 10000, &Event) || !Event["message"].IsObject())
            return false;
        const rapidjson::Value& Res = Event["message"];
        if (RtcTest::Number(Res, "status") != 0)
            return false;
        // Add appends, here and to Participants below, so a second Join in one test would keep the
        // first one's entries as well.
        Options.HostAddresses.Add(FromUtf8(RtcTest::Field(Res, "ipv4")));
        Options.UdpPort = static_cast<uint16>(RtcTest::Number(Res, "udp_port"));
        Options.SsltcpPort = static_cast<uint16>(RtcTest::Number(Res, "ssltcp_port"));
        Options.IceUfrag = FromUtf8(RtcTest::Field(Res["ice"], "ufrag"));
        Options.IcePwd = FromUtf8(RtcTest::Field(Res["ice"], "pwd"));
        Options.Fingerprint = FromUtf8(RtcTest::Field(Res["fingerprint"], "fingerprint"));
        // The SSRC the server assigned to us. Negotiate rewrites the answer onto it, and the tone
        // test later looks for it in the server's report.
        Options.AudioSsrc = static_cast<uint32>(RtcTest::Number(Res["ssrc"], "audio"));
        Options.PacketTimeMs = static_cast<uint32>(RtcTest::Number(Res, "ptime"));
        // These two match the data channel settings SetUp gave the connection, so the offer
        // describes the channel the connection creates.
        Options.bDataChannel = true;
        Options.bReliableDataChannel = true;
        // Every element of "users" is a string that itself holds JSON, so it is parsed a second
        // time before its fields can be read.
        for (const rapidjson::Value& Text : Res["users"].GetArray())
        {
            const rapidjson::Document User = ParseMediaJson(Text.GetString());
            FParticipantStreamEntry Entry;
            Entry.Participant = MakeShared<FParticipant>(FromUtf8(RtcTest::Field(User, "user_token")));
            Entry.AudioSsrc = static_cast<uint32>(RtcTest::Number(User["ssrc"], "audio"));
            Participants.Add(std::move(Entry));
        }
        return true;
    }

    // Offer, answer rewritten onto the assigned SSRC, the answer's fingerprint (or the given one) in "join_update".
    bool Negotiate(const std::string& ClaimedFingerprint = "")
    {
        const FServerOfferResult Offer = CreateServerOffer(Options, Participants, FBase64AudioStreamIdTranslator(),
                                                           FNullVideoStreamIdTranslator(), {}, Sections);
        EXPECT_TRUE(Offer.IsSuccess()) << ToUtf8(Offer.Message);
        Connection->SetRemoteOffer(Offer.Sdp);
        if (!Offer.IsSuccess() || !TavTest::TickUntilConn(*Ticker, *Record, "answer"))
            return false;
        const FWideString Answer = Record->TakeAnswer();
        // Read from the answer as the connection made it, before the rewriting below.
        const FWideString Fingerprint = ParseSdpText(Answer).Fingerprint;
        EXPECT_FALSE(Fingerprint.IsEmpty());
        Helper.Send(RtcTest::FJson()
                        .Set("op", "joinUpdate")
                        .Set("fingerprint", ClaimedFingerprint.empty() ? ToUtf8(Fingerprint) : ClaimedFingerprint));
        // The answer is applied only once the server has confirmed the fingerprint, so the server
        // already has something to check our certificate against when the DTLS handshake begins.
        if (!Helper.WaitForEvent("updated", "", 5000))
            return false;
        Connection->SetLocalAnswer(JoinSdpLines(RewriteLocalAnswer(Answer, Options)));
        return TavTest::TickUntilConn(*Ticker, *Record, "local-set");
    }

    // Returns a copy made under the lock, so callers can poll and compare it while messages still
    // arrive.
    std::vector<std::pair<std::string, std::string>> ReceivedData()
    {
        std::lock_guard<std::mutex> Guard(Data->Lock);
        return Data->Received;
    }

    RtcTest::FNodePeer Helper;
    std::string Room;
    std::shared_ptr<FConnRecord> Record;
    std::shared_ptr<FMediaServerData> Data;
    TSharedPointer<FRtcpConnection> Connection;
    FMediaOptions Options;
    TArray<FParticipantStreamEntry> Participants;
    TArray<FMediaServerSdpSection> Sections;
};

TEST_F(MediaServerInterop, TonesCrossBothWaysAndDataComesBackWithTheSendersId)
{
    // Scripted before Join so that the synthetic participant is already in the room and is listed
    // in "join_res"; that is the one entry Participants must hold.
    Script("{\"action\":\"tone\",\"room\":\"" + Room + "\",\"puid\":\"tone\",\"hz\":660}");
    ASSERT_TRUE(Join("me"));
    ASSERT_EQ(Participants.Num(), 1);
    ASSERT_TRUE(Negotiate());
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *Record, "ice-connected"));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *Record,
                                       "audio-added:" + ToUtf8(EncodeStreamIdentifier(FWideString(u"tone")))));

    // Our 440 Hz goes out while the synthetic participant's 660 Hz, forwarded on its SSRC, is played.
    TSharedPointer<FIncomingRtcpAudioChannel> Incoming = Connection->CreateRtcpChannel<FRtcpAudio, FIncomingDirection>(
        EncodeStreamIdentifier(FWideString(u"tone")), [](const FAudioFrame&) {});
    ASSERT_TRUE(Incoming);
    const int Heard = TavTest::HeardToneHz(
        [&] { return TavTest::PlayConnTone(Connection->GetRtcpChannel<FRtcpAudio>().Get(), Incoming.Get(), 440, 200); },
        660, 620, 700, 1);
    Client->InvokeOnThread(EThreadContext::Signaling, [Incoming]() mutable { Incoming.Reset(); });
    EXPECT_NEAR(Heard, 660, 2);

    const rapidjson::Document Mine = MediaReportOf(Room, "me");
    ASSERT_TRUE(Mine.IsObject());
    // From here on the checks use the server's view, which shows what really left our side.
    EXPECT_EQ(RtcTest::Field(Mine, "dtls"), "connected");
    EXPECT_NEAR(RtcTest::Number(Mine, "hz"), 440, 2);
    ASSERT_EQ(Mine["ssrcs"].Size(), 1u);
    // The one SSRC seen must be the one assigned in "join_res", which shows that the rewritten
    // answer decided what the packets carry.
    EXPECT_EQ(Mine["ssrcs"][0].GetInt64(), static_cast<int64>(Options.AudioSsrc));
    ASSERT_EQ(Mine["payload_types"].Size(), 1u);
    EXPECT_EQ(Mine["payload_types"][0].GetInt64(), 100);
    // The header extensions the offer announced, abs-send-time and the audio level, are on the packets we sent.
    ASSERT_TRUE(Mine["extensions"].IsArray());
    ASSERT_EQ(Mine["extensions"].Size(), 2u);
    EXPECT_EQ(Mine["extensions"][0].GetInt64(), 1);
    EXPECT_EQ(Mine["extensions"][1].GetInt64(), 5);

    // The synthetic participant sends what it is given back, stamped with our id.
    for (int Spent = 0; Spent < 5000 && !Data->bReady; Spent += 5)
    {
        // The ready announcement is delivered by the ticker, so the wait has to tick. The loop
        // makes at most 1000 turns of 5 ms, about five seconds.
        Ticker->Tick(0.005f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(Data->bReady.load());
    const uint8 Payload[] = {'h', 'e', 'l', 'l', 'o'};
    uint64 Sent = 0;
    EXPECT_EQ(Connection->GetRtcpChannel<FRtcpData>()->PushData({Payload, 5}, {}, Sent), EResultCode::Success);
    // Counts the bytes of the payload, without any framing around them.
    EXPECT_EQ(Sent, 5u);
    // Nothing is ticked here, because received messages do not go through the ticker.
    for (int Spent = 0; Spent < 5000 && ReceivedData().empty(); Spent += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Exactly one message, with our own id as its text although it came from the other
    // participant.
    EXPECT_EQ(ReceivedData(), (std::vector<std::pair<std::string, std::string>>{{"me", "hello"}}));
}

TEST_F(MediaServerInterop, AFingerprintThatIsNotOurCertificatesFailsDtls)
{
    ASSERT_TRUE(Join("me"));
    // Built to be well formed, "sha-256 AB:AB:...:AB" with the 32 bytes of a SHA-256 digest, so it
    // can only fail by not matching the certificate.
    std::string Wrong = "sha-256 ";
    for (int Index = 0; Index < 32; ++Index)
        Wrong += Index == 0 ? "AB" : ":AB";
    // Negotiation itself still succeeds, as the claimed value is not compared until the handshake.
    ASSERT_TRUE(Negotiate(Wrong));
    EXPECT_TRUE(TavTest::TickUntilConn(*Ticker, *Record, "ice-failed:1011", 15000));
    EXPECT_FALSE(Record->Has("ice-connected"));
    const rapidjson::Document Mine = MediaReportOf(Room, "me");
    ASSERT_TRUE(Mine.IsObject());
    EXPECT_EQ(RtcTest::Field(Mine, "dtls"), "failed");
    // With no handshake completed, the server must not have counted a single media packet from us.
    EXPECT_EQ(RtcTest::Number(Mine, "packets"), 0);
}
} // namespace
} // namespace LibRtc
