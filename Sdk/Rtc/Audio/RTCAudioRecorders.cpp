/// \file The recorders and renderers of a room: transfer updates, options, device population and stream creation.
#include "Sdk/Rtc/Audio/RTCAudioRecorders.h"

#include "Audio/Mixer/AudioDeviceLayer.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/PlatformScope.h"

#include "tav_audio.h"

#include <algorithm>
#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
using FEmptyResult = TRTCAsyncResult<FRTCAsyncEmpty>;
using FFoundResult = TRTCAsyncResult<bool>;

// The result may point into Id's own text, so Id has to outlive its use; the callers use it within
// one log statement.
const char16_t* DeviceText(const FWideString& Id, const char16_t* Fallback)
{
    return Id.Len() < 1 ? Fallback : *Id;
}

// A device that cannot be had is an Error, but a Log line while the device layer's sound server is away: the layer
// has told that once, at Warning and in its own terms, and connects again.
template <typename... ArgTypes> void LogDeviceFailure(const char16_t* Format, ArgTypes... Args)
{
    // The level is chosen at run time, so the line is handed to FLogDispatch directly, after an
    // explicit check that the category prints that level.
    const EVerbosity Verbosity = GetAudioDeviceLayer().IsAwaitingServer() ? EVerbosity::Log : EVerbosity::Error;
    if (LogTAVRTC.IsEnabled(Verbosity))
        FLogDispatch::Logf(nullptr, 0, &LogTAVRTC.Name, uint8(Verbosity), Format, Args...);
}

// The input and output variants of the population's engine calls and lines.
struct FPopulateKind
{
    // Takes the place of two copies of PopulateDevice. GetInfo accepts -1 for the system's default
    // device besides the indexes of the enumeration.
    TAV_EResult (*Query)(int32_t*);
    TAV_EResult (*GetInfo)(int32_t, TAV_Audio_DeviceInfo*);
    // From here on the fields are format strings. Their placeholders must fit the arguments
    // PopulateDevice passes, in order and type, and each ends with the room's log suffix.
    const char16_t* Matching;
    const char16_t* QueryFailed;
    const char16_t* QueryCompleted;
    const char16_t* InfoFailed;
    const char16_t* Found;
    const char16_t* NotFound;
    const char16_t* TryDefault;
    const char16_t* DefaultFailed;
    const char16_t* Suitable;
    const char16_t* NoFormat;
    const char16_t* NoneMatches;
    const char16_t* Used;
};

// Filled by position: the order here must follow the fields of FPopulateKind, and since most of
// them are plain strings a swap would still compile.
const FPopulateKind InputKind{
    &TAV_Audio_QueryInputDevices,
    &TAV_Audio_GetInputDeviceInfo,
    u"RTCAudio Trying to match a non-default input audio device. DeviceId=[%s] %s",
    u"RTCAudio QueryInputDevices failed. ResultCode=[%s] %s",
    u"RTCAudio QueryInputDevices completed. NumDevices=[%u] %s",
    u"RTCAudio GetInputDeviceInfo failed. ResultCode=[%s] Index=[%u] %s",
    u"RTCAudio The specific input device id has been found by index. DeviceId=[%s] Index=[%u] %s",
    u"RTCAudio The specific input device id has not been found. The default device index will be used instead of "
    u"it. DeviceId=[%s] DefaultIndex=[%u] %s",
    u"RTCAudio Trying to use a default input audio device. %s",
    u"RTCAudio Unable to get input device information by index. ResultCode=[%s] DeviceIndex=[%u] %s",
    u"RTCAudio A suitable input device has been found. %s",
    u"RTCAudio Unable to obtain default number of channels or sample rate for audio input device. Channels=[%u] "
    u"SampleRate=[%u] %s",
    u"RTCAudio None of the available input devices matches the rules. %s",
    u"RTCAudio Used input device: DeviceId=[%s] DeviceName=[%s] SampleRate=[%u] NumChannels=[%u] %s",
};

// Must keep the same placeholders as InputKind, string by string, because both go through the same
// log calls.
const FPopulateKind OutputKind{
    &TAV_Audio_QueryOutputDevices,
    &TAV_Audio_GetOutputDeviceInfo,
    u"RTCAudio Trying to match a non-default output audio device. DeviceId=[%s] %s",
    u"RTCAudio QueryOutputDevices failed. ResultCode=[%s] %s",
    u"RTCAudio QueryOutputDevices completed. NumDevices=[%u] %s",
    u"RTCAudio GetOutputDeviceInfo failed. ResultCode=[%s] Index=[%u] %s",
    u"RTCAudio The specific output device id has been found by index. DeviceId=[%s] Index=[%u] %s",
    u"RTCAudio The specific output device id has not been found. The default device index will be used instead of "
    u"it. DeviceId=[%s] DefaultIndex=[%u] %s",
    u"RTCAudio Trying to use a default output audio device. %s",
    u"RTCAudio Unable to get output device information by index. ResultCode=[%s] DeviceIndex=[%u] %s",
    u"RTCAudio A suitable output device has been found. %s",
    u"RTCAudio Unable to obtain default number of channels or sample rate for the audio output device. Channels=[%u] "
    u"SampleRate=[%u] %s",
    u"RTCAudio None of the available output devices matches the rules. %s",
    u"RTCAudio Used output device: DeviceId=[%s] DeviceName=[%s] SampleRate=[%u] NumChannels=[%u] %s",
};

