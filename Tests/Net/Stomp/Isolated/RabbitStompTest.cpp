/// \file In one process: the STOMP client against RabbitMQ Web-STOMP on ws://127.0.0.1:15674/ws (scripts/test.sh
/// starts it): CONNECTED fields and heart-beats, subscriptions with receipts, messages with escaped header values and
/// large bodies, a bad destination, DISCONNECT, and a close forced by the broker. Each test uses its own destination.
#include "Net/Stomp/StompModule.h"
#include "Tests/Net/Stomp/StompTestSupport.h"
#include "Tests/Net/WebSockets/WebSocketTestSupport.h"

#include <cstdlib>

using namespace TavTest;

namespace
{
FNetConfig GConfigStore;

class FRabbitEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GConfigStore.Install(u"[HTTP]\n");
        ASSERT_NE(FModuleRegistry::Get().LoadModule(u"Stomp"), nullptr);
    }
    void TearDown() override
    {
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"Stomp"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"ThreadedTickWebSocket"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
    }
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new FRabbitEnvironment);

const char16_t* const BrokerUrl = u"ws://127.0.0.1:15674/ws";

struct FSession
{
    FStompClientPtr Client;
    std::vector<std::u16string> Events;
    std::u16string Version, Session, Server, LastText;

    explicit FSession(const FStompHeaders& Extra = FStompHeaders())
    {
        Client = FStompModule::GetRunning()->CreateConnection(BrokerUrl, FWideString(), {});
        Client->OnConnected().AddLambda(
            [this](const FWideString& V, const FWideString& S, const FWideString& Srv)
            {
                Events.push_back(u"connected");
                Version = Text(V);
                Session = Text(S);
                Server = Text(Srv);
            });
        Client->OnConnectionError().AddLambda([this](const FWideString& E) { Push(u"connection-error", E); });
        Client->OnError().AddLambda([this](const FWideString& E) { Push(u"error", E); });
        Client->OnClosed().AddLambda([this](const FWideString& R) { Push(u"closed", R); });
        FStompHeaders Headers(Extra);
        Headers.Add(FInternedName::FromWideCString(u"login"), FWideString(u"guest"));
        Headers.Add(FInternedName::FromWideCString(u"passcode"), FWideString(u"guest"));
        Headers.Add(FInternedName::FromWideCString(u"host"), FWideString(u"/"));
        Client->Connect(Headers);
    }
    void Push(const char16_t* Event, const FWideString& Value)
    {
        Events.push_back(Event);
        LastText = Text(Value);
    }
    bool Has(const char16_t* Event) const { return std::find(Events.begin(), Events.end(), Event) != Events.end(); }
    bool WaitConnected() { return PumpUntil([&] { return Has(u"connected") || Has(u"connection-error"); }, 15.0) && Has(u"connected"); }
};

struct FInbox
{
    std::vector<std::u16string> Bodies;
    std::vector<std::u16string> Subscriptions;
    std::vector<std::u16string> Custom;
    std::vector<int64> Lengths;
    FStompSubscriptionDelegate Make()
    {
        return FStompSubscriptionDelegate::CreateLambda(
            [this](const FStompMessage& Message)
            {
                Bodies.push_back(Text(Message.GetBodyAsString()));
                Subscriptions.push_back(Text(Message.GetSubscriptionId()));
                Lengths.push_back(Message.GetRawBodyLength());
                const FWideString* Value = Message.GetHeaders().Find(FInternedName::FromWideCString(u"x-custom"));
                Custom.push_back(Value ? Text(*Value) : u"<none>");
            });
    }
};
} // namespace

