/// \file TAV_RTCData_SendData from four threads while the game thread adds and removes data-received notifications
/// of the same room, against the conference client's own data send (the data channel manager's PushData) with the
/// same conference key on the same connection, under the same game-thread churn: one player joined with the data
/// flag to a room of the local backend's media server. Each run sends a batch of 100-byte packets; between runs,
/// untimed, the game ticks until the media server has had every packet, so no run meets a full send buffer. Target
/// 1.2x (wall time per batch); prints the p99 of one call on each side, an upper bound of any lock held inside it
/// (target at most 1 ms). Every send must succeed and the media server must count every packet.
#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Json/JsonVariant.h"
#include "LibRtc/Core/DataVideoChannelManagers.h"
#include "LibRtc/Platform.h"
#include "LibRtc/ServiceLocator.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCLocalUser.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "tav_rtc.h"
#include "tav_rtcdata.h"

#include <algorithm>
#include <atomic>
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
using namespace Vell::Tarnwick;

constexpr const char* Room = "bench-data-room";
constexpr int Senders = 4;
const int SendsPerThread = TavBench::Sized(1000, 100);
constexpr size_t PacketBytes = 100;

// One player in the room with its own data channel open, made once per process.
struct FDataRoom
{
    std::unique_ptr<TavBench::FBenchPlayer> Player;
    TAV_HRTCData Data = nullptr;
    LibRtc::FConferenceContext Key;
    // Packets the media server has had from the player, by this process's count.
    double Sent = 0;
    std::string Error;

    FDataRoom()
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
        Options.RTCOptions = TavTest::ValidRTCOptions();
        Player = std::make_unique<TavBench::FBenchPlayer>(std::map<std::string, std::string>{}, Options, "");
        Player->User = FProductUserId::FromString(u"sender");
        if (!Player->IsReady())
        {
            Error = "the platform was not made";
            return;
        }
        const TSharedPointer<LibRtc::FRtcpClient> Rtcp = LibRtc::GetPlatform()->GetRtcpClient();
        if (!Rtcp)
        {
            Error = "no RTCP client";
            return;
        }
        // The media server is on the run's own address (Tests/Scripts/run-in-media-namespace.sh).

        const TAV_HRTC Rtc = Player->Handle<TAV_HRTC, FRTCClient>();
        Data = TAV_RTC_GetDataInterface(Rtc);
        const std::string MediaUrl = "wss" + Url.substr(5) + "/rtc/dep/media/a";
        const std::string Ticket =
            Member(TavBench::OwnBackend().Control("POST", "/control/media/ticket",
                                                  std::string("{\"puid\":\"sender\",\"roomId\":\"") + Room + "\"}"),
                   u"ticket");
        static int Joined = -1;
        const TAV_RTC_JoinRoomOptions Join{1,
                                           Player->User.Handle,
                                           Room,
                                           MediaUrl.c_str(),
                                           Ticket.c_str(),
                                           nullptr,
                                           TAV_RTC_JOINROOMFLAGS_ENABLE_DATACHANNEL,
                                           1,
                                           1};
        TAV_RTC_JoinRoom(Rtc, &Join, nullptr,
                         [](const TAV_RTC_JoinRoomCallbackInfo* Info) { Joined = int(Info->ResultCode); });
        if (!Player->TickUntil([] { return Joined != -1; }) || Joined != int(TAV_Success))
        {
            Error = "the player did not join the room";
            return;
        }
        // An empty packet goes nowhere and succeeds once the own channel is open.
        static const uint8_t None = 0;
        const TAV_RTCData_SendDataOptions Probe{1, Player->User.Handle, Room, 0, &None};
        if (!Player->TickUntil([&] { return TAV_RTCData_SendData(Data, &Probe) == TAV_Success; }))
        {
            Error = "the own data channel did not open";
            return;
        }
        const TSharedPointer<FRTCLocalUser> Local = Player->Component<FRTCClient>()->FindLocalUser(Player->User);
        const TSharedPointer<FRTCRoom> Found = Local ? Local->FindRoom(FWideString(u"bench-data-room")) : nullptr;
        if (!Found)
        {
            Error = "no room record";
            return;
        }
        Key = Found->GetState()->ConferenceKey;
    }
    ~FDataRoom() { Player.reset(); }

    static std::string Member(const std::string& Json, const char16_t* Name)
    {
        FJsonVariant Root;
        FWideString Value;
        if (FJsonVariant::ParseWideText(TavTest::Wide(Json), Root))
        {
            if (const FJsonVariant* Found = Root.FindMember(Name))
                Found->TryGetString(Value);
        }
        return TavTest::Narrow(Value);
    }
    // The media server's count of data messages from the player.
    static double Received()
    {
        FJsonVariant Root;
        if (!FJsonVariant::ParseWideText(
                TavTest::Wide(TavBench::OwnBackend().Control("GET", "/control/media/rooms", "")), Root))
            return -1;
        const FJsonVariant* At = Root.FindMember(u"rooms");
        for (const char16_t* Key : {u"bench-data-room", u"sender", u"media", u"data_received"})
            At = At != nullptr ? At->FindMember(FWideString(Key)) : nullptr;
        double Value = -1;
        return At != nullptr && At->TryGetDouble(Value) ? Value : -1;
    }
    // Ticks until the media server has had every packet sent so far.
    bool Drain()
    {
        return Player->TickUntil([&] { return Received() >= Sent; }, 60.0);
    }

    static std::unique_ptr<FDataRoom>& Made()
    {
        static std::unique_ptr<FDataRoom> Room;
        return Room;
    }
    static FDataRoom& Get()
    {
        if (!Made())
            Made() = std::make_unique<FDataRoom>();
        return *Made();
    }
};

