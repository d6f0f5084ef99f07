/// \file The P2P packet hand-off and next-packet selection against their obvious baselines: three producer threads
/// pushing 1,200-byte packets (each charged to the budget) while one consumer takes 50 a tick, on the lock-free queue
/// and on std::mutex + std::deque (p99.9 push latency reported as a counter); and taking the earliest packet of 1, 16
/// or 256 busy channels from the local player state against a min-heap with the same tie rule. Every packet pushed
/// must be taken whole, once.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr int32 PacketsPerProducer = 4000;
constexpr int32 Producers = 3;
constexpr uint64 Charge = 1200 + FP2PPacketQueueStats::AsyncOverhead;

FP2PAsyncPacket MakePacket(double Time)
{
    FP2PAsyncPacket Packet;
    Packet.Reliability = 2;
    Packet.Payload.SetNumZeroed(1200);
    Packet.ReceivedTime = Time;
    return Packet;
}

// One round: the producers push everything while the consumer drains 50 at a time; the producers' push times.
template <typename PushType, typename TakeType>
void RunRound(PushType&& Push, TakeType&& Take, std::vector<int64>& PushNanoseconds)
{
    std::atomic<bool> bGo{false};
    std::vector<std::vector<int64>> Times(Producers);
    std::vector<std::thread> Threads;
    for (int32 Thread = 0; Thread < Producers; ++Thread)
        Threads.emplace_back(
            [&, Thread]
            {
                Times[Thread].reserve(PacketsPerProducer);
                while (!bGo.load(std::memory_order_acquire))
                {
                }
                for (int32 Index = 0; Index < PacketsPerProducer; ++Index)
                {
                    FP2PAsyncPacket Packet = MakePacket(double(Index));
                    const auto Start = std::chrono::steady_clock::now();
                    Push(std::move(Packet));
                    Times[Thread].push_back(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Start)
                            .count());
                }
            });
    bGo.store(true, std::memory_order_release);
    int32 Taken = 0;
    while (Taken < Producers * PacketsPerProducer)
        Taken += Take(50);
    for (std::thread& Thread : Threads)
        Thread.join();
    for (const auto& Each : Times)
        PushNanoseconds.insert(PushNanoseconds.end(), Each.begin(), Each.end());
}

void ReportLatency(benchmark::State& State, std::vector<int64>& Nanoseconds)
{
    if (Nanoseconds.empty())
        return;
    const size_t At = Nanoseconds.size() * 999 / 1000;
    std::nth_element(Nanoseconds.begin(), Nanoseconds.begin() + At, Nanoseconds.end());
    State.counters["p999_push_ns"] = double(Nanoseconds[At]);
    State.SetItemsProcessed(State.iterations() * Producers * PacketsPerProducer);
}

void Tav_AsyncHandOff(benchmark::State& State)
{
    FP2PPacketQueueStats Stats;
    Stats.SetMaxSizes(0, 0);
    TNodeQueue<FP2PAsyncPacket> Queue;
    std::vector<int64> Latency;
    int64_t Whole = 0;
    for (auto _ : State)
        RunRound(
            [&](FP2PAsyncPacket&& Packet)
            {
                if (Stats.TryAddIncoming(Charge, true) && !Queue.Enqueue(std::move(Packet)))
                    Stats.RemoveIncoming(Charge);
            },
            [&](int32 Most)
            {
                int32 Count = 0;
                FP2PAsyncPacket Packet;
                while (Count < Most && Queue.Dequeue(Packet))
                {
                    Stats.RemoveIncoming(Charge);
                    Whole += Packet.Payload.Num() == 1200;
                    ++Count;
                }
                return Count;
            },
            Latency);
    ReportLatency(State, Latency);
    TavBench::RequireEvery(State, Whole, Producers * PacketsPerProducer, "a packet was lost, cut or taken twice");
}

// The baseline's fairness rests on its lock: the pushes count their holds under it (one count for the three
// producers), the takes theirs.
void Ref_AsyncHandOff(benchmark::State& State)
{
    FP2PPacketQueueStats Stats;
    Stats.SetMaxSizes(0, 0);
    std::mutex Lock;
    std::deque<FP2PAsyncPacket> Queue;
    std::vector<int64> Latency;
    int64_t Whole = 0;
    int64_t PushesHeld = 0;
    int64_t TakesHeld = 0;
    for (auto _ : State)
        RunRound(
            [&](FP2PAsyncPacket&& Packet)
            {
                if (!Stats.TryAddIncoming(Charge, true))
                    return;
                TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, PushesHeld);
                Queue.push_back(std::move(Packet));
            },
            [&](int32 Most)
            {
                int32 Count = 0;
                TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, TakesHeld);
                while (Count < Most && !Queue.empty())
                {
                    FP2PAsyncPacket Packet = std::move(Queue.front());
                    Queue.pop_front();
                    Stats.RemoveIncoming(Charge);
                    Whole += Packet.Payload.Num() == 1200;
                    ++Count;
                }
                return Count;
            },
            Latency);
    ReportLatency(State, Latency);
    TavBench::RequireEvery(State, Whole, Producers * PacketsPerProducer, "a packet was lost, cut or taken twice");
    TavBench::RequireHeld(State, PushesHeld, Producers * PacketsPerProducer, "a push did not hold the queue's lock");
    TavBench::Require(State, TakesHeld >= int64_t(State.iterations()), "a take did not hold the queue's lock");
}

// ---- Next-packet selection ---------------------------------------------------------------------------------------

