/// \file A conference participant that is a process of its own: the file layer's mono capture file, the engine's
/// 10 ms capture and render streams, the platform up with a session, the game thread's tick, and the
/// modules unloaded at the end. Shared by the two-process conference test and the conference benchmark. Header-only.
#pragma once

#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Tests/Support/WaveFile.h"

#include "tav_audio.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// A mono capture stream and a stereo render stream of 10 ms buffers at Rate on the default devices.
inline TAV_Audio_InputStreamOptions CaptureStreamOptions(void* ClientData, TAV_Audio_OnInputBufferCallback Callback,
                                                         int32 Rate)
{
    TAV_Audio_InputStreamOptions Input{};
    Input.ApiVersion = 3;
    Input.ClientData = ClientData;
    Input.AudioCallback = Callback;
    Input.FramesPerBuffer = Rate / 100;
    Input.NumChannels = 1;
    Input.DeviceIndex = -1;
    Input.MaxSampleRate = float(Rate);
    return Input;
}
inline TAV_Audio_OutputStreamOptions RenderStreamOptions(void* ClientData, TAV_Audio_OnRenderBufferCallback Callback,
                                                         int32 Rate)
{
    TAV_Audio_OutputStreamOptions Output{};
    Output.ApiVersion = 1;
    Output.ClientData = ClientData;
    Output.RenderCallback = Callback;
    Output.FramesPerBuffer = Rate / 100;
    Output.SampleRate = float(Rate);
    Output.NumChannels = 2;
    Output.DeviceIndex = -1;
    return Output;
}

// The platform up (its media on the test's own address), and Session in the foreground and online; false on a
// failure.
inline bool StartConferencePlatform(LibRtc::FPlatform& Platform, uint64 Session)
{
    if (Platform.Init() != 0)
        return false;
    return Platform.InitSession(Session,
                                {uint32(LibRtc::EApplicationStatus::Foreground), uint32(LibRtc::ENetworkStatus::Online),
                                 uint32(LibRtc::EBackgroundMode::LeaveRooms)}) == 0;
}

// The game thread's tick, the engine's ticker and the platform's session, until Done or Seconds pass.
inline bool TickConferenceUntil(LibRtc::FPlatform& Platform, uint64 Session, const std::function<bool()>& Done,
                                double Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    for (;;)
    {
        FDelegateTicker::GetCoreTicker()->Tick(0.005f);
        Platform.Tick(Session);
        if (Done())
            return true;
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The network modules the participant loaded, in the order they go.
inline void UnloadConferenceModules()
{
    for (const char16_t* Name : {u"WebSockets", u"HTTP", u"SSL"})
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(Name), false);
}

// The value of a string member in a JSON text of the backend's (no escapes in it).
inline std::string BackendMember(const std::string& Json, const std::string& Name)
{
    const size_t Key = Json.find("\"" + Name + "\"");
    const size_t Open = Key == std::string::npos ? Key : Json.find('"', Json.find(':', Key) + 1);
    const size_t Close = Open == std::string::npos ? Open : Json.find('"', Open + 1);
    return Close == std::string::npos ? std::string() : Json.substr(Open + 1, Close - Open - 1);
}
} // namespace TavTest
