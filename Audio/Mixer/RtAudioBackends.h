/// \file The pieces of the device layers that run on RtAudio: the capture adapter and the voice engine whose
/// source voice plays through an RtAudio output stream (its callback thread is the voice-callback thread).
#pragma once

#include "Audio/Mixer/RtAudioAdapter.h"
#include "Audio/Mixer/VoiceLayer.h"
#include "Core/Containers/Callable.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/PlatformText.h"

#include <string>

// Maps an RtAudio device to the endpoint id the layer reports, and an endpoint id to the RtAudio output device
// (-1: the default output). CanList, when set, tells whether the library may list devices now: where it is
// false the adapter and the voices find no device instead of calling into the library.
struct FRtAudioDeviceMapping
{
    TCallable<FWideString(const RtAudio::DeviceInfo&, bool bInput)> EndpointId;
    TCallable<int32(const FWideString& EndpointId)> OutputDevice;
    TCallable<bool()> CanList;
};

inline bool CanRtAudioList(FRtAudioDeviceMapping* Mapping)
{
    return !Mapping || !Mapping->CanList || Mapping->CanList();
}

// UTF-16 text as a terminated UTF-8 string (paths and names handed to the system or libraries).
FSdkStdString Utf8Text(const FWideString& Text);

// Whether RtAudio was built with Api. Made for another API it writes to stderr and probes every API it has, so the
// layers make no RtAudio instance for such an API (nothing is found, nothing played or captured).
bool IsRtAudioApiCompiled(RtAudio::Api Api);

IRtAudioAdapter* CreateRtAudioCaptureAdapter(RtAudio::Api Api, FRtAudioDeviceMapping* Mapping);
HRESULT CreateRtAudioVoiceEngine(RtAudio::Api Api, FRtAudioDeviceMapping* Mapping, IVoiceEngine** OutEngine);
