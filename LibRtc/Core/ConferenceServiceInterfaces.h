/// \file The conference services as the core calls them: the channel service, the client-event sink and the
/// conference service. Their implementations live in LibRtc/Services/; the core holds them through these.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
// These pure virtual interfaces separate the code that learns of an event or a request from the
// code that carries it out. The connection-event sink shows the usual path: it updates a
// participant, tells IClientEventSink, and asks IChannelService to look again at audio pushing and
// popping. FConferenceManager holds an IConferenceService and hands it conferences found in the
// pool by context. IConnectionService covers joining, publishing and subscribing, and answers
// through completions. The conference travels with each call as a shared pointer, so one
// implementation can serve several conferences.
class FAudioChannel;
class FConferenceDataChannel;
class FIncomingVideoChannel;
class FVideoChannel;
class FVideoFrame;

// The caller's completion of a queued operation.
using FResultCompletion = TCallable<void(EResultCode)>;

// Work on single channels and on the conference's audio flow. The caller picks the channel: the
// connection-event sink checks that its own connection and the channel in it are set before it
// passes one here.
class IChannelService
{
public:
    // Lets an implementation be destroyed through a pointer to the interface. The same holds for
    // the other interfaces below.
    virtual ~IChannelService() = default;
    // The RTCP data channel's result code; the payload bytes taken on success.
    virtual int32 SendDataChunk(TSharedPointer<FConferenceDataChannel>&& Channel, FDataChunkView Chunk,
                                const FDataSendOptions& Options, uint64& OutTaken) = 0;
    // True when the frame was taken.
    virtual bool SendVideoFrame(TSharedPointer<FVideoChannel>&& Channel, const TSharedPointer<FVideoFrame>& Frame) = 0;

    // A mute asked for locally: the outcome arrives as an EResultCode in Completion. The Remote
    // variants below have neither a completion nor a return value, because they follow a change
    // that the server has already announced.
    virtual void MuteVideo(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>& Channel,
                           FResultCompletion Completion) = 0;
    // Reason is optional, so "no reason given" stays distinct from a reason of 0.
    virtual void MuteAudio(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>& Channel,
                           TOptionalValue<int32> Reason, FResultCompletion Completion) = 0;
    virtual void UnmuteVideo(const TSharedPointer<FConference>& Conference,
                             const TSharedPointer<FVideoChannel>& Channel, FResultCompletion Completion) = 0;
    virtual void UnmuteAudio(const TSharedPointer<FConference>& Conference,
                             const TSharedPointer<FAudioChannel>& Channel, FResultCompletion Completion) = 0;
    // The connection-event sink calls this before it tells the client that the own video was muted
    // remotely, and passes on the event's integer unchanged as Value.
    virtual void RemoteMuteVideo(const TSharedPointer<FConference>& Conference,
                                 const TSharedPointer<FVideoChannel>& Channel, int32 Value) = 0;
    // Takes no Value, unlike the video variant: the sink ignores the integer that comes with a
    // remote audio mute. It asks for pushing to stop before it makes this call.
    virtual void RemoteMuteAudio(const TSharedPointer<FConference>& Conference,
                                 const TSharedPointer<FAudioChannel>& Channel) = 0;
    virtual void RemoteUnmuteVideo(const TSharedPointer<FConference>& Conference,
                                   const TSharedPointer<FVideoChannel>& Channel, int32 Value) = 0;
    // The sink calls StartAudioPushIfNeeded right after this, so the decision to push is taken
    // with the channel already told of its unmute. Swapping the two calls would have the decision
    // made on the old mute state.
    virtual void RemoteUnmuteAudio(const TSharedPointer<FConference>& Conference,
                                   const TSharedPointer<FAudioChannel>& Channel, int32 Value) = 0;
    // A change while media is ready reloads the media connection once; further changes until the next join
    // response are only stored, and the reload picks up all three.
    virtual void UpdateAEC(const TSharedPointer<FConference>& Conference, bool bEnabled) = 0;
    // Shares its reload with UpdateAEC and UpdateAGC. For example, with media ready, a change of
    // AEC followed by one of NS before the next join response reloads once, for AEC; the NS value
    // is only stored, and that reload picks it up.
    virtual void UpdateNS(const TSharedPointer<FConference>& Conference, bool bEnabled) = 0;
    virtual void UpdateAGC(const TSharedPointer<FConference>& Conference, bool bEnabled) = 0;
    // Names one incoming channel of one participant, so the wish applies to that received stream
    // and not to the whole conference. The outcome comes through Completion.
    virtual void UpdatePreferredQuality(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant,
                                        const TSharedPointer<FIncomingVideoChannel>& Channel, int32 Width, int32 Height,
                                        int32 Framerate, FResultCompletion Completion) = 0;
    // Coalesced: at most one "position" per session tick, the last value, none within 1e-8 of the last sent.
    virtual void UpdateUserPosition(const TSharedPointer<FConference>& Conference, const float (&Position)[3]) = 0;
    // The push and pop notifications fire only when the conference's flag changes.
    virtual void StartAudioPushIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) = 0;
    // Callers need not know whether audio is being pushed. When a participant leaves, the
    // connection-event sink calls this after taking them out of the participant table, so an
    // implementation that looks at who remains sees the reduced set.
    virtual void StopAudioPushIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) = 0;
    // Popping concerns the audio of the others, pushing the own audio. The sink therefore calls
    // this when a participant's audio is unmuted, after the participant and channel flags have
    // been updated.
    virtual void StartAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) = 0;
    virtual void StopAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) = 0;
};

