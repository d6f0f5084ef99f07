/// \file The output side's shared records: speaker positions, sample formats, stream states, device and stream
/// descriptions, the mixer source, and the base of every object that hears about audio endpoint changes.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/WideString.h"

enum class EMixerChannel : int32
{
    FrontLeft = 0,
    FrontRight,
    FrontCenter,
    LowFrequency,
    BackLeft,
    BackRight,
    FrontLeftOfCenter,
    FrontRightOfCenter,
    BackCenter,
    SideLeft,
    SideRight,
    TopCenter,
    TopFrontLeft,
    TopFrontCenter,
    TopFrontRight,
    TopBackLeft,
    TopBackCenter,
    TopBackRight,
    Unknown,
};

// "UNSUPPORTED" outside the table.
const char16_t* GetChannelName(EMixerChannel Channel);

enum class EMixerSampleFormat : int32
{
    Unspecified = 0,
    Float = 1,
    Int16 = 2,
};

// 4, 2, else 0.
int32 GetBytesPerSample(EMixerSampleFormat Format);

enum class EMixerStreamState : int32
{
    Closed = 0,
    Open = 1,
    Stopped = 2,
    Stopping = 3,
    Running = 4,
};

struct FMixerDeviceInfo
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name{u"Unknown"};
    FWideString DeviceId{u"Unknown"};
    int32 NumChannels = 0;
    int32 SampleRate = 0;
    EMixerSampleFormat Format = EMixerSampleFormat::Unspecified;
    TArray<EMixerChannel> OutputChannels;
    bool bIsSystemDefault = false;

    void Reset();
};

class IMixerSource
{
public:
    virtual ~IMixerSource() = default;
    // Buffer already holds frames x channels zeros.
    virtual void RenderNextBlock(TArray<float>& Buffer) = 0;
    virtual void OnStreamShutdown() = 0;
};

struct FMixerOpenParams
{
    int32 OutputDeviceIndex = -1;
    uint32 NumFrames = 1024;
    int32 NumBuffers = 1;
    IMixerSource* MixerSource = nullptr;
    uint32 SampleRate = 44100;
    bool bReturnToOpenedDevice = false;
    float Reserved = 0.0f;
    bool bOpenMode = false;
};

struct FMixerStreamInfo
{
    int32 OutputDeviceIndex = 0;
    FMixerDeviceInfo DeviceInfo;
    EMixerStreamState StreamState = EMixerStreamState::Closed;
    IMixerSource* MixerSource = nullptr;
    int32 NumBuffers = 2;
    int32 NumOutputFrames = 0;
};

enum class EEndpointRole : int32
{
    Console = 0,
    Multimedia = 1,
    Communications = 2,
};

enum class EEndpointState : int32
{
    Active = 0,
    Disabled = 1,
    NotPresent = 2,
    Unplugged = 3,
};

// Every handler does nothing here; the platform and the capture streams override them. DevicesChanged may be
// bound and broadcast from any thread.
class FDeviceChangeListener
{
public:
    virtual ~FDeviceChangeListener() = default;
    virtual void RegisterForEndpointEvents() {}
    virtual void UnregisterFromEndpointEvents() {}
    virtual void OnDefaultCaptureChanged(EEndpointRole, const FWideString&) {}
    virtual void OnDefaultRenderChanged(EEndpointRole, const FWideString&) {}
    virtual void OnEndpointAdded(const FWideString&) {}
    virtual void OnEndpointRemoved(const FWideString&) {}
    virtual void OnEndpointStateChanged(const FWideString&, EEndpointState) {}
    virtual FWideString GetCurrentDeviceId() { return FWideString(); }
    virtual TMultiDelegateLocked<void()>& GetDevicesChangedEvent() { return DevicesChanged; }

protected:
    TMultiDelegateLocked<void()> DevicesChanged;
};
