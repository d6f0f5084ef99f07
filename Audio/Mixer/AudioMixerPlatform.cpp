/// \file The output platform core: output buffer, render loop, null device, underruns and fades.
#include "Audio/Mixer/AudioMixerPlatform.h"

#include "Audio/Mixer/AudioClock.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/SyncEvent.h"
#include "Core/Platform/ThreadRegistry.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace
{
// Process-wide and written by every platform's device thread: atomics.
std::atomic<int32> GTotalUnderruns{0};
std::atomic<int32> GEpisodeUnderruns{0};
std::atomic<double> GLastUnderrunWarning{0.0};
std::atomic<uint32> GRenderWaitMs{1000};

EMixerStreamState LoadState(const FMixerStreamInfo& Info)
{
    // The state is a plain field shared by several threads, so this file reaches it through these
    // two helpers alone; a direct access beside them would be a data race.
    return std::atomic_ref<const EMixerStreamState>(Info.StreamState).load();
}

void StoreState(FMixerStreamInfo& Info, EMixerStreamState State)
{
    std::atomic_ref<EMixerStreamState>(Info.StreamState).store(State);
}

void ReleaseEvent(FSyncEvent*& Event)
{
    if (Event)
        FSyncEventPool::ReturnEvent(static_cast<FPooledSyncEvent*>(Event));
    Event = nullptr;
}

FModuleInterface* MakeMixerCoreModule();

class FAudioMixerCoreModule final : public FModuleInterface
{
public:
    void Startup() override
    {
        // The signal-processing module loads on the game thread; elsewhere it is only looked up.
        if (IsOnGameThread())
            FModuleRegistry::Get().LoadModule(u"SignalProcessing");
        else
            FModuleRegistry::Get().GetLoadedModule(u"SignalProcessing");
    }
};

FModuleInterface* MakeMixerCoreModule()
{
    return new FAudioMixerCoreModule();
}

const FStaticLinkedModuleRegistrant GMixerCoreRegistrant(u"AudioMixerCore", &MakeMixerCoreModule);
} // namespace

const char16_t* GetChannelName(EMixerChannel Channel)
{
    static const char16_t* const Names[] = {
        u"FrontLeft",   u"FrontRight",        u"FrontCenter",        u"LowFrequency",   u"BackLeft",
        u"BackRight",   u"FrontLeftOfCenter", u"FrontRightOfCenter", u"BackCenter",     u"SideLeft",
        u"SideRight",   u"TopCenter",         u"TopFrontLeft",       u"TopFrontCenter", u"TopFrontRight",
        u"TopBackLeft", u"TopBackCenter",     u"TopBackRight",       u"Unknown",
    };
    const int32 Index = int32(Channel);
    return Index >= 0 && Index < int32(sizeof(Names) / sizeof(Names[0])) ? Names[Index] : u"UNSUPPORTED";
}

int32 GetBytesPerSample(EMixerSampleFormat Format)
{
    switch (Format)
    {
    case EMixerSampleFormat::Float:
        return 4;
    case EMixerSampleFormat::Int16:
        return 2;
    default:
        return 0;
    }
}

void FMixerDeviceInfo::Reset()
{
    Name = u"Unknown";
    DeviceId = u"Unknown";
    NumChannels = 0;
    SampleRate = 0;
    Format = EMixerSampleFormat::Unspecified;
    OutputChannels.Empty();
    bIsSystemDefault = false;
}

void FMixerOutputBuffer::Init(IMixerSource* InSource, int32 NumSamples, int32 NumBuffers, EMixerSampleFormat InFormat)
{
    // RenderBuffer counts samples, the other sizes are bytes. Float with 1024 samples and 3
    // buffers gives a ring of 4 * 1024 * 3 = 12288 bytes and a PopBuffer of 4096, one buffer's
    // worth.
    const int32 Bytes = GetBytesPerSample(InFormat);
    RenderBuffer.SetNumZeroed(NumSamples);
    Format = InFormat;
    Source = InSource;
    Ring.SetCapacity(Bytes * NumSamples * NumBuffers);
    PopBuffer.SetNumZeroed(Bytes * NumSamples);
    if (InFormat != EMixerSampleFormat::Float)
        Int16Buffer.SetNumZeroed(Bytes * NumSamples);
}

