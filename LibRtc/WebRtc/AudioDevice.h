/// \file The audio device interfaces of the layer: FAudioTransport, which a connection factory registers with its
/// device module to hand over captured audio and take playout audio, and FAudioDeviceModuleInterface, which the
/// factory's owner supplies (the layer opens no sound device itself).
#pragma once

#include <cstddef>
#include <cstdint>

namespace LibRtc
{
// What a reference-counted object of the layer answers when released.
enum class ERtcRefRelease : uint8_t
{
    Deleted,
    OtherRefsRemained,
};

// Intrusive counting for objects a caller hands into the layer: the count starts at 0 and the first AddRef makes
// it 1; the last Release deletes the object.
class FRtcRefCountInterface
{
public:
    virtual void AddRef() const = 0;
    virtual ERtcRefRelease Release() const = 0;

protected:
    virtual ~FRtcRefCountInterface() = default;
};

// Holds one reference of an intrusively counted object.
template <typename T> class TRtcRefPtr
{
public:
    TRtcRefPtr() = default;
    TRtcRefPtr(T* InObject) : Object(InObject)
    {
        if (Object)
            Object->AddRef();
    }
    TRtcRefPtr(const TRtcRefPtr& Other) : TRtcRefPtr(Other.Object) {}
    TRtcRefPtr(TRtcRefPtr&& Other) noexcept : Object(Other.Object) { Other.Object = nullptr; }
    template <typename U> TRtcRefPtr(const TRtcRefPtr<U>& Other) : TRtcRefPtr(Other.get()) {}
    ~TRtcRefPtr()
    {
        if (Object)
            Object->Release();
    }
    TRtcRefPtr& operator=(TRtcRefPtr Other) noexcept
    {
        T* Old = Object;
        Object = Other.Object;
        Other.Object = Old;
        return *this;
    }
    T* get() const { return Object; }
    T* operator->() const { return Object; }
    T& operator*() const { return *Object; }
    explicit operator bool() const { return Object != nullptr; }

private:
    T* Object = nullptr;
};

// Registered with a device module by the factory. Both calls come from the device module's caller (the game's
// audio threads): captured audio goes to the sending streams, playout audio is the mix of the receiving streams.
// Samples are interleaved 16-bit; counts are per channel.
class FAudioTransport
{
public:
    virtual ~FAudioTransport() = default;
    virtual int32_t RecordedDataIsAvailable(const void* AudioSamples, size_t SamplesPerChannel, size_t BytesPerSample,
                                            size_t Channels, uint32_t SamplesPerSec, uint32_t TotalDelayMs,
                                            int32_t ClockDrift, uint32_t CurrentMicLevel, bool bKeyPressed,
                                            uint32_t& NewMicLevel) = 0;
    virtual int32_t NeedMorePlayData(size_t SamplesPerChannel, size_t BytesPerSample, size_t Channels,
                                     uint32_t SamplesPerSec, void* AudioSamples, size_t& SamplesOut,
                                     int64_t* ElapsedTimeMs, int64_t* NtpTimeMs) = 0;
};

// A sound device as the layer drives it: the factory registers its transport and initialises, starts and stops
// recording and playout as sending and receiving streams come and go. Results are 0 for success, -1 for failure.
class FAudioDeviceModuleInterface : public FRtcRefCountInterface
{
public:
    enum class EAudioLayer : int32_t
    {
        PlatformDefault = 0,
        Dummy = 7,
    };
    enum class EWindowsDeviceType : int32_t
    {
        DefaultCommunicationDevice = -1,
        DefaultDevice = -2,
    };
    static constexpr size_t DeviceNameSize = 128;
    static constexpr size_t DeviceGuidSize = 128;

