/// \file The messaging channel against RabbitMQ's Web-STOMP (scripts/test.sh starts it; its default user stands in for
/// the bearer check it does not make): deployment id "exchange" and the topic exchange "account" route SENDs between
/// two product users of two SDK instances; receipts, UNSUBSCRIBE, and the reconnect and resubscription after the
/// broker closes every connection, with the core ticker driven.
#include "Sdk/Services/Messaging/StompMessaging.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Messaging/MessagingTestSupport.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/PlatformOptions.h"
#include "Support/RabbitBroker.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPaths.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::RemoveOtherComponentsHandlers;

// The broker scripts/rabbitmq.sh started (TAV_RABBITMQ_DIR, else the build folder's).
const TavTest::FRabbitBroker& Rabbit()
{
    // Read once, on the first call; later calls share the same object, so a broker started
    // afterwards is not noticed by this process.
    static const TavTest::FRabbitBroker Broker = TavTest::FRabbitBroker::Read(TavTest::SourceDir() + "/build/rabbitmq");
    return Broker;
}

// Waits for the command to end and returns the status from std::system; callers compare it with 0
// for success.
int RabbitCtl(const std::string& Arguments)
{
    return std::system(Rabbit().CtlCommand(Arguments).c_str());
}

// Holds two SDK instances, one for each player, which talk to each other through the broker. A
// test logs users in, adds handlers and then pumps until a condition holds, since network results
// take effect while the instances are ticked.
class RabbitStompMessagingTest : public TavTest::FMessagingLogTest
{
protected:
    static void SetUpTestSuite()
    {
        // The registry belongs to the process, so it is created here just when nothing else has
        // done so.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        // Checked before the first RabbitCtl call, whose command line is built from this broker
        // description.
        ASSERT_TRUE(Rabbit().IsKnown()) << Rabbit().Describe();
        // The destinations "/exchange/account/<puid>" route through this durable topic exchange.
        ASSERT_EQ(RabbitCtl("eval 'rabbit_exchange:declare(rabbit_misc:r(<<\"/\">>, exchange, <<\"account\">>), topic, "
                            "true, false, false, [], <<\"tav\">>).'"),
                  0)
            << Rabbit().Describe();
    }
    void SetUp() override
    {
        FMessagingLogTest::SetUp();
        // The loopback host is put on the allowed list, and bUseSSL=false lets the channel accept
        // an address that does not use TLS. All of this must be in the store before Init below.
        const std::u16string Settings =
            u"[HTTP]\nAllowedDomains=127.0.0.1\n[Messaging.Stomp]\nUrl=\"" + Rabbit().WsUrl() + u"\"\nbUseSSL=false\n";
        Config.Add(Settings.c_str());
        // The tests find out about receipts and lost connections by counting log lines, so the
        // category is opened up before the instances start.
        LogTAVMessaging.SetVerbosity(EVerbosity::Verbose);
        for (auto& Made : Platforms)
        {
            Made = MakeShared<FVaveRazidPlatform>();
            TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
            // Becomes the first part of the destination: "exchange" gives
            // "/exchange/account/rabbit-ann", which the broker reads as a send to the exchange
            // "account". Another value would not reach the exchange declared above.
            Options.DeploymentId = "exchange";
            ASSERT_TRUE(Made->Init(u"Sample Game", u"1.0", 0, &Options));
            // The configuration state is set directly, not loaded over the web, and before any
            // user logs in.
            Made->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
    }
    // Also runs after a SetUp that stopped halfway, hence the null check. The instances are shut
    // down and released before the HTTP module is unloaded beneath them.
    void TearDown() override
    {
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        LogTAVMessaging.SetVerbosity(EVerbosity::Log);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FMessagingLogTest::TearDown();
    }
    FStompMessaging& Channel(int32 Index) { return *Platforms[Index]->GetComponent<FStompMessaging>(); }
    FProductUserId LogIn(int32 Index, const char16_t* Puid)
    {
        const FProductUserId User = FProductUserId::FromString(Puid);
        // The token is seeded before the login change is relayed, so that it is there when the
        // channel reacts to the login. The relayed change goes from status 0, logged out, to 2,
        // logged in.
        TavTest::SeedProductUser(*Platforms[Index], User, "token-the-broker-ignores");
        Platforms[Index]->RelayConnectLoginStatusChanged(User, 0, 2);
        return User;
    }
    // Ticks both instances; the core ticker also moves Extra seconds per step, for reconnect timers.
    bool Pump(const std::function<bool()>& Done, float Extra = 0.0f, double Seconds = 20.0)
    {
        // A steady clock keeps the time limit unaffected by changes to the system time; 20.0
        // seconds become 20000 ms.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            for (auto& Made : Platforms)
                Made->Tick();
            // With Extra at 0.25 a delay of 6.25 ticker seconds passes in 25 steps, far faster
            // than real time. With the default of 0 this function leaves the core ticker alone.
            if (Extra > 0.0f)
                FDelegateTicker::GetCoreTicker()->Tick(Extra);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more after the loop, so a condition met in the last step before the deadline
        // still counts. Done is thus called repeatedly and must bear that.
        return Done();
    }
    // A user without a subscription record counts as not subscribed, so this can be polled before
    // the record exists.
    bool IsSubscribed(int32 Index, FProductUserId User)
    {
        const auto Subscription = Channel(Index).FindSubscription(User);
        return Subscription && Subscription->GetStatus() == EStompSubscriptionStatus::Subscribed;
    }
    // The handler keeps a reference to Into, so the vector has to live for as long as the instance
    // is ticked. Entries have the form "type payload".
    uint64 Listen(int32 Index, FProductUserId User, std::vector<std::string>& Into)
    {
        uint64 Handle = 0;
        Channel(Index).AddMessageHandler(User, u"com.vaverazid.p2p.*",
                                         FStompMessaging::FHandler::CreateLambda(
                                             [&Into](const FStompPushMessage& M)
                                             { Into.push_back(Narrow(M.MessageType) + " " + Narrow(M.Payload)); }),
                                         Handle);
        return Handle;
    }

    // Declared before the instances, so it is destroyed after them.
    TavTest::FTestConfigStore Config{u"RabbitStompMessagingTest.ini"};
    TSharedPointer<FVaveRazidPlatform> Platforms[2];
};

TEST_F(RabbitStompMessagingTest, TwoPlayersTalkThroughTheBrokerAndComeBackAfterItDropsThem)
{
    const FProductUserId Ann = LogIn(0, u"rabbit-ann");
    const FProductUserId Bob = LogIn(1, u"rabbit-bob");
    std::vector<std::string> AnnSeen;
    std::vector<std::string> BobSeen;
    uint64 AnnHandle = Listen(0, Ann, AnnSeen);
    Listen(1, Bob, BobSeen);
    // Both subscriptions must stand before the first send, because a topic exchange drops a
    // message that no queue is bound for.
    ASSERT_TRUE(Pump([&] { return IsSubscribed(0, Ann) && IsSubscribed(1, Bob); })) << Rabbit().Describe();

    // A true result means the message was accepted for sending; delivery and the broker's receipt
    // are awaited separately below.
    EXPECT_TRUE(Channel(0).SendMessage({Ann, Bob, u"com.vaverazid.p2p.offer", u"{\"sdp\":\"v=0\"}"}));
    EXPECT_TRUE(Channel(1).SendMessage({Bob, Ann, u"com.vaverazid.p2p.answer", u"\"ok\""}));
    ASSERT_TRUE(Pump([&] { return !BobSeen.empty() && !AnnSeen.empty(); }));
    // The exact lists also show that neither sender hears its own message.
    EXPECT_EQ(BobSeen, (std::vector<std::string>{"com.vaverazid.p2p.offer {\"sdp\":\"v=0\"}"}));
    EXPECT_EQ(AnnSeen, (std::vector<std::string>{"com.vaverazid.p2p.answer \"ok\""}));
    // The captured log covers both instances, so one receipt for each of the two sends makes 2.
    ASSERT_TRUE(Pump([&] { return CountLines(u"Stomp message sent successfully.") == 2; })) << "SEND receipts";

    // The last handler's removal sends UNSUBSCRIBE (the other components' handlers go first); the broker's receipt
    // ends it.
    RemoveOtherComponentsHandlers(*Platforms[0], Channel(0), Ann);
    EXPECT_TRUE(Channel(0).RemoveMessageHandler(AnnHandle));
    // The subscription record outlives the unsubscribe and goes back to None, so it can still be
    // looked up here.
    ASSERT_TRUE(Pump([&] { return Channel(0).FindSubscription(Ann)->GetStatus() == EStompSubscriptionStatus::None; }));
    EXPECT_EQ(CountLines(u"unsubscribed from topic /exchange/account/rabbit-ann"), 1);
    // A new handler is enough to subscribe again; Ann does not log in a second time.
    AnnHandle = Listen(0, Ann, AnnSeen);
    ASSERT_TRUE(Pump([&] { return IsSubscribed(0, Ann); }));

    // The broker drops everyone: both lose their sessions, reconnect after their delay and subscribe again.
    ASSERT_EQ(RabbitCtl("close_all_connections 'tav test'"), 0);
    // One line for each instance.
    ASSERT_TRUE(Pump([&] { return CountLines(u"Lost connection to Stomp on '<Redacted>'") == 2; }));
    EXPECT_FALSE(IsSubscribed(1, Bob));
    // Moves the core ticker as well, because the reconnect delays run on it and would not pass in
    // this loop otherwise.
    ASSERT_TRUE(Pump([&] { return IsSubscribed(0, Ann) && IsSubscribed(1, Bob); }, 0.25f));
    // Leaves just the message sent after the reconnect for the exact comparison. Bob's handler is
    // not added again, so its arrival shows that handlers survive the lost connection.
    BobSeen.clear();
    EXPECT_TRUE(Channel(0).SendMessage({Ann, Bob, u"com.vaverazid.p2p.again", u"2"}));
    ASSERT_TRUE(Pump([&] { return !BobSeen.empty(); }));
    EXPECT_EQ(BobSeen, (std::vector<std::string>{"com.vaverazid.p2p.again 2"}));
}
} // namespace
