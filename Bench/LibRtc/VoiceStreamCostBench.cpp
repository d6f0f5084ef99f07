/// \file CPU per voice stream through the library's media path, against raw libopus and libsrtp2 doing the same
/// packets in the same run. N streams (1, 4 and 16) between our connections on 127.0.0.1 in this process, in two
/// shapes: a room, where one connection sends N streams to one receiving connection on the one bundled transport, as
/// the media server sends a player each other participant's audio (the received targets are this row's); and N
/// pairs of connections, each sender a player of its own (the sent target is this row's; its receivers are a game in
/// N conferences at once). Each connection is on a fresh factory with its own device module, and all of a side's
/// factories on that side's one network, worker and signalling thread, as the conference client runs them: each
/// sender's device module is given 10 ms of a 440 Hz tone every 10 ms and each receiver's is asked for 10 ms of
/// playout, each from a pacing thread of its own direction. A stream's cost is the CPU time (schedstat, the side's
/// three threads and its direction's pacing thread) over the measured seconds, in % of a core, once the connections
/// are past the ICE agent's first seconds (it paces its finished check list every 20 ms for 5 s after choosing a
/// pair). Both pacing threads keep a device's clock (10 ms steps on an absolute schedule), so that the playout neither
/// runs dry nor fills against the capture. The baseline is the CPU time of encoding and protecting (AES-128-GCM, as
/// our connections agree) as many 20 ms stereo packets as the senders sent in the measured seconds (sent), and of
/// unprotecting and decoding as many as the receivers got (received), on one thread. Printed beside it: the same
/// libraries' receiving of one stream paced as it arrives, on a thread that sleeps between packets, against those
/// packets back to back (what cold caches cost them).
/// Each connection's factory has a processing engine, as a player's connection always has one: with every switch off
/// (its high-pass filter stays on) unless the row runs the capture side's processing; each pull passes it the playout.
/// `bench_VoiceStreamCostBench N P [room|connections]` runs only the rows of N streams (or the one named), with
/// packets of P ms (10, 20, 40 or 60) on both paths.
/// Targets: received <= 2x the raw receiving paced as it arrives at 1 stream (one stream's packets come one per
/// packet time, to cold caches, which costs the raw libraries several times their back-to-back cost), <= 3x at 4 and
/// <= 2x at 16 in a room against the packets back to back, sent <= 2x (processing off); the capture side's
/// processing (echo cancellation, gain control, noise suppression) is printed as a cost of its own; an idle side of a
/// connected pair <= 0.5 % of a core. A run checks that each stream sent a packet per 20 ms of tone, that its
/// receiver got at least 95 % of them and played the tone, and that the baseline did all its packets; else the
/// program fails, as it does when a target is missed. The short run (TAV_BENCH_SHORT) has 1 and 4 streams, measured
/// for a second after a second's settling, and judges no figure.
#include "Bench/Support/BenchAudioPair.h"
#include "Bench/Support/BenchRawMedia.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/WebRtc/AudioProcessing.h"

#include <benchmark/benchmark.h>
#include <opus.h>

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace LibRtc;
using TavBench::FAudioSide;

