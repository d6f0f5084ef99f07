/// \file The room audio channel: own-audio publishing, the mute-reason machine, and the recorder and renderer kinds.
#include "Sdk/Rtc/Audio/RTCAudio.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "LibRtc/Core/AudioChannelManager.h"
#include "LibRtc/ServiceLocator.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Rtc/Audio/RTCAudioCompletionState.h"
#include "Sdk/Rtc/Audio/RTCAudioNotify.h"
#include "Sdk/Rtc/Audio/RTCAudioRecorders.h"
#include "Sdk/Rtc/RoomState/RTCRoomResults.h"
#include "Sdk/Rtc/RoomState/RTCRoomState.h"

namespace Vell::Tarnwick
{
namespace
{
// Runs the local user's audio in a room: it opens the own channel, decides whether and why that
// channel is muted, and drives one recorder and one renderer that can be swapped. SetRoomState
// supplies the conference key and the weak self reference that later answers need. PublishOwnAudio
// opens the channel and leads to UpdateMuteStateAndReason, while UpdateSending carries later
// status changes; both reach the conference through SendMuteChange, which tracks LastMuteReason.
// Conference events restart and stop the devices and update the local participant. Close stops the
// devices and returns both to stubs.
const char16_t* ReasonText(const TOptionalValue<int32>& Reason, char16_t (&Buffer)[16])
{
    if (!Reason.IsSet())
        return u"None";
    int32 Value = Reason.GetValue();
    const bool bNegative = Value < 0;
    // Negating in unsigned arithmetic keeps the lowest int32 defined: -2147483648 gives the
    // magnitude 2147483648, which has no int32 form. With its sign and the terminator that text
    // takes 12 of the 16 characters.
    uint32 Magnitude = bNegative ? uint32(0) - uint32(Value) : uint32(Value);
    char16_t* End = Buffer + 15;
    *End = 0;
    char16_t* Cursor = End;
    // Digits are written backwards from the terminator, so 42 stores '2' and then '4' in front of
    // it. The do-while form makes 0 print as "0" instead of an empty text.
    do
    {
        *--Cursor = char16_t(u'0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude != 0);
    if (bNegative)
        *--Cursor = u'-';
    // The result points into the caller's buffer, usually past its start, so the buffer must
    // outlive the text and two reasons in one log line need two buffers.
    return Cursor;
}
} // namespace

const char16_t* RTCAudioStatusToString(ERTCAudioStatus Status)
{
    switch (Status)
    {
    case ERTCAudioStatus::AudioUnsupported:
        return u"AudioUnsupported";
    case ERTCAudioStatus::AudioEnabled:
        return u"AudioEnabled";
    case ERTCAudioStatus::AudioDisabled:
        return u"AudioDisabled";
    case ERTCAudioStatus::AudioAdminDisabled:
        return u"AudioAdminDisabled";
    case ERTCAudioStatus::AudioNotListeningDisabled:
        return u"AudioNotListeningDisabled";
    }
    return u"Unknown";
}

ERTCAudioStatus RTCAudioStatusForMuteReason(const TOptionalValue<int32>& Reason)
{
    // An unset reason means unmuted, which is different from a reason of 0: that one is a mute and
    // maps to AudioUnsupported.
    if (!Reason.IsSet())
        return ERTCAudioStatus::AudioEnabled;
    switch (Reason.GetValue())
    {
    case 0:
        return ERTCAudioStatus::AudioUnsupported;
    case 2:
        return ERTCAudioStatus::AudioNotListeningDisabled;
    case 3:
        return ERTCAudioStatus::AudioAdminDisabled;
    // Reason 1, the ordinary mute sent by this channel, lands here together with values that have
    // no case of their own.
    default:
        return ERTCAudioStatus::AudioDisabled;
    }
}

FRTCAudio::FRTCAudio(TWeakPointer<FRTCPlatform> InPlatform, bool bInEchoCancellation)
    : Platform(std::move(InPlatform)), bAecEnabled(bInEchoCancellation)
{
    Conference.Manager = LibRtc::GetAudioChannelManager();
    Conference.OwnChannels = LibRtc::GetChannelManager<LibRtc::AudioContentType>();
    Conference.Participants = LibRtc::GetParticipantChannelManager<LibRtc::AudioContentType>();
    // Both devices start as stubs so that Load() has something to return from the start: most
    // callers use its result without a null check.
    Recorder.Store(MakeAudioRecorder(ERTCAudioDeviceMode::Stub, *this));
    Renderer.Store(MakeAudioRenderer(ERTCAudioDeviceMode::Stub, *this));
}

FRTCAudio::~FRTCAudio()
{
    // Their destruction stops their streams, which still read this channel's records.
    Recorder.Reset();
    Renderer.Reset();
}

void FRTCAudio::SetRoomState(const TSharedPointer<FRTCRoomState>& State)
{
    RoomState = State;
    // A null state only drops the room: the key and log context of the previous one stay, so later
    // log lines still name it.
    if (State)
    {
        Key = State->ConferenceKey;
        LogContext = State->LogContext;
    }
    RefreshWeakSelf();
}

void FRTCAudio::RefreshWeakSelf()
{
    // An already filled reference is kept. SendMuteChange and UpdateMuteStateAndReason capture
    // this cached reference in their answers, and with an empty one a failed request could not
    // restore LastMuteReason.
    if (CachedWeakSelf.Pin())
        return;
    CachedWeakSelf = TWeakPointer<FRTCAudio>(PinSelf());
}

TWeakPointer<FRTCAudioTransferOwner> FRTCAudio::GetOwnerWeak() const
{
    // The temporary shared pointer converts the channel to its base type before the weak one is
    // made. The const_cast is needed because PinSelf is called on a non-const object, while this
    // getter is const.
    return TWeakPointer<FRTCAudioTransferOwner>(
        TSharedPointer<FRTCAudioTransferOwner>(const_cast<FRTCAudio*>(this)->PinSelf()));
}

FRTCParticipant* FRTCAudio::LocalParticipant() const
{
    const TSharedPointer<FRTCRoomState> State = RoomState.Pin();
    // The pointer is not owned and the pin on the room state ends with this call, so callers look
    // the participant up again for each use and handle null, which stands for no room state or no
    // local participant.
    return State ? State->LocalParticipant.Get() : nullptr;
}

bool FRTCAudio::IsConnected() const
{
    const TSharedPointer<FRTCRoomState> State = RoomState.Pin();
    return State && State->bConnected;
}

TAV_EResult FRTCAudio::MapConferenceResult(int32 Code) const
{
    return ConvertLibRtcResult(Code);
}

int32 FRTCAudio::CheckConference() const
{
    int32 Code = CheckRoomConference(Key.SessionId);
    // A session that passes the room check can still lack a manager. Folding that into the code
    // lets callers use Conference.Manager without their own null check once this returns 0.
    if (Code == 0 && !Conference.Manager)
        Code = int32(LibRtc::EResultCode::NotInitialized);
    return Code;
}

void FRTCAudio::PublishOwnAudio(TCallable<void(TAV_EResult)>&& Completion)
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCAudio Publish request to own audio channel has been created. %s", *LogContext);
    // The join's device updates came before the connection and only stored the ids: the devices are looked up now,
    // ahead of the conference's first push or pop and of the mute state the publish answer settles.
    FRTCAsyncFuture<bool> InputLookup = Recorder.Load()->PopulateDeviceInfo();
    // The renderer's lookup is started but its result is not awaited, since the mute decision
    // depends on the input device alone.
    Renderer.Load()->PopulateDeviceInfo();
    LibRtc::FResultCompletion Closure = [Weak = GetWeakSelf(), Platform = GetPlatform(),
                                         InputLookup = std::move(InputLookup),
                                         Completion = std::move(Completion)](LibRtc::EResultCode Answer) mutable
    {
        // The channel may be gone when the answer arrives. The state changes are then skipped, but
        // the completion at the end is still called, with TAV_Success.
        const TSharedPointer<FRTCAudio> Self = Weak.Pin();
        TAV_EResult Result = TAV_Success;
        if (Self)
        {
            FRTCParticipant* Local = Self->LocalParticipant();
            const int32 Code = int32(Answer);
            if (Code != 0)
            {
                TAV_LOG(LogTAVRTC, Log, u"RTCAudio Failing to open own audio. Result=[%s] %s", *FormatLibRtcError(Code),
                        *Self->LogContext);
                if (Local)
                    Local->bAudioChannelOpen = false;
                Result = ConvertLibRtcResult(Code);
            }
            else
            {
                TAV_LOG(LogTAVRTC, Verbose, u"RTCAudio Own audio channel has been opened for publishing. %s",
                        *Self->LogContext);
                // The flag has to be set before the mute state is decided: with the channel marked
                // closed, UpdateMuteStateAndReason would choose reason 1 and keep the user muted.
                if (Local)
                    Local->bAudioChannelOpen = true;
                // Until the input device has been looked up the recorder cannot say it captures: deciding now would
                // tell the room, for a moment, that this user has no audio.
                if (InputLookup.IsValid() && !InputLookup.IsReady())
                    InputLookup.Then(
                        [Weak, Platform](const TRTCAsyncResult<bool>&)
                        {
                            // The lookup's continuation does not touch the channel itself. It
                            // posts the decision to the game thread and pins the channel only
                            // there, so a channel destroyed in between is skipped.
                            PostRTCAudioGameThreadTask(Platform, u"UpdateMuteStateAndReason",
                                                       [Weak]
                                                       {
                                                           if (const TSharedPointer<FRTCAudio> Pinned = Weak.Pin())
                                                               Pinned->UpdateMuteStateAndReason();
                                                       });
                        });
                else
                    Self->UpdateMuteStateAndReason();
            }
        }
        // The completion reports the opening of the channel only. It does not wait for the device
        // lookup or for the conference's answer to the mute request.
        if (Completion.IsBound())
            Completion(Result);
    };
    if ((AecCapabilities & 1u) != 0)
        UpdateAEC(bAecEnabled && AecKind == 1);
    int32 Code = CheckConference();
    // CheckConference covers the session and the manager but not the own-channel manager, which is
    // the one used to open the channel below.
    if (Code == 0 && !Conference.OwnChannels)
        Code = int32(LibRtc::EResultCode::NotInitialized);
    if (Code != 0)
    {
        // A failed check goes through the same closure as a conference answer, so logging, the
        // channel flag and the completion are handled in one place. The completion then runs
        // before this method returns.
        Closure(LibRtc::EResultCode(Code));
        return;
    }
    Conference.OwnChannels->OpenOwnChannel(std::move(Closure), Key, true);
}

void FRTCAudio::SendMuteChange(bool bMute, TOptionalValue<int32> Reason, TCallable<void(int32)>&& Answer)
{
    // The old reason is saved before it is overwritten below, because a refused request has to put
    // it back.
    const TOptionalValue<int32> Previous = LastMuteReason;
    // The serial tells an outdated failure from a current one. If request 5 is followed by request
    // 6 and 5 then fails, the counter reads 6, so the reason set by request 6 stays in place.
    const uint64 Serial = ++MuteRequestSerial;
    LibRtc::FResultCompletion Closure =
        [Weak = CachedWeakSelf, Previous, Serial, Answer = std::move(Answer)](LibRtc::EResultCode Code) mutable
    {
        // The conference kept its previous state: so does the channel, unless a later request has replaced it.
        if (Code != LibRtc::EResultCode::Success)
        {
            if (const TSharedPointer<FRTCAudio> Self = Weak.Pin(); Self && Self->MuteRequestSerial == Serial)
                Self->LastMuteReason = Previous;
        }
        Answer(int32(Code));
    };
    const int32 Code = CheckConference();
    // The new reason is recorded before any answer, so an equal decision made meanwhile sends
    // nothing. It must also precede the failure path below: that closure runs at once and restores
    // the old reason, which a later assignment would overwrite.
    LastMuteReason = Reason;
    if (Code != 0)
    {
        Closure(LibRtc::EResultCode(Code));
        return;
    }
    Conference.Manager->ChangeAudioMuteState(std::move(Closure), Key, bMute, Reason);
}

void FRTCAudio::UpdateSending(ERTCAudioStatus Status, TCallable<void(TAV_EResult)>&& Completion)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio UpdateSending. AudioStatus=[%s] %s", RTCAudioStatusToString(Status),
            *LogContext);
    // The status is stored before the early return below, so a choice made while the channel is
    // closed or has no input is not lost: the next UpdateMuteStateAndReason reads it.
    SendingStatus.store(int32(Status));
    const TSharedPointer<FRTCCompletionState> State =
        MakeShared<FRTCCompletionState>(std::move(Completion), GetWeakSelf());
    const FRTCParticipant* Local = LocalParticipant();
    // Reason 0 means there is no usable input. An unmute sent now would claim audio that cannot be
    // captured, so the request is left to UpdateMuteStateAndReason, which looks at the recorder
    // again.
    if (!Local || !Local->bAudioChannelOpen || LastMuteReason == TOptionalValue<int32>(0))
        return;
    const bool bMute = Status != ERTCAudioStatus::AudioEnabled;
    TOptionalValue<int32> Reason;
    // The conference is told only 2 for not listening and 1 for other mutes. AudioAdminDisabled,
    // for example, is sent as reason 1.
    if (bMute)
        Reason = Status == ERTCAudioStatus::AudioNotListeningDisabled ? 2 : 1;
    SendMuteChange(bMute, Reason,
                   [Weak = GetWeakSelf(), State, Status, bMute](int32 Code)
                   {
                       const TSharedPointer<FRTCAudio> Self = Weak.Pin();
                       if (!Self)
                           return;
                       if (Code != 0)
                       {
                           if (bMute)
                               TAV_LOG(LogTAVRTC, Verbose,
                                       u"RTCAudio Own audio channel mute state has not been locally changed to muted. "
                                       u"Result=[%s] %s",
                                       *FormatLibRtcError(Code), *Self->LogContext);
                           else
                               TAV_LOG(LogTAVRTC, Verbose,
                                       u"RTCAudio Own audio channel mute state has not been locally changed to "
                                       u"unmuted. Result=[%s] %s",
                                       *FormatLibRtcError(Code), *Self->LogContext);
                           State->Store(ConvertLibRtcResult(Code));
                           return;
                       }
                       // The participant shows the requested status and not the one derived from
                       // the reason: AudioAdminDisabled went out as reason 1, which
                       // RTCAudioStatusForMuteReason would turn into AudioDisabled.
                       Self->SetLocalStatus(bMute ? Status : ERTCAudioStatus::AudioEnabled);
                       if (bMute)
                           TAV_LOG(LogTAVRTC, Verbose,
                                   u"RTCAudio Own audio channel mute state has been locally changed to muted. %s",
                                   *Self->LogContext);
                       else
                           TAV_LOG(LogTAVRTC, Verbose,
                                   u"RTCAudio Own audio channel mute state has been locally changed to unmuted. %s",
                                   *Self->LogContext);
                   });
}

