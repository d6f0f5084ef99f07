/// \file Two players on the local test backend with a reliable ordered channel between them through the exported
/// send and receive, the game loop ticking both platforms at 1 kHz, against a node-datachannel pair
/// (Tests/Peers/ndc_bench.js) in the same run: median RTT of 1,000 sequential 1,170-byte ping-pongs (target <= 16x),
/// one-way throughput of 10,000 x 1,170 bytes (>= 0.8x), and the connect time from the first send to established
/// beside node-datachannel's offer to channels open. The RTT is also measured with the receive polled between the
/// ticks (target <= 0.9x), which shows what the interface adds beyond the frame the game waits for. Both sides compare
/// every echo and every streamed packet with the message sent; the program fails when one differs or a target is
/// missed.
#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchP2P.h"
#include "Bench/Support/BenchProcess.h"
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "tav_p2p.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using FClock = std::chrono::steady_clock;

const int Pings = TavBench::Sized(1000, 20);
const int StreamCount = TavBench::Sized(10000, 200);
constexpr uint32_t MessageSize = 1170;

struct FResult
{
    double ConnectMs = 0;
    double RttMedianUs = 0;
    // The game polling the receive between its ticks: what the interface adds beyond the frame.
    double PolledRttMedianUs = 0;
    double StreamMs = 0;
    // The echoes (of both RTT rounds) and streamed packets that came back as sent.
    int Intact = 0;
};

TAV_P2P_SocketId GameSocket()
{
    return TavBench::P2PGameSocket("Bench");
}

struct FBenchPeer
{
    std::unique_ptr<TavBench::FBenchPlayer> Player;
    TAV_HP2P P2P = nullptr;
    bool bEstablished = false;

    TAV_ProductUserId User() const { return Player->User.Handle; }

    void Listen()
    {
        TavBench::ListenAcceptingEveryone(P2P, User(), this,
                                          [](const TAV_P2P_PeerConnectionEstablishedInfo* Info)
                                          { static_cast<FBenchPeer*>(Info->ClientData)->bEstablished = true; });
    }

    TAV_EResult Send(const FBenchPeer& To, const std::vector<uint8_t>& Data) const
    {
        const TAV_P2P_SocketId Id = GameSocket();
        TAV_P2P_SendPacketOptions Options{};
        Options.ApiVersion = 2;
        Options.LocalUserId = User();
        Options.RemoteUserId = To.User();
        Options.SocketId = &Id;
        Options.Channel = 0;
        Options.DataLengthBytes = uint32_t(Data.size());
        Options.Data = Data.data();
        Options.bQueueUntilConnected = TAV_TRUE;
        Options.Reliability = TAV_PR_ReliableOrdered;
        return TAV_P2P_SendPacket(P2P, &Options);
    }

    // One waiting packet into Buffer; false when none waits.
    bool Receive(std::vector<uint8_t>& Buffer) const
    {
        Buffer.resize(MessageSize);
        const TAV_P2P_ReceivePacketOptions Options{1, User(), MessageSize, nullptr};
        TAV_ProductUserId From = nullptr;
        TAV_P2P_SocketId Id{};
        uint8_t Channel = 0;
        uint32_t Length = 0;
        if (TAV_P2P_ReceivePacket(P2P, &Options, &From, &Id, &Channel, Buffer.data(), &Length) != TAV_Success)
            return false;
        Buffer.resize(Length);
        return true;
    }
};

std::unique_ptr<TavBench::FBenchPlayer> MakePlayer(const std::string& Name)
{
    const std::string Url = TavBench::BackendUrl();
    const std::string Stomp = "wss://" + Url.substr(std::strlen("https://")) + "/stomp/ws";
    // A relay nobody answers on: the pair meets directly on loopback.
    const std::string Config = "[Messaging.Stomp]\nUrl=\"" + Stomp +
                               "\"\n[P2PClient]\nNetworkAddressAllowList=127.0.0.1\nIceServers=turn:127.0.0.1:9\n";
    auto Player = std::make_unique<TavBench::FBenchPlayer>(std::map<std::string, std::string>{},
                                                           TavTest::DefaultPlatformOptions(), Config);
    if (!Player->LogIn("openid-p2p-bench-" + Name + "-" + std::to_string(getpid())))
        return nullptr;
    return Player;
}

