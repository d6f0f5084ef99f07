/// \file The lobby connection against the local backend's lobby socket: operations queued before the socket opens,
/// refused upgrades by status, the jittered back-off and its retry limit, the offline wait, server time-outs with
/// their resends, local time-outs, both cancellation modes across a reconnect, replies and notifications including
/// malformed ones, notifications that arrive with the upgrade, and the socket URL and configuration rules. Time is
/// the platform clock seam, moved by the tests; the library's draws are fixed at the factor 1.025.
#include "Sdk/Services/Lobby/LobbyConnection.h"
#include "Core/Base/LibraryRandom.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Support/LogCapture.h"
#include "Support/LoopbackServers.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::Narrow;

namespace
{
// The same id text is turned into the local user and sent to the backend for its token, so the
// socket's bearer token and the connection's user name one account.
const char16_t* const LocalText = u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// 0.8 + 0x4000 * 1.3733329e-5
constexpr double Factor = 1.0250099;

// Shared by the whole process and not put back between tests: each test carries on from the time
// the last one reached. Tests therefore work with differences, adding seconds to it, and do not
// compare it with a fixed value.
double GNow = 1000.0;
double FakeSeconds()
{
    return GNow;
}
FCalendarTime RealUtcNow()
{
    return FCalendarTime::UtcNow();
}
// 0x4000 in the 15 bits the back-off draws.
uint32 FixedRandom()
{
    // Shifting by 17 places 0x4000 in the top 15 of the 32 bits, so a draw that takes those bits
    // reads 16384. That gives 0.8 + 16384 * 1.3733329e-5, about 1.025, and makes each expected
    // delay in the tests a fixed number.
    return 0x4000u << 17;
}

// One completed request as its callback saw it. Code starts at -1 so that an unset outcome does
// not pass for a result, and Response stays empty unless the result held a value.
struct FOutcome
{
    std::string Name;
    int32 Code = -1;
    FLobbyResponsePtr Response;
};

// A snapshot of what the backend recorded, as seen from the backend: In holds the frames it
// received from the connection, Out those it sent. Document keeps the parsed answer alive for
// callers that look up more members, so pointers found in it last only as long as the snapshot.
struct FFrames
{
    // Counts refused upgrades as well as accepted ones, which is what lets the retry tests count
    // attempts.
    int32 Upgrades = 0;
    int32 Open = 0;
    std::vector<std::string> In;
    std::vector<std::string> Out;
    FJsonVariant Document;
};

class LobbyConnection : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    // The order matters. The clock and random seams go in first and the configuration is written
    // before the platform starts, so nothing made later runs on real time, real draws or a missing
    // URL. Local has to be set before Login, which stores the token under it.
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // The backend outlives a single test, and the assertions count frames and upgrades from
        // zero.
        Backend().Clear();
        FPlatformClockSeam::SetForTesting(&FakeSeconds, &RealUtcNow);
        FLibraryRandom::SetSourceForTesting(&FixedRandom);
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        // Quoted, as configuration text starts a comment at "//" outside quotes.
        Config.Add(*(FWideString(u"[LobbyClient]\nLobbySocketURL=\"") + SocketUrl() + u"\"\n"));
        Platform = MakeShared<TavTest::FBackendPlatform>();
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        if (const auto Client = Platform->GetComponent<FSDKConfigClient>())
            Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Local = FProductUserId::FromString(FWideString(LocalText));
        Login(Token(Narrow(FWideString(LocalText))));
    }
    // Takes things down in the reverse of their use: the connection, which was given the platform,
    // goes before it. The fake clock and the fixed draws stay in place until the platform has shut
    // down, so no part of the shutdown sees time jump from the test clock to the real one.
    void TearDown() override
    {
        Connection.Reset();
        Platform->Shutdown();
        Platform.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FLibraryRandom::SetSourceForTesting(nullptr);
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    // The upper-case scheme and the mixed-case placeholder are deliberate input: the tests that
    // connect with this URL also show that neither the scheme check nor the placeholder lookup
    // depends on case.
    static FWideString SocketUrl()
    {
        return TavTest::Wide("WSS://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/lobby/ws/`DeploymentId");
    }

    // Has the backend issue a token for the user, so that it will accept the upgrade. If the
    // answer does not parse or has no token, the result is an empty string and the test goes on to
    // see a refused login.
    std::string Token(const std::string& Puid)
    {
        FJsonVariant Answer;
        FJsonVariant::ParseWideText(
            TavTest::Wide(Backend().Control("POST", "/control/lobby-socket/token", "{\"puid\":\"" + Puid + "\"}")),
            Answer);
        FWideString Text;
        if (const FJsonVariant* Member = Answer.FindMember(u"token"))
            Member->TryGetString(Text);
        return Narrow(Text);
    }
    // Replaces the stored login of the local user. A test that needs another token calls this
    // again before it makes the connection and sends.
    void Login(const std::string& AccessToken)
    {
        Platform->GetComponent<FConnectComponent>()->SetLoginStateForTesting(
            Local, FConnectLoginState{TavTest::Wide(AccessToken), 1e12});
    }
    // Hands the backend one rule for coming requests. "match" is a request name, or "*" for any;
    // "count" is how many requests the rule covers, one if left out; "action" is what happens
    // instead of the normal answer. With "drop" the frame is recorded but not answered, which
    // keeps a request pending.
    void Script(const std::string& Rule) { Backend().Control("POST", "/control/lobby-socket/script", Rule); }

    // Made after the test's own configuration, which the constructor reads.
    FLobbyConnection& Make()
    {
        Connection = MakeShared<FLobbyConnection, ESharedPointerMode::SingleThreaded>(Platform, Local);
        FLobbyConnection::FStatusCallback Callback([this](ELobbyConnectionStatus New, ELobbyConnectionStatus Old)
                                                   { Statuses.emplace_back(int32(New), int32(Old)); });
        // Attached after construction but before anything is sent, so the change to Connecting is
        // recorded. Pairs are stored as new status, then old. The list is not cleared here, so a
        // test that makes several connections and checks it has to clear it itself.
        Connection->SetStatusChangedCallback(Callback);
        return *Connection;
    }

    // Passes the request together with its serialized text, which is what later resends are
    // compared with. The callback can run before this returns, as it does when the socket URL is
    // unusable, so Outcomes may already have grown when the caller looks at it.
    void Send(const FLobbyRequestPtr& Request)
    {
        Connection->SendMessage(Request, SerializeLobbyRequest(*Request),
                                [this](const FLobbyRequestPtr& Sent, const FLobbyRequestResult& Result)
                                {
                                    FOutcome Outcome{Narrow(Sent->Name), Result.GetResultCode(), {}};
                                    if (Result.IsValue())
                                        Outcome.Response = Result.GetValue();
                                    Outcomes.push_back(Outcome);
                                });
    }

    // Ticks without moving time until the condition holds (real time, for the socket's input and output).
    bool Pump(const std::function<bool()>& Done, double Seconds = 10.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (!Done())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            Platform->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Ticks without moving time for a while, so that nothing that should not happen is missed.
    void Settle(double Seconds = 0.3)
    {
        // The condition is never met, so this runs its full time and the false result means
        // nothing.
        Pump([] { return false; }, Seconds);
    }
    // Moves the clock in one tick.
    void Advance(double Seconds)
    {
        GNow += Seconds;
        Platform->Tick();
    }
    // Moves the clock in one tick of the connection alone.
    void Charge(float Seconds)
    {
        GNow += Seconds;
        Connection->Tick(Seconds);
    }

    // Asks the backend anew on each call, so two calls may differ. Members missing from the answer
    // leave the counts at zero and the lists empty, which lets a waiting condition simply try
    // again.
    FFrames Frames() const
    {
        FFrames Out;
        FJsonVariant::ParseWideText(TavTest::Wide(Backend().Control("GET", "/control/lobby-socket/frames", "")),
                                    Out.Document);
        if (const FJsonVariant* Open = Out.Document.FindMember(u"open"))
            Open->TryGetInt32(Out.Open);
        if (const FJsonVariant* Upgrades = Out.Document.FindMember(u"upgrades"); Upgrades && Upgrades->GetArray())
            Out.Upgrades = Upgrades->GetArray()->Num();
        if (const FJsonVariant* List = Out.Document.FindMember(u"frames"); List && List->GetArray())
        {
            for (const FJsonVariant& Frame : *List->GetArray())
            {
                FWideString Direction, Text;
                Frame.FindMember(u"dir")->TryGetString(Direction);
                Frame.FindMember(u"text")->TryGetString(Text);
                (Direction == u"in" ? Out.In : Out.Out).push_back(Narrow(Text));
            }
        }
        return Out;
    }
    std::string UpgradeHeader(int32 Index, const char16_t* Name) const
    {
        const FFrames Seen = Frames();
        const FJsonVariant* Upgrades = Seen.Document.FindMember(u"upgrades");
        if (!Upgrades || !Upgrades->GetArray() || Index >= Upgrades->GetArray()->Num())
            return "<none>";
        const FJsonVariant* Headers = (*Upgrades->GetArray())[Index].FindMember(u"headers");
        const FJsonVariant* Value = Headers ? Headers->FindMember(Name) : nullptr;
        FWideString Text;
        if (!Value || !Value->TryGetString(Text))
            return "<none>";
        return Narrow(Text);
    }
    // Looks for a part of a line, so callers can leave out changing pieces such as generated ids.
    bool Logged(const std::vector<std::u16string>& Lines, const std::u16string& Text) const
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }
    // Without an id each call makes a fresh one. A fixed id is for tests that later push a reply
    // or a message naming it.
    FLobbyRequestPtr Heartbeat(const char16_t* Id = nullptr)
    {
        return LobbyRequests::Heartbeat(Id ? FWideString(Id) : MakeLobbyRequestId(), u"lob-1",
                                        TOptionalValue<FWideString>(u"L1"));
    }
    FLobbyRequestPtr Create()
    {
        FLobbyRequestSettings Options;
        Options.BucketId = u"b";
        Options.MaxPlayers = 4;
        return MakeShared<FLobbyCreateRequest, ESharedPointerMode::SingleThreaded>(
            MakeLobbyRequestId(), TOptionalValue<FWideString>(), Options);
    }
    bool IsConnected() const { return Connection->GetStatus() == ELobbyConnectionStatus::Connected; }

    // Declared first and so destroyed last, after the platform and the connection that were set up
    // from it.
    TavTest::FTestConfigStore Config{u"LobbyConnection.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    FProductUserId Local;
    FLobbyConnectionPtr Connection;
    std::vector<std::pair<int32, int32>> Statuses;
    std::vector<FOutcome> Outcomes;
};

using FStatusPairs = std::vector<std::pair<int32, int32>>;

// Wraps text as a JSON string by escaping quotes and backslashes: {"name":7} becomes
// "{\"name\":7}". Control characters are passed through unchanged, so the input must not contain a
// raw line break.
std::string Quoted(const std::string& Text)
{
    std::string Out = "\"";
    for (const char Unit : Text)
    {
        if (Unit == '"' || Unit == '\\')
            Out += '\\';
        Out += Unit;
    }
    return Out + "\"";
}
} // namespace

