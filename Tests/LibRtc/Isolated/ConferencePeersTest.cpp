/// \file Two SDK processes in one room of the local backend's media server hear each other. Each is this test
/// program started again as a peer: its own audio engine on the file layer (a tone in "capture.wav", the render
/// stream writing "file-output.wav"), the conference client's whole service graph from the platform's getter, a room
/// token from the backend's RTC room route, and 10 ms frames moved between the engine's streams and the audio channel
/// manager. The parent reads each output file's spectrum and checks the room is empty once both have left.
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
#include "Tests/Support/SelfProcess.h"
#include "Tests/Support/TestBackend.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
constexpr const char* TestName = "ConferencePeers.TwoSdkProcessesHearEachOthersToneThroughTheMediaServer";

std::string Env(const char* Name)
{
    const char* Value = getenv(Name);
    return Value ? Value : "";
}

bool Exists(const std::string& Path)
{
    return access(Path.c_str(), F_OK) == 0;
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
        if (std::abs(Bins[I]) > std::abs(Bins[Best]))
            Best = I;
    double Other = 1e-12;
    for (size_t I = 1; I < N / 2; ++I)
        if (std::fabs(double(I) - double(Best)) * BinHz > 20)
            Other = std::max(Other, std::abs(Bins[I]));
    // The peak's centre from its neighbours (parabolic on the log magnitudes).
    const double A = std::log(std::abs(Bins[Best - 1]) + 1e-12);
    const double B = std::log(std::abs(Bins[Best]) + 1e-12);
    const double C = std::log(std::abs(Bins[Best + 1]) + 1e-12);
    const double Offset = 0.5 * (A - C) / (A - 2 * B + C);
    return {(double(Best) + Offset) * BinHz, 20 * std::log10(std::abs(Bins[Best]) / Other)};
}

// ---- The peer process ----------------------------------------------------------------------------------------------

struct FPeerAudio
{
    std::atomic<int32> Pushed{0};
    std::atomic<int32> Popped{0};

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
    }
};

bool TickUntil(FPlatform& Platform, const std::function<bool()>& Done, double Seconds)
{
    return TavTest::TickConferenceUntil(Platform, Session, Done, Seconds);
}

void RunPeer()
{
    const FWideString Me = FromUtf8(Env("TAV_PEER_NAME"));
    const FWideString Other = FromUtf8(Env("TAV_PEER_OTHER"));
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
    bool bOtherAudio = false;
    int32 Error = 0;
    FConnectEntrant Entrant;
    Entrant.LocalParticipantId = Me;
    Entrant.Events.ConferenceEvents.ConferenceConnected = [&](FContextArg, const FConferenceConnectedInfo&)
    { bConnected = true; };
    Entrant.Events.ConferenceEvents.ConferenceError = [&](FContextArg, int32 Code, const FWideString&)
    { Error = Code; };
    Entrant.Events.AudioChannelEvents.ParticipantAudioOpened = [&](FContextArg, FIdText Id)
    { bOtherAudio = bOtherAudio || Id == Other; };
    FConnectOptions Options;
    Options.MediaServerUrl = FromUtf8(Env("TAV_PEER_URL"));
    Options.RoomName = FromUtf8(Env("TAV_PEER_TOKEN"));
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
    ASSERT_TRUE(TickUntil(
        *Platform, [&] { return bOtherAudio; }, 30))
        << "the other's audio never opened";
    GetParticipantChannelManager<AudioContentType>()->SubscribeToParticipantChannel(Keep, Context, Other);
    ASSERT_TRUE(TickUntil(
        *Platform, [&] { return Results.size() == 2; }, 30));
    ASSERT_EQ(Results[1], EResultCode::Success);

    // Both sides subscribed, then three and a half seconds of each other's audio.
    std::ofstream(Env("TAV_PEER_READY")).put('1');
    const std::string OtherReady = Env("TAV_PEER_OTHER_READY");
    ASSERT_TRUE(TickUntil(
        *Platform, [&] { return Exists(OtherReady); }, 60))
        << "the other peer never got ready";
    const int32 PoppedBefore = Audio.Popped.load();
    TickUntil(
        *Platform, [] { return false; }, 3.5);
    EXPECT_GT(Audio.Pushed.load(), 0);
    EXPECT_GT(Audio.Popped.load(), PoppedBefore);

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

} // namespace

