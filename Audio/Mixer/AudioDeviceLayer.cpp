/// \file The choice of the device layer, and the layers on ALSA (RtAudio's list, no events) and on nothing; ALSA's
/// messages go to the audio log.
#include "Audio/Mixer/AudioDeviceLayer.h"

#include "Audio/Mixer/FileDeviceLayer.h"
#include "Audio/Mixer/PulseDeviceLayer.h"
#include "Audio/Mixer/RtAudioBackends.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WideCStr.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
FWideString Wide(const std::string& Text)
{
    return WideFromUtf8(Text.c_str());
}

// Calls Visit with each ALSA device RtAudio lists and its index; false when the library fails.
template <typename Visitor> bool ForEachAlsaDevice(Visitor&& Visit)
{
    if (!IsRtAudioApiCompiled(RtAudio::LINUX_ALSA))
        return false;
    try
    {
        RtAudio Audio(RtAudio::LINUX_ALSA);
        Audio.showWarnings(false);
        const uint32 Count = Audio.getDeviceCount();
        for (uint32 Index = 0; Index < Count; ++Index)
        {
            if (!Visit(Audio.getDeviceInfo(Index), Index))
                break;
        }
    }
    catch (const RtAudioError&)
    {
        return false;
    }
    return true;
}

// No devices: output falls back to the null device, capture finds nothing.
class FNoneDeviceLayer final : public IAudioDeviceLayer
{
public:
    const char16_t* GetName() const override { return u"none"; }
    HRESULT EnumerateEndpoints(EDeviceFlow, TArray<FAudioEndpoint>& Out) override
    {
        Out.Empty();
        return S_OK;
    }
    HRESULT GetDefaultEndpoint(EDeviceFlow, int32, FAudioEndpoint&) override { return E_NOTFOUND; }
    HRESULT GetDataFlow(const FWideString&, EDeviceFlow&) override { return E_NOTFOUND; }
    HRESULT RegisterEndpointSink(IEndpointEventSink*) override { return S_OK; }
    HRESULT UnregisterEndpointSink(IEndpointEventSink*) override { return S_OK; }
    HRESULT CreateVoiceEngine(IVoiceEngine** Out) override
    {
        return CreateRtAudioVoiceEngine(RtAudio::RTAUDIO_DUMMY, nullptr, Out);
    }
    IRtAudioAdapter* CreateCaptureAdapter() override
    {
        return CreateRtAudioCaptureAdapter(RtAudio::RTAUDIO_DUMMY, nullptr);
    }
};

// ALSA through RtAudio's list: id = its name; no channel mask; no endpoint events exist.
class FAlsaDeviceLayer final : public IAudioDeviceLayer
{
public:
    FAlsaDeviceLayer()
    {
        Mapping.OutputDevice =
            TCallable<int32(const FWideString&)>([](const FWideString& Id) { return FindOutput(Id); });
    }
    const char16_t* GetName() const override { return u"alsa"; }
    HRESULT EnumerateEndpoints(EDeviceFlow Flow, TArray<FAudioEndpoint>& Out) override
    {
        Out.Empty();
        const bool bListed = ForEachAlsaDevice(
            [&](const RtAudio::DeviceInfo& Info, uint32)
            {
                const uint32 Channels = Flow == EDeviceFlow::Capture ? Info.inputChannels : Info.outputChannels;
                if (Info.probed && Channels > 0)
                {
                    FAudioEndpoint Endpoint;
                    Endpoint.Id = Wide(Info.name);
                    Endpoint.FriendlyName = Endpoint.Id;
                    Endpoint.Channels = int32(Channels);
                    Endpoint.SampleRate = int32(Info.preferredSampleRate);
                    Out.Add(std::move(Endpoint));
                }
                return true;
            });
        return bListed ? S_OK : E_FAIL;
    }
    HRESULT GetDefaultEndpoint(EDeviceFlow Flow, int32, FAudioEndpoint& Out) override
    {
        TArray<FAudioEndpoint> Endpoints;
        const HRESULT Result = EnumerateEndpoints(Flow, Endpoints);
        if (Failed(Result))
            return Result;
        if (Endpoints.Num() == 0)
            return E_NOTFOUND;
        Out = Endpoints[0];
        return S_OK;
    }
    HRESULT GetDataFlow(const FWideString& Id, EDeviceFlow& Out) override
    {
        for (EDeviceFlow Flow : {EDeviceFlow::Render, EDeviceFlow::Capture})
        {
            TArray<FAudioEndpoint> Endpoints;
            EnumerateEndpoints(Flow, Endpoints);
            for (const FAudioEndpoint& Endpoint : Endpoints)
            {
                if (Endpoint.Id.Equals(Id))
                {
                    Out = Flow;
                    return S_OK;
                }
            }
        }
        return E_NOTFOUND;
    }
    HRESULT RegisterEndpointSink(IEndpointEventSink*) override { return S_OK; }
    HRESULT UnregisterEndpointSink(IEndpointEventSink*) override { return S_OK; }
    HRESULT CreateVoiceEngine(IVoiceEngine** Out) override
    {
        return CreateRtAudioVoiceEngine(RtAudio::LINUX_ALSA, &Mapping, Out);
    }
    IRtAudioAdapter* CreateCaptureAdapter() override
    {
        return CreateRtAudioCaptureAdapter(RtAudio::LINUX_ALSA, nullptr);
    }

private:
    static int32 FindOutput(const FWideString& Id)
    {
        int32 Found = -1;
        ForEachAlsaDevice(
            [&](const RtAudio::DeviceInfo& Info, uint32 Index)
            {
                if (Info.outputChannels > 0 && Wide(Info.name).Equals(Id))
                    Found = int32(Index);
                return Found < 0;
            });
        return Found;
    }

