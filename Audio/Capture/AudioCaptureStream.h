/// \file Capture streams: the stream interface with its silent null form, the holder that picks the registered
/// implementation, and the stream over the capture library.
#pragma once

#include "Audio/Mixer/EndpointNotificationClient.h"
#include "Audio/Mixer/MixerTypes.h"
#include "Audio/Mixer/RtAudioAdapter.h"
#include "Core/Commands/FeatureRegistry.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Platform/ForeignThread.h"
#include "Core/Platform/ModuleRegistry.h"

#include <string_view>

// Defines what a client of audio capture works with and the classes behind it. The client fills
// FCaptureOpenParams and calls through FCaptureStreamHolder, whose stream is either the one made
// by the registered factory or a plain FCaptureStreamBase that opens nothing. Both share one
// interface, so client code need not branch on which it got. After a successful open and start,
// blocks reach the capture callable on the library's thread, while endpoint events arrive through
// the listener methods and go out as DevicesChanged.
struct FCaptureOpenParams
{
    bool bPlatformAEC = false;
    bool bOpenMode = false;
    // Counts input devices only, from 0; -1 takes the default input.
    int32 DeviceIndex = -1;
};

// GetCaptureDeviceInfo fills it only on success, so a failed query leaves these defaults in a
// fresh object.
struct FCaptureDeviceInfo
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DeviceName;
    FWideString DeviceId;
    // All inputs of the device, 6 for example, although an opened stream records at most 2.
    int32 InputChannels = 0;
    // The rate an open asks for; GetSampleRate gives the one the library settled on.
    int32 PreferredSampleRate = 0;
    bool bIsDefault = false;
};

using FOnCaptureCallable = TCallable<void(const float*, int32, int32, int32, double, bool)>;
using FOnStreamErrorCallable = TCallable<void()>;
using FCaptureLogCallable = TCallable<void(uint8, std::u16string_view)>;

// The null stream's answers: nothing opens, every query is false or 0.
class FCaptureStreamBase : public FDeviceChangeListener
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual bool RegisterUser(const FWideString&) { return true; }
    virtual bool UnregisterUser(const FWideString&) { return true; }
    virtual bool GetCaptureDeviceInfo(FCaptureDeviceInfo&, int32) { return false; }
    // Consumes both callables although it fails, so the caller is left in the same state as after
    // a real open.
    virtual bool OpenCaptureStream(const FCaptureOpenParams&, FOnCaptureCallable&& OnCapture, uint32,
                                   FOnStreamErrorCallable&& OnStreamError)
    {
        FOnCaptureCallable DropCapture(std::move(OnCapture));
        FOnStreamErrorCallable DropError(std::move(OnStreamError));
        return false;
    }
    virtual bool CloseCaptureStream() { return false; }
    virtual bool StartCapture() { return false; }
    virtual bool StopCapture() { return false; }
    virtual bool AbortCapture() { return false; }
    virtual bool GetStreamTime(double&) { return false; }
    virtual int32 GetSampleRate() const { return 0; }
    virtual bool IsStreamOpen() { return false; }
    virtual bool IsCapturing() { return false; }
    virtual void OnAudioCapture(const void*, uint32, double, bool) {}
    virtual bool GetInputDevicesAvailable(TArray<FCaptureDeviceInfo>&) { return false; }
    // FRtAudioCaptureStream does not override the methods from here to IsDeviceDisconnected, so it
    // too reports no hardware feature, no silence and no disconnection.
    virtual bool SupportsHardwareFeature(int32) { return false; }
    virtual void SetHardwareFeature(int32, bool) {}
    virtual bool IsSilent() { return false; }
    virtual bool IsDeviceDisconnected() { return false; }
    virtual void SetLogCallback(FCaptureLogCallable&& Callback) { FCaptureLogCallable Drop(std::move(Callback)); }
};

// Reached through the registry as an IModularFeature. The caller owns the stream it makes; a null
// result makes the holder take the null stream.
class ICaptureStreamFactory : public IModularFeature
{
public:
    virtual ~ICaptureStreamFactory() = default;
    virtual FCaptureStreamBase* CreateCaptureStream() = 0;
};

// The capture library instance with the registration record of its callback thread.
struct FRtAudioHolder
{
    TAV_SDK_HEAP_OBJECT
    // Outlives the adapter, which the layer made.
    FAudioDeviceLayerUse LayerUse;
    // Owned, and null when the layer gave no adapter, so users test it as well as the shared
    // pointer.
    IRtAudioAdapter* Audio = nullptr;
    FForeignThread* CallbackThread = nullptr;
    // Means something only while CallbackThread is set. Closing clears both, because the system
    // can give a later thread the same id.
    uint32 CallbackThreadId = 0;
    ~FRtAudioHolder();
};

