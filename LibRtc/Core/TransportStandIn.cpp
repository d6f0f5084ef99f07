/// \file The stand-ins' answers and records.
#include "LibRtc/Core/TransportStandIn.h"

#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"

// ===== Conference services: connection service, migration manager =====

namespace LibRtc
{
void FStandInJournal::Note(const char16_t* Name)
{
    Calls.Add(FWideString(Name));
}

void FStandInJournal::Note(const char16_t* Name, const FWideString& Detail)
{
    FWideString Text(Name);
    Text += u":";
    Text += Detail;
    Calls.Add(std::move(Text));
}

namespace
{
void NoteIn(const TSharedPointer<FStandInJournal>& Journal, const char16_t* Name)
{
    if (Journal)
        Journal->Note(Name);
}

void NoteIn(const TSharedPointer<FStandInJournal>& Journal, const char16_t* Name, const FWideString& Detail)
{
    if (Journal)
        Journal->Note(Name, Detail);
}

} // namespace

// The connection service.

int32 FConnectionServiceStandIn::ResultOf(const char16_t* Name) const
{
    const int32* Found = Results.Find(FWideString(Name));
    return Found ? *Found : 0;
}

void FConnectionServiceStandIn::Complete(TCallable<void()> Step)
{
    if (bHoldCompletions)
        Held.Add(std::move(Step));
    else
        Step();
}

void FConnectionServiceStandIn::RunHeld()
{
    while (!Held.IsEmpty())
    {
        TCallable<void()> Step = std::move(Held[0]);
        Held.RemoveAt(0);
        Step();
    }
}

void FConnectionServiceStandIn::JoinConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion)
{
    NoteIn(Journal, u"JoinConference");
    if (ForwardJoin.IsBound())
    {
        // The room name is the join's ticket.
        if (Conference->Ticket.IsEmpty())
            Conference->Ticket = Conference->Options.RoomName;
        ForwardJoin(Conference, std::move(Completion));
        return;
    }
    Complete([Conference, Done = std::move(Completion), Result = ResultOf(u"JoinConference")]
             { Done(Conference, Result, FWideString()); });
}

void FConnectionServiceStandIn::LeaveConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion)
{
    NoteIn(Journal, u"LeaveConference");
    if (ForwardLeave.IsBound())
    {
        ForwardLeave(Conference, std::move(Completion));
        return;
    }
    Complete([Conference, Done = std::move(Completion), Result = ResultOf(u"LeaveConference")]
             { Done(Conference, Result, FWideString()); });
}

template <typename Content> void FConnectionServiceStandIn::AttachTransport(FParticipantConnection& Record)
{
    if constexpr (std::is_same_v<Content, AudioContentType>)
    {
        if (MakeAudioTransport.IsBound())
            Record.AudioChannel->RtcpChannel = MakeAudioTransport();
    }
    else if constexpr (std::is_same_v<Content, DataContentType>)
    {
        if (MakeDataTransport.IsBound())
            Record.DataChannel->RtcpChannel = MakeDataTransport();
    }
}

template <typename Content>
void FConnectionServiceStandIn::Publish(const char16_t* Name, const TSharedPointer<FConference>& Conference,
                                 FOwnChannelCompletion Completion, bool bPublish)
{
    NoteIn(Journal, Name);
    Complete(
        [this, Conference, Done = std::move(Completion), Result = ResultOf(Name), bPublish]
        {
            const TSharedPointer<FParticipantConnection> Record = Conference->OwnParticipant->Connection;
            const bool bHasChannel = Record && ChannelManagerImpl::SlotOf<Content>(*Record);
            if (!bHasChannel)
            {
                Done(Conference, Record, bPublish ? 5005 : 5006);
                return;
            }
            if (bPublish && Result == 0)
                AttachTransport<Content>(*Record);
            Done(Conference, Record, Result);
        });
}

template <typename Content>
void FConnectionServiceStandIn::Subscribe(const char16_t* Name, const TSharedPointer<FConference>& Conference,
                                   const FWideString& ParticipantId, FParticipantChannelCompletion Completion)
{
    NoteIn(Journal, Name, ParticipantId);
    Complete(
        [this, Conference, Id = ParticipantId, Done = std::move(Completion), Result = ResultOf(Name)]
        {
            const TSharedPointer<FParticipant>* Found = Conference->Participants.Find(Id);
            if (!Found)
            {
                Done(Conference, nullptr, nullptr, 5007);
                return;
            }
            const TSharedPointer<FParticipant> Participant = *Found;
            const TSharedPointer<FParticipantConnection> Record = Participant->Connection;
            if (Result == 0 && Record && ChannelManagerImpl::SlotOf<Content>(*Record))
            {
                AttachTransport<Content>(*Record);
                if constexpr (std::is_same_v<Content, AudioContentType>)
                {
                    Participant->bAudioSubscribed = true;
                }
                else if constexpr (std::is_same_v<Content, DataContentType>)
                    Participant->bDataSubscribed = true;
                else
                    Participant->bVideoSubscribed = true;
            }
            Done(Conference, Participant, Record, Result);
        });
}

