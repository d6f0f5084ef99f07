/// \file Our own small voice layer: exactly the engine, mastering-voice and source-voice calls the output platform
/// makes, answering HRESULT codes. The device layer supplies the implementation.
#pragma once

#include "Core/Base/CoreTypes.h"

using HRESULT = int32;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_NOTFOUND = HRESULT(0x80070490u);
constexpr HRESULT XAUDIO2_E_INVALID_CALL = HRESULT(0x88960001u);
constexpr HRESULT XAUDIO2_E_DEVICE_INVALIDATED = HRESULT(0x88960004u);
// The sound server does not answer: the device layer connects again by itself, and its log says so once.
constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = HRESULT(0x88890010u);

inline bool Failed(HRESULT Result)
{
    return Result < 0;
}

// Format tag 3: IEEE float.
struct FVoiceWaveFormat
{
    uint16 FormatTag = 3;
    uint16 Channels = 0;
    uint32 SamplesPerSec = 0;
    uint32 AvgBytesPerSec = 0;
    uint16 BlockAlign = 0;
    uint16 BitsPerSample = 0;
};

// The data is copied when submitted.
struct FVoiceBuffer
{
    uint32 Flags = 0;
    uint32 AudioBytes = 0;
    const uint8* AudioData = nullptr;
    uint32 PlayBegin = 0;
    uint32 PlayLength = 0;
    uint32 LoopBegin = 0;
    uint32 LoopLength = 0;
    uint32 LoopCount = 0;
    void* Context = nullptr;
};

// Called on the voice-callback thread.
class IVoiceCallback
{
public:
    virtual void OnVoiceProcessingPassStart(uint32) {}
    virtual void OnVoiceProcessingPassEnd() {}
    virtual void OnStreamEnd() {}
    virtual void OnBufferStart(void*) {}
    virtual void OnBufferEnd(void* Context) = 0;
    virtual void OnLoopEnd(void*) {}
    virtual void OnVoiceError(void*, HRESULT) {}

protected:
    ~IVoiceCallback() = default;
};

constexpr uint32 VoiceNoPitch = 0x2;
constexpr int32 AudioCategoryGameEffects = 6;

class IVoiceMasteringVoice
{
public:
    virtual void DestroyVoice() = 0;

protected:
    virtual ~IVoiceMasteringVoice() = default;
};

class IVoiceSourceVoice
{
public:
    virtual HRESULT Start() = 0;
    virtual HRESULT SubmitSourceBuffer(const FVoiceBuffer& Buffer) = 0;
    virtual HRESULT FlushSourceBuffers() = 0;
    // Stops the voice and waits until no callback of it runs any more.
    virtual void DestroyVoice() = 0;

protected:
    virtual ~IVoiceSourceVoice() = default;
};

class IVoiceEngine
{
public:
    virtual HRESULT StartEngine() = 0;
    virtual void StopEngine() = 0;
    // Null or empty DeviceId: the default render device.
    virtual HRESULT CreateMasteringVoice(IVoiceMasteringVoice** OutVoice, uint32 Channels, uint32 SampleRate,
                                         uint32 Flags, const char16_t* DeviceId, int32 Category) = 0;
    // Plays on the device of the engine's mastering voice.
    virtual HRESULT CreateSourceVoice(IVoiceSourceVoice** OutVoice, const FVoiceWaveFormat& Format, uint32 Flags,
                                      float MaxFrequencyRatio, IVoiceCallback* Callback) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IVoiceEngine() = default;
};