// The way out to the client. The connection-event sink normally stores a change first and calls
// afterwards, so an implementation that reads the participant sees the new state; this is why
// several calls carry the previous value as an argument. Leaving and channel failure are the other
// way round: the call comes first and the removal follows.
class IClientEventSink
{
public:
    virtual ~IClientEventSink() = default;
    virtual void ConferenceConnected(const TSharedPointer<FConference>& Conference,
                                     const FConferenceConnectedInfo& Details) = 0;
    // Carries no code or text; an end caused by an error is reported through ConferenceError,
    // which has both.
    virtual void ConferenceDisconnected(const TSharedPointer<FConference>& Conference) = 0;
    // The only operation that changes the conference: Involved becomes Awaited after the callback.
    virtual void ConferenceError(const TSharedPointer<FConference>& Conference, int32 Code,
                                 const FWideString& Text) = 0;
    // Comes before the transfer listeners receive the same URL and room, so the client knows of
    // the move before a listener acts on it.
    virtual void OnConferenceMigrationStarted(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                              const FWideString& Room) = 0;
    virtual void OnConferenceMigrationFinished(const TSharedPointer<FConference>& Conference, int32 Code) = 0;
    virtual void OnReconnectionStarted(const TSharedPointer<FConference>& Conference, int32 Code) = 0;
    virtual void OnReconnectionFinished(const TSharedPointer<FConference>& Conference, int32 Code) = 0;
    // The callback's answer; false when it leaves it untouched.
    virtual bool OnConferenceForceReconnectRequested(const TSharedPointer<FConference>& Conference) = 0;
    // The connection-event sink passes both flags through in the order they arrive and bases no
    // decision on them.
    virtual void OnConnectionState(const TSharedPointer<FConference>& Conference, bool bFirst, bool bSecond) = 0;
    virtual void OnSignalingConnectionEstablished(const TSharedPointer<FConference>& Conference,
                                                  const FConferenceSignalingInfo& Info) = 0;
    // Takes a list, though the connection-event sink sends one participant per call. By then the
    // participant is in the conference's table; one turned away because the table is full is not
    // reported. A connect event for an id already in the table is reported again, so an
    // implementation has to cope with repeats.
    virtual void ParticipantsConnected(const TSharedPointer<FConference>& Conference,
                                       const TArray<TSharedPointer<FParticipant>>& Participants) = 0;
    // Gives ids and not objects. The connection-event sink calls this before it removes the
    // participant, so the id can still be looked up in the conference during the call.
    virtual void ParticipantsDisconnected(const TSharedPointer<FConference>& Conference,
                                          const TArray<FWideString>& Ids) = 0;
    // Sent for each remote mute or unmute event, also when there is no own audio channel to
    // change.
    virtual void OwnAudioMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted) = 0;
    virtual void OwnVideoMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted) = 0;
    // Follows each speaking event without a comparison with the stored flag, so the same value can
    // arrive twice in a row.
    virtual void UserSpeaking(const TSharedPointer<FConference>& Conference, bool bSpeaking) = 0;
    virtual void ParticipantSpeaking(const TSharedPointer<FConference>& Conference,
                                     const TSharedPointer<FParticipant>& Participant, bool bSpeaking) = 0;
    // (participant, its previous publication state)
    virtual void ParticipantAudioOpened(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous) = 0;
    // Previous is 0 or 1 here, the two values that count as published, because the
    // connection-event sink ignores a close in any other state. The participant itself already
    // reads 2 during the call. In the matching Opened call Previous is a value other than 0 and 1,
    // and the participant already reads 0.
    virtual void ParticipantAudioClosed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous) = 0;
    virtual void ParticipantDataOpened(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant, int32 Previous) = 0;
    virtual void ParticipantDataClosed(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant, int32 Previous) = 0;
    virtual void ParticipantVideoOpened(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous) = 0;
    virtual void ParticipantVideoClosed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous) = 0;
    // Reason is the participant's stored State when sent after an opening, the event's own reason
    // on a mute, and 1 on an unmute. It can come again with bMuted still true when only the reason
    // has changed.
    virtual void ParticipantAudioMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                  const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                  int32 Reason) = 0;
    // After an opening, Reason is 2 for muted video and 1 for unmuted. Changes that happen while
    // the video is unpublished are not sent; the call after the next opening delivers the state.
    virtual void ParticipantVideoMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                  const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                  int32 Reason) = 0;
    // Sent after each opening of the video, whatever the flag, and otherwise only when the flag
    // changes while the video is published.
    virtual void ParticipantVideoScreencastChanged(const TSharedPointer<FConference>& Conference,
                                                   const TSharedPointer<FParticipant>& Participant,
                                                   bool bScreencast) = 0;
    // Audio failures log at Error, video and data failures at Verbose.
    virtual void OwnAudioFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>&,
                                int32 Reason) = 0;
    // During this call the channel still sits in its connection's slot; the connection-event sink
    // empties the slot when the call returns. An implementation that needs the channel for longer
    // must keep its own shared pointer.
    virtual void OwnDataFailed(const TSharedPointer<FConference>& Conference,
                               const TSharedPointer<FConferenceDataChannel>&, int32 Reason) = 0;
    virtual void OwnVideoFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>&,
                                int32 Reason) = 0;
    // Like the Own variants, but for a channel that belongs to another participant's connection,
    // hence the extra argument.
    virtual void ParticipantAudioFailed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant,
                                        const TSharedPointer<FAudioChannel>&, int32 Reason) = 0;
    virtual void ParticipantDataFailed(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant,
                                       const TSharedPointer<FConferenceDataChannel>&, int32 Reason) = 0;
    virtual void ParticipantVideoFailed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant,
                                        const TSharedPointer<FVideoChannel>&, int32 Reason) = 0;
    // Tied to a change of the conference's push flag, so for one conference starts and stops
    // alternate however often the IfNeeded calls are made.
    virtual void PushAudioStarted(const TSharedPointer<FConference>& Conference) = 0;
    virtual void PushAudioStopped(const TSharedPointer<FConference>& Conference) = 0;
    virtual void PopAudioStarted(const TSharedPointer<FConference>& Conference) = 0;
    virtual void PopAudioStopped(const TSharedPointer<FConference>& Conference) = 0;
    // Any thread.
    virtual void OnParticipantFrame(const TSharedPointer<FConference>& Conference, const FWideString& StreamId,
                                    const FAudioFrame& Frame) = 0;
    virtual void OnReadyToSendData(const TSharedPointer<FConference>& Conference) = 0;
    // Logs the size only; nothing is forwarded.
    virtual void OnDataChunkReceived(const TSharedPointer<FConference>& Conference,
                                     const TSharedPointer<TArray<uint8>>& Chunk) = 0;
    // Unlike OnDataChunkReceived, this names the sender. Data is a reference: copy it if it has to
    // outlive the call.
    virtual void OnDataReceived(const TSharedPointer<FConference>& Conference, const FWideString& SenderId,
                                const TArray<uint8>& Data) = 0;
};

