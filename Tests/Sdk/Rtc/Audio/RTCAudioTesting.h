/// \file A room's audio side over the real conference audio channel manager: a connected conference whose own audio
/// is published and whose participant bob is subscribed, over a transport channel that records every frame the
/// manager hands it (the push tap) and answers pops with a scripted tone; the stand-in room channel on top, and the
/// RTC async runtime on the conference client's threads; the audio engine started through the RTCAudio client's
/// engine module.
#pragma once

#include "../../../LibRtc/Core/ConferenceScenario.h"
#include "../Async/RTCAsyncTesting.h"
#include "Sdk/Rtc/Audio/RTCAudio.h"
#include "Sdk/Rtc/Audio/RTCZiderodModule.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Tests/Support/WaveFile.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace TavTest
{
// The transport's side of the room's audio: pushed frames kept as they came, pops filled with a tone.
class FTapAudioChannel final : public LibRtc::FRtcpAudioChannelBase
{
public:
    bool PushFrame(const LibRtc::FAudioFrame& Frame) override
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        if (FailPushes > 0)
        {
            --FailPushes;
            return false;
        }
        ++Accepted;
        if (!bKeep)
            return true;
        Pushed.emplace_back(Frame.Samples, Frame.Samples + Frame.Count);
        Rates.push_back(Frame.SampleRate);
        ChannelCounts.push_back(Frame.Channels);
        return true;
    }
    TOptionalValue<int32> PopFrame(LibRtc::FSampleView Buffer, LibRtc::FAudioFormat Format) override
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        ++Pops;
        if (bFailPops)
            return {};
        const int32 Channels = Format.Channels > 0 ? Format.Channels : 1;
        const int32 Frames = int32(double(Buffer.Capacity / Channels) * PopShare);
        for (int32 Frame = 0; Frame < Frames; ++Frame)
        {
            const int16 Value = int16(std::lround(PopAmplitude * 32767.0 * std::sin(PopPhase)));
            PopPhase += 2.0 * M_PI * PopFrequency / double(Format.SampleRate);
            for (int32 Channel = 0; Channel < Channels; ++Channel)
                Buffer.Samples[Frame * Channels + Channel] = Value;
        }
        return Frames;
    }

    size_t PushedCount()
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        return Pushed.size();
    }
    std::vector<std::vector<int16>> TakePushed()
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        Rates.clear();
        ChannelCounts.clear();
        return std::move(Pushed);
    }

    std::mutex Lock;
    std::vector<std::vector<int16>> Pushed;
    std::vector<int32> Rates;
    std::vector<int32> ChannelCounts;
    int32 FailPushes = 0;
    // Off: pushes are only counted (no allocation on the audio thread).
    bool bKeep = true;
    int32 Accepted = 0;
    // Read and set by the tests while the render thread pops.
    std::atomic<int32> Pops{0};
    std::atomic<bool> bFailPops{false};
    double PopShare = 1.0;
    double PopFrequency = 1000.0;
    double PopAmplitude = 0.5;
    double PopPhase = 0.0;
};

// The platform's RTC options as the audio engine is started with them: an absolute library path where no file
// exists, which the built-in output layer takes as its library.
inline FPlatformRTCOptions EngineOptions()
{
    FPlatformRTCOptions Options;
    Options.XAudio29DllPath = FWideString(u"/opt/xaudio/xaudio2_9redist.dll");
    return Options;
}

