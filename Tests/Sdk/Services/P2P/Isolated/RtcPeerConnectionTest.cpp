/// \file Peer connections between two players' P2P components over the real WebRTC layer: the proxy's refusals,
/// its create and destroy orders and posting without a signalling thread, the channels' framing, drain and charge,
/// the offer, answer and candidate exchange handed between the two connections, ICE event orders, time limits,
/// restarts and the loopback connection.
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include "LibRtc/WebRtcFacade.h"
#include "Net/Sockets/SocketLayer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ScopeEvents.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "Tests/LibRtc/WebRtc/RtcTurnServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using namespace LibRtc;
using TavTest::Narrow;
using TavTest::Wide;

namespace
{
// Scopes the drain opens, counted by name.
std::mutex GScopeLock;
// Filled by the begin hook from whichever thread opens a scope, so each access takes GScopeLock.
// The list is not emptied between tests, which means a test has to compare a count taken before
// its work with one taken after.
std::vector<std::string> GScopes;
void OnBeginScope(const char* Name)
{
    std::lock_guard<std::mutex> Guard(GScopeLock);
    GScopes.emplace_back(Name);
}
// The hooks are installed as a pair, so the end half is present but empty. CountScopes therefore
// tells how many scopes were opened, not how many have closed.
void OnEndScope(const char*) {}
int32 CountScopes(const std::string& Name)
{
    // Held through the whole loop, since a push from a draining thread could reallocate the vector
    // while it is being walked.
    std::lock_guard<std::mutex> Guard(GScopeLock);
    int32 Count = 0;
    for (const std::string& Scope : GScopes)
        Count += Scope == Name ? 1 : 0;
    return Count;
}

// Has to equal the name passed to the begin hook character for character, because CountScopes
// compares whole strings and would otherwise report zero.
const std::string MaxBatchScope =
    "Vell::Tarnwick::FRtcPeerConnectionAsyncProxy::ProcessPendingOutgoingPackets::ProcessPacketQueue::MaxBatchHit";

// Matches a fragment anywhere in a line, so a caller can leave out parts that vary, such as user
// ids, or look for a middle section like "NewState=[Connected]".
bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Text)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line.find(Text) != std::u16string::npos)
            return true;
    }
    return false;
}

// One player: a platform, its P2P component, a product user and the peer it keeps for the other player.
struct FSide
{
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    TSharedPointer<FP2PClient> P2P;
    FProductUserId User;
    TSharedPointer<FRtcPeer> Peer;
    // Packets that Pump has popped but Received has not yet handed out. They stay here between
    // ticks, so a wait such as "Pump(Side) >= 3" is met even when the three packets arrive in
    // different ticks.
    std::vector<FP2PIncomingPacket> Got;
    // What the connection object told the peer, through the peer's event tap.
    TArray<FRtcPeer::FEvent> Events;
    void Watch()
    {
        // The tap holds the address of this FSide, so the object must stay in place while the peer
        // lives; the fixture's array gives it a fixed one. It is set on the peer, so a newly made
        // peer needs Watch again.
        Peer->EventTap = [this](const FRtcPeer::FEvent& Event) { Events.Add(Event); };
    }
    // An unchecked downcast that needs a peer with a connection to another player. The test of the
    // connection to oneself works through FRtcPeerConnectionInterface instead.
    FRtcPeerConnection* Connection() const { return static_cast<FRtcPeerConnection*>(Peer->Connection.Get()); }
};

// One signalling message in transit. To is the index in Sides of the side that receives it, and
// Data is the text exactly as the sending connection produced it.
struct FRelayed
{
    int32 To;
    EP2PSignalMessage Type;
    FWideString Data;
};