void FRTCAudio::UpdateMuteStateAndReason()
{
    const FRTCParticipant* Local = LocalParticipant();
    const ERTCAudioStatus Sending = GetSendingStatus();
    const TSharedPointer<IAudioRecorder> Input = Recorder.Load();
    TOptionalValue<int32> Reason;
    // The order of these tests sets the priority. A closed channel gives 1 whatever the devices
    // say. Without input, AudioDisabled gives 0, but AudioNotListeningDisabled passes on to the
    // last test and gives 2. With input, AudioDisabled gives 1 and AudioEnabled leaves the reason
    // unset, which means unmuted.
    if (!Local || !Local->bAudioChannelOpen)
        Reason = 1;
    else if (!(Input && Input->IsInputAvailable()) && Sending != ERTCAudioStatus::AudioNotListeningDisabled)
        Reason = 0;
    else if (Sending != ERTCAudioStatus::AudioEnabled)
        Reason = Sending == ERTCAudioStatus::AudioNotListeningDisabled ? 2 : 1;
    char16_t LastText[16];
    char16_t NewText[16];
    TAV_LOG(LogTAVRTC, Verbose,
            u"RTCAudio UpdateMuteStateAndReason. LastAudioMuteReason=[%s] NewAudioMuteReason=[%s] NewMuteState=[%s] %s",
            ReasonText(LastMuteReason, LastText), ReasonText(Reason, NewText), Reason.IsSet() ? u"Muted" : u"Unmuted",
            *LogContext);
    // Repeated calls are cheap, since an unchanged reason sends nothing. After a refused request
    // LastMuteReason holds the old value again, so the next call asks once more.
    if (Reason == LastMuteReason)
        return;
    const ERTCAudioStatus Shown = RTCAudioStatusForMuteReason(Reason);
    SendMuteChange(Reason.IsSet(), Reason,
                   [Weak = CachedWeakSelf, Shown](int32 Code)
                   {
                       // An error answer leaves the shown status as it was: the conference still sends as before.
                       if (const TSharedPointer<FRTCAudio> Self = Weak.Pin(); Self && Code == 0)
                           Self->SetLocalStatus(Shown);
                   });
}