// The population of the engine device for Requested (signalling thread): the found flag, or nothing when the token
// was cancelled between its steps. FirstQuery receives the device count of the first enumeration.
TOptionalValue<bool> PopulateDevice(const FPopulateKind& Kind, const FWideString& Requested,
                                    const TSharedPointer<FRTCCancellationToken>& Token, const char16_t* Suffix,
                                    const TWeakPointer<FAudioTransferStatus>& Status,
                                    const TCallable<void(int32)>& FirstQuery)
{
    // An unset result and false mean different things: unset says the run was cancelled and
    // published nothing, false says no device could be had, in which case a spec with sample rate
    // 0 is still published.
    if (Token->IsCanceled())
        return {};
    // Stays at -1, the default device, unless the search below matches the requested id.
    int32 Index = -1;
    TAV_Audio_DeviceInfo Info{};
    bool bFound = false;
    bool bMatched = false;
    TArray<char16_t> Name;
    // An empty request skips the enumeration altogether, and with it the FirstQuery call.
    if (Requested.Len() > 0)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose, Kind.Matching, *Requested, Suffix);
        // The token is read again ahead of the engine calls, so a cancelled run ends at the next
        // step instead of working through the whole list.
        if (Token->IsCanceled())
            return {};
        int32_t Count = 0;
        const TAV_EResult Queried = Kind.Query(&Count);
        if (Queried != TAV_Success)
        {
            // With the count at zero the loop below does nothing, the search falls through to the
            // default device, and FirstQuery is told of no devices.
            Count = 0;
            TAV_LOG(LogTAVRTC, Warning, Kind.QueryFailed, RTCAudioResultName(Queried, Name), Suffix);
        }
        else
        {
            TAV_LOG(LogTAVRTC, Verbose, Kind.QueryCompleted, uint32(Count), Suffix);
        }
        if (FirstQuery)
            FirstQuery(Count);
        for (int32 At = 0; At < Count && !bMatched; ++At)
        {
            if (Token->IsCanceled())
                return {};
            TAV_Audio_DeviceInfo Candidate{};
            const TAV_EResult Got = Kind.GetInfo(At, &Candidate);
            if (Got != TAV_Success)
            {
                TAV_LOG(LogTAVRTC, Warning, Kind.InfoFailed, RTCAudioResultName(Got, Name), uint32(At), Suffix);
                // One unreadable device does not end the search; the later indexes are still
                // tried.
                continue;
            }
            // strnlen limits the read to 256 characters in case the text fills its field without a
            // terminator.
            const FWideString CandidateId = WideFromUtf8(Candidate.DeviceId, int32(strnlen(Candidate.DeviceId, 256)));
            if (DeviceIdEquals(CandidateId, Requested))
            {
                TAV_LOG(LogTAVRTC, Verbose, Kind.Found, *Requested, uint32(At), Suffix);
                Index = At;
                Info = Candidate;
                bMatched = true;
                bFound = true;
            }
        }
        // The index is printed unsigned, so -1 shows up in the log as 4294967295.
        if (!bMatched)
            TAV_LOG(LogTAVRTC, Warning, Kind.NotFound, *Requested, uint32(-1), Suffix);
    }
    // Reached both when no device was requested and when the requested one is missing. A true
    // result after this block therefore means that the default device was obtained, not the
    // requested one.
    if (!bMatched)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose, Kind.TryDefault, Suffix);
        if (Token->IsCanceled())
            return {};
        // Assumed found until the engine says otherwise.
        bFound = true;
        const TAV_EResult Got = Kind.GetInfo(-1, &Info);
        if (Got != TAV_Success)
        {
            LogDeviceFailure(Kind.DefaultFailed, RTCAudioResultName(Got, Name), uint32(-1), Suffix);
            // Cleared so that nothing a failed call may have written gets into the spec. The zeros
            // become index -1, 1 channel and 0 Hz, which CreateStream refuses to open.
            Info = TAV_Audio_DeviceInfo{};
            bFound = false;
        }
    }
    if (bFound)
    {
        TAV_LOG(LogTAVRTC, Verbose, Kind.Suitable, Suffix);
        // An unusable format is only logged here and the result stays true; a rate of 0 stops the
        // device later, in CreateStream.
        if (std::fabs(Info.SampleRate) <= 1e-8f || Info.NumChannels == 0)
            TAV_LOG(LogTAVRTC, Error, Kind.NoFormat, uint32(Info.NumChannels), uint32(Info.SampleRate), Suffix);
    }
    else
    {
        TAV_LOG(LogTAVRTC, Warning, Kind.NoneMatches, Suffix);
    }

    FAudioDeviceSpec Spec;
    Spec.DeviceIndex = Index;
    // Streams are opened with one or two channels: a count of 0 becomes 1, 2 stays 2, and an
    // 8-channel device is used as 2.
    Spec.Channels = Info.NumChannels <= 0 ? 1u : std::min(uint32(Info.NumChannels), 2u);
    // Zero and negative rates both become 0, the value CreateStream tests for; 44100.0 becomes
    // 44100.
    Spec.SampleRate = Info.SampleRate > 0.0f ? uint32(Info.SampleRate) : 0u;
    Spec.DeviceId = WideFromUtf8(Info.DeviceId, int32(strnlen(Info.DeviceId, 256)));
    // Device names are the engine's texts, printed as given.
    const FWideString DeviceName = WideFromUtf8(Info.DeviceName, int32(strnlen(Info.DeviceName, 256)));
    TAV_LOG(LogTAVRTC, Verbose, Kind.Used, *Spec.DeviceId, *DeviceName, Spec.SampleRate, Spec.Channels, Suffix);
    // Last check before the spec becomes visible to others: a cancelled run must not overwrite
    // Device.
    if (Token->IsCanceled())
        return {};
    // The status record is held weakly by the caller's pointer; if its room is gone the result is
    // still returned but published nowhere.
    if (const TSharedPointer<FAudioTransferStatus> Pinned = Status.Pin())
        Pinned->Device.Set(std::move(Spec));
    return bFound;
}

// Tells whether an open stream still fits the device just populated. The index counts too: the
// same device id moved from index 2 to index 1 is a difference, even with an unchanged format.
bool SpecDiffers(const FAudioDeviceSpec& A, const FAudioDeviceSpec& B)
{
    return !DeviceIdEquals(A.DeviceId, B.DeviceId) || A.DeviceIndex != B.DeviceIndex || A.Channels != B.Channels ||
           A.SampleRate != B.SampleRate;
}

// An operation's request: the work returns code 0 without running when its token reads as cancelled.
template <typename SelfType, typename ValueType, typename BodyType>
FRTCScheduledTaskRequest<ValueType> OwnedRequest(const char16_t* TaskName, const char16_t* TokenName,
                                                 const TSharedPointer<SelfType>& Self, BodyType&& Body)
{
    // The request holds its object weakly, so a queued one does not keep a recorder or renderer
    // alive. The default result returned below is the code 0 that the option continuations
    // translate to TAV_Canceled.
    return MakeScheduledTaskRequest<ValueType>(
        TaskName,
        [Weak = TWeakPointer<SelfType>(Self), Body = std::forward<BodyType>(Body)](
            const TSharedPointer<FRTCCancellationToken>& Token) mutable -> TRTCAsyncResult<ValueType>
        {
            // Pinned for the whole run of the body, which can therefore use the object by plain
            // reference.
            const TSharedPointer<SelfType> Pinned = Weak.Pin();
            if (!Pinned || Token->IsCanceled())
                return TRTCAsyncResult<ValueType>();
            return Body(*Pinned, Token);
        },
        MakeOwnedCancellationToken(TokenName, Self));
}
} // namespace

