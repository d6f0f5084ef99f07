/// \file N players connecting to one host at once on the local test backend (fan-in), against the same N pairs
/// connecting one at a time in the same run (each pair started when the one before it is up): the time until the
/// last of the N is established both ways, for N = 1, 4, 16 and 64 (or the counts given as arguments), all
/// platforms ticked once per millisecond. Each measurement has a host of its own; the guests are shared and take
/// ephemeral ports, as on machines of their own, so that the host's port range is its own. The program fails when a
/// pair did not come up both ways; the ratio has no target (it shows how connecting scales). The short run
/// (TAV_BENCH_SHORT) has N = 1 and 4.
#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchP2P.h"
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "tav_p2p.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using FClock = std::chrono::steady_clock;

constexpr double PhaseSeconds = 90.0;

TAV_P2P_SocketId GameSocket()
{
    return TavBench::P2PGameSocket("FanIn");
}

struct FFanInPeer
{
    std::unique_ptr<TavBench::FBenchPlayer> Player;
    TAV_HP2P P2P = nullptr;
    // Remote users this peer's connections reached established with.
    std::set<TAV_ProductUserId> Established;

    TAV_ProductUserId User() const { return Player->User.Handle; }

    void Listen()
    {
        TavBench::ListenAcceptingEveryone(
            P2P, User(), this,
            [](const TAV_P2P_PeerConnectionEstablishedInfo* Info)
            { static_cast<FFanInPeer*>(Info->ClientData)->Established.insert(Info->RemoteUserId); });
    }

    // Opens the connection to Host by accepting ahead, then sending one packet (which sends the invitation).
    bool Open(const FFanInPeer& Host) const
    {
        const TAV_P2P_SocketId Id = GameSocket();
        const uint8_t Byte = 1;
        TAV_P2P_SendPacketOptions Options{};
        Options.ApiVersion = 2;
        Options.LocalUserId = User();
        Options.RemoteUserId = Host.User();
        Options.SocketId = &Id;
        Options.Channel = 0;
        Options.DataLengthBytes = 1;
        Options.Data = &Byte;
        Options.bQueueUntilConnected = TAV_TRUE;
        Options.Reliability = TAV_PR_ReliableOrdered;
        return TAV_P2P_SendPacket(P2P, &Options) == TAV_Success;
    }

    void Close(const FFanInPeer& Host) const
    {
        const TAV_P2P_SocketId Id = GameSocket();
        const TAV_P2P_CloseConnectionOptions Options{1, User(), Host.User(), &Id};
        TAV_P2P_CloseConnection(P2P, &Options);
    }
};

// bGuest: ephemeral ports, as on a machine of its own; a host keeps the default port range for its peers.
std::unique_ptr<FFanInPeer> MakePeer(const std::string& Name, bool bGuest)
{
    const std::string Url = TavBench::BackendUrl();
    const std::string Stomp = "wss://" + Url.substr(std::strlen("https://")) + "/stomp/ws";
    // A relay nobody answers on: the players meet directly on loopback.
    const std::string Config = "[Messaging.Stomp]\nUrl=\"" + Stomp +
                               "\"\n[P2PClient]\nNetworkAddressAllowList=127.0.0.1\nIceServers=turn:127.0.0.1:9\n" +
                               (bGuest ? "P2PMinPort=0\n" : "") +
                               // The shipped configuration's block-list check on the signalling types.
                               "[Messaging.Stomp]\nBlocklistMessageTypeFilters=com.vaverazid.p2p.*\n";
    auto Peer = std::make_unique<FFanInPeer>();
    Peer->Player = std::make_unique<TavBench::FBenchPlayer>(std::map<std::string, std::string>{},
                                                            TavTest::DefaultPlatformOptions(), Config);
    if (!Peer->Player->LogIn("openid-p2p-fanin-" + Name + "-" + std::to_string(getpid())) ||
        Peer->Player->GetPlatform().GetP2PInterface() == nullptr)
        return nullptr;
    Peer->P2P = Peer->Player->Handle<TAV_HP2P, FP2PClient>();
    Peer->Listen();
    return Peer;
}

int ThreadCount()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
    {
        if (Line.rfind("Threads:", 0) == 0)
            return std::atoi(Line.c_str() + 8);
    }
    return -1;
}

// Every platform ticked once per millisecond until Done or Seconds pass.
template <typename TDone> bool RunFrames(const std::vector<FFanInPeer*>& All, TDone&& Done, double Seconds)
{
    const auto Deadline = FClock::now() + std::chrono::duration<double>(Seconds);
    auto Next = FClock::now();
    while (FClock::now() < Deadline)
    {
        for (FFanInPeer* Peer : All)
            Peer->Player->Tick();
        if (Done())
            return true;
        Next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(Next);
    }
    return Done();
}