TEST(RabbitStomp, ConnectedSubscribeSendAndMessage)
{
    FSession Session;
    ASSERT_TRUE(Session.WaitConnected()) << std::string(Session.LastText.begin(), Session.LastText.end());
    EXPECT_EQ(Session.Version, u"1.2");
    EXPECT_FALSE(Session.Session.empty());
    EXPECT_EQ(Session.Server.rfind(u"RabbitMQ/", 0), 0u);
    FStompConnection* Connection = static_cast<FStompConnection*>(Session.Client.Get());
    // RabbitMQ asks for nothing by default: no heart-beats either way.
    EXPECT_EQ(Connection->GetNegotiatedIncoming(), 0);

    FInbox Inbox;
    FReceipt Subscribed;
    const FWideString Id = Session.Client->Subscribe(u"/queue/tav-basic", Inbox.Make(), Subscribed.Make());
    EXPECT_EQ(Text(Id).rfind(u"sub-0-", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return Subscribed.Calls == 1; }));
    EXPECT_TRUE(Subscribed.bSuccess);

    FStompHeaders Headers;
    Headers.Add(FInternedName::FromWideCString(u"x-custom"), FWideString(u"a:b\nc\\d"));
    FReceipt Sent;
    Session.Client->Send(u"/queue/tav-basic", FWideString(u"hello \u00e9"), Headers, Sent.Make());
    std::string Big(70000, 'x');
    for (size_t Index = 0; Index < Big.size(); Index += 97)
        Big[Index] = char('a' + Index % 26);
    TArray<uint8> BigBody;
    BigBody.Append(reinterpret_cast<const uint8*>(Big.data()), int32(Big.size()));
    Session.Client->Send(u"/queue/tav-basic", BigBody, FStompReceiptDelegate());
    ASSERT_TRUE(PumpUntil([&] { return Inbox.Bodies.size() == 2 && Sent.Calls == 1; }, 15.0));
    EXPECT_TRUE(Sent.bSuccess);
    EXPECT_EQ(Inbox.Bodies[0], u"hello \u00e9");
    EXPECT_EQ(Inbox.Custom[0], u"a:b\nc\\d");
    EXPECT_EQ(Inbox.Subscriptions[0], Text(Id));
    EXPECT_EQ(Inbox.Lengths[1], int64(Big.size()));
    EXPECT_EQ(Inbox.Bodies[1], std::u16string(Big.begin(), Big.end()));

    FReceipt Unsubscribed;
    Session.Client->Unsubscribe(Id, Unsubscribed.Make());
    ASSERT_TRUE(PumpUntil([&] { return Unsubscribed.Calls == 1; }));
    EXPECT_TRUE(Unsubscribed.bSuccess);

    // RabbitMQ answers DISCONNECT by closing with 1000; the close completes the disconnect.
    Session.Client->Disconnect(FStompHeaders());
    ASSERT_TRUE(PumpUntil([&] { return Session.Has(u"closed"); }, 15.0));
    EXPECT_FALSE(Session.Client->IsConnected());
    EXPECT_FALSE(Session.Has(u"error"));
}

TEST(RabbitStomp, BadDestinationGivesError)
{
    FSession Session;
    ASSERT_TRUE(Session.WaitConnected());
    FInbox Inbox;
    Session.Client->Subscribe(u"/nonsense/tav-bad", Inbox.Make(), FStompReceiptDelegate());
    ASSERT_TRUE(PumpUntil([&] { return Session.Has(u"error"); }, 15.0));
    EXPECT_FALSE(Session.LastText.empty());
}

TEST(RabbitStomp, ForcedCloseReachesOnClosed)
{
    FSession Session;
    ASSERT_TRUE(Session.WaitConnected());
    FInbox Inbox;
    FReceipt Subscribed;
    Session.Client->Subscribe(u"/queue/tav-forced", Inbox.Make(), Subscribed.Make());
    ASSERT_TRUE(PumpUntil([&] { return Subscribed.Calls == 1; }));
    const char* Ctl = std::getenv("TAV_RABBITMQ_DIR");
    const std::string Dir = Ctl ? Ctl : SourceDir() + "/build/rabbitmq";
    const std::string Command = "HOME='" + Dir + "' RABBITMQ_NODENAME=rabbit@localhost ERL_EPMD_ADDRESS=127.0.0.1 " +
                                "/usr/lib/rabbitmq/bin/rabbitmqctl close_all_connections 'tav test' >/dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return Session.Has(u"closed"); }, 20.0));
    EXPECT_FALSE(Session.Client->IsConnected());
}

TEST(RabbitStomp, HeartbeatsKeepAnAskingBrokerContent)
{
    // Our header asks the broker to beat every 2 s and offers ours every 30 s; the broker's answer sets the outgoing
    // interval, at least the client's fixed 30 s, and its own beats arrive as heart-beat frames.
    FStompHeaders Headers;
    Headers.Add(FInternedName::FromWideCString(u"heart-beat"), FWideString(u"30000,2000"));
    FSession Session(Headers);
    ASSERT_TRUE(Session.WaitConnected());
    FStompConnection* Connection = static_cast<FStompConnection*>(Session.Client.Get());
    EXPECT_EQ(Connection->GetNegotiatedOutgoing(), 30000 * 10000);
    EXPECT_TRUE(Connection->GetHeartbeat().bEnabled.load());
}