TEST_F(LobbyConnection, QueuedOperationsRunInOrderOverOneAuthorizedSocket)
{
    Make();
    const FLobbyRequestPtr First = Create();
    Send(First);
    Send(Heartbeat());
    Send(LobbyRequests::Leave(MakeLobbyRequestId(), u"lob-1"));
    // No tick has run yet, so the attempt starts within the calls above while the three requests
    // wait in the queue.
    EXPECT_EQ(Connection->GetStatus(), ELobbyConnectionStatus::Connecting);
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 3; })) << Backend().Requests();

    ASSERT_EQ(Outcomes.size(), 3u);
    EXPECT_EQ(Outcomes[0].Name, "create");
    EXPECT_EQ(Outcomes[1].Name, "heartbeat");
    EXPECT_EQ(Outcomes[2].Name, "leave");
    for (const FOutcome& Outcome : Outcomes)
        EXPECT_EQ(Outcome.Code, TAV_Success) << Outcome.Name;
    ASSERT_TRUE(Outcomes[0].Response);
    EXPECT_EQ(Outcomes[0].Response->GetResultCode(), TAV_Success);
    // Each pair is new status, then old. The numbers stand for 0 not connected, 1 connecting, 2
    // connected and 3 retrying, so this reads as connecting and then connected, with nothing
    // between.
    EXPECT_EQ(Statuses, (FStatusPairs{{1, 0}, {2, 1}}));

    const FFrames Seen = Frames();
    // Three requests sent before the socket opened share one upgrade; a second would mean that a
    // queued request had started its own attempt.
    EXPECT_EQ(Seen.Upgrades, 1);
    ASSERT_EQ(Seen.In.size(), 3u);
    EXPECT_EQ(Seen.In[0], Narrow(SerializeLobbyRequest(*First)));
    // The deployment id fills the placeholder; the upgrade carries the user's token and the default headers.
    const FJsonVariant* Upgrade = &(*Seen.Document.FindMember(u"upgrades")->GetArray())[0];
    FWideString Deployment;
    Upgrade->FindMember(u"deployment")->TryGetString(Deployment);
    EXPECT_EQ(Narrow(Deployment), "deployment-1");
    EXPECT_EQ(UpgradeHeader(0, u"Sec-WebSocket-Protocol"), "wss");
    // With a start position of 0, rfind can match only at the beginning, so this is a test for the
    // prefix.
    EXPECT_EQ(UpgradeHeader(0, u"Authorization").rfind("Bearer ", 0), 0u);
    EXPECT_NE(UpgradeHeader(0, u"X-TAV-Version"), "<none>");
    EXPECT_NE(UpgradeHeader(0, u"X-Vell-Correlation-ID"), "<none>");

    // No line shows the token or a request's text.
    const std::string Authorization = UpgradeHeader(0, u"Authorization");
    // Lines still in the log queue have not reached the capture device. Without the flush the loop
    // could pass without having seen the line that matters.
    FLogRedirector::Get().FlushQueuedLines();
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        const std::string Text = Narrow(FWideString(Line.Text.c_str()));
        // Skips the seven characters of "Bearer " to search for the bare token, which would also
        // catch a line that prints it without the prefix.
        EXPECT_EQ(Text.find(Authorization.substr(7)), std::string::npos) << Text;
        EXPECT_EQ(Text.find("\"payload\""), std::string::npos) << Text;
    }
}

