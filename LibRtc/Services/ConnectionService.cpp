/*
 * Carries out publishing, subscribing and recovery of a conference's audio, video and data
 * channels. A public call mostly just queues a body on the conference's RTCP connection through
 * QueueConferenceTask; when the body runs it looks up the participant and channel set afresh,
 * attaches the RTCP channel or sends the media request, and answers through a one-shot completion
 * guard. Own video and subscriptions take further steps, over the signalling thread or later
 * ticks, and each step holds the conference weakly and checks everything again.
 * RecoverConferenceState replays the existing channels and settings onto a connection, reporting
 * failures as events because it has no completion. Reserved audio channels are also entered in a
 * route table that can be read from another thread without touching the participants.
 */
#include "LibRtc/Services/ConnectionService.h"

#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Services/ChannelService.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/RtcpStreamPoolWrapper.h"

#include <utility>

namespace LibRtc
{
namespace
{
constexpr int32 ConnectionGoneCode = static_cast<int32>(EResultCode::UnknownConference);

// Called exactly once: a completion dropped unrun (its conference gone, its deferred list destroyed, its tick
// never run) answers 4008 with empty records instead of being lost.
class FOwnOnce
{
public:
    explicit FOwnOnce(FOwnChannelCompletion InDone) : Done(std::move(InDone)) {}
    // The exchange leaves the source explicitly empty, so the destructor of a moved-from guard
    // finds nothing to call. Without that, moving a guard into a lambda could answer the caller
    // early.
    FOwnOnce(FOwnOnce&& Other) noexcept : Done(std::exchange(Other.Done, FOwnChannelCompletion())) {}
    // With no assignment, a guard that still owes an answer cannot be overwritten by another one.
    FOwnOnce& operator=(FOwnOnce&&) = delete;
    ~FOwnOnce()
    {
        // Example: a publish whose conference is destroyed while the body waits in the queue. The
        // body is destroyed unrun, its captured guard ends here, and the caller gets two null
        // pointers and the gone code.
        if (Done)
            (*this)(nullptr, nullptr, ConnectionGoneCode);
    }
    void operator()(const TSharedPointer<FConference>& Conference, const TSharedPointer<FParticipantConnection>& Set,
                    int32 Result)
    {
        // Done is emptied before the call, so a completion that comes back into this guard, or
        // leads to its destruction, cannot be run a second time. Later calls do nothing.
        FOwnChannelCompletion Taken = std::exchange(Done, FOwnChannelCompletion());
        if (Taken)
            Taken(Conference, Set, Result);
    }

private:
    FOwnChannelCompletion Done;
};

// The same once rule as FOwnOnce for completions that also carry a participant; dropped unrun, it
// answers with three null pointers and the gone code.
class FParticipantOnce
{
public:
    explicit FParticipantOnce(FParticipantChannelCompletion InDone) : Done(std::move(InDone)) {}
    FParticipantOnce(FParticipantOnce&& Other) noexcept
        : Done(std::exchange(Other.Done, FParticipantChannelCompletion()))
    {
    }
    FParticipantOnce& operator=(FParticipantOnce&&) = delete;
    ~FParticipantOnce()
    {
        if (Done)
            (*this)(nullptr, nullptr, nullptr, ConnectionGoneCode);
    }
    void operator()(const TSharedPointer<FConference>& Conference, const TSharedPointer<FParticipant>& Participant,
                    const TSharedPointer<FParticipantConnection>& Set, int32 Result)
    {
        // Emptied first for the same reason as in FOwnOnce: the call may re-enter or destroy this
        // guard.
        FParticipantChannelCompletion Taken = std::exchange(Done, FParticipantChannelCompletion());
        if (Taken)
            Taken(Conference, Participant, Set, Result);
    }
    // Back to a plain completion, keeping the once rule.
    FParticipantChannelCompletion Release()
    {
        // The duty to answer moves into the lambda: this guard is empty afterwards, and if the
        // returned completion is destroyed without being called, the captured guard still answers.
        // Methods that take a plain completion wrap it in a new guard, so the rule holds through
        // any number of hand-overs.
        return [Self = std::move(*this)](const TSharedPointer<FConference>& Conference,
                                         const TSharedPointer<FParticipant>& Participant,
                                         const TSharedPointer<FParticipantConnection>& Set, int32 Result) mutable
        { Self(Conference, Participant, Set, Result); };
    }

private:
    FParticipantChannelCompletion Done;
};

// Muted when either flag is set. With bMuted 0 and bRemoteMuted 1 the channel counts as muted, so
// publishing sends no unmute for it.
bool IsOwnMuted(const FAudioChannel& Channel)
{
    return Channel.bMuted.load() != 0 || Channel.bRemoteMuted.load() != 0;
}

// Same rule as for audio: a local or a remote mute is enough.
bool IsOwnMuted(const FVideoChannel& Channel)
{
    return Channel.bMuted.load() != 0 || Channel.bRemoteMuted.load() != 0;
}

// Null both when there is no own participant yet and when it has no channel set, so callers need
// one check for the two cases.
TSharedPointer<FParticipantConnection> LocalSet(const FConference& Conference)
{
    return Conference.OwnParticipant ? Conference.OwnParticipant->Connection : nullptr;
}

// The participant and its channel set when the set holds the channel asked for; otherwise completes with Failure
// and what was found, and answers false.
template <typename Content>
bool FindParticipantChannel(const TSharedPointer<FConference>& Target, const FWideString& Id, FParticipantOnce& Done,
                            int32 Failure, TSharedPointer<FParticipant>& OutParticipant,
                            TSharedPointer<FParticipantConnection>& OutSet)
{
    // Looked up when the task runs and not when it was queued, since the participant may have left
    // or changed its channel set in between.
    OutParticipant = Target->GetParticipantById(Id);
    OutSet = OutParticipant ? OutParticipant->Connection : nullptr;
    if (OutSet && ChannelManagerImpl::SlotOf<Content>(*OutSet))
        return true;
    // The guard is used up here. On false the caller must simply return; the out parameters may
    // still hold the participant and set that were found.
    Done(Target, OutParticipant, OutSet, Failure);
    return false;
}

// A re-subscription's end: any failure removes the participant's channel as broken.
template <bool bVideo> FParticipantChannelCompletion RemoveOnFailure(TSharedPointer<FConnectionEventSink> Events)
{
    // The channel set passed to the completion is ignored and taken from the participant instead,
    // because several failure paths of the wait pass a null set though the participant still has
    // one. An answer from a dropped guard carries no conference or participant and is left alone.
    return [Events = std::move(Events)](const TSharedPointer<FConference>& Target,
                                        const TSharedPointer<FParticipant>& Found,
                                        const TSharedPointer<FParticipantConnection>&, int32 Result)
    {
        if (Result == 0 || !Target || !Found || !Found->Connection || !Events)
            return;
        // Whatever the original code was, the sink is told BrokenStreaming: a failed
        // re-subscription counts as a broken stream and not as a refused request.
        constexpr int32 Broken = static_cast<int32>(EResultCode::BrokenStreaming);
        if constexpr (bVideo)
            Events->OnParticipantVideoFailed(Target, Found, Found->Connection, Broken);
        else
            Events->OnParticipantAudioFailed(Target, Found, Found->Connection, Broken);
    };
}

} // namespace

// The lookup installed in Media captures its own copy of the Routes pointer and not this service,
// so it does not depend on the service object when a frame arrives.
FConnectionService::FConnectionService(TSharedPointer<FConnectionEventSink> InConnectionEvents,
                                       TSharedPointer<FWebSocketFactory> InWebSockets,
                                       TSharedPointer<FMediaServiceClient> InMedia,
                                       TSharedPointer<IClientEventSink> InClientEvents,
                                       TSharedPointer<FTickService> InTicks, TSharedPointer<FRtcpClient> InRtcpClient)
    : ConnectionEvents(std::move(InConnectionEvents)), WebSockets(std::move(InWebSockets)), Media(std::move(InMedia)),
      ClientEvents(std::move(InClientEvents)), Ticks(std::move(InTicks)), RtcpClient(std::move(InRtcpClient))
{
    // The reserved-stream pool routes frames on the WebRTC thread: it reads the routes, never the participants.
    if (Media)
        Media->ReservedParticipantChannel = [Routes = Routes](const FWideString& ParticipantId)
        { return Routes->Find(ParticipantId); };
}

FConnectionService::~FConnectionService() = default;

// Publishes a changed copy of the table instead of editing the current one, so a reader that
// already took a snapshot keeps a table that no longer changes. Copying and swapping are two
// separate locked steps, so this needs one writer at a time.
void FReservedAudioRoutes::Set(const FWideString& ParticipantId,
                               const TSharedPointer<FReservedPoolAudioChannel>& Channel)
{
    TSharedPointer<FRoutes> Next;
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Next = Current ? MakeShared<FRoutes>(*Current) : MakeShared<FRoutes>();
    }
    // A weak entry: the route does not keep the channel alive, and once the channel is gone Find
    // returns null for it.
    Next->Add(ParticipantId, TWeakPointer<FReservedPoolAudioChannel>(Channel));
    // Declared outside the locked block so that the old table, if this was its last holder, is
    // destroyed after the mutex has been released.
    TSharedPointer<const FRoutes> Previous;
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Previous = std::exchange(Current, std::move(Next));
    }
}

