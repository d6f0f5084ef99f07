/// \file In one process, about 72 s: the client's own heart-beats keep a RabbitMQ Web-STOMP connection open past the
/// broker's silence limit, while a connection that asks the broker to expect beats much faster than the client's
/// fixed 30 s is cut by the broker. Its own test process, so that it runs beside the rest of the suite.
#include "Tests/Net/Stomp/RabbitTestSupport.h"
#include "Tests/Net/Stomp/StompTestSupport.h"

using namespace TavTest;

namespace
{
[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new FStompModulesEnvironment);

FLogCaptureDevice GDeviceObject(true);
FLogCaptureDevice* const GDevice = &GDeviceObject;

int32 CountLines(std::vector<std::u16string>& Seen, const std::u16string& Part)
{
    HasLine(*GDevice, Seen, u"");
    int32 Count = 0;
    for (const std::u16string& Line : Seen)
        Count += Line.find(Part) != std::u16string::npos ? 1 : 0;
    return Count;
}
} // namespace

TEST(RabbitHeartbeat, OwnBeatsKeepTheConnectionWhileAStarvedOneIsCut)
{
    FLogRedirector::Get().AddDevice(GDevice);
    LogStomp.SetVerbosity(EVerbosity::Verbose);
    std::vector<std::u16string> Lines;

    // RabbitMQ cuts a client after three of its beat intervals without data. "20000,0": the broker expects a beat
    // every 20 s (cut after 60 s of silence); the client beats every max(30 s, 20 s), which keeps it.
    FStompHeaders Slow;
    Slow.Add(FInternedName::FromWideCString(u"heart-beat"), FWideString(u"20000,0"));
    FRabbitSession Kept(Slow);
    // "5000,0": cut after 15 s, before the client's first beat at 30 s.
    FStompHeaders Fast;
    Fast.Add(FInternedName::FromWideCString(u"heart-beat"), FWideString(u"5000,0"));
    FRabbitSession Starved(Fast);
    ASSERT_TRUE(Kept.WaitConnected()) << std::string(Kept.LastText.begin(), Kept.LastText.end());
    ASSERT_TRUE(Starved.WaitConnected());
    FStompConnection* KeptConnection = static_cast<FStompConnection*>(Kept.Client.Get());
    EXPECT_EQ(KeptConnection->GetNegotiatedOutgoing(), 30000 * 10000);
    EXPECT_EQ(static_cast<FStompConnection*>(Starved.Client.Get())->GetNegotiatedOutgoing(), 30000 * 10000);

    const auto Start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return Starved.Has(u"closed"); }, 40.0)) << "the broker enforces its heart-beats";
    EXPECT_FALSE(Starved.Client->IsConnected());
    // Idle for 70 s in all, past the broker's 60 s: kept by the beats at 30 s and 60 s.
    const double Left = 70.0 - std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_FALSE(PumpUntil([&] { return Kept.Has(u"closed"); }, Left))
        << std::string(Kept.LastText.begin(), Kept.LastText.end());
    EXPECT_TRUE(Kept.Client->IsConnected());
    EXPECT_GE(CountLines(Lines, u"Sending Stomp Heartbeat as 30.00 has passed with no activity"), 2);

    // Still a working session.
    FRabbitInbox Inbox;
    FReceipt Sent;
    Kept.Client->Subscribe(u"/queue/tav-heartbeat", Inbox.Make(), FStompReceiptDelegate());
    Kept.Client->Send(u"/queue/tav-heartbeat", FWideString(u"still here"), Sent.Make());
    ASSERT_TRUE(PumpUntil([&] { return Inbox.Bodies.size() == 1 && Sent.Calls == 1; }));
    EXPECT_TRUE(Sent.bSuccess);
    EXPECT_EQ(Inbox.Bodies[0], u"still here");
    EXPECT_FALSE(Kept.Has(u"error"));
    FLogRedirector::Get().RemoveDevice(GDevice);
}
