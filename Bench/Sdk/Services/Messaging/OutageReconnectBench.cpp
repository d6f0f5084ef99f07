/// \file After an outage: N platforms, each with an account logged in (with the "presence" scope) at the local test
/// backend, their push connections reaching it through the tests' fault proxy. Once every one is connected, the proxy
/// drops every push connection at once and turns every new one away for the outage (60 s), then admits R new
/// connections per second (20 unless given). Each reconnect attempt's arrival is recorded at the proxy; each
/// platform's push connection coming back and its first presence refresh after it (the presence service's answer,
/// seen through the game's presence-changed notification for the player's own id) are timed in the game.
/// Prints, per crowd (50 and 150 platforms in one process, 25 processes of one platform each unless given): the
/// largest share of all reconnect attempts in any 1 s window (and that window's attempts per client), the seconds
/// from the end of the outage until 99 % have their push connection and until 99 % have refreshed their presence,
/// and the largest share of those refreshes in any 1 s window.
/// The baseline is the lockstep rule as it was (the first reconnect on the next tick, then waits of exactly 5, 12.5,
/// 25 ... s; the first refresh a whole period after the reconnect), simulated by scripts/reconnect-sim.py over the
/// same crowd, outage and admission rate: that rule is not in the library any more, and its figures follow from
/// its formula and the admission alone (a reconnect takes milliseconds next to its waits). The same script's jittered
/// rule is shown beside the measured run, as the check that the script (which the docs' plot of a million clients
/// comes from) tells what the library does.
/// Targets: no 1 s window above 10 % of the reconnect attempts, nor of the refreshes (for crowds of 50 and more;
/// below that one client is several per cent and chance alone moves the peak, so a smaller crowd must stay below the
/// baseline's peak); 99 % reconnected within 150 s of the restore. It checks its work: every platform lost its
/// connection, came back and refreshed, the proxy admitted at least one connection of each, and the baseline ran.
/// A missed target or a failed check fails the program.
///   bench_OutageReconnectBench [--platforms N] [--processes P] [--outage S] [--admit R] [--patience S]
/// --platforms or --processes runs that one crowd; --patience is how long after the restore a crowd may take (420 s).
/// The short run (TAV_BENCH_SHORT) runs a small crowd of each kind with short delays (the configuration's) in
/// seconds, its work checked and its figures not judged.
#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchFaultProxy.h"
#include "Bench/Support/BenchProcess.h"
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Tests/Support/ServerProcesses.h"
#include "tav_presence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int MaxProcesses = 50;

// Seconds on CLOCK_MONOTONIC, the proxy's clock (time.monotonic) too.
double MonotonicSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9;
}

// The delays and periods of a run: the library's defaults, or short ones from the configuration.
struct FTiming
{
    int ReconnectInterval = 5; // [Messaging.VellConnect] FailedConnectionDelayIntervalSeconds
    int PresencePeriod = 60;   // [PresenceClient] PresenceAutoUpdateInSeconds
    double Outage = 60.0;
    int Admit = 20;
    // How long after the restore a crowd may take before the bench gives up on it.
    double Patience = 420.0;
};

std::string PlayerConfig(const std::string& PushUrl, const FTiming& Timing)
{
    return "[Messaging.VellConnect]\nUrl=\"" + PushUrl +
           "\"\nFailedConnectionDelayIntervalSeconds=" + std::to_string(Timing.ReconnectInterval) +
           "\n[PresenceClient]\nPresenceAutoUpdateInSeconds=" + std::to_string(Timing.PresencePeriod) + "\n";
}

std::string AccountName(const std::string& Tag, int Index)
{
    return "outage-" + Tag + "-" + std::to_string(Index) + "@example.com";
}

// One player: its platform, its account, and what it went through after the drop (monotonic seconds, -1: not yet).
struct FCrowdPlayer
{
    std::unique_ptr<TavBench::FBenchPlayer> Player;
    FVellAccountId Account;
    bool bConnected = false;
    double ConnectedSince = -1.0;
    bool bArmed = false;
    int Drops = 0;
    double ReconnectedAt = -1.0;
    double RefreshedAt = -1.0;

