/// \file The capture and playback streams of a room, their stream groups and the frame support routines.
#include "Sdk/Rtc/Audio/RTCAudioStreams.h"
#include "Core/Containers/OptionalValue.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/AudioChannelManager.h"
#include "LibRtc/Platform.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Rtc/Async/RTCAsyncDispatcher.h"
#include "Sdk/Rtc/Audio/RTCAudioVolume.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

namespace Vell::Tarnwick
{
namespace
{
// Both streams clamp their rate to this value, and the scratch buffers are reserved from it: 48000
// / 100 * 8 + 4 = 3844 samples.
constexpr uint32 MaxSampleRate = 48000;
// Compared with a greater-than test, so a stream gives up only after 101 failures in a row, about
// one second of 10 ms frames. One success sets the count back to zero.
constexpr int32 FailureLimit = 100;
// ProcessInput treats this push result like success: it ends a run of failures instead of
// lengthening it.
constexpr int32 AudioMutedCode = 8003;
} // namespace

// Drops the work without a report when the platform or its dispatcher is gone. The work runs later
// than the call, so it has to check again that the objects it needs still exist.
void PostRTCAudioGameThreadTask(const TWeakPointer<FRTCPlatform>& Platform, const char16_t* TaskName,
                                TCallable<void()> Work)
{
    const TSharedPointer<FRTCPlatform> Pinned = Platform.Pin();
    if (!Pinned || !Pinned->GetAsyncDispatcher())
        return;
    Pinned->GetAsyncDispatcher()->Invoke(
        TaskName,
        FInvokeAsyncMode{EInvokeAsyncModes::GameThread, EInvokeAsyncFlags::Defer | EInvokeAsyncFlags::Discardable},
        std::move(Work));
}

// Returns 0 on success. A nonzero code from the two guards is passed on unchanged, and the channel
// manager is asked for only once both have let the call through. ProcessInput counts the result
// towards its failure limit.
int32 PushCapturedFrame(const FRTCAudioTransferOwner& Owner, const LibRtc::FAudioFrame& Frame)
{
    if (const int32 Code = LibRtc::ShutdownInProgressChecker())
        return Code;
    if (const int32 Code = LibRtc::InitializeChecker())
        return Code;
    const TSharedPointer<LibRtc::FAudioChannelManager> Manager = Owner.GetAudioChannelManager();
    if (!Manager)
        return int32(LibRtc::EResultCode::NotInitialized);
    return int32(Manager->PushFrame(Owner.GetConferenceKey(), Frame));
}

// The count is in samples over all channels, not in frames; Render divides it by the channel
// count. It is cleared first, so the early returns below leave zero rather than the caller's old
// value.
int32 PopMixedFrame(const FRTCAudioTransferOwner& Owner, const LibRtc::FAudioFrame& Frame, int32& OutCount)
{
    OutCount = 0;
    if (const int32 Code = LibRtc::ShutdownInProgressChecker())
        return Code;
    if (const int32 Code = LibRtc::InitializeChecker())
        return Code;
    const TSharedPointer<LibRtc::FAudioChannelManager> Manager = Owner.GetAudioChannelManager();
    if (!Manager)
        return int32(LibRtc::EResultCode::NotInitialized);
    return int32(Manager->PopFrame(Owner.GetConferenceKey(), Frame, OutCount));
}

// Returns only after the work has run, whichever path it takes. On the signalling thread the work
// runs in place, because queueing it there and then waiting would block the very thread that has
// to run it.
void RunOnAudioEngineThread(TCallable<void()> Work)
{
    const TSharedPointer<LibRtc::FPlatform> Conference = LibRtc::GetPlatform();
    if (!Conference->IsInitialized() || Conference->IsCurrentThread(LibRtc::EThreadContext::Signaling).bValue)
    {
        Work();
        return;
    }
    std::promise<void> Done;
    std::future<void> Finished = Done.get_future();
    // Capturing locals by reference works because this function stays in the wait below until the
    // task has run the work and fulfilled the promise.
    TCallable<void()> Task = [&Work, &Done]
    {
        Work();
        Done.set_value();
    };
    // A nonzero result means the task was not taken, so nothing would fulfil the promise. The work
    // then runs on the calling thread instead of waiting.
    if (Conference->InvokeOnThread(LibRtc::EThreadContext::Signaling, Task) != 0)
    {
        Work();
        return;
    }
    Finished.wait();
}

// The returned text lives in Storage, so the array must stay alive and unchanged while the pointer
// is in use. A null name gives an empty string. The step through uint8 stops sign extension: byte
// 0xE9 becomes 0x00E9, where a signed char would give 0xFFE9.
const char16_t* RTCAudioResultName(TAV_EResult Result, TArray<char16_t>& Storage)
{
    const char* Name = TAV_EResult_ToString(Result);
    Storage.Reset();
    for (; Name && *Name; ++Name)
        Storage.Add(char16_t(uint8(*Name)));
    Storage.Add(u'\0');
    return Storage.GetData();
}

// ---- Stream groups ----

namespace
{
// The reference is weak, so the registry never keeps a group alive; the streams that hold the
// group do.
struct FGroupEntry
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DeviceId;
    TWeakPointer<FAudioStreamGroup> Group;
};

struct FGroupRegistry
{
    // Guards the entries and the id counter. Being recursive, it lets a group's destructor run on
    // a thread that already holds it, where a plain mutex would deadlock.
    std::recursive_mutex Lock;
    // Empty while no group exists.
    TOptionalValue<TArray<FGroupEntry>> Entries;
    // The id for the next group while others are registered. Zero stands for no usable id and is
    // replaced by 1, also after the counter wraps.
    uint32 NextId = 0;
};

// Never destroyed: the streams of a platform released at process exit still leave it.
FGroupRegistry& Registry()
{
    static TNeverDestroyed<FGroupRegistry> Groups;
    return Groups.Get();
}
} // namespace

