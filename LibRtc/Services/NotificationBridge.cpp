/*
 * Connects the events of the media-service client to the objects that react to them, and
 * disconnects them again. Setup wraps a small lambda for each event and gives it to the client
 * through Bind; a raised event then goes straight from the client to its target, without passing
 * through the bridge object. Participant and own-media changes go to the connection-event sink,
 * data and reconnection progress to the client-event sink, and a finished reconnection to the
 * connection service. Transfers also need a listener on the sink, which calls the migration
 * manager. The lambdas own shared references to their targets, so Teardown has to run before those
 * can be released.
 */
#include "LibRtc/Services/NotificationBridge.h"

#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/MigrationManager.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/Services/ClientEventSink.h"

namespace LibRtc
{
namespace
{
// Signature is deduced from the binder's parameter, so a lambda whose arguments don't fit its
// event fails to compile here. The target is the only thing the caller has to write out.
template <typename Signature, typename CallableType>
void Bind(FMediaServiceClient& Client, void (FMediaServiceClient::*Binder)(TCallable<Signature>&),
          CallableType&& Target)
{
    // The binder takes a non-const reference and exchanges its contents, so it needs a named
    // object; a temporary would not bind. Whatever was bound before comes back in this local and
    // is destroyed on return.
    TCallable<Signature> Callable(std::forward<CallableType>(Target));
    (Client.*Binder)(Callable);
}

using FConferenceArg = const TSharedPointer<FConference>&;
using FParticipantArg = const TSharedPointer<FParticipant>&;
} // namespace

// Only stores the five references. No event is connected until Setup runs, so construction order
// does not affect delivery.
FNotificationBridge::FNotificationBridge(TSharedPointer<IClientEventSink> InClientEvents,
                                         TSharedPointer<FMigrationManager> InMigration,
                                         TSharedPointer<FConnectionEventSink> InConnectionEvents,
                                         TSharedPointer<FMediaServiceClient> InMediaService,
                                         TSharedPointer<IConnectionService> InConnectionService)
    : ClientEvents(std::move(InClientEvents)), Migration(std::move(InMigration)),
      ConnectionEvents(std::move(InConnectionEvents)), MediaService(std::move(InMediaService)),
      ConnectionService(std::move(InConnectionService))
{
}

// Dereferences the media service and the connection events at once, so both must be set. The other
// pointers are only copied into lambdas here and are first used when an event arrives.
void FNotificationBridge::Setup()
{
    FRtcScope Scope("LibRtc::FNotificationBridge::Setup");
    // Captures the migration manager by value rather than this, so the listener stays usable
    // without the bridge. The sink then owns a reference to the manager until Teardown clears the
    // list.
    ConnectionEvents->GetTransferListeners().Add(
        [Target = Migration](FConferenceArg Conference, const FWideString& Url, const FWideString& Ticket)
        {
            Target->MigrateConference(Conference, Url, Ticket);
            return true;
        });

    // A plain reference for use inside Setup only. No lambda captures it: a callable stored in the
    // client that owned the client would keep it alive by itself.
    FMediaServiceClient& Client = *MediaService;
    // Local copies let each lambda capture a shared pointer by value. Naming the member in a
    // lambda would capture this instead and tie every event to the bridge's lifetime.
    const TSharedPointer<FConnectionEventSink> Sink = ConnectionEvents;
    const TSharedPointer<IClientEventSink> Events = ClientEvents;
    using C = FMediaServiceClient;
    Bind(Client, &C::BindConferenceFailedEvent,
         [Sink](FConferenceArg Conference, int32 Code, const FWideString& Message)
         { Sink->FailConference(Conference, Code, Message); });
    Bind(Client, &C::BindParticipantVideoMutedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who, int32 Reason)
         { Sink->OnParticipantVideoMuted(Conference, Who, Reason); });
    Bind(Client, &C::BindParticipantAudioMutedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who, int32 Reason)
         { Sink->OnParticipantAudioMuted(Conference, Who, Reason); });
    Bind(Client, &C::BindParticipantVideoUnmutedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantVideoUnmuted(Conference, Who); });
    Bind(Client, &C::BindParticipantAudioUnmutedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantAudioUnmuted(Conference, Who); });
    // The event carries only the conference while the sink also expects a reason, so 0 is passed.
    // The same holds for the three remote mute and unmute bindings that follow.
    Bind(Client, &C::BindUnraisedEvent6,
         [Sink](FConferenceArg Conference) { Sink->OnOwnVideoRemotelyMuted(Conference, 0); });
    Bind(Client, &C::BindLocalAudioMutedRemotelyEvent,
         [Sink](FConferenceArg Conference) { Sink->OnOwnAudioRemotelyMuted(Conference, 0); });
    Bind(Client, &C::BindUnraisedEvent8,
         [Sink](FConferenceArg Conference) { Sink->OnOwnVideoRemotelyUnmuted(Conference, 0); });
    Bind(Client, &C::BindLocalAudioUnmutedRemotelyEvent,
         [Sink](FConferenceArg Conference) { Sink->OnOwnAudioRemotelyUnmuted(Conference, 0); });
    Bind(Client, &C::BindParticipantScreencastChangedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who, bool bScreencast)
         { Sink->OnParticipantScreencastChanged(Conference, Who, bScreencast); });
    // The own-channel removals: the own record, no reason.
    Bind(Client, &C::BindUnraisedEvent11,
         [Sink](FConferenceArg Conference)
         { Sink->OnOwnDataFailed(Conference, Conference->OwnParticipant->Connection, 0); });
    // OwnParticipant is read when the event arrives, not when it is bound, so the sink gets the
    // connection record current at that moment. The conference must have its own participant by
    // then.
    Bind(Client, &C::BindUnraisedEvent12,
         [Sink](FConferenceArg Conference)
         { Sink->OnOwnVideoFailed(Conference, Conference->OwnParticipant->Connection, 0); });
    Bind(Client, &C::BindUnraisedEvent13,
         [Sink](FConferenceArg Conference)
         { Sink->OnOwnAudioFailed(Conference, Conference->OwnParticipant->Connection, 0); });
    // The event brings no details, so both numeric arguments of the reconnect request are 0.
    Bind(Client, &C::BindServerUnavailableEvent,
         [Sink](FConferenceArg Conference) { Sink->OnForceReconnectRequested(Conference, 0, 0); });
    // A participant's channel removal names no participant: nothing to remove.
    Bind(Client, &C::BindUnraisedEvent15, [](FConferenceArg) {});
    Bind(Client, &C::BindUnraisedEvent16, [](FConferenceArg) {});
    // Goes to the sink and not to the migration manager; MigrateConference is called only from the
    // listener added at the top of Setup.
    Bind(Client, &C::BindTransferEvent,
         [Sink](FConferenceArg Conference, const FWideString& Url, const FWideString& Ticket)
         { Sink->OnConferenceTransfer(Conference, Url, Ticket); });
    // Both flags are bool, so swapping them would still compile. The order must stay enabled
    // first, audio second, as in the event.
    Bind(Client, &C::BindSecondaryControlEvent,
         [Sink](FConferenceArg Conference, bool bEnabled, bool bAudio)
         { Sink->OnConnectionState(Conference, bEnabled, bAudio); });
    Bind(Client, &C::BindParticipantDataChannelOpenedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantDataOpened(Conference, Who); });
    Bind(Client, &C::BindParticipantVideoOpenedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantVideoOpened(Conference, Who); });
    Bind(Client, &C::BindParticipantAudioOpenedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantAudioOpened(Conference, Who); });
    Bind(Client, &C::BindParticipantDataChannelClosedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantDataClosed(Conference, Who); });
    Bind(Client, &C::BindParticipantVideoClosedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantVideoClosed(Conference, Who); });
    Bind(Client, &C::BindParticipantAudioClosedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantAudioClosed(Conference, Who); });
    Bind(Client, &C::BindParticipantJoinedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who) { Sink->OnParticipantConnected(Conference, Who); });
    // Unlike the joined event, this one passes on only the participant's id, so the sink gets no
    // record of the one who left. Who must not be null here.
    Bind(Client, &C::BindParticipantLeftEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who)
         { Sink->OnParticipantDisconnected(Conference, Who->Id); });
    // This binding and the next skip the connection-event sink and call the client-event sink
    // directly.
    Bind(Client, &C::BindReadyToSendDataEvent,
         [Events](FConferenceArg Conference) { Events->OnReadyToSendData(Conference); });
    Bind(Client, &C::BindDataReceivedEvent,
         [Events](FConferenceArg Conference, const FWideString& Sender, const TArray<uint8>& Data)
         { Events->OnDataReceived(Conference, Sender, Data); });
    // The client now holds the connection service. FConnectionService holds the client by shared
    // pointer in turn, so with that service the two keep each other alive until Teardown empties
    // this callable.
    Bind(Client, &C::BindReconnectedEvent,
         [Service = ConnectionService](FConferenceArg Conference, const TSharedPointer<FRtcpConnection>& Connection)
         { Service->RecoverConferenceState(Conference, Connection); });
    Bind(Client, &C::BindLocalSpeakingStartedEvent,
         [Sink](FConferenceArg Conference) { Sink->OnUserSpeakingStarted(Conference); });
    Bind(Client, &C::BindLocalSpeakingStoppedEvent,
         [Sink](FConferenceArg Conference) { Sink->OnUserSpeakingStopped(Conference); });
    Bind(Client, &C::BindParticipantSpeakingStartedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who)
         { Sink->OnParticipantSpeakingStarted(Conference, Who); });
    Bind(Client, &C::BindParticipantSpeakingStoppedEvent,
         [Sink](FConferenceArg Conference, FParticipantArg Who)
         { Sink->OnParticipantSpeakingStopped(Conference, Who); });
    // The code is handed on unchanged, here and for the finished event, so its meaning is settled
    // between the client and the client-event sink.
    Bind(Client, &C::BindReconnectionStartedEvent,
         [Events](FConferenceArg Conference, int32 Code) { Events->OnReconnectionStarted(Conference, Code); });
    Bind(Client, &C::BindReconnectionFinishedEvent,
         [Events](FConferenceArg Conference, int32 Code) { Events->OnReconnectionFinished(Conference, Code); });
    Bind(Client, &C::BindSignalingConnectionEstablishedEvent,
         [Events](FConferenceArg Conference, const FConferenceSignalingInfo& Info)
         { Events->OnSignalingConnectionEstablished(Conference, Info); });
}

// Undoes Setup on both sides: first the client's callables, then the sink's transfer listeners.
// The bridge keeps its own five pointers, so the targets live on at least as long as it does.
void FNotificationBridge::Teardown()
{
    FRtcScope Scope("LibRtc::FNotificationBridge::Teardown");
    // Exchanging an empty callable in drops the bound one, with the references it holds.
#define LIBRTC_UNBIND_EVENT(Name, Signature)                                                                           \
    {                                                                                                                  \
        TCallable<Signature> Empty;                                                                                    \
        MediaService->Bind##Name(Empty);                                                                               \
    }
    // Expands the block above once for each event in the list, joining Bind with the event's name.
    // An event added to that list is therefore unbound without a change here, but its binding in
    // Setup has to be written by hand. Each block has its own Empty, so a former callable is
    // destroyed before the next event is handled.
    LIBRTC_MEDIA_SERVICE_EVENTS(LIBRTC_UNBIND_EVENT)
#undef LIBRTC_UNBIND_EVENT
    ConnectionEvents->GetTransferListeners().Clear();
}
} // namespace LibRtc