// Runs two players in one process without a messaging backend. Each side's SignalSender puts
// messages into Relay, and TickBoth hands them to the other side's peer handlers and then ticks
// both platforms and connections. The test body plays the game thread, while WebRTC works on its
// own threads, so tests wait with TickUntil and touch a proxy's inner state through OnSignaling or
// behind a closed FSignalingGate.
class RtcPeerConnectionTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        // The registry belongs to the process, so one that is already there is reused and creation
        // is tried only when there is none.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        TavTest::FTestBackend::Get();
        FScopeEventHooks::InstallScopeHooks(TGameFunction(&OnBeginScope), TGameFunction(&OnEndScope));
        FSocketLayer::Get();
        Turn = new RtcTest::FTurnServer();
        // A server that does not start leaves Turn null rather than ending the suite. SetUp then
        // configures a placeholder address, and the test that needs a relay asserts Turn itself.
        if (!Turn->Start())
        {
            delete Turn;
            Turn = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        FScopeEventHooks::Remove();
        delete Turn;
        Turn = nullptr;
    }
    // coturn on loopback: the players' relay server (its credentials given by the test).
    static RtcTest::FTurnServer* Turn;

    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // Written before MakeSide is called, so the allow list and the ICE server are in place
        // when the platforms initialise.
        Config.Add(*Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[P2PClient]\nNetworkAddressAllowList=127.0.0.1\n"
                         "IceServers=" +
                         (Turn ? Turn->Url() : std::string("turn:127.0.0.1:9")) + "\n"));
        FWebRtcFacade::InstallThreadObserver();
        // The previous level is kept because the log category outlives the test. Many checks below
        // look for P2P lines by text, so the level is raised to Verbose for the length of the test
        // and put back in TearDown.
        PreviousVerbosity = LogTAVP2P.GetVerbosity();
        LogTAVP2P.SetVerbosity(EVerbosity::Verbose);
        // The two names also settle the roles: with these ids Sides[1] is the connection owner,
        // which makes the offer, and Sides[0] answers. Several tests index the sides on that
        // basis, so changing a name can swap the roles.
        MakeSide(Sides[0], u"p2p72-player-one");
        MakeSide(Sides[1], u"p2p72-player-two");
    }
    void TearDown() override
    {
        for (FSide& Side : Sides)
        {
            // Connections go first: each waits for its proxy to let go of the WebRTC connection.
            Side.Peer.Reset();
            // The fixture gives up its own reference to the component before the platform shuts
            // down, so it does not keep the component alive past Shutdown.
            Side.P2P.Reset();
            // The check lets teardown finish after a set-up that stopped before this platform was
            // made.
            if (Side.Platform)
                Side.Platform->Shutdown();
            Side.Platform.Reset();
        }
        LogTAVP2P.SetVerbosity(PreviousVerbosity);
        FWebRtcFacade::RemoveThreadObserver();
        FProcessLogTest::TearDown();
    }

    void MakeSide(FSide& Side, const char16_t* Name)
    {
        Side.Platform = MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{}, std::nullopt);
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Side.Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // The state is set by hand, so the tests do not depend on a product configuration being
        // fetched.
        if (const auto Config = Side.Platform->GetComponent<FSDKConfigClient>())
            Config->SetStateForTesting(ESDKConfigState::ProductLoaded);
        // Going online matters to the proxy tests: while the platform is offline the P2P client
        // has no signalling thread, which OperationsWithoutSignalingThreadFailLater uses on
        // purpose.
        Side.Platform->SetNetworkStatus(TAV_NS_Online);
        ASSERT_NE(Side.Platform->GetP2PInterface(), nullptr);
        Side.P2P = Side.Platform->GetComponent<FP2PClient>();
        ASSERT_TRUE(Side.P2P);
        Side.User = FProductUserId::FromString(Name);
    }

    // Each side's peer for the other, its messages relayed to the other's Incoming operations on a later tick.
    void MakePeers(uint32 ApiVersion = 4)
    {
        // 1 - Index names the opposite side: 0 gives 1 and 1 gives 0. Both peers exist when the
        // loop ends, so a message relayed by a later tick finds its target.
        for (int32 Index = 0; Index < 2; ++Index)
        {
            FSide& Side = Sides[Index];
            Side.Peer = MakeShared<FRtcPeer>(Side.P2P, Side.Platform, Side.User, Sides[1 - Index].User);
            // The tap goes on before the connection is made, so an event raised from the first
            // moment on is recorded.
            Side.Watch();
            Side.Peer->MakeConnection();
            // Messages are queued rather than handed straight to the other peer, which keeps one
            // side's handler from running inside the other side's call. Relay is emptied as ticks
            // deliver it, while Log keeps the whole history for tests that count messages.
            // Returning true reports the message as sent.
            Side.Peer->SignalSender = [this, Index](int32 Type, const FWideString& Data)
            {
                Relay.push_back(FRelayed{1 - Index, EP2PSignalMessage(Type), Data});
                Log.push_back(Relay.back());
                return true;
            };
            // Version 4 is what allows a signalling restart; RestartNeedsVersionFourOnBothSides
            // lowers it to 3 to see the refusals.
            Side.Connection()->SetRemoteApiVersion(ApiVersion);
            // These are the route ids the tests send with: 1 to 3 for one packet per reliability,
            // and 9 for the packets queued before the channels open. A test that sends under a new
            // id has to add it here.
            AcceptRoutes(Side, {1, 2, 3, 9});
        }
    }
    void Deliver(const FRelayed& Message)
    {
        // The peer's handlers, as signalling dispatches them.
        FRtcPeer& Target = *Sides[Message.To].Peer;
        // Each message goes in under the fixed guid that AcceptRoutes and Connect also use, so it
        // belongs to the session the target knows. Types outside the four negotiation messages are
        // dropped.
        switch (Message.Type)
        {
        case EP2PSignalMessage::ConnectionOffer:
            Target.HandleConnectionOffer(Guid(), Message.Data);
            break;
        case EP2PSignalMessage::ConnectionAnswer:
            Target.HandleConnectionAnswer(Guid(), Message.Data);
            break;
        case EP2PSignalMessage::ConnectionCandidateAddresses:
            Target.HandleConnectionCandidate(Guid(), Message.Data);
            break;
        case EP2PSignalMessage::ConnectionRenegotiate:
            Target.HandleConnectionRenegotiate(Guid(), Message.Data);
            break;
        default:
            break;
        }
    }
    void TickBoth()
    {
        std::deque<FRelayed> Now;
        // The queue is taken in one piece before anything is delivered. An offer handled below may
        // push an answer into Relay at once; with the swap the answer waits for the next tick, and
        // the loop does not walk a deque that is growing.
        Now.swap(Relay);
        for (const FRelayed& Message : Now)
        {
            // A held message is set aside, not delayed: clearing HoldType does not bring it back,
            // and the test has to pass the contents of Held to Deliver itself.
            if (HoldType.has_value() && Message.Type == *HoldType)
                Held.push_back(Message);
            else
                Deliver(Message);
        }
        for (FSide& Side : Sides)
        {
            // The platform is ticked even when a side has no peer. The bare proxy tests rely on
            // this, as it is how their completions reach the game thread.
            Side.Platform->Tick();
            if (Side.Peer && Side.Peer->Connection)
                Side.Peer->Connection->Tick();
        }
    }
    // Pumps both sides until Done holds or the time is up. Done is asked before each tick and once
    // more for the return value, so on success it runs at least twice and has to stay true the
    // second time. That is why Pump accumulates its count, and why conditions that search the
    // taken log lines latch a bool.
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            TickBoth();
            // The pause gives the WebRTC threads time to work between ticks, as the exchange moves
            // on there and not only in the ticks.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    // Ticks a fixed number of times without a condition, for checks that something stays as it is.
    // The default of 20 ticks with 5 ms pauses lasts at least 100 ms.
    void Settle(int32 Ticks = 20)
    {
        for (int32 Step = 0; Step < Ticks; ++Step)
        {
            TickBoth();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Both sides use this same value, so their connections, sockets and relayed messages refer to
    // one session. The words only have to be fixed and not all zero.
    static FP2PSessionGuid Guid()
    {
        FP2PSessionGuid Made;
        Made.Words[0] = 0x72;
        Made.Words[3] = 0x2026;
        return Made;
    }
    void Connect()
    {
        // Giving the connection a session guid is what starts it; there is no StartConnection call
        // here. The owner then creates its offer, while the other side waits for one.
        for (FSide& Side : Sides)
            Side.Connection()->SetSessionGuid(Guid());
        ASSERT_TRUE(
            TickUntil([&] { return Sides[0].Connection()->IsConnected() && Sides[1].Connection()->IsConnected(); }))
            << Narrow(Sides[0].Connection()->Describe()) << "\n"
            << Narrow(Sides[1].Connection()->Describe());
    }
    // Counts since Events was last emptied, so a test that reuses a side over several cases has to
    // clear the list between them.
    int32 CountEvents(const FSide& Side, FRtcPeer::FEvent::EKind Kind) const
    {
        int32 Count = 0;
        for (const FRtcPeer::FEvent& Event : Side.Events)
            Count += Event.Kind == Kind ? 1 : 0;
        return Count;
    }
    // The side's peer takes packets of these remote route ids for one accepted socket, so that received packets
    // travel the real path into the local user's channel queues.
    void AcceptRoutes(FSide& Side, std::initializer_list<uint8> Routes)
    {
        // Does by hand what an accepted invitation would leave behind. The peer is entered in the
        // local player's state, one socket connection is stored under the session guid, and the
        // route ids are mapped to that guid. A received packet carries only a route id, so this
        // mapping is what leads it to the socket.
        const TSharedPointer<FP2PLocalPlayerState> State = Side.P2P->GetOrCreateLocalPlayerState(Side.User);
        State->Peers.Add(Side.Peer->RemoteUserId.Handle, Side.Peer);
        const TAV_P2P_SocketId Socket = MakeSocketId(u"Game");
        const auto Connection = MakeShared<FRtcSocketConnection>(Side.Peer, Socket, Guid());
        Connection->SetLocalRouteId(0);
        // The connection itself holds one remote route id, the first of the list, so the list must
        // not be empty. The other ids reach the same session through RouteSessions alone.
        Connection->SetRemoteRouteId(*Routes.begin());
        Side.Peer->SessionConnections.Add(Guid(), Connection);
        Side.Peer->SocketSessions.Add(Socket, Guid());
        for (uint8 Route : Routes)
            Side.Peer->RouteSessions.Add(int32(Route), Guid());
    }
    // Moves what arrived into the channel queues and takes it all, in receive order.
    size_t Pump(FSide& Side)
    {
        const TSharedPointer<FP2PLocalPlayerState> State = Side.P2P->GetOrCreateLocalPlayerState(Side.User);
        // The argument is 4294967295, the largest value it can hold, so a pump is not cut short by
        // a small limit.
        State->ProcessAsyncPackets(~uint32(0));
        TOptionalValue<uint8> Any;
        for (;;)
        {
            TOptionalValue<FP2PIncomingPacket> Packet = State->PopNextPacket(Any);
            if (!Packet.IsSet())
                break;
            Side.Got.push_back(std::move(Packet.GetValue()));
            // Cleared after each pop so that the next call starts with no channel chosen, whatever
            // the last call left in it.
            Any.Reset();
        }
        return Side.Got.size();
    }
    // Empties Got as well as returning it, so the next wait on Pump counts new packets only. With
    // three early packets left in place, a later "Pump(To) >= 3" would be met before anything new
    // had arrived.
    std::vector<FP2PIncomingPacket> Received(FSide& Side)
    {
        Pump(Side);
        std::vector<FP2PIncomingPacket> Out;
        Out.swap(Side.Got);
        return Out;
    }
    // The charge in bytes, which is 26 for each packet plus its payload: one payload byte costs 27
    // and a hundred cost 126. It is read from the P2P client's own statistics, so a bare proxy on
    // the same side is counted in it too.
    uint64 OutgoingSize(const FSide& Side) const { return Side.P2P->GetPacketQueueStats()->GetOutgoingCurrentSize(); }
    uint64 OutgoingCount(const FSide& Side) const
    {
        return Side.P2P->GetPacketQueueStats()->GetOutgoingCurrentPackets();
    }
    // Runs Task on the proxy's signalling thread and waits for it.
    void OnSignaling(FRtcPeerConnectionAsyncProxy& Proxy, std::function<void(FRtcPeerConnectionAsyncProxy&)> Task)
    {
        // The posted task refers to bDone and Task on this stack frame, so the method must not
        // return before the task has run. The flag is atomic because another thread sets it. No
        // tick happens during the wait, so what the task causes on the game thread shows only in
        // later ticks.
        std::atomic<bool> bDone{false};
        ASSERT_TRUE(Proxy.RunOnSignalingThreadForTesting(
            [&](FRtcPeerConnectionAsyncProxy& Self)
            {
                Task(Self);
                bDone = true;
            }));
        while (!bDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Lines are taken, not copied: a line returned once is gone from the next call. Tests that
    // look for several lines therefore keep one result and search it, and tests that poll remember
    // what they have seen.
    std::vector<std::u16string> P2PLines() { return TakeCategoryTexts("LogTAVP2P"); }
    int32 CountAnalytics(const FSide& Side, const char16_t* Name) const
    {
        int32 Count = 0;
        for (const FRecordedAnalyticsEvent& Event :
             Side.Platform->GetComponent<FAnalyticsClient>()->GetRecordedEvents())
            Count += Event.Name == FWideString(Name) ? 1 : 0;
        return Count;
    }
    // Uses up the captured lines, so it belongs in failure messages, where the streamed text is
    // evaluated only once the assertion has failed.
    std::string DumpLines()
    {
        std::string Out;
        for (const std::u16string& Line : P2PLines())
            Out += Narrow(FWideString(Line.c_str())) + "\n";
        return Out;
    }

    // Declared ahead of Sides, so it is destroyed after them and the settings outlast the
    // platforms.
    TavTest::FTestConfigStore Config{u"RtcPeerConnectionTest.ini"};
    FSide Sides[2];
    std::deque<FRelayed> Relay;
    std::vector<FRelayed> Log;
    // While this holds a type, TickBoth puts messages of that type into Held instead of delivering
    // them. Unset means nothing is held.
    std::optional<EP2PSignalMessage> HoldType;
    std::vector<FRelayed> Held;
    uint8 PreviousVerbosity = 0;
};

// A proxy of its own on one side, outside any connection, with its completions recorded.
struct FBareProxy
{
    TSharedPointer<FRtcPeerConnectionAsyncProxy> Proxy;
    // Order and Results run in parallel: entry i of one belongs to entry i of the other. A
    // completion that is recorded by hand has to push to both, or ResultsByName would pair the
    // wrong values.
    std::vector<std::string> Order;
    std::vector<TAV_EResult> Results;

    explicit FBareProxy(const FSide& Side)
    {
        // The remote name belongs to neither side, so no peer answers this proxy. The packet
        // budget, however, is the side's real one, which lets tests see charges being taken and
        // returned.
        Proxy = MakeShared<FRtcPeerConnectionAsyncProxy>(Side.Platform, Side.P2P, Side.User,
                                                         FProductUserId::FromString(u"p2p72-remote"),
                                                         Side.P2P->GetPacketQueueStats());
    }
    std::map<std::string, TAV_EResult> ResultsByName() const
    {
        std::map<std::string, TAV_EResult> Out;
        // A name recorded twice keeps its last result, so names must be distinct within one check.
        // ProxyCreateTwiceAndDestroyDuringCreate clears both lists before it uses "create" again.
        for (size_t Index = 0; Index < Order.size(); ++Index)
            Out[Order[Index]] = Results[Index];
        return Out;
    }
    size_t IndexOf(const std::string& Name) const
    {
        // A name that was not recorded gives Order.size(), one past the last entry. Comparisons of
        // order therefore mean something only after the test has checked that both completions
        // came.
        return size_t(std::find(Order.begin(), Order.end(), Name) - Order.begin());
    }
    FRtcPeerConnectionAsyncProxy::FResultDone Record(const std::string& Name)
    {
        // Name is copied into the closure because the completion runs long after Record has
        // returned. The captured this means the FBareProxy must still be in place when its
        // completions arrive.
        return [this, Name](TAV_EResult Result)
        {
            Order.push_back(Name);
            Results.push_back(Result);
        };
    }
};
} // namespace

RtcTest::FTurnServer* RtcPeerConnectionTest::Turn = nullptr;

TEST_F(RtcPeerConnectionTest, RtcErrorsMapToResults)
{
    // The mapping is many to one: both unsupported kinds become NotImplemented, and InvalidRange
    // and ResourceExhausted both become LimitExceeded. The WebRTC error type cannot be recovered
    // from a result.
    const std::pair<ERtcErrorType, TAV_EResult> Cases[] = {
        {ERtcErrorType::None, TAV_Success},
        {ERtcErrorType::UnsupportedOperation, TAV_NotImplemented},
        {ERtcErrorType::UnsupportedParameter, TAV_NotImplemented},
        {ERtcErrorType::InvalidParameter, TAV_InvalidParameters},
        {ERtcErrorType::SyntaxError, TAV_InvalidParameters},
        {ERtcErrorType::InvalidRange, TAV_LimitExceeded},
        {ERtcErrorType::ResourceExhausted, TAV_LimitExceeded},
        {ERtcErrorType::InvalidState, TAV_InvalidState},
        {ERtcErrorType::InvalidModification, TAV_InvalidRequest},
        {ERtcErrorType::NetworkError, TAV_NoConnection},
        {ERtcErrorType::InternalError, TAV_UnexpectedError},
        {ERtcErrorType::OperationErrorWithData, TAV_UnexpectedError},
    };
    for (const auto& [Type, Result] : Cases)
        EXPECT_EQ(RtcErrorToResult(Type), Result) << RtcErrorTypeName(Type);
    // Letter case is ignored, and the number returned is the description type: 0 for an offer, 1
    // for a provisional answer and 2 for an answer.
    EXPECT_EQ(ParseSdpType(u"OFFER"), 0);
    EXPECT_EQ(ParseSdpType(u"PrAnswer"), 1);
    EXPECT_EQ(ParseSdpType(u"answer"), 2);
    // A rollback is a description type in WebRTC, but it is not accepted from a peer.
    // BadMessagesCloseWithInvalidMessage sends one to see it refused.
    EXPECT_FALSE(ParseSdpType(u"rollback").IsSet());
    EXPECT_FALSE(ParseSdpType(u"").IsSet());
}

// Without a peer connection every operation refuses with its Warning, and its completion comes on a later tick.
TEST_F(RtcPeerConnectionTest, ProxyRefusesWithoutPeerConnection)
{
    // CreatePeerConnection is not called on this proxy, so each operation below meets the missing
    // connection first.
    FBareProxy Bare(Sides[0]);
    FRtcPeerConnectionAsyncProxy& Proxy = *Bare.Proxy;
    std::vector<std::pair<std::string, TAV_EResult>> Got;
    auto Description = [&](const std::string& Name)
    { return [&Got, Name](FDescriptionResult&& Result) { Got.emplace_back(Name, Result.Result); }; };
    Proxy.CreateOffer(Description("CreateOffer"));
    Proxy.CreateAnswer(Description("CreateAnswer"));
    Proxy.CreateSessionDescription(FSessionDescriptionData{u"answer", u"v=0"},
                                   [&](int32 Type, FDescriptionResult&& Result)
                                   {
                                       // The type parsed from the text, 2 for "answer", is
                                       // reported even though the description is refused.
                                       EXPECT_EQ(Type, 2);
                                       Got.emplace_back("CreateSessionDescription", Result.Result);
                                   });
    Proxy.SetLocalDescription(std::make_unique<FSessionDescription>(ESdpType::Offer),
                              [&](TAV_EResult Result) { Got.emplace_back("SetLocalDescription", Result); });
    Proxy.SetRemoteDescription(std::make_unique<FSessionDescription>(ESdpType::Answer),
                               [&](TAV_EResult Result) { Got.emplace_back("SetRemoteDescription", Result); });
    Proxy.RestartSignaling([&](TAV_EResult Result) { Got.emplace_back("RestartSignaling", Result); });
    Proxy.DestroyPeerConnection([&](TAV_EResult Result) { Got.emplace_back("DestroyPeerConnection", Result); });
    // This call and the two after it take no completion, so their refusal can be seen only in the
    // log lines checked at the end.
    Proxy.AddIncomingIceCandidate(FIceCandidateData{u"candidate:1 1 udp 1 127.0.0.1 9 typ host", u"0", 0});
    Proxy.ProcessOutgoingPacketQueue();
    Proxy.SetPeerConnectionConfiguration(FRtcConfiguration());
    // The sender charges the budget before it hands a packet over: 26 + 10 payload bytes = 36. The
    // proxy takes over that charge and has to give it back when it drops the packet, or the budget
    // would shrink for good.
    ASSERT_TRUE(Sides[0].P2P->GetPacketQueueStats()->TryAddOutgoing(36, false));
    const uint8 Payload[10] = {};
    Proxy.SendData(1, 3, 4, Payload, 10);
    // Completions wait for a tick, so a caller is not re-entered while it is still inside its own
    // request.
    EXPECT_TRUE(Got.empty()) << "never inside the call";
    // A refused operation does not count as pending, though its completion has yet to be
    // delivered.
    EXPECT_EQ(Proxy.PendingOperationCount, 0);
    EXPECT_EQ(OutgoingSize(Sides[0]), 0u) << "the dropped packet's charge is back";
    EXPECT_EQ(OutgoingCount(Sides[0]), 0u);
    // The completions come during these ticks. The comparison below is of vectors, so it also
    // fixes that they arrive in the order of the calls.
    Settle(3);
    const std::vector<std::pair<std::string, TAV_EResult>> Expected = {
        {"CreateOffer", TAV_NoChange},
        {"CreateAnswer", TAV_NoChange},
        {"CreateSessionDescription", TAV_NoChange},
        {"SetLocalDescription", TAV_NoChange},
        {"SetRemoteDescription", TAV_NoChange},
        {"RestartSignaling", TAV_NoChange},
        {"DestroyPeerConnection", TAV_NoChange},
    };
    EXPECT_EQ(Got, Expected);
    const std::vector<std::u16string> Lines = P2PLines();
    // Each refusal line goes on with the two user ids, the local one in redacted form. Adding this
    // to the searched text checks that part along with the message.
    const std::u16string Ids =
        u" LocalUserId=[" + std::u16string(*Sides[0].User.ToRedactedString()) + u"] RemoteUserId=[";
    for (const char16_t* Text :
         {u"Failed to CreateOffer, we have no PeerConnection.", u"Failed to CreateAnswer, we have no PeerConnection.",
          u"Failed to CreateSessionDescription, we have no PeerConnection.",
          u"Failed to SetLocalDescription, we have no PeerConnection.",
          u"Failed to SetRemoteDescription, we have no PeerConnection.",
          u"Failed to RestartSignaling, we have no PeerConnection.",
          u"Failed to DestroyPeerConnection, we do not have one.",
          u"Failed to AddIncomingIceCandidate, we have no PeerConnection.",
          u"Failed to ProcessOutgoingPacketQueue, we have no PeerConnection.",
          u"Failed to set new PeerConnection configuration, as we have no PeerConnection.",
          u"Failed to SendData, we have no PeerConnection."})
    {
        EXPECT_TRUE(HasLine(Lines, std::u16string(Text) + Ids)) << Narrow(FWideString(Text));
    }
}

// A second create is refused; a destroy behind a create is taken, and the two completions come in that order.
TEST_F(RtcPeerConnectionTest, ProxyCreateTwiceAndDestroyDuringCreate)
{
    FBareProxy Bare(Sides[0]);
    FRtcPeerConnectionAsyncProxy& Proxy = *Bare.Proxy;
    Proxy.CreatePeerConnection({}, Bare.Record("create"));
    // The flag goes up inside the call itself, and that is what lets the proxy refuse the second
    // create before the first has got anywhere.
    EXPECT_TRUE(Proxy.bCreateInFlight);
    EXPECT_FALSE(Proxy.IsReleased());
    Proxy.CreatePeerConnection({}, Bare.Record("second create"));
    Proxy.DestroyPeerConnection(Bare.Record("destroy"));
    Proxy.DestroyPeerConnection(Bare.Record("second destroy"));
    // The two accepted operations, the first create and the first destroy, are pending. The
    // refused ones are not counted.
    EXPECT_EQ(Proxy.PendingOperationCount, 2);
    ASSERT_TRUE(TickUntil([&] { return Bare.Order.size() == 4; }));
    // Compared by name because the refusals complete independently of the real work and may come
    // before it. The order that matters, create ahead of destroy, is checked separately.
    EXPECT_EQ(Bare.ResultsByName(), (std::map<std::string, TAV_EResult>{{"second create", TAV_TooManyRequests},
                                                                        {"second destroy", TAV_TooManyRequests},
                                                                        {"create", TAV_Success},
                                                                        {"destroy", TAV_Success}}));
    EXPECT_LT(Bare.IndexOf("create"), Bare.IndexOf("destroy")) << "the create's completion comes first";
    EXPECT_FALSE(Proxy.bHasPeerConnection);
    EXPECT_FALSE(Proxy.bDestroyInFlight);
    EXPECT_EQ(Proxy.PendingOperationCount, 0);
    EXPECT_TRUE(Proxy.IsReleased());
    const std::vector<std::u16string> Lines = P2PLines();
    EXPECT_TRUE(HasLine(
        Lines, u"Failed to CreatePeerConnection, we have a request to create a PeerConnection already in flight."));
    EXPECT_TRUE(
        HasLine(Lines, u"Failed to DestroyPeerConnection, we have a request to destroy an PeerConnection in flight."));

    // A new connection on the same proxy; with it, the destroy-in-flight and restart-in-flight refusals.
    Bare.Order.clear();
    Bare.Results.clear();
    // A destroyed connection leaves the proxy ready for a new one, so the same object is used
    // again.
    Proxy.CreatePeerConnection({}, Bare.Record("create"));
    ASSERT_TRUE(TickUntil([&] { return Bare.Order.size() == 1; }));
    ASSERT_TRUE(Proxy.bHasPeerConnection);
    // No tick runs between these calls, so each meets the flags left by those before it. The
    // existing connection refuses "create again" with InvalidState. The accepted restart refuses
    // "restart again" and "offer", but a destroy is still taken behind it. That destroy then
    // refuses "set local" with TooManyRequests, before its null description could matter.
    Proxy.CreatePeerConnection({}, Bare.Record("create again"));
    Proxy.RestartSignaling(Bare.Record("restart"));
    Proxy.RestartSignaling(Bare.Record("restart again"));
    Proxy.CreateOffer([&](FDescriptionResult&& Result)
                      { Bare.Order.push_back("offer"), Bare.Results.push_back(Result.Result); });
    Proxy.DestroyPeerConnection(Bare.Record("destroy"));
    Proxy.SetLocalDescription(nullptr, Bare.Record("set local"));
    ASSERT_TRUE(TickUntil([&] { return Bare.Order.size() == 7; }));
    EXPECT_EQ(Bare.ResultsByName(), (std::map<std::string, TAV_EResult>{{"create", TAV_Success},
                                                                        {"create again", TAV_InvalidState},
                                                                        {"restart", TAV_Success},
                                                                        {"restart again", TAV_TooManyRequests},
                                                                        {"offer", TAV_TooManyRequests},
                                                                        {"destroy", TAV_Success},
                                                                        {"set local", TAV_TooManyRequests}}));
    EXPECT_LT(Bare.IndexOf("restart"), Bare.IndexOf("destroy"));
    const std::vector<std::u16string> More = P2PLines();
    EXPECT_TRUE(HasLine(More, u"Failed to CreatePeerConnection, we already have a PeerConnection."));
    EXPECT_TRUE(HasLine(More, u"Failed to CreateOffer, we have a request to restart signaling in flight."));
    EXPECT_TRUE(
        HasLine(More, u"Failed to SetLocalDescription, we have a request to destroy our PeerConnection in flight."));
    EXPECT_FALSE(HasLine(More, u"Failed to RestartSignaling")) << "the restart-in-flight refusal has no line";
}

// Messages of 2 to 1,202 bytes are handed over with the first two bytes as route id and channel; others are
// dropped without a line.
TEST_F(RtcPeerConnectionTest, ReceivedMessagesAreFramedByTheirFirstTwoBytes)
{
    const FProductUserId Remote = FProductUserId::FromString(u"p2p72-remote");
    // The sizes sit on both edges of the accepted range: 1 and 2 bytes at the lower end, 1202 and
    // 1203 at the upper. A message of 2 bytes is a header with an empty payload, and one of 1202
    // carries 1200 payload bytes.
    const struct
    {
        size_t Size;
        bool bDelivered;
    } Cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {1202, true}, {1203, false}, {65536, false}};
    std::vector<uint8> Bytes(65536);
    // Multiplying by 7 modulo 256 makes neighbouring bytes differ: byte 0 is 0 and byte 1 is 7. A
    // swap of route id and channel, or a payload shifted by one, would show.
    for (size_t Index = 0; Index < Bytes.size(); ++Index)
        Bytes[Index] = uint8(Index * 7);
    for (const auto& Case : Cases)
    {
        std::vector<FP2PReceivedPacket> Got;
        FP2PPacketHandler Handler = [&Got](FP2PReceivedPacket&& Packet) { Got.push_back(std::move(Packet)); };
        EXPECT_EQ(Vell::Tarnwick::FDataChannelObserver::DeliverMessage(Bytes.data(), Case.Size, Remote, 1, Handler),
                  Case.bDelivered)
            << Case.Size;
        ASSERT_EQ(Got.size(), Case.bDelivered ? 1u : 0u) << Case.Size;
        if (!Case.bDelivered)
            continue;
        EXPECT_EQ(Got[0].RemoteSessionRouteId, Bytes[0]);
        EXPECT_EQ(Got[0].Channel, Bytes[1]);
        EXPECT_EQ(Got[0].Reliability, 1);
        EXPECT_EQ(Got[0].RemoteUserId, Remote);
        // The two framing bytes are stripped, so a message of 3 bytes leaves a payload of 1,
        // starting at Bytes[2].
        ASSERT_EQ(size_t(Got[0].Payload.Num()), Case.Size - 2);
        EXPECT_TRUE(std::equal(Bytes.begin() + 2, Bytes.begin() + Case.Size, Got[0].Payload.GetData()));
    }
}

// The whole exchange between two players: owner and other side reach Connected with one established call each,
// and packets travel on all three channels, those queued before the channels opened included.
TEST_F(RtcPeerConnectionTest, TwoPlayersConnectAndCarryPacketsOnAllThreeChannels)
{
    MakePeers();
    FSide& Owner = Sides[1];
    FSide& Other = Sides[0];
    // The roles follow from the user ids, not from who starts first, and the message checks below
    // rest on them.
    ASSERT_TRUE(Owner.Connection()->IsConnectionOwner());
    ASSERT_FALSE(Other.Connection()->IsConnectionOwner());
    for (FSide& Side : Sides)
        Side.Connection()->SetSessionGuid(Guid());
    // The WebRTC connection is created on another thread, so directly after the start the state is
    // still Initializing.
    EXPECT_EQ(Owner.Connection()->GetState(), ERtcPeerConnectionState::Initializing);

    // Queued on the owner's proxy as soon as its connection exists, before any channel is open.
    ASSERT_TRUE(TickUntil([&] { return Owner.Connection()->GetProxy()->bHasPeerConnection; })) << DumpLines();
    FRtcPeerConnectionAsyncProxy& OwnerProxy = *Owner.Connection()->GetProxy();
    for (uint8 Index = 0; Index < 3; ++Index)
    {
        // The proxy is called directly here, so the test must make the charge that the
        // connection's own SendData would make: 26 + 1 = 27 bytes for each packet.
        ASSERT_TRUE(Owner.P2P->GetPacketQueueStats()->TryAddOutgoing(26 + 1, false));
        // The payload byte marks the channel used: 0xE0, 0xE1 and 0xE2 for reliabilities 0, 1 and
        // 2.
        const uint8 Payload[1] = {uint8(0xE0 + Index)};
        OwnerProxy.SendData(Index, 9, 40, Payload, 1);
    }

    ASSERT_TRUE(TickUntil([&] { return Owner.Connection()->IsConnected() && Other.Connection()->IsConnected(); }))
        << Narrow(Owner.Connection()->Describe()) << "\n"
        << Narrow(Other.Connection()->Describe()) << DumpLines();
    for (const FSide* Side : {&Owner, &Other})
    {
        ASSERT_EQ(Side->Events.Num(), 1);
        EXPECT_EQ(Side->Events[0].Kind, FRtcPeer::FEvent::EKind::Established);
        EXPECT_EQ(Side->Events[0].ConnectionType, P2PConnectionEventNew);
        EXPECT_EQ(Side->Events[0].NetworkType, P2PNetworkDirect);
        // Back at 0 once the offer and answer have been exchanged. IceFailedClosesByWhatCameBefore
        // waits for the value 1, which holds while the offer is out.
        EXPECT_EQ(Side->Connection()->GetSignalingState(), 0);
    }
    int32 Offers = 0, Answers = 0, Candidates = 0;
    for (const FRelayed& Message : Log)
    {
        Offers += Message.Type == EP2PSignalMessage::ConnectionOffer ? 1 : 0;
        Answers += Message.Type == EP2PSignalMessage::ConnectionAnswer ? 1 : 0;
        Candidates += Message.Type == EP2PSignalMessage::ConnectionCandidateAddresses ? 1 : 0;
        if (Message.Type == EP2PSignalMessage::ConnectionOffer)
            EXPECT_EQ(Message.To, 0) << "the owner offers";
    }
    EXPECT_EQ(Offers, 1);
    EXPECT_EQ(Answers, 1);
    for (const FSide* Side : {&Owner, &Other})
    {
        EXPECT_EQ(CountAnalytics(*Side, u"ConnectionSignalingComplete"), 1);
        EXPECT_EQ(CountAnalytics(*Side, u"ConnectionConnectingComplete"), 1);
    }
    // The number of candidates depends on the machine's network interfaces, so the test sets a
    // minimum and no exact count.
    EXPECT_GE(Candidates, 2);
    const std::vector<std::u16string> Lines = P2PLines();
    EXPECT_TRUE(HasLine(Lines, u"Starting connection, creating an offer to send to our peer. "));
    // On a loaded machine the offer can arrive before the other side starts, which then applies it from its queue.
    EXPECT_TRUE(HasLine(Lines, u"Waiting for connection offer. ") ||
                HasLine(Lines, u"Starting connection, applying queued connection offer sent by our peer. "));
    EXPECT_TRUE(HasLine(Lines, u"PeerConnection changing state. "));
    EXPECT_TRUE(HasLine(Lines, u"NewState=[Connected] ExpectedState[Connecting]"));
    EXPECT_FALSE(HasLine(Lines, u"v=0")) << "no SDP in the log";

    // The early packets arrive, then one of each reliability both ways.
    ASSERT_TRUE(TickUntil([&] { return Pump(Other) >= 3; }));
    std::vector<FP2PIncomingPacket> Early = Received(Other);
    ASSERT_EQ(Early.size(), 3u);
    std::set<int32> Marks;
    for (const FP2PIncomingPacket& Packet : Early)
    {
        EXPECT_EQ(Packet.Channel, 40);
        ASSERT_EQ(Packet.Payload.Num(), 1);
        EXPECT_EQ(Packet.RemoteUserId, Owner.User);
        Marks.insert(Packet.Payload[0]);
    }
    // A set, because the three channels are independent and their packets may arrive in any order
    // relative to each other.
    EXPECT_EQ(Marks, (std::set<int32>{0xE0, 0xE1, 0xE2})) << "one on each channel";

    for (int32 Index = 0; Index < 2; ++Index)
    {
        FSide& From = Sides[Index];
        for (uint32 Reliability = 0; Reliability < 3; ++Reliability)
        {
            TArray<uint8> Payload;
            // Byte n holds n + Reliability, so byte 0 names the channel and byte 5 must be 5 more.
            // For reliability 2 they are 2 and 7, and a mixed-up payload would break that
            // relation.
            for (int32 Byte = 0; Byte < 1170; ++Byte)
                Payload.Add(uint8(Byte + Reliability));
            // Route ids 1 to 3 are among those MakePeers accepted. The packet's channel carries
            // the sender's index, which lets the receiving loop tell whose packet it has.
            EXPECT_EQ(From.Connection()->SendData(Reliability, uint8(Reliability + 1), uint8(Index), Payload, false),
                      TAV_Success);
        }
    }
    for (int32 Index = 0; Index < 2; ++Index)
    {
        FSide& To = Sides[1 - Index];
        ASSERT_TRUE(TickUntil([&] { return Pump(To) >= 3; }));
        std::vector<FP2PIncomingPacket> Got = Received(To);
        ASSERT_EQ(Got.size(), 3u);
        std::set<int32> Kinds;
        for (const FP2PIncomingPacket& Packet : Got)
        {
            EXPECT_EQ(Packet.Channel, Index);
            ASSERT_EQ(Packet.Payload.Num(), 1170);
            Kinds.insert(Packet.Payload[0]);
            EXPECT_EQ(Packet.Payload[5], uint8(5 + Packet.Payload[0]));
        }
        EXPECT_EQ(Kinds, (std::set<int32>{0, 1, 2}));
    }
    // Waited for rather than checked at once, since the charge is given back on the sending side
    // independently of when the other side takes the packets.
    ASSERT_TRUE(TickUntil([&] { return OutgoingSize(Owner) == 0 && OutgoingSize(Other) == 0; }));
    EXPECT_EQ(OutgoingCount(Owner), 0u);

    // The owner closing: both established calls stay single, the closed call carries the reason.
    Owner.Connection()->Close(P2PCloseClosedLocally, true);
    // The connection counts as closed as soon as Close returns, but the Disconnected state comes
    // in a later tick, after the proxy has let go of its WebRTC connection.
    EXPECT_TRUE(Owner.Connection()->IsClosed());
    ASSERT_TRUE(TickUntil([&] { return Owner.Connection()->GetState() == ERtcPeerConnectionState::Disconnected; }));
    ASSERT_EQ(Owner.Events.Num(), 2);
    EXPECT_EQ(Owner.Events[1].Kind, FRtcPeer::FEvent::EKind::Closed);
    EXPECT_EQ(Owner.Events[1].Reason, P2PCloseClosedLocally);
    EXPECT_TRUE(Owner.Connection()->GetProxy()->IsReleased());
    Owner.Connection()->Close(P2PCloseClosedLocally, true);
    EXPECT_EQ(Owner.Events.Num(), 2) << "closing a closed connection raises nothing";
}

namespace
{
// Holds the proxy's signalling thread until Release, so that what the game thread queues meanwhile is drained in
// known passes.
struct FSignalingGate
{
    // The two flags run in opposite directions: the signalling thread sets bHeld to say it has
    // stopped, and the game thread sets bOpen to let it go on. The posted task uses both, so the
    // gate has to outlive it, and a Hold without a Release would leave that thread waiting.
    std::atomic<bool> bOpen{false};
    std::atomic<bool> bHeld{false};
    void Hold(FRtcPeerConnectionAsyncProxy& Proxy)
    {
        ASSERT_TRUE(Proxy.RunOnSignalingThreadForTesting(
            [this](FRtcPeerConnectionAsyncProxy&)
            {
                bHeld = true;
                while (!bOpen)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }));
        // Returning before the thread has stopped would let a drain slip in between, and the first
        // packets could leave in a pass of their own.
        while (!bHeld)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Release() { bOpen = true; }
};
} // namespace

// 81 packets queued at once leave in a pass of 80, with the batch scope, and a second pass of one, in order.
TEST_F(RtcPeerConnectionTest, DrainSendsEightyPerPassAndFreesTheCharge)
{
    MakePeers();
    Connect();
    FSide& From = Sides[0];
    FRtcPeerConnectionAsyncProxy& Proxy = *From.Connection()->GetProxy();
    // Earlier tests in the suite may have opened this scope already, so only the difference is
    // checked later.
    const int32 BatchesBefore = CountScopes(MaxBatchScope);
    FSignalingGate Gate;
    Gate.Hold(Proxy);
    for (int32 Index = 0; Index < 81; ++Index)
    {
        TArray<uint8> Payload;
        Payload.Add(uint8(Index));
        ASSERT_EQ(From.Connection()->SendData(P2PReliabilityReliableOrdered, 1, 2, Payload, false), TAV_Success);
    }
    EXPECT_EQ(OutgoingCount(From), 81u);
    // 26 bytes plus one payload byte for each packet: 81 * 27 = 2187. Nothing is released while
    // the gate is closed.
    EXPECT_EQ(OutgoingSize(From), 81u * 27u);
    Gate.Release();
    ASSERT_TRUE(TickUntil([&] { return Pump(Sides[1]) >= 81; }));
    const std::vector<FP2PIncomingPacket> Got = Received(Sides[1]);
    ASSERT_EQ(Got.size(), 81u);
    // The exact order can be demanded because the packets went out on the reliable ordered
    // channel.
    for (int32 Index = 0; Index < 81; ++Index)
        EXPECT_EQ(Got[Index].Payload[0], uint8(Index));
    // The first pass stops at its limit of 80 and opens the scope. The second sends the one packet
    // left and does not reach the limit, so the count rises by one and not by two.
    EXPECT_EQ(CountScopes(MaxBatchScope) - BatchesBefore, 1);
    EXPECT_EQ(OutgoingCount(From), 0u);
    EXPECT_EQ(OutgoingSize(From), 0u);
}

// With 16 MiB buffered, the unreliable channel drops its head packet (its charge comes back) and ends the pass;
// the reliable one keeps its packet until room comes back.
TEST_F(RtcPeerConnectionTest, FullChannelDropsUnreliableAndHoldsReliable)
{
    MakePeers();
    Connect();
    FSide& From = Sides[0];
    FRtcPeerConnectionAsyncProxy& Proxy = *From.Connection()->GetProxy();
    FSignalingGate Gate;
    Gate.Hold(Proxy);
    // The amounts are written from the game thread, which works here because the gate holds the
    // thread that would otherwise use them.
    Proxy.GetChannelForTesting(P2PReliabilityUnreliableUnordered)->BufferedAmount = P2PChannelBufferLimit;
    // Two payload bytes and the two framing bytes make a message of 4. From the limit minus 3 that
    // ends one byte over, so the packet must wait although the channel is not yet full.
    Proxy.GetChannelForTesting(P2PReliabilityReliableUnordered)->BufferedAmount = P2PChannelBufferLimit - 3;
    TArray<uint8> Payload;
    Payload.Add(7);
    Payload.Add(8);
    ASSERT_EQ(From.Connection()->SendData(P2PReliabilityUnreliableUnordered, 1, 2, Payload, false), TAV_Success);
    ASSERT_EQ(From.Connection()->SendData(P2PReliabilityUnreliableUnordered, 1, 2, Payload, false), TAV_Success);
    ASSERT_EQ(From.Connection()->SendData(P2PReliabilityReliableUnordered, 1, 3, Payload, false), TAV_Success);
    Gate.Release();
    // Each pass drops one (and ends); the pass that dropped posts the next.
    ASSERT_TRUE(TickUntil([&] { return Proxy.GetQueuedPacketCount(P2PReliabilityUnreliableUnordered) == 0; }));
    // Further ticks give the held packet a chance to leave wrongly before the counts are read.
    Settle(5);
    EXPECT_EQ(Proxy.GetQueuedPacketCount(P2PReliabilityReliableUnordered), 1u);
    EXPECT_EQ(OutgoingCount(From), 1u);
    // The reliable packet alone remains charged, 26 + 2 = 28 bytes. Both unreliable packets have
    // given theirs back.
    EXPECT_EQ(OutgoingSize(From), 28u);
    // Room again: the channel's event lets both go.
    OnSignaling(Proxy,
                [](FRtcPeerConnectionAsyncProxy& Self)
                {
                    Self.GetChannelForTesting(0)->BufferedAmount = 0;
                    Self.GetChannelForTesting(1)->BufferedAmount = 0;
                    Self.OnChannelReady();
                });
    ASSERT_TRUE(TickUntil([&] { return OutgoingCount(From) == 0; }));
    EXPECT_EQ(OutgoingSize(From), 0u);
    ASSERT_TRUE(TickUntil([&] { return Pump(Sides[1]) >= 1; }));
    const std::vector<FP2PIncomingPacket> Got = Received(Sides[1]);
    // The packet sent on channel 3 arrives and the two sent on channel 2 do not: a dropped
    // unreliable packet is not sent later when room returns.
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Channel, 3);
}

// Packets waiting on channels that never opened go back to the budget in one step when the connection is torn
// down; a drain pass that could move nothing leaves the flag clear for the next one.
TEST_F(RtcPeerConnectionTest, TeardownReturnsTheWholeCharge)
{
    FBareProxy Bare(Sides[0]);
    FRtcPeerConnectionAsyncProxy& Proxy = *Bare.Proxy;
    // Creating the connection is as far as this goes. No offer or answer follows, so its channels
    // stay closed and what is sent stays queued.
    Proxy.CreatePeerConnection({}, Bare.Record("create"));
    ASSERT_TRUE(TickUntil([&] { return Bare.Order.size() == 1; }));
    const uint8 Payload[100] = {};
    for (int32 Reliability = 0; Reliability < 3; ++Reliability)
    {
        for (int32 Index = 0; Index < 5; ++Index)
        {
            // 26 + 100 = 126 bytes for each packet. Three reliabilities with five packets each
            // make 15 packets and 1890 bytes.
            ASSERT_TRUE(Sides[0].P2P->GetPacketQueueStats()->TryAddOutgoing(126, false));
            Proxy.SendData(Reliability, 1, 1, Payload, 100);
        }
    }
    Settle(5);
    EXPECT_EQ(OutgoingCount(Sides[0]), 15u);
    EXPECT_EQ(OutgoingSize(Sides[0]), 15u * 126u);
    // The drain passes that ran meanwhile took nothing from the queue of a channel that is not
    // open.
    EXPECT_EQ(Proxy.GetQueuedPacketCount(2), 5u);
    Proxy.DestroyPeerConnection(Bare.Record("destroy"));
    ASSERT_TRUE(TickUntil([&] { return Bare.Order.size() == 2; }));
    EXPECT_EQ(OutgoingCount(Sides[0]), 0u);
    EXPECT_EQ(OutgoingSize(Sides[0]), 0u);
    EXPECT_EQ(Proxy.GetQueuedPacketCount(2), 0u);
}

// Without the client's signalling thread an operation completes with UnexpectedError on a later tick and leaves
// no flag set, so the owner is never stuck waiting.
TEST_F(RtcPeerConnectionTest, OperationsWithoutSignalingThreadFailLater)
{
    FBareProxy Bare(Sides[0]);
    FRtcPeerConnectionAsyncProxy& Proxy = *Bare.Proxy;
    // Going offline takes the client's signalling thread away, as the next line makes sure, so the
    // proxy has nowhere to post its work.
    Sides[0].Platform->SetNetworkStatus(TAV_NS_Offline);
    ASSERT_FALSE(Sides[0].P2P->GetSignalingThread());
    Sides[0].P2P->GetNetworkManager();
    Proxy.CreatePeerConnection({}, Bare.Record("create"));
    // The flags are already clear when the call returns, while the result is still on its way.
    // Code that waits for IsReleased is therefore not held up by an operation that could not be
    // posted.
    EXPECT_FALSE(Proxy.bCreateInFlight);
    EXPECT_TRUE(Proxy.IsReleased());
    EXPECT_EQ(Proxy.PendingOperationCount, 0);
    EXPECT_TRUE(Bare.Order.empty());
    Settle(2);
    ASSERT_EQ(Bare.Results.size(), 1u);
    EXPECT_EQ(Bare.Results[0], TAV_UnexpectedError);
    const std::vector<std::u16string> Lines = P2PLines();
    // Either line will do. The test fixes the result and the flags, not which of the two missing
    // pieces the proxy notices first.
    EXPECT_TRUE(HasLine(Lines, u"Failed to CreatePeerConnection, we have no PeerConnectionFactory.") ||
                HasLine(Lines, u"Failed to CreatePeerConnection, we have no signaling thread."));
}

// A remote candidate that arrives before the offer waits, and is applied once both descriptions are in place.
TEST_F(RtcPeerConnectionTest, EarlyCandidatesWaitForBothDescriptions)
{
    MakePeers();
    // Set before either side starts, so the first offer is caught.
    HoldType = EP2PSignalMessage::ConnectionOffer;
    for (FSide& Side : Sides)
        Side.Connection()->SetSessionGuid(Guid());
    ASSERT_TRUE(TickUntil([&] { return !Held.empty(); }));
    // The owner's candidates reach the other side first.
    ASSERT_TRUE(TickUntil(
        [&]
        {
            // Log records a message when it is sent, not when it is delivered, so finding a
            // candidate here means only that it is under way. The Settle that follows hands it to
            // the other side while the offer is still held.
            for (const FRelayed& Message : Log)
            {
                if (Message.To == 0 && Message.Type == EP2PSignalMessage::ConnectionCandidateAddresses)
                    return true;
            }
            return false;
        }));
    Settle(5);
    HoldType.reset();
    // TickBoth does not look at Held again, so the offer is delivered here by hand.
    for (const FRelayed& Message : Held)
        Deliver(Message);
    ASSERT_TRUE(TickUntil([&] { return Sides[0].Connection()->IsConnected() && Sides[1].Connection()->IsConnected(); }))
        << DumpLines();
    const std::vector<std::u16string> Lines = P2PLines();
    // Both sides write to the same log category. The redacted local id pins the two lines to the
    // side that was waiting for the offer.
    const std::u16string Other = std::u16string(u"LocalUserId=[") + *Sides[0].User.ToRedactedString() + u"]";
    EXPECT_TRUE(HasLine(Lines, u"Queuing ICECandidate until both local and remote offer have been applied. " + Other));
    EXPECT_TRUE(HasLine(Lines, u"Queued ICECandidate successfully applied. " + Other));
}

// ICE Failed closes with TimedOut after Disconnected, ConnectionClosed after Connected, else ConnectionFailed.
TEST_F(RtcPeerConnectionTest, IceFailedClosesByWhatCameBefore)
{
    MakePeers();
    FSide& Owner = Sides[1];
    // The other side is not started here. The ICE events come from the test through the proxy, not
    // from a real network path.
    Owner.Connection()->SetSessionGuid(Guid());
    // A disconnect outweighs the connect before it, so Connected, Disconnected, Failed gives
    // TimedOut. Completed on its own does not count as Connected, and a failure after it is still
    // ConnectionFailed.
    const struct
    {
        std::vector<EIceConnectionState> Events;
        uint32 Reason;
    } Cases[] = {
        {{EIceConnectionState::Checking, EIceConnectionState::Failed}, P2PCloseConnectionFailed},
        {{EIceConnectionState::Connected, EIceConnectionState::Failed}, P2PCloseConnectionClosed},
        {{EIceConnectionState::Connected, EIceConnectionState::Disconnected, EIceConnectionState::Failed},
         P2PCloseTimedOut},
        {{EIceConnectionState::Completed, EIceConnectionState::Failed}, P2PCloseConnectionFailed},
    };
    for (const auto& Case : Cases)
    {
        Owner.Events.Empty();
        // From the second case on, the connection was closed by the case before. Starting the same
        // object again also shows that the ICE history of one attempt does not carry over: the
        // first case ends in Failed, and the second still gives its own reason.
        if (Owner.Connection()->GetState() == ERtcPeerConnectionState::Disconnected)
            ASSERT_TRUE(Owner.Connection()->StartConnection());
        ASSERT_TRUE(TickUntil(
            [&]
            {
                // Waits for the offer to be out, so the proxy has a live connection and the
                // injected events are not taken for leftovers of an earlier one.
                return Owner.Connection()->GetState() == ERtcPeerConnectionState::Signaling &&
                       Owner.Connection()->GetSignalingState() == 1;
            }));
        FRtcPeerConnectionAsyncProxy& Proxy = *Owner.Connection()->GetProxy();
        OnSignaling(Proxy,
                    [&](FRtcPeerConnectionAsyncProxy& Self)
                    {
                        // The events run back to back in one task, so no event from the real
                        // connection can fall between them.
                        for (EIceConnectionState Event : Case.Events)
                            Self.OnIceConnectionChange(Event);
                    });
        ASSERT_TRUE(TickUntil([&] { return Owner.Events.Num() > 0; }));
        // One event even for the case with a disconnect: this connection has not been reported as
        // established, so there is no interruption to report either.
        ASSERT_EQ(Owner.Events.Num(), 1);
        EXPECT_EQ(Owner.Events[0].Kind, FRtcPeer::FEvent::EKind::Closed);
        EXPECT_EQ(Owner.Events[0].Reason, Case.Reason);
        // The next case can start the connection only when the old one has been let go, which the
        // Disconnected state shows.
        ASSERT_TRUE(TickUntil([&] { return Owner.Connection()->GetState() == ERtcPeerConnectionState::Disconnected; }));
    }
}

// The establish limit counts from the offer; the restart limit from the restart request.
TEST_F(RtcPeerConnectionTest, EstablishLimitCloses)
{
    MakePeers();
    FSide& Owner = Sides[1];
    // Shortened before the connection starts. The other side gets no session guid, so no answer
    // comes and the limit runs out.
    Owner.Connection()->ConnectionEstablishedTimeoutSeconds = 1;
    Owner.Connection()->SetSessionGuid(Guid());
    ASSERT_TRUE(TickUntil([&] { return Owner.Events.Num() > 0; }, 10.0));
    EXPECT_EQ(Owner.Events[0].Reason, P2PCloseTimedOut);
    EXPECT_TRUE(HasLine(P2PLines(), u"Failed to establish connection with peer after 1 seconds. "));
}

TEST_F(RtcPeerConnectionTest, RestartLimitCloses)
{
    MakePeers();
    Connect();
    FSide& Owner = Sides[1];
    // With these messages held, the other side's part of the restart does not get through. The
    // owner finishes its own part, which the first log line below shows, and then waits until its
    // limit.
    HoldType = EP2PSignalMessage::ConnectionRenegotiate;
    Owner.Connection()->ConnectionSignalingRestartTimeoutSeconds = 1;
    ASSERT_TRUE(Owner.Connection()->RestartConnection());
    ASSERT_TRUE(TickUntil([&] { return CountEvents(Owner, FRtcPeer::FEvent::EKind::Closed) > 0; }, 10.0));
    // An overrun restart closes with NegotiationError, whereas an overrun first connection closes
    // with TimedOut.
    EXPECT_EQ(Owner.Events.Last().Reason, P2PCloseNegotiationError);
    const std::vector<std::u16string> Lines = P2PLines();
    EXPECT_TRUE(
        HasLine(Lines, u"Connection signaling restart locally completed successfully, waiting on peer to finish. "));
    EXPECT_TRUE(HasLine(Lines, u"Failed to restart connection signaling with peer after 1 seconds. "));
}

// A restart with version 4 on both sides renegotiates and packets flow after it; with version 3 all three ways of
// asking are refused.
TEST_F(RtcPeerConnectionTest, RestartNeedsVersionFourOnBothSides)
{
    MakePeers();
    Connect();
    FSide& Owner = Sides[1];
    FSide& Other = Sides[0];
    // Marks where the messages of the restart begin. Both sides are connected already, so
    // IsConnected alone would end the wait at once; an answer logged after this index shows that a
    // new exchange took place.
    const size_t OffersBefore = Log.size();
    ASSERT_TRUE(Owner.Connection()->RestartConnection());
    ASSERT_TRUE(TickUntil(
        [&]
        {
            int32 Offers = 0;
            for (size_t Index = OffersBefore; Index < Log.size(); ++Index)
                Offers += Log[Index].Type == EP2PSignalMessage::ConnectionAnswer ? 1 : 0;
            return Offers > 0 && Owner.Connection()->IsConnected() && Other.Connection()->IsConnected();
        }))
        << DumpLines();
    // The restart keeps the pair on its path, so it brings neither a second established event nor
    // a close.
    EXPECT_EQ(CountEvents(Owner, FRtcPeer::FEvent::EKind::Established), 1);
    EXPECT_EQ(CountEvents(Owner, FRtcPeer::FEvent::EKind::Closed), 0);
    TArray<uint8> Payload;
    Payload.Add(42);
    ASSERT_EQ(Owner.Connection()->SendData(P2PReliabilityReliableOrdered, 1, 1, Payload, false), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return Pump(Other) >= 1; }));
    EXPECT_TRUE(HasLine(P2PLines(), u"Connection signaling restart completed successfully. "));

    for (FSide& Side : Sides)
        Side.Connection()->SetRemoteApiVersion(3);
    EXPECT_FALSE(Owner.Connection()->RestartConnection());
    EXPECT_FALSE(Other.Connection()->IncomingRenegotiationRequest());
    // This way of asking returns nothing, so its refusal is read from the restart status, which
    // stays 0.
    Owner.Connection()->OnRenegotiationNeeded();
    EXPECT_EQ(Owner.Connection()->GetSignalingRestartStatus(), 0);
    const std::vector<std::u16string> Lines = P2PLines();
    EXPECT_TRUE(HasLine(Lines, u"Ignoring restart connection request as our peer reported not supporting it. "));
    EXPECT_TRUE(HasLine(Lines, u"Ignoring IncomingRenegotiationRequest, as our peer reported not supporting it. "));
}

