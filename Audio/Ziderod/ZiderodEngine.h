/// \file The audio engine's process-wide state: the guards every engine export shares, the engine's own mixer
/// platform and capture device manager, the input-device list, and the "Ziderod" module that finds the mixer module.
#pragma once

#include "Audio/Capture/AudioCaptureStream.h"
#include "Audio/Mixer/AudioMixerPlatform.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/HandleTable.h"
#include "Core/Containers/WideString.h"

#include "tav_result.h"

#include <atomic>
#include <initializer_list>
#include <mutex>

struct FZiderodInputDevice
{
    TAV_BITWISE_RELOCATABLE;
    uint32 NameCrc = 0;
    int32 NumChannels = 0;
    float SampleRate = 0.0f;
    int32 bDefaultDevice = 0;
    char DeviceName[256] = {};
    char DeviceId[256] = {};
};

struct FZiderodEngine
{
    std::atomic<int32> bInitialized{0};
    uint32 InitThreadId = 0;
    FCaptureStreamHolder* CaptureDeviceManager = nullptr;
    uint64 CaptureNotifyHandle = 0;
    AudioMixerPlatformInterface* MixerPlatform = nullptr;
    uint64 RenderNotifyHandle = 0;
    uint8 bCommunicationsMode = 0;
    std::atomic<int32> bInputDevicesStale{1};
    TArray<FZiderodInputDevice> InputDevices;
    // The last rebuild could not enumerate (no capture library): queries say so until the next one. Under DeviceLock.
    bool bInputDevicesFailed = false;
    std::recursive_mutex DeviceLock;
    FWideString XAudio29DllPath;
    std::atomic<FAudioMixerModule*> MixerModule{nullptr};
};

// Made on first use and kept for the process (given back when the library is unloaded).
FZiderodEngine& GetZiderodEngine();

enum class EZiderodGuard
{
    Passed,
    NotInitialized,
    WrongThread,
};
// The initialised flag first, then the calling thread against the initialising one.
EZiderodGuard CheckZiderodGuard();
// TAV_InvalidState, TAV_UnexpectedError or TAV_Success for the guard's answer.
TAV_EResult ZiderodGuardResult(EZiderodGuard Guard);
// The guard's refusal, else TAV_InvalidParameters when one of Required is null, else TAV_Success.
TAV_EResult CheckZiderodCall(std::initializer_list<const void*> Required);

// A stream's game handle is a slot of the live-handle table of its class, so a destroyed, foreign or garbage handle
// finds no stream and is answered as a null one. Null (nothing registered) for a null stream or a full table.
template <typename HandleType, typename StreamType> HandleType NewStreamHandle(StreamType* Stream)
{
    return Stream ? HandleFromValue<HandleType>(GHandleTableOf<StreamType>.Add(Stream, nullptr)) : nullptr;
}
// The stream behind a live handle of its class, else null.
template <typename StreamType, typename HandleType> StreamType* LiveStream(HandleType Handle)
{
    return FindLiveHandle<StreamType>(Handle);
}
// Ends the handle: the stream is the caller's to destroy.
template <typename StreamType, typename HandleType> void EndStreamHandle(HandleType Handle)
{
    GHandleTableOf<StreamType>.Remove(HandleValue(Handle));
}

// The mixer module, loading the "Ziderod" module first when it is not loaded; null when none could be had.
FAudioMixerModule* GetZiderodMixerModule();
// A platform made by the mixer module with the engine's library path, library mode and usage scenario; not yet
// initialised. Null when no platform could be made.
AudioMixerPlatformInterface* CreateZiderodMixerPlatform();
// The engine's own platform and capture device manager, made when absent (the platform may stay null).
AudioMixerPlatformInterface* EnsureZiderodPlatform();
FCaptureStreamHolder* EnsureZiderodCaptureManager();

// UTF-8 of Text in 256 bytes: cut after 256 bytes (no terminator then), the rest zero.
void CopyDeviceText(char (&Out)[256], const FWideString& Text);
