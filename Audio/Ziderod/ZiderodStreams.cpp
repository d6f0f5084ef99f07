/// \file Capture and render streams and their TAV_Audio_* exports.
#include "Audio/Ziderod/ZiderodStreams.h"

#include "Audio/Ziderod/ZiderodEngine.h"
#include "Core/Base/NeverDestroyed.h"
#include "Core/Hash/Crc.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"

#include <samplerate.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// The render streams that opened a device stream with a non-zero share key; initialising thread only.
TArray<FZiderodRenderStream*>& SharedRenderStreams()
{
    static TNeverDestroyed<TArray<FZiderodRenderStream*>> Streams;
    return Streams.Get();
}

// A ring or buffer this large is bad input, not audio.
constexpr int64 MaxStreamSamples = int64(1) << 26;

// Format must hold one %s, which receives the library's own text for Error, widened from UTF-8.
void LogResamplerError(const char16_t* Format, int Error)
{
    const FWideString Text = WideFromUtf8(src_strerror(Error));
    FLogDispatch::Logf(nullptr, 0, &LogAudioMixer.Name, uint8(EVerbosity::Error), Format, *Text);
}

} // namespace

// Every output channel of a frame gets the same value: the sum of that frame's input channels
// times Gain. A mono 0.5 becomes 0.5 in both stereo channels. When channels are added the buffers
// must not overlap, because a written frame would cover input not yet read. Nothing is written
// when either channel count is zero or negative.
void ConvertChannels(const float* Source, float* Destination, int32 Frames, int32 SourceChannels,
                     int32 DestinationChannels)
{
    if (SourceChannels <= 0 || DestinationChannels <= 0)
        return;
    // Scaled down when channels are dropped: stereo 0.5 and 0.3 to mono gives 0.5 * 0.8 = 0.4, the
    // average. Six channels to two gives a third of the sum in each. When channels are added the
    // sum is passed on unscaled.
    const float Gain = DestinationChannels < SourceChannels ? float(DestinationChannels) / float(SourceChannels) : 1.0f;
    for (int32 Frame = 0; Frame < Frames; ++Frame)
    {
        const float* In = Source + int64(Frame) * SourceChannels;
        float Sum = 0.0f;
        for (int32 Channel = 0; Channel < SourceChannels; ++Channel)
            Sum += In[Channel];
        float* Out = Destination + int64(Frame) * DestinationChannels;
        for (int32 Channel = 0; Channel < DestinationChannels; ++Channel)
            Out[Channel] = Gain * Sum;
    }
}

FAudioResampler::~FAudioResampler()
{
    if (State)
        src_delete(State);
}

// Copies the options and opens the device without starting it. A failed open leaves a usable
// object whose Start returns false.
FZiderodCaptureStream::FZiderodCaptureStream(const TAV_Audio_InputStreamOptions& Options, int32 InApiVersion)
    : ApiVersion(InApiVersion)
{
    // Zero, which negative counts also become, makes OnCapture keep the channel count the device
    // delivers; a zero FramesPerBuffer likewise keeps its block length.
    RequestedChannels = Options.NumChannels > 0 ? Options.NumChannels : 0;
    FramesPerBuffer = Options.FramesPerBuffer > 0 ? Options.FramesPerBuffer : 0;
    AudioCallback = TGameFunction(Options.AudioCallback);
    ErrorCallback = TGameFunction(Options.ErrorCallback);
    ClientData = Options.ClientData;
    MaxSampleRate = Options.MaxSampleRate;
    OpenMode = Options.OpenMode;
    // OnCapture counts one slot of the capacity as unusable, so this start leaves no room and the
    // first accepted block enlarges the ring.
    Ring.SetCapacity(1);

    // Stays -1 when no index was asked for, or when the index no longer names the device in the
    // engine's list, so a different device is not opened by its number.
    int32 DeviceIndex = -1;
    if (Options.DeviceIndex >= 0 && Capture.Get())
    {
        FZiderodEngine& Engine = GetZiderodEngine();
        // Held across the range check and the name comparison, so both look at the same device
        // list.
        std::lock_guard Guard(Engine.DeviceLock);
        FCaptureDeviceInfo Info;
        // The device must still be the one enumerated under that index.
        if (Options.DeviceIndex < Engine.InputDevices.Num() &&
            Capture->GetCaptureDeviceInfo(Info, Options.DeviceIndex) &&
            WideStringCrc32(*Info.DeviceName) == Engine.InputDevices[Options.DeviceIndex].NameCrc)
            DeviceIndex = Options.DeviceIndex;
    }
    FCaptureOpenParams Params;
    Params.bPlatformAEC = Options.bPlatformAEC != 0;
    Params.bOpenMode = OpenMode == 1;
    Params.DeviceIndex = DeviceIndex;
    // Both callbacks hold a bare this, so the stream must stay at its address until the capture is
    // closed. The settings OnCapture reads are filled in above, before a callback can exist.
    bOpened = Capture.OpenCaptureStream(
        Params,
        FOnCaptureCallable([this](const float* Samples, int32 Frames, int32 Channels, int32 Rate, double, bool)
                           { OnCapture(Samples, Frames, Channels, Rate); }),
        uint32(FramesPerBuffer), FOnStreamErrorCallable([this] { OnStreamError(); }));
}

