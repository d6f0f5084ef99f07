/// \file An idle platform tick with every component present against a hand-written loop doing the same work: each
/// component's tick, one core-ticker tick and one log flush; the same for a platform with a product user logged in at
/// the local backend; and one frame of N such platforms (each ticked once) against N ticks of one of them alone in
/// the process, which stays near 1 while the frame's cost is linear in N. And the tick of two players idling in one
/// room at the
/// local backend's media server against the idle tick of two players made without RTC options, in the same run
/// (wall time per platform tick); and the tick of two players exchanging audio in a room against the same
/// platforms' idle tick before they joined. Prints median and p99 per tick. Each run checks that what it ticked stayed
/// as it was: every component present, the players logged in, the room's players in it, the audio flowing (and none
/// before the join). Every timed tick is counted by a delegate due every tick on the core ticker, which each platform
/// tick (and each tick by hand) ticks once.
#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "tav_rtc.h"
#include "tav_rtcaudio.h"

#include <atomic>
#include <cmath>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
TAV_Platform_Options FullOptions()
{
    static const char Key[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    TAV_Platform_Options Options{};
    Options.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Options.ProductId = "bench-product";
    Options.SandboxId = "bench-sandbox";
    Options.DeploymentId = "bench-deployment";
    Options.ClientCredentials.ClientId = "client";
    Options.ClientCredentials.ClientSecret = "secret";
    Options.EncryptionKey = Key;
    Options.RTCOptions = TavTest::ValidRTCOptions();
    return Options;
}

struct FRunPercentiles
{
    benchmark::IterationCount Iterations;
    double Median;
    double P99;
};
// Each run's median and p99 per summary name, for the summary after the runs.
std::map<std::string, std::vector<FRunPercentiles>> GPercentiles;

// Name: the key of the summary, when given.
void Report(benchmark::State& State, std::vector<double>& Samples, const char* Name = nullptr)
{
    std::sort(Samples.begin(), Samples.end());
    if (Samples.empty())
        return;
    const double Median = Samples[Samples.size() / 2];
    const double P99 = Samples[std::min(Samples.size() - 1, Samples.size() * 99 / 100)];
    State.counters["median_ns"] = Median;
    State.counters["p99_ns"] = P99;
    if (Name)
        GPercentiles[Name].push_back({State.iterations(), Median, P99});
}

void Tav_PlatformTick(benchmark::State& State)
{
    const TAV_Platform_Options Options = FullOptions();
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Options);
    if (!Platform)
    {
        State.SkipWithError("the platform was not made");
        return;
    }
    Platform->GetP2PInterface();
    // 33 with a protection runtime in the process (the anti-cheat client), 32 without one.
    TavBench::Require(State, Platform->GetTickList().Num() >= 32, "not every component is present");
    std::vector<double> Samples;
    Samples.reserve(1 << 20);
    {
        const TavBench::FCoreTicks Ticks;
        for (auto _ : State)
        {
            const auto Start = std::chrono::steady_clock::now();
            Platform->Tick();
            Samples.push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count());
        }
        Ticks.Require(State, 1);
    }
    Report(State, Samples);
    Platform->Shutdown();
}

// Platform's components, its core-ticker tick (with one clock reading, as the platform's tick takes) and one log
// flush, by a plain loop. Each tick advances them by the time that passed, as the platform's does: a fixed frame's
// delta per call a microsecond apart would run their clocks far ahead, and a player's login would expire.
void TickByHand(benchmark::State& State, FVaveRazidPlatform& Platform)
{
    std::vector<double> Samples;
    Samples.reserve(1 << 20);
    std::vector<FSdkComponent*> Components;
    for (const TSharedPointer<FSdkComponent>& Component : Platform.GetTickList())
        Components.push_back(Component.Get());
    FDelegateTicker* const Ticker = FDelegateTicker::GetCoreTicker();
    double LastTick = FPlatformClockSeam::Seconds();
    const TavBench::FCoreTicks Ticks;
    for (auto _ : State)
    {
        const auto Start = std::chrono::steady_clock::now();
        const double Now = FPlatformClockSeam::Seconds();
        const float Delta = float(Now - LastTick);
        LastTick = Now;
        for (FSdkComponent* Component : Components)
            Component->Tick(Delta);
        Ticker->Tick(Ticker->DeltaSinceLastTick(Now, Delta), Now);
        FLogRedirector::Get().FlushQueuedLines();
        Samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count());
    }
    Ticks.Require(State, 1);
    Report(State, Samples);
}

