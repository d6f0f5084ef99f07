/// \file In one process: the STOMP client against the scripted fake broker on ws: CONNECT bytes, ids, heart-beat
/// negotiation and sending, receipts and their time-out, errors before and after CONNECTED, frames split across
/// and packed into WebSocket messages, parser rejections, and the ends of a connection.
#include "Net/Stomp/StompModule.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Tests/Net/Stomp/StompTestSupport.h"
#include "Tests/Net/WebSockets/WebSocketTestSupport.h"

#include "Core/Text/Base64.h"

#include <atomic>
#include <fstream>
#include <sstream>

using namespace TavTest;
using namespace std::string_literals;

namespace
{
// One peer process serves all tests here; the path of the URL tells it which scenario to play.
FLoopbackPeer GWsPeer;
FNetConfig GConfigStore;
FLogCaptureDevice GDeviceObject(true);
FLogCaptureDevice* const GDevice = &GDeviceObject;
std::string GLogDir;
// The time in seconds that the connections see. The tests share it and only move it forward, by
// adding to its current value, so no connection sees time run backwards. Atomic, so that a read
// from a thread other than the test's is well defined.
std::atomic<double> GFakeNow{1000.0};

double FakeClock()
{
    return GFakeNow.load();
}

class FStompEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GConfigStore.Install(u"[HTTP]\n");
        GLogDir = ScratchDir();
        // Has to come before the peer starts, since a child process gets its environment at
        // launch. The peer writes its record of received messages to this folder, where BrokerSaw
        // reads it.
        setenv("TAV_FAKE_BROKER_LOG_DIR", GLogDir.c_str(), 1);
        ASSERT_TRUE(GWsPeer.Start({"/usr/bin/node", PeerScript("ws-peer.js")}, GLogDir + "/ws.port"));
        // The device is in place before the module loads, and the verbosity is raised so that
        // detailed lines reach it too; several tests check behaviour that shows only in the log.
        FLogRedirector::Get().AddDevice(GDevice);
        LogStomp.SetVerbosity(EVerbosity::Verbose);
        ASSERT_NE(FModuleRegistry::Get().LoadModule(u"Stomp"), nullptr);
    }
    void TearDown() override
    {
        // Users go before what they use: Stomp first, then the socket modules it runs on, then
        // HTTP.
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"Stomp"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"ThreadedTickWebSocket"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        // The redirector holds a plain pointer to a global object, so the device is taken out
        // before that object is destroyed at process exit.
        FLogRedirector::Get().RemoveDevice(GDevice);
        GWsPeer.Stop();
    }
};

[[maybe_unused]] ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new FStompEnvironment);

// The tag names the broker's record of the connection, so each connection needs its own or the
// records would mix. Scenario "plain" with tag "bye" gives the path /stomp/plain/bye and the
// record bye.frames.
FWideString BrokerUrl(const std::string& Scenario, const std::string& Tag)
{
    return Wide("ws://127.0.0.1:" + std::to_string(GWsPeer.Port) + "/stomp/" + Scenario + "/" + Tag);
}

// The WebSocket messages the broker received on the connection with that tag.
std::vector<std::string> BrokerSaw(const std::string& Tag)
{
    // A record that does not exist yet gives an empty list, not a failure, so a test can poll this
    // function until enough messages have arrived.
    std::vector<std::string> Out;
    std::ifstream In(GLogDir + "/" + Tag + ".frames");
    std::string Line;
    while (std::getline(In, Line))
    {
        TArray<uint8> Decoded;
        // Each line holds one message in Base64, because a frame contains LF and NUL bytes that
        // would break a file read line by line.
        FBase64Codec::DecodeToBytes(Wide(Line), Decoded, false);
        Out.emplace_back(reinterpret_cast<const char*>(Decoded.GetData()), size_t(Decoded.Num()));
    }
    return Out;
}

// Keeps the events of one client in order of arrival. The handlers hold a pointer to the recorder,
// so it must stay at its address after Bind and must exist for as long as the client can raise
// events.
struct FClientRecorder
{
    std::vector<std::u16string> Events;
    // LastText is shared by the three events that carry a text, so it belongs to the latest of
    // them; "connected" leaves it alone.
    std::u16string Version, Session, Server, LastText;

