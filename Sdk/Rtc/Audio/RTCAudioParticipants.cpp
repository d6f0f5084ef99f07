/// \file The room audio channel's side of the other participants: which of them the local user hears (their
/// subscriptions), their audio-channel events, and the volume of their separate audio.
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "LibRtc/Core/ResultCodes.h"
#include "Sdk/Rtc/Audio/RTCAudio.h"
#include "Sdk/Rtc/Audio/RTCAudioCompletionState.h"
#include "Sdk/Rtc/RoomState/RTCRoomResults.h"
#include "Sdk/Rtc/RoomState/RTCRoomState.h"

#include <mutex>
#include <shared_mutex>

namespace Vell::Tarnwick
{
// Keeps the wish (bAudioSubscriptionRequested) apart from the confirmed state (bAudioSubscribed):
// the first is set at once, the second only when the conference client answers with code 0. The
// gap between the two is what makes a failed or still waiting request go out again on the next
// call.
void FRTCAudio::UpdateParticipantSubscription(const TSharedPointer<FRTCParticipant>& Participant, bool bSubscribe,
                                              TCallable<void(TAV_EResult)>&& StepCompletion)
{
    const TSharedPointer<FRTCCompletionState> State =
        MakeShared<FRTCCompletionState>(std::move(StepCompletion), GetWeakSelf());
    const FWideString Shown = Participant->Id.ToRedactedString();
    TAV_LOG(LogTAVRTC, Verbose, u"RTCAudio UpdateParticipantSubscription. ParticipantId=[%s] Subscribe=[%s] %s", *Shown,
            bSubscribe ? u"Enabled" : u"Disabled", *LogContext);
    // This must be worked out before the wish is overwritten on the next statement. Both flags
    // have to match: after a failed subscribe the wish is true and the state false, so asking for
    // true again counts as a change and is sent.
    const bool bUnchanged =
        Participant->bAudioSubscriptionRequested == bSubscribe && Participant->bAudioSubscribed == bSubscribe;
    Participant->bAudioSubscriptionRequested = bSubscribe;
    // Before the channel opens the wish only waits: the opening sends it.
    if (!Participant->bAudioChannelOpen || bUnchanged)
        return;
    // The closure carries the id instead of the participant, because the participant may have left
    // the room by the time the answer comes.
    const TAV_ProductUserId Id = Participant->Id.Handle;
    // Holding State in the closure keeps the completion pending until the answer arrives. The
    // channel and the room are held weakly, so an outstanding request does not prolong their
    // lives.
    LibRtc::FResultCompletion Closure =
        [Weak = GetWeakSelf(), WeakRoom = RoomState, Id, bSubscribe, State](LibRtc::EResultCode Answer)
    {
        const TSharedPointer<FRTCAudio> Self = Weak.Pin();
        const TSharedPointer<FRTCRoomState> Room = WeakRoom.Pin();
        if (!Self || !Room)
            return;
        const FWideString Shown = FProductUserId{Id}.ToRedactedString();
        const int32 Code = int32(Answer);
        // On failure bAudioSubscribed keeps its old value, which lets the same request be repeated
        // later.
        if (Code != 0)
        {
            TAV_LOG(LogTAVRTC, Warning,
                    bSubscribe ? u"RTCAudio Failed to subscribe audio. ParticipantId=[%s] Result=[%s] %s"
                               : u"RTCAudio Failed to unsubscribe audio. ParticipantId=[%s] Result=[%s] %s",
                    *Shown, *FormatLibRtcError(Code), *Room->LogContext);
            State->Store(ConvertLibRtcResult(Code));
            return;
        }
        // The table is searched afresh here; a participant who left in the meantime gives
        // TAV_NotFound even though the client reported success.
        const TSharedPointer<FRTCParticipant>* Found = Room->Participants.Find(Id);
        if (!Found)
        {
            TAV_LOG(LogTAVRTC, Warning,
                    bSubscribe ? u"RTCAudio Participant not found for audio subscribed. ParticipantId=[%s] %s"
                               : u"RTCAudio Participant not found for audio unsubscribed. ParticipantId=[%s] %s",
                    *Shown, *Room->LogContext);
            State->Store(TAV_NotFound);
            return;
        }
        (*Found)->bAudioSubscribed = bSubscribe;
        TAV_LOG(LogTAVRTC, Verbose,
                bSubscribe ? u"RTCAudio Participant audio channel has been subscribed. ParticipantId=[%s] %s"
                           : u"RTCAudio Participant audio channel has been unsubscribed. ParticipantId=[%s] %s",
                *Shown, *Room->LogContext);
    };
    // A conference that cannot take the request is turned into a result code and fed to the same
    // closure, so it is logged and stored just like a refusal by the client. The closure then runs
    // inside this call, before the function returns.
    int32 Code = CheckConference();
    if (Code == 0 && !Conference.Participants)
        Code = int32(LibRtc::EResultCode::NotInitialized);
    if (Code != 0)
    {
        Closure(LibRtc::EResultCode(Code));
        return;
    }
    FWideString IdText;
    // The conference client addresses participants by the text of their id, not by the handle used
    // as key in the room's table.
    FAccountIdRegistry::GetProductUserIdText(Id, IdText);
    if (bSubscribe)
        Conference.Participants->SubscribeToParticipantChannel(std::move(Closure), Key, IdText);
    else
        Conference.Participants->UnsubscribeFromParticipantChannel(std::move(Closure), Key, IdText);
}

// An invalid ParticipantId means everyone. In that form each participant's step stores into one
// shared State, so the caller gets one completion for the whole group and not one per participant.
void FRTCAudio::UpdateReceiving(FProductUserId ParticipantId, bool bEnabled, TCallable<void(TAV_EResult)>&& Completion)
{
    const bool bOne = ParticipantId.IsValid();
    TAV_LOG(LogTAVRTC, Log, u"RTCAudio UpdateReceiving. Target=[%s] State=[%s] %s",
            bOne ? *ParticipantId.ToRedactedString() : u"Global", bEnabled ? u"Enabled" : u"Disabled", *LogContext);
    const TSharedPointer<FRTCCompletionState> State =
        MakeShared<FRTCCompletionState>(std::move(Completion), GetWeakSelf());
    // UpdateParticipantSubscription consumes the callable it is given, so each participant needs a
    // fresh one; all of them share ownership of State.
    const auto Step = [State]() -> TCallable<void(TAV_EResult)>
    { return [State](TAV_EResult Result) { State->Store(Result); }; };
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    // No result is stored on this path; the answer is left to FRTCCompletionState.
    if (!Room)
        return;
    if (bOne)
    {
        const TSharedPointer<FRTCParticipant>* Found = Room->Participants.Find(ParticipantId.Handle);
        if (!Found)
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Updated Participant not found. ParticipantId=[%s] %s",
                    *ParticipantId.ToRedactedString(), *LogContext);
            // An unknown participant is an error only in the single form. The global form over an
            // empty room simply has no steps.
            State->Store(TAV_NotFound);
            return;
        }
        UpdateParticipantSubscription(*Found, bEnabled, Step());
        return;
    }
    // Only the global form touches this room-wide flag; switching one participant leaves it as it
    // was.
    bReceivingEnabled = bEnabled;
    // A copy: an answer given at once may change the table.
    TArray<TSharedPointer<FRTCParticipant>> Everyone;
    for (const auto& Entry : Room->Participants)
        Everyone.Add(Entry.Value);
    for (const TSharedPointer<FRTCParticipant>& Participant : Everyone)
        UpdateParticipantSubscription(Participant, bEnabled, Step());
}

