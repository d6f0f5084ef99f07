/// \file In one process: WebSockets against npm ws and a raw socket peer on loopback: state table, event order, close
/// codes and reasons, a text queued while the service thread reads the queue, fragments, raw pieces, UTF-8 cut across
/// pieces, refused handshakes, the threaded-tick wrapper, and the module stopping with sockets open.
#include "Net/WebSockets/LwsWebSocket.h"
#include "Net/WebSockets/LwsWebSocketsManager.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Net/WebSockets/WebSocketSwitches.h"
#include "Tests/Net/WebSockets/WebSocketTestSupport.h"

#include <atomic>
#include <vector>

using namespace TavTest;

namespace
{
// The tests share two peer processes, one configuration and one running WebSockets module, which
// the environment class starts before the first test and stops after the last. A test makes a
// socket through the running service, binds an FRecorder to its events and then pumps until the
// recorder or the socket shows what it waits for. Events reach the recorder during that pumping,
// or inside Connect when the address is refused at once. Order matters: the first test reads the
// log of the module's start, and the last two stop and reload the module, so a test added after
// them would run with their settings.
FLoopbackPeer GWsPeer;
FLoopbackPeer GRawPeer;
FNetConfig GConfigStore;
FLogCaptureDevice GDeviceObject(true);
FLogCaptureDevice* const GDevice = &GDeviceObject;

class FWebSocketEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // libwebsockets would read this by itself; the module must follow the HTTP setting (none) instead.
        setenv("http_proxy", "http://127.0.0.1:9", 1);
        // The configuration, the peers and the log device must all be in place before Load below,
        // because the module reads its settings and writes the lines that the first test checks
        // while it starts.
        GConfigStore.Install(u"[HTTP]\n");
        const std::string Dir = ScratchDir();
        ASSERT_TRUE(GWsPeer.Start({"/usr/bin/node", PeerScript("ws-peer.js")}, Dir + "/ws.port"));
        ASSERT_TRUE(GRawPeer.Start({"/usr/bin/python3", PeerScript("raw-ws-peer.py")}, Dir + "/raw.port"));
        FLogRedirector::Get().AddDevice(GDevice);
        LogWebSockets.SetVerbosity(EVerbosity::Verbose);
        ASSERT_NE(FWebSocketService::Load(), nullptr);
    }
    void TearDown() override
    {
        // The threaded-tick module goes first because its sockets wrap sockets of the WebSockets
        // module. The peers stop last, after the modules that may still hold connections to them.
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"ThreadedTickWebSocket"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FLogRedirector::Get().RemoveDevice(GDevice);
        GWsPeer.Stop();
        GRawPeer.Stop();
    }
};

// The variable exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the pointer, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new FWebSocketEnvironment);

FWideString WsUrl(const char* Path)
{
    // The port is known once SetUp has started the peer, so this must be called from a test body
    // and not from a static initializer.
    return Wide("ws://127.0.0.1:" + std::to_string(GWsPeer.Port) + Path);
}

FWideString RawUrl(const char* Path)
{
    return Wide("ws://127.0.0.1:" + std::to_string(GRawPeer.Port) + Path);
}

// Every event of one socket, in order, as text.
struct FRecorder
{
    // Connected, error, closed and whole-text events go in here. Frames and raw chunks have their
    // own lists, so they do not disturb comparisons of the event order.
    std::vector<std::u16string> Events;
    std::vector<std::u16string> Texts;
    std::vector<std::pair<std::u16string, bool>> Frames;
    std::vector<std::pair<std::vector<uint8>, int32>> Chunks;
    // Counts errors and closes together, so the value 1 means the socket reported exactly one
    // ending of either kind.
    int32 Closings = 0;
    // Set by the closed event alone. After a connection error it stays 0 and bClean stays false.
    int32 ClosedStatus = 0;
    std::u16string Reason;
    bool bClean = false;
    bool bError = false;

