/// \file Capture adapter and voice engine on RtAudio.
#include "Audio/Mixer/RtAudioBackends.h"

#include "Audio/SignalProcessing/SampleRing.h"
#include "Core/Containers/StringConversion.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Wraps one RtAudio instance that may be missing: when the API is not compiled in or its
// construction throws, Audio stays null, the queries answer zero or false and the stream calls do
// nothing. A failure inside the constructor reaches no callback, because SetErrorCallback cannot
// have been called yet.
class FRtAudioCaptureAdapter final : public IRtAudioAdapter
{
public:
    FRtAudioCaptureAdapter(RtAudio::Api Api, FRtAudioDeviceMapping* InMapping) : Mapping(InMapping)
    {
        if (IsRtAudioApiCompiled(Api))
            Guard([&] { Audio.reset(new RtAudio(Api)); });
        if (Audio)
            Audio->showWarnings(false);
    }

    uint32 GetDeviceCount() override
    {
        uint32 Count = 0;
        Guard([&] { Count = Audio ? Audio->getDeviceCount() : 0; });
        return Count;
    }
    RtAudio::DeviceInfo GetDeviceInfo(uint32 Device) override
    {
        RtAudio::DeviceInfo Info;
        // Stays as the answer when the query throws, so the caller sees an unprobed device instead
        // of an exception.
        Info.probed = false;
        Guard([&] { Info = Audio ? Audio->getDeviceInfo(Device) : RtAudio::DeviceInfo(); });
        return Info;
    }
    FWideString GetDeviceId(uint32 Device) override
    {
        const RtAudio::DeviceInfo Info = GetDeviceInfo(Device);
        // The mapping is asked for the input side, since this adapter serves capture. Without one,
        // the library's device name serves as the id.
        if (Mapping && Mapping->EndpointId)
            return Mapping->EndpointId(Info, true);
        return WideFromUtf8(Info.name.c_str());
    }
    uint32 GetDefaultInputDevice() override
    {
        uint32 Device = 0;
        Guard([&] { Device = Audio ? Audio->getDefaultInputDevice() : 0; });
        return Device;
    }
    void OpenStream(RtAudio::StreamParameters* Output, RtAudio::StreamParameters* Input, RtAudioFormat Format,
                    uint32 SampleRate, uint32* BufferFrames, RtAudioCallback Callback, void* UserData,
                    RtAudio::StreamOptions* Options) override
    {
        Guard(
            [&]
            {
                if (Audio)
                    Audio->openStream(Output, Input, Format, SampleRate, BufferFrames, Callback, UserData, Options,
                                      ErrorCallback);
            });
    }
    void StartStream() override
    {
        Guard(
            [&]
            {
                if (Audio)
                    Audio->startStream();
            });
    }
    void AbortStream() override
    {
        Guard(
            [&]
            {
                // Asking first makes a repeated abort do nothing instead of raising a library
                // complaint about a stopped stream; CloseStream does the same for a closed one.
                if (Audio && Audio->isStreamRunning())
                    Audio->abortStream();
            });
    }
    void CloseStream() override
    {
        Guard(
            [&]
            {
                if (Audio && Audio->isStreamOpen())
                    Audio->closeStream();
            });
    }
    double GetStreamTime() override
    {
        double Time = 0.0;
        Guard([&] { Time = Audio ? Audio->getStreamTime() : 0.0; });
        return Time;
    }
    bool IsStreamOpen() override { return Audio && Audio->isStreamOpen(); }
    bool IsStreamRunning() override { return Audio && Audio->isStreamRunning(); }
    uint32 GetStreamSampleRate() override
    {
        uint32 Rate = 0;
        Guard([&] { Rate = Audio ? Audio->getStreamSampleRate() : 0; });
        return Rate;
    }
    // Takes effect for the library's own reports at the next OpenStream, which hands the pointer
    // over; Guard uses the new value at once.
    void SetErrorCallback(RtAudioErrorCallback Callback) override { ErrorCallback = Callback; }

private:
    // Every library error returns here instead of throwing.
    template <typename Body> void Guard(Body&& Run)
    {
        // Runs the body on the calling thread. A throw skips the assignment inside the body, so
        // each getter returns the default it set beforehand.
        try
        {
            Run();
        }
        catch (const RtAudioError& Error)
        {
            if (ErrorCallback)
                ErrorCallback(Error.getType(), Error.getMessage());
        }
        catch (...)
        {
            if (ErrorCallback)
                ErrorCallback(RtAudioError::UNSPECIFIED, "unexpected capture library failure");
        }
    }