// Streams on one device id share one group and so one id, which the playback stream passes to the
// engine as its share key. Ids go up while any entry remains: device A gets 1, B gets 2, and A
// released and opened again gets 3. Once the registry is empty, numbering starts again at 1.
TSharedPointer<FAudioStreamGroup> FAudioStreamGroup::GetOrCreate(const FWideString& DeviceId)
{
    FGroupRegistry& Groups = Registry();
    const std::lock_guard<std::recursive_mutex> Guard(Groups.Lock);
    uint32 Id = 1;
    if (Groups.Entries.IsSet())
    {
        for (int32 Index = 0; Index < Groups.Entries.GetValue().Num(); ++Index)
        {
            FGroupEntry& Entry = Groups.Entries.GetValue()[Index];
            if (DeviceIdEquals(Entry.DeviceId, DeviceId))
            {
                // Pinning fails for a group whose last reference is gone but whose destructor has
                // not yet taken the lock. The search goes on, since a live replacement for the
                // same device may stand further along.
                if (TSharedPointer<FAudioStreamGroup> Existing = Entry.Group.Pin())
                    return Existing;
            }
        }
        Id = Groups.NextId == 0 ? 1 : Groups.NextId;
    }
    else
    {
        Groups.Entries.Emplace();
    }
    Groups.NextId = Id + 1;
    TSharedPointer<FAudioStreamGroup> Made = MakeShared<FAudioStreamGroup>(DeviceId, Id);
    Groups.Entries.GetValue().Add(FGroupEntry{DeviceId, Made});
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio Create stream group. StreamGroupId=[%u] DeviceId=[%s]", Id, *DeviceId);
    return Made;
}

// Takes the registry lock, so it cannot change the entries in the middle of a search by
// GetOrCreate. If two groups of one device id die together, either may remove the other's entry;
// each removes one, so none is left over.
FAudioStreamGroup::~FAudioStreamGroup()
{
    FGroupRegistry& Groups = Registry();
    const std::lock_guard<std::recursive_mutex> Guard(Groups.Lock);
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio Delete stream group. StreamGroupId=[%u] DeviceId=[%s]", GroupId, *DeviceId);
    if (!Groups.Entries.IsSet())
        return;
    // This group's entry has an expired reference now; another group of the same id text may have replaced it.
    for (int32 Index = Groups.Entries.GetValue().Num() - 1; Index >= 0; --Index)
    {
        FGroupEntry& Entry = Groups.Entries.GetValue()[Index];
        if (!Entry.Group.IsValid() && DeviceIdEquals(Entry.DeviceId, DeviceId))
        {
            Groups.Entries.GetValue().RemoveAt(Index);
            break;
        }
    }
    // Clearing the optional, not just the array, is what makes the next GetOrCreate number from 1
    // again.
    if (Groups.Entries.GetValue().IsEmpty())
        Groups.Entries.Reset();
}

