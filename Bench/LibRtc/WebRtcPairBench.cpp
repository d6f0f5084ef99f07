/// \file Our pair of connections against a node-datachannel pair (Tests/Peers/ndc_bench.js) in the same run, both on
/// 127.0.0.1 with three negotiated channels: offer to all channels open (target <= 1.0x), median RTT of 1,000
/// sequential 1,200-byte ping-pongs on "RO" (<= 1.1x) and one-way throughput of 10,000 x 1,200 bytes (>= 0.9x).
/// Both sides compare every echo and every streamed message with the message sent; the program fails when one differs
/// or a target is missed.
#include "Bench/Support/BenchProcess.h"
#include "Bench/Support/BenchRtcPeer.h"
#include "Bench/Support/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace LibRtc;
using FClock = std::chrono::steady_clock;

namespace
{
// Runs two connected FSide peers in this process, times them in three phases and judges each time
// against figures that RunNodePair fills in. RunOurs drives the phases from the main thread, while
// channel work is handed to each side's signaling thread. FChannelSide is the meeting point: its
// callbacks update counters under a lock and wake the main thread, which waits with a time limit.
// The phases depend on order, since the ping phase needs B echoing on its first channel and the
// stream phase needs that echo off. main runs the baseline first and turns missing arrivals,
// damaged messages and missed ratios into the exit status.
const int Pings = TavBench::Sized(1000, 20);
const int StreamCount = TavBench::Sized(10000, 200);
constexpr size_t MessageSize = 1200;
constexpr uint8_t MessageByte = 0x5a;

// One end of one channel, registered with it as a raw pointer, so it must stay at its address
// until it is unregistered. Lock guards bOpen, Received and Intact, which the callbacks write and
// the main thread waits on through Changed.
struct FChannelSide : FDataChannelObserver
{
    std::shared_ptr<FDataChannel> Channel;
    bool bEcho = false;
    std::mutex Lock;
    std::condition_variable Changed;
    int Received = 0;
    // The messages that arrived as sent: MessageSize bytes of MessageByte.
    int Intact = 0;
    bool bOpen = false;

    void OnStateChange() override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        bOpen = Channel->GetState() == EDataState::Open;
        Changed.notify_all();
    }
    void OnMessage(const FDataBuffer& Buffer) override
    {
        // The echo goes out before the bytes are compared and before the lock is taken, so the
        // sender's round trip does not include this side's check.
        if (bEcho)
            Channel->Send(Buffer);
        const bool bIntact =
            Buffer.Data.size() == MessageSize &&
            std::all_of(Buffer.Data.begin(), Buffer.Data.end(), [](uint8_t Byte) { return Byte == MessageByte; });
        std::lock_guard<std::mutex> Guard(Lock);
        // Received also counts damaged messages, so a wait ends on arrival and the damage shows
        // later as a lower Intact.
        ++Received;
        Intact += bIntact;
        Changed.notify_all();
    }
};

struct FSide : TavBench::FRtcBenchSide
{
    FChannelSide Channels[3];

    // The body runs before the Channels array is destroyed, so the channels drop their observer
    // pointers while the observers still exist. A channel that was never created is skipped.
    ~FSide() override
    {
        Factory->GetSignalingThread().BlockingCall(
            [this]
            {
                for (FChannelSide& Side : Channels)
                {
                    if (Side.Channel)
                        Side.Channel->UnregisterObserver();
                }
            });
    }
};

struct FOurResult
{
    double OpenMs = 0;
    double RttMedianUs = 0;
    double StreamMs = 0;
    // The echoes and streamed messages that came back as sent.
    int Intact = 0;
    // What did not arrive in time: a figure over it would measure the time-out.
    std::string Missing;
};

