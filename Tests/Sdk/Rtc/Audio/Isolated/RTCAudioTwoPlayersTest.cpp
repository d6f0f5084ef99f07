/// \file Two players of two SDK platforms in one room at the local backend's media server, through the exported RTC
/// and RTCAudio calls, one audio engine on its file layer serving both: player1 ("alice") captures "capture.wav"
/// (440 Hz) and takes the room's audio as frames (manual output); player2 ("bob") sends its own 1 kHz frames (manual
/// input) and plays the room into "file-output.wav", given only a library path where no file exists. Each hears the
/// other; mutes and volumes change what arrives, receiving turned off and on again brings the room back, and a
/// device that goes (or none at all) is told as a failed state. A game server's platform gives them their join tokens
/// and hard-mutes through its RTCAdmin calls; an aiortc client of the media server (Tests/Peers/media_server_peer.py)
/// listens where a foreign ear is wanted.
#include "../RTCAudioTesting.h"

#include "Core/Containers/AtomicSharedPointer.h"
#include "Core/Platform/PlatformThread.h"
#include "Support/RTCTwoPlayerFixture.h"
#include "Support/TestText.h"
#include "tav_rtc.h"
#include "tav_rtcadmin.h"
#include "tav_rtcaudio.h"

#include "Tests/Audio/Mixer/ToneTools.h"
#include "Tests/LibRtc/WebRtc/RtcTestPeers.h"
#include "Tests/Support/ToneOnsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr const char* Room = "duo";
constexpr double SentAmplitude = 0.5;

struct FUpdate
{
    TAV_ProductUserId Participant = nullptr;
    int32 bSpeaking = 0;
    int32 Status = 0;
};

// What one player's game saw; the frame kinds arrive on audio threads.
struct FPlayer : TavTest::FRTCRoomPlayer
{
    TAV_HRTCAudio Audio = nullptr;
    std::vector<FUpdate> Updates;
    // The AudioInputState and AudioOutputState statuses, in the order they came (game thread).
    std::vector<int32> InputStates;
    std::vector<int32> OutputStates;
    std::mutex Lock;
    // "joined <id>", "updated <id>" and the first "frame <id>" of each participant, in the order they came.
    std::vector<std::string> Order;
    std::vector<TAV_ProductUserId> FramedFrom;
    // Left channel, floats: the unmixed frames of the other player, and the mixed ones (manual output only).
    std::vector<float> Unmixed;
    std::vector<float> Mixed;
    std::vector<TAV_ProductUserId> UnmixedIds;
    // The level in dB of each unmixed frame, in the order they came.
    std::vector<double> UnmixedFrameDb;
    uint32 MixedShape[3] = {};
    std::string MixedThread;
    // Mixed frames pulled so far.
    size_t MixedFrames = 0;
    // When each rise of the mixed frames' level came (steady clock, seconds).
    TavTest::FRisingEdge MixedEdge;
    std::vector<double> MixedRises;

    void Note(const std::string& Text)
    {
        const std::lock_guard Guard(Lock);
        Order.push_back(Text);
    }
    template <typename Getter> std::vector<float> Tail(Getter&& Which, size_t Count)
    {
        const std::lock_guard Guard(Lock);
        const std::vector<float>& All = Which(*this);
        return std::vector<float>(All.end() - long(std::min(Count, All.size())), All.end());
    }
};

std::string Name(TAV_ProductUserId Id)
{
    FWideString Text;
    return FAccountIdRegistry::GetProductUserIdText(Id, Text) ? TavTest::Narrow(Text) : "?";
}

std::string ThreadName()
{
    FPlatformThread* const Thread = FPlatformThread::GetCurrent();
    return Thread ? TavTest::Narrow(Thread->GetName()) : "";
}

void AppendLeft(std::vector<float>& Out, const TAV_RTCAudio_AudioBuffer& Buffer)
{
    for (uint32 Index = 0; Index < Buffer.FramesCount; ++Index)
        Out.push_back(float(Buffer.Frames[Index * Buffer.Channels]) / 32767.0f);
    // Keep the last 4 s.
    if (Out.size() > 48000 * 6)
        Out.erase(Out.begin(), Out.end() - 48000 * 4);
}

// RMS level in dB relative to full scale; -200 for silence.
double LevelDb(const std::vector<float>& Samples)
{
    double Sum = 0;
    for (const float Sample : Samples)
        Sum += double(Sample) * Sample;
    const double Rms = Samples.empty() ? 0.0 : std::sqrt(Sum / double(Samples.size()));
    return Rms > 0 ? 20.0 * std::log10(Rms) : -200.0;
}

const double SentDb = 20.0 * std::log10(SentAmplitude / std::sqrt(2.0));

// RMS level of a frame in dB relative to full scale, over all its samples; -200 for silence.
double FrameDb(const TAV_RTCAudio_AudioBuffer& Buffer)
{
    std::vector<float> Samples(size_t(Buffer.FramesCount) * Buffer.Channels);
    for (size_t Index = 0; Index < Samples.size(); ++Index)
        Samples[Index] = float(Buffer.Frames[Index]) / 32767.0f;
    return LevelDb(Samples);
}

// RMS level of a frame, over all its samples (full scale 1).
double FrameRms(const TAV_RTCAudio_AudioBuffer& Buffer)
{
    double Sum = 0;
    const size_t Count = size_t(Buffer.FramesCount) * Buffer.Channels;
    for (size_t Index = 0; Index < Count; ++Index)
        Sum += double(Buffer.Frames[Index]) * Buffer.Frames[Index];
    return Count == 0 ? 0.0 : std::sqrt(Sum / double(Count)) / 32768.0;
}

