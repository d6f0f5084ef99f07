/// \file Our pair of connections against a node-datachannel pair (Tests/Peers/ndc_bench.js) in the same run, both on
/// 127.0.0.1 with three negotiated channels: offer to all channels open (target <= 1.0x), median RTT of 1,000
/// sequential 1,200-byte ping-pongs on "RO" (<= 1.1x) and one-way throughput of 10,000 x 1,200 bytes (>= 0.9x).
#include "Bench/Support/BenchProcess.h"
#include "Bench/Support/BenchRtcPeer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Vell::WebRtc;
using FClock = std::chrono::steady_clock;

namespace
{
constexpr int Pings = 1000;
constexpr int StreamCount = 10000;
constexpr size_t MessageSize = 1200;

struct FChannelSide : FDataChannelObserver
{
    std::shared_ptr<FDataChannel> Channel;
    bool bEcho = false;
    std::mutex Lock;
    std::condition_variable Changed;
    int Received = 0;
    bool bOpen = false;

    void OnStateChange() override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        bOpen = Channel->GetState() == EDataState::Open;
        Changed.notify_all();
    }
    void OnMessage(const FDataBuffer& Buffer) override
    {
        if (bEcho)
            Channel->Send(Buffer);
        std::lock_guard<std::mutex> Guard(Lock);
        ++Received;
        Changed.notify_all();
    }
};

struct FSide : TavBench::FRtcBenchSide
{
    FChannelSide Channels[3];

    ~FSide() override
    {
        Factory->GetSignalingThread().BlockingCall(
            [this]
            {
                for (FChannelSide& Side : Channels)
                    if (Side.Channel)
                        Side.Channel->UnregisterObserver();
            });
    }
};

struct FOurResult
{
    double OpenMs = 0;
    double RttMedianUs = 0;
    double StreamMs = 0;
    // What did not arrive in time: a figure over it would measure the time-out.
    std::string Missing;
};

FOurResult RunOurs()
{
    FOurResult Result;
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
                const int Ids[3] = {1, 2, 3};
                for (int Index = 0; Index < 3; ++Index)
                {
                    FDataChannelInit Init;
                    Init.bNegotiated = true;
                    Init.Id = Ids[Index];
                    Init.bOrdered = Index == 0;
                    Init.MaxRetransmits = Index == 2 ? 0 : -1;
                    Side->Channels[Index].Channel =
                        Side->Connection->CreateDataChannelOrError(Index == 0   ? "RO"
                                                                   : Index == 1 ? "RU"
                                                                                : "UU",
                                                                   &Init)
                            .MoveValue();
                    Side->Channels[Index].Channel->RegisterObserver(&Side->Channels[Index]);
                }
            });
    }
    B.Channels[0].bEcho = true;
    TavBench::StartOfferAnswer(A, B);
    for (FSide* Side : {&A, &B})
        for (FChannelSide& Channel : Side->Channels)
        {
            std::unique_lock<std::mutex> Guard(Channel.Lock);
            if (!Channel.Changed.wait_for(Guard, std::chrono::seconds(20), [&] { return Channel.bOpen; }))
                Result.Missing = "a channel did not open in 20 s";
        }
    Result.OpenMs = std::chrono::duration<double, std::milli>(FClock::now() - Start).count();

    FDataBuffer Message;
    Message.Data.assign(MessageSize, 0x5a);
    std::vector<double> Rtts;
    FChannelSide& Ping = A.Channels[0];
    for (int Index = 0; Index < Pings; ++Index)
    {
        const int Before = [&]
        {
            std::lock_guard<std::mutex> Guard(Ping.Lock);
            return Ping.Received;
        }();
        const auto Sent = FClock::now();
        A.Factory->GetSignalingThread().PostTask([&] { Ping.Channel->Send(Message); });
        std::unique_lock<std::mutex> Guard(Ping.Lock);
        if (!Ping.Changed.wait_for(Guard, std::chrono::seconds(5), [&] { return Ping.Received > Before; }))
            Result.Missing = "ping " + std::to_string(Index) + " was not echoed in 5 s";
        Rtts.push_back(std::chrono::duration<double, std::micro>(FClock::now() - Sent).count());
    }
    std::sort(Rtts.begin(), Rtts.end());
    Result.RttMedianUs = Rtts[Rtts.size() / 2];

    B.Channels[0].bEcho = false;
    FChannelSide& Sink = B.Channels[0];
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
    return Result;
}

bool RunNode(FOurResult& Out)
{
    const std::string Line =
        TavBench::FirstLineOf(std::string("node ") + TAV_SOURCE_DIR + "/Tests/Peers/ndc_bench.js " +
                              std::to_string(Pings) + " " + std::to_string(StreamCount));
    return std::sscanf(Line.c_str(), "{\"openMs\":%lf,\"rttMedianUs\":%lf,\"streamMs\":%lf}", &Out.OpenMs,
                       &Out.RttMedianUs, &Out.StreamMs) == 3;
}
} // namespace

int main()
{
    FOurResult Node;
    if (!RunNode(Node))
    {
        std::printf("SKIPPED: the node-datachannel baseline did not run (scripts/install-deps.sh installs it)\n");
        return 0;
    }
    const FOurResult Ours = RunOurs();
    if (!Ours.Missing.empty())
    {
        std::printf("FAILED WebRtcPair: %s\n", Ours.Missing.c_str());
        return 1;
    }
    const double OpenRatio = Ours.OpenMs / Node.OpenMs;
    const double RttRatio = Ours.RttMedianUs / Node.RttMedianUs;
    const double ThroughputRatio = Node.StreamMs / Ours.StreamMs;
    std::printf("Tav_OfferToChannelsOpen  %10.2f ms   Ref_NodeDatachannel %10.2f ms   ratio %.2f (target <= 1.0)\n",
                Ours.OpenMs, Node.OpenMs, OpenRatio);
    std::printf("Tav_PingPongRttMedian    %10.1f us   Ref_NodeDatachannel %10.1f us   ratio %.2f (target <= 1.1)\n",
                Ours.RttMedianUs, Node.RttMedianUs, RttRatio);
    const double OursMBps = StreamCount * MessageSize / 1e3 / Ours.StreamMs;
    const double NodeMBps = StreamCount * MessageSize / 1e3 / Node.StreamMs;
    std::printf("Tav_OneWayThroughput     %10.1f MB/s Ref_NodeDatachannel %10.1f MB/s ratio %.2f (target >= 0.9)\n",
                OursMBps, NodeMBps, ThroughputRatio);
    return 0;
}