    void Bind(FStompClientInterface& Client)
    {
        Client.OnConnected().AddLambda(
            [this](const FWideString& V, const FWideString& S, const FWideString& Srv)
            {
                Events.push_back(u"connected");
                Version = Text(V);
                Session = Text(S);
                Server = Text(Srv);
            });
        Client.OnConnectionError().AddLambda(
            [this](const FWideString& E)
            {
                Events.push_back(u"connection-error");
                LastText = Text(E);
            });
        Client.OnError().AddLambda(
            [this](const FWideString& E)
            {
                Events.push_back(u"error");
                LastText = Text(E);
            });
        Client.OnClosed().AddLambda(
            [this](const FWideString& R)
            {
                Events.push_back(u"closed");
                LastText = Text(R);
            });
    }
    bool Has(const char16_t* Event) const { return std::find(Events.begin(), Events.end(), Event) != Events.end(); }
};

// Builds the connection without the module, for tests that need an unconnected object or a wish
// for incoming beats. Incoming counts units of 100 ns: 10000000 is 1 s, and the default 0 asks for
// no beats.
TSharedPointer<FStompConnection> MakeConnection(const FWideString& Url, int64 Incoming = 0)
{
    TSharedPointer<FStompConnection> Connection =
        MakeShared<FStompConnection>(Url, Incoming, FWideString(), THashMap<FWideString, FWideString>(), &FakeClock);
    // The connection gets a weak pointer to itself; a shared one would be a cycle that keeps it
    // alive forever.
    Connection->SetWeakSelf(TWeakPointer<FStompConnection>(Connection));
    return Connection;
}

// Returns a client whose CONNECTED has arrived. The recorder is bound before Connect, so that no
// event is missed. A failed wait is reported with EXPECT, since ASSERT cannot be used in a
// function that returns a value; the caller then goes on with an unconnected client.
FStompClientPtr Connected(const std::string& Scenario, const std::string& Tag, FClientRecorder& Recorder)
{
    FStompClientPtr Client =
        FStompModule::GetRunning()->CreateConnection(BrokerUrl(Scenario, Tag), FWideString(), {}, &FakeClock);
    Recorder.Bind(*Client);
    Client->Connect(FStompHeaders());
    EXPECT_TRUE(PumpUntil([&] { return Recorder.Has(u"connected"); }));
    return Client;
}
} // namespace

TEST(StompClient, ConnectBytesAndHeartbeatNegotiation)
{
    struct FCase
    {
        const char* Scenario;
        int64 OutgoingMs;
    };
    // The scenario name carries the two numbers of the broker's heart-beat header, and the second
    // is how often it wants to hear from the client. Zero turns the client's beats off; otherwise
    // the slower side wins: max(30000, 10000) is 30000 and max(30000, 60000) is 60000. "plain"
    // expects none either.
    const FCase Cases[] = {{"hb-0-10000", 30000}, {"hb-10000-0", 0}, {"hb-0-60000", 60000}, {"plain", 0}};
    int32 Index = 0;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Scenario);
        const std::string Tag = "negotiate" + std::to_string(Index++);
        FClientRecorder Recorder;
        FStompClientPtr Client = Connected(Case.Scenario, Tag, Recorder);
        FStompConnection* Connection = static_cast<FStompConnection*>(Client.Get());
        EXPECT_EQ(Recorder.Version, u"1.2");
        EXPECT_EQ(Recorder.Session, u"abc");
        EXPECT_EQ(Recorder.Server, u"fake-broker/1");
        // From milliseconds to units of 100 ns: 30000 * 10000 is 300000000, which is 30 s.
        EXPECT_EQ(Connection->GetNegotiatedOutgoing(), Case.OutgoingMs * 10000);
        // Zero even where the broker offers a beat every 10 s, because the client's own header,
        // "30000,0", asks for none.
        EXPECT_EQ(Connection->GetNegotiatedIncoming(), 0);
        EXPECT_EQ(Connection->GetHeartbeat().bEnabled.load(), Case.OutgoingMs > 0);
        EXPECT_TRUE(Client->IsConnected());
        // A second Connect on a connected client must send nothing. The short pump gives a stray
        // frame time to reach the broker's record, which must still hold one message.
        Client->Connect(FStompHeaders());
        PumpFor(0.1);
        const std::vector<std::string> Saw = BrokerSaw(Tag);
        ASSERT_EQ(Saw.size(), 1u);
        // The s suffix keeps the final NUL in the expected string; a plain literal would be
        // compared without it.
        EXPECT_EQ(Saw[0], "CONNECT\nheart-beat:30000,0\naccept-version:1.0,1.1,1.2\n\n\0"s);
    }
}