    bool LogIn(const std::string& Name)
    {
        const TAV_VellAccountId Made = Player->LogInAccount(Name);
        if (Made == nullptr)
            return false;
        Account = FVellAccountId{Made};
        const TAV_Presence_AddNotifyOnPresenceChangedOptions Listen{1};
        return TAV_Presence_AddNotifyOnPresenceChanged(Player->Handle<TAV_HPresence, Vell::Tarnwick::FPresenceClient>(),
                                                       &Listen, this, &OnPresenceChanged) != 0;
    }

    static void OnPresenceChanged(const TAV_Presence_PresenceChangedCallbackInfo* Info)
    {
        FCrowdPlayer& Self = *static_cast<FCrowdPlayer*>(Info->ClientData);
        if (Info->PresenceUserId == Info->LocalUserId && Self.ReconnectedAt >= 0.0 && Self.RefreshedAt < 0.0)
            Self.RefreshedAt = MonotonicSeconds();
    }

    // One tick; true when the connection came back in it.
    bool Tick()
    {
        Player->Tick();
        const bool bNow = Player->GetPlatform().GetAccountConnectionId(Account).IsSet();
        const bool bCameBack = bArmed && bNow && !bConnected && ReconnectedAt < 0.0;
        if (bArmed && bConnected && !bNow)
            ++Drops;
        if (bCameBack)
            ReconnectedAt = MonotonicSeconds();
        if (bNow && !bConnected)
            ConnectedSince = MonotonicSeconds();
        bConnected = bNow;
        return bCameBack;
    }
};