// The game loop: both platforms ticked once per millisecond, Frame run after each pair of ticks (or, bPolled, over
// and over until the next tick is due), until it says done or Seconds pass.
template <typename TFrame>
bool RunFrames(FBenchPeer& A, FBenchPeer& B, TFrame&& Frame, double Seconds, bool bPolled = false)
{
    const auto Deadline = FClock::now() + std::chrono::duration<double>(Seconds);
    auto Next = FClock::now();
    while (FClock::now() < Deadline)
    {
        A.Player->Tick();
        B.Player->Tick();
        Next += std::chrono::milliseconds(1);
        do
        {
            if (Frame())
                return true;
        } while (bPolled && FClock::now() < Next);
        std::this_thread::sleep_until(Next);
    }
    return false;
}

bool RunOurs(FResult& Result)
{
    if (TavBench::BackendUrl().empty())
    {
        std::fprintf(stderr, "the local test backend did not start\n");
        return false;
    }
    FBenchPeer A, B;
    A.Player = MakePlayer("a");
    B.Player = MakePlayer("b");
    if (!A.Player || !B.Player)
    {
        std::fprintf(stderr, "a player did not log in\n");
        return false;
    }
    // Logged in first, the interface got after: the component hears of the login it missed.
    for (FBenchPeer* Peer : {&A, &B})
    {
        if (Peer->Player->GetPlatform().GetP2PInterface() == nullptr)
        {
            std::fprintf(stderr, "no P2P interface\n");
            return false;
        }
        Peer->P2P = Peer->Player->Handle<TAV_HP2P, FP2PClient>();
        Peer->Listen();
    }
    // The messaging channels subscribe within the first ticks after the login.
    RunFrames(
        A, B, [] { return false; }, 1.0);

    const std::vector<uint8_t> Message(MessageSize, 0x5a);
    std::vector<uint8_t> Buffer;
    const auto ConnectStart = FClock::now();
    if (const TAV_EResult Code = A.Send(B, Message); Code != TAV_Success)
    {
        std::fprintf(stderr, "the first send was refused: %s\n", TAV_EResult_ToString(Code));
        return false;
    }
    bool bFirstArrived = false;
    if (!RunFrames(
            A, B,
            [&]
            {
                bFirstArrived = bFirstArrived || B.Receive(Buffer);
                return A.bEstablished && B.bEstablished && bFirstArrived;
            },
            30.0))
    {
        std::fprintf(stderr, "the players did not connect\n");
        return false;
    }
    Result.ConnectMs = std::chrono::duration<double, std::milli>(FClock::now() - ConnectStart).count();

    for (const bool bPolled : {false, true})
    {
        std::vector<double> Rtts;
        for (int Index = 0; Index < Pings; ++Index)
        {
            const auto Sent = FClock::now();
            if (A.Send(B, Message) != TAV_Success)
                return false;
            bool bBack = false;
            const bool bDone = RunFrames(
                A, B,
                [&]
                {
                    while (B.Receive(Buffer))
                        B.Send(A, Buffer);
                    while (A.Receive(Buffer))
                    {
                        bBack = true;
                        Result.Intact += Buffer == Message;
                    }
                    return bBack;
                },
                5.0, bPolled);
            if (!bDone)
            {
                std::fprintf(stderr, "ping %d was not answered\n", Index);
                return false;
            }
            Rtts.push_back(std::chrono::duration<double, std::micro>(FClock::now() - Sent).count());
        }
        std::sort(Rtts.begin(), Rtts.end());
        (bPolled ? Result.PolledRttMedianUs : Result.RttMedianUs) = Rtts[Rtts.size() / 2];
    }

    int Sent = 0;
    int Received = 0;
    const auto StreamStart = FClock::now();
    const bool bStreamed = RunFrames(
        A, B,
        [&]
        {
            // Sends as fast as the interface takes them; a full queue waits for the next frame.
            while (Sent < StreamCount && A.Send(B, Message) == TAV_Success)
                ++Sent;
            while (B.Receive(Buffer))
            {
                ++Received;
                Result.Intact += Buffer == Message;
            }
            return Received >= StreamCount;
        },
        120.0);
    if (!bStreamed)
    {
        std::fprintf(stderr, "the stream stopped at %d of %d sent, %d received\n", Sent, StreamCount, Received);
        return false;
    }
    Result.StreamMs = std::chrono::duration<double, std::milli>(FClock::now() - StreamStart).count();
    return true;
}

} // namespace