TSharedPointer<FReservedPoolAudioChannel> FReservedAudioRoutes::Find(const FWideString& ParticipantId) const
{
    // The lock covers only the copying of the pointer. The search runs on the snapshot without it,
    // which is sound because a published table is not modified again, and it keeps the wait short
    // for the thread that routes frames.
    TSharedPointer<const FRoutes> Snapshot;
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Snapshot = Current;
    }
    const TWeakPointer<FReservedPoolAudioChannel>* Found = Snapshot ? Snapshot->Find(ParticipantId) : nullptr;
    // Null for an unknown participant and for a channel that has been destroyed. Otherwise the
    // caller gets a strong pointer that holds the channel while it is used.
    return Found ? Found->Pin() : nullptr;
}

// Accepts a null conference or one without an own participant and then sends nothing, so
// completions may pass on whatever target they were given.
void FConnectionService::SendPosition(const TSharedPointer<FConference>& Conference) const
{
    const FParticipant* Own = Conference ? Conference->OwnParticipant.Get() : nullptr;
    if (!Own || !Media)
        return;
    // A position still waiting to be sent wins over the last one sent: with last sent (1, 0, 0)
    // and pending (5, 0, 2), the latter goes out while bPositionPending is set. The flag is not
    // cleared here.
    const float* Position = Own->bPositionPending ? Own->PendingPosition : Own->LastSentPosition;
    Media->UpdateUserPosition(Conference, Position[0], Position[1], Position[2]);
}

// Binds this service's tick service to the shared scheduling helper, so the step runs on a tick of
// the session the conference belongs to.
void FConnectionService::ScheduleOnTick(const FConference& Conference, TCallable<void()> Step) const
{
    FChannelService::ScheduleOnTick(Ticks, Conference, std::move(Step));
}