void Ref_PlatformTick(benchmark::State& State)
{
    // The same components, ticked by a plain loop.
    const TAV_Platform_Options Options = FullOptions();
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Options);
    if (!Platform)
    {
        State.SkipWithError("the platform was not made");
        return;
    }
    Platform->GetP2PInterface();
    TavBench::Require(State, Platform->GetTickList().Num() >= 32, "not every component is present");
    TickByHand(State, *Platform);
    Platform->Shutdown();
}

// ---- Logged-in platforms -------------------------------------------------------------------------------------------

// Platforms with every component, on the backend with a product user each, logged in through Connect, made as the
// runs ask for them and kept until a run wants fewer. Every platform ticks the one core ticker, so the
// single-platform baselines must run while that platform is the only one.
struct FLoggedInPlayers
{
    std::vector<std::unique_ptr<TavBench::FBenchPlayer>> Players;
    std::string Error;

    bool Ensure(size_t Count)
    {
        // Each player's configuration store stands in for the one before it: the last made goes first.
        while (Players.size() > Count)
            Players.pop_back();
        if (!Error.empty())
            return false;
        const std::string Url = TavBench::BackendUrl();
        if (Url.empty())
        {
            Error = "the local backend did not start";
            return false;
        }
        const std::string Config = "[SDKAnalytics]\nBaseUrl=\"" + Url + "/a/\"\n";
        // Every component present, as in the idle tick above.
        const TAV_Platform_Options Options = FullOptions();
        while (Players.size() < Count)
        {
            auto Player =
                std::make_unique<TavBench::FBenchPlayer>(std::map<std::string, std::string>{}, Options, Config);
            if (!Player->LogIn("tick-player-" + std::to_string(Players.size())))
            {
                Error = "a player did not log in";
                return false;
            }
            Players.push_back(std::move(Player));
        }
        // A few frames settle what the logins left queued.
        for (int Frame = 0; Frame < 100; ++Frame)
        {
            for (auto& Player : Players)
                Player->Tick();
        }
        return true;
    }
};
FLoggedInPlayers GLoggedIn;

// One logged-in platform alone: its tick, and the same components ticked by a hand-written loop.
void Tav_LoggedInTick(benchmark::State& State)
{
    if (!GLoggedIn.Ensure(1))
        return State.SkipWithError(GLoggedIn.Error.c_str());
    std::vector<double> Samples;
    Samples.reserve(1 << 20);
    TavBench::FBenchPlayer& Player = *GLoggedIn.Players[0];
    {
        const TavBench::FCoreTicks Ticks;
        for (auto _ : State)
        {
            const auto Start = std::chrono::steady_clock::now();
            Player.Tick();
            Samples.push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count());
        }
        Ticks.Require(State, 1);
    }
    Report(State, Samples);
    TavBench::Require(State, Player.IsLoggedIn(), "the player was logged out");
}

void Ref_LoggedInTick(benchmark::State& State)
{
    if (!GLoggedIn.Ensure(1))
        return State.SkipWithError(GLoggedIn.Error.c_str());
    TickByHand(State, GLoggedIn.Players[0]->GetPlatform());
    TavBench::Require(State, GLoggedIn.Players[0]->IsLoggedIn(), "the player was logged out");
}