// ---- Capture ----

FZiderodInputStream::FZiderodInputStream(FRTCAudioTransferOwner& InOwner, const FAudioDeviceSpec& Spec,
                                         TSharedPointer<FInputActivityState> InActivity,
                                         TWeakPointer<IAudioRecorder> InOpener)
    : Owner(InOwner), OwnerWeak(InOwner.GetOwnerWeak()), Platform(InOwner.GetPlatform()), Opener(std::move(InOpener)),
      Activity(std::move(InActivity))
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodInputStream::FZiderodInputStream");
    SampleRate = Spec.SampleRate;
    if (SampleRate > MaxSampleRate)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio StartRecording too big sample rate '%u'. Will be restricted to '%u'. %s",
                SampleRate, MaxSampleRate, Owner.GetLogSuffix());
        SampleRate = MaxSampleRate;
    }
    TAV_Audio_InputStreamOptions Options{};
    Options.ApiVersion = 3;
    Options.ClientData = this;
    // The engine calls static functions and hands back ClientData, from which they find this
    // object. It must therefore keep its address and outlive the engine handle.
    Options.AudioCallback = &FZiderodInputStream::AudioInput;
    // Frames in 10 ms: 480 at 48000 Hz, 441 at 44100 Hz.
    Options.FramesPerBuffer = int32(SampleRate / 100);
    Options.NumChannels = int32(Spec.Channels);
    // Platform echo cancellation is requested at opening only if the capability bit, the
    // availability flag and the setting all agree. SetPlatformAEC changes it afterwards on the
    // open stream.
    Options.bPlatformAEC =
        ((Owner.AecCapabilities & 2) != 0 && Owner.bPlatformAecAvailable && Owner.PlatformAecSetting.load() == 2) ? 1
                                                                                                                  : 0;
    Options.DeviceIndex = Spec.DeviceIndex;
    Options.ErrorCallback = &FZiderodInputStream::OnInputStreamError;
    Options.MaxSampleRate = float(SampleRate);
    Options.OpenMode = 1;
    // Room for a 10 ms frame of up to 8 channels at the highest rate, so the capture thread does not allocate.
    Work.Reserve(int32(MaxSampleRate / 100) * 8 + 4);
    Pcm.Reserve(int32(MaxSampleRate / 100) * 8 + 4);
    FailedPushes.store(0);
    // Set before the handle exists, so the callback finds the counter and flag ready however early
    // it is first called.
    Running.store(1);
    // A null handle is not reported here; Start returns false for it, and Stop and SetPlatformAEC
    // do nothing.
    Handle = TAV_Audio_CreateNewInputStream(&Options);
}

// Stops before destroying, as the callbacks use this object's buffers and members.
FZiderodInputStream::~FZiderodInputStream()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodInputStream::~FZiderodInputStream");
    Stop();
    if (Handle)
        TAV_Audio_DestroyInputStream(Handle);
}

// Stops first, so a repeated call restarts the stream and the returned flag tells of this attempt
// alone. Running is set only in the constructor: a stream that gave up after failed pushes
// delivers nothing more, even if started again.
bool FZiderodInputStream::Start()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodInputStream::Start");
    Stop();
    if (!Handle)
        return false;
    const TAV_EResult Result = TAV_Audio_StartInputStream(Handle);
    if (Result == TAV_Success)
    {
        bStarted = 1;
    }
    else
    {
        TArray<char16_t> Name;
        TAV_LOG(LogTAVRTC, Error, u"RTCAudio Audio_StartInputStream failed. ResultCode=[%s] %s",
                RTCAudioResultName(Result, Name), Owner.GetLogSuffix());
    }
    return bStarted != 0;
}