FOurResult RunOurs()
{
    FOurResult Result;
    // The clock starts before the peers are built, so OpenMs also covers their creation and that
    // of the channels.
    const auto Start = FClock::now();
    FSide A, B;
    A.Other = &B;
    B.Other = &A;
    for (FSide* Side : {&A, &B})
    {
        Side->Create();
        Side->Factory->GetSignalingThread().BlockingCall(
            [Side]
            {
                // Negotiated channels are not announced to the other peer, so both sides must
                // create the same ids with the same settings.
                const int Ids[3] = {1, 2, 3};
                for (int Index = 0; Index < 3; ++Index)
                {
                    FDataChannelInit Init;
                    Init.bNegotiated = true;
                    Init.Id = Ids[Index];
                    // Index 0 is ordered, 1 and 2 are not, and only 2 gives up on a lost message
                    // without sending it again.
                    Init.bOrdered = Index == 0;
                    Init.MaxRetransmits = Index == 2 ? 0 : -1;
                    Side->Channels[Index].Channel =
                        Side->Connection->CreateDataChannelOrError(Index == 0   ? "RO"
                                                                   : Index == 1 ? "RU"
                                                                                : "UU",
                                                                   &Init)
                            .MoveValue();
                    // Channel is assigned before registration because both callbacks use it.
                    Side->Channels[Index].Channel->RegisterObserver(&Side->Channels[Index]);
                }
            });
    }
    B.Channels[0].bEcho = true;
    TavBench::StartOfferAnswer(A, B);
    for (FSide* Side : {&A, &B})
    {
        for (FChannelSide& Channel : Side->Channels)
        {
            std::unique_lock<std::mutex> Guard(Channel.Lock);
            // The predicate is tested before sleeping, so a channel that opened earlier passes at
            // once. The limit applies to each of the six waits separately.
            if (!Channel.Changed.wait_for(Guard, std::chrono::seconds(20), [&] { return Channel.bOpen; }))
                Result.Missing = "a channel did not open in 20 s";
        }
    }
    Result.OpenMs = std::chrono::duration<double, std::milli>(FClock::now() - Start).count();

    FDataBuffer Message;
    Message.Data.assign(MessageSize, MessageByte);
    std::vector<double> Rtts;
    FChannelSide& Ping = A.Channels[0];
    for (int Index = 0; Index < Pings; ++Index)
    {
        // The count is read before the send, so an echo that beats the wait is still noticed: with
        // Before at 0, Received is already 1 and the wait returns at once.
        const int Before = [&]
        {
            std::lock_guard<std::mutex> Guard(Ping.Lock);
            return Ping.Received;
        }();
        // The measured time includes the hop to the signaling thread and the wake-up of this one.
        const auto Sent = FClock::now();
        A.Factory->GetSignalingThread().PostTask([&] { Ping.Channel->Send(Message); });
        std::unique_lock<std::mutex> Guard(Ping.Lock);
        if (!Ping.Changed.wait_for(Guard, std::chrono::seconds(5), [&] { return Ping.Received > Before; }))
            Result.Missing = "ping " + std::to_string(Index) + " was not echoed in 5 s";
        Rtts.push_back(std::chrono::duration<double, std::micro>(FClock::now() - Sent).count());
    }
    std::sort(Rtts.begin(), Rtts.end());
    // With an even count this takes the upper of the two middle values: for 1,000 pings, index 500
    // of the sorted times.
    Result.RttMedianUs = Rtts[Rtts.size() / 2];

    B.Channels[0].bEcho = false;
    FChannelSide& Sink = B.Channels[0];
    // The sink has already counted the pings, so the stream is measured from there: after 1,000
    // pings the wait ends at 11,000.
    const int Already = [&]
    {
        std::lock_guard<std::mutex> Guard(Sink.Lock);
        return Sink.Received;
    }();
    const auto StreamStart = FClock::now();
    A.Factory->GetSignalingThread().BlockingCall(
        [&]
        {
            for (int Index = 0; Index < StreamCount; ++Index)
                Ping.Channel->Send(Message);
        });
    {
        std::unique_lock<std::mutex> Guard(Sink.Lock);
        if (!Sink.Changed.wait_for(Guard, std::chrono::seconds(60),
                                   [&] { return Sink.Received >= Already + StreamCount; }))
            Result.Missing = "only " + std::to_string(Sink.Received - Already) + " of " + std::to_string(StreamCount) +
                             " streamed messages arrived in 60 s";
    }
    Result.StreamMs = std::chrono::duration<double, std::milli>(FClock::now() - StreamStart).count();
    // With 1,000 pings and 10,000 streamed messages, the sender holds 1,000 and the sink 11,000,
    // which gives 12,000.
    for (FChannelSide* Side : {&Ping, &Sink})
    {
        std::lock_guard<std::mutex> Guard(Side->Lock);
        Result.Intact += Side->Intact;
    }
    return Result;
}
} // namespace

int main()
{
    TavBench::FNodePairFigures Node;
    if (!TavBench::RunNodePair(TAV_SOURCE_DIR, Pings, StreamCount, MessageSize, Node))
        return TavBench::Skipped("the node-datachannel baseline did not run (scripts/install-deps.sh installs it)");
    const FOurResult Ours = RunOurs();
    // The echoing side's count holds the pings it received; the sender's holds their echoes.
    TavBench::Check(Ours.Missing.empty(), "every channel opened and every message arrived: " + Ours.Missing);
    TavBench::Check(Ours.Intact == 2 * Pings + StreamCount, "ours: every echo and streamed message came back as sent");
    // This figure counts each ping once, by its echo, so it expects 11,000 where ours expects
    // 12,000.
    TavBench::Check(Node.Intact == Pings + StreamCount, "node-datachannel: every echo and streamed message came back "
                                                        "as sent");
    if (!Ours.Missing.empty())
        return TavBench::OwnExitStatus();
    const double OpenRatio = Ours.OpenMs / Node.OpenMs;
    const double RttRatio = Ours.RttMedianUs / Node.RttMedianUs;
    // Both sides stream the same bytes, so the throughput ratio is the inverse of the time ratio:
    // 90 ms for the baseline against 100 ms for ours gives 0.9.
    const double ThroughputRatio = Node.StreamMs / Ours.StreamMs;
    std::printf("Tav_OfferToChannelsOpen  %10.2f ms   Ref_NodeDatachannel %10.2f ms   ratio %.2f (target <= 1.0)\n",
                Ours.OpenMs, Node.OpenMs, OpenRatio);
    std::printf("Tav_PingPongRttMedian    %10.1f us   Ref_NodeDatachannel %10.1f us   ratio %.2f (target <= 1.1)\n",
                Ours.RttMedianUs, Node.RttMedianUs, RttRatio);
    // Bytes per millisecond divided by 1,000 are megabytes per second: 12,000,000 bytes in 100 ms
    // give 120.
    const double OursMBps = StreamCount * MessageSize / 1e3 / Ours.StreamMs;
    const double NodeMBps = StreamCount * MessageSize / 1e3 / Node.StreamMs;
    std::printf("Tav_OneWayThroughput     %10.1f MB/s Ref_NodeDatachannel %10.1f MB/s ratio %.2f (target >= 0.9)\n",
                OursMBps, NodeMBps, ThroughputRatio);
    TavBench::Judge("offer to channels open / node-datachannel", OpenRatio, 1.0);
    TavBench::Judge("ping-pong RTT median / node-datachannel", RttRatio, 1.1);
    // The last argument marks a ratio where higher is better, so 0.9 is a floor here, while the
    // two limits above are ceilings.
    TavBench::Judge("one-way throughput / node-datachannel", ThroughputRatio, 0.9, true);
    return TavBench::OwnExitStatus();
}
