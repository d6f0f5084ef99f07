/// \file The media-service client's handlers of received control messages: the join response, participants joining,
/// leaving, muting, speaking and sharing their screen, the server's own requests, and the participant stream events.
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportStandIn.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/StreamPool.h"

namespace LibRtc
{
namespace
{
// The reason value of the audio mute event for the wire's optional "reason_enum".
int32 AudioMuteEventReason(std::optional<int32> Wire)
{
    if (!Wire.has_value())
        return 1;
    switch (*Wire)
    {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 0;
    case 3:
        return 4;
    case 4:
        return 3;
    default:
        return 2;
    }
}

// The delivered reason value of the video mute event; the mapped value 1 goes out as 2.
int32 VideoMuteEventReason(int32 Wire)
{
    static constexpr int32 Mapped[] = {1, 4, 3, 2, 0, 2, 0};
    const int32 Value = Wire >= 0 && Wire < static_cast<int32>(std::size(Mapped)) ? Mapped[Wire] : 2;
    return Value == 1 ? 2 : Value;
}

bool IsKickReasonServerUnavailable(const FWideString& Reason)
{
    return Reason.EqualsIgnoreCase(u"server_unavailable") || Reason.EqualsIgnoreCase(u"room_unavailable");
}

FParticipantStreamEntry MakeParticipantStreamEntry(const TSharedPointer<FParticipant>& Participant,
                                                   const FUserSsrc& Ssrc, bool bIsLocalUser)
{
    FParticipantStreamEntry Entry;
    Entry.Participant = Participant;
    Entry.AudioSsrc = Ssrc.Audio;
    Entry.VideoSsrc = Ssrc.Video;
    Entry.RtxSsrc = Ssrc.Rtx;
    Entry.bIsLocalUser = bIsLocalUser;
    return Entry;
}
} // namespace

void FMediaServiceClient::InstallHandlers()
{
    // The dispatch pins the client before it calls a slot, so the slots may use it directly.
    Handlers.JoinRes = [this](FConferenceRef Conference, const TSharedPointer<FJoinResMessage>& Message)
    { OnJoinRes(Conference, *Message); };
    Handlers.UserJoined = [this](FConferenceRef Conference, const TSharedPointer<FUserJoinedMessage>& Message)
    { OnUserJoined(Conference, *Message); };
    Handlers.UserLeft = [this](FConferenceRef Conference, const TSharedPointer<FUserLeftMessage>& Message)
    { OnUserLeft(Conference, *Message); };
    Handlers.MuteAudio = [this](FConferenceRef Conference, const TSharedPointer<FMuteAudioMessage>& Message)
    { OnMuteAudio(Conference, *Message); };
    Handlers.RemoteMuteAudio = [this](FConferenceRef Conference, const TSharedPointer<FRemoteMuteAudioMessage>& Message)
    {
        if (Message->IsMuted != 0)
            FireMediaServiceEvent(LocalAudioMutedRemotelyEvent, Conference);
        else
            FireMediaServiceEvent(LocalAudioUnmutedRemotelyEvent, Conference);
    };
    Handlers.KickUser = [this](FConferenceRef Conference, const TSharedPointer<FKickUserMessage>& Message)
    { OnKickUser(Conference, *Message); };
    Handlers.Transfer = [this](FConferenceRef Conference, const TSharedPointer<FTransferMessage>& Message)
    { OnTransfer(Conference, Message); };
    Handlers.AudioOnly = [this](FConferenceRef Conference, const TSharedPointer<FAudioOnlyMessage>& Message)
    { OnAudioOnly(Conference, *Message); };
    Handlers.Screencast = [this](FConferenceRef Conference, const TSharedPointer<FScreencastMessage>& Message)
    { OnScreencast(Conference, *Message); };
    Handlers.SpeakingStatus = [this](FConferenceRef Conference, const TSharedPointer<FSpeakingStatusMessage>& Message)
    { OnSpeaking(Conference, *Message); };
    Handlers.ControlSecondary =
        [this](FConferenceRef Conference, const TSharedPointer<FControlSecondaryMessage>& Message)
    {
        FireMediaServiceEvent(SecondaryControlEvent, Conference, Message->Enabled == 1,
                              Message->AudioSendingEnabled.value_or(1) == 1);
    };
    // The subscribe feature is never on, so a confirmation changes nothing.
    Handlers.SubscribeRes = [](FConferenceRef, const TSharedPointer<FSubscribeResMessage>&) {};
    Handlers.AudioStreamMapping =
        [this](FConferenceRef Conference, const TSharedPointer<FAudioStreamMappingMessage>& Message)
    { OnAudioStreamMapping(Conference, *Message); };
}

bool FMediaServiceClient::IsLocalToken(FConferenceRef Conference, const FWideString& Token) const
{
    return Token.EqualsIgnoreCase(Conference->OwnParticipant->Id);
}

// ---- The join response --------------------------------------------------------------------------------------------

TSharedPointer<FRtcpConnectionWrapper> FMediaServiceClient::CreateConnectionWrapper(FConferenceRef Conference,
                                                                                    const FJoinResMessage&)
{
    return MakeShared<FRtcpConnectionWrapper>(GetTicker(Conference));
}

void FMediaServiceClient::OnJoinRes(FConferenceRef Conference, const FJoinResMessage& Message)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessage<FJoinResMessage>");
    Conference->bReconnecting = false;
    if (Message.Status != 0)
    {
        AbortJoin(Conference, FMediaServiceError::FromJoinStatus(Message.Status));
        return;
    }