    virtual int32_t ActiveAudioLayer(EAudioLayer* AudioLayer) const = 0;
    virtual int32_t RegisterAudioCallback(FAudioTransport* Transport) = 0;
    virtual int32_t Init() = 0;
    virtual int32_t Terminate() = 0;
    virtual bool Initialized() const = 0;
    virtual int16_t PlayoutDevices() = 0;
    virtual int16_t RecordingDevices() = 0;
    virtual int32_t PlayoutDeviceName(uint16_t Index, char Name[DeviceNameSize], char Guid[DeviceGuidSize]) = 0;
    virtual int32_t RecordingDeviceName(uint16_t Index, char Name[DeviceNameSize], char Guid[DeviceGuidSize]) = 0;
    virtual int32_t SetPlayoutDevice(uint16_t Index) = 0;
    virtual int32_t SetPlayoutDevice(EWindowsDeviceType Device) = 0;
    virtual int32_t SetRecordingDevice(uint16_t Index) = 0;
    virtual int32_t SetRecordingDevice(EWindowsDeviceType Device) = 0;
    virtual int32_t PlayoutIsAvailable(bool* bAvailable) = 0;
    virtual int32_t InitPlayout() = 0;
    virtual bool PlayoutIsInitialized() const = 0;
    virtual int32_t RecordingIsAvailable(bool* bAvailable) = 0;
    virtual int32_t InitRecording() = 0;
    virtual bool RecordingIsInitialized() const = 0;
    virtual int32_t StartPlayout() = 0;
    virtual int32_t StopPlayout() = 0;
    virtual bool Playing() const = 0;
    virtual int32_t StartRecording() = 0;
    virtual int32_t StopRecording() = 0;
    virtual bool Recording() const = 0;
    virtual int32_t InitSpeaker() = 0;
    virtual bool SpeakerIsInitialized() const = 0;
    virtual int32_t InitMicrophone() = 0;
    virtual bool MicrophoneIsInitialized() const = 0;
    virtual int32_t SpeakerVolumeIsAvailable(bool* bAvailable) = 0;
    virtual int32_t SetSpeakerVolume(uint32_t Volume) = 0;
    virtual int32_t SpeakerVolume(uint32_t* Volume) const = 0;
    virtual int32_t MaxSpeakerVolume(uint32_t* MaxVolume) const = 0;
    virtual int32_t MinSpeakerVolume(uint32_t* MinVolume) const = 0;
    virtual int32_t MicrophoneVolumeIsAvailable(bool* bAvailable) = 0;
    virtual int32_t SetMicrophoneVolume(uint32_t Volume) = 0;
    virtual int32_t MicrophoneVolume(uint32_t* Volume) const = 0;
    virtual int32_t MaxMicrophoneVolume(uint32_t* MaxVolume) const = 0;
    virtual int32_t MinMicrophoneVolume(uint32_t* MinVolume) const = 0;
    virtual int32_t SpeakerMuteIsAvailable(bool* bAvailable) = 0;
    virtual int32_t SetSpeakerMute(bool bEnable) = 0;
    virtual int32_t SpeakerMute(bool* bEnabled) const = 0;
    virtual int32_t MicrophoneMuteIsAvailable(bool* bAvailable) = 0;
    virtual int32_t SetMicrophoneMute(bool bEnable) = 0;
    virtual int32_t MicrophoneMute(bool* bEnabled) const = 0;
    virtual int32_t StereoPlayoutIsAvailable(bool* bAvailable) const = 0;
    virtual int32_t SetStereoPlayout(bool bEnable) = 0;
    virtual int32_t StereoPlayout(bool* bEnabled) const = 0;
    virtual int32_t StereoRecordingIsAvailable(bool* bAvailable) const = 0;
    virtual int32_t SetStereoRecording(bool bEnable) = 0;
    virtual int32_t StereoRecording(bool* bEnabled) const = 0;
    virtual int32_t PlayoutDelay(uint16_t* DelayMs) const = 0;
    virtual bool BuiltInAECIsAvailable() const = 0;
    virtual bool BuiltInAGCIsAvailable() const = 0;
    virtual bool BuiltInNSIsAvailable() const = 0;
    virtual int32_t EnableBuiltInAEC(bool bEnable) = 0;
    virtual int32_t EnableBuiltInAGC(bool bEnable) = 0;
    virtual int32_t EnableBuiltInNS(bool bEnable) = 0;
    virtual int32_t GetPlayoutUnderrunCount() const = 0;

protected:
    ~FAudioDeviceModuleInterface() override = default;
};
} // namespace LibRtc
