/// \file The services as the core's own tests drive them: a scripted connection service, so that the managers'
/// handling of each answer (and of completions held back) can be provoked without a media server; the real channel
/// service noting each conference hook in the scenario's journal, with the data and video sends answered from a
/// script; and the conference service answering from a script, for the manager's forwarding.
#pragma once

#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/Services/ChannelService.h"
#include "LibRtc/Services/ClientEventSink.h"
#include "LibRtc/Services/ConferenceService.h"

#include <type_traits>

namespace TavTest
{
// The calls of the doubles in order, as "Name" or "Name:detail".
class FCallJournal
{
public:
    // Leaves out the colon, so a call noted without a detail stays distinct from one whose detail
    // was empty: "SubscribeAudio" against "SubscribeAudio:".
    void Note(const char16_t* Name) { Calls.Add(FWideString(Name)); }
    void Note(const char16_t* Name, const FWideString& Detail)
    {
        // Name and detail are joined as they are, with no escaping: "SubscribeAudio" with the id
        // "p1" becomes "SubscribeAudio:p1", which is the exact text a test has to compare with.
        FWideString Text(Name);
        Text += u":";
        Text += Detail;
        Calls.Add(std::move(Text));
    }

    TArray<FWideString> Calls;
};

// The connection service answering from a script: a result per operation name (0 unless set), completions run at
// once or held until the test runs them, the transport channels a successful publish or subscription attaches, and
// where a join and a leave go for real (the media-service client's, when set). Every call is noted in the journal.
class FScriptedConnectionService final : public LibRtc::IConnectionService
{
public:
    using FConferenceRef = const TSharedPointer<LibRtc::FConference>&;
    using FParticipantRef = const TSharedPointer<LibRtc::FParticipant>&;