// Bad negotiation messages close with InvalidMessage after their line; a candidate during creation is kept.
TEST_F(RtcPeerConnectionTest, BadMessagesCloseWithInvalidMessage)
{
    MakePeers();
    FSide& Owner = Sides[1];
    FSide& Other = Sides[0];
    const FWideString GoodSdp = u"v=0\r\n";
    // Two kinds of refusal are told apart: text that is not JSON or lacks a field is "invalidly
    // formatted data", while text that reads well but holds unusable values is "invalid data". The
    // first case has nothing wrong in its text and is refused for the role alone, as the owner
    // does not take offers.
    const struct
    {
        bool bToOwner;
        EP2PSignalMessage Type;
        FWideString Text;
        std::u16string Line;
    } Cases[] = {
        {true, EP2PSignalMessage::ConnectionOffer,
         WriteSessionDescriptionJson(FP2PSessionDescriptionText{u"offer", GoodSdp}),
         u"Ignoring IncomingOffer, we are the connection owner. "},
        {false, EP2PSignalMessage::ConnectionOffer, u"not json",
         u"Bad IncomingOffer, unable to parse Session Description due to invalidly formatted data. "},
        {false, EP2PSignalMessage::ConnectionOffer, u"{\"type\":\"offer\"}",
         u"Bad IncomingOffer, unable to parse Session Description due to invalidly formatted data. "},
        {false, EP2PSignalMessage::ConnectionOffer,
         WriteSessionDescriptionJson(FP2PSessionDescriptionText{u"rollback", GoodSdp}),
         u"Bad IncomingOffer, unable to parse Session Description due to invalid data. "},
        {false, EP2PSignalMessage::ConnectionOffer,
         WriteSessionDescriptionJson(FP2PSessionDescriptionText{u"offer", u""}),
         u"Bad IncomingOffer, unable to parse Session Description due to invalid data. "},
        {false, EP2PSignalMessage::ConnectionCandidateAddresses, u"",
         u"Bad IncomingCandidate, unable to parse message due to invalidly formatted data. "},
        {false, EP2PSignalMessage::ConnectionCandidateAddresses,
         WriteIceCandidateJson(FIceCandidateData{u"candidate:1 1 udp 1 127.0.0.1 9 typ host", u"", 0}),
         u"Bad IncomingCandidate, unable to parse message due to invalid data. "},
    };
    for (const auto& Case : Cases)
    {
        FSide& Target = Case.bToOwner ? Owner : Other;
        Target.Events.Empty();
        // This starts a side on its first case. On later ones the side was closed by the case
        // before, and the StartConnection below brings it back.
        Target.Connection()->SetSessionGuid(Guid());
        if (Target.Connection()->GetState() == ERtcPeerConnectionState::Disconnected)
            Target.Connection()->StartConnection();
        // The comparison relies on the order of the enum: from Initialized on, a message is
        // handled at once instead of being queued until the connection is ready.
        ASSERT_TRUE(TickUntil([&] { return Target.Connection()->GetState() >= ERtcPeerConnectionState::Initialized; }));
        FRtcPeerConnection& Connection = *Target.Connection();
        // The connection is called directly, without the relay, so the closing event is there when
        // the call returns and can be checked without a tick.
        if (Case.Type == EP2PSignalMessage::ConnectionOffer)
            Connection.IncomingOffer(Case.Text);
        else
            Connection.IncomingCandidate(Case.Text);
        ASSERT_EQ(Target.Events.Num(), 1) << Narrow(FWideString(Case.Line.c_str()));
        EXPECT_EQ(Target.Events[0].Reason, P2PCloseInvalidMessage);
        const std::vector<std::u16string> Lines = P2PLines();
        EXPECT_TRUE(HasLine(Lines, Case.Line)) << Narrow(FWideString(Case.Line.c_str()));
        EXPECT_FALSE(HasLine(Lines, u"127.0.0.1 9 typ")) << "no candidate line in the log";
        // The close must have finished before a later case can start the same side again.
        ASSERT_TRUE(
            TickUntil([&] { return Target.Connection()->GetState() == ERtcPeerConnectionState::Disconnected; }));
    }

    // A candidate while the connection is being made waits for it, then for both descriptions, as any early one.
    Other.Events.Empty();
    Other.Connection()->StartConnection();
    // No tick has run since the start, so the connection is certain to be still in the making when
    // the candidate comes.
    ASSERT_EQ(Other.Connection()->GetState(), ERtcPeerConnectionState::Initializing);
    EXPECT_TRUE(Other.Connection()->IncomingCandidate(
        WriteIceCandidateJson(FIceCandidateData{u"candidate:1 1 udp 1 127.0.0.1 9 typ host", u"0", 0})));
    EXPECT_TRUE(HasLine(P2PLines(), u"IncomingCandidate has been queued as we are not yet ready to start our "
                                    u"connection. "));
    EXPECT_EQ(Other.Events.Num(), 0);
    bool bQueued = false;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            // P2PLines takes the lines it returns, so one sighting has to be remembered: TickUntil
            // asks once more after success, when the line is gone.
            return bQueued =
                       bQueued || HasLine(P2PLines(), u"Queuing ICECandidate until both local and remote offer have "
                                                      u"been applied. ");
        }));

    // An offer whose SDP does not parse (no fingerprint, no data section) fails its description with
    // NegotiationError, and the SDP itself stays out of the log.
    ASSERT_TRUE(TickUntil([&] { return Other.Connection()->GetState() == ERtcPeerConnectionState::Initialized; }));
    // The JSON is well formed and its type is accepted, so the call returns true. The SDP is
    // parsed later, and its failure arrives as a closed event in a following tick.
    EXPECT_TRUE(Other.Connection()->IncomingOffer(WriteSessionDescriptionJson(FP2PSessionDescriptionText{
        u"offer", u"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=ice-pwd:secretsecretsecret\r\n"})));
    ASSERT_TRUE(TickUntil([&] { return Other.Events.Num() > 0; }));
    EXPECT_TRUE(Other.Events[0].Reason == P2PCloseNegotiationError ||
                Other.Events[0].Reason == P2PCloseUnexpectedError);
    const std::vector<std::u16string> Lines = P2PLines();
    EXPECT_FALSE(HasLine(Lines, u"secretsecretsecret"));
}

