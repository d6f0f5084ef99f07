/// \file The media-service client over the engine WebSocket against the local backend's media server (wss through
/// the test PKI): joining with room tokens, refused tickets, participants of two clients, closes with 1011 and 1000,
/// the reconnection schedule and its limit, the keep-alive's silence bound, kicks, outside input in frames, the
/// insecure URL's refusal and the mute state sent again after a reconnection; and through the connection service, two
/// clients hearing each other and recovering their state after a close. Time is the session ticker's, moved by the
/// tests.
#include "Core/Time/Ticker.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/ParticipantStreamSides.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Services/ConnectionService.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "Net/WebSockets/WebSocketService.h"

#include "Tests/LibRtc/Core/RtcCoreTesting.h"
#include "Tests/LibRtc/Isolated/MediaServerEnvironment.h"
#include "Tests/LibRtc/Transport/RtcpClientTesting.h"
#include "Tests/LibRtc/Transport/ToneMeasure.h"
#include "Tests/Net/WebSockets/WebSocketTestSupport.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/TestBackend.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace LibRtc;

namespace
{
const TavTest::FTestBackend& MediaBackend()
{
    return TavTest::FTestBackend::Get();
}

// One client of one conference with the events it raised, in order.
struct FMediaParty
{
    TSharedPointer<FConference> Conference;
    std::vector<std::string> Events;
    std::vector<int32> JoinResults;
};

class MediaServerSocket : public TavTest::FRtcCoreLogTest
{
protected:
    void SetUp() override
    {
        FRtcCoreLogTest::SetUp();
        AdmitAllRtcLines();
        MediaBackend().Control("POST", "/control/clear");
        Ticks = MakeShared<FTickService>();
        ASSERT_EQ(Ticks->InitSession(SessionId), 0);
        Ticker = Ticks->GetTicker(SessionId);
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        Rtc = TavTest::StartRtcpClient();
        ASSERT_TRUE(Rtc);
        Client = MakeShared<FMediaServiceClient>(Ticks, nullptr, Rtc);
        BindEvents();
    }
    void TearDown() override
    {
        for (const std::unique_ptr<FMediaParty>& Party : Parties)
            Client->LeaveConference(Party->Conference, {});
        // The connections are released on the signalling thread; the completions come in the ticks after.
        Settle(0.05);
        Parties.clear();
        Client.Reset();
        if (Rtc)
            EXPECT_TRUE(Rtc->Uninitialize());
        Ticks->ShutdownSession(SessionId);
        FRtcCoreLogTest::TearDown();
    }

    FMediaParty* Find(FConferenceRef Conference)
    {
        for (const std::unique_ptr<FMediaParty>& Party : Parties)
        {
            if (Party->Conference.Get() == Conference.Get())
                return Party.get();
        }
        return nullptr;
    }
    void Note(FConferenceRef Conference, const std::string& Text)
    {
        if (FMediaParty* Party = Find(Conference))
            Party->Events.push_back(Text);
    }
    void BindEvents()
    {
        TCallable<void(FConferenceRef, int32, const FWideString&)> Failed =
            [this](FConferenceRef Conference, int32 Code, const FWideString&)
        { Note(Conference, "failed " + std::to_string(Code)); };
        Client->BindConferenceFailedEvent(Failed);
        TCallable<void(FConferenceRef, int32)> Started = [this](FConferenceRef Conference, int32 Code)
        { Note(Conference, "reconnecting " + std::to_string(Code)); };
        Client->BindReconnectionStartedEvent(Started);
        TCallable<void(FConferenceRef, int32)> Finished = [this](FConferenceRef Conference, int32 Code)
        { Note(Conference, "finished " + std::to_string(Code)); };
        Client->BindReconnectionFinishedEvent(Finished);
        TCallable<void(FConferenceRef, const TSharedPointer<FRtcpConnection>&)> Reconnected =
            [this](FConferenceRef Conference, const TSharedPointer<FRtcpConnection>&)
        { Note(Conference, "reconnected"); };
        Client->BindReconnectedEvent(Reconnected);
        TCallable<void(FConferenceRef)> Unavailable = [this](FConferenceRef Conference)
        { Note(Conference, "server unavailable"); };
        Client->BindServerUnavailableEvent(Unavailable);
        TCallable<void(FConferenceRef)> RemoteMute = [this](FConferenceRef Conference)
        { Note(Conference, "muted remotely"); };
        Client->BindLocalAudioMutedRemotelyEvent(RemoteMute);
        // As the notification bridge's receivers do: the conference's set follows the events.
        TCallable<void(FConferenceRef, FParticipantRef)> Joined =
            [this](FConferenceRef Conference, FParticipantRef Participant)
        {
            Conference->Participants.Add(Participant);
            Note(Conference, "joined " + TavTest::Narrow(Participant->Id));
        };
        Client->BindParticipantJoinedEvent(Joined);
        TCallable<void(FConferenceRef, FParticipantRef)> Left =
            [this](FConferenceRef Conference, FParticipantRef Participant)
        {
            Conference->Participants.Remove(Participant->Id);
            Note(Conference, "left " + TavTest::Narrow(Participant->Id));
        };
        Client->BindParticipantLeftEvent(Left);
    }

    // Traffic flows while the session clock stands still.
    bool WaitFor(const std::function<bool()>& Done, double Seconds = 10.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        for (;;)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.005f);
            Ticker->Tick(0.0f);
            if (Done())
                return true;
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Settle(double Seconds = 0.15)
    {
        WaitFor([] { return false; }, Seconds);
    }
    // Moves the session clock in half seconds, letting traffic flow after each step.
    void Advance(double Seconds)
    {
        for (double Done = 0.0; Done < Seconds; Done += 0.5)
        {
            Ticker->Tick(0.5f);
            Settle(0.03);
        }
    }

