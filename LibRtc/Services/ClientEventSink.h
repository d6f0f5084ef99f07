/// \file FClientEventSink: the last step of every conference notification: one log line and the matching callback
/// that the application layer stored in the conference.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/MediaFrames.h"

namespace LibRtc
{
class FAudioChannel;
class FDataChannel;
class FVideoChannel;

// One per process, no state of its own. Each operation copies the stored entry before calling it, so a callback may
// replace it or end the conference; an empty entry is skipped. Game thread, except OnParticipantFrame, which the
// RTC media threads call: its entry is copied under the entry's own lock and called outside it.
class FClientEventSink : public TSharedSelf<FClientEventSink>
{
public:
    virtual ~FClientEventSink() = default;
    virtual void ConferenceConnected(const TSharedPointer<FConference>& Conference,
                                     const FConferenceConnectedInfo& Details);
    virtual void ConferenceDisconnected(const TSharedPointer<FConference>& Conference);
    // The only operation that changes the conference: Involved becomes Awaited after the callback.
    virtual void ConferenceError(const TSharedPointer<FConference>& Conference, int32 Code, const FWideString& Text);
    virtual void OnConferenceMigrationStarted(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                              const FWideString& Room);
    virtual void OnConferenceMigrationFinished(const TSharedPointer<FConference>& Conference, int32 Code);
    virtual void OnReconnectionStarted(const TSharedPointer<FConference>& Conference, int32 Code);
    virtual void OnReconnectionFinished(const TSharedPointer<FConference>& Conference, int32 Code);
    // The callback's answer; false when it leaves it untouched.
    virtual bool OnConferenceForceReconnectRequested(const TSharedPointer<FConference>& Conference);
    virtual void OnConnectionState(const TSharedPointer<FConference>& Conference, bool bFirst, bool bSecond);
    virtual void OnSignalingConnectionEstablished(const TSharedPointer<FConference>& Conference,
                                                  const FConferenceSignalingInfo& Info);
    virtual void ParticipantsConnected(const TSharedPointer<FConference>& Conference,
                                       const TArray<TSharedPointer<FParticipant>>& Participants);
    virtual void ParticipantsDisconnected(const TSharedPointer<FConference>& Conference,
                                          const TArray<FWideString>& Ids);
    virtual void OwnAudioMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted);
    virtual void OwnVideoMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted);
    virtual void UserSpeaking(const TSharedPointer<FConference>& Conference, bool bSpeaking);
    virtual void ParticipantSpeaking(const TSharedPointer<FConference>& Conference,
                                     const TSharedPointer<FParticipant>& Participant, bool bSpeaking);
    // (participant, its previous publication state)
    virtual void ParticipantAudioOpened(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantAudioClosed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantDataOpened(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantDataClosed(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantVideoOpened(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantVideoClosed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantAudioMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                  const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                  int32 Reason);
    virtual void ParticipantVideoMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                  const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                  int32 Reason);
    virtual void ParticipantVideoScreencastChanged(const TSharedPointer<FConference>& Conference,
                                                   const TSharedPointer<FParticipant>& Participant, bool bScreencast);
    // Audio failures log at Error, video and data failures at Verbose.
    virtual void OwnAudioFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>&,
                                int32 Reason);
    virtual void OwnDataFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FDataChannel>&,
                               int32 Reason);
    virtual void OwnVideoFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>&,
                                int32 Reason);
    virtual void ParticipantAudioFailed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant,
                                        const TSharedPointer<FAudioChannel>&, int32 Reason);
    virtual void ParticipantDataFailed(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant,
                                       const TSharedPointer<FDataChannel>&, int32 Reason);
    virtual void ParticipantVideoFailed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant,
                                        const TSharedPointer<FVideoChannel>&, int32 Reason);
    virtual void PushAudioStarted(const TSharedPointer<FConference>& Conference);
    virtual void PushAudioStopped(const TSharedPointer<FConference>& Conference);
    virtual void PopAudioStarted(const TSharedPointer<FConference>& Conference);
    virtual void PopAudioStopped(const TSharedPointer<FConference>& Conference);
    // Any thread.
    virtual void OnParticipantFrame(const TSharedPointer<FConference>& Conference, const FWideString& StreamId,
                                    const FAudioFrame& Frame);
    virtual void OnReadyToSendData(const TSharedPointer<FConference>& Conference);
    // Logs the size only; nothing is forwarded.
    virtual void OnDataChunkReceived(const TSharedPointer<FConference>& Conference,
                                     const TSharedPointer<TArray<uint8>>& Chunk);
    virtual void OnDataReceived(const TSharedPointer<FConference>& Conference, const FWideString& SenderId,
                                const TArray<uint8>& Data);
};
} // namespace LibRtc