    std::unique_ptr<RtAudio> Audio;
    RtAudioErrorCallback ErrorCallback = nullptr;
    // Not owned and may be null; it must outlive the adapter, which reads it in GetDeviceId.
    FRtAudioDeviceMapping* Mapping;
};

class FRtAudioVoiceEngine;

// Mixes nothing: it records what was asked for. The engine keeps its own copy of the device id, so
// destroying this voice does not change where later source voices play.
class FRtAudioMasteringVoice final : public IVoiceMasteringVoice
{
public:
    FWideString DeviceId;
    uint32 Channels = 0;
    uint32 SampleRate = 0;
    void DestroyVoice() override { delete this; }
};

// Submitted buffers are copied into a sample ring; the output callback plays them and reports each end.
class FRtAudioSourceVoice final : public IVoiceSourceVoice
{
public:
    FRtAudioSourceVoice(RtAudio::Api InApi, int32 InDevice, const FVoiceWaveFormat& InFormat,
                        IVoiceCallback* InCallback)
        : Api(InApi), Device(InDevice), Format(InFormat), Callback(InCallback)
    {
        // Half a second of audio and up to 64 buffers in flight.
        Samples.SetCapacity(int32(Format.SamplesPerSec / 2 + 4096) * int32(Format.Channels));
        Lengths.SetCapacity(64);
        Contexts.SetCapacity(64);
    }

    // Connecting to the server can take long on a loaded machine: it happens when the voice is made, so that
    // starting it only lets the callbacks run.
    bool Open(FRtAudioDeviceMapping* Mapping, const FWideString& EndpointId)
    {
        // A layer with its own output bypasses RtAudio entirely: Audio stays null and Device is
        // not used.
        if (Mapping && Mapping->OpenOutput)
        {
            // The pull captures this voice, so the output must be gone before the voice is;
            // DestroyVoice sees to that. Frames become floats here, as Play counts them: 480
            // stereo frames ask for 960.
            Output.reset(Mapping->OpenOutput(
                EndpointId, Format.Channels, Format.SamplesPerSec,
                FVoicePull([this](float* Out, int32 Frames) { Play(Out, Frames * int32(Format.Channels)); })));
            return Output != nullptr;
        }
        if (!IsRtAudioApiCompiled(Api))
            return false;
        try
        {
            Audio.reset(new RtAudio(Api));
            Audio->showWarnings(false);
            RtAudio::StreamParameters Output;
            Output.deviceId = Device >= 0 ? uint32(Device) : Audio->getDefaultOutputDevice();
            Output.nChannels = Format.Channels;
            // A request: openStream may write back another size, which is harmless because Play
            // serves whatever count each callback brings.
            uint32 Frames = 512;
            // A short server buffer: playback starts after a few callbacks instead of seconds of prebuffering,
            // so the first buffers reach the device well within the render loop's wait.
            RtAudio::StreamOptions Options;
            Options.flags = RTAUDIO_MINIMIZE_LATENCY;
            Options.numberOfBuffers = 4;
            Audio->openStream(&Output, nullptr, RTAUDIO_FLOAT32, Format.SamplesPerSec, &Frames, &OutputCallback, this,
                              &Options);
        }
        catch (const RtAudioError&)
        {
            // With no instance left, a later Start answers that the device is invalidated.
            Audio.reset();
            return false;
        }
        return true;
    }

    HRESULT Start() override
    {
        if (Output)
            return Output->Start() ? S_OK : XAUDIO2_E_DEVICE_INVALIDATED;
        if (!Audio || !Audio->isStreamOpen())
            return XAUDIO2_E_DEVICE_INVALIDATED;
        try
        {
            if (!Audio->isStreamRunning())
                Audio->startStream();
        }
        catch (const RtAudioError&)
        {
            return XAUDIO2_E_DEVICE_INVALIDATED;
        }
        return S_OK;
    }