// The level a burst's onset is heard at, as the latency benchmarks take it.
constexpr double OnsetThreshold = 1000.0 / 32768.0;
// A burst period of Bob's sender: silent frames, then tone frames (10 ms each).
constexpr int32 BurstSilentFrames = 24;
constexpr int32 BurstFrames = 40;

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class RTCAudioTwoPlayers : public TavTest::FRTCTwoPlayerTest<FPlayer>
{
protected:
    static void SetUpTestSuite()
    {
        FRTCTwoPlayerTest::SetUpTestSuite();
        char Template[] = "/tmp/tav-rtcduo-XXXXXX";
        Folder = mkdtemp(Template);
        setenv("TAV_AUDIO_BACKEND", ("file:" + Folder).c_str(), 1);
        // As a game following the docs gives it: an absolute path where no file exists.
        XAudioPath = Folder + "/no-such-folder/xaudio2_9redist.dll";
        Windows = {TAV_WINDOWS_RTCOPTIONS_API_LATEST, XAudioPath.c_str()};
        RtcOptions = *TavTest::ValidRTCOptions();
        RtcOptions.PlatformSpecificOptions = &Windows;
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + Folder).c_str()); }
    void SetUp() override
    {
        TavTest::WriteWave(Folder + "/capture.wav", TavTest::SineSamples(440.0, SentAmplitude, 48000), 1, 48000);
        std::remove((Folder + "/file-output.wav").c_str());
        RoomName = Room;
        PlatformRtcOptions = &RtcOptions;
        // The game server: its RTCAdmin calls reach the backend's room routes with its client credentials.
        bWithServer = true;
        bLeaveAtTearDown = true;
        TickPause = std::chrono::milliseconds(5);
        FRTCTwoPlayerTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        for (FPlayer* Player : {&Alice, &Bob})
        {
            Player->Audio = TAV_RTC_GetAudioInterface(Player->Rtc);
            ASSERT_NE(Player->Audio, nullptr);
        }
    }
    void TearDown() override
    {
        StopSending();
        FRTCTwoPlayerTest::TearDown();
    }

    // The game's registrations, made before the join: participant status and updates, and unmixed frames; with
    // manual output also the mixed ones.
    void Register(FPlayer& Player, bool bMixed)
    {
        const TAV_RTC_AddNotifyParticipantStatusChangedOptions Status{1, Player.User, Room};
        ASSERT_NE(TAV_RTC_AddNotifyParticipantStatusChanged(
                      Player.Rtc, &Status, &Player,
                      [](const TAV_RTC_ParticipantStatusChangedCallbackInfo* Info)
                      {
                          static_cast<FPlayer*>(Info->ClientData)
                              ->Note((Info->ParticipantStatus == TAV_RTCPS_Joined ? "joined " : "left ") +
                                     Name(Info->ParticipantId));
                      }),
                  0u);
        const TAV_RTCAudio_AddNotifyParticipantUpdatedOptions Updated{1, Player.User, Room};
        ASSERT_NE(TAV_RTCAudio_AddNotifyParticipantUpdated(
                      Player.Audio, &Updated, &Player,
                      [](const TAV_RTCAudio_ParticipantUpdatedCallbackInfo* Info)
                      {
                          FPlayer& Self = *static_cast<FPlayer*>(Info->ClientData);
                          Self.Note("updated " + Name(Info->ParticipantId));
                          const std::lock_guard Guard(Self.Lock);
                          Self.Updates.push_back({Info->ParticipantId, Info->bSpeaking, Info->AudioStatus});
                      }),
                  0u);
        const TAV_RTCAudio_AddNotifyAudioInputStateOptions Input{1, Player.User, Room};
        ASSERT_NE(TAV_RTCAudio_AddNotifyAudioInputState(
                      Player.Audio, &Input, &Player,
                      [](const TAV_RTCAudio_AudioInputStateCallbackInfo* Info)
                      { static_cast<FPlayer*>(Info->ClientData)->InputStates.push_back(Info->Status); }),
                  0u);
        const TAV_RTCAudio_AddNotifyAudioOutputStateOptions Output{1, Player.User, Room};
        ASSERT_NE(TAV_RTCAudio_AddNotifyAudioOutputState(
                      Player.Audio, &Output, &Player,
                      [](const TAV_RTCAudio_AudioOutputStateCallbackInfo* Info)
                      { static_cast<FPlayer*>(Info->ClientData)->OutputStates.push_back(Info->Status); }),
                  0u);
        const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions Unmixed{1, Player.User, Room, TAV_TRUE};
        ASSERT_NE(
            TAV_RTCAudio_AddNotifyAudioBeforeRender(Player.Audio, &Unmixed, &Player,
                                                    [](const TAV_RTCAudio_AudioBeforeRenderCallbackInfo* Info)
                                                    {
                                                        FPlayer& Self = *static_cast<FPlayer*>(Info->ClientData);
                                                        const std::lock_guard Guard(Self.Lock);
                                                        if (std::find(Self.FramedFrom.begin(), Self.FramedFrom.end(),
                                                                      Info->ParticipantId) == Self.FramedFrom.end())
                                                        {
                                                            Self.FramedFrom.push_back(Info->ParticipantId);
                                                            Self.Order.push_back("frame " + Name(Info->ParticipantId));
                                                        }
                                                        Self.UnmixedIds.push_back(Info->ParticipantId);
                                                        Self.UnmixedFrameDb.push_back(FrameDb(*Info->Buffer));
                                                        AppendLeft(Self.Unmixed, *Info->Buffer);
                                                    }),
            0u);
        if (!bMixed)
            return;
        const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions Mixed{1, Player.User, Room, TAV_FALSE};
        ASSERT_NE(TAV_RTCAudio_AddNotifyAudioBeforeRender(Player.Audio, &Mixed, &Player,
                                                          [](const TAV_RTCAudio_AudioBeforeRenderCallbackInfo* Info)
                                                          {
                                                              FPlayer& Self = *static_cast<FPlayer*>(Info->ClientData);
                                                              const std::lock_guard Guard(Self.Lock);
                                                              Self.MixedShape[0] = Info->Buffer->FramesCount;
                                                              Self.MixedShape[1] = Info->Buffer->Channels;
                                                              Self.MixedShape[2] = Info->Buffer->SampleRate;
                                                              if (Self.MixedThread.empty())
                                                                  Self.MixedThread = ThreadName();
                                                              ++Self.MixedFrames;
                                                              if (Self.MixedEdge.Next(FrameRms(*Info->Buffer),
                                                                                      OnsetThreshold))
                                                                  Self.MixedRises.push_back(SteadySeconds());
                                                              AppendLeft(Self.Mixed, *Info->Buffer);
                                                          }),
                  0u);
    }
    void Join(FPlayer& Player, bool bManualInput, bool bManualOutput)
    {
        const std::string Token = TavTest::GTokens.ByIndex[&Player == &Alice ? 0 : 1];
        ASSERT_FALSE(Token.empty());
        const std::string Url = TavTest::GTokens.BaseUrl;
        // A steady tone is what noise suppression and gain control are made to change: both off, so that the
        // level that arrives is the level that was sent.
        for (const char* Setting : {"DisableNoiseSupression", "DisableAutoGainControl"})
        {
            const TAV_RTC_SetRoomSettingOptions Off{1, Player.User, Room, Setting, "true"};
            ASSERT_EQ(TAV_RTC_SetRoomSetting(Player.Rtc, &Off), TAV_Success) << Setting;
        }
        ASSERT_EQ(JoinRoom(Player, Token, Url, 0, bManualInput, bManualOutput), TAV_Success);
    }
    // Both joined, Bob sending his 1 kHz, and each hearing the other.
    void JoinBoth()
    {
        Register(Alice, true);
        Register(Bob, false);
        QueryTokens();
        Join(Alice, false, true);
        Join(Bob, true, false);
        StartSending();
        ASSERT_TRUE(WaitFor([&] { return Heard(Alice, 1000.0) && HeardInFile(440.0); }, 60.0))
            << "alice: " << AliceLevel() << " dB, bob's file: " << FileLevel() << " dB";
        // Each arrives at the level it was sent at once the streams have settled.
        EXPECT_TRUE(SettlesAt(FileLevel, SentDb, 3.0)) << FileLevel();
        EXPECT_TRUE(SettlesAt([this] { return AliceLevel(); }, SentDb, 3.0)) << AliceLevel();
        EXPECT_TRUE(SettlesAt([this] { return AliceMixedLevel(); }, SentDb, 3.0)) << AliceMixedLevel();
    }
    // Bob's game pushes 10 ms frames of 1 kHz (or of silence) at a device's pace from a thread of its own.
    void StartSending()
    {
        bSending = true;
        Sender = std::thread(
            [this]
            {
                std::vector<int16> Frame(480);
                size_t Made = 0;
                int32 InBursts = 0;
                auto Next = std::chrono::steady_clock::now();
                while (bSending)
                {
                    bool bTone = !bSilent;
                    if (bBursts)
                    {
                        const int32 Phase = InBursts++ % BurstFrames;
                        bTone = Phase >= BurstSilentFrames;
                        if (Phase == BurstSilentFrames)
                        {
                            const std::lock_guard Guard(OnsetLock);
                            BobOnsets.push_back(SteadySeconds());
                        }
                    }
                    const double Amplitude = bTone ? SentAmplitude : 0.0;
                    for (int16& Sample : Frame)
                        Sample = int16(std::lround(Amplitude * 32767.0 *
                                                   std::sin(2.0 * M_PI * 1000.0 * double(Made++) / 48000.0)));
                    const TAV_RTCAudio_AudioBuffer Buffer{1, Frame.data(), 480, 48000, 1};
                    const TAV_RTCAudio_SendAudioOptions Options{1, Bob.User, Room, &Buffer};
                    TAV_RTCAudio_SendAudio(Bob.Audio, &Options);
                    Next += std::chrono::milliseconds(10);
                    const int32 Late = int32(
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Next)
                            .count());
                    if (Late > SenderLateMs)
                        SenderLateMs = Late;
                    std::this_thread::sleep_until(Next);
                }
            });
    }
    void StopSending()
    {
        bSending = false;
        if (Sender.joinable())
            Sender.join();
    }

    // The last 0.3 s Bob's output device played, left channel.
    static std::vector<float> FileTail()
    {
        std::vector<float> Out;
        FILE* File = fopen((Folder + "/file-output.wav").c_str(), "rb");
        if (!File)
            return Out;
        fseek(File, 0, SEEK_END);
        const long Size = ftell(File);
        const long Wanted = 14400 * 2 * 4;
        if (Size > 44 + Wanted)
        {
            std::vector<float> Stereo(size_t(Wanted / 4));
            fseek(File, 44 + ((Size - 44) / 8) * 8 - Wanted, SEEK_SET);
            Stereo.resize(fread(Stereo.data(), 4, Stereo.size(), File));
            for (size_t Index = 0; Index + 1 < Stereo.size(); Index += 2)
                Out.push_back(Stereo[Index]);
        }
        fclose(File);
        return Out;
    }
    static bool IsTone(const std::vector<float>& Samples, double Hz)
    {
        return Samples.size() >= 14400 && TavTest::ToneShare(Samples, Hz, 48000.0) > 0.8;
    }
    static std::vector<float>& UnmixedOf(FPlayer& Player) { return Player.Unmixed; }
    static std::vector<float>& MixedOf(FPlayer& Player) { return Player.Mixed; }
    bool Heard(FPlayer& Player, double Hz) { return IsTone(Player.Tail(UnmixedOf, 14400), Hz); }
    bool HeardInFile(double Hz) { return IsTone(FileTail(), Hz); }
    double AliceLevel() { return LevelDb(Alice.Tail(UnmixedOf, 14400)); }
    double AliceMixedLevel() { return LevelDb(Alice.Tail(MixedOf, 14400)); }
    static double FileLevel() { return LevelDb(FileTail()); }
    // Bytes Bob's output device has written so far.
    static long FileSize()
    {
        FILE* File = fopen((Folder + "/file-output.wav").c_str(), "rb");
        if (!File)
            return 0;
        fseek(File, 0, SEEK_END);
        const long Size = ftell(File);
        fclose(File);
        return Size;
    }
    // The UDP port of the media server's instance "a", or 0.
    static int32 MediaUdpPort()
    {
        FJsonVariant Root;
        if (!FJsonVariant::ParseWideText(TavTest::Wide(Backend().Control("GET", "/control/media/rooms", "")), Root))
            return 0;
        const FJsonVariant* Ports = Root.FindMember(u"udp_ports");
        const FJsonVariant* Port = Ports != nullptr ? Ports->FindMember(u"a") : nullptr;
        double Value = 0;
        return Port != nullptr && Port->TryGetDouble(Value) ? int32(Value) : 0;
    }
    // Mouth-to-ear of Bob's bursts that began in [From, To) as Alice's mixed frames had them, in milliseconds.
    std::vector<double> BobToAliceDelays(double From, double To = 1e300)
    {
        std::vector<double> Onsets;
        {
            const std::lock_guard Guard(OnsetLock);
            std::copy_if(BobOnsets.begin(), BobOnsets.end(), std::back_inserter(Onsets),
                         [&](double At) { return At >= From && At < To; });
        }
        const std::lock_guard Guard(Alice.Lock);
        return TavTest::OnsetDelaysMs(Onsets, Alice.MixedRises, BurstFrames * 0.01);
    }
    static bool Noted(FPlayer& Player, const std::string& Text)
    {
        const std::lock_guard Guard(Player.Lock);
        return std::find(Player.Order.begin(), Player.Order.end(), Text) != Player.Order.end();
    }
    size_t MixedFrames(FPlayer& Player)
    {
        const std::lock_guard Guard(Player.Lock);
        return Player.MixedFrames;
    }
    // Until the level is within Tolerance dB of Target, at most 20 s.
    bool SettlesAt(const std::function<double()>& Level, double Target, double Tolerance = 1.5)
    {
        return WaitFor([&] { return std::fabs(Level() - Target) < Tolerance; }, 20.0);
    }
    // Until the level is below Ceiling, at most 20 s.
    bool FallsBelow(const std::function<double()>& Level, double Ceiling)
    {
        return WaitFor([&] { return Level() < Ceiling; }, 20.0);
    }
    template <typename InfoType> static void Keep(const InfoType* Info)
    {
        static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode);
    }
    // Results the fixture keeps: a completion that comes after its wait gave up still has somewhere to go.
    std::vector<TAV_EResult>& NewResults() { return *Kept.emplace_back(std::make_unique<std::vector<TAV_EResult>>()); }
    TAV_EResult UpdateSending(FPlayer& Player, TAV_ERTCAudioStatus Status)
    {
        std::vector<TAV_EResult>& Results = NewResults();
        const TAV_RTCAudio_UpdateSendingOptions Options{1, Player.User, Room, Status};
        TAV_RTCAudio_UpdateSending(Player.Audio, &Options, &Results, &Keep<TAV_RTCAudio_UpdateSendingCallbackInfo>);
        EXPECT_TRUE(WaitFor([&] { return !Results.empty(); }));
        return Results.empty() ? TAV_TimedOut : Results[0];
    }
    TAV_EResult ParticipantVolume(FPlayer& Player, TAV_ProductUserId Participant, float Volume)
    {
        std::vector<TAV_EResult> Results;
        const TAV_RTCAudio_UpdateParticipantVolumeOptions Options{1, Player.User, Room, Participant, Volume};
        TAV_RTCAudio_UpdateParticipantVolume(Player.Audio, &Options, &Results,
                                             &Keep<TAV_RTCAudio_UpdateParticipantVolumeCallbackInfo>);
        // Inside the call.
        return Results.size() == 1 ? Results[0] : TAV_UnexpectedError;
    }
    TAV_EResult ReceivingVolume(FPlayer& Player, float Volume)
    {
        std::vector<TAV_EResult> Results;
        const TAV_RTCAudio_UpdateReceivingVolumeOptions Options{1, Player.User, Room, Volume};
        TAV_RTCAudio_UpdateReceivingVolume(Player.Audio, &Options, &Results,
                                           &Keep<TAV_RTCAudio_UpdateReceivingVolumeCallbackInfo>);
        return Results.size() == 1 ? Results[0] : TAV_UnexpectedError;
    }
    TAV_EResult UpdateReceiving(FPlayer& Player, TAV_ProductUserId Participant, bool bEnabled)
    {
        std::vector<TAV_EResult>& Results = NewResults();
        const TAV_RTCAudio_UpdateReceivingOptions Options{1, Player.User, Room, Participant, bEnabled ? 1 : 0};
        TAV_RTCAudio_UpdateReceiving(Player.Audio, &Options, &Results, &Keep<TAV_RTCAudio_UpdateReceivingCallbackInfo>);
        EXPECT_TRUE(WaitFor([&] { return !Results.empty(); }));
        EXPECT_LE(Results.size(), 1u);
        return Results.empty() ? TAV_TimedOut : Results[0];
    }
    std::vector<FUpdate> UpdatesOf(FPlayer& Player, TAV_ProductUserId About)
    {
        const std::lock_guard Guard(Player.Lock);
        std::vector<FUpdate> Out;
        for (const FUpdate& Update : Player.Updates)
        {
            if (Update.Participant == About)
                Out.push_back(Update);
        }
        return Out;
    }
    // The speaking flag of the last update Player was told about About, or -1.
    int32 IsSpeaking(FPlayer& Player, TAV_ProductUserId About)
    {
        const std::vector<FUpdate> Updates = UpdatesOf(Player, About);
        return Updates.empty() ? -1 : Updates.back().bSpeaking;
    }
    // The audio status of the last update Player was told about About, or -1.
    int32 LastStatus(FPlayer& Player, TAV_ProductUserId About)
    {
        const std::vector<FUpdate> Updates = UpdatesOf(Player, About);
        return Updates.empty() ? -1 : Updates.back().Status;
    }
    void Script(const std::string& Json) { Backend().Control("POST", "/control/media/script", Json); }
    // The player leaves the room, and the leave succeeds.
    void Leave(FPlayer& Player)
    {
        std::vector<TAV_EResult>& Results = NewResults();
        const TAV_RTC_LeaveRoomOptions Options{1, Player.User, Room};
        TAV_RTC_LeaveRoom(Player.Rtc, &Options, &Results, &Keep<TAV_RTC_LeaveRoomCallbackInfo>);
        EXPECT_TRUE(WaitFor([&] { return !Results.empty(); }));
        EXPECT_EQ(Results.empty() ? TAV_TimedOut : Results[0], TAV_Success);
        Player.Joined.clear();
    }
    // The server's hard mute of Player in the room, through its RTCAdmin interface.
    TAV_EResult HardMute(FPlayer& Player, bool bMute)
    {
        std::vector<TAV_EResult>& Results = NewResults();
        const TAV_RTCAdmin_SetParticipantHardMuteOptions Options{TAV_RTCADMIN_SETPARTICIPANTHARDMUTE_API_LATEST, Room,
                                                                 Player.User, bMute ? 1 : 0};
        TAV_RTCAdmin_SetParticipantHardMute(TavTest::GAdmin, &Options, &Results,
                                            [](const TAV_RTCAdmin_SetParticipantHardMuteCallbackInfo* Info)
                                            {
                                                if (Info->ResultCode != TAV_OperationWillRetry)
                                                    Keep(Info);
                                            });
        EXPECT_TRUE(WaitFor([&] { return !Results.empty(); }));
        return Results.empty() ? TAV_TimedOut : Results[0];
    }

    // The lines at Warning or worse since the last call, as "Category: text".
    std::vector<std::u16string> TakeWarnings()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Out;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Verbosity <= uint8(EVerbosity::Warning))
                Out.push_back(std::u16string(Line.Category.begin(), Line.Category.end()) + u": " + Line.Text);
        }
        return Out;
    }
    static size_t CountHolding(const std::vector<std::u16string>& Lines, const std::u16string& Text)
    {
        return size_t(std::count_if(Lines.begin(), Lines.end(),
                                    [&](const std::u16string& Line)
                                    { return Line.find(Text) != std::u16string::npos; }));
    }

    static std::string Folder;
    static inline std::string XAudioPath;
    static inline TAV_Windows_RTCOptions Windows{};
    static inline TAV_Platform_RTCOptions RtcOptions{};
    std::atomic<bool> bSending{false};
    std::atomic<bool> bSilent{false};
    // Bob's sender plays his tone in bursts (0.24 s of silence, then 0.16 s of tone) while set, and notes when each
    // burst's first frame went to the library.
    std::atomic<bool> bBursts{false};
    std::mutex OnsetLock;
    std::vector<double> BobOnsets;
    // How far behind its 10 ms pace Bob's sender has fallen at worst since last read.
    std::atomic<int32> SenderLateMs{0};
    // Alice's AudioBeforeSend listener's count of loud (positive) or silent (negative) frames in a row.
    std::atomic<int32> AliceMicRun{0};
    std::thread Sender;
    std::vector<std::unique_ptr<std::vector<TAV_EResult>>> Kept;
};
std::string RTCAudioTwoPlayers::Folder;