    std::string Ticket(const std::string& Puid, const std::string& Room, const std::string& Extra = "")
    {
        return TavTest::MediaMember(
            MediaBackend().Control("POST", "/control/media/ticket",
                                   "{\"puid\":\"" + Puid + "\",\"roomId\":\"" + Room + "\"" + Extra + "}"),
            u"ticket");
    }
    FWideString MediaUrl(const char* Scheme = "wss") const
    {
        return FromUtf8(std::string(Scheme) + "://127.0.0.1:" + std::to_string(MediaBackend().GetPort()) +
                        "/rtc/dep/media/a");
    }
    FMediaParty* MakeParty(const std::string& Puid, const std::string& TicketText, const FWideString& Url,
                           FConferenceOptions Options = {})
    {
        Options.MediaServerUrl = Url;
        // The room name is the join's ticket.
        Options.RoomName = FromUtf8(TicketText);
        auto Party = std::make_unique<FMediaParty>();
        Party->Conference =
            MakeShared<FConference>(FConferenceContext{SessionId, ++ConferenceNumber}, FromUtf8(Puid), 0, Options,
                                    FAudioSettings(), FConferenceCallbacks(), MakeShared<FMessageIdSource>());
        Parties.push_back(std::move(Party));
        return Parties.back().get();
    }
    void StartJoin(FMediaParty& Party)
    {
        FMediaParty* Target = &Party;
        Client->JoinConference(Party.Conference, [Target](FConferenceRef, int32 Result, const FWideString&)
                               { Target->JoinResults.push_back(Result); });
    }
    // The join's result, once it is known.
    int32 Join(FMediaParty& Party)
    {
        StartJoin(Party);
        const bool bDone = WaitFor([&] { return !Party.JoinResults.empty(); });
        if (!bDone)
        {
            for (const std::u16string& Line : RtcLines())
                std::fprintf(stderr, "%s\n", TavTest::Narrow(FWideString(Line.c_str())).c_str());
            std::fprintf(stderr, "%s\n", MediaBackend().Control("GET", "/control/media/rooms", "").c_str());
        }
        EXPECT_TRUE(bDone) << "join";
        return Party.JoinResults.empty() ? -1 : Party.JoinResults.front();
    }
    FMediaParty* Joined(const std::string& Puid, const std::string& Room = "room-1")
    {
        FMediaParty* Party = MakeParty(Puid, Ticket(Puid, Room), MediaUrl());
        EXPECT_EQ(Join(*Party), 0);
        return Party;
    }
    void Script(const std::string& Json) { MediaBackend().Control("POST", "/control/media/script", Json); }
    // Whether the line came, in the lines taken so far (kept) and those that come within the wait.
    bool SawLine(const std::u16string& Text)
    {
        return WaitFor(
            [&]
            {
                for (std::u16string& Line : RtcLines())
                    SeenLines.push_back(std::move(Line));
                return HasLine(SeenLines, Text);
            });
    }
    bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Text)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line == u"LibRTCMediaService: " + Text)
                return true;
        }
        if (getenv("MEDIA_DEBUG"))
        {
            for (const std::u16string& Line : Lines)
                std::fprintf(stderr, "  %s\n", TavTest::Narrow(FWideString(Line.c_str())).c_str());
        }
        return false;
    }
    // The texts the server received from a user's sockets.
    std::vector<std::string> ReceivedBy(const std::string& Puid)
    {
        FJsonVariant Root;
        std::vector<std::string> Out;
        if (!FJsonVariant::ParseWideText(FromUtf8(MediaBackend().Control("GET", "/control/media/rooms", "")), Root))
            return Out;
        const FJsonVariant* Sockets = Root.FindMember(u"sockets");
        if (Sockets == nullptr)
            return Out;
        if (Sockets->GetArray() == nullptr)
            return Out;
        for (const FJsonVariant& Socket : *Sockets->GetArray())
        {
            FWideString Owner;
            if (const FJsonVariant* Member = Socket.FindMember(u"puid"))
                Member->TryGetString(Owner);
            if (TavTest::Narrow(Owner) != Puid)
                continue;
            const FJsonElementArray* Frames = Socket.FindMember(u"frames")->GetArray();
            for (const FJsonVariant& Frame : Frames != nullptr ? *Frames : FJsonElementArray())
            {
                FWideString Dir, Text;
                Frame.FindMember(u"dir")->TryGetString(Dir);
                Frame.FindMember(u"text")->TryGetString(Text);
                if (Dir.EqualsIgnoreCase(u"in"))
                    Out.push_back(TavTest::Narrow(Text));
            }
        }
        return Out;
    }

    // A number of the server's media report on a participant of a room; -1 when there is none.
    double MediaNumber(const char* Room, const char* Puid, const char16_t* Name)
    {
        FJsonVariant Rooms;
        if (!FJsonVariant::ParseWideText(FromUtf8(MediaBackend().Control("GET", "/control/media/rooms", "")), Rooms))
            return -1;
        const FJsonVariant* At = Rooms.FindMember(u"rooms");
        for (const FWideString& Key : {FromUtf8(Room), FromUtf8(Puid), FWideString(u"media"), FWideString(Name)})
            At = At != nullptr ? At->FindMember(Key) : nullptr;
        double Value = -1;
        if (At == nullptr || !At->TryGetDouble(Value))
            return -1;
        return Value;
    }

    // The own audio and data channels, published through the connection service on the conference's connection.
    TSharedPointer<FParticipantConnection> PublishOwn(LibRtc::FConnectionService& Service, FConferenceRef Conference)
    {
        const TSharedPointer<FParticipantConnection> Own = MakeShared<FParticipantConnection>();
        Own->AudioChannel = MakeShared<FAudioChannel>(false);
        Own->DataChannel = MakeShared<FConferenceDataChannel>();
        Conference->OwnParticipant->Connection = Own;
        std::vector<int32> Results;
        const auto Record = [&Results](FConferenceRef, const TSharedPointer<FParticipantConnection>&, int32 Result)
        { Results.push_back(Result); };
        Service.PublishAudio(Conference, Record, false);
        Service.PublishData(Conference, Record, false);
        EXPECT_EQ(Results, (std::vector<int32>{0, 0}));
        return Own;
    }

    // Frames of 10 ms at a device's pace: our tone (silence at 0 Hz) captured at 16 kHz, the mix played at 48 kHz
    // stereo into Played.
    void PlayPaced(FRtcpAudioChannelBase& Outgoing, FRtcpAudioChannelBase& Incoming, int32 Frames, double Hz,
                   std::vector<int16>& Played)
    {
        const auto Start = std::chrono::steady_clock::now();
        for (int32 Frame = 0; Frame < Frames; ++Frame)
        {
            int16 Captured[160];
            TavTest::FillTone(Captured, 160, int(Hz), 16000, size_t(Frame) * 160);
            Outgoing.PushFrame(FAudioFrame{Captured, 160, 16000, 1});
            int16 Mix[960] = {};
            Incoming.PopFrame({Mix, 960}, {48000, 2});
            Played.insert(Played.end(), Mix, Mix + 960);
            Ticker->Tick(0.0f);
            std::this_thread::sleep_until(Start + std::chrono::milliseconds(10 * (Frame + 1)));
        }
    }

    static constexpr uint64 SessionId = 7;
    uint64 ConferenceNumber = 0;
    TSharedPointer<FTickService> Ticks;
    TSharedPointer<FSessionTicker> Ticker;
    TSharedPointer<FRtcpClient> Rtc;
    TSharedPointer<FMediaServiceClient> Client;
    std::vector<std::unique_ptr<FMediaParty>> Parties;
    std::vector<std::u16string> SeenLines;
};
} // namespace