// Can be called repeatedly: the engine is asked to stop only after a successful Start. The flag is
// cleared even when the engine reports an error, so a failed stop is logged and not tried again.
void FZiderodInputStream::Stop()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodInputStream::Stop");
    if (Handle && bStarted)
    {
        const TAV_EResult Result = TAV_Audio_StopInputStream(Handle);
        if (Result != TAV_Success)
        {
            TArray<char16_t> Name;
            TAV_LOG(LogTAVRTC, Error, u"RTCAudio Audio_StopInputStream failed. ResultCode=[%s] %s",
                    RTCAudioResultName(Result, Name), Owner.GetLogSuffix());
        }
    }
    bStarted = 0;
}

// Switches the feature on the existing handle without reopening the stream. A failure is only
// logged, so the caller does not learn of it.
void FZiderodInputStream::SetPlatformAEC(bool bEnable)
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodInputStream::SetPlatformAEC");
    if (!Handle)
        return;
    const TAV_EResult Result = TAV_Audio_SetFeatureEnabledForInputStream(Handle, 0, bEnable ? 1 : 0);
    if (Result != TAV_Success)
    {
        TArray<char16_t> Name;
        TAV_LOG(LogTAVRTC, Error, u"RTCAudio Audio_SetFeatureEnabledForInputStream failed. ResultCode=[%s] %s",
                RTCAudioResultName(Result, Name), Owner.GetLogSuffix());
    }
}

void FZiderodInputStream::AudioInput(const TAV_Audio_InputBufferInfo* Info)
{
    if (!Info || !Info->ClientData)
        return;
    static_cast<FZiderodInputStream*>(Info->ClientData)->ProcessInput(*Info);
}

// Does not stop the stream here; it posts an interrupt request, which the recorder handles from
// the game thread.
void FZiderodInputStream::OnInputStreamError(const TAV_Audio_StreamErrorInfo* Info)
{
    if (!Info || !Info->ClientData)
        return;
    FZiderodInputStream& Self = *static_cast<FZiderodInputStream*>(Info->ClientData);
    TAV_LOG(LogTAVRTC, Warning, u"RTCAudio An input stream error event has been raised. %s", Self.Owner.GetLogSuffix());
    Self.PostTransferringFailure();
}

