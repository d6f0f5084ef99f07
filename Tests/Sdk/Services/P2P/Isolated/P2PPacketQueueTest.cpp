/// \file A local player state's packet queues and the shared budget: the charges of each place a packet waits, the
/// limit with unreliable packets refused and reliable ones forced (up to four times it), the queue-full handlers that
/// make room, the queue-full mark and its clearing, arrival order across channels, pending packets of sockets not
/// yet open, removal by remote user and socket, the deadline, WebRTC threads pushing at once, and every counter back
/// to 0 when the state goes. Its own process: product user ids come from the process-wide registry.
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"

#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/AccountIds.h"
#include "Support/LogCapture.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;

// Passed to ProcessAsyncPackets as the batch size to take everything that is waiting.
constexpr uint32 NoLimit = std::numeric_limits<uint32>::max();

// Holds one local player's state and the budget it shares with its peers. A packet enters through
// Arrive into the asynchronous queue. ProcessAsyncPackets then moves it to its channel queue, or
// to a pending queue while its socket is not open, and PopNextPacket takes it out. Stats is
// charged at every stage, so most tests check the path by its byte and packet counts.
class P2PPacketQueueTest : public TavTest::FProcessLogTest
{
protected:
    // Runs before the first test object is built, which matters because the user id members call
    // FromString during construction.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // Lets the tests count lines that the Log level would hide. The category outlives the
        // test, so TearDown sets the level back.
        LogTAVP2P.SetVerbosity(EVerbosity::Verbose);
        // New for each test: the counters start at 0 and the limits at their defaults.
        Stats = MakeShared<FP2PPacketQueueStats>();
        State = MakeShared<FP2PLocalPlayerState>(Local, Stats);
    }
    void TearDown() override
    {
        State.Reset();
        LogTAVP2P.SetVerbosity(EVerbosity::Log);
        FProcessLogTest::TearDown();
    }

    static TAV_P2P_SocketId Socket(const char* Name)
    {
        TAV_P2P_SocketId Id{};
        Id.ApiVersion = 1;
        // Bounded by the size of the name field: a longer name is cut and still ends in a zero.
        std::snprintf(Id.Name, sizeof(Id.Name), "%s", Name);
        return Id;
    }
    // A remote user with one fully accepted socket connection whose remote route id is Route.
    TSharedPointer<FRtcSocketConnection> Connect(FProductUserId Remote, const char* SocketName, uint8 Route,
                                                 bool bEstablished = true)
    {
        // A reference to the map's slot, so the assignment below stores the new peer. A second
        // socket of the same user finds the slot filled and shares the peer.
        TSharedPointer<FRtcPeer>& Peer = State->Peers.FindOrInsert(Remote.Handle);
        if (!Peer)
        {
            Peer = MakeShared<FRtcPeer>(Local, Remote);
            // Outgoing packets of this peer are charged to the same Stats object that counts the
            // incoming ones.
            Peer->OutgoingBudget = Stats;
        }
        // The id is built from the route and the user, so connections that differ in either get
        // different keys. The added 1 keeps the first word above zero for route 0.
        FP2PSessionGuid Guid;
        Guid.Words[0] = uint32(Route) + 1;
        Guid.Words[1] = uint32(uintptr_t(Remote.Handle));
        const auto Connection = MakeShared<FRtcSocketConnection>(Peer, Socket(SocketName), Guid);
        Connection->SetLocalRouteId(Route);
        Connection->SetRemoteRouteId(Route);
        // This flag separates an open socket from a waiting one: while it is false, arriving
        // packets go to a pending queue and cannot be popped.
        Connection->bEstablishedNotified = bEstablished;
        // The three maps must agree. An arriving packet carries only a route, while removal names
        // a socket, and both have to lead to the same connection.
        Peer->SessionConnections.Add(Guid, Connection);
        Peer->RouteSessions.Add(int32(Route), Guid);
        Peer->SocketSessions.Add(Socket(SocketName), Guid);
        return Connection;
    }
    // Plays the part of the network side. The tests pass Reliability 0 for an unreliable packet
    // and 2 for a reliable one. Time is the receive time, which decides both the order of popping
    // and the deadline. It is also called from several threads at once.
    void Arrive(FProductUserId Remote, uint8 Route, uint8 Channel, int32 Bytes, int32 Reliability, double Time)
    {
        FP2PAsyncPacket Packet;
        Packet.RemoteUserId = Remote;
        Packet.RemoteSessionRouteId = Route;
        Packet.Channel = Channel;
        Packet.Reliability = Reliability;
        Packet.Payload.SetNumZeroed(Bytes);
        // An empty payload has no first byte to write.
        if (Bytes > 0)
            Packet.Payload[0] = uint8(Channel);
        Packet.ReceivedTime = Time;
        State->QueueAsyncPacket(std::move(Packet));
    }
    // Pops until nothing more comes out and returns the channels in that order. Without an
    // argument it takes from all channels; packets in pending queues stay where they are.
    std::vector<uint8> Drain(TOptionalValue<uint8> Channel = TOptionalValue<uint8>())
    {
        std::vector<uint8> Channels;
        while (true)
        {
            // A new copy for every pop, because PopNextPacket resets the channel it is given. With
            // one shared variable, the second pop would already take from any channel.
            TOptionalValue<uint8> Wanted = Channel;
            const TOptionalValue<FP2PIncomingPacket> Packet = State->PopNextPacket(Wanted);
            if (!Packet.IsSet())
                return Channels;
            Channels.push_back(Packet.GetValue().Channel);
        }
    }
    // Takes the captured lines as it counts, so a second call sees only what was logged since.
    int32 CountLines(const std::u16string& Part)
    {
        int32 Count = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVP2P"))
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }

    FProductUserId Local = FProductUserId::FromString(u"00000000000000000000000000000a01");
    FProductUserId Remote = FProductUserId::FromString(u"00000000000000000000000000000b02");
    FProductUserId Other = FProductUserId::FromString(u"00000000000000000000000000000c03");
    // Held by the fixture as well, so the counters can still be read after the state is gone.
    TSharedPointer<FP2PPacketQueueStats> Stats;
    TSharedPointer<FP2PLocalPlayerState> State;
};

