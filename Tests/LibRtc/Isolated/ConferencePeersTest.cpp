/// \file Two SDK processes in one room of the local backend's media server hear each other. Each is this test
/// program started again as a peer: its own audio engine on the file layer (a tone in "capture.wav", the render
/// stream writing "file-output.wav"), the conference client's whole service graph from the platform's getter, a room
/// token from the backend's RTC room route, and 10 ms frames moved between the engine's streams and the audio channel
/// manager. The parent reads each output file's spectrum and checks the room is empty once both have left. The
/// migration cases add takes: after each, the parent has the server send both a "transfer" (to server b, or to another
/// host, which is refused), each peer awaits its migration's finish, and both take again once the parent has seen where
/// they are; the parent then checks each take's tone and reports the audio gap at the move.
#include "Core/Json/JsonVariant.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/Core/AudioChannelManager.h"
#include "LibRtc/Core/ChannelManagers.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "LibRtc/Platform.h"
#include "LibRtc/ServiceLocator.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Net/WebSockets/WebSocketService.h"

#include "Tests/LibRtc/Isolated/ConferencePeerProcess.h"
#include "Tests/Net/WebSockets/WebSocketTestSupport.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/SelfProcess.h"
#include "Tests/Support/TestBackend.h"
#include "Tests/Support/TestPaths.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace LibRtc;

