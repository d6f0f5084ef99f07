/// \file The socket connection record: the protocol version agreed with a remote range, the delayed-send queue's
/// charges against the outgoing budget, the refusal of a full budget, and the route ids given back to the peer when
/// the record goes (the peer's own pool and mapping only). Its own process: product user ids come from the
/// process-wide registry.
#include "Sdk/Services/P2P/RtcSocketConnection.h"

#include "Core/Logging/LogCategories.h"
#include "Sdk/Services/P2P/RtcPeer.h"
#include "Support/LogCapture.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

namespace
{
using namespace Vell::Tarnwick;

// Drives socket connection records by direct calls and reads the effects back from the objects
// they share: the outgoing budget, and the peer's RoutePool and RouteSessions. SetUp gives every
// test a fresh budget and peer, and Make attaches records to that peer. Destruction is part of
// what is tested, because a record returns its queue charges and route ids when its last pointer
// goes. The tests therefore decide themselves when a record dies.
class RtcSocketConnectionTest : public TavTest::FProcessLogTest
{
protected:
    // Creates the registry only when the process has none yet. It must exist before SetUp turns
    // strings into product user ids.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Budget = MakeShared<FP2PQueueBudget>();
        Peer = MakeShared<FRtcPeer>(FProductUserId::FromString(u"00000000000000000000000000000a01"),
                                    FProductUserId::FromString(u"00000000000000000000000000000b02"));
        // The budget is attached before any record is made. The fixture keeps its own reference,
        // so the counters stay readable after the peer is released.
        Peer->OutgoingBudget = Budget;
    }
    // Word fills only the first GUID word, so records made with different values have different
    // sessions, and Words[0] tells which one a mapping points to. The fixture keeps no pointer to
    // the record, so the caller's reset can destroy it.
    TSharedPointer<FRtcSocketConnection> Make(uint32 Word)
    {
        FP2PSessionGuid Guid;
        Guid.Words[0] = Word;
        return MakeShared<FRtcSocketConnection>(Peer, MakeSocketId(u"Game"), Guid);
    }
    // The values wrap after 255; the budget tests depend only on the count.
    static TArray<uint8> Bytes(int32 Count)
    {
        TArray<uint8> Out;
        for (int32 Index = 0; Index < Count; ++Index)
            Out.Add(uint8(Index));
        return Out;
    }

    TSharedPointer<FP2PQueueBudget> Budget;
    TSharedPointer<FRtcPeer> Peer;
};

TEST_F(RtcSocketConnectionTest, AgreesOnTheHighestCommonVersion)
{
    struct FCase
    {
        int32 Min, Max, Expected; // 0: no common version
    };
    // The expectations fit a local range of 3 to 4: the smaller maximum wins if it is not below
    // the larger minimum. For 1-5 that is min(5, 4) = 4, at least 3, so 4. For 1-2 the smaller
    // maximum is 2, below 3, so there is none.
    const FCase Cases[] = {{1, 2, 0}, {1, 5, 4}, {3, 3, 3}, {4, 9, 4}, {5, 9, 0}, {3, 4, 4}, {1, 3, 3}};
    const TSharedPointer<FRtcSocketConnection> Connection = Make(1);
    for (const FCase& Case : Cases)
    {
        const TOptionalValue<int32> Version = Connection->NegotiateProtocolVersion(Case.Min, Case.Max);
        EXPECT_EQ(Version.IsSet() ? Version.GetValue() : 0, Case.Expected) << Case.Min << "-" << Case.Max;
        // One record runs through all the cases, so 5-9 after 4-9 also shows that a failed
        // negotiation clears the version agreed before it.
        EXPECT_EQ(Connection->ProtocolVersion.IsSet(), Case.Expected != 0) << "kept as the record's version";
    }
}

TEST_F(RtcSocketConnectionTest, QueuedPacketsChargeTheBudgetUntilFlushedOrDestroyed)
{
    Budget->SetMaxSizes(0, 0);
    TSharedPointer<FRtcSocketConnection> Connection = Make(1);
    EXPECT_EQ(Connection->QueueOutgoingPacket(2, 7, Bytes(100)), TAV_Success);
    EXPECT_EQ(Connection->QueueOutgoingPacket(0, 1, Bytes(0)), TAV_Success);
    EXPECT_EQ(Budget->GetOutgoingCurrentPackets(), 2u);
    // A packet costs its payload plus 24 bytes, so even the empty one is charged: 124 + 24 = 148.
    EXPECT_EQ(Budget->GetOutgoingCurrentSize(), 100u + 24u + 24u) << "a limit of 0 is no limit";
    ASSERT_NE(Connection->PeekDelayedPacket(), nullptr);
    EXPECT_EQ(Connection->PeekDelayedPacket()->Reliability, 2);
    EXPECT_EQ(Connection->PeekDelayedPacket()->Channel, 7);
    EXPECT_EQ(Connection->PeekDelayedPacket()->Payload.Num(), 100);
    // Peeking leaves the packet and its charge in place; popping returns both. Here 148 - 124
    // leaves the 24 of the empty packet.
    Connection->PopDelayedPacket();
    EXPECT_EQ(Budget->GetOutgoingCurrentSize(), 24u);
    EXPECT_EQ(Connection->PeekDelayedPacket()->Channel, 1) << "first in, first out";
    Connection->PopDelayedPacket();
    EXPECT_FALSE(Connection->HasDelayedPackets());
    EXPECT_EQ(Connection->QueueOutgoingPacket(0, 0, Bytes(10)), TAV_Success) << "the emptied list takes packets again";
    // One packet of 10 + 24 = 34 bytes is still charged here, and the flush must bring both
    // counters to zero.
    Connection->FlushOutgoingPackets();
    EXPECT_EQ(Budget->GetOutgoingCurrentPackets(), 0u);
    EXPECT_EQ(Budget->GetOutgoingCurrentSize(), 0u);

    EXPECT_EQ(Connection->QueueOutgoingPacket(0, 0, Bytes(5)), TAV_Success);
    // The test lets go of the peer before the record, so the remaining 5 + 24 = 29 bytes must come
    // back without the test keeping the peer alive.
    Peer.Reset();
    Connection.Reset();
    EXPECT_EQ(Budget->GetOutgoingCurrentSize(), 0u) << "returned even when the peer is gone";
    EXPECT_EQ(Budget->GetOutgoingCurrentPackets(), 0u);
}