// Capture is stopped and closed here, while the ring, buffers and resampler that OnCapture uses
// still exist; members are destroyed after this body.
FZiderodCaptureStream::~FZiderodCaptureStream()
{
    if (Capture.Get())
    {
        if (Capture->IsCapturing())
            Capture->StopCapture();
        Capture->CloseCaptureStream();
    }
}

bool FZiderodCaptureStream::Start()
{
    return bOpened && Capture.Get() && Capture->StartCapture();
}

// The ring is not emptied: samples short of a full block wait there and lead the first block after
// a restart.
void FZiderodCaptureStream::Stop()
{
    if (Capture.Get())
        Capture->StopCapture();
}

void FZiderodCaptureStream::OnStreamError()
{
    if (ErrorCallback)
    {
        TAV_Audio_StreamErrorInfo Info{1, ClientData};
        ErrorCallback(&Info);
    }
}

// Prepares the converter for a new input format, with Channels counted after any channel
// conversion. The format is recorded first, so OnCapture calls this once per change. If no
// converter can be made, that is not tried again until the format changes, and OnCapture drops the
// blocks meanwhile.
void FZiderodCaptureStream::ConfigureResampler(int32 Channels, int32 Rate)
{
    LastChannels = Channels;
    LastSampleRate = float(Rate);
    // A converter is made for a channel count: another count needs another converter.
    if (Resampler.State && Resampler.StateChannels != Channels)
    {
        src_delete(Resampler.State);
        Resampler.State = nullptr;
    }
    if (Resampler.State)
    {
        // A kept converter still remembers samples of the previous format; they must not run into
        // the new one.
        src_reset(Resampler.State);
    }
    else
    {
        int Error = 0;
        Resampler.State = src_new(SRC_LINEAR, Channels, &Error);
        Resampler.StateChannels = Channels;
        if (!Resampler.State)
            LogResamplerError(u"AudioResampler. Failed to create a sample rate convertor state object: %s.", Error);
    }
    // Output rate over input rate: 48000 down to 16000 gives 1/3.
    const double Ratio = double(MaxSampleRate) / double(Rate);
    if (Resampler.State)
    {
        // Sets the new ratio at once; otherwise src_process would glide to it from the previous
        // ratio over the next block.
        if (const int Error = src_set_ratio(Resampler.State, Ratio))
            LogResamplerError(u"AudioResampler. Failed to set sample rate ratio: %s.", Error);
    }
    // The floor keeps the ratio positive even for a MaxSampleRate of zero or less, so the frame
    // count computed from it in OnCapture cannot be negative.
    Resampler.Ratio = float(Ratio) > 1e-5f ? float(Ratio) : 1e-5f;
}

