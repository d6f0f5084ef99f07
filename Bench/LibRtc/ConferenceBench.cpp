/// \file Conferences through the local backend's media server: participants that are each an SDK process (this
/// program started again, its own audio engine on the file layer, the conference client's whole service graph), against
/// the same rooms with every participant an aiortc client of the media server (Tests/Peers/aiortc_conference.py), in
/// the same run; and, for two, a raw pair of libopus and libsrtp2 over loopback UDP with neither forwarder nor jitter
/// buffer (the floor). Each sends 240 ms of silence then 160 ms of a tone, again and again ("capture.wav"). Reported:
/// end-to-end latency with two participants, from a tone's onset in one's capture stream (what the file layer reads
/// from "capture.wav") to its onset in the other's render stream (what it writes to "file-output.wav"), p50 and p95
/// over 20 onsets; and CPU per stream (each participant's process CPU time over the measured seconds; the raw pair's
/// threads) with one, two and eight participants. Ratios: ours over aiortc's (target <= 1.0) and over the raw pair's.
/// An onset is stamped when its 10 ms (ours) or 20 ms (raw) frame has been captured; aiortc's source hands each
/// 20 ms frame over at its start. Clocks: CLOCK_MONOTONIC in every process. A room fails the program when a
/// participant sent no tone or, with company, heard none, or the pair's latency did not cover every onset; a missed
/// target fails it too. The short run (TAV_BENCH_SHORT) has the rooms of two only, over 5 onsets.
#include "Bench/Support/BenchProcess.h"
#include "Bench/Support/BenchRawMedia.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/Core/AudioChannelManager.h"
#include "LibRtc/Core/ChannelManagers.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "LibRtc/Platform.h"
#include "LibRtc/ServiceLocator.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Tests/LibRtc/Isolated/ConferencePeerProcess.h"
#include "Tests/Support/ServerProcesses.h"
#include "Tests/Support/TestConfigStore.h"
#include "Tests/Support/ToneOnsets.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <netinet/in.h>
#include <opus.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace LibRtc;

namespace
{
// Levels are compared on a scale where full level is 1.0. The tone's peak of 8000 gives an RMS
// near 5657 / 32768 = 0.17, well above the threshold of about 0.03, and silence gives 0, so a
// block is plainly one or the other.
constexpr int32 Rate = 48000;
constexpr int32 FrameSamples = Rate / 100;
// Counted in 10 ms frames: a period is 40 frames, or 400 ms, and its tone begins at frame 24, or
// 240 ms. Both numbers are even, so a period and its tone also begin on the boundary of a 20 ms
// Opus packet, which the raw pair relies on when it stamps an onset.
constexpr int32 PeriodFrames = 40;
constexpr int32 ToneFromFrame = 24;
const int32 OnsetCount = TavBench::Sized(20, 5);
constexpr double ThresholdRms = 1000.0 / 32768.0;
constexpr uint64 Session = 7;
const FConferenceContext Context{Session, 1};

double Now()
{
    timespec At{};
    clock_gettime(CLOCK_MONOTONIC, &At);
    return double(At.tv_sec) + double(At.tv_nsec) * 1e-9;
}

// The time of all threads of the process together, so a participant's audio threads are counted
// along with the thread that ticks the platform.
double ProcessCpu()
{
    timespec At{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &At);
    return double(At.tv_sec) + double(At.tv_nsec) * 1e-9;
}

// Eight seconds of mono 16-bit audio: 20 periods of 240 ms silence and 160 ms of a tone.
void WriteBurstFile(const std::string& Path, int32 Hz)
{
    // The length is a whole number of periods, so a reader that starts the file over keeps the 400
    // ms rhythm. With 20 onsets it is 384000 samples; the short run's 5 onsets make it 96000, or
    // two seconds. Samples start at zero, so the loop writes only the tones.
    std::vector<int16> Samples(size_t(FrameSamples * PeriodFrames * OnsetCount));
    for (size_t Index = 0; Index < Samples.size(); ++Index)
    {
        // The division comes first and gives the 10 ms frame: sample 11519 is in frame 23 and
        // stays silent, sample 11520 is in frame 24 and starts the tone.
        if (Index / FrameSamples % PeriodFrames >= size_t(ToneFromFrame))
            Samples[Index] = int16(8000 * std::sin(2 * M_PI * Hz * double(Index) / Rate));
    }
    TavTest::WriteMonoWave(Path, Samples, Rate);
}

// ---- An SDK participant --------------------------------------------------------------------------------------------

// Rising edges of 10 ms blocks, stamped on the stream's own thread while measuring; no allocation there.
struct FOnsets
{
    // Sized once, since Block runs on an audio thread. Onsets beyond the last slot are dropped.
    std::array<double, 4096> Times{};
    std::atomic<size_t> Count{0};
    TavTest::FRisingEdge Edge;

