/// \file In one process: the STOMP client against RabbitMQ Web-STOMP over ws (scripts/test.sh starts it on free
/// ports): CONNECTED fields and heart-beats, subscriptions with receipts, messages with escaped header values and
/// large bodies, a bad destination, DISCONNECT, and a close forced by the broker. Each test uses its own destination.
#include "Net/Stomp/StompModule.h"
#include "Tests/Net/Stomp/RabbitTestSupport.h"
#include "Tests/Net/Stomp/StompTestSupport.h"

#include <cstdlib>

using namespace TavTest;

namespace
{
[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new FStompModulesEnvironment);
} // namespace

TEST(RabbitStomp, ConnectedSubscribeSendAndMessage)
{
    FRabbitSession Session;
    ASSERT_TRUE(Session.WaitConnected()) << std::string(Session.LastText.begin(), Session.LastText.end()) << "; "
                                         << Rabbit().Describe();
    EXPECT_EQ(Session.Version, u"1.2");
    EXPECT_FALSE(Session.Session.empty());
    EXPECT_EQ(Session.Server.rfind(u"RabbitMQ/", 0), 0u);
    FStompConnection* Connection = static_cast<FStompConnection*>(Session.Client.Get());
    // RabbitMQ asks for nothing by default: no heart-beats either way.
    EXPECT_EQ(Connection->GetNegotiatedIncoming(), 0);

    FRabbitInbox Inbox;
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
    FRabbitSession Session;
    ASSERT_TRUE(Session.WaitConnected());
    FRabbitInbox Inbox;
    Session.Client->Subscribe(u"/nonsense/tav-bad", Inbox.Make(), FStompReceiptDelegate());
    ASSERT_TRUE(PumpUntil([&] { return Session.Has(u"error"); }, 15.0));
    EXPECT_FALSE(Session.LastText.empty());
}

TEST(RabbitStomp, ForcedCloseReachesOnClosed)
{
    FRabbitSession Session;
    ASSERT_TRUE(Session.WaitConnected());
    FRabbitInbox Inbox;
    FReceipt Subscribed;
    Session.Client->Subscribe(u"/queue/tav-forced", Inbox.Make(), Subscribed.Make());
    ASSERT_TRUE(PumpUntil([&] { return Subscribed.Calls == 1; }));
    // Every connection of the broker: the broker tests hold one lock in ctest, so none of theirs is open meanwhile.
    ASSERT_EQ(std::system(Rabbit().CtlCommand("close_all_connections 'tav test'").c_str()), 0) << Rabbit().Describe();
    ASSERT_TRUE(PumpUntil([&] { return Session.Has(u"closed"); }, 20.0));
    EXPECT_FALSE(Session.Client->IsConnected());
}

TEST(RabbitStomp, HeartbeatsKeepAnAskingBrokerContent)
{
    // Our header asks the broker to beat every 2 s and offers ours every 30 s; the broker's answer sets the outgoing
    // interval, at least the client's fixed 30 s, and its own beats arrive as heart-beat frames.
    FStompHeaders Headers;
    Headers.Add(FInternedName::FromWideCString(u"heart-beat"), FWideString(u"30000,2000"));
    FRabbitSession Session(Headers);
    ASSERT_TRUE(Session.WaitConnected());
    FStompConnection* Connection = static_cast<FStompConnection*>(Session.Client.Get());
    EXPECT_EQ(Connection->GetNegotiatedOutgoing(), 30000 * 10000);
    EXPECT_TRUE(Connection->GetHeartbeat().bEnabled.load());
}