TEST_F(RTCAudioTwoPlayers, EachPlayerHearsTheOtherAndTheParticipantsEventsComeInOrder)
{
    // Alice's microphone reaches Bob's speaker, and Bob's own frames Alice's unmixed listener, at the levels they
    // were sent at (the join checks them).
    JoinBoth();
    // The unmixed frames carry Bob's id; Alice's manual output gets the mix as 10 ms stereo frames on its own thread.
    {
        const std::lock_guard Guard(Alice.Lock);
        EXPECT_TRUE(std::all_of(Alice.UnmixedIds.begin(), Alice.UnmixedIds.end(),
                                [&](TAV_ProductUserId Id) { return Id == Bob.User; }));
        EXPECT_EQ(Alice.MixedShape[0], 480u);
        EXPECT_EQ(Alice.MixedShape[1], 2u);
        EXPECT_EQ(Alice.MixedShape[2], 48000u);
        EXPECT_EQ(Alice.MixedThread, "ManualAudioReceiving Thread");
    }
    // One 0.3 s look, which a loaded machine may have damaged: the mix carries the tone soon if not at once.
    EXPECT_TRUE(WaitFor([&] { return IsTone(Alice.Tail(MixedOf, 14400), 1000.0); }));

    // Bob's arrival is told before any update of his audio and before his first frame.
    {
        const std::lock_guard Guard(Alice.Lock);
        const auto At = [&](const std::string& Text)
        { return std::find(Alice.Order.begin(), Alice.Order.end(), Text) - Alice.Order.begin(); };
        const long Joined = At("joined bob");
        ASSERT_LT(Joined, long(Alice.Order.size()));
        EXPECT_LT(Joined, At("updated bob"));
        EXPECT_LT(Joined, At("frame bob"));
    }
    // Bob's tone is speech to the media server. Its detection off, the server says twice that he stopped: one
    // update.
    ASSERT_TRUE(WaitFor([&] { return IsSpeaking(Alice, Bob.User) == 1; }));
    Script("{\"action\":\"speaking_detection\",\"enabled\":false}");
    const size_t Before = UpdatesOf(Alice, Bob.User).size();
    Script("{\"action\":\"speaking\",\"puid\":\"bob\",\"is_speaking\":0}");
    Script("{\"action\":\"speaking\",\"puid\":\"bob\",\"is_speaking\":0}");
    ASSERT_TRUE(WaitFor([&] { return UpdatesOf(Alice, Bob.User).size() > Before; }));
    WaitFor([] { return false; }, 0.5);
    const std::vector<FUpdate> Speaking = UpdatesOf(Alice, Bob.User);
    ASSERT_EQ(Speaking.size(), Before + 1);
    EXPECT_EQ(Speaking.back().bSpeaking, 0);
    EXPECT_EQ(Speaking.back().Status, TAV_RTCAS_Enabled);
}