template <typename Content>
void FConnectionServiceStandIn::Unsubscribe(const char16_t* Name, const TSharedPointer<FConference>& Conference,
                                     const TSharedPointer<FParticipant>& Participant,
                                     FParticipantChannelCompletion Completion)
{
    NoteIn(Journal, Name, Participant ? Participant->Id : FWideString());
    Complete(
        [Conference, Id = Participant ? Participant->Id : FWideString(), Done = std::move(Completion),
         Result = ResultOf(Name)]
        {
            const TSharedPointer<FParticipant>* Found = Conference->Participants.Find(Id);
            const TSharedPointer<FParticipant> Current = Found ? *Found : nullptr;
            const TSharedPointer<FParticipantConnection> Record = Current ? Current->Connection : nullptr;
            if (!Record || !ChannelManagerImpl::SlotOf<Content>(*Record))
            {
                Done(Conference, Current, Record, 5008);
                return;
            }
            if (Result == 0)
            {
                if constexpr (std::is_same_v<Content, AudioContentType>)
                    Current->bAudioSubscribed = false;
                else if constexpr (std::is_same_v<Content, DataContentType>)
                    Current->bDataSubscribed = false;
                else
                    Current->bVideoSubscribed = false;
            }
            Done(Conference, Current, Record, Result);
        });
}

void FConnectionServiceStandIn::PublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                      bool)
{
    Publish<VideoContentType>(u"PublishVideo", Conference, std::move(Completion), true);
}

void FConnectionServiceStandIn::PublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                     bool)
{
    Publish<DataContentType>(u"PublishData", Conference, std::move(Completion), true);
}

void FConnectionServiceStandIn::PublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                      bool)
{
    Publish<AudioContentType>(u"PublishAudio", Conference, std::move(Completion), true);
}

void FConnectionServiceStandIn::UnpublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                        bool)
{
    Publish<VideoContentType>(u"UnpublishVideo", Conference, std::move(Completion), false);
}

void FConnectionServiceStandIn::UnpublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                       bool)
{
    Publish<DataContentType>(u"UnpublishData", Conference, std::move(Completion), false);
}

void FConnectionServiceStandIn::UnpublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                        bool)
{
    Publish<AudioContentType>(u"UnpublishAudio", Conference, std::move(Completion), false);
}

void FConnectionServiceStandIn::SubscribeVideo(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                        FParticipantChannelCompletion Completion, bool)
{
    Subscribe<VideoContentType>(u"SubscribeVideo", Conference, ParticipantId, std::move(Completion));
}

void FConnectionServiceStandIn::SubscribeData(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                       FParticipantChannelCompletion Completion, bool)
{
    Subscribe<DataContentType>(u"SubscribeData", Conference, ParticipantId, std::move(Completion));
}

void FConnectionServiceStandIn::SubscribeAudio(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                        FParticipantChannelCompletion Completion, bool)
{
    Subscribe<AudioContentType>(u"SubscribeAudio", Conference, ParticipantId, std::move(Completion));
}

void FConnectionServiceStandIn::UnsubscribeVideo(const TSharedPointer<FConference>& Conference,
                                          const TSharedPointer<FParticipant>& Participant,
                                          FParticipantChannelCompletion Completion, bool)
{
    Unsubscribe<VideoContentType>(u"UnsubscribeVideo", Conference, Participant, std::move(Completion));
}

void FConnectionServiceStandIn::UnsubscribeData(const TSharedPointer<FConference>& Conference,
                                         const TSharedPointer<FParticipant>& Participant,
                                         FParticipantChannelCompletion Completion, bool)
{
    Unsubscribe<DataContentType>(u"UnsubscribeData", Conference, Participant, std::move(Completion));
}

void FConnectionServiceStandIn::UnsubscribeAudio(const TSharedPointer<FConference>& Conference,
                                          const TSharedPointer<FParticipant>& Participant,
                                          FParticipantChannelCompletion Completion, bool)
{
    Unsubscribe<AudioContentType>(u"UnsubscribeAudio", Conference, Participant, std::move(Completion));
}

void FConnectionServiceStandIn::RecoverConferenceState(const TSharedPointer<FConference>&,
                                                const TSharedPointer<FRtcpConnection>&)
{
    NoteIn(Journal, u"RecoverConferenceState");
}

TSharedPointer<FVideoFrame> FVideoFrameFactory::CreateVideoFrame(int32 FrameKind, VideoBuffer&& Buffer)
{
    ++FramesMade;
    LastFrameKind = FrameKind;
    VideoBuffer Taken = std::move(Buffer);
    return MakeShared<FVideoFrame>(ConvertVideoBuffer(Taken));
}

} // namespace LibRtc
