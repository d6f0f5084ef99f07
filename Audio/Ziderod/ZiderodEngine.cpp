/// \file The engine state, its module, and the TAV_Ziderod_* and device exports of TAV_Audio_*.
#include "Audio/Ziderod/ZiderodEngine.h"

#include "Audio/Mixer/MixerPlatformXAudio2.h"
#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Hash/Crc.h"
#include "Core/Platform/ForkedChild.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/PlatformThreading.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <cstring>

namespace
{
class FZiderodModule final : public FModuleInterface
{
public:
    void Startup() override
    {
        FModuleRegistry& Registry = FModuleRegistry::Get();
        // On the game thread (or before one is known) this loads; elsewhere it only finds a loaded module.
        GetZiderodEngine().MixerModule.store(
            static_cast<FAudioMixerModule*>(Registry.LoadModule(u"AudioMixerXAudio2")));
        EModuleLoadFailure Failure;
        Registry.LoadModuleWithReason(FInternedName::FromWideCString(u"AudioCaptureRtAudio"), Failure);
    }
    void Shutdown() override { GetZiderodEngine().MixerModule.store(nullptr); }
};

FModuleInterface* MakeZiderodModule()
{
    return new FZiderodModule();
}
const FStaticLinkedModuleRegistrant GZiderodRegistrant(u"Ziderod", &MakeZiderodModule);

void ConfigurePlatform(AudioMixerPlatformInterface& Platform, const FWideString& Path)
{
    // The only back-end there is; its loader takes the custom library path.
    FMixerPlatformXAudio2& XAudio2 = static_cast<FMixerPlatformXAudio2&>(Platform);
    if (!Path.IsEmpty())
        XAudio2.SetCustomPath(Path);
    XAudio2.SetLibraryMode(Path.IsEmpty() ? 1 : 2);
    XAudio2.SetDeviceUsageScenario(1);
}

// Under DeviceLock.
void RebuildInputDevices(FZiderodEngine& Engine)
{
    Engine.InputDevices.Empty();
    FCaptureStreamHolder* Manager = EnsureZiderodCaptureManager();
    TArray<FCaptureDeviceInfo> Devices;
    Engine.bInputDevicesFailed = !Manager || !Manager->Get() || !(*Manager)->GetInputDevicesAvailable(Devices);
    for (const FCaptureDeviceInfo& Device : Devices)
    {
        FZiderodInputDevice Entry;
        Entry.NameCrc = WideStringCrc32(*Device.DeviceName);
        Entry.NumChannels = Device.InputChannels;
        Entry.SampleRate = float(Device.PreferredSampleRate);
        Entry.bDefaultDevice = Device.bIsDefault ? 1 : 0;
        CopyDeviceText(Entry.DeviceName, Device.DeviceName);
        CopyDeviceText(Entry.DeviceId, Device.DeviceId);
        Engine.InputDevices.Add(Entry);
    }
}

// Under DeviceLock.
void RefreshInputDevicesIfStale(FZiderodEngine& Engine)
{
    if (Engine.bInputDevicesStale.exchange(0) == 1)
        RebuildInputDevices(Engine);
}

void WriteDeviceInfo(TAV_Audio_DeviceInfo& Out, const FZiderodInputDevice& Entry)
{
    Out.NumChannels = Entry.NumChannels;
    Out.SampleRate = Entry.SampleRate;
    Out.bDefaultDevice = Entry.bDefaultDevice;
    std::memcpy(Out.DeviceName, Entry.DeviceName, sizeof(Out.DeviceName));
    std::memcpy(Out.DeviceId, Entry.DeviceId, sizeof(Out.DeviceId));
}

// The callable a devices-changed binding calls: one info record per change.
TCallable<void()> MakeDevicesChangedCall(void* ClientData, TGameFunction<TAV_Audio_OnDevicesChangedCallback> Callback)
{
    return TCallable<void()>(
        [ClientData, Callback]
        {
            TAV_Audio_DevicesChangedCallbackInfo Info{ClientData};
            Callback(&Info);
        });
}

void RemoveCaptureBinding(FZiderodEngine& Engine)
{
    if (Engine.CaptureNotifyHandle == 0 || !Engine.CaptureDeviceManager || !Engine.CaptureDeviceManager->Get())
        return;
    FCaptureStreamBase* Stream = Engine.CaptureDeviceManager->Get();
    Stream->UnregisterFromEndpointEvents();
    Stream->GetDevicesChangedEvent().Remove(Engine.CaptureNotifyHandle);
    Engine.CaptureNotifyHandle = 0;
}

void RemoveRenderBinding(FZiderodEngine& Engine)
{
    if (Engine.RenderNotifyHandle == 0 || !Engine.MixerPlatform)
        return;
    Engine.MixerPlatform->UnregisterFromEndpointEvents();
    Engine.MixerPlatform->GetDevicesChangedEvent().Remove(Engine.RenderNotifyHandle);
    Engine.RenderNotifyHandle = 0;
}

TAV_EResult RegisterOrUnregisterUser(const char* UserId, bool bRegister)
{
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    FWideString Id;
    if (UserId)
        Id = FWideString(TAnsiToWideBuffer(UserId).GetData());
    FCaptureStreamHolder* Manager = EnsureZiderodCaptureManager();
    const bool bCapture =
        Manager && Manager->Get() && (bRegister ? (*Manager)->RegisterUser(Id) : (*Manager)->UnregisterUser(Id));
    AudioMixerPlatformInterface* Platform = EnsureZiderodPlatform();
    const bool bRender = Platform && (bRegister ? Platform->RegisterUser(Id) : Platform->UnregisterUser(Id));
    return bCapture && bRender ? TAV_Success : TAV_UnexpectedError;
}
} // namespace