TEST_F(P2PPacketQueueTest, ChargesAndTheDefaultLimitHoldExactly4194Payloads)
{
    Connect(Remote, "Game", 0);
    Arrive(Remote, 0, 0, 1170, 0, 1.0);
    // 1170 bytes of payload plus 40 for this queue. The move to a channel queue adds another 40,
    // which gives the 1250 below.
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 1210u) << "waiting in the asynchronous queue";
    EXPECT_EQ(State->ProcessAsyncPackets(NoLimit), 1u);
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 1250u) << "waiting in a channel queue";
    for (int32 Index = 1; Index < 4194; ++Index)
    {
        // Spreads the packets over channels 0 to 3. Channel 0 gets the first packet and the 1048
        // indices from 4 to 4192 that divide by 4, which makes the 1049 drained at the end.
        Arrive(Remote, 0, uint8(Index % 4), 1170, 0, 1.0 + Index);
        State->ProcessAsyncPackets(NoLimit);
    }
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 4194u);
    // 4194 times 1250 is 5242500 bytes; with the 380 still free, the default limit comes to
    // 5242880.
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 4194u * 1250u);
    // 380 bytes left: an unreliable packet is refused at once, silently.
    TakeCategoryTexts("LogTAVP2P");
    Arrive(Remote, 0, 0, 1170, 0, 9000.0);
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 4194u);
    // A reliable one is forced into the asynchronous queue, then dropped: the channel queues have no room.
    Arrive(Remote, 0, 0, 1170, 2, 9001.0);
    // The forced charge takes the total above the limit to 5243710, far below the ceiling of four
    // times the limit.
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 4194u * 1250u + 1210u);
    // A dropped packet still counts as processed: the return value says how many left the
    // asynchronous queue, not how many were delivered.
    EXPECT_EQ(State->ProcessAsyncPackets(NoLimit), 1u);
    EXPECT_EQ(CountLines(u"Dropped received packet, the packet queue is full!"), 1);
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 4194u * 1250u);
    EXPECT_TRUE(State->IsQueueFull());
    // While marked full nothing enters, not even a reliable packet.
    Arrive(Remote, 0, 0, 10, 2, 9002.0);
    // With its 40 bytes of overhead this packet needs 50 at the door, and 380 are free. So it is
    // the full mark that keeps it out and not the size.
    EXPECT_EQ(State->ProcessAsyncPackets(NoLimit), 0u);
    // Receiving makes room and clears the mark, so traffic resumes.
    EXPECT_EQ(Drain(uint8(0)).size(), 1049u);
    EXPECT_FALSE(State->IsQueueFull());
    Arrive(Remote, 0, 0, 10, 0, 9003.0);
    EXPECT_EQ(State->ProcessAsyncPackets(NoLimit), 1u);
}