void FRTCAudio::SetLocalStatus(ERTCAudioStatus Value)
{
    FRTCParticipant* Local = LocalParticipant();
    // An unchanged status raises no update, so listeners are not told twice about the same state.
    if (!Local || Local->AudioStatus == int32(Value))
        return;
    Local->AudioStatus = int32(Value);
    // While the user is remotely muted the new status is stored without an update. The event that
    // lifts the remote mute sends one itself, and listeners see the stored status then.
    if (!Local->bAudioRemotelyMuted)
        NotifyLocalParticipantUpdated();
}

void FRTCAudio::NotifyLocalParticipantUpdated()
{
    // The counter also rises when there is no room state or local participant to report, so it
    // counts the requests for an update and not the updates delivered.
    ++LocalUpdates;
    const TSharedPointer<FRTCRoomState> State = RoomState.Pin();
    if (State && State->LocalParticipant)
        FireRTCAudioParticipantUpdated(*State, *State->LocalParticipant);
}

void FRTCAudio::UpdateAEC(bool bEnabled)
{
    // Outside a connected conference the request is dropped without a result. PublishOwnAudio
    // decides the setting again at the next publish.
    if (!IsConnected() || CheckConference() != 0)
        return;
    Conference.Manager->UpdateAEC(Key, bEnabled);
}