// Takes one device block through channel conversion, downsampling and the ring, then hands the
// client blocks of a fixed size. One call may cause no callback or several: with 480 frames
// arriving and FramesPerBuffer 200, the client gets two blocks and 80 frames wait for the next
// call.
void FZiderodCaptureStream::OnCapture(const float* Samples, int32 Frames, int32 Channels, int32 Rate)
{
    if (!Samples || Frames <= 0 || Channels <= 0)
        return;
    const float* Data = Samples;
    int32 C = Channels;
    int32 F = Frames;
    int32 DeliveredRate = Rate;
    if (RequestedChannels != 0 && RequestedChannels != C)
    {
        // Multiplied in 64 bits, so a huge channel count is caught here; below the limit the
        // 32-bit product in the next step cannot overflow.
        if (int64(F) * RequestedChannels > MaxStreamSamples)
            return;
        DeliveryBuffer.SetNumUnconstructed(F * RequestedChannels, false);
        ConvertChannels(Data, DeliveryBuffer.GetData(), F, C, RequestedChannels);
        Data = DeliveryBuffer.GetData();
        C = RequestedChannels;
    }
    // Rates are only lowered: a device at or below MaxSampleRate passes through unchanged and is
    // reported with its own rate.
    if (float(Rate) > MaxSampleRate)
    {
        if (C != LastChannels || float(Rate) != LastSampleRate)
            ConfigureResampler(C, Rate);
        // Room for every frame the ratio can make of this block, and one more.
        const int64 OutFrames = int64(std::ceil(double(F) * double(Resampler.Ratio))) + 1;
        if (!Resampler.State || OutFrames * C > MaxStreamSamples)
            return; // a block that cannot be converted is dropped
        // Grows but does not shrink. For 480 frames from 48000 to 16000 the float ratio lies
        // slightly above 1/3, so the product rounds up to 161 and one more makes 162 frames.
        if (ResampledBuffer.Num() < OutFrames * C)
            ResampledBuffer.SetNumUnconstructed(int32(OutFrames * C), false);
        SRC_DATA Convert{};
        Convert.data_in = Data;
        Convert.data_out = ResampledBuffer.GetData();
        Convert.input_frames = F;
        // Counted in frames, not samples, and taken from the real buffer size, which an earlier,
        // larger block may have left bigger than this one needs.
        Convert.output_frames = long(ResampledBuffer.Num() / C);
        // Zero tells the converter that more input follows, so it carries its state over to the
        // next block.
        Convert.end_of_input = 0;
        Convert.src_ratio = double(Resampler.Ratio);
        if (const int Error = src_process(Resampler.State, &Convert))
        {
            LogResamplerError(u"AudioResampler. Failed to process audio: %s.", Error);
            return;
        }
        // The converter decides how many frames come out, so the count is read back instead of
        // being computed from the ratio. It can be zero.
        F = int32(Convert.output_frames_gen);
        Data = ResampledBuffer.GetData();
        DeliveredRate = int32(MaxSampleRate);
    }
    // Without a fixed block length the client gets whatever this call produced. If that is no
    // frames at all, the check on B below ends the call.
    const int32 B = FramesPerBuffer != 0 ? FramesPerBuffer : F;
    // After each call less than one block of B frames stays in the ring, so twice the larger of F
    // and B holds the rest plus the new data. Stereo with F = 480 and B = 1024 needs 2 * 2 * 1024
    // = 4096 samples.
    const int64 Needed = 2 * int64(C) * (F > B ? F : B);
    if (B <= 0 || Needed > MaxStreamSamples)
        return;
    if (Ring.GetCapacity() - 1 < Needed)
        Ring.SetCapacity(int32(Needed));
    // Must come before DeliveryBuffer is resized: after a channel conversion without resampling,
    // Data points into that very buffer.
    Ring.Push(Data, F * C);
    DeliveryBuffer.SetNumUnconstructed(B * C, false);
    while (Ring.Available() >= B * C)
    {
        Ring.Peek(DeliveryBuffer.GetData(), B * C);
        Ring.Advance(B * C);
        // Blocks are taken out of the ring even without a callback, otherwise it would fill up.
        if (AudioCallback)
        {
            // The client sees DeliveryBuffer itself, which the next block overwrites, so it must
            // copy what it wants to keep.
            TAV_Audio_InputBufferInfo Info{1, ClientData, DeliveryBuffer.GetData(), B, C, DeliveredRate};
            AudioCallback(&Info);
        }
    }
}