    // The server's list: new ones join, known ones get an entry, the others leave.
    TArray<FParticipantStreamEntry> Entries;
    FParticipantSet Remaining = Conference->Participants;
    for (const FWideString& UserText : Message.Users)
    {
        FUserJoinedMessage Record;
        if (!ReadControlMessageText(UserText, Record))
        {
            FLogger::LogError(ELogCategory::MediaService, u"Failed to deserialize message \"{0}\"", u"<Redacted>");
            continue;
        }
        TSharedPointer<FParticipant> Participant =
            OnParticipantJoined(Conference, Record.UserToken, Record.Metadata, Record.Status);
        if (!Participant)
        {
            if (const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Record.UserToken))
                Participant = *Known;
            else if (const TSharedPointer<FParticipant>* Pending =
                         Conference->PendingParticipants.Find(Record.UserToken))
                Participant = *Pending;
        }
        if (Participant)
        {
            Entries.Add(
                MakeParticipantStreamEntry(Participant, Record.Ssrc, IsLocalToken(Conference, Record.UserToken)));
            if (Conference->Options.bAudioEnabled)
                PostParticipantStreamEvent(Conference, Participant, false, true);
            if (Conference->Options.bVideoEnabled)
                PostParticipantStreamEvent(Conference, Participant, true, true);
        }
        Remaining.Remove(Record.UserToken);
    }
    for (const TSharedPointer<FParticipant>& Gone : Remaining)
        OnParticipantLeft(Conference, Gone->Id);

    TSharedPointer<FRtcpConnectionWrapper> Wrapper = CreateConnectionWrapper(Conference, Message);
    Wrapper->StreamPool = CreateRtcpStreamPool(*Conference, Message);
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    const TWeakPointer<FConference> WeakConference = Conference;
    const TWeakPointer<FRtcpConnectionWrapper> WeakWrapper = Wrapper;
    Wrapper->OnConnectionCreated = [WeakConference, WeakWrapper](const TSharedPointer<FRtcpConnection>& Connection)
    {
        TSharedPointer<FConference> Pinned = WeakConference.Pin();
        TSharedPointer<FRtcpConnectionWrapper> Current = WeakWrapper.Pin();
        if (Pinned && Current && Pinned->RtcpConnectionWrapper == Current && !Pinned->bFlushingDeferredEvents)
            Pinned->FlushDeferredRtcpEvents(Connection);
    };
    Wrapper->OnNegotiationCompleted =
        [WeakClient, WeakConference, WeakWrapper](bool bSuccess, const FWideString& Text, int32 Code)
    {
        TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
        TSharedPointer<FConference> Pinned = WeakConference.Pin();
        TSharedPointer<FRtcpConnectionWrapper> Current = WeakWrapper.Pin();
        if (Client && Pinned && Current && Pinned->RtcpConnectionWrapper == Current)
            Client->OnNegotiationCompleted(Pinned, bSuccess, Text, Code);
    };
    Wrapper->ParticipantStreams = std::move(Entries);
    const bool bReconnection = Conference->bInReconnectionCycle;
    if (bReconnection && Conference->LastAudioOnly.has_value())
        Wrapper->bLocalVideoMuted = *Conference->LastAudioOnly != 0;
    Wrapper->StartNegotiation();
    Conference->SetRtcpConnectionWrapper(Wrapper);

    // The server took the join's muted, audio-only status: what was asked for since goes out again.
    if (bReconnection)
    {
        if (Conference->LastMuteAudio.has_value())
            SendMessage(Conference, FMuteAudioMessage{*Conference->LastMuteAudio, Conference->OwnParticipant->Id,
                                                      Conference->LastMuteReasonEnum});
        if (Conference->LastAudioOnly.has_value())
            SendMessage(Conference, FAudioOnlyMessage{*Conference->LastAudioOnly, Conference->OwnParticipant->Id,
                                                      *Conference->LastAudioOnly != 0 ? 5u : 0u});
    }
}