// The connection to oneself is established once, without a network, and delivers to its own session.
TEST_F(RtcPeerConnectionTest, LoopbackConnectionDeliversToItself)
{
    FSide& Side = Sides[0];
    // Local and remote user are the same, and for such a peer MakeConnection provides the loopback
    // connection. No SignalSender is set, as nothing has to be negotiated.
    Side.Peer = MakeShared<FRtcPeer>(Side.P2P, Side.Platform, Side.User, Side.User);
    Side.Watch();
    Side.Peer->MakeConnection();
    FRtcPeerConnectionInterface& Loopback = *Side.Peer->Connection;
    Loopback.SetSessionGuid(Guid());
    EXPECT_TRUE(Loopback.IsClosed());
    EXPECT_TRUE(Loopback.StartConnection());
    // Starting again succeeds without effect: the single event checked next belongs to the first
    // start.
    EXPECT_TRUE(Loopback.StartConnection());
    ASSERT_EQ(Side.Events.Num(), 1);
    EXPECT_EQ(Side.Events[0].ConnectionType, P2PConnectionEventNew);
    EXPECT_EQ(Side.Events[0].NetworkType, P2PNetworkDirect);
    TArray<uint8> Payload;
    Payload.Add(5);
    // The packet is delivered through the session's socket connection, so without one the send
    // fails in the call itself.
    EXPECT_EQ(Loopback.SendData(0, 0, 0, Payload, false), TAV_UnexpectedError) << "no socket for the session";
    Side.Peer->SessionConnections.Add(Guid(),
                                      MakeShared<FRtcSocketConnection>(Side.Peer, MakeSocketId(u"Self"), Guid()));
    EXPECT_EQ(Loopback.SendData(0, 0, 0, Payload, false), TAV_Success);
    const TSharedPointer<FP2PLocalPlayerState> State = Side.P2P->GetOrCreateLocalPlayerState(Side.User);
    // Either state shows the delivery: a packet that can be selected already, or one queue waiting
    // to be read.
    EXPECT_TRUE(State->SelectNextPacket(TOptionalValue<uint8>()) || State->NumPendingQueues() == 1)
        << "delivered into its own queues";
    Loopback.Close(P2PCloseClosedLocally, true);
    EXPECT_FALSE(Loopback.IsConnected());
    EXPECT_EQ(Side.Events.Last().Reason, P2PCloseClosedLocally);
}