// Null means that no platform could be made. A stream whose device did not open is still returned,
// and its Start answers false.
FZiderodRenderStream* FZiderodRenderStream::Create(const TAV_Audio_OutputStreamOptions& Options, int32 InApiVersion)
{
    AudioMixerPlatformInterface* Platform = CreateZiderodMixerPlatform();
    if (!Platform)
        return nullptr;
    FZiderodRenderStream* Stream = new FZiderodRenderStream(Options, InApiVersion, Platform);
    Stream->Construct(Options);
    return Stream;
}

FZiderodRenderStream::FZiderodRenderStream(const TAV_Audio_OutputStreamOptions& Options, int32 InApiVersion,
                                           AudioMixerPlatformInterface* InPlatform)
    : ApiVersion(InApiVersion), RenderCallback(TGameFunction(Options.RenderCallback)), ClientData(Options.ClientData),
      Platform(InPlatform)
{
    // Zero means that the client renders in the device's own channel count.
    AppChannels = Options.NumChannels > 0 ? Options.NumChannels : 0;
    FramesPerBuffer = Options.FramesPerBuffer;
    OpenMode = Options.OpenMode;
    ShareKey = Options.ShareKey;
    Ring.SetCapacity(1);
}

// Frees neither the platform nor the place in a parent's list: Destroy must run before delete.
FZiderodRenderStream::~FZiderodRenderStream() = default;

// Either joins a listed stream with the same non-zero key, becoming its child, or opens a device
// of its own. A child takes over the parent's open result and device description, so its own
// device index and sample rate have no effect.
void FZiderodRenderStream::Construct(const TAV_Audio_OutputStreamOptions& Options)
{
    if (ShareKey != 0)
    {
        // A stream marked for destruction stays in this list until Destroy runs, so a new stream
        // can still join it.
        for (FZiderodRenderStream* Shared : SharedRenderStreams())
        {
            if (Shared->ShareKey == ShareKey)
            {
                // The parent's render thread walks Children under this lock.
                std::lock_guard Guard(Shared->Lock);
                Shared->Children.Add(this);
                bOpened = Shared->bOpened;
                OpenParams = Shared->OpenParams;
                DeviceInfo = Shared->DeviceInfo;
                if (FramesPerBuffer <= 0)
                    FramesPerBuffer = int32(OpenParams.NumFrames);
                Parent = Shared;
                return;
            }
        }
    }
    Platform->InitDevice();
    Platform->SetCommunicationsMode(GetZiderodEngine().bCommunicationsMode != 0);
    // A stream without a frame count would ask for empty buffers forever: it gets the platform's initial count.
    const int64 Requested = FramesPerBuffer > 0 ? FramesPerBuffer : int64(OpenParams.NumFrames);
    // Rounded up to a multiple of four and capped at 2^20: 441 becomes 444, while 480 stays. A
    // count given by the client is kept as it is for its callback; the rounded one goes to the
    // device, and RenderOne bridges the difference.
    const uint32 Rounded = uint32(Requested < (int64(1) << 20) ? (Requested + 3) & ~int64(3) : (int64(1) << 20));
    if (FramesPerBuffer <= 0)
        FramesPerBuffer = int32(Rounded);
    OpenParams.NumFrames = Platform->AdjustFrameCount(Rounded);
    OpenParams.OutputDeviceIndex = Options.DeviceIndex;
    OpenParams.NumBuffers = 3;
    OpenParams.MixerSource = this;
    // A float outside the range of uint32 must not be cast. Values below 1, too large or not a
    // number become 0; 44100.7 becomes 44100.
    OpenParams.SampleRate = Options.SampleRate >= 1.0f && Options.SampleRate < 4.0e9f ? uint32(Options.SampleRate) : 0u;
    bOpened = Platform->OpenStream(OpenParams);
    Platform->bMixingEnabled.store(1);
    // Read after the open, since RenderOne takes the device's channel count from it.
    DeviceInfo = Platform->GetCurrentDeviceInfo();
    // Listed last, when OpenParams and DeviceInfo are final, because joining streams copy them.
    if (ShareKey != 0)
        SharedRenderStreams().Add(this);
}

// The caller must hold this stream's Lock, which guards both Children and the bPlaying flag of
// each child. Except leaves out a child that is just stopping.
bool FZiderodRenderStream::AnyChildPlaying(const FZiderodRenderStream* Except) const
{
    for (const FZiderodRenderStream* Child : Children)
    {
        if (Child != Except && Child->bPlaying)
            return true;
    }
    return false;
}