void FConnectionService::JoinConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion)
{
    const FRtcScope Scope("LibRtc::FConnectionService::JoinConference");
    // Captured by the answer below, so the service exists until the media client has answered or
    // dropped the request.
    TSharedPointer<FConnectionService> Self = PinSelf();
    Media->JoinConference(Conference,
                          [Self, Done = std::move(Completion)](const TSharedPointer<FConference>& Target, int32 Result,
                                                               const FWideString& Detail) mutable
                          {
                              // The position goes out again whatever the outcome.
                              Self->SendPosition(Target);
                              // The result and detail are passed on unchanged; only the order
                              // matters, the position going out before the caller learns the
                              // outcome.
                              Done(Target, Result, Detail);
                          });
}

void FConnectionService::LeaveConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion)
{
    const FRtcScope Scope("LibRtc::FConnectionService::LeaveConference");
    // The outcome of the leave request is ignored: the caller gets 0 and an empty detail even when
    // the media client reports a failure.
    Media->LeaveConference(Conference, [Done = std::move(Completion)](const TSharedPointer<FConference>& Target, int32,
                                                                      const FWideString&) mutable
                           { Done(Target, 0, FWideString()); });
}

void FConnectionService::QueueConferenceTask(const char16_t* TaskName, const TSharedPointer<FConference>& Conference,
                                             FConnectionTaskBody Body)
{
    // The conference itself holds the queued task, so a strong pointer inside it could form a
    // cycle and keep the conference alive. Bodies get a pinned conference for the length of their
    // run and must weaken it again before handing work on.
    TWeakPointer<FConference> WeakConference = Conference;
    Conference->ExecuteOnRtcpConnection(
        TaskName,
        [WeakConference, Body = std::move(Body)](const TSharedPointer<FRtcpConnection>& Connection) mutable
        {
            // A body whose conference has gone is destroyed unrun; its completion guard answers.
            if (const TSharedPointer<FConference> Pinned = WeakConference.Pin())
                Body(Pinned, Connection);
        });
}

// ===== Publishing =====

void FConnectionService::PublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                      bool)
{
    // Attaches the connection's outgoing audio channel to the own channel set. The conference must
    // already have an audio slot for its own participant; otherwise the answer is ChannelPublish
    // and nothing is sent.
    QueueConferenceTask(
        u"PublishAudio", Conference,
        [Media = Media, Done = FOwnOnce(std::move(Completion))](
            const TSharedPointer<FConference>& Target, const TSharedPointer<FRtcpConnection>& Connection) mutable
        {
            const FRtcScope Scope("LibRtc::FConnectionService::PublishAudio");
            const TSharedPointer<FParticipantConnection> Set = LocalSet(*Target);
            if (!Set || !Set->AudioChannel)
            {
                Done(Target, Set, static_cast<int32>(EResultCode::ChannelPublish));
                return;
            }
            // Without a connection a null channel is stored, which also clears a channel left from
            // before, and the publish still answers 0.
            Set->AudioChannel->RtcpChannel.Store(
                Connection ? TSharedPointer<FRtcpAudioChannelBase>(Connection->GetRtcpChannel<FRtcpAudio>()) : nullptr);
            // A muted channel is published silently: it is attached, but no unmute is requested.
            // This keeps a mute made before publishing in force.
            if (!IsOwnMuted(*Set->AudioChannel))
                Media->UnmuteAudio(Target);
            Done(Target, Set, 0);
        });
}

void FConnectionService::PublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                     bool)
{
    // Attaches the data channel, answers the caller, and only then tells the sink that data is
    // open for each participant.
    QueueConferenceTask(
        u"PublishData", Conference,
        [Events = ConnectionEvents, Done = FOwnOnce(std::move(Completion))](
            const TSharedPointer<FConference>& Target, const TSharedPointer<FRtcpConnection>& Connection) mutable
        {
            const FRtcScope Scope("LibRtc::FConnectionService::PublishData");
            const TSharedPointer<FParticipantConnection> Set = LocalSet(*Target);
            if (!Set || !Set->DataChannel)
            {
                Done(Target, Set, static_cast<int32>(EResultCode::ChannelPublish));
                return;
            }
            // As for audio, no connection means a null channel and still a result of 0.
            Set->DataChannel->RtcpChannel.Store(
                Connection ? TSharedPointer<FRtcpDataChannelBase>(Connection->GetRtcpChannel<FRtcpData>()) : nullptr);
            // Read back from the slot, so the push uses exactly the channel that was stored and is
            // skipped when that is null.
            if (const TSharedPointer<FRtcpDataChannelBase> Channel = Set->DataChannel->RtcpChannel.Load())
            {
                // Sends nothing; an open channel announces its sending room at once.
                uint64 Sent = 0;
                (void)Channel->PushData(FDataChunkView(), FDataSendOptions(), Sent);
            }
            // Answered before the participant events, so the publisher knows its own channel is
            // ready when handlers for the other participants start to use it.
            Done(Target, Set, 0);
            // Taken after Done, so changes made by the completion are included. The events go over
            // this copy because a handler may add or remove participants, which would upset a loop
            // over the live list.
            TArray<TSharedPointer<FParticipant>> Copy;
            for (const TSharedPointer<FParticipant>& Participant : Target->Participants)
                Copy.Add(Participant);
            if (Events)
            {
                for (const TSharedPointer<FParticipant>& Participant : Copy)
                    Events->OnParticipantDataOpened(Target, Participant);
            }
        });
}