TEST_F(MediaServerSocket, JoinsOverWssAndRefusesBadTickets)
{
    FMediaParty* Alice = Joined("alice");
    EXPECT_TRUE(Client->IsMediaConnected(Alice->Conference));
    const std::vector<std::u16string> Lines = RtcLines();
    EXPECT_TRUE(HasLine(Lines, u"Control channel connected"));
    EXPECT_TRUE(HasLine(Lines, u"Message 'join' has been sent. <Redacted>"));
    EXPECT_TRUE(HasLine(Lines, u"Control message received \"join_res\" <Redacted>"));
    // The join went out as "join" with the ticket; the socket spoke the sub-protocol "wss".
    const std::vector<std::string> In = ReceivedBy("alice");
    ASSERT_FALSE(In.empty());
    EXPECT_EQ(In[0].find("{\"type\":\"join\",\"ticket\":\""), 0u);

    // A second join while one is pending is answered at once and leaves the first running.
    FMediaParty* Bob = MakeParty("bob", Ticket("bob", "room-1"), MediaUrl());
    StartJoin(*Bob);
    std::vector<std::pair<int32, std::string>> Second;
    Client->JoinConference(Bob->Conference, [&Second](FConferenceRef, int32 Result, const FWideString& Details)
                           { Second.emplace_back(Result, TavTest::Narrow(Details)); });
    ASSERT_EQ(Second.size(), 1u);
    EXPECT_EQ(Second[0], std::make_pair(14, std::string()));
    ASSERT_TRUE(WaitFor([&] { return !Bob->JoinResults.empty(); }));
    EXPECT_EQ(Bob->JoinResults, std::vector<int32>{0});

    // A token of the room route, for a participant removed from the room since.
    const std::string Bearer = MediaBackend().ServerBearer();
    const std::string Room =
        MediaBackend().Control("POST", "/v1/dep/room/room-1", "{\"participants\":[{\"puid\":\"carol\"}]}", Bearer);
    EXPECT_NE(Room.find("\"clientBaseUrl\": \"wss://127.0.0.1:"), std::string::npos) << Room;
    const size_t TokenAt = Room.find("\"token\": \"") + 10;
    const std::string RoomToken = Room.substr(TokenAt, Room.find('"', TokenAt) - TokenAt);
    MediaBackend().Control("DELETE", "/v1/dep/room/room-1/participants/carol", "", Bearer);
    struct FCase
    {
        const char* Name;
        std::string TicketText;
    };
    const FCase Cases[] = {
        {"expired", Ticket("carol", "room-1", ",\"iat\":1000,\"lifetime\":60")},
        {"forged",
         "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJjYXJvbCIsInJvb21JZCI6InJvb20tMSIsImlhdCI6MSwiZXhwIjo5OTk5OTk5OTk5fQ."
         "c2lnbmVkIGVsc2V3aGVyZQ"},
        {"another user's", Ticket("alice", "room-1")},
        {"naming no room", Ticket("carol", "")},
        {"not a token", "ticket"},
        {"removed since", RoomToken},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FMediaParty* Carol = MakeParty("carol", Case.TicketText, MediaUrl());
        EXPECT_EQ(Join(*Carol), 4015);
        EXPECT_FALSE(Carol->Conference->ControlSocket);
        EXPECT_TRUE(Carol->Events.empty());
    }
    // A status the server is scripted to answer is the join's result.
    Script("{\"action\":\"join_status\",\"puid\":\"dave\",\"status\":4}");
    EXPECT_EQ(Join(*MakeParty("dave", Ticket("dave", "room-1"), MediaUrl())), 4010);
    EXPECT_TRUE(HasLine(RtcLines(), u"Connection error. Error: CredentialAccessDenied, Description: The media server "
                                    u"has denied the access by the credential token"));
}

TEST_F(MediaServerSocket, TwoClientsSeeEachOtherJoinAndLeave)
{
    FMediaParty* Alice = Joined("alice");
    Script("{\"action\":\"metadata\",\"puid\":\"bob\",\"metadata\":{\"team\":\"blue\"}}");
    FMediaParty* Bob = Joined("bob");
    // Bob learns of Alice from the join response, behind his join; Alice from "user_joined".
    EXPECT_EQ(Bob->Events, std::vector<std::string>{"joined alice"});
    ASSERT_TRUE(WaitFor([&] { return !Alice->Events.empty(); }));
    EXPECT_EQ(Alice->Events, std::vector<std::string>{"joined bob"});
    const TSharedPointer<FParticipant> BobSeen = Alice->Conference->GetParticipantById(u"bob");
    ASSERT_TRUE(BobSeen);
    ASSERT_NE(BobSeen->Metadata.Find(FWideString(u"team")), nullptr);
    EXPECT_EQ(*BobSeen->Metadata.Find(FWideString(u"team")), FWideString(u"blue"));
    EXPECT_TRUE(HasLine(RtcLines(), u"A deferred event 'OnParticipantJoined' has been executed"));

    Client->LeaveConference(Bob->Conference, {});
    ASSERT_TRUE(WaitFor([&] { return Alice->Events.size() == 2; }));
    EXPECT_EQ(Alice->Events[1], "left bob");
    EXPECT_EQ(Alice->Conference->Participants.Num(), 0);
    EXPECT_FALSE(Bob->Conference->ControlSocket);
    EXPECT_FALSE(Bob->Conference->RtcpConnectionWrapper);
}

TEST_F(MediaServerSocket, CloseWith1011FailsAndCloseWith1000Reconnects)
{
    FMediaParty* Alice = Joined("alice");
    Script("{\"action\":\"close\",\"puid\":\"alice\",\"code\":1011,\"reason\":\"gone\"}");
    ASSERT_TRUE(WaitFor([&] { return !Alice->Events.empty(); }));
    EXPECT_EQ(Alice->Events, std::vector<std::string>{"failed 3007"});
    const std::vector<std::u16string> Lines = RtcLines();
    EXPECT_TRUE(HasLine(Lines, u"Control channel closed"));
    EXPECT_TRUE(HasLine(Lines, u"Control channel closed with error. Status: 1011, Reason: gone"));
    Advance(8.0);
    EXPECT_EQ(Alice->Events, std::vector<std::string>{"failed 3007"});

    // 1000 is a failure like any other close, and the next attempt after 1 s succeeds.
    FMediaParty* Bob = Joined("bob");
    Script("{\"action\":\"close\",\"puid\":\"bob\",\"code\":1000}");
    ASSERT_TRUE(WaitFor([&] { return !Bob->Events.empty(); }));
    EXPECT_EQ(Bob->Events, std::vector<std::string>{"reconnecting 3004"});
    const std::vector<std::u16string> Closed = RtcLines();
    EXPECT_TRUE(HasLine(Closed, u"Reconnect schedule after 1s iteration 1"));
    EXPECT_FALSE(HasLine(Closed, u"Control channel closed with error. Status: 1000, Reason: "));
    // Asked for while the channel is down: sent again after the reconnection's join response.
    Client->UnmuteAudio(Bob->Conference);
    Ticker->Tick(0.5f);
    Settle();
    EXPECT_EQ(Bob->Events.size(), 1u);
    Ticker->Tick(0.5f);
    ASSERT_TRUE(WaitFor([&] { return Bob->Events.size() == 3; }));
    EXPECT_EQ(Bob->Events, (std::vector<std::string>{"reconnecting 3004", "reconnected", "finished 0"}));
    EXPECT_TRUE(HasLine(RtcLines(), u"Reconnect successful"));
    const std::string Unmute = "{\"type\":\"mute_audio\",\"is_muted\":0,\"user_token\":\"bob\",\"reason_enum\":0}";
    EXPECT_TRUE(WaitFor(
        [&]
        {
            // The answer's "join_update" may follow it.
            const std::vector<std::string> In = ReceivedBy("bob");
            return std::find(In.begin(), In.end(), Unmute) != In.end();
        }));
}