// A snapshot of one participant in plain values. It holds no pointer to the live participant, so a
// stored copy does not follow later changes.
struct FParticipantStateRecord
{
    // Declares that the record may be moved by copying its bytes. Each member added here must
    // allow that too; one that points into the record itself would break it.
    TAV_BITWISE_RELOCATABLE;
    FWideString Id;
    bool bBlocked = false;
    bool bAudioPublished = false;
    bool bSpeaking = false;
    bool bAudioMuted = false;
    bool bDataPublished = false;
    bool bVideoPublished = false;
    bool bVideoMuted = false;
};

// The status and one record per participant. Completions get it by const reference, so they must
// copy what they want to keep after returning.
struct FConferenceStateRecord
{
    int32 Status = 0;
    TArray<FParticipantStateRecord> Participants;
};

using FConferenceStateCompletion = TCallable<void(const FConferenceContext&, const FConferenceStateRecord&)>;
using FParticipantStateCompletion = TCallable<void(const FConferenceContext&, const FParticipantStateRecord&)>;

// Works on a conference that is already resolved: FConferenceManager turns an unknown context into
// UnknownConference itself, so the codes here concern only the participant. A caller must check
// the returned code as well as wait for the completion, since an unknown participant leaves the
// completion uncalled.
class IConferenceService
{
public:
    virtual ~IConferenceService() = default;

