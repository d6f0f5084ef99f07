/// \file Our pair of connections against a node-datachannel pair (Tests/Peers/ndc_bench.js) in the same run, both on
/// 127.0.0.1 with three negotiated channels: offer to all channels open (target <= 1.0x), median RTT of 1,000
/// sequential 1,200-byte ping-pongs on "RO" (<= 1.1x) and one-way throughput of 10,000 x 1,200 bytes (>= 0.9x).
#include "LibRtc/WebRtc/PeerConnectionFactory.h"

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

struct FSide;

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

struct FSide : FPeerConnectionObserver
{
    FPeerConnectionFactory Factory;
    std::shared_ptr<FPeerConnection> Connection;
    FSide* Other = nullptr;
    bool bRemoteSet = false;
    std::vector<std::unique_ptr<FIceCandidate>> Held;
    FChannelSide Channels[3];

    static FPeerConnectionFactoryOptions Options()
    {
        FPeerConnectionFactoryOptions Made;
        Made.AllowedAddresses.push_back("127.0.0.1");
        return Made;
    }
    FSide() : Factory(Options()) { Factory.Start(); }
    ~FSide()
    {
        Factory.GetSignalingThread().BlockingCall([this] {
            for (FChannelSide& Side : Channels)
                if (Side.Channel)
                    Side.Channel->UnregisterObserver();
            if (Connection)
                Connection->Close();
            Connection.reset();
        });
    }

    void OnIceCandidate(const FIceCandidate& Candidate) override
    {
        FSide* Peer = Other;
        FIceCandidateFields Fields = Candidate.GetFields();
        FRtcString Mid = Candidate.GetSdpMid();
        Peer->Factory.GetSignalingThread().PostTask([Peer, Fields, Mid] {
            auto Copy = std::make_unique<FIceCandidate>(Mid, 0, Fields);
            if (Peer->bRemoteSet)
                Peer->Connection->AddIceCandidate(std::move(Copy), nullptr);
            else
                Peer->Held.push_back(std::move(Copy));
        });
    }

    void SetRemote(std::unique_ptr<FSessionDescription> Description, TCallable<void()> Then)
    {
        Connection->SetRemoteDescription(std::move(Description), [this, Then = std::move(Then)](FRtcError) mutable {
            bRemoteSet = true;
            for (auto& Candidate : Held)
                Connection->AddIceCandidate(std::move(Candidate), nullptr);
            Held.clear();
            Then();
        });
    }
};

std::unique_ptr<FSessionDescription> Copy(const FSessionDescription& Description)
{
    FSdpParseError Error;
    return CreateSessionDescription(Description.GetType(), Description.ToString(), &Error);
}

struct FOurResult
{
    double OpenMs = 0;
    double RttMedianUs = 0;
    double StreamMs = 0;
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
        Side->Connection = Side->Factory.CreatePeerConnectionOrError(FRtcConfiguration(), Side).MoveValue();
        Side->Factory.GetSignalingThread().BlockingCall([Side] {
            const int Ids[3] = {1, 2, 3};
            for (int Index = 0; Index < 3; ++Index)
            {
                FDataChannelInit Init;
                Init.bNegotiated = true;
                Init.Id = Ids[Index];
                Init.bOrdered = Index == 0;
                Init.MaxRetransmits = Index == 2 ? 0 : -1;
                Side->Channels[Index].Channel =
                    Side->Connection->CreateDataChannelOrError(Index == 0 ? "RO" : Index == 1 ? "RU" : "UU", &Init)
                        .MoveValue();
                Side->Channels[Index].Channel->RegisterObserver(&Side->Channels[Index]);
            }
        });
    }
    B.Channels[0].bEcho = true;
    A.Factory.GetSignalingThread().BlockingCall([&] {
        A.Connection->CreateOffer([&](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Offer) {
            std::shared_ptr<FSessionDescription> Made = Offer.MoveValue();
            A.Connection->SetLocalDescription(Copy(*Made), nullptr);
            B.Factory.GetSignalingThread().PostTask([&, Made] {
                B.SetRemote(Copy(*Made), [&] {
                    B.Connection->CreateAnswer([&](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Answer) {
                        std::shared_ptr<FSessionDescription> Reply = Answer.MoveValue();
                        B.Connection->SetLocalDescription(Copy(*Reply), nullptr);
                        A.Factory.GetSignalingThread().PostTask([&, Reply] { A.SetRemote(Copy(*Reply), [] {}); });
                    });
                });
            });
        });
    });
    for (FSide* Side : {&A, &B})
        for (FChannelSide& Channel : Side->Channels)
        {
            std::unique_lock<std::mutex> Guard(Channel.Lock);
            Channel.Changed.wait_for(Guard, std::chrono::seconds(20), [&] { return Channel.bOpen; });
        }
    Result.OpenMs = std::chrono::duration<double, std::milli>(FClock::now() - Start).count();

    FDataBuffer Message;
    Message.Data.assign(MessageSize, 0x5a);
    std::vector<double> Rtts;
    FChannelSide& Ping = A.Channels[0];
    for (int Index = 0; Index < Pings; ++Index)
    {
        const int Before = [&] {
            std::lock_guard<std::mutex> Guard(Ping.Lock);
            return Ping.Received;
        }();
        const auto Sent = FClock::now();
        A.Factory.GetSignalingThread().PostTask([&] { Ping.Channel->Send(Message); });
        std::unique_lock<std::mutex> Guard(Ping.Lock);
        Ping.Changed.wait_for(Guard, std::chrono::seconds(5), [&] { return Ping.Received > Before; });
        Rtts.push_back(std::chrono::duration<double, std::micro>(FClock::now() - Sent).count());
    }
    std::sort(Rtts.begin(), Rtts.end());
    Result.RttMedianUs = Rtts[Rtts.size() / 2];

    B.Channels[0].bEcho = false;
    FChannelSide& Sink = B.Channels[0];
    const int Already = [&] {
        std::lock_guard<std::mutex> Guard(Sink.Lock);
        return Sink.Received;
    }();
    const auto StreamStart = FClock::now();
    A.Factory.GetSignalingThread().BlockingCall([&] {
        for (int Index = 0; Index < StreamCount; ++Index)
            Ping.Channel->Send(Message);
    });
    {
        std::unique_lock<std::mutex> Guard(Sink.Lock);
        Sink.Changed.wait_for(Guard, std::chrono::seconds(60),
                              [&] { return Sink.Received >= Already + StreamCount; });
    }
    Result.StreamMs = std::chrono::duration<double, std::milli>(FClock::now() - StreamStart).count();
    return Result;
}

bool RunNode(FOurResult& Out)
{
    const std::string Command = std::string("node ") + TAV_SOURCE_DIR + "/Tests/Peers/ndc_bench.js " +
                                std::to_string(Pings) + " " + std::to_string(StreamCount);
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr)
        return false;
    char Line[512] = {};
    const bool bRead = fgets(Line, sizeof(Line), Pipe) != nullptr;
    pclose(Pipe);
    return bRead && std::sscanf(Line, "{\"openMs\":%lf,\"rttMedianUs\":%lf,\"streamMs\":%lf}", &Out.OpenMs,
                                &Out.RttMedianUs, &Out.StreamMs) == 3;
}
} // namespace

int main()
{
    FOurResult Node;
    if (!RunNode(Node))
    {
        std::printf("WebRtcPair: node-datachannel baseline did not run (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    const FOurResult Ours = RunOurs();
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