    // The call is noted before the forward is considered, so the journal shows a join whether it
    // is scripted or real. With ForwardJoin bound, neither Results nor bHoldCompletions has a say
    // in the outcome.
    void JoinConference(FConferenceRef Conference, LibRtc::FConferenceResult Completion) override
    {
        Note(u"JoinConference");
        if (ForwardJoin.IsBound())
        {
            ForwardJoin(Conference, std::move(Completion));
            return;
        }
        // The captures are made now, even if the step is held: the lambda owns its own reference
        // to the conference, and the result is the one scripted at the time of the call. Changing
        // Results afterwards does not alter a completion already held.
        Complete([Conference, Done = std::move(Completion), Result = ResultOf(u"JoinConference")]
                 { Done(Conference, Result, FWideString()); });
    }
    // Works as JoinConference does, but with its own result key and its own forward, so a test can
    // send one of the two to the real client and script the other.
    void LeaveConference(FConferenceRef Conference, LibRtc::FConferenceResult Completion) override
    {
        Note(u"LeaveConference");
        if (ForwardLeave.IsBound())
        {
            ForwardLeave(Conference, std::move(Completion));
            return;
        }
        Complete([Conference, Done = std::move(Completion), Result = ResultOf(u"LeaveConference")]
                 { Done(Conference, Result, FWideString()); });
    }
    // The unnamed bool is ignored here and in the other publish, unpublish, subscribe and
    // unsubscribe overrides; the outcome depends on the script and on the conference's state
    // alone.
    void PublishVideo(FConferenceRef C, LibRtc::FOwnChannelCompletion Done, bool) override
    {
        Publish<LibRtc::VideoContentType>(u"PublishVideo", C, std::move(Done), true);
    }
    void PublishData(FConferenceRef C, LibRtc::FOwnChannelCompletion Done, bool) override
    {
        Publish<LibRtc::DataContentType>(u"PublishData", C, std::move(Done), true);
    }
    void PublishAudio(FConferenceRef C, LibRtc::FOwnChannelCompletion Done, bool) override
    {
        Publish<LibRtc::AudioContentType>(u"PublishAudio", C, std::move(Done), true);
    }
    // Passing false makes Publish report 5006 instead of 5005 for a missing slot and keeps it from
    // attaching a transport. A transport already stored in the channel is left there.
    void UnpublishVideo(FConferenceRef C, LibRtc::FOwnChannelCompletion Done, bool) override
    {
        Publish<LibRtc::VideoContentType>(u"UnpublishVideo", C, std::move(Done), false);
    }
    void UnpublishData(FConferenceRef C, LibRtc::FOwnChannelCompletion Done, bool) override
    {
        Publish<LibRtc::DataContentType>(u"UnpublishData", C, std::move(Done), false);
    }
    void UnpublishAudio(FConferenceRef C, LibRtc::FOwnChannelCompletion Done, bool) override
    {
        Publish<LibRtc::AudioContentType>(u"UnpublishAudio", C, std::move(Done), false);
    }
    // The participant is given by id and looked up when the completion runs, so a test can add or
    // remove the participant while the completion is held.
    void SubscribeVideo(FConferenceRef C, const FWideString& Id, LibRtc::FParticipantChannelCompletion Done,
                        bool) override
    {
        Subscribe<LibRtc::VideoContentType>(u"SubscribeVideo", C, Id, std::move(Done));
    }
    void SubscribeData(FConferenceRef C, const FWideString& Id, LibRtc::FParticipantChannelCompletion Done,
                       bool) override
    {
        Subscribe<LibRtc::DataContentType>(u"SubscribeData", C, Id, std::move(Done));
    }
    void SubscribeAudio(FConferenceRef C, const FWideString& Id, LibRtc::FParticipantChannelCompletion Done,
                        bool) override
    {
        Subscribe<LibRtc::AudioContentType>(u"SubscribeAudio", C, Id, std::move(Done));
    }
    // Takes the participant itself, but Unsubscribe keeps just its id and looks it up again later.
    void UnsubscribeVideo(FConferenceRef C, FParticipantRef P, LibRtc::FParticipantChannelCompletion Done,
                          bool) override
    {
        Unsubscribe<LibRtc::VideoContentType>(u"UnsubscribeVideo", C, P, std::move(Done));
    }
    void UnsubscribeData(FConferenceRef C, FParticipantRef P, LibRtc::FParticipantChannelCompletion Done, bool) override
    {
        Unsubscribe<LibRtc::DataContentType>(u"UnsubscribeData", C, P, std::move(Done));
    }
    void UnsubscribeAudio(FConferenceRef C, FParticipantRef P, LibRtc::FParticipantChannelCompletion Done,
                          bool) override
    {
        Unsubscribe<LibRtc::AudioContentType>(u"UnsubscribeAudio", C, P, std::move(Done));
    }
    // Noted only.
    void RecoverConferenceState(FConferenceRef, const TSharedPointer<LibRtc::FRtcpConnection>&) override
    {
        Note(u"RecoverConferenceState");
    }

    // Runs the held completions in order (those held meanwhile included).
    void RunHeld()
    {
        // Tests the queue afresh on every pass, because a step may start further operations that
        // are held in turn. bHoldCompletions is not changed here, so a step that keeps starting a
        // new held operation would keep this loop going.
        while (!Held.IsEmpty())
        {
            // The step is moved out and its entry removed before it runs. Running it in place
            // would be unsafe, since a completion that starts another held operation adds to the
            // array and may move its elements.
            TCallable<void()> Step = std::move(Held[0]);
            Held.RemoveAt(0);
            Step();
        }
    }