    // 0.
    virtual int32 GetConferenceState(const TSharedPointer<FConference>& Conference,
                                     FConferenceStateCompletion Completion) = 0;
    // 0, or 5001 (UnknownParticipant) without calling the callable.
    virtual int32 GetParticipantState(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                      FParticipantStateCompletion Completion) = 0;
    // 0 (also when the state is already so, sending nothing), or 5001. A change sends "block" and re-evaluates
    // popping and pushing: blocked audio is neither mixed nor pushed to.
    virtual int32 ChangeParticipantBlockState(const TSharedPointer<FConference>& Conference, FWideString ParticipantId,
                                              bool bBlocked) = 0;
};
// Forward declarations suffice because these types appear here only inside shared pointers. An
// implementation needs the full definitions before it touches a member.
class FParticipantConnection;
class FRtcpConnection;

using FConferenceResult = TCallable<void(const TSharedPointer<FConference>&, int32, const FWideString&)>;
using FOwnChannelCompletion =
    TCallable<void(const TSharedPointer<FConference>&, const TSharedPointer<FParticipantConnection>&, int32)>;
using FParticipantChannelCompletion =
    TCallable<void(const TSharedPointer<FConference>&, const TSharedPointer<FParticipant>&,
                   const TSharedPointer<FParticipantConnection>&, int32)>;

// The operations that set up and take down the connection and its channels. Results come only
// through the completions: own channels report the connection record and a code, participants'
// channels also the participant concerned.
class IConnectionService
{
public:
    virtual ~IConnectionService() = default;
    // The completion's last argument is a text passed by reference, so a callable that stores it
    // has to copy it.
    virtual void JoinConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion) = 0;
    virtual void LeaveConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion) = 0;
    virtual void PublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                              bool) = 0;
    virtual void PublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool) = 0;
    virtual void PublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                              bool) = 0;
    virtual void UnpublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                bool) = 0;
    virtual void UnpublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                               bool) = 0;
    virtual void UnpublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                bool) = 0;
    // Takes an id, so the caller needs no participant object; the completion delivers the object
    // together with the connection.
    virtual void SubscribeVideo(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                FParticipantChannelCompletion Completion, bool) = 0;
    virtual void SubscribeData(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                               FParticipantChannelCompletion Completion, bool) = 0;
    virtual void SubscribeAudio(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                FParticipantChannelCompletion Completion, bool) = 0;
    // Takes the participant itself, not an id. The shared pointer keeps the object usable even
    // when it has already been removed from the conference's table.
    virtual void UnsubscribeVideo(const TSharedPointer<FConference>& Conference,
                                  const TSharedPointer<FParticipant>& Participant,
                                  FParticipantChannelCompletion Completion, bool) = 0;
    virtual void UnsubscribeData(const TSharedPointer<FConference>& Conference,
                                 const TSharedPointer<FParticipant>& Participant,
                                 FParticipantChannelCompletion Completion, bool) = 0;
    virtual void UnsubscribeAudio(const TSharedPointer<FConference>& Conference,
                                  const TSharedPointer<FParticipant>& Participant,
                                  FParticipantChannelCompletion Completion, bool) = 0;

    // After a reconnection: the own channels and subscriptions on the new connection.
    virtual void RecoverConferenceState(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FRtcpConnection>& Connection) = 0;
};

} // namespace LibRtc
