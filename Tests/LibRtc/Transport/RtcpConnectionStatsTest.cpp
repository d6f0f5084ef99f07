/// \file A conference connection's statistics request: through the client's signalling thread, and on a real call
/// with node-datachannel.
#include "LibRtc/Transport/RtcpConnectionStats.h"
#include "RtcpClientTesting.h"
#include "StatsCallTesting.h"
#include "Tests/Support/MediaAddress.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

namespace LibRtc
{
using TavTest::FStatsWait;

// The cases run in this order on one client because the last one shuts it down: a live client with
// no peer, a request bound to no connection, then a client that is gone.
TEST(RtcpConnectionStats, TheRequestRunsOnTheSignallingThreadWhileTheClientLives)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    TSharedPointer<FRtcpClient> Client = TavTest::StartRtcpClient();
    ASSERT_TRUE(Client);
    const TSharedPointer<FRtcpConnection> Connection = MakeShared<FRtcpConnection>();
    // The posting function installed here stays in place for the whole test, so the GetStats call
    // at the end goes through the same one after the client has been shut down and released.
    Connection->SetStatsSourceForTesting(nullptr, MakeRtcpPostStatsRequest(Client, Connection));
    {
        // No peer connection: an empty report.
        FStatsWait Waiting;
        Connection->GetStats(Waiting.Completion(*Client));
        ASSERT_TRUE(Waiting.Wait());
        EXPECT_TRUE(Waiting.bOnSignaling);
        EXPECT_FALSE(Waiting.Report);
    }
    {
        // The connection gone before the task runs: empty too.
        FStatsWait Waiting;
        // The null connection is bound into the request itself. The posted callable therefore gets
        // null as its argument, and GetStatsOnAsync must still run the completion, with no report.
        FRtcpConnection::FPostStatsRequest Orphan = MakeRtcpPostStatsRequest(Client, TSharedPointer<FRtcpConnection>());
        // The callable captures this local by reference and moves from it when it runs on the
        // other thread, so the wait has to come before the block ends.
        FRtcpStatsCompletion Completion = Waiting.Completion(*Client);
        Orphan([&Completion](const TSharedPointer<FRtcpConnection>& Gone) mutable
               { FRtcpConnection::GetStatsOnAsync(Gone, std::move(Completion)); });
        ASSERT_TRUE(Waiting.Wait());
        EXPECT_FALSE(Waiting.Report);
    }
    // The client gone: the completion is destroyed unrun.
    ASSERT_TRUE(Client->Uninitialize());
    Client = nullptr;
    // After the move below, the completion holds the sole strong reference. Watch can then tell a
    // destroyed completion from one that is still kept in some queue.
    TSharedPointer<int32> Alive = MakeShared<int32>(0);
    const TWeakPointer<int32> Watch = Alive;
    bool bCalled = false;
    Connection->GetStats([Held = std::move(Alive), &bCalled](const TSharedPointer<IRtcpStatsReport>&)
                         { bCalled = true; });
    // Nothing is waited for here: both checks require the completion to be gone, uncalled, by the
    // time GetStats returns.
    EXPECT_FALSE(bCalled);
    EXPECT_FALSE(Watch.Pin());
}