TEST_F(P2PPacketQueueTest, NoLimitsRefuseNothingAndOverflowIsRefusedEvenWhenForced)
{
    // A limit of 0 means no limit on that side.
    Stats->SetMaxSizes(0, 0);
    // Brings the total to 10 below the largest 64-bit value. The next 10 fill it exactly, so even
    // a single forced byte would wrap the counter.
    EXPECT_TRUE(Stats->TryAddIncoming(std::numeric_limits<uint64>::max() - 10, false));
    EXPECT_TRUE(Stats->TryAddIncoming(10, false));
    EXPECT_FALSE(Stats->TryAddIncoming(1, true)) << "would overflow";
    // Two packets were charged, so the count and the bytes are taken back in one call.
    Stats->RemoveIncoming(2, std::numeric_limits<uint64>::max());
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 0u);
    EXPECT_TRUE(Stats->TryAddOutgoing(1u << 30, false));
    Stats->RemoveOutgoing(1u << 30);
    // With a limit, a forced charge passes it but not four times it.
    Stats->SetMaxSizes(1000, 1000);
    EXPECT_FALSE(Stats->TryAddIncoming(1001, false));
    // Forced charges may reach 4 times 1000 but not pass it: 3999 and 1 make exactly 4000, and one
    // more byte is refused.
    EXPECT_TRUE(Stats->TryAddIncoming(3999, true));
    EXPECT_TRUE(Stats->TryAddIncoming(1, true));
    EXPECT_FALSE(Stats->TryAddIncoming(1, true));
    EXPECT_TRUE(Stats->TryAddOutgoing(5000, true)) << "the outgoing side has no ceiling of its own";
}

// Each packet is charged 960 plus 40, the whole limit of 1000. Nothing is processed in between, so
// four of them reach the ceiling of 4000; the fifth is refused and its sender is noted.
TEST_F(P2PPacketQueueTest, AFloodingReliableSenderIsMarkedAtFourTimesTheLimit)
{
    Stats->SetMaxSizes(1000, 1000);
    Connect(Remote, "Game", 0);
    for (int32 Index = 0; Index < 5; ++Index)
        Arrive(Remote, 0, 0, 960, 2, 1.0 + Index);
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 4u);
    const TArray<FProductUserId> Flooding = State->TakeFloodingSenders();
    ASSERT_EQ(Flooding.Num(), 1);
    EXPECT_TRUE(Flooding[0] == Remote);
    // Taking the list empties it, so one flood is reported once.
    EXPECT_EQ(State->TakeFloodingSenders().Num(), 0);
}