// The completion fires from the destructor, once the last holder of the group lets go. This joins
// an unknown number of steps without a counter: each step owns a reference, and a request that
// starts no step is answered as soon as the local reference in UpdateOptions goes out of scope.
FAudioOptionsCompletion::~FAudioOptionsCompletion()
{
    if (!Completion)
        return;
    // A group without an IsAlive callable counts as dead and answers TAV_Canceled.
    const bool bAlive = IsAlive && IsAlive();
    Completion(bAlive ? TAV_EResult(Result.load()) : TAV_Canceled);
}

// ---- Recorders ----

FBaseAudioRecorder::FBaseAudioRecorder(FRTCAudioTransferOwner& InOwner)
    : Owner(InOwner), Platform(InOwner.GetPlatform()), UpdateRecording(Platform), SetPlatformAecTask(Platform)
{
}

// A stream must be stopped and destroyed on the engine's thread: destroyed anywhere else the engine refuses and its
// callbacks would go on into the freed stream.
FBaseAudioRecorder::~FBaseAudioRecorder()
{
    // The lambda uses this, so it has to finish before the destructor goes on. Without a stream
    // the change of thread is spared.
    if (Stream)
        RunOnAudioEngineThread([this] { ClearStream(); });
}

// Queues the update for the signalling thread. There UpdateRecordingSync changes the stream, and
// PostState brings the outcome back to the game thread, where UpdateState records it and tells the
// listeners.
void FBaseAudioRecorder::UpdateTransferring(ETransferringUpdate Update)
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRecorder::UpdateTransferring");
    UpdateRecording.ProcessWithResultImpl(OwnedRequest<FBaseAudioRecorder, FRTCAsyncEmpty>(
        u"AsyncUpdateRecordingTask", u"AsyncUpdateRecordingTask_Cancellation", PinSelf(),
        [Update](FBaseAudioRecorder& Self, const TSharedPointer<FRTCCancellationToken>&)
        {
            Self.UpdateRecordingSync(Update);
            return FEmptyResult(FRTCAsyncEmpty());
        }));
}

// Restart posts a state in every case, Recording or Failed. Stop and Interrupt post one only if
// there was a stream to clear, so stopping twice is reported once.
void FBaseAudioRecorder::UpdateRecordingSync(ETransferringUpdate Update)
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRecorder::UpdateRecordingSync");
    switch (Update)
    {
    case ETransferringUpdate::Restart:
        PostState(RestartRecordingSync());
        break;
    case ETransferringUpdate::Stop:
        if (const TOptionalValue<ERecorderState> State = StopRecordingSync(); State.IsSet())
            PostState(State.GetValue());
        break;
    case ETransferringUpdate::Interrupt:
        InterruptRecordingSync();
        break;
    }
}

// Also serves as the plain start: without a stream there is nothing to stop first.
ERecorderState FBaseAudioRecorder::RestartRecordingSync()
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRecorder::RestartRecordingSync");
    // The Stopped result is discarded on purpose of the flow: listeners see one state for a
    // restart, the final one.
    if (Stream)
        StopRecordingSync();
    // Has to follow the stop above, which clears this flag. It is atomic because SendAudio reads
    // it from whatever thread the game uses.
    bRecordingRequested.store(true);
    Stream = CreateStream();
    // No stream and a stream that will not start end alike. The request flag stays set, so
    // OnDevicesChangedSync can try again when the devices change.
    if (!Stream || !Stream->Start())
    {
        LogDeviceFailure(u"RTCAudio StartRecording failed. %s", Owner.GetLogSuffix());
        Stream.Reset();
        return ERecorderState::Failed;
    }
    return ERecorderState::Recording;
}

// Clearing the request flag is what makes the stop last: device and option changes look at it and
// leave a stopped recorder alone. The empty result means no stream was open and there is nothing
// to announce.
TOptionalValue<ERecorderState> FBaseAudioRecorder::StopRecordingSync()
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRecorder::StopRecordingSync");
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio StopRecording. %s", Owner.GetLogSuffix());
    bRecordingRequested.store(false);
    if (ClearStream())
        return ERecorderState::Stopped;
    return {};
}

// Differs from a stop in leaving bRecordingRequested set. Together with the Failed state this lets
// a later device change bring the recording back.
void FBaseAudioRecorder::InterruptRecordingSync()
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRecorder::InterruptRecordingSync");
    TAV_LOG(LogTAVRTC, Warning, u"RTCAudio InterruptRecording. %s", Owner.GetLogSuffix());
    if (ClearStream())
        PostState(ERecorderState::Failed);
}

// The stream is stopped while it still exists, then released. Returns whether there was one, which
// the callers use to decide if a state change is worth posting.
bool FBaseAudioRecorder::ClearStream()
{
    if (!Stream)
        return false;
    Stream->Stop();
    Stream.Reset();
    return true;
}

// The task captures the owner weakly and not this recorder, so it does no harm if either is gone
// when it runs.
void FBaseAudioRecorder::PostState(ERecorderState State)
{
    PostRTCAudioGameThreadTask(Platform, u"UpdateRecorderState",
                               [OwnerWeak = Owner.GetOwnerWeak(), State]
                               {
                                   if (const TSharedPointer<FRTCAudioTransferOwner> Pinned = OwnerWeak.Pin())
                                   {
                                       // The state goes to whichever recorder the channel holds at
                                       // that moment, since the one that posted it may have been
                                       // replaced.
                                       if (const TSharedPointer<IAudioRecorder> Recorder = Pinned->GetRecorder())
                                           Recorder->UpdateState(State);
                                   }
                               });
}

void FBaseAudioRecorder::UpdateState(ERecorderState State)
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRecorder::UpdateState");
    // The state is stored first because IsInputAvailable reads it, so a mute evaluation that asks
    // for availability sees the new value.
    Owner.InputStatus->State.store(int32(State));
    Owner.UpdateMuteStateAndReason();
    Owner.InputMetrics->CountRecorderState(int32(State));
    Owner.NotifyInputState(State);
}

// The weak reference serves as a life sign: the group does not keep the recorder alive, and
// answers TAV_Canceled if it has ended before the last step.
TSharedPointer<FAudioOptionsCompletion> FBaseAudioRecorder::MakeCompletion(TCallable<void(TAV_EResult)> Completion)
{
    return MakeShared<FAudioOptionsCompletion>(std::move(Completion),
                                               [Weak = GetWeakSelf()] { return Weak.IsValid(); });
}

void FBaseAudioRecorder::UpdateOptions(const FWideString& DeviceId, bool bPlatformAEC,
                                       TCallable<void(TAV_EResult)> Completion)
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRecorder::UpdateOptions");
    // The group is a temporary here, so if no echo-cancellation task was started the completion
    // runs when this statement ends.
    UpdateOptionsBase(DeviceId, bPlatformAEC, MakeCompletion(std::move(Completion)));
}