bool FMixerOutputBuffer::FillNextBuffer()
{
    const int32 Samples = RenderBuffer.Num();
    const int32 Bytes = GetBytesPerSample(Format) * Samples;
    // Other formats render nothing, so the filling loop ends.
    if (Bytes == 0 || Ring.FreeSpace() < Bytes)
        return false;
    std::memset(RenderBuffer.GetData(), 0, size_t(Samples) * sizeof(float));
    if (Source)
        Source->RenderNextBlock(RenderBuffer);
    float* Data = RenderBuffer.GetData();
    if (Format == EMixerSampleFormat::Float)
    {
        const __m128 Low = _mm_set1_ps(-1.0f);
        const __m128 High = _mm_set1_ps(1.0f);
        int32 Index = 0;
        // A NaN sample becomes silence rather than reaching the device.
        for (; Index + 4 <= Samples; Index += 4)
        {
            // The ordered compare gives an all-ones mask for a number and zero for a NaN, so the
            // AND keeps 1.5, which the clamp then makes 1.0, and turns a NaN into 0.0.
            const __m128 Value = _mm_loadu_ps(Data + Index);
            const __m128 Ordered = _mm_and_ps(Value, _mm_cmpord_ps(Value, Value));
            _mm_storeu_ps(Data + Index, _mm_max_ps(Low, _mm_min_ps(High, Ordered)));
        }
        for (; Index < Samples; ++Index)
            Data[Index] = std::isnan(Data[Index]) ? 0.0f : std::fmax(-1.0f, std::fmin(1.0f, Data[Index]));
        Ring.Push(reinterpret_cast<const uint8*>(Data), Bytes);
    }
    else
    {
        int16* Out = reinterpret_cast<int16*>(Int16Buffer.GetData());
        for (int32 Index = 0; Index < Samples; ++Index)
        {
            // NaN clamps to 0 rather than an undefined conversion.
            const float Scaled = Data[Index] * 32767.0f;
            // Clamped before the cast, because converting an out-of-range float is undefined. An
            // input of 2.0 scales to 65534 and becomes 32767; 0.5 scales to 16383.5 and is cut to
            // 16383.
            const float Clamped = Scaled > 32767.0f ? 32767.0f : (Scaled >= -32767.0f ? Scaled : -32767.0f);
            Out[Index] = std::isnan(Scaled) ? int16(0) : int16(Clamped);
        }
        Ring.Push(Int16Buffer.GetData(), Bytes);
    }
    return true;
}

int32 FMixerOutputBuffer::PopIntoPopBuffer()
{
    // When the ring holds less than one buffer the rest stays zero, so a short pop plays as
    // silence and not as the tail of the buffer before.
    std::memset(PopBuffer.GetData(), 0, size_t(PopBuffer.Num()));
    return Ring.Pop(PopBuffer.GetData(), PopBuffer.Num());
}

FNullDeviceTicker::FNullDeviceTicker(TCallable<void()>&& InCallback, float InPeriod)
    : Callback(std::move(InCallback)), Period(InPeriod)
{
    Thread = FPlatformThread::Create(this, u"AudioMixerNullCallbackThread", 0, EThreadPriority::Critical);
}

FNullDeviceTicker::~FNullDeviceTicker()
{
    bStopRequested.store(true);
    if (Thread)
    {
        Thread->Terminate(true);
        delete Thread;
        Thread = nullptr;
    }
    else
    {
        TAV_LOG(LogAudioMixer, Warning, u"Missed a 'AudioMixerNullCallbackThread' instance during destruction");
    }
}