TEST_F(P2PPacketQueueTest, AQueueFullHandlerThatMakesRoomLetsThePacketIn)
{
    Connect(Remote, "Game", 0);
    // Room for exactly two packets of 1170 bytes in channel queues. They also fit while waiting,
    // at 1210 each, so the unreliable ones are accepted.
    Stats->SetMaxSizes(2 * 1250, 0);
    Arrive(Remote, 0, 1, 1170, 0, 1.0);
    Arrive(Remote, 0, 1, 1170, 0, 2.0);
    State->ProcessAsyncPackets(NoLimit);
    std::vector<FP2PQueueFullInfo> Calls;
    // The handler runs inside ProcessAsyncPackets and calls back into the same state, which must
    // allow a pop at that moment. With no channel given it removes the earliest packet and frees
    // 1250 bytes.
    const uint64 Id = Stats->AddQueueFullHandler(FP2PPacketQueueStats::FHandler::CreateLambda(
        [&](const FP2PQueueFullInfo& Info)
        {
            Calls.push_back(Info);
            TOptionalValue<uint8> Any;
            State->PopNextPacket(Any);
        }));
    EXPECT_NE(Id, 0u);
    // Sent as reliable because the queue is full: an unreliable packet would be refused on arrival
    // and the handler would not be reached.
    Arrive(Remote, 0, 2, 1170, 2, 3.0);
    TakeCategoryTexts("LogTAVP2P");
    State->ProcessAsyncPackets(NoLimit);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].IncomingMaxSizeBytes, 2500u);
    // Only the two packets in channel queues are counted here. The waiting packet's own 1210 bytes
    // are already off the total when the handler is told, and its new charge is given separately.
    EXPECT_EQ(Calls[0].IncomingSizeBytes, 2500u);
    EXPECT_EQ(Calls[0].Channel, 2);
    EXPECT_EQ(Calls[0].PacketChargeBytes, 1250u);
    EXPECT_TRUE(Calls[0].LocalUserId == Local);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVP2P");
    int32 Room = 0, Warnings = 0;
    for (const auto& Line : Lines)
    {
        Room += Line.find(u"sufficient room was made in NotifyIncomingPacketQueueFull call") != std::u16string::npos;
        Warnings += Line.find(u"queue is full") != std::u16string::npos;
    }
    EXPECT_EQ(Room, 1);
    EXPECT_EQ(Warnings, 0);
    // One of the old packets left and the new one came in, so the count is 2 again.
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 2u);

    // A handler that raises the limit does as well; one never added changes nothing when removed.
    Stats->RemoveQueueFullHandler(Id);
    Stats->RemoveQueueFullHandler(Id + 1000);
    EXPECT_EQ(Stats->NumQueueFullHandlers(), 0);
    Stats->AddQueueFullHandler(
        FP2PPacketQueueStats::FHandler::CreateLambda([&](const FP2PQueueFullInfo&) { Stats->SetMaxSizes(10000, 0); }));
    Arrive(Remote, 0, 2, 1170, 2, 4.0);
    State->ProcessAsyncPackets(NoLimit);
    // No packet was removed this time. With the limit raised to 10000, all three fit at 3750
    // bytes.
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 3u);
    EXPECT_EQ(CountLines(u"queue is full"), 0);
}

TEST_F(P2PPacketQueueTest, ChannelsComeOutInArrivalOrderAndPendingSocketsStayInvisible)
{
    Connect(Remote, "Game", 0);
    Arrive(Remote, 0, 3, 5, 2, 1.0);
    Arrive(Remote, 0, 1, 5, 2, 2.0);
    Arrive(Remote, 0, 1, 5, 2, 2.0);
    Arrive(Remote, 0, 2, 5, 2, 2.0);
    State->ProcessAsyncPackets(NoLimit);
    {
        // Asks for channel 1 although the packet in channel 3 is older: a wanted channel goes
        // before arrival time.
        TOptionalValue<uint8> One(uint8(1));
        const auto First = State->PopNextPacket(One);
        ASSERT_TRUE(First.IsSet());
        EXPECT_EQ(First.GetValue().Channel, 1) << "a given channel first";
        EXPECT_FALSE(One.IsSet()) << "the caller's channel is reset after use";
    }
    // After that pop the heads are channel 3 at time 1 and channels 1 and 2 at time 2, so 3 comes
    // first and the tie goes to channel 1.
    EXPECT_EQ(Drain(), (std::vector<uint8>{3, 1, 2})) << "earliest first; equal times, lower channel";

    // A socket whose connection is not open keeps its packets aside until it opens.
    Connect(Other, "Lobby", 4, false);
    Arrive(Other, 4, 7, 5, 2, 10.0);
    Arrive(Other, 4, 6, 5, 2, 11.0);
    State->ProcessAsyncPackets(NoLimit);
    TOptionalValue<uint8> Any;
    EXPECT_EQ(State->SelectNextPacket(Any), nullptr);
    // One queue for two packets on different channels: pending packets are not split by channel.
    EXPECT_EQ(State->NumPendingQueues(), 1);
    // Each costs 5 bytes of payload plus 80, the same as in a channel queue, which is why opening
    // the socket later leaves the total alone.
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 2u * 85u);
    // The socket was made as Lobby, so the lower-case name shows that socket names match without
    // regard to case.
    State->MovePendingPacketsToChannels(Socket("lobby"));
    EXPECT_EQ(State->NumPendingQueues(), 0);
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 2u * 85u) << "moving changes no charge";
    // Arrival time decides here too: channel 7 at time 10 comes before channel 6 at time 11.
    EXPECT_EQ(Drain(), (std::vector<uint8>{7, 6}));
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 0u);
}

