/// \file The connection-event sink's operations and the transfer listener list.
#include "LibRtc/Core/ConnectionEventSink.h"

#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/Logging.h"

namespace LibRtc
{
// Turns the events of a conference's connection into changes on the participants, client callbacks
// and requests to the channel service. Most handlers drop an event that changes nothing, store the
// new state and then report it; leaving and channel failure report first and remove afterwards.
// Publication states 0 and 1 count as published, and a close writes 2. Transfers also go to a
// listener list that may be changed during a broadcast: entries are emptied at once and erased
// when the outermost broadcast ends. Adding a listener returns the handle needed to remove it.
uint64 FTransferListeners::Add(FListener Listener)
{
    const uint64 Handle = NextHandle++;
    // Appended at the end, above the index a running broadcast has reached. Since the broadcast
    // walks downwards, it does not meet the new entry.
    Listeners.Add(FEntry{Handle, std::move(Listener)});
    return Handle;
}

// Succeeds at most once per handle. Empties the entry and leaves the erasing to Prune, which waits
// for a running broadcast to finish.
bool FTransferListeners::Remove(uint64 Handle)
{
    for (FEntry& Entry : Listeners)
    {
        // The IsBound test matters during a broadcast: a removed entry is still in the array with
        // its handle, and without the test a second removal would return true.
        if (Entry.Handle == Handle && Entry.Listener.IsBound())
        {
            // Erasing here would shift the entries under the index of a broadcast that is still
            // running.
            Entry.Listener = FListener();
            bPruneAfter = true;
            Prune();
            // Prune may have erased the entry and moved others, so the loop must not go on from
            // here.
            return true;
        }
    }
    return false;
}

// Called from within a listener, this also silences the listeners the broadcast has not reached
// yet, as it skips empty entries.
void FTransferListeners::Clear()
{
    for (FEntry& Entry : Listeners)
        Entry.Listener = FListener();
    bPruneAfter = true;
    Prune();
}

// Calls the listeners from newest to oldest and drops each one that returns false. With A, B and C
// added in that order, the calls go C, B, A; if B returns false, A is still called, and A and C
// remain after pruning.
void FTransferListeners::Broadcast(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                   const FWideString& Room)
{
    // Counts nested broadcasts, since a listener may start another one. Each path out of the
    // function has to pass the decrement; otherwise Depth stays above 0 and Prune never erases
    // again.
    ++Depth;
    // Listeners added meanwhile wait for the next broadcast.
    for (int32 Index = Listeners.Num() - 1; Index >= 0; --Index)
    {
        if (!Listeners[Index].Listener.IsBound())
        {
            bPruneAfter = true;
            continue;
        }
        // A copy: the listener may add or remove listeners.
        const FListener Listener = Listeners[Index].Listener;
        // The entry is looked up again by index after the call, because a listener that adds
        // another may have moved the array's storage.
        if (!Listener(Conference, Url, Room) && Index < Listeners.Num())
        {
            Listeners[Index].Listener = FListener();
            bPruneAfter = true;
        }
    }
    --Depth;
    Prune();
}

// Does nothing while a broadcast runs, but leaves bPruneAfter set, so the outermost broadcast does
// the work once Depth is back at 0.
void FTransferListeners::Prune()
{
    if (Depth > 0 || !bPruneAfter)
        return;
    bPruneAfter = false;
    // Backwards, so that RemoveAt shifts only entries that have already been checked.
    for (int32 Index = Listeners.Num() - 1; Index >= 0; --Index)
    {
        if (!Listeners[Index].Listener.IsBound())
            Listeners.RemoveAt(Index);
    }
}

namespace
{
// Handlers write 0 on opening and 2 on closing; 1 is accepted as published too. A participant at 1
// therefore ignores an open event and accepts a close event.
bool IsPublished(int32 State)
{
    return State == 0 || State == 1;
}

bool IsEmptyRecord(const FParticipantConnection& Record)
{
    return !Record.VideoChannel && !Record.DataChannel && !Record.AudioChannel;
}

// Raises the failure for the channel in the slot and empties it; the owner loses a record left empty.
template <typename ChannelType, typename RaiseType>
void FailChannel(const TSharedPointer<FParticipantConnection>& Record,
                 TSharedPointer<ChannelType> FParticipantConnection::*Slot, FParticipant& Owner, RaiseType&& Raise)
{
    // A failure can arrive without a connection record; then there is no channel to report.
    if (!Record)
        return;
    // The copy keeps the channel alive while it is reported, even if the callback empties the
    // slot. An empty slot skips the report, so a second failure of the same channel raises
    // nothing.
    if (const TSharedPointer<ChannelType> Channel = (*Record).*Slot)
    {
        Raise(Channel);
        ((*Record).*Slot).Reset();
    }
    // The owner may hold a different record by now, and that one must stay. A record with video
    // and audio survives the video failure and is dropped when the audio fails as well. Record may
    // refer to Owner.Connection itself, so nothing may use it after this reset.
    if (Owner.Connection.Get() == Record.Get() && IsEmptyRecord(*Record))
        Owner.Connection.Reset();
}
} // namespace

// The handlers use all three services without a null check, so each must be set.
FConnectionEventSink::FConnectionEventSink(TSharedPointer<IClientEventSink> InClientEvents,
                                           TSharedPointer<FConferencePool> InPool,
                                           TSharedPointer<IChannelService> InChannelService)
    : ClientEvents(std::move(InClientEvents)), Pool(std::move(InPool)), ChannelService(std::move(InChannelService))
{
}

// Closes the gate before the client hears of the error, and removes the conference last, so the
// client can still find it by context during the callback.
void FConnectionEventSink::FailConference(FConferenceRef Conference, int32 Code, const FWideString& Message)
{
    // The caller's reference may be the pool's own: keep the conference until the end.
    const TSharedPointer<FConference> Held = Conference;
    Held->Gate->Close();
    ClientEvents->ConferenceError(Held, Code, Message);
    // The result is ignored on purpose of order: if the callback has already removed the
    // conference, this returns false and there is nothing left to do.
    Pool->DeleteConference(Held);
}

// The client is told first, then the listeners, which may act on the move at once.
void FConnectionEventSink::OnConferenceTransfer(FConferenceRef Conference, const FWideString& Url,
                                                const FWideString& Room)
{
    ClientEvents->OnConferenceMigrationStarted(Conference, Url, Room);
    TransferListeners.Broadcast(Conference, Url, Room);
}

// Has three outcomes: dropped with a warning while an earlier request is pending, marked as
// pending when the client accepts, or the end of the conference with ServerTermination when the
// client does not. The two integers of the event are not used.
void FConnectionEventSink::OnForceReconnectRequested(FConferenceRef Conference, int32, int32)
{
    if (Conference->bForceReconnectRequested)
    {
        FLogger::LogWarning(ELogCategory::Core, u"The previous force_reconnect process is not completed, cancel event");
        return;
    }
    if (ClientEvents->OnConferenceForceReconnectRequested(Conference))
    {
        // Set only after the client has agreed, so the flag is still false inside the callback.
        Conference->bForceReconnectRequested = true;
        return;
    }
    FailConference(Conference, static_cast<int32>(EResultCode::ServerTermination), FWideString());
}

void FConnectionEventSink::OnConnectionState(FConferenceRef Conference, bool bFirst, bool bSecond)
{
    ClientEvents->OnConnectionState(Conference, bFirst, bSecond);
}

// Stores a new participant, reports the join and then considers pushing audio, as there may now be
// someone to hear it.
void FConnectionEventSink::OnParticipantConnected(FConferenceRef Conference, FParticipantRef Participant)
{
    if (!Participant)
        return;
    // A known id keeps its stored entry and is not held to the limit, but the join is still
    // reported below.
    if (!Conference->Participants.Contains(Participant->Id))
    {
        // Tested before adding, so this handler cannot take the table past the limit. The return
        // also skips the client callback: the client is not told of a participant that was not
        // stored.
        if (Conference->Participants.Num() >= MaxConferenceParticipants)
        {
            FLogger::LogWarning(ELogCategory::Core, u"{0}. Participant {1} dropped: the conference holds {2} already",
                                u"LibRtc::FConnectionEventSink::OnParticipantConnected",
                                AbbreviateForLog(Participant->Id), MaxConferenceParticipants);
            return;
        }
        Conference->Participants.Add(Participant);
    }
    TArray<TSharedPointer<FParticipant>> Joined;
    Joined.Add(Participant);
    ClientEvents->ParticipantsConnected(Conference, Joined);
    // Read after the callback, so a change the client made to the own connection is taken into
    // account. Without an own audio channel there is nothing to push.
    const TSharedPointer<FParticipantConnection>& Own = Conference->OwnParticipant->Connection;
    if (Own && Own->AudioChannel)
        ChannelService->StartAudioPushIfNeeded(Conference, false);
}

// The order matters: the client callback and the request to stop popping run while the participant
// is still in the table, the request to stop pushing after the removal.
void FConnectionEventSink::OnParticipantDisconnected(FConferenceRef Conference, const FWideString& ParticipantId)
{
    TArray<FWideString> Left;
    Left.Add(ParticipantId);
    ClientEvents->ParticipantsDisconnected(Conference, Left);
    ChannelService->StopAudioPopIfNeeded(Conference, false);
    // Has to come before the push request below, so that a decision based on the remaining
    // participants no longer counts this one.
    Conference->Participants.Remove(ParticipantId);
    const TSharedPointer<FParticipantConnection>& Own = Conference->OwnParticipant->Connection;
    if (Own && Own->AudioChannel)
        ChannelService->StopAudioPushIfNeeded(Conference, false);
}

void FConnectionEventSink::OnOwnVideoRemotelyMuted(FConferenceRef Conference, int32 Value)
{
    // A copy and not a reference: it keeps the connection record alive if the service call
    // replaces the participant's connection.
    const TSharedPointer<FParticipantConnection> Own = Conference->OwnParticipant->Connection;
    if (Own && Own->VideoChannel)
        ChannelService->RemoteMuteVideo(Conference, Own->VideoChannel, Value);
    // Outside the condition, so the client hears of the mute even when no own video channel
    // exists.
    ClientEvents->OwnVideoMuteStateRemotelyChanged(Conference, true);
}

void FConnectionEventSink::OnOwnAudioRemotelyMuted(FConferenceRef Conference, int32)
{
    const TSharedPointer<FParticipantConnection> Own = Conference->OwnParticipant->Connection;
    if (Own && Own->AudioChannel)
    {
        // Pushing is asked to stop before the channel is muted; the unmute handler runs the two
        // steps in the opposite order.
        ChannelService->StopAudioPushIfNeeded(Conference, false);
        ChannelService->RemoteMuteAudio(Conference, Own->AudioChannel);
    }
    ClientEvents->OwnAudioMuteStateRemotelyChanged(Conference, true);
}

void FConnectionEventSink::OnOwnVideoRemotelyUnmuted(FConferenceRef Conference, int32 Value)
{
    const TSharedPointer<FParticipantConnection> Own = Conference->OwnParticipant->Connection;
    if (Own && Own->VideoChannel)
        ChannelService->RemoteUnmuteVideo(Conference, Own->VideoChannel, Value);
    ClientEvents->OwnVideoMuteStateRemotelyChanged(Conference, false);
}

void FConnectionEventSink::OnOwnAudioRemotelyUnmuted(FConferenceRef Conference, int32 Value)
{
    const TSharedPointer<FParticipantConnection> Own = Conference->OwnParticipant->Connection;
    if (Own && Own->AudioChannel)
    {
        // Unmute first: the push request that follows should find the channel already unmuted.
        ChannelService->RemoteUnmuteAudio(Conference, Own->AudioChannel, Value);
        ChannelService->StartAudioPushIfNeeded(Conference, false);
    }
    ClientEvents->OwnAudioMuteStateRemotelyChanged(Conference, false);
}

// Acts only on a change from unpublished to published. From 2, the state becomes 0 and the client
// receives 2 as the previous value; from 0 or 1, the event is ignored. The mute and screencast
// states follow because their changes are not reported while the video is unpublished.
void FConnectionEventSink::OnParticipantVideoOpened(FConferenceRef Conference, FParticipantRef Participant)
{
    const int32 Previous = Participant->VideoPublication;
    if (IsPublished(Previous))
        return;
    Participant->VideoPublication = 0;
    ClientEvents->ParticipantVideoOpened(Conference, Participant, Previous);
    // No reason is stored for video, so one is derived from the flag: 2 when muted, 1 when not.
    ClientEvents->ParticipantVideoMuteStateChanged(Conference, Participant, Participant->bVideoMuted,
                                                   Participant->bVideoMuted ? 2 : 1);
    ClientEvents->ParticipantVideoScreencastChanged(Conference, Participant, Participant->bScreencast);
}

// Data has no mute state, so the opening is the only thing to report.
void FConnectionEventSink::OnParticipantDataOpened(FConferenceRef Conference, FParticipantRef Participant)
{
    const int32 Previous = Participant->DataPublication;
    if (IsPublished(Previous))
        return;
    Participant->DataPublication = 0;
    ClientEvents->ParticipantDataOpened(Conference, Participant, Previous);
}

void FConnectionEventSink::OnParticipantAudioOpened(FConferenceRef Conference, FParticipantRef Participant)
{
    const int32 Previous = Participant->AudioPublication;
    if (IsPublished(Previous))
        return;
    Participant->AudioPublication = 0;
    ClientEvents->ParticipantAudioOpened(Conference, Participant, Previous);
    // For audio the stored State serves as the reason, so a mute that came before the opening is
    // reported with its original reason.
    ClientEvents->ParticipantAudioMuteStateChanged(Conference, Participant, Participant->bAudioMuted,
                                                   Participant->State);
}

// The mute and screencast flags are left alone, and the next opening reports them again.
void FConnectionEventSink::OnParticipantVideoClosed(FConferenceRef Conference, FParticipantRef Participant)
{
    const int32 Previous = Participant->VideoPublication;
    if (!IsPublished(Previous))
        return;
    Participant->VideoPublication = 2;
    ClientEvents->ParticipantVideoClosed(Conference, Participant, Previous);
}

void FConnectionEventSink::OnParticipantDataClosed(FConferenceRef Conference, FParticipantRef Participant)
{
    const int32 Previous = Participant->DataPublication;
    if (!IsPublished(Previous))
        return;
    Participant->DataPublication = 2;
    // Cleared before the callback, so the client sees the participant as no longer subscribed.
    Participant->bDataSubscribed = false;
    ClientEvents->ParticipantDataClosed(Conference, Participant, Previous);
}

void FConnectionEventSink::OnParticipantAudioClosed(FConferenceRef Conference, FParticipantRef Participant)
{
    const int32 Previous = Participant->AudioPublication;
    if (!IsPublished(Previous))
        return;
    Participant->AudioPublication = 2;
    ClientEvents->ParticipantAudioClosed(Conference, Participant, Previous);
}

// Does not compare with the old flag, so a repeated event is reported again.
void FConnectionEventSink::OnUserSpeakingStarted(FConferenceRef Conference)
{
    Conference->OwnParticipant->bSpeaking = true;
    ClientEvents->UserSpeaking(Conference, true);
}

void FConnectionEventSink::OnUserSpeakingStopped(FConferenceRef Conference)
{
    Conference->OwnParticipant->bSpeaking = false;
    ClientEvents->UserSpeaking(Conference, false);
}

// Stores the flag even for unpublished video and holds back only the callback; the opening handler
// reports it later.
void FConnectionEventSink::OnParticipantVideoMuted(FConferenceRef Conference, FParticipantRef Participant, int32 Reason)
{
    if (Participant->bVideoMuted)
        return;
    Participant->bVideoMuted = true;
    // The channel has its own mute flag, which must follow the participant's. It exists only while
    // there is a connection with a video channel.
    if (Participant->Connection && Participant->Connection->VideoChannel)
        Participant->Connection->VideoChannel->bMuted.exchange(1);
    if (IsPublished(Participant->VideoPublication))
        ClientEvents->ParticipantVideoMuteStateChanged(Conference, Participant, true, Reason);
}

void FConnectionEventSink::OnParticipantAudioMuted(FConferenceRef Conference, FParticipantRef Participant, int32 Reason)
{
    // Compares the reason and not the flag, so a muted participant whose State goes from 2 to 3 is
    // reported again, while a repeat of 2 is dropped.
    if (Participant->State == Reason)
        return;
    Participant->bAudioMuted = true;
    Participant->State = Reason;
    if (Participant->Connection && Participant->Connection->AudioChannel)
        Participant->Connection->AudioChannel->bMuted.exchange(1);
    // Asked after both flags are set, so that the decision to stop popping can take this mute into
    // account.
    ChannelService->StopAudioPopIfNeeded(Conference, false);
    if (IsPublished(Participant->AudioPublication))
        ClientEvents->ParticipantAudioMuteStateChanged(Conference, Participant, true, Reason);
}

void FConnectionEventSink::OnParticipantVideoUnmuted(FConferenceRef Conference, FParticipantRef Participant)
{
    if (!Participant->bVideoMuted)
        return;
    Participant->bVideoMuted = false;
    if (Participant->Connection && Participant->Connection->VideoChannel)
        Participant->Connection->VideoChannel->bMuted.exchange(0);
    if (IsPublished(Participant->VideoPublication))
        ClientEvents->ParticipantVideoMuteStateChanged(Conference, Participant, false, 1);
}

void FConnectionEventSink::OnParticipantAudioUnmuted(FConferenceRef Conference, FParticipantRef Participant)
{
    // State 1 stands for unmuted audio, so the event is dropped when nothing would change.
    if (Participant->State == 1)
        return;
    Participant->bAudioMuted = false;
    Participant->State = 1;
    if (Participant->Connection && Participant->Connection->AudioChannel)
        Participant->Connection->AudioChannel->bMuted.exchange(0);
    ChannelService->StartAudioPopIfNeeded(Conference, false);
    if (IsPublished(Participant->AudioPublication))
        ClientEvents->ParticipantAudioMuteStateChanged(Conference, Participant, false, 1);
}

// Remembers the flag while the video is unpublished, and the opening handler reports it then.
void FConnectionEventSink::OnParticipantScreencastChanged(FConferenceRef Conference, FParticipantRef Participant,
                                                          bool bScreencast)
{
    if (Participant->bScreencast == bScreencast)
        return;
    Participant->bScreencast = bScreencast;
    if (IsPublished(Participant->VideoPublication))
        ClientEvents->ParticipantVideoScreencastChanged(Conference, Participant, bScreencast);
}

void FConnectionEventSink::OnParticipantSpeakingStarted(FConferenceRef Conference, FParticipantRef Participant)
{
    Participant->bSpeaking = true;
    ClientEvents->ParticipantSpeaking(Conference, Participant, true);
}

void FConnectionEventSink::OnParticipantSpeakingStopped(FConferenceRef Conference, FParticipantRef Participant)
{
    Participant->bSpeaking = false;
    ClientEvents->ParticipantSpeaking(Conference, Participant, false);
}

// The lambda captures by reference, which holds because FailChannel calls it before returning and
// does not store it.
void FConnectionEventSink::OnOwnVideoFailed(FConferenceRef Conference, FConnectionRef Connection, int32 Reason)
{
    FailChannel(Connection, &FParticipantConnection::VideoChannel, *Conference->OwnParticipant,
                [&](const TSharedPointer<FVideoChannel>& Channel)
                { ClientEvents->OwnVideoFailed(Conference, Channel, Reason); });
}

void FConnectionEventSink::OnOwnDataFailed(FConferenceRef Conference, FConnectionRef Connection, int32 Reason)
{
    FailChannel(Connection, &FParticipantConnection::DataChannel, *Conference->OwnParticipant,
                [&](const TSharedPointer<FConferenceDataChannel>& Channel)
                { ClientEvents->OwnDataFailed(Conference, Channel, Reason); });
}

// Only the audio slot is emptied; video and data channels in the same record stay in use.
void FConnectionEventSink::OnOwnAudioFailed(FConferenceRef Conference, FConnectionRef Connection, int32 Reason)
{
    FailChannel(Connection, &FParticipantConnection::AudioChannel, *Conference->OwnParticipant,
                [&](const TSharedPointer<FAudioChannel>& Channel)
                { ClientEvents->OwnAudioFailed(Conference, Channel, Reason); });
}

// The participant takes the owner's place here, so it is their connection that goes when its last
// channel fails. Their publication state stays as it is, since the failure concerns the channel
// and not what they publish.
void FConnectionEventSink::OnParticipantVideoFailed(FConferenceRef Conference, FParticipantRef Participant,
                                                    FConnectionRef Connection, int32 Reason)
{
    FailChannel(Connection, &FParticipantConnection::VideoChannel, *Participant,
                [&](const TSharedPointer<FVideoChannel>& Channel)
                { ClientEvents->ParticipantVideoFailed(Conference, Participant, Channel, Reason); });
}

void FConnectionEventSink::OnParticipantDataFailed(FConferenceRef Conference, FParticipantRef Participant,
                                                   FConnectionRef Connection, int32 Reason)
{
    FailChannel(Connection, &FParticipantConnection::DataChannel, *Participant,
                [&](const TSharedPointer<FConferenceDataChannel>& Channel)
                { ClientEvents->ParticipantDataFailed(Conference, Participant, Channel, Reason); });
}

// A repeated event finds the audio slot empty and raises no second callback.
void FConnectionEventSink::OnParticipantAudioFailed(FConferenceRef Conference, FParticipantRef Participant,
                                                    FConnectionRef Connection, int32 Reason)
{
    FailChannel(Connection, &FParticipantConnection::AudioChannel, *Participant,
                [&](const TSharedPointer<FAudioChannel>& Channel)
                { ClientEvents->ParticipantAudioFailed(Conference, Participant, Channel, Reason); });
}
} // namespace LibRtc