TEST_F(RTCAudioTwoPlayers, MutesAndVolumesChangeWhatArrives)
{
    // The join checked that both arrive at the level they were sent at.
    JoinBoth();
    const double Unmixed = SentDb;
    const double Mixed = SentDb;
    const double Played = SentDb;

    // Alice stops sending: Bob hears silence and sees her status 2; sending again brings her back.
    ASSERT_EQ(UpdateSending(Alice, TAV_RTCAS_Disabled), TAV_Success);
    // Her tone is gone and nothing takes its place: the receiver's concealment of her stopped stream fades out.
    EXPECT_TRUE(FallsBelow(FileLevel, -150.0)) << FileLevel() << " dB";
    ASSERT_TRUE(WaitFor([&] { return LastStatus(Bob, Alice.User) == TAV_RTCAS_Disabled; }));
    ASSERT_EQ(UpdateSending(Alice, TAV_RTCAS_Enabled), TAV_Success);
    EXPECT_TRUE(SettlesAt(FileLevel, Played)) << FileLevel();
    EXPECT_TRUE(WaitFor([&] { return LastStatus(Bob, Alice.User) == TAV_RTCAS_Enabled; }));

    // Volumes: 25 is half (about -6 dB), 0 silence, 50 as sent. A participant's volume changes only his separate
    // frames, never the mix.
    struct FCase
    {
        const char* What;
        float Volume;
        double Offset;
    };
    for (const FCase& Case : {FCase{"half", 25.0f, -6.02}, FCase{"silent", 0.0f, 0.0}, FCase{"unity", 50.0f, 0.0}})
    {
        SCOPED_TRACE(Case.What);
        ASSERT_EQ(ParticipantVolume(Alice, Bob.User, Case.Volume), TAV_Success);
        if (Case.Volume == 0.0f)
            EXPECT_TRUE(FallsBelow([this] { return AliceLevel(); }, -150.0)) << AliceLevel();
        else
            EXPECT_TRUE(SettlesAt([this] { return AliceLevel(); }, Unmixed + Case.Offset)) << AliceLevel();
        EXPECT_TRUE(SettlesAt([this] { return AliceMixedLevel(); }, Mixed)) << AliceMixedLevel();
        ASSERT_EQ(ReceivingVolume(Bob, Case.Volume), TAV_Success);
        if (Case.Volume == 0.0f)
            EXPECT_TRUE(FallsBelow(FileLevel, -150.0)) << FileLevel();
        else
            EXPECT_TRUE(SettlesAt(FileLevel, Played + Case.Offset)) << FileLevel();
    }
    // Every participant and the room's default; one the room does not hold is not found.
    EXPECT_EQ(ParticipantVolume(Alice, nullptr, 25.0f), TAV_Success);
    EXPECT_TRUE(SettlesAt([this] { return AliceLevel(); }, Unmixed - 6.02)) << AliceLevel();
    EXPECT_EQ(ParticipantVolume(Alice, FProductUserId::FromString(u"carol").Handle, 25.0f), TAV_NotFound);
    EXPECT_EQ(ParticipantVolume(Alice, nullptr, 50.0f), TAV_Success);

    // Receiving off for Bob: his frames stop reaching Alice; on again, they come back.
    ASSERT_EQ(UpdateReceiving(Alice, Bob.User, false), TAV_Success);
    {
        const std::lock_guard Guard(Alice.Lock);
        Alice.Unmixed.clear();
    }
    WaitFor([] { return false; }, 1.0);
    EXPECT_LT(Alice.Tail(UnmixedOf, 48000).size(), 4800u);
    ASSERT_EQ(UpdateReceiving(Alice, nullptr, true), TAV_Success);
    EXPECT_TRUE(WaitFor([&] { return Heard(Alice, 1000.0); }));

    // The game server hard-mutes Bob: he sees himself at status 3, Alice hears nothing of him (not a concealed
    // echo of his last frames), and his own mute changes meanwhile are not told.
    const size_t Own = UpdatesOf(Bob, Bob.User).size();
    ASSERT_EQ(HardMute(Bob, true), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return UpdatesOf(Bob, Bob.User).size() > Own; }));
    EXPECT_EQ(LastStatus(Bob, Bob.User), TAV_RTCAS_AdminDisabled);
    EXPECT_TRUE(FallsBelow([this] { return AliceLevel(); }, -150.0)) << AliceLevel();
    const size_t Muted = UpdatesOf(Bob, Bob.User).size();
    ASSERT_EQ(UpdateSending(Bob, TAV_RTCAS_Disabled), TAV_Success);
    ASSERT_EQ(UpdateSending(Bob, TAV_RTCAS_Enabled), TAV_Success);
    WaitFor([] { return false; }, 0.5);
    EXPECT_EQ(UpdatesOf(Bob, Bob.User).size(), Muted);
    ASSERT_EQ(HardMute(Bob, false), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return UpdatesOf(Bob, Bob.User).size() > Muted; }));
    EXPECT_EQ(LastStatus(Bob, Bob.User), TAV_RTCAS_Enabled);
    EXPECT_TRUE(WaitFor([&] { return Heard(Alice, 1000.0); }));
}

