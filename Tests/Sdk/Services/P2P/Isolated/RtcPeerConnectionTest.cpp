/// \file Peer connections between two players' P2P components over the real WebRTC layer: the proxy's refusals,
/// its create and destroy orders and posting without a signalling thread, the channels' framing, drain and charge,
/// the offer, answer and candidate exchange handed between the two connections, ICE event orders, time limits,
/// restarts and the loopback connection.
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include "LibRtc/WebRtcFacade.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ScopeEvents.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using namespace Vell::WebRtc;
using TavTest::Narrow;
using TavTest::Wide;

namespace
{
// Scopes the drain opens, counted by name.
std::mutex GScopeLock;
std::vector<std::string> GScopes;
void OnBeginScope(const char* Name)
{
    std::lock_guard<std::mutex> Guard(GScopeLock);
    GScopes.emplace_back(Name);
}
void OnEndScope(const char*) {}
int32 CountScopes(const std::string& Name)
{
    std::lock_guard<std::mutex> Guard(GScopeLock);
    int32 Count = 0;
    for (const std::string& Scope : GScopes)
        Count += Scope == Name ? 1 : 0;
    return Count;
}

const std::string MaxBatchScope =
    "Vell::Tarnwick::FRtcPeerConnectionAsyncProxy::ProcessPendingOutgoingPackets::ProcessPacketQueue::MaxBatchHit";

bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Text)
{
    for (const std::u16string& Line : Lines)
        if (Line.find(Text) != std::u16string::npos)
            return true;
    return false;
}

// One player: a platform, its P2P component, a product user and the peer it keeps for the other player.
struct FSide
{
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    TSharedPointer<FP2PClient> P2P;
    FProductUserId User;
    TSharedPointer<FRtcPeer> Peer;
    FRtcPeerConnection* Connection() const { return static_cast<FRtcPeerConnection*>(Peer->Connection.Get()); }
};

struct FRelayed
{
    int32 To;
    EP2PSignalMessage Type;
    FWideString Data;
};

class RtcPeerConnectionTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        TavTest::FTestBackend::Get();
        FScopeEventHooks::InstallScopeHooks(&OnBeginScope, &OnEndScope);
    }
    static void TearDownTestSuite() { FScopeEventHooks::Remove(); }

    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[P2PClient]\nNetworkAddressAllowList=127.0.0.1\n"
                   u"IceServers=turn:127.0.0.1:9\n");
        FWebRtcFacade::InstallThreadObserver();
        PreviousVerbosity = LogTAVP2P.GetVerbosity();
        LogTAVP2P.SetVerbosity(EVerbosity::Verbose);
        MakeSide(Sides[0], u"p2p72-player-one");
        MakeSide(Sides[1], u"p2p72-player-two");
    }
    void TearDown() override
    {
        for (FSide& Side : Sides)
        {
            // Connections go first: each waits for its proxy to let go of the WebRTC connection.
            Side.Peer.Reset();
            Side.P2P.Reset();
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
        if (const auto Config = Side.Platform->GetComponent<FSDKConfigClient>())
            Config->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Side.Platform->SetNetworkStatus(TAV_NS_Online);
        ASSERT_NE(Side.Platform->GetP2PInterface(), nullptr);
        Side.P2P = Side.Platform->GetComponent<FP2PClient>();
        ASSERT_TRUE(Side.P2P);
        Side.User = FProductUserId::FromString(Name);
    }

    // Each side's peer for the other, its messages relayed to the other's Incoming operations on a later tick.
    void MakePeers(uint32 ApiVersion = 4)
    {
        for (int32 Index = 0; Index < 2; ++Index)
        {
            FSide& Side = Sides[Index];
            Side.Peer = MakeShared<FRtcPeer>(Side.P2P, Side.Platform, Side.User, Sides[1 - Index].User);
            Side.Peer->MakeConnection();
            Side.Peer->SignalSender = [this, Index](EP2PSignalMessage Type, const FWideString& Data)
            {
                Relay.push_back(FRelayed{1 - Index, Type, Data});
                Log.push_back(Relay.back());
                return true;
            };
            Side.Connection()->SetRemoteApiVersion(ApiVersion);
        }
    }
    void Deliver(const FRelayed& Message)
    {
        FRtcPeerConnection* Target = Sides[Message.To].Connection();
        switch (Message.Type)
        {
        case EP2PSignalMessage::ConnectionOffer: Target->IncomingOffer(Message.Data); break;
        case EP2PSignalMessage::ConnectionAnswer: Target->IncomingAnswer(Message.Data); break;
        case EP2PSignalMessage::ConnectionCandidateAddresses: Target->IncomingCandidate(Message.Data); break;
        case EP2PSignalMessage::ConnectionRenegotiate: Target->IncomingRenegotiationRequest(); break;
        }
    }
    void TickBoth()
    {
        std::deque<FRelayed> Now;
        Now.swap(Relay);
        for (const FRelayed& Message : Now)
        {
            if (HoldType.has_value() && Message.Type == *HoldType)
                Held.push_back(Message);
            else
                Deliver(Message);
        }
        for (FSide& Side : Sides)
        {
            Side.Platform->Tick();
            if (Side.Peer && Side.Peer->Connection)
                Side.Peer->Connection->Tick();
        }
    }
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            TickBoth();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    void Settle(int32 Ticks = 20)
    {
        for (int32 Step = 0; Step < Ticks; ++Step)
        {
            TickBoth();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static FP2PSessionGuid Guid()
    {
        FP2PSessionGuid Made;
        Made.Words[0] = 0x72;
        Made.Words[3] = 0x2026;
        return Made;
    }
    void Connect()
    {
        for (FSide& Side : Sides)
            Side.Connection()->SetSessionGuid(Guid());
        ASSERT_TRUE(TickUntil([&] { return Sides[0].Connection()->IsConnected() && Sides[1].Connection()->IsConnected(); }))
            << Narrow(Sides[0].Connection()->Describe()) << "\n" << Narrow(Sides[1].Connection()->Describe());
    }
    int32 CountEvents(const FSide& Side, FRtcPeer::FEvent::EKind Kind) const
    {
        int32 Count = 0;
        for (const FRtcPeer::FEvent& Event : Side.Peer->Events)
            Count += Event.Kind == Kind ? 1 : 0;
        return Count;
    }
    std::vector<FP2PReceivedPacket> Received(const FSide& Side) const
    {
        std::vector<FP2PReceivedPacket> Out;
        for (FP2PReceivedPacket& Packet : Side.P2P->GetOrCreateLocalPlayerState(Side.User)->TakeReceivedPackets())
            Out.push_back(std::move(Packet));
        return Out;
    }
    uint64 OutgoingSize(const FSide& Side) const
    {
        std::lock_guard<std::recursive_mutex> Guard(Side.P2P->GetPacketQueueStats()->Lock);
        return Side.P2P->GetPacketQueueStats()->OutgoingSizeBytes;
    }
    uint64 OutgoingCount(const FSide& Side) const
    {
        std::lock_guard<std::recursive_mutex> Guard(Side.P2P->GetPacketQueueStats()->Lock);
        return Side.P2P->GetPacketQueueStats()->OutgoingCount;
    }
    // Runs Task on the proxy's signalling thread and waits for it.
    void OnSignaling(FRtcPeerConnectionAsyncProxy& Proxy, std::function<void(FRtcPeerConnectionAsyncProxy&)> Task)
    {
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
    std::vector<std::u16string> P2PLines() { return TakeCategoryTexts("LogTAVP2P"); }
    std::string DumpLines()
    {
        std::string Out;
        for (const std::u16string& Line : P2PLines())
            Out += Narrow(FWideString(Line.c_str())) + "\n";
        return Out;
    }

    TavTest::FTestConfigStore Config{u"RtcPeerConnectionTest.ini"};
    FSide Sides[2];
    std::deque<FRelayed> Relay;
    std::vector<FRelayed> Log;
    std::optional<EP2PSignalMessage> HoldType;
    std::vector<FRelayed> Held;
    uint8 PreviousVerbosity = 0;
};

// A proxy of its own on one side, outside any connection, with its completions recorded.
struct FBareProxy
{
    TSharedPointer<FRtcPeerConnectionAsyncProxy> Proxy;
    std::vector<std::string> Order;
    std::vector<TAV_EResult> Results;

    explicit FBareProxy(const FSide& Side)
    {
        Proxy = MakeShared<FRtcPeerConnectionAsyncProxy>(Side.Platform, Side.P2P, Side.User,
                                                         FProductUserId::FromString(u"p2p72-remote"),
                                                         Side.P2P->GetPacketQueueStats());
    }
    FRtcPeerConnectionAsyncProxy::FResultDone Record(const std::string& Name)
    {
        return [this, Name](TAV_EResult Result)
        {
            Order.push_back(Name);
            Results.push_back(Result);
        };
    }
};
} // namespace

TEST_F(RtcPeerConnectionTest, RtcErrorsMapToResults)
{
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
    EXPECT_EQ(ParseSdpType(u"OFFER"), 0);
    EXPECT_EQ(ParseSdpType(u"PrAnswer"), 1);
    EXPECT_EQ(ParseSdpType(u"answer"), 2);
    EXPECT_FALSE(ParseSdpType(u"rollback").has_value());
    EXPECT_FALSE(ParseSdpType(u"").has_value());
}

// Without a peer connection every operation refuses with its Warning, and its completion comes on a later tick.
TEST_F(RtcPeerConnectionTest, ProxyRefusesWithoutPeerConnection)
{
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
                                       EXPECT_EQ(Type, 2);
                                       Got.emplace_back("CreateSessionDescription", Result.Result);
                                   });
    Proxy.SetLocalDescription(std::make_unique<FSessionDescription>(ESdpType::Offer),
                              [&](TAV_EResult Result) { Got.emplace_back("SetLocalDescription", Result); });
    Proxy.SetRemoteDescription(std::make_unique<FSessionDescription>(ESdpType::Answer),
                               [&](TAV_EResult Result) { Got.emplace_back("SetRemoteDescription", Result); });
    Proxy.RestartSignaling([&](TAV_EResult Result) { Got.emplace_back("RestartSignaling", Result); });
    Proxy.DestroyPeerConnection([&](TAV_EResult Result) { Got.emplace_back("DestroyPeerConnection", Result); });
    Proxy.AddIncomingIceCandidate(FIceCandidateData{u"candidate:1 1 udp 1 127.0.0.1 9 typ host", u"0", 0});
    Proxy.ProcessOutgoingPacketQueue();
    Proxy.SetPeerConnectionConfiguration(FRtcConfiguration());
    ASSERT_TRUE(Sides[0].P2P->GetPacketQueueStats()->TryAddOutgoing(36, false));
    const uint8 Payload[10] = {};
    Proxy.SendData(1, 3, 4, Payload, 10);
    EXPECT_TRUE(Got.empty()) << "never inside the call";
    EXPECT_EQ(Proxy.PendingOperationCount, 0);
    EXPECT_EQ(OutgoingSize(Sides[0]), 0u) << "the dropped packet's charge is back";
    EXPECT_EQ(OutgoingCount(Sides[0]), 0u);
    Settle(3);
    const std::vector<std::pair<std::string, TAV_EResult>> Expected = {
        {"CreateOffer", TAV_NoChange},          {"CreateAnswer", TAV_NoChange},
        {"CreateSessionDescription", TAV_NoChange}, {"SetLocalDescription", TAV_NoChange},
        {"SetRemoteDescription", TAV_NoChange}, {"RestartSignaling", TAV_NoChange},
        {"DestroyPeerConnection", TAV_NoChange},
    };
    EXPECT_EQ(Got, Expected);
    const std::vector<std::u16string> Lines = P2PLines();
    const std::u16string Ids = u" LocalUserId=[" + std::u16string(*Sides[0].User.ToRedactedString()) + u"] RemoteUserId=[";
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
    EXPECT_TRUE(Proxy.bCreateInFlight);
    EXPECT_FALSE(Proxy.IsReleased());
    Proxy.CreatePeerConnection({}, Bare.Record("second create"));
    Proxy.DestroyPeerConnection(Bare.Record("destroy"));
    Proxy.DestroyPeerConnection(Bare.Record("second destroy"));
    EXPECT_EQ(Proxy.PendingOperationCount, 2);
    ASSERT_TRUE(TickUntil([&] { return Bare.Order.size() == 4; }));
    EXPECT_EQ(Bare.Order, (std::vector<std::string>{"second create", "second destroy", "create", "destroy"}));
    EXPECT_EQ(Bare.Results, (std::vector<TAV_EResult>{TAV_TooManyRequests, TAV_TooManyRequests, TAV_Success, TAV_Success}));
    EXPECT_FALSE(Proxy.bHasPeerConnection);
    EXPECT_FALSE(Proxy.bDestroyInFlight);
    EXPECT_EQ(Proxy.PendingOperationCount, 0);
    EXPECT_TRUE(Proxy.IsReleased());
    const std::vector<std::u16string> Lines = P2PLines();
    EXPECT_TRUE(HasLine(Lines, u"Failed to CreatePeerConnection, we have a request to create a PeerConnection already in flight."));
    EXPECT_TRUE(HasLine(Lines, u"Failed to DestroyPeerConnection, we have a request to destroy an PeerConnection in flight."));

    // A new connection on the same proxy; with it, the destroy-in-flight and restart-in-flight refusals.
    Bare.Order.clear();
    Bare.Results.clear();
    Proxy.CreatePeerConnection({}, Bare.Record("create"));
    ASSERT_TRUE(TickUntil([&] { return Bare.Order.size() == 1; }));
    ASSERT_TRUE(Proxy.bHasPeerConnection);
    Proxy.CreatePeerConnection({}, Bare.Record("create again"));
    Proxy.RestartSignaling(Bare.Record("restart"));
    Proxy.RestartSignaling(Bare.Record("restart again"));
    Proxy.CreateOffer([&](FDescriptionResult&& Result) { Bare.Order.push_back("offer"), Bare.Results.push_back(Result.Result); });
    Proxy.DestroyPeerConnection(Bare.Record("destroy"));
    Proxy.SetLocalDescription(nullptr, Bare.Record("set local"));
    ASSERT_TRUE(TickUntil([&] { return Bare.Order.size() == 7; }));
    EXPECT_EQ(Bare.Order, (std::vector<std::string>{"create", "create again", "restart again", "offer", "set local",
                                                    "restart", "destroy"}) );
    EXPECT_EQ(Bare.Results, (std::vector<TAV_EResult>{TAV_Success, TAV_InvalidState, TAV_TooManyRequests,
                                                      TAV_TooManyRequests, TAV_TooManyRequests, TAV_Success,
                                                      TAV_Success}));
    const std::vector<std::u16string> More = P2PLines();
    EXPECT_TRUE(HasLine(More, u"Failed to CreatePeerConnection, we already have a PeerConnection."));
    EXPECT_TRUE(HasLine(More, u"Failed to CreateOffer, we have a request to restart signaling in flight."));
    EXPECT_TRUE(HasLine(More, u"Failed to SetLocalDescription, we have a request to destroy our PeerConnection in flight."));
    EXPECT_FALSE(HasLine(More, u"Failed to RestartSignaling")) << "the restart-in-flight refusal has no line";
}