// Waits are measured against a grid from the start time, so callback time and sleep errors do not
// add up. With a 10 ms period and a 3 ms callback, the first pass ends at 13 ms; the next wait is
// 10 - (13 - 10) = 7 ms, so callbacks then start at 13, 23 and 33 ms.
uint32_t FNullDeviceTicker::Run()
{
    if (bStopRequested.load())
        return 0;
    double Deadline = FAudioClock::Seconds();
    double Wait = Period;
    while (!bStopRequested.load())
    {
        if (Callback)
            Callback();
        // A late pass makes the wait negative; it is raised to 0, as casting a negative value to
        // unsigned is undefined, and callbacks follow without pause until the grid is reached
        // again.
        const double Milliseconds = (Wait > 0.0 ? Wait : 0.0) * 1000.0;
        FAudioClock::SleepMs(uint32(Milliseconds));
        Deadline += Period;
        Wait = Period - (FAudioClock::Seconds() - Deadline);
    }
    return 0;
}

AudioMixerPlatformInterface::AudioMixerPlatformInterface()
{
    AudioStreamInfo.DeviceInfo.Reset();
}

AudioMixerPlatformInterface::~AudioMixerPlatformInterface()
{
    delete NullDevice;
    NullDevice = nullptr;
}

void AudioMixerPlatformInterface::Tick()
{
    if (LoadState(AudioStreamInfo) == EMixerStreamState::Running && bMixingEnabled.load())
    {
        while (OutputBuffer.FillNextBuffer())
        {
        }
    }
}

int32 AudioMixerPlatformInterface::FindOutputDeviceIndex(const FWideString& Text)
{
    uint32 Count = 0;
    if (!CountOutputDevices(Count))
        return -1;
    for (uint32 Index = 0; Index < Count; ++Index)
    {
        FMixerDeviceInfo Info;
        if (DescribeOutputDevice(Index, Info) && Info.Name.Contains(*Text, ESearchCase::IgnoreCase))
            return int32(Index);
    }
    return -1;
}

int32 AudioMixerPlatformInterface::GetTotalUnderruns()
{
    return GTotalUnderruns.load();
}

void AudioMixerPlatformInterface::SupplyNextBuffer()
{
    // The early returns keep the device thread from waiting: during a swap, while another thread
    // holds the lock, or unless the stream is running, nothing is popped, submitted or counted as
    // an underrun.
    if (bDeviceSwapInProgress.load())
        return;
    std::unique_lock Guard(AudioRenderLock, std::try_to_lock);
    if (!Guard.owns_lock())
        return;
    if (LoadState(AudioStreamInfo) != EMixerStreamState::Running)
        return;
    const int32 Popped = OutputBuffer.PopIntoPopBuffer();
    // A full buffer ends the episode. It is reported only if this platform had warned; otherwise
    // GEpisodeUnderruns keeps its count for a later report.
    if (Popped == OutputBuffer.PopBuffer.Num())
    {
        if (bUnderrunWarned)
        {
            TAV_LOG(LogAudioMixerDebug, Log, u"Audio had %d underruns [Total: %d].", GEpisodeUnderruns.load(),
                    GTotalUnderruns.load());
            GEpisodeUnderruns.store(0);
            bUnderrunWarned = false;
        }
    }
    else
    {
        GTotalUnderruns.fetch_add(1);
        GEpisodeUnderruns.fetch_add(1);
        const double Now = FAudioClock::Seconds();
        // The time of the last warning is shared by all platforms, so an underrun 4 seconds after
        // one is counted but not announced.
        if (!bUnderrunWarned && (Now - GLastUnderrunWarning.load()) * 1000.0 > 10000.0)
        {
            TAV_LOG(LogAudioMixer, Display, u"Audio Buffer Underrun (starvation) detected.");
            bUnderrunWarned = true;
            GLastUnderrunWarning.store(Now);
        }
    }
    // The fade works on the popped bytes and not on the ring, so a request takes effect on the
    // next buffer handed over, ahead of those still queued.
    ApplyFade(OutputBuffer.PopBuffer.GetData(), OutputBuffer.PopBuffer.Num());
    SubmitBuffer(OutputBuffer.PopBuffer.GetData());
    Guard.unlock();
    if (AudioRenderEvent)
        AudioRenderEvent->Trigger();
}