    // Keyed by the name passed to Note, without any detail: u"SubscribeAudio" covers subscriptions
    // to every participant. An entry applies to calls made after it is set and stays until it is
    // changed.
    THashMap<FWideString, int32> Results;
    // Read when an operation is called. Clearing it does not run what is already in Held, so a
    // later operation may then complete ahead of the held ones unless RunHeld is called first.
    bool bHoldCompletions = false;
    // Called anew for each successful publish or subscription of audio, so the test decides
    // whether channels share a transport or get one each. While unbound, the operation still
    // succeeds and the channel's transport is left as it was. MakeDataTransport follows the same
    // rule.
    TCallable<TSharedPointer<LibRtc::FRtcpAudioChannelBase>()> MakeAudioTransport;
    TCallable<TSharedPointer<LibRtc::FRtcpDataChannelBase>()> MakeDataTransport;
    TCallable<void(FConferenceRef, LibRtc::FConferenceResult)> ForwardJoin;
    TCallable<void(FConferenceRef, LibRtc::FConferenceResult)> ForwardLeave;
    // Shared, so that several doubles can write to one journal and a test can check the order of
    // calls across them. Without a journal the doubles work the same and note nothing.
    TSharedPointer<FCallJournal> Journal;
    // Oldest first. The steps from Publish and Subscribe hold a plain pointer to this service, so
    // one taken out of the array must not be run after the service is gone.
    TArray<TCallable<void()>> Held;

private:
    // The detail is a pointer so that null can mean "no detail", which picks the journal's
    // overload without the colon; a pointer to an empty string still gives the colon.
    void Note(const char16_t* Name, const FWideString* Detail = nullptr)
    {
        if (Journal)
            Detail ? Journal->Note(Name, *Detail) : Journal->Note(Name);
    }
    int32 ResultOf(const char16_t* Name) const
    {
        const int32* Found = Results.Find(FWideString(Name));
        return Found ? *Found : 0;
    }
    // When nothing is held, the completion runs inside the caller's own call, before the operation
    // returns. Managers driven by this double therefore meet re-entrant completions by default and
    // deferred ones with bHoldCompletions set.
    void Complete(TCallable<void()> Step)
    {
        if (bHoldCompletions)
            Held.Add(std::move(Step));
        else
            Step();
    }
    // The channel is dereferenced without a test, so a caller must first find the content's slot
    // with SlotOf; Publish and Subscribe both do. For video neither branch applies and nothing is
    // attached.
    template <typename Content> void AttachTransport(LibRtc::FParticipantConnection& Record)
    {
        if constexpr (std::is_same_v<Content, LibRtc::AudioContentType>)
        {
            if (MakeAudioTransport.IsBound())
                Record.AudioChannel->RtcpChannel.Store(MakeAudioTransport());
        }
        else if constexpr (std::is_same_v<Content, LibRtc::DataContentType>)
        {
            if (MakeDataTransport.IsBound())
                Record.DataChannel->RtcpChannel.Store(MakeDataTransport());
        }
    }
    // Sets the flag of one content type and leaves the other two alone. The last branch takes
    // whatever is neither audio nor data, which here means video. Being static, it can be used by
    // the step in Unsubscribe, which does not capture the service.
    template <typename Content> static void MarkSubscribed(LibRtc::FParticipant& Participant, bool bSubscribed)
    {
        if constexpr (std::is_same_v<Content, LibRtc::AudioContentType>)
            Participant.bAudioSubscribed = bSubscribed;
        else if constexpr (std::is_same_v<Content, LibRtc::DataContentType>)
            Participant.bDataSubscribed = bSubscribed;
        else
            Participant.bVideoSubscribed = bSubscribed;
    }
    // Serves both directions. The conference and its own participant must be set when the step
    // runs, as both are dereferenced; a missing connection record is handled.
    template <typename Content>
    void Publish(const char16_t* Name, FConferenceRef Conference, LibRtc::FOwnChannelCompletion Completion,
                 bool bPublish)
    {
        Note(Name);
        Complete(
            [this, Conference, Done = std::move(Completion), Result = ResultOf(Name), bPublish]
            {
                const TSharedPointer<LibRtc::FParticipantConnection> Record = Conference->OwnParticipant->Connection;
                // Checked when the step runs, so a record or channel that went away while the
                // completion was held is noticed. This outcome overrides the script: with Results
                // giving 0 for PublishAudio and no audio slot, the completion still gets 5005.
                if (!Record || !LibRtc::ChannelManagerImpl::SlotOf<Content>(*Record))
                {
                    Done(Conference, Record, bPublish ? 5005 : 5006);
                    return;
                }
                // The transport goes in before the completion runs, so the manager finds it in the
                // channel while handling the success. A scripted failure leaves the channel
                // untouched.
                if (bPublish && Result == 0)
                    AttachTransport<Content>(*Record);
                Done(Conference, Record, Result);
            });
    }
    template <typename Content>
    void Subscribe(const char16_t* Name, FConferenceRef Conference, const FWideString& ParticipantId,
                   LibRtc::FParticipantChannelCompletion Completion)
    {
        Note(Name, &ParticipantId);
        Complete(
            [this, Conference, Id = ParticipantId, Done = std::move(Completion), Result = ResultOf(Name)]
            {
                const TSharedPointer<LibRtc::FParticipant>* Found = Conference->Participants.Find(Id);
                // An id no longer in the conference gives 5007 whatever the script says, with null
                // for both participant and record.
                if (!Found)
                {
                    Done(Conference, nullptr, nullptr, 5007);
                    return;
                }
                // Copies of the shared pointers, not references into the map: the completion may
                // change Participants, and the objects it was given have to outlive that.
                const TSharedPointer<LibRtc::FParticipant> Participant = *Found;
                const TSharedPointer<LibRtc::FParticipantConnection> Record = Participant->Connection;
                // A missing record or slot is not an error here, unlike in Publish: the scripted
                // result is passed on, with nothing attached and the participant not marked as
                // subscribed.
                if (Result == 0 && Record && LibRtc::ChannelManagerImpl::SlotOf<Content>(*Record))
                {
                    AttachTransport<Content>(*Record);
                    MarkSubscribed<Content>(*Participant, true);
                }
                Done(Conference, Participant, Record, Result);
            });
    }
    template <typename Content>
    void Unsubscribe(const char16_t* Name, FConferenceRef Conference, FParticipantRef Participant,
                     LibRtc::FParticipantChannelCompletion Completion)
    {
        // Copied out at once, since the step does not keep the participant. A null participant
        // gives an empty id, and the journal entry then ends in the colon.
        const FWideString Id = Participant ? Participant->Id : FWideString();
        Note(Name, &Id);
        Complete(
            [Conference, Id, Done = std::move(Completion), Result = ResultOf(Name)]
            {
                // The lookup by id finds whoever is in the conference now. If the participant was
                // replaced under the same id while the step was held, the new object is the one
                // marked and reported.
                const TSharedPointer<LibRtc::FParticipant>* Found = Conference->Participants.Find(Id);
                const TSharedPointer<LibRtc::FParticipant> Current = Found ? *Found : nullptr;
                const TSharedPointer<LibRtc::FParticipantConnection> Record = Current ? Current->Connection : nullptr;
                // Covers a participant who has left, one without a connection record and one
                // without this content's channel. All give 5008, and the subscription flag stays
                // as it was.
                if (!Record || !LibRtc::ChannelManagerImpl::SlotOf<Content>(*Record))
                {
                    Done(Conference, Current, Record, 5008);
                    return;
                }
                if (Result == 0)
                    MarkSubscribed<Content>(*Current, false);
                Done(Conference, Current, Record, Result);
            });
    }
};

// The sends are answered from the fields below and do not reach the real service; the hooks are
// noted and then carried out by it. Sends are counted, not noted, so they do not appear in the
// journal's order.
class FJournalChannelService : public LibRtc::FChannelService
{
public:
    using FConferenceRef = const TSharedPointer<LibRtc::FConference>&;