class FRTCAudioTest : public FRTCAsyncTest
{
protected:
    static LibRtc::FSessionOptions OnlineSession()
    {
        LibRtc::FSessionOptions Options;
        Options.NetworkStatus = uint32(LibRtc::ENetworkStatus::Online);
        Options.ApplicationStatus = uint32(LibRtc::EApplicationStatus::Foreground);
        return Options;
    }
    void SetUp() override
    {
        FRTCAsyncTest::SetUp();
        S.ConnectionService->MakeAudioTransport = [this]
        {
            Transports.push_back(MakeShared<FTapAudioChannel>());
            return TSharedPointer<LibRtc::FRtcpAudioChannelBase>(Transports.back());
        };
        Conference = S.Connected();
        S.Joined(Conference, u"bob");
        std::vector<int32> Results;
        S.AudioPublisher->OpenOwnChannel(S.Keep(Results), Conference->Context, false);
        S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), Conference->Context, FWideString(u"bob"));
        S.Tick();
        ASSERT_EQ(Results, (std::vector<int32>{0, 0}));
        ASSERT_EQ(Transports.size(), 2u);
        // The room's side: the scenario's conference under a session the platform knows.
        ASSERT_EQ(LibRtc::GetPlatform()->InitSession(Conference->Context.SessionId, OnlineSession()), 0);
        Room = MakeShared<Vell::Tarnwick::FRTCRoomState>();
        Room->ConferenceKey = Conference->Context;
        Room->LogContext = FWideString(u"LocalProductUserId=[me] RoomName=[room]");
        Room->LocalParticipant = MakeShared<Vell::Tarnwick::FRTCParticipant>();
        Room->bConnected = true;
        Channel = MakeShared<Vell::Tarnwick::FRTCAudio>(Platform, true);
        Channel->SetConferenceForTesting({S.Audio, S.AudioPublisher, S.AudioPublisher});
        Channel->SetRoomState(Room);
    }
    void TearDown() override
    {
        if (Channel)
        {
            Channel->Close();
            Settle();
        }
        Channel.Reset();
        Room.Reset();
        if (Conference)
            LibRtc::GetPlatform()->ShutdownSession(Conference->Context.SessionId);
        StopEngine();
        Settle();
        Conference.Reset();
        FRTCAsyncTest::TearDown();
    }

    FTapAudioChannel& Own() { return *Transports[0]; }
    FTapAudioChannel& Mixed() { return *Transports[1]; }

    // The module's start runs on the signalling thread, which thereby becomes the engine's thread. A listener the
    // test set beforehand is the module's.
    void StartEngine()
    {
        if (!Listener)
            Listener = MakeShared<Vell::Tarnwick::RTCAudioClientPrivate::FAudioDeviceChangedObserver>();
        Module = MakeShared<Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule>(Platform, EngineOptions(), Listener);
        Module->InitializeAudioResources();
        ASSERT_TRUE(TickUntil([this] { return !Module->IsInitializeRequested(); }));
        bEngine = Module->HoldsEngine();
        ASSERT_TRUE(bEngine);
    }
    void StopEngine()
    {
        if (Module)
        {
            Module->ClearAudioResources();
            EXPECT_TRUE(TickUntil([this] { return !Module->IsClearRequested(); }));
            EXPECT_FALSE(Module->HoldsEngine());
        }
        Module.Reset();
        Listener.Reset();
        bEngine = false;
    }
    // Lets queued signalling work and game-thread tasks run.
    void Settle()
    {
        for (int32 Round = 0; Round < 3; ++Round)
        {
            Drain(LibRtc::EThreadContext::Signaling);
            Dispatcher->Tick();
        }
    }
    // Ticks until Done holds, at most 20 s.
    template <typename DoneType> bool TickUntil(DoneType&& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            Drain(LibRtc::EThreadContext::Signaling);
            Dispatcher->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Input states told to the room, accumulated across calls.
    bool WaitInputState(Vell::Tarnwick::ERecorderState State)
    {
        return TickUntil(
            [&]
            {
                const TArray<Vell::Tarnwick::ERecorderState> Taken = Channel->TakeInputStates();
                for (int32 Index = 0; Index < Taken.Num(); ++Index)
                    InputStates.push_back(Taken[Index]);
                return !InputStates.empty() && InputStates.back() == State;
            });
    }
    bool WaitOutputState(Vell::Tarnwick::ERendererState State)
    {
        return TickUntil(
            [&]
            {
                const TArray<Vell::Tarnwick::ERendererState> Taken = Channel->TakeOutputStates();
                for (int32 Index = 0; Index < Taken.Num(); ++Index)
                    OutputStates.push_back(Taken[Index]);
                return !OutputStates.empty() && OutputStates.back() == State;
            });
    }
    // A device recorder with its device populated, then started.
    void StartRecording()
    {
        Channel->SetRecorderMode(Vell::Tarnwick::ERTCAudioDeviceMode::Device);
        auto& Recorder = static_cast<Vell::Tarnwick::FZiderodAudioRecorder&>(*Channel->GetRecorder());
        Recorder.PopulateDeviceInfo().Get();
        Recorder.UpdateTransferring(Vell::Tarnwick::ETransferringUpdate::Restart);
        ASSERT_TRUE(WaitInputState(Vell::Tarnwick::ERecorderState::Recording));
    }
    void StartRendering()
    {
        Channel->SetRendererMode(Vell::Tarnwick::ERTCAudioDeviceMode::Device);
        auto& Renderer = static_cast<Vell::Tarnwick::FZiderodAudioRenderer&>(*Channel->GetRenderer());
        Renderer.PopulateDeviceInfo().Get();
        Renderer.UpdateTransferring(Vell::Tarnwick::ETransferringUpdate::Restart);
        ASSERT_TRUE(WaitOutputState(Vell::Tarnwick::ERendererState::Rendering));
    }
    // Pushed frames, once at least Count have arrived.
    std::vector<std::vector<int16>> PushedFrames(size_t Count)
    {
        EXPECT_TRUE(TickUntil([&] { return Own().PushedCount() >= Count; })) << Own().PushedCount();
        return Own().TakePushed();
    }
    // RTC lines seen so far that contain Part.
    size_t CountLines(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
            Seen.push_back(std::move(Line));
        return size_t(std::count_if(Seen.begin(), Seen.end(),
                                    [&](const std::u16string& Line)
                                    { return Line.find(Part) != std::u16string::npos; }));
    }
    void ForgetLines()
    {
        TakeCategoryTexts("LogTAVRTC");
        Seen.clear();
    }
    // The file layer's output: interleaved 32-bit floats behind the 44-byte header.
    static std::vector<float> ReadOutputFloats(const std::string& Path)
    {
        std::vector<float> Out;
        FILE* File = fopen(Path.c_str(), "rb");
        if (!File)
            return Out;
        fseek(File, 0, SEEK_END);
        const long Size = ftell(File);
        if (Size > 44)
        {
            Out.resize(size_t(Size - 44) / 4);
            fseek(File, 44, SEEK_SET);
            Out.resize(fread(Out.data(), 4, Out.size(), File));
        }
        fclose(File);
        return Out;
    }

    FConferenceScenario S;
    std::vector<TSharedPointer<FTapAudioChannel>> Transports;
    TSharedPointer<LibRtc::FConference> Conference;
    TSharedPointer<Vell::Tarnwick::FRTCRoomState> Room;
    TSharedPointer<Vell::Tarnwick::FRTCAudio> Channel;
    std::vector<std::u16string> Seen;
    std::vector<Vell::Tarnwick::ERecorderState> InputStates;
    std::vector<Vell::Tarnwick::ERendererState> OutputStates;
    TSharedPointer<Vell::Tarnwick::RTCAudioClientPrivate::FAudioDeviceChangedObserver> Listener;
    TSharedPointer<Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule> Module;
    bool bEngine = false;
};

// 16-bit PCM WAV of interleaved samples.
inline void WriteWave(const std::string& Path, const std::vector<int16>& Samples, int32 Channels, int32 Rate)
{
    ASSERT_TRUE(WriteWaveFile(Path, Samples, Channels, Rate)) << Path;
}

// One second of a mono sine at Rate, a whole number of cycles so that the looped file has no seam.
inline std::vector<int16> SineSamples(double Frequency, double Amplitude, int32 Rate)
{
    std::vector<int16> Out(static_cast<size_t>(Rate));
    for (size_t Index = 0; Index < Out.size(); ++Index)
        Out[Index] = int16(std::lround(Amplitude * 32767.0 * std::sin(2.0 * M_PI * Frequency * double(Index) / Rate)));
    return Out;
}

inline std::vector<float> ToFloats(const std::vector<std::vector<int16>>& Frames, size_t Skip = 0)
{
    std::vector<float> Out;
    for (size_t Index = Skip; Index < Frames.size(); ++Index)
    {
        for (const int16 Sample : Frames[Index])
            Out.push_back(float(Sample) / 32767.0f);
    }
    return Out;
}
} // namespace TavTest
