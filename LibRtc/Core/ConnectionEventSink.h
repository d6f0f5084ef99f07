/// \file The connection-event sink: what the media server tells about a conference, applied to its participants and
/// channels and raised to the caller; the one way a conference ends with an error; the force-reconnect protocol.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/TransportTypes.h"

namespace LibRtc
{
// Declares the handlers through which events of a conference arrive, with the list of listeners to
// be told when a conference is transferred. Each handler takes the conference first; those about
// another participant add the participant or its id, and the channel-failure ones add the
// connection as well. The sink shares ownership of the client event sink, the pool and the channel
// service, but holds the transfer listeners by value. Code that wants to follow a transfer
// registers through GetTransferListeners and keeps the handle from Add, which is what Remove
// takes.
class FConferencePool;
class FParticipantConnection;

// Listeners of a conference's transfer: (conference, URL, room) → still bound. Called newest first; those that
// answer false are removed once the outermost broadcast ends.
class FTransferListeners
{
public:
    using FListener = TCallable<bool(const TSharedPointer<FConference>&, const FWideString&, const FWideString&)>;

    // The handle returned is the one way to name a listener later, since callables are not
    // compared; a caller that drops it can be removed only by Clear or by answering false.
    uint64 Add(FListener Listener);
    bool Remove(uint64 Handle);
    void Clear();
    void Broadcast(const TSharedPointer<FConference>& Conference, const FWideString& Url, const FWideString& Room);
    // Counts the stored entries, so a listener that has answered false is still included until the
    // outermost broadcast ends and it is removed.
    int32 Num() const { return Listeners.Num(); }

private:
    // Pairs a callable with its handle, so that removal does not depend on the position in the
    // array, which shifts as entries go.
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        uint64 Handle = 0;
        FListener Listener;
    };
    void Prune();

    TArray<FEntry> Listeners;
    // Starts at 1 while an entry's default handle is 0, so a default-made entry does not share the
    // first number.
    uint64 NextHandle = 1;
    int32 Depth = 0;
    bool bPruneAfter = false;
};

class FConnectionEventSink
{
public:
    using FConferenceRef = const TSharedPointer<FConference>&;
    using FParticipantRef = const TSharedPointer<FParticipant>&;
    using FConnectionRef = const TSharedPointer<FParticipantConnection>&;

    // The pointers are taken by value: a caller can move its own in, or pass a copy and keep
    // sharing the object.
    FConnectionEventSink(TSharedPointer<IClientEventSink> InClientEvents, TSharedPointer<FConferencePool> InPool,
                         TSharedPointer<IChannelService> InChannelService);
    virtual ~FConnectionEventSink() = default;

    // Gate closed (waits for the other threads inside), ConferenceError, conference out of the pool.
    virtual void FailConference(FConferenceRef Conference, int32 Code, const FWideString& Message);
    // Takes the same three values as a transfer listener: the conference, the URL and the room.
    virtual void OnConferenceTransfer(FConferenceRef Conference, const FWideString& Url, const FWideString& Room);
    virtual void OnForceReconnectRequested(FConferenceRef Conference, int32 First, int32 Second);
    virtual void OnConnectionState(FConferenceRef Conference, bool bFirst, bool bSecond);
    virtual void OnParticipantConnected(FConferenceRef Conference, FParticipantRef Participant);
    // Takes the id and not the participant object, unlike the connected event, so an
    // implementation has to find the participant itself.
    virtual void OnParticipantDisconnected(FConferenceRef Conference, const FWideString& ParticipantId);
    virtual void OnOwnVideoRemotelyMuted(FConferenceRef Conference, int32 Value);
    virtual void OnOwnAudioRemotelyMuted(FConferenceRef Conference, int32 Value);
    virtual void OnOwnVideoRemotelyUnmuted(FConferenceRef Conference, int32 Value);
    virtual void OnOwnAudioRemotelyUnmuted(FConferenceRef Conference, int32 Value);
    virtual void OnParticipantVideoOpened(FConferenceRef Conference, FParticipantRef Participant);
    virtual void OnParticipantDataOpened(FConferenceRef Conference, FParticipantRef Participant);
    virtual void OnParticipantAudioOpened(FConferenceRef Conference, FParticipantRef Participant);
    virtual void OnParticipantVideoClosed(FConferenceRef Conference, FParticipantRef Participant);
    virtual void OnParticipantDataClosed(FConferenceRef Conference, FParticipantRef Participant);
    virtual void OnParticipantAudioClosed(FConferenceRef Conference, FParticipantRef Participant);
    virtual void OnUserSpeakingStarted(FConferenceRef Conference);
    virtual void OnUserSpeakingStopped(FConferenceRef Conference);
    virtual void OnParticipantVideoMuted(FConferenceRef Conference, FParticipantRef Participant, int32 Reason);
    virtual void OnParticipantAudioMuted(FConferenceRef Conference, FParticipantRef Participant, int32 Reason);
    virtual void OnParticipantVideoUnmuted(FConferenceRef Conference, FParticipantRef Participant);
    virtual void OnParticipantAudioUnmuted(FConferenceRef Conference, FParticipantRef Participant);
    // One handler serves both directions; the flag carries the new state, where muting and
    // speaking have a handler for each direction.
    virtual void OnParticipantScreencastChanged(FConferenceRef Conference, FParticipantRef Participant,
                                                bool bScreencast);
    virtual void OnParticipantSpeakingStarted(FConferenceRef Conference, FParticipantRef Participant);
    virtual void OnParticipantSpeakingStopped(FConferenceRef Conference, FParticipantRef Participant);
    // The own-channel failures carry no participant, just the connection concerned; the
    // participant versions below pass both.
    virtual void OnOwnVideoFailed(FConferenceRef Conference, FConnectionRef Connection, int32 Reason);
    virtual void OnOwnDataFailed(FConferenceRef Conference, FConnectionRef Connection, int32 Reason);
    virtual void OnOwnAudioFailed(FConferenceRef Conference, FConnectionRef Connection, int32 Reason);
    virtual void OnParticipantVideoFailed(FConferenceRef Conference, FParticipantRef Participant,
                                          FConnectionRef Connection, int32 Reason);
    virtual void OnParticipantDataFailed(FConferenceRef Conference, FParticipantRef Participant,
                                         FConnectionRef Connection, int32 Reason);
    virtual void OnParticipantAudioFailed(FConferenceRef Conference, FParticipantRef Participant,
                                          FConnectionRef Connection, int32 Reason);
    // Returns a reference to a member, so it must not be kept longer than the sink lives.
    FTransferListeners& GetTransferListeners() { return TransferListeners; }

private:
    TSharedPointer<IClientEventSink> ClientEvents;
    TSharedPointer<FConferencePool> Pool;
    TSharedPointer<IChannelService> ChannelService;
    FTransferListeners TransferListeners;
};
} // namespace LibRtc