TEST(StompClient, IdsShareOneCounterAndTakeTheSession)
{
    // This connection never connects, so it has no session id and its ids end after the number.
    TSharedPointer<FStompConnection> Idle = MakeConnection(BrokerUrl("plain", "ids-idle"));
    const FStompSubscriptionDelegate Ignore = FStompSubscriptionDelegate::CreateLambda([](const FStompMessage&) {});
    EXPECT_EQ(Text(Idle->Subscribe(u"/a", Ignore, FStompReceiptDelegate())), u"sub-0");
    EXPECT_EQ(Text(Idle->Subscribe(u"/b", Ignore, FStompReceiptDelegate())), u"sub-1");
    FReceipt Receipt;
    FClientRecorder Recorder;
    FStompClientPtr Client = Connected("plain", "ids", Recorder);
    EXPECT_EQ(Text(Client->Subscribe(u"/a", Ignore, Receipt.Make())), u"sub-0-abc");
    ASSERT_TRUE(PumpUntil([&] { return Receipt.Calls == 1; }));
    EXPECT_TRUE(Receipt.bSuccess);
    const std::vector<std::string> Saw = BrokerSaw("ids");
    ASSERT_EQ(Saw.size(), 2u);
    // The subscription takes number 0 and its receipt number 1 from the same counter, and both end
    // in "abc", the session id from CONNECTED.
    EXPECT_EQ(Saw[1], "SUBSCRIBE\nid:sub-0-abc\ndestination:/a\nreceipt:sub-1-abc\n\n\0"s);
}

TEST(StompClient, MessagesReceiptsAndErrorsAfterConnected)
{
    FClientRecorder Recorder;
    FStompClientPtr Client = Connected("plain", "flow", Recorder);
    std::vector<std::u16string> Bodies;
    std::vector<std::u16string> Subscriptions;
    const FWideString Id = Client->Subscribe(u"/topic/t",
                                             FStompSubscriptionDelegate::CreateLambda(
                                                 [&](const FStompMessage& Message)
                                                 {
                                                     Bodies.push_back(Text(Message.GetBodyAsString()));
                                                     Subscriptions.push_back(Text(Message.GetSubscriptionId()));
                                                 }),
                                             FStompReceiptDelegate());
    FReceipt Sent;
    Client->Send(u"/topic/t", FWideString(u"hello \u00e9"), Sent.Make());
    ASSERT_TRUE(PumpUntil([&] { return Sent.Calls == 1 && Bodies.size() == 1; }));
    EXPECT_TRUE(Sent.bSuccess);
    EXPECT_EQ(Bodies[0], u"hello \u00e9");
    EXPECT_EQ(Subscriptions[0], Text(Id));

    // An ERROR naming a pending receipt completes it and nothing else.
    FReceipt Rejected;
    // A destination under /do/ is an order to the fake broker, which here answers with an ERROR
    // that names this frame's receipt.
    Client->Send(u"/do/error-receipt", FWideString(), Rejected.Make());
    ASSERT_TRUE(PumpUntil([&] { return Rejected.Calls == 1; }));
    EXPECT_FALSE(Rejected.bSuccess);
    EXPECT_EQ(Rejected.Error, u"rejected");
    EXPECT_FALSE(Recorder.Has(u"error"));

    struct FCase
    {
        const char16_t* Action;
        std::u16string Error;
    };
    for (const FCase& Case :
         {FCase{u"/do/error", u"mid-session"}, FCase{u"/do/send-frame", u"Unknown server command Send"}})
    {
        // Cleared for each case, since the "error" left by the first one would end the second wait
        // at once.
        Recorder.Events.clear();
        Client->Send(Case.Action, FWideString(), FStompReceiptDelegate());
        ASSERT_TRUE(PumpUntil([&] { return Recorder.Has(u"error"); }));
        EXPECT_EQ(Recorder.LastText, Case.Error);
    }
    // The error's text reaches the handler, never the log.
    std::vector<std::u16string> Lines;
    // Both searches use the same Lines: lines taken from the device are collected there, so the
    // second search still covers those that the first one took.
    EXPECT_TRUE(HasLine(*GDevice, Lines, u"Received Stomp ERROR. Message=[<Redacted>]"));
    EXPECT_FALSE(HasLine(*GDevice, Lines, u"mid-session"));

    // A message for no known subscription is logged and dropped.
    Client->Send(u"/do/unknown-sub", FWideString(), FStompReceiptDelegate());
    EXPECT_TRUE(
        PumpUntil([&] { return HasLine(*GDevice, Lines, u"with an unknown or unhandled subscription id nope"); }));

    // One frame cut across two messages, then two frames in one message.
    Bodies.clear();
    // The body hands the broker the subscription id under which its messages must come back to
    // reach the handler above.
    Client->Send(u"/do/split", Id, FStompReceiptDelegate());
    Client->Send(u"/do/two", Id, FStompReceiptDelegate());
    // One body from the split frame and two from the packed message. The exact comparison also
    // checks that their order is kept.
    ASSERT_TRUE(PumpUntil([&] { return Bodies.size() == 3; }));
    const std::vector<std::u16string> Expected = {u"first half|second half", u"one", u"two"};
    EXPECT_EQ(Bodies, Expected);
    EXPECT_TRUE(Client->IsConnected());
}