// Destroying a connection whose WebRTC connection is still being made waits until the proxy let go of it.
TEST_F(RtcPeerConnectionTest, DestroyDuringCreateWaitsForRelease)
{
    MakePeers();
    Sides[1].Connection()->SetSessionGuid(Guid());
    // Kept by the test so that the proxy can still be examined after the connection that owned it
    // is gone.
    const TSharedPointer<FRtcPeerConnectionAsyncProxy> Proxy = Sides[1].Connection()->GetProxy();
    ASSERT_TRUE(Proxy->bCreateInFlight);
    // No tick runs between here and the check, so the wait for the proxy happens inside the
    // destruction and cannot depend on the game thread ticking.
    Sides[1].Peer->Connection.Reset();
    EXPECT_TRUE(Proxy->IsReleased());
    EXPECT_FALSE(HasLine(P2PLines(), u"was not released"));
}

// A link cut after Connected interrupts the connection; back in time it is established again as a reconnection,
// and cut for longer than the reestablish limit it closes with TimedOut.
TEST_F(RtcPeerConnectionTest, CutLinkInterruptsThenReconnectsOrTimesOut)
{
    MakePeers();
    Connect();
    FSide& Side = Sides[0];
    // The filter is set on one side only, but it stops datagrams in both directions, which cuts
    // the link for the pair. It is installed on the signalling thread, and the call returns once
    // it is in force.
    auto Filter = [&](bool bCut)
    {
        OnSignaling(*Side.Connection()->GetProxy(),
                    [bCut](FRtcPeerConnectionAsyncProxy& Self)
                    {
                        FDatagramFilter Made;
                        Made.bBlackholeIncoming = Made.bBlackholeOutgoing = bCut;
                        Self.GetPeerConnectionForTesting()->SetDatagramFilterForTesting(Made);
                    });
    };
    Filter(true);
    // A cut link sends no notice, so ICE has to conclude it from silence; hence the longer wait.
    ASSERT_TRUE(TickUntil([&] { return CountEvents(Side, FRtcPeer::FEvent::EKind::Interrupted) == 1; }, 30.0));
    EXPECT_EQ(Side.Connection()->GetState(), ERtcPeerConnectionState::ConnectionLost);
    Filter(false);
    ASSERT_TRUE(TickUntil([&] { return CountEvents(Side, FRtcPeer::FEvent::EKind::Established) == 2; }, 30.0))
        << DumpLines();
    EXPECT_EQ(Side.Events.Last().ConnectionType, P2PConnectionEventReconnection);
    EXPECT_TRUE(Side.Connection()->IsConnected());

    // Shortened only now. A limit of one second during the first cut could have closed the
    // connection before the link was restored.
    Side.Connection()->ConnectionInterruptedTimeoutSeconds = 1;
    Filter(true);
    ASSERT_TRUE(TickUntil([&] { return CountEvents(Side, FRtcPeer::FEvent::EKind::Closed) == 1; }, 30.0));
    // The second cut is reported as an interruption of its own before the close, which makes two
    // in total.
    EXPECT_EQ(CountEvents(Side, FRtcPeer::FEvent::EKind::Interrupted), 2);
    EXPECT_EQ(Side.Events.Last().Reason, P2PCloseTimedOut);
    EXPECT_TRUE(HasLine(P2PLines(), u"Failed to reestablish connection with peer after 1 seconds. "));
}