// Stores the wanted device and setting, and switches echo cancellation when the setting changes.
// It does not reopen the stream; that is left to the derived recorder.
void FBaseAudioRecorder::UpdateOptionsBase(const FWideString& DeviceId, bool bPlatformAEC,
                                           const TSharedPointer<FAudioOptionsCompletion>& Group)
{
    // Setting 0 means never set, so the first call differs from it whether it asks for on or off,
    // and is carried out.
    const int32 Setting = bPlatformAEC ? 2 : 1;
    if (Owner.bPlatformAecAvailable && Owner.PlatformAecSetting.load() != Setting)
    {
        // The step in the continuation holds the group, so the caller's completion waits for this
        // task. Code 0 is the mark of a request that did not run and is reported as TAV_Canceled.
        if ((Owner.AecCapabilities & 2) != 0)
            SetPlatformAecTask.ProcessWithContinuationImpl(
                OwnedRequest<FBaseAudioRecorder, FRTCAsyncEmpty>(
                    u"AsyncSetPlatformAECTask", u"AsyncSetPlatformAECTask_Cancellation", PinSelf(),
                    [bPlatformAEC](FBaseAudioRecorder& Self, const TSharedPointer<FRTCCancellationToken>&)
                    {
                        // With no stream open there is nothing to switch, and the step still
                        // reports success.
                        if (Self.Stream)
                            Self.Stream->SetPlatformAEC(bPlatformAEC);
                        return FEmptyResult(FRTCAsyncEmpty());
                    }),
                [Step = FAudioOptionsStep(Group)](const FEmptyResult& Result) mutable
                { Step.Report(Result.IsCode() && Result.GetCode() == 0 ? TAV_Canceled : TAV_Success); });
        // The two kinds of echo cancellation exclude each other: switching the platform's on turns
        // the conference's off, and the reverse.
        if ((Owner.AecCapabilities & 1) != 0)
            Owner.UpdateAEC(!bPlatformAEC);
        // 2 stands for platform echo cancellation on, 1 for off.
        Owner.AecKind = 1 + (bPlatformAEC ? 1 : 0);
    }
    // Kept even when nothing was switched above, so that later populations look for this device.
    Owner.SetRequestedDeviceId(Owner.RequestedInputDeviceId, DeviceId);
    // Written last, since the comparison at the top needs the previous setting.
    Owner.PlatformAecSetting.store(Setting);
}

TSharedPointer<IAudioInputStream> FStubAudioRecorder::CreateStream()
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio StartRecording stub. %s", Owner.GetLogSuffix());
    return TSharedPointer<IAudioInputStream>();
}

// The manual stream opens no device: the frames of this kind come from the game through SendAudio.
TSharedPointer<IAudioInputStream> FManualAudioRecorder::CreateStream()
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio StartRecording manually. %s", Owner.GetLogSuffix());
    return MakeShared<FManualInputStream>();
}

TAV_EResult FManualAudioRecorder::SendAudio(const FRTCAudioBuffer& Buffer)
{
    const FPlatformScope Scope("Vell::Tarnwick::FManualAudioRecorder::SendAudio");
    // Accepts mono or stereo at 8 to 48 kHz with at most a tenth of a second per call: 4800 frames
    // at 48000 Hz, 800 at 8000 Hz. The limit is per channel.
    const bool bShape = Buffer.Samples && (Buffer.Channels == 1 || Buffer.Channels == 2) && Buffer.SampleRate >= 8000 &&
                        Buffer.SampleRate <= 48000 && Buffer.Frames >= 1 && Buffer.Frames <= Buffer.SampleRate / 10;
    if (!bShape)
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"RTCAudio SendAudio refused a frame of an unusable shape. Channels=[%u] SampleRate=[%u] "
                u"Frames=[%u] %s",
                Buffer.Channels, Buffer.SampleRate, Buffer.Frames, Owner.GetLogSuffix());
        return TAV_InvalidParameters;
    }
    // While recording is not requested or the own audio is not enabled, the frame is dropped and
    // the game still gets success. The shape test stands before this, so a malformed frame is
    // refused even then.
    if (!bRecordingRequested.load() || Owner.SendingStatus.load() != 1)
        return TAV_Success;
    // The conference client counts samples over all channels: 480 stereo frames are passed as 960.
    const int32 Code =
        PushCapturedFrame(Owner, LibRtc::FAudioFrame{Buffer.Samples, int32(Buffer.Frames * Buffer.Channels),
                                                     int32(Buffer.SampleRate), int32(Buffer.Channels)});
    // Code 8003 is answered like 0, without a log line; the remaining codes are logged and mapped
    // for the game.
    if (Code == 0 || Code == 8003)
        return TAV_Success;
    TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Audio Push failed. ResultCode=[%d] %s", Code, Owner.GetLogSuffix());
    return Owner.MapConferenceResult(Code);
}

FZiderodAudioRecorder::FZiderodAudioRecorder(FRTCAudioTransferOwner& InOwner)
    : FBaseAudioRecorder(InOwner), Populate(Platform), DevicesChangedTask(Platform), OptionsTask(Platform)
{
}

FZiderodAudioRecorder::~FZiderodAudioRecorder()
{
    // Repeats the base destructor's work because the members of this class are destroyed before
    // the base destructor runs, and the stream was created with some of this recorder's state. The
    // base then finds no stream left.
    if (Stream)
        RunOnAudioEngineThread([this] { ClearStream(); });
}

// The wanted device id is copied when the request is made, so a run searches for the device asked
// for at that time, even if the game picks another before it starts.
FRTCScheduledTaskRequest<bool> FZiderodAudioRecorder::PopulateRequest(const char16_t* TokenName)
{
    const TSharedPointer<FZiderodAudioRecorder> Self = StaticCastSharedPointer<FZiderodAudioRecorder>(PinSelf());
    return OwnedRequest<FZiderodAudioRecorder, bool>(
        u"AudioRecorderPopulateDeviceInfoProcess", TokenName, Self,
        [Requested = Owner.CopyRequestedDeviceId(Owner.RequestedInputDeviceId)](
            FZiderodAudioRecorder& Recorder, const TSharedPointer<FRTCCancellationToken>& Token)
        {
            const TSharedPointer<FRTCAudioInputMetrics> Metrics = Recorder.Owner.InputMetrics;
            const TCallable<void(int32)> FirstQuery = [Metrics](int32 Count)
            {
                int32 Expected = 0;
                // The exchange succeeds once, so the metric keeps what the first enumeration saw;
                // later populations leave it alone.
                if (Metrics->FirstQueryDone.compare_exchange_strong(Expected, 1))
                    Metrics->DeviceAvailable.store(Count != 0 ? 1 : 0);
            };
            const TOptionalValue<bool> Found =
                PopulateDevice(InputKind, Requested, Token, Recorder.Owner.GetLogSuffix(),
                               TWeakPointer<FAudioTransferStatus>(Recorder.Owner.InputStatus), FirstQuery);
            // A cancelled population says nothing about the device, so the availability flag keeps
            // its value.
            if (!Found.IsSet())
                return FFoundResult();
            Recorder.SetDeviceAvailable(Found.GetValue());
            return FFoundResult(Found.GetValue());
        });
}