namespace
{
const double MeasuredSeconds = TavBench::Sized(4.0, 1.0);
// libnice's check-list timer ends 5 s after the pair is chosen: steady state from there.
const double SettleSeconds = TavBench::Sized(6.5, 1.0);
// The packet time: 20 ms, the media server's usual answer, unless the command line names another (10, 40, 60).
int GPtimeMs = 20;

// Asks the other side for packets of GPtimeMs (it sends what the description it takes says).
FRtcString WithPtime(const FRtcString& Sdp)
{
    FRtcString Out = Sdp;
    const size_t At = Out.find("minptime=10;");
    if (GPtimeMs != 20 && At != FRtcString::npos)
        Out.insert(At + 12, "ptime=" + FRtcString(std::to_string(GPtimeMs).c_str()) + ";");
    return Out;
}

std::set<int> ThreadIds()
{
    std::set<int> Ids;
    if (DIR* Tasks = opendir("/proc/self/task"))
    {
        while (const dirent* Entry = readdir(Tasks))
        {
            if (Entry->d_name[0] != '.')
                Ids.insert(std::atoi(Entry->d_name));
        }
        closedir(Tasks);
    }
    return Ids;
}

// Nanoseconds a thread has run, from its schedstat (0 once it is gone).
double ThreadCpuNs(int Id)
{
    std::ifstream In("/proc/self/task/" + std::to_string(Id) + "/schedstat");
    double Ns = 0;
    In >> Ns;
    return Ns;
}

double SumCpuNs(const std::vector<int>& Ids)
{
    double Sum = 0;
    for (const int Id : Ids)
        Sum += ThreadCpuNs(Id);
    return Sum;
}

double NowNs()
{
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return double(Now.tv_sec) * 1e9 + double(Now.tv_nsec);
}

double ThreadNowNs()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e9 + double(Now.tv_nsec);
}

std::shared_ptr<FAudioProcessing> StartedProcessing(bool bOn)
{
    auto Processing = MakeRtcShared<FAudioProcessing>();
    FAudioProcessingConfig Config;
    Config.bEchoCancellation = Config.bGainControl = Config.bNoiseSuppression = bOn;
    if (!Processing->Start(Config))
        Processing.reset();
    return Processing;
}

struct FPair
{
    std::unique_ptr<FAudioSide> Sender;
    std::unique_ptr<FAudioSide> Receiver;
    std::atomic<int> LoudFrames{0};
    std::atomic<int> PulledFrames{0};
};

// Threads made while Make runs.
template <typename FMake> std::vector<int> NewThreads(FMake&& Make)
{
    const std::set<int> Before = ThreadIds();
    Make();
    std::vector<int> Made;
    for (const int Id : ThreadIds())
    {
        if (!Before.count(Id))
            Made.push_back(Id);
    }
    return Made;
}

// One side's three threads, shared by all its factories, with their ids.
struct FSideThreads
{
    FPeerConnectionFactoryThreads Threads;
    std::vector<int> Ids;
    FSideThreads()
    {
        Ids = NewThreads([this] { Threads = FAudioSide::StartThreads(); });
    }
};

struct FCost
{
    double SentPercent = 0;
    double ReceivedPercent = 0;
    // What the measured seconds held, for the baseline: packets sent and received, and their wall time.
    uint64_t PacketsSent = 0;
    uint64_t PacketsReceived = 0;
    double WallNs = 0;
    bool bPlayed = false;
    // Why the run did not do its work, or empty.
    std::string Failed;
};

// Packets a side sent and received on its audio sections.
std::pair<uint64_t, uint64_t> Packets(const FAudioSide& Side)
{
    uint64_t Sent = 0, Received = 0;
    for (const FRtcMediaStats& Stats : Side.Connection->GetMediaStats())
    {
        Sent += Stats.Send.PacketsSent;
        Received += Stats.Receive.PacketsReceived;
    }
    return {Sent, Received};
}

// Packets all the pairs' senders sent and their receivers got.
std::pair<uint64_t, uint64_t> AllPackets(const std::vector<std::unique_ptr<FPair>>& Pairs)
{
    uint64_t Sent = 0, Received = 0;
    for (const auto& Pair : Pairs)
    {
        Sent += Packets(*Pair->Sender).first;
        Received += Packets(*Pair->Receiver).second;
    }
    return {Sent, Received};
}

// How the streams travel: a connection per stream each way, or all of them on one connection each way, as a
// player hears a room through the media server (one transport, a section per other participant).
enum class EShape
{
    Connections,
    Room
};