FZiderodEngine& GetZiderodEngine()
{
    static TNeverDestroyed<FZiderodEngine> Engine;
    return Engine.Get();
}

EZiderodGuard CheckZiderodGuard()
{
    // A forked child has none of the engine's threads: no thread of it is the engine's.
    if (FForkedChild::IsForkedChild())
        return EZiderodGuard::WrongThread;
    FZiderodEngine& Engine = GetZiderodEngine();
    if (Engine.bInitialized.load() == 0)
        return EZiderodGuard::NotInitialized;
    if (FPlatformThreading::GetCurrentThreadId() != Engine.InitThreadId)
        return EZiderodGuard::WrongThread;
    return EZiderodGuard::Passed;
}

TAV_EResult ZiderodGuardResult(EZiderodGuard Guard)
{
    switch (Guard)
    {
    case EZiderodGuard::NotInitialized:
        return TAV_InvalidState;
    case EZiderodGuard::WrongThread:
        return TAV_UnexpectedError;
    default:
        return TAV_Success;
    }
}

TAV_EResult CheckZiderodCall(std::initializer_list<const void*> Required)
{
    if (const TAV_EResult Refused = ZiderodGuardResult(CheckZiderodGuard()); Refused != TAV_Success)
        return Refused;
    for (const void* Pointer : Required)
    {
        if (!Pointer)
            return TAV_InvalidParameters;
    }
    return TAV_Success;
}

FAudioMixerModule* GetZiderodMixerModule()
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    if (!Registry.IsModuleLoaded(u"Ziderod"))
    {
        EModuleLoadFailure Failure;
        Registry.LoadModuleWithReason(FInternedName::FromWideCString(u"Ziderod"), Failure);
    }
    return GetZiderodEngine().MixerModule.load();
}

AudioMixerPlatformInterface* CreateZiderodMixerPlatform()
{
    FAudioMixerModule* Module = GetZiderodMixerModule();
    AudioMixerPlatformInterface* Platform = Module ? Module->CreateAudioMixerPlatform() : nullptr;
    if (Platform)
        ConfigurePlatform(*Platform, GetZiderodEngine().XAudio29DllPath);
    return Platform;
}

AudioMixerPlatformInterface* EnsureZiderodPlatform()
{
    FZiderodEngine& Engine = GetZiderodEngine();
    if (Engine.MixerPlatform)
        return Engine.MixerPlatform;
    AudioMixerPlatformInterface* Platform = CreateZiderodMixerPlatform();
    if (!Platform)
        return nullptr;
    Engine.MixerPlatform = Platform;
    Platform->InitDevice();
    Platform->SetCommunicationsMode(Engine.bCommunicationsMode != 0);
    Platform->bMixingEnabled.store(1);
    return Platform;
}

FCaptureStreamHolder* EnsureZiderodCaptureManager()
{
    FZiderodEngine& Engine = GetZiderodEngine();
    if (!Engine.CaptureDeviceManager)
    {
        // The holder finds the capture factory that the engine module registers.
        GetZiderodMixerModule();
        Engine.CaptureDeviceManager = new FCaptureStreamHolder();
    }
    return Engine.CaptureDeviceManager;
}