TEST_F(RTCAudioTwoPlayers, DeafenedAndUndeafenedThePlayerHearsTheRoomThroughTheDeviceAgain)
{
    // The join checked that Bob's device plays Alice's 440 Hz, with only a library path where no file exists.
    JoinBoth();
    EXPECT_EQ(CountHolding(TakeWarnings(), u"XAudio2"), 0u);

    // Off for longer than the output stream's failure limit (101 failed pops), so that a pull answered as an error
    // would have stopped the device for good; then on again: room-wide, then for Alice alone.
    struct FCase
    {
        const char* What;
        TAV_ProductUserId Participant;
    };
    for (const FCase& Case : {FCase{"room", nullptr}, FCase{"participant", Alice.User}})
    {
        SCOPED_TRACE(Case.What);
        ASSERT_EQ(UpdateReceiving(Bob, Case.Participant, false), TAV_Success);
        EXPECT_TRUE(FallsBelow(FileLevel, -150.0)) << FileLevel();
        WaitFor([] { return false; }, 1.5);
        EXPECT_LT(FileLevel(), -150.0);
        ASSERT_EQ(UpdateReceiving(Bob, Case.Participant, true), TAV_Success);
        EXPECT_TRUE(WaitFor([&] { return HeardInFile(440.0); })) << FileLevel() << " dB";
        EXPECT_TRUE(SettlesAt(FileLevel, SentDb, 3.0)) << FileLevel();
    }
    // Receiving nobody was no error of the frame pull, and the output never failed; a subscription whose channel is
    // not attached yet may fail a pop or two.
    const std::vector<std::u16string> Warnings = TakeWarnings();
    EXPECT_EQ(CountHolding(Warnings, u"no incoming audio channel"), 0u);
    EXPECT_LT(CountHolding(Warnings, u"Audio Pop failed"), 10u);
    EXPECT_EQ(CountHolding(Warnings, u"InterruptRendering"), 0u);
}

TEST_F(RTCAudioTwoPlayers, ADeviceThatGoesMidCallIsToldAsAFailureAndPlaysAgainWhenItReturns)
{
    // The file layer's folder is its devices; the device layer watches it as it would an unplugged device.
    JoinBoth();
    ASSERT_FALSE(Bob.OutputStates.empty());
    EXPECT_EQ(Bob.OutputStates.back(), TAV_RTCAOS_Playing);
    TakeWarnings();
    const std::string Aside = Folder + ".gone";
    ASSERT_EQ(std::rename(Folder.c_str(), Aside.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return Bob.OutputStates.back() == TAV_RTCAOS_Failed; }))
        << "last output state " << Bob.OutputStates.back();
    WaitFor([] { return false; }, 0.5);
    // Said once, in the renderer's words, and no flood while the device is away.
    const std::vector<std::u16string> Warnings = TakeWarnings();
    EXPECT_EQ(CountHolding(Warnings, u"RTCAudio None of the available output devices matches the rules."), 1u);
    EXPECT_LE(Warnings.size(), 8u);
    // Back: the room's audio plays through it again.
    ASSERT_EQ(std::rename(Aside.c_str(), Folder.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return Bob.OutputStates.back() == TAV_RTCAOS_Playing; }))
        << "last output state " << Bob.OutputStates.back();
    EXPECT_TRUE(WaitFor([&] { return HeardInFile(440.0); })) << FileLevel() << " dB";
}

TEST_F(RTCAudioTwoPlayers, WithoutAnyDeviceTheRoomJoinsAndTellsBothSidesFailed)
{
    // Alice's microphone and Bob's microphone and speaker are devices, and there are none.
    const std::string Aside = Folder + ".gone";
    ASSERT_EQ(std::rename(Folder.c_str(), Aside.c_str()), 0);
    WaitFor([] { return false; }, 0.3);
    TakeWarnings();
    Register(Alice, true);
    Register(Bob, false);
    QueryTokens();
    Join(Alice, false, true);
    Join(Bob, false, false);
    EXPECT_TRUE(WaitFor([&] { return !Bob.OutputStates.empty() && Bob.OutputStates.back() == TAV_RTCAOS_Failed; }));
    EXPECT_TRUE(WaitFor([&] { return !Bob.InputStates.empty() && Bob.InputStates.back() == TAV_RTCAIS_Failed; }));
    WaitFor([] { return false; }, 0.5);
    const std::vector<std::u16string> Warnings = TakeWarnings();
    EXPECT_EQ(CountHolding(Warnings, u"RTCAudio None of the available output devices matches the rules."), 1u);
    EXPECT_EQ(CountHolding(Warnings, u"RTCAudio None of the available input devices matches the rules."), 2u);
    ASSERT_EQ(std::rename(Aside.c_str(), Folder.c_str()), 0);
}

// Bob, then Alice, who captures from a device, join the room, twenty times: neither of them is ever told that she has
// no audio (status 0). Each round lasts until Bob hears her and sees her audio enabled; her leave, which reaches Bob
// after every status she sent, closes it.
TEST_F(RTCAudioTwoPlayers, AParticipantWithADeviceIsNeverToldAsUnsupported)
{
    Register(Alice, true);
    Register(Bob, false);
    QueryTokens();
    StartSending();
    const auto Statuses = [&](FPlayer& Listener, size_t From)
    {
        std::vector<int32> Out;
        const std::vector<FUpdate> Updates = UpdatesOf(Listener, Alice.User);
        for (size_t Index = From; Index < Updates.size(); ++Index)
            Out.push_back(Updates[Index].Status);
        return Out;
    };
    const auto Unsupported = [](const std::vector<int32>& Seen)
    { return std::count(Seen.begin(), Seen.end(), int32(TAV_RTCAS_Unsupported)) != 0; };
    int32 Told = 0;
    constexpr int32 Joins = 20;
    for (int32 Round = 0; Round < Joins; ++Round)
    {
        SCOPED_TRACE(Round);
        const size_t AtBob = UpdatesOf(Bob, Alice.User).size();
        const size_t AtAlice = UpdatesOf(Alice, Alice.User).size();
        {
            const std::lock_guard Guard(Bob.Lock);
            Bob.Order.clear();
            Bob.Unmixed.clear();
        }
        Join(Bob, true, false);
        Join(Alice, false, true);
        ASSERT_TRUE(WaitFor(
            [&]
            {
                return UpdatesOf(Bob, Alice.User).size() > AtBob && LastStatus(Bob, Alice.User) == TAV_RTCAS_Enabled &&
                       Heard(Bob, 440.0);
            }))
            << "bob saw " << ::testing::PrintToString(Statuses(Bob, AtBob)) << ", hears alice at "
            << LevelDb(Bob.Tail(UnmixedOf, 14400)) << " dB";
        Leave(Alice);
        ASSERT_TRUE(WaitFor([&] { return Noted(Bob, "left alice"); }));
        Leave(Bob);
        const std::vector<int32> SeenByBob = Statuses(Bob, AtBob);
        const std::vector<int32> SeenByAlice = Statuses(Alice, AtAlice);
        Told += Unsupported(SeenByBob) || Unsupported(SeenByAlice);
        EXPECT_FALSE(Unsupported(SeenByBob)) << "bob saw " << ::testing::PrintToString(SeenByBob);
        EXPECT_FALSE(Unsupported(SeenByAlice)) << "alice saw " << ::testing::PrintToString(SeenByAlice);
    }
    std::printf("joins in which alice was told as unsupported: %d of %d\n", Told, Joins);
}