// Messages of 2 to 1,202 bytes are handed over with the first two bytes as route id and channel; others are
// dropped without a line.
TEST_F(RtcPeerConnectionTest, ReceivedMessagesAreFramedByTheirFirstTwoBytes)
{
    const FProductUserId Remote = FProductUserId::FromString(u"p2p72-remote");
    const struct
    {
        size_t Size;
        bool bDelivered;
    } Cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {1202, true}, {1203, false}, {65536, false}};
    std::vector<uint8> Bytes(65536);
    for (size_t Index = 0; Index < Bytes.size(); ++Index)
        Bytes[Index] = uint8(Index * 7);
    for (const auto& Case : Cases)
    {
        std::vector<FP2PReceivedPacket> Got;
        FP2PPacketHandler Handler = [&Got](FP2PReceivedPacket&& Packet) { Got.push_back(std::move(Packet)); };
        EXPECT_EQ(Vell::Tarnwick::FDataChannelObserver::DeliverMessage(Bytes.data(), Case.Size, Remote, 1, Handler), Case.bDelivered)
            << Case.Size;
        ASSERT_EQ(Got.size(), Case.bDelivered ? 1u : 0u) << Case.Size;
        if (!Case.bDelivered)
            continue;
        EXPECT_EQ(Got[0].RouteId, Bytes[0]);
        EXPECT_EQ(Got[0].Channel, Bytes[1]);
        EXPECT_EQ(Got[0].Reliability, 1);
        EXPECT_EQ(Got[0].RemoteUserId, Remote);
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
    ASSERT_TRUE(Owner.Connection()->IsConnectionOwner());
    ASSERT_FALSE(Other.Connection()->IsConnectionOwner());
    for (FSide& Side : Sides)
        Side.Connection()->SetSessionGuid(Guid());
    EXPECT_EQ(Owner.Connection()->GetState(), ERtcPeerConnectionState::Initializing);

    // Queued on the owner's proxy as soon as its connection exists, before any channel is open.
    ASSERT_TRUE(TickUntil([&] { return Owner.Connection()->GetProxy()->bHasPeerConnection; })) << DumpLines();
    FRtcPeerConnectionAsyncProxy& OwnerProxy = *Owner.Connection()->GetProxy();
    for (uint8 Index = 0; Index < 3; ++Index)
    {
        ASSERT_TRUE(Owner.P2P->GetPacketQueueStats()->TryAddOutgoing(26 + 1, false));
        const uint8 Payload[1] = {uint8(0xE0 + Index)};
        OwnerProxy.SendData(Index, 9, 40, Payload, 1);
    }

    ASSERT_TRUE(TickUntil([&] { return Owner.Connection()->IsConnected() && Other.Connection()->IsConnected(); }))
        << Narrow(Owner.Connection()->Describe()) << "\n" << Narrow(Other.Connection()->Describe()) << DumpLines();
    for (const FSide* Side : {&Owner, &Other})
    {
        ASSERT_EQ(Side->Peer->Events.Num(), 1);
        EXPECT_EQ(Side->Peer->Events[0].Kind, FRtcPeer::FEvent::EKind::Established);
        EXPECT_EQ(Side->Peer->Events[0].ConnectionType, P2PConnectionEventNew);
        EXPECT_EQ(Side->Peer->Events[0].NetworkType, P2PNetworkDirect);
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
    EXPECT_GE(Candidates, 2);
    const std::vector<std::u16string> Lines = P2PLines();
    EXPECT_TRUE(HasLine(Lines, u"Starting connection, creating an offer to send to our peer. "));
    EXPECT_TRUE(HasLine(Lines, u"Waiting for connection offer. "));
    EXPECT_TRUE(HasLine(Lines, u"PeerConnection changing state. "));
    EXPECT_TRUE(HasLine(Lines, u"NewState=[Connected] ExpectedState[Connecting]"));
    EXPECT_FALSE(HasLine(Lines, u"v=0")) << "no SDP in the log";

    // The early packets arrive, then one of each reliability both ways.
    ASSERT_TRUE(TickUntil([&] { return Other.P2P->GetOrCreateLocalPlayerState(Other.User)->Received.Num() >= 3; }));
    std::vector<FP2PReceivedPacket> Early = Received(Other);
    ASSERT_EQ(Early.size(), 3u);
    std::set<int32> Reliabilities;
    for (const FP2PReceivedPacket& Packet : Early)
    {
        EXPECT_EQ(Packet.RouteId, 9);
        EXPECT_EQ(Packet.Channel, 40);
        ASSERT_EQ(Packet.Payload.Num(), 1);
        EXPECT_EQ(Packet.Payload[0], 0xE0 + Packet.Reliability);
        EXPECT_EQ(Packet.RemoteUserId, Owner.User);
        Reliabilities.insert(Packet.Reliability);
    }
    EXPECT_EQ(Reliabilities, (std::set<int32>{0, 1, 2}));

    for (int32 Index = 0; Index < 2; ++Index)
    {
        FSide& From = Sides[Index];
        for (uint32 Reliability = 0; Reliability < 3; ++Reliability)
        {
            TArray<uint8> Payload;
            for (int32 Byte = 0; Byte < 1170; ++Byte)
                Payload.Add(uint8(Byte + Reliability));
            EXPECT_EQ(From.Connection()->SendData(Reliability, uint8(Reliability + 1), uint8(Index), Payload, false),
                      TAV_Success);
        }
    }
    for (int32 Index = 0; Index < 2; ++Index)
    {
        FSide& To = Sides[1 - Index];
        ASSERT_TRUE(TickUntil([&] { return To.P2P->GetOrCreateLocalPlayerState(To.User)->Received.Num() >= 3; }));
        std::vector<FP2PReceivedPacket> Got = Received(To);
        ASSERT_EQ(Got.size(), 3u);
        for (const FP2PReceivedPacket& Packet : Got)
        {
            EXPECT_EQ(Packet.RouteId, Packet.Reliability + 1);
            EXPECT_EQ(Packet.Channel, Index);
            ASSERT_EQ(Packet.Payload.Num(), 1170);
            EXPECT_EQ(Packet.Payload[5], uint8(5 + Packet.Reliability));
        }
    }
    ASSERT_TRUE(TickUntil([&] { return OutgoingSize(Owner) == 0 && OutgoingSize(Other) == 0; }));
    EXPECT_EQ(OutgoingCount(Owner), 0u);

    // The owner closing: both established calls stay single, the closed call carries the reason.
    Owner.Connection()->Close(P2PCloseClosedLocally, true);
    EXPECT_TRUE(Owner.Connection()->IsClosed());
    ASSERT_TRUE(TickUntil([&] { return Owner.Connection()->GetState() == ERtcPeerConnectionState::Disconnected; }));
    ASSERT_EQ(Owner.Peer->Events.Num(), 2);
    EXPECT_EQ(Owner.Peer->Events[1].Kind, FRtcPeer::FEvent::EKind::Closed);
    EXPECT_EQ(Owner.Peer->Events[1].Reason, P2PCloseClosedLocally);
    EXPECT_TRUE(Owner.Connection()->GetProxy()->IsReleased());
    Owner.Connection()->Close(P2PCloseClosedLocally, true);
    EXPECT_EQ(Owner.Peer->Events.Num(), 2) << "closing a closed connection raises nothing";
}