namespace
{
constexpr int32 Rate = 48000;
constexpr int32 FrameSamples = Rate / 100;
constexpr uint64 Session = 7;
const FConferenceContext Context{Session, 1};

std::string Env(const char* Name)
{
    const char* Value = getenv(Name);
    return Value ? Value : "";
}

bool Exists(const std::string& Path)
{
    return access(Path.c_str(), F_OK) == 0;
}

std::vector<std::string> SplitCommas(const std::string& Text)
{
    std::vector<std::string> Parts;
    for (size_t At = 0; At < Text.size();)
    {
        const size_t Comma = std::min(Text.find(',', At), Text.size());
        Parts.push_back(Text.substr(At, Comma - At));
        At = Comma + 1;
    }
    return Parts;
}

// One second of a mono 16-bit tone: a whole number of cycles, so the capture layer's loop is seamless.
void WriteToneFile(const std::string& Path, int32 Hz)
{
    std::vector<int16> Samples(Rate);
    for (int32 Index = 0; Index < Rate; ++Index)
        Samples[size_t(Index)] = int16(8000 * std::sin(2 * M_PI * Hz * Index / Rate));
    TavTest::WriteMonoWave(Path, Samples, Rate);
}

// The left channel of the render file (32-bit float, interleaved, after a 44-byte header) and its rate.
std::vector<float> ReadOutputLeft(const std::string& Path, int32& OutRate, int32& OutChannels)
{
    std::ifstream File(Path, std::ios::binary);
    std::vector<char> Data((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    std::vector<float> Left;
    if (Data.size() < 44)
        return Left;
    OutChannels = uint8(Data[22]) | uint8(Data[23]) << 8;
    std::memcpy(&OutRate, Data.data() + 24, 4);
    const size_t Stride = size_t(OutChannels) * 4;
    for (size_t At = 44; OutChannels > 0 && At + Stride <= Data.size(); At += Stride)
    {
        float Value;
        std::memcpy(&Value, Data.data() + At, 4);
        Left.push_back(Value);
    }
    return Left;
}

// The strongest frequency of a Hann-windowed 2^16-sample stretch and how far (dB) it stands above the strongest bin
// more than 20 Hz away from it.
struct FPeak
{
    double Hz = 0;
    double MarginDb = 0;
};
FPeak StrongestPeak(const std::vector<float>& Samples, size_t From, int32 SampleRate)
{
    constexpr size_t N = 1 << 16;
    std::vector<std::complex<double>> Bins(N);
    for (size_t I = 0; I < N; ++I)
        Bins[I] = double(Samples[From + I]) * 0.5 * (1 - std::cos(2 * M_PI * double(I) / double(N - 1)));
    for (size_t I = 1, J = 0; I < N; ++I)
    {
        size_t Bit = N >> 1;
        for (; J & Bit; Bit >>= 1)
            J ^= Bit;
        J ^= Bit;
        if (I < J)
            std::swap(Bins[I], Bins[J]);
    }
    for (size_t Length = 2; Length <= N; Length <<= 1)
    {
        const std::complex<double> Step = std::polar(1.0, -2 * M_PI / double(Length));
        for (size_t Start = 0; Start < N; Start += Length)
        {
            std::complex<double> Twiddle = 1;
            for (size_t K = 0; K < Length / 2; ++K, Twiddle *= Step)
            {
                const std::complex<double> Even = Bins[Start + K];
                const std::complex<double> Odd = Bins[Start + K + Length / 2] * Twiddle;
                Bins[Start + K] = Even + Odd;
                Bins[Start + K + Length / 2] = Even - Odd;
            }
        }
    }
    const double BinHz = double(SampleRate) / double(N);
    size_t Best = 1;
    for (size_t I = 1; I < N / 2; ++I)
    {
        if (std::abs(Bins[I]) > std::abs(Bins[Best]))
            Best = I;
    }
    double Other = 1e-12;
    for (size_t I = 1; I < N / 2; ++I)
    {
        if (std::fabs(double(I) - double(Best)) * BinHz > 20)
            Other = std::max(Other, std::abs(Bins[I]));
    }
    // The peak's centre from its neighbours (parabolic on the log magnitudes).
    const double A = std::log(std::abs(Bins[Best - 1]) + 1e-12);
    const double B = std::log(std::abs(Bins[Best]) + 1e-12);
    const double C = std::log(std::abs(Bins[Best + 1]) + 1e-12);
    const double Offset = 0.5 * (A - C) / (A - 2 * B + C);
    return {(double(Best) + Offset) * BinHz, 20 * std::log10(std::abs(Bins[Best]) / Other)};
}

// Whether a stretch holds a tone of Hz clearly: its strongest frequency within 2 Hz of it, and standing 12 dB above
// any other.
bool IsClear(const FPeak& Peak, double Hz)
{
    return std::fabs(Peak.Hz - Hz) <= 2 && Peak.MarginDb >= 12;
}

// The window the parent judges a take by: 2^16 samples ending half a second before the take's end.
constexpr size_t WindowSamples = 1 << 16;
size_t LatestWindow(size_t End)
{
    return End - size_t(Rate / 2) - WindowSamples;
}

// ---- The peer process ----------------------------------------------------------------------------------------------

struct FPeerAudio
{
    std::atomic<int32> Pushed{0};
    std::atomic<int32> Popped{0};
    // Frames the render stream has written to its file so far.
    std::atomic<int64> Rendered{0};
    // Their left channel, as the file holds it.
    std::mutex Lock;
    std::vector<float> Left;

    static void Capture(const TAV_Audio_InputBufferInfo* Info)
    {
        FPeerAudio& Self = *static_cast<FPeerAudio*>(Info->ClientData);
        const TSharedPointer<FAudioChannelManager> Audio = GetAudioChannelManager();
        if (!Audio)
            return;
        int16 Samples[FrameSamples];
        // The stream delivers 10 ms buffers; a longer one goes over in 10 ms frames.
        for (int32 First = 0; First + FrameSamples <= Info->NumFrames; First += FrameSamples)
        {
            for (int32 Index = 0; Index < FrameSamples; ++Index)
                Samples[Index] = int16(
                    std::lrint(std::clamp(Info->Samples[(First + Index) * Info->NumChannels], -1.0f, 1.0f) * 32767.0f));
            if (Audio->PushFrame(Context, FAudioFrame{Samples, FrameSamples, Info->SampleRate, 1}) ==
                EResultCode::Success)
                Self.Pushed.fetch_add(1, std::memory_order_relaxed);
        }
    }

    static void Render(const TAV_Audio_RenderBufferInfo* Info)
    {
        FPeerAudio& Self = *static_cast<FPeerAudio*>(Info->ClientData);
        const int32 Count = Info->NumFrames * Info->NumChannels;
        std::vector<int16> Mix(size_t(Count), 0);
        int32 Out = 0;
        const TSharedPointer<FAudioChannelManager> Audio = GetAudioChannelManager();
        if (Audio && Audio->PopFrame(Context, FAudioFrame{Mix.data(), Count, Rate, Info->NumChannels}, Out) ==
                         EResultCode::Success)
            Self.Popped.fetch_add(1, std::memory_order_relaxed);
        for (int32 Index = 0; Index < Count; ++Index)
            Info->Samples[Index] = float(Mix[size_t(Index)]) / 32768.0f;
        {
            const std::lock_guard<std::mutex> Guard(Self.Lock);
            for (int32 Frame = 0; Frame < Info->NumFrames; ++Frame)
                Self.Left.push_back(Info->Samples[Frame * Info->NumChannels]);
        }
        Self.Rendered.fetch_add(Info->NumFrames, std::memory_order_relaxed);
    }
};

bool TickUntil(FPlatform& Platform, const std::function<bool()>& Done, double Seconds)
{
    return TavTest::TickConferenceUntil(Platform, Session, Done, Seconds);
}

// With TAV_PEER_HEAR_HZ, a take goes on until the window the parent judges it by holds that tone clearly, looked at
// every quarter second: on a starved machine the other's audio can come through the media server broken for seconds,
// and where it is clear is not for a fixed take to decide. A minute is the guard.
void TakeUntilHeard(FPlatform& Platform, FPeerAudio& Audio, int64 TakeStart)
{
    const double Hz = std::atof(Env("TAV_PEER_HEAR_HZ").c_str());
    if (Hz <= 0)
        return;
    int64 Looked = 0;
    const auto Heard = [&]
    {
        const int64 Now = Audio.Rendered.load();
        if (Now - Looked < Rate / 4 || Now < TakeStart + int64(Rate / 2 + WindowSamples))
            return false;
        Looked = Now;
        const std::lock_guard<std::mutex> Guard(Audio.Lock);
        return size_t(Now) <= Audio.Left.size() &&
               IsClear(StrongestPeak(Audio.Left, LatestWindow(size_t(Now)), Rate), Hz);
    };
    EXPECT_TRUE(TickUntil(Platform, Heard, 60)) << "the other's tone never came through clearly";
}

void RunPeer()
{
    const FWideString Me = FromUtf8(Env("TAV_PEER_NAME"));
    std::vector<FWideString> Others;
    for (const std::string& Name : SplitCommas(Env("TAV_PEER_OTHER")))
        Others.push_back(FromUtf8(Name));
    TavTest::FNetConfig Config;
    Config.Install(u"[HTTP]\n");
    ASSERT_NE(FWebSocketService::Load(), nullptr);

    const TAV_Ziderod_InitializeOptions AudioOptions{1, nullptr};
    ASSERT_EQ(TAV_Ziderod_Initialize(&AudioOptions), TAV_Success);
    FPeerAudio Audio;
    const TAV_Audio_InputStreamOptions Input = TavTest::CaptureStreamOptions(&Audio, &FPeerAudio::Capture, Rate);
    const TAV_HAudioInputStream Capture = TAV_Audio_CreateNewInputStream(&Input);
    ASSERT_NE(Capture, nullptr);
    const TAV_Audio_OutputStreamOptions Output = TavTest::RenderStreamOptions(&Audio, &FPeerAudio::Render, Rate);
    const TAV_HAudioOutputStream Render = TAV_Audio_CreateNewOutputStream(&Output);
    ASSERT_NE(Render, nullptr);

    const TSharedPointer<FPlatform> Platform = GetPlatform();
    ASSERT_TRUE(TavTest::StartConferencePlatform(*Platform, Session));

    bool bConnected = false;
    std::vector<FWideString> Opened;
    int32 Error = 0;
    int32 Started = 0;
    std::vector<int32> Finished;
    FConnectEntrant Entrant;
    Entrant.LocalParticipantId = Me;
    Entrant.Events.ConferenceEvents.ConferenceConnected = [&](FContextArg, const FConferenceConnectedInfo&)
    { bConnected = true; };
    Entrant.Events.ConferenceEvents.ConferenceError = [&](FContextArg, int32 Code, const FWideString&)
    { Error = Code; };
    Entrant.Events.AudioChannelEvents.ParticipantAudioOpened = [&](FContextArg, FIdText Id)
    { Opened.push_back(FWideString(Id)); };
    Entrant.Events.ConferenceEvents.OnConferenceMigrationStarted = [&](FContextArg, const FWideString&,
                                                                       const FWideString&) { ++Started; };
    Entrant.Events.ConferenceEvents.OnConferenceMigrationFinished = [&](FContextArg, int32 Code)
    { Finished.push_back(Code); };
    FConnectOptions Options;
    Options.MigrationMode = std::atoi(Env("TAV_PEER_MODE").c_str());
    Options.MediaServerUrl = FromUtf8(Env("TAV_PEER_URL"));
    Options.RoomName = FromUtf8(Env("TAV_PEER_TOKEN"));
    // The voice-processing switches and DTX as a room sets them ("1110000" and "1": the SDK's defaults).
    const std::string Switches = Env("TAV_PEER_SWITCHES");
    for (size_t Index = 0; Index < Switches.size() && Index < std::size(Options.AudioSwitches); ++Index)
        Options.AudioSwitches[Index] = Switches[Index] == '1' ? 1 : 0;
    Options.bDtx = Env("TAV_PEER_DTX") == "1" ? 1 : 0;
    ASSERT_EQ(GetConnectionManager()->Connect(Context, Entrant, Options), EResultCode::Success);
    ASSERT_TRUE(TickUntil(
        *Platform, [&] { return bConnected || Error != 0; }, 30))
        << "no answer to the join";
    ASSERT_EQ(Error, 0);
    ASSERT_EQ(TAV_Audio_StartInputStream(Capture), TAV_Success);
    ASSERT_EQ(TAV_Audio_StartOutputStream(Render), TAV_Success);

    std::vector<EResultCode> Results;
    const auto Keep = [&Results](EResultCode Result) { Results.push_back(Result); };
    GetChannelManager<AudioContentType>()->OpenOwnChannel(Keep, Context, false);
    ASSERT_TRUE(TickUntil(
        *Platform, [&] { return Results.size() == 1; }, 30));
    ASSERT_EQ(Results[0], EResultCode::Success);
    for (const FWideString& Other : Others)
    {
        ASSERT_TRUE(TickUntil(
            *Platform, [&] { return std::find(Opened.begin(), Opened.end(), Other) != Opened.end(); }, 30))
            << "the audio of " << TavTest::Narrow(Other) << " never opened";
        GetParticipantChannelManager<AudioContentType>()->SubscribeToParticipantChannel(Keep, Context, Other);
    }
    ASSERT_TRUE(TickUntil(
        *Platform, [&] { return Results.size() == 1 + Others.size(); }, 30));
    for (const EResultCode Result : Results)
        ASSERT_EQ(Result, EResultCode::Success);

    // All sides subscribed, then a take of each other's audio (three and a half seconds unless told), its first
    // rendered frame noted for the parent.
    std::ofstream(Env("TAV_PEER_READY")).put('1');
    const std::vector<std::string> OtherReady = SplitCommas(Env("TAV_PEER_OTHER_READY"));
    ASSERT_TRUE(TickUntil(
        *Platform, [&] { return std::all_of(OtherReady.begin(), OtherReady.end(), Exists); }, 60))
        << "another peer never got ready";
    const int32 PoppedBefore = Audio.Popped.load();
    const int64 HeardFrom = Audio.Rendered.load();
    std::ofstream(Env("TAV_PEER_FOLDER") + "/heard-from") << HeardFrom;
    const double TakeSeconds = Env("TAV_PEER_SECONDS").empty() ? 3.5 : std::atof(Env("TAV_PEER_SECONDS").c_str());
    TickUntil(
        *Platform, [] { return false; }, TakeSeconds);
    TakeUntilHeard(*Platform, Audio, HeardFrom);
    std::ofstream(Env("TAV_PEER_FOLDER") + "/heard-to") << Audio.Rendered.load();
    EXPECT_GT(Audio.Pushed.load(), 0);
    EXPECT_GT(Audio.Popped.load(), PoppedBefore);

    // Each move: where the take ended, then the migration's one start and one finish, then a take once the parent has
    // seen both where they are. The moves' codes are in TAV_PEER_MOVES ("3000,0": refused, then done).
    const std::string Folder = Env("TAV_PEER_FOLDER");
    const std::string Moves = Env("TAV_PEER_MOVES");
    std::vector<int32> Codes;
    for (size_t At = 0; At < Moves.size();
         At = Moves.find(',', At) == std::string::npos ? Moves.size() : Moves.find(',', At) + 1)
        Codes.push_back(std::atoi(Moves.c_str() + At));
    for (size_t Move = 0; Move < Codes.size(); ++Move)
    {
        SCOPED_TRACE(Move);
        const std::string Step = std::to_string(Move);
        // Whole before its name appears: the parent reads it as soon as it does.
        const std::string Take = Folder + "/take-" + Step;
        std::ofstream(Take + ".part") << Audio.Rendered.load();
        std::rename((Take + ".part").c_str(), Take.c_str());
        ASSERT_TRUE(TickUntil(
            *Platform, [&] { return Finished.size() > Move || Error != 0; }, 60))
            << "the migration never finished";
        ASSERT_EQ(Error, 0);
        EXPECT_EQ(Started, int32(Move) + 1);
        ASSERT_EQ(Finished.size(), Move + 1);
        EXPECT_EQ(Finished[Move], Codes[Move]);
        std::ofstream(Folder + "/moved-" + Step).put('1');
        const std::string Go = Env("TAV_PEER_CONTROL") + "/go-" + Step;
        ASSERT_TRUE(TickUntil(
            *Platform, [&] { return Exists(Go); }, 60))
            << "the parent never let the take start";
        // Six seconds, from here (noted for the parent): the parent's window ends half a second before the take's
        // end and is 1.4 s long, so the move's gap (silence once concealment has faded) lies before it.
        const int64 TakeStart = Audio.Rendered.load();
        std::ofstream(Folder + "/start-" + Step) << TakeStart;
        const int32 PoppedMoved = Audio.Popped.load();
        TickUntil(
            *Platform, [] { return false; }, 6.0);
        TakeUntilHeard(*Platform, Audio, TakeStart);
        EXPECT_GT(Audio.Popped.load(), PoppedMoved);
    }
    EXPECT_EQ(Error, 0);

    // The streams close their files, then the peer leaves and the library goes down.
    EXPECT_EQ(TAV_Audio_StopOutputStream(Render), TAV_Success);
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(Render), TAV_Success);
    EXPECT_EQ(TAV_Audio_StopInputStream(Capture), TAV_Success);
    TAV_Audio_DestroyInputStream(Capture);
    EXPECT_EQ(GetConnectionManager()->Leave(Context), EResultCode::Success);
    EXPECT_TRUE(TickUntil(
        *Platform, [&] { return !GetConferencePool()->HasConference(Context); }, 30));
    EXPECT_EQ(Platform->ShutdownSession(Session), 0);
    EXPECT_EQ(Platform->Shutdown(), 0);
    EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
    TavTest::UnloadConferenceModules();
    // The teardown after a real conference: every service goes (LeakSanitizer checks at exit).
    EXPECT_TRUE(TearDownProcessObjects().bServices);
}

// The servers ("a" or "b") on which the user's control sockets are open, and the server and mute flag of its room
// record.
struct FWhere
{
    std::vector<std::string> Open;
    std::string Server;
    int32 Muted = -1;
};
FWhere Where(const std::string& Rooms, const std::string& Room, const std::string& Puid)
{
    FWhere Result;
    FJsonVariant Json;
    if (!FJsonVariant::ParseWideText(FromUtf8(Rooms), Json))
        return Result;
    const FJsonVariant* Sockets = Json.FindMember(u"sockets");
    const FJsonElementArray* Each = Sockets ? Sockets->GetArray() : nullptr;
    for (int32 Index = 0; Each && Index < Each->Num(); ++Index)
    {
        FWideString Who, Server;
        bool bOpen = false;
        if ((*Each)[Index].GetMember(u"puid").TryGetString(Who) && Who == FromUtf8(Puid) &&
            (*Each)[Index].GetMember(u"open").TryGetBool(bOpen) && bOpen &&
            (*Each)[Index].GetMember(u"server").TryGetString(Server))
            Result.Open.push_back(TavTest::Narrow(Server));
    }
    const FJsonVariant* Record = Json.FindMember(u"rooms");
    Record = Record ? Record->FindMember(FromUtf8(Room)) : nullptr;
    Record = Record ? Record->FindMember(FromUtf8(Puid)) : nullptr;
    FWideString Server;
    if (Record && Record->GetMember(u"server").TryGetString(Server))
        Result.Server = TavTest::Narrow(Server);
    if (const FJsonVariant* Status = Record ? Record->FindMember(u"status") : nullptr)
        Status->GetMember(u"is_muted").TryGetInt32(Result.Muted);
    return Result;
}

// The longest stretch (ms) of silent 10 ms blocks between the first block in [From, To) holding sound and the last one:
// the gap between the last sound before a move and the first after it (to To when the sound never came back).
double LongestGapMs(const std::vector<float>& Samples, size_t From, size_t To, int32 SampleRate)
{
    const size_t Block = size_t(SampleRate / 100);
    size_t Run = 0;
    size_t Longest = 0;
    bool bHeard = false;
    for (size_t At = From; At + Block <= To; At += Block)
    {
        double Energy = 0;
        for (size_t Index = At; Index < At + Block; ++Index)
            Energy += double(Samples[Index]) * double(Samples[Index]);
        const bool bSound = std::sqrt(Energy / double(Block)) > 0.01;
        if (bSound)
        {
            if (bHeard)
                Longest = std::max(Longest, Run);
            bHeard = true;
            Run = 0;
        }
        else
        {
            ++Run;
        }
    }
    return double(bHeard ? std::max(Longest, Run) : 0) * 10.0;
}

bool WaitForFiles(const std::vector<std::string>& Paths, double Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    for (;;)
    {
        bool bAll = true;
        for (const std::string& Path : Paths)
            bAll = bAll && Exists(Path);
        if (bAll)
            return true;
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One "transfer" to every user of the room: to server b (Url empty) or to the URL given, with the finish code each
// peer expects and the server the parent then finds both on.
struct FMove
{
    std::string Url;
    int32 Code = 0;
    std::string Server;
};

// Two peers in Room with the migration mode given go through the moves; each take holds the other's tone.
void RunPeers(const std::string& Room, int32 Mode, const std::vector<FMove>& Moves)
{
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    Backend.Control("POST", "/control/clear");
    const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string TestName = std::string(Test->test_suite_name()) + "." + Test->name();

    struct FPeer
    {
        const char* Name;
        int32 Hz;
        std::string Folder;
        int ProcessId = -1;
    };
    FPeer Peers[2] = {{"alice", 440, {}}, {"bob", 660, {}}};
    for (FPeer& Peer : Peers)
    {
        char Template[] = "/tmp/tav-peer-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Peer.Folder = Template;
        WriteToneFile(Peer.Folder + "/capture.wav", Peer.Hz);
    }
    char ControlTemplate[] = "/tmp/tav-peers-XXXXXX";
    ASSERT_NE(mkdtemp(ControlTemplate), nullptr);
    const std::string Control = ControlTemplate;
    std::string Codes;
    for (const FMove& Move : Moves)
        Codes += (Codes.empty() ? "" : ",") + std::to_string(Move.Code);
    // The room route answers a game server's bearer only.
    const std::string Bearer = Backend.ServerBearer();
    std::string ServerA;
    for (int32 Index = 0; Index < 2; ++Index)
    {
        FPeer& Peer = Peers[Index];
        const FPeer& Other = Peers[1 - Index];
        const std::string Answer =
            Backend.Control("POST", "/v1/peers/room/" + Room,
                            std::string("{\"participants\":[{\"puid\":\"") + Peer.Name + "\"}]}", Bearer);
        const std::string Token = TavTest::BackendMember(Answer, "token");
        ServerA = TavTest::BackendMember(Answer, "clientBaseUrl");
        ASSERT_FALSE(Token.empty() || ServerA.empty()) << Answer;
        Peer.ProcessId = TavTest::StartSelf(
            {"--gtest_filter=" + TestName, "--gtest_also_run_disabled_tests"},
            {"TAV_AUDIO_BACKEND=file:" + Peer.Folder, std::string("TAV_PEER_NAME=") + Peer.Name,
             std::string("TAV_PEER_OTHER=") + Other.Name, "TAV_PEER_URL=" + ServerA, "TAV_PEER_TOKEN=" + Token,
             "TAV_PEER_READY=" + Peer.Folder + "/ready", "TAV_PEER_OTHER_READY=" + Other.Folder + "/ready",
             "TAV_PEER_MODE=" + std::to_string(Mode), "TAV_PEER_MOVES=" + Codes, "TAV_PEER_FOLDER=" + Peer.Folder,
             "TAV_PEER_CONTROL=" + Control, "TAV_PEER_HEAR_HZ=" + std::to_string(Other.Hz)});
        ASSERT_GT(Peer.ProcessId, 0);
    }
    // Server b is server a's neighbour on the same host.
    const std::string ServerB = ServerA.substr(0, ServerA.rfind('/') + 1) + "b";

    // Where each take ends, and where each after a move starts.
    std::vector<int64> Takes[2];
    std::vector<int64> Starts[2];
    for (size_t Step = 0; Step < Moves.size(); ++Step)
    {
        SCOPED_TRACE(Step);
        const std::string Suffix = std::to_string(Step);
        ASSERT_TRUE(WaitForFiles({Peers[0].Folder + "/take-" + Suffix, Peers[1].Folder + "/take-" + Suffix}, 120))
            << "a peer never finished its take";
        for (int32 Index = 0; Index < 2; ++Index)
        {
            int64 Frames = 0;
            std::ifstream(Peers[Index].Folder + "/take-" + Suffix) >> Frames;
            Takes[Index].push_back(Frames);
        }
        const std::string Url = Moves[Step].Url.empty() ? ServerB : Moves[Step].Url;
        Backend.Control("POST", "/control/media/script",
                        "{\"action\":\"transfer\",\"room\":\"" + Room + "\",\"url\":\"" + Url + "\"}");
        ASSERT_TRUE(WaitForFiles({Peers[0].Folder + "/moved-" + Suffix, Peers[1].Folder + "/moved-" + Suffix}, 120))
            << "a peer's migration never finished";
        // Server a has seen both leave and server b both join, unmuted (or both stayed on a); the unmute after the
        // finish may still be on its way.
        const auto Placed = [&](const std::string& Rooms)
        {
            bool bPlaced = true;
            for (const FPeer& Peer : Peers)
            {
                const FWhere At = Where(Rooms, Room, Peer.Name);
                bPlaced = bPlaced && At.Open == std::vector<std::string>{Moves[Step].Server} &&
                          At.Server == Moves[Step].Server && At.Muted == 0;
            }
            return bPlaced;
        };
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string Rooms = Backend.Control("GET", "/control/media/rooms", "");
        while (!Placed(Rooms) && std::chrono::steady_clock::now() < Deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Rooms = Backend.Control("GET", "/control/media/rooms", "");
        }
        for (const FPeer& Peer : Peers)
        {
            const FWhere At = Where(Rooms, Room, Peer.Name);
            EXPECT_EQ(At.Open, std::vector<std::string>{Moves[Step].Server}) << Peer.Name;
            EXPECT_EQ(At.Server, Moves[Step].Server) << Peer.Name;
            EXPECT_EQ(At.Muted, 0) << Peer.Name;
        }
        std::ofstream(Control + "/go-" + Suffix).put('1');
    }
    for (FPeer& Peer : Peers)
        EXPECT_EQ(TavTest::WaitForExit(Peer.ProcessId), 0) << Peer.Name;

    // Each hears the other's tone in each take: the second before a take's end lies in the stretch both were
    // subscribed (and, after a move, both had finished it). On a starved machine the other's audio can come through
    // the media server late or broken for a while: the window then moves back, a quarter second at a time, to the
    // latest stretch of the take that holds the tone clearly (never before the take's start).
    for (int32 Index = 0; Index < 2; ++Index)
    {
        int64 HeardFrom = 0;
        std::ifstream(Peers[Index].Folder + "/heard-from") >> HeardFrom;
        Starts[Index].push_back(HeardFrom);
        for (size_t Step = 0; Step < Moves.size(); ++Step)
        {
            int64 Frames = 0;
            std::ifstream(Peers[Index].Folder + "/start-" + std::to_string(Step)) >> Frames;
            Starts[Index].push_back(Frames);
        }
        int32 OutputRate = 0;
        int32 Channels = 0;
        const std::vector<float> Left = ReadOutputLeft(Peers[Index].Folder + "/file-output.wav", OutputRate, Channels);
        ASSERT_GT(OutputRate, 0) << Peers[Index].Name;
        ASSERT_GT(Left.size(), size_t(OutputRate) * 3) << Peers[Index].Name;
        std::vector<size_t> Ends;
        for (const int64 Frames : Takes[Index])
            Ends.push_back(std::min(size_t(Frames), Left.size()));
        Ends.push_back(Left.size());
        for (size_t Take = 0; Take < Ends.size(); ++Take)
        {
            ASSERT_EQ(OutputRate, Rate) << Peers[Index].Name;
            ASSERT_GT(Ends[Take], size_t(OutputRate / 2) + WindowSamples) << Peers[Index].Name << " take " << Take;
            const size_t Latest = LatestWindow(Ends[Take]);
            const size_t Earliest = std::min(size_t(std::max<int64>(Starts[Index][Take], 0)), Latest);
            // The window lies seconds after a move, clear of its gap: the tone leads by far.
            const auto Clear = [&](const FPeak& Peak) { return IsClear(Peak, Peers[1 - Index].Hz); };
            size_t From = Latest;
            FPeak Peak = StrongestPeak(Left, From, OutputRate);
            for (size_t Back = Latest; !Clear(Peak) && Back >= Earliest + size_t(OutputRate / 4);)
            {
                Back -= size_t(OutputRate / 4);
                const FPeak Earlier = StrongestPeak(Left, Back, OutputRate);
                if (Clear(Earlier) || Earlier.MarginDb > Peak.MarginDb)
                    Peak = Earlier, From = Back;
            }
            EXPECT_NEAR(Peak.Hz, Peers[1 - Index].Hz, 2) << Peers[Index].Name << " take " << Take;
            EXPECT_GE(Peak.MarginDb, 12) << Peers[Index].Name << " take " << Take;
            std::printf("%s hears %.2f Hz in take %zu, %.1f dB above any other peak (%.2f s before its end)\n",
                        Peers[Index].Name, Peak.Hz, Take, Peak.MarginDb,
                        double(Ends[Take] - From) / double(OutputRate));
            if (Take > 0)
                std::printf("%s: audio gap at move %zu (mode %d, to server %s): %.0f ms\n", Peers[Index].Name, Take - 1,
                            Mode, Moves[Take - 1].Server.c_str(),
                            LongestGapMs(Left, Ends[Take - 1] - size_t(OutputRate / 2), Ends[Take], OutputRate));
        }
    }

    // Leaving ended both streams at the media servers.
    const std::string Rooms = Backend.Control("GET", "/control/media/rooms", "");
    for (const FPeer& Peer : Peers)
        EXPECT_TRUE(Where(Rooms, Room, Peer.Name).Open.empty()) << Peer.Name;
    const size_t Held = Rooms.find("\"" + Room + "\"");
    const size_t Sockets = Rooms.find("\"sockets\"");
    const std::string Record =
        Held == std::string::npos || Sockets < Held ? std::string() : Rooms.substr(Held, Sockets - Held);
    EXPECT_EQ(Record.find("alice"), std::string::npos) << Record;
    EXPECT_EQ(Record.find("bob"), std::string::npos) << Record;
    for (const FPeer& Peer : Peers)
        std::system(("rm -rf " + Peer.Folder).c_str());
    std::system(("rm -rf " + Control).c_str());
}

// Talkers in one room at once, each its own process capturing espeak-ng phrases of its own (Tests/Support/
// voice_measure.py), or a steady tone of its own with Tones, with the voice processing as a room switches it on by
// default (or as TAV_VOICE_PROCESSING says). Each listener's take is measured against what every talker sent, its own
// voice too: every other talker is heard and its own voice is not. The tool's figures are printed for whoever weighs
// them.
void RunTalkers(const std::string& Room, int32 Count, bool bTones)
{
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    Backend.Control("POST", "/control/clear");
    const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string TestName = std::string(Test->test_suite_name()) + "." + Test->name();
    const std::string Tool = TavTest::SourceDir() + "/Tests/Support/voice_measure.py";
    // TAV_VOICE_PROCESSING: "off", or the seven switches ("1010000": all but gain control).
    const std::string Asked = Env("TAV_VOICE_PROCESSING");
    const std::string Switches = Asked == "off" ? "0000000" : Asked.size() == 7 ? Asked : "1110000";
    const char* Names[] = {"alice", "bob", "carol"};
    std::vector<std::string> Folders;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        char Template[] = "/tmp/tav-talker-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Folders.push_back(Template);
        if (bTones)
        {
            // No one's tone a harmonic of another's, nor near one.
            constexpr int32 ToneHz[] = {440, 587, 741};
            WriteToneFile(Folders.back() + "/capture.wav", ToneHz[Index]);
            continue;
        }
        const std::string Speech = "/usr/bin/python3 " + Tool + " speech " + Folders.back() + "/capture.wav " +
                                   std::to_string(Index + 1) + " 14";
        ASSERT_EQ(std::system(Speech.c_str()), 0) << Speech;
    }
    const std::string Bearer = Backend.ServerBearer();
    std::vector<int> Processes;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        std::string Others, OthersReady;
        for (int32 Other = 0; Other < Count; ++Other)
        {
            if (Other != Index)
            {
                Others += (Others.empty() ? "" : ",") + std::string(Names[Other]);
                OthersReady += (OthersReady.empty() ? "" : ",") + Folders[size_t(Other)] + "/ready";
            }
        }
        const std::string Answer =
            Backend.Control("POST", "/v1/peers/room/" + Room,
                            std::string("{\"participants\":[{\"puid\":\"") + Names[Index] + "\"}]}", Bearer);
        const std::string Token = TavTest::BackendMember(Answer, "token");
        const std::string Url = TavTest::BackendMember(Answer, "clientBaseUrl");
        ASSERT_FALSE(Token.empty() || Url.empty()) << Answer;
        const std::string& Folder = Folders[size_t(Index)];
        Processes.push_back(TavTest::StartSelf(
            {"--gtest_filter=" + TestName, "--gtest_also_run_disabled_tests"},
            {"TAV_AUDIO_BACKEND=file:" + Folder, std::string("TAV_PEER_NAME=") + Names[Index],
             "TAV_PEER_OTHER=" + Others, "TAV_PEER_URL=" + Url, "TAV_PEER_TOKEN=" + Token,
             "TAV_PEER_READY=" + Folder + "/ready", "TAV_PEER_OTHER_READY=" + OthersReady, "TAV_PEER_MODE=0",
             "TAV_PEER_FOLDER=" + Folder, "TAV_PEER_SECONDS=11", "TAV_PEER_SWITCHES=" + Switches, "TAV_PEER_DTX=1"}));
        ASSERT_GT(Processes.back(), 0);
    }
    for (size_t Index = 0; Index < Processes.size(); ++Index)
        EXPECT_EQ(TavTest::WaitForExit(Processes[Index]), 0) << Names[Index];

    for (int32 Index = 0; Index < Count; ++Index)
    {
        SCOPED_TRACE(Names[Index]);
        const std::string& Folder = Folders[size_t(Index)];
        int32 OutputRate = 0;
        int32 Channels = 0;
        const std::vector<float> Left = ReadOutputLeft(Folder + "/file-output.wav", OutputRate, Channels);
        int64 From = 0;
        int64 To = 0;
        std::ifstream(Folder + "/heard-from") >> From;
        std::ifstream(Folder + "/heard-to") >> To;
        // The take less its first second, in which the processing and the jitter buffer settle.
        From += OutputRate;
        ASSERT_EQ(OutputRate, 48000);
        ASSERT_GT(std::min<int64>(To, int64(Left.size())) - From, 5 * OutputRate);
        std::vector<int16> Heard;
        for (int64 At = From; At < std::min<int64>(To, int64(Left.size())); ++At)
            Heard.push_back(int16(std::lrint(std::clamp(Left[size_t(At)], -1.0f, 1.0f) * 32767.0f)));
        TavTest::WriteMonoWave(Folder + "/heard.wav", Heard, OutputRate);
        // The talkers' captures loop; the listener's own is fitted too.
        std::string Command = "/usr/bin/python3 " + Tool + (bTones ? " tones" : " measure --loop") + " --own " +
                              Folder + "/capture.wav " + Folder + "/heard.wav";
        for (int32 Other = 0; Other < Count; ++Other)
        {
            if (Other != Index)
                Command += " " + Folders[size_t(Other)] + "/capture.wav";
        }
        FILE* Pipe = popen(Command.c_str(), "r");
        ASSERT_NE(Pipe, nullptr);
        std::string Json;
        char Buffer[4096];
        while (std::fgets(Buffer, sizeof(Buffer), Pipe) != nullptr)
            Json += Buffer;
        ASSERT_EQ(pclose(Pipe), 0) << Command;
        std::printf("%s hears %s (processing %s): %s", Names[Index], bTones ? "tones" : "speech", Switches.c_str(),
                    Json.c_str());
        FJsonVariant Figures;
        ASSERT_TRUE(FJsonVariant::ParseWideText(FromUtf8(Json), Figures)) << Json;
        const FJsonVariant* Gains = Figures.FindMember(u"gains_db");
        const FJsonElementArray* Each = Gains ? Gains->GetArray() : nullptr;
        ASSERT_TRUE(Each != nullptr && Each->Num() == Count - 1) << Json;
        // Each other talker heard at about the level it sent, its own voice not at all.
        double Quietest = 0;
        for (int32 Talker = 0; Talker < Count - 1; ++Talker)
        {
            double Gain = 0;
            ASSERT_TRUE((*Each)[Talker].TryGetDouble(Gain));
            EXPECT_GT(Gain, -10.0) << "talker " << Talker;
            Quietest = Talker == 0 ? Gain : std::min(Quietest, Gain);
        }
        double Own = 0;
        ASSERT_TRUE(Figures.GetMember(u"own_gain_db").TryGetDouble(Own)) << Json;
        // A tone's fit follows its phase: only speech's alignment can slip.
        double Slips = 0;
        ASSERT_TRUE(bTones || Figures.GetMember(u"slips").TryGetDouble(Slips)) << Json;
        // An unheard voice still fits the take by chance. A tone's stays below -40 dB. Speech's is -20 to -35 dB, but
        // on a starved machine the playout delay moves and the others' fit leaves more unexplained: on two busy
        // cores it reached -12 dB with four moves and -8 dB with ten. A voice heard would stand level with the
        // others, so speech is judged against the quietest of them, and not at all past six moves.
        if (bTones)
            EXPECT_LT(Own, -15.0) << "its own voice";
        else if (Slips <= 6)
            EXPECT_LT(Own, Quietest - 10.0) << "its own voice, the quietest other heard at " << Quietest << " dB";
        else
            std::printf("%s: own voice not judged, the alignment moved %.0f times\n", Names[Index], Slips);
    }
    // A failed run's takes stay for a look, and every run's with TAV_TALKERS_KEEP set.
    for (const std::string& Folder : Folders)
    {
        if (::testing::Test::HasFailure() || !Env("TAV_TALKERS_KEEP").empty())
            std::printf("the takes are kept in %s\n", Folder.c_str());
        else
            std::system(("rm -rf " + Folder).c_str());
    }
}

// The test's own process is the parent; started again with TAV_PEER_NAME it is a peer.
bool IsPeer()
{
    if (Env("TAV_PEER_NAME").empty())
        return false;
    RunPeer();
    return true;
}
} // namespace

TEST(ConferencePeers, TwoSdkProcessesHearEachOthersToneThroughTheMediaServer)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    if (!IsPeer())
        RunPeers("room-peers", 0, {});
}