FRTCAsyncFuture<bool> FZiderodAudioRecorder::PopulateDeviceInfo()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRecorder::PopulateDeviceInfo");
    return Populate.ProcessWithResultImpl(PopulateRequest(u"RecorderPopulateProcessData_Cancellation"));
}

void FZiderodAudioRecorder::SetDeviceAvailable(bool bFound)
{
    // Exchanging in one step yields the old value for the comparison, and the game thread is
    // bothered only when availability really flips.
    const int32 Previous = DeviceAvailable.exchange(bFound ? 1 : 0);
    if ((Previous != 0) == bFound)
        return;
    // The mute state belongs to the game thread while this runs within a population, so the update
    // is posted.
    PostRTCAudioGameThreadTask(Platform, u"UpdateMuteStateAndReason",
                               [OwnerWeak = Owner.GetOwnerWeak()]
                               {
                                   if (const TSharedPointer<FRTCAudioTransferOwner> Pinned = OwnerWeak.Pin())
                                       Pinned->UpdateMuteStateAndReason();
                               });
}

// Combines two sources that change separately: the outcome of the last population that ran to its
// end, and the recorder state last stored by UpdateState.
bool FZiderodAudioRecorder::IsInputAvailable() const
{
    const int32 State = Owner.InputStatus->State.load();
    return DeviceAvailable.load() != 0 && State != 2 && State != 3 && State != 4;
}

void FZiderodAudioRecorder::SetVolume(float Volume)
{
    FBaseAudioRecorder::SetVolume(Volume);
    // The volume is handed to the base in either case. No warning is given at 50, the value
    // InputVolume starts with.
    if (Owner.AgcEnabled.load() != 0 && std::fabs(Volume - 50.0f) > 1e-8f)
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Applying of volume has no effect when AGC is enabled. %s",
                Owner.GetLogSuffix());
}

// Works in two stages: first a new population, then, from its continuation, the task that compares
// the result with the open stream. The reverse order would compare against the old device.
void FZiderodAudioRecorder::OnDevicesChanged()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRecorder::OnDevicesChanged");
    Populate.ProcessWithContinuationImpl(
        PopulateRequest(u"PopulateBeforeOnRecorderDevicesChangedTask_Cancellation"),
        [Weak = GetWeakSelf()](const FFoundResult&)
        {
            // The population's result is not looked at: even after a failed one the second stage
            // runs and decides from the status record.
            const TSharedPointer<FBaseAudioRecorder> Pinned = Weak.Pin();
            if (!Pinned)
                return;
            FZiderodAudioRecorder& Self = static_cast<FZiderodAudioRecorder&>(*Pinned);
            Self.DevicesChangedTask.ProcessWithResultImpl(OwnedRequest<FZiderodAudioRecorder, FRTCAsyncEmpty>(
                u"OnRecorderDevicesChangedTask", u"OnRecorderDevicesChangedTask_Cancellation",
                StaticCastSharedPointer<FZiderodAudioRecorder>(Pinned),
                [](FZiderodAudioRecorder& Recorder, const TSharedPointer<FRTCCancellationToken>&)
                {
                    Recorder.OnDevicesChangedSync();
                    return FEmptyResult(FRTCAsyncEmpty());
                }));
        });
}

void FZiderodAudioRecorder::OnDevicesChangedSync()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRecorder::OnDevicesChangedSync");
    // Posted before the early return below, since the mute reason may depend on the devices even
    // while nothing is being recorded.
    PostRTCAudioGameThreadTask(Platform, u"UpdateMuteStateAndReason",
                               [OwnerWeak = Owner.GetOwnerWeak()]
                               {
                                   if (const TSharedPointer<FRTCAudioTransferOwner> Pinned = OwnerWeak.Pin())
                                       Pinned->UpdateMuteStateAndReason();
                               });
    // A recorder that was stopped, or not started, is not woken by a device change.
    if (!bRecordingRequested.load())
        return;
    // This work is the transfer scheduler's only while it runs; the other scheduler's run is what counts here.
    const bool bTransferring = UpdateRecording.IsRunning();
    if (Stream)
    {
        // LastUsed is the spec CreateStream worked from. If the default device goes from 48000 to
        // 44100 Hz the specs differ and the stream is reopened; an unrelated device appearing
        // leaves it running. While a transfer update is running, the stream is left to that
        // update.
        if (SpecDiffers(Owner.InputStatus->Device.Get(), LastUsed) && !bTransferring)
            PostState(RestartRecordingSync());
    }
    else if (Owner.InputStatus->State.load() == int32(ERecorderState::Failed) && !bTransferring)
    {
        // Second chance for a start that failed or was interrupted: a changed device list may now
        // offer a usable device.
        PostState(RestartRecordingSync());
    }
}

// Saves the options at once and brings the open stream in line afterwards: a population finds the
// new device, then the options task restarts the stream on it. The steps carry the group along, so
// the completion runs after the last stage.
void FZiderodAudioRecorder::UpdateOptions(const FWideString& DeviceId, bool bPlatformAEC,
                                          TCallable<void(TAV_EResult)> Completion)
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRecorder::UpdateOptions");
    const TSharedPointer<FAudioOptionsCompletion> Group = MakeCompletion(std::move(Completion));
    // Compared before UpdateOptionsBase, which overwrites the requested id. The read takes no lock
    // because the id is written only on this thread.
    const bool bDeviceChanged = !DeviceIdEquals(DeviceId, Owner.RequestedInputDeviceId);
    UpdateOptionsBase(DeviceId, bPlatformAEC, Group);
    // Outside a connected conference there is no stream to adapt; the stored id is picked up by
    // the next population.
    if (!Owner.IsConnected())
        return;
    // Remembered in a flag and not in the request, so the change is not lost if this request is
    // dropped and a later one runs in its place.
    if (bDeviceChanged)
        bDeviceChangePending.store(true);
    // With the same device the stream's spec is still good and population is skipped, unless one
    // is already under way; then the options task is queued behind a further population.
    if (IsPopulateInProgress() || bDeviceChanged)
        Populate.ProcessWithContinuationImpl(
            PopulateRequest(u"PopulateBeforeUpdateRecorderOptionsTask_Cancellation"),
            [Weak = GetWeakSelf(), Step = FAudioOptionsStep(Group)](const FFoundResult&) mutable
            {
                // If the recorder is gone the step is released unreported, and the group answers
                // TAV_Canceled.
                if (const TSharedPointer<FBaseAudioRecorder> Pinned = Weak.Pin())
                    static_cast<FZiderodAudioRecorder&>(*Pinned).RequestOptionsTask(std::move(Step));
            });
    else
        RequestOptionsTask(FAudioOptionsStep(Group));
}