// One call's wall time per sample, on each side; each run's p99 per side and name.
std::map<std::string, std::vector<double>> GSendP99;
std::map<std::string, std::vector<double>> GChurnP99;

double Percentile99(std::vector<double>& Samples)
{
    if (Samples.empty())
        return 0;
    std::sort(Samples.begin(), Samples.end());
    return Samples[std::min(Samples.size() - 1, Samples.size() * 99 / 100)];
}

// Send(bytes) is one packet's send from a sender thread.
void RunSends(benchmark::State& State, const char* Name, const std::function<TAV_EResult(const uint8_t*)>& Send)
{
    FDataRoom& Target = FDataRoom::Get();
    if (!Target.Error.empty())
    {
        State.SkipWithError(Target.Error.c_str());
        return;
    }
    const std::vector<uint8_t>& Bytes = TavBench::RandomBytes<uint8_t, PacketBytes>();
    const TAV_RTCData_AddNotifyDataReceivedOptions Add{1, Target.Player->User.Handle, Room};
    std::vector<std::vector<double>> SendTimes(Senders);
    std::vector<double> ChurnTimes;
    std::atomic<int> Failed{0};
    int64_t Accepted = 0;
    int64_t Drained = 0;
    for (auto _ : State)
    {
        std::atomic<int> Done{0};
        std::vector<std::thread> Threads;
        for (int Thread = 0; Thread < Senders; ++Thread)
            Threads.emplace_back(
                [&, Thread]
                {
                    std::vector<double>& Times = SendTimes[Thread];
                    for (int Index = 0; Index < SendsPerThread; ++Index)
                    {
                        const auto Start = std::chrono::steady_clock::now();
                        const TAV_EResult Result = Send(Bytes.data());
                        Times.push_back(
                            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count());
                        Failed += Result != TAV_Success;
                    }
                    Done.fetch_add(1);
                });
        // The game thread's churn while the senders run.
        while (Done.load() < Senders)
        {
            const auto Start = std::chrono::steady_clock::now();
            const TAV_NotificationId Id = TAV_RTCData_AddNotifyDataReceived(
                Target.Data, &Add, nullptr, [](const TAV_RTCData_DataReceivedCallbackInfo*) {});
            TAV_RTCData_RemoveNotifyDataReceived(Target.Data, Id);
            ChurnTimes.push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count());
        }
        for (std::thread& Thread : Threads)
            Thread.join();
        State.PauseTiming();
        const int Refused = Failed.exchange(0);
        Target.Sent += Senders * SendsPerThread - Refused;
        const bool bDrained = Target.Drain();
        State.ResumeTiming();
        Accepted += Senders * SendsPerThread - Refused;
        Drained += bDrained;
        // A run that lost packets stops at once: the next would wait as long for them.
        if (!TavBench::Require(State, Refused == 0 && bDrained,
                               std::to_string(Refused) + " sends were refused, or the media server did not get every "
                                                         "packet"))
            break;
    }
    TavBench::RequireEvery(State, Accepted, int64_t(Senders) * SendsPerThread, "a send was refused");
    TavBench::RequireEvery(State, Drained, 1, "the media server did not get every packet of a batch");
    std::vector<double> All;
    for (std::vector<double>& Times : SendTimes)
        All.insert(All.end(), Times.begin(), Times.end());
    State.SetItemsProcessed(int64_t(State.iterations()) * Senders * SendsPerThread);
    const double SendP99 = Percentile99(All);
    State.counters["send_p50_ns"] = All.empty() ? 0 : All[All.size() / 2];
    const double ChurnP99 = Percentile99(ChurnTimes);
    State.counters["send_p99_ns"] = SendP99;
    State.counters["churn_p99_ns"] = ChurnP99;
    GSendP99[Name].push_back(SendP99);
    GChurnP99[Name].push_back(ChurnP99);
}