TEST_F(LobbyConnection, AnUnknownTokenFailsEveryQueuedOperationWithoutRetrying)
{
    Login("not-issued-by-the-backend");
    Make();
    Send(Create());
    Send(Heartbeat());
    Send(Heartbeat());
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 3; }));
    for (const FOutcome& Outcome : Outcomes)
        EXPECT_EQ(Outcome.Code, TAV_InvalidAuth);
    // Straight from connecting to not connected: a refused login does not pass through the
    // retrying state.
    EXPECT_EQ(Statuses, (FStatusPairs{{1, 0}, {0, 1}}));
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVLobby");
    EXPECT_TRUE(Logged(Lines, u"SendMessage - Sending message FAILURE: Id: "));
    EXPECT_TRUE(Logged(Lines, u"\"<Redacted>\" Result: TAV_InvalidAuth"));
    // Sixty seconds is well past the 15 second cap on the reconnect delay, so a reconnect left
    // scheduled would show up as a second upgrade.
    Advance(60.0);
    Settle();
    EXPECT_EQ(Frames().Upgrades, 1);
}

TEST_F(LobbyConnection, RefusedUpgradesEndOrRetryByStatus)
{
    // No reconnects: a retried failure is then final at once and reaches the operation with its code.
    Config.Add(u"[LobbyClient]\nMaxConnectionRetries=0\n");
    // The codes show which refusals count as final. 401, 403 and 500 end the connection, while 502
    // and 503 are treated as a lost connection and would be retried.
    const std::pair<int, int32> Cases[] = {
        {401, TAV_InvalidAuth},  {403, TAV_AccessDenied}, {500, TAV_AccessDenied},
        {502, TAV_NoConnection}, {503, TAV_NoConnection},
    };
    for (const auto& [Status, Code] : Cases)
    {
        SCOPED_TRACE(Status);
        Backend().Clear();
        Outcomes.clear();
        Backend().Control("POST", "/control/lobby-socket/refuse", "{\"statuses\":[" + std::to_string(Status) + "]}");
        Make();
        Send(Heartbeat());
        ASSERT_TRUE(Pump([&] { return Outcomes.size() == 1; }));
        EXPECT_EQ(Outcomes[0].Code, Code);
        const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVLobby");
        // The message has to appear exactly for the retryable statuses. Its absence for the others
        // shows that they ended without the retry limit being consulted, although the limit is
        // zero in every case.
        EXPECT_EQ(Logged(Lines, u"Retries consumed, closing connection"), Code == TAV_NoConnection);
        EXPECT_EQ(Connection->GetStatus(), ELobbyConnectionStatus::NotConnected);
    }
    // The text each refusal reaches the connect task with: the status itself, as the WebSocket client appends it.
    FWebSocketService* Service = FWebSocketService::GetRunning();
    ASSERT_TRUE(Service);
    for (const int Status : {401, 403, 500, 502, 503})
    {
        Backend().Control("POST", "/control/lobby-socket/refuse", "{\"statuses\":[" + std::to_string(Status) + "]}");
        TArray<FWideString> Protocols;
        Protocols.Add(FWideString(u"wss"));
        const FWebSocketPtr Raw = Service->MakeWebSocket(SocketUrl(), Protocols, {});
        std::string Text;
        // A flag of its own, so that an error with an empty text would still end the wait and be
        // compared.
        bool bEnded = false;
        // Attached before Connect, so that a refusal cannot arrive unheard.
        Raw->ConnectionErrorEvent().AddLambda(
            [&](const FWideString& Error)
            {
                Text = Narrow(Error);
                bEnded = true;
            });
        Raw->Connect();
        ASSERT_TRUE(Pump([&] { return bEnded; }));
        EXPECT_EQ(Text, Status == 401 ? std::string("HS: ws upgrade unauthorized")
                                      : "HS: ws upgrade response not 101 (HTTP " + std::to_string(Status) + ")");
    }

    // The texts the transport hands over, in the order of the table.
    EXPECT_EQ(FWebSocketConnectTask::ResultForConnectionError(u"HS: ws upgrade unauthorized"), TAV_InvalidAuth);
    EXPECT_EQ(FWebSocketConnectTask::ResultForConnectionError(u"HS: ws upgrade response not 101 (HTTP 503)"),
              TAV_NoConnection);
    // A status in the text is not enough to make it retryable: 501 gives the same result as a text
    // with no status at all.
    EXPECT_EQ(FWebSocketConnectTask::ResultForConnectionError(u"HS: ws upgrade response not 101 (HTTP 501)"),
              TAV_AccessDenied);
    EXPECT_EQ(FWebSocketConnectTask::ResultForConnectionError(u"HS: ws upgrade response not 101"), TAV_AccessDenied);
    // The mapping searches for digits anywhere in the text: "14010" contains "401", so a port
    // number is read as a refused login. This pins the matching as a plain substring search.
    EXPECT_EQ(FWebSocketConnectTask::ResultForConnectionError(u"port 14010 closed"), TAV_InvalidAuth);
    EXPECT_EQ(FWebSocketConnectTask::ResultForConnectionError(u"Connect Timed Out"), TAV_NoConnection);
    EXPECT_EQ(FWebSocketConnectTask::ResultForConnectionError(u""), TAV_UnexpectedError);
}

