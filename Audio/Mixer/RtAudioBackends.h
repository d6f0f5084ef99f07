/// \file The pieces of the device layers that run on RtAudio: the capture adapter and the voice engine whose
/// source voice plays through an RtAudio output stream (its callback thread is the voice-callback thread).
#pragma once

#include "Audio/Mixer/RtAudioAdapter.h"
#include "Audio/Mixer/VoiceLayer.h"
#include "Core/Containers/Callable.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/PlatformText.h"

#include <string>

// A device output that pulls its samples on a thread of its own (the voice-callback thread). Destroying it stops
// that thread and waits for it.
class IVoiceOutput
{
public:
    virtual ~IVoiceOutput() = default;
    virtual bool Start() = 0;
};
// Fills Frames interleaved frames at Out.
using FVoicePull = TCallable<void(float* Out, int32 Frames)>;

// Maps an RtAudio device to the endpoint id the layer reports, and an endpoint id to the RtAudio output device
// (-1: the default output). A layer that plays without RtAudio sets OpenOutput instead: the output on the endpoint
// (empty id: the default), null when none can be opened.
struct FRtAudioDeviceMapping
{
    TCallable<FWideString(const RtAudio::DeviceInfo&, bool bInput)> EndpointId;
    TCallable<int32(const FWideString& EndpointId)> OutputDevice;
    TCallable<IVoiceOutput*(const FWideString& EndpointId, uint32 Channels, uint32 SampleRate, FVoicePull&& Pull)>
        OpenOutput;
};

// UTF-16 text as a terminated UTF-8 string (paths and names handed to the system or libraries).
FSdkStdString Utf8Text(const FWideString& Text);

// Whether RtAudio was built with Api. Made for another API it writes to stderr and probes every API it has, so the
// layers make no RtAudio instance for such an API (nothing is found, nothing played or captured).
bool IsRtAudioApiCompiled(RtAudio::Api Api);

IRtAudioAdapter* CreateRtAudioCaptureAdapter(RtAudio::Api Api, FRtAudioDeviceMapping* Mapping);
HRESULT CreateRtAudioVoiceEngine(RtAudio::Api Api, FRtAudioDeviceMapping* Mapping, IVoiceEngine** OutEngine);