TEST(StompClient, ErrorBeforeConnectedAndCloseBeforeConnected)
{
    FStompClientPtr Client =
        FStompModule::GetRunning()->CreateConnection(BrokerUrl("error-before", "early"), FWideString(), {}, &FakeClock);
    FClientRecorder Recorder;
    Recorder.Bind(*Client);
    Client->Connect(FStompHeaders());
    // Waits for any event, not for the expected one, so that a wrong first event shows up in the
    // comparison below and not as a time-out.
    ASSERT_TRUE(PumpUntil([&] { return !Recorder.Events.empty(); }));
    EXPECT_EQ(Recorder.Events, std::vector<std::u16string>{u"connection-error"});
    EXPECT_EQ(Recorder.LastText, u"bad login");

    // A socket that closes before CONNECTED begins no session. When the socket had opened first, the close is one
    // connection error, so that the connect never waits forever; a close during the upgrade reports nothing.
    FStompClientPtr Closing = FStompModule::GetRunning()->CreateConnection(
        Wide("ws://127.0.0.1:" + std::to_string(GWsPeer.Port) + "/close-reason"), FWideString(), {}, &FakeClock);
    FClientRecorder ClosingRecorder;
    ClosingRecorder.Bind(*Closing);
    Closing->Connect(FStompHeaders());
    // A fixed time, because no event at all is a valid outcome here and leaves nothing to wait
    // for.
    PumpFor(0.6);
    EXPECT_LE(ClosingRecorder.Events.size(), 1u);
    for (const std::u16string& Event : ClosingRecorder.Events)
        EXPECT_EQ(Event, u"connection-error");
}

TEST(StompClient, DisconnectClosesWithTheSocketReasonAndRefusesLaterFrames)
{
    FClientRecorder Recorder;
    FStompClientPtr Client = Connected("plain", "bye", Recorder);
    Client->Disconnect(FStompHeaders());
    FReceipt Late;
    // Sent after Disconnect but before the socket has closed. The frame is refused, and its
    // receipt delegate is not called even when the close comes, unlike a receipt that was already
    // pending.
    Client->Send(u"/topic/late", FWideString(u"x"), Late.Make());
    ASSERT_TRUE(PumpUntil([&] { return Recorder.Has(u"closed"); }));
    EXPECT_EQ(Recorder.LastText, u"Successfully closed connection to our peer");
    EXPECT_FALSE(Client->IsConnected());
    PumpFor(0.1);
    EXPECT_EQ(Late.Calls, 0);
    const std::vector<std::string> Saw = BrokerSaw("bye");
    // CONNECT and DISCONNECT only; the late frame never reached the broker.
    ASSERT_EQ(Saw.size(), 2u);
    // The first 28 characters cover the command line (11 with its LF), "receipt:" (8) and
    // "dis-0-abc" (9). The number is 0 because this client has handed out no id before.
    EXPECT_EQ(Saw[1].substr(0, 28), "DISCONNECT\nreceipt:dis-0-abc");
}

