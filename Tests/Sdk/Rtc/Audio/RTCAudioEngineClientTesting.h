/// \file The RTCAudio client test's platform, remade with RTC options whose XAudio library path names no file, as a
/// game gives it: the audio engine's mixer platform starts and the engine has output devices and a render side for
/// platform users.
#pragma once

#include "Tests/Sdk/Rtc/Audio/RTCAudioClientTesting.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// The codes a callback was given, from any thread.
struct FLockedResults
{
    std::mutex Lock;
    std::vector<TAV_EResult> Results;

    template <typename InfoType> static void Note(const InfoType* Info)
    {
        auto* Self = static_cast<FLockedResults*>(Info->ClientData);
        const std::lock_guard Guard(Self->Lock);
        Self->Results.push_back(Info->ResultCode);
    }
};

class FRTCAudioEngineClientTest : public FRTCAudioClientTest
{
protected:
    void SetUp() override
    {
        using namespace Vell::Tarnwick;
        FRTCAudioClientTest::SetUp();
        Client.Reset();
        Made.reset();
        static TAV_Windows_RTCOptions Windows{};
        static TAV_Platform_RTCOptions RtcOptions{};
        Windows = {TAV_WINDOWS_RTCOPTIONS_API_LATEST, "/opt/xaudio/xaudio2_9redist.dll"};
        RtcOptions = {TAV_PLATFORM_RTCOPTIONS_API_LATEST, &Windows, TAV_RTCBM_KeepRoomsAlive};
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.RTCOptions = &RtcOptions;
        Made = std::make_unique<FTestPlatform>(Options);
        ASSERT_TRUE(Made->Platform);
        Client = (*Made)->GetComponent<FRTCClient>();
        ASSERT_TRUE(Client);
        Audio = TAV_RTC_GetAudioInterface(TavExports::PlatformInterface(*Made->Platform).GetRTCInterface());
        ASSERT_NE(Audio, nullptr);
        TakeCategoryTexts("LogTAVRTC");
    }

    // Ticks the platform until Done holds, at most 30 s.
    template <typename Predicate> bool TickUntil(Predicate&& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Done())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            (*Made)->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};
} // namespace TavTest