TEST_F(MediaServerSocket, ReconnectsAfterOneTwoAndFourSecondsThenGivesUp)
{
    FMediaParty* Alice = Joined("alice");
    // Every later join is closed by the server.
    Script("[{\"action\":\"rule\",\"match\":\"join\",\"count\":10,\"do\":\"close\",\"code\":4000},"
           "{\"action\":\"close\",\"puid\":\"alice\",\"code\":1000}]");
    ASSERT_TRUE(WaitFor([&] { return !Alice->Events.empty(); }));
    const struct
    {
        double Delay;
        const char16_t* Line;
    } Attempts[] = {{1.0, u"Reconnect schedule after 2s iteration 2"},
                    {2.0, u"Reconnect schedule after 4s iteration 3"}};
    EXPECT_TRUE(HasLine(RtcLines(), u"Reconnect schedule after 1s iteration 1"));
    for (const auto& Attempt : Attempts)
    {
        // Half a second early nothing happens.
        Advance(Attempt.Delay - 0.5);
        Settle();
        EXPECT_FALSE(Alice->Conference->ControlSocket);
        Advance(0.5);
        ASSERT_TRUE(WaitFor([&] { return HasLine(RtcLines(), Attempt.Line); })) << TavTest::Narrow(Attempt.Line);
    }
    Advance(4.0);
    ASSERT_TRUE(WaitFor([&] { return Alice->Events.size() == 3; }));
    EXPECT_EQ(Alice->Events, (std::vector<std::string>{"reconnecting 3004", "finished 3004", "failed 3004"}));
    EXPECT_TRUE(HasLine(RtcLines(), u"Failed to reconnect to the conference: reconnection attempts limit has been "
                                    u"reached"));
    // Refused while the cycle's reconnecting mark stays.
    EXPECT_TRUE(Alice->Conference->bReconnecting);
}

TEST_F(MediaServerSocket, KeepAliveAllowsExactlyFifteenSecondsOfSilence)
{
    FMediaParty* Alice = Joined("alice");
    // The first ping is answered with one character.
    Advance(5.0);
    ASSERT_TRUE(WaitFor([&] { return HasLine(RtcLines(), u"Pong received"); }));
    const double Answered = Alice->Conference->LastMessageTime;
    EXPECT_DOUBLE_EQ(Answered, Ticker->GetTime());
    // From now on the server stays silent.
    Script("{\"action\":\"rule\",\"match\":\"ping\",\"count\":100,\"do\":\"drop\"}");
    Advance(15.0);
    Settle();
    EXPECT_TRUE(Alice->Events.empty());
    Advance(1.0);
    ASSERT_TRUE(WaitFor([&] { return !Alice->Events.empty(); }));
    EXPECT_EQ(Alice->Events[0], "reconnecting 3006");
}

TEST_F(MediaServerSocket, KicksHardMutesAndOutsideFrames)
{
    FMediaParty* Alice = Joined("alice");
    Script("{\"action\":\"kick_user\",\"puid\":\"alice\",\"reason\":\"SERVER_UNAVAILABLE\"}");
    Script("{\"action\":\"kick_user\",\"puid\":\"alice\",\"reason\":\"rude\"}");
    Script("{\"action\":\"kick_user\",\"puid\":\"alice\"}");
    Script("{\"action\":\"hard_mute\",\"puid\":\"alice\"}");
    ASSERT_TRUE(WaitFor([&] { return Alice->Events.size() == 4; }));
    EXPECT_EQ(Alice->Events,
              (std::vector<std::string>{"server unavailable", "failed 4009", "failed 4009", "muted remotely"}));
    RtcLines();

    // A message in fragments arrives once, whole; a binary frame (which the engine socket hands over as text too),
    // non-JSON and an oversized text are each refused with one line.
    Script("{\"action\":\"send\",\"puid\":\"alice\",\"fragments\":[\"{\\\"type\\\":\\\"remote_\",\"mute_audio\\\",\","
           "\"\\\"is_muted\\\":1}\"]}");
    ASSERT_TRUE(WaitFor([&] { return Alice->Events.size() == 5; }));
    EXPECT_EQ(Alice->Events.back(), "muted remotely");
    Script("{\"action\":\"send\",\"puid\":\"alice\",\"binary\":\"7b7d00ff\"}");
    Script("{\"action\":\"send\",\"puid\":\"alice\",\"text\":\"not json\"}");
    Script("{\"action\":\"send\",\"puid\":\"alice\",\"pad\":1100000,"
           "\"text\":\"{\\\"type\\\":\\\"user_left\\\",\\\"user_token\\\":\\\"{pad}\\\"}\"}");
    Script("{\"action\":\"send\",\"puid\":\"alice\",\"text\":\"{\\\"type\\\":\\\"user_left\\\",\\\"user_token\\\":"
           "\\\"ghost\\\"}\"}");
    ASSERT_TRUE(SawLine(u"'Participant left' message has been received for a participant: 'g...t'. But the "
                        u"participant does not exist"));
    int32 Invalid = 0;
    for (const std::u16string& Line : SeenLines)
        Invalid += Line == u"LibRTCMediaService: Invalid or unknown control message \"<Redacted>\"";
    EXPECT_EQ(Invalid, 3);
    EXPECT_EQ(Alice->Events.size(), 5u);
    EXPECT_TRUE(Alice->Conference->ControlSocket);
}

TEST_F(MediaServerSocket, InsecureUrlIsRefusedWithoutNamingIt)
{
    // A name no other test uses: an earlier test's leave may still be arriving for its own parties.
    FMediaParty* Insecure = MakeParty("insecure", Ticket("insecure", "room-1"), MediaUrl("ws"));
    EXPECT_EQ(Join(*Insecure), 3003);
    const std::vector<std::u16string> Lines = RtcLines();
    EXPECT_TRUE(HasLine(Lines, u"The media server URL \"<Redacted>\" is refused: only wss:// is used"));
    for (const std::u16string& Line : Lines)
        EXPECT_EQ(Line.find(u"127.0.0.1"), std::u16string::npos) << TavTest::Narrow(FWideString(Line.c_str()));
    EXPECT_TRUE(ReceivedBy("insecure").empty());
}