// One frame of N logged-in platforms, each ticked once, against the baseline of N ticks of one logged-in platform
// alone in the process: linear cost holds the ratio near 1 at every N.
void Tav_PlatformsFrame(benchmark::State& State)
{
    const size_t Count = size_t(State.range(0));
    if (!GLoggedIn.Ensure(Count))
        return State.SkipWithError(GLoggedIn.Error.c_str());
    {
        // Each platform's tick ticks the one core ticker: Count ticks a frame.
        const TavBench::FCoreTicks Ticks;
        for (auto _ : State)
        {
            for (auto& Player : GLoggedIn.Players)
                Player->Tick();
        }
        Ticks.Require(State, int64_t(Count));
    }
    TavBench::Require(State,
                      std::all_of(GLoggedIn.Players.begin(), GLoggedIn.Players.end(),
                                  [](const auto& Player) { return Player->IsLoggedIn(); }),
                      "a player was logged out");
    State.counters["core_entries"] = FDelegateTicker::GetCoreTicker()->GetNumRegistrations();
    State.counters["per_platform_ns"] =
        benchmark::Counter(double(Count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Ref_PlatformsFrame(benchmark::State& State)
{
    const size_t Count = size_t(State.range(0));
    if (!GLoggedIn.Ensure(1))
        return State.SkipWithError(GLoggedIn.Error.c_str());
    TavBench::FBenchPlayer& Player = *GLoggedIn.Players[0];
    {
        const TavBench::FCoreTicks Ticks;
        for (auto _ : State)
        {
            for (size_t Index = 0; Index < Count; ++Index)
                Player.Tick();
        }
        Ticks.Require(State, int64_t(Count));
    }
    TavBench::Require(State, Player.IsLoggedIn(), "the player was logged out");
}

// ---- Two players idling in a room ----------------------------------------------------------------------------------

constexpr const char* Room = "bench-room";

using FPlayerPair = std::array<std::unique_ptr<TavBench::FBenchPlayer>, 2>;

// Both players of a pair on the backend at Url, analytics sent there, each with its product user.
bool MakePlayers(FPlayerPair& Players, const TAV_Platform_Options& Options, const std::string& Url,
                 const char* const (&Names)[2], std::string& Error)
{
    const std::string Config = "[SDKAnalytics]\nBaseUrl=\"" + Url + "/a/\"\n";
    for (size_t Index = 0; Index < Players.size(); ++Index)
    {
        Players[Index] =
            std::make_unique<TavBench::FBenchPlayer>(std::map<std::string, std::string>{}, Options, Config);
        Players[Index]->User = FProductUserId::FromString(*TavTest::Wide(Names[Index]));
        if (!Players[Index]->IsReady())
        {
            Error = "a platform was not made";
            return false;
        }
    }
    return true;
}

// Both players' ticks until Done holds or Seconds pass.
bool TickPairUntil(FPlayerPair& Players, const std::function<bool()>& Done, double Seconds = 30.0)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < Deadline)
    {
        for (auto& Player : Players)
            Player->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Done();
}

// Each player's tick in turn, timed one by one, per iteration.
void MeasurePairTicks(benchmark::State& State, FPlayerPair& Players, const char* Name)
{
    std::vector<double> Samples;
    Samples.reserve(1 << 20);
    {
        const TavBench::FCoreTicks Ticks;
        for (auto _ : State)
        {
            for (auto& Player : Players)
            {
                const auto Start = std::chrono::steady_clock::now();
                Player->Tick();
                Samples.push_back(
                    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count());
            }
        }
        Ticks.Require(State, int64_t(Players.size()));
    }
    Report(State, Samples, Name);
}

// Two players on the backend, made once per process and kept through the runs. With RTC options both have joined
// one room at the media server and have seen each other join.
struct FIdlePair
{
    FPlayerPair Players;
    std::string Error;

    explicit FIdlePair(bool bInRoom)
    {
        const std::string Url = TavBench::BackendUrl();
        if (Url.empty())
        {
            Error = "the local backend did not start";
            return;
        }
        // The socket module reads its SSL roots (the backend's test PKI) when it starts.
        if (FWebSocketService::Load() == nullptr)
        {
            Error = "no web sockets";
            return;
        }
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        if (bInRoom)
            Options.RTCOptions = TavTest::ValidRTCOptions();
        const char* Names[] = {"alice", "bob"};
        if (!MakePlayers(Players, Options, Url, Names, Error))
            return;
        if (bInRoom)
            Join(Url, Names);
    }
    // Each player's configuration store stands in for the one before it: the last made goes first.
    ~FIdlePair()
    {
        for (size_t Index = Players.size(); Index-- > 0;)
            Players[Index].reset();
    }

    void Join(const std::string& Url, const char* const* Names)
    {
        // The players' conference client started the process's one RTCP client; the media server is on
        // the run's own address (Tests/Scripts/run-in-media-namespace.sh).
        const TSharedPointer<LibRtc::FRtcpClient> Rtcp = LibRtc::GetPlatform()->GetRtcpClient();
        if (!Rtcp)
        {
            Error = "no RTCP client";
            return;
        }

        const std::string MediaUrl = "wss" + Url.substr(5) + "/rtc/dep/media/a";
        static int Joined[2];
        for (size_t Index = 0; Index < Players.size(); ++Index)
        {
            TavBench::FBenchPlayer& Player = *Players[Index];
            const TAV_HRTC Rtc = Player.Handle<TAV_HRTC, Vell::Tarnwick::FRTCClient>();
            const TAV_RTC_AddNotifyParticipantStatusChangedOptions Status{1, Player.User.Handle, Room};
            TAV_RTC_AddNotifyParticipantStatusChanged(Rtc, &Status, &Met[Index],
                                                      [](const TAV_RTC_ParticipantStatusChangedCallbackInfo* Info)
                                                      {
                                                          int& Seen = *static_cast<int*>(Info->ClientData);
                                                          Seen += Info->ParticipantStatus == TAV_RTCPS_Joined ? 1 : -1;
                                                      });
            const TAV_RTC_AddNotifyDisconnectedOptions Disconnected{1, Player.User.Handle, Room};
            TAV_RTC_AddNotifyDisconnected(Rtc, &Disconnected, &bDisconnected,
                                          [](const TAV_RTC_DisconnectedCallbackInfo* Info)
                                          { *static_cast<bool*>(Info->ClientData) = true; });
            const std::string Answer = TavBench::OwnBackend().Control("POST", "/control/media/ticket",
                                                                      std::string("{\"puid\":\"") + Names[Index] +
                                                                          "\",\"roomId\":\"" + Room + "\"}");
            const std::string Ticket = Member(Answer, "ticket");
            Joined[Index] = -1;
            const TAV_RTC_JoinRoomOptions Join{
                1, Player.User.Handle, Room, MediaUrl.c_str(), Ticket.c_str(), nullptr, 0, 1, 1};
            TAV_RTC_JoinRoom(Rtc, &Join, &Joined[Index],
                             [](const TAV_RTC_JoinRoomCallbackInfo* Info)
                             { *static_cast<int*>(Info->ClientData) = int(Info->ResultCode); });
            if (!TickUntil([&] { return Joined[Index] != -1; }) || Joined[Index] != int(TAV_Success))
            {
                Error =
                    "a player did not join the room: " +
                    std::string(Joined[Index] == -1 ? "no answer" : TAV_EResult_ToString(TAV_EResult(Joined[Index])));
                return;
            }
        }
        if (!TickUntil([&] { return Met[0] > 0 && Met[1] > 0; }))
            Error = "the players did not see each other join";
    }

    bool TickUntil(const std::function<bool()>& Done) { return TickPairUntil(Players, Done); }

    // In a room: whether each player still sees the other there and neither was disconnected.
    bool IsInRoom() const { return Met[0] > 0 && Met[1] > 0 && !bDisconnected; }
    int Met[2] = {};
    bool bDisconnected = false;

    // A string member of a JSON answer; empty when there is none.
    static std::string Member(const std::string& Json, const std::string& Name)
    {
        const size_t Key = Json.find("\"" + Name + "\"");
        const size_t Open = Key == std::string::npos ? Key : Json.find('"', Json.find(':', Key) + 1);
        const size_t Close = Open == std::string::npos ? Open : Json.find('"', Open + 1);
        return Close == std::string::npos ? std::string() : Json.substr(Open + 1, Close - Open - 1);
    }
};

// The pairs in the order they were made.
std::vector<std::unique_ptr<FIdlePair>> GPairs;
FIdlePair* GInRoom = nullptr;
FIdlePair* GWithoutRtc = nullptr;

void RunIdlePair(benchmark::State& State, FIdlePair*& Pair, bool bInRoom, const char* Name)
{
    if (!Pair)
        Pair = GPairs.emplace_back(std::make_unique<FIdlePair>(bInRoom)).get();
    if (!Pair->Error.empty())
    {
        State.SkipWithError(Pair->Error.c_str());
        return;
    }
    MeasurePairTicks(State, Pair->Players, Name);
    TavBench::Require(State, !bInRoom || Pair->IsInRoom(), "a player left the room");
}

void Tav_RoomIdleTick(benchmark::State& State)
{
    RunIdlePair(State, GInRoom, true, "RoomIdle");
}
void Ref_RoomIdleTick(benchmark::State& State)
{
    RunIdlePair(State, GWithoutRtc, false, "WithoutRtc");
}

// ---- Two players exchanging audio ----------------------------------------------------------------------------------

constexpr const char* AudioRoom = "bench-audio";

// Two players with RTC options, made at the first run (the idle baseline); the second run joins them to one room,
// each with its own frames in and out, each sending a 1 kHz tone from a thread of its own and receiving the other's
// separate frames.
struct FExchangePair
{
    FPlayerPair Players;
    std::array<std::atomic<int32>, 2> Frames{};
    std::atomic<bool> bSending{false};
    std::vector<std::thread> Senders;
    std::string Error;
    bool bJoined = false;

    FExchangePair()
    {
        const std::string Url = TavBench::BackendUrl();
        if (Url.empty() || FWebSocketService::Load() == nullptr)
        {
            Error = "the local backend did not start";
            return;
        }
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.RTCOptions = TavTest::ValidRTCOptions();
        const char* Names[] = {"carol", "dave"};
        if (!MakePlayers(Players, Options, Url, Names, Error))
            return;
    }
    ~FExchangePair()
    {
        bSending = false;
        for (std::thread& Sender : Senders)
            Sender.join();
        for (size_t Index = Players.size(); Index-- > 0;)
            Players[Index].reset();
    }

    void Join()
    {
        bJoined = true;
        const TSharedPointer<LibRtc::FRtcpClient> Rtcp = LibRtc::GetPlatform()->GetRtcpClient();
        if (!Rtcp)
        {
            Error = "no RTCP client";
            return;
        }
        const std::string MediaUrl = "wss" + TavBench::BackendUrl().substr(5) + "/rtc/dep/media/a";
        const char* Names[] = {"carol", "dave"};
        for (size_t Index = 0; Index < Players.size(); ++Index)
        {
            TavBench::FBenchPlayer& Player = *Players[Index];
            const TAV_HRTC Rtc = Player.Handle<TAV_HRTC, Vell::Tarnwick::FRTCClient>();
            const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions Unmixed{1, Player.User.Handle, AudioRoom, 1};
            TAV_RTCAudio_AddNotifyAudioBeforeRender(TAV_RTC_GetAudioInterface(Rtc), &Unmixed, &Frames[Index],
                                                    [](const TAV_RTCAudio_AudioBeforeRenderCallbackInfo* Info)
                                                    { ++*static_cast<std::atomic<int32>*>(Info->ClientData); });
            const std::string Ticket =
                FIdlePair::Member(TavBench::OwnBackend().Control("POST", "/control/media/ticket",
                                                                 std::string("{\"puid\":\"") + Names[Index] +
                                                                     "\",\"roomId\":\"" + AudioRoom + "\"}"),
                                  "ticket");
            static int Joined[2];
            Joined[Index] = -1;
            const TAV_RTC_JoinRoomOptions Join{
                1, Player.User.Handle, AudioRoom, MediaUrl.c_str(), Ticket.c_str(), nullptr, 0, 1, 1};
            TAV_RTC_JoinRoom(Rtc, &Join, &Joined[Index],
                             [](const TAV_RTC_JoinRoomCallbackInfo* Info)
                             { *static_cast<int*>(Info->ClientData) = int(Info->ResultCode); });
            if (!TickUntil([&] { return Joined[Index] != -1; }) || Joined[Index] != int(TAV_Success))
            {
                Error = "a player did not join the audio room";
                return;
            }
        }
        bSending = true;
        for (size_t Index = 0; Index < Players.size(); ++Index)
            Senders.emplace_back(
                [this, Index]
                {
                    const TAV_HRTCAudio Audio =
                        TAV_RTC_GetAudioInterface(Players[Index]->Handle<TAV_HRTC, Vell::Tarnwick::FRTCClient>());
                    std::vector<int16> Frame(480);
                    size_t Made = 0;
                    auto Next = std::chrono::steady_clock::now();
                    while (bSending)
                    {
                        for (int16& Sample : Frame)
                            Sample = int16(16000.0 * std::sin(2.0 * M_PI * 1000.0 * double(Made++) / 48000.0));
                        const TAV_RTCAudio_AudioBuffer Buffer{1, Frame.data(), 480, 48000, 1};
                        const TAV_RTCAudio_SendAudioOptions Send{1, Players[Index]->User.Handle, AudioRoom, &Buffer};
                        TAV_RTCAudio_SendAudio(Audio, &Send);
                        Next += std::chrono::milliseconds(10);
                        std::this_thread::sleep_until(Next);
                    }
                });
        // Each hears the other for a second before the measure starts.
        if (!TickUntil([&] { return Frames[0] > 100 && Frames[1] > 100; }))
            Error = "the players did not hear each other";
    }

    bool TickUntil(const std::function<bool()>& Done) { return TickPairUntil(Players, Done); }
};

std::unique_ptr<FExchangePair> GExchange;

void RunExchangePair(benchmark::State& State, bool bJoin, const char* Name)
{
    if (!GExchange)
        GExchange = std::make_unique<FExchangePair>();
    if (bJoin && !GExchange->bJoined && GExchange->Error.empty())
        GExchange->Join();
    if (!GExchange->Error.empty())
    {
        State.SkipWithError(GExchange->Error.c_str());
        return;
    }
    const int32 Before[2] = {GExchange->Frames[0].load(), GExchange->Frames[1].load()};
    MeasurePairTicks(State, GExchange->Players, Name);
    // Exchanging, each still hears the other after the measured ticks (a short run's are too few to be sure of a
    // frame); before the join, neither heard anything.
    const auto Heard = [&]
    { return GExchange->Frames[0].load() > Before[0] && GExchange->Frames[1].load() > Before[1]; };
    const bool bHeard = bJoin && GExchange->TickUntil(Heard);
    TavBench::Require(State, bJoin ? bHeard : GExchange->Frames[0].load() == 0 && GExchange->Frames[1].load() == 0,
                      bJoin ? "a player heard nothing while measured" : "audio came before the join");
}

// Registered baseline first: the idle tick is measured before the join.
void Ref_AudioExchangeTick(benchmark::State& State)
{
    RunExchangePair(State, false, "BeforeJoin");
}
void Tav_AudioExchangeTick(benchmark::State& State)
{
    RunExchangePair(State, true, "Exchanging");
}

// The median over the measured runs of each run's median and p99; the shorter runs before them only chose the
// iteration count.
std::pair<double, double> MedianPercentiles(const std::string& Name)
{
    const std::vector<FRunPercentiles>& Runs = GPercentiles[Name];
    benchmark::IterationCount Most = 0;
    for (const FRunPercentiles& Run : Runs)
        Most = std::max(Most, Run.Iterations);
    std::vector<double> Medians;
    std::vector<double> P99s;
    for (const FRunPercentiles& Run : Runs)
    {
        if (Run.Iterations == Most)
        {
            Medians.push_back(Run.Median);
            P99s.push_back(Run.P99);
        }
    }
    if (Medians.empty())
        return {0, 0};
    std::sort(Medians.begin(), Medians.end());
    std::sort(P99s.begin(), P99s.end());
    return {Medians[Medians.size() / 2], P99s[P99s.size() / 2]};
}
} // namespace

BENCHMARK(Tav_PlatformTick);
BENCHMARK(Ref_PlatformTick);
// The single-platform runs come first, while one logged-in platform is all there is.
BENCHMARK(Tav_LoggedInTick);
BENCHMARK(Ref_LoggedInTick);
BENCHMARK(Ref_PlatformsFrame)->Arg(1)->Arg(10)->Arg(25)->Arg(50);
BENCHMARK(Tav_PlatformsFrame)->Arg(1)->Arg(10)->Arg(25)->Arg(50);
BENCHMARK(Tav_RoomIdleTick)->UseRealTime();
BENCHMARK(Ref_RoomIdleTick)->UseRealTime();
BENCHMARK(Ref_AudioExchangeTick)->UseRealTime();
BENCHMARK(Tav_AudioExchangeTick)->UseRealTime();

int main(int Argc, char** Argv)
{
    // The backend first: the SSL module reads its roots (the backend's test PKI) when the first platform loads it.
    TavBench::BackendUrl();
    // No ratio target for the room's or the audio's tick: the baseline is the library's own tick without them, which a
    // slower library slows alike; the audio's p99 is judged below.
    const int Result = TavBench::RunWithRatios(Argc, Argv,
                                               {{"PlatformTick", 2.0},
                                                {"LoggedInTick", 2.0},
                                                {"PlatformsFrame", 1.5},
                                                {"RoomIdleTick", 0},
                                                {"AudioExchangeTick", 0}});
    GLoggedIn.Ensure(0);
    const auto [RoomMedian, RoomP99] = MedianPercentiles("RoomIdle");
    const auto [IdleMedian, IdleP99] = MedianPercentiles("WithoutRtc");
    if (RoomMedian > 0 && IdleMedian > 0)
    {
        std::printf("\n%-40s %10s %10s\n", "tick per player (ns)", "p50", "p99");
        std::printf("%-40s %10.0f %10.0f\n", "two players idling in a room", RoomMedian, RoomP99);
        std::printf("%-40s %10.0f %10.0f\n", "two players without RTC options", IdleMedian, IdleP99);
        std::printf("%-40s %10.2f %10.2f\n", "ratio", RoomMedian / IdleMedian, RoomP99 / IdleP99);
    }
    const auto [AudioMedian, AudioP99] = MedianPercentiles("Exchanging");
    const auto [BeforeMedian, BeforeP99] = MedianPercentiles("BeforeJoin");
    if (AudioMedian > 0 && BeforeMedian > 0)
    {
        std::printf("\n%-40s %10s %10s\n", "tick per player (ns)", "p50", "p99");
        std::printf("%-40s %10.0f %10.0f\n", "two players exchanging audio", AudioMedian, AudioP99);
        std::printf("%-40s %10.0f %10.0f\n", "the same players before the join", BeforeMedian, BeforeP99);
        std::printf("%-40s %10.2f %10.2f\n", "ratio", AudioMedian / BeforeMedian, AudioP99 / BeforeP99);
        TavBench::Judge("exchanging audio / before the join, p99", AudioP99 / BeforeP99, 1.5);
    }
    // The pairs made last go first (their configuration stores).
    GExchange.reset();
    while (!GPairs.empty())
        GPairs.pop_back();
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false);
    return Result != 0 || TavBench::OwnExitStatus() != 0 ? 1 : 0;
}