    void Block(double Rms, bool bMeasuring)
    {
        // The edge detector is fed before the flag is looked at, so it follows the level outside
        // the measured span too. Otherwise a tone already sounding when measuring begins could be
        // taken for a new onset. There is one writer per FOnsets, so testing Count and then
        // raising it needs no lock.
        if (Edge.Next(Rms, ThresholdRms) && bMeasuring && Count.load() < Times.size())
            Times[Count.fetch_add(1)] = Now();
    }
    // Call this once the writing thread has stopped: Count is raised before the time is stored, so
    // a concurrent reader could see a slot that is not filled yet. The times are written with six
    // decimals, which is to the microsecond.
    std::string Json() const
    {
        std::string Out = "[";
        for (size_t Index = 0; Index < Count.load(); ++Index)
            Out += (Index ? "," : "") + std::to_string(Times[Index]);
        return Out + "]";
    }
};

// What the two stream callbacks share with the peer's main thread, reached through ClientData.
// Capture alone writes Sent and Render alone writes Heard; the main thread flips bMeasuring and
// reads the onsets after the streams are closed.
struct FPeerAudio
{
    std::atomic<bool> bMeasuring{false};
    FOnsets Sent;
    FOnsets Heard;

    // Cuts the buffer into 10 ms blocks, takes the first channel of each, and hands them to the
    // conference as mono. A remainder shorter than a block is not carried over to the next call.
    static void Capture(const TAV_Audio_InputBufferInfo* Info)
    {
        FPeerAudio& Self = *static_cast<FPeerAudio*>(Info->ClientData);
        const TSharedPointer<FAudioChannelManager> Audio = GetAudioChannelManager();
        int16 Samples[FrameSamples];
        for (int32 First = 0; First + FrameSamples <= Info->NumFrames; First += FrameSamples)
        {
            double Sum = 0;
            for (int32 Index = 0; Index < FrameSamples; ++Index)
            {
                const float Value = Info->Samples[(First + Index) * Info->NumChannels];
                Sum += double(Value) * Value;
                // The clamp keeps the product within int16: a sample of 1.2 would otherwise become
                // 39320, which does not fit.
                Samples[Index] = int16(std::lrint(std::clamp(Value, -1.0f, 1.0f) * 32767.0f));
            }
            // Stamped before the push, so the time the library takes to accept the frame is part
            // of the latency. It is stamped even when there is no channel manager to push to.
            Self.Sent.Block(std::sqrt(Sum / FrameSamples), Self.bMeasuring.load());
            if (Audio)
                (void)Audio->PushFrame(Context, FAudioFrame{Samples, FrameSamples, Info->SampleRate, 1});
        }
    }