    FRtAudioDeviceMapping Mapping;
};

// ALSA's default handler writes each message (a missing card, an unknown PCM of its configuration) to stderr, behind
// the game's log callback: they are the library's verbose audio lines instead, in ALSA's own form.
__attribute__((format(printf, 5, 6))) void TavAlsaErrorToAudioLog(const char* File, int Line, const char* Function,
                                                                  int Error, const char* Format, ...)
{
    if (!LogAudioMixer.IsEnabled(EVerbosity::Verbose))
        return;
    char Text[512];
    va_list Arguments;
    va_start(Arguments, Format);
    std::vsnprintf(Text, sizeof(Text), Format, Arguments);
    va_end(Arguments);
    const FWideString Where = WideFromUtf8(File ? File : "");
    const FWideString Call = WideFromUtf8(Function ? Function : "");
    const FWideString Message = WideFromUtf8(Text);
    const FWideString Reason = WideFromUtf8(Error ? snd_strerror(Error) : "");
    TAV_LOG(LogAudioMixer, Verbose, u"ALSA lib %s:%d:(%s) %s%s%s", *Where, Line, *Call, *Message, Error ? u": " : u"",
            *Reason);
}

bool AlsaHasDevices()
{
    bool bAny = false;
    ForEachAlsaDevice([&](const RtAudio::DeviceInfo&, uint32) { return !(bAny = true); });
    return bAny;
}

IAudioDeviceLayer* MakeLayer()
{
    const char* Choice = std::getenv("TAV_AUDIO_BACKEND");
    IAudioDeviceLayer* Layer = nullptr;
    // Before anything can open ALSA (RtAudio's ALSA listing, ALSA's Pulse plug-in); "none" opens nothing.
    if (!(Choice && std::strcmp(Choice, "none") == 0))
        snd_lib_error_set_handler(&TavAlsaErrorToAudioLog);
    if (Choice && std::strcmp(Choice, "pulse") == 0)
    {
        Layer = CreatePulseDeviceLayer(true);
    }
    else if (Choice && std::strcmp(Choice, "alsa") == 0)
    {
        Layer = new FAlsaDeviceLayer();
    }
    else if (Choice && std::strcmp(Choice, "none") == 0)
    {
        Layer = new FNoneDeviceLayer();
    }
    else if (Choice && std::strncmp(Choice, "file:", 5) == 0)
    {
        Layer = CreateFileDeviceLayer(Choice + 5);
    }
    else
    {
        // With neither a server nor ALSA devices, PulseAudio is what can still come (a desktop's server that starts
        // after the game): its layer waits for a server.
        Layer = CreatePulseDeviceLayer(false);
        if (!Layer && AlsaHasDevices())
            Layer = new FAlsaDeviceLayer();
        if (!Layer)
            Layer = CreatePulseDeviceLayer(true);
    }
    if (!Layer)
        Layer = new FNoneDeviceLayer();
    TAV_LOG(LogAudioMixer, Log, u"Audio device layer: %s", Layer->GetName());
    return Layer;
}

std::atomic<IAudioDeviceLayer*> GTestLayer{nullptr};
// Plain statics, never destroyed: the layer's threads may still report while other statics go away at exit, until
// the library's shutdown ends the layer.
std::mutex GLayerLock;
std::atomic<IAudioDeviceLayer*> GLayer{nullptr};
std::atomic<int32> GLayerUses{0};
} // namespace

IAudioDeviceLayer& GetAudioDeviceLayer()
{
    if (IAudioDeviceLayer* Test = GTestLayer.load())
        return *Test;
    if (IAudioDeviceLayer* Made = GLayer.load(std::memory_order_acquire))
        return *Made;
    std::lock_guard Guard(GLayerLock);
    if (!GLayer.load(std::memory_order_relaxed))
        GLayer.store(MakeLayer(), std::memory_order_release);
    return *GLayer.load(std::memory_order_relaxed);
}

void ReleaseAudioDeviceLayer()
{
    IAudioDeviceLayer* Released = nullptr;
    {
        std::lock_guard Guard(GLayerLock);
        const int32 Uses = GLayerUses.load();
        if (Uses > 0 && GLayer.load())
            TAV_LOG(LogAudioMixer, Warning,
                    u"The audio device layer stays open: %d audio objects still use it (an audio engine or streams "
                    u"not shut down)",
                    Uses);
        if (Uses == 0)
            Released = GLayer.exchange(nullptr);
    }
    if (!Released)
        return;
    delete Released;
    // ALSA keeps the handler for the process; it must not outlive the library's code.
    snd_lib_error_set_handler(nullptr);
}

FAudioDeviceLayerUse::FAudioDeviceLayerUse()
{
    GLayerUses.fetch_add(1);
}

FAudioDeviceLayerUse::~FAudioDeviceLayerUse()
{
    GLayerUses.fetch_sub(1);
}

#if TAV_TEST_SEAMS
void SetAudioDeviceLayerForTesting(IAudioDeviceLayer* Layer)
{
    GTestLayer.store(Layer);
}
#endif
