/// \file Capture streams over the capture library, the null stream and the holder.
#include "Audio/Capture/AudioCaptureStream.h"

#include "Audio/Mixer/AudioDeviceLayer.h"
#include "Audio/Mixer/AudioLog.h"
#include "Audio/Mixer/RtAudioBackends.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/PlatformThreading.h"

#include <atomic>

namespace
{
// Records audio input through the capture library and hands each block to the client's callable.
// At load a module is registered by name; its Startup puts a factory into the feature registry,
// from which FCaptureStreamHolder makes its stream or else falls back to the null one. Opening
// resolves the device, closes an earlier stream, stores the callables and only then opens the
// library stream; StartCapture must follow before blocks arrive. Blocks come on the library's
// thread through StreamCallback, errors through GCurrentStream to HandleLibraryError.
// FRtAudioHolder owns the adapter and the callback thread's record, which ends with each library
// stream.
std::atomic<int32> GCaptureThreadCounter{1};

// The library's error callback carries no user data: the stream is found through the thread it reports on, set
// around each call into the library and on the callback thread.
thread_local FRtAudioCaptureStream* GCurrentStream = nullptr;

// Scopes nest: a capture callable that calls StopCapture opens a second scope inside the
// callback's, and restoring Previous instead of null keeps the outer one in force for later
// errors.
struct FCurrentStreamScope
{
    FRtAudioCaptureStream* Previous;
    explicit FCurrentStreamScope(FRtAudioCaptureStream* Stream) : Previous(GCurrentStream) { GCurrentStream = Stream; }
    ~FCurrentStreamScope() { GCurrentStream = Previous; }
};

// Runs on whichever thread the library reports from. Without a scope on that thread GCurrentStream
// is null and the error is dropped.
void LibraryErrorCallback(RtAudioError::Type Type, const std::string& Text)
{
    if (GCurrentStream)
        GCurrentStream->HandleLibraryError(Type, Text);
}

int StreamCallback(void*, void* Input, unsigned int Frames, double StreamTime, RtAudioStreamStatus Status,
                   void* UserData)
{
    // UserData is the this pointer given to OpenStream, so the stream object must live until its
    // library stream is closed.
    FRtAudioCaptureStream* Stream = static_cast<FRtAudioCaptureStream*>(UserData);
    FCurrentStreamScope Scope(Stream);
    Stream->NoteCallbackThread();
    Stream->OnAudioCapture(Input, Frames, StreamTime, (Status & RTAUDIO_INPUT_OVERFLOW) != 0);
    // Zero tells the library to go on; a nonzero value would stop the stream.
    return 0;
}

FModuleInterface* MakeCaptureModule()
{
    return new FAudioCaptureRtAudioModule();
}
const FStaticLinkedModuleRegistrant GCaptureRegistrant(u"AudioCaptureRtAudio", &MakeCaptureModule);

FInternedName CaptureFeatureName()
{
    static const FInternedName Name = FInternedName::FromWideCString(u"AudioCaptureStream");
    return Name;
}

FWideString FromUtf8(const std::string& Text)
{
    return WideFromUtf8(Text.c_str());
}

} // namespace

uint8 CaptureErrorVerbosity(int32 ErrorType)
{
    // Type 3 gives 5 and type 5 gives 2; -1 or 11 lies outside the 11 entries and gives 7. Each
    // result is within 2 to 7, the range the holder's log callable accepts. sizeof equals the
    // entry count only because an entry is one byte.
    static const uint8 Table[] = {3, 6, 6, 5, 3, 2, 3, 3, 2, 2, 2};
    return ErrorType >= 0 && ErrorType < int32(sizeof(Table)) ? Table[ErrorType] : 7;
}

void FAudioCaptureRtAudioModule::Startup()
{
    // The holder gets this pointer back as void and casts it to IModularFeature first, so it must
    // be registered as exactly that type.
    if (FModularFeatureRegistry* Registry = FModularFeatureRegistry::Get())
        Registry->Register(CaptureFeatureName(), static_cast<IModularFeature*>(&Factory));
}

void FAudioCaptureRtAudioModule::Shutdown()
{
    if (FModularFeatureRegistry* Registry = FModularFeatureRegistry::Get())
        Registry->Unregister(CaptureFeatureName(), static_cast<IModularFeature*>(&Factory));
}