TAV_EResult FRTCAudio::SetPosition(const float (&Position)[3])
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCAudio::SetPosition");
    int32 Code = CheckConference();
    // The manager is used only after a passed check; otherwise the code of the check itself is
    // converted and returned.
    if (Code == 0)
        Code = int32(Conference.Manager->UpdateUserPosition(Key, Position));
    return ConvertLibRtcResult(Code);
}

void FRTCAudio::AudioDevicesChanged()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCAudio::AudioDevicesChanged");
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio AudioDevicesChanged. %s", *LogContext);
    {
        const FPlatformScope Output("Vell::Tarnwick::FRTCAudio::OutputAudioDevicesChanged");
        TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCAudio OutputAudioDevicesChanged. %s", *LogContext);
        // Output is handled before input, each in its own nested scope within the scope of the
        // whole change.
        Renderer.Load()->OnDevicesChanged();
    }
    {
        const FPlatformScope Input("Vell::Tarnwick::FRTCAudio::InputAudioDevicesChanged");
        TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCAudio InputAudioDevicesChanged. %s", *LogContext);
        Recorder.Load()->OnDevicesChanged();
    }
}

void FRTCAudio::UpdateInput(const FWideString& DeviceId, bool bPlatformAec, TCallable<void(TAV_EResult)>&& Completion)
{
    const char16_t* Aec = bPlatformAec ? u"Enabled" : u"Disabled";
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio UpdateInput. DeviceId=[%s] PlatformAec=[%s] %s",
            DeviceId.IsEmpty() ? u"{default_device}" : *DeviceId, Aec, *LogContext);
    // The completion captures copies of the device id and log context and no reference to the
    // channel, so its log line does not depend on the channel being alive. Aec points to a string
    // literal and stays valid for the same reason.
    Recorder.Load()->UpdateOptions(
        DeviceId, bPlatformAec,
        [DeviceId, Suffix = LogContext, Aec, Completion = std::move(Completion)](TAV_EResult Result) mutable
        {
            TAV_LOG(LogTAVRTC, Log,
                    u"RTCAudio UpdateInput Completion. Result=[%s] DeviceId=[%s] PlatformAec=[%s] "
                    u"%s",
                    *ResultCodeToWideString(Result), DeviceId.IsEmpty() ? u"{default_device}" : *DeviceId, Aec,
                    *Suffix);
            if (Completion.IsBound())
                Completion(Result);
        });
}