void CopyDeviceText(char (&Out)[256], const FWideString& Text)
{
    std::memset(Out, 0, sizeof(Out));
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    const int32 Length = Utf8.GetLength() < int32(sizeof(Out)) ? Utf8.GetLength() : int32(sizeof(Out));
    if (Length > 0)
        std::memcpy(Out, Utf8.GetData(), size_t(Length));
}

namespace TavHandWritten
{
TAV_EResult TAV_Ziderod_Initialize(const TAV_Ziderod_InitializeOptions* Options)
{
    if (FForkedChild::IsForkedChild())
        return TAV_UnexpectedError;
    FZiderodEngine& Engine = GetZiderodEngine();
    if (Engine.bInitialized.load() != 0)
        return TAV_AlreadyConfigured;
    if (!Options)
        return TAV_InvalidParameters;
    if (Options->ApiVersion >= 2)
    {
        const TAV_Ziderod_WindowsOptions* Platform = Options->PlatformOptions;
        if (!Platform || !Platform->XAudio29DllPath || Platform->XAudio29DllPath[0] == '\0')
            return TAV_InvalidParameters;
        FWideString Path = WideFromUtf8(Platform->XAudio29DllPath);
        for (char16_t& Unit : Path.GetCharArray())
        {
            if (Unit == u'\\')
                Unit = u'/';
        }
        const char16_t* Text = *Path;
        const bool bLetter = (Text[0] >= u'a' && Text[0] <= u'z') || (Text[0] >= u'A' && Text[0] <= u'Z');
        const bool bAbsolute = Text[0] == u'/' || (Path.Len() >= 2 && Text[1] == u':' && bLetter);
        if (!bAbsolute)
            return TAV_InvalidParameters;
        Engine.XAudio29DllPath = std::move(Path);
    }
    // Without a platform no output could ever work: refused instead of failing later.
    if (!EnsureZiderodPlatform())
    {
        Engine.XAudio29DllPath = FWideString();
        return TAV_UnexpectedError;
    }
    Engine.InitThreadId = FPlatformThreading::GetCurrentThreadId();
    EnsureZiderodCaptureManager();
    Engine.bInitialized.store(1);
    // The engine's threads call the game's functions too: a game that only uses the engine hears the duty here.
    FGameCallGate::WarnWhenMainIsNotWatched();
    return TAV_Success;
}

TAV_EResult TAV_Ziderod_Shutdown(void)
{
    if (CheckZiderodGuard() != EZiderodGuard::Passed)
        return TAV_UnexpectedError;
    FZiderodEngine& Engine = GetZiderodEngine();
    Engine.bInitialized.store(0);
    delete Engine.CaptureDeviceManager;
    Engine.CaptureDeviceManager = nullptr;
    {
        std::lock_guard Guard(Engine.DeviceLock);
        Engine.InputDevices.Empty();
    }
    // A later initialisation enumerates again on its first query, as a fresh engine does.
    Engine.bInputDevicesStale.store(1);
    if (Engine.MixerPlatform)
    {
        Engine.MixerPlatform->TeardownDevice();
        delete Engine.MixerPlatform;
        Engine.MixerPlatform = nullptr;
    }
    Engine.InitThreadId = 0;
    Engine.XAudio29DllPath = FWideString();
    return TAV_Success;
}

TAV_EResult TAV_Ziderod_Tick(void)
{
    FZiderodEngine& Engine = GetZiderodEngine();
    if (Engine.bInitialized.load() == 0)
        return TAV_UnexpectedError;
    Engine.bInputDevicesStale.store(1);
    return TAV_Success;
}

TAV_EResult TAV_Audio_SetNotifyDevicesChanged(const void*, void* ClientData,
                                              TAV_Audio_OnDevicesChangedCallback GameCallback)
{
    const TGameFunction Callback(GameCallback);
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    if (!Callback)
        return TAV_InvalidParameters;
    FZiderodEngine& Engine = GetZiderodEngine();
    FCaptureStreamHolder* Manager = EnsureZiderodCaptureManager();
    AudioMixerPlatformInterface* Platform = EnsureZiderodPlatform();
    if (!Manager || !Manager->Get() || !Platform)
        return TAV_UnexpectedError;
    RemoveCaptureBinding(Engine);
    Engine.CaptureNotifyHandle =
        (*Manager)->GetDevicesChangedEvent().AddCallable(MakeDevicesChangedCall(ClientData, Callback));
    (*Manager)->RegisterForEndpointEvents();
    RemoveRenderBinding(Engine);
    Engine.RenderNotifyHandle =
        Platform->GetDevicesChangedEvent().AddCallable(MakeDevicesChangedCall(ClientData, Callback));
    Platform->RegisterForEndpointEvents();
    return TAV_Success;
}

TAV_EResult TAV_Audio_RemoveNotifyDevicesChanged(void)
{
    FZiderodEngine& Engine = GetZiderodEngine();
    if (FForkedChild::IsForkedChild() || !EnsureZiderodPlatform())
        return TAV_UnexpectedError;
    RemoveRenderBinding(Engine);
    EnsureZiderodCaptureManager();
    RemoveCaptureBinding(Engine);
    return TAV_Success;
}

TAV_EResult TAV_Audio_RegisterUser(const char* UserId)
{
    return RegisterOrUnregisterUser(UserId, true);
}

TAV_EResult TAV_Audio_UnregisterUser(const char* UserId)
{
    return RegisterOrUnregisterUser(UserId, false);
}

TAV_EResult TAV_Audio_QueryInputDevices(int32_t* OutCount)
{
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    FZiderodEngine& Engine = GetZiderodEngine();
    std::lock_guard Lock(Engine.DeviceLock);
    RefreshInputDevicesIfStale(Engine);
    if (OutCount)
        *OutCount = Engine.InputDevices.Num();
    return Engine.bInputDevicesFailed ? TAV_UnexpectedError : TAV_Success;
}

TAV_EResult TAV_Audio_GetInputDeviceInfo(int32_t DeviceIndex, TAV_Audio_DeviceInfo* OutInfo)
{
    if (const TAV_EResult Refused = CheckZiderodCall({OutInfo}); Refused != TAV_Success)
        return Refused;
    FZiderodEngine& Engine = GetZiderodEngine();
    std::lock_guard Lock(Engine.DeviceLock);
    RefreshInputDevicesIfStale(Engine);
    if (DeviceIndex == -1)
    {
        FCaptureStreamHolder* Manager = Engine.CaptureDeviceManager;
        FCaptureDeviceInfo Device;
        if (!Manager || !Manager->Get() || !(*Manager)->GetCaptureDeviceInfo(Device, -1))
            return TAV_InvalidParameters;
        FZiderodInputDevice Entry;
        Entry.NumChannels = Device.InputChannels;
        Entry.SampleRate = float(Device.PreferredSampleRate);
        Entry.bDefaultDevice = Device.bIsDefault ? 1 : 0;
        CopyDeviceText(Entry.DeviceName, Device.DeviceName);
        CopyDeviceText(Entry.DeviceId, Device.DeviceId);
        WriteDeviceInfo(*OutInfo, Entry);
        return TAV_Success;
    }
    if (DeviceIndex < 0 || DeviceIndex >= Engine.InputDevices.Num())
        return TAV_InvalidParameters;
    WriteDeviceInfo(*OutInfo, Engine.InputDevices[DeviceIndex]);
    return TAV_Success;
}

TAV_EResult TAV_Audio_EnableCommunicationsModeOutputDevices(int32_t bEnable)
{
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    GetZiderodEngine().bCommunicationsMode = bEnable != 0 ? 1 : 0;
    return TAV_Success;
}

TAV_EResult TAV_Audio_QueryOutputDevices(int32_t* OutCount)
{
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    AudioMixerPlatformInterface* Platform = EnsureZiderodPlatform();
    uint32 Count = 0;
    const bool bCounted = Platform && Platform->CountOutputDevices(Count);
    if (OutCount)
        *OutCount = bCounted ? int32(Count) : 0;
    return bCounted ? TAV_Success : TAV_UnexpectedError;
}

TAV_EResult TAV_Audio_GetOutputDeviceInfo(int32_t DeviceIndex, TAV_Audio_DeviceInfo* OutInfo)
{
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    AudioMixerPlatformInterface* Platform = EnsureZiderodPlatform();
    if (!Platform)
        return TAV_UnexpectedError;
    FMixerDeviceInfo Device;
    if (!Platform->DescribeOutputDevice(uint32(DeviceIndex), Device))
        return TAV_InvalidParameters;
    if (!OutInfo)
        return TAV_Success;
    std::memset(OutInfo, 0, sizeof(*OutInfo));
    OutInfo->NumChannels = Device.NumChannels;
    OutInfo->SampleRate = float(Device.SampleRate);
    OutInfo->bDefaultDevice = Device.bIsSystemDefault ? 1 : 0;
    CopyDeviceText(OutInfo->DeviceName, Device.Name);
    CopyDeviceText(OutInfo->DeviceId, Device.DeviceId);
    return TAV_Success;
}
} // namespace TavHandWritten
