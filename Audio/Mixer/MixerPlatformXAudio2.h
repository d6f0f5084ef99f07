/// \file The output platform on the voice layer: library candidates, the engine, one mastering and one float source
/// voice on the chosen device, device moves, and the null device when no device is present.
#pragma once

#include "Audio/Mixer/AudioMixerPlatform.h"
#include "Audio/Mixer/EndpointNotificationClient.h"
#include "Audio/Mixer/VoiceLayer.h"

#include <mutex>

struct FXAudio2LoaderState
{
    FWideString CustomPath;
    bool bHasCustomPath = false;
    TArray<FWideString> Candidates;
    int32 Current = -1; // -1: the empty name
    FWideString PendingCustomPath;
    bool bHasPendingCustomPath = false;
    int32 LibraryMode = 0;
    bool bBuilt = false;
    // The redistributable's path under the engine directory.
    FWideString RedistPath;
};

class FMixerPlatformXAudio2 final : public AudioMixerPlatformInterface
{
public:
    FMixerPlatformXAudio2();
    ~FMixerPlatformXAudio2() override;

    bool InitDevice() override;
    void SetCommunicationsMode(bool bEnabled) override;
    bool CheckDeviceSwap() override;
    void ResumeAfterDeviceSwap() override;
    bool TeardownDevice() override;
    bool IsDeviceInitialized() const override { return (Flags & FlagInitialized) != 0; }
    bool CountOutputDevices(uint32& OutCount) override;
    bool DescribeOutputDevice(uint32 Index, FMixerDeviceInfo& OutInfo) override;
    void GetDefaultStreamSettings(int32 OutSettings[5]) override;
    bool DefaultOutputDeviceIndex(uint32& OutIndex) override
    {
        OutIndex = uint32(-1);
        return true;
    }
    bool OpenStream(const FMixerOpenParams& Params) override;
    bool CloseStream() override;
    bool StartAudioStream() override;
    bool StopAudioStream() override;
    bool MoveStreamToDevice(const FWideString& DeviceId) override;
    // Any thread: the render thread's device move writes the record under Lock.
    FMixerDeviceInfo GetCurrentDeviceInfo() const override
    {
        std::lock_guard Guard(Lock);
        return AudioStreamInfo.DeviceInfo;
    }
    void SubmitBuffer(const uint8* Buffer) override;
    FInternedName GetRuntimeFormat() override;
    void OnHardwareUpdate() override;

    // Endpoint reactions.
    void RegisterForEndpointEvents() override;
    void UnregisterFromEndpointEvents() override;
    void OnDefaultRenderChanged(EEndpointRole Role, const FWideString& DeviceId) override;
    void OnEndpointAdded(const FWideString& DeviceId) override;
    void OnEndpointRemoved(const FWideString& DeviceId) override;
    void OnEndpointStateChanged(const FWideString& DeviceId, EEndpointState State) override;
    FWideString GetCurrentDeviceId() override
    {
        std::lock_guard Guard(Lock);
        return AudioStreamInfo.DeviceInfo.DeviceId;
    }

    // Loader settings.
    void SetCustomPath(const FWideString& Path);
    void SetLibraryMode(int32 Mode) { LoaderSettings.LibraryMode = Mode; }
    void SetDeviceUsageScenario(int32 Scenario);

    const FXAudio2LoaderState& GetLoaderState() const { return LoaderSettings; }
    const FWideString& GetPendingDeviceId() const { return PendingDeviceId; }
    const FWideString& GetRestoreDeviceId() const { return RestoreDeviceId; }
    bool HasSourceVoice() const { return SourceVoice != nullptr; }

private:
    static constexpr int32 FlagInitialized = 1 << 0;
    static constexpr int32 FlagStreamOpened = 1 << 1;
    static constexpr int32 FlagCommunications = 1 << 3;

    struct FVoiceCallback final : IVoiceCallback
    {
        FMixerPlatformXAudio2* Platform = nullptr;
        void OnBufferEnd(void*) override { Platform->SupplyNextBuffer(); }
    };

    void BuildCandidates();
    bool LoadLibrary();
    void ShowLoadFailureDialog();
    bool FillDeviceInfo(const FAudioEndpoint& Endpoint, FMixerDeviceInfo& OutInfo);
    bool CreateSourceVoice(const char16_t* CallText);
    void ReportState(const char16_t* Message, int32 Line, uint8 Verbosity);
    // "XAudio2 Error: %s" for a failed call (not for a sound server away, which its layer tells); true when Result
    // failed.
    bool ReportIfFailed(HRESULT Result, const char16_t* CallText, int32 Line);

    // The engine and voices below are the device layer's.
    FAudioDeviceLayerUse LayerUse;
    FXAudio2LoaderState LoaderSettings;
    void* LibraryHandle = nullptr;
    IVoiceEngine* XAudio2 = nullptr;
    IVoiceMasteringVoice* MasteringVoice = nullptr;
    IVoiceSourceVoice* SourceVoice = nullptr;
    FVoiceCallback OutputVoiceCallback;
    mutable std::recursive_mutex Lock;
    FWideString RestoreDeviceId;
    // Where a requested move goes (empty: the system default): the device the stream was opened on until a device
    // notification names another, so that a starved render loop reopens the stream where it was.
    FWideString PendingDeviceId;
    double LastDefaultChangeTime = 0.0;
    // Double: the engine clock starts at 2^24 s, where a float steps by 2 s.
    double LastDeviceCheckSeconds = 0.0;
    bool bFirstBufferSubmitted = false;
    int32 DeviceUsageScenario = 0;
    int32 Flags = 0;
    FEndpointNotificationClientPtr NotificationClient;
    bool bComInitialized = true;
};

// The "AudioMixerXAudio2" module's factory.
class FAudioMixerXAudio2Module final : public FAudioMixerModule
{
public:
    void Startup() override;
    AudioMixerPlatformInterface* CreateAudioMixerPlatform() override { return new FMixerPlatformXAudio2(); }
};
