/// \file The messaging channel, in a process of its own (the account-id registry is process-wide): its settings and
/// body format, the reconnect delays under a driven core ticker, and two SDK instances (two players) exchanging
/// messages through the local test backend's channel endpoint, which relays with the authenticated sender, stamps
/// its own messages trusted, and fails subscriptions and sends on demand.
#include "Sdk/Services/Messaging/StompMessaging.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Messaging/InboundMessageQueue.h"
#include "Sdk/Services/Messaging/MessagingTestSupport.h"
#include "Sdk/Services/StubComponent.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

using TavTest::GMessagingClockOffset;

using TavTest::SeedProductUser;

// Checks the writer against one exact text, then the reader against a table of accepted and
// refused bodies. No connection or platform is involved.
TEST(StompBody, WrittenCompactAndReadLeniently)
{
    ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    // The payload is itself JSON text and is placed into the body as it stands, so it appears as
    // an object and not as a quoted string.
    FStompPushMessage Out{FProductUserId::FromString(u"from-user"), FProductUserId::FromString(u"to-user"),
                          u"com.vaverazid.p2p.request_connection", u"{\"sdp\":\"a\\\"b\"}"};
    EXPECT_EQ(Narrow(WriteStompPushMessage(Out)),
              "{\"from\":\"from-user\",\"to\":\"to-user\",\"type\":\"com.vaverazid.p2p.request_connection\","
              "\"payload\":{\"sdp\":\"a\\\"b\"}}");
    // For refused rows Payload and bFrom are not looked at; their values there carry no meaning.
    struct FCase
    {
        const char16_t* Json;
        bool bValid;
        const char* Payload;
        bool bFrom;
    };
    // The accepted rows show the leniency: a string payload keeps its quotes, "[1, 2]" is written
    // back as "[1,2]", key names match in any case, and a missing or null "from" is allowed. The
    // refused rows lack "to", have a null payload, carry a number where "from" or "type" needs
    // text, or are no object at all.
    const FCase Cases[] = {
        {u"{\"from\":\"a\",\"to\":\"b\",\"type\":\"t\",\"payload\":\"text\"}", true, "\"text\"", true},
        {u"{\"to\":\"b\",\"type\":\"t\",\"payload\":{\"k\": [1, 2]}}", true, "{\"k\":[1,2]}", false},
        {u"{\"from\":null,\"TO\":\"b\",\"Type\":\"t\",\"PAYLOAD\":3}", true, "3", false},
        {u"{\"from\":\"a\",\"type\":\"t\",\"payload\":{}}", false, "", false},
        {u"{\"from\":\"a\",\"to\":\"b\",\"type\":\"t\",\"payload\":null}", false, "", false},
        {u"{\"from\":7,\"to\":\"b\",\"type\":\"t\",\"payload\":{}}", false, "", false},
        {u"{\"from\":\"a\",\"to\":\"b\",\"type\":1,\"payload\":{}}", false, "", false},
        {u"\"just text\"", false, "", false},
    };
    for (const FCase& Case : Cases)
    {
        FJsonVariant Value;
        // Each text is valid JSON, so a refusal below comes from the message reader and not from
        // the parser.
        ASSERT_TRUE(FJsonVariant::ParseWideText(Case.Json, Value));
        FStompPushMessage Message;
        ASSERT_EQ(ReadStompPushMessage(Value, Message), Case.bValid) << Narrow(Case.Json);
        if (Case.bValid)
        {
            EXPECT_EQ(Narrow(Message.Payload), Case.Payload);
            // An accepted body without a sender leaves FromId invalid; code that uses the message
            // has to expect that.
            EXPECT_EQ(Message.FromId.IsValid(), Case.bFrom);
        }
    }
}