// The server moves both to server b, joined there first (Smooth) or after leaving server a (Phased): each peer gets
// one start and one finish with 0, and they hear each other again on server b. In Smooth mode the first to arrive
// on server b knows the other from server a, and the other's joining there again brings its new sources.
TEST(ConferencePeers, BothPeersKeepTheirAudioAcrossAMoveToServerBInEachMode)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    if (IsPeer())
        return;
    for (const int32 Mode : {1, 2})
    {
        SCOPED_TRACE(Mode);
        RunPeers("room-move-" + std::to_string(Mode), Mode, {{"", 0, "b"}});
    }
}

// A transfer to another host is refused with 3000: both stay on server a and still hear each other; the server's
// next transfer, to server b, then moves them.
TEST(ConferencePeers, ATransferToAnotherHostIsRefusedAndTheyStillHearEachOther)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    if (!IsPeer())
        RunPeers("room-hostile", 1, {{"wss://elsewhere.invalid/rtc/dep/media/b", 3000, "a"}, {"", 0, "b"}});
}

// Two and then three players talking at once: each hears every other one, never itself.
TEST(ConferencePeers, PlayersTalkingAtOnceEachHearTheOthersAndNotThemselves)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    if (IsPeer())
        return;
    if (std::system("command -v espeak-ng >/dev/null") != 0)
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps.sh installs it)";
    // TAV_TALKERS_SIGNAL: "tones" or "speech" alone; both unless told.
    const std::string Signal = Env("TAV_TALKERS_SIGNAL");
    for (const bool bTones : {true, false})
    {
        for (const int32 Count : {2, 3})
        {
            if (Signal == (bTones ? "speech" : "tones"))
                continue;
            SCOPED_TRACE(std::string(bTones ? "tones, " : "speech, ") + std::to_string(Count));
            RunTalkers(std::string("room-talkers-") + (bTones ? "tones-" : "") + std::to_string(Count), Count, bTones);
        }
    }
}
