/// \file The RTCAudio notification kinds of a room's lists and their firing: participants' audio updates and the
/// capture and playback states on the game thread, and the frames of the channel's streams handed to the game's
/// AudioBeforeSend and mixed AudioBeforeRender listeners on the audio threads.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Rtc/RoomState/RTCRoomNotifications.h"
#include "tav_rtcaudio.h"

namespace LibRtc
{
struct FAudioChannelGroupEvents;
} // namespace LibRtc

namespace Vell::Tarnwick
{
struct FRTCRoomState;
struct FRTCParticipant;
class FRTCAudioTransferOwner;

template <> struct TRTCNotifyKind<TAV_RTCAudio_ParticipantUpdatedCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::AudioParticipantUpdated;
    static constexpr const char16_t* Name = u"TAV_RTCAudio_ParticipantUpdatedCallbackInfo";
};
template <> struct TRTCNotifyKind<TAV_RTCAudio_AudioInputStateCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::AudioInputState;
    static constexpr const char16_t* Name = u"TAV_RTCAudio_AudioInputStateCallbackInfo";
};
template <> struct TRTCNotifyKind<TAV_RTCAudio_AudioOutputStateCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::AudioOutputState;
    static constexpr const char16_t* Name = u"TAV_RTCAudio_AudioOutputStateCallbackInfo";
};
template <> struct TRTCNotifyKind<TAV_RTCAudio_AudioBeforeSendCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::AudioBeforeSend;
    static constexpr const char16_t* Name = u"TAV_RTCAudio_AudioBeforeSendCallbackInfo";
};
// The mixed form; the unmixed one shares the record and has a list of its own.
template <> struct TRTCNotifyKind<TAV_RTCAudio_AudioBeforeRenderCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::AudioBeforeRender;
    static constexpr const char16_t* Name = u"TAV_RTCAudio_AudioBeforeRenderCallbackInfo";
};

// Game thread. Reports AudioAdminDisabled while the server mutes the participant.
void FireRTCAudioParticipantUpdated(const FRTCRoomState& State, const FRTCParticipant& Participant);
// Game thread; the recorder's or renderer's state value as it is.
void FireRTCAudioInputState(const FRTCRoomState& State, int32 Status);
void FireRTCAudioOutputState(const FRTCRoomState& State, int32 Status);
// Once per channel: its streams' frame listeners pass each frame on to the room's AudioBeforeSend and mixed
// AudioBeforeRender lists, holding the room state weakly.
void BindRTCAudioFrameNotifications(FRTCAudioTransferOwner& Channel, const TSharedPointer<FRTCRoomState>& State);
// The room's participants' speaking and mute changes (game thread), each one notified once and while the server
// mutes the participant not at all; and their separate frames (the conference client's audio thread), handed to the
// unmixed AudioBeforeRender listeners only for participants in the room's connected set.
void BindRTCAudioParticipantEvents(LibRtc::FAudioChannelGroupEvents& Events, const TWeakPointer<FRTCRoomState>& Room);
} // namespace Vell::Tarnwick