bool PairUp(const FFanInPeer& Host, const FFanInPeer& Guest)
{
    return Host.Established.count(Guest.User()) != 0 && Guest.Established.count(Host.User()) != 0;
}

struct FPhase
{
    double LastMs = -1;
    int Connected = 0;
    int Threads = 0;
};

// The guests [0, Count) to a fresh host, all at once (bAtOnce) or each after the one before it is up.
FPhase RunPhase(std::vector<std::unique_ptr<FFanInPeer>>& Guests, int Count, bool bAtOnce, const char* Name)
{
    FPhase Phase;
    std::unique_ptr<FFanInPeer> Host = MakePeer(Name, false);
    if (!Host)
    {
        std::printf("P2PFanIn: host %s did not log in\n", Name);
        return Phase;
    }
    std::vector<FFanInPeer*> All{Host.get()};
    for (int Index = 0; Index < Count; ++Index)
        All.push_back(Guests[size_t(Index)].get());
    // The host's messaging channel subscribes within its first ticks.
    RunFrames(
        All, [] { return false; }, 1.0);

    const auto Start = FClock::now();
    const auto Connected = [&]
    {
        int Up = 0;
        for (int Index = 0; Index < Count; ++Index)
            Up += PairUp(*Host, *Guests[size_t(Index)]) ? 1 : 0;
        return Up;
    };
    if (bAtOnce)
    {
        for (int Index = 0; Index < Count; ++Index)
            Guests[size_t(Index)]->Open(*Host);
        RunFrames(
            All, [&] { return Connected() == Count; }, PhaseSeconds);
    }
    else
    {
        for (int Index = 0; Index < Count; ++Index)
        {
            FFanInPeer& Guest = *Guests[size_t(Index)];
            Guest.Open(*Host);
            if (!RunFrames(
                    All, [&] { return PairUp(*Host, Guest); }, PhaseSeconds))
                break;
        }
    }
    Phase.Connected = Connected();
    Phase.Threads = ThreadCount();
    if (Phase.Connected == Count)
        Phase.LastMs = std::chrono::duration<double, std::milli>(FClock::now() - Start).count();
    for (int Index = 0; Index < Count; ++Index)
        Guests[size_t(Index)]->Close(*Host);
    RunFrames(
        All, [] { return false; }, 0.2);
    return Phase;
}
} // namespace

int main(int Argc, char** Argv)
{
    std::vector<int> Counts;
    for (int Index = 1; Index < Argc; ++Index)
        Counts.push_back(std::max(1, std::atoi(Argv[Index])));
    if (Counts.empty())
        Counts = TavBench::Sized(std::vector<int>{1, 4, 16, 64}, {1, 4});
    if (!TavBench::Check(!TavBench::BackendUrl().empty(), "the local test backend started"))
        return TavBench::OwnExitStatus();
    const int Most = *std::max_element(Counts.begin(), Counts.end());
    // Each player's configuration store stands in for the one before it until it goes, so they go last made first.
    struct FGuests : std::vector<std::unique_ptr<FFanInPeer>>
    {
        ~FGuests()
        {
            while (!empty())
                pop_back();
        }
    } Guests;
    for (int Index = 0; Index < Most; ++Index)
    {
        Guests.push_back(MakePeer("guest-" + std::to_string(Index), true));
        if (!TavBench::Check(Guests.back() != nullptr, "guest " + std::to_string(Index) + " logged in"))
            return TavBench::OwnExitStatus();
    }
    for (const int Count : Counts)
    {
        const FPhase OneAtATime = RunPhase(Guests, Count, false, ("seq-" + std::to_string(Count)).c_str());
        const FPhase AtOnce = RunPhase(Guests, Count, true, ("fan-" + std::to_string(Count)).c_str());
        const int Threads = AtOnce.Threads;
        if (!TavBench::Check(AtOnce.LastMs >= 0 && OneAtATime.LastMs >= 0,
                             std::to_string(Count) + " pairs came up both ways, at once and one at a time"))
        {
            std::printf("Tav_P2PFanIn/%-3d  %d of %d connected at once, %d of %d one at a time within %.0f s "
                        "(%d threads for %d platforms)\n",
                        Count, AtOnce.Connected, Count, OneAtATime.Connected, Count, PhaseSeconds, Threads, Most + 1);
            continue;
        }
        std::printf("Tav_P2PFanIn/%-3d  %10.1f ms   Ref_OneAtATime %10.1f ms   ratio %.2f   (last of %d established; "
                    "%d threads for %d platforms)\n",
                    Count, AtOnce.LastMs, OneAtATime.LastMs, AtOnce.LastMs / OneAtATime.LastMs, Count, Threads,
                    Most + 1);
    }
    return TavBench::OwnExitStatus();
}