// Works in two stages: the queued body checks the video slot, then CreateOwnVideo makes the RTCP
// channel and calls back, where everything is checked again. The guard travels from the first
// stage to the second, so exactly one of them answers.
void FConnectionService::PublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                      bool)
{
    TSharedPointer<FConnectionService> Self = PinSelf();
    QueueConferenceTask(
        u"PublishVideo", Conference,
        [Self, Done = FOwnOnce(std::move(Completion))](const TSharedPointer<FConference>& Target,
                                                       const TSharedPointer<FRtcpConnection>& Connection) mutable
        {
            {
                // Checked before anything is created, so a conference without a video slot costs
                // no RTCP channel. The inner block ends the scope object and the set pointer
                // before the second stage starts.
                const FRtcScope Scope("LibRtc::FConnectionService::PublishVideo");
                const TSharedPointer<FParticipantConnection> Set = LocalSet(*Target);
                if (!Set || !Set->VideoChannel)
                {
                    Done(Target, Set, static_cast<int32>(EResultCode::ChannelPublish));
                    return;
                }
            }
            // The pinned conference is weakened again, because the creation may finish on a later
            // tick and must not keep the conference alive until then.
            TWeakPointer<FConference> WeakConference = Target;
            Self->CreateOwnVideo(
                *Target, Connection,
                [Self, WeakConference, Done = std::move(Done)](const TSharedPointer<FRtcpVideoChannel>& Channel) mutable
                {
                    const FRtcScope Scope("LibRtc::FConnectionService::PublishCreateRtcpVideoChannel");
                    const TSharedPointer<FConference> Conference = WeakConference.Pin();
                    // Returning without an answer is enough: Done is destroyed together with this
                    // callback and reports the gone code.
                    if (!Conference)
                        return;
                    // Read again because the own participant or its channels may have changed
                    // while the channel was being created. A null Channel, as CreateOwnVideo gives
                    // without a connection, ends in ChannelPublish as well.
                    const TSharedPointer<FParticipantConnection> Set = LocalSet(*Conference);
                    if (!Set || !Set->VideoChannel || !Channel)
                    {
                        Done(Conference, Set, static_cast<int32>(EResultCode::ChannelPublish));
                        return;
                    }
                    // Stored before the unmute request, so the channel is in place when media is
                    // asked to start.
                    Set->VideoChannel->RtcpChannel.Store(Channel);
                    if (!IsOwnMuted(*Set->VideoChannel))
                        Self->Media->UnmuteVideo(Conference);
                    Done(Conference, Set, 0);
                });
        });
}

// Unpublishing audio comes down to a mute request. If either mute flag is already set nothing is
// sent and the answer is still 0, so repeating the call while muted does no harm.
void FConnectionService::UnpublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                        bool)
{
    QueueConferenceTask(u"UnpublishAudio", Conference,
                        [Media = Media, Done = FOwnOnce(std::move(Completion))](
                            const TSharedPointer<FConference>& Target, const TSharedPointer<FRtcpConnection>&) mutable
                        {
                            const FRtcScope Scope("LibRtc::FConnectionService::UnpublishAudio");
                            const TSharedPointer<FParticipantConnection> Set = LocalSet(*Target);
                            if (!Set || !Set->AudioChannel)
                            {
                                Done(Target, Set, static_cast<int32>(EResultCode::ChannelUnpublish));
                                return;
                            }
                            // The RTCP channel stays attached.
                            if (!IsOwnMuted(*Set->AudioChannel))
                                Media->MuteAudio(Target, {});
                            Done(Target, Set, 0);
                        });
}

// Handled like audio: the video slot and its RTCP channel are not touched here, and a channel that
// is already muted sends no second mute.
void FConnectionService::UnpublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                        bool)
{
    QueueConferenceTask(u"UnpublishVideo", Conference,
                        [Media = Media, Done = FOwnOnce(std::move(Completion))](
                            const TSharedPointer<FConference>& Target, const TSharedPointer<FRtcpConnection>&) mutable
                        {
                            const FRtcScope Scope("LibRtc::FConnectionService::UnpublishVideo");
                            const TSharedPointer<FParticipantConnection> Set = LocalSet(*Target);
                            if (!Set || !Set->VideoChannel)
                            {
                                Done(Target, Set, static_cast<int32>(EResultCode::ChannelUnpublish));
                                return;
                            }
                            if (!IsOwnMuted(*Set->VideoChannel))
                                Media->MuteVideo(Target);
                            Done(Target, Set, 0);
                        });
}

// Answers the caller first, then closes data for the other participants. No media request is made.
void FConnectionService::UnpublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                       bool)
{
    QueueConferenceTask(u"UnpublishData", Conference,
                        [Events = ConnectionEvents, Done = FOwnOnce(std::move(Completion))](
                            const TSharedPointer<FConference>& Target, const TSharedPointer<FRtcpConnection>&) mutable
                        {
                            const FRtcScope Scope("LibRtc::FConnectionService::UnpublishData");
                            const TSharedPointer<FParticipantConnection> Set = LocalSet(*Target);
                            if (!Set || !Set->DataChannel)
                            {
                                Done(Target, Set, static_cast<int32>(EResultCode::ChannelUnpublish));
                                return;
                            }
                            Done(Target, Set, 0);
                            // Copied after the completion has run, and walked instead of the live
                            // list because close handlers may change the participants.
                            TArray<TSharedPointer<FParticipant>> Copy;
                            for (const TSharedPointer<FParticipant>& Participant : Target->Participants)
                                Copy.Add(Participant);
                            for (const TSharedPointer<FParticipant>& Participant : Copy)
                            {
                                // Only publication states 0 and 1 are closed. A participant in
                                // state 2, for example, gets no event and keeps its data channel.
                                if (Participant->DataPublication != 0 && Participant->DataPublication != 1)
                                    continue;
                                // The event comes before the slot is cleared, so a handler can
                                // still reach the participant's data channel. The connection is
                                // tested afterwards because the handler may have removed it.
                                if (Events)
                                    Events->OnParticipantDataClosed(Target, Participant);
                                if (Participant->Connection)
                                    Participant->Connection->DataChannel = nullptr;
                            }
                        });
}

// ===== Subscribing =====