TEST(StompClient, RejectedFrameDisconnectsAndCloseFailsPendingReceipts)
{
    FClientRecorder Recorder;
    FStompClientPtr Client = Connected("plain", "garbage", Recorder);
    std::vector<std::u16string> Lines;
    Client->Send(u"/do/garbage", FWideString(), FStompReceiptDelegate());
    ASSERT_TRUE(PumpUntil([&] { return Recorder.Has(u"closed"); }));
    EXPECT_TRUE(HasLine(*GDevice, Lines, u"Unknown stomp command 'BOGUS' received"));
    const std::vector<std::string> Saw = BrokerSaw("garbage");
    // CONNECT, the SEND that asked for garbage, and the DISCONNECT that the client sent by itself
    // after rejecting the answer.
    ASSERT_EQ(Saw.size(), 3u);
    EXPECT_EQ(Saw[2].substr(0, 11), "DISCONNECT\n");

    FClientRecorder Second;
    FStompClientPtr Other = Connected("plain", "forced", Second);
    FReceipt Pending;
    // A destination under /noreceipt/ makes the broker withhold the receipt, so this one is still
    // pending when the next frame has the socket closed.
    Other->Send(u"/noreceipt/q", FWideString(u"x"), Pending.Make());
    Other->Send(u"/do/close", FWideString(), FStompReceiptDelegate());
    ASSERT_TRUE(PumpUntil([&] { return Second.Has(u"closed"); }));
    EXPECT_EQ(Second.LastText, u"STOMP died");
    // The close completes the pending receipt exactly once, as a failure.
    EXPECT_EQ(Pending.Calls, 1);
    EXPECT_FALSE(Pending.bSuccess);
    EXPECT_EQ(Pending.Error, u"Connection closed");
}

TEST(StompClient, ReceiptTimesOutAfter300Seconds)
{
    FClientRecorder Recorder;
    FStompClientPtr Client = Connected("plain", "timeout", Recorder);
    FReceipt Pending;
    Client->Send(u"/noreceipt/q", FWideString(u"x"), Pending.Make());
    // Lets the send be handled while the clock still stands at Start, so that the waiting time is
    // counted from there.
    PumpFor(0.2);
    const double Start = GFakeNow.load();
    // One second short of the limit nothing may happen; at exactly 300 s the receipt fails, so the
    // limit itself already counts as expired.
    GFakeNow.store(Start + 299.0);
    PumpFor(0.05);
    EXPECT_EQ(Pending.Calls, 0);
    GFakeNow.store(Start + 300.0);
    ASSERT_TRUE(PumpUntil([&] { return Pending.Calls == 1; }));
    EXPECT_FALSE(Pending.bSuccess);
    EXPECT_EQ(Pending.Error, u"Request timed out");
    // The expired receipt is also forgotten, so a later close has nothing left to complete a
    // second time.
    EXPECT_EQ(static_cast<FStompConnection*>(Client.Get())->NumPendingReceipts(), 0);
}

TEST(StompClient, HeartbeatsGoOutWhenDueAndMissingOnesAreNoticed)
{
    FClientRecorder Recorder;
    FStompClientPtr Client = Connected("hb-0-10000", "beats", Recorder);
    // One second past the negotiated 30 s, so a beat is due. Only the fake clock jumps; the wait
    // below runs in real time and ends within 3 s.
    GFakeNow.store(GFakeNow.load() + 31.0);
    ASSERT_TRUE(PumpUntil([&] { return BrokerSaw("beats").size() >= 2; }, 3.0));
    // Entry 0 is the CONNECT frame. The beat is a single LF in a WebSocket message of its own.
    EXPECT_EQ(BrokerSaw("beats")[1], "\n");

    // Asks for a beat every 10000000 units of 100 ns, which is 1 s. The broker offers one every
    // 1000 ms, so 1 s is agreed.
    TSharedPointer<FStompConnection> Watching = MakeConnection(BrokerUrl("hb-1000-0", "watch"), 10000000);
    FClientRecorder WatchRecorder;
    WatchRecorder.Bind(*Watching);
    Watching->Connect(FStompHeaders());
    ASSERT_TRUE(PumpUntil([&] { return WatchRecorder.Has(u"connected"); }));
    EXPECT_EQ(Watching->GetNegotiatedIncoming(), 1000 * 10000);
    std::vector<std::u16string> Lines;
    // Five seconds of silence against an agreed 1 s. The clock moves only here, so the log line
    // can be matched with its exact "5.0".
    GFakeNow.store(GFakeNow.load() + 5.0);
    ASSERT_TRUE(PumpUntil([&] { return Watching->IsHeartbeatMissing(); }));
    EXPECT_TRUE(HasLine(*GDevice, Lines, u"No Stomp heartbeat for 5.0 seconds"));
    Watching->Send(u"/do/beat", FWideString(), FStompReceiptDelegate());
    // The beat that the broker sends on request ends the missing state, and the state cannot
    // return meanwhile because the clock stands still.
    EXPECT_TRUE(PumpUntil([&] { return !Watching->IsHeartbeatMissing(); }));
}
