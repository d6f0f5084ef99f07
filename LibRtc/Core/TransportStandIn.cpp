/// \file The stand-ins' answers and records.
#include "LibRtc/Core/TransportStandIn.h"

#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"

// ===== Conference services: connection service, client-event sink, migration manager =====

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

int32 FConnectionService::ResultOf(const char16_t* Name) const
{
    const int32* Found = Results.Find(FWideString(Name));
    return Found ? *Found : 0;
}

void FConnectionService::Complete(TCallable<void()> Step)
{
    if (bHoldCompletions)
        Held.Add(std::move(Step));
    else
        Step();
}

void FConnectionService::RunHeld()
{
    while (!Held.IsEmpty())
    {
        TCallable<void()> Step = std::move(Held[0]);
        Held.RemoveAt(0);
        Step();
    }
}

void FConnectionService::JoinConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion)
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

void FConnectionService::LeaveConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion)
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

template <typename Content> void FConnectionService::AttachTransport(FParticipantConnection& Record)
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
void FConnectionService::Publish(const char16_t* Name, const TSharedPointer<FConference>& Conference,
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
void FConnectionService::Subscribe(const char16_t* Name, const TSharedPointer<FConference>& Conference,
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
void FConnectionService::Unsubscribe(const char16_t* Name, const TSharedPointer<FConference>& Conference,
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

void FConnectionService::PublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                      bool)
{
    Publish<VideoContentType>(u"PublishVideo", Conference, std::move(Completion), true);
}

void FConnectionService::PublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                     bool)
{
    Publish<DataContentType>(u"PublishData", Conference, std::move(Completion), true);
}

void FConnectionService::PublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                      bool)
{
    Publish<AudioContentType>(u"PublishAudio", Conference, std::move(Completion), true);
}

void FConnectionService::UnpublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                        bool)
{
    Publish<VideoContentType>(u"UnpublishVideo", Conference, std::move(Completion), false);
}

void FConnectionService::UnpublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                       bool)
{
    Publish<DataContentType>(u"UnpublishData", Conference, std::move(Completion), false);
}

void FConnectionService::UnpublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                                        bool)
{
    Publish<AudioContentType>(u"UnpublishAudio", Conference, std::move(Completion), false);
}

void FConnectionService::SubscribeVideo(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                        FParticipantChannelCompletion Completion, bool)
{
    Subscribe<VideoContentType>(u"SubscribeVideo", Conference, ParticipantId, std::move(Completion));
}

void FConnectionService::SubscribeData(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                       FParticipantChannelCompletion Completion, bool)
{
    Subscribe<DataContentType>(u"SubscribeData", Conference, ParticipantId, std::move(Completion));
}

void FConnectionService::SubscribeAudio(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                        FParticipantChannelCompletion Completion, bool)
{
    Subscribe<AudioContentType>(u"SubscribeAudio", Conference, ParticipantId, std::move(Completion));
}

void FConnectionService::UnsubscribeVideo(const TSharedPointer<FConference>& Conference,
                                          const TSharedPointer<FParticipant>& Participant,
                                          FParticipantChannelCompletion Completion, bool)
{
    Unsubscribe<VideoContentType>(u"UnsubscribeVideo", Conference, Participant, std::move(Completion));
}

void FConnectionService::UnsubscribeData(const TSharedPointer<FConference>& Conference,
                                         const TSharedPointer<FParticipant>& Participant,
                                         FParticipantChannelCompletion Completion, bool)
{
    Unsubscribe<DataContentType>(u"UnsubscribeData", Conference, Participant, std::move(Completion));
}

void FConnectionService::UnsubscribeAudio(const TSharedPointer<FConference>& Conference,
                                          const TSharedPointer<FParticipant>& Participant,
                                          FParticipantChannelCompletion Completion, bool)
{
    Unsubscribe<AudioContentType>(u"UnsubscribeAudio", Conference, Participant, std::move(Completion));
}

// The client-event sink.

namespace
{
// Copies the stored entry, then calls it: the callback may end the conference.
template <typename Entry, typename... ArgTypes>
void RaiseStored(const TSharedPointer<FStandInJournal>& Journal, const char16_t* Name,
                 const TSharedPointer<FConference>& Conference, Entry FConferenceCallbacks::*Member, ArgTypes&&... Args)
{
    NoteIn(Journal, Name);
    const Entry Copy = Conference->Callbacks.*Member;
    Copy.Invoke(Conference->Context, std::forward<ArgTypes>(Args)...);
}
} // namespace

#define LIBRTC_RAISE(Name, ...) RaiseStored(Journal, u"" #Name, Conference, &FConferenceCallbacks::Name, ##__VA_ARGS__)