// Two threads meet here: the owner's calls and the library's callback, which reads OnCapture,
// NumChannels and SampleRate without a lock. Those may change only while no callback can run.
class FRtAudioCaptureStream final : public FCaptureStreamBase
{
public:
    FRtAudioCaptureStream();
    ~FRtAudioCaptureStream() override;

    bool GetCaptureDeviceInfo(FCaptureDeviceInfo& OutInfo, int32 DeviceIndex) override;
    bool OpenCaptureStream(const FCaptureOpenParams& Params, FOnCaptureCallable&& InOnCapture, uint32 FramesDesired,
                           FOnStreamErrorCallable&& InOnStreamError) override;
    bool CloseCaptureStream() override;
    bool StartCapture() override;
    bool StopCapture() override;
    // StopCapture already aborts instead of draining, so both names do the same.
    bool AbortCapture() override { return StopCapture(); }
    bool GetStreamTime(double& OutTime) override;
    int32 GetSampleRate() const override { return SampleRate; }
    bool IsStreamOpen() override;
    bool IsCapturing() override;
    void OnAudioCapture(const void* Samples, uint32 Frames, double StreamTime, bool bOverflow) override;
    bool GetInputDevicesAvailable(TArray<FCaptureDeviceInfo>& OutDevices) override;
    void SetLogCallback(FCaptureLogCallable&& Callback) override;
    void OnStreamError();

    void RegisterForEndpointEvents() override;
    void UnregisterFromEndpointEvents() override;
    // This and the next three events become one broadcast that carries no device or role; a
    // receiver has to ask for the devices again.
    void OnDefaultCaptureChanged(EEndpointRole, const FWideString&) override { DevicesChanged.Broadcast(); }
    void OnEndpointAdded(const FWideString&) override { DevicesChanged.Broadcast(); }
    void OnEndpointRemoved(const FWideString&) override { DevicesChanged.Broadcast(); }
    void OnEndpointStateChanged(const FWideString&, EEndpointState) override { DevicesChanged.Broadcast(); }

    // The library's error report for this stream (type and UTF-8 text).
    void HandleLibraryError(RtAudioError::Type Type, const std::string& Text);
    // The library's stream callback thread: named on its first callback.
    void NoteCallbackThread();

private:
    // Finds the device at Index among input devices (-1: the default input); false when there is none.
    bool ResolveDevice(int32 Index, uint32& OutDevice);

    // Set before OpenStream and kept after CloseCaptureStream; an open that the library refuses
    // clears it together with the error callable.
    FOnCaptureCallable OnCapture;
    FOnStreamErrorCallable OnStreamErrorCallback;
    int32 NumChannels = 0;
    int32 SampleRate = 0;
    // The reference count is not atomic in this mode, so the callback thread may read through the
    // pointer but must not copy it.
    TSharedPointer<FRtAudioHolder, ESharedPointerMode::SingleThreaded> Audio;
    // Null until the first RegisterForEndpointEvents; the destructor gives it back.
    FEndpointNotificationClientPtr NotificationClient;
    FCaptureLogCallable LogCallback;
};

// Owns the stream the registered factory makes, or a null stream.
class FCaptureStreamHolder
{
public:
    FCaptureStreamHolder();
    ~FCaptureStreamHolder();
    FCaptureStreamBase* operator->() const { return Stream; }
    FCaptureStreamBase* Get() const { return Stream; }
    bool OpenCaptureStream(const FCaptureOpenParams& Params, FOnCaptureCallable&& OnCapture, uint32 FramesDesired,
                           FOnStreamErrorCallable&& OnStreamError);

private:
    // Owned. The constructor leaves it non-null, with the null stream at worst, so callers use the
    // accessors without a test.
    FCaptureStreamBase* Stream = nullptr;
};

// Holds no state of its own: each call makes a separate stream with its own adapter.
class FRtAudioCaptureFactory final : public ICaptureStreamFactory
{
public:
    FCaptureStreamBase* CreateCaptureStream() override { return new FRtAudioCaptureStream(); }
};

class FAudioCaptureRtAudioModule final : public FModuleInterface
{
public:
    void Startup() override;
    void Shutdown() override;

private:
    // The registry holds a pointer to this member between Startup and Shutdown, so the module must
    // stay alive for that time.
    FRtAudioCaptureFactory Factory;
};

// The verbosity a library error type is logged at.
uint8 CaptureErrorVerbosity(int32 ErrorType);