// Count platforms of this process for accounts First to First + Count - 1, all logged in and connected; empty when
// one failed (said on the error output).
std::vector<std::unique_ptr<FCrowdPlayer>> MakeCrowd(const std::string& Tag, int First, int Count,
                                                     const std::string& PushUrl, const FTiming& Timing)
{
    std::vector<std::unique_ptr<FCrowdPlayer>> Crowd;
    for (int Index = First; Index < First + Count; ++Index)
    {
        auto Each = std::make_unique<FCrowdPlayer>();
        Each->Player =
            std::make_unique<TavBench::FBenchPlayer>(std::map<std::string, std::string>{{"Presence", "/presence"}},
                                                     TavTest::DefaultPlatformOptions(), PlayerConfig(PushUrl, Timing));
        if (!Each->LogIn(AccountName(Tag, Index)))
        {
            std::fprintf(stderr, "player %d did not log in\n", Index);
            return {};
        }
        Crowd.push_back(std::move(Each));
    }
    const double Deadline = MonotonicSeconds() + 120.0;
    while (MonotonicSeconds() < Deadline &&
           !std::all_of(Crowd.begin(), Crowd.end(), [](const auto& Each) { return Each->bConnected; }))
    {
        for (auto& Each : Crowd)
            Each->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!std::all_of(Crowd.begin(), Crowd.end(), [](const auto& Each) { return Each->bConnected; }))
    {
        std::fprintf(stderr, "not every push connection came up\n");
        return {};
    }
    // A connection dropped within the first delay of its start counts as a kick (it goes on with the growing delay):
    // the crowd plays until every connection is older, as after an afternoon of play.
    double Youngest = 0.0;
    for (const auto& Each : Crowd)
        Youngest = std::max(Youngest, Each->ConnectedSince);
    while (MonotonicSeconds() < Youngest + Timing.ReconnectInterval + 0.5)
    {
        for (auto& Each : Crowd)
            Each->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Crowd;
}

// The players' side in a child process: "ready" once connected; "armed" at "arm" on the input, then "dropped I",
// "reconnected I T" and "refreshed I T" as they happen; it ends at "quit" or when the input closes.
int RunChild(const std::string& Tag, int First, int Count, const std::string& PushUrl, const FTiming& Timing)
{
    std::vector<std::unique_ptr<FCrowdPlayer>> Crowd = MakeCrowd(Tag, First, Count, PushUrl, Timing);
    if (Crowd.empty())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    std::string Input;
    std::vector<bool> Told(Crowd.size(), false);
    for (;;)
    {
        char Buffer[256];
        const ssize_t Read = read(0, Buffer, sizeof(Buffer));
        if (Read == 0)
            break;
        if (Read > 0)
            Input.append(Buffer, size_t(Read));
        if (Input.find("quit") != std::string::npos)
            break;
        if (Input.find("arm") != std::string::npos && !Crowd.front()->bArmed)
        {
            for (auto& Each : Crowd)
                Each->bArmed = true;
            std::printf("armed\n");
        }
        for (size_t Index = 0; Index < Crowd.size(); ++Index)
        {
            FCrowdPlayer& Each = *Crowd[Index];
            const int Drops = Each.Drops;
            if (Each.Tick())
                std::printf("reconnected %zu %.6f\n", Index + size_t(First), Each.ReconnectedAt);
            if (Each.Drops > Drops)
                std::printf("dropped %zu\n", Index + size_t(First));
            if (Each.RefreshedAt >= 0.0 && !Told[Index])
            {
                Told[Index] = true;
                std::printf("refreshed %zu %.6f\n", Index + size_t(First), Each.RefreshedAt);
            }
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (!Crowd.empty())
        Crowd.pop_back();
    return 0;
}

// What a crowd went through, per client (monotonic seconds, -1: never), and the proxy's arrivals.
struct FOutcome
{
    std::vector<int> Drops;
    std::vector<double> Reconnected;
    std::vector<double> Refreshed;
    std::vector<double> Attempts;
    int Admitted = 0;
    double DropAt = 0.0;
    double RestoreAt = 0.0;
};

// The largest number of times within any 1 s.
size_t LargestWindow(std::vector<double> Times)
{
    std::sort(Times.begin(), Times.end());
    size_t Best = 0;
    for (size_t End = 0, Start = 0; End < Times.size(); ++End)
    {
        while (Times[End] - Times[Start] > 1.0)
            ++Start;
        Best = std::max(Best, End - Start + 1);
    }
    return Best;
}

// Seconds from From until 99 % of Clients are in Times (-1 for never).
double NinetyNinthAfter(std::vector<double> Times, size_t Clients, double From)
{
    Times.erase(std::remove_if(Times.begin(), Times.end(), [](double At) { return At < 0.0; }), Times.end());
    std::sort(Times.begin(), Times.end());
    const size_t Needed = size_t(std::ceil(double(Clients) * 0.99));
    return Times.size() >= Needed && Needed > 0 ? Times[Needed - 1] - From : -1.0;
}

struct FFigures
{
    double ReconnectShare = 0.0;
    double PeakPerClient = 0.0;
    double Reconnect99 = -1.0;
    double Presence99 = -1.0;
    double PresenceShare = 0.0;
    size_t Attempts = 0;
};

FFigures Measure(const FOutcome& Outcome)
{
    FFigures Out;
    const size_t Clients = Outcome.Reconnected.size();
    Out.Attempts = Outcome.Attempts.size();
    const size_t Peak = LargestWindow(Outcome.Attempts);
    Out.ReconnectShare = Out.Attempts ? double(Peak) / double(Out.Attempts) : 1.0;
    Out.PeakPerClient = Clients ? double(Peak) / double(Clients) : 1.0;
    Out.Reconnect99 = NinetyNinthAfter(Outcome.Reconnected, Clients, Outcome.RestoreAt);
    Out.Presence99 = NinetyNinthAfter(Outcome.Refreshed, Clients, Outcome.RestoreAt);
    std::vector<double> Refreshed;
    for (double At : Outcome.Refreshed)
    {
        if (At >= 0.0)
            Refreshed.push_back(At);
    }
    Out.PresenceShare = Clients ? double(LargestWindow(Refreshed)) / double(Clients) : 1.0;
    return Out;
}

// A number of the one-line JSON the simulation script prints (-1 when missing or null).
double JsonNumber(const std::string& Line, const std::string& Key)
{
    const size_t At = Line.find("\"" + Key + "\": ");
    if (At == std::string::npos)
        return -1.0;
    const char* Value = Line.c_str() + At + Key.size() + 4;
    return std::strncmp(Value, "null", 4) == 0 ? -1.0 : std::atof(Value);
}

// The script's figures for the crowd under Rule; false when it did not run.
bool Simulate(const char* Rule, size_t Clients, const FTiming& Timing, FFigures& Out)
{
    const std::string Command =
        "/usr/bin/python3 " + std::string(TAV_SOURCE_DIR) + "/scripts/reconnect-sim.py --summary --rule " + Rule +
        " --clients " + std::to_string(Clients) + " --admit " + std::to_string(Timing.Admit) + " --outage " +
        std::to_string(Timing.Outage) + " --interval " + std::to_string(Timing.ReconnectInterval) + " --period " +
        std::to_string(Timing.PresencePeriod);
    const std::string Line = TavBench::FirstLineOf(Command);
    if (Line.find("\"reconnect_share\"") == std::string::npos)
        return false;
    Out.ReconnectShare = JsonNumber(Line, "reconnect_share");
    Out.PeakPerClient = JsonNumber(Line, "reconnect_peak_per_client");
    Out.Reconnect99 = JsonNumber(Line, "reconnect_t99");
    Out.Presence99 = JsonNumber(Line, "presence_t99");
    Out.PresenceShare = JsonNumber(Line, "presence_share");
    Out.Attempts = size_t(JsonNumber(Line, "attempts"));
    return true;
}

class FBench
{
public:
    FBench(int InProxyPort, int InControlPort, const FTiming& InTiming)
        : ProxyPort(InProxyPort), ControlPort(InControlPort), Timing(InTiming)
    {
    }

    // One crowd of Clients platforms, in this process or (Processes > 0) spread over that many child processes;
    // false when a target or a check failed.
    bool Run(int Clients, int Processes)
    {
        const std::string Tag = std::to_string(getpid()) + "-" + std::to_string(++Runs);
        for (int Index = 0; Index < Clients; ++Index)
            TavBench::OwnBackend().Control("POST", "/control/accounts",
                                           "{\"username\":\"" + AccountName(Tag, Index) +
                                               "\",\"password\":\"pw\",\"display_name\":\"p\",\"external\":{}}");
        TavBench::FaultProxyControl(ControlPort, "mode");
        FOutcome Outcome;
        const bool bRan =
            Processes > 0 ? RunChildren(Tag, Clients, Processes, Outcome) : RunHere(Tag, Clients, Outcome);
        TavBench::FaultProxyControl(ControlPort, "mode");
        if (!bRan)
            return false;
        for (const std::string& Line : Lines(TavBench::FaultProxyControl(ControlPort, "arrivals")))
        {
            double At = 0.0;
            int Let = 0;
            if (std::sscanf(Line.c_str(), "%lf %d", &At, &Let) == 2 && At >= Outcome.DropAt)
            {
                Outcome.Attempts.push_back(At);
                Outcome.Admitted += Let;
            }
        }
        Report(Clients, Processes, Outcome);
        return true;
    }

private:
    std::string PushUrl() const { return "wss://127.0.0.1:" + std::to_string(ProxyPort) + "/push/ws"; }

    static std::vector<std::string> Lines(const std::string& Text)
    {
        std::vector<std::string> Out;
        for (size_t Start = 0; Start < Text.size();)
        {
            const size_t End = std::min(Text.find('\n', Start), Text.size());
            Out.push_back(Text.substr(Start, End - Start));
            Start = End + 1;
        }
        return Out;
    }

    // The drop, the outage and the restore, with Step run in between until Done answers true or the patience ends.
    template <typename StepType, typename DoneType> void Storm(FOutcome& Outcome, StepType&& Step, DoneType&& Done)
    {
        TavBench::FaultProxyControl(ControlPort, "mode admit=0");
        Outcome.DropAt = MonotonicSeconds();
        TavBench::FaultProxyControl(ControlPort, "drop");
        while (MonotonicSeconds() < Outcome.DropAt + Timing.Outage)
            Step();
        TavBench::FaultProxyControl(ControlPort, "mode admit=" + std::to_string(Timing.Admit));
        Outcome.RestoreAt = MonotonicSeconds();
        while (MonotonicSeconds() < Outcome.RestoreAt + Timing.Patience && !Done())
            Step();
    }

    bool RunHere(const std::string& Tag, int Clients, FOutcome& Outcome)
    {
        std::vector<std::unique_ptr<FCrowdPlayer>> Crowd = MakeCrowd(Tag, 0, Clients, PushUrl(), Timing);
        if (Crowd.empty())
            return false;
        for (auto& Each : Crowd)
            Each->bArmed = true;
        Storm(
            Outcome,
            [&]
            {
                for (auto& Each : Crowd)
                    Each->Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&] {
                return std::all_of(Crowd.begin(), Crowd.end(), [](const auto& Each) { return Each->RefreshedAt >= 0; });
            });
        for (const auto& Each : Crowd)
        {
            Outcome.Drops.push_back(Each->Drops);
            Outcome.Reconnected.push_back(Each->ReconnectedAt);
            Outcome.Refreshed.push_back(Each->RefreshedAt);
        }
        // The last made goes first (their configuration stores).
        while (!Crowd.empty())
            Crowd.pop_back();
        return true;
    }

    bool RunChildren(const std::string& Tag, int Clients, int Processes, FOutcome& Outcome)
    {
        Outcome.Drops.assign(size_t(Clients), 0);
        Outcome.Reconnected.assign(size_t(Clients), -1.0);
        Outcome.Refreshed.assign(size_t(Clients), -1.0);
        std::vector<std::unique_ptr<TavBench::FChildProcess>> Children;
        for (int Process = 0; Process < Processes; ++Process)
        {
            const int First = Clients * Process / Processes;
            const int Count = Clients * (Process + 1) / Processes - First;
            auto Child = std::make_unique<TavBench::FChildProcess>();
            if (!Child->Start({"/proc/self/exe", "--child", Tag, std::to_string(First), std::to_string(Count),
                               PushUrl(), std::to_string(Timing.ReconnectInterval),
                               std::to_string(Timing.PresencePeriod)}))
                return false;
            Children.push_back(std::move(Child));
        }
        size_t Ready = 0;
        size_t Armed = 0;
        size_t Refreshed = 0;
        const auto Take = [&]
        {
            std::string Line;
            for (auto& Child : Children)
            {
                while (Child->TakeLine(Line))
                {
                    size_t Index = 0;
                    double At = 0.0;
                    if (Line == "ready")
                    {
                        ++Ready;
                    }
                    else if (Line == "armed")
                    {
                        ++Armed;
                    }
                    else if (std::sscanf(Line.c_str(), "dropped %zu", &Index) == 1 && Index < size_t(Clients))
                    {
                        ++Outcome.Drops[Index];
                    }
                    else if (std::sscanf(Line.c_str(), "reconnected %zu %lf", &Index, &At) == 2 &&
                             Index < size_t(Clients))
                    {
                        Outcome.Reconnected[Index] = At;
                    }
                    else if (std::sscanf(Line.c_str(), "refreshed %zu %lf", &Index, &At) == 2 &&
                             Index < size_t(Clients))
                    {
                        Outcome.Refreshed[Index] = At;
                        ++Refreshed;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        // A child gives up on its own (logins, then 120 s for its connections) and ends; on a busy machine its
        // players may take most of that, so the wait is for the children's answers, with a bound past theirs.
        const double Deadline = MonotonicSeconds() + 180.0 + 2.0 * Clients;
        const auto AnyEnded = [&]
        { return std::any_of(Children.begin(), Children.end(), [](const auto& Child) { return Child->Exited(); }); };
        while (Ready < Children.size() && MonotonicSeconds() < Deadline && !AnyEnded())
            Take();
        Take();
        if (Ready < Children.size())
        {
            std::fprintf(stderr, "%zu of %zu child processes came up\n", Ready, Children.size());
            return false;
        }
        for (auto& Child : Children)
            Child->Send("arm");
        // Every child watches for the drop before its connections go.
        while (Armed < Children.size() && MonotonicSeconds() < Deadline + 60.0)
            Take();
        if (Armed < Children.size())
        {
            std::fprintf(stderr, "%zu of %zu child processes were armed\n", Armed, Children.size());
            return false;
        }
        Storm(Outcome, Take, [&] { return Refreshed >= size_t(Clients); });
        for (auto& Child : Children)
            Child->Send("quit");
        return true;
    }

    void Report(int Clients, int Processes, const FOutcome& Outcome)
    {
        const FFigures Tav = Measure(Outcome);
        FFigures Lockstep, Jittered;
        const bool bSimulated = Simulate("lockstep", size_t(Clients), Timing, Lockstep) &&
                                Simulate("jittered", size_t(Clients), Timing, Jittered);
        std::printf("\n%d platforms %s, a %.0f s outage, then %d new connections/s admitted\n", Clients,
                    Processes > 0 ? (Processes == Clients ? "in a process each" : "in child processes")
                                  : "in one process",
                    Timing.Outage, Timing.Admit);
        std::printf("%-34s %9s %13s %13s %13s %13s\n", "", "attempts", "largest 1 s", "per client", "99 % back s",
                    "99 % fresh s");
        const auto Row = [](const char* Name, const FFigures& Figures)
        {
            std::printf("%-34s %9zu %12.1f%% %13.2f %13.1f %13.1f   (refreshes: largest 1 s %.1f%%)\n", Name,
                        Figures.Attempts, Figures.ReconnectShare * 100.0, Figures.PeakPerClient, Figures.Reconnect99,
                        Figures.Presence99, Figures.PresenceShare * 100.0);
        };
        if (bSimulated)
            Row("Ref: lockstep rule (simulated)", Lockstep);
        else
            std::printf("Ref: the simulation (scripts/reconnect-sim.py) did not run\n");
        Row("Tav: measured", Tav);
        if (bSimulated)
            Row("Sim: jittered rule (the script)", Jittered);

        // The shape: the measured attempts in each second from the drop.
        std::vector<int> PerSecond;
        for (const double At : Outcome.Attempts)
        {
            const size_t Second = size_t(std::max(0.0, At - Outcome.DropAt));
            PerSecond.resize(std::max(PerSecond.size(), Second + 1), 0);
            ++PerSecond[Second];
        }
        std::printf("attempts per second from the drop:");
        for (const int Count : PerSecond)
            std::printf(" %d", Count);
        std::printf("\n");

        // The work: every platform lost its connection, came back and refreshed; the proxy let each one in.
        const auto Count = [](const std::vector<double>& Times)
        { return size_t(std::count_if(Times.begin(), Times.end(), [](double At) { return At >= 0.0; })); };
        const size_t Dropped =
            size_t(std::count_if(Outcome.Drops.begin(), Outcome.Drops.end(), [](int Drops) { return Drops > 0; }));
        std::printf("work: %zu of %d dropped, %zu came back, %zu refreshed; the proxy saw %zu attempts and admitted "
                    "%d\n",
                    Dropped, Clients, Count(Outcome.Reconnected), Count(Outcome.Refreshed), Outcome.Attempts.size(),
                    Outcome.Admitted);
        TavBench::Check(Dropped == size_t(Clients) && Count(Outcome.Reconnected) == size_t(Clients) &&
                            Count(Outcome.Refreshed) == size_t(Clients) && Outcome.Admitted >= Clients &&
                            Outcome.Attempts.size() >= size_t(Clients),
                        "every client was counted through the drop, the reconnect and the refresh");
        TavBench::Check(bSimulated, "the baseline (scripts/reconnect-sim.py) ran");
        // Below 50 clients one is several per cent and chance alone moves the peak: such a crowd must stay below
        // the baseline's peak.
        const bool bLarge = Clients >= 50;
        const double ReconnectCeiling = bLarge ? 0.10 : Lockstep.ReconnectShare;
        const double PresenceCeiling = bLarge ? 0.10 : Lockstep.PresenceShare;
        const std::string Crowd = std::to_string(Clients) + (Processes > 0 ? " in processes" : " in one process");
        TavBench::Judge(Crowd + ": largest 1 s share of attempts", Tav.ReconnectShare, ReconnectCeiling);
        TavBench::Judge(Crowd + ": largest 1 s share of refreshes", Tav.PresenceShare, PresenceCeiling);
        TavBench::Judge(Crowd + ": s until 99 % are back", Tav.Reconnect99 < 0.0 ? 1e9 : Tav.Reconnect99, 150.0);
        std::fflush(stdout);
    }

    int ProxyPort;
    int ControlPort;
    FTiming Timing;
    int Runs = 0;
};

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc > 1 && std::strcmp(Argv[1], "--child") == 0)
    {
        if (Argc != 8)
            return 2;
        FTiming Timing;
        Timing.ReconnectInterval = std::atoi(Argv[6]);
        Timing.PresencePeriod = std::atoi(Argv[7]);
        return RunChild(Argv[2], std::atoi(Argv[3]), std::atoi(Argv[4]), Argv[5], Timing);
    }
    const bool bShort = TavBench::IsShort();
    FTiming Timing;
    if (bShort)
    {
        Timing.ReconnectInterval = 1;
        Timing.PresencePeriod = 4;
        Timing.Outage = 3.0;
        Timing.Admit = 2;
        Timing.Patience = 90.0;
    }
    Timing.Outage = TavBench::IntArgument(Argc, Argv, "--outage", int(Timing.Outage));
    Timing.Admit = TavBench::IntArgument(Argc, Argv, "--admit", Timing.Admit);
    Timing.Patience = TavBench::IntArgument(Argc, Argv, "--patience", int(Timing.Patience));

    TavTest::FLocalBackend& Backend = TavBench::OwnBackend();
    if (!Backend.IsRunning() || TavBench::BackendUrl().empty())
    {
        std::fprintf(stderr, "the local test backend did not start\n");
        return 1;
    }
    char Template[] = "/tmp/tav_outage_XXXXXX";
    const char* Made = mkdtemp(Template);
    if (Made == nullptr)
        return 1;
    const std::string Dir = Made;
    TavTest::FServerProcess Proxy;
    int ProxyPort = 0;
    int ControlPort = 0;
    if (!TavBench::StartFaultProxy(Proxy, Backend.GetPort(), Dir, ProxyPort, ControlPort))
        return 1;

    FBench Bench(ProxyPort, ControlPort, Timing);
    const int Platforms = TavBench::IntArgument(Argc, Argv, "--platforms", 0);
    const int Processes = TavBench::IntArgument(Argc, Argv, "--processes", 0);
    // Each child is a whole platform with its own threads: a bound well inside what the machine (and its watchdog
    // of child processes) takes.
    if (Processes > MaxProcesses)
    {
        std::fprintf(stderr, "at most %d processes\n", MaxProcesses);
        return 2;
    }
    std::vector<std::pair<int, int>> Crowds = {{50, 0}, {150, 0}, {25, 25}};
    if (Platforms > 0 || Processes > 0)
        Crowds = {{Processes > 0 ? Processes : Platforms, Processes}};
    else if (bShort)
        Crowds = {{4, 0}, {2, 2}};
    for (const auto& [Clients, Children] : Crowds)
        TavBench::Check(Bench.Run(Clients, Children), "the crowd of " + std::to_string(Clients) + " came up");
    Proxy.Stop();
    std::error_code Error;
    std::filesystem::remove_all(Dir, Error);
    return TavBench::OwnExitStatus();
}