// Per stream, % of a core. Frames: false for an idle pair (connected, no audio either way).
FCost RunPairs(int Count, bool bProcessing, bool bAudio, EShape Shape = EShape::Connections)
{
    // Before the pairs: the threads go after every factory on them.
    const FSideThreads SendSide, ReceiveSide;
    std::vector<std::unique_ptr<FPair>> Pairs;
    const int Tracks = Shape == EShape::Room ? Count : 1;
    for (int Index = 0; Index < Count / Tracks; ++Index)
    {
        auto Pair = std::make_unique<FPair>();
        TRtcRefPtr<LibRtc::FAudioDeviceModule> Device(new LibRtc::FAudioDeviceModule(false, false, false, false));
        Pair->Sender = std::make_unique<FAudioSide>(
            Device, FAudioSide::AudioFactory(Device, SendSide.Threads, StartedProcessing(bProcessing)));
        TRtcRefPtr<LibRtc::FAudioDeviceModule> Playout(new LibRtc::FAudioDeviceModule(false, false, false, false));
        // A player's connection has its processing engine even with every switch off: the capture passes through
        // it (the high-pass filter) and the playout passes it each pull.
        Pair->Receiver = std::make_unique<FAudioSide>(
            Playout, FAudioSide::AudioFactory(Playout, ReceiveSide.Threads, StartedProcessing(false)));
        if (!TavBench::ConnectAudioPair(*Pair->Sender, *Pair->Receiver, WithPtime, Tracks))
        {
            FCost Failed;
            Failed.Failed = "pair " + std::to_string(Index) + " did not connect";
            return Failed;
        }
        Pairs.push_back(std::move(Pair));
    }
    std::atomic<bool> bRun{true};
    std::atomic<int> CaptureThread{0}, PlayoutThread{0};
    std::atomic<int> CapturedFrames{0};
    std::thread Capture(
        [&]
        {
            CaptureThread = int(gettid());
            int16 Samples[480];
            TavBench::Paced(std::numeric_limits<int>::max(),
                            [&](int Frame)
                            {
                                // An idle run makes no tone: what it measures is the library's, not the tone's.
                                if (bAudio)
                                {
                                    for (int I = 0; I < 480; ++I)
                                        Samples[I] = int16(
                                            8000 * std::sin(2 * 3.14159265358979 * 440 * (Frame * 480 + I) / 48000.0));
                                    for (const auto& Pair : Pairs)
                                        Pair->Sender->Device->DeliverRecordedFrame({Samples, 480, 48000, 1});
                                    ++CapturedFrames;
                                }
                                return bRun.load();
                            });
        });
    std::thread Playout(
        [&]
        {
            PlayoutThread = int(gettid());
            int16 Frame[960];
            TavBench::Paced(std::numeric_limits<int>::max(),
                            [&](int)
                            {
                                if (bAudio)
                                {
                                    for (const auto& Pair : Pairs)
                                    {
                                        std::fill(std::begin(Frame), std::end(Frame), int16(0));
                                        Pair->Receiver->Device->PullPlayoutFrame({Frame, 960}, {48000, 2});
                                        // One frame in ten is checked, so that the check costs the receivers little.
                                        if (Pair->PulledFrames++ % 10 != 0)
                                            continue;
                                        double Sum = 0;
                                        for (const int16 Sample : Frame)
                                            Sum += double(Sample) * Sample;
                                        Pair->LoudFrames += std::sqrt(Sum / 960) > 1000;
                                    }
                                }
                                return bRun.load();
                            });
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(SettleSeconds));
    std::vector<int> SentThreads{CaptureThread.load()}, ReceivedThreads{PlayoutThread.load()};
    SentThreads.insert(SentThreads.end(), SendSide.Ids.begin(), SendSide.Ids.end());
    ReceivedThreads.insert(ReceivedThreads.end(), ReceiveSide.Ids.begin(), ReceiveSide.Ids.end());
    for (const auto& Pair : Pairs)
    {
        Pair->LoudFrames = 0;
        Pair->PulledFrames = 0;
    }
    // The packet counts are read outside the measured CPU time (they ask the connections' threads).
    const std::pair<uint64_t, uint64_t> PacketsBefore = AllPackets(Pairs);
    const double Start = NowNs();
    const double SentStart = SumCpuNs(SentThreads), ReceivedStart = SumCpuNs(ReceivedThreads);
    std::this_thread::sleep_for(std::chrono::duration<double>(MeasuredSeconds));
    const double Wall = NowNs() - Start;
    FCost Cost;
    Cost.SentPercent = (SumCpuNs(SentThreads) - SentStart) / Wall * 100 / Count;
    Cost.ReceivedPercent = (SumCpuNs(ReceivedThreads) - ReceivedStart) / Wall * 100 / Count;
    const std::pair<uint64_t, uint64_t> PacketsAfter = AllPackets(Pairs);
    Cost.PacketsSent = PacketsAfter.first - PacketsBefore.first;
    Cost.PacketsReceived = PacketsAfter.second - PacketsBefore.second;
    Cost.WallNs = Wall;
    bRun = false;
    Capture.join();
    Playout.join();
    Cost.bPlayed = true;
    for (const auto& Pair : Pairs)
        Cost.bPlayed = Cost.bPlayed && Pair->PulledFrames > 0 && Pair->LoudFrames * 100 >= Pair->PulledFrames * 9;
    if (!bAudio)
        return Cost;
    // The last packets arrive: then each stream sent a packet per packet time of tone and its receiver got at
    // least 95 % of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t Expected = uint64_t(Tracks) * uint64_t(CapturedFrames.load() / (GPtimeMs / 10));
    for (size_t Index = 0; Index < Pairs.size() && Cost.Failed.empty(); ++Index)
    {
        const uint64_t Sent = Packets(*Pairs[Index]->Sender).first;
        const uint64_t Received = Packets(*Pairs[Index]->Receiver).second;
        if (Sent * 100 < Expected * 95 || Received * 100 < Sent * 95)
            Cost.Failed = "connection " + std::to_string(Index) + " sent " + std::to_string(Sent) + " of " +
                          std::to_string(Expected) + " packets, its receiver got " + std::to_string(Received);
    }
    if (Cost.Failed.empty() && !Cost.bPlayed)
        Cost.Failed = "a receiver did not play the tone";
    return Cost;
}

// The baseline's encoder, set as our media path sets its own.
OpusEncoder* MakeRawEncoder(int& Error)
{
    OpusEncoder* Encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_VOIP, &Error);
    opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(32000));
    opus_encoder_ctl(Encoder, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(Encoder, OPUS_SET_PACKET_LOSS_PERC(10));
    return Encoder;
}

