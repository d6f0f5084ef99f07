/// \file The game-thread side of the P2P connection's SendData (the budget charge and the append to the channel's
/// lock-free outgoing queue) against std::mutex + std::deque doing the same charge and append. Each round sends
/// 3 x 80 packets of 1,200 bytes (one drain pass's worth on each of the three channels) and then empties the queues
/// and gives the charge back, as the teardown does, so the queues never grow across rounds.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/P2P/RtcPeerConnectionAsyncProxy.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr int32 PayloadBytes = 1200;
constexpr uint64 Charge = uint64(PayloadBytes) + P2PPacketHeaderBytes + P2POutgoingPacketOverhead;
constexpr int32 PacketsPerRound = 3 * P2PDrainBatchPackets;

void Tav_SendData(benchmark::State& State)
{
    const TSharedPointer<FP2PPacketQueueStats> Stats = MakeShared<FP2PPacketQueueStats>();
    Stats->SetMaxSizes(0, 0);
    // No signalling thread: the drain cannot be posted, so each send also pays the scheduling attempt.
    const TSharedPointer<FRtcPeerConnectionAsyncProxy> Proxy = MakeShared<FRtcPeerConnectionAsyncProxy>(
        TWeakPointer<FVaveRazidPlatform>{}, TWeakPointer<FP2PClient>{}, FProductUserId{}, FProductUserId{}, Stats);
    Proxy->bHasPeerConnection = true;
    std::vector<uint8> Payload(PayloadBytes, 0x5a);
    int64_t Queued = 0;
    for (auto _ : State)
    {
        for (int32 Index = 0; Index < PacketsPerRound; ++Index)
        {
            // The same stamp as the baseline's, so both sides write the payload alike.
            Payload[PayloadBytes - 1] = uint8(Index);
            if (Stats->TryAddOutgoing(Charge, false))
                Proxy->SendData(Index % 3, 1, uint8(Index), Payload.data(), PayloadBytes);
        }
        for (int32 Reliability = 0; Reliability < 3; ++Reliability)
            Queued += Proxy->GetQueuedPacketCount(Reliability);
        Proxy->DiscardQueuedForTesting();
    }
    // Every packet was charged and queued, and the teardown gave each round's charge back.
    TavBench::RequireEvery(State, Queued, PacketsPerRound, "a packet was not queued");
    TavBench::Require(State, Stats->GetOutgoingCurrentPackets() == 0 && Stats->GetOutgoingCurrentSize() == 0,
                      "a packet's charge was not given back");
    Proxy->bHasPeerConnection = false;
    State.SetItemsProcessed(State.iterations() * PacketsPerRound);
}

struct FRefQueue
{
    std::mutex Lock;
    std::deque<std::vector<uint8>> Packets;
};

void Ref_SendData(benchmark::State& State)
{
    FP2PPacketQueueStats Stats;
    Stats.SetMaxSizes(0, 0);
    FRefQueue Queues[3];
    std::vector<uint8> Payload(PayloadBytes, 0x5a);
    int64_t Sent = 0;
    // The baseline's fairness rests on its locks: each append and each emptying counts its hold under them.
    int64_t Held = 0;
    for (auto _ : State)
    {
        for (int32 Index = 0; Index < PacketsPerRound; ++Index)
        {
            if (!Stats.TryAddOutgoing(Charge, false))
                continue;
            std::vector<uint8> Bytes(size_t(PayloadBytes) + P2PPacketHeaderBytes);
            Bytes[0] = 1;
            Bytes[1] = uint8(Index);
            // The payload carries its packet's number, which the emptying reads back from the copy.
            Payload[PayloadBytes - 1] = uint8(Index);
            std::memcpy(Bytes.data() + P2PPacketHeaderBytes, Payload.data(), size_t(PayloadBytes));
            FRefQueue& Queue = Queues[Index % 3];
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Queue.Lock, Held);
            Queue.Packets.push_back(std::move(Bytes));
        }
        uint64 Packets = 0;
        for (int32 Reliability = 0; Reliability < 3; ++Reliability)
        {
            FRefQueue& Queue = Queues[Reliability];
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Queue.Lock, Held);
            // The queue's packets in order: numbers Reliability, Reliability + 3, ...
            for (size_t Order = 0; Order < Queue.Packets.size(); ++Order)
                Sent += Queue.Packets[Order].back() == uint8(Reliability + 3 * int32(Order));
            Packets += Queue.Packets.size();
            Queue.Packets.clear();
        }
        Stats.RemoveOutgoing(Packets, Packets * Charge);
    }
    TavBench::RequireEvery(State, Sent, PacketsPerRound, "a packet was not queued with its payload");
    TavBench::RequireHeld(State, Held, PacketsPerRound + 3, "an append or an emptying did not hold its queue's lock");
    TavBench::Require(State, Stats.GetOutgoingCurrentPackets() == 0 && Stats.GetOutgoingCurrentSize() == 0,
                      "a packet's charge was not given back");
    State.SetItemsProcessed(State.iterations() * PacketsPerRound);
}

BENCHMARK(Tav_SendData);
BENCHMARK(Ref_SendData);
} // namespace

int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv, {{"SendData", 1.0}});
}