// Completes the requests that UpdateParticipantSubscription held back while the participant's
// channel was closed.
void FRTCAudio::OnParticipantAudioOpened(FProductUserId ParticipantId)
{
    const FWideString Shown = ParticipantId.ToRedactedString();
    TAV_LOG(LogTAVRTC, Verbose,
            u"RTCAudio Participant audio channel has been opened for subscribing. ParticipantId=[%s] %s", *Shown,
            *LogContext);
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    const TSharedPointer<FRTCParticipant>* Found = Room ? Room->Participants.Find(ParticipantId.Handle) : nullptr;
    if (!Found)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Participant not found for audio opened. ParticipantId=[%s] %s", *Shown,
                *LogContext);
        return;
    }
    // Found points into the table, so a reference of our own is taken: it keeps the participant
    // alive even if an immediate answer alters the table.
    const TSharedPointer<FRTCParticipant> Participant = *Found;
    // The flag has to be set before the call below, which would otherwise return early and leave
    // the wish waiting.
    Participant->bAudioChannelOpen = true;
    // A wish to stay unsubscribed needs no request. The completion is empty because no caller is
    // waiting for this result.
    if (Participant->bAudioSubscriptionRequested)
        UpdateParticipantSubscription(Participant, true, [](TAV_EResult) {});
}