// Runs inside the engine's capture callback. A frame is copied, scaled by the input volume,
// converted to 16 bits, shown to the listeners and pushed to the conference; then the device is
// checked for disconnection and silence. Only changes of those two are posted.
void FZiderodInputStream::ProcessInput(const TAV_Audio_InputBufferInfo& Info)
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodInputStream::AudioInput");
    if (Running.load() == 0)
        return;
    // The frame after the 101st failure in a row lands here. Clearing Running makes later
    // callbacks return at once, so the failure is posted a single time.
    if (FailedPushes.load() > FailureLimit)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Too long failed input stream sending frames has been detected. %s",
                Owner.GetLogSuffix());
        PostTransferringFailure();
        Running.store(0);
        return;
    }
    const int32 Channels = Info.NumChannels;
    if (Channels <= 0 || Info.NumFrames <= 0 || !Info.Samples)
        return;
    const int32 Count = Info.NumFrames * Channels;
    // Rounds the sample count up to a multiple of four for the volume routine. With 441 samples
    // the remainder is 1 and the padding 3; with 480 the inner result is 4, which the outer
    // remainder turns into 0.
    const int32 Padding = (4 - Count % 4) % 4;
    // The new elements hold no defined values, so the copy and the zero fill below must together
    // cover the whole length.
    Work.SetNumUnconstructed(Count + Padding, false);
    std::copy_n(Info.Samples, Count, Work.GetData());
    std::fill_n(Work.GetData() + Count, Padding, 0.0f);

    // Volume 50 leaves the samples as captured. LastGain is kept in the owner's status rather than
    // in this stream, so a gain ramp can carry on from one frame to the next.
    const float Volume = Owner.InputVolume.load(std::memory_order_relaxed);
    if (std::fabs(Volume - 50.0f) > 1e-8f)
        ApplyAudioVolumeSmoothed(Work.GetData(), Work.Num(), Volume, Owner.InputStatus->LastGain);

    // The padding is left out from here on: listeners and the conference get exactly the captured
    // samples.
    Pcm.SetNumUnconstructed(Count, false);
    ConvertToPcm16(Work.GetData(), Pcm.GetData(), Count);
    // Falls back to the rate the stream was opened with when the engine gives none.
    const uint32 Rate = Info.SampleRate > 0 ? uint32(Info.SampleRate) : SampleRate;

    // The buffer points at Pcm itself, so a listener that edits samples in place changes what is
    // pushed below.
    FRTCAudioBuffer Buffer{1, Pcm.GetData(), uint32(Info.NumFrames), Rate, uint32(Channels)};
    Owner.BeforeSendListeners.Call(Buffer);

    // The frame's shape is ours: a listener's change of the counts has no effect.
    const int32 Code = PushCapturedFrame(Owner, LibRtc::FAudioFrame{Pcm.GetData(), Count, int32(Rate), Channels});
    if (Code == 0 || Code == AudioMutedCode)
    {
        FailedPushes.store(0);
    }
    else
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Audio Push failed. ResultCode=[%d] %s", Code, Owner.GetLogSuffix());
        FailedPushes.fetch_add(1);
    }

    // The last reported flags live in an object handed in by the opener, so they can outlast this
    // stream, and a stream that replaces it need not report the same state again.
    FInputActivityState& State = *Activity;
    int32 NewState = -1;
    const bool bDisconnected = !Handle || TAV_Audio_IsInputStreamDeviceDisconnected(Handle) != 0;
    if (uint8(bDisconnected) != State.bDisconnected)
    {
        State.bDisconnected = uint8(bDisconnected);
        NewState = bDisconnected ? int32(ERecorderState::Disconnected) : int32(ERecorderState::Recording);
    }
    // Silence is not judged while the device is disconnected. If a device comes back and its
    // silence flag changes to silent in the same frame, Silent replaces the Recording chosen
    // above, and one state is posted.
    if (!bDisconnected)
    {
        const bool bSilent = !Handle || TAV_Audio_IsInputStreamSilent(Handle) != 0;
        if (uint8(bSilent) != State.bSilent)
        {
            State.bSilent = uint8(bSilent);
            NewState = bSilent ? int32(ERecorderState::Silent) : int32(ERecorderState::Recording);
        }
    }
    if (NewState >= 0)
        PostState(ERecorderState(NewState));
}

void FZiderodInputStream::PostState(ERecorderState State)
{
    // The captures are weak, so a queued task does not prolong the life of the stream, its opener
    // or the owner. If any of them is gone when the task runs, the report is dropped as out of
    // date.
    PostRTCAudioGameThreadTask(Platform, u"UpdateRecorderState",
                               [OwnerWeak = OwnerWeak, Stream = GetWeakSelf(), Opener = Opener, State]
                               {
                                   const TSharedPointer<FRTCAudioTransferOwner> Pinned = OwnerWeak.Pin();
                                   if (!Pinned || !Stream.IsValid() || !Opener.IsValid())
                                       return;
                                   // The state goes to the owner's current recorder, looked up
                                   // when the task runs and not when it was posted.
                                   if (const TSharedPointer<IAudioRecorder> Recorder = Pinned->GetRecorder())
                                       Recorder->UpdateState(State);
                               });
}

void FZiderodInputStream::PostTransferringFailure()
{
    // The same three checks as in PostState keep a late failure of a released stream from
    // interrupting the recording that followed it.
    PostRTCAudioGameThreadTask(Platform, u"RecorderTransferringFailure",
                               [OwnerWeak = OwnerWeak, Stream = GetWeakSelf(), Opener = Opener]
                               {
                                   const TSharedPointer<FRTCAudioTransferOwner> Pinned = OwnerWeak.Pin();
                                   if (!Pinned || !Stream.IsValid() || !Opener.IsValid())
                                       return;
                                   if (const TSharedPointer<IAudioRecorder> Recorder = Pinned->GetRecorder())
                                       Recorder->UpdateTransferring(ETransferringUpdate::Interrupt);
                               });
}

// ---- Playback ----