    HRESULT SubmitSourceBuffer(const FVoiceBuffer& Buffer) override
    {
        // Keeps submitting threads apart so that the three rings stay in step. Play does not take
        // this lock, so the callback thread never waits for a submitter.
        std::lock_guard Guard(SubmitLock);
        // Bytes to floats over all channels: 4096 bytes are 1024 floats, or 512 stereo frames.
        const int32 Count = int32(Buffer.AudioBytes / 4);
        // A buffer is taken whole or refused whole. Contexts needs no check of its own, having the
        // capacity of Lengths and being filled and emptied alongside it.
        if (Buffer.AudioData == nullptr || Count <= 0 || Samples.FreeSpace() < Count || Lengths.FreeSpace() < 1)
            return XAUDIO2_E_INVALID_CALL;
        Samples.Push(reinterpret_cast<const float*>(Buffer.AudioData), Count);
        void* Context = Buffer.Context;
        Contexts.Push(&Context, 1);
        // The length goes in last because Play looks for it first: once it is visible, the samples
        // and the context are already there.
        Lengths.Push(&Count, 1);
        return S_OK;
    }

    HRESULT FlushSourceBuffers() override
    {
        // Only leaves a request. The rings are emptied by the next Play, on the thread that reads
        // them.
        bFlushRequested.store(true);
        return S_OK;
    }

    void DestroyVoice() override
    {
        // Both outputs are shut down before the delete. Members are destroyed in reverse order of
        // declaration, so left to the destructor the rings would go first, while a callback could
        // still be reading them.
        Output.reset();
        if (Audio)
        {
            try
            {
                if (Audio->isStreamRunning())
                    Audio->abortStream();
                if (Audio->isStreamOpen())
                    Audio->closeStream();
            }
            catch (const RtAudioError&)
            {
            }
            Audio.reset();
        }
        delete this;
    }

private:
    static int OutputCallback(void* Output, void*, unsigned int Frames, double, RtAudioStreamStatus, void* User)
    {
        FRtAudioSourceVoice* Voice = static_cast<FRtAudioSourceVoice*>(User);
        Voice->Play(static_cast<float*>(Output), int32(Frames) * int32(Voice->Format.Channels));
        // Zero tells RtAudio to keep the stream running, even when Play had nothing but silence to
        // give.
        return 0;
    }

    void Play(float* Out, int32 Needed)
    {

        // The exchange reads and clears in one step, so a request arriving later is kept for the
        // next pass. Flushed buffers get no OnBufferEnd.
        if (bFlushRequested.exchange(false))
        {
            Samples.Advance(Samples.Available());
            Lengths.Advance(Lengths.Available());
            Contexts.Advance(Contexts.Available());
            Remaining = 0;
        }
        // One pass may span several buffers. With two of 600 floats queued and 1024 needed, it
        // takes 600, reports the first end, takes 424 and leaves Remaining at 176 for the next
        // pass.
        while (Needed > 0)
        {
            if (Remaining == 0)
            {
                if (Lengths.Pop(&Remaining, 1) == 0)
                    break;
                Contexts.Pop(&CurrentContext, 1);
            }
            const int32 Taken = Samples.Pop(Out, Needed < Remaining ? Needed : Remaining);
            Out += Taken;
            Needed -= Taken;
            Remaining -= Taken;
            // Reported once the last sample is copied to the output block, which is before it is
            // heard.
            if (Remaining == 0 && Callback)
                Callback->OnBufferEnd(CurrentContext);
            if (Taken == 0)
                break;
        }
        // Whatever the queue could not fill becomes silence, since the block must be complete.
        if (Needed > 0)
            std::memset(Out, 0, size_t(Needed) * sizeof(float));
    }