// Checks the selection against a simple model that searches all channels for every pop. At 81
// bytes each, 3000 packets stay far below the default limit, so none is dropped and the model
// stays exact.
TEST_F(P2PPacketQueueTest, SelectionMatchesTheEarliestHeadRuleAcrossManyChannels)
{
    Connect(Remote, "Game", 0);
    Connect(Other, "Game", 1);
    // A fixed seed, so every run sees the same sequence.
    std::mt19937 Random(11);
    // Per channel, the packets in the order queued; the expected order takes the earliest head, lower channel on ties.
    std::vector<std::vector<std::pair<double, FProductUserId>>> Expected(256);
    for (int32 Index = 0; Index < 3000; ++Index)
    {
        const uint8 Channel = uint8(Random() % 256);
        // Only 500 different times for 3000 packets, so ties between channels are common. Times
        // inside a channel are not sorted either: an early packet behind a later one must wait
        // until it becomes the head.
        const double Time = double(Random() % 500);
        const bool bOther = Random() % 3 == 0;
        Arrive(bOther ? Other : Remote, bOther ? 1 : 0, Channel, 1, 2, Time);
        Expected[Channel].push_back({Time, bOther ? Other : Remote});
    }
    State->ProcessAsyncPackets(NoLimit);
    // Removing one user's packets takes heads and middles out of many channels.
    State->RemoveQueuedPackets(Other, Socket("Game"), true);
    // The model loses the same packets. The order of those that remain is kept, which the
    // comparison of heads relies on.
    for (auto& Queue : Expected)
        Queue.erase(std::remove_if(Queue.begin(), Queue.end(), [&](const auto& Item) { return Item.second == Other; }),
                    Queue.end());
    std::vector<size_t> Heads(256, 0);
    while (true)
    {
        int32 Best = -1;
        for (int32 Channel = 0; Channel < 256; ++Channel)
        {
            // The strict comparison keeps the lower channel when two heads have the same time.
            if (Heads[Channel] < Expected[Channel].size() &&
                (Best < 0 || Expected[Channel][Heads[Channel]].first < Expected[Best][Heads[Best]].first))
                Best = Channel;
        }
        TOptionalValue<uint8> Any;
        const TOptionalValue<FP2PIncomingPacket> Packet = State->PopNextPacket(Any);
        // Once the model is empty the state must be empty as well; a leftover packet would show
        // here.
        if (Best < 0)
        {
            EXPECT_FALSE(Packet.IsSet());
            break;
        }
        ASSERT_TRUE(Packet.IsSet());
        ASSERT_EQ(int32(Packet.GetValue().Channel), Best);
        ASSERT_EQ(Packet.GetValue().ReceivedTime, Expected[Best][Heads[Best]].first);
        ++Heads[Best];
    }
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 0u);
}

TEST_F(P2PPacketQueueTest, RemovingQueuedPacketsKeepsOtherSocketsAndUsers)
{
    const auto Game = Connect(Remote, "Game", 0);
    Connect(Remote, "Chat", 1);
    Connect(Other, "Game", 2);
    // The other user's Game socket is not open yet: its packets wait.
    State->Peers.Find(Other.Handle)->Get()->SessionConnections.begin()->Value->bEstablishedNotified = false;
    Arrive(Remote, 0, 1, 10, 2, 1.0);
    Arrive(Remote, 1, 1, 10, 2, 2.0);
    Arrive(Other, 2, 1, 10, 2, 3.0);
    State->ProcessAsyncPackets(NoLimit);
    ASSERT_EQ(State->NumPendingQueues(), 1);
    // One packet of the socket is still on its way when the clear comes: it is taken in first, then removed.
    Arrive(Remote, 0, 2, 10, 2, 4.0);
    TArray<uint8> Byte;
    Byte.Add(1);
    ASSERT_EQ(Game->QueueOutgoingPacket(2, 0, std::move(Byte)), TAV_Success);
    EXPECT_EQ(Stats->GetOutgoingCurrentSize(), 25u);
    // Upper case on purpose: it has to find the socket that was connected as Game.
    State->RemoveQueuedPackets(Remote, Socket("GAME"), false);
    EXPECT_EQ(CountLines(u"Removing queued packets to/from remote user as requested."), 1);
    EXPECT_EQ(Stats->GetOutgoingCurrentSize(), 0u) << "the socket's outgoing packets went too";
    EXPECT_EQ(State->NumPendingQueues(), 1) << "the other user's pending packets on the same socket stay";
    // Four packets arrived and two belonged to the cleared socket. The Chat packet and the other
    // user's pending one remain.
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 2u);
    // Returns only the Chat packet, because the pending one cannot be popped while its socket is
    // not open.
    const std::vector<uint8> Left = Drain();
    EXPECT_EQ(Left.size(), 1u) << "the Chat packet";
}