TEST_F(LobbyConnection, NeverConnectingMakesFourAttemptsWithTheJitteredBackoff)
{
    // One refusal more than the four attempts expected, so a fifth attempt would also be refused
    // and would be seen in the upgrade count.
    Backend().Control("POST", "/control/lobby-socket/refuse", "{\"statuses\":[503,503,503,503,503]}");
    Make();
    Send(Create());
    // The first attempt fails and the first reconnect is due at once.
    ASSERT_TRUE(
        Pump([&] { return Frames().Upgrades == 2 && Connection->GetStatus() == ELobbyConnectionStatus::Retrying; }));
    EXPECT_EQ(Connection->GetRetryCountForTesting(), 1);
    // Then 5 s and 7.5 s, each times the fixed jitter.
    const double Waits[] = {5.0 * Factor, 5.0 * Factor * 1.5 * Factor};
    int32 Expected = 2;
    for (const double Wait : Waits)
    {
        // Stops 0.05 s short of the due time and expects no new upgrade. The 0.1 s step that
        // follows ends 0.05 s past it, so the attempt is pinned to a window of a tenth of a
        // second.
        Advance(Wait - 0.05);
        Settle(0.2);
        EXPECT_EQ(Frames().Upgrades, Expected) << Wait;
        Advance(0.1);
        ++Expected;
        // The attempt has failed once the connection is no longer connecting.
        ASSERT_TRUE(Pump(
            [&]
            { return Connection->GetStatus() != ELobbyConnectionStatus::Connecting && Frames().Upgrades == Expected; }))
            << Wait;
    }
    ASSERT_TRUE(Pump([&] { return !Outcomes.empty(); }));
    EXPECT_EQ(Outcomes[0].Code, TAV_NoConnection);
    EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVLobby"), u"Retries consumed, closing connection"));
    // The last failure goes from connecting to not connected. With the retries used up there is no
    // further retrying state.
    EXPECT_EQ(Statuses.back(), std::make_pair(0, 1));
    Advance(60.0);
    Settle();
    // One first attempt and three reconnects. The minute before this check is longer than any
    // permitted delay.
    EXPECT_EQ(Frames().Upgrades, 4);
    // Beyond the cap the next delay is the cap exactly.
    Connection->SetNextRetryDelayForTesting(16.0f);
    EXPECT_EQ(Connection->GetNextRetryDelaySeconds(), 15.0f);
}

TEST_F(LobbyConnection, ADropWhileOfflineWaitsOnceThenCloses)
{
    Make();
    // The create is recorded but not answered, so it is still pending when the socket closes.
    // Create is a request that may be resent, which is why it is not cancelled at the drop.
    Script("{\"match\":\"create\",\"action\":\"drop\"}");
    Send(Create());
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 1; }));
    // Has to come before the close, because the drop is handled according to the network status
    // known at that moment. Only the connection is told; the platform's own status is left as it
    // was.
    Connection->OnNetworkStatusChanged(TAV_NS_Online, TAV_NS_Offline);
    Backend().Control("POST", "/control/lobby-socket/close", "{\"code\":1011}");
    ASSERT_TRUE(Pump([&] { return Connection->GetStatus() == ELobbyConnectionStatus::Retrying; }));
    // The retryable request waits through the offline delay, then the connection gives up.
    Advance(4.9);
    Settle(0.1);
    EXPECT_TRUE(Outcomes.empty());
    // 4.9 s and 0.2 s add up to 5.1 s, just over the five second offline wait. The request ends
    // within this one tick, without further pumping.
    Advance(0.2);
    ASSERT_EQ(Outcomes.size(), 1u);
    EXPECT_EQ(Outcomes[0].Code, TAV_Canceled);
    EXPECT_EQ(Connection->GetStatus(), ELobbyConnectionStatus::NotConnected);
    // Still the first upgrade: giving up while offline makes no attempt to reconnect.
    EXPECT_EQ(Frames().Upgrades, 1);
}

TEST_F(LobbyConnection, BackOnlineDuringTheOfflineWaitReconnectsWhenItEnds)
{
    Make();
    Script("{\"match\":\"create\",\"action\":\"drop\"}");
    Send(Create());
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 1; }));
    Connection->OnNetworkStatusChanged(TAV_NS_Online, TAV_NS_Offline);
    Backend().Control("POST", "/control/lobby-socket/close", "{\"abort\":true}");
    ASSERT_TRUE(Pump([&] { return Connection->GetStatus() == ELobbyConnectionStatus::Retrying; }));
    // The arguments are the old status, then the new one. Coming back online does not cut the wait
    // short: four seconds in, there is still no second upgrade.
    Connection->OnNetworkStatusChanged(TAV_NS_Offline, TAV_NS_Online);
    Advance(4.0);
    Settle(0.1);
    EXPECT_EQ(Frames().Upgrades, 1);
    // The offline wait ends, the reconnect follows after the back-off step taken when the socket opened.
    Advance(1.1);
    Settle(0.1);
    EXPECT_EQ(Frames().Upgrades, 1);
    // The back-off is counted from the end of the offline wait, not from the drop. The delay is
    // about 5.13 s, with 0.01 s added to be past it.
    Advance(5.0 * Factor + 0.01);
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 2; }));
    const FFrames Seen = Frames();
    EXPECT_EQ(Seen.In[0], Seen.In[1]);
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 1; }));
    EXPECT_EQ(Outcomes[0].Code, TAV_Success);
    EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVLobby"), u"Lobby Connection restored, resending"));
}