    // The handlers keep this recorder's address. The recorder must therefore stay where it is
    // while the socket can still raise events, and assigning a fresh FRecorder to it clears the
    // record without losing the bindings. Binding twice would record every event twice.
    void Bind(FWebSocketInterface& Socket, bool bText = true, bool bRaw = false)
    {
        Socket.ConnectedEvent().AddLambda([this] { Events.push_back(u"connected"); });
        Socket.ConnectionErrorEvent().AddLambda(
            [this](const FWideString& Error)
            {
                Events.push_back(u"error");
                ++Closings;
                bError = true;
                Reason = Text(Error);
            });
        Socket.ClosedEvent().AddLambda(
            [this](int32 Status, const FWideString& InReason, bool bInClean)
            {
                Events.push_back(u"closed");
                ++Closings;
                ClosedStatus = Status;
                Reason = Text(InReason);
                bClean = bInClean;
            });
        if (bText)
        {
            Socket.TextReceivedEvent().AddLambda(
                [this](const FWideString& Received)
                {
                    Events.push_back(u"text");
                    Texts.push_back(Text(Received));
                });
            Socket.TextFrameEvent().AddLambda([this](const FWideString& Received, bool bLast)
                                              { Frames.emplace_back(Text(Received), bLast); });
        }
        if (bRaw)
            Socket.RawDataEvent().AddLambda(
                [this](const void* Data, int32 Size, int32 Remaining)
                {
                    const uint8* Bytes = static_cast<const uint8*>(Data);
                    // The bytes are copied out during the call, so the record does not depend on
                    // how long the socket keeps its buffer.
                    Chunks.emplace_back(std::vector<uint8>(Bytes, Bytes + Size), Remaining);
                });
    }
    bool Ended() const { return Closings > 0; }
};

FWebSocketPtr Make(const FWideString& Url, TArray<FWideString> Protocols = {},
                   const THashMap<FWideString, FWideString>& Headers = {})
{
    // Needs a loaded module: GetRunning is dereferenced without a check. The socket does nothing
    // yet; the caller binds its handlers first and then calls Connect, so that no early event is
    // missed.
    return FWebSocketService::GetRunning()->MakeWebSocket(Url, Protocols, Headers);
}

bool EndsSoon(FRecorder& Recorder, double Seconds = 10.0)
{
    // The result is taken before the extra pumping, which gives a stray late event time to land in
    // the recorder, where the caller's check of Events or Closings finds it. A false result means
    // no ending came within Seconds.
    const bool bEnded = PumpUntil([&] { return Recorder.Ended(); }, Seconds);
    // Nothing may follow the closing event.
    PumpFor(0.1);
    return bEnded;
}
// Connects to Path, waits for the peer's first text, closes cleanly and gives the text (empty when none came).
std::u16string FirstTextFrom(const char* Path)
{
    FWebSocketPtr Socket = Make(WsUrl(Path));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    const bool bHeard = PumpUntil([&] { return !Recorder.Texts.empty(); });
    Socket->Close(1000, u"");
    EXPECT_TRUE(EndsSoon(Recorder));
    // A timeout gives an empty string, so a caller that compares with a non-empty text fails as it
    // should. The close is still awaited in that case, because the recorder is a local that the
    // handlers point to.
    return bHeard ? Recorder.Texts[0] : std::u16string();
}
} // namespace

// The module starts the library with an empty proxy address, so that http_proxy from the environment is not read;
// the library's complaint about that address is expected, a verbose line and no warning. First in the file: it reads
// the lines of the start.
TEST(WebSocket, StartWithoutProxyWarnsOfNothing)
{
    FLogRedirector::Get().FlushQueuedLines();
    bool bComplaintSeen = false;
    for (const FCapturedLogLine& Line : GDevice->TakeLines())
    {
        if (Line.Category != "LogWebSockets")
            continue;
        // Higher verbosity values are less severe, so greater than Warning rules out warnings and
        // everything worse.
        EXPECT_GT(Line.Verbosity, uint8(EVerbosity::Warning)) << std::string(Line.Text.begin(), Line.Text.end());
        bComplaintSeen |= Line.Text.find(u"http_proxy needs to be") != std::u16string::npos;
    }
    EXPECT_TRUE(bComplaintSeen);
}

