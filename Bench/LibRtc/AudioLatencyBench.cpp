/// \file End-to-end audio latency on 127.0.0.1, from a tone's onset at the sender's device module to its detection in
/// the receiver's mix, at the default jitter target: our pair, aiortc sending to us, and an aiortc pair
/// (Tests/Peers/aiortc_latency.py) in the same run; ours with aiortc both ways. 100 onsets each (160 ms of 1 kHz after
/// 240 ms of silence); p50 and p95, each against the aiortc pair's (target <= 1.0). Clocks: CLOCK_MONOTONIC in both
/// processes. Fair to both senders, whose device frames differ (ours 10 ms, aiortc's 20 ms): a device hands a frame
/// over once its last sample is in, so an onset is the handover of the tone's first frame less that frame's span.
/// Both detect at the same RMS in the frames their receiver plays out. Each row must detect nearly every onset, and
/// a missed target fails the program; the short run (TAV_BENCH_SHORT) times 10 onsets and judges no figure.
#include "Bench/Support/BenchAudioPair.h"
#include "Bench/Support/BenchProcess.h"
#include "Bench/Support/BenchSupport.h"
#include "Tests/Support/ToneOnsets.h"

#include <rapidjson/document.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace LibRtc;
using FClock = std::chrono::steady_clock;
using TavBench::FAudioSide;
using TavBench::Paced;
using TavBench::WaitFor;

namespace
{
const int OnsetCount = TavBench::Sized(100, 10);
// 10 ms frames.
constexpr int ToneFrames = 16;
constexpr int SilentFrames = 24;
constexpr double ThresholdRms = 1000;

double Seconds(FClock::time_point At)
{
    return std::chrono::duration<double>(At.time_since_epoch()).count();
}

struct FPercentiles
{
    double P50 = -1;
    double P95 = -1;
    size_t Count = 0;
};

// Each onset's first detection within its period, in milliseconds.
FPercentiles Measure(const std::vector<double>& OnsetTimes, const std::vector<double>& Detections)
{
    std::vector<double> Latencies = TavTest::OnsetDelaysMs(OnsetTimes, Detections, (ToneFrames + SilentFrames) * 0.01);
    FPercentiles Out;
    std::sort(Latencies.begin(), Latencies.end());
    Out.Count = Latencies.size();
    if (!Latencies.empty())
    {
        Out.P50 = Latencies[Latencies.size() / 2];
        Out.P95 = Latencies[std::min(Latencies.size() - 1, Latencies.size() * 95 / 100)];
    }
    return Out;
}

// The receiving mix: a detection whenever a frame's level rises above the threshold after one below it.
struct FDetector
{
    TavTest::FRisingEdge Edge;
    std::vector<double> Times;

    void Pull(LibRtc::FAudioDeviceModule& Device)
    {
        int16 Frame[960] = {};
        Device.PullPlayoutFrame({Frame, 960}, {48000, 2});
        double Sum = 0;
        for (int16 Sample : Frame)
            Sum += double(Sample) * Sample;
        if (Edge.Next(std::sqrt(Sum / 960), ThresholdRms))
            Times.push_back(Seconds(FClock::now()));
    }
};

// The sending device: silence before frame 0 and after the last onset's tone, then each period 240 ms of silence
// and 160 ms of 1 kHz; the time each tone's first sample was captured, a frame before the frame is handed over.
struct FBurstSource
{
    std::vector<double> Onsets;