TEST_F(LobbyConnection, ServerTimeoutsAreResentWithTheBackoffThenReachTheCallback)
{
    Make();
    // Four time-out errors cover the first send and its three resends. The fourth one is not
    // resent and goes to the callback.
    Script("{\"match\":\"heartbeat\",\"count\":4,\"action\":\"error\",\"statusCode\":408,"
           "\"errorCode\":\"errors.com.vaverazid.lobbies.session_ask_timeout\"}");
    Send(Heartbeat());
    ASSERT_TRUE(Pump([&] { return Frames().Out.size() == 1; }));
    // About 0.103, 0.185 and 0.332 s. The base grows by 1.8 each time and the jitter is applied
    // once to each, so unlike the reconnect delays it does not build up from one step to the next.
    const double Delays[] = {0.100 * Factor, 0.180 * Factor, 0.324 * Factor};
    size_t Sent = 1;
    for (const double Delay : Delays)
    {
        // The backend's record shows that the error was sent, not that it was read. The delay
        // starts when the connection handles it, so that has to happen before the clock moves.
        Settle(0.05);
        // Stops 2 ms before the due time; the 4 ms step below ends 2 ms after it.
        Advance(Delay - 0.002);
        Settle(0.1);
        EXPECT_EQ(Frames().In.size(), Sent) << Delay;
        Advance(0.004);
        ++Sent;
        ASSERT_TRUE(Pump([&] { return Frames().In.size() == Sent && Frames().Out.size() == Sent; })) << Delay;
    }
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 1; }));
    EXPECT_EQ(Outcomes[0].Code, TAV_TimedOut);
    const FFrames Seen = Frames();
    ASSERT_EQ(Seen.In.size(), 4u);
    // A resend repeats the text exactly, including the request id, so the reply still finds its
    // pending record.
    for (const std::string& Text : Seen.In)
        EXPECT_EQ(Text, Seen.In[0]);

    // Any other error code answers at once.
    Script("{\"match\":\"heartbeat\",\"action\":\"error\",\"statusCode\":409,"
           "\"errorCode\":\"errors.com.vaverazid.lobbies.invalid_lock\"}");
    Send(Heartbeat());
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 2; }));
    EXPECT_EQ(Outcomes[1].Code, TAV_Lobby_InvalidLock);
    EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVLobby"), u"Error response received from backend. StatusCode=[409], "
                                                         u"ErrorCode=[errors.com.vaverazid.lobbies.invalid_lock]"));
}

TEST_F(LobbyConnection, LocalTimeoutsFailStrictlyOverTheLimitOnTheNextTick)
{
    Config.Add(u"[LobbyClient]\nSentMessageTimeout=1\n");
    Make();
    Script("{\"match\":\"heartbeat\",\"count\":2,\"action\":\"answer\",\"delay\":1.5}");
    Send(Heartbeat());
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 1; }));
    // Halves add up to exactly 1.0 in binary floating point, so the sum meets the limit without
    // rounding. The tick of zero length that follows would deliver a failure if reaching the limit
    // counted as over it.
    Charge(0.5f);
    Charge(0.5f);
    Charge(0.0f);
    EXPECT_TRUE(Outcomes.empty()) << "exactly at the limit is not over it";
    Charge(0.01f);
    EXPECT_TRUE(Outcomes.empty()) << "fails on the tick after";
    // No time passes in this tick. It only delivers the failure of the request that went over the
    // limit in the tick before.
    Charge(0.0f);
    ASSERT_EQ(Outcomes.size(), 1u);
    EXPECT_EQ(Outcomes[0].Code, TAV_TimedOut);
    // The late reply is ignored.
    ASSERT_TRUE(Pump([&] { return Frames().Out.size() == 1; }));
    Settle(0.1);
    EXPECT_EQ(Outcomes.size(), 1u);

    // Seconds in the background count on the return to the foreground.
    Send(Heartbeat());
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 2; }));
    Connection->OnApplicationStatusChanged(1, 2, 30.0);
    Connection->Tick(0.0f);
    EXPECT_EQ(Outcomes.size(), 1u);
    // The 30 s are added here, outside a tick, and exceed the one second limit. A single tick of
    // zero length is therefore enough to fail the request, where a charge made in a tick needs one
    // more.
    Connection->OnApplicationStatusChanged(2, 3, 30.0);
    Connection->Tick(0.0f);
    ASSERT_EQ(Outcomes.size(), 2u);
    EXPECT_EQ(Outcomes[1].Code, TAV_TimedOut);
    EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVLobby"), u"Message timeout: "));
}

