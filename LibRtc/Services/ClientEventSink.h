/// \file FClientEventSink: the last step of every conference notification: one log line and the matching callback
/// that the application layer stored in the conference.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ConferenceServiceInterfaces.h"
#include "LibRtc/Core/MediaFrames.h"

namespace LibRtc
{
// Declarations are enough for the channel types, because they appear only as references to shared
// pointers and the methods never look inside them.
class FAudioChannel;
class FConferenceDataChannel;
class FVideoChannel;

// One per process, no state of its own. Each operation copies the stored entry before calling it, so a callback may
// replace it or end the conference; an empty entry is skipped. Game thread, except OnParticipantFrame, which the
// RTC media threads call: its entry is copied under the entry's own lock and called outside it.
class FClientEventSink : public IClientEventSink
{
public:
    ~FClientEventSink() override = default;
    // Details is passed on to the callback unchanged, and the log line follows once the callback
    // has returned.
    void ConferenceConnected(const TSharedPointer<FConference>& Conference,
                             const FConferenceConnectedInfo& Details) override;
    // The callback gets the context alone, with no reason or code. The conference object must
    // still exist at this point, since the entry and the context are read from it.
    void ConferenceDisconnected(const TSharedPointer<FConference>& Conference) override;
    // The only operation that changes the conference: Involved becomes Awaited after the callback.
    void ConferenceError(const TSharedPointer<FConference>& Conference, int32 Code, const FWideString& Text) override;
    // Url and Room reach the callback only; the log line mentions neither.
    void OnConferenceMigrationStarted(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                      const FWideString& Room) override;
    // Any Code is accepted and forwarded without being interpreted.
    void OnConferenceMigrationFinished(const TSharedPointer<FConference>& Conference, int32 Code) override;
    // Start and finish are independent calls: nothing here pairs them or checks that one came
    // before the other.
    void OnReconnectionStarted(const TSharedPointer<FConference>& Conference, int32 Code) override;
    void OnReconnectionFinished(const TSharedPointer<FConference>& Conference, int32 Code) override;
    // The callback's answer; false when it leaves it untouched.
    bool OnConferenceForceReconnectRequested(const TSharedPointer<FConference>& Conference) override;
    // The two flags fill FConnectionStateInfo in this order, so swapping them at a call site would
    // compile and silently exchange their meaning.
    void OnConnectionState(const TSharedPointer<FConference>& Conference, bool bFirst, bool bSecond) override;
    // Forwards Info without a log line, as OnConnectionState does with its flags.
    void OnSignalingConnectionEstablished(const TSharedPointer<FConference>& Conference,
                                          const FConferenceSignalingInfo& Info) override;
    // The array must not hold unset pointers, as each element is dereferenced for its id and
    // metadata. The callback receives descriptions built for this one call.
    void ParticipantsConnected(const TSharedPointer<FConference>& Conference,
                               const TArray<TSharedPointer<FParticipant>>& Participants) override;
    // Takes ids where ParticipantsConnected takes participant objects, so callers may report
    // people whose records have already been removed.
    void ParticipantsDisconnected(const TSharedPointer<FConference>& Conference,
                                  const TArray<FWideString>& Ids) override;
    // Reports the change only. The conference's own mute flags aren't touched here, so the caller
    // has to keep them up to date.
    void OwnAudioMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted) override;
    void OwnVideoMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted) override;
    // Concerns the local user, which is why it takes no participant; ParticipantSpeaking is the
    // counterpart that carries an id.
    void UserSpeaking(const TSharedPointer<FConference>& Conference, bool bSpeaking) override;
    void ParticipantSpeaking(const TSharedPointer<FConference>& Conference,
                             const TSharedPointer<FParticipant>& Participant, bool bSpeaking) override;
    // (participant, its previous publication state)
    void ParticipantAudioOpened(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FParticipant>& Participant, int32 Previous) override;
    // Previous is part of the interface but has no effect in this implementation. A caller can't
    // suppress the callback through it: closing a channel that was already closed still notifies.
    void ParticipantAudioClosed(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FParticipant>& Participant, int32 Previous) override;
    void ParticipantDataOpened(const TSharedPointer<FConference>& Conference,
                               const TSharedPointer<FParticipant>& Participant, int32 Previous) override;
    void ParticipantDataClosed(const TSharedPointer<FConference>& Conference,
                               const TSharedPointer<FParticipant>& Participant, int32 Previous) override;
    void ParticipantVideoOpened(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FParticipant>& Participant, int32 Previous) override;
    void ParticipantVideoClosed(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FParticipant>& Participant, int32 Previous) override;
    // Reason is forwarded as a plain number beside the flag, for muting and unmuting alike.
    void ParticipantAudioMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                          const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                          int32 Reason) override;
    void ParticipantVideoMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                          const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                          int32 Reason) override;
    // Raised separately from the video opened and closed notifications, so the application has to
    // combine them itself.
    void ParticipantVideoScreencastChanged(const TSharedPointer<FConference>& Conference,
                                           const TSharedPointer<FParticipant>& Participant, bool bScreencast) override;
    // Audio failures log at Error, video and data failures at Verbose.
    void OwnAudioFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>&,
                        int32 Reason) override;
    // The channel may be unset, as this implementation ignores it; the same holds for the other
    // failure notifications. Participant, where there is one, must be set.
    void OwnDataFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FConferenceDataChannel>&,
                       int32 Reason) override;
    void OwnVideoFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>&,
                        int32 Reason) override;
    void ParticipantAudioFailed(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FParticipant>& Participant, const TSharedPointer<FAudioChannel>&,
                                int32 Reason) override;
    // Adds the participant's id to what OwnDataFailed reports, so the application can tell remote
    // failures from its own.
    void ParticipantDataFailed(const TSharedPointer<FConference>& Conference,
                               const TSharedPointer<FParticipant>& Participant,
                               const TSharedPointer<FConferenceDataChannel>&, int32 Reason) override;
    void ParticipantVideoFailed(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FParticipant>& Participant, const TSharedPointer<FVideoChannel>&,
                                int32 Reason) override;
    // These four calls don't check whether the state really changed. Calling one twice notifies
    // twice, so the caller must filter repeats.
    void PushAudioStarted(const TSharedPointer<FConference>& Conference) override;
    void PushAudioStopped(const TSharedPointer<FConference>& Conference) override;
    void PopAudioStarted(const TSharedPointer<FConference>& Conference) override;
    void PopAudioStopped(const TSharedPointer<FConference>& Conference) override;
    // Any thread.
    void OnParticipantFrame(const TSharedPointer<FConference>& Conference, const FWideString& StreamId,
                            const FAudioFrame& Frame) override;
    // Raises the ReadySendData entry, whose name differs from the method's.
    void OnReadyToSendData(const TSharedPointer<FConference>& Conference) override;
    // Logs the size only; nothing is forwarded.
    void OnDataChunkReceived(const TSharedPointer<FConference>& Conference,
                             const TSharedPointer<TArray<uint8>>& Chunk) override;
    // Data is passed by reference through to the entry, and an empty array is delivered like any
    // other.
    void OnDataReceived(const TSharedPointer<FConference>& Conference, const FWideString& SenderId,
                        const TArray<uint8>& Data) override;
};
} // namespace LibRtc