    int32 SendDataChunk(TSharedPointer<LibRtc::FConferenceDataChannel>&& Channel, LibRtc::FDataChunkView Chunk,
                        const LibRtc::FDataSendOptions&, uint64& OutTaken) override
    {
        // Moving into a local takes over the caller's reference and releases it on return. An
        // rvalue reference parameter alone would leave the caller's pointer as it was.
        const TSharedPointer<LibRtc::FConferenceDataChannel> Taken = std::move(Channel);
        ++DataSends;
        OutTaken = 0;
        // A failed send takes nothing, even with SendTaken set. On success a chunk of 100 bytes
        // reports 100 by default, or 40 if SendTaken is 40, which plays a partial send.
        if (SendResult == 0)
            OutTaken = SendTaken.GetValueOr(static_cast<uint64>(Chunk.Size));
        return SendResult;
    }
    bool SendVideoFrame(TSharedPointer<LibRtc::FVideoChannel>&& Channel,
                        const TSharedPointer<LibRtc::FVideoFrame>&) override
    {
        const TSharedPointer<LibRtc::FVideoChannel> Taken = std::move(Channel);
        ++VideoSends;
        return bVideoAnswer;
    }

// Defines an override that notes its name and then calls the real hook. Params and Args come in
// their own parentheses, so their commas do not split the macro's arguments. The qualified call
// bypasses virtual dispatch; a plain one would recurse. The body returns nothing, so it fits void
// hooks.
#define TAV_NOTED(Name, Params, Args)                                                                                  \
    void Name Params override                                                                                          \
    {                                                                                                                  \
        Note(u"" #Name);                                                                                               \
        FChannelService::Name Args;                                                                                    \
    }
    // Expands to an override that calls Note(u"MuteVideo") and then FChannelService::MuteVideo(C,
    // Ch, std::move(Done)). The note comes first, so the hook stands in the journal ahead of
    // anything its real work causes to be noted.
    TAV_NOTED(MuteVideo,
              (FConferenceRef C, const TSharedPointer<LibRtc::FVideoChannel>& Ch, LibRtc::FResultCompletion Done),
              (C, Ch, std::move(Done)))
    TAV_NOTED(MuteAudio,
              (FConferenceRef C, const TSharedPointer<LibRtc::FAudioChannel>& Ch, TOptionalValue<int32> Reason,
               LibRtc::FResultCompletion Done),
              (C, Ch, Reason, std::move(Done)))
    TAV_NOTED(UnmuteVideo,
              (FConferenceRef C, const TSharedPointer<LibRtc::FVideoChannel>& Ch, LibRtc::FResultCompletion Done),
              (C, Ch, std::move(Done)))
    TAV_NOTED(UnmuteAudio,
              (FConferenceRef C, const TSharedPointer<LibRtc::FAudioChannel>& Ch, LibRtc::FResultCompletion Done),
              (C, Ch, std::move(Done)))
    TAV_NOTED(RemoteMuteVideo, (FConferenceRef C, const TSharedPointer<LibRtc::FVideoChannel>& Ch, int32 V), (C, Ch, V))
    TAV_NOTED(RemoteMuteAudio, (FConferenceRef C, const TSharedPointer<LibRtc::FAudioChannel>& Ch), (C, Ch))
    TAV_NOTED(RemoteUnmuteVideo, (FConferenceRef C, const TSharedPointer<LibRtc::FVideoChannel>& Ch, int32 V),
              (C, Ch, V))
    TAV_NOTED(RemoteUnmuteAudio, (FConferenceRef C, const TSharedPointer<LibRtc::FAudioChannel>& Ch, int32 V),
              (C, Ch, V))
    TAV_NOTED(UpdateAEC, (FConferenceRef C, bool bOn), (C, bOn))
    TAV_NOTED(UpdateNS, (FConferenceRef C, bool bOn), (C, bOn))
    TAV_NOTED(UpdateAGC, (FConferenceRef C, bool bOn), (C, bOn))
    TAV_NOTED(UpdatePreferredQuality,
              (FConferenceRef C, const TSharedPointer<LibRtc::FParticipant>& P,
               const TSharedPointer<LibRtc::FIncomingVideoChannel>& Ch, int32 W, int32 H, int32 F,
               LibRtc::FResultCompletion Done),
              (C, P, Ch, W, H, F, std::move(Done)))
    TAV_NOTED(UpdateUserPosition, (FConferenceRef C, const float (&Where)[3]), (C, Where))
    TAV_NOTED(StartAudioPushIfNeeded, (FConferenceRef C, bool bFlag), (C, bFlag))
    TAV_NOTED(StopAudioPushIfNeeded, (FConferenceRef C, bool bFlag), (C, bFlag))
    TAV_NOTED(StartAudioPopIfNeeded, (FConferenceRef C, bool bFlag), (C, bFlag))
    TAV_NOTED(StopAudioPopIfNeeded, (FConferenceRef C, bool bFlag), (C, bFlag))
#undef TAV_NOTED

    TSharedPointer<FCallJournal> Journal;
    // Returned by every data send until changed; a value other than 0 makes the send fail with
    // nothing taken.
    int32 SendResult = 0;
    TOptionalValue<uint64> SendTaken;
    bool bVideoAnswer = true;
    // Counts attempts, so failed sends are included, as are video frames answered with false in
    // VideoSends.
    int32 DataSends = 0;
    int32 VideoSends = 0;

private:
    void Note(const char16_t* Name)
    {
        if (Journal)
            Journal->Note(Name);
    }
};

// The client-event sink noting the operations whose order against the channel hooks the core's tests check.
class FJournalClientEventSink final : public LibRtc::FClientEventSink
{
public:
    // The code is the detail, in decimal: code 5005 is noted as "ConferenceError:5005". The text
    // is passed on to the real sink but not noted.
    void ConferenceError(const TSharedPointer<LibRtc::FConference>& Conference, int32 Code,
                         const FWideString& Text) override
    {
        if (Journal)
            Journal->Note(u"ConferenceError", FWideString::Sprintf(u"%d", Code));
        FClientEventSink::ConferenceError(Conference, Code, Text);
    }
    bool OnConferenceForceReconnectRequested(const TSharedPointer<LibRtc::FConference>& Conference) override
    {
        if (Journal)
            Journal->Note(u"OnConferenceForceReconnectRequested");
        return FClientEventSink::OnConferenceForceReconnectRequested(Conference);
    }
    // The entry carries no ids, so it shows when the call came, not whom it concerned.
    void ParticipantsDisconnected(const TSharedPointer<LibRtc::FConference>& Conference,
                                  const TArray<FWideString>& Ids) override
    {
        if (Journal)
            Journal->Note(u"ParticipantsDisconnected");
        FClientEventSink::ParticipantsDisconnected(Conference, Ids);
    }