// The step travels in the continuation and not in the work, so it reports also when the work was
// cancelled before it ran.
void FZiderodAudioRecorder::RequestOptionsTask(FAudioOptionsStep Step)
{
    OptionsTask.ProcessWithContinuationImpl(
        OwnedRequest<FZiderodAudioRecorder, FRTCAsyncEmpty>(
            u"UpdateRecorderOptionsTask", u"UpdateRecorderOptionsTask_Cancellation",
            StaticCastSharedPointer<FZiderodAudioRecorder>(PinSelf()),
            [](FZiderodAudioRecorder& Recorder, const TSharedPointer<FRTCCancellationToken>&)
            {
                // The run that takes the change restarts the stream, whichever request it came from.
                Recorder.UpdateOptionsSync(Recorder.bDeviceChangePending.exchange(false));
                return FEmptyResult(FRTCAsyncEmpty());
            }),
        [Step = std::move(Step)](const FEmptyResult& Result) mutable
        { Step.Report(Result.IsCode() && Result.GetCode() == 0 ? TAV_Canceled : TAV_Success); });
}

// Restarts only when there is something to correct: recording is wanted, the device changed, and a
// stream is open or the last start failed. In other cases the new device waits for the next start.
void FZiderodAudioRecorder::UpdateOptionsSync(bool bDeviceChanged)
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRecorder::UpdateOptionsSync");
    if (bRecordingRequested.load() && bDeviceChanged &&
        (Stream || Owner.InputStatus->State.load() == int32(ERecorderState::Failed)))
        PostState(RestartRecordingSync());
}

TSharedPointer<IAudioInputStream> FZiderodAudioRecorder::CreateStream()
{
    // Noted before the format check, so after a refused start the comparison in
    // OnDevicesChangedSync has the refused spec to go by.
    LastUsed = Owner.InputStatus->Device.Get();
    const FWideString Requested = Owner.CopyRequestedDeviceId(Owner.RequestedInputDeviceId);
    TAV_LOG(LogTAVRTC, Log,
            u"RTCAudio StartRecording RequestedDevice=[%s] ActualDevice=[%s] DeviceIndex=[%u] Channels=[%u] "
            u"SampleRate=[%u] %s",
            DeviceText(Requested, u"{default_device}"), DeviceText(LastUsed.DeviceId, u"{nothing}"),
            uint32(LastUsed.DeviceIndex), LastUsed.Channels, LastUsed.SampleRate, Owner.GetLogSuffix());
    // A rate of 0 is what a population leaves behind when it finds no device, so this is the usual
    // way a missing device ends up as a failed start.
    if (LastUsed.SampleRate == 0 || LastUsed.Channels == 0)
    {
        LogDeviceFailure(u"RTCAudio ZiderodInputStream_Create unable to start with those channels and sample rate. %s",
                         Owner.GetLogSuffix());
        return TSharedPointer<IAudioInputStream>();
    }
    // The stream gets the recorder as a weak pointer. The recorder owns the stream, and a strong
    // one would keep both alive for good.
    TSharedPointer<FZiderodInputStream> Made = MakeShared<FZiderodInputStream>(
        Owner, LastUsed, Activity, TWeakPointer<IAudioRecorder>(TSharedPointer<IAudioRecorder>(PinSelf())));
    return Made;
}

// ---- Renderers ----

FBaseAudioRenderer::FBaseAudioRenderer(FRTCAudioTransferOwner& InOwner)
    : Owner(InOwner), Platform(InOwner.GetPlatform()), UpdateRendering(Platform)
{
}

FBaseAudioRenderer::~FBaseAudioRenderer()
{
    // Same rule as for the recorder: an open stream is taken down on the engine's thread before
    // the object goes away.
    if (Stream)
        RunOnAudioEngineThread([this] { ClearStream(); });
}

// The playback counterpart of the recorder's update: queued here, carried out by
// UpdateRenderingSync on the signalling thread, its outcome sent back through PostState.
void FBaseAudioRenderer::UpdateTransferring(ETransferringUpdate Update)
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRenderer::UpdateTransferring");
    UpdateRendering.ProcessWithResultImpl(OwnedRequest<FBaseAudioRenderer, FRTCAsyncEmpty>(
        u"AsyncUpdateRenderingTask", u"AsyncUpdateRenderingTask_Cancellation", PinSelf(),
        [Update](FBaseAudioRenderer& Self, const TSharedPointer<FRTCCancellationToken>&)
        {
            Self.UpdateRenderingSync(Update);
            return FEmptyResult(FRTCAsyncEmpty());
        }));
}

// A restart reports its outcome each time; stop and interrupt stay silent if no stream was open.
void FBaseAudioRenderer::UpdateRenderingSync(ETransferringUpdate Update)
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRenderer::UpdateRenderingSync");
    switch (Update)
    {
    case ETransferringUpdate::Restart:
        PostState(RestartRenderingSync());
        break;
    case ETransferringUpdate::Stop:
        if (const TOptionalValue<ERendererState> State = StopRenderingSync(); State.IsSet())
            PostState(State.GetValue());
        break;
    case ETransferringUpdate::Interrupt:
    {
        const FPlatformScope Inner("Vell::Tarnwick::FBaseAudioRenderer::InterruptRenderingSync");
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio InterruptRendering. %s", Owner.GetLogSuffix());
        // bRenderingRequested stays set here, unlike in a stop, so a device change can start
        // playback again after the failure.
        if (ClearStream())
            PostState(ERendererState::Failed);
        break;
    }
    }
}