// Packet Index of the baseline's 440 Hz stream, encoded and protected; bMade says both worked.
std::vector<uint8_t> MakeRawPacket(OpusEncoder* Encoder, srtp_t Out, std::vector<int16_t>& Pcm, int Index, bool& bMade)
{
    const int Frame = int(Pcm.size() / 2);
    for (int I = 0; I < Frame; ++I)
        Pcm[size_t(2 * I)] = Pcm[size_t(2 * I + 1)] =
            int16_t(8000 * std::sin(2 * 3.14159265358979 * 440 * (Index * Frame + I) / 48000.0));
    std::vector<uint8_t> Packet(1600);
    Packet[0] = 0x80;
    Packet[1] = 111;
    Packet[2] = uint8_t(Index >> 8);
    Packet[3] = uint8_t(Index);
    Packet[11] = 7;
    const int Size = opus_encode(Encoder, Pcm.data(), Frame, Packet.data() + 12, 1500);
    int Length = 12 + Size;
    bMade = Size > 0 && srtp_protect(Out, Packet.data(), &Length) == srtp_err_status_ok;
    Packet.resize(size_t(Length));
    return Packet;
}

// The raw baseline's CPU for the packets Ours sent and received, over Ours' measured wall time, per stream in % of
// a core.
FCost RunBaseline(const FCost& Ours, int Count)
{
    const int Sending = int(Ours.PacketsSent), Receiving = int(Ours.PacketsReceived);
    const int Packets = std::max(Sending, Receiving);
    const int Frame = 48 * GPtimeMs;
    std::vector<int16_t> Pcm(size_t(Frame) * 2);
    int Error = 0;
    OpusEncoder* Encoder = MakeRawEncoder(Error);
    OpusDecoder* Decoder = opus_decoder_create(48000, 2, &Error);
    // The suite our connections agree on (the first they offer).
    srtp_t Out = TavBench::MediaBenchRawSession(true, true);
    srtp_t In = TavBench::MediaBenchRawSession(false, true);
    std::vector<std::vector<uint8_t>> Protected;
    int Done = 0;
    double Sent = 0;
    const double SentStart = ThreadNowNs();
    for (int Index = 0; Index < Packets; ++Index)
    {
        // Packets past those sent are made only for the receiving half.
        if (Index == Sending)
            Sent = ThreadNowNs() - SentStart;
        bool bMade = false;
        Protected.push_back(MakeRawPacket(Encoder, Out, Pcm, Index, bMade));
        Done += bMade;
    }
    if (Sending == Packets)
        Sent = ThreadNowNs() - SentStart;
    Protected.resize(size_t(Receiving));
    const double ReceivedStart = ThreadNowNs();
    for (std::vector<uint8_t>& Packet : Protected)
    {
        int Length = int(Packet.size());
        const srtp_err_status_t Status = srtp_unprotect(In, Packet.data(), &Length);
        const int Decoded = opus_decode(Decoder, Packet.data() + 12, Length - 12, Pcm.data(), Frame, 0);
        benchmark::DoNotOptimize(Decoded);
        Done += Status == srtp_err_status_ok && Decoded == Frame;
    }
    const double Received = ThreadNowNs() - ReceivedStart;
    srtp_dealloc(Out);
    srtp_dealloc(In);
    opus_encoder_destroy(Encoder);
    opus_decoder_destroy(Decoder);
    FCost Cost;
    Cost.SentPercent = Sent / Ours.WallNs * 100 / Count;
    Cost.ReceivedPercent = Received / Ours.WallNs * 100 / Count;
    if (Done != Packets + Receiving || Sending == 0 || Receiving == 0)
        Cost.Failed = "the baseline did " + std::to_string(Done) + " of " + std::to_string(Packets + Receiving) +
                      " encodes, protects, unprotects and decodes";
    return Cost;
}
// The raw receiving work of one stream as it arrives, one packet per packet time on a thread of its own (sleeping
// between), in % of a core: what caches that go cold between packets cost the same libraries. Tight: the
// baseline's unprotect and decode of the same packets back to back, in % of a core at that pace.
std::pair<double, double> RunPacedRaw()
{
    const int Frame = 48 * GPtimeMs;
    const int Packets = int(MeasuredSeconds * 1000 / GPtimeMs);
    std::vector<int16_t> Pcm(size_t(Frame) * 2);
    int Error = 0;
    OpusEncoder* Encoder = MakeRawEncoder(Error);
    srtp_t Out = TavBench::MediaBenchRawSession(true, true);
    std::vector<std::vector<uint8_t>> Protected;
    for (int Index = 0; Index < 2 * Packets; ++Index)
    {
        bool bMade = false;
        Protected.push_back(MakeRawPacket(Encoder, Out, Pcm, Index, bMade));
    }
    srtp_dealloc(Out);
    opus_encoder_destroy(Encoder);
    OpusDecoder* Decoder = opus_decoder_create(48000, 2, &Error);
    srtp_t In = TavBench::MediaBenchRawSession(false, true);
    int Done = 0;
    auto Receive = [&](std::vector<uint8_t>& Packet)
    {
        int Length = int(Packet.size());
        const srtp_err_status_t Status = srtp_unprotect(In, Packet.data(), &Length);
        Done += Status == srtp_err_status_ok &&
                opus_decode(Decoder, Packet.data() + 12, Length - 12, Pcm.data(), Frame, 0) == Frame;
    };
    const double TightStart = ThreadNowNs();
    for (int Index = 0; Index < Packets; ++Index)
        Receive(Protected[size_t(Index)]);
    const double Tight = ThreadNowNs() - TightStart;
    double Paced = 0;
    std::thread Thread(
        [&]
        {
            const double Start = ThreadNowNs();
            TavBench::Paced(Packets * GPtimeMs / 10,
                            [&](int Step)
                            {
                                if (Step % (GPtimeMs / 10) == 0)
                                    Receive(Protected[size_t(Packets + Step / (GPtimeMs / 10))]);
                                return true;
                            });
            Paced = ThreadNowNs() - Start;
        });
    Thread.join();
    srtp_dealloc(In);
    opus_decoder_destroy(Decoder);
    const double Wall = MeasuredSeconds * 1e9;
    if (Done != 2 * Packets)
        return {0, 0};
    return {Paced / Wall * 100, Tight / Wall * 100};
}
} // namespace