FRtAudioHolder::~FRtAudioHolder()
{
    // The adapter goes first: until its stream is closed, the callback thread may still use the
    // record through NoteCallbackThread.
    delete Audio;
    delete CallbackThread;
}

FRtAudioCaptureStream::FRtAudioCaptureStream()
{
    // Made before the adapter, so that its LayerUse already counts when the layer is asked for
    // one. A null adapter is kept, and the methods test for it.
    FRtAudioHolder* Holder = new FRtAudioHolder();
    Holder->Audio = GetAudioDeviceLayer().CreateCaptureAdapter();
    Audio = TSharedPointer<FRtAudioHolder, ESharedPointerMode::SingleThreaded>(Holder);
    if (Holder->Audio)
        Holder->Audio->SetErrorCallback(&LibraryErrorCallback);
}

FRtAudioCaptureStream::~FRtAudioCaptureStream()
{
    // A client kept alive by other listeners must not call this one after it is gone.
    UnregisterFromEndpointEvents();
    ReleaseNotificationClient(EDeviceFlow::Capture, NotificationClient);
    {
        // Closing an open stream may still report through the error callback.
        FCurrentStreamScope Scope(this);
        Audio.Reset();
    }
}

void FRtAudioCaptureStream::HandleLibraryError(RtAudioError::Type Type, const std::string& Text)
{
    if (LogCallback)
    {
        // Wide lives to the end of this block, so the view passed on is valid only during the
        // call.
        const FWideString Wide = FromUtf8(Text);
        LogCallback(CaptureErrorVerbosity(int32(Type)), std::u16string_view(*Wide, size_t(Wide.Len())));
    }
    // An error without an open stream, such as one from listing devices before the first open, is
    // only logged.
    if (Audio.IsValid() && Audio->Audio && Audio->Audio->IsStreamOpen())
        OnStreamError();
}

void FRtAudioCaptureStream::OnStreamError()
{
    if (OnStreamErrorCallback)
        OnStreamErrorCallback();
}

void FRtAudioCaptureStream::NoteCallbackThread()
{
    FRtAudioHolder* Holder = Audio.Get();
    const uint32 ThreadId = FPlatformThreading::GetCurrentThreadId();
    // Each audio block passes here, so the usual case is one id comparison without allocation.
    // Another id means the library has started a new thread, whose record replaces the old one.
    if (!Holder || (Holder->CallbackThread && Holder->CallbackThreadId == ThreadId))
        return;
    delete Holder->CallbackThread;
    // The counter is shared by the whole process and starts at 1: the first callback thread is
    // AudioCaptureSendThread(1), the next one (2), whichever streams they serve.
    Holder->CallbackThread =
        new FForeignThread(FWideString::Sprintf(u"AudioCaptureSendThread(%d)", GCaptureThreadCounter.fetch_add(1)));
    Holder->CallbackThreadId = ThreadId;
}

bool FRtAudioCaptureStream::ResolveDevice(int32 Index, uint32& OutDevice)
{
    IRtAudioAdapter* Library = Audio.IsValid() ? Audio->Audio : nullptr;
    if (!Library)
        return false;
    FCurrentStreamScope Scope(this);
    // Written before the checks, so OutDevice changes on a false return too once there is an
    // adapter.
    OutDevice = Library->GetDefaultInputDevice();
    if (Index == -1)
        return Library->GetDeviceCount() > 0;
    const uint32 Count = Library->GetDeviceCount();
    int32 Position = 0;
    for (uint32 Device = 0; Device < Count; ++Device)
    {
        if (Library->GetDeviceInfo(Device).inputChannels == 0)
            continue;
        // Index counts devices with inputs, not library devices: with input channels 0, 2, 0, 1,
        // index 1 passes device 1 at position 0 and takes device 3. An index below -1 or past the
        // last input matches nothing.
        if (Position++ == Index)
        {
            OutDevice = Device;
            return true;
        }
    }
    return false;
}

bool FRtAudioCaptureStream::GetCaptureDeviceInfo(FCaptureDeviceInfo& OutInfo, int32 DeviceIndex)
{
    uint32 Device = 0;
    if (!ResolveDevice(DeviceIndex, Device))
        return false;
    FCurrentStreamScope Scope(this);
    // A true ResolveDevice proves that the holder and its adapter exist, so neither is tested
    // again.
    const RtAudio::DeviceInfo Info = Audio->Audio->GetDeviceInfo(Device);
    // The library could not query this device; OutInfo is left untouched.
    if (!Info.probed)
        return false;
    OutInfo.DeviceName = FromUtf8(Info.name);
    OutInfo.DeviceId = Audio->Audio->GetDeviceId(Device);
    OutInfo.InputChannels = int32(Info.inputChannels);
    OutInfo.PreferredSampleRate = int32(Info.preferredSampleRate);
    OutInfo.bIsDefault = Info.isDefaultInput;
    return true;
}