void AudioMixerPlatformInterface::ApplyFade(uint8* Buffer, int32 Bytes)
{
    int32 Count;
    if (OutputBuffer.Format == EMixerSampleFormat::Float)
        Count = Bytes / 4;
    else if (OutputBuffer.Format == EMixerSampleFormat::Int16)
        Count = Bytes / 2;
    else
        return;
    // With no fade pending, the samples pass unchanged, or are silenced if the last fade ended at
    // 0.
    if (bPerformingFade.load() == 0)
    {
        if (bFadedOut.load())
            std::memset(Buffer, 0, size_t(Bytes));
    }
    else
    {
        // Read before FadeVolume, while requests write the volume first and raise the counter
        // after it; an outdated target thus comes with an old counter value, which the comparison
        // below can notice.
        const uint32 Request = FadeRequests.load();
        const float Target = FadeVolume.load();
        FadeLastTarget = Target;
        if (!bFadeJump && Count > 0)
        {
            // The ramp spans exactly this buffer and steps per sample, not per frame. From 1 to 0
            // over 4 samples the step is -0.25 and the gains are 0.75, 0.5, 0.25 and 0.
            FadeStep = (Target - FadeCurrent) / float(Count);
            FadeStart = FadeCurrent;
        }
        else
        {
            FadeCurrent = Target;
            FadeStart = Target;
            bFadeJump = false;
            FadeStep = 0.0f;
        }
        if (OutputBuffer.Format == EMixerSampleFormat::Float)
        {
            float* Samples = reinterpret_cast<float*>(Buffer);
            for (int32 Index = 0; Index < Count; ++Index)
            {
                FadeCurrent += FadeStep;
                Samples[Index] *= FadeCurrent;
            }
        }
        else
        {
            int16* Samples = reinterpret_cast<int16*>(Buffer);
            for (int32 Index = 0; Index < Count; ++Index)
            {
                FadeCurrent += FadeStep;
                Samples[Index] = int16(float(Samples[Index]) * FadeCurrent);
            }
        }
        // A fade requested while this buffer was faded stays pending for the next one.
        if (FadeRequests.load() == Request)
        {
            bFadedOut.store(Target == 0.0f ? 1 : 0);
            bPerformingFade.store(0);
        }
        if (FadeOutEvent)
            FadeOutEvent->Trigger();
    }
    // Set to the exact target, as the summed steps can miss it by a rounding error that the next
    // ramp would start from.
    FadeCurrent = FadeLastTarget;
    FadeStep = 0.0f;
}

void AudioMixerPlatformInterface::BeginFadeIn()
{
    FadeVolume.store(1.0f);
    FadeRequests.fetch_add(1);
    bFadedOut.store(0);
    // Stored last, so that a device thread that sees the fade pending also finds the new volume
    // and counter.
    bPerformingFade.store(1);
}

void AudioMixerPlatformInterface::FadeOutAndWait()
{
    if (!FPlatformThreading::IsMultithreadingAllowed())
    {
        bFadedOut.store(1);
        FadeVolume.store(0.0f);
        return;
    }
    if (bFadedOut.load() || FadeVolume.load() == 0.0f)
        return;
    FadeVolume.store(0.0f);
    FadeRequests.fetch_add(1);
    bPerformingFade.store(1);
    // The ramp runs inside SupplyNextBuffer, so if the device has stopped asking for buffers
    // nothing triggers the event and the timeout ends the wait.
    if (FadeOutEvent && !FadeOutEvent->Wait(2000))
        TAV_LOG(LogAudioMixer, Warning, u"FadeOutEvent timed out");
    FadeVolume.store(0.0f);
}