void FMediaServiceClient::OnNegotiationCompleted(FConferenceRef Conference, bool bSuccess, const FWideString& Text,
                                                 int32 Code)
{
    if (!bSuccess)
    {
        FMediaServiceError Failure;
        Failure.Code = Code;
        Failure.Message = Text;
        HandleFailure(Conference, Failure);
        return;
    }
    StopConnectTimeout(Conference);
    FJoinCompletion Pending = std::move(Conference->PendingJoinCompletion);
    Conference->PendingJoinCompletion = {};
    if (Pending.IsBound())
    {
        Pending(Conference, 0, FWideString());
        return;
    }
    Conference->bInReconnectionCycle = false;
    if (IsMediaConnected(Conference))
        FireMediaServiceEvent(ReconnectedEvent, Conference, Conference->RtcpConnectionWrapper->Connection);
    FireMediaServiceEvent(ReconnectionFinishedEvent, Conference, 0);
    FLogger::LogInfo(ELogCategory::MediaService, u"Reconnect successful");
}

// ---- Participants -------------------------------------------------------------------------------------------------

void FMediaServiceClient::OnUserJoined(FConferenceRef Conference, const FUserJoinedMessage& Message)
{
    const TSharedPointer<FParticipant> Participant =
        OnParticipantJoined(Conference, Message.UserToken, Message.Metadata, Message.Status);
    if (!Participant)
        return;
    if (!Conference->RtcpConnectionWrapper)
    {
        FLogger::LogWarning(ELogCategory::MediaService, u"RtcpConnection is invalid on \"user joined\" message");
        return;
    }
    if (Conference->Options.bAudioEnabled)
        PostParticipantStreamEvent(Conference, Participant, false, true);
    if (Conference->Options.bVideoEnabled)
        PostParticipantStreamEvent(Conference, Participant, true, true);
    FRtcpConnectionWrapper& Wrapper = *Conference->RtcpConnectionWrapper;
    Wrapper.ParticipantStreams.Add(
        MakeParticipantStreamEntry(Participant, Message.Ssrc, IsLocalToken(Conference, Message.UserToken)));
    Wrapper.StartNegotiation();
}

void FMediaServiceClient::OnUserLeft(FConferenceRef Conference, const FUserLeftMessage& Message)
{
    const TSharedPointer<FParticipant> Known = Conference->Participants.Find(Message.UserToken) != nullptr
                                                   ? *Conference->Participants.Find(Message.UserToken)
                                                   : nullptr;
    OnParticipantLeft(Conference, Message.UserToken);
    if (!Conference->RtcpConnectionWrapper)
    {
        FLogger::LogWarning(ELogCategory::MediaService, u"RtcpConnection is invalid on \"user left\" message");
        return;
    }
    if (Known)
    {
        if (Conference->Options.bAudioEnabled)
            PostParticipantStreamEvent(Conference, Known, false, false);
        if (Conference->Options.bVideoEnabled)
            PostParticipantStreamEvent(Conference, Known, true, false);
    }
    FRtcpConnectionWrapper& Wrapper = *Conference->RtcpConnectionWrapper;
    for (int32 Index = 0; Index < Wrapper.ParticipantStreams.Num(); ++Index)
    {
        const TSharedPointer<FParticipant>& Entry = Wrapper.ParticipantStreams[Index].Participant;
        if (Entry && Entry->Id.EqualsIgnoreCase(Message.UserToken))
        {
            Wrapper.ParticipantStreams.RemoveAt(Index);
            Wrapper.StartNegotiation();
            return;
        }
    }
}