void FConnectionService::SubscribeAudio(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                        FParticipantChannelCompletion Completion, bool)
{
    // The id is captured by value and resolved when the task runs; a participant who has left by
    // then gives ChannelSubscribe with no participant or set.
    QueueConferenceTask(u"SubscribeAudio", Conference,
                        [Self = PinSelf(), Id = ParticipantId, Done = FParticipantOnce(std::move(Completion))](
                            const TSharedPointer<FConference>& Target, const TSharedPointer<FRtcpConnection>&) mutable
                        {
                            const FRtcScope Scope("LibRtc::FConnectionService::SubscribeAudio");
                            const TSharedPointer<FParticipant> Participant = Target->GetParticipantById(Id);
                            if (!Participant)
                            {
                                Done(Target, nullptr, nullptr, static_cast<int32>(EResultCode::ChannelSubscribe));
                                return;
                            }
                            // The request goes out before the wait begins. The wait only watches
                            // the participant's publication state and asks for nothing itself.
                            Self->Media->SubscribeAudio(Target, Participant->Id);
                            Self->SubscribeWaitPresentedStream<false>(Target, Participant, Done.Release());
                        });
}

void FConnectionService::SubscribeVideo(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                        FParticipantChannelCompletion Completion, bool)
{
    // The same steps as for audio: resolve the id, request the stream, then pass the completion to
    // the wait for the presented stream.
    QueueConferenceTask(u"SubscribeVideo", Conference,
                        [Self = PinSelf(), Id = ParticipantId, Done = FParticipantOnce(std::move(Completion))](
                            const TSharedPointer<FConference>& Target, const TSharedPointer<FRtcpConnection>&) mutable
                        {
                            const FRtcScope Scope("LibRtc::FConnectionService::SubscribeVideo");
                            const TSharedPointer<FParticipant> Participant = Target->GetParticipantById(Id);
                            if (!Participant)
                            {
                                Done(Target, nullptr, nullptr, static_cast<int32>(EResultCode::ChannelSubscribe));
                                return;
                            }
                            Self->Media->SubscribeVideo(Target, Participant->Id);
                            Self->SubscribeWaitPresentedStream<true>(Target, Participant, Done.Release());
                        });
}

// Polls the participant's publication state, one look per tick. State 0 waits, 1 goes on to attach
// the stream, 2 fails with ChannelSubscribe and any other value with UnexpectedError. Example for
// audio: 0, 0, then 1 means two scheduled looks, and the third enters SubscribeCompletionAudio.
// There is no limit on the number of looks; the wait ends when the state changes, the stream is no
// longer wanted, or the participant or conference is gone.
template <bool bVideo>
void FConnectionService::SubscribeWaitPresentedStream(const TSharedPointer<FConference>& Conference,
                                                      const TSharedPointer<FParticipant>& Participant,
                                                      FParticipantChannelCompletion Completion)
{
    FParticipantOnce Done(std::move(Completion));
    // Tested before the state on every round, so clearing the wanted flag is enough to end a
    // running wait at its next look.
    const bool bWanted = bVideo ? Participant->bVideoWanted : Participant->bAudioWanted;
    if (!bWanted)
    {
        Done(Conference, Participant, nullptr, static_cast<int32>(EResultCode::ChannelSubscribe));
        return;
    }
    const int32 State = bVideo ? Participant->VideoPublication : Participant->AudioPublication;
    if (State == 1)
    {
        if constexpr (bVideo)
            // No incoming video transport yet: the presented stream cannot be attached.
            Done(Conference, Participant, nullptr, static_cast<int32>(EResultCode::ChannelSubscribe));
        else
            SubscribeCompletionAudio(Conference, Participant, Done.Release());
        return;
    }
    if (State == 2)
    {
        Done(Conference, Participant, nullptr, static_cast<int32>(EResultCode::ChannelSubscribe));
        return;
    }
    // Must come after the tests for 1 and 2: past this point the state is 0, the only value that
    // schedules another look.
    if (State != 0)
    {
        Done(Conference, Participant, nullptr, static_cast<int32>(EResultCode::UnexpectedError));
        return;
    }
    // Not present yet: look again next tick, through the conference's RTCP-event queue.
    TWeakPointer<FConference> WeakConference = Conference;
    ScheduleOnTick(*Conference,
                   [Self = PinSelf(), WeakConference, Id = Participant->Id, Done = std::move(Done)]() mutable
                   {
                       const TSharedPointer<FConference> Pinned = WeakConference.Pin();
                       // Done is dropped with this step and answers with the gone code.
                       if (!Pinned)
                           return;
                       // Goes back through the queue instead of looking directly, so the next look
                       // is ordered with the other tasks of the connection.
                       QueueConferenceTask(
                           u"SubscribeWaitPresentedStream", Pinned,
                           [Self, Id, Done = std::move(Done)](const TSharedPointer<FConference>& Target,
                                                              const TSharedPointer<FRtcpConnection>&) mutable
                           {
                               // Only the id was carried across the tick, so a participant who
                               // left is not kept alive and one replaced under the same id is
                               // picked up.
                               const TSharedPointer<FParticipant> Found = Target->GetParticipantById(Id);
                               if (!Found)
                               {
                                   Done(Target, nullptr, nullptr, static_cast<int32>(EResultCode::ChannelSubscribe));
                                   return;
                               }
                               // Starts the next round from a fresh task, so a long wait does not
                               // nest calls. The guard moves on with it.
                               Self->SubscribeWaitPresentedStream<bVideo>(Target, Found, Done.Release());
                           });
                   });
}

