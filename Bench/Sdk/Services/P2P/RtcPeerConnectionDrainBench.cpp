/// \file One drain pass of the P2P connection's outgoing queues on the signalling thread: 3 x 80 packets of 1,200
/// bytes (a full pass on each of the three channels), each sent on its real channel of a WebRTC connection to a
/// peer on 127.0.0.1, against std::mutex + std::deque queues drained the same way (room check, send, budget
/// release) onto the same channels. Only the pass is timed; the queues are filled and the channels' buffers
/// emptied between passes. The figure is the pass's time per packet. The peer checks what arrives: every packet of
/// the reliable channels of every pass, each whole, and whole ones on the unreliable channel.
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"
#include "Sdk/Services/P2P/RtcPeerConnectionAsyncProxy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using namespace LibRtc;
using FClock = std::chrono::steady_clock;

constexpr int32 PayloadBytes = 1200;
constexpr uint64 Charge = uint64(PayloadBytes) + P2PPacketHeaderBytes + P2POutgoingPacketOverhead;
constexpr int32 PacketsPerPass = 3 * P2PDrainBatchPackets;

std::unique_ptr<FSessionDescription> Copy(const FSessionDescription& Description)
{
    FSdpParseError Error;
    return CreateSessionDescription(Description.GetType(), Description.ToString(), &Error);
}

// One end: its factory, connection and candidates for the other end (held until its remote description is set).
struct FEnd : FPeerConnectionObserver
{
    FPeerConnectionFactory Factory{[]
                                   {
                                       FPeerConnectionFactoryOptions Options;
                                       Options.AllowedAddresses.push_back("127.0.0.1");
                                       return Options;
                                   }()};
    std::shared_ptr<FPeerConnection> Connection;
    FEnd* Other = nullptr;
    bool bRemoteSet = false;
    std::vector<std::unique_ptr<FIceCandidate>> Held;
    std::vector<std::shared_ptr<FDataChannel>> Channels;

    void OnIceCandidate(const FIceCandidate& Candidate) override
    {
        FEnd* Peer = Other;
        FIceCandidateFields Fields = Candidate.GetFields();
        FRtcString Mid = Candidate.GetSdpMid();
        Peer->Factory.GetSignalingThread().PostTask(
            [Peer, Fields, Mid]
            {
                auto Made = std::make_unique<FIceCandidate>(Mid, 0, Fields);
                if (Peer->bRemoteSet)
                    Peer->Connection->AddIceCandidate(std::move(Made), nullptr);
                else
                    Peer->Held.push_back(std::move(Made));
            });
    }
    void SetRemote(std::unique_ptr<FSessionDescription> Description, TCallable<void()> Then)
    {
        Connection->SetRemoteDescription(std::move(Description),
                                         [this, Then = std::move(Then)](FRtcError) mutable
                                         {
                                             bRemoteSet = true;
                                             for (auto& Candidate : Held)
                                                 Connection->AddIceCandidate(std::move(Candidate), nullptr);
                                             Held.clear();
                                             Then();
                                         });
    }
};

// What one of the peer's channels received: the packets, and those that arrived whole (header, then the payload).
struct FReceivedCount : LibRtc::FDataChannelObserver
{
    bool bReliable = true;
    std::atomic<int64_t> Whole{0};
    std::atomic<int64_t> Broken{0};
    void OnStateChange() override {}
    void OnMessage(const FDataBuffer& Buffer) override
    {
        const bool bWhole = Buffer.Data.size() == size_t(PayloadBytes) + P2PPacketHeaderBytes &&
                            std::all_of(Buffer.Data.begin() + P2PPacketHeaderBytes, Buffer.Data.end(),
                                        [](uint8 Byte) { return Byte == 0x5a; });
        (bWhole ? Whole : Broken).fetch_add(1);
    }
};

// The proxy's connection (the sender, its channels made by the proxy) and the peer with the same three channels.
struct FConnectedProxy
{
    FEnd Sender;
    FEnd Receiver;
    FReceivedCount Received[3];
    TSharedPointer<FP2PPacketQueueStats> Stats = MakeShared<FP2PPacketQueueStats>();
    TSharedPointer<FRtcPeerConnectionAsyncProxy> Proxy;