uint32 AudioMixerPlatformInterface::RunInternal()
{
    TAV_LOG(LogAudioMixer, Display, u"Starting AudioMixerPlatformInterface::RunInternal()");
    {
        // A stop that came before this thread ran has already destroyed the voice: the lock orders the two.
        std::lock_guard Guard(AudioRenderLock);
        OutputBuffer.PopIntoPopBuffer();
        if (LoadState(AudioStreamInfo) != EMixerStreamState::Stopping)
            SubmitBuffer(OutputBuffer.PopBuffer.GetData());
    }
    OutputBuffer.FillNextBuffer();
    while (LoadState(AudioStreamInfo) != EMixerStreamState::Stopping)
    {
        while (bMixingEnabled.load() && OutputBuffer.FillNextBuffer())
        {
        }
        uint32 WaitMs = GRenderWaitMs.load();
        // Keeps the shared timeout within 500 to 5000 ms, so 100 becomes 500, and stores the
        // result for the other platforms too.
        WaitMs = WaitMs < 500 ? 500 : (WaitMs > 5000 ? 5000 : WaitMs);
        GRenderWaitMs.store(WaitMs);
        // SupplyNextBuffer triggers this event after each buffer it submits, so a timeout suggests
        // a stalled device. The request is not cleared here: while it stays set, CheckDeviceSwap
        // is called on every pass.
        if (AudioRenderEvent && !AudioRenderEvent->Wait(WaitMs))
            bDeviceSwapRequested.store(1);
        if (LoadState(AudioStreamInfo) == EMixerStreamState::Stopping)
            break;
        // The back-end's hooks run here, so that a requested move really happens.
        OnHardwareUpdate();
        if (bDeviceSwapRequested.load() && CheckDeviceSwap())
            ResumeAfterDeviceSwap();
    }
    // The source hears of the shutdown on this thread, before the state turns Stopped.
    if (OpenStreamParams.MixerSource)
        OpenStreamParams.MixerSource->OnStreamShutdown();
    StoreState(AudioStreamInfo, EMixerStreamState::Stopped);
    return 0;
}

void AudioMixerPlatformInterface::StopRenderLoop()
{
    // Stopping is set before the trigger; a loop woken earlier could miss it and wait a whole
    // timeout more. A stream already Stopped is left so.
    if (LoadState(AudioStreamInfo) != EMixerStreamState::Stopped)
        StoreState(AudioStreamInfo, EMixerStreamState::Stopping);
    if (AudioRenderEvent)
        AudioRenderEvent->Trigger();
    if (RenderThread)
    {
        RenderThread->Terminate(true);
        if (!FPlatformThreading::IsMultithreadingAllowed())
            StoreState(AudioStreamInfo, EMixerStreamState::Stopped);
        delete RenderThread;
        RenderThread = nullptr;
    }
    ReleaseEvent(AudioRenderEvent);
    ReleaseEvent(FadeOutEvent);
    bStreamStarted.store(0);
}

void AudioMixerPlatformInterface::StartRunningNullDevice()
{
    TAV_LOG(LogAudioMixer, Display, u"StartRunningNullDevice() called");
    if (NullDevice)
        return;
    if (AudioRenderEvent)
        AudioRenderEvent->Trigger();
    // A rate of 0 would make the period infinite: the ticker then only yields between callbacks.
    const float Period =
        OpenStreamParams.SampleRate > 0 ? float(OpenStreamParams.NumFrames) / float(OpenStreamParams.SampleRate) : 0.0f;
    // The callback takes one buffer each period, as a real device would: 1024 frames at 48000 Hz
    // give about 21.3 ms. It can run before NullDevice is assigned, which SupplyNextBuffer does
    // not read.
    NullDevice = new FNullDeviceTicker(TCallable<void()>([this] { SupplyNextBuffer(); }), Period);
    bNullDeviceRunning.store(1);
}

void AudioMixerPlatformInterface::StopRunningNullDevice()
{
    TAV_LOG(LogAudioMixer, Display, u"StopRunningNullDevice() called");
    if (NullDevice)
    {
        // Deleting ends the ticker's thread. Its callback tries AudioRenderLock without blocking,
        // so stopping works even if the caller holds that lock.
        FNullDeviceTicker* Ticker = NullDevice;
        NullDevice = nullptr;
        delete Ticker;
        bNullDeviceRunning.store(0);
    }
}