TEST_F(LobbyConnection, RetryingCancelsHeartbeatsAndResendsCreateAfterTheReconnect)
{
    Make();
    Script("{\"match\":\"*\",\"count\":2,\"action\":\"drop\"}");
    const FLobbyRequestPtr Created = Create();
    Send(Created);
    Send(Heartbeat());
    // Both frames must have reached the backend before the close, or the requests would be queued
    // rather than sent and awaiting a reply.
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 2; }));
    Backend().Control("POST", "/control/lobby-socket/close", "{\"code\":1011}");
    ASSERT_TRUE(Pump([&] { return !Outcomes.empty(); }));
    ASSERT_EQ(Outcomes.size(), 1u);
    EXPECT_EQ(Outcomes[0].Name, "heartbeat");
    EXPECT_EQ(Outcomes[0].Code, TAV_Canceled);
    EXPECT_EQ(Connection->GetStatus(), ELobbyConnectionStatus::Retrying);
    // The create is the one left: it is kept for the resend while the heartbeat, already answered
    // as cancelled, is gone.
    EXPECT_EQ(Connection->GetPendingCountForTesting(), 1);

    // The wait is one back-off step from a fresh connection: the initial delay with jitter.
    Advance(5.0 * Factor - 0.01);
    Settle(0.1);
    EXPECT_EQ(Frames().Upgrades, 1);
    Advance(0.02);
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 2; }));
    EXPECT_EQ(Outcomes[1].Name, "create");
    EXPECT_EQ(Outcomes[1].Code, TAV_Success);
    const FFrames Seen = Frames();
    EXPECT_EQ(Seen.Upgrades, 2);
    // Create and heartbeat on the first socket, then the create alone on the second.
    ASSERT_EQ(Seen.In.size(), 3u);
    EXPECT_EQ(Seen.In[2], Narrow(SerializeLobbyRequest(*Created)));
    // Connecting, connected, retrying, connecting, connected. The first connection and the
    // reconnect both pass through connecting.
    EXPECT_EQ(Statuses, (FStatusPairs{{1, 0}, {2, 1}, {3, 2}, {1, 3}, {2, 1}}));

    // A local close ends the rest at once; a second close does nothing.
    Script("{\"match\":\"*\",\"action\":\"drop\"}");
    Send(Create());
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 4; }));
    // Empties the captured lines, so the checks below see only what the two calls to Close write.
    TakeCategoryTexts("LogTAVLobby");
    Connection->Close(ELobbyConnectionCloseReason::LeavingLobby);
    // No tick lies between the close and this check: Close runs the callback of the pending
    // request before it returns.
    ASSERT_EQ(Outcomes.size(), 3u);
    EXPECT_EQ(Outcomes[2].Code, TAV_Canceled);
    EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVLobby"), u"CloseConnection LeavingLobby Retry: false"));
    Connection->Close(ELobbyConnectionCloseReason::LeavingLobby);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVLobby").empty());
}

// A request sent again after a reconnection is charged from that send: the first frame after a pause longer than
// the time-out brings the reconnection, the resend and then the connection's tick with the whole pause as its delta.
TEST_F(LobbyConnection, AResentRequestIsChargedFromItsResend)
{
    Make();
    // Neither the first send nor the resend is answered, so a time-out is the only way for the
    // request to end here.
    Script("{\"match\":\"create\",\"count\":2,\"action\":\"drop\"}");
    Send(Create());
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 1; }));
    Backend().Control("POST", "/control/lobby-socket/close", "{\"code\":1011}");
    ASSERT_TRUE(Pump([&] { return Connection->GetStatus() == ELobbyConnectionStatus::Retrying; }));
    // Moves the clock without a tick, so the next tick sees the whole pause at once. Twelve
    // seconds exceeds both the reconnect delay of about 5.13 s and the default message limit of 10
    // s, so a request charged with the pause would fail.
    GNow += 12.0;
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 2; }));
    Connection->Tick(12.0f);
    // A request over its limit fails on the following tick, so this second tick is needed before
    // an empty list proves anything.
    Connection->Tick(0.0f);
    EXPECT_TRUE(Outcomes.empty()) << "charged for the pause before its resend";
    // From the resend on, the limit holds as before.
    Charge(10.01f);
    Connection->Tick(0.0f);
    ASSERT_EQ(Outcomes.size(), 1u);
    EXPECT_EQ(Outcomes[0].Code, TAV_TimedOut);
}

TEST_F(LobbyConnection, RepliesAndNotificationsSurviveMalformedInput)
{
    Make();
    std::vector<std::pair<std::string, int32>> Notified;
    // Registers a handler for every known kind, so a pushed message that is not reported was
    // dropped by the connection and not merely left without a listener.
    for (const FLobbyNotificationKind& Kind : LobbyNotificationKinds)
        Connection->AddNotificationHandler(Kind.Name, Kind.Parser,
                                           [&Notified](const FLobbyNotificationResult& Result) {
                                               Notified.emplace_back(
                                                   Result.IsValue() ? Narrow(Result.GetValue()->LobbyId) : "",
                                                   Result.GetResultCode());
                                           });
    // A reply delivered twice completes its request once.
    Script("{\"match\":\"heartbeat\",\"action\":\"duplicate\"}");
    Send(Heartbeat(u"hb-1"));
    // Each look at the frames runs curl, so a loaded machine gets few looks: give it time.
    ASSERT_TRUE(Pump([&] { return Frames().Out.size() >= 2; }, 30.0));
    // Gives the second copy time to be read; the count would otherwise be checked when only the
    // first had arrived.
    Settle(0.1);
    ASSERT_EQ(Outcomes.size(), 1u);
    EXPECT_EQ(Outcomes[0].Code, TAV_Success);

    // A reply of the wrong kind reads as an unexpected answer.
    Script("{\"match\":\"heartbeat\",\"action\":\"answer\",\"name\":\"lobbyinfo\",\"payload\":{}}");
    Send(Heartbeat(u"hb-2"));
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 2; }));
    EXPECT_EQ(Outcomes[1].Code, TAV_UnexpectedError);

    // The same id sent again while pending replaces the first record: one answer, the second callback's.
    Script("{\"match\":\"*\",\"count\":2,\"action\":\"drop\"}");
    Send(Heartbeat(u"same"));
    Send(LobbyRequests::Leave(u"same", u"lob-1"));
    ASSERT_TRUE(Pump([&] { return Frames().In.size() == 4; }));
    // Two frames went out but one record is left. The heartbeat's callback is not run at all,
    // neither with a result nor as cancelled.
    EXPECT_EQ(Connection->GetPendingCountForTesting(), 1);
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"success\",\"requestId\":\"same\"}}");
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 3; }));
    EXPECT_EQ(Outcomes[2].Name, "leave");
    EXPECT_EQ(Outcomes[2].Code, TAV_Success);
    // Takes the extra outcome off again, so the check after the malformed messages can expect the
    // two earlier ones.
    Outcomes.pop_back();

    // Three of these reach a handler: the member notification with a numeric request id, which is
    // still read; the one with platformId -1, which fails to parse and is reported with an error
    // and no lobby id; and the ownership change. The rest are dropped, and "hb-1" names a request
    // that has already been completed.
    const char* const Pushed[] = {
        "not json",
        "[1,2]",
        "{\"requestId\":\"hb-1\"}",
        "{\"name\":7,\"requestId\":\"hb-1\"}",
        "{\"name\":\"success\",\"requestId\":\"nobody\"}",
        "{\"name\":\"unknownkind\",\"payload\":{}}",
        "{\"name\":\"memberjoined\",\"requestId\":5,\"payload\":{\"lobbyId\":\"numeric-id\",\"puid\":\"p\"}}",
        "{\"name\":\"memberjoined\",\"payload\":{\"lobbyId\":\"l\",\"puid\":\"p\",\"platformId\":-1}}",
        "{\"name\":\"ownershipchange\",\"payload\":{\"lobbyId\":\"owned\",\"owner\":\"p\"}}",
        "{\"name\":\"error\"}",
        "{\"name\":\"error\",\"requestId\":\"nobody\"}",
    };
    // Sent as raw text and not as a JSON message, so that input which is not JSON arrives
    // unchanged.
    for (const char* Text : Pushed)
        Backend().Control("POST", "/control/lobby-socket/push", "{\"text\":" + Quoted(Text) + "}");
    ASSERT_TRUE(Pump([&] { return Notified.size() == 3; }));
    // The two error messages come after the last notification, so the wait above can end before
    // they have been read.
    Settle(0.1);
    EXPECT_EQ(Notified, (std::vector<std::pair<std::string, int32>>{
                            {"numeric-id", TAV_Success}, {"", TAV_UnrecognizedResponse}, {"owned", TAV_Success}}));
    EXPECT_EQ(Outcomes.size(), 2u);
    EXPECT_TRUE(IsConnected());
    EXPECT_TRUE(
        Logged(TakeCategoryTexts("LogTAVLobby"), u"ErrorCode=[json_unknown_error_code], ErrorMessage=[no_message]"));
}