// Fills Output with Count interleaved samples of this one stream, or returns false and leaves it
// untouched. The lock of the stream that owns the device is held throughout, client callback
// included, so Start and Stop on other threads wait for that callback.
bool FZiderodRenderStream::RenderOne(float* Output, int32 Count)
{
    const int32 DeviceChannels = DeviceInfo.NumChannels;
    const int64 Frames = FramesPerBuffer;
    const int64 Samples = Frames * DeviceChannels;
    if (DeviceChannels <= 0 || Samples <= 0 || Samples + Count > MaxStreamSamples)
        return false;
    // One callback of exactly the device's request with nothing queued: it writes in place, the ring stays empty.
    if (Samples == Count && Ring.Available() == 0 && (AppChannels == 0 || AppChannels == DeviceChannels))
    {
        // Silence remains where the client writes nothing, or when there is no callback.
        std::memset(Output, 0, size_t(Count) * sizeof(float));
        if (RenderCallback)
        {
            TAV_Audio_RenderBufferInfo Info{1, ClientData, Output, int32(Frames), DeviceChannels};
            RenderCallback(&Info);
        }
        return true;
    }
    // The loop below starts a turn with fewer than Count samples and adds Samples, so the ring
    // never has to hold more than this.
    if (Ring.GetCapacity() - 1 < Count + Samples)
        Ring.SetCapacity(int32(Count + Samples));
    // The client renders whole blocks of its own size, and the surplus waits for the next request.
    // With 960 samples per callback and a Count of 1024, the first request takes two callbacks and
    // leaves 896; the next needs one and leaves 832.
    while (Ring.Available() < Count)
    {
        TempBuffer.SetNumZeroed(int32(Samples), false);
        if (AppChannels != 0 && AppChannels != DeviceChannels)
        {
            AppBuffer.SetNumZeroed(int32(Frames * AppChannels), false);
            if (RenderCallback)
            {
                TAV_Audio_RenderBufferInfo Info{1, ClientData, AppBuffer.GetData(), int32(Frames), AppChannels};
                RenderCallback(&Info);
            }
            ConvertChannels(AppBuffer.GetData(), TempBuffer.GetData(), int32(Frames), AppChannels, DeviceChannels);
        }
        else if (RenderCallback)
        {
            TAV_Audio_RenderBufferInfo Info{1, ClientData, TempBuffer.GetData(), int32(Frames), DeviceChannels};
            RenderCallback(&Info);
        }
        Ring.Push(TempBuffer.GetData(), int32(Samples));
    }
    Ring.Peek(Output, Count);
    Ring.Advance(Count);
    return true;
}

// Produces one device block. A lone stream writes straight into Buffer; with children, this stream
// renders first if it is playing and each playing child is added on top. If this stream does not
// render, the children are added to what Buffer already holds, so it must arrive zeroed.
void FZiderodRenderStream::RenderNextBlock(TArray<float>& Buffer)
{
    std::lock_guard Guard(Lock);
    const int32 Count = Buffer.Num();
    // A stream marked for destruction may have lost its client data: its own callback is not called again.
    if (Children.Num() == 0)
    {
        // bPlaying is not checked: Stop clears it before StopDevice fades out, and the blocks
        // requested during the fade still need sound.
        if (!bPendingDestroy)
            RenderOne(Buffer.GetData(), Count);
        return;
    }
    if (bPlaying && !bPendingDestroy)
        RenderOne(Buffer.GetData(), Count);
    // Need not be cleared, because RenderOne overwrites all Count samples whenever it returns
    // true.
    MixBuffer.SetNumUnconstructed(Count, false);
    for (FZiderodRenderStream* Child : Children)
    {
        if (!Child->bPlaying || !Child->RenderOne(MixBuffer.GetData(), Count))
            continue;
        float* Out = Buffer.GetData();
        const float* In = MixBuffer.GetData();
        for (int32 Index = 0; Index < Count; ++Index)
            Out[Index] += In[Index];
    }
}