TEST_F(MediaServerSocket, ReconnectionTimegatesAndReloads)
{
    // Long in the background: the attempt is given up with 3002.
    FMediaParty* Alice = Joined("alice");
    Script("{\"action\":\"close\",\"puid\":\"alice\",\"code\":1000}");
    ASSERT_TRUE(WaitFor([&] { return !Alice->Events.empty(); }));
    Alice->Conference->BackgroundDuration = 61.0;
    Advance(1.0);
    EXPECT_EQ(Alice->Events, (std::vector<std::string>{"reconnecting 3004", "finished 3002", "failed 3002"}));
    EXPECT_EQ(Alice->Conference->BackgroundDuration, 0.0);

    // An attempt whose join is never answered ends by the connect time-out, past the 15 s window of the cycle.
    FMediaParty* Bob = Joined("bob");
    Script("[{\"action\":\"rule\",\"match\":\"join\",\"count\":5,\"do\":\"drop\"},"
           "{\"action\":\"close\",\"puid\":\"bob\",\"code\":1000}]");
    ASSERT_TRUE(WaitFor([&] { return !Bob->Events.empty(); }));
    Advance(1.0);
    ASSERT_TRUE(WaitFor([&] { return Bob->Conference->ControlSocket && Bob->Conference->ControlSocket->IsOpen(); }));
    Advance(14.5);
    Settle();
    EXPECT_EQ(Bob->Events.size(), 1u);
    Advance(0.5);
    ASSERT_TRUE(WaitFor([&] { return Bob->Events.size() == 3; }));
    EXPECT_EQ(Bob->Events, (std::vector<std::string>{"reconnecting 3004", "finished 3005", "failed 3005"}));
    EXPECT_TRUE(SawLine(u"Failed to reconnect to the conference: reconnection timeout has been reached"));

    // An audio-processing change rebuilds the connection through a reconnection.
    MediaBackend().Control("POST", "/control/media/clear");
    FMediaParty* Carol = Joined("carol");
    Client->UpdateAEC(Carol->Conference);
    // The media connection is released on the signalling thread before the reconnection starts.
    EXPECT_TRUE(Carol->Events.empty());
    ASSERT_TRUE(WaitFor([&] { return !Carol->Events.empty(); }));
    EXPECT_EQ(Carol->Events, std::vector<std::string>{"reconnecting 3001"});
    Advance(1.0);
    ASSERT_TRUE(WaitFor([&] { return Carol->Events.size() == 3; }));
    EXPECT_EQ(Carol->Events, (std::vector<std::string>{"reconnecting 3001", "reconnected", "finished 0"}));
}

// One client joins the backend's room for real: its audio reaches the server on the SSRC "join_res" assigned,
// with payload type 100, and is heard as its 440 Hz; a scripted participant's 660 Hz reaches the client's
// per-track sink and the mix; data comes back stamped with the sender's id.
TEST_F(MediaServerSocket, AudioAndDataCrossTheMediaServer)
{
    Script("{\"action\":\"tone\",\"room\":\"media-1\",\"puid\":\"tone\",\"hz\":660}");
    std::vector<std::string> Opened;
    TCallable<void(FConferenceRef, FParticipantRef)> AudioOpened = [&Opened](FConferenceRef, FParticipantRef P)
    { Opened.push_back(TavTest::Narrow(P->Id)); };
    Client->BindParticipantAudioOpenedEvent(AudioOpened);
    std::atomic<int32> Ready{0};
    TCallable<void(FConferenceRef)> ReadyToSend = [&Ready](FConferenceRef) { ++Ready; };
    Client->BindReadyToSendDataEvent(ReadyToSend);
    std::mutex DataLock;
    std::vector<std::pair<std::string, std::string>> Received;
    TCallable<void(FConferenceRef, const FWideString&, const TArray<uint8>&)> DataReceived =
        [&](FConferenceRef, const FWideString& Sender, const TArray<uint8>& Bytes)
    {
        std::lock_guard<std::mutex> Guard(DataLock);
        Received.emplace_back(TavTest::Narrow(Sender), std::string(Bytes.GetData(), Bytes.GetData() + Bytes.Num()));
    };
    Client->BindDataReceivedEvent(DataReceived);
    // As the audio side does: a participant's stream is asked for once the participant has joined.
    const TSharedPointer<FParticipantStreamSide> AudioSide = MakeShared<FParticipantStreamSide>(false);
    Client->AudioObserver = AudioSide;

    FConferenceOptions Options;
    Options.bDataEnabled = true;
    Options.bDataReliable = true;
    FMediaParty* Me = MakeParty("me", Ticket("me", "media-1"), MediaUrl(), Options);
    ASSERT_EQ(Join(*Me), 0);
    const TSharedPointer<FRtcpConnectionWrapper> Wrapper = Me->Conference->RtcpConnectionWrapper;
    ASSERT_TRUE(Wrapper && Wrapper->RtcpConnection);
    EXPECT_FALSE(Wrapper->IsNegotiating());
    // The answer's fingerprint went to the server, which let DTLS through on it.
    bool bJoinUpdate = false;
    for (const std::string& Text : ReceivedBy("me"))
        bJoinUpdate |= Text.find("{\"type\":\"join_update\",\"fingerprint\":{\"fingerprint\":\"sha-256 ") == 0;
    EXPECT_TRUE(bJoinUpdate);
    ASSERT_TRUE(WaitFor([&] { return !Opened.empty(); }));
    EXPECT_EQ(Opened, std::vector<std::string>{"tone"});

    // The per-track sink gets the participant's own frames; the channel's mix is what is played.
    struct FSink
    {
        std::mutex Lock;
        std::vector<int16> Stereo;
        int32 Rate = 0;
    };
    const std::shared_ptr<FSink> Sink = std::make_shared<FSink>();
    TSharedPointer<FRtcpAudioChannelBase> Incoming;
    bool bMade = false;
    Wrapper->GetStreamPool()->AudioPoolWrapper->CreateChannel(
        u"tone",
        [Sink](const FAudioFrame& Frame)
        {
            std::lock_guard<std::mutex> Guard(Sink->Lock);
            Sink->Rate = Frame.SampleRate;
            // Count is of all channels' samples; the measure reads the left one of pairs.
            const int32 Channels = Frame.Channels > 0 ? Frame.Channels : 1;
            for (int32 Index = 0; Index < Frame.Count / Channels; ++Index)
            {
                Sink->Stereo.push_back(Frame.Samples[Index * Channels]);
                Sink->Stereo.push_back(Frame.Samples[Index * Channels]);
            }
        },
        [&](const TSharedPointer<FRtcpAudioChannelBase>& Channel)
        {
            Incoming = Channel;
            bMade = true;
        });
    ASSERT_TRUE(WaitFor([&] { return bMade; }));
    ASSERT_TRUE(Incoming);

    // 2 s of our 440 Hz at a device's pace while the mix is played.
    FOutgoingRtcpAudioChannel* Outgoing = Wrapper->RtcpConnection->GetRtcpChannel<FRtcpAudio>().Get();
    ASSERT_NE(Outgoing, nullptr);
    std::vector<int16> Played;
    PlayPaced(*Outgoing, *Incoming, 200, 440, Played);
    EXPECT_NEAR(TavTest::StrongestToneHz(Played, Played.size() / 2 - 48000, 620, 700, 1), 660, 2);
    {
        std::lock_guard<std::mutex> Guard(Sink->Lock);
        ASSERT_GT(Sink->Stereo.size(), 96000u);
        ASSERT_EQ(Sink->Rate, 48000);
        EXPECT_NEAR(TavTest::StrongestToneHz(Sink->Stereo, Sink->Stereo.size() / 2 - 48000, 620, 700, 1), 660, 2);
    }
    Rtc->InvokeOnThread(EThreadContext::Signaling, [Held = std::move(Incoming)]() mutable { Held.Reset(); });

    FJsonVariant Rooms;
    ASSERT_TRUE(
        FJsonVariant::ParseWideText(FromUtf8(MediaBackend().Control("GET", "/control/media/rooms", "")), Rooms));
    const FJsonVariant* Media = Rooms.FindMember(u"rooms");
    Media = Media != nullptr ? Media->FindMember(u"media-1") : nullptr;
    Media = Media != nullptr ? Media->FindMember(u"me") : nullptr;
    Media = Media != nullptr ? Media->FindMember(u"media") : nullptr;
    ASSERT_NE(Media, nullptr);
    const auto Numbers = [&](const char16_t* Name)
    {
        std::vector<int64> Out;
        if (const FJsonVariant* Member = Media->FindMember(Name); Member != nullptr && Member->GetArray() != nullptr)
        {
            for (const FJsonVariant& Each : *Member->GetArray())
            {
                double Value = 0;
                Each.TryGetDouble(Value);
                Out.push_back(static_cast<int64>(Value));
            }
        }
        return Out;
    };
    EXPECT_EQ(Numbers(u"ssrcs"), std::vector<int64>{static_cast<int64>(Wrapper->MediaOptions.AudioSsrc)});
    EXPECT_EQ(Numbers(u"payload_types"), std::vector<int64>{100});
    // The server's answer echoes the audio level under id 5, and our sender writes it there.
    const std::vector<int64> Extensions = Numbers(u"extensions");
    EXPECT_NE(std::find(Extensions.begin(), Extensions.end(), 5), Extensions.end());
    double Hz = 0;
    ASSERT_NE(Media->FindMember(u"hz"), nullptr);
    Media->FindMember(u"hz")->TryGetDouble(Hz);
    EXPECT_NEAR(Hz, 440, 2);

    // The synthetic participant sends what it is given back, stamped with the sender's id.
    ASSERT_TRUE(WaitFor([&] { return Ready.load() > 0; }));
    const uint8 Payload[] = {'h', 'e', 'l', 'l', 'o'};
    uint64 Sent = 0;
    EXPECT_EQ(Wrapper->RtcpConnection->GetRtcpChannel<FRtcpData>()->PushData({Payload, 5}, {}, Sent),
              EResultCode::Success);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            std::lock_guard<std::mutex> Guard(DataLock);
            return !Received.empty();
        }));
    std::lock_guard<std::mutex> Guard(DataLock);
    EXPECT_EQ(Received, (std::vector<std::pair<std::string, std::string>>{{"me", "hello"}}));
}