FZiderodOutputStream::FZiderodOutputStream(FRTCAudioTransferOwner& InOwner, const FAudioDeviceSpec& Spec,
                                           TWeakPointer<IAudioRenderer> InOpener)
    : Owner(InOwner), OwnerWeak(InOwner.GetOwnerWeak()), Platform(InOwner.GetPlatform()), Opener(std::move(InOpener))
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodOutputStream::FZiderodOutputStream");
    // Must come before the options are filled, which take the share key from the group. Holding
    // the group as a member keeps its id reserved for as long as this stream lives.
    Group = FAudioStreamGroup::GetOrCreate(Spec.DeviceId);
    SampleRate = Spec.SampleRate;
    if (SampleRate > MaxSampleRate)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio StartRendering too big sample rate '%u'. Will be restricted to '%u'. %s",
                SampleRate, MaxSampleRate, Owner.GetLogSuffix());
        SampleRate = MaxSampleRate;
    }
    // As for capture, the counter and flag are ready before the engine can call back.
    FailedPops.store(0);
    Running.store(1);
    Pcm.Reserve(int32(MaxSampleRate / 100) * 8 + 4);
    Work.Reserve(int32(MaxSampleRate / 100) * 8 + 4);
    TAV_Audio_OutputStreamOptions Options{};
    Options.ApiVersion = 1;
    Options.ClientData = this;
    Options.RenderCallback = &FZiderodOutputStream::AudioOutput;
    Options.FramesPerBuffer = int32(SampleRate / 100);
    Options.SampleRate = float(SampleRate);
    Options.NumChannels = int32(Spec.Channels);
    Options.DeviceIndex = Spec.DeviceIndex;
    Options.ShareKey = int32(Group->GetGroupId());
    Options.OpenMode = 1;
    Handle = TAV_Audio_CreateNewOutputStream(&Options);
}

FZiderodOutputStream::~FZiderodOutputStream()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodOutputStream::~FZiderodOutputStream");
    Stop();
    if (Handle)
    {
        const TAV_EResult Result = TAV_Audio_DestroyOutputStream(Handle);
        if (Result != TAV_Success)
        {
            TArray<char16_t> Name;
            TAV_LOG(LogTAVRTC, Error, u"RTCAudio Audio_DestroyOutputStream failed. ResultCode=[%s] %s",
                    RTCAudioResultName(Result, Name), Owner.GetLogSuffix());
        }
    }
    // Released after the engine handle. Numbering restarts once the last group is gone, so an
    // earlier release could give this id to another device while the engine stream still used it.
    Group.Reset();
}

// Neither stops the stream first nor records that it started, unlike capture. A null handle or an
// engine error gives false.
bool FZiderodOutputStream::Start()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodOutputStream::Start");
    if (!Handle)
        return false;
    const TAV_EResult Result = TAV_Audio_StartOutputStream(Handle);
    if (Result == TAV_Success)
        return true;
    TArray<char16_t> Name;
    TAV_LOG(LogTAVRTC, Error, u"RTCAudio Audio_StartOutputStream failed. ResultCode=[%s] %s",
            RTCAudioResultName(Result, Name), Owner.GetLogSuffix());
    return false;
}

// With no started flag to consult, the engine is called on each stop, including the one from the
// destructor after an earlier Stop. An error is logged and goes no further.
void FZiderodOutputStream::Stop()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodOutputStream::Stop");
    if (!Handle)
        return;
    const TAV_EResult Result = TAV_Audio_StopOutputStream(Handle);
    if (Result != TAV_Success)
    {
        TArray<char16_t> Name;
        TAV_LOG(LogTAVRTC, Error, u"RTCAudio TAV_Audio_StopOutputStream failed. ResultCode=[%s] %s",
                RTCAudioResultName(Result, Name), Owner.GetLogSuffix());
    }
}

void FZiderodOutputStream::AudioOutput(const TAV_Audio_RenderBufferInfo* Info)
{
    if (!Info || !Info->ClientData)
        return;
    static_cast<FZiderodOutputStream*>(Info->ClientData)->Render(*Info);
}