// A child plays through its parent's device, starting it if need be without making the parent
// itself play. The result is false when the device did not open or start.
bool FZiderodRenderStream::Start()
{
    if (Parent)
    {
        // Own lock first, then the parent's: Stop and Destroy use the same order, and reversing it
        // in one place could deadlock.
        std::lock_guard Guard(Lock);
        std::lock_guard ParentGuard(Parent->Lock);
        if (!Parent->bDeviceStarted && Parent->Platform && Parent->bOpened)
        {
            Parent->bDeviceStarted = Parent->Platform->StartAudioStream();
            Parent->Platform->BeginFadeIn();
        }
        if (Parent->bDeviceStarted)
            bPlaying = true;
        return bPlaying;
    }
    std::lock_guard Guard(Lock);
    if (Platform && bOpened)
    {
        if (!bDeviceStarted)
            bDeviceStarted = Platform->StartAudioStream();
        bPlaying = bDeviceStarted;
        Platform->BeginFadeIn();
    }
    return bPlaying;
}

// Does nothing if the device is not running, so Destroy can call it again after Stop.
void FZiderodRenderStream::StopDevice()
{
    {
        std::lock_guard Guard(Lock);
        if (!bDeviceStarted)
            return;
        // Cleared under the lock, but the wait below runs without it: RenderNextBlock needs the
        // same lock to deliver the blocks of the fade-out.
        bDeviceStarted = false;
    }
    Platform->FadeOutAndWait();
    Platform->StopAudioStream();
}

// Silences this stream, and stops the shared device only when neither the parent nor another child
// is still playing.
void FZiderodRenderStream::Stop()
{
    if (Parent)
    {
        // Carries the decision out of the locked scope, since StopDevice takes the parent's lock
        // itself.
        FZiderodRenderStream* ToStop = nullptr;
        {
            std::lock_guard Guard(Lock);
            std::lock_guard ParentGuard(Parent->Lock);
            if (!bPlaying)
                return;
            bPlaying = false;
            if (!Parent->bPlaying && !Parent->AnyChildPlaying(this))
                ToStop = Parent;
        }
        if (ToStop)
            ToStop->StopDevice();
        return;
    }
    {
        std::lock_guard Guard(Lock);
        if (!bPlaying)
            return;
        bPlaying = false;
        // Playing children keep the device running; only this stream's own sound ends.
        if (AnyChildPlaying(nullptr))
            return;
    }
    StopDevice();
}

// Releases everything except the object, which the caller deletes next. It must not run on a
// stream that still has children, as their Parent pointers would dangle; DestroyOrMark checks for
// that.
void FZiderodRenderStream::Destroy()
{
    Stop();
    if (Parent)
    {
        FZiderodRenderStream* PendingParent = nullptr;
        {
            std::lock_guard Guard(Lock);
            std::lock_guard ParentGuard(Parent->Lock);
            if (Parent->ShareKey == ShareKey)
            {
                for (int32 Index = 0; Index < Parent->Children.Num(); ++Index)
                {
                    if (Parent->Children[Index] == this)
                    {
                        // Swapping the last child into the gap is fine because the order of
                        // children does not matter to a sum.
                        Parent->Children.RemoveAtSwap(Index, 1, false);
                        break;
                    }
                }
            }
            // The last child to leave finishes a parent whose own destruction was put off. This
            // goes one level deep, since listed streams have no parent themselves.
            if (Parent->Children.Num() == 0 && Parent->bPendingDestroy)
                PendingParent = Parent;
            Parent = nullptr;
        }
        // Outside both locks: the parent's destruction stops its device and waits for its render thread.
        if (PendingParent)
        {
            PendingParent->Destroy();
            delete PendingParent;
        }
    }
    else
    {
        // Stop returns early for a stream that is not playing, so the device is asked about once
        // more before it is closed.
        StopDevice();
        if (Platform)
            Platform->CloseStream();
        if (ShareKey != 0)
        {
            TArray<FZiderodRenderStream*>& Shared = SharedRenderStreams();
            for (int32 Index = 0; Index < Shared.Num(); ++Index)
            {
                if (Shared[Index] == this)
                {
                    Shared.RemoveAtSwap(Index, 1, false);
                    break;
                }
            }
        }
    }
    // Children own a platform too, made by Create, but Construct did not initialise its device;
    // hence the check before the teardown.
    if (Platform)
    {
        if (Platform->IsDeviceInitialized())
            Platform->TeardownDevice();
        delete Platform;
        Platform = nullptr;
    }
}