TSharedPointer<FParticipant> FMediaServiceClient::OnParticipantJoined(FConferenceRef Conference,
                                                                      const FWideString& Token,
                                                                      const FControlStringMap& Metadata,
                                                                      const FUserStatus& Status)
{
    TSharedPointer<FParticipant> Existing;
    if (const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Token))
        Existing = *Known;
    else if (const TSharedPointer<FParticipant>* Pending = Conference->PendingParticipants.Find(Token))
        Existing = *Pending;
    if (Existing)
    {
        // One record per id, also while the first one's joined event waits behind the join.
        if (Conference->PendingJoinCompletion.IsBound())
            FLogger::LogWarning(ELogCategory::MediaService,
                                u"The participant with id '{0}' has already been joined to the conference",
                                AbbreviateForLog(Token));
        UpdateParticipantStatus(Conference, Existing, Status);
        return nullptr;
    }
    if (Conference->Participants.Num() + Conference->PendingParticipants.Num() >= MaxConferenceParticipants)
    {
        if (!Conference->bParticipantCapLogged)
            FLogger::LogWarning(ELogCategory::MediaService,
                                u"The conference has {0} participants: further participants are ignored",
                                MaxConferenceParticipants);
        Conference->bParticipantCapLogged = true;
        return nullptr;
    }
    TSharedPointer<FParticipant> Participant = MakeShared<FParticipant>(Token);
    Participant->Metadata = Metadata;
    Conference->PendingParticipants.Add(Participant);
    const TWeakPointer<FParticipant> WeakParticipant = Participant;
    FMediaServiceEvent Event;
    Event.Name = u"OnParticipantJoined";
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    Event.Callable = [WeakClient, WeakParticipant, Joined = ParticipantJoinedEvent,
                      Opened = ParticipantDataChannelOpenedEvent, Status](const TSharedPointer<FConference>& Target)
    {
        TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
        TSharedPointer<FParticipant> Pinned = WeakParticipant.Pin();
        if (!Client || !Pinned)
            return;
        Target->PendingParticipants.Remove(Pinned->Id);
        FireMediaServiceEvent(Joined, Target, Pinned);
        Client->UpdateParticipantStatus(Target, Pinned, Status);
        if (Target->Options.bDataEnabled && Target->OwnParticipant->DataPublication != 2)
            FireMediaServiceEvent(Opened, Target, Pinned);
    };
    PostClientEvent(Conference, std::move(Event));
    return Participant;
}

void FMediaServiceClient::UpdateParticipantStatus(FConferenceRef Conference, FParticipantRef Participant,
                                                  const FUserStatus& Status)
{
    if (Conference->Options.bAudioEnabled)
        OnParticipantAudioMuteStateChanged(Conference, Participant, Status.IsMuted, Status.AudioMutedReason);
    if (Conference->Options.bVideoEnabled)
        OnParticipantScreencastChanged(Conference, Participant, Status.IsScreencast == 1);
}

void FMediaServiceClient::OnParticipantLeft(FConferenceRef Conference, const FWideString& Token)
{
    const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Token);
    if (Known == nullptr)
    {
        FLogger::LogWarning(ELogCategory::MediaService,
                            u"'Participant left' message has been received for a participant: '{0}'. But the "
                            u"participant does not exist",
                            AbbreviateForLog(Token));
        return;
    }
    FMediaServiceEvent Event;
    Event.Name = u"OnParticiapantLeft";
    Event.Callable = [WeakParticipant = TWeakPointer<FParticipant>(*Known), AudioClosed = ParticipantAudioClosedEvent,
                      VideoClosed = ParticipantVideoClosedEvent, DataClosed = ParticipantDataChannelClosedEvent,
                      Left = ParticipantLeftEvent](const TSharedPointer<FConference>& Target)
    {
        TSharedPointer<FParticipant> Pinned = WeakParticipant.Pin();
        if (!Pinned)
            return;
        if (Target->Options.bAudioEnabled)
            FireMediaServiceEvent(AudioClosed, Target, Pinned);
        if (Target->Options.bVideoEnabled && !Pinned->Id.EqualsIgnoreCase(Target->OwnParticipant->Id))
            FireMediaServiceEvent(VideoClosed, Target, Pinned);
        if (Target->Options.bDataEnabled)
            FireMediaServiceEvent(DataClosed, Target, Pinned);
        FireMediaServiceEvent(Left, Target, Pinned);
    };
    PostClientEvent(Conference, std::move(Event));
}