// Asks the stream pool for an incoming audio channel and attaches it once the pool calls back.
// Needs a channel set with an audio slot and a stream pool with an audio wrapper; if one is
// missing the answer is ChannelSubscribe, with the set passed along when there is one.
void FConnectionService::SubscribeCompletionAudio(const TSharedPointer<FConference>& Conference,
                                                  const TSharedPointer<FParticipant>& Participant,
                                                  FParticipantChannelCompletion Completion)
{
    const FRtcScope Scope("LibRtc::FConnectionService::SubscribeCompletionAudio");
    FParticipantOnce Done(std::move(Completion));
    const TSharedPointer<FParticipantConnection> Set = Participant->Connection;
    if (!Set)
    {
        Done(Conference, Participant, nullptr, static_cast<int32>(EResultCode::ChannelSubscribe));
        return;
    }
    if (!Set->AudioChannel)
    {
        Done(Conference, Participant, Set, static_cast<int32>(EResultCode::ChannelSubscribe));
        return;
    }
    // The wrapper may be absent, and a missing pool is treated the same way as a pool without
    // audio.
    const FRtcpStreamPool* Pool =
        Conference->RtcpConnectionWrapper ? Conference->RtcpConnectionWrapper->GetStreamPool().Get() : nullptr;
    if (!Pool || !Pool->AudioPoolWrapper)
    {
        Done(Conference, Participant, Set, static_cast<int32>(EResultCode::ChannelSubscribe));
        return;
    }
    // All three are weak because the frame callback and the creation callback are handed to the
    // pool and must not keep the conference or its participants alive.
    TWeakPointer<FAudioChannel> WeakChannel = Set->AudioChannel;
    TWeakPointer<FConference> WeakConference = Conference;
    TWeakPointer<FParticipant> WeakParticipant = Participant;
    // The gate is copied into the callback, so the lock can be attempted without first reaching
    // into a conference that may be gone.
    FRemoteFrameCallable OnFrame = [Events = ClientEvents, WeakChannel, Id = Participant->Id, Gate = Conference->Gate,
                                    WeakConference](const FAudioFrame& Frame)
    {
        // Frames are delivered under the conference lock. If it cannot be entered, the conference
        // has gone or the participant's audio channel was destroyed, the frame is dropped. Testing
        // WeakChannel is what stops delivery after removal even while the pool still calls this.
        const FConferenceLock Lock(Gate, WeakConference);
        if (!Lock.IsEntered() || !Lock.GetConference() || !WeakChannel.Pin() || !Events)
            return;
        Events->OnParticipantFrame(Lock.GetConference(), Id, Frame);
    };
    // The checks made above are repeated in the callback, since the participant or its slot may
    // have gone before the channel arrives.
    Pool->AudioPoolWrapper->CreateChannel(
        Participant->Id, std::move(OnFrame),
        [WeakConference, WeakParticipant, Routes = Routes,
         Done = std::move(Done)](const TSharedPointer<FRtcpAudioChannelBase>& Incoming) mutable
        {
            const FRtcScope Scope("LibRtc::FConnectionService::SubscribeCompletionCreateRtcpAudioChannel");
            const TSharedPointer<FConference> Conference = WeakConference.Pin();
            // No answer is given here; the guard does it when the callback is destroyed.
            if (!Conference)
                return;
            const TSharedPointer<FParticipant> Participant = WeakParticipant.Pin();
            if (!Participant)
            {
                Done(Conference, nullptr, nullptr, static_cast<int32>(EResultCode::ChannelSubscribe));
                return;
            }
            const TSharedPointer<FParticipantConnection> Set = Participant->Connection;
            // A null Incoming means the pool delivered no channel, and it is reported like a
            // missing slot.
            if (!Set || !Set->AudioChannel || !Incoming)
            {
                Done(Conference, Participant, Set, static_cast<int32>(EResultCode::ChannelSubscribe));
                return;
            }
            // Attached before the route is set and the caller is answered, so a completion finds
            // the channel in its slot.
            Set->AudioChannel->RtcpChannel.Store(Incoming);
            if (Routes)
            {
                // The run-time check comes first because the static cast does none. Channels of
                // other kinds get no route, as the table holds only reserved-pool channels.
                if (dynamic_cast<const FReservedPoolAudioChannel*>(Incoming.Get()))
                    Routes->Set(Participant->Id, StaticCastSharedPointer<FReservedPoolAudioChannel>(Incoming));
            }
            Done(Conference, Participant, Set, 0);
        });
}

void FConnectionService::SubscribeData(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                       FParticipantChannelCompletion Completion, bool)
{
    // Data needs no media request: subscribing just sets a flag on the participant, provided its
    // data channel already exists. Repeating it answers 0 again.
    QueueConferenceTask(
        u"SubscribeData", Conference,
        [Id = ParticipantId, Done = FParticipantOnce(std::move(Completion))](
            const TSharedPointer<FConference>& Target, const TSharedPointer<FRtcpConnection>&) mutable
        {
            const FRtcScope Scope("LibRtc::FConnectionService::SubscribeData");
            TSharedPointer<FParticipant> Participant;
            TSharedPointer<FParticipantConnection> Set;
            if (!FindParticipantChannel<DataContentType>(
                    Target, Id, Done, static_cast<int32>(EResultCode::ChannelSubscribe), Participant, Set))
                return;
            Participant->bDataSubscribed = true;
            Done(Target, Participant, Set, 0);
        });
}