// A stream with children owns the device they play through, so it is only marked: its callback
// falls silent, and the last child's Destroy deletes it.
void FZiderodRenderStream::DestroyOrMark(FZiderodRenderStream* Stream)
{
    {
        // Released before Destroy, which locks it again, and before the delete, which destroys it.
        std::lock_guard Guard(Stream->Lock);
        if (Stream->Children.Num() > 0)
        {
            Stream->bPendingDestroy = true;
            return;
        }
    }
    Stream->Destroy();
    delete Stream;
}

// NumFrames is the device's adjusted count, which can differ from the frame count the render
// callback gets. A child reports its parent's device.
void FZiderodRenderStream::GetInfo(TAV_Audio_OutputStreamInfo& OutInfo) const
{
    OutInfo.ClientData = ClientData;
    OutInfo.NumFrames = int32(OpenParams.NumFrames);
    OutInfo.NumChannels = DeviceInfo.NumChannels;
    OutInfo.SampleRate = float(DeviceInfo.SampleRate);
}

namespace TavHandWritten
{
// Fields are copied one by one because a caller with an older ApiVersion may pass a shorter
// structure: ErrorCallback is read from version 2 on, MaxSampleRate and OpenMode from version 3. A
// device that fails to open still yields a handle; starting it then reports the error.
TAV_HAudioInputStream TAV_Audio_CreateNewInputStream(const TAV_Audio_InputStreamOptions* Options)
{
    if (CheckZiderodGuard() != EZiderodGuard::Passed || !Options)
        return nullptr;
    TAV_Audio_InputStreamOptions Copy{};
    Copy.ApiVersion = Options->ApiVersion;
    Copy.ClientData = Options->ClientData;
    Copy.AudioCallback = Options->AudioCallback;
    Copy.FramesPerBuffer = Options->FramesPerBuffer;
    Copy.NumChannels = Options->NumChannels;
    Copy.bPlatformAEC = Options->bPlatformAEC;
    Copy.DeviceIndex = Options->DeviceIndex;
    if (Options->ApiVersion >= 2)
        Copy.ErrorCallback = Options->ErrorCallback;
    // With the largest float as limit, no device rate exceeds it and OnCapture does not resample.
    Copy.MaxSampleRate = Options->ApiVersion >= 3 ? Options->MaxSampleRate : std::numeric_limits<float>::max();
    Copy.OpenMode = Options->ApiVersion >= 3 ? Options->OpenMode : 0;
    GetZiderodMixerModule();
    FZiderodCaptureStream* const Stream = new FZiderodCaptureStream(Copy, Options->ApiVersion);
    const TAV_HAudioInputStream Handle = NewStreamHandle<TAV_HAudioInputStream>(Stream);
    if (!Handle)
        delete Stream;
    return Handle;
}

void TAV_Audio_DestroyInputStream(TAV_HAudioInputStream Stream)
{
    FZiderodCaptureStream* const Live = LiveStream<FZiderodCaptureStream>(Stream);
    if (CheckZiderodGuard() != EZiderodGuard::Passed || !Live)
        return;
    // The handle ends before the stream is deleted, so no lookup can return a dead stream.
    EndStreamHandle<FZiderodCaptureStream>(Stream);
    delete Live;
}

TAV_EResult TAV_Audio_GetInputStreamInfo(TAV_HAudioInputStream Stream, TAV_Audio_InputStreamInfo* OutInfo)
{
    FZiderodCaptureStream* const Live = LiveStream<FZiderodCaptureStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live, OutInfo}); Refused != TAV_Success)
        return Refused;
    FCaptureStreamBase* Capture = Live->GetCapture();
    FCaptureDeviceInfo Info;
    // When the device cannot be described, the call still succeeds and reports zero channels and a
    // zero rate.
    const bool bKnown = Capture && Capture->GetCaptureDeviceInfo(Info, -1);
    OutInfo->NumChannels = bKnown ? Info.InputChannels : 0;
    OutInfo->SampleRate = bKnown ? float(Info.PreferredSampleRate) : 0.0f;
    return TAV_Success;
}

TAV_EResult TAV_Audio_StartInputStream(TAV_HAudioInputStream Stream)
{
    FZiderodCaptureStream* const Live = LiveStream<FZiderodCaptureStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    return Live->Start() ? TAV_Success : TAV_UnexpectedError;
}