// Alice leaves the room while Bob stays, and joins it again, four times: each time Bob hears her again, in her own
// frames and through his device, within a few seconds of her join, and she hears him.
TEST_F(RTCAudioTwoPlayers, APlayerWhoLeavesAndJoinsAgainIsHeardAgainByOneWhoStayed)
{
    Register(Alice, true);
    Register(Bob, false);
    QueryTokens();
    StartSending();
    Join(Bob, true, false);
    Join(Alice, false, true);
    ASSERT_TRUE(WaitFor([&] { return Heard(Alice, 1000.0) && HeardInFile(440.0); }, 60.0))
        << "alice: " << AliceLevel() << " dB, bob's file: " << FileLevel() << " dB";
    const auto Seconds = [](std::chrono::steady_clock::time_point Since)
    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count(); };
    // A second of Bob's output device, stereo float at 48 kHz.
    constexpr long BytesPerSecond = 48000 * 2 * 4;
    for (int32 Round = 0; Round < 4; ++Round)
    {
        SCOPED_TRACE(Round);
        Leave(Alice);
        ASSERT_TRUE(WaitFor([&] { return Noted(Bob, "left alice"); }));
        for (FPlayer* Player : {&Alice, &Bob})
        {
            const std::lock_guard Guard(Player->Lock);
            Player->Order.clear();
            Player->Unmixed.clear();
        }
        // Bob's device stops while he is alone, and the file starts again when it plays again: what was written
        // since is counted from the smallest size seen.
        long Lowest = FileSize();
        Join(Alice, false, true);
        const auto Joined = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitFor([&] { return Noted(Bob, "joined alice"); }));
        EXPECT_TRUE(WaitFor([&] { return Heard(Bob, 440.0); }, 10.0))
            << "bob's frames of alice: " << LevelDb(Bob.Tail(UnmixedOf, 14400)) << " dB";
        std::printf("bob hears alice's frames %.2f s after her join\n", Seconds(Joined));
        EXPECT_TRUE(WaitFor(
            [&]
            {
                Lowest = std::min(Lowest, FileSize());
                return FileSize() - Lowest > BytesPerSecond * 3 / 10 && HeardInFile(440.0);
            },
            10.0))
            << "bob's device: " << FileLevel() << " dB";
        std::printf("bob's device plays her %.2f s after her join\n", Seconds(Joined));
        EXPECT_TRUE(WaitFor([&] { return Heard(Alice, 1000.0); }, 10.0))
            << "alice hears bob at " << AliceLevel() << " dB";
    }
}

// The media server tells each user of the room who speaks, from the level of the audio each sends, the talker too:
// each sees its own speaking flag and the other's follow what it sends, a tone as speaking, silence or nothing sent as
// not.
TEST_F(RTCAudioTwoPlayers, EachTalkerIsSeenSpeakingByBothWhileItSendsATone)
{
    JoinBoth();
    for (FPlayer* Talker : {&Alice, &Bob})
    {
        for (FPlayer* Listener : {&Alice, &Bob})
            EXPECT_TRUE(WaitFor([&] { return IsSpeaking(*Listener, Talker->User) == 1; }))
                << Listener->Puid << " about " << Talker->Puid << ": " << IsSpeaking(*Listener, Talker->User);
    }
    // Bob's game sends silence, then his tone again.
    bSilent = true;
    for (FPlayer* Listener : {&Alice, &Bob})
        EXPECT_TRUE(WaitFor([&] { return IsSpeaking(*Listener, Bob.User) == 0; })) << Listener->Puid;
    EXPECT_EQ(IsSpeaking(Bob, Alice.User), 1);
    bSilent = false;
    for (FPlayer* Listener : {&Alice, &Bob})
        EXPECT_TRUE(WaitFor([&] { return IsSpeaking(*Listener, Bob.User) == 1; })) << Listener->Puid;
    // Alice stops sending, then sends again.
    ASSERT_EQ(UpdateSending(Alice, TAV_RTCAS_Disabled), TAV_Success);
    for (FPlayer* Listener : {&Alice, &Bob})
        EXPECT_TRUE(WaitFor([&] { return IsSpeaking(*Listener, Alice.User) == 0; })) << Listener->Puid;
    ASSERT_EQ(UpdateSending(Alice, TAV_RTCAS_Enabled), TAV_Success);
    for (FPlayer* Listener : {&Alice, &Bob})
        EXPECT_TRUE(WaitFor([&] { return IsSpeaking(*Listener, Alice.User) == 1; })) << Listener->Puid;
    // With the detection off, a scripted status reaches the talker as well.
    Script("{\"action\":\"speaking_detection\",\"enabled\":false}");
    Script("{\"action\":\"speaking\",\"puid\":\"bob\",\"is_speaking\":0}");
    EXPECT_TRUE(WaitFor([&] { return IsSpeaking(Bob, Bob.User) == 0; }));
}

// The media server loses both players' control channels, Alice's first, so that Bob sees her leave and finds her back
// in the room when he rejoins. Each rejoins on its own, and the room's voice comes back to both after the rejoin,
// Alice's pulled mix and Bob's device, and stays. How soon is the machine's (0.35 to 0.55 s of Bob's audio; beside a
// second test command at a load of 110, 6.1 s): the waits for it are guards.
TEST_F(RTCAudioTwoPlayers, VoiceComesBackAfterBothControlChannelsAreCut)
{
    JoinBoth();
    TakeCategoryTexts("LogTAVRTC");
    const auto Cut = std::chrono::steady_clock::now();
    Script("{\"action\":\"cut\",\"puid\":\"alice\"}");
    ASSERT_TRUE(WaitFor([&] { return Noted(Bob, "left alice"); }));
    Script("{\"action\":\"cut\",\"puid\":\"bob\"}");
    size_t Rejoined = 0;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            for (const std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
                Rejoined += Line.find(u"RTCRoom Conference reconnection has been finished. Result=[ErrorCode=[0]") !=
                            std::u16string::npos;
            return Rejoined >= 2;
        }));
    const auto Seconds = [](std::chrono::steady_clock::time_point Since)
    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count(); };
    std::printf("both rejoined %.2f s after the cut\n", Seconds(Cut));
    const size_t Frames = MixedFrames(Alice);
    const long Bytes = FileSize();
    // A second of Bob's output device, stereo float at 48 kHz.
    constexpr long BytesPerSecond = 48000 * 2 * 4;
    {
        const std::lock_guard Guard(Alice.Lock);
        Alice.Mixed.clear();
    }
    ASSERT_TRUE(WaitFor([&] { return IsTone(Alice.Tail(MixedOf, 14400), 1000.0); }))
        << MixedFrames(Alice) - Frames << " mixed frames since the rejoin, " << AliceMixedLevel() << " dB";
    std::printf("alice hears bob %.2f s after the cut, %zu frames after the rejoin\n", Seconds(Cut),
                MixedFrames(Alice) - Frames);
    ASSERT_TRUE(WaitFor([&] { return FileSize() - Bytes > BytesPerSecond * 3 / 10 && HeardInFile(440.0); }))
        << (FileSize() - Bytes) / BytesPerSecond << " s played since the rejoin, " << FileLevel() << " dB";
    std::printf("bob hears alice %.2f s after the cut, %.2f s of output after the rejoin\n", Seconds(Cut),
                double(FileSize() - Bytes) / BytesPerSecond);
    ASSERT_FALSE(Bob.OutputStates.empty());
    EXPECT_EQ(Bob.OutputStates.back(), TAV_RTCAOS_Playing);

    // And stays: each further 0.3 s of the next 5 s of Alice's mix, and Bob's device after them, carry the tone.
    // Audio made and mixed in real time is damaged when a loaded machine holds its threads back: with 40 spinning
    // processes on the test's two cores, 4 of 16 windows fell to a tone share of 0.44 to 0.79 (about -15 dB), and all
    // were back at 1.00 after; beside a second test command, 9 of 16 fell to 0.33 to 0.75, seven in a row. A window
    // with no tone (share below 0.25, as lost voice leaves it) is a gap. How many a load damages is the load's; voice
    // that stays comes back whole, four windows in a row, and the windows go on until it has.
    const size_t Heard = MixedFrames(Alice);
    const long Played = FileSize();
    size_t Checked = Heard;
    int32 Gaps = 0;
    int32 Damaged = 0;
    int32 WholeInARow = 0;
    int32 MostWholeInARow = 0;
    std::string Windows;
    SenderLateMs = 0;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const size_t Now = MixedFrames(Alice);
            if (Now - Checked >= 30)
            {
                Checked = Now;
                const std::vector<float> Tail = Alice.Tail(MixedOf, 14400);
                const double Share = Tail.size() >= 14400 ? TavTest::ToneShare(Tail, 1000.0, 48000.0) : 0.0;
                Gaps += Share < 0.25;
                Damaged += Share <= 0.8;
                WholeInARow = Share > 0.8 ? WholeInARow + 1 : 0;
                MostWholeInARow = std::max(MostWholeInARow, WholeInARow);
                char Text[64];
                std::snprintf(Text, sizeof(Text), " %.2f/%.0fdB/%dms", Share, LevelDb(Tail), SenderLateMs.exchange(0));
                Windows += Text;
            }
            return Now - Heard >= 500 && MostWholeInARow >= 4;
        },
        120.0))
        << "never four whole windows in a row:" << Windows;
    std::printf("windows (tone share/level/sender's worst lateness):%s\n%d damaged\n", Windows.c_str(), Damaged);
    EXPECT_EQ(Gaps, 0);
    ASSERT_TRUE(WaitFor([&] { return FileSize() - Played > BytesPerSecond * 5; }));
    // One look is one 0.3 s window, which a loaded machine may have damaged: the tone is still there soon after.
    EXPECT_TRUE(WaitFor([&] { return HeardInFile(440.0); })) << FileLevel() << " dB";
    EXPECT_EQ(Bob.OutputStates.back(), TAV_RTCAOS_Playing);
    EXPECT_EQ(Alice.Joined, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Bob.Joined, std::vector<TAV_EResult>{TAV_Success});
}