// The connection service on a real join: publishing attaches the connection's own channels, subscribing asks the
// server for the participant's audio, waits for its stream and receives its tone; unpublishing keeps the channel.
TEST_F(MediaServerSocket, TheConnectionServicePublishesAndSubscribesThroughTheMediaServer)
{
    Script("{\"action\":\"tone\",\"room\":\"media-2\",\"puid\":\"tone\",\"hz\":660}");
    const TSharedPointer<FParticipantStreamSide> AudioSide = MakeShared<FParticipantStreamSide>(false);
    Client->AudioObserver = AudioSide;
    FConferenceOptions Options;
    Options.bDataEnabled = true;
    Options.bDataReliable = true;
    FMediaParty* Me = MakeParty("me", Ticket("me", "media-2"), MediaUrl(), Options);
    ASSERT_EQ(Join(*Me), 0);
    const TSharedPointer<FConference> Conference = Me->Conference;
    ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(Conference->GetParticipantById(FWideString(u"tone"))); }));
    const TSharedPointer<FParticipant> Tone = Conference->GetParticipantById(FWideString(u"tone"));
    Tone->Connection = MakeShared<FParticipantConnection>();
    Tone->Connection->AudioChannel = MakeShared<FAudioChannel>(false);

    const TSharedPointer<LibRtc::FConnectionService> Service =
        MakeShared<LibRtc::FConnectionService>(nullptr, nullptr, Client, nullptr, Ticks, Rtc);
    const TSharedPointer<FParticipantConnection> Own = PublishOwn(*Service, Conference);
    FOutgoingRtcpAudioChannel* Outgoing =
        Conference->RtcpConnectionWrapper->RtcpConnection->GetRtcpChannel<FRtcpAudio>().Get();
    ASSERT_NE(Outgoing, nullptr);
    EXPECT_EQ(Own->AudioChannel->RtcpChannel.Load().Get(), Outgoing);
    EXPECT_TRUE(Own->DataChannel->RtcpChannel.Load());

    // Without the connection-event sink nothing marks the participant's audio opened, so its state stays closed
    // (which the subscribe refuses) until the pool finds its stream presented: wait for that, as a slow machine needs.
    ASSERT_TRUE(WaitFor([&] { return Tone->AudioPublication == 1; }));
    int32 Subscribed = -1;
    Service->SubscribeAudio(
        Conference, FWideString(u"tone"),
        [&Subscribed](FConferenceRef, FParticipantRef, const TSharedPointer<FParticipantConnection>&, int32 Result)
        { Subscribed = Result; },
        false);
    ASSERT_TRUE(WaitFor([&] { return Subscribed != -1; }));
    ASSERT_EQ(Subscribed, 0);
    TSharedPointer<FRtcpAudioChannelBase> Incoming = Tone->Connection->AudioChannel->RtcpChannel.Load();
    ASSERT_TRUE(Incoming);

    std::vector<int16> Played;
    PlayPaced(*Outgoing, *Incoming, 150, 0, Played);
    EXPECT_NEAR(TavTest::StrongestToneHz(Played, Played.size() / 2 - 48000, 620, 700, 1), 660, 2);

    int32 Unpublished = -1;
    Service->UnpublishAudio(
        Conference,
        [&Unpublished](FConferenceRef, const TSharedPointer<FParticipantConnection>&, int32 Result)
        { Unpublished = Result; },
        false);
    EXPECT_EQ(Unpublished, 0);
    EXPECT_EQ(Own->AudioChannel->RtcpChannel.Load().Get(), Outgoing) << "unpublishing keeps the RTCP channel";
    // The channels go on the signalling thread, as the connection's own do.
    TSharedPointer<FRtcpAudioChannelBase> Attached = Tone->Connection->AudioChannel->RtcpChannel.Exchange(nullptr);
    Rtc->InvokeOnThread(EThreadContext::Signaling,
                        [First = std::move(Incoming), Second = std::move(Attached)]() mutable
                        {
                            First.Reset();
                            Second.Reset();
                        });
}

namespace
{
// One client's side of the two-client room: its own channels and the record of the other participant.
struct FDuoSide
{
    FMediaParty* Party = nullptr;
    TSharedPointer<FParticipantConnection> Own;
    TSharedPointer<FParticipant> Other;
    std::vector<int16> Heard;
    int32 Subscribed = -1;

