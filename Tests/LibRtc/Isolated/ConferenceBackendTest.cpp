/// \file One real client through the conference client core against the local backend's media server: connect
/// through the connection manager with the scripted connection service forwarding to the media-service client, the
/// client's events routed to the connection-event sink as the notification bridge will route them, the server's
/// scripted participant joining and leaving, remote mute and kick reaching the caller's callbacks, a tone each
/// way through the audio channel manager's push and pop, and the server's "transfer" moving the conference from
/// server a to server b in both migration modes (and refused for a server of another host).
#include "Core/Json/JsonVariant.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/Core/MigrationManager.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/RtcpStreamPoolWrapper.h"
#include "Net/WebSockets/WebSocketService.h"

#include "Tests/LibRtc/Core/ConferenceScenario.h"
#include "Tests/LibRtc/Isolated/MediaServerEnvironment.h"
#include "Tests/LibRtc/Transport/RtcpClientTesting.h"
#include "Tests/LibRtc/Transport/ToneMeasure.h"
#include "Tests/Net/WebSockets/WebSocketTestSupport.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/TestBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace LibRtc;

namespace
{
class ConferenceBackend : public TavTest::FRtcCoreLogTest
{
protected:
    void SetUp() override
    {
        FRtcCoreLogTest::SetUp();
        Backend().Control("POST", "/control/clear");
        // The scenario's session: the migration manager's time-out runs on it too.
        Ticks = S.Ticks;
        Ticker = Ticks->GetTicker(Session);
        ASSERT_TRUE(Ticker);
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        Rtc = TavTest::StartRtcpClient();
        ASSERT_TRUE(Rtc);
        Client = MakeShared<FMediaServiceClient>(Ticks, nullptr, Rtc);
        S.ConnectionService->ForwardJoin =
            [this](const TSharedPointer<FConference>& Conference, FConferenceResult Completion)
        { Client->JoinConference(Conference, std::move(Completion)); };
        S.ConnectionService->ForwardLeave =
            [this](const TSharedPointer<FConference>& Conference, FConferenceResult Completion)
        { Client->LeaveConference(Conference, std::move(Completion)); };
        Route();
    }
    void TearDown() override
    {
        for (const TSharedPointer<FConference>& Conference : S.Pool->GetConferences())
            Client->LeaveConference(Conference, {});
        // The connections are released on the signalling thread; the completions come in the ticks after.
        WaitFor([] { return false; }, 0.05);
        Client.Reset();
        if (Rtc)
            EXPECT_TRUE(Rtc->Uninitialize());
        Ticks->ShutdownSession(Session);
        FRtcCoreLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    // The notification bridge's part for these messages.
    void Route()
    {
        const TSharedPointer<FConnectionEventSink> Sink = S.ConnectionEvents;
        TCallable<void(FConferenceRef, FParticipantRef)> Joined =
            [Sink](FConferenceRef Conference, FParticipantRef Participant)
        { Sink->OnParticipantConnected(Conference, Participant); };
        Client->BindParticipantJoinedEvent(Joined);
        TCallable<void(FConferenceRef, FParticipantRef)> Left =
            [Sink](FConferenceRef Conference, FParticipantRef Participant)
        { Sink->OnParticipantDisconnected(Conference, Participant->Id); };
        Client->BindParticipantLeftEvent(Left);
        TCallable<void(FConferenceRef, FParticipantRef)> AudioOpened =
            [Sink](FConferenceRef Conference, FParticipantRef Participant)
        { Sink->OnParticipantAudioOpened(Conference, Participant); };
        Client->BindParticipantAudioOpenedEvent(AudioOpened);
        TCallable<void(FConferenceRef)> Muted = [Sink](FConferenceRef Conference)
        { Sink->OnOwnAudioRemotelyMuted(Conference, 0); };
        Client->BindLocalAudioMutedRemotelyEvent(Muted);
        TCallable<void(FConferenceRef, int32, const FWideString&)> Failed =
            [Sink](FConferenceRef Conference, int32 Code, const FWideString& Message)
        { Sink->FailConference(Conference, Code, Message); };
        Client->BindConferenceFailedEvent(Failed);
        TCallable<void(FConferenceRef)> Unavailable = [Sink](FConferenceRef Conference)
        { Sink->OnForceReconnectRequested(Conference, 0, 0); };
        Client->BindServerUnavailableEvent(Unavailable);
        TCallable<void(FConferenceRef, const FWideString&, const FWideString&)> Transfer =
            [Sink](FConferenceRef Conference, const FWideString& Url, const FWideString& Ticket)
        { Sink->OnConferenceTransfer(Conference, Url, Ticket); };
        Client->BindTransferEvent(Transfer);
        S.ConnectionEvents->GetTransferListeners().Add(
            [Weak = TWeakPointer<FMigrationManager>(S.Migration)](FConferenceRef Conference, const FWideString& Url,
                                                                  const FWideString& Ticket)
            {
                if (const TSharedPointer<FMigrationManager> Migration = Weak.Pin())
                    Migration->MigrateConference(Conference, Url, Ticket);
                return true;
            });
    }

    // The game's tick: the engine's ticker, the session's timers and its conferences' tasks.
    bool WaitFor(const std::function<bool()>& Done, double Seconds = 10.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        for (;;)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.005f);
            Ticker->Tick(0.0f);
            S.Tick(Session);
            if (Done())
                return true;
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool Saw(const std::string& Event)
    {
        return WaitFor([&] { return std::find(S.Events.begin(), S.Events.end(), Event) != S.Events.end(); });
    }
    void Script(const std::string& Json) { Backend().Control("POST", "/control/media/script", Json); }

    // Connected through the connection manager with a room token of the backend's.
    static std::string ServerUrl(const char* Server)
    {
        return "wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/rtc/dep/media/" + Server;
    }

    // The servers ("a" or "b") on which the user's control sockets are open, in the backend's order.
    static std::vector<std::string> OpenServers(const std::string& Puid)
    {
        std::vector<std::string> Servers;
        FJsonVariant Rooms;
        if (!FJsonVariant::ParseWideText(FromUtf8(Backend().Control("GET", "/control/media/rooms", "")), Rooms))
            return Servers;
        const FJsonVariant* Sockets = Rooms.FindMember(u"sockets");
        const FJsonElementArray* Each = Sockets ? Sockets->GetArray() : nullptr;
        for (int32 Index = 0; Each && Index < Each->Num(); ++Index)
        {
            const FJsonVariant& Socket = (*Each)[Index];
            FWideString Who, Server;
            bool bOpen = false;
            if (!Socket.GetMember(u"puid").TryGetString(Who) || TavTest::Narrow(Who) != Puid ||
                !Socket.GetMember(u"open").TryGetBool(bOpen) || !bOpen ||
                !Socket.GetMember(u"server").TryGetString(Server))
                continue;
            Servers.push_back(TavTest::Narrow(Server));
        }
        return Servers;
    }

    TSharedPointer<FConference> Connect(const std::string& Puid, const std::string& Room, int32 MigrationMode = 0)
    {
        FConnectOptions Options;
        Options.MigrationMode = MigrationMode;
        Options.MediaServerUrl = FromUtf8(ServerUrl("a"));
        Options.RoomName =
            FromUtf8(TavTest::MediaMember(Backend().Control("POST", "/control/media/ticket",
                                                            "{\"puid\":\"" + Puid + "\",\"roomId\":\"" + Room + "\"}"),
                                          u"ticket"));
        EXPECT_EQ(S.Connection->Connect(Context, S.Entrant(*FromUtf8(Puid)), Options), EResultCode::Success);
        EXPECT_TRUE(Saw("ConferenceConnected"));
        return S.Pool->GetConference(Context);
    }

    static constexpr uint64 Session = 1;
    const FConferenceContext Context{Session, 1};
    TavTest::FConferenceScenario S;
    TSharedPointer<FTickService> Ticks;
    TSharedPointer<FSessionTicker> Ticker;
    TSharedPointer<FRtcpClient> Rtc;
    TSharedPointer<FMediaServiceClient> Client;
};
} // namespace

TEST_F(ConferenceBackend, ServerEventsReachTheCallerAndAKickEndsTheConference)
{
    const TSharedPointer<FConference> Conference = Connect("alice", "room-1");
    ASSERT_TRUE(Conference);
    EXPECT_EQ(Conference->Status, EConferenceStatus::Involved);

    Script("{\"action\":\"tone\",\"room\":\"room-1\",\"puid\":\"tone\",\"hz\":440}");
    ASSERT_TRUE(Saw("ParticipantsConnected tone"));
    EXPECT_TRUE(Conference->GetParticipantById(FWideString(u"tone")));
    Script("{\"action\":\"hard_mute\",\"puid\":\"alice\",\"muted\":true}");
    EXPECT_TRUE(Saw("OwnAudioRemotelyMuted 1"));
    Script("{\"action\":\"tone_leave\",\"room\":\"room-1\",\"puid\":\"tone\"}");
    ASSERT_TRUE(Saw("ParticipantsDisconnected tone"));
    EXPECT_FALSE(Conference->Participants.Contains(FWideString(u"tone")));

    // A kick for a reason that asks no reconnect fails the conference: gate closed, error raised, out of the pool.
    Script("{\"action\":\"kick_user\",\"puid\":\"alice\",\"reason\":\"banned\"}");
    ASSERT_TRUE(Saw("ConferenceError 4009"));
    EXPECT_FALSE(S.Pool->HasConference(Context));
    EXPECT_TRUE(Conference->Gate->IsClosed());
}

TEST_F(ConferenceBackend, AnUnavailableServerAsksForAForceReconnect)
{
    const TSharedPointer<FConference> Conference = Connect("alice", "room-2");
    ASSERT_TRUE(Conference);
    S.bAcceptForceReconnect = true;
    Script("{\"action\":\"kick_user\",\"puid\":\"alice\",\"reason\":\"SERVER_UNAVAILABLE\"}");
    ASSERT_TRUE(Saw("ForceReconnectRequested"));
    EXPECT_EQ(S.Connection->ForceReconnect(Context, {FWideString(u"wss://other"), FWideString(u"room")}),
              EResultCode::Success);
    // The migration manager refuses a server of another host; the conference stays.
    EXPECT_TRUE(Saw("MigrationFinished 3000"));
    EXPECT_EQ(S.Pool->GetConference(Context).Get(), Conference.Get());
}

// The game's audio through the managers: PushFrame's 440 Hz is what the server hears from us, and the scripted
// participant's 660 Hz comes out of PopFrame, over the transports a publish and a subscription attach.
TEST_F(ConferenceBackend, ATonePushedAndPoppedThroughTheManagersCrossesTheServer)
{
    const TSharedPointer<FConference> Conference = Connect("carol", "room-3");
    ASSERT_TRUE(Conference);
    Script("{\"action\":\"tone\",\"room\":\"room-3\",\"puid\":\"tone\",\"hz\":660}");
    ASSERT_TRUE(Saw("ParticipantsConnected tone"));
    ASSERT_TRUE(Saw("ParticipantAudioOpened tone"));
    const TSharedPointer<FRtcpConnectionWrapper> Wrapper = Conference->RtcpConnectionWrapper;
    ASSERT_TRUE(Wrapper && Wrapper->RtcpConnection);

    // The publish attaches the connection's own audio channel, the subscription the participant's pooled one.
    TSharedPointer<FRtcpAudioChannelBase> Outgoing = Wrapper->RtcpConnection->GetRtcpChannel<FRtcpAudio>();
    TSharedPointer<FRtcpAudioChannelBase> Incoming;
    bool bMade = false;
    FAudioChannelCompletion Made = [&](const TSharedPointer<FRtcpAudioChannelBase>& Channel)
    {
        Incoming = Channel;
        bMade = true;
    };
    Wrapper->GetStreamPool()->AudioPoolWrapper->CreateChannel(u"tone", {}, std::move(Made));
    ASSERT_TRUE(WaitFor([&] { return bMade; }));
    ASSERT_TRUE(Outgoing && Incoming);
    int32 Attached = 0;
    S.ConnectionService->MakeAudioTransport = [&] { return Attached++ == 0 ? Outgoing : Incoming; };
    std::vector<int32> Results;
    S.AudioPublisher->OpenOwnChannel(S.Keep(Results), Context, false);
    S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), Context, FWideString(u"tone"));
    ASSERT_TRUE(WaitFor([&] { return Results.size() == 2; }));
    ASSERT_EQ(Results, (std::vector<int32>{0, 0}));

    // 2 s at a device's pace: 16 kHz mono captured, 48 kHz stereo played; every frame goes out and comes back.
    size_t FramePosition = 0;
    int32 Takes = 0;
    int32 Pushed = 0;
    int32 Popped = 0;
    const auto PlayTake = [&]
    {
        ++Takes;
        std::vector<int16> Played;
        const auto Start = std::chrono::steady_clock::now();
        for (int32 Frame = 0; Frame < 200; ++Frame, ++FramePosition)
        {
            int16 Captured[160];
            TavTest::FillTone(Captured, 160, 440, 16000, FramePosition * 160);
            Pushed += S.Audio->PushFrame(Context, FAudioFrame{Captured, 160, 16000, 1}) == EResultCode::Success;
            int16 Mix[960] = {};
            int32 Out = 0;
            // A full 10 ms stereo frame: the count is of int16 values, both channels together.
            Popped +=
                S.Audio->PopFrame(Context, FAudioFrame{Mix, 960, 48000, 2}, Out) == EResultCode::Success && Out == 960;
            Played.insert(Played.end(), Mix, Mix + 960);
            WaitFor([] { return true; });
            std::this_thread::sleep_until(Start + std::chrono::milliseconds(10 * (Frame + 1)));
        }
        return Played;
    };
    const int Heard = TavTest::HeardToneHz(PlayTake, 660, 620, 700, 1);
    EXPECT_EQ(Pushed, 200 * Takes);
    EXPECT_EQ(Popped, 200 * Takes);
    EXPECT_NEAR(Heard, 660, 2);

    FJsonVariant Rooms;
    ASSERT_TRUE(FJsonVariant::ParseWideText(FromUtf8(Backend().Control("GET", "/control/media/rooms", "")), Rooms));
    const FJsonVariant* Media = Rooms.FindMember(u"rooms");
    for (const char16_t* Name : {u"room-3", u"carol", u"media", u"hz"})
        Media = Media != nullptr ? Media->FindMember(Name) : nullptr;
    ASSERT_NE(Media, nullptr);
    double Hz = 0;
    EXPECT_TRUE(Media->TryGetDouble(Hz));
    EXPECT_NEAR(Hz, 440, 2);

    // The transports let go of their tracks on the signalling thread, before the connection goes.
    Conference->OwnParticipant->Connection->AudioChannel->RtcpChannel.Reset();
    Conference->GetParticipantById(FWideString(u"tone"))->Connection->AudioChannel->RtcpChannel.Reset();
    Rtc->InvokeOnThread(EThreadContext::Signaling,
                        [Own = std::move(Outgoing), Held = std::move(Incoming)]() mutable
                        {
                            Held.Reset();
                            Own.Reset();
                        });
}