void FRTCAudio::UpdateOutput(const FWideString& DeviceId, TCallable<void(TAV_EResult)>&& Completion)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio UpdateOutput. DeviceId=[%s] %s",
            DeviceId.IsEmpty() ? u"{default_device}" : *DeviceId, *LogContext);
    Renderer.Load()->UpdateOptions(
        DeviceId,
        [DeviceId, Suffix = LogContext, Completion = std::move(Completion)](TAV_EResult Result) mutable
        {
            TAV_LOG(LogTAVRTC, Log, u"RTCAudio UpdateOutput Completion. Result=[%s] DeviceId=[%s] %s",
                    *ResultCodeToWideString(Result), DeviceId.IsEmpty() ? u"{default_device}" : *DeviceId, *Suffix);
            // The caller's completion is optional: the result is logged either way.
            if (Completion.IsBound())
                Completion(Result);
        });
}

void FRTCAudio::UpdateInputVolume(float Volume)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio UpdateInputVolume. Volume=[%f] %s", double(Volume), *LogContext);
    Recorder.Load()->SetVolume(Volume);
}

void FRTCAudio::UpdateOutputVolume(float Volume)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio UpdateOutputVolume. Volume=[%f] %s", double(Volume), *LogContext);
    Renderer.Load()->SetVolume(Volume);
}