    bool Start()
    {
        if (!Sender.Factory.Start() || !Receiver.Factory.Start())
            return false;
        Sender.Other = &Receiver;
        Receiver.Other = &Sender;
        Stats->SetMaxSizes(0, 0);
        Proxy = MakeShared<FRtcPeerConnectionAsyncProxy>(TWeakPointer<FVaveRazidPlatform>{}, TWeakPointer<FP2PClient>{},
                                                         FProductUserId{}, FProductUserId{}, Stats);
        for (FEnd* End : {&Sender, &Receiver})
        {
            auto Made = End->Factory.CreatePeerConnectionOrError(FRtcConfiguration(), End);
            if (!Made.IsOk())
                return false;
            End->Connection = Made.MoveValue();
        }
        TAV_EResult Adopted = TAV_UnexpectedError;
        Sender.Factory.GetSignalingThread().BlockingCall(
            [&] { Adopted = Proxy->AdoptPeerConnectionForTesting(Sender.Connection); });
        if (Adopted != TAV_Success)
            return false;
        Receiver.Factory.GetSignalingThread().BlockingCall(
            [&]
            {
                const struct
                {
                    const char* Label;
                    int Id;
                    bool bOrdered;
                    int MaxRetransmits;
                } Kinds[] = {{"RO", 1, true, -1}, {"RU", 2, false, -1}, {"UU", 3, false, 0}};
                for (const auto& Kind : Kinds)
                {
                    FDataChannelInit Init;
                    Init.bNegotiated = true;
                    Init.Id = Kind.Id;
                    Init.bOrdered = Kind.bOrdered;
                    Init.MaxRetransmits = Kind.MaxRetransmits;
                    Receiver.Channels.push_back(
                        Receiver.Connection->CreateDataChannelOrError(Kind.Label, &Init).MoveValue());
                    FReceivedCount& Count = Received[Receiver.Channels.size() - 1];
                    Count.bReliable = Kind.MaxRetransmits != 0;
                    Receiver.Channels.back()->RegisterObserver(&Count);
                }
            });
        Sender.Factory.GetSignalingThread().BlockingCall(
            [&]
            {
                Sender.Connection->CreateOffer(
                    [&](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Offer)
                    {
                        if (!Offer.IsOk())
                            return;
                        const std::shared_ptr<FSessionDescription> Made = Offer.GetValue();
                        Sender.Connection->SetLocalDescription(Copy(*Made), nullptr);
                        Receiver.Factory.GetSignalingThread().PostTask(
                            [&, Made]
                            {
                                Receiver.SetRemote(
                                    Copy(*Made),
                                    [&]
                                    {
                                        Receiver.Connection->CreateAnswer(
                                            [&](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Answer)
                                            {
                                                if (!Answer.IsOk())
                                                    return;
                                                const std::shared_ptr<FSessionDescription> Reply = Answer.GetValue();
                                                Receiver.Connection->SetLocalDescription(Copy(*Reply), nullptr);
                                                Sender.Factory.GetSignalingThread().PostTask(
                                                    [&, Reply] { Sender.SetRemote(Copy(*Reply), [] {}); });
                                            });
                                    });
                            });
                    });
            });
        const auto Deadline = FClock::now() + std::chrono::seconds(30);
        while (FClock::now() < Deadline)
        {
            bool bOpen = true;
            Sender.Factory.GetSignalingThread().BlockingCall(
                [&]
                {
                    for (int32 Reliability = 0; Reliability < 3; ++Reliability)
                        bOpen = bOpen && Proxy->GetChannelForTesting(Reliability)->State == int32(EDataState::Open);
                });
            if (bOpen)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The packets of the reliable channels the peer got whole, once it has SentPerChannel on each of them (or 30 s
    // passed), and none broken on any channel; -1 when one came broken.
    int64_t ReliableReceived(int64_t SentPerChannel)
    {
        const auto Deadline = FClock::now() + std::chrono::seconds(30);
        const auto Whole = [&]
        {
            int64_t Sum = 0;
            for (const FReceivedCount& Count : Received)
            {
                if (Count.Broken.load() != 0)
                    return int64_t(-1);
                Sum += Count.bReliable ? Count.Whole.load() : 0;
            }
            return Sum;
        };
        while (Whole() >= 0 && Whole() < 2 * SentPerChannel && FClock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Whole();
    }

    // Waits until the channels took everything sent (their buffered amounts, as the proxy sees them, are 0).
    void WaitUntilSent()
    {
        const auto Deadline = FClock::now() + std::chrono::seconds(30);
        while (FClock::now() < Deadline)
        {
            bool bEmpty = true;
            Sender.Factory.GetSignalingThread().BlockingCall(
                [&]
                {
                    for (int32 Reliability = 0; Reliability < 3; ++Reliability)
                        bEmpty = bEmpty &&
                                 Proxy->GetChannelForTesting(Reliability)->Channel->GetBufferedAmount() == 0 &&
                                 Proxy->GetChannelForTesting(Reliability)->BufferedAmount == 0;
                });
            if (bEmpty)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    ~FConnectedProxy()
    {
        // The proxy lets go of its channels on the signalling thread, where their events arrive.
        Sender.Factory.GetSignalingThread().BlockingCall(
            [&]
            {
                Proxy->DiscardQueuedForTesting();
                Proxy->bHasPeerConnection = false;
                Proxy.Reset();
                if (Sender.Connection)
                    Sender.Connection->Close();
                Sender.Connection.reset();
            });
        Receiver.Factory.GetSignalingThread().BlockingCall(
            [&]
            {
                for (const std::shared_ptr<FDataChannel>& Channel : Receiver.Channels)
                    Channel->UnregisterObserver();
                Receiver.Channels.clear();
                if (Receiver.Connection)
                    Receiver.Connection->Close();
                Receiver.Connection.reset();
            });
    }
};

void ReportPerPacket(benchmark::State& State)
{
    State.SetItemsProcessed(State.iterations() * PacketsPerPass);
    State.counters["per_packet"] = benchmark::Counter(double(State.iterations() * PacketsPerPass),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each pass sends a batch on each reliable channel, which the peer must get whole; nothing may come broken.
void RequireReceived(benchmark::State& State, FConnectedProxy& Pair)
{
    TavBench::RequireEvery(State, Pair.ReliableReceived(int64_t(State.iterations()) * P2PDrainBatchPackets),
                           2 * P2PDrainBatchPackets, "the peer did not get every packet of a pass whole");
}

void Tav_DrainPass(benchmark::State& State)
{
    FConnectedProxy Pair;
    if (!TavBench::Require(State, Pair.Start(), "the WebRTC pair did not connect"))
        return;
    std::vector<uint8> Payload(PayloadBytes, 0x5a);
    for (auto _ : State)
    {
        for (int32 Index = 0; Index < PacketsPerPass; ++Index)
        {
            if (Pair.Stats->TryAddOutgoing(Charge, false))
                Pair.Proxy->SendData(Index % 3, 1, uint8(Index), Payload.data(), PayloadBytes);
        }
        double Seconds = 0;
        Pair.Sender.Factory.GetSignalingThread().BlockingCall(
            [&]
            {
                const auto Start = FClock::now();
                Pair.Proxy->DrainForTesting();
                Seconds = std::chrono::duration<double>(FClock::now() - Start).count();
            });
        State.SetIterationTime(Seconds);
        Pair.WaitUntilSent();
    }
    RequireReceived(State, Pair);
    ReportPerPacket(State);
}

struct FRefQueue
{
    std::mutex Lock;
    std::deque<FRtcBytes> Packets;
};

void Ref_DrainPass(benchmark::State& State)
{
    FConnectedProxy Pair;
    if (!TavBench::Require(State, Pair.Start(), "the WebRTC pair did not connect"))
        return;
    FP2PPacketQueueStats& Stats = *Pair.Stats;
    FRefQueue Queues[3];
    std::shared_ptr<FDataChannel> Channels[3];
    for (int32 Reliability = 0; Reliability < 3; ++Reliability)
        Channels[Reliability] = Pair.Proxy->GetChannelForTesting(Reliability)->Channel;
    std::vector<uint8> Payload(PayloadBytes, 0x5a);
    // The baseline's fairness rests on its locks: each append and each take counts its hold under them.
    int64_t Held = 0;
    for (auto _ : State)
    {
        for (int32 Index = 0; Index < PacketsPerPass; ++Index)
        {
            if (!Stats.TryAddOutgoing(Charge, false))
                continue;
            FRtcBytes Bytes(size_t(PayloadBytes) + P2PPacketHeaderBytes);
            Bytes[0] = 1;
            Bytes[1] = uint8(Index);
            std::memcpy(Bytes.data() + P2PPacketHeaderBytes, Payload.data(), size_t(PayloadBytes));
            FRefQueue& Queue = Queues[Index % 3];
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Queue.Lock, Held);
            Queue.Packets.push_back(std::move(Bytes));
        }
        double Seconds = 0;
        Pair.Sender.Factory.GetSignalingThread().BlockingCall(
            [&]
            {
                const auto Start = FClock::now();
                uint64 Packets = 0;
                uint64 Bytes = 0;
                for (int32 Reliability : {P2PReliabilityUnreliableUnordered, P2PReliabilityReliableUnordered,
                                          P2PReliabilityReliableOrdered})
                {
                    FRefQueue& Queue = Queues[Reliability];
                    for (int32 Popped = 0; Popped < P2PDrainBatchPackets; ++Popped)
                    {
                        FDataBuffer Buffer;
                        {
                            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Queue.Lock, Held);
                            if (Queue.Packets.empty())
                                break;
                            const uint64 Size = Queue.Packets.front().size();
                            if (Channels[Reliability]->GetBufferedAmount() + Size > P2PChannelBufferLimit)
                                break;
                            Buffer.Data = std::move(Queue.Packets.front());
                            Queue.Packets.pop_front();
                        }
                        const uint64 Size = Buffer.Data.size();
                        if (!Channels[Reliability]->Send(Buffer))
                            break;
                        ++Packets;
                        Bytes += Size + P2POutgoingPacketOverhead;
                    }
                }
                Stats.RemoveOutgoing(Packets, Bytes);
                Seconds = std::chrono::duration<double>(FClock::now() - Start).count();
            });
        State.SetIterationTime(Seconds);
        Pair.WaitUntilSent();
    }
    RequireReceived(State, Pair);
    TavBench::RequireHeld(State, Held, PacketsPerPass + 3 * P2PDrainBatchPackets,
                          "an append or a take did not hold its queue's lock");
    ReportPerPacket(State);
}

// A pass costs far less than refilling and emptying the channels around it: a fixed count keeps the run short.
BENCHMARK(Tav_DrainPass)->UseManualTime()->Iterations(TavBench::Iterations(300));
BENCHMARK(Ref_DrainPass)->UseManualTime()->Iterations(TavBench::Iterations(300));
} // namespace

int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv, {{"DrainPass", 1.4}});
}
