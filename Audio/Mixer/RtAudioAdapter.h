/// \file The capture library's operations as the capture stream calls them (RtAudio 5.2's), so that a device
/// layer can put RtAudio or a scripted device behind them.
#pragma once

#include "Core/Containers/WideString.h"

#include <rtaudio/RtAudio.h>

// Errors never throw out of an adapter: each is handed to ErrorCallback (set by SetErrorCallback) with its type
// and text. The stream callback runs on the adapter's callback thread.
class IRtAudioAdapter
{
public:
    virtual ~IRtAudioAdapter() = default;
    virtual uint32 GetDeviceCount() = 0;
    // False when the devices cannot be listed at all (the sound server is gone), as opposed to there being none.
    virtual bool CanListDevices() { return true; }
    virtual RtAudio::DeviceInfo GetDeviceInfo(uint32 Device) = 0;
    // The endpoint id of the device (the id the endpoint list reports), empty when unknown.
    virtual FWideString GetDeviceId(uint32 Device) = 0;
    virtual uint32 GetDefaultInputDevice() = 0;
    virtual void OpenStream(RtAudio::StreamParameters* Output, RtAudio::StreamParameters* Input, RtAudioFormat Format,
                            uint32 SampleRate, uint32* BufferFrames, RtAudioCallback Callback, void* UserData,
                            RtAudio::StreamOptions* Options) = 0;
    virtual void StartStream() = 0;
    virtual void AbortStream() = 0;
    virtual void CloseStream() = 0;
    virtual double GetStreamTime() = 0;
    virtual bool IsStreamOpen() = 0;
    virtual bool IsStreamRunning() = 0;
    virtual uint32 GetStreamSampleRate() = 0;
    virtual void SetErrorCallback(RtAudioErrorCallback Callback) = 0;
};
