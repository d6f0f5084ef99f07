/// \file The firing of the RTCAudio notifications of a room.
#include "Sdk/Rtc/Audio/RTCAudioNotify.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Rtc/Audio/RTCAudio.h"
#include "Sdk/Rtc/Audio/RTCAudioVolume.h"
#include "Sdk/Rtc/RoomState/RTCRoomState.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace Vell::Tarnwick
{
namespace
{
// 60 ms of 48 kHz stereo, the longest frame the conference client decodes; it hands on 10 ms ones.
constexpr int32 MaxUnmixedSamples = 5760;

// The frame as the game sees it: the stream's own samples; the stream keeps its own counts, so a listener's change
// of the record's other fields has no effect.
TAV_RTCAudio_AudioBuffer GameBuffer(const FRTCAudioBuffer& Frame)
{
    // Frames counts samples per channel, not over all channels; the unmixed path below fills the
    // same field with Count / Channels.
    return TAV_RTCAudio_AudioBuffer{1, Frame.Samples, Frame.Frames, Frame.SampleRate, Frame.Channels};
}
} // namespace

// The server's mute only covers the reported value: Participant.AudioStatus itself is left alone,
// so the first update after the mute ends can show the participant's own status again.
void FireRTCAudioParticipantUpdated(const FRTCRoomState& State, const FRTCParticipant& Participant)
{
    TAV_RTCAudio_ParticipantUpdatedCallbackInfo Info{};
    Info.ParticipantId = Participant.Id.Handle;
    Info.bSpeaking = Participant.bSpeaking ? 1 : 0;
    Info.AudioStatus =
        Participant.bAudioRemotelyMuted ? int32(ERTCAudioStatus::AudioAdminDisabled) : Participant.AudioStatus;
    State.Notifications.Fire(ERTCNotifyList::AudioParticipantUpdated, &Info);
}

void FireRTCAudioInputState(const FRTCRoomState& State, int32 Status)
{
    TAV_RTCAudio_AudioInputStateCallbackInfo Info{};
    Info.Status = Status;
    State.Notifications.Fire(ERTCNotifyList::AudioInputState, &Info);
}

void FireRTCAudioOutputState(const FRTCRoomState& State, int32 Status)
{
    TAV_RTCAudio_AudioOutputStateCallbackInfo Info{};
    Info.Status = Status;
    State.Notifications.Fire(ERTCNotifyList::AudioOutputState, &Info);
}

void BindRTCAudioFrameNotifications(FRTCAudioTransferOwner& Channel, const TSharedPointer<FRTCRoomState>& State)
{
    // The closures live in the channel's listener lists. A strong capture would keep the room
    // state alive for as long as those lists hold them.
    const TWeakPointer<FRTCRoomState> Weak = State;
    Channel.BeforeSendListeners.Add(
        [Weak](FRTCAudioBuffer& Frame)
        {
            const TSharedPointer<FRTCRoomState> Pinned = Weak.Pin();
            // The empty-list test comes before the record is built because this runs for each
            // captured frame, mostly to no purpose when the game has no listener.
            if (!Pinned || Pinned->Notifications.IsEmpty(ERTCNotifyList::AudioBeforeSend))
                return;
            TAV_RTCAudio_AudioBuffer Buffer = GameBuffer(Frame);
            TAV_RTCAudio_AudioBeforeSendCallbackInfo Info{};
            Info.Buffer = &Buffer;
            Pinned->Notifications.Fire(ERTCNotifyList::AudioBeforeSend, &Info);
        });
    Channel.BeforeRenderListeners.Add(
        [Weak](FRTCAudioBuffer& Frame)
        {
            const TSharedPointer<FRTCRoomState> Pinned = Weak.Pin();
            if (!Pinned || Pinned->Notifications.IsEmpty(ERTCNotifyList::AudioBeforeRender))
                return;
            TAV_RTCAudio_AudioBuffer Buffer = GameBuffer(Frame);
            TAV_RTCAudio_AudioBeforeRenderCallbackInfo Info{};
            Info.Buffer = &Buffer;
            // A null ParticipantId tells a listener that this is the mixed frame; the unmixed
            // notification uses the same record type and fills the id.
            Info.ParticipantId = nullptr;
            Pinned->Notifications.Fire(ERTCNotifyList::AudioBeforeRender, &Info);
        });
}

// Each closure pins the room for the length of one call and does nothing once it is gone. The mute
// and speaking closures work on the participant records themselves; the frame closure runs on an
// audio thread and therefore keeps to the id set and the volume table, each read under its own
// lock.
void BindRTCAudioParticipantEvents(LibRtc::FAudioChannelGroupEvents& Events, const TWeakPointer<FRTCRoomState>& Room)
{
    Events.ParticipantAudioMuteStateChanged =
        [Room](LibRtc::FContextArg, LibRtc::FIdText Text, bool bMuted, int32 Status)
    {
        const TSharedPointer<FRTCRoomState> State = Room.Pin();
        if (!State)
            return;
        const FProductUserId Id = FProductUserId::FromString(Text);
        TAV_LOG(LogTAVRTC, Verbose, u"RTCAudio Participant audio mute state changed. ParticipantId=[%s] State=[%s] %s",
                *Id.ToRedactedString(), bMuted ? u"muted" : u"unmuted", *State->LogContext);
        const TSharedPointer<FRTCParticipant>* Found = State->Participants.Find(Id.Handle);
        if (!Found)
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Participant not found for audio mute changed. ParticipantId=[%s] %s",
                    *Id.ToRedactedString(), *State->LogContext);
            return;
        }
        FRTCParticipant& Participant = **Found;
        // Status counts only while bMuted is true. An event with bMuted false is stored as
        // AudioEnabled, whatever Status it carries.
        const int32 Shown = bMuted ? Status : int32(ERTCAudioStatus::AudioEnabled);
        // A repeated event that changes nothing ends here, so listeners are not told the same
        // status twice.
        if (Participant.AudioStatus == Shown)
            return;
        Participant.AudioStatus = Shown;
        // The new status is stored before this test. Under a server mute the notification would
        // just repeat AudioAdminDisabled, so it is held back, but the stored value is ready for a
        // later update.
        if (!Participant.bAudioRemotelyMuted)
            FireRTCAudioParticipantUpdated(*State, Participant);
    };
    Events.ParticipantSpeaking = [Room](LibRtc::FContextArg, LibRtc::FIdText Text, bool bSpeaking)
    {
        const TSharedPointer<FRTCRoomState> State = Room.Pin();
        if (!State)
            return;
        const FProductUserId Id = FProductUserId::FromString(Text);
        const TSharedPointer<FRTCParticipant>* Found = State->Participants.Find(Id.Handle);
        if (!Found)
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Participant not found for audio speaking. ParticipantId=[%s] %s",
                    *Id.ToRedactedString(), *State->LogContext);
            return;
        }
        // Edge filter: a notification goes out when the flag flips, not for each report of the
        // same state.
        if ((*Found)->bSpeaking == bSpeaking)
            return;
        (*Found)->bSpeaking = bSpeaking;
        FireRTCAudioParticipantUpdated(*State, **Found);
    };
    Events.ParticipantAudioFrame = [Room](LibRtc::FContextArg, LibRtc::FIdText Text, const LibRtc::FAudioFrame& Frame)
    {
        const FPlatformScope Scope("Vell::Tarnwick::FRTCAudio::AudioUnmixedOutput");
        const TSharedPointer<FRTCRoomState> State = Room.Pin();
        // A channel count of zero must not get past this line, since the frame count below is
        // divided by it.
        if (!State || !Frame.Samples || Frame.Channels <= 0 || Frame.Count <= 0)
            return;
        const FProductUserId Id = FProductUserId::FromString(Text);
        {
            // Only participants the room knows as connected: a frame under any other id goes nowhere.
            const std::shared_lock Guard(State->ParticipantIdsLock);
            // The shared lock covers the lookup alone and is released before any listener runs.
            if (!Id.Handle || !State->ParticipantIds.Contains(Id.Handle))
                return;
        }
        // The scaled copy goes to the listeners only: nobody else reads it, so with none there is nothing to do.
        if (State->Notifications.IsEmpty(ERTCNotifyList::UnmixedAudioBeforeRender) || Frame.Count > MaxUnmixedSamples)
            return;
        float Volume = 50.0f;
        {
            // The lock is dropped before the notification fires: a listener that sets a
            // participant volume from its callback needs this same lock exclusively and would
            // otherwise wait for itself.
            const std::shared_lock Guard(State->ParticipantVolumes.Lock);
            const float* Entry = State->ParticipantVolumes.Volumes.Find(Id.Handle);
            // A participant without an entry of its own is heard at the table's default.
            Volume = Entry ? *Entry : State->ParticipantVolumes.Default;
        }
        // The conference client plays the same samples in its mix after this call: the participant's volume and
        // the listeners' changes must not reach it, so they work on a copy.
        int16 Scaled[MaxUnmixedSamples];
        std::memcpy(Scaled, Frame.Samples, sizeof(int16) * size_t(Frame.Count));
        ApplyAudioVolume(Scaled, Frame.Count, Volume);
        // Count is divided by the channels to get frames: 960 samples in 2 channels give 480
        // frames, 10 ms at 48 kHz.
        TAV_RTCAudio_AudioBuffer Buffer{1, Scaled, uint32(Frame.Count / Frame.Channels), uint32(Frame.SampleRate),
                                        uint32(Frame.Channels)};
        TAV_RTCAudio_AudioBeforeRenderCallbackInfo Info{};
        Info.Buffer = &Buffer;
        Info.ParticipantId = Id.Handle;
        State->Notifications.Fire(ERTCNotifyList::UnmixedAudioBeforeRender, &Info);
    };
}
} // namespace Vell::Tarnwick