ERendererState FBaseAudioRenderer::RestartRenderingSync()
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRenderer::RestartRenderingSync");
    // Its result is ignored, so a restart does not show up as Stopped in between.
    if (Stream)
        StopRenderingSync();
    // Set after the stop, which clears it. The flag is used only inside the scheduled works, not
    // by the game-thread methods.
    bRenderingRequested = true;
    Stream = CreateStream();
    // After a failure the half-made stream is released but the request stands, and
    // OnDevicesChangedSync may retry.
    if (!Stream || !Stream->Start())
    {
        LogDeviceFailure(u"RTCAudio StartRendering failed. %s", Owner.GetLogSuffix());
        Stream.Reset();
        return ERendererState::Failed;
    }
    return ERendererState::Rendering;
}

// With the request withdrawn, later device or option changes no longer reopen the stream. An empty
// result means there was none to close.
TOptionalValue<ERendererState> FBaseAudioRenderer::StopRenderingSync()
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseAudioRenderer::StopRenderingSync");
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio StopRendering. %s", Owner.GetLogSuffix());
    bRenderingRequested = false;
    if (ClearStream())
        return ERendererState::Stopped;
    return {};
}

bool FBaseAudioRenderer::ClearStream()
{
    if (!Stream)
        return false;
    // Stopped before it is released, as on the capture side.
    Stream->Stop();
    Stream.Reset();
    return true;
}

void FBaseAudioRenderer::PostState(ERendererState State)
{
    PostRTCAudioGameThreadTask(Platform, u"UpdateRendererState",
                               [OwnerWeak = Owner.GetOwnerWeak(), State]
                               {
                                   if (const TSharedPointer<FRTCAudioTransferOwner> Pinned = OwnerWeak.Pin())
                                   {
                                       // Looked up through the channel when the task runs, so a
                                       // state posted by a replaced renderer reaches the current
                                       // one.
                                       if (const TSharedPointer<IAudioRenderer> Renderer = Pinned->GetRenderer())
                                           Renderer->UpdateState(State);
                                   }
                               });
}

// Simpler than the recorder's: playback has no part in the mute state or the input metrics, so the
// state is stored and passed on to the listeners.
void FBaseAudioRenderer::UpdateState(ERendererState State)
{
    Owner.OutputStatus->State.store(int32(State));
    Owner.NotifyOutputState(State);
}

// For renderers without a device the id is merely kept, and the completion is answered with
// success before this returns.
void FBaseAudioRenderer::UpdateOptions(const FWideString& DeviceId, TCallable<void(TAV_EResult)> Completion)
{
    Owner.SetRequestedDeviceId(Owner.RequestedOutputDeviceId, DeviceId);
    if (Completion)
        Completion(TAV_Success);
}

// The format in this line is fixed text; no stream is made to go with it.
TSharedPointer<IAudioOutputStream> FStubAudioRenderer::CreateStream()
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio StartRendering stub. Channels=[%u] SampleRate=[%u] %s", 2u, 48000u,
            Owner.GetLogSuffix());
    return TSharedPointer<IAudioOutputStream>();
}

TSharedPointer<IAudioOutputStream> FManualAudioRenderer::CreateStream()
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio StartRendering manually. Channels=[%u] SampleRate=[%u] %s",
            FManualOutputStream::Channels, FManualOutputStream::SampleRate, Owner.GetLogSuffix());
    return MakeShared<FManualOutputStream>(Owner);
}

FZiderodAudioRenderer::FZiderodAudioRenderer(FRTCAudioTransferOwner& InOwner)
    : FBaseAudioRenderer(InOwner), Populate(Platform), DevicesChangedTask(Platform), OptionsTask(Platform)
{
}

FZiderodAudioRenderer::~FZiderodAudioRenderer()
{
    // Done here as well as in the base, so that the stream ends while this class's members still
    // exist.
    if (Stream)
        RunOnAudioEngineThread([this] { ClearStream(); });
}

FRTCScheduledTaskRequest<bool> FZiderodAudioRenderer::PopulateRequest(const char16_t* TokenName)
{
    return OwnedRequest<FZiderodAudioRenderer, bool>(
        u"AudioRendererPopulateDeviceInfoProcess", TokenName, StaticCastSharedPointer<FZiderodAudioRenderer>(PinSelf()),
        [Requested = Owner.CopyRequestedDeviceId(Owner.RequestedOutputDeviceId)](
            FZiderodAudioRenderer& Renderer, const TSharedPointer<FRTCCancellationToken>& Token)
        {
            // Output has no first-query metric and no availability flag, so the callable is left
            // empty and the result is passed on without further effect.
            const TOptionalValue<bool> Found = PopulateDevice(
                OutputKind, Requested, Token, Renderer.Owner.GetLogSuffix(),
                TWeakPointer<FAudioTransferStatus>(Renderer.Owner.OutputStatus), TCallable<void(int32)>());
            return Found.IsSet() ? FFoundResult(Found.GetValue()) : FFoundResult();
        });
}

FRTCAsyncFuture<bool> FZiderodAudioRenderer::PopulateDeviceInfo()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRenderer::PopulateDeviceInfo");
    return Populate.ProcessWithResultImpl(PopulateRequest(u"RendererPopulateProcessData_Cancellation"));
}

// Populates first and compares afterwards, so that OnDevicesChangedSync sees the new device list
// and not the previous one.
void FZiderodAudioRenderer::OnDevicesChanged()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRenderer::OnDevicesChanged");
    Populate.ProcessWithContinuationImpl(
        PopulateRequest(u"PopulateBeforeOnRendererDevicesChangedTask_Cancellation"),
        [Weak = GetWeakSelf()](const FFoundResult&)
        {
            const TSharedPointer<FBaseAudioRenderer> Pinned = Weak.Pin();
            if (!Pinned)
                return;
            FZiderodAudioRenderer& Self = static_cast<FZiderodAudioRenderer&>(*Pinned);
            Self.DevicesChangedTask.ProcessWithResultImpl(OwnedRequest<FZiderodAudioRenderer, FRTCAsyncEmpty>(
                u"OnRendererDevicesChangedTask", u"OnRendererDevicesChangedTask_Cancellation",
                StaticCastSharedPointer<FZiderodAudioRenderer>(Pinned),
                [](FZiderodAudioRenderer& Renderer, const TSharedPointer<FRTCCancellationToken>&)
                {
                    Renderer.OnDevicesChangedSync();
                    return FEmptyResult(FRTCAsyncEmpty());
                }));
        });
}

void FZiderodAudioRenderer::OnDevicesChangedSync()
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRenderer::OnDevicesChangedSync");
    // Without a request for playback a device change has no effect on this renderer.
    if (!bRenderingRequested)
        return;
    const bool bTransferring = UpdateRendering.IsRunning();
    if (Stream)
    {
        // Reopens the stream if the device, its index or its format is no longer what the stream
        // was made with, unless a transfer update is running.
        if (SpecDiffers(Owner.OutputStatus->Device.Get(), LastUsed) && !bTransferring)
            PostState(RestartRenderingSync());
    }
    else if (Owner.OutputStatus->State.load() == int32(ERendererState::Failed) && !bTransferring)
    {
        // Without a stream, only a failed start is repeated here.
        PostState(RestartRenderingSync());
    }
}