void FClientEventSink::ConferenceConnected(const TSharedPointer<FConference>& Conference,
                                           const FConferenceConnectedInfo& Details)
{
    FLogger::LogVerbose(ELogCategory::Core, u"The conference connection has been established");
    LIBRTC_RAISE(ConferenceConnected, Details);
}

void FClientEventSink::ConferenceDisconnected(const TSharedPointer<FConference>& Conference)
{
    FLogger::LogVerbose(ELogCategory::Core, u"The conference connection has been terminated");
    LIBRTC_RAISE(ConferenceDisconnected);
}

void FClientEventSink::ConferenceError(const TSharedPointer<FConference>& Conference, int32 Code,
                                       const FWideString& Text)
{
    FLogger::LogError(ELogCategory::Core, u"The conference error has been occurred: {0}", Code);
    NoteIn(Journal, u"ConferenceError", FWideString::Sprintf(u"%d", Code));
    const TConferenceCallbackEntry<void(FContextArg, int32, const FWideString&)> Copy =
        Conference->Callbacks.ConferenceError;
    Copy.Invoke(Conference->Context, Code, Text);
}

void FClientEventSink::OnConferenceMigrationStarted(const TSharedPointer<FConference>& Conference,
                                                    const FWideString& Url, const FWideString& Room)
{
    FLogger::LogVerbose(ELogCategory::Core, u"Conference started migration");
    LIBRTC_RAISE(OnConferenceMigrationStarted, Url, Room);
}

void FClientEventSink::OnConferenceMigrationFinished(const TSharedPointer<FConference>& Conference, int32 Code)
{
    FLogger::LogVerbose(ELogCategory::Core, u"Conference finished migration");
    NoteIn(Journal, u"OnConferenceMigrationFinished", FWideString::Sprintf(u"%d", Code));
    const TConferenceCallbackEntry<void(FContextArg, int32)> Copy = Conference->Callbacks.OnConferenceMigrationFinished;
    Copy.Invoke(Conference->Context, Code);
}

bool FClientEventSink::OnConferenceForceReconnectRequested(const TSharedPointer<FConference>& Conference)
{
    bool bAccept = false;
    LIBRTC_RAISE(OnConferenceForceReconnectRequested, bAccept);
    FLogger::LogInfo(ELogCategory::Core, u"The conference force reconnect requested: {0}", bAccept);
    return bAccept;
}

void FClientEventSink::OnConnectionState(const TSharedPointer<FConference>& Conference, bool bFirst, bool bSecond)
{
    LIBRTC_RAISE(OnConnectionState, FConnectionStateInfo{bFirst, bSecond});
}

void FClientEventSink::ParticipantsConnected(const TSharedPointer<FConference>& Conference,
                                             const TArray<TSharedPointer<FParticipant>>& Participants)
{
    FLogger::LogInfo(ELogCategory::Core, u"The number of additional participants: {0}", Participants.Num());
    TArray<FParticipantDescription> Descriptions;
    for (const TSharedPointer<FParticipant>& Participant : Participants)
        Descriptions.Add(FParticipantDescription{Participant->Id, FWideString()});
    LIBRTC_RAISE(ParticipantsConnected, Descriptions);
}

void FClientEventSink::ParticipantsDisconnected(const TSharedPointer<FConference>& Conference,
                                                const TArray<FWideString>& Ids)
{
    FLogger::LogInfo(ELogCategory::Core, u"The number of participants left: {0}", Ids.Num());
    LIBRTC_RAISE(ParticipantsDisconnected, Ids);
}

void FClientEventSink::OwnAudioMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted)
{
    FLogger::LogInfo(ELogCategory::Core, u"Own audio mute state remotely changed to : {0}", bMuted);
    LIBRTC_RAISE(OwnAudioMuteStateRemotelyChanged, bMuted);
}

void FClientEventSink::OwnVideoMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted)
{
    FLogger::LogInfo(ELogCategory::Core, u"Own video mute state remotely changed to : {0}", bMuted);
    LIBRTC_RAISE(OwnVideoMuteStateRemotelyChanged, bMuted);
}

void FClientEventSink::UserSpeaking(const TSharedPointer<FConference>& Conference, bool bSpeaking)
{
    LIBRTC_RAISE(UserSpeaking, bSpeaking);
}

void FClientEventSink::ParticipantSpeaking(const TSharedPointer<FConference>& Conference,
                                           const TSharedPointer<FParticipant>& Participant, bool bSpeaking)
{
    LIBRTC_RAISE(ParticipantSpeaking, Participant->Id, bSpeaking);
}

void FClientEventSink::ParticipantAudioOpened(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantAudioOpened, Participant->Id);
}