void Tav_SendData(benchmark::State& State)
{
    FDataRoom& Target = FDataRoom::Get();
    const TAV_ProductUserId User = Target.Player ? Target.Player->User.Handle : nullptr;
    RunSends(State, "SendData",
             [&Target, User](const uint8_t* Bytes)
             {
                 const TAV_RTCData_SendDataOptions Options{1, User, Room, uint32_t(PacketBytes), Bytes};
                 return TAV_RTCData_SendData(Target.Data, &Options);
             });
}

void Ref_SendData(benchmark::State& State)
{
    FDataRoom& Target = FDataRoom::Get();
    RunSends(State, "PushData",
             [&Target](const uint8_t* Bytes)
             {
                 uint64 Taken = 0;
                 const LibRtc::EResultCode Code = LibRtc::GetDataChannelManager()->PushData(
                     Target.Key, LibRtc::FDataChunkView{Bytes, int32(PacketBytes)}, false, Taken);
                 return Code == LibRtc::EResultCode::Success ? TAV_Success : TAV_UnexpectedError;
             });
}

double Median(std::vector<double> Values)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}
} // namespace

// A fixed count: every run waits for the media server to take its batch.
BENCHMARK(Tav_SendData)->UseRealTime()->Iterations(TavBench::Iterations(20));
BENCHMARK(Ref_SendData)->UseRealTime()->Iterations(TavBench::Iterations(20));

int main(int Argc, char** Argv)
{
    // The backend first: the SSL module reads its roots (the backend's test PKI) when the platform loads it.
    TavBench::BackendUrl();
    const int Result = TavBench::RunWithRatios(Argc, Argv, {{"SendData", 1.2}});
    std::printf("\n%-40s %12s %12s\n", "p99 of one call (ns), median of runs", "send", "add+remove");
    for (const char* Name : {"SendData", "PushData"})
        std::printf("%-40s %12.0f %12.0f\n", Name, Median(GSendP99[Name]), Median(GChurnP99[Name]));
    TavBench::Judge("p99 of one send (ms)", Median(GSendP99["SendData"]) / 1e6, 1.0);
    TavBench::Judge("p99 of one add and remove (ms)", Median(GChurnP99["SendData"]) / 1e6, 1.0);
    FDataRoom::Made().reset();
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false);
    return Result != 0 || TavBench::OwnExitStatus() != 0 ? 1 : 0;
}