int main()
{
    TavBench::FNodePairFigures Node;
    if (!TavBench::RunNodePair(TAV_SOURCE_DIR, Pings, StreamCount, MessageSize, Node))
        return TavBench::Skipped("the node-datachannel baseline did not run (scripts/install-deps.sh installs it)");
    TavBench::Check(Node.Intact == Pings + StreamCount, "node-datachannel: every echo and streamed message came back "
                                                        "as sent");
    FResult Ours;
    if (!TavBench::Check(RunOurs(Ours), "the players' run finished"))
        return TavBench::OwnExitStatus();
    TavBench::Check(Ours.Intact == 2 * Pings + StreamCount, "ours: every echo and streamed packet came back as sent");
    std::printf("Tav_P2PConnect           %10.2f ms   Ref_NodeDatachannel %10.2f ms   (offer to channels open)\n",
                Ours.ConnectMs, Node.OpenMs);
    // The connect is shown, not judged: the players' offer and answer travel through the backend's messaging
    // channel and wait for 1 ms frames, while node-datachannel hands them over inside its process, so the ratio
    // would measure the backend, not the library. Both figures must still have been measured.
    TavBench::Check(Ours.ConnectMs > 0 && Node.OpenMs > 0,
                    "both connects were timed (ours " + std::to_string(Ours.ConnectMs) + " ms, node-datachannel's " +
                        std::to_string(Node.OpenMs) + " ms)");
    std::printf("Tav_P2PPingPongRttMedian %10.1f us   Ref_NodeDatachannel %10.1f us   ratio %.2f (target <= 16)\n",
                Ours.RttMedianUs, Node.RttMedianUs, Ours.RttMedianUs / Node.RttMedianUs);
    std::printf("Tav_P2PPolledRttMedian   %10.1f us   Ref_NodeDatachannel %10.1f us   ratio %.2f (receive polled "
                "between ticks)\n",
                Ours.PolledRttMedianUs, Node.RttMedianUs, Ours.PolledRttMedianUs / Node.RttMedianUs);
    const double OursMBps = StreamCount * double(MessageSize) / 1e3 / Ours.StreamMs;
    const double NodeMBps = StreamCount * double(MessageSize) / 1e3 / Node.StreamMs;
    std::printf("Tav_P2POneWayThroughput  %10.1f MB/s Ref_NodeDatachannel %10.1f MB/s ratio %.2f (target >= 0.8)\n",
                OursMBps, NodeMBps, OursMBps / NodeMBps);
    // The ticked RTT is two 1 ms frames whatever the library costs (2.09 ms in every pinned run, 8-12 times
    // node-datachannel's), so its target cannot tell a library twice as slow. Nor can the polled one's quite:
    // node-datachannel's own RTT moves by half between runs (the ratio 0.42-0.68 pinned).
    TavBench::Judge("ping-pong RTT median / node-datachannel", Ours.RttMedianUs / Node.RttMedianUs, 16.0);
    TavBench::Judge("polled ping-pong RTT median / node-datachannel", Ours.PolledRttMedianUs / Node.RttMedianUs, 0.9);
    TavBench::Judge("one-way throughput / node-datachannel", OursMBps / NodeMBps, 0.8, true);
    return TavBench::OwnExitStatus();
}