TEST(RtcpConnectionStats, ReportsWhatCrossedTheWire)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    const TSharedPointer<FRtcpClient> Client = TavTest::StartRtcpClient();
    ASSERT_TRUE(Client);
    {
        TavTest::FStatsCall Call(*Client);
        // The two arguments match the totals checked below: 3 messages sent by our side and 2
        // received from the far one.
        ASSERT_TRUE(Call.Start(3, 2));
        const TSharedPointer<FRtcpConnection> Connection = MakeShared<FRtcpConnection>();
        // The connection did not negotiate this call. It is handed the call's peer as its source,
        // so GetStats reads a live transport without the offer/answer steps.
        Connection->SetStatsSourceForTesting(Call.Ours->Connection, MakeRtcpPostStatsRequest(Client, Connection));
        FStatsWait Waiting;
        Connection->GetStats(Waiting.Completion(*Client));
        ASSERT_TRUE(Waiting.Wait());
        EXPECT_TRUE(Waiting.bOnSignaling);
        ASSERT_TRUE(Waiting.Report);
        const TSharedPointer<IRtcpStatsReport> Report = Waiting.Report;

        const FRtcpDataChannelStats Totals = Report->GetDataChannelStats();
        EXPECT_EQ(Totals.MessagesSent, 3u);
        EXPECT_EQ(Totals.MessagesReceived, 2u);
        // A data-only call sends no RTCP: no round trip is known.
        EXPECT_EQ(Totals.RoundTripTime, 0.0);
        const FRtcpCandidateInfo Local = Report->GetLocalCandidateInfo();
        EXPECT_EQ(std::u16string(*Local.Protocol), u"udp");
        EXPECT_EQ(std::u16string(*Local.CandidateType), u"host");
        EXPECT_EQ(std::u16string(*Local.NetworkType), u"unknown");
        EXPECT_TRUE(Local.RelayProtocol.IsEmpty());
        EXPECT_EQ(Report->GetStreamStats().Num(), 0);

        // The JSON text names the pair the transport selected, between loopback candidates.
        rapidjson::Document Json;
        const std::string Text = ToUtf8(Report->ToJson());
        ASSERT_FALSE(Json.Parse(Text.c_str()).HasParseError()) << Text;
        ASSERT_TRUE(Json.IsArray());
        std::string SelectedPair;
        // The map points into Json's own values, so Json must stay unchanged while the map is in
        // use. Indexing everything first means the order of the objects in the array does not
        // matter.
        std::map<std::string, const rapidjson::Value*> ById;
        for (const rapidjson::Value& Object : Json.GetArray())
        {
            ById[Object["id"].GetString()] = &Object;
            if (std::string(Object["type"].GetString()) == "transport")
                SelectedPair = Object["selectedCandidatePairId"].GetString();
        }
        // Each id is checked before it is looked up, because operator[] would insert a null
        // pointer for a missing id and the dereference would crash.
        ASSERT_EQ(ById.count(SelectedPair), 1u);
        const rapidjson::Value& Pair = *ById[SelectedPair];
        ASSERT_EQ(ById.count(Pair["localCandidateId"].GetString()), 1u);
        ASSERT_EQ(ById.count(Pair["remoteCandidateId"].GetString()), 1u);
        const rapidjson::Value& LocalCandidate = *ById[Pair["localCandidateId"].GetString()];
        const rapidjson::Value& RemoteCandidate = *ById[Pair["remoteCandidateId"].GetString()];
        EXPECT_EQ(std::string(LocalCandidate["ip"].GetString()), TavTest::MediaAddress());
        EXPECT_EQ(std::string(RemoteCandidate["type"].GetString()), "remote-candidate");
        // The far end is a foreign peer, which offers its loopback address too.
        const std::string RemoteAddress = RemoteCandidate["ip"].GetString();
        EXPECT_TRUE(RemoteAddress == TavTest::MediaAddress() || RemoteAddress == "127.0.0.1") << RemoteAddress;
        // This is a lower bound, not an exact figure: 3 messages at 40 bytes each make 120, and
        // the pair must have sent more.
        EXPECT_GT(Pair["bytesSent"].GetUint64(), 3u * 40u);
        // What we counted as sent, the far side counted as received.
        EXPECT_EQ(Call.NodeReceived(3), 3);
        // Drops the connection's hold on the call's peer and on the posting function. The block
        // then ends before Uninitialize, so the call and its report are gone when the client shuts
        // down.
        Connection->SetStatsSourceForTesting(nullptr, FRtcpPostStatsRequest());
    }
    ASSERT_TRUE(Client->Uninitialize());
}
} // namespace LibRtc