TEST_F(LobbyConnection, NotificationsSentWithTheUpgradeReachTheirHandlerAfterConnecting)
{
    // The notification is JSON inside a JSON string inside a C++ literal, hence the triple
    // backslashes. Both greetings are stored before the connection exists, so they go out with its
    // first upgrade.
    Backend().Control(
        "POST", "/control/lobby-socket/greet",
        "{\"text\":\"{\\\"name\\\":\\\"ownershipchange\\\",\\\"payload\\\":{\\\"lobbyId\\\":\\\"first\\\","
        "\\\"owner\\\":\\\"p\\\"}}\"}");
    Backend().Control(
        "POST", "/control/lobby-socket/greet",
        "{\"text\":\"{\\\"name\\\":\\\"ownershipchange\\\",\\\"payload\\\":{\\\"lobbyId\\\":\\\"second\\\","
        "\\\"owner\\\":\\\"p\\\"}}\"}");
    Make();
    std::vector<std::string> Seen;
    // The name differs in case from the one in the messages, so this also shows that handlers are
    // found regardless of case. It is registered before the first tick, ahead of any traffic.
    Connection->AddNotificationHandler(u"OwnershipChange", &ParseOwnershipChange,
                                       [&](const FLobbyNotificationResult& Result)
                                       {
                                           // Checked inside the handler, because afterwards it
                                           // would hold anyway: messages that arrive with the
                                           // upgrade must be held until the status has changed to
                                           // connected.
                                           EXPECT_TRUE(IsConnected());
                                           if (Result.IsValue())
                                               Seen.push_back(Narrow(Result.GetValue()->LobbyId));
                                       });
    Send(Heartbeat());
    ASSERT_TRUE(Pump([&] { return Seen.size() == 2 && Outcomes.size() == 1; }));
    EXPECT_EQ(Seen, (std::vector<std::string>{"first", "second"}));
}

TEST_F(LobbyConnection, AMissingOrPlainSocketUrlEndsWaitingOperations)
{
    const char16_t* const Urls[] = {nullptr, u"ws://127.0.0.1:1/lobby", u"https://127.0.0.1:1/lobby"};
    for (const char16_t* Url : Urls)
    {
        SCOPED_TRACE(Url ? Narrow(FWideString(Url)) : std::string("absent"));
        // SetUp has written a usable URL into this section. Without removing it the absent case
        // would still find one.
        Config.DefaultFile().RemoveSection(FWideString(u"LobbyClient"));
        if (Url)
            GConfig->SetString(u"LobbyClient", u"LobbySocketURL", Url, GDefaultConfigFile);
        Outcomes.clear();
        Statuses.clear();
        Make();
        Send(Heartbeat());
        // Checked straight after the send: an unusable URL is reported within the call, without a
        // tick.
        ASSERT_EQ(Outcomes.size(), 1u);
        EXPECT_EQ(Outcomes[0].Code, TAV_NotConfigured);
        EXPECT_EQ(Connection->GetStatus(), ELobbyConnectionStatus::NotConnected);
        // The connection does not even enter connecting, so the status callback stays silent.
        EXPECT_TRUE(Statuses.empty());
        EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVLobby"), u"Lobby Socket Configuration failure"));
    }
    // Two placeholders in different case: both are replaced, and the rest of the URL keeps its
    // form.
    GConfig->SetString(u"LobbyClient", u"LobbySocketURL", u"WSS://host/`DEPLOYMENTID/x/`deploymentid",
                       GDefaultConfigFile);
    EXPECT_EQ(Narrow(Make().GetSocketURL()), "WSS://host/deployment-1/x/deployment-1");
    Settle(0.1);
    EXPECT_EQ(Frames().Upgrades, 0);
}