    RtAudio::Api Api;
    int32 Device;
    FVoiceWaveFormat Format;
    IVoiceCallback* Callback;
    std::unique_ptr<RtAudio> Audio;
    std::unique_ptr<IVoiceOutput> Output;
    FSampleRingBuffer Samples;
    TSampleRing<int32> Lengths;
    TSampleRing<void*> Contexts;
    std::mutex SubmitLock;
    std::atomic<bool> bFlushRequested{false};
    // Floats still to play of the current buffer. This and CurrentContext are touched by Play
    // alone and carry over between passes.
    int32 Remaining = 0;
    void* CurrentContext = nullptr;
};

// Holds no stream itself, so starting and stopping have nothing to do: each source voice opens its
// own. Create the mastering voice first, or source voices go to the default device.
class FRtAudioVoiceEngine final : public IVoiceEngine
{
public:
    FRtAudioVoiceEngine(RtAudio::Api InApi, FRtAudioDeviceMapping* InMapping) : Api(InApi), Mapping(InMapping) {}

    HRESULT StartEngine() override { return S_OK; }
    void StopEngine() override {}
    HRESULT CreateMasteringVoice(IVoiceMasteringVoice** OutVoice, uint32 Channels, uint32 SampleRate, uint32,
                                 const char16_t* DeviceId, int32) override
    {
        if (!OutVoice || Channels == 0 || SampleRate == 0)
            return E_INVALIDARG;
        FRtAudioMasteringVoice* Voice = new FRtAudioMasteringVoice();
        Voice->DeviceId = DeviceId ? DeviceId : u"";
        Voice->Channels = Channels;
        Voice->SampleRate = SampleRate;
        MasteringDeviceId = Voice->DeviceId;
        *OutVoice = Voice;
        return S_OK;
    }
    HRESULT CreateSourceVoice(IVoiceSourceVoice** OutVoice, const FVoiceWaveFormat& Format, uint32, float,
                              IVoiceCallback* Callback) override
    {
        if (!OutVoice || Format.Channels == 0 || Format.SamplesPerSec == 0 || Format.FormatTag != 3)
            return E_INVALIDARG;
        int32 Device = -1;
        if (!MasteringDeviceId.IsEmpty() && Mapping && Mapping->OutputDevice)
            Device = Mapping->OutputDevice(MasteringDeviceId);
        FRtAudioSourceVoice* Voice = new FRtAudioSourceVoice(Api, Device, Format, Callback);
        if (!Voice->Open(Mapping, MasteringDeviceId))
        {
            // Copes with a voice that never opened, as it checks for an output and an instance
            // before stopping either. OutVoice is left untouched.
            Voice->DestroyVoice();
            return XAUDIO2_E_DEVICE_INVALIDATED;
        }
        *OutVoice = Voice;
        return S_OK;
    }
    // There is no reference count: one call ends the engine. Source voices hold no pointer to it.
    void Release() override { delete this; }

private:
    RtAudio::Api Api;
    FRtAudioDeviceMapping* Mapping;
    // The device of the last mastering voice: source voices play there.
    FWideString MasteringDeviceId;
};
} // namespace

FSdkStdString Utf8Text(const FWideString& Text)
{
    TArray<char> Bytes;
    Utf8FromWide(Text, Bytes);
    // The array may have no storage, and a string cannot be built from null.
    return FSdkStdString(Bytes.GetData() ? Bytes.GetData() : "");
}

bool IsRtAudioApiCompiled(RtAudio::Api Api)
{
    std::vector<RtAudio::Api> Apis;
    RtAudio::getCompiledApi(Apis);
    return std::find(Apis.begin(), Apis.end(), Api) != Apis.end();
}

IRtAudioAdapter* CreateRtAudioCaptureAdapter(RtAudio::Api Api, FRtAudioDeviceMapping* Mapping)
{
    return new FRtAudioCaptureAdapter(Api, Mapping);
}

HRESULT CreateRtAudioVoiceEngine(RtAudio::Api Api, FRtAudioDeviceMapping* Mapping, IVoiceEngine** OutEngine)
{
    // Success says nothing about the device: an API that is not compiled in shows up later, when
    // CreateSourceVoice fails.
    if (!OutEngine)
        return E_POINTER;
    *OutEngine = new FRtAudioVoiceEngine(Api, Mapping);
    return S_OK;
}