// Once the size checks have passed, every way out must write all Count samples of the engine's
// buffer. Frames are popped as 16-bit samples, shown to the listeners, then converted and scaled,
// either directly or through Work when the gain has to ramp.
void FZiderodOutputStream::Render(const TAV_Audio_RenderBufferInfo& Info)
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodOutputStream::AudioOutput");
    const int32 Channels = Info.NumChannels;
    if (Channels <= 0 || Info.NumFrames <= 0 || !Info.Samples)
        return;
    const int32 Count = Info.NumFrames * Channels;
    // Stopped or failed: silence, so the engine does not repeat its last buffer.
    if (Running.load() == 0)
    {
        std::fill_n(Info.Samples, Count, 0.0f);
        return;
    }
    if (FailedPops.load() > FailureLimit)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Too long failed output stream receiving frames has been detected. %s",
                Owner.GetLogSuffix());
        // Posted once, because Running is cleared right after it; later callbacks take the silent
        // path above. As in capture, the weak references drop the request if the stream, its
        // opener or the owner is gone.
        PostRTCAudioGameThreadTask(Platform, u"RendererTransferringFailure",
                                   [OwnerWeak = OwnerWeak, Stream = GetWeakSelf(), Opener = Opener]
                                   {
                                       const TSharedPointer<FRTCAudioTransferOwner> Pinned = OwnerWeak.Pin();
                                       if (!Pinned || !Stream.IsValid() || !Opener.IsValid())
                                           return;
                                       if (const TSharedPointer<IAudioRenderer> Renderer = Pinned->GetRenderer())
                                           Renderer->UpdateTransferring(ETransferringUpdate::Interrupt);
                                   });
        Running.store(0);
        std::fill_n(Info.Samples, Count, 0.0f);
        return;
    }
    Pcm.SetNumUnconstructed(Count, false);
    int32 Popped = 0;
    const int32 Code =
        PopMixedFrame(Owner, LibRtc::FAudioFrame{Pcm.GetData(), Count, int32(SampleRate), Channels}, Popped);
    if (Code != 0)
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"RTCAudio Audio Pop failed. Play buffer is filled with silence. ResultCode=[%d] %s", Code,
                Owner.GetLogSuffix());
        FailedPops.fetch_add(1);
        std::fill_n(Info.Samples, Count, 0.0f);
        return;
    }
    FailedPops.store(0);
    // The popped count becomes a loop bound over Pcm and the engine's buffer, so it is held within
    // their length.
    Popped = std::clamp(Popped, 0, Count);
    // Only whole frames are played: 7 samples on 2 channels give 3 frames, and the seventh sample
    // is dropped.
    const int32 Frames = Popped / Channels;
    FRTCAudioBuffer Buffer{1, Pcm.GetData(), uint32(Frames), SampleRate, uint32(Channels)};
    Owner.BeforeRenderListeners.Call(Buffer);

    // Taken from the local frame count, not from the buffer the listeners saw, so they can alter
    // samples but not the length.
    const int32 Whole = Frames * Channels;
    const int16* const Popped16 = Pcm.GetData();
    const float Volume = Owner.OutputVolume.load(std::memory_order_relaxed);
    const bool bScaled = std::fabs(Volume - 50.0f) > 1e-8f;
    // Without a ramp the samples are converted and scaled straight into the engine's buffer, with the same two
    // products per sample as the ramp's path.
    float Factor = 1.0f;
    // At volume 50 the helper is not asked and the samples are only converted. Otherwise it
    // decides between silence, a fixed factor and a ramp; Factor is used for the fixed case alone.
    const ESteadyAudioVolume Steady =
        bScaled ? TakeSteadyAudioVolume(Volume, Owner.OutputStatus->LastGain, Factor) : ESteadyAudioVolume::Keep;
    if (Steady != ESteadyAudioVolume::Ramp)
    {
        float* const Out = Info.Samples;
        if (Steady == ESteadyAudioVolume::Silence)
        {
            std::fill_n(Out, Count, 0.0f);
            return;
        }
        if (Steady == ESteadyAudioVolume::Scale)
        {
            for (int32 Index = 0; Index < Whole; ++Index)
                Out[Index] = float(Popped16[Index]) * (1.0f / 32767.0f) * Factor;
        }
        else
        {
            // Dividing by 32767 maps the largest positive sample to 1.0; the lowest, -32768, comes
            // out just below -1.0.
            for (int32 Index = 0; Index < Whole; ++Index)
                Out[Index] = float(Popped16[Index]) * (1.0f / 32767.0f);
        }
        // A short pop is padded with silence to the engine's buffer.
        std::fill(Out + Whole, Out + Count, 0.0f);
        return;
    }
    // The ramp needs a length that is a multiple of four, which the engine's buffer may not have:
    // 441 stereo frames are 882 samples, padded to 884. Ramping in place would write two floats
    // past its end, so Work is used and only Count samples are copied back.
    const int32 Padded = Count + (4 - Count % 4) % 4;
    Work.SetNumUnconstructed(Padded, false);
    float* const Out = Work.GetData();
    for (int32 Index = 0; Index < Whole; ++Index)
        Out[Index] = float(Popped16[Index]) * (1.0f / 32767.0f);
    std::fill(Out + Whole, Out + Padded, 0.0f);
    ApplyAudioVolumeSmoothed(Out, Padded, Volume, Owner.OutputStatus->LastGain);
    std::copy_n(Out, Count, Info.Samples);
}