// The server sends every user of the room to server b with a fresh ticket; the conference moves and stays connected.
TEST_F(ConferenceBackend, ATransferMovesTheConferenceToServerBInBothModes)
{
    for (const int32 Mode : {1, 2})
    {
        SCOPED_TRACE(Mode);
        const std::string Puid = "mover-" + std::to_string(Mode);
        const std::string Room = "room-move-" + std::to_string(Mode);
        const TSharedPointer<FConference> Old = Connect(Puid, Room, Mode);
        ASSERT_TRUE(Old);
        Script("{\"action\":\"tone\",\"room\":\"" + Room + "\",\"puid\":\"tone-" + Puid + "\",\"hz\":660}");
        ASSERT_TRUE(Saw("ParticipantsConnected tone-" + Puid));
        S.Events.clear();
        Script("{\"action\":\"transfer\",\"room\":\"" + Room + "\",\"url\":\"" + ServerUrl("b") + "\"}");
        ASSERT_TRUE(Saw("MigrationFinished 0"));
        const TSharedPointer<FConference> New = S.Pool->GetConference(Context);
        ASSERT_TRUE(New && New.Get() != Old.Get());
        EXPECT_EQ(New->Status, EConferenceStatus::Involved);
        EXPECT_EQ(TavTest::Narrow(New->Options.MediaServerUrl), ServerUrl("b"));
        EXPECT_TRUE(Old->bMigrated);
        // The participant known before is not announced again; one start, one finish, no error.
        int32 Started = 0;
        for (const std::string& Event : S.Events)
        {
            Started += Event.rfind("MigrationStarted " + ServerUrl("b") + " ", 0) == 0;
            EXPECT_EQ(Event.rfind("ConferenceError", 0), std::string::npos) << Event;
            EXPECT_NE(Event, "ParticipantsConnected tone-" + Puid);
            EXPECT_NE(Event, "ParticipantsDisconnected tone-" + Puid);
        }
        EXPECT_EQ(Started, 1);
        // Server a has seen the user leave, server b holds its one socket.
        EXPECT_TRUE(WaitFor([&] { return OpenServers(Puid) == std::vector<std::string>{"b"}; }));

        S.Events.clear();
        ASSERT_EQ(S.Connection->Leave(Context), EResultCode::Success);
        ASSERT_TRUE(Saw("ConferenceDisconnected"));
    }
}