TAV_EResult TAV_Audio_StopInputStream(TAV_HAudioInputStream Stream)
{
    FZiderodCaptureStream* const Live = LiveStream<FZiderodCaptureStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    Live->Stop();
    return TAV_Success;
}

// Checks the initialised flag but not the calling thread, unlike the calls that change a stream.
// Zero also stands for a dead handle or an engine that is not initialised.
int32_t TAV_Audio_IsInputStreamSilent(TAV_HAudioInputStream Stream)
{
    FZiderodCaptureStream* const Live = LiveStream<FZiderodCaptureStream>(Stream);
    if (GetZiderodEngine().bInitialized.load() == 0 || !Live)
        return 0;
    FCaptureStreamBase* Capture = Live->GetCapture();
    return Capture && Capture->IsSilent() ? 1 : 0;
}

int32_t TAV_Audio_IsInputStreamDeviceDisconnected(TAV_HAudioInputStream Stream)
{
    FZiderodCaptureStream* const Live = LiveStream<FZiderodCaptureStream>(Stream);
    if (GetZiderodEngine().bInitialized.load() == 0 || !Live)
        return 0;
    FCaptureStreamBase* Capture = Live->GetCapture();
    return Capture && Capture->IsDeviceDisconnected() ? 1 : 0;
}

TAV_EResult TAV_Audio_SetFeatureEnabledForInputStream(TAV_HAudioInputStream Stream, int32_t Feature, int32_t bEnabled)
{
    FZiderodCaptureStream* const Live = LiveStream<FZiderodCaptureStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    // Numbers outside 0 to 2 are ignored and still answered with success.
    if (Feature < 0 || Feature > 2)
        return TAV_Success;
    if (FCaptureStreamBase* Capture = Live->GetCapture())
        Capture->SetHardwareFeature(Feature, bEnabled != 0);
    return TAV_Success;
}

TAV_HAudioOutputStream TAV_Audio_CreateNewOutputStream(const TAV_Audio_OutputStreamOptions* Options)
{
    if (CheckZiderodGuard() != EZiderodGuard::Passed || !Options)
        return nullptr;
    // Copied whole whatever the ApiVersion, so the caller must supply the complete structure.
    const TAV_Audio_OutputStreamOptions Copy = *Options;
    FZiderodRenderStream* const Stream = FZiderodRenderStream::Create(Copy, Options->ApiVersion);
    const TAV_HAudioOutputStream Handle = NewStreamHandle<TAV_HAudioOutputStream>(Stream);
    // A plain delete would leak the platform and could leave a parent pointing at the dead child.
    if (Stream && !Handle)
        FZiderodRenderStream::DestroyOrMark(Stream);
    return Handle;
}

TAV_EResult TAV_Audio_DestroyOutputStream(TAV_HAudioOutputStream Stream)
{
    FZiderodRenderStream* const Live = LiveStream<FZiderodRenderStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    // The handle ends even if the stream is merely marked and lives on for its children; the
    // client can no longer reach it.
    EndStreamHandle<FZiderodRenderStream>(Stream);
    FZiderodRenderStream::DestroyOrMark(Live);
    return TAV_Success;
}

TAV_EResult TAV_Audio_GetOutputStreamInfo(TAV_HAudioOutputStream Stream, TAV_Audio_OutputStreamInfo* OutInfo)
{
    FZiderodRenderStream* const Live = LiveStream<FZiderodRenderStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live, OutInfo}); Refused != TAV_Success)
        return Refused;
    Live->GetInfo(*OutInfo);
    return TAV_Success;
}

TAV_EResult TAV_Audio_StartOutputStream(TAV_HAudioOutputStream Stream)
{
    FZiderodRenderStream* const Live = LiveStream<FZiderodRenderStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    return Live->Start() ? TAV_Success : TAV_UnexpectedError;
}

TAV_EResult TAV_Audio_StopOutputStream(TAV_HAudioOutputStream Stream)
{
    FZiderodRenderStream* const Live = LiveStream<FZiderodRenderStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    Live->Stop();
    return TAV_Success;
}
} // namespace TavHandWritten
