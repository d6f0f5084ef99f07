/// \file The one device layer of the process: audio endpoints and their events, the voice layer for output and
/// the capture library for input. Chosen once by TAV_AUDIO_BACKEND ("pulse", "alsa", "file:<dir>", "none"; unset:
/// Pulse when a server answers, else ALSA when it has devices, else Pulse waiting for a server).
#pragma once

#include "Audio/Mixer/RtAudioAdapter.h"
#include "Audio/Mixer/VoiceLayer.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

// The data flow of an endpoint, with the numbering of the system's events.
enum class EDeviceFlow : int32
{
    Render = 0,
    Capture = 1,
    All = 2,
};

// Endpoint states and roles as the event sink receives them.
constexpr uint32 DeviceStateActive = 1;
constexpr uint32 DeviceStateDisabled = 2;
constexpr uint32 DeviceStateNotPresent = 4;
constexpr uint32 DeviceStateUnplugged = 8;
constexpr int32 DeviceRoleConsole = 0;
constexpr int32 DeviceRoleMultimedia = 1;
constexpr int32 DeviceRoleCommunications = 2;

// A 16-byte property-set identifier.
struct FPropertySetId
{
    uint32 Data1;
    uint16 Data2;
    uint16 Data3;
    uint8 Data4[8];
    bool operator==(const FPropertySetId& Other) const;
};
// The set of the engine device format: a format change arrives under it.
extern const FPropertySetId DeviceFormatPropertySet;

struct FAudioEndpoint
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Id;
    FWideString FriendlyName;
    int32 Channels = 0;
    int32 SampleRate = 0;
    // Speaker bits (bit i = speaker position i); only meaningful when bHasChannelMask.
    uint32 ChannelMask = 0;
    bool bHasChannelMask = false;
    // False: no format blob.
    bool bHasFormat = true;
};

// Receives endpoint events on a thread of the device layer.
class IEndpointEventSink
{
public:
    virtual void OnDeviceStateChanged(const FWideString& Id, uint32 NewState) = 0;
    virtual void OnDeviceAdded(const FWideString& Id) = 0;
    virtual void OnDeviceRemoved(const FWideString& Id) = 0;
    virtual void OnDefaultDeviceChanged(EDeviceFlow Flow, int32 Role, const FWideString& Id) = 0;
    virtual void OnPropertyValueChanged(const FWideString& Id, const FPropertySetId& Set, uint32 PropertyId) = 0;

protected:
    ~IEndpointEventSink() = default;
};

class IAudioDeviceLayer
{
public:
    virtual ~IAudioDeviceLayer() = default;
    virtual const char16_t* GetName() const = 0;
    // True while the layer's sound server does not answer and the layer connects again: its calls fail with
    // AUDCLNT_E_SERVICE_NOT_RUNNING, and it has told the outage in its own log line.
    virtual bool IsAwaitingServer() const { return false; }

    // The multimedia device API: active endpoints of one flow, the default of a role, an endpoint's flow (also of
    // a removed endpoint that was seen before), event registration.
    virtual HRESULT EnumerateEndpoints(EDeviceFlow Flow, TArray<FAudioEndpoint>& OutEndpoints) = 0;
    virtual HRESULT GetDefaultEndpoint(EDeviceFlow Flow, int32 Role, FAudioEndpoint& OutEndpoint) = 0;
    virtual HRESULT GetDataFlow(const FWideString& Id, EDeviceFlow& OutFlow) = 0;
    virtual HRESULT RegisterEndpointSink(IEndpointEventSink* Sink) = 0;
    virtual HRESULT UnregisterEndpointSink(IEndpointEventSink* Sink) = 0;

    // The voice layer.
    virtual HRESULT CreateVoiceEngine(IVoiceEngine** OutEngine) = 0;

    // The capture library (owned by the caller).
    virtual IRtAudioAdapter* CreateCaptureAdapter() = 0;
};

// The process's layer, made on first use from TAV_AUDIO_BACKEND; a layer set for tests wins while set.
IAudioDeviceLayer& GetAudioDeviceLayer();
// At the library's shutdown: the layer ends (its threads joined, its connection and descriptors closed) unless an
// object holds a use of it; the next GetAudioDeviceLayer makes a new one.
void ReleaseAudioDeviceLayer();
// A use of the layer, held by every object that keeps something the layer made or the layer itself (a voice
// engine, a capture adapter, an endpoint client).
class FAudioDeviceLayerUse
{
public:
    FAudioDeviceLayerUse();
    ~FAudioDeviceLayerUse();
    FAudioDeviceLayerUse(const FAudioDeviceLayerUse&) = delete;
    FAudioDeviceLayerUse& operator=(const FAudioDeviceLayerUse&) = delete;
};
#if TAV_TEST_SEAMS
void SetAudioDeviceLayerForTesting(IAudioDeviceLayer* Layer);
#endif