void FClientEventSink::ParticipantAudioClosed(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantAudioClosed, Participant->Id);
}

void FClientEventSink::ParticipantDataOpened(const TSharedPointer<FConference>& Conference,
                                             const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantDataOpened, Participant->Id);
}

void FClientEventSink::ParticipantDataClosed(const TSharedPointer<FConference>& Conference,
                                             const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantDataClosed, Participant->Id);
}

void FClientEventSink::ParticipantVideoOpened(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantVideoOpened, Participant->Id);
}

void FClientEventSink::ParticipantVideoClosed(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantVideoClosed, Participant->Id);
}

void FClientEventSink::ParticipantAudioMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                        const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                        int32 Reason)
{
    LIBRTC_RAISE(ParticipantAudioMuteStateChanged, Participant->Id, bMuted, Reason);
}

void FClientEventSink::ParticipantVideoMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                        const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                        int32 Reason)
{
    LIBRTC_RAISE(ParticipantVideoMuteStateChanged, Participant->Id, bMuted, Reason);
}

void FClientEventSink::ParticipantVideoScreencastChanged(const TSharedPointer<FConference>& Conference,
                                                         const TSharedPointer<FParticipant>& Participant,
                                                         bool bScreencast)
{
    LIBRTC_RAISE(ParticipantVideoScreencastChanged, Participant->Id, bScreencast);
}

void FClientEventSink::OwnAudioFailed(const TSharedPointer<FConference>& Conference,
                                      const TSharedPointer<FAudioChannel>&, int32 Reason)
{
    FLogger::LogError(ELogCategory::Core, u"Own audio channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(OwnAudioFailed, Reason);
}

void FClientEventSink::OwnDataFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FDataChannel>&,
                                     int32 Reason)
{
    FLogger::LogError(ELogCategory::Core, u"Own data channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(OwnDataFailed, Reason);
}

void FClientEventSink::OwnVideoFailed(const TSharedPointer<FConference>& Conference,
                                      const TSharedPointer<FVideoChannel>&, int32 Reason)
{
    FLogger::LogError(ELogCategory::Core, u"Own video channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(OwnVideoFailed, Reason);
}

void FClientEventSink::ParticipantAudioFailed(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant,
                                              const TSharedPointer<FAudioChannel>&, int32 Reason)
{
    FLogger::LogError(ELogCategory::Core, u"The participant audio channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(ParticipantAudioFailed, Participant->Id, Reason);
}

void FClientEventSink::ParticipantDataFailed(const TSharedPointer<FConference>& Conference,
                                             const TSharedPointer<FParticipant>& Participant,
                                             const TSharedPointer<FDataChannel>&, int32 Reason)
{
    FLogger::LogError(ELogCategory::Core, u"The participant data channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(ParticipantDataFailed, Participant->Id, Reason);
}

void FClientEventSink::ParticipantVideoFailed(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant,
                                              const TSharedPointer<FVideoChannel>&, int32 Reason)
{
    FLogger::LogError(ELogCategory::Core, u"The participant video channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(ParticipantVideoFailed, Participant->Id, Reason);
}

void FClientEventSink::PushAudioStarted(const TSharedPointer<FConference>& Conference)
{
    FLogger::LogInfo(ELogCategory::Core, u"Starting to push audio...");
    LIBRTC_RAISE(PushAudioStarted);
}

void FClientEventSink::PushAudioStopped(const TSharedPointer<FConference>& Conference)
{
    FLogger::LogInfo(ELogCategory::Core, u"Stopping to push audio...");
    LIBRTC_RAISE(PushAudioStopped);
}

void FClientEventSink::PopAudioStarted(const TSharedPointer<FConference>& Conference)
{
    FLogger::LogInfo(ELogCategory::Core, u"Starting to pop audio...");
    LIBRTC_RAISE(PopAudioStarted);
}

void FClientEventSink::PopAudioStopped(const TSharedPointer<FConference>& Conference)
{
    FLogger::LogInfo(ELogCategory::Core, u"Stopping to pop audio...");
    LIBRTC_RAISE(PopAudioStopped);
}

#undef LIBRTC_RAISE

void FMigrationManager::MigrateConference(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                          const FWideString& Room)
{
    Calls.Add(FCall{Conference, Url, Room});
}

TSharedPointer<FVideoFrame> FVideoFrameFactory::CreateVideoFrame(int32 FrameKind, VideoBuffer&& Buffer)
{
    ++FramesMade;
    LastFrameKind = FrameKind;
    VideoBuffer Taken = std::move(Buffer);
    return MakeShared<FVideoFrame>(ConvertVideoBuffer(Taken));
}

} // namespace LibRtc