// With a count, only that count's rows (for a profiler to watch one steady case); a packet time in ms may follow
// it, then "room" or "connections" for only that row.
int main(int Argc, char** Argv)
{
    if (Argc > 2)
    {
        GPtimeMs = std::atoi(Argv[2]);
        if (GPtimeMs != 10 && GPtimeMs != 20 && GPtimeMs != 40 && GPtimeMs != 60)
        {
            std::fprintf(stderr, "the packet time is 10, 20, 40 or 60 ms\n");
            return 2;
        }
        std::printf("packet time %d ms\n", GPtimeMs);
    }
    const std::string Only = Argc > 3 ? Argv[3] : "";
    if (!Only.empty() && Only != "room" && Only != "connections")
    {
        std::fprintf(stderr, "the row is room or connections\n");
        return 2;
    }
    // A room: the streams a player hears on its one connection, what the received targets are for. Connections: as
    // many connections each way, each sender a player of its own, what the sent target is for (and what a game in
    // several conferences at once runs).
    std::printf("%-28s %10s %10s %10s %10s %8s %8s\n", "streams", "sent %", "raw %", "recv %", "raw %", "sent x",
                "recv x");
    const std::vector<int> Counts = Argc > 1 ? std::vector<int>{std::max(1, std::atoi(Argv[1]))}
                                             : TavBench::Sized(std::vector<int>{1, 4, 16}, std::vector<int>{1, 4});
    // One stream arrives a packet per packet time, so its receiver's caches are cold at every packet, as the raw
    // libraries' are when they receive it so (several times their cost back to back): its received cost is judged
    // against the raw receiving paced as it arrives, measured after the rows. Several streams in a room arrive
    // together and are judged against the packets back to back.
    double OneStreamReceived = -1;
    for (const int Count : Counts)
    {
        for (const EShape Shape : {EShape::Room, EShape::Connections})
        {
            const bool bRoom = Shape == EShape::Room;
            // One stream is the same connection either way.
            if ((bRoom && Only == "connections") || (!bRoom && Only == "room") ||
                (!bRoom && Count == 1 && Only.empty()))
                continue;
            const FCost Ours = RunPairs(Count, false, true, Shape);
            const FCost Raw = RunBaseline(Ours, Count);
            const double SentRatio = Ours.SentPercent / Raw.SentPercent;
            const double ReceivedRatio = Ours.ReceivedPercent / Raw.ReceivedPercent;
            const bool bPacedBaseline = Count == 1;
            const double ReceivedTarget = Count >= 16 ? 2.0 : 3.0;
            const std::string Failed = !Ours.Failed.empty() ? Ours.Failed : Raw.Failed;
            // The room's sender is the media server's part, the connections' receivers a player's several rooms.
            const bool bSentJudged = !bRoom || Count == 1, bReceivedJudged = bRoom;
            const std::string Name = std::to_string(Count) + (Count == 1 ? "" : bRoom ? " in a room" : " connections");
            char Sent[32] = "-", SentX[16] = "-", ReceivedX[24];
            if (bSentJudged)
            {
                std::snprintf(Sent, sizeof(Sent), "%10.3f %10.3f", Ours.SentPercent, Raw.SentPercent);
                std::snprintf(SentX, sizeof(SentX), "%.2f", SentRatio);
            }
            std::snprintf(ReceivedX, sizeof(ReceivedX), bReceivedJudged ? "%.2f" : "(%.2f)", ReceivedRatio);
            std::printf("%-28s %21s %10.3f %10.3f %8s %8s\n", Name.c_str(), Sent, Ours.ReceivedPercent,
                        Raw.ReceivedPercent, SentX, ReceivedX);
            if (!TavBench::Check(Failed.empty(), Name + ": " + Failed))
                continue;
            if (bSentJudged)
                TavBench::Judge(Name + ": sent / raw", SentRatio, 2.0);
            if (bReceivedJudged && bPacedBaseline)
                OneStreamReceived = Ours.ReceivedPercent;
            else if (bReceivedJudged)
                TavBench::Judge(Name + ": received / raw", ReceivedRatio, ReceivedTarget);
        }
    }
    const std::pair<double, double> PacedRaw =
        OneStreamReceived >= 0 || Argc == 1 ? RunPacedRaw() : std::pair<double, double>{0, 0};
    if (OneStreamReceived >= 0 && TavBench::Check(PacedRaw.first > 0, "the raw paced receiving did all its packets"))
        // From the pinned figures of an idle machine (the library 5.2-5.3 times the packets back to back, the raw
        // libraries paced 4.89 times) about 1.07, so a library twice as slow misses 2; runs on a shared machine read
        // 1.79-2.09, the noise this target cannot clear.
        TavBench::Judge("1: received / raw paced as it arrives", OneStreamReceived / PacedRaw.first, 2.0);
    if (Argc > 1)
        return TavBench::OwnExitStatus();
    const FCost Plain = RunPairs(1, false, true);
    const FCost Processed = RunPairs(1, true, true);
    const std::string Failed = !Plain.Failed.empty() ? Plain.Failed : Processed.Failed;
    std::printf("capture processing (echo cancellation, gain control, noise suppression): %.3f %% of a core per sent "
                "stream (%.3f with, %.3f without)\n",
                Processed.SentPercent - Plain.SentPercent, Processed.SentPercent, Plain.SentPercent);
    TavBench::Check(Failed.empty(), "capture processing: " + Failed);
    std::printf("raw receiving of one stream paced as it arrives (a packet per %d ms, 10 ms steps): %.3f %% of a "
                "core, %.2fx the same packets back to back (%.3f %%)\n",
                GPtimeMs, PacedRaw.first, PacedRaw.second > 0 ? PacedRaw.first / PacedRaw.second : 0.0,
                PacedRaw.second);
    const FCost Idle = RunPairs(1, false, false);
    std::printf("idle side of a connected pair: %.3f %% (sender), %.3f %% (receiver) of a core\n", Idle.SentPercent,
                Idle.ReceivedPercent);
    if (TavBench::Check(Idle.Failed.empty(), "idle pair: " + Idle.Failed))
    {
        TavBench::Judge("idle sender (% of a core)", Idle.SentPercent, 0.5);
        TavBench::Judge("idle receiver (% of a core)", Idle.ReceivedPercent, 0.5);
    }
    return TavBench::OwnExitStatus();
}