    static void Render(const TAV_Audio_RenderBufferInfo* Info)
    {
        FPeerAudio& Self = *static_cast<FPeerAudio*>(Info->ClientData);
        // Samples over all channels, as the mix is interleaved: 480 frames of stereo are 960
        // samples.
        const int32 Count = Info->NumFrames * Info->NumChannels;
        // Filled with zeros, so the stream plays silence where PopFrame writes nothing or there is
        // no channel manager.
        std::vector<int16> Mix(size_t(Count), 0);
        int32 Out = 0;
        if (const TSharedPointer<FAudioChannelManager> Audio = GetAudioChannelManager())
            (void)Audio->PopFrame(Context, FAudioFrame{Mix.data(), Count, Rate, Info->NumChannels}, Out);
        for (int32 Index = 0; Index < Count; ++Index)
            Info->Samples[Index] = float(Mix[size_t(Index)]) / 32768.0f;
        // The left channel, as the file layer writes it.
        for (int32 First = 0; First + FrameSamples <= Info->NumFrames; First += FrameSamples)
        {
            double Sum = 0;
            for (int32 Index = 0; Index < FrameSamples; ++Index)
            {
                const float Value = Info->Samples[(First + Index) * Info->NumChannels];
                Sum += double(Value) * Value;
            }
            // Stamped after PopFrame has returned, so the time spent fetching the mix counts
            // towards the latency.
            Self.Heard.Block(std::sqrt(Sum / FrameSamples), Self.bMeasuring.load());
        }
    }
};

// Keeps the platform ticking while it waits, which a plain sleep would not. A condition that is
// never true turns it into a ticked pause of the given length.
bool TickUntil(FPlatform& Platform, const std::function<bool()>& Done, double Seconds)
{
    return TavTest::TickConferenceUntil(Platform, Session, Done, Seconds);
}

// The seconds of the parent's {"op":"measure","seconds":S}, once it came on standard input.
bool TakeMeasure(double& Seconds)
{
    // Kept between calls, because a line may arrive in pieces over several ticks.
    static std::string Line;
    pollfd In{0, POLLIN, 0};
    while (poll(&In, 1, 0) == 1)
    {
        char Char;
        // End of input makes poll report the descriptor as ready while read returns 0, so this
        // return also keeps the loop from spinning.
        if (read(0, &Char, 1) != 1)
            return false;
        if (Char != '\n')
        {
            Line += Char;
            continue;
        }
        const size_t At = Line.find("\"seconds\":");
        if (Line.find("\"measure\"") != std::string::npos && At != std::string::npos)
        {
            // The key with its quotes and colon is 10 characters long, and atof stops at the
            // closing brace: from "seconds":8.800000} it reads 8.8.
            Seconds = std::atof(Line.c_str() + At + 10);
            return true;
        }
        Line.clear();
    }
    return false;
}

// Standard output is a pipe to the parent here and so is buffered in blocks. Without the flush the
// parent would wait for a line that is still held in this process.
void Emit(const std::string& Line)
{
    std::printf("%s\n", Line.c_str());
    std::fflush(stdout);
}

// Arguments: name, room URL, room token, the other participants' names (comma-separated, maybe none).
int RunPeer(const std::string& Me, const std::string& Url, const std::string& Token, const std::string& OtherList)
{
    std::vector<FWideString> Others;
    for (size_t From = 0; From < OtherList.size();)
    {
        // The last name has no comma after it, where find gives npos, so the end is capped at the
        // length. For "p1,p2" the pieces are 0 to 2 and 3 to 5; an empty list never enters the
        // loop.
        const size_t To = std::min(OtherList.find(',', From), OtherList.size());
        Others.push_back(FromUtf8(OtherList.substr(From, To - From)));
        From = To + 1;
    }
    const auto Fail = [](const char* Why)
    {
        Emit(std::string("{\"ev\":\"error\",\"message\":\"") + Why + "\"}");
        return 1;
    };
    TavTest::FTestConfigStore Config(u"ConferenceBench");
    Config.Add(u"[HTTP]\n");
    if (FWebSocketService::Load() == nullptr)
        return Fail("no web sockets");
    const TAV_Ziderod_InitializeOptions AudioOptions{1, nullptr};
    if (TAV_Ziderod_Initialize(&AudioOptions) != TAV_Success)
        return Fail("no audio engine");
    auto Audio = std::make_unique<FPeerAudio>();
    const TAV_Audio_InputStreamOptions Input = TavTest::CaptureStreamOptions(Audio.get(), &FPeerAudio::Capture, Rate);
    const TAV_HAudioInputStream Capture = TAV_Audio_CreateNewInputStream(&Input);
    const TAV_Audio_OutputStreamOptions Output = TavTest::RenderStreamOptions(Audio.get(), &FPeerAudio::Render, Rate);
    const TAV_HAudioOutputStream Render = TAV_Audio_CreateNewOutputStream(&Output);
    // The streams call into Audio from their own threads: they go before it does, whichever way this returns.
    struct FStreams
    {
        TAV_HAudioInputStream Capture;
        TAV_HAudioOutputStream Render;
        // Runs once by hand before the onsets are read and again from the destructor. Clearing the
        // handles makes the second run do nothing.
        void Close()
        {
            if (Render != nullptr)
            {
                TAV_Audio_StopOutputStream(Render);
                TAV_Audio_DestroyOutputStream(Render);
            }
            if (Capture != nullptr)
            {
                TAV_Audio_StopInputStream(Capture);
                TAV_Audio_DestroyInputStream(Capture);
            }
            Capture = nullptr;
            Render = nullptr;
        }
        ~FStreams() { Close(); }
    } Streams{Capture, Render};
    // Checked only after Streams holds both handles, so if just one stream was made it is still
    // destroyed on this return.
    if (Capture == nullptr || Render == nullptr)
        return Fail("no audio streams");

    const TSharedPointer<FPlatform> Platform = GetPlatform();
    if (!TavTest::StartConferencePlatform(*Platform, Session))
        return Fail("no platform");

    // Set by the event callbacks below, which hold references to these locals, and polled by the
    // conditions of the tick loops.
    bool bConnected = false;
    int32 Error = 0;
    std::vector<FWideString> Opened;
    FConnectEntrant Entrant;
    Entrant.LocalParticipantId = FromUtf8(Me);
    Entrant.Events.ConferenceEvents.ConferenceConnected = [&](FContextArg, const FConferenceConnectedInfo&)
    { bConnected = true; };
    Entrant.Events.ConferenceEvents.ConferenceError = [&](FContextArg, int32 Code, const FWideString&)
    { Error = Code; };
    Entrant.Events.AudioChannelEvents.ParticipantAudioOpened = [&](FContextArg, FIdText Id)
    { Opened.push_back(FWideString(Id)); };
    FConnectOptions Options;
    Options.MediaServerUrl = FromUtf8(Url);
    // The room token from the backend is what goes into RoomName; the room's plain name is not
    // passed to the peer at all.
    Options.RoomName = FromUtf8(Token);
    // The wait ends on either a connection or an error, so that a refusal does not cost the full
    // 60 seconds. Error is therefore looked at once more after the wait.
    if (GetConnectionManager()->Connect(Context, Entrant, Options) != EResultCode::Success ||
        !TickUntil(
            *Platform, [&] { return bConnected || Error != 0; }, 60) ||
        Error != 0)
        return Fail("not connected");
    // Started only once connected, so the callbacks do not push or pop audio for a conference that
    // is still being joined.
    if (TAV_Audio_StartInputStream(Capture) != TAV_Success || TAV_Audio_StartOutputStream(Render) != TAV_Success)
        return Fail("streams not started");

    // Holds one result for the peer's own channel and one for each subscription, in whatever order
    // they complete.
    std::vector<EResultCode> Results;
    const auto Keep = [&Results](EResultCode Result) { Results.push_back(Result); };
    GetChannelManager<AudioContentType>()->OpenOwnChannel(Keep, Context, false);
    // Each other participant's audio is subscribed to as it opens.
    size_t Subscribed = 0;
    // The condition does work as well: each time it is asked, it subscribes to the participants
    // that opened since the last time, and Subscribed keeps any from being taken twice. In a room
    // of eight it waits for 7 subscriptions and 8 results; alone, for its own channel's result
    // only. The count afterwards demands that all of them succeeded.
    if (!TickUntil(
            *Platform,
            [&]
            {
                for (; Subscribed < Opened.size(); ++Subscribed)
                    GetParticipantChannelManager<AudioContentType>()->SubscribeToParticipantChannel(Keep, Context,
                                                                                                    Opened[Subscribed]);
                return Subscribed >= Others.size() && Results.size() == 1 + Others.size();
            },
            120) ||
        std::count(Results.begin(), Results.end(), EResultCode::Success) != std::ptrdiff_t(Results.size()))
        return Fail("not subscribed");
    Emit("{\"ev\":\"ready\"}");

    double Seconds = 0;
    // Longer than the 180 seconds the parent allows for the whole room to become ready, so an
    // early peer does not give up while a slow one is still joining.
    if (!TickUntil(
            *Platform, [&] { return TakeMeasure(Seconds); }, 300))
        return Fail("never measured");
    // Taken after joining and subscribing, so the cost of the set-up is left out of the CPU share.
    const double CpuFrom = ProcessCpu();
    const double WallFrom = Now();
    Audio->bMeasuring = true;
    // The condition is never true, so this ticks for the whole measured span.
    TickUntil(
        *Platform, [] { return false; }, Seconds);
    Audio->bMeasuring = false;
    // A share of one core: 0.44 s of CPU over 8.8 s is 0.05. The wall time is the time that really
    // passed, as the tick loop may run a little past Seconds.
    const double Cpu = (ProcessCpu() - CpuFrom) / (Now() - WallFrom);

    // The streams stop before the onsets are turned into text, so no callback is still writing to
    // them.
    Streams.Close();
    // Sent before leaving, so the parent has the result however long the departure takes.
    Emit("{\"ev\":\"result\",\"cpu\":" + std::to_string(Cpu) + ",\"onsets\":" + Audio->Sent.Json() +
         ",\"detections\":" + Audio->Heard.Json() + "}");
    GetConnectionManager()->Leave(Context);
    // Leaving needs further ticks to complete. The session is shut down once the pool has let go
    // of the conference, or after 30 seconds.
    TickUntil(
        *Platform, [&] { return !GetConferencePool()->HasConference(Context); }, 30);
    Platform->ShutdownSession(Session);
    Platform->Shutdown();
    TAV_Ziderod_Shutdown();
    TavTest::UnloadConferenceModules();
    TearDownProcessObjects();
    return 0;
}

// ---- The run -------------------------------------------------------------------------------------------------------

struct FParticipantResult
{
    double Cpu = -1;
    // Seconds on the monotonic clock, which processes on one machine share, so one participant's
    // onsets can be set against another's detections.
    std::vector<double> Onsets;
    std::vector<double> Detections;
};

// What one room or raw pair yields. Why is meant for reading when bRan is false; the percentiles
// stay at -1 when no onset was matched, and CpuPerStream is a share of one core.
struct FRoomResult
{
    bool bRan = false;
    // Why the room did not run, when it did not.
    std::string Why = "it was not run";
    double CpuPerStream = 0;
    double P50 = -1;
    double P95 = -1;
    size_t Count = 0;
};

// Reads the array of numbers under Name out of a result line, without a full JSON parser. A
// missing key or an empty array gives an empty vector, and reading stops at the first thing that
// is not a number.
std::vector<double> Numbers(const std::string& Json, const std::string& Name)
{
    std::vector<double> Out;
    const size_t Key = Json.find("\"" + Name + "\"");
    if (Key == std::string::npos)
        return Out;
    const size_t Open = Json.find('[', Key);
    const size_t Close = Json.find(']', Open);
    // When there is no opening bracket, Open + 1 wraps to 0, so the test on Open is what keeps the
    // loop from reading the line from its beginning.
    for (size_t At = Open + 1; Open != std::string::npos && At < Close;)
    {
        char* End = nullptr;
        const double Value = std::strtod(Json.c_str() + At, &End);
        if (End == Json.c_str() + At)
            break;
        Out.push_back(Value);
        At = size_t(End - Json.c_str());
        // Skips spaces as well as commas, so lists written as "1.5,2.5" and as "1.5, 2.5" both
        // work.
        while (At < Close && (Json[At] == ',' || Json[At] == ' '))
            ++At;
    }
    return Out;
}

// The first 20 onsets with a window after them inside the measured span, each matched to the first detection in its
// period.
void Latencies(const FParticipantResult& From, const FParticipantResult& To, FRoomResult& Out)
{
    std::vector<double> Each = TavTest::OnsetDelaysMs(From.Onsets, To.Detections, PeriodFrames * 0.01);
    // Cut before sorting, so what is dropped is the end of the list and not the largest delays.
    // The min keeps resize from padding a short list with zeros, which would look like perfect
    // latencies.
    Each.resize(std::min(Each.size(), size_t(OnsetCount)));
    std::sort(Each.begin(), Each.end());
    Out.Count = Each.size();
    if (!Each.empty())
    {
        Out.P50 = Each[Each.size() / 2];
        // With 20 delays p50 is index 10 and p95 is index 19, the largest; with 5 they are index 2
        // and index 4. So p95 is the worst delay in both run lengths.
        Out.P95 = Each[std::min(Each.size() - 1, Each.size() * 95 / 100)];
    }
}

// One room of Participants, each an SDK process (bSdk) or an aiortc client, measured for Seconds.
FRoomResult RunRoom(const TavTest::FLocalBackend& Backend, bool bSdk, int Participants, double Seconds)
{
    // Numbers the rooms across calls, so every call gets a room of its own and never meets
    // participants of an earlier one.
    static int Rooms = 0;
    const std::string Room = "bench-" + std::to_string(++Rooms);
    const std::string Bearer = Backend.ServerBearer();
    std::vector<std::string> Names;
    for (int Index = 0; Index < Participants; ++Index)
        Names.push_back("p" + std::to_string(Index));
    std::vector<std::unique_ptr<TavBench::FChildProcess>> Children;
    std::vector<std::string> Folders;
    for (int Index = 0; Index < Participants; ++Index)
    {
        const std::string Answer = Backend.Control("POST", "/v1/peers/room/" + Room,
                                                   "{\"participants\":[{\"puid\":\"" + Names[Index] + "\"}]}", Bearer);
        const std::string Token = TavTest::BackendMember(Answer, "token");
        const std::string Url = TavTest::BackendMember(Answer, "clientBaseUrl");
        FRoomResult Failed;
        if (Token.empty() || Url.empty())
        {
            Failed.Why = "the backend gave " + Names[Index] + " no room token: " + Answer;
            return Failed;
        }
        // In a room of one this stays empty but is still passed, because the peer is recognised by
        // its exact number of arguments.
        std::string Others;
        for (int Other = 0; Other < Participants; ++Other)
        {
            if (Other != Index)
                Others += (Others.empty() ? "" : ",") + Names[Other];
        }
        auto Child = std::make_unique<TavBench::FChildProcess>();
        bool bStarted = false;
        if (bSdk)
        {
            char Template[] = "/tmp/tav-conference-XXXXXX";
            if (mkdtemp(Template) == nullptr)
            {
                Failed.Why = "no folder for " + Names[Index] + "'s audio files";
                return Failed;
            }
            Folders.push_back(Template);
            // Each participant has its own pitch, from 440 Hz for p0 to 1210 Hz for p7.
            WriteBurstFile(Folders.back() + "/capture.wav", 440 + 110 * Index);
            // Set only around Start: the child inherits it and finds its own folder, and neither
            // the next child nor this process keeps it.
            setenv("TAV_AUDIO_BACKEND", ("file:" + Folders.back()).c_str(), 1);
            bStarted = Child->Start({"/proc/self/exe", "peer", Names[Index], Url, Token, Others});
            unsetenv("TAV_AUDIO_BACKEND");
        }
        else
        {
            // This client is told how many others to expect, where the SDK peer is given their
            // names.
            bStarted =
                Child->Start({"/usr/bin/python3", std::string(TAV_SOURCE_DIR) + "/Tests/Peers/aiortc_conference.py",
                              Names[Index], Url, Token, std::to_string(Participants - 1)});
        }
        if (!bStarted)
        {
            Failed.Why = Names[Index] + "'s process did not start";
            return Failed;
        }
        Children.push_back(std::move(Child));
    }
    // Every participant hears every other, then all measure the same seconds. Lost names those that did not say
    // Event in time.
    std::string Lost;
    // Gathers one line with the given event from each child, against a single deadline for them
    // all. An error line is passed on to standard error and does not end the wait.
    const auto Await = [&](const char* Event, double Within, std::vector<std::string>& Lines)
    {
        Lines.assign(Children.size(), std::string());
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Within);
        size_t Got = 0;
        while (Got < Children.size() && std::chrono::steady_clock::now() < Deadline)
        {
            for (size_t Index = 0; Index < Children.size(); ++Index)
            {
                // Stops reading a child once its line is found, so anything it says afterwards is
                // left for the next Await.
                for (std::string Line; Lines[Index].empty() && Children[Index]->TakeLine(Line);)
                {
                    // Both spellings are looked for because the SDK peer writes no space after the
                    // colon, while other JSON writers put one there.
                    if (Line.find(std::string("\"ev\": \"") + Event + "\"") != std::string::npos ||
                        Line.find(std::string("\"ev\":\"") + Event + "\"") != std::string::npos)
                    {
                        Lines[Index] = Line;
                        ++Got;
                    }
                    else if (Line.find("\"error\"") != std::string::npos)
                    {
                        std::fprintf(stderr, "%s\n", Line.c_str());
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Lost.clear();
        for (size_t Index = 0; Index < Children.size(); ++Index)
        {
            // With WNOHANG, 0 means the child is still running. Any other answer means it has
            // ended, either reaped by this very call or gone before it.
            if (Lines[Index].empty())
                Lost += (Lost.empty() ? "" : ", ") + Names[Index] +
                        (waitpid(Children[Index]->Pid, nullptr, WNOHANG) != 0 ? " (its process had ended)" : "");
        }
        return Got == Children.size();
    };
    std::vector<std::string> Lines;
    FRoomResult Out;
    if (!Await("ready", 180, Lines))
    {
        Out.Why = "not every participant heard every other within 180 s: " + Lost;
    }
    else
    {
        // Sent to all in one go after the last one is ready, so that the measured spans overlap
        // almost fully; an onset in one span needs its detection in the other.
        for (const auto& Child : Children)
            Child->Send("{\"op\":\"measure\",\"seconds\":" + std::to_string(Seconds) + "}");
        if (!Await("result", Seconds + 60, Lines))
        {
            Out.Why =
                "not every participant gave its result within " + std::to_string(int(Seconds) + 60) + " s: " + Lost;
        }
        else
        {
            std::vector<FParticipantResult> Results;
            for (const std::string& Line : Lines)
            {
                FParticipantResult Each;
                const size_t Cpu = Line.find("\"cpu\":");
                Each.Cpu = Cpu == std::string::npos ? 0 : std::atof(Line.c_str() + Cpu + 6);
                Each.Onsets = Numbers(Line, "onsets");
                Each.Detections = Numbers(Line, "detections");
                // Adds up to the mean over the participants, so rooms of different sizes can be
                // compared.
                Out.CpuPerStream += Each.Cpu / Participants;
                Results.push_back(std::move(Each));
            }
            // One direction only: from the tones p0 sent to those p1 heard.
            if (Participants == 2)
                Latencies(Results[0], Results[1], Out);
            // The work done: every participant sent its tones while measured and, with company, heard some; the
            // pair's latency covers every onset.
            Out.Why.clear();
            for (size_t Index = 0; Index < Results.size(); ++Index)
            {
                if (Results[Index].Onsets.empty())
                    Out.Why += Names[Index] + " sent no tone while measured; ";
                else if (Participants >= 2 && Results[Index].Detections.empty())
                    Out.Why += Names[Index] + " heard no tone while measured; ";
            }
            if (Participants == 2 && Out.Count != size_t(OnsetCount))
                Out.Why +=
                    "the latency covers " + std::to_string(Out.Count) + " of " + std::to_string(OnsetCount) + " onsets";
            // Each shortfall has added its text to Why, so an empty Why means the room did all of
            // its work.
            Out.bRan = Out.Why.empty();
        }
    }
    // The SDK peers leave and go down on their own; a wedged one is ended.
    for (auto& Child : Children)
    {
        // The limit is per child and is longer than the 30 seconds an SDK peer may spend leaving
        // its conference.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int Status = 0;
        while (waitpid(Child->Pid, &Status, WNOHANG) == 0 && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the loop has just reaped the child, this second call finds no such child and returns
        // -1, which also counts as ended. Clearing Pid then keeps the number of a finished process
        // from being used again.
        if (waitpid(Child->Pid, &Status, WNOHANG) != 0)
            Child->Pid = -1;
    }
    // The children go before their folders, as an SDK peer's file layer works in its folder while
    // it runs.
    Children.clear();
    for (const std::string& Folder : Folders)
        std::system(("rm -rf '" + Folder + "'").c_str());
    return Out;
}

// ---- The raw pair: libopus and libsrtp2 over a loopback UDP pair, no forwarder, no jitter buffer -------------------

double ThreadCpu()
{
    // The clock belongs to the calling thread, so each thread has to take both of its own
    // readings.
    timespec At{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &At);
    return double(At.tv_sec) + double(At.tv_nsec) * 1e-9;
}

// One side: a thread sending the periods in 20 ms Opus packets under SRTP at a device's pace, and one receiving the
// other's, decoding and stamping each onset heard.
struct FRawSide
{
    int Socket = -1;
    int32 Hz = 440;
    // Made on one thread before the side's threads start: libsrtp's set-up is not thread-safe.
    srtp_t Outbound = nullptr;
    srtp_t Inbound = nullptr;
    // Shared without a lock: the sending thread fills Onsets, the receiving thread fills
    // Detections, and both are read after the threads are joined.
    FParticipantResult Result;
    double SendCpu = 0;
    double ReceiveCpu = 0;

    // Builds each 20 ms frame when its time has come, encodes it, wraps it in RTP and SRTP and
    // sends it, until told to stop. It releases the outbound session at the end, so it can run
    // once per side.
    void Send(const std::atomic<bool>& bStop, const std::atomic<bool>& bMeasuring)
    {
        int Error = 0;
        OpusEncoder* Encoder = opus_encoder_create(Rate, 1, OPUS_APPLICATION_VOIP, &Error);
        srtp_t Session = Outbound;
        const double From = ThreadCpu();
        const auto Start = std::chrono::steady_clock::now();
        for (uint32 Frame = 0; !bStop.load(); ++Frame)
        {
            // Due times are counted from Start and not from the previous frame, so encoding time
            // and late wake-ups do not add up. The + 1 releases a frame at its end, as a device
            // would after capturing it.
            std::this_thread::sleep_until(Start + std::chrono::milliseconds(20 * (Frame + 1)));
            int16 Pcm[960];
            for (uint32 Index = 0; Index < 960; ++Index)
            {
                // Counted from the start of the run, so the sine's phase carries on from one
                // packet to the next.
                const uint32 At = Frame * 960 + Index;
                Pcm[Index] = At / FrameSamples % PeriodFrames >= uint32(ToneFromFrame)
                                 ? int16(8000 * std::sin(2 * M_PI * Hz * double(At) / Rate))
                                 : int16(0);
            }
            // Frame * 2 is the packet's first 10 ms block: packet 12 gives 24, then packet 32
            // gives 64, which is 24 again in the next period. This marks one onset per period,
            // before the encoder has touched the frame.
            if (bMeasuring.load() && Frame * 2 % PeriodFrames == uint32(ToneFromFrame))
                Result.Onsets.push_back(Now());
            // A plain 12-byte RTP header: version 2, payload type 111, then the sequence number
            // with its high byte first, wrapping after 65535. The other bytes start at zero.
            uint8 Packet[1600] = {0x80, 111, uint8(Frame >> 8), uint8(Frame)};
            const uint32 Timestamp = Frame * 960;
            for (int Byte = 0; Byte < 4; ++Byte)
                Packet[4 + Byte] = uint8(Timestamp >> (24 - 8 * Byte));
            // The last byte of the stream's SSRC, which keeps the two sides apart: 440 leaves 184
            // in the low byte and 550 leaves 38.
            Packet[11] = uint8(Hz);
            // An encoder error is negative, so the sum falls below 12 and the packet is not sent.
            // The limit of 1400 bytes leaves 188 bytes of the buffer for what srtp_protect appends
            // in place.
            int Length = 12 + opus_encode(Encoder, Pcm, 960, Packet + 12, 1400);
            if (Length > 12 && srtp_protect(Session, Packet, &Length) == srtp_err_status_ok)
                (void)send(Socket, Packet, size_t(Length), 0);
        }
        SendCpu = ThreadCpu() - From;
        srtp_dealloc(Session);
        opus_encoder_destroy(Encoder);
    }

    // Takes the other side's packets as they come, decrypts and decodes each at once, and looks
    // for onsets in the result. It releases the inbound session at the end.
    void Receive(const std::atomic<bool>& bStop, const std::atomic<bool>& bMeasuring)
    {
        int Error = 0;
        OpusDecoder* Decoder = opus_decoder_create(Rate, 1, &Error);
        srtp_t Session = Inbound;
        FOnsets Heard;
        const double From = ThreadCpu();
        while (!bStop.load())
        {
            pollfd In{Socket, POLLIN, 0};
            // The wait is limited to 50 ms so that bStop is noticed even when no more packets
            // come.
            if (poll(&In, 1, 50) != 1)
                continue;
            uint8 Packet[1600];
            int Length = int(recv(Socket, Packet, sizeof(Packet), 0));
            // This covers a failed recv, which gives -1, as well as a packet with no payload.
            // srtp_unprotect shortens Length to the packet without its SRTP trailer.
            if (Length <= 12 || srtp_unprotect(Session, Packet, &Length) != srtp_err_status_ok)
                continue;
            int16 Pcm[960];
            const int Samples = opus_decode(Decoder, Packet + 12, Length - 12, Pcm, 960, 0);
            // A packet gives 960 samples, so two blocks of 10 ms. A decoder error is negative and
            // skips the loop.
            for (int First = 0; First + FrameSamples <= Samples; First += FrameSamples)
            {
                double Sum = 0;
                for (int Index = First; Index < First + FrameSamples; ++Index)
                    Sum += double(Pcm[Index]) * Pcm[Index];
                // The samples are 16-bit here, so the level is divided by 32768 to match the
                // threshold's scale.
                Heard.Block(std::sqrt(Sum / FrameSamples) / 32768.0, bMeasuring.load());
            }
        }
        ReceiveCpu = ThreadCpu() - From;
        // Heard is a local of fixed size; only the slots that were filled are copied out.
        Result.Detections.assign(Heard.Times.begin(), Heard.Times.begin() + std::ptrdiff_t(Heard.Count.load()));
        srtp_dealloc(Session);
        opus_decoder_destroy(Decoder);
    }
};

// A second to settle, then Seconds measured; CPU per stream is each side's two threads over the whole run.
FRoomResult RunRawPair(double Seconds)
{
    FRawSide Sides[2];
    sockaddr_in Addresses[2] = {};
    FRoomResult Failed;
    Failed.Why = "its loopback sockets or SRTP sessions were not made";
    for (int Index = 0; Index < 2; ++Index)
    {
        Sides[Index].Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        Sides[Index].Hz = 440 + 110 * Index;
        Sides[Index].Outbound = TavBench::MediaBenchRawSession(true);
        Sides[Index].Inbound = TavBench::MediaBenchRawSession(false);
        // The port is left at 0, so the system picks a free one on bind, and getsockname then
        // writes it back into Addresses for the other side to connect to.
        Addresses[Index].sin_family = AF_INET;
        Addresses[Index].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof(Addresses[Index]);
        if (Sides[Index].Socket < 0 ||
            bind(Sides[Index].Socket, reinterpret_cast<sockaddr*>(&Addresses[Index]), Size) != 0 ||
            getsockname(Sides[Index].Socket, reinterpret_cast<sockaddr*>(&Addresses[Index]), &Size) != 0 ||
            Sides[Index].Outbound == nullptr || Sides[Index].Inbound == nullptr)
            return Failed;
    }
    // A loop of its own, because each side needs the other's port, which is known only after both
    // are bound.
    for (int Index = 0; Index < 2; ++Index)
    {
        if (connect(Sides[Index].Socket, reinterpret_cast<sockaddr*>(&Addresses[1 - Index]), sizeof(sockaddr_in)) != 0)
            return Failed;
    }
    std::atomic<bool> bStop{false};
    std::atomic<bool> bMeasuring{false};
    std::vector<std::thread> Threads;
    for (FRawSide& Side : Sides)
    {
        Threads.emplace_back([&] { Side.Send(bStop, bMeasuring); });
        Threads.emplace_back([&] { Side.Receive(bStop, bMeasuring); });
    }
    const double WallFrom = Now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The threads have been running for a second by now, so the start-up of the codecs is not in
    // the latency.
    bMeasuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    bMeasuring = false;
    bStop = true;
    for (std::thread& Thread : Threads)
        Thread.join();
    // Includes the settling second, because the threads' CPU times do too.
    const double Wall = Now() - WallFrom;
    FRoomResult Out;
    for (FRawSide& Side : Sides)
    {
        // The mean of the two sides as a share of one core: with 0.196 s of CPU per side over 9.8
        // s, each side adds 0.01 and the sum is 0.02.
        Out.CpuPerStream += (Side.SendCpu + Side.ReceiveCpu) / Wall / 2;
        close(Side.Socket);
    }
    Latencies(Sides[0].Result, Sides[1].Result, Out);
    Out.bRan = Out.Count == size_t(OnsetCount);
    // Filled in whether or not the pair succeeded; the caller prints it only when bRan is false.
    Out.Why = "the latency covers " + std::to_string(Out.Count) + " of " + std::to_string(OnsetCount) + " onsets";
    return Out;
}

// Gives 0 when there is nothing to divide by, which includes the -1 of a percentile that was never
// set. Such a 0 would pass a target of 1.0, so the latency ratios are judged only when both rooms
// ran.
double Ratio(double Ours, double Theirs)
{
    return Theirs > 0 ? Ours / Theirs : 0;
}
} // namespace

int main(int Count, char** Args)
{
    // The way RunRoom starts an SDK participant: the program's name, "peer" and four values make
    // six arguments. It is tested first, so that a peer never starts a backend of its own.
    if (Count == 6 && std::string(Args[1]) == "peer")
        return RunPeer(Args[2], Args[3], Args[4], Args[5]);
    // A child that ends early must not end this process.
    signal(SIGPIPE, SIG_IGN);
    const TavTest::FLocalBackend Backend(TAV_SOURCE_DIR);
    if (!TavBench::Check(Backend.IsRunning(), "the local backend started (scripts/install-deps.sh)"))
        return TavBench::OwnExitStatus();
    // The room of two comes first and is the one the short run keeps, as it alone carries the
    // latency.
    const std::vector<int> Rooms = TavBench::IsShort() ? std::vector<int>{2} : std::vector<int>{2, 1, 8};
    for (const int Participants : Rooms)
    {
        // Two participants carry the latency: 20 onsets at 0.4 s each and a period to spare.
        const double Seconds = Participants == 2 ? (OnsetCount + 2) * PeriodFrames * 0.01 : 5.0;
        // The two rooms run one after the other, so they do not compete for the processor. For two
        // participants a room is measured for 22 * 0.4 = 8.8 s, or 2.8 s in the short run; for the
        // other sizes 5 s hold 12 whole periods.
        const FRoomResult Ours = RunRoom(Backend, true, Participants, Seconds);
        const FRoomResult Theirs = RunRoom(Backend, false, Participants, Seconds);
        TavBench::Check(Ours.bRan, "the library's room of " + std::to_string(Participants) + " ran" +
                                       (Ours.bRan ? "" : ": " + Ours.Why));
        TavBench::Check(Theirs.bRan, "the aiortc room of " + std::to_string(Participants) + " ran" +
                                         (Theirs.bRan ? "" : ": " + Theirs.Why));
        // The raw pair is a pair only.
        const FRoomResult Raw = Participants == 2 ? RunRawPair(Seconds) : FRoomResult{};
        if (Participants == 2)
        {
            TavBench::Check(Raw.bRan, "the raw pair ran" + (Raw.bRan ? std::string() : ": " + Raw.Why));
            std::printf(
                "Tav_ConferenceLatency      p50 %7.1f ms  p95 %7.1f ms  (%zu onsets)   Ref_AiortcRoom p50 %7.1f ms"
                "  p95 %7.1f ms  (%zu onsets)   ratio p50 %.2f  p95 %.2f (target <= 1.0)\n",
                Ours.P50, Ours.P95, Ours.Count, Theirs.P50, Theirs.P95, Theirs.Count, Ratio(Ours.P50, Theirs.P50),
                Ratio(Ours.P95, Theirs.P95));
            std::printf(
                "                                                               Ref_RawOpusSrtpPair p50 %7.1f ms"
                "  p95 %7.1f ms  (%zu onsets)   ratio p50 %.2f  p95 %.2f\n",
                Raw.P50, Raw.P95, Raw.Count, Ratio(Ours.P50, Raw.P50), Ratio(Ours.P95, Raw.P95));
        }
        // The CPU shares become percent of one core here: 0.05 is printed as 5.0 %.
        std::printf("Tav_ConferenceCpu%d         %6.1f %% CPU per stream   Ref_AiortcRoom %6.1f %%   ratio %.2f "
                    "(target <= 1.0)\n",
                    Participants, 100 * Ours.CpuPerStream, 100 * Theirs.CpuPerStream,
                    Ratio(Ours.CpuPerStream, Theirs.CpuPerStream));
        if (Participants == 2)
            std::printf(
                "                                                      Ref_RawOpusSrtpPair %6.1f %%   ratio %.2f\n",
                100 * Raw.CpuPerStream, Ratio(Ours.CpuPerStream, Raw.CpuPerStream));
        // Judged only when both rooms ran, since the percentiles of a failed room may be unset or
        // cover too few onsets. The raw pair is printed for comparison and is held to no target.
        if (Participants == 2 && Ours.bRan && Theirs.bRan)
        {
            TavBench::Judge("latency p50 / aiortc room", Ratio(Ours.P50, Theirs.P50), 1.0);
            TavBench::Judge("latency p95 / aiortc room", Ratio(Ours.P95, Theirs.P95), 1.0);
        }
        if (Ours.bRan && Theirs.bRan)
            TavBench::Judge("CPU per stream / aiortc room, " + std::to_string(Participants) + " participants",
                            Ratio(Ours.CpuPerStream, Theirs.CpuPerStream), 1.0);
        // Shows each size's figures as soon as they are there, even when the output goes to a file
        // or a pipe.
        std::fflush(stdout);
    }
    return TavBench::OwnExitStatus();
}