    void Capture(LibRtc::FAudioDeviceModule& Device, int Frame)
    {
        int16 Samples[480];
        const int Period = ToneFrames + SilentFrames;
        const int Phase = Frame < 0 ? 0 : Frame % Period;
        const bool bTone = Frame >= 0 && Frame < OnsetCount * Period && Phase >= SilentFrames;
        for (int I = 0; I < 480; ++I)
            Samples[I] = bTone ? int16(8000 * std::sin(2 * 3.14159265358979 * 1000 * (Frame * 480 + I) / 48000.0)) : 0;
        if (bTone && Phase == SilentFrames)
            Onsets.push_back(Seconds(FClock::now()) - 0.01);
        Device.DeliverRecordedFrame({Samples, 480, 48000, 1});
    }
};

FPercentiles RunOurPair()
{
    FAudioSide A, B;
    if (!TavBench::ConnectAudioPair(A, B))
        return {};
    FBurstSource Bursts;
    FDetector Detector;
    // A second of silence first, for the receiver to settle; then the onsets.
    Paced(100 + OnsetCount * (ToneFrames + SilentFrames),
          [&](int Index)
          {
              Bursts.Capture(*A.Device, Index - 100);
              Detector.Pull(*B.Device);
              return true;
          });
    // The last onset's detection.
    Paced(50,
          [&](int)
          {
              Detector.Pull(*B.Device);
              return true;
          });
    return Measure(Bursts.Onsets, Detector.Times);
}

std::string JsonString(const std::string& Text)
{
    std::string Out = "\"";
    for (char Char : Text)
    {
        if (Char == '"' || Char == '\\')
            Out += '\\';
        if (Char == '\r')
            Out += "\\r";
        else if (Char == '\n')
            Out += "\\n";
        else
            Out += Char;
    }
    return Out + "\"";
}

struct FBothWays
{
    FPercentiles AiortcToOurs;
    FPercentiles OursToAiortc;
};

// aiortc answers our offer; each side sends its onsets and detects the other's.
FBothWays RunWithAiortc()
{
    TavBench::FChildProcess Aiortc;
    if (!Aiortc.Start({"/usr/bin/python3", std::string(TAV_SOURCE_DIR) + "/Tests/Peers/aiortc_latency.py", "peer",
                       std::to_string(OnsetCount)}))
        return {};
    FAudioSide Ours;
    if (!Ours.CreateWithTrack())
        return {};
    Ours.Factory->GetSignalingThread().BlockingCall(
        [&]
        {
            Ours.Connection->CreateOffer(
                [&](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Offer)
                { Ours.Connection->SetLocalDescription(TavBench::CopyDescription(*Offer.MoveValue()), nullptr); });
        });
    // aiortc does not trickle: it gets every candidate in the offer.
    if (!WaitFor(Ours.bGathered, 10))
        return {};
    std::string Offer;
    Ours.Factory->GetSignalingThread().BlockingCall(
        [&]
        {
            const FRtcString Text = Ours.Connection->GetLocalDescription()->ToString();
            Offer.assign(Text.data(), Text.size());
        });
    Aiortc.Send("{\"sdp\":" + JsonString(Offer) + "}");
    FDetector Detector;
    FBurstSource Bursts;
    std::vector<double> TheirOnsets;
    std::vector<double> TheirDetections;
    bool bAnswered = false;
    bool bDone = false;
    int ConnectedAt = -1;
    // Up to 10 s to connect, a second to settle, the onsets at 0.4 s each, and some to spare.
    Paced(1000 + 100 + OnsetCount * (ToneFrames + SilentFrames) + 1000,
          [&](int Index)
          {
              std::string Line;
              while (Aiortc.TakeLine(Line))
              {
                  rapidjson::Document Event;
                  if (Event.Parse(Line.c_str()).HasParseError() || !Event.IsObject() || !Event.HasMember("ev"))
                      continue;
                  const std::string Kind = Event["ev"].GetString();
                  if (Kind == "answer" && !bAnswered)
                  {
                      bAnswered = true;
                      FSdpParseError Error;
                      std::shared_ptr<FSessionDescription> Answer =
                          CreateSessionDescription(ESdpType::Answer, Event["sdp"].GetString(), &Error);
                      Ours.Factory->GetSignalingThread().PostTask(
                          [&Ours, Answer]
                          {
                              if (Answer)
                                  Ours.Connection->SetRemoteDescription(TavBench::CopyDescription(*Answer), nullptr);
                          });
                  }
                  else if (Kind == "onsets")
                  {
                      for (const rapidjson::Value& Time : Event["times"].GetArray())
                          TheirOnsets.push_back(Time.GetDouble());
                      for (const rapidjson::Value& Time : Event["detections"].GetArray())
                          TheirDetections.push_back(Time.GetDouble());
                      bDone = true;
                  }
              }
              if (ConnectedAt < 0 && Ours.bConnected)
                  ConnectedAt = Index;
              // Our onsets from a second after the link is up; then aiortc is told to report.
              if (ConnectedAt >= 0)
              {
                  Bursts.Capture(*Ours.Device, Index - ConnectedAt - 100);
                  if (Bursts.Onsets.size() == size_t(OnsetCount) &&
                      Index - ConnectedAt - 100 == OnsetCount * (ToneFrames + SilentFrames) + 50)
                      Aiortc.Send("{\"op\":\"finish\"}");
              }
              if (bAnswered)
                  Detector.Pull(*Ours.Device);
              return !bDone;
          });
    return {Measure(TheirOnsets, Detector.Times), Measure(Bursts.Onsets, TheirDetections)};
}

// Printed: the script's first line, for the reason when it gave no figures (its errors go to the console).
bool RunAiortcPair(FPercentiles& Out, std::string& Printed)
{
    Printed = TavBench::FirstLineOf(std::string("/usr/bin/python3 ") + TAV_SOURCE_DIR +
                                    "/Tests/Peers/aiortc_latency.py pair " + std::to_string(OnsetCount));
    return std::sscanf(Printed.c_str(), "{\"p50Ms\": %lf, \"p95Ms\": %lf, \"count\": %zu}", &Out.P50, &Out.P95,
                       &Out.Count) == 3 &&
           Out.Count > 0;
}

// Fewer detections than this and a row's percentiles would describe a part of the run only.
const size_t LeastDetected = size_t(OnsetCount) * 95 / 100;

void Print(const char* Name, const FPercentiles& Ours, const FPercentiles& Baseline)
{
    if (!TavBench::Check(Ours.Count >= LeastDetected, std::string(Name) + ": " + std::to_string(Ours.Count) + " of " +
                                                          std::to_string(OnsetCount) + " onsets detected"))
        return;
    std::printf("%-26s p50 %7.1f ms  p95 %7.1f ms  (%zu onsets)   Ref_AiortcPair p50 %7.1f ms  p95 %7.1f ms\n", Name,
                Ours.P50, Ours.P95, Ours.Count, Baseline.P50, Baseline.P95);
    TavBench::Judge(std::string(Name) + ": p50 / aiortc pair", Ours.P50 / Baseline.P50, 1.0);
    TavBench::Judge(std::string(Name) + ": p95 / aiortc pair", Ours.P95 / Baseline.P95, 1.0);
}
} // namespace

int main()
{
    // A child that ends early must not end this process.
    signal(SIGPIPE, SIG_IGN);
    FPercentiles Baseline;
    std::string Printed;
    const bool bRan = RunAiortcPair(Baseline, Printed);
    if (!TavBench::Check(
            bRan, "the aiortc pair baseline gave its figures" +
                      (bRan ? std::string() : " (it printed " + (Printed.empty() ? "nothing" : Printed) + ")")) ||
        !TavBench::Check(Baseline.Count >= LeastDetected, "the aiortc pair detected " + std::to_string(Baseline.Count) +
                                                              " of " + std::to_string(OnsetCount) + " onsets"))
        return TavBench::OwnExitStatus();
    const FPercentiles OurPair = RunOurPair();
    const FBothWays WithAiortc = RunWithAiortc();
    Print("Tav_AudioLatencyOurPair", OurPair, Baseline);
    Print("Tav_AudioLatencyAiortcToUs", WithAiortc.AiortcToOurs, Baseline);
    Print("Tav_AudioLatencyUsToAiortc", WithAiortc.OursToAiortc, Baseline);
    return TavBench::OwnExitStatus();
}
