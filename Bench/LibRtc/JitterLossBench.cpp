/// \file The jitter buffer under loss through the whole audio stack on 127.0.0.1 (device module, Opus, SRTP, ICE,
/// jitter buffer, mix): our pair with the sender's datagram seam dropping 0, 5, 15 and 30 % of what it sends and
/// holding the rest a further 0..40 ms, against an aiortc pair with the same share dropped and the same hold in its
/// send path (Tests/Peers/aiortc_loss.py), in the same run. 1 kHz for a settling second and then 6 s at a device's
/// pace; reported: the samples concealed in the measured span (ours: the jitter buffer's; aiortc does not conceal,
/// so the samples it never delivered), our jitter buffer's target delay, and the strongest frequency of the last
/// second played (check: within 2 Hz of 1 kHz). Ratio: our share of concealed samples over aiortc's share of missing
/// ones (target <= 1.0). A row fails the program when it did not run, its tone came out off, or its ratio misses the
/// target; the short run (TAV_BENCH_SHORT) measures 3 s at 0 and 5 % and judges no ratio.
#include "Bench/Support/BenchAudioPair.h"
#include "Bench/Support/BenchSupport.h"
#include "Tests/LibRtc/Transport/ToneMeasure.h"

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace LibRtc;
using TavBench::FAudioSide;

namespace
{
const std::vector<double> Losses = TavBench::Sized(std::vector<double>{0.0, 0.05, 0.15, 0.30}, {0.0, 0.05});
constexpr int JitterMs = 40;
const int MeasuredSeconds = TavBench::Sized(6, 3);

struct FLossResult
{
    bool bRan = false;
    uint64_t Expected = 0;
    uint64_t Concealed = 0;
    int TargetDelayMs = 0;
    int Hz = 0;
};

bool ReceiveStats(FAudioSide& Side, FRtcMediaStats& Out)
{
    for (const FRtcMediaStats& Each : Side.Connection->GetMediaStats())
    {
        if (Each.bReceiving)
        {
            Out = Each;
            return true;
        }
    }
    return false;
}

FLossResult RunOurPair(double Loss)
{
    FAudioSide A, B;
    if (!TavBench::ConnectAudioPair(A, B))
        return {};
    FDatagramFilter Filter;
    Filter.DropRateOutgoing = Loss;
    Filter.JitterMs = JitterMs;
    A.Factory->GetSignalingThread().BlockingCall([&] { A.Connection->SetDatagramFilterForTesting(Filter); });
    std::vector<int16> Played;
    FRtcMediaStats Before;
    const int SettleFrames = 100;
    TavBench::Paced(SettleFrames + MeasuredSeconds * 100,
                    [&](int Index)
                    {
                        int16 Samples[480];
                        TavTest::FillTone(Samples, 480, 1000, 48000, size_t(Index) * 480);
                        A.Device->DeliverRecordedFrame({Samples, 480, 48000, 1});
                        int16 Frame[960] = {};
                        B.Device->PullPlayoutFrame({Frame, 960}, {48000, 2});
                        if (Index == SettleFrames - 1)
                            ReceiveStats(B, Before);
                        if (Index >= SettleFrames)
                            Played.insert(Played.end(), Frame, Frame + 960);
                        return true;
                    });
    FRtcMediaStats After;
    if (!ReceiveStats(B, After) || Played.size() < 96000)
        return {};
    FLossResult Out;
    Out.bRan = true;
    Out.Expected = Played.size() / 2;
    Out.Concealed = After.ConcealedSamples - Before.ConcealedSamples;
    Out.TargetDelayMs = After.JitterTargetDelayMs;
    Out.Hz = TavTest::StrongestToneHz(Played, Played.size() / 2 - 48000, 900, 1100, 1);
    return Out;
}

// One line per share from the aiortc pair.
// Status: the script's exit status, for the reason when it gave fewer results than losses (its errors go to the
// console).
std::vector<FLossResult> RunAiortcPairs(int& Status)
{
    std::string Shares;
    for (double Loss : Losses)
        Shares += (Shares.empty() ? "" : ",") + std::to_string(Loss);
    const std::string Command = std::string("/usr/bin/python3 ") + TAV_SOURCE_DIR +
                                "/Tests/Peers/aiortc_loss.py pair " + Shares + " " + std::to_string(MeasuredSeconds);
    std::vector<FLossResult> Out;
    Status = -1;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr)
        return Out;
    char Line[512];
    while (std::fgets(Line, sizeof(Line), Pipe) != nullptr)
    {
        double Loss = 0;
        unsigned long long Expected = 0, Delivered = 0;
        int Hz = 0;
        if (std::sscanf(Line, "{\"loss\": %lf, \"expected\": %llu, \"delivered\": %llu, \"hz\": %d}", &Loss, &Expected,
                        &Delivered, &Hz) != 4 ||
            Expected == 0)
            continue;
        FLossResult Each;
        Each.bRan = true;
        Each.Expected = Expected;
        Each.Concealed = Delivered < Expected ? Expected - Delivered : 0;
        Each.Hz = Hz;
        Out.push_back(Each);
    }
    const int Waited = pclose(Pipe);
    Status = WIFEXITED(Waited) ? WEXITSTATUS(Waited) : -1;
    return Out;
}