bool FRtAudioCaptureStream::GetInputDevicesAvailable(TArray<FCaptureDeviceInfo>& OutDevices)
{
    OutDevices.Empty();
    if (!Audio.IsValid() || !Audio->Audio || !Audio->Audio->CanListDevices())
        return false;
    const uint32 Count = Audio->Audio->GetDeviceCount();
    // Count includes output-only devices while Index is a position among inputs, so the break can
    // come early: with 4 devices, 2 of them inputs, positions 0 and 1 are added and position 2
    // fails.
    for (uint32 Index = 0; Index < Count; ++Index)
    {
        FCaptureDeviceInfo Info;
        if (!GetCaptureDeviceInfo(Info, int32(Index)))
            break;
        OutDevices.Add(std::move(Info));
    }
    return true;
}

bool FRtAudioCaptureStream::OpenCaptureStream(const FCaptureOpenParams& Params, FOnCaptureCallable&& InOnCapture,
                                              uint32 FramesDesired, FOnStreamErrorCallable&& InOnStreamError)
{
    // Taken over at once, so the caller's callables are consumed on each path, failed opens
    // included.
    FOnCaptureCallable Capture(std::move(InOnCapture));
    FOnStreamErrorCallable Error(std::move(InOnStreamError));
    uint32 Device = 0;
    if (!ResolveDevice(Params.DeviceIndex, Device))
        return false;
    IRtAudioAdapter* Library = Audio->Audio;
    FCurrentStreamScope Scope(this);
    const RtAudio::DeviceInfo Info = Library->GetDeviceInfo(Device);
    // Capped at stereo: 6 inputs give 2, a mono device keeps 1.
    const int32 Channels = Info.inputChannels > 2 ? 2 : int32(Info.inputChannels);
    // The old library stream is closed before the members change, since its thread reads the
    // callable, channel count and rate without a lock.
    if (Library->IsStreamOpen())
    {
        if (Library->IsStreamRunning())
            Library->AbortStream();
        Library->CloseStream();
        // The old stream's callback thread is gone with it.
        delete Audio->CallbackThread;
        Audio->CallbackThread = nullptr;
        Audio->CallbackThreadId = 0;
    }
    SampleRate = int32(Info.preferredSampleRate);
    NumChannels = Channels;
    OnCapture = std::move(Capture);
    OnStreamErrorCallback = std::move(Error);
    RtAudio::StreamParameters Input;
    Input.deviceId = Device;
    Input.nChannels = uint32(Channels);
    Input.firstChannel = 0;
    uint32 Frames = FramesDesired;
    // No output parameters and no options: input only, as interleaved 32-bit floats, the form
    // OnAudioCapture casts to. The library may write another block size into Frames.
    Library->OpenStream(nullptr, &Input, RTAUDIO_FLOAT32, uint32(SampleRate), &Frames, &StreamCallback, this, nullptr);
    // The outcome is read from the library's state. On failure the callables are dropped, which
    // frees what they hold.
    if (!Library->IsStreamOpen())
    {
        OnCapture = FOnCaptureCallable();
        OnStreamErrorCallback = FOnStreamErrorCallable();
        return false;
    }
    // The library may run at another rate than the one asked for, and the client is told the real
    // one.
    SampleRate = int32(Library->GetStreamSampleRate());
    return true;
}

bool FRtAudioCaptureStream::CloseCaptureStream()
{
    IRtAudioAdapter* Library = Audio.IsValid() ? Audio->Audio : nullptr;
    FCurrentStreamScope Scope(this);
    if (Library && Library->IsStreamOpen())
    {
        // Closed first, so that no callback can use the record while it is deleted. The client's
        // callables stay until the next open or destruction.
        Library->CloseStream();
        delete Audio->CallbackThread;
        Audio->CallbackThread = nullptr;
        Audio->CallbackThreadId = 0;
    }
    return true;
}