    FRtcpAudioChannelBase* Outgoing() const { return Own->AudioChannel->RtcpChannel.Load().Get(); }
    FRtcpAudioChannelBase* Incoming() const
    {
        return Other && Other->Connection ? Other->Connection->AudioChannel->RtcpChannel.Load().Get() : nullptr;
    }
};

// Whether the needles appear in this order in the texts from the last "join" on (later texts may come between).
::testing::AssertionResult InOrderAfterLastJoin(const std::vector<std::string>& Texts,
                                                const std::vector<std::string>& Needles)
{
    size_t At = 0;
    for (size_t Index = 0; Index < Texts.size(); ++Index)
    {
        if (Texts[Index].rfind("{\"type\":\"join\",", 0) == 0)
            At = Index + 1;
    }
    std::string Seen;
    for (size_t Index = At; Index < Texts.size(); ++Index)
        Seen += Texts[Index] + "\n";
    for (const std::string& Needle : Needles)
    {
        while (At < Texts.size() && Texts[At].find(Needle) == std::string::npos)
            ++At;
        if (At == Texts.size())
            return ::testing::AssertionFailure() << "missing or out of order: " << Needle << "\nafter the join:\n"
                                                 << Seen;
        ++At;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// Two real clients in one room, each through the connection service: each publishes its audio and data and
// subscribes to the other's audio through the stream wait, hears the other's tone, and its data arrives stamped
// with its id. Then each in turn survives a close with 1000: it reconnects, its state is recovered on the new
// connection, and the tones cross again.
TEST_F(MediaServerSocket, TwoClientsHearEachOtherThroughTheConnectionServiceAndRecoverAfterAClose)
{
    const TSharedPointer<FParticipantStreamSide> AudioSide = MakeShared<FParticipantStreamSide>(false);
    Client->AudioObserver = AudioSide;
    const TSharedPointer<LibRtc::FConnectionService> Service =
        MakeShared<LibRtc::FConnectionService>(nullptr, nullptr, Client, nullptr, Ticks, Rtc);
    // As the notification bridge routes it (weakly: the client holds the binding, the service holds the client).
    TCallable<void(FConferenceRef, const TSharedPointer<FRtcpConnection>&)> Reconnected =
        [this, Weak = TWeakPointer<LibRtc::FConnectionService>(Service)](
            FConferenceRef Conference, const TSharedPointer<FRtcpConnection>& Connection)
    {
        Note(Conference, "reconnected");
        if (const TSharedPointer<LibRtc::FConnectionService> Pinned = Weak.Pin())
            Pinned->RecoverConferenceState(Conference, Connection);
    };
    Client->BindReconnectedEvent(Reconnected);
    std::atomic<int32> Ready{0};
    TCallable<void(FConferenceRef)> ReadyToSend = [&Ready](FConferenceRef) { ++Ready; };
    Client->BindReadyToSendDataEvent(ReadyToSend);
    std::mutex DataLock;
    std::vector<std::string> Received;
    TCallable<void(FConferenceRef, const FWideString&, const TArray<uint8>&)> DataReceived =
        [&](FConferenceRef Conference, const FWideString& Sender, const TArray<uint8>& Bytes)
    {
        std::lock_guard<std::mutex> Guard(DataLock);
        Received.push_back(TavTest::Narrow(Conference->OwnParticipant->Id) + " from " + TavTest::Narrow(Sender) + ": " +
                           std::string(Bytes.GetData(), Bytes.GetData() + Bytes.Num()));
    };
    Client->BindDataReceivedEvent(DataReceived);

    FConferenceOptions Options;
    Options.bDataEnabled = true;
    Options.bDataReliable = true;
    FDuoSide Alice, Bob;
    Alice.Party = MakeParty("alice", Ticket("alice", "duo"), MediaUrl(), Options);
    ASSERT_EQ(Join(*Alice.Party), 0);
    Bob.Party = MakeParty("bob", Ticket("bob", "duo"), MediaUrl(), Options);
    ASSERT_EQ(Join(*Bob.Party), 0);
    // The other participant as the client knows it now, with an audio channel to receive into.
    const auto Track = [&](FDuoSide& Side, const char16_t* OtherId)
    {
        const TSharedPointer<FConference>& Conference = Side.Party->Conference;
        const FWideString Id(OtherId);
        if (!WaitFor([&] { return static_cast<bool>(Conference->GetParticipantById(Id)); }))
            return false;
        Side.Other = Conference->GetParticipantById(Id);
        Side.Other->Connection = MakeShared<FParticipantConnection>();
        Side.Other->Connection->AudioChannel = MakeShared<FAudioChannel>(false);
        Side.Subscribed = -1;
        return true;
    };
    ASSERT_TRUE(Track(Alice, u"bob"));
    ASSERT_TRUE(Track(Bob, u"alice"));
    for (FDuoSide* Side : {&Alice, &Bob})
    {
        Side->Own = PublishOwn(*Service, Side->Party->Conference);
        ASSERT_NE(Side->Outgoing(), nullptr);
        ASSERT_TRUE(Side->Own->DataChannel->RtcpChannel.Load());
    }

    // Alice at 440 Hz and Bob at 660 Hz, 10 ms frames at a device's pace, each playing what the other sends once
    // it is subscribed; the session's ticks run between frames.
    size_t Frame = 0;
    const auto Play = [&](int32 Frames)
    {
        const auto Start = std::chrono::steady_clock::now();
        for (int32 Step = 0; Step < Frames; ++Step, ++Frame)
        {
            for (auto [Side, Hz] : {std::pair{&Alice, 440}, std::pair{&Bob, 660}})
            {
                int16 Captured[160];
                TavTest::FillTone(Captured, 160, Hz, 16000, Frame * 160);
                if (FRtcpAudioChannelBase* Out = Side->Outgoing())
                    Out->PushFrame(FAudioFrame{Captured, 160, 16000, 1});
                if (FRtcpAudioChannelBase* In = Side->Incoming())
                {
                    int16 Mix[960] = {};
                    In->PopFrame({Mix, 960}, {48000, 2});
                    Side->Heard.insert(Side->Heard.end(), Mix, Mix + 960);
                }
            }
            FDelegateTicker::GetCoreTicker()->Tick(0.005f);
            Ticker->Tick(0.0f);
            std::this_thread::sleep_until(Start + std::chrono::milliseconds(10 * (Step + 1)));
        }
    };
    const auto PlayUntil = [&](const std::function<bool()>& Done)
    {
        for (int32 Round = 0; Round < 100; ++Round)
        {
            if (Done())
                return true;
            Play(10);
        }
        return Done();
    };
    // The other's stream is presented once its audio reaches the server; only then is it subscribed to, as the
    // closed state refuses at once.
    const auto Subscribe = [&](std::vector<FDuoSide*> Sides)
    {
        ASSERT_TRUE(PlayUntil(
            [&]
            {
                return std::all_of(Sides.begin(), Sides.end(),
                                   [](FDuoSide* Side) { return Side->Other->AudioPublication == 1; });
            }));
        for (FDuoSide* Side : Sides)
            Service->SubscribeAudio(
                Side->Party->Conference, Side->Other->Id,
                [Side](FConferenceRef, FParticipantRef, const TSharedPointer<FParticipantConnection>&, int32 Result)
                { Side->Subscribed = Result; },
                false);
        ASSERT_TRUE(PlayUntil(
            [&] {
                return std::all_of(Sides.begin(), Sides.end(), [](FDuoSide* Side) { return Side->Subscribed != -1; });
            }));
        for (FDuoSide* Side : Sides)
        {
            EXPECT_EQ(Side->Subscribed, 0);
            EXPECT_TRUE(Side->Incoming());
        }
    };
    Subscribe({&Alice, &Bob});
    ASSERT_TRUE(Alice.Incoming() && Bob.Incoming());
    // The incoming channels go on the signalling thread, as the connection's own do.
    const auto ReleaseIncoming = [&](FDuoSide& Side)
    {
        if (!Side.Other || !Side.Other->Connection)
            return;
        Rtc->InvokeOnThread(EThreadContext::Signaling,
                            [Held = Side.Other->Connection->AudioChannel->RtcpChannel.Exchange(nullptr)]() mutable
                            { Held.Reset(); });
    };
    const auto HearEachOther = [&]
    {
        // The last second of two and a half: a stall on a loaded machine falls before it. A machine too busy to
        // push and pop the frames in time damages a take all through (the tone 3 to 13 Hz off, measured beside a
        // second test command): such a take is played again, up to a guard of ten.
        int AliceHz = 0, BobHz = 0;
        for (int Take = 0; Take < 10 && (std::abs(AliceHz - 660) > 2 || std::abs(BobHz - 440) > 2); ++Take)
        {
            Alice.Heard.clear();
            Bob.Heard.clear();
            Play(250);
            ASSERT_GT(Alice.Heard.size(), 96000u);
            ASSERT_GT(Bob.Heard.size(), 96000u);
            AliceHz = TavTest::StrongestToneHz(Alice.Heard, Alice.Heard.size() / 2 - 48000, 400, 700, 1);
            BobHz = TavTest::StrongestToneHz(Bob.Heard, Bob.Heard.size() / 2 - 48000, 400, 700, 1);
        }
        EXPECT_NEAR(AliceHz, 660, 2);
        EXPECT_NEAR(BobHz, 440, 2);
    };
    HearEachOther();

    // Data from each arrives at the other stamped with the sender's id; the publication's empty push sent nothing.
    ASSERT_TRUE(WaitFor([&] { return Ready.load() >= 2; }));
    for (auto [Side, Text] : {std::pair{&Alice, "hi bob"}, std::pair{&Bob, "hi alice"}})
    {
        uint64 Sent = 0;
        EXPECT_EQ(Side->Own->DataChannel->RtcpChannel.Load()->PushData(
                      {reinterpret_cast<const uint8*>(Text), static_cast<int32>(std::strlen(Text))}, {}, Sent),
                  EResultCode::Success);
    }
    ASSERT_TRUE(WaitFor(
        [&]
        {
            std::lock_guard<std::mutex> Guard(DataLock);
            return Received.size() >= 2;
        }));
    {
        std::lock_guard<std::mutex> Guard(DataLock);
        std::sort(Received.begin(), Received.end());
        EXPECT_EQ(Received, (std::vector<std::string>{"alice from bob: hi alice", "bob from alice: hi bob"}));
    }
    for (const char* Puid : {"alice", "bob"})
        EXPECT_EQ(MediaNumber("duo", Puid, u"data_received"), 1) << Puid;

    // Each in turn is cut with 1000, muted or not and blocking the other. It reconnects, and its recovery repeats
    // the position, its mute state with the reason, the subscription (once the stream is presented on the new
    // connection) and the block state, in that order. The other sees it leave and join again, a new participant
    // to subscribe to.
    struct FCut
    {
        FDuoSide* Side;
        FDuoSide* Peer;
        const char* Puid;
        const char* PeerPuid;
        const char16_t* PeerId;
        const char16_t* Id;
        bool bMuted;
        std::string Mute;
    };
    const FCut Cuts[] = {
        {&Alice, &Bob, "alice", "bob", u"bob", u"alice", true,
         "{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"alice\",\"reason_enum\":3}"},
        {&Bob, &Alice, "bob", "alice", u"alice", u"bob", false,
         "{\"type\":\"mute_audio\",\"is_muted\":0,\"user_token\":\"bob\",\"reason_enum\":0}"},
    };
    for (const FCut& Cut : Cuts)
    {
        SCOPED_TRACE(Cut.Puid);
        FDuoSide& Side = *Cut.Side;
        Side.Own->AudioChannel->bMuted = Cut.bMuted ? 1 : 0;
        Side.Own->AudioChannel->MuteReason = Cut.bMuted ? TOptionalValue<int32>(2) : TOptionalValue<int32>();
        if (Cut.bMuted)
            Client->MuteAudio(Side.Party->Conference, 2);
        Side.Other->bBlocked = true;
        Client->ChangeParticipantBlockState(Side.Party->Conference, Cut.PeerId, true);
        // The recovery's subscription replaces the channel of the connection that went.
        const TWeakPointer<FRtcpAudioChannelBase> Before = Side.Other->Connection->AudioChannel->RtcpChannel.Load();
        Side.Party->Events.clear();
        Script(std::string("{\"action\":\"close\",\"puid\":\"") + Cut.Puid + "\",\"code\":1000}");
        ASSERT_TRUE(WaitFor([&] { return !Side.Party->Events.empty(); }));
        Advance(1.0);
        ASSERT_TRUE(WaitFor([&] { return Side.Party->Events.size() >= 3; }))
            << ::testing::PrintToString(Side.Party->Events);
        EXPECT_EQ(Side.Party->Events, (std::vector<std::string>{"reconnecting 3004", "reconnected", "finished 0"}));
        ASSERT_TRUE(PlayUntil([&] { return Side.Incoming() != nullptr && Side.Incoming() != Before.Pin().Get(); }))
            << "the recovery's subscription";
        const std::vector<std::string> Restored = {
            "{\"type\":\"position\"", Cut.Mute,
            std::string("{\"type\":\"subscribe\",\"sender_token\":\"") + Cut.PeerPuid + "\",\"audio\":true",
            std::string("{\"type\":\"block\",\"sender_token\":\"") + Cut.PeerPuid + "\",\"block\":true}"};
        // The server records each frame as it handles it: the last may come after the subscription is made.
        WaitFor([&] { return static_cast<bool>(InOrderAfterLastJoin(ReceivedBy(Cut.Puid), Restored)); });
        EXPECT_TRUE(InOrderAfterLastJoin(ReceivedBy(Cut.Puid), Restored));
        ReleaseIncoming(*Cut.Peer);
        ASSERT_TRUE(Track(*Cut.Peer, Cut.Id));
        Subscribe({Cut.Peer});
        HearEachOther();
    }
    ReleaseIncoming(Alice);
    ReleaseIncoming(Bob);
}