// The game's own threads reach the room's recorder and its audio channels' transports once per frame while the game
// thread replaces them: Bob's sending thread his recorder, which each leave and join replace, and his own channel's
// transport, which his reconnection replaces; Alice's thread that pulls the mix her channel of Bob's audio, which her
// reconnection gives a new transport. The seam holds each copy of such a slot open on those two threads for 4 ms, so
// that a replacement lands inside it: a copy made a word at a time would take a freed recorder or transport. Each
// round the room's voice comes back to Alice.
std::atomic<std::thread::id> GWidenedSender;

void WidenTheGamesCopies()
{
    char Name[16] = {};
    pthread_getname_np(pthread_self(), Name, sizeof(Name));
    if (std::this_thread::get_id() == GWidenedSender.load() || std::strncmp(Name, "ManualAudioRece", 15) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

TEST_F(RTCAudioTwoPlayers, TheGamesOwnSenderAndPullOutlastLeavesJoinsAndReconnections)
{
    JoinBoth();
    GWidenedSender = Sender.get_id();
    AtomicSharedPointerInternal::GLoadPauseForTesting = &WidenTheGamesCopies;
    struct FRestore
    {
        ~FRestore() { AtomicSharedPointerInternal::GLoadPauseForTesting = nullptr; }
    } Restore;
    const auto HearsBob = [&]
    {
        {
            const std::lock_guard Guard(Alice.Lock);
            Alice.Mixed.clear();
        }
        return WaitFor([&] { return IsTone(Alice.Tail(MixedOf, 14400), 1000.0); });
    };
    for (int32 Round = 0; Round < 3; ++Round)
    {
        SCOPED_TRACE(Round);
        for (FPlayer* Player : {&Alice, &Bob})
        {
            const std::lock_guard Guard(Player->Lock);
            Player->Order.clear();
        }
        Leave(Bob);
        ASSERT_TRUE(WaitFor([&] { return Noted(Alice, "left bob"); }));
        Join(Bob, true, false);
        ASSERT_TRUE(WaitFor([&] { return Noted(Alice, "joined bob"); }));
        ASSERT_TRUE(HearsBob()) << "after bob's join, " << AliceMixedLevel() << " dB";
        TakeCategoryTexts("LogTAVRTC");
        Script("{\"action\":\"cut\",\"puid\":\"alice\"}");
        Script("{\"action\":\"cut\",\"puid\":\"bob\"}");
        size_t Rejoined = 0;
        ASSERT_TRUE(WaitFor(
            [&]
            {
                for (const std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
                    Rejoined +=
                        Line.find(u"RTCRoom Conference reconnection has been finished. Result=[ErrorCode=[0]") !=
                        std::u16string::npos;
                return Rejoined >= 2;
            }));
        ASSERT_TRUE(HearsBob()) << "after the reconnections, " << AliceMixedLevel() << " dB";
    }
}

// A fifth of what the media server sends the players is lost at random, for a minute of Alice's audio: both
// connections hold (a path stays while its consent checks are answered now and then), neither player rejoins, and
// each still hears the other afterwards.
TEST_F(RTCAudioTwoPlayers, AFifthOfTheMediaServersPacketsLostForAMinuteBreaksNoConnection)
{
    if (!TavTest::Nft("--version"))
        GTEST_SKIP() << "no nft (Debian's nftables) to drop packets with";
    JoinBoth();
    const int32 Port = MediaUdpPort();
    ASSERT_GT(Port, 0);
    ASSERT_TRUE(TavTest::NftDropTable("loss", "output",
                                      "ip saddr " + TavTest::MediaAddress() + " udp sport " + std::to_string(Port) +
                                          " numgen random mod 100 '<' 20"));
    TakeCategoryTexts("LogTAVRTC");
    size_t Failed = 0;
    size_t Rejoins = 0;
    const auto Count = [&]
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
        {
            Failed += Line.find(u"PeerConnection failed with error") != std::u16string::npos;
            Rejoins += Line.find(u"RTCRoom Conference reconnection has been started") != std::u16string::npos;
        }
    };
    const size_t Start = MixedFrames(Alice);
    const bool bLasted = WaitFor(
        [&]
        {
            Count();
            return MixedFrames(Alice) - Start >= 6000;
        },
        180.0);
    const long Dropped = TavTest::NftDeleteTable("loss");
    ASSERT_TRUE(bLasted) << MixedFrames(Alice) - Start << " mixed frames";
    Count();
    std::printf("%ld of the media server's packets dropped, %zu connection failures, %zu rejoins\n", Dropped, Failed,
                Rejoins);
    EXPECT_GT(Dropped, 500);
    EXPECT_EQ(Failed, 0u);
    EXPECT_EQ(Rejoins, 0u);
    EXPECT_TRUE(WaitFor([&] { return Heard(Alice, 1000.0) && HeardInFile(440.0); }))
        << AliceLevel() << " dB, bob's file: " << FileLevel() << " dB";
}
// Mouth-to-ear from Bob to Alice as the latency benchmarks measure it (Tests/Support/ToneOnsets.h): from Bob's game
// handing the library a burst's first frame to Alice's game receiving the first loud mixed frame. A tenth of the
// players' packets to the media server is lost on the way in while 12 bursts are sent (about 5 s); once the loss has
// ended the delay comes back to at most 20 ms above what it was before, within 30 s: nothing on the way keeps the
// backlog a loss made. The library's own jitter buffer shrinks back within seconds; the wait ends as soon as it has.
TEST_F(RTCAudioTwoPlayers, MouthToEarComesBackOnceUplinkLossEnds)
{
    if (!TavTest::Nft("--version"))
        GTEST_SKIP() << "no nft (Debian's nftables) to drop packets with";
    JoinBoth();
    const int32 Port = MediaUdpPort();
    ASSERT_GT(Port, 0);
    bBursts = true;
    const double Start = SteadySeconds();
    ASSERT_TRUE(WaitFor([&] { return BobToAliceDelays(Start).size() >= 10; }, 60.0));
    const double Before = TavTest::MedianOf(BobToAliceDelays(Start));

    ASSERT_TRUE(TavTest::NftDropTable("uplink", "input",
                                      "ip daddr " + TavTest::MediaAddress() + " udp dport " + std::to_string(Port) +
                                          " numgen random mod 100 '<' 10"));
    const double LossFrom = SteadySeconds();
    const bool bLossRan = WaitFor(
        [&]
        {
            const std::lock_guard Guard(OnsetLock);
            return std::count_if(BobOnsets.begin(), BobOnsets.end(), [&](double At) { return At >= LossFrom; }) >= 12;
        },
        60.0);
    const long Lost = TavTest::NftDeleteTable("uplink");
    const double LossEnd = SteadySeconds();
    ASSERT_TRUE(bLossRan);
    const std::vector<double> During = BobToAliceDelays(LossFrom, LossEnd);

    // The last five bursts' median.
    double After = -1;
    const bool bBack = WaitFor(
        [&]
        {
            const std::vector<double> Delays = BobToAliceDelays(LossEnd);
            if (Delays.size() < 5)
                return false;
            After = TavTest::MedianOf(std::vector<double>(Delays.end() - 5, Delays.end()));
            // A backlog kept makes it longer. Shorter is no fault: on a busy machine the delay before the loss can
            // itself carry a backlog of the load (105 ms before, 69 ms after, measured beside a second test command).
            return After - Before <= 20.0;
        },
        30.0);
    std::printf("mouth-to-ear: %.0f ms before, %.0f ms at most under loss (%ld packets lost), %.0f ms %.1f s after\n",
                Before, During.empty() ? -1.0 : *std::max_element(During.begin(), During.end()), Lost, After,
                SteadySeconds() - LossEnd);
    EXPECT_GT(Lost, 20);
    EXPECT_TRUE(bBack) << After << " ms 30 s after the loss ended, " << Before << " ms before it";
}

// Alice's microphone plays her tone for 4 s, then is silent for 8 s, over and over. She is muted during the tone and
// unmuted during the silence: nothing she captured before the mute reaches Bob or a foreign listener in the room
// (aiortc, Tests/Peers/media_server_peer.py) after the unmute, and nobody is told she speaks.
TEST_F(RTCAudioTwoPlayers, AnUnmuteSendsNothingCapturedBeforeTheMute)
{
    std::vector<int16> Microphone;
    for (int32 Second = 0; Second < 12; ++Second)
    {
        const std::vector<int16> Part = TavTest::SineSamples(440.0, Second < 4 ? SentAmplitude : 0.0, 48000);
        Microphone.insert(Microphone.end(), Part.begin(), Part.end());
    }
    TavTest::WriteWave(Folder + "/capture.wav", Microphone, 1, 48000);
    // What her microphone gives now: how many frames in a row have been loud (positive) or silent (negative).
    std::atomic<int32>& Mic = AliceMicRun;
    const TAV_RTCAudio_AddNotifyAudioBeforeSendOptions Send{1, Alice.User, Room};
    ASSERT_NE(TAV_RTCAudio_AddNotifyAudioBeforeSend(Alice.Audio, &Send, &Mic,
                                                    [](const TAV_RTCAudio_AudioBeforeSendCallbackInfo* Info)
                                                    {
                                                        std::atomic<int32>& Run =
                                                            *static_cast<std::atomic<int32>*>(Info->ClientData);
                                                        const bool bLoud = FrameDb(*Info->Buffer) > -50.0;
                                                        const int32 Was = Run.load();
                                                        Run.store(bLoud ? std::max(Was, 0) + 1 : std::min(Was, 0) - 1);
                                                    }),
              0u);
    JoinBoth();

    // Carol, an aiortc client sending silence, joins the room at the media server.
    RtcTest::FNodePeer Carol;
    ASSERT_TRUE(Carol.Start(nullptr, "/usr/bin/python3", "media_server_peer.py")) << "python3-aiortc is missing";
    const std::string CarolTicket =
        TavTest::MediaMember(Backend().Control("POST", "/control/media/ticket",
                                               std::string("{\"puid\":\"carol\",\"roomId\":\"") + Room + "\"}"),
                             u"ticket");
    Carol.Send(
        RtcTest::FJson().Set("op", "join").Set("url", MediaUrl()).Set("ticket", CarolTicket).Set("puid", "carol"));
    ASSERT_TRUE(WaitFor([&] { return Carol.CountEvents("join_res", "") > 0; }));
    Carol.Send(RtcTest::FJson().Set("op", "media").Set("tone", 0));
    ASSERT_TRUE(WaitFor(
        [&]
        {
            return Carol.CountEvents("connectionState", "",
                                     [](const rapidjson::Value& Event)
                                     { return RtcTest::Field(Event, "state") == "connected"; }) > 0;
        }));
    Carol.Send(RtcTest::FJson().Set("op", "mark"));
    // The level of each 20 ms frame of Alice's that Carol heard since her last mark.
    const auto CarolHeard = [&]
    {
        Carol.Send(RtcTest::FJson().Set("op", "levels"));
        rapidjson::Document Event;
        const auto Levels = [](const rapidjson::Value& Candidate)
        { return RtcTest::Field(Candidate, "ev") == "levels"; };
        EXPECT_TRUE(WaitFor([&] { return Carol.WaitFor(Levels, 0, &Event); }));
        std::vector<double> Out;
        if (Event.IsObject() && Event.HasMember("tracks") && Event["tracks"].HasMember("alice"))
        {
            for (const rapidjson::Value& Level : Event["tracks"]["alice"].GetArray())
                Out.push_back(Level.GetDouble());
        }
        return Out;
    };
    const auto Loud = [](const std::vector<double>& Levels, size_t From)
    {
        return size_t(std::count_if(Levels.begin() + long(std::min(From, Levels.size())), Levels.end(),
                                    [](double Level) { return Level > -50.0; }));
    };
    const auto AliceAtBob = [&]
    {
        const std::lock_guard Guard(Bob.Lock);
        std::vector<double> Out;
        for (size_t Index = 0; Index < Bob.UnmixedIds.size(); ++Index)
        {
            if (Bob.UnmixedIds[Index] == Alice.User)
                Out.push_back(Bob.UnmixedFrameDb[Index]);
        }
        return Out;
    };

    // Her last 200 ms at Bob carry her tone.
    const auto BobHearsHer = [&]
    {
        const std::vector<double> Levels = AliceAtBob();
        return Levels.size() >= 20 &&
               std::all_of(Levels.end() - 20, Levels.end(), [](double Level) { return Level > -20.0; });
    };
    ASSERT_TRUE(WaitFor([&] { return Loud(CarolHeard(), 0) >= 10; }, 60.0)) << "carol does not hear alice's tone";
    // Muted half a second to a second and a half into her tone, while Bob hears it.
    ASSERT_TRUE(WaitFor([&] { return Mic.load() >= 50 && Mic.load() < 150 && BobHearsHer(); }, 60.0));
    ASSERT_EQ(UpdateSending(Alice, TAV_RTCAS_Disabled), TAV_Success);
    ASSERT_GT(Mic.load(), 0) << "the mute came after the tone";
    ASSERT_TRUE(WaitFor([&] { return LastStatus(Bob, Alice.User) == TAV_RTCAS_Disabled; }));
    ASSERT_TRUE(WaitFor([&] { return IsSpeaking(Bob, Alice.User) == 0 && IsSpeaking(Alice, Alice.User) == 0; }));
    // Unmuted once her microphone has been silent for a second.
    ASSERT_TRUE(WaitFor([&] { return Mic.load() <= -100; }));
    const size_t AtBob = AliceAtBob().size();
    const size_t AtCarol = CarolHeard().size();
    const size_t BobUpdates = UpdatesOf(Bob, Alice.User).size();
    const size_t AliceUpdates = UpdatesOf(Alice, Alice.User).size();
    ASSERT_EQ(UpdateSending(Alice, TAV_RTCAS_Enabled), TAV_Success);
    // A second and a half of her audio through the media server to Carol, all of it while her microphone stays
    // silent.
    ASSERT_TRUE(WaitFor([&] { return CarolHeard().size() >= AtCarol + 75; }));
    ASSERT_LT(Mic.load(), 0) << "her tone came back before the look ended";
    const std::vector<double> AtBobAfter = AliceAtBob();
    const std::vector<double> AtCarolAfter = CarolHeard();
    const size_t BobLoud = Loud(AtBobAfter, AtBob);
    const size_t CarolLoud = Loud(AtCarolAfter, AtCarol);
    std::printf("after the unmute, frames above -50 dBFS: bob %zu of %zu (10 ms), carol %zu of %zu (20 ms)\n", BobLoud,
                AtBobAfter.size() - AtBob, CarolLoud, AtCarolAfter.size() - AtCarol);
    EXPECT_EQ(BobLoud, 0u);
    EXPECT_EQ(CarolLoud, 0u);
    for (FPlayer* Listener : {&Alice, &Bob})
    {
        const std::vector<FUpdate> Updates = UpdatesOf(*Listener, Alice.User);
        const size_t From = Listener == &Bob ? BobUpdates : AliceUpdates;
        EXPECT_TRUE(std::none_of(Updates.begin() + long(From), Updates.end(),
                                 [](const FUpdate& Update) { return Update.bSpeaking != 0; }))
            << Listener->Puid << " was told alice speaks";
    }
    Carol.Stop();
}
} // namespace