TEST(WebSocket, EchoInOrderThenOneCleanCloseAndReconnect)
{
    FWebSocketPtr Socket = Make(WsUrl("/echo"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    int32 Sent = 0;
    // Bound once, outside the loop, and never reset: two rounds of three texts give the 6 expected
    // at the end.
    Socket->TextSentEvent().AddLambda([&](const FWideString&) { ++Sent; });
    for (int32 Round = 0; Round < 2; ++Round)
    {
        // Clears the first round's record; the handlers bound above keep working because the
        // object's address does not change.
        Recorder = FRecorder();
        Socket->Connect();
        ASSERT_TRUE(PumpUntil([&] { return Socket->IsOpen(); }));
        EXPECT_EQ(Text(Socket->GetPeerAddressText()), u"127.0.0.1");
        EXPECT_EQ(Socket->GetPeerPort().Value, GWsPeer.Port);
        EXPECT_TRUE(Socket->GetLocalPort().bIsSet);
        EXPECT_NE(Socket->GetLocalAddress().Get(), nullptr);
        for (const char16_t* Message : {u"one", u"two \u00e9\u20ac", u"three"})
            Socket->SendText(Message);
        ASSERT_TRUE(PumpUntil([&] { return Recorder.Texts.size() == 3; }));
        Socket->Close(1000, u"done");
        ASSERT_TRUE(EndsSoon(Recorder));
        const std::vector<std::u16string> Expected = {u"connected", u"text", u"text", u"text", u"closed"};
        EXPECT_EQ(Recorder.Events, Expected);
        EXPECT_EQ(Recorder.Texts[1], u"two \u00e9\u20ac");
        EXPECT_EQ(Recorder.ClosedStatus, 1000);
        EXPECT_TRUE(Recorder.bClean);
        // The reason reported for a close begun on this side is a fixed local text, not the "done"
        // handed to Close.
        EXPECT_EQ(Recorder.Reason, u"Successfully closed connection to our peer");
        EXPECT_FALSE(Socket->IsOpen());
        // The peer's address belongs to the connection, so it must be empty again once the socket
        // has closed.
        EXPECT_TRUE(Socket->GetPeerAddressText().IsEmpty());
    }
    EXPECT_EQ(Sent, 6);
}

// Texts sent just before a close reach the peer ahead of the close frame.
TEST(WebSocket, TextsSentBeforeACloseAreDeliveredFirst)
{
    FWebSocketPtr Socket = Make(WsUrl("/count?id=flush"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    ASSERT_TRUE(PumpUntil([&] { return Socket->IsOpen(); }));
    // The third of the five texts is 200000 characters long, so the close is requested while a
    // large message is still queued, with short ones both before and behind it.
    const std::u16string Big(200000, u'x');
    for (int32 Index = 0; Index < 5; ++Index)
        Socket->SendText(Index == 2 ? FWideString(Big.c_str()) : FWideString(u"last words"));
    Socket->Close(1000, u"bye");
    ASSERT_TRUE(EndsSoon(Recorder));
    EXPECT_TRUE(Recorder.bClean);
    // The peer's own count is the proof. It is fetched over a second connection with the same id,
    // since the first one is closed by now.
    EXPECT_EQ(FirstTextFrom("/count-report?id=flush"), u"5");
}

// A text queued by another thread while the service thread checks the queue still leaves, and so does the close
// after it.
TEST(WebSocket, ATextQueuedDuringTheQueueCheckStillLeaves)
{
    FWebSocketPtr Socket = Make(WsUrl("/echo"));
    // The tap is not part of the interface. The cast is unchecked and relies on the service making
    // FLwsWebSocket objects.
    FLwsWebSocket* Lws = static_cast<FLwsWebSocket*>(Socket.Get());
    std::atomic<bool> bQueued{false};
    Lws->SetQueueReadTapForTesting(
        [Lws, &bQueued]
        {
            // exchange returns the old value, so the first call of the tap sends the text and
            // later calls do nothing. Without the flag, every check of the queue would add another
            // text.
            if (!bQueued.exchange(true))
                Lws->SendText(u"in the window");
        });
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    ASSERT_TRUE(PumpUntil([&] { return !Recorder.Texts.empty(); })) << "the text never left";
    EXPECT_EQ(Recorder.Texts[0], u"in the window");
    Socket->Close(1000, u"");
    ASSERT_TRUE(EndsSoon(Recorder));
    EXPECT_TRUE(Recorder.bClean);
}

TEST(WebSocket, RefusedConnectsReportOneConnectionError)
{
    struct FCase
    {
        FWideString Url;
        // Left empty where the wording is not fixed; the test then asks only for some non-empty
        // text.
        std::u16string Reason;
    };
    const FCase Cases[] = {
        {u"http://127.0.0.1:1/x", u"Bad protocol 'http'. Use either 'ws', 'wss', or 'wss+insecure'"},
        {u"wss+insecure://127.0.0.1:1/x", u"Bad protocol 'wss+insecure'. Use either 'ws', 'wss', or 'wss+insecure'"},
        {u"WSS://127.0.0.1:1/x", u""},
        {RawUrl("/status503"), u"HS: ws upgrade response not 101 (HTTP 503)"},
        {RawUrl("/bigheaders"), u""},
        {u"ws://127.0.0.1:1/nobody", u""},
    };
    for (const FCase& Case : Cases)
    {
        const std::u16string Url = Text(Case.Url);
        SCOPED_TRACE(std::string(Url.begin(), Url.end()));
        FWebSocketPtr Socket = Make(Case.Url);
        FRecorder Recorder;
        Recorder.Bind(*Socket);
        Socket->Connect();
        ASSERT_TRUE(EndsSoon(Recorder));
        // Comparing the whole list also shows that no connected event came before the error and no
        // closed event after it.
        EXPECT_EQ(Recorder.Events, std::vector<std::u16string>{u"error"});
        if (!Case.Reason.empty())
        {
            EXPECT_EQ(Recorder.Reason, Case.Reason);
        }
        else
        {
            EXPECT_FALSE(Recorder.Reason.empty());
        }
    }
}

TEST(WebSocket, OverlongUpgradeHeadersAreCutToTheHandshakeBuffer)
{
    // Far more header text than the handshake buffer (MaxHttpHeaderData, 32 KiB) holds: the text is cut to the room
    // libwebsockets offers and nothing is written past it. The cut request has no end; the peer answers it anyway
    // after a second of silence, telling how many bytes it got.
    THashMap<FWideString, FWideString> Headers;
    FWideString Filler;
    // 100000 characters are about three times the 32768 bytes of the buffer, so this one header
    // alone forces the cut.
    for (int32 Index = 0; Index < 100000; ++Index)
        Filler.AppendChar(u'f');
    Headers.Add(FWideString(u"X-Filler"), Filler);
    FWebSocketPtr Socket = Make(RawUrl("/request-size"), {}, Headers);
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    // Stops on an ending as well as on a text, so a failed connection shows its reason in the next
    // check instead of using up the 15 seconds.
    ASSERT_TRUE(PumpUntil([&] { return Recorder.Ended() || !Recorder.Texts.empty(); }, 15.0));
    ASSERT_EQ(Recorder.Texts.size(), 1u) << std::string(Recorder.Reason.begin(), Recorder.Reason.end());
    const int32 Received = std::stoi(std::string(Recorder.Texts[0].begin(), Recorder.Texts[0].end()));
    // The bounds say that more than half of the buffer was filled and that the request stayed
    // below its full 32768 bytes. The exact size depends on the room left by the other headers.
    EXPECT_GT(Received, 16384);
    EXPECT_LT(Received, 32768);
    Socket->Close(1000, u"");
    ASSERT_TRUE(EndsSoon(Recorder));
    EXPECT_EQ(Recorder.Closings, 1);
}

TEST(WebSocket, DomainNotAllowedFailsAtOnceAndConnectMayBeRetried)
{
    GConfigStore.SetAllowedDomains(u"[HTTP]\nAllowedDomains=example.com\n");
    FWebSocketPtr Socket = Make(WsUrl("/echo"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    // Nothing is pumped between Connect and this check, so the error must be raised inside Connect
    // itself.
    EXPECT_EQ(Recorder.Events, std::vector<std::u16string>{u"error"});
    EXPECT_EQ(Recorder.Reason, u"Invalid Domain");
    GConfigStore.Default->RemoveSection(FWideString(u"HTTP"));
    GConfigStore.SetAllowedDomains(u"[HTTP]\n");
    Recorder = FRecorder();
    Socket->Connect();
    EXPECT_TRUE(PumpUntil([&] { return Socket->IsOpen(); }));
    Socket->Close(1000, u"");
    EXPECT_TRUE(EndsSoon(Recorder));
}

TEST(WebSocket, PeerClosesReportStatusReasonAndCleanness)
{
    struct FCase
    {
        FWideString Url;
        int32 Status;
        std::u16string Reason;
        bool bClean;
    };
    // 1005 is the code RFC 6455 reserves for a close frame that carries no status; it is never
    // sent itself. The last case shows that the status alone does not tell a good ending from a
    // bad one: 1000 arrives there with bClean false.
    const FCase Cases[] = {
        {WsUrl("/close-reason"), 4001, u"bye now", true},
        {WsUrl("/close-noreason"), 4002, u"Peer did not specify a reason for initiating the closing", true},
        {RawUrl("/close0"), 1005, u"", true},
        {RawUrl("/close1"), 1005, u"", true},
        // A drop without a close frame: the plain close callback, not clean.
        {WsUrl("/drop"), 1000, u"Connection closed by peer", false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Status);
        FWebSocketPtr Socket = Make(Case.Url);
        FRecorder Recorder;
        Recorder.Bind(*Socket);
        Socket->Connect();
        ASSERT_TRUE(EndsSoon(Recorder));
        ASSERT_EQ(Recorder.Closings, 1);
        EXPECT_EQ(Recorder.Events.back(), u"closed");
        EXPECT_EQ(Recorder.ClosedStatus, Case.Status);
        EXPECT_EQ(Recorder.Reason, Case.Reason);
        EXPECT_EQ(Recorder.bClean, Case.bClean);
    }
}

TEST(WebSocket, FragmentsGiveOneEventPerFrameAndOnlyTheLastIsFinal)
{
    FWebSocketPtr Socket = Make(WsUrl("/fragments"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    ASSERT_TRUE(PumpUntil([&] { return Recorder.Frames.size() == 4; }));
    // The first three frames make up one message, so its last frame alone is marked final. "whole"
    // is a message of a single frame and is final at once.
    const std::vector<std::pair<std::u16string, bool>> Expected = {
        {u"ab", false}, {u"cd", false}, {u"ef", true}, {u"whole", true}};
    EXPECT_EQ(Recorder.Frames, Expected);
    Socket->Close(1000, u"");
    EXPECT_TRUE(EndsSoon(Recorder));
}

TEST(WebSocket, RawListenerGetsPiecesWithBytesStillExpected)
{
    FWebSocketPtr Socket = Make(WsUrl("/big?n=3000000"));
    FRecorder Recorder;
    Recorder.Bind(*Socket, false, true);
    Socket->Connect();
    size_t Total = 0;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            // The condition runs many times while pumping, so the sum starts again from zero on
            // every call; otherwise earlier chunks would be counted repeatedly.
            Total = 0;
            for (const auto& Chunk : Recorder.Chunks)
                Total += Chunk.first.size();
            return Total >= 3000000;
        },
        20.0));
    EXPECT_EQ(Total, 3000000u);
    EXPECT_GT(Recorder.Chunks.size(), 1u);
    size_t Seen = 0;
    for (const auto& [Bytes, Remaining] : Recorder.Chunks)
    {
        Seen += Bytes.size();
        // Remaining counts what is left after this chunk. If the first chunk held 1000 bytes, it
        // must say 2999000, and the last chunk must say 0. A negative value would turn into a huge
        // one through the cast and fail as well.
        EXPECT_EQ(size_t(Remaining), 3000000 - Seen);
    }
    EXPECT_EQ(Recorder.Chunks.front().first[0], uint8('a'));
    EXPECT_TRUE(Recorder.Texts.empty());
    Socket->Close(1000, u"");
    EXPECT_TRUE(EndsSoon(Recorder));
}

TEST(WebSocket, MultiMegabyteTextEchoesWhole)
{
    FWebSocketPtr Socket = Make(WsUrl("/echo"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    ASSERT_TRUE(PumpUntil([&] { return Socket->IsOpen(); }));
    FWideString Big;
    Big.Reserve(2 * 1024 * 1024);
    // Every thousandth character takes two bytes in UTF-8, which makes 2097152 characters with
    // 2097 such ones, or 2099249 bytes. Code that mixed up the two lengths would cut the text or
    // read past it.
    for (int32 Index = 0; Index < 2 * 1024 * 1024; ++Index)
        Big.AppendChar(Index % 1000 == 999 ? u'\u00e9' : char16_t(u'a' + Index % 26));
    Socket->SendText(Big);
    ASSERT_TRUE(PumpUntil([&] { return !Recorder.Texts.empty(); }, 30.0));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of two million
    // characters each.
    EXPECT_TRUE(Recorder.Texts[0] == Text(Big));
    Socket->Close(1000, u"");
    EXPECT_TRUE(EndsSoon(Recorder));
}

TEST(WebSocket, Utf8CutAcrossFramesAndReadsIsCarriedOver)
{
    {
        FWebSocketPtr Socket = Make(WsUrl("/utf8-frames"));
        FRecorder Recorder;
        Recorder.Bind(*Socket);
        Socket->Connect();
        ASSERT_TRUE(PumpUntil([&] { return Recorder.Frames.size() == 3; }));
        std::u16string Joined;
        // The frames are joined before comparing, because a character cut between two frames
        // cannot be shown whole in the first; the test does not fix which frame's text delivers
        // it.
        for (const auto& Frame : Recorder.Frames)
            Joined += Frame.first;
        EXPECT_EQ(Joined, u"h\u00e9llo \U0001F600!");
        Socket->Close(1000, u"");
        EXPECT_TRUE(EndsSoon(Recorder));
    }
    FWebSocketPtr Socket = Make(RawUrl("/utf8split"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    ASSERT_TRUE(EndsSoon(Recorder));
    ASSERT_EQ(Recorder.Texts.size(), 1u);
    // The characters take 1, 2, 3, 4 and 1 bytes in UTF-8, so the text has a sequence of each
    // length. The peer closes by itself here, hence no call of Close.
    EXPECT_EQ(Recorder.Texts[0], u"h\u00e9\u20ac\U0001F600!");
    EXPECT_EQ(Recorder.ClosedStatus, 1000);
    EXPECT_EQ(Recorder.Reason, u"done");
}

TEST(WebSocket, UpgradeHeadersAndProtocolsReachThePeer)
{
    THashMap<FWideString, FWideString> Headers;
    Headers.Add(FWideString(u"X-One"), FWideString(u"1"));
    Headers.Add(FWideString(u"X-Two"), FWideString(u"two words"));
    TArray<FWideString> Protocols;
    // The empty names must be left out of the header: the peer has to see exactly
    // "v11.stomp,v12.stomp", with no stray comma.
    for (const char16_t* Name : {u"", u"v11.stomp", u"", u"v12.stomp"})
        Protocols.Add(FWideString(Name));
    FWebSocketPtr Socket = Make(WsUrl("/headers"), Protocols, Headers);
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    ASSERT_TRUE(PumpUntil([&] { return !Recorder.Texts.empty(); }));
    // A reference into the recorder's list, which another text event could reallocate. It is used
    // only up to the next pumping.
    const std::u16string& Seen = Recorder.Texts[0];
    EXPECT_NE(Seen.find(u"\"x-one\":\"1\""), std::u16string::npos) << std::string(Seen.begin(), Seen.end());
    EXPECT_NE(Seen.find(u"\"x-two\":\"two words\""), std::u16string::npos);
    EXPECT_NE(Seen.find(u"\"sec-websocket-protocol\":\"v11.stomp,v12.stomp\""), std::u16string::npos);
    EXPECT_NE(Seen.find(u"\"protocol\":\"v12.stomp\""), std::u16string::npos);
    EXPECT_NE(Seen.find(u"\"path\":\"/headers\""), std::u16string::npos);
    Socket->Close(1000, u"");
    EXPECT_TRUE(EndsSoon(Recorder));

    // No path: the request goes to "/".
    FWebSocketPtr Bare = Make(Wide("ws://127.0.0.1:" + std::to_string(GWsPeer.Port)));
    FRecorder BareRecorder;
    BareRecorder.Bind(*Bare);
    Bare->Connect();
    ASSERT_TRUE(EndsSoon(BareRecorder));
    // The test does not call Close on this socket, so the status comes from the peer.
    EXPECT_EQ(BareRecorder.ClosedStatus, 4404);
}

TEST(WebSocket, CloseRequestsAndSendsOutsideAConnection)
{
    std::vector<std::u16string> Lines;
    FWebSocketPtr Socket = Make(WsUrl("/echo"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    int32 Sent = 0;
    Socket->TextSentEvent().AddLambda([&](const FWideString&) { ++Sent; });
    // Dropped by Connect: no sent event, a warning instead.
    Socket->SendText(u"too early");
    EXPECT_EQ(Sent, 0);
    EXPECT_TRUE(HasLine(*GDevice, Lines, u"SendText: not connecting or connected, text dropped"));
    Socket->Connect();
    // The second Connect is refused with a log line and must leave the first attempt running; the
    // echo further down shows that it does.
    Socket->Connect();
    EXPECT_TRUE(HasLine(*GDevice, Lines, u"unable to start connecting!"));
    // Code 0 does not count as a close request: the text sent right after it is still accepted and
    // echoed.
    Socket->Close(0, u"not a request");
    // Sent while still connecting, so it has to wait in the queue until the connection is up. The
    // list below holds just "first", which also shows that "too early" was never sent later.
    Socket->SendText(u"first");
    ASSERT_TRUE(PumpUntil([&] { return !Recorder.Texts.empty(); }));
    EXPECT_EQ(Recorder.Texts, std::vector<std::u16string>{u"first"});
    Socket->Close(4000, u"mine");
    Socket->Close(4100, u"second");
    EXPECT_TRUE(HasLine(*GDevice, Lines, u"Already closing, ignoring subsequent attempt"));
    ASSERT_TRUE(EndsSoon(Recorder));
    // A close begun on this side reports 1000, not the 4000 that was asked for.
    EXPECT_EQ(Recorder.ClosedStatus, 1000);
    EXPECT_TRUE(Recorder.bClean);

    // Close before the connection is up: it opens, then closes from the service thread, with no message event.
    FWebSocketPtr Early = Make(WsUrl("/headers"));
    FRecorder EarlyRecorder;
    EarlyRecorder.Bind(*Early);
    Early->Connect();
    Early->Close(1000, u"early");
    ASSERT_TRUE(EndsSoon(EarlyRecorder));
    // The path /headers answers a connection with a text, as an earlier test shows, so an empty
    // list means that message was held back once the close had been requested.
    EXPECT_TRUE(EarlyRecorder.Texts.empty());
    EXPECT_EQ(EarlyRecorder.Events.back(), u"closed");
}

TEST(WebSocket, MalformedFrameAndPingEndAsTheyShould)
{
    FWebSocketPtr Bad = Make(WsUrl("/bad-frame"));
    FRecorder BadRecorder;
    BadRecorder.Bind(*Bad);
    Bad->Connect();
    ASSERT_TRUE(EndsSoon(BadRecorder));
    EXPECT_EQ(BadRecorder.Closings, 1);
    // A protocol fault after the handshake ends in a closed event that is not clean; the
    // connection error event is kept for connections that never opened.
    EXPECT_EQ(BadRecorder.Events.back(), u"closed");
    EXPECT_FALSE(BadRecorder.bClean);

    EXPECT_EQ(FirstTextFrom("/ping"), u"pong seen");
}

TEST(WebSocket, ReleasedConnectedSocketLivesUntilItsConnectionEnds)
{
    FWebSocketPtr Socket = Make(WsUrl("/drop"));
    bool bEnded = false;
    Socket->ClosedEvent().AddLambda([&](int32, const FWideString&, bool) { bEnded = true; });
    Socket->Connect();
    ASSERT_TRUE(PumpUntil([&] { return Socket->IsOpen(); }));
    TWeakPointer<FWebSocketInterface, ESharedPointerMode::SingleThreaded> Weak(Socket);
    // Gives up the test's one strong reference while the connection is open. From here on
    // something inside the module must keep the socket alive, or the closed event would never
    // arrive.
    Socket.Reset();
    // Pin makes a temporary strong reference that ends with this statement, so the check itself
    // does not prolong the socket's life.
    EXPECT_TRUE(Weak.Pin().IsValid());
    ASSERT_TRUE(PumpUntil([&] { return bEnded; }));
    // The last reference may be dropped a little after the closed event, so some pumping comes
    // before the check that the socket is gone.
    PumpFor(0.05);
    EXPECT_FALSE(Weak.Pin().IsValid());
}

TEST(WebSocket, ThreadedTickWrapperIsTickedUntilReleased)
{
    FThreadedTickService* Threaded = FThreadedTickService::Load();
    ASSERT_NE(Threaded, nullptr);
    // Atomic because the callback runs on the ticking thread while the test reads both values from
    // its own.
    std::atomic<int32> Ticks{0};
    std::atomic<FWebSocketInterface*> Seen{nullptr};
    FWebSocketTickCallback Callback = FWebSocketTickCallback::CreateLambda(
        [&](const FWebSocketPtr& Inner)
        {
            Seen.store(Inner.Get());
            Ticks.fetch_add(1);
        });
    FThreadSafeWebSocketPtr Wrapper = Threaded->MakeThreadedWebSocket(Callback, WsUrl("/echo"), u"", {});
    ASSERT_TRUE(Wrapper.IsValid());
    FRecorder Recorder;
    Recorder.Bind(*Wrapper);
    Wrapper->Connect();
    ASSERT_TRUE(PumpUntil([&] { return Ticks.load() >= 2 && Wrapper->IsOpen(); }, 5.0));
    // The callback is handed the inner socket and not the wrapper that the test holds.
    EXPECT_EQ(Seen.load(), static_cast<FThreadedTickWebSocket*>(Wrapper.Get())->GetInner());
    Wrapper->SendText(u"through the wrapper");
    ASSERT_TRUE(PumpUntil([&] { return !Recorder.Texts.empty(); }));
    Wrapper->Close(1000, u"");
    ASSERT_TRUE(EndsSoon(Recorder));
    Wrapper.Reset();
    // Read directly after Reset, so releasing the wrapper must already have ended the ticking by
    // the time it returns. The callback refers to locals of this test, and a later tick would
    // touch them after they are gone.
    const int32 AtRelease = Ticks.load();
    PumpFor(1.2);
    EXPECT_EQ(Ticks.load(), AtRelease);
}

// Last: it stops the module.
TEST(WebSocket, StoppingTheModuleGivesOpenSocketsNoEvent)
{
    FWebSocketPtr Socket = Make(WsUrl("/echo"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    ASSERT_TRUE(PumpUntil([&] { return Socket->IsOpen(); }));
    // The result is not checked, because this module is loaded by the threaded-tick test alone and
    // is absent when that test was filtered out.
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"ThreadedTickWebSocket"), false);
    EXPECT_TRUE(FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false));
    PumpFor(0.2);
    // The socket outlives the module's stop through the test's own reference, yet its handlers
    // must stay silent.
    EXPECT_EQ(Recorder.Closings, 0);
    // Sockets made afterwards cannot be serviced and say so at once.
    FWebSocketService* Restarted = FWebSocketService::Load();
    ASSERT_NE(Restarted, nullptr);
}

// After the module's stop: it starts again with both frame times at 0, so the service thread only yields between
// frames, and every message still goes out and comes back in order.
TEST(WebSocket, ZeroFrameTimesStillServeInOrder)
{
    // The new settings have to be written between the stop and the next Load, since a module that
    // is already running would keep its old frame times. The two getters below confirm that the
    // zeros were taken over.
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false);
    GConfigStore.Default->ParseTextPlain(
        u"[WebSockets.LibWebSockets]\nThreadTargetFrameTimeInSeconds=0\nThreadMinimumSleepTimeInSeconds=0\n");
    FWebSocketService* Service = FWebSocketService::Load();
    ASSERT_NE(Service, nullptr);
    EXPECT_EQ(Service->GetManager()->GetTargetFrameSeconds(), 0.0);
    EXPECT_EQ(Service->GetManager()->GetMinimumSleepSeconds(), 0.0);
    FWebSocketPtr Socket = Make(WsUrl("/echo"));
    FRecorder Recorder;
    Recorder.Bind(*Socket);
    Socket->Connect();
    // The service thread spins without sleeping: on a loaded machine each step can take many times its usual time,
    // so every wait here gets the same generous bound.
    ASSERT_TRUE(PumpUntil([&] { return Socket->IsOpen(); }, 60.0));
    std::vector<std::u16string> Sent;
    for (int32 Index = 0; Index < 300; ++Index)
    {
        const std::string Message = "message " + std::to_string(Index);
        Sent.emplace_back(Message.begin(), Message.end());
        Socket->SendText(Wide(Message));
    }
    // Order is the point, not speed.
    ASSERT_TRUE(PumpUntil([&] { return Recorder.Texts.size() == Sent.size(); }, 60.0));
    // Comparing the full lists catches a lost, doubled or swapped message; the count awaited above
    // would not notice a swap.
    EXPECT_EQ(Recorder.Texts, Sent);
    Socket->Close(1000, u"");
    ASSERT_TRUE(EndsSoon(Recorder, 60.0));
    EXPECT_TRUE(Recorder.bClean);
}