// Players connected directly, with coturn only as their STUN server, are given TURN credentials and relays forced:
// the new configuration reaches the live connections, and a restart moves both onto coturn, each telling its
// owner once of the reconnection on a relayed network. Packets flow before and after the restart.
TEST_F(RtcPeerConnectionTest, RelayOnlyRestartOfADirectPairReconnectsOverCoturn)
{
    ASSERT_TRUE(Turn) << "coturn did not start (scripts/install-deps.sh installs it)";
    MakePeers();
    Connect();
    FSide& Owner = Sides[1];
    FSide& Other = Sides[0];
    for (const FSide* Side : {&Owner, &Other})
    {
        ASSERT_EQ(CountEvents(*Side, FRtcPeer::FEvent::EKind::Established), 1);
        EXPECT_EQ(Side->Events.Last().ConnectionType, P2PConnectionEventNew);
        EXPECT_EQ(Side->Events.Last().NetworkType, P2PNetworkDirect);
    }
    TArray<uint8> Payload;
    Payload.Add(99);
    ASSERT_EQ(Owner.Connection()->SendData(P2PReliabilityReliableOrdered, 1, 1, Payload, false), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return Pump(Other) >= 1; }));
    // The result is thrown away on purpose: it empties the list, so the wait after the restart
    // cannot be met by this first packet.
    Received(Other);

    const std::pair<std::string, std::string> Credential = Turn->Credentials(600);
    for (FSide& Side : Sides)
    {
        FTurnCredentialsModel Model;
        Model.Username = Wide(Credential.first);
        Model.Password = Wide(Credential.second);
        Model.Ttl = 600000;
        // The credentials go in through the handler for a web result, so the client stores them as
        // it would store fetched ones, and no backend request is needed.
        Side.P2P->OnTurnCredentials(TWebResult<FTurnCredentialsModel>(Model));
        ASSERT_TRUE(Side.P2P->HasValidTurnCredentials());
        Side.P2P->SetRelayControl(TAV_RC_ForceRelays);
        // Comes last because the configuration is built from the client's current credentials and
        // relay setting. Built any earlier, it would lack one of them.
        Side.Connection()->UpdateConfiguration(Side.P2P->BuildRtcConfiguration());
    }
    bool bApplied = false;
    ASSERT_TRUE(TickUntil(
        [&]
        { return bApplied = bApplied || HasLine(P2PLines(), u"Successfully update PeerConnection configuration. "); }));

    ASSERT_TRUE(Owner.Connection()->RestartConnection());
    for (const FSide* Side : {&Owner, &Other})
    {
        // The second established event is the sign to wait for. IsConnected could still be true
        // from the direct path at this point and would prove nothing.
        ASSERT_TRUE(TickUntil([&] { return CountEvents(*Side, FRtcPeer::FEvent::EKind::Established) == 2; }, 30.0))
            << DumpLines();
        EXPECT_EQ(Side->Events.Last().ConnectionType, P2PConnectionEventReconnection);
        EXPECT_EQ(Side->Events.Last().NetworkType, P2PNetworkRelayed);
        EXPECT_EQ(Side->Connection()->GetNetworkType(), P2PNetworkRelayed);
    }
    bool bRestarted = false;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            bRestarted = bRestarted || HasLine(P2PLines(), u"Connection signaling restart completed successfully. ");
            return bRestarted && Owner.Connection()->IsConnected() && Other.Connection()->IsConnected();
        }));
    ASSERT_EQ(Owner.Connection()->SendData(P2PReliabilityUnreliableUnordered, 1, 1, Payload, false), TAV_Success);
    ASSERT_EQ(Owner.Connection()->SendData(P2PReliabilityReliableOrdered, 1, 1, Payload, false), TAV_Success);
    ASSERT_EQ(Other.Connection()->SendData(P2PReliabilityReliableOrdered, 1, 1, Payload, false), TAV_Success);
    // One packet for each side is enough, although the owner sends two: the unreliable one may be
    // lost without failing the test.
    ASSERT_TRUE(TickUntil([&] { return Pump(Other) >= 1 && Pump(Owner) >= 1; }));
    // Gives a late duplicate time to show. The counts below would then be 3 established events, or
    // an interruption that came after the packets.
    Settle();
    for (const FSide* Side : {&Owner, &Other})
    {
        EXPECT_EQ(CountEvents(*Side, FRtcPeer::FEvent::EKind::Established), 2);
        EXPECT_EQ(CountEvents(*Side, FRtcPeer::FEvent::EKind::Interrupted), 0);
        EXPECT_EQ(CountEvents(*Side, FRtcPeer::FEvent::EKind::Closed), 0);
    }
}