bool FRtAudioCaptureStream::StartCapture()
{
    FCurrentStreamScope Scope(this);
    if (Audio.IsValid() && Audio->Audio)
        Audio->Audio->StartStream();
    // True does not show that capture began: errors go to the callables, and IsCapturing asks the
    // library.
    return true;
}

bool FRtAudioCaptureStream::StopCapture()
{
    FCurrentStreamScope Scope(this);
    // Aborting stops without draining and leaves the stream open for another StartCapture.
    if (Audio.IsValid() && Audio->Audio && Audio->Audio->IsStreamOpen())
        Audio->Audio->AbortStream();
    return true;
}

bool FRtAudioCaptureStream::GetStreamTime(double& OutTime)
{
    FCurrentStreamScope Scope(this);
    OutTime = Audio.IsValid() && Audio->Audio ? Audio->Audio->GetStreamTime() : 0.0;
    return true;
}

bool FRtAudioCaptureStream::IsStreamOpen()
{
    return Audio.IsValid() && Audio->Audio && Audio->Audio->IsStreamOpen();
}

bool FRtAudioCaptureStream::IsCapturing()
{
    return Audio.IsValid() && Audio->Audio && Audio->Audio->IsStreamRunning();
}

void FRtAudioCaptureStream::OnAudioCapture(const void* Samples, uint32 Frames, double StreamTime, bool bOverflow)
{
    // Runs on the library's thread. Samples holds Frames times NumChannels floats: 480 stereo
    // frames are 960 values.
    if (OnCapture)
        OnCapture(static_cast<const float*>(Samples), int32(Frames), NumChannels, SampleRate, StreamTime, bOverflow);
}

void FRtAudioCaptureStream::SetLogCallback(FCaptureLogCallable&& Callback)
{
    LogCallback = std::move(Callback);
    if (Audio.IsValid() && Audio->Audio)
        Audio->Audio->SetErrorCallback(&LibraryErrorCallback);
}

void FRtAudioCaptureStream::RegisterForEndpointEvents()
{
    // The client is acquired once and kept through UnregisterFromEndpointEvents, so registering
    // again reuses it.
    if (!NotificationClient.IsValid())
        NotificationClient = AcquireNotificationClient(EDeviceFlow::Capture);
    NotificationClient->AddListener(this);
}

void FRtAudioCaptureStream::UnregisterFromEndpointEvents()
{
    if (NotificationClient.IsValid())
        NotificationClient->RemoveListener(this);
}

FCaptureStreamHolder::FCaptureStreamHolder()
{
    FModularFeatureRegistry* Registry = FModularFeatureRegistry::Get();
    ICaptureStreamFactory* Factory = nullptr;
    if (Registry && Registry->GetCount(CaptureFeatureName()) > 0)
    {
        // Only the first registered factory is asked.
        if (void* Found = Registry->GetImplementation(CaptureFeatureName(), 0))
            Factory = static_cast<ICaptureStreamFactory*>(static_cast<IModularFeature*>(Found));
    }
    if (Factory)
        Stream = Factory->CreateCaptureStream();
    if (Stream)
    {
        Stream->SetLogCallback(FCaptureLogCallable(
            [](uint8 Verbosity, std::u16string_view Text)
            {
                // Copied because a view need not end in a null character, which a plain character
                // pointer needs.
                const FWideString Message(int32(Text.size()), Text.data());
                // The library's levels are 2 to 7; anything else is not logged.
                if (Verbosity >= 2 && Verbosity <= 7)
                    LogAtVerbosity(LogAudioCaptureCore, Verbosity, *Message);
            }));
        return;
    }
    TAV_LOG(LogAudioCaptureCore, Display, u"No Audio Capture implementations found. Audio input will be silent.");
    Stream = new FCaptureStreamBase();
}

FCaptureStreamHolder::~FCaptureStreamHolder()
{
    delete Stream;
}

bool FCaptureStreamHolder::OpenCaptureStream(const FCaptureOpenParams& Params, FOnCaptureCallable&& OnCapture,
                                             uint32 FramesDesired, FOnStreamErrorCallable&& OnStreamError)
{
    if (!Stream)
    {
        FOnCaptureCallable DropCapture(std::move(OnCapture));
        FOnStreamErrorCallable DropError(std::move(OnStreamError));
        return false;
    }
    return Stream->OpenCaptureStream(Params, std::move(OnCapture), FramesDesired, std::move(OnStreamError));
}