TEST_F(P2PPacketQueueTest, DeadlineUnknownRoutesAndBatches)
{
    Connect(Remote, "Game", 0);
    for (int32 Index = 0; Index < 6; ++Index)
        Arrive(Remote, 0, 0, 4, 2, 1.0 + Index);
    // The receive times run from 1 to 6. The packet at the deadline itself is still taken, so 1, 2
    // and 3 go now, the batch of two takes 4 and 5, and one is left for the last call.
    EXPECT_EQ(State->ProcessAsyncPackets(NoLimit, 3.0), 3u) << "stops right after the packet received at 3";
    EXPECT_EQ(State->ProcessAsyncPackets(2), 2u) << "a batch";
    EXPECT_EQ(State->ProcessAsyncPackets(0), 0u);
    EXPECT_EQ(State->ProcessAsyncPackets(NoLimit), 1u);
    TakeCategoryTexts("LogTAVP2P");
    // Two ways to be unknown: a known user with a route that has no session, and a user with no
    // peer at all. Both are logged and discarded.
    Arrive(Remote, 9, 0, 4, 2, 20.0);
    Arrive(Other, 0, 0, 4, 2, 21.0);
    State->ProcessAsyncPackets(NoLimit);
    EXPECT_EQ(CountLines(u"Received packet with unknown"), 2);
    // Six known packets of 4 bytes. Only payload counts here, without the queue overhead, and the
    // two unknown packets add nothing.
    EXPECT_EQ(State->BytesReceived, 24);
    EXPECT_EQ(State->BytesDropped, 0) << "nothing counted for an unknown route";
}

TEST_F(P2PPacketQueueTest, ThreeProducerThreadsAndEveryCounterBackToZeroWhenTheStateGoes)
{
    Connect(Remote, "Game", 0);
    Connect(Remote, "Chat", 1, false);
    // The 6000 packets need 7680000 bytes, more than the default limit, so the limits are switched
    // off to keep every packet.
    Stats->SetMaxSizes(0, 0);
    std::vector<std::thread> Producers;
    for (int32 Thread = 0; Thread < 3; ++Thread)
        Producers.emplace_back(
            [this, Thread]
            {
                // Even indices go to the open Game socket and odd ones to Chat, which is not open,
                // so half of the packets end in channel queues and half in pending ones.
                for (int32 Index = 0; Index < 2000; ++Index)
                    Arrive(Remote, uint8(Index % 2), uint8(Thread), 1200, 2, double(Index));
            });
    // The test thread processes while the producers are still pushing. The loop ends only when all
    // 6000 have been taken, so a lost packet would keep it from ending.
    uint32 Taken = 0;
    while (Taken < 6000)
        Taken += State->ProcessAsyncPackets(50);
    for (std::thread& Producer : Producers)
        Producer.join();
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 6000u);
    // 1200 bytes of payload plus 80 for each packet, whether it sits in a channel queue or a
    // pending one.
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 6000u * 1280u);
    // Some in the channel queues, some pending, some still in the asynchronous queue, some outgoing.
    Arrive(Remote, 0, 0, 100, 2, 1.0);
    TArray<uint8> Byte;
    Byte.Add(0);
    // Either of the user's two connections will do: both belong to the same peer and so charge the
    // same outgoing budget.
    State->Peers.Find(Remote.Handle)
        ->Get()
        ->SessionConnections.begin()
        ->Value->QueueOutgoingPacket(0, 0, std::move(Byte));
    // Nothing was popped or cleared beforehand, so destroying the state has to give back the
    // charge of every queue by itself.
    State.Reset();
    EXPECT_EQ(Stats->GetIncomingCurrentPackets(), 0u);
    EXPECT_EQ(Stats->GetIncomingCurrentSize(), 0u);
    EXPECT_EQ(Stats->GetOutgoingCurrentPackets(), 0u);
    EXPECT_EQ(Stats->GetOutgoingCurrentSize(), 0u);
}
} // namespace