double Share(const FLossResult& Result)
{
    return Result.Expected ? double(Result.Concealed) / double(Result.Expected) : 0;
}
} // namespace

int main()
{
    signal(SIGPIPE, SIG_IGN);
    int Status = 0;
    const std::vector<FLossResult> Baselines = RunAiortcPairs(Status);
    if (!TavBench::Check(Baselines.size() == Losses.size(), "the aiortc pair baseline gave a result for every loss (" +
                                                                std::to_string(Baselines.size()) + " of " +
                                                                std::to_string(Losses.size()) + ", its exit status " +
                                                                std::to_string(Status) + ")"))
        return TavBench::OwnExitStatus();
    for (size_t Index = 0; Index < Losses.size(); ++Index)
    {
        const FLossResult Ours = RunOurPair(Losses[Index]);
        const FLossResult& Baseline = Baselines[Index];
        const std::string Row = std::to_string(int(std::lround(Losses[Index] * 100))) + " % lost";
        TavBench::Check(Ours.bRan, Row + ": our pair ran");
        TavBench::Check(std::abs(Ours.Hz - 1000) <= 2, Row + ": our pair played the tone");
        TavBench::Check(std::abs(Baseline.Hz - 1000) <= 2, Row + ": the aiortc pair played the tone");
        char Ratio[32] = "n/a (none missing)";
        if (Share(Baseline) > 0)
            std::snprintf(Ratio, sizeof(Ratio), "%.2f", Share(Ours) / Share(Baseline));
        std::printf(
            "Tav_JitterLoss%02d%%  concealed %7llu of %7llu (%5.1f %%)  target delay %3d ms  tone %4d Hz %-4s"
            "   Ref_AiortcPair missing %7llu of %7llu (%5.1f %%)  tone %4d Hz %-4s   ratio %s (target <= 1.0)\n",
            int(std::lround(Losses[Index] * 100)), (unsigned long long)Ours.Concealed,
            (unsigned long long)Ours.Expected, 100 * Share(Ours), Ours.TargetDelayMs, Ours.Hz,
            std::abs(Ours.Hz - 1000) <= 2 ? "ok" : "off", (unsigned long long)Baseline.Concealed,
            (unsigned long long)Baseline.Expected, 100 * Share(Baseline), Baseline.Hz,
            std::abs(Baseline.Hz - 1000) <= 2 ? "ok" : "off", Ratio);
        // With none missing on aiortc's side, ours must conceal none either.
        TavBench::Judge(Row + ": concealed share / aiortc's missing share",
                        Share(Baseline) > 0 ? Share(Ours) / Share(Baseline)
                        : Share(Ours) > 0   ? 1e9
                                            : 0,
                        1.0);
    }
    return TavBench::OwnExitStatus();
}