void FConnectionService::UnsubscribeData(const TSharedPointer<FConference>& Conference,
                                         const TSharedPointer<FParticipant>& Participant,
                                         FParticipantChannelCompletion Completion, bool)
{
    // Only the id is kept, so the queued task does not hold the participant, and the one found
    // under that id at run time is changed. A null Participant is accepted and gives an empty id.
    QueueConferenceTask(u"UnsubscribeData", Conference,
                        [Id = Participant ? Participant->Id : FWideString(),
                         Done = FParticipantOnce(std::move(Completion))](const TSharedPointer<FConference>& Target,
                                                                         const TSharedPointer<FRtcpConnection>&) mutable
                        {
                            const FRtcScope Scope("LibRtc::FConnectionService::UnsubscribeData");
                            TSharedPointer<FParticipant> Found;
                            TSharedPointer<FParticipantConnection> Set;
                            if (!FindParticipantChannel<DataContentType>(
                                    Target, Id, Done, static_cast<int32>(EResultCode::ChannelsUnsubscribe), Found, Set))
                                return;
                            // The data channel itself stays; only the subscription flag changes,
                            // so a later SubscribeData can succeed at once.
                            Found->bDataSubscribed = false;
                            Done(Target, Found, Set, 0);
                        });
}

void FConnectionService::UnsubscribeAudio(const TSharedPointer<FConference>& Conference,
                                          const TSharedPointer<FParticipant>& Participant,
                                          FParticipantChannelCompletion Completion, bool)
{
    // Unlike video below, the audio slot must exist before a request is sent; without it the
    // answer is ChannelsUnsubscribe and media is not contacted.
    QueueConferenceTask(u"UnsubscribeAudio", Conference,
                        [Media = Media, Id = Participant ? Participant->Id : FWideString(),
                         Done = FParticipantOnce(std::move(Completion))](const TSharedPointer<FConference>& Target,
                                                                         const TSharedPointer<FRtcpConnection>&) mutable
                        {
                            const FRtcScope Scope("LibRtc::FConnectionService::UnsubscribeAudio");
                            TSharedPointer<FParticipant> Found;
                            TSharedPointer<FParticipantConnection> Set;
                            if (!FindParticipantChannel<AudioContentType>(
                                    Target, Id, Done, static_cast<int32>(EResultCode::ChannelsUnsubscribe), Found, Set))
                                return;
                            // Neither the audio slot nor its RTCP channel is cleared here, and the
                            // caller receives the set as it stands.
                            Media->UnsubscribeAudio(Target, Found->Id);
                            Done(Target, Found, Set, 0);
                        });
}

void FConnectionService::UnsubscribeVideo(const TSharedPointer<FConference>& Conference,
                                          const TSharedPointer<FParticipant>& Participant,
                                          FParticipantChannelCompletion Completion, bool)
{
    // The request depends only on finding the participant. The result is then judged by the
    // publication state, so a failure answer does not mean that no request was sent.
    QueueConferenceTask(u"UnsubscribeVideo", Conference,
                        [Media = Media, Id = Participant ? Participant->Id : FWideString(),
                         Done = FParticipantOnce(std::move(Completion))](const TSharedPointer<FConference>& Target,
                                                                         const TSharedPointer<FRtcpConnection>&) mutable
                        {
                            const FRtcScope Scope("LibRtc::FConnectionService::UnsubscribeVideo");
                            const int32 Failure = static_cast<int32>(EResultCode::ChannelsUnsubscribe);
                            const TSharedPointer<FParticipant> Found = Target->GetParticipantById(Id);
                            if (!Found)
                            {
                                Done(Target, nullptr, nullptr, Failure);
                                return;
                            }
                            // The request goes out before any check.
                            Media->UnsubscribeVideo(Target, Found->Id);
                            const TSharedPointer<FParticipantConnection> Set = Found->Connection;
                            if (!Set)
                            {
                                Done(Target, Found, nullptr, Failure);
                                return;
                            }
                            const int32 State = Found->VideoPublication;
                            // State 0 succeeds with or without a video slot. State 1 succeeds only
                            // with one, and every other state fails: state 2 answers
                            // ChannelsUnsubscribe even when the slot is filled.
                            const bool bDone = State == 0 || (State == 1 && Set->VideoChannel);
                            Done(Target, Found, Set, bDone ? 0 : Failure);
                        });
}