namespace
{
// One participant's mute event of either kind, posted: muted with the reason value, or unmuted.
FMediaServiceEvent MakeParticipantMuteEvent(const char16_t* Name, FParticipantRef Participant,
                                            const TCallable<void(FConferenceRef, FParticipantRef, int32)>& Muted,
                                            const TCallable<void(FConferenceRef, FParticipantRef)>& Unmuted,
                                            bool bMuted, int32 Value)
{
    FMediaServiceEvent Event;
    Event.Name = Name;
    Event.Callable = [WeakParticipant = TWeakPointer<FParticipant>(Participant), Muted, Unmuted, bMuted,
                      Value](const TSharedPointer<FConference>& Target)
    {
        TSharedPointer<FParticipant> Pinned = WeakParticipant.Pin();
        if (!Pinned)
            return;
        if (bMuted)
            FireMediaServiceEvent(Muted, Target, Pinned, Value);
        else
            FireMediaServiceEvent(Unmuted, Target, Pinned);
    };
    return Event;
}
} // namespace

void FMediaServiceClient::OnParticipantAudioMuteStateChanged(FConferenceRef Conference, FParticipantRef Participant,
                                                             uint32 IsMuted, std::optional<int32> Reason)
{
    PostClientEvent(Conference, MakeParticipantMuteEvent(u"OnParticipantAudioMuteStateChanged", Participant,
                                                         ParticipantAudioMutedEvent, ParticipantAudioUnmutedEvent,
                                                         IsMuted == 1, AudioMuteEventReason(Reason)));
}

void FMediaServiceClient::OnParticipantVideoMuteStateChanged(FConferenceRef Conference, FParticipantRef Participant,
                                                             uint32 IsAudioOnly, int32 Reason)
{
    PostClientEvent(Conference, MakeParticipantMuteEvent(u"OnParticipantVideoMuteStateChanged", Participant,
                                                         ParticipantVideoMutedEvent, ParticipantVideoUnmutedEvent,
                                                         IsAudioOnly == 1, VideoMuteEventReason(Reason)));
}

void FMediaServiceClient::OnParticipantScreencastChanged(FConferenceRef Conference, FParticipantRef Participant,
                                                         bool bScreencast)
{
    FMediaServiceEvent Event;
    Event.Name = u"OnParticipantScreencastChanged";
    Event.Callable = [WeakParticipant = TWeakPointer<FParticipant>(Participant),
                      Changed = ParticipantScreencastChangedEvent,
                      bScreencast](const TSharedPointer<FConference>& Target)
    {
        if (TSharedPointer<FParticipant> Pinned = WeakParticipant.Pin())
            FireMediaServiceEvent(Changed, Target, Pinned, bScreencast);
    };
    PostClientEvent(Conference, std::move(Event));
}

void FMediaServiceClient::PostParticipantStreamEvent(FConferenceRef Conference, FParticipantRef Participant,
                                                     bool bVideo, bool bJoined)
{
    FMediaServiceEvent Event;
    Event.Name = FWideString::Sprintf(bJoined ? u"OnParticipantJoined %s related to a %sStream"
                                              : u"OnParticipantLeft %s related to a %sStream",
                                      *AbbreviateForLog(Participant->Id), bVideo ? u"Video" : u"Audio");
    // The observers are held weakly: the event keeps neither them nor a removed participant alive.
    Event.Callable = [Id = Participant->Id, WeakObserver = bVideo ? VideoObserver : AudioObserver,
                      bJoined](const TSharedPointer<FConference>& Target)
    {
        const TSharedPointer<FParticipant>* Known = Target->Participants.Find(Id);
        if (Known == nullptr)
            return;
        const TSharedPointer<FParticipant> Pinned = *Known;
        TSharedPointer<IParticipantStreamObserver> Observer = WeakObserver.Pin();
        if (!Observer)
            return;
        if (bJoined)
            Observer->OnParticipantJoined(Target, Pinned);
        else
            Observer->OnParticipantLeft(Target, Pinned);
    };
    PostClientEvent(Conference, std::move(Event));
}