void FRTCAudio::SetRecorderMode(ERTCAudioDeviceMode Mode)
{
    // The value may be a cast from any integer, see SetKinds, so it is checked here. One outside
    // Stub to Manual leaves both the current recorder and RecorderMode as they were.
    if (Mode < ERTCAudioDeviceMode::Stub || Mode > ERTCAudioDeviceMode::Manual)
        return;
    Recorder.Store(MakeAudioRecorder(Mode, *this));
    RecorderMode = Mode;
}

void FRTCAudio::SetRendererMode(ERTCAudioDeviceMode Mode)
{
    if (Mode < ERTCAudioDeviceMode::Stub || Mode > ERTCAudioDeviceMode::Manual)
        return;
    // The new renderer replaces the stored one first and the mode is recorded after it, so
    // RendererMode does not name a kind that has not been built yet.
    Renderer.Store(MakeAudioRenderer(Mode, *this));
    RendererMode = Mode;
}

void FRTCAudio::SetKinds(int32 InputKind, int32 OutputKind)
{
    // The two kinds are checked separately: an out-of-range input kind is ignored while a valid
    // output kind still takes effect.
    SetRecorderMode(ERTCAudioDeviceMode(InputKind));
    SetRendererMode(ERTCAudioDeviceMode(OutputKind));
}

void FRTCAudio::Close()
{
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio Close. %s", *LogContext);
    // Both stops are requested before either wait, so the recorder's stop does not have to wait
    // for the renderer's to finish. The devices are replaced only after both waits, when their
    // pending transfer updates are done.
    Renderer.Load()->UpdateTransferring(ETransferringUpdate::Stop);
    Recorder.Load()->UpdateTransferring(ETransferringUpdate::Stop);
    Renderer.Load()->WaitAllUpdateTransferringOperations();
    Recorder.Load()->WaitAllUpdateTransferringOperations();
    RefreshWeakSelf();
    SetRendererMode(ERTCAudioDeviceMode::Stub);
    RefreshWeakSelf();
    SetRecorderMode(ERTCAudioDeviceMode::Stub);
    // This is the reason UpdateMuteStateAndReason picks for a closed channel, so a call after
    // Close finds no change and sends nothing. A later publish with working input and sending
    // enabled differs from it and sends the unmute.
    LastMuteReason = 1;
    // The own channel ends with its conference: the recorder's stop, answered later, finds it closed and asks the
    // conference for nothing (the conference leaves the pool with the leave).
    if (FRTCParticipant* Local = LocalParticipant())
        Local->bAudioChannelOpen = false;
}

// The game's state listeners come with the RTCAudio interface; until then the latest states are kept, bounded.
constexpr int32 KeptStates = 64;

void FRTCAudio::NotifyInputState(ERecorderState State)
{
    {
        const std::lock_guard<std::mutex> Guard(StatesLock);
        // At 64 entries the oldest is dropped before the new one is added, so the list keeps the
        // latest 64 in order.
        if (InputStates.Num() >= KeptStates)
            InputStates.RemoveAt(0);
        InputStates.Add(State);
    }
    // The room's listeners are called after the lock is released, so a listener may call
    // TakeInputStates without blocking on StatesLock.
    if (const TSharedPointer<FRTCRoomState> Room = RoomState.Pin())
        FireRTCAudioInputState(*Room, int32(State));
}

void FRTCAudio::NotifyOutputState(ERendererState State)
{
    {
        const std::lock_guard<std::mutex> Guard(StatesLock);
        if (OutputStates.Num() >= KeptStates)
            OutputStates.RemoveAt(0);
        OutputStates.Add(State);
    }
    if (const TSharedPointer<FRTCRoomState> Room = RoomState.Pin())
        FireRTCAudioOutputState(*Room, int32(State));
}