    TSharedPointer<FCallJournal> Journal;
};

// Every operation is counted and returns Answer. The two queries run their completion before they
// return, and a nonzero Answer leaves it unrun, so a test can tell a forwarded failure from a
// forwarded state.
class FScriptedConferenceService final : public LibRtc::FConferenceService
{
public:
    int32 GetConferenceState(const TSharedPointer<LibRtc::FConference>& Conference,
                             LibRtc::FConferenceStateCompletion Completion) override
    {
        ++Calls;
        if (Answer == 0 && Completion.IsBound())
        {
            // Apart from the status, the record keeps its defaults. The status comes from the
            // conference passed in, which lets a test check that the manager forwarded the right
            // one.
            LibRtc::FConferenceStateRecord State;
            State.Status = static_cast<int32>(Conference->Status);
            Completion(Conference->Context, State);
        }
        return Answer;
    }
    int32 GetParticipantState(const TSharedPointer<LibRtc::FConference>& Conference, const FWideString& ParticipantId,
                              LibRtc::FParticipantStateCompletion Completion) override
    {
        ++Calls;
        // Recorded before Answer is looked at, so the forwarded id can be checked for a failing
        // call too.
        LastParticipantId = ParticipantId;
        if (Answer == 0 && Completion.IsBound())
        {
            LibRtc::FParticipantStateRecord State;
            State.Id = ParticipantId;
            Completion(Conference->Context, State);
        }
        return Answer;
    }
    int32 ChangeParticipantBlockState(const TSharedPointer<LibRtc::FConference>&, FWideString ParticipantId,
                                      bool bBlocked) override
    {
        ++Calls;
        LastParticipantId = std::move(ParticipantId);
        bLastBlocked = bBlocked;
        return Answer;
    }

    int32 Answer = 0;
    int32 Calls = 0;
    FWideString LastParticipantId;
    bool bLastBlocked = false;
};
} // namespace TavTest
