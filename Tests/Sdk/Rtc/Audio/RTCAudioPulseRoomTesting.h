/// \file Two players in a room at the local backend's media server, through the exported RTC and RTCAudio calls,
/// with the audio engine on a PulseAudio server of the test's own: what each game heard (the mixed frames it was
/// about to play) and was told (input and output states, device changes), the join with noise suppression and gain
/// control off, the device settings, whether one player hears a tone, and the log kept with its levels. Included by
/// one source per process.
#pragma once

#include "Support/RTCTwoPlayerFixture.h"
#include "Support/TestText.h"
#include "tav_rtc.h"
#include "tav_rtcaudio.h"

#include "Tests/Audio/Mixer/PulseTestServer.h"
#include "Tests/Audio/Mixer/ToneTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace TavTest
{
struct FPulseRoomPlayer : FRTCRoomPlayer
{
    TAV_HRTCAudio Audio = nullptr;
    std::mutex Lock;
    // Left-channel RMS of each mixed frame the player is about to hear.
    std::vector<double> FrameLevels;
    // The left channel of those frames, and their rate.
    std::vector<float> Heard;
    std::atomic<uint32> HeardRate{0};
    // When each captured frame was about to be sent.
    std::vector<std::chrono::steady_clock::time_point> SendTimes;
    // What the game was told on the game thread: its input and output states, and device changes.
    std::vector<int32> InputStates;
    std::vector<int32> OutputStates;
    int32 DeviceChanges = 0;
};

class FRTCAudioPulseRoomTest : public FRTCTwoPlayerTest<FPulseRoomPlayer>
{
protected:
    void SetUp() override
    {
        bLeaveAtTearDown = true;
        TickPause = std::chrono::milliseconds(5);
        FRTCTwoPlayerTest::SetUp();
        for (FPulseRoomPlayer* Player : {&Alice, &Bob})
        {
            if (Player->Rtc)
                Player->Audio = TAV_RTC_GetAudioInterface(Player->Rtc);
        }
    }

    void TearDown() override
    {
        // The lines taken already are not the base's to show: a failure shows them here.
        if (HasFailure())
        {
            for (size_t Index = Lines.size() > 200 ? Lines.size() - 200 : 0; Index < Lines.size(); ++Index)
                std::printf("log %s: %s\n", Lines[Index].Category.c_str(),
                            Narrow(FWideString(Lines[Index].Text.c_str())).c_str());
        }
        FRTCTwoPlayerTest::TearDown();
    }

    void SetInput(FPulseRoomPlayer& Player, const char* Device)
    {
        std::vector<TAV_EResult> Results;
        const TAV_RTCAudio_SetInputDeviceSettingsOptions Options{1, Player.User, Device, TAV_FALSE};
        TAV_RTCAudio_SetInputDeviceSettings(
            Player.Audio, &Options, &Results,
            [](const TAV_RTCAudio_SetInputDeviceSettingsCallbackInfo* Info)
            { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); });
        ASSERT_TRUE(WaitFor([&] { return !Results.empty(); }));
        ASSERT_EQ(Results[0], TAV_Success);
    }
    TAV_EResult SetOutput(FPulseRoomPlayer& Player, const char* Device)
    {
        std::vector<TAV_EResult> Results;
        const TAV_RTCAudio_SetOutputDeviceSettingsOptions Options{1, Player.User, Device};
        TAV_RTCAudio_SetOutputDeviceSettings(
            Player.Audio, &Options, &Results,
            [](const TAV_RTCAudio_SetOutputDeviceSettingsCallbackInfo* Info)
            { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); });
        return WaitFor([&] { return !Results.empty(); }) ? Results[0] : TAV_TimedOut;
    }
    // The player's game keeps the room's input and output states and counts device changes.
    void Watch(FPulseRoomPlayer& Player)
    {
        const TAV_RTCAudio_AddNotifyAudioInputStateOptions Input{1, Player.User, RoomName};
        ASSERT_NE(TAV_RTCAudio_AddNotifyAudioInputState(
                      Player.Audio, &Input, &Player,
                      [](const TAV_RTCAudio_AudioInputStateCallbackInfo* Info)
                      { static_cast<FPulseRoomPlayer*>(Info->ClientData)->InputStates.push_back(Info->Status); }),
                  0u);
        const TAV_RTCAudio_AddNotifyAudioOutputStateOptions Output{1, Player.User, RoomName};
        ASSERT_NE(TAV_RTCAudio_AddNotifyAudioOutputState(
                      Player.Audio, &Output, &Player,
                      [](const TAV_RTCAudio_AudioOutputStateCallbackInfo* Info)
                      { static_cast<FPulseRoomPlayer*>(Info->ClientData)->OutputStates.push_back(Info->Status); }),
                  0u);
        const TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions Devices{1};
        ASSERT_NE(TAV_RTCAudio_AddNotifyAudioDevicesChanged(
                      Player.Audio, &Devices, &Player,
                      [](const TAV_RTCAudio_AudioDevicesChangedCallbackInfo* Info)
                      { ++static_cast<FPulseRoomPlayer*>(Info->ClientData)->DeviceChanges; }),
                  0u);
    }
    void Join(FPulseRoomPlayer& Player, bool bManualInput, bool bManualOutput)
    {
        const std::string Token = Ticket(Player);
        ASSERT_FALSE(Token.empty());
        const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions Mixed{1, Player.User, RoomName, TAV_FALSE};
        ASSERT_NE(TAV_RTCAudio_AddNotifyAudioBeforeRender(
                      Player.Audio, &Mixed, &Player,
                      [](const TAV_RTCAudio_AudioBeforeRenderCallbackInfo* Info)
                      {
                          FPulseRoomPlayer& Self = *static_cast<FPulseRoomPlayer*>(Info->ClientData);
                          const std::lock_guard Guard(Self.Lock);
                          double Sum = 0;
                          for (uint32 Index = 0; Index < Info->Buffer->FramesCount; ++Index)
                          {
                              const double Value = Info->Buffer->Frames[Index * Info->Buffer->Channels] / 32768.0;
                              Sum += Value * Value;
                              Self.Heard.push_back(float(Value));
                          }
                          Self.HeardRate = Info->Buffer->SampleRate;
                          Self.FrameLevels.push_back(
                              Info->Buffer->FramesCount ? std::sqrt(Sum / Info->Buffer->FramesCount) : 0.0);
                      }),
                  0u);
        for (const char* Setting : {"DisableNoiseSupression", "DisableAutoGainControl"})
        {
            const TAV_RTC_SetRoomSettingOptions Off{1, Player.User, RoomName, Setting, "true"};
            ASSERT_EQ(TAV_RTC_SetRoomSetting(Player.Rtc, &Off), TAV_Success) << Setting;
        }
        ASSERT_EQ(JoinRoom(Player, Token, MediaUrl(), 0, bManualInput, bManualOutput), TAV_Success);
    }

    // Samples the player has been about to hear.
    static size_t Played(FPulseRoomPlayer& Listener)
    {
        const std::lock_guard Guard(Listener.Lock);
        return Listener.Heard.size();
    }
    // Whether the last 100 ms the player heard, after sample From, hold a tone of Hz.
    static bool HearsTone(FPulseRoomPlayer& Listener, size_t From, double Hz)
    {
        const std::lock_guard Guard(Listener.Lock);
        const size_t Window = Listener.HeardRate / 10;
        if (Window == 0 || Listener.Heard.size() < From + Window)
            return false;
        const auto Last = Listener.Heard.end() - long(Window);
        return ToneShare(std::vector<float>(Last, Listener.Heard.end()), Hz, double(Listener.HeardRate)) > 0.5;
    }
    // Whether the player hears a tone of Hz within 5 s from now (a server has just started); the seconds it took are
    // the test's property Property.
    bool HearsToneWithinFiveSeconds(FPulseRoomPlayer& Listener, double Hz, const char* Property)
    {
        const auto Answered = std::chrono::steady_clock::now();
        const size_t Back = Played(Listener);
        const bool bHeard = WaitFor([&] { return HearsTone(Listener, Back, Hz); }, 5.0);
        RecordProperty(
            Property,
            std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - Answered).count()));
        return bHeard;
    }

    // Every line logged so far, kept across calls.
    const std::vector<FCapturedLogLine>& LogLines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        for (FCapturedLogLine& Line : Device.TakeLines())
            Lines.push_back(std::move(Line));
        return Lines;
    }
    // Of the lines from index From on: those of the audio engine and the rooms at Error (as a message's text), and
    // how many contain Text.
    std::string AudioErrorsFrom(size_t From)
    {
        std::string Out;
        const std::vector<FCapturedLogLine>& All = LogLines();
        for (size_t Index = From; Index < All.size(); ++Index)
        {
            const FCapturedLogLine& Line = All[Index];
            if (Line.Verbosity <= uint8(EVerbosity::Error) &&
                (Line.Category == "LogAudioMixer" || Line.Category == "LogAudioCaptureCore" ||
                 Line.Category == "LogTAVRTC"))
                Out += Line.Category + ": " + Narrow(FWideString(Line.Text.c_str())) + "\n";
        }
        return Out;
    }
    size_t LinesWith(const std::u16string& Text, size_t From = 0)
    {
        const std::vector<FCapturedLogLine>& All = LogLines();
        return size_t(std::count_if(All.begin() + long(std::min(From, All.size())), All.end(),
                                    [&](const FCapturedLogLine& Line)
                                    { return Line.Text.find(Text) != std::u16string::npos; }));
    }

    std::vector<FCapturedLogLine> Lines;
};
} // namespace TavTest