// ---- The other messages -------------------------------------------------------------------------------------------

void FMediaServiceClient::OnMuteAudio(FConferenceRef Conference, const FMuteAudioMessage& Message)
{
    if (IsLocalToken(Conference, Message.UserToken) && Conference->Options.bEcho == 0)
        return;
    const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Message.UserToken);
    if (Known == nullptr)
        return;
    std::optional<int32> Reason;
    if (Message.ReasonEnum.has_value())
        Reason = static_cast<int32>(*Message.ReasonEnum);
    OnParticipantAudioMuteStateChanged(Conference, *Known, static_cast<uint32>(Message.IsMuted), Reason);
}

void FMediaServiceClient::OnKickUser(FConferenceRef Conference, const FKickUserMessage& Message)
{
    if (Message.Reason.has_value() && IsKickReasonServerUnavailable(*Message.Reason))
        FireMediaServiceEvent(ServerUnavailableEvent, Conference);
    else
        FireMediaServiceEvent(ConferenceFailedEvent, Conference, static_cast<int32>(EResultCode::KickedFromConference),
                              FWideString());
}

void FMediaServiceClient::OnTransfer(FConferenceRef Conference, const TSharedPointer<FTransferMessage>& Message)
{
    GetTicker(Conference)
        ->AddTickEvent(
            [WeakConference = TWeakPointer<FConference>(Conference), Transfer = TransferEvent, Message]() -> int32
            {
                if (TSharedPointer<FConference> Pinned = WeakConference.Pin())
                    FireMediaServiceEvent(Transfer, Pinned, Message->Url, Message->Ticket);
                return 1;
            });
}

void FMediaServiceClient::OnAudioOnly(FConferenceRef Conference, const FAudioOnlyMessage& Message)
{
    if (!Conference->Options.bVideoEnabled || IsLocalToken(Conference, Message.UserToken))
        return;
    if (const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Message.UserToken))
        OnParticipantVideoMuteStateChanged(Conference, *Known, static_cast<uint32>(Message.IsAudioOnly),
                                           static_cast<int32>(Message.ReasonEnum));
}

void FMediaServiceClient::OnScreencast(FConferenceRef Conference, const FScreencastMessage& Message)
{
    if (!Conference->Options.bVideoEnabled)
        return;
    if (const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Message.UserToken))
        OnParticipantScreencastChanged(Conference, *Known, Message.IsScreencast == 1);
}

void FMediaServiceClient::OnSpeaking(FConferenceRef Conference, const FSpeakingStatusMessage& Message)
{
    if (IsLocalToken(Conference, Message.UserToken))
    {
        if (Message.IsSpeaking != 0)
            FireMediaServiceEvent(LocalSpeakingStartedEvent, Conference);
        else
            FireMediaServiceEvent(LocalSpeakingStoppedEvent, Conference);
        return;
    }
    const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Message.UserToken);
    if (Known == nullptr)
        return;
    const TSharedPointer<FParticipant> Participant = *Known;
    if (Message.IsSpeaking != 0)
        FireMediaServiceEvent(ParticipantSpeakingStartedEvent, Conference, Participant);
    else
        FireMediaServiceEvent(ParticipantSpeakingStoppedEvent, Conference, Participant);
}

void FMediaServiceClient::OnAudioStreamMapping(FConferenceRef Conference, const FAudioStreamMappingMessage& Message)
{
    // Only the reserved pool's translator keeps the mapping; without a wrapper it is dropped.
    const TSharedPointer<FRtcpConnectionWrapper>& Wrapper = Conference->RtcpConnectionWrapper;
    if (!Wrapper || !Wrapper->StreamPool || !Wrapper->StreamPool->AudioTranslator)
        return;
    Wrapper->StreamPool->AudioTranslator->UpdateMapping(MakeReservedStreamMapping(Message));
}
} // namespace LibRtc