TArray<ERecorderState> FRTCAudio::TakeInputStates()
{
    const std::lock_guard<std::mutex> Guard(StatesLock);
    // The list is moved into the return value before the guard is released, so a state reported at
    // the same time waits for the lock and cannot change the list halfway.
    return std::move(InputStates);
}

TArray<ERendererState> FRTCAudio::TakeOutputStates()
{
    const std::lock_guard<std::mutex> Guard(StatesLock);
    return std::move(OutputStates);
}

void FRTCAudio::BindConferenceEvents(LibRtc::FAudioChannelGroupEvents& Events)
{
    // The handlers share one weak reference: the conference does not keep the channel alive
    // through them, and an event that comes after its end does nothing.
    const TWeakPointer<FRTCAudio> Weak = GetWeakSelf();
    Events.OwnAudioFailed = [Weak](LibRtc::FContextArg, int32 Code)
    {
        if (const TSharedPointer<FRTCAudio> Self = Weak.Pin())
        {
            TAV_LOG(LogTAVRTC, Verbose, u"RTCAudio Own audio channel has been failed. Result=[%s] %s",
                    *FormatLibRtcError(Code), *Self->LogContext);
            // Only the flag changes here. UpdateSending then sends nothing, and the next
            // UpdateMuteStateAndReason treats the channel as closed and picks reason 1.
            if (FRTCParticipant* Local = Self->LocalParticipant())
                Local->bAudioChannelOpen = false;
        }
    };
    Events.OwnAudioMuteStateRemotelyChanged = [Weak](LibRtc::FContextArg, bool bMuted)
    {
        if (const TSharedPointer<FRTCAudio> Self = Weak.Pin())
        {
            TAV_LOG(LogTAVRTC, Verbose,
                    u"RTCAudio Own audio channel mute state has been remotely changed. State=[%s] %s",
                    bMuted ? u"muted" : u"unmuted", *Self->LogContext);
            FRTCParticipant* Local = Self->LocalParticipant();
            // The remote mute is kept apart from AudioStatus and LastMuteReason, so lifting it
            // brings back the user's own choice. A repeated event with the same state raises no
            // update.
            if (Local && Local->bAudioRemotelyMuted != bMuted)
            {
                Local->bAudioRemotelyMuted = bMuted;
                Self->NotifyLocalParticipantUpdated();
            }
        }
    };
    Events.UserSpeaking = [Weak](LibRtc::FContextArg, bool bSpeaking)
    {
        if (const TSharedPointer<FRTCAudio> Self = Weak.Pin())
        {
            FRTCParticipant* Local = Self->LocalParticipant();
            if (Local && Local->bSpeaking != bSpeaking)
            {
                Local->bSpeaking = bSpeaking;
                Self->NotifyLocalParticipantUpdated();
            }
        }
    };
    // Builds the four transfer handlers from a log format, a device choice and an update. The
    // format takes the log context as its one argument, so each line passed in needs exactly one
    // %s.
    auto Transfer = [Weak](const char16_t* Line, bool bRecorder, ETransferringUpdate Update)
    {
        return [Weak, Line, bRecorder, Update](LibRtc::FContextArg)
        {
            if (const TSharedPointer<FRTCAudio> Self = Weak.Pin())
            {
                TAV_LOG(LogTAVRTC, Verbose, Line, *Self->LogContext);
                // The device is loaded when the event fires and not when it is bound, so after a
                // change of mode the event reaches the current recorder or renderer.
                if (bRecorder)
                    Self->Recorder.Load()->UpdateTransferring(Update);
                else
                    Self->Renderer.Load()->UpdateTransferring(Update);
            }
        };
    };
    Events.PushAudioStarted = Transfer(u"RTCAudio Pushing audio has started. %s", true, ETransferringUpdate::Restart);
    Events.PushAudioStopped = Transfer(u"RTCAudio Pushing audio has stopped. %s", true, ETransferringUpdate::Stop);
    Events.PopAudioStarted = Transfer(u"RTCAudio Popping audio has started. %s", false, ETransferringUpdate::Restart);
    Events.PopAudioStopped = Transfer(u"RTCAudio Popping audio has stopped. %s", false, ETransferringUpdate::Stop);
    BindParticipantChannelEvents(Events);
    BindRTCAudioParticipantEvents(Events, RoomState);
}
} // namespace Vell::Tarnwick