// A transfer to another host is refused: the user stays on server a, connected.
TEST_F(ConferenceBackend, ATransferToAnotherHostIsRefused)
{
    const TSharedPointer<FConference> Conference = Connect("stayer", "room-stay", 1);
    ASSERT_TRUE(Conference);
    S.Events.clear();
    Script("{\"action\":\"transfer\",\"room\":\"room-stay\",\"url\":\"wss://elsewhere.invalid/rtc/dep/media/b\"}");
    ASSERT_TRUE(Saw("MigrationFinished 3000"));
    EXPECT_EQ(S.Pool->GetConference(Context).Get(), Conference.Get());
    EXPECT_FALSE(Conference->bMigrated);
    EXPECT_EQ(OpenServers("stayer"), std::vector<std::string>{"a"});
    Script("{\"action\":\"tone\",\"room\":\"room-stay\",\"puid\":\"tone-stay\",\"hz\":660}");
    EXPECT_TRUE(Saw("ParticipantsConnected tone-stay"));
}

// Server b refusing the join, closing the socket on it, or the time-out coming first: the move fails with the code,
// and neither conference is left connected (the old one is left too).
TEST_F(ConferenceBackend, AFailedJoinOnServerBEndsBothConferences)
{
    struct FCase
    {
        std::string Puid;
        std::string Script;
        std::string Code;
    };
    const FCase Cases[] = {
        {"refused-b", "{\"action\":\"join_status\",\"puid\":\"refused-b\",\"status\":3}", "4015"},
        {"closed-b", "{\"action\":\"rule\",\"match\":\"join\",\"count\":1,\"do\":\"close\",\"code\":1011}", "3007"},
        {"late-b", "{\"action\":\"rule\",\"match\":\"join\",\"count\":1,\"do\":\"drop\"}", "3008"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Puid);
        const std::string Room = "room-" + Case.Puid;
        const TSharedPointer<FConference> Old = Connect(Case.Puid, Room, 1);
        ASSERT_TRUE(Old);
        S.Events.clear();
        Script(Case.Script);
        Script("{\"action\":\"transfer\",\"room\":\"" + Room + "\",\"url\":\"" + ServerUrl("b") + "\"}");
        ASSERT_TRUE(WaitFor([&] { return !S.Events.empty() && S.Events.back().rfind("MigrationStarted", 0) == 0; }));
        // The unanswered join meets the migration's time-out.
        // The join is left unanswered (or not yet sent) when the migration's time-out comes.
        if (Case.Puid == "late-b")
            Ticker->Tick(10.5f);
        ASSERT_TRUE(WaitFor([&] { return S.Events.size() >= 3; }));
        EXPECT_EQ(S.Events[1], "MigrationFinished " + Case.Code);
        EXPECT_EQ(S.Events[2], "ConferenceError " + Case.Code);
        EXPECT_FALSE(S.Pool->HasConference(Context));
        EXPECT_TRUE(WaitFor([&] { return OpenServers(Case.Puid).empty(); }));
    }
}