TEST_F(LobbyConnection, ConfigurationNumbersAndTheTimeoutThatWouldFailEverything)
{
    // Every value differs from its default, so a key that is not read shows up. "40x" is read as
    // 40: the digits at the front count and the rest is ignored.
    Config.Add(u"[LobbyClient]\nSentMessageTimeout=2.5\nMaxConnectionRetries=7\nInitialResendDelayMs=40x\n"
               u"WebSocketConnectTaskMaxNetworkWaitSeconds=0.25\n");
    Make();
    EXPECT_DOUBLE_EQ(GetLobbySentMessageTimeout(), 2.5);
    EXPECT_EQ(Connection->MaxConnectionRetries, 7);
    EXPECT_EQ(Connection->InitialResendDelayMs, 40);
    EXPECT_DOUBLE_EQ(Connection->WebSocketConnectTaskMaxNetworkWaitSeconds, 0.25);
    // Values that are zero, negative or not a number are passed over and the time-out keeps its
    // last good value of 2.5. A limit of zero or less would put each request over it on its first
    // tick.
    for (const char16_t* Text : {u"0", u"-3", u"soon", u""})
    {
        GConfig->SetString(u"LobbyClient", u"SentMessageTimeout", Text, GDefaultConfigFile);
        Connection->LoadConfig();
        EXPECT_DOUBLE_EQ(GetLobbySentMessageTimeout(), 2.5) << Narrow(FWideString(Text));
    }
    // A missing key is treated differently from an unusable one: it brings back the default of 10
    // s instead of keeping 2.5.
    Config.DefaultFile().RemoveSection(FWideString(u"LobbyClient"));
    Connection->LoadConfig();
    EXPECT_DOUBLE_EQ(GetLobbySentMessageTimeout(), 10.0);
}

TEST_F(LobbyConnection, TheConnectAttemptWaitsForTheNetworkOnlyUpToItsLimit)
{
    Make();
    // Here the platform's own status is changed as well as the connection's, so the network still
    // counts as offline when the connect attempt starts.
    Platform->SetNetworkStatus(TAV_NS_Offline);
    Connection->OnNetworkStatusChanged(TAV_NS_Online, TAV_NS_Offline);
    Send(Heartbeat());
    Settle(0.2);
    EXPECT_EQ(Frames().Upgrades, 0);
    Advance(14.0);
    Settle(0.2);
    EXPECT_EQ(Frames().Upgrades, 0);
    // 14.0 s and 1.1 s make 15.1 s, which goes over the 15 s limit and is the figure in the logged
    // line. The attempt then goes ahead although the status is still offline, and succeeds because
    // the backend is on the loopback address.
    Advance(1.1);
    ASSERT_TRUE(Pump([&] { return Outcomes.size() == 1; }));
    EXPECT_EQ(Outcomes[0].Code, TAV_Success);
    EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVLobby"),
                       u"WebSocket connect task timeouts. Not waiting for network anymore. Waited for 15.10 seconds."));
}

TEST_F(LobbyConnection, AStreamStalledOrCutMidFrameNeverDeliversPartOfAMessage)
{
    // The relay passes the handshake and the upgrade, then acts inside the large notification pushed next.
    const std::string Directory = std::filesystem::temp_directory_path() / ("lobby-fault-" + std::to_string(getpid()));
    // The process id in the name keeps test processes running side by side out of each other's
    // directory.
    std::filesystem::create_directories(Directory);
    TavTest::FFaultProxy Proxy;
    ASSERT_TRUE(Proxy.Start(Backend().GetPort(), Directory));
    const int ProxyPort = Proxy.Port;
    const int ControlPort = Proxy.ControlPort;
    GConfig->SetString(u"LobbyClient", u"LobbySocketURL",
                       *TavTest::Wide("wss://127.0.0.1:" + std::to_string(ProxyPort) + "/lobby/ws/`deploymentId"),
                       GDefaultConfigFile);
    // With no reconnects a cut connection ends for good at once, and the two second limit keeps
    // the stalled case short.
    Config.Add(u"[LobbyClient]\nSentMessageTimeout=2\nMaxConnectionRetries=0\n");
    const std::string Large =
        "{\"name\":\"ownershipchange\",\"payload\":{\"lobbyId\":\"" + std::string(300000, 'x') + "\",\"owner\":\"p\"}}";

    for (const char* Action : {"stall", "rst"})
    {
        SCOPED_TRACE(Action);
        // Set before the connection is made, as the relay's action applies after 60000 bytes. The
        // 300000 character lobby id puts that point well inside the notification.
        ASSERT_EQ(TavTest::SendControlLine(ControlPort, std::string("mode after=60000 action=") + Action), "ok");
        Backend().Clear();
        Outcomes.clear();
        Make();
        int32 Notified = 0;
        // Counts results of either kind, so a truncated message passed on as a parse error would
        // be noticed as well.
        Connection->AddNotificationHandler(u"ownershipchange", &ParseOwnershipChange,
                                           [&Notified](const FLobbyNotificationResult&) { ++Notified; });
        // Its success shows that the relay is passing traffic and that the stream works before the
        // large message is pushed.
        Send(Heartbeat());
        ASSERT_TRUE(Pump([&] { return Outcomes.size() == 1; }));
        ASSERT_EQ(Outcomes[0].Code, TAV_Success);
        Backend().Control("POST", "/control/lobby-socket/push", "{\"text\":" + Quoted(Large) + "}");
        // Sent behind the large message, so its reply cannot get through once the stream has
        // stopped inside that message.
        Send(Heartbeat());
        if (std::string(Action) == "stall")
        {
            // Nothing more arrives: the request ends by its local time-out and the socket stays up.
            Settle(0.5);
            // 2.5 s is over the limit of 2 s; the tick of zero length after it delivers the
            // failure.
            Charge(2.5f);
            Charge(0.0f);
            ASSERT_EQ(Outcomes.size(), 2u);
            EXPECT_EQ(Outcomes[1].Code, TAV_TimedOut);
            EXPECT_TRUE(IsConnected());
        }
        else
        {
            // The cut ends the connection; the request is cancelled with it.
            ASSERT_TRUE(Pump([&] { return Outcomes.size() == 2; }));
            EXPECT_EQ(Outcomes[1].Code, TAV_Canceled);
            EXPECT_EQ(Connection->GetStatus(), ELobbyConnectionStatus::NotConnected);
        }
        EXPECT_EQ(Notified, 0);
        // The handler refers to the counter of this pass of the loop, so the connection has to go
        // before the counter does. The short wait then lets the socket finish before the relay
        // gets its next mode.
        Connection.Reset();
        Settle(0.1);
    }
    ASSERT_EQ(TavTest::SendControlLine(ControlPort, "mode"), "ok");
    Proxy.Stop();
    std::filesystem::remove_all(Directory);
}