// An invalid ParticipantId sets the default and overwrites every existing entry, so individual
// settings are lost: with a default of 50 and one entry at 80, a call with 20 leaves both at 20.
// The frame handler reads this table on an audio thread, hence the lock.
TAV_EResult FRTCAudio::UpdateParticipantVolume(FProductUserId ParticipantId, float Volume)
{
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    if (!Room)
        return TAV_NotFound;
    FRTCRoomState::FParticipantVolumes& Table = Room->ParticipantVolumes;
    if (!ParticipantId.IsValid())
    {
        const std::unique_lock Guard(Table.Lock);
        Table.Default = Volume;
        for (auto& Entry : Table.Volumes)
            Entry.Value = Volume;
        return TAV_Success;
    }
    {
        // Setting a volume does not create an entry: a participant missing from the table gives
        // TAV_NotFound.
        const std::shared_lock Guard(Table.Lock);
        if (!Table.Volumes.Find(ParticipantId.Handle))
            return TAV_NotFound;
    }
    // A shared lock cannot be raised to an exclusive one, so it is released and the entry looked
    // up again; the table may have changed in between, and a pointer from the first lookup could
    // dangle.
    const std::unique_lock Guard(Table.Lock);
    if (float* Entry = Table.Volumes.Find(ParticipantId.Handle))
        *Entry = Volume;
    return TAV_Success;
}

// Only the opened event acts on the participant's state; the failed and closed events are there
// for the log. The closures hold the channel weakly, so events arriving after its end are ignored.
void FRTCAudio::BindParticipantChannelEvents(LibRtc::FAudioChannelGroupEvents& Events)
{
    const TWeakPointer<FRTCAudio> Weak = GetWeakSelf();
    Events.ParticipantAudioFailed = [Weak](LibRtc::FContextArg, LibRtc::FIdText Text, int32 Code)
    {
        const TSharedPointer<FRTCAudio> Self = Weak.Pin();
        const TSharedPointer<FRTCRoomState> Room = Self ? Self->RoomState.Pin() : nullptr;
        if (!Room)
            return;
        const FProductUserId Id = FProductUserId::FromString(Text);
        // Failures of ids that are not in the room's table are passed over without a line.
        if (Room->Participants.Find(Id.Handle))
            TAV_LOG(LogTAVRTC, Verbose,
                    u"RTCAudio Participant audio channel has been failed for subscribing. ParticipantId=[%s] "
                    u"Result=[%s] %s",
                    *Id.ToRedactedString(), *FormatLibRtcError(Code), *Self->LogContext);
    };
    Events.ParticipantAudioOpened = [Weak](LibRtc::FContextArg, LibRtc::FIdText Text)
    {
        if (const TSharedPointer<FRTCAudio> Self = Weak.Pin())
            Self->OnParticipantAudioOpened(FProductUserId::FromString(Text));
    };
    Events.ParticipantAudioClosed = [Weak](LibRtc::FContextArg, LibRtc::FIdText Text)
    {
        if (const TSharedPointer<FRTCAudio> Self = Weak.Pin())
            TAV_LOG(LogTAVRTC, Verbose,
                    u"RTCAudio Participant audio channel has been closed remotely. ParticipantId=[%s] %s",
                    *FProductUserId::FromString(Text).ToRedactedString(), *Self->LogContext);
    };
}
} // namespace Vell::Tarnwick