// Moves an existing conference onto the given connection: own channels first, then each
// participant's subscriptions, preferred quality and block state. A null Connection is allowed and
// handled as if its channels were missing, so the own channels are reported as broken while the
// participants are still gone through.
void FConnectionService::RecoverConferenceState(const TSharedPointer<FConference>& Conference,
                                                const TSharedPointer<FRtcpConnection>& Connection)
{
    const FRtcScope Scope("LibRtc::FConnectionService::RecoverConferenceState");
    constexpr int32 Broken = static_cast<int32>(EResultCode::BrokenStreaming);
    SendPosition(Conference);
    if (const TSharedPointer<FParticipantConnection> Set = LocalSet(*Conference))
    {
        if (const TSharedPointer<FAudioChannel> Audio = Set->AudioChannel)
        {
            // Stays null both without a connection and when the connection has no audio channel,
            // so one test below covers the two.
            TSharedPointer<FRtcpAudioChannelBase> Outgoing;
            if (Connection)
                Outgoing = Connection->GetRtcpChannel<FRtcpAudio>();
            if (Outgoing)
            {
                Audio->RtcpChannel.Store(std::move(Outgoing));
                // Recovery sends the state either way, unlike PublishAudio, which sends nothing
                // for a muted channel. The mute has to be repeated with its stored reason.
                if (IsOwnMuted(*Audio))
                    Media->MuteAudio(Conference, Audio->MuteReason);
                else
                    Media->UnmuteAudio(Conference);
            }
            else if (ConnectionEvents)
            {
                ConnectionEvents->OnOwnAudioFailed(Conference, Set, Broken);
            }
        }
        // May finish on a later tick, so the steps below do not wait for the video channel and
        // must not rely on it.
        if (Set->VideoChannel)
            RecoverOwnVideo(Conference, Connection);
        // LocalSet was read once above, so this works on the same set even if the audio failure
        // handler replaced the participant's one; only the slot is read afresh.
        if (Set->DataChannel)
        {
            TSharedPointer<FRtcpDataChannelBase> Data;
            if (Connection)
                Data = Connection->GetRtcpChannel<FRtcpData>();
            if (Data)
                Set->DataChannel->RtcpChannel.Store(std::move(Data));
            else if (ConnectionEvents)
                ConnectionEvents->OnOwnDataFailed(Conference, Set, Broken);
        }
    }
    // A re-subscription can fail at once, for example when the stream is no longer wanted, and its
    // failure event may then change the participants during the loop. The copy keeps the loop
    // valid.
    TArray<TSharedPointer<FParticipant>> Copy;
    for (const TSharedPointer<FParticipant>& Participant : Conference->Participants)
        Copy.Add(Participant);
    for (const TSharedPointer<FParticipant>& Participant : Copy)
    {
        if (const TSharedPointer<FParticipantConnection> Set = Participant->Connection)
        {
            // An audio slot marks a participant who was subscribed before, so only those are
            // requested again. The wait's completion does nothing on success and reports the
            // channel as broken on failure.
            if (Set->AudioChannel)
            {
                Media->SubscribeAudio(Conference, Participant->Id);
                SubscribeWaitPresentedStream<false>(Conference, Participant, RemoveOnFailure<false>(ConnectionEvents));
            }
            // Held in a local pointer because the wait below can fail at once, and its event may
            // empty the slot before Video is used for the quality.
            if (const TSharedPointer<FVideoChannel> Video = Set->VideoChannel)
            {
                Media->SubscribeVideo(Conference, Participant->Id);
                SubscribeWaitPresentedStream<true>(Conference, Participant, RemoveOnFailure<true>(ConnectionEvents));
                const FIncomingVideoChannel* Incoming = dynamic_cast<const FIncomingVideoChannel*>(Video.Get());
                // Repeated only when a preference was stored. A channel of another type, or one
                // without a preference, sends no quality request.
                if (Incoming && Incoming->PreferredQuality)
                    Media->UpdatePreferredQuality(Conference, Participant->Id, Incoming->PreferredQuality->Width,
                                                  Incoming->PreferredQuality->Height,
                                                  Incoming->PreferredQuality->Framerate);
            }
        }
        // Outside the channel test on purpose of order: it is sent for participants without a
        // channel set as well, and for unblocked ones too, so both values of bBlocked are
        // restated.
        Media->ChangeParticipantBlockState(Conference, Participant->Id, Participant->bBlocked);
    }
}

// Creates the outgoing video channel, on the signalling thread when there is an RTCP client, and
// passes it to Then on a session tick. Then must cope with a null channel, and should hold the
// conference weakly because it can run after this method has returned.
void FConnectionService::CreateOwnVideo(const FConference& Conference,
                                        const TSharedPointer<FRtcpConnection>& Connection,
                                        TCallable<void(const TSharedPointer<FRtcpVideoChannel>&)> Then) const
{
    // The ticker is fetched here, on the game thread: the signalling thread never touches the conference.
    TSharedPointer<FSessionTicker> Ticker = Ticks ? Ticks->GetTicker(Conference.Context.SessionId) : nullptr;
    // Captures the ticker and connection by pointer and nothing of the conference, so it can run
    // on another thread while the conference changes or goes away.
    auto Create = [Ticker, Connection, Then = std::move(Then)]() mutable
    {
        TSharedPointer<FRtcpVideoChannel> Channel;
        // Without a connection Channel stays null, and Then is still called so that it can report
        // the failure.
        if (Connection)
            Channel = Connection->CreateRtcpChannel<FRtcpVideo, FOutgoingDirection>();
        if (!Ticker)
        {
            Then(Channel);
            return;
        }
        // The result goes back through the ticker because Then changes conference state, which
        // belongs to the game thread.
        Ticker->AddTickEvent(
            [Channel, Then = std::move(Then)]() mutable
            {
                Then(Channel);
                return 1;
            });
    };
    // Refused (the client is down): the dropped step's completion guard answers.
    if (!RtcpClient)
        Create();
    else
        RtcpClient->InvokeOnThread(EThreadContext::Signaling, std::move(Create));
}

// Shares the creation step with PublishVideo but has no completion: success shows in the stored
// channel, failure in an event.
void FConnectionService::RecoverOwnVideo(const TSharedPointer<FConference>& Conference,
                                         const TSharedPointer<FRtcpConnection>& Connection)
{
    TWeakPointer<FConference> WeakConference = Conference;
    CreateOwnVideo(*Conference, Connection,
                   [Self = PinSelf(), WeakConference](const TSharedPointer<FRtcpVideoChannel>& Channel)
                   {
                       const TSharedPointer<FConference> Target = WeakConference.Pin();
                       const TSharedPointer<FParticipantConnection> Set = Target ? LocalSet(*Target) : nullptr;
                       // A conference that has gone, or a video slot removed in the meantime, ends
                       // the recovery quietly, as there is nothing left to repair or report on.
                       if (!Set || !Set->VideoChannel)
                           return;
                       // Covers a missing connection as well, so video reports the same
                       // BrokenStreaming as audio and data do in RecoverConferenceState.
                       if (!Channel)
                       {
                           if (Self->ConnectionEvents)
                               Self->ConnectionEvents->OnOwnVideoFailed(
                                   Target, Set, static_cast<int32>(EResultCode::BrokenStreaming));
                           return;
                       }
                       Set->VideoChannel->RtcpChannel.Store(Channel);
                       // As with recovered audio the state is sent either way, after the new
                       // channel has been stored.
                       if (IsOwnMuted(*Set->VideoChannel))
                           Self->Media->MuteVideo(Target);
                       else
                           Self->Media->UnmuteVideo(Target);
                   });
}

} // namespace LibRtc