void FZiderodAudioRenderer::UpdateOptions(const FWideString& DeviceId, TCallable<void(TAV_EResult)> Completion)
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRenderer::UpdateOptions");
    const TSharedPointer<FAudioOptionsCompletion> Group =
        MakeShared<FAudioOptionsCompletion>(std::move(Completion), [Weak = GetWeakSelf()] { return Weak.IsValid(); });
    // Needs the old id, so it stands before the assignment that replaces it.
    const bool bDeviceChanged = !DeviceIdEquals(DeviceId, Owner.RequestedOutputDeviceId);
    Owner.SetRequestedDeviceId(Owner.RequestedOutputDeviceId, DeviceId);
    // The id is already stored. The group goes out of scope here, which answers the caller without
    // waiting for a connection.
    if (!Owner.IsConnected())
        return;
    if (bDeviceChanged)
        bDeviceChangePending.store(true);
    // PopulateRequest copies the requested id, so it has to come after the id was stored above. An
    // unchanged device goes through a population only if one is already running.
    if (IsPopulateInProgress() || bDeviceChanged)
        Populate.ProcessWithContinuationImpl(
            PopulateRequest(u"PopulateBeforeUpdateRendererOptionsTask_Cancellation"),
            [Weak = GetWeakSelf(), Step = FAudioOptionsStep(Group)](const FFoundResult&) mutable
            {
                if (const TSharedPointer<FBaseAudioRenderer> Pinned = Weak.Pin())
                    static_cast<FZiderodAudioRenderer&>(*Pinned).RequestOptionsTask(std::move(Step));
            });
    else
        RequestOptionsTask(FAudioOptionsStep(Group));
}

// Takes over the step from UpdateOptions and holds it until the task has run or was dropped, which
// is what keeps the caller's completion pending until then.
void FZiderodAudioRenderer::RequestOptionsTask(FAudioOptionsStep Step)
{
    OptionsTask.ProcessWithContinuationImpl(
        OwnedRequest<FZiderodAudioRenderer, FRTCAsyncEmpty>(
            u"UpdateRendererOptionsTask", u"UpdateRendererOptionsTask_Cancellation",
            StaticCastSharedPointer<FZiderodAudioRenderer>(PinSelf()),
            [](FZiderodAudioRenderer& Renderer, const TSharedPointer<FRTCCancellationToken>&)
            {
                // The run that takes the change restarts the stream, whichever request it came from.
                Renderer.UpdateOptionsSync(Renderer.bDeviceChangePending.exchange(false));
                return FEmptyResult(FRTCAsyncEmpty());
            }),
        [Step = std::move(Step)](const FEmptyResult& Result) mutable
        { Step.Report(Result.IsCode() && Result.GetCode() == 0 ? TAV_Canceled : TAV_Success); });
}

// A renderer that is idle by request keeps its state; a playing or failed one is restarted on the
// new device.
void FZiderodAudioRenderer::UpdateOptionsSync(bool bDeviceChanged)
{
    const FPlatformScope Scope("Vell::Tarnwick::FZiderodAudioRenderer::UpdateOptionsSync");
    if (bRenderingRequested && bDeviceChanged &&
        (Stream || Owner.OutputStatus->State.load() == int32(ERendererState::Failed)))
        PostState(RestartRenderingSync());
}

TSharedPointer<IAudioOutputStream> FZiderodAudioRenderer::CreateStream()
{
    const FAudioDeviceSpec Spec = Owner.OutputStatus->Device.Get();
    const FWideString Requested = Owner.CopyRequestedDeviceId(Owner.RequestedOutputDeviceId);
    TAV_LOG(LogTAVRTC, Log,
            u"RTCAudio StartRendering RequestedDevice=[%s] ActualDevice=[%s] DeviceIndex=[%u] Channels=[%u] "
            u"SampleRate=[%u] %s",
            DeviceText(Requested, u"{default_device}"), DeviceText(Spec.DeviceId, u"{nothing}"),
            uint32(Spec.DeviceIndex), Spec.Channels, Spec.SampleRate, Owner.GetLogSuffix());
    // Reached with 0 Hz when the population found no device. The null result makes
    // RestartRenderingSync report Failed.
    if (Spec.SampleRate == 0 || Spec.Channels == 0)
    {
        LogDeviceFailure(u"RTCAudio ZiderodOutputStream_Create unable to start with those channels and sample rate. %s",
                         Owner.GetLogSuffix());
        return TSharedPointer<IAudioOutputStream>();
    }
    // Changes only when a stream is made, while the recorder notes its spec before the check; a
    // refused spec therefore leaves the earlier one in place for comparison.
    LastUsed = Spec;
    // Weak for the same reason as in the recorder: the renderer owns the stream, so the stream
    // must not own the renderer.
    return MakeShared<FZiderodOutputStream>(Owner, Spec,
                                            TWeakPointer<IAudioRenderer>(TSharedPointer<IAudioRenderer>(PinSelf())));
}

// The recorder keeps a plain reference to Owner, which therefore has to outlive it. Modes other
// than Device and Manual get the stub, so the caller receives an object in every case.
TSharedPointer<IAudioRecorder> MakeAudioRecorder(ERTCAudioDeviceMode Mode, FRTCAudioTransferOwner& Owner)
{
    switch (Mode)
    {
    case ERTCAudioDeviceMode::Device:
        return MakeShared<FZiderodAudioRecorder>(Owner);
    case ERTCAudioDeviceMode::Manual:
        return MakeShared<FManualAudioRecorder>(Owner);
    default:
        return MakeShared<FStubAudioRecorder>(Owner);
    }
}

// Matches MakeAudioRecorder mode for mode, with the same demand on Owner's lifetime and the same
// fallback to a stub.
TSharedPointer<IAudioRenderer> MakeAudioRenderer(ERTCAudioDeviceMode Mode, FRTCAudioTransferOwner& Owner)
{
    switch (Mode)
    {
    case ERTCAudioDeviceMode::Device:
        return MakeShared<FZiderodAudioRenderer>(Owner);
    case ERTCAudioDeviceMode::Manual:
        return MakeShared<FManualAudioRenderer>(Owner);
    default:
        return MakeShared<FStubAudioRenderer>(Owner);
    }
}
} // namespace Vell::Tarnwick