TEST(ConferencePeers, TwoSdkProcessesHearEachOthersToneThroughTheMediaServer)
{
    if (!Env("TAV_PEER_NAME").empty())
    {
        RunPeer();
        return;
    }
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    Backend.Control("POST", "/control/clear");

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
    // The room route answers a game server's bearer only.
    const std::string Bearer = Backend.ServerBearer();
    for (int32 Index = 0; Index < 2; ++Index)
    {
        FPeer& Peer = Peers[Index];
        const FPeer& Other = Peers[1 - Index];
        const std::string Answer =
            Backend.Control("POST", "/v1/peers/room/room-peers",
                            std::string("{\"participants\":[{\"puid\":\"") + Peer.Name + "\"}]}", Bearer);
        const std::string Token = TavTest::BackendMember(Answer, "token");
        const std::string Url = TavTest::BackendMember(Answer, "clientBaseUrl");
        ASSERT_FALSE(Token.empty() || Url.empty()) << Answer;
        Peer.ProcessId = TavTest::StartSelf(
            {std::string("--gtest_filter=") + TestName},
            {"TAV_AUDIO_BACKEND=file:" + Peer.Folder, std::string("TAV_PEER_NAME=") + Peer.Name,
             std::string("TAV_PEER_OTHER=") + Other.Name, "TAV_PEER_URL=" + Url, "TAV_PEER_TOKEN=" + Token,
             "TAV_PEER_READY=" + Peer.Folder + "/ready", "TAV_PEER_OTHER_READY=" + Other.Folder + "/ready"});
        ASSERT_GT(Peer.ProcessId, 0);
    }
    for (FPeer& Peer : Peers)
        EXPECT_EQ(TavTest::WaitForExit(Peer.ProcessId), 0) << Peer.Name;

    // Each hears the other's tone: the second before the end of the take lies in the stretch both were subscribed.
    for (int32 Index = 0; Index < 2; ++Index)
    {
        int32 OutputRate = 0;
        int32 Channels = 0;
        const std::vector<float> Left = ReadOutputLeft(Peers[Index].Folder + "/file-output.wav", OutputRate, Channels);
        ASSERT_GT(OutputRate, 0) << Peers[Index].Name;
        ASSERT_GT(Left.size(), size_t(OutputRate) * 3) << Peers[Index].Name;
        const FPeak Peak = StrongestPeak(Left, Left.size() - size_t(OutputRate / 2) - (1 << 16), OutputRate);
        EXPECT_NEAR(Peak.Hz, Peers[1 - Index].Hz, 2) << Peers[Index].Name;
        EXPECT_GE(Peak.MarginDb, 20) << Peers[Index].Name;
        std::printf("%s hears %.2f Hz, %.1f dB above any other peak\n", Peers[Index].Name, Peak.Hz, Peak.MarginDb);
    }

    // Leaving ended both streams at the media server.
    const std::string Rooms = Backend.Control("GET", "/control/media/rooms", "");
    const size_t Room = Rooms.find("\"room-peers\"");
    const size_t Sockets = Rooms.find("\"sockets\"");
    const std::string Held =
        Room == std::string::npos || Sockets < Room ? std::string() : Rooms.substr(Room, Sockets - Room);
    EXPECT_EQ(Held.find("alice"), std::string::npos) << Held;
    EXPECT_EQ(Held.find("bob"), std::string::npos) << Held;
    for (const FPeer& Peer : Peers)
        std::system(("rm -rf " + Peer.Folder).c_str());
}