TEST_F(RtcSocketConnectionTest, AFullBudgetRefusesWithoutCharging)
{
    Budget->SetMaxSizes(0, 150);
    const TSharedPointer<FRtcSocketConnection> Connection = Make(1);
    EXPECT_EQ(Connection->QueueOutgoingPacket(0, 0, Bytes(100)), TAV_Success);
    // Discards earlier lines so that the single line expected below belongs to the refused packet.
    TakeCategoryTexts("LogTAVP2P");
    // 124 bytes are in use and this packet needs 3 + 24 = 27. The sum of 151 is one over the limit
    // of 150.
    EXPECT_EQ(Connection->QueueOutgoingPacket(1, 0, Bytes(3)), TAV_LimitExceeded);
    EXPECT_EQ(Budget->GetOutgoingCurrentPackets(), 1u);
    EXPECT_EQ(Budget->GetOutgoingCurrentSize(), 124u);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVP2P");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], u"Unable to queue outgoing packet, queue is full! QueueSize=[124/150] NewPacketSize=[27]");
    // 124 + 2 + 24 = 150, so the comparison refuses only what goes past the limit.
    EXPECT_EQ(Connection->QueueOutgoingPacket(1, 0, Bytes(2)), TAV_Success) << "exactly at the limit fits";
}

TEST_F(RtcSocketConnectionTest, RouteIdsGoBackToTheirPeer)
{
    TArray<TSharedPointer<FRtcSocketConnection>> Connections;
    for (int32 Index = 0; Index < FRtcRouteIdPool::Capacity; ++Index)
    {
        const TOptionalValue<uint8> Id = Peer->RoutePool.Take();
        ASSERT_TRUE(Id.IsSet());
        EXPECT_EQ(Id.GetValue(), uint8(Index));
        Connections.Add(Make(uint32(Index) + 1));
        Connections.Last()->SetLocalRouteId(Id.GetValue());
        // Remote ids start at 200 to keep them apart from the local ids 0 to 31. A mix-up of the
        // two on release would then show in the map or the pool.
        Connections.Last()->SetRemoteRouteId(uint8(200 + Index));
        Peer->RouteSessions.Add(200 + Index, Connections.Last()->SessionGuid);
        EXPECT_TRUE(Connections.Last()->IsFullyAccepted());
    }
    EXPECT_FALSE(Peer->RoutePool.Take().IsSet()) << "the 33rd";

    // A remote route id since mapped to another session stays mapped.
    Peer->RouteSessions.Add(205, Connections[0]->SessionGuid);
    // Removal shifts the later entries down, so index 6 then holds the record with ids 7 and 207.
    // Entry 205 now names session 1 instead of the dying record's session 6, so the release must
    // compare sessions before it erases.
    Connections.RemoveAt(5);
    Connections.RemoveAt(6); // route 7
    EXPECT_EQ(Peer->RouteSessions.Find(205) ? Peer->RouteSessions.Find(205)->Words[0] : 0u, 1u);
    EXPECT_EQ(Peer->RouteSessions.Find(207), nullptr);
    EXPECT_EQ(Peer->RoutePool.NumInUse(), 30);
    EXPECT_EQ(Peer->RoutePool.Take().GetValue(), 5) << "freed ids first, oldest first";
    EXPECT_EQ(Peer->RoutePool.Take().GetValue(), 7);
    EXPECT_FALSE(Peer->RoutePool.Take().IsSet());

    // An id listed twice leaves both places and is free once.
    FRtcRouteIdPool Pool;
    // Fills the list directly, because Take would not hand out the same id twice.
    Pool.InUse.Add(9);
    Pool.InUse.Add(3);
    Pool.InUse.Add(9);
    Pool.GiveBack(9);
    EXPECT_EQ(Pool.NumInUse(), 1);
    EXPECT_EQ(Pool.InUse[0], 3);
    EXPECT_EQ(Pool.NumFree(), 1);
    Pool.GiveBack(9);
    EXPECT_EQ(Pool.NumFree(), 1) << "not in use: not given back again";
}

TEST_F(RtcSocketConnectionTest, AcceptanceNeedsBothTheFlagAndTheId)
{
    const TSharedPointer<FRtcSocketConnection> Connection = Make(1);
    EXPECT_FALSE(Connection->LastActivitySeconds.IsSet());
    EXPECT_EQ(Connection->ConnectionTimeoutSeconds, 45);
    Connection->SetRemoteRouteId(4);
    EXPECT_TRUE(Connection->IsAcceptedRemotely());
    EXPECT_FALSE(Connection->IsFullyAccepted());
    // Setting the remote id also stamps the activity time, which a new record leaves unset.
    EXPECT_TRUE(Connection->LastActivitySeconds.IsSet());
    Connection->SetLocalRouteId(0);
    EXPECT_TRUE(Connection->IsFullyAccepted()) << "route id 0 is a route id";
    // Only the id is cleared while the accepted flag stays, which is enough to end local
    // acceptance.
    Connection->LocalRouteId.Reset();
    EXPECT_FALSE(Connection->IsAcceptedLocally());
}
} // namespace