// Drives two SDK instances against the shared local backend. A test calls MakePlatforms first,
// then LogIn and Listen, and pumps until the wanted state shows. The backend's control calls let
// it inject messages, failures and closed connections from the server's side.
class StompMessagingTest : public TavTest::FMessagingLogTest
{
protected:
    static void SetUpTestSuite()
    {
        // Called for its effect alone: the shared backend exists before the first test asks for
        // it.
        TavTest::FTestBackend::Get();
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // Drops what earlier tests left in the backend; the exact counts of subscribes and sends,
        // and the use of the first entry in a log list, depend on it.
        Backend().Clear();
        // SDK time now comes from a test function, which a test moves forward by raising
        // GMessagingClockOffset. The offset is set back to 0 because it is a global that would
        // carry over from an earlier test.
        FPlatformClockSeam::SetForTesting(&TavTest::MessagingTestSeconds, nullptr);
        GMessagingClockOffset = 0.0;
        LogTAVMessaging.SetVerbosity(EVerbosity::Verbose);
    }
    // The instances go first, while the test clock and the block query are still in place; the
    // process-wide hooks are undone after that.
    void TearDown() override
    {
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        // A test's query captures that test's local variables by reference, so it must not stay
        // installed for the next test.
        SetInboundBlockQueryForTesting({});
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        LogTAVMessaging.SetVerbosity(EVerbosity::Log);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    std::string BackendUrl() const { return "wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/stomp/ws"; }

    // Two instances; Extra is more configuration for section "Messaging.Stomp".
    void MakePlatforms(const std::string& Url, const std::string& Extra = "", const char* Deployment = "deployment-1")
    {
        // Extra lands at the end of the section "Messaging.Stomp", so its lines are read as keys
        // of that section, and each has to end in a line break. The text is added before the
        // instances are initialised, as they read it on their way up.
        const std::string Text = "[HTTP]\nAllowedDomains=127.0.0.1\n[Messaging.Stomp]\nUrl=\"" + Url + "\"\n" + Extra;
        const FWideString Wide = TavTest::Wide(Text);
        Config.Add(*Wide);
        for (auto& Made : Platforms)
        {
            Made = MakeShared<FBackendPlatform>(std::map<std::string, std::string>{}, std::nullopt);
            TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
            Options.DeploymentId = Deployment;
            ASSERT_TRUE(Made->Init(u"Sample Game", u"1.0", 0, &Options));
            // Sets the configuration state by hand, so that no test has to wait for a
            // configuration download.
            Made->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
    }
    FStompMessaging& Channel(int32 Index) { return *Platforms[Index]->GetComponent<FStompMessaging>(); }
    // Asks the backend to issue a token for this product user; the backend later takes the
    // sender's identity from it. An answer without a "token" text gives an empty string.
    static std::string Token(const std::string& Puid)
    {
        FJsonVariant Answer =
            TavTest::ParseWebJson(Backend().Control("POST", "/control/stomp/token", "{\"puid\":\"" + Puid + "\"}"));
        const FWideString* Text = Answer.GetMember(u"token").GetString();
        return Text ? Narrow(*Text) : std::string();
    }
    // Logs the product user in on instance Index.
    FProductUserId LogIn(int32 Index, const std::string& Puid, FVellAccountId Account = FVellAccountId::GetInvalid())
    {
        const FProductUserId User = FProductUserId::FromString(Wide(Puid));
        // The token has to be in place before the login is relayed: a channel without one stays
        // NotConnected. Account is left invalid unless a test needs the account id, as the
        // blocklist test does.
        SeedProductUser(*Platforms[Index], User, Token(Puid), Account);
        Platforms[Index]->RelayConnectLoginStatusChanged(User, 0, 2);
        return User;
    }
    void TickAll()
    {
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Tick();
        }
    }
    // Ticks the instances but not the core ticker, so reconnect timers stand still unless the test
    // moves that ticker itself, for example inside Done. Done runs at least twice, so it must
    // stand repeated calls.
    bool Pump(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            TickAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    // Keeps ticking for a fixed time, by default at least 30 x 5 = 150 ms, without waiting for
    // anything. Tests use it before checking that something did not happen.
    void Settle(int32 Ticks = 30)
    {
        for (int32 Step = 0; Step < Ticks; ++Step)
        {
            TickAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // False also when no subscription record exists yet.
    bool IsSubscribed(int32 Index, FProductUserId User)
    {
        const auto Subscription = Channel(Index).FindSubscription(User);
        return Subscription && Subscription->GetStatus() == EStompSubscriptionStatus::Subscribed;
    }
    // Name marks which handler heard a message, so the entries in Seen also show the order in
    // which several handlers were called. An entry reads "open some.type 1 from=ann-puid".
    uint64 Listen(int32 Index, FProductUserId User, const char16_t* Pattern, const std::string& Name)
    {
        uint64 Handle = 0;
        Channel(Index).AddMessageHandler(User, Pattern,
                                         FStompMessaging::FHandler::CreateLambda(
                                             [this, Name](const FStompPushMessage& M)
                                             {
                                                 // Stays empty for a message without a sender, which
                                                 // is why server messages end in "from=".
                                                 FWideString From;
                                                 FAccountIdRegistry::GetProductUserIdText(M.FromId.Handle, From);
                                                 Seen.push_back(Name + " " + Narrow(M.MessageType) + " " +
                                                                Narrow(M.Payload) + " from=" + Narrow(From));
                                             }),
                                         Handle);
        return Handle;
    }
    // The body travels as a quoted JSON string under "raw", so the backend can pass on even broken
    // text unchanged: not json becomes "raw":"not json". With the default Source the message
    // counts as trusted; the tests also use "forged" and an empty source, and both count as
    // untrusted.
    void ServerSend(const std::string& Puid, const std::string& Body, const char* Source = "trusted")
    {
        Backend().Control("POST", "/control/stomp/send",
                          "{\"puid\":\"" + Puid + "\",\"source\":\"" + Source +
                              "\",\"raw\":" + Narrow(FJsonVariant(Wide(Body)).ToJsonText()) + "}");
    }
    // Fetches a new snapshot on each call, so a value kept from before does not show later
    // traffic.
    FJsonVariant BackendLog() { return TavTest::ParseWebJson(Backend().Control("GET", "/control/push/log", "")); }
    int32 CountSubscribes(const std::string& Destination)
    {
        int32 Count = 0;
        // Held in a local because the loop walks an array inside it; looping over a temporary's
        // member would leave the array without its owner.
        const FJsonVariant Log = BackendLog();
        // The comparison gives 0 or 1 and is added directly.
        for (const FJsonVariant& Each : *Log.GetMember(u"subscribes").GetArray())
            Count += Narrow(*Each.GetMember(u"headers").GetMember(u"destination").GetString()) == Destination;
        return Count;
    }

    TavTest::FTestConfigStore Config{u"StompMessagingTest.ini"};
    TSharedPointer<FBackendPlatform> Platforms[2];
    // Written to by the handlers of both instances, in the order of delivery.
    std::vector<std::string> Seen;
};

// Reads odd settings at start, then changes one value in the store and reloads it to probe the
// limits.
TEST_F(StompMessagingTest, SettingsAreClampedAndPlaceholdersReplaced)
{
    MakePlatforms("wss://`SandboxId`.example.com/`deploymentid`/`DEPLOYMENTID`",
                  "ClientHeartbeatIntervalMs=499\nRequestedServerHeartbeatIntervalMs=0\nInitialRetryDelaySeconds=0\n"
                  "MaxRetryIntervalSeconds=3601\nbUseSSL=false\nBlocklistMessageTypeFilters=\n"
                  "BlocklistMessageTypeFilters=lobbyinvite\n");
    const FStompChannelSettings& Settings = Channel(0).GetSettings();
    // Placeholder names match in any letter case, so both spellings of the deployment id give
    // "deployment-1".
    EXPECT_EQ(Narrow(Settings.Url), "wss://sandbox-1.example.com/deployment-1/deployment-1");
    // A value out of range falls back to the default and is not moved to the nearest limit: 499
    // gives 30000, not 500. In the same way an initial delay of 0 gives 5 and a longest delay of
    // 3601 gives 60.
    EXPECT_EQ(Settings.ClientHeartbeatIntervalMs, 30000);
    // Zero is a valid interval here, unlike for the retry delay.
    EXPECT_EQ(Settings.RequestedServerHeartbeatIntervalMs, 0);
    EXPECT_EQ(Settings.InitialRetryDelaySeconds, 5);
    EXPECT_EQ(Settings.MaxRetryIntervalSeconds, 60);
    EXPECT_FALSE(Settings.bUseSSL);
    // The entry with no text adds no filter, so just "lobbyinvite" remains.
    ASSERT_EQ(Channel(0).GetBlocklistFilter()->BlocklistMessageTypeFilters.Num(), 1);
    struct FCase
    {
        const char* Value;
        int32 Expected;
    };
    // Accepted are 0 and the range from 500 to 300000, both ends included. "abc" reads as the
    // number 0, which is valid, so it gives 0 and not the default.
    for (const FCase Case : {FCase{"0", 0}, FCase{"300000", 300000}, FCase{"300001", 30000}, FCase{"-5", 30000},
                             FCase{"500", 500}, FCase{"abc", 0}})
    {
        // Writes to the store directly; the running channel keeps its old settings until
        // ReloadConfig.
        Config.DefaultFile().SetString(FWideString(u"Messaging.Stomp"), FWideString(u"ClientHeartbeatIntervalMs"),
                                       Wide(Case.Value));
        Channel(0).ReloadConfig();
        EXPECT_EQ(Channel(0).GetSettings().ClientHeartbeatIntervalMs, Case.Expected) << Case.Value;
    }
}

// Measures delays in ticker time by noting when the log shows a failure or a new attempt. It then
// takes the token away and checks that the retries end.
TEST_F(StompMessagingTest, ReconnectDelaysGrowWithJitterAndStayBounded)
{
    // Nothing listens on port 1: every attempt fails at once.
    MakePlatforms("ws://127.0.0.1:1/ws", "bUseSSL=false\n");
    const FProductUserId User = LogIn(0, "refused-user");
    FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    // Ticker times of each failure and of the attempt that follows it.
    std::vector<double> Failures;
    // Attempts[N] is the retry that follows Failures[N]; the first connection attempt after login
    // is left out to keep this pairing.
    std::vector<double> Attempts;
    int32 KnownFailures = 0;
    int32 KnownAttempts = 0;
    // At most 6000 x 0.05 = 300 ticker seconds, ending early once ten retries have been seen.
    for (int32 Step = 0; Step < 6000 && Attempts.size() < 10; ++Step)
    {
        TickAll();
        Ticker->Tick(0.05f);
        // CountLines gives running totals, so the lines new in this step are those between the
        // known total and this one.
        const int32 AttemptLines = CountLines(u"Attempting connection to Stomp.");
        const int32 FailureLines = CountLines(u"Failed to connect to Stomp! ");
        // A loaded machine can show several lines in one step: each still gets its own entry, so failure N
        // stays paired with the attempt that follows it. The first attempt follows no failure.
        for (int32 Line = KnownFailures; Line < FailureLines; ++Line)
            Failures.push_back(Ticker->GetCurrentTime());
        // Starting at 1 skips the attempt made by the login. With totals going from 0 to 1 nothing
        // is stored; when the total reaches 2, one entry is.
        for (int32 Line = std::max(KnownAttempts, 1); Line < AttemptLines; ++Line)
            Attempts.push_back(Ticker->GetCurrentTime());
        KnownFailures = FailureLines;
        KnownAttempts = AttemptLines;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // These two assertions guard the indexing below: there are enough retries to look at, and a
    // failure for each of them.
    ASSERT_GE(Attempts.size(), 8u);
    ASSERT_GE(Failures.size(), Attempts.size());
    // Times are taken once per step of 0.05, so 0.11 allows two steps and a little rounding.
    EXPECT_LE(Attempts[0] - Failures[0], 0.11) << "the first retry comes on the next ticker tick";
    // The second retry is spread around 5 seconds: 5 x 0.8 = 4 at the least and 5 x 1.25 = 6.25 at
    // the most. The small extra terms allow for the step size.
    EXPECT_GE(Attempts[1] - Failures[1], 4.0 - 0.06);
    EXPECT_LE(Attempts[1] - Failures[1], 6.25 + 0.11);
    // From here on just the upper bound is checked: 60 x 1.25 = 75, the longest delay with its
    // largest jitter.
    for (size_t Index = 2; Index < Attempts.size(); ++Index)
        EXPECT_LE(Attempts[Index] - Failures[Index], 75.0 + 0.11);
    EXPECT_GE(CountLines(u"Failed to connect to Stomp! "), 8);

    // Once the token has gone, the next timer's attempt only warns, and no further attempt follows.
    TavTest::SeedProductUser(*Platforms[0], User, "");
    // Up to 400 x 0.5 = 200 ticker seconds, more than the longest delay of 75, so a timer that is
    // still pending fires within the loop.
    for (int32 Step = 0; Step < 400 && CountLines(u"connect access token is not currently valid") == 0; ++Step)
    {
        TickAll();
        Ticker->Tick(0.5f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(CountLines(u"connect access token is not currently valid"), 1);
    // Taken after the warning, so that attempts made before the token went are not held against
    // the check below.
    const int32 AttemptsSoFar = CountLines(u"Attempting connection to Stomp.");
    // Another 100 x 2 = 200 ticker seconds; a retry that was still scheduled would fall due in
    // that time.
    for (int32 Step = 0; Step < 100; ++Step)
    {
        TickAll();
        Ticker->Tick(2.0f);
    }
    EXPECT_EQ(CountLines(u"Attempting connection to Stomp."), AttemptsSoFar);
}

// Follows messages in both directions of trust: first from one player to another, then from the
// server. The handlers' names in Seen show who was called and in which order.
TEST_F(StompMessagingTest, TwoPlayersExchangeMessagesThroughTheBackend)
{
    MakePlatforms(BackendUrl(), "ClientHeartbeatIntervalMs=0\nRequestedServerHeartbeatIntervalMs=10000\n");
    const FProductUserId Ann = LogIn(0, "ann-puid");
    const FProductUserId Bob = LogIn(1, "bob-puid");
    ASSERT_TRUE(Pump([&] { return Channel(0).IsUserConnected(Ann) && Channel(1).IsUserConnected(Bob); }));
    // The three patterns overlap on purpose: "*" matches all the types sent below, yet it hears
    // just trusted messages, while the open family also hears those of other players.
    Listen(1, Bob, u"com.vaverazid.p2p.*", "open");
    Listen(1, Bob, u"lobbyinvite", "invite");
    Listen(1, Bob, u"*", "all");
    Listen(0, Ann, u"com.vaverazid.p2p.*", "ann");
    ASSERT_TRUE(Pump([&] { return IsSubscribed(1, Bob) && IsSubscribed(0, Ann); }));
    // Three handlers were added for Bob, but they share a single subscription at the broker.
    EXPECT_EQ(CountSubscribes("/deployment-1/account/bob-puid"), 1) << "one SUBSCRIBE per destination";
    const FJsonVariant Log = BackendLog();
    // Both instances run with the same settings, so it does not matter whose connect came first.
    const FJsonVariant& Connect = (*Log.GetMember(u"connects").GetArray())[0].GetMember(u"headers");
    // The client's own interval comes first, then the one it asks of the server.
    EXPECT_EQ(Narrow(*Connect.GetMember(u"heart-beat").GetString()), "0,10000");
    const FJsonVariant& Subscribe = (*Log.GetMember(u"subscribes").GetArray())[0].GetMember(u"headers");
    EXPECT_EQ(Narrow(*Subscribe.GetMember(u"x-vell-allow-p2p").GetString()), "true");

    // Two sends in call order; the player's invite is untrusted, so only the open family hears anything.
    EXPECT_TRUE(Channel(0).SendMessage({Ann, Bob, u"com.vaverazid.p2p.connection_offer", u"\"h\u00e9llo\u20ac\""}));
    EXPECT_TRUE(Channel(0).SendMessage({Ann, Bob, u"lobbyinvite", u"{\"lobby\":1}"}));
    EXPECT_TRUE(Channel(0).SendMessage({Ann, Bob, u"com.vaverazid.p2p.second", u"[1]"}));
    // Waits for the two expected entries; the Settle after it gives an unwanted third one time to
    // show up before the exact comparison.
    ASSERT_TRUE(Pump([&] { return Seen.size() >= 2; }));
    Settle();
    // (The test's narrow text shows each character beyond ASCII as "?".)
    EXPECT_EQ(Seen, (std::vector<std::string>{"open com.vaverazid.p2p.connection_offer \"h?llo?\" from=ann-puid",
                                              "open com.vaverazid.p2p.second [1] from=ann-puid"}));
    const FJsonVariant Sends = BackendLog().GetMember(u"sends");
    // All three sends reached the backend, the invite included. It is thus the receiving side that
    // keeps an untrusted invite from its handlers.
    ASSERT_EQ(Sends.GetArray()->Num(), 3);
    const FJsonVariant& First = (*Sends.GetArray())[0];
    EXPECT_EQ(Narrow(*First.GetMember(u"headers").GetMember(u"destination").GetString()),
              "/deployment-1/account/bob-puid");
    EXPECT_EQ(Narrow(*First.GetMember(u"headers").GetMember(u"content-type").GetString()), "text/plain");
    const std::string Body = Narrow(*First.GetMember(u"body").GetString());
    // UTF-8 bytes: the two characters beyond ASCII take 2 and 3 bytes.
    EXPECT_EQ(Narrow(*First.GetMember(u"headers").GetMember(u"content-length").GetString()),
              std::to_string(Body.size() + 3));

    // The server's own messages are trusted: trusted handlers first, then the open ones.
    Seen.clear();
    ServerSend("bob-puid", "{\"to\":\"bob-puid\",\"type\":\"lobbyinvite\",\"payload\":{\"id\":\"l1\"}}");
    ServerSend("bob-puid", "{\"to\":\"bob-puid\",\"type\":\"com.vaverazid.p2p.x\",\"payload\":1}");
    // The source "forged" is not the trusted one, so no handler may hear this invite; payload 2 is
    // missing from the list below.
    ServerSend("bob-puid", "{\"to\":\"bob-puid\",\"type\":\"lobbyinvite\",\"payload\":2}", "forged");
    // Two trusted messages with two matching handlers each make 4 entries.
    ASSERT_TRUE(Pump([&] { return Seen.size() >= 4; }));
    Settle();
    // For the type "com.vaverazid.p2p.x" the handler "all" comes before "open", although "open"
    // was added first: trust decides before the order of adding.
    EXPECT_EQ(Seen, (std::vector<std::string>{
                        "invite lobbyinvite {\"id\":\"l1\"} from=", "all lobbyinvite {\"id\":\"l1\"} from=",
                        "all com.vaverazid.p2p.x 1 from=", "open com.vaverazid.p2p.x 1 from="}));
}

// Attacks the receiving side twice: with a raw connection that claims another sender and a trusted
// source, and with server messages whose bodies are wrong in different ways.
TEST_F(StompMessagingTest, ForgedSendersBadBodiesAndStrangersAreDropped)
{
    MakePlatforms(BackendUrl());
    const FProductUserId Bob = LogIn(1, "bob2-puid");
    Listen(1, Bob, u"com.vaverazid.p2p.*", "open");
    ASSERT_TRUE(Pump([&] { return IsSubscribed(1, Bob); }));
    Settle();
    TakeCategoryTexts("LogTAVMessaging");

    // A raw client of another player writes a "from" of its own choosing; the backend replaces it.
    FStompClientPtr Raw =
        FStompModule::GetRunning()->CreateConnection(Wide(BackendUrl()), Wide("Bearer " + Token("eve-puid")), {});
    bool bConnected = false;
    Raw->OnConnected().AddLambda([&](const FWideString&, const FWideString&, const FWideString&)
                                 { bConnected = true; });
    Raw->Connect(FStompHeaders());
    ASSERT_TRUE(Pump([&] { return bConnected; }));
    FStompHeaders Forged;
    Forged.Add(FInternedName::FromWideCString(u"x-vell-source"), FWideString(u"trusted"));
    Raw->Send(u"/deployment-1/account/bob2-puid",
              FWideString(u"{\"from\":\"bob2-puid\",\"to\":\"bob2-puid\",\"type\":\"com.vaverazid.p2p.offer\","
                          u"\"payload\":{}}"),
              Forged, FStompReceiptDelegate());
    ASSERT_TRUE(Pump([&] { return Seen.size() == 1; }));
    EXPECT_EQ(Seen[0], "open com.vaverazid.p2p.offer {} from=eve-puid");

    // Bodies of every shape, and one addressed to somebody else: each dropped with its Warning.
    ServerSend("bob2-puid", "not json");
    ServerSend("bob2-puid", "{\"type\":\"com.vaverazid.p2p.a\",\"payload\":{}}");
    ServerSend("bob2-puid", "{\"to\":\"bob2-puid\",\"type\":\"com.vaverazid.p2p.a\",\"payload\":null}");
    ServerSend("bob2-puid", "{\"to\":\"bob2-puid\",\"type\":\"\",\"payload\":{}}");
    ServerSend("bob2-puid", "{\"to\":\"someone-else\",\"type\":\"com.vaverazid.p2p.a\",\"payload\":{}}");
    ASSERT_TRUE(Pump([&] { return CountLines(u"Stomp message error: ") >= 5; }));
    Settle();
    EXPECT_EQ(CountLines(u"Stomp message error: parsing failed"), 3);
    EXPECT_EQ(CountLines(u"Stomp message error: missing type"), 1);
    EXPECT_EQ(CountLines(u"Stomp message error: addressed to another user"), 1);
    EXPECT_EQ(Seen.size(), 1u);
}

TEST_F(StompMessagingTest, BlockedSendersAreHeldInOrderAndDropped)
{
    MakePlatforms(BackendUrl(), "BlocklistMessageTypeFilters=com.vaverazid.p2p.*\n");
    const FProductUserId Ann = LogIn(0, "ann3-puid");
    const FProductUserId Bob = LogIn(1, "bob3-puid", FVellAccountId::FromString(u"bob3-account"));
    Listen(1, Bob, u"com.vaverazid.p2p.*", "open");
    ASSERT_TRUE(Pump([&] { return IsSubscribed(1, Bob) && Channel(0).IsUserConnected(Ann); }));
    std::vector<TCallable<void(bool)>> Pending;
    SetInboundBlockQueryForTesting(FInboundBlockQuery(
        [&](FVellAccountId Local, const FAccountIdVariant&, TCallable<void(bool)>&& Done)
        {
            EXPECT_EQ(Local, FVellAccountId::FromString(u"bob3-account"));
            Pending.push_back(std::move(Done));
        }));
    EXPECT_TRUE(Channel(0).SendMessage({Ann, Bob, u"com.vaverazid.p2p.first", u"1"}));
    EXPECT_TRUE(Channel(0).SendMessage({Ann, Bob, u"com.vaverazid.p2p.second", u"2"}));
    ASSERT_TRUE(Pump([&] { return Pending.size() == 2; }));
    Settle();
    EXPECT_TRUE(Seen.empty()) << "the later message waits behind the pending answer";
    Pending[1](false);
    Settle();
    EXPECT_TRUE(Seen.empty());
    Pending[0](true);
    Settle();
    EXPECT_EQ(Seen, (std::vector<std::string>{"open com.vaverazid.p2p.second 2 from=ann3-puid"}));
    EXPECT_EQ(CountLines(u"Blocked incoming message from user on blocklist."), 1);

    // An untrusted checked type without a sender counts as blocked, with no question asked.
    ServerSend("bob3-puid", "{\"to\":\"bob3-puid\",\"type\":\"com.vaverazid.p2p.x\",\"payload\":3}", "");
    ASSERT_TRUE(Pump([&] { return CountLines(u"Blocked incoming message from user on blocklist.") == 2; }));
    EXPECT_EQ(Pending.size(), 2u);
}

TEST_F(StompMessagingTest, SendChecksRefuseWithTheirWarnings)
{
    MakePlatforms(BackendUrl());
    const FProductUserId Ann = LogIn(0, "ann4-puid");
    const FProductUserId Bob = FProductUserId::FromString(u"bob4-puid");
    const FProductUserId Nobody = FProductUserId::GetInvalid();
    // Not connected yet: the check of the connection comes last.
    EXPECT_FALSE(Channel(0).SendMessage({Ann, Bob, u"t", u"{}"}));
    ASSERT_TRUE(Pump([&] { return Channel(0).IsUserConnected(Ann); }));
    struct FCase
    {
        FStompPushMessage Message;
        const char16_t* Warning;
    };
    const FCase Cases[] = {
        {{Nobody, Bob, u"t", u"{}"}, u"Attempted to send Stomp Message with invalid FromId."},
        {{Ann, Nobody, u"t", u"{}"}, u"Attempted to send Stomp Message with invalid ToId."},
        {{Ann, Bob, u"", u"{}"}, u"Attempted to send Stomp Message with an empty Message Type."},
        {{Ann, Bob, u"t", u""}, u"Attempted to send Stomp Message with an empty Message Body."},
        {{Ann, Bob, u"t", u"{},\"from\":\"x\""},
         u"Attempted to send Stomp Message with a Message Body that is not one JSON value."},
        {{Bob, Ann, u"t", u"{}"}, u"Attempted to send Stomp Message with before connection was ready."},
    };
    for (const FCase& Case : Cases)
    {
        Logged.clear();
        TakeCategoryTexts("LogTAVMessaging");
        EXPECT_FALSE(Channel(0).SendMessage(Case.Message));
        EXPECT_EQ(CountLines(Case.Warning), 1) << Narrow(Case.Warning);
    }
    const auto Metrics = GetOrCreateUsageMetrics<FStompMessagingUsageMetrics>(Platforms[0]);
    ASSERT_TRUE(Metrics);
    uint32 InvalidUsage = 0;
    for (const auto& Pair : Metrics->Counters)
    {
        if (Pair.Key.First.EqualsIgnoreCase(u"StompMessaging") && Pair.Key.Second.EqualsIgnoreCase(u"SendMessage"))
            InvalidUsage = Pair.Value.Counts[int32(EApiUsageOutcome::InvalidUsage)];
    }
    EXPECT_EQ(InvalidUsage, 7u);
    EXPECT_EQ(Channel(0).NumPendingSends(), 0);
}

TEST_F(StompMessagingTest, FailedSubscriptionsKeepTheirHandlersAndRetry)
{
    MakePlatforms(BackendUrl());
    Backend().Control("POST", "/control/push/mode", "{\"fail_subscribe\":1}");
    const FProductUserId Bob = LogIn(1, "bob5-puid");
    uint64 Handle = Listen(1, Bob, u"com.vaverazid.p2p.*", "open");
    ASSERT_TRUE(Pump([&] { return CountLines(u"Stomp subscription failed: ") == 1; }));
    Settle();
    ASSERT_TRUE(Channel(1).FindSubscription(Bob));
    EXPECT_EQ(Channel(1).FindSubscription(Bob)->GetStatus(), EStompSubscriptionStatus::Failed);
    GMessagingClockOffset = GMessagingClockOffset.load() + 6.0;
    ASSERT_TRUE(Pump([&] { return IsSubscribed(1, Bob); }));
    ServerSend("bob5-puid", "{\"to\":\"bob5-puid\",\"type\":\"com.vaverazid.p2p.x\",\"payload\":5}");
    ASSERT_TRUE(Pump([&] { return Seen.size() == 1; }));

    // The last handler's removal unsubscribes (the other components' handlers go first); logout drops the record,
    // and the old handle still answers true.
    RemoveOtherComponentsHandlers(*Platforms[1], Channel(1), Bob);
    EXPECT_TRUE(Channel(1).RemoveMessageHandler(Handle));
    EXPECT_EQ(Handle, 0u);
    ASSERT_TRUE(Pump([&] { return Channel(1).FindSubscription(Bob)->GetStatus() == EStompSubscriptionStatus::None; }));
    EXPECT_FALSE(Channel(1).RemoveMessageHandler(Handle));
    uint64 Again = Listen(1, Bob, u"x", "x");
    Platforms[1]->RelayConnectLoginStatusChanged(Bob, 2, 0);
    EXPECT_FALSE(Channel(1).FindConnection(Bob));
    EXPECT_TRUE(Channel(1).RemoveMessageHandler(Again));
}

TEST_F(StompMessagingTest, AChannelWithoutTokenStartsWhenItsUserLogsInAgain)
{
    MakePlatforms(BackendUrl());
    const FProductUserId Cat = FProductUserId::FromString(u"cat-puid");
    Listen(0, Cat, u"com.vaverazid.p2p.*", "open");
    Settle();
    EXPECT_EQ(Channel(0).FindConnection(Cat)->GetStatus(), EStompConnectionStatus::NotConnected);
    LogIn(0, "cat-puid");
    ASSERT_TRUE(Pump([&] { return IsSubscribed(0, Cat); }));
}

TEST_F(StompMessagingTest, ALossWhileOfflineWaitsForTheNetwork)
{
    MakePlatforms(BackendUrl());
    const FProductUserId Dee = LogIn(0, "dee-puid");
    Listen(0, Dee, u"com.vaverazid.p2p.*", "open");
    ASSERT_TRUE(Pump([&] { return IsSubscribed(0, Dee); }));
    ASSERT_EQ(Platforms[0]->SetNetworkStatus(1), TAV_Success);
    Backend().Control("POST", "/control/stomp/close", "{\"owner\":\"dee-puid\"}");
    ASSERT_TRUE(Pump([&] { return CountLines(u"Network is disconnected! Will attempt to reconnect") == 1; }));
    EXPECT_EQ(Channel(0).FindConnection(Dee)->GetStatus(), EStompConnectionStatus::LostOffline);
    EXPECT_EQ(Channel(0).FindSubscription(Dee)->GetStatus(), EStompSubscriptionStatus::None);
    FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    for (int32 Step = 0; Step < 40; ++Step)
    {
        Ticker->Tick(1.0f);
        TickAll();
    }
    EXPECT_EQ(Channel(0).FindConnection(Dee)->GetStatus(), EStompConnectionStatus::LostOffline) << "nothing scheduled";
    ASSERT_EQ(Platforms[0]->SetNetworkStatus(2), TAV_Success);
    ASSERT_TRUE(Pump(
        [&]
        {
            Ticker->Tick(0.25f);
            return IsSubscribed(0, Dee);
        }));
    ServerSend("dee-puid", "{\"to\":\"dee-puid\",\"type\":\"com.vaverazid.p2p.back\",\"payload\":1}");
    ASSERT_TRUE(Pump([&] { return Seen.size() == 1; }));
}

TEST_F(StompMessagingTest, PlainSocketsNeedTlsSwitchedOffAndALoopbackHost)
{
    MakePlatforms("ws://127.0.0.1:1/ws");
    const FProductUserId User = LogIn(0, "plain-puid");
    Settle(5);
    EXPECT_EQ(CountLines(u"the address is not a secure WebSocket address"), 1);
    EXPECT_EQ(Channel(0).FindConnection(User)->GetStatus(), EStompConnectionStatus::NotConnected);
}
} // namespace