// ---- Manual playback ----

FManualOutputStream::~FManualOutputStream()
{
    const FPlatformScope Scope("Vell::Tarnwick::FManualOutputStream::~FManualOutputStream");
    // Joins the receiving thread before the members it uses are destroyed.
    Stop();
}

// Ends an earlier thread first, so a second call cannot leave two threads popping frames for the
// same stream.
bool FManualOutputStream::Start()
{
    const FPlatformScope Scope("Vell::Tarnwick::FManualOutputStream::Start");
    Stop();
    // Must precede the thread's creation: Receive tests the flag before its first frame and would
    // return at once if it were still zero.
    Running.store(1);
    Thread = FPlatformThread::Create(&Receiver, u"ManualAudioReceiving Thread", 0, EThreadPriority::Standard,
                                     FPlatformThread::AllProcessors);
    return true;
}

// Waits for the thread to finish its current pass, including the listeners and any sleep. It must
// not be called from a render listener, which runs on that thread and would wait for itself.
void FManualOutputStream::Stop()
{
    const FPlatformScope Scope("Vell::Tarnwick::FManualOutputStream::Stop");
    Running.store(0);
    if (Thread)
    {
        Thread->WaitForExit();
        delete Thread;
        Thread = nullptr;
    }
}

// Stands in for a device callback: pops one 10 ms frame per pass and hands it to the listeners,
// the only place the audio goes. After a failed pop the listeners are not called for that pass,
// and the loop carries on without a failure limit.
uint32_t FManualOutputStream::Receive()
{
    constexpr int32 Count = int32(Channels * (SampleRate / 100));
    TArray<int16> Pcm;
    Pcm.SetNumZeroed(Count);
    using FClock = std::chrono::steady_clock;
    FClock::time_point Deadline = FClock::now() + std::chrono::milliseconds(10);
    while (Running.load() != 0)
    {
        int32 Popped = 0;
        const int32 Code =
            PopMixedFrame(Owner, LibRtc::FAudioFrame{Pcm.GetData(), Count, int32(SampleRate), int32(Channels)}, Popped);
        if (Code == 0)
        {
            // The popped samples are clamped to the buffer and divided by the channels, as
            // listeners are given a count of frames.
            FRTCAudioBuffer Buffer{1, Pcm.GetData(), uint32(std::clamp(Popped, 0, Count)) / Channels, SampleRate,
                                   Channels};
            Owner.BeforeRenderListeners.Call(Buffer);
        }
        else
        {
            TAV_LOG(LogTAVRTC, Warning,
                    u"RTCAudio Audio Pop failed. Play buffer is filled with silence. ResultCode=[%d] %s", Code,
                    Owner.GetLogSuffix());
        }
        const FClock::time_point Now = FClock::now();
        if (Deadline > Now)
        {
            // The cast drops fractions: with 9.7 ms left the thread sleeps for 9, with 0.6 ms left
            // it only yields. A pass may thus begin slightly early, but the error does not add up,
            // since each deadline is computed from the previous deadline and not from the current
            // time.
            const int64 Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Now).count();
            if (Milliseconds > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
            else
                std::this_thread::yield();
        }
        // An absolute schedule: a late thread catches up on the missed frames.
        Deadline += std::chrono::milliseconds(10);
    }
    return 0;
}
} // namespace Vell::Tarnwick
