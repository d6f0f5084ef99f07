/// \file The stream pool wrappers and the reserved channel pool.
#include "LibRtc/Transport/RtcpStreamPoolWrapper.h"

#include "LibRtc/Core/Logging.h"

#include <type_traits>

namespace LibRtc
{
namespace
{
using EPoolInvokeMode = FRtcpTaskDispatcher::EInvokeMode;

// Work on the signalling thread, then the continuation with its result in the session tick.
template <typename ResultType, typename WorkType, typename ContinuationType>
void RunPoolWorkThen(const TSharedPointer<FRtcpTaskDispatcher>& Dispatcher, const char16_t* Name, WorkType&& Work,
                     ContinuationType&& Continuation)
{
    // Without a dispatcher nothing is queued: neither the work nor the continuation runs, so the
    // requester gets no answer at all.
    if (!Dispatcher)
        return;
    // Two hops. The closure keeps its own dispatcher reference because it must post the second hop
    // itself, maybe after the caller is gone. Name is copied as a bare pointer and read again on
    // the signalling thread, so it has to outlive both tasks; the callers here pass string
    // literals.
    Dispatcher->Invoke(Name, EPoolInvokeMode::Signaling,
                       [Dispatcher, Name, Work = std::forward<WorkType>(Work),
                        Continuation = std::forward<ContinuationType>(Continuation)]() mutable
                       {
                           // The result and the continuation are moved on into the second task, so
                           // this closure can do its job only once.
                           ResultType Result = Work();
                           Dispatcher->Invoke(
                               Name, EPoolInvokeMode::GameThread,
                               [Result = std::move(Result), Continuation = std::move(Continuation)]() mutable
                               { Continuation(Result); });
                       });
}

// Whether the connection has a receiver of the kind for the stream, answered in the session tick.
template <typename Kind, typename ContinuationType>
void AskPoolStreamPresented(const TSharedPointer<FRtcpTaskDispatcher>& Dispatcher,
                            const TWeakPointer<FRtcpConnection>& Connection, const FWideString& StreamId,
                            ContinuationType&& Continuation)
{
    // A connection already gone ends the question here, and the continuation is not called. If it
    // goes later, while the work waits in the queue, the continuation does run, with false.
    if (!Connection.Pin())
        return;
    RunPoolWorkThen<bool>(
        Dispatcher, std::is_same_v<Kind, FRtcpAudio> ? u"IsStreamPresented<Audio>" : u"IsStreamPresented<Video>",
        [Connection, StreamId]
        {
            // Pinned again because the check above held the connection only for an instant. The
            // weak pointer and the copied id let the task wait without keeping the connection
            // alive or leaning on the caller's string.
            const TSharedPointer<FRtcpConnection> Pinned = Connection.Pin();
            return Pinned && Pinned->IsStreamPresented<Kind>(StreamId);
        },
        std::forward<ContinuationType>(Continuation));
}

// The connection's incoming channel of the kind for the stream, handed to the completion in the session tick
// (empty without a connection or a receiver).
template <typename Kind, typename ResultType, typename FrameType, typename CompletionType>
void CreatePoolChannel(const TSharedPointer<FRtcpTaskDispatcher>& Dispatcher,
                       const TWeakPointer<FRtcpConnection>& Connection, const FWideString& StreamId,
                       FrameType&& OnFrame, CompletionType&& Completion)
{
    // Unlike the presence question, a lost connection is not tested before queueing: the work then
    // returns an empty channel, so the completion still hears the outcome.
    RunPoolWorkThen<ResultType>(
        Dispatcher, std::is_same_v<Kind, FRtcpAudio> ? u"CreateRtcpAudioChannel" : u"CreateRtcpVideoChannel",
        [Connection, StreamId, OnFrame = std::forward<FrameType>(OnFrame)]() mutable
        {
            const TSharedPointer<FRtcpConnection> Pinned = Connection.Pin();
            if (!Pinned)
                return ResultType();
            // The explicit conversion gives both returns of the lambda one type. For audio it also
            // turns the incoming channel's pointer into the base pointer that the completion
            // takes.
            return ResultType(Pinned->CreateRtcpChannel<Kind, FIncomingDirection>(StreamId, std::move(OnFrame)));
        },
        [Completion = std::forward<CompletionType>(Completion)](const ResultType& Channel) mutable
        {
            if (Completion)
                Completion(Channel);
        });
}

// Fills the {0} of the log patterns, so "OnAdd{0}Stream" reads "OnAddVideoStream" for true.
const char16_t* PoolKindText(bool bVideo)
{
    return bVideo ? u"Video" : u"Audio";
}
} // namespace

TSharedPointer<FParticipant> FRtcpStreamPoolWrapper::FindParticipant(const TSharedPointer<FConference>& Pinned,
                                                                     const FWideString& ParticipantId) const
{
    if (!Pinned)
        return nullptr;
    // The lookup yields a pointer to the container's own entry. Returning a copy of the shared
    // pointer keeps the participant alive even if the conference drops that entry afterwards.
    const TSharedPointer<FParticipant>* Found = Pinned->Participants.Find(ParticipantId);
    return Found != nullptr ? *Found : nullptr;
}

// OutConference is filled even when no participant matches, so callers must test the returned
// participant and not the conference. The log line is written before the lookup and so also
// appears for streams that belong to nobody.
TSharedPointer<FParticipant> FRtcpStreamPoolWrapper::TakeStreamEvent(const char16_t* Pattern, bool bVideo,
                                                                     const FWideString& StreamId,
                                                                     TSharedPointer<FConference>& OutConference) const
{
    const FWideString ParticipantId = Translator->StreamIdToParticipantId(StreamId);
    FLogger::LogVerbose(ELogCategory::MediaService, Pattern, PoolKindText(bVideo), AbbreviateForLog(ParticipantId));
    OutConference = Conference.Pin();
    return FindParticipant(OutConference, ParticipantId);
}

void FRtcpStreamPoolWrapper::ClearPresentedStates(bool bVideo) const
{
    // Runs from the wrappers' destructors. If the conference is gone first, there are no states
    // left to reset.
    const TSharedPointer<FConference> Pinned = Conference.Pin();
    if (!Pinned)
        return;
    for (const TSharedPointer<FParticipant>& Participant : Pinned->Participants)
    {
        // A reference, so that the reset below lands in the participant and not in a local copy.
        int32& State = bVideo ? Participant->VideoPublication : Participant->AudioPublication;
        // Only a state of 1 is taken back; other values stay as they are. States 1, 0 and 2 become
        // 0, 0 and 2. The removed handler is not called here.
        if (State == 1)
            State = 0;
    }
}

void FRtcpStreamPoolWrapper::MarkAudioPresented(const TSharedPointer<FConference>& Pinned,
                                                const TSharedPointer<FParticipant>& Participant)
{
    // The handler runs before the state is written, so it still sees the participant's previous
    // audio state. The state becomes 1 with or without a handler.
    if (OnPresented)
        OnPresented(Pinned, Participant);
    Participant->AudioPublication = 1;
}

void FAudioStreamPoolWrapper::CreateChannel(const FWideString& ParticipantId, FRemoteFrameCallable OnFrame,
                                            FAudioChannelCompletion Completion)
{
    // The stream id and the connection are both taken at the time of the call. A later remapping
    // or SetConnection does not redirect a request that is already queued.
    CreatePoolChannel<FRtcpAudio, TSharedPointer<FRtcpAudioChannelBase>>(
        Dispatcher, Connection, Translator->ParticipantIdToStreamId(ParticipantId), std::move(OnFrame),
        std::move(Completion));
}

void FAudioStreamPoolWrapper::OnAddStream(const FWideString& StreamId)
{
    TSharedPointer<FConference> Pinned;
    // Only the participant is marked; no channel is made until CreateChannel is called. A stream
    // whose participant is not in the conference leaves nothing but the log line.
    if (const TSharedPointer<FParticipant> Participant =
            TakeStreamEvent(u"OnAdd{0}Stream for '{1}'", false, StreamId, Pinned))
        MarkAudioPresented(Pinned, Participant);
}

void FAudioStreamPoolWrapper::OnRemoveStream(const FWideString& StreamId)
{
    TSharedPointer<FConference> Pinned;
    if (const TSharedPointer<FParticipant> Participant =
            TakeStreamEvent(u"OnRemove{0}Stream for '{1}'", false, StreamId, Pinned))
    {
        // This method does not write the audio state itself; the handler gets the conference and
        // the participant and is the only effect beyond the log.
        if (OnRemoved)
            OnRemoved(Pinned, Participant);
    }
}

void FAudioStreamPoolWrapper::CheckStreamPresented(const FWideString& ParticipantId)
{
    // Covers a stream that was there before anyone asked about this participant: a positive answer
    // leads to the same marking as OnAddStream. The closure holds the wrapper weakly, so a pending
    // question does not prolong its life.
    AskPoolStreamPresented<FRtcpAudio>(Dispatcher, Connection, Translator->ParticipantIdToStreamId(ParticipantId),
                                       [Self = GetWeakSelf(), ParticipantId](bool bPresented)
                                       {
                                           const TSharedPointer<FAudioStreamPoolWrapper> Pinned = Self.Pin();
                                           // A negative answer changes nothing, so a state of 1 is
                                           // not taken back here.
                                           if (!bPresented || !Pinned)
                                               return;
                                           const TSharedPointer<FConference> PinnedConference =
                                               Pinned->Conference.Pin();
                                           // The participant is looked up by id only now, since it
                                           // or the conference may have gone during the two thread
                                           // hops.
                                           if (const TSharedPointer<FParticipant> Participant =
                                                   Pinned->FindParticipant(PinnedConference, ParticipantId))
                                               Pinned->MarkAudioPresented(PinnedConference, Participant);
                                       });
}

void FVideoStreamPoolWrapper::CreateChannel(const FWideString& ParticipantId, TCallable<void(bool)> OnFrame,
                                            FVideoChannelCompletion Completion)
{
    CreatePoolChannel<FRtcpVideo, TSharedPointer<FRtcpVideoChannel>>(Dispatcher, Connection,
                                                                     Translator->ParticipantIdToStreamId(ParticipantId),
                                                                     std::move(OnFrame), std::move(Completion));
}

void FVideoStreamPoolWrapper::OnAddStream(const FWideString& StreamId)
{
    TSharedPointer<FConference> Pinned;
    // The returned participant is dropped: a new video stream is logged here, but VideoPublication
    // stays untouched and no handler is called.
    TakeStreamEvent(u"OnAdd{0}Stream for '{1}'", true, StreamId, Pinned);
}

void FVideoStreamPoolWrapper::OnRemoveStream(const FWideString& StreamId)
{
    TSharedPointer<FConference> Pinned;
    const TSharedPointer<FParticipant> Participant =
        TakeStreamEvent(u"OnRemove{0}Stream for '{1}'", true, StreamId, Pinned);
    if (!Participant)
        return;
    // Called before the state is cleared, so the handler can still read the old video state.
    if (OnRemoved)
        OnRemoved(Pinned, Participant);
    // With the flag set, any value becomes 0, not just 1 as in ClearPresentedStates.
    if (bClearOnRemoval)
        Participant->VideoPublication = 0;
}

void FVideoStreamPoolWrapper::CheckStreamPresented(const FWideString& ParticipantId)
{
    // The answer ends the chain either way.
    AskPoolStreamPresented<FRtcpVideo>(Dispatcher, Connection, Translator->ParticipantIdToStreamId(ParticipantId),
                                       [](bool) {});
}

TOptionalValue<int32> FReservedPoolAudioChannel::PopFrame(FSampleView Buffer, FAudioFormat Format)
{
    // The local pointers keep the pool and the channel alive for the whole pop, even if the game
    // thread publishes another channel meanwhile. The pool's map is not touched from this audio
    // thread.
    const TSharedPointer<FReservedAudioStreamPoolWrapper> Pinned = Pool.Pin();
    const TSharedPointer<FIncomingRtcpAudioChannel> Channel = Pinned ? Pinned->GetPlayoutChannel() : nullptr;
    // A set value of 0, meaning no samples, as opposed to an unset optional.
    if (!Channel)
        return 0;
    return Channel->PopFrame(Buffer, Format);
}

FReservedAudioStreamPoolWrapper::~FReservedAudioStreamPoolWrapper()
{
    // The states go first, while the conference can still be reached. Publishing after the pool is
    // emptied then sets the playout pointer to null and lets go of the last channel reference held
    // here.
    ClearPresentedStates(false);
    Pool.Empty();
    PublishPlayoutChannel();
}

TSharedPointer<FIncomingRtcpAudioChannel> FReservedAudioStreamPoolWrapper::GetPlayoutChannel() const
{
    // The copy is made under the lock, so the caller owns a reference that a later swap cannot
    // take away; the pop itself runs without the lock.
    std::lock_guard<std::mutex> Guard(PlayoutLock);
    return PlayoutChannel;
}

void FReservedAudioStreamPoolWrapper::PublishPlayoutChannel()
{
    // Has to stay declared before the guard: locals are destroyed in reverse order, so the lock is
    // released first and a channel's teardown does not hold up audio threads. It stays null for an
    // empty pool, which clears the published channel.
    TSharedPointer<FIncomingRtcpAudioChannel> First;
    for (const auto& Pair : Pool)
    {
        First = Pair.Value;
        break;
    }
    // The previous channel goes with First, after the lock is left.
    std::lock_guard<std::mutex> Guard(PlayoutLock);
    std::swap(PlayoutChannel, First);
}

void FReservedAudioStreamPoolWrapper::RouteFrame(const FWideString& StreamId, const FAudioFrame& Frame) const
{
    // Translated anew for each frame, so when a reserved stream is remapped from one participant
    // to another, the next frame follows without a new channel.
    const FWideString ParticipantId = Translator->StreamIdToParticipantId(StreamId);
    // An empty id means that the stream is mapped to nobody at the moment; its frame is dropped.
    if (ParticipantId.IsEmpty() || !ParticipantChannel)
        return;
    if (const TSharedPointer<FReservedPoolAudioChannel> Channel = ParticipantChannel(ParticipantId))
        Channel->DeliverRemoteFrame(Frame);
}

void FReservedAudioStreamPoolWrapper::SetEveryAudioState(int32 State) const
{
    const TSharedPointer<FConference> Pinned = Conference.Pin();
    if (!Pinned)
        return;
    // Overwrites whatever state was there and calls no handler. With reserved streams the state
    // follows the pool as a whole, not a single participant's stream.
    for (const TSharedPointer<FParticipant>& Participant : Pinned->Participants)
        Participant->AudioPublication = State;
}

void FReservedAudioStreamPoolWrapper::CreateChannel(const FWideString&, FRemoteFrameCallable OnFrame,
                                                    FAudioChannelCompletion Completion)
{
    // The participant id is not needed: RouteFrame finds the proxy through ParticipantChannel. The
    // proxy holds the pool weakly, so it may outlive it and then pops 0 samples.
    const TSharedPointer<FRtcpAudioChannelBase> Proxy =
        MakeShared<FReservedPoolAudioChannel>(GetWeakSelf(), std::move(OnFrame));
    if (!Dispatcher)
        return;
    // The proxy is ready already, yet it is delivered through the dispatcher like the channels of
    // the other wrappers, so the completion comes in the session tick.
    Dispatcher->Invoke(u"CreateReservedPoolAudioChannel", EPoolInvokeMode::GameThread,
                       [Proxy, Completion = std::move(Completion)]() mutable
                       {
                           if (Completion)
                               Completion(Proxy);
                       });
}

void FReservedAudioStreamPoolWrapper::OnAddStream(const FWideString& StreamId)
{
    RunPoolWorkThen<TSharedPointer<FIncomingRtcpAudioChannel>>(
        Dispatcher, u"CreateReservedRtcpAudioChannel",
        [Connection = Connection, Self = GetWeakSelf(), StreamId]
        {
            const TSharedPointer<FRtcpConnection> Pinned = Connection.Pin();
            if (!Pinned)
                return TSharedPointer<FIncomingRtcpAudioChannel>();
            // The frame callback is tied to the stream, not to a participant, because the mapping
            // may change while the channel lives.
            return Pinned->CreateRtcpChannel<FRtcpAudio, FIncomingDirection>(
                StreamId,
                [Self, StreamId](const FAudioFrame& Frame)
                {
                    // A strong pointer here would close a cycle: the wrapper owns the pool, the
                    // pool the channel, and the channel this callback.
                    if (const TSharedPointer<FReservedAudioStreamPoolWrapper> Wrapper = Self.Pin())
                        Wrapper->RouteFrame(StreamId, Frame);
                });
        },
        [Self = GetWeakSelf(), StreamId](const TSharedPointer<FIncomingRtcpAudioChannel>& Channel)
        {
            // If the wrapper went while the channel was being made, the channel is not pooled and
            // the task's reference to it goes with the task.
            const TSharedPointer<FReservedAudioStreamPoolWrapper> Pinned = Self.Pin();
            if (!Pinned)
                return;
            const FWideString StreamName = AbbreviateForLog(DecodeStreamIdentifier(StreamId));
            if (!Channel)
            {
                FLogger::LogWarning(ELogCategory::RTCP, u"Rtcp{0}Channel for 'StreamId({1})' has not been created",
                                    PoolKindText(false), StreamName);
                return;
            }
            // Must be read before the insertion below, after which the pool is no longer empty.
            const bool bWasEmpty = Pinned->Pool.Num() == 0;
            // A second add for the same stream id replaces the pooled channel, so the pool keeps
            // one per stream.
            Pinned->Pool.FindOrInsert(StreamId) = Channel;
            Pinned->PublishPlayoutChannel();
            FLogger::LogVeryVerbose(ELogCategory::RTCP,
                                    u"Rtcp{0}Channel for 'StreamId({1})' has been added to a reserved channel pool",
                                    PoolKindText(false), StreamName);
            // Only the step from 0 to 1 channels marks the participants; going from 1 to 2 changes
            // no state. Participants who come later get theirs from CheckStreamPresented.
            if (bWasEmpty)
                Pinned->SetEveryAudioState(1);
        });
}

void FReservedAudioStreamPoolWrapper::OnRemoveStream(const FWideString& StreamId)
{
    Pool.Remove(StreamId);
    // Needed after the removal, or the published pointer would go on holding the removed channel.
    // With A and B pooled and A first, removing A publishes B, and removing B publishes null.
    PublishPlayoutChannel();
    FLogger::LogVeryVerbose(ELogCategory::RTCP,
                            u"Rtcp{0}Channel for 'StreamId({1})' has been removed from a reserved channel pool",
                            PoolKindText(false), AbbreviateForLog(DecodeStreamIdentifier(StreamId)));
    // Going from 2 channels to 1 leaves the states alone, since the pool can still serve any
    // participant; only an empty pool resets them.
    if (Pool.Num() == 0)
        SetEveryAudioState(0);
}

void FReservedAudioStreamPoolWrapper::CheckStreamPresented(const FWideString& ParticipantId)
{
    // Answered at once on the calling thread, without asking the connection: what counts is
    // whether the pool holds a channel.
    const TSharedPointer<FConference> Pinned = Conference.Pin();
    const TSharedPointer<FParticipant> Participant = FindParticipant(Pinned, ParticipantId);
    if (!Participant)
        return;
    // The handler is called even while the pool is empty; the state then stays as it is until the
    // first channel arrives and marks everyone.
    if (OnPresented)
        OnPresented(Pinned, Participant);
    if (Pool.Num() > 0)
        Participant->AudioPublication = 1;
}
} // namespace LibRtc