FP2PIncomingPacket MakeIncoming(uint8 Channel, double Time)
{
    FP2PIncomingPacket Packet;
    Packet.Channel = Channel;
    Packet.SocketId.ApiVersion = 1;
    Packet.Payload.SetNumZeroed(64);
    Packet.ReceivedTime = Time;
    return Packet;
}

void Tav_NextPacket(benchmark::State& State)
{
    const int32 Channels = int32(State.range(0));
    const TSharedPointer<FP2PPacketQueueStats> Stats = MakeShared<FP2PPacketQueueStats>();
    Stats->SetMaxSizes(0, 0);
    const TSharedPointer<FP2PLocalPlayerState> Local = MakeShared<FP2PLocalPlayerState>(FProductUserId{}, Stats);
    // The connection charges its peer's outgoing budget: the same stats.
    const TSharedPointer<FRtcPeer> Peer = MakeShared<FRtcPeer>(FProductUserId{}, FProductUserId{});
    Peer->OutgoingBudget = Stats;
    const TSharedPointer<FRtcSocketConnection> Connection =
        MakeShared<FRtcSocketConnection>(Peer, TAV_P2P_SocketId{}, FP2PSessionGuid{});
    Connection->bEstablishedNotified = true;
    double Time = 0.0;
    for (int32 Round = 0; Round < 4; ++Round)
    {
        for (int32 Channel = 0; Channel < Channels; ++Channel)
            Local->QueueIncomingPacket(Connection, true, MakeIncoming(uint8(Channel), Time += 1.0));
    }
    // Each pop takes the earliest packet and queues it again as the latest: the times come out 1, 2, 3 ...
    double Earliest = 1.0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        TOptionalValue<uint8> Any;
        TOptionalValue<FP2PIncomingPacket> Packet = Local->PopNextPacket(Any);
        Right += Packet.GetValue().ReceivedTime == Earliest;
        Earliest += 1.0;
        Packet.GetValue().ReceivedTime = (Time += 1.0);
        Local->QueueIncomingPacket(Connection, true, std::move(Packet.GetValue()));
    }
    TavBench::RequireEvery(State, Right, 1, "a pop did not take the earliest packet");
    // Every packet is still queued, and they come out earliest first.
    int32 Popped = 0;
    double Last = 0.0;
    bool bInOrder = true;
    for (;;)
    {
        TOptionalValue<uint8> Any;
        TOptionalValue<FP2PIncomingPacket> Packet = Local->PopNextPacket(Any);
        if (!Packet.IsSet())
            break;
        bInOrder &= Packet.GetValue().ReceivedTime >= Last;
        Last = Packet.GetValue().ReceivedTime;
        ++Popped;
    }
    TavBench::Require(State, bInOrder && Popped == 4 * Channels, "packets were lost or came out of order");
}

struct FHeapEntry
{
    double Time;
    uint8 Channel;
    uint64 Sequence;
    FP2PIncomingPacket* Packet;
};
struct FLater
{
    // Earliest time first; on equal times the lower channel, then the order queued.
    bool operator()(const FHeapEntry& A, const FHeapEntry& B) const
    {
        if (A.Time != B.Time)
            return A.Time > B.Time;
        if (A.Channel != B.Channel)
            return A.Channel > B.Channel;
        return A.Sequence > B.Sequence;
    }
};

void Ref_NextPacket(benchmark::State& State)
{
    const int32 Channels = int32(State.range(0));
    std::priority_queue<FHeapEntry, std::vector<FHeapEntry>, FLater> Heap;
    FP2PPacketQueueStats Stats;
    Stats.SetMaxSizes(0, 0);
    double Time = 0.0;
    uint64 Sequence = 0;
    const auto Push = [&](FP2PIncomingPacket&& Packet)
    {
        Stats.TryAddIncoming(uint64(Packet.Payload.Num()) + FP2PPacketQueueStats::IncomingOverhead, true);
        FP2PIncomingPacket* Owned = new FP2PIncomingPacket(std::move(Packet));
        Heap.push(FHeapEntry{Owned->ReceivedTime, Owned->Channel, Sequence++, Owned});
    };
    for (int32 Round = 0; Round < 4; ++Round)
    {
        for (int32 Channel = 0; Channel < Channels; ++Channel)
            Push(MakeIncoming(uint8(Channel), Time += 1.0));
    }
    double Earliest = 1.0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        FHeapEntry Top = Heap.top();
        Heap.pop();
        Right += Top.Time == Earliest;
        Earliest += 1.0;
        FP2PIncomingPacket Packet = std::move(*Top.Packet);
        delete Top.Packet;
        Stats.RemoveIncoming(uint64(Packet.Payload.Num()) + FP2PPacketQueueStats::IncomingOverhead);
        Packet.ReceivedTime = (Time += 1.0);
        Push(std::move(Packet));
    }
    TavBench::RequireEvery(State, Right, 1, "a pop did not take the earliest packet");
    int32 Popped = 0;
    double Last = 0.0;
    bool bInOrder = true;
    while (!Heap.empty())
    {
        bInOrder &= Heap.top().Time >= Last;
        Last = Heap.top().Time;
        ++Popped;
        delete Heap.top().Packet;
        Heap.pop();
    }
    TavBench::Require(State, bInOrder && Popped == 4 * Channels, "packets were lost or came out of order");
}
} // namespace

BENCHMARK(Tav_AsyncHandOff)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_AsyncHandOff)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_NextPacket)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(Ref_NextPacket)->Arg(1)->Arg(16)->Arg(256);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"AsyncHandOff", 1.0}, {"NextPacket", 2.0}});
}
