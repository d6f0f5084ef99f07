/// \file The firing of the RTCAudio notifications of a room.
#include "Sdk/Rtc/Audio/RTCAudioNotify.h"

#include "Sdk/Rtc/Audio/RTCAudio.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"

namespace Vell::Tarnwick
{
namespace
{
// The frame as the game sees it: the stream's own samples; the stream keeps its own counts, so a listener's change
// of the record's other fields has no effect.
TAV_RTCAudio_AudioBuffer GameBuffer(const FRTCAudioBuffer& Frame)
{
    return TAV_RTCAudio_AudioBuffer{1, Frame.Samples, Frame.Frames, Frame.SampleRate, Frame.Channels};
}
} // namespace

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
    const TWeakPointer<FRTCRoomState> Weak = State;
    Channel.BeforeSendListeners.Add(
        [Weak](FRTCAudioBuffer& Frame)
        {
            const TSharedPointer<FRTCRoomState> Pinned = Weak.Pin();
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
            Info.ParticipantId = nullptr;
            Pinned->Notifications.Fire(ERTCNotifyList::AudioBeforeRender, &Info);
        });
}
} // namespace Vell::Tarnwick
