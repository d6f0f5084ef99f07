/// \file The media-service client: one control channel per conference to its media server, with the connection
/// lifecycle (connect, join, failure, reconnection, abort, leave), the keep-alive, the outgoing requests, the
/// dispatch of received texts to their handlers, the client's events and the gate that holds them behind a join.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/MediaService/ControlMessages.h"
#include "LibRtc/MediaService/MediaServiceError.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
// Forward declarations are enough for these types because this header uses them only behind
// pointers and references or in the signatures of functions it declares without a body. A source
// file that creates one, or calls into it, has to include the full definition itself.
class FTickService;
class FSessionTicker;
class FWebSocketFactory;
class FRtcpClient;
class FReservedPoolAudioChannel;
class FRtcpConnectionWrapper;
struct FMediaOptions;
struct FParticipantStreamEntry;
struct FRtcpDataChannelCallbacks;
struct FRtcpStreamPool;

using FConferenceRef = const TSharedPointer<FConference>&;
using FParticipantRef = const TSharedPointer<FParticipant>&;

// A named client event: the name is for log lines only.
struct FMediaServiceEvent
{
    FWideString Name;
    // The conference arrives as an argument when the event runs, so a callable that is held back
    // for a while has no need to capture a strong pointer to it.
    TCallable<void(const TSharedPointer<FConference>&)> Callable;
};

// Both arguments are shared pointers, so a handler that needs the message after it returns can
// keep a copy of the pointer instead of copying the record.
template <typename MessageType>
using TControlMessageHandler = TCallable<void(const TSharedPointer<FConference>&, const TSharedPointer<MessageType>&)>;

// One slot per received type; the client fills them, unset slots take the message and do nothing.
struct FControlMessageHandlers
{
    // Each slot is tied to its message type by the template argument. TestControlMessageType takes
    // a pointer to a member of exactly that handler type, so pairing a message with another
    // message's slot does not compile.
    TControlMessageHandler<FJoinResMessage> JoinRes;
    TControlMessageHandler<FUserJoinedMessage> UserJoined;
    TControlMessageHandler<FUserLeftMessage> UserLeft;
    TControlMessageHandler<FMuteAudioMessage> MuteAudio;
    TControlMessageHandler<FRemoteMuteAudioMessage> RemoteMuteAudio;
    TControlMessageHandler<FKickUserMessage> KickUser;
    TControlMessageHandler<FTransferMessage> Transfer;
    TControlMessageHandler<FAudioOnlyMessage> AudioOnly;
    TControlMessageHandler<FScreencastMessage> Screencast;
    TControlMessageHandler<FNetworkStatusMessage> NetworkStatus;
    TControlMessageHandler<FSpeakingStatusMessage> SpeakingStatus;
    TControlMessageHandler<FControlSecondaryMessage> ControlSecondary;
    TControlMessageHandler<FSubscribeResMessage> SubscribeRes;
    TControlMessageHandler<FAudioStreamMappingMessage> AudioStreamMapping;
};

// The audio or the video side of the conference client, told of participants per stream kind.
class IParticipantStreamObserver
{
public:
    virtual ~IParticipantStreamObserver() = default;
    // The stream kind is not passed. The client keeps one observer for audio and one for video, so
    // an object registered as both could not tell from a call which kind it concerns.
    virtual void OnParticipantJoined(FConferenceRef Conference, FParticipantRef Participant) = 0;
    virtual void OnParticipantLeft(FConferenceRef Conference, FParticipantRef Participant) = 0;
};

// The client's 36 events in binder order: (name, signature). The unnamed ones are bound but never raised here.
#define LIBRTC_MEDIA_SERVICE_EVENTS(X)                                                                                 \
    X(ConferenceFailedEvent, void(FConferenceRef, int32, const FWideString&))                                          \
    X(ParticipantVideoMutedEvent, void(FConferenceRef, FParticipantRef, int32))                                        \
    X(ParticipantAudioMutedEvent, void(FConferenceRef, FParticipantRef, int32))                                        \
    X(ParticipantVideoUnmutedEvent, void(FConferenceRef, FParticipantRef))                                             \
    X(ParticipantAudioUnmutedEvent, void(FConferenceRef, FParticipantRef))                                             \
    X(UnraisedEvent6, void(FConferenceRef))                                                                            \
    X(LocalAudioMutedRemotelyEvent, void(FConferenceRef))                                                              \
    X(UnraisedEvent8, void(FConferenceRef))                                                                            \
    X(LocalAudioUnmutedRemotelyEvent, void(FConferenceRef))                                                            \
    X(ParticipantScreencastChangedEvent, void(FConferenceRef, FParticipantRef, bool))                                  \
    X(UnraisedEvent11, void(FConferenceRef))                                                                           \
    X(UnraisedEvent12, void(FConferenceRef))                                                                           \
    X(UnraisedEvent13, void(FConferenceRef))                                                                           \
    X(ServerUnavailableEvent, void(FConferenceRef))                                                                    \
    X(UnraisedEvent15, void(FConferenceRef))                                                                           \
    X(UnraisedEvent16, void(FConferenceRef))                                                                           \
    X(TransferEvent, void(FConferenceRef, const FWideString&, const FWideString&))                                     \
    X(SecondaryControlEvent, void(FConferenceRef, bool, bool))                                                         \
    X(ParticipantDataChannelOpenedEvent, void(FConferenceRef, FParticipantRef))                                        \
    X(ParticipantVideoOpenedEvent, void(FConferenceRef, FParticipantRef))                                              \
    X(ParticipantAudioOpenedEvent, void(FConferenceRef, FParticipantRef))                                              \
    X(ParticipantDataChannelClosedEvent, void(FConferenceRef, FParticipantRef))                                        \
    X(ParticipantVideoClosedEvent, void(FConferenceRef, FParticipantRef))                                              \
    X(ParticipantAudioClosedEvent, void(FConferenceRef, FParticipantRef))                                              \
    X(ParticipantJoinedEvent, void(FConferenceRef, FParticipantRef))                                                   \
    X(ParticipantLeftEvent, void(FConferenceRef, FParticipantRef))                                                     \
    X(ReadyToSendDataEvent, void(FConferenceRef))                                                                      \
    X(DataReceivedEvent, void(FConferenceRef, const FWideString&, const TArray<uint8>&))                               \
    X(ReconnectedEvent, void(FConferenceRef, const TSharedPointer<FRtcpConnection>&))                                  \
    X(LocalSpeakingStartedEvent, void(FConferenceRef))                                                                 \
    X(LocalSpeakingStoppedEvent, void(FConferenceRef))                                                                 \
    X(ParticipantSpeakingStartedEvent, void(FConferenceRef, FParticipantRef))                                          \
    X(ParticipantSpeakingStoppedEvent, void(FConferenceRef, FParticipantRef))                                          \
    X(ReconnectionStartedEvent, void(FConferenceRef, int32))                                                           \
    X(ReconnectionFinishedEvent, void(FConferenceRef, int32))                                                          \
    X(SignalingConnectionEstablishedEvent, void(FConferenceRef, const FConferenceSignalingInfo&))

// One client serves every conference; the state of each conference's channel lives in its FConference. Game
// thread only; every deferred callable holds the client and the conference weakly.
class FMediaServiceClient : public TSharedSelf<FMediaServiceClient>
{
public:
    // Model and Manufacturer start empty, while Os starts with a fixed text that does not depend
    // on the running system.
    struct FDeviceInfo
    {
        FWideString Model;
        FWideString Manufacturer;
        FWideString Os = u"Windows";
    };

    // Runs the event now or holds it back; unset: the client's own gate (PostClientEvent).
    using FEventGate = TCallable<void(const TSharedPointer<FConference>&, FMediaServiceEvent&&)>;

    // Without an RTC client no media connection can be made: every join's negotiation fails with 1000.
    explicit FMediaServiceClient(TSharedPointer<FTickService> InTickService = nullptr,
                                 TSharedPointer<FWebSocketFactory> InWebSocketFactory = nullptr,
                                 TSharedPointer<FRtcpClient> InRtcpClient = nullptr);
    virtual ~FMediaServiceClient();
    // Deferred callables find the client through a weak pointer to this one object. A copy would
    // have an identity of its own, and work already queued for the first object would never reach
    // it. For the same reason an instance has to be owned by a shared pointer.
    FMediaServiceClient(const FMediaServiceClient&) = delete;
    FMediaServiceClient& operator=(const FMediaServiceClient&) = delete;

    // The completion reports the whole join: 0 once media is connected, else the failure's code.
    virtual void JoinConference(FConferenceRef Conference, FJoinCompletion Completion);
    virtual void LeaveConference(FConferenceRef Conference, FJoinCompletion Completion);
    virtual void UnmuteVideo(FConferenceRef Conference);
    virtual void UnmuteAudio(FConferenceRef Conference);
    virtual void MuteVideo(FConferenceRef Conference);
    // The reason is optional here, so "no reason given" stays distinct from a reason whose value
    // is 0. MuteVideo offers no such choice to its caller.
    virtual void MuteAudio(FConferenceRef Conference, TOptionalValue<int32> Reason);
    virtual void UpdateAEC(FConferenceRef Conference);
    virtual void UpdateNS(FConferenceRef Conference);
    virtual void UpdateAGC(FConferenceRef Conference);
    virtual void SubscribeVideo(FConferenceRef Conference, const FWideString& ParticipantId);
    virtual void SubscribeAudio(FConferenceRef Conference, const FWideString& ParticipantId);
    virtual void UnsubscribeVideo(FConferenceRef Conference, const FWideString& ParticipantId);
    virtual void UnsubscribeAudio(FConferenceRef Conference, const FWideString& ParticipantId);
    virtual void ChangeParticipantBlockState(FConferenceRef Conference, const FWideString& ParticipantId, bool bBlock);
    virtual void UpdatePreferredQuality(FConferenceRef Conference, const FWideString& ParticipantId, int32 Width,
                                        int32 Height, int32 Framerate);
    virtual void UpdateUserPosition(FConferenceRef Conference, float X, float Y, float Z);

    // Binders: exchange the callable with the event's; binding an empty one unbinds.
#define LIBRTC_MEDIA_EVENT_BINDER(Name, Signature) virtual void Bind##Name(TCallable<Signature>& Callable);
    // One list generates both the binders and the members, so the two cannot drift apart. For
    // example, X(ServerUnavailableEvent, void(FConferenceRef)) becomes BindServerUnavailableEvent,
    // taking a TCallable<void(FConferenceRef)>&. The argument is a non-const reference because of
    // the exchange: pass A while B is bound, and the caller is left holding B. The binders are
    // virtual and declared in list order, so inserting or moving an entry shifts the later virtual
    // functions, and everything built against this class must be rebuilt.
    LIBRTC_MEDIA_SERVICE_EVENTS(LIBRTC_MEDIA_EVENT_BINDER)
#undef LIBRTC_MEDIA_EVENT_BINDER

    TSharedPointer<FJoinMessage> CreateJoinMessage(FConferenceRef Conference) const;
    void SendJoinUpdateMessage(FConferenceRef Conference, const FWideString& Fingerprint);

    // Runs the event now, or chains it behind the pending join's completion (run after a success, in posting
    // order; dropped after a failure).
    void PostClientEvent(FConferenceRef Conference, FMediaServiceEvent&& Event);
    // Tears down, then reconnects, or fails for good during a join and for ServerUnavailable.
    void HandleFailure(FConferenceRef Conference, const FMediaServiceError& Failure);
    // What has to follow the teardown, such as a new connection attempt, belongs in the
    // continuation. Code placed after the call must not assume that the teardown has finished.
    void Abort(FConferenceRef Conference, FJoinCompletion Continuation);
    // This concerns the media connection only. SendMessage does not consult it and looks at the
    // control channel's own state, so one can be up while the other is not.
    bool IsMediaConnected(FConferenceRef Conference) const;
    // The ping timer is more than a keep-alive, because SendMessage takes a non-zero
    // PingTimerHandle as the sign of an established channel. While the handle is 0, messages are
    // logged and dropped even if a socket exists. Moving the start or stop of pinging therefore
    // also moves the moment from which messages can go out.
    void StartPinging(FConferenceRef Conference);
    void StopPinging(FConferenceRef Conference);

    // A whole received text: a pong, or a control message for the dispatch.
    void OnMessage(FConferenceRef Conference, const FWideString& Text);
    // One received control text that is not a pong: its type, its record, and the hand-over.
    void OnMessageDeserialized(FConferenceRef Conference, const FWideString& MessageText);

    // Sends only over an established channel that is not reconnecting; a dropped message is gone.
    template <typename MessageType> static void SendMessage(FConferenceRef Conference, MessageType Message)
    {
        FRtcScope Scope("LibRtc::FMediaServiceClient::SendMessage");
        // The text comes from the message type itself, so a type without a TypeText member does
        // not compile. Reconnection is tested first: it blocks sending even if the old timer
        // handle and socket are still set, and the log gives the real cause. With bReconnecting
        // false, a handle of 7 and a socket, the message is serialized and sent; with a handle of
        // 0 it is only logged. The caller gets no result in either case, so state that must
        // survive a drop has to be kept elsewhere and sent again.
        const char16_t* TypeText = MessageType::TypeText;
        if (Conference->bReconnecting)
            LogSendLine(u"Message '{0}' not sent due to reconnection", TypeText);
        else if (Conference->PingTimerHandle != 0 && Conference->ControlSocket)
            SendControlText(*Conference->ControlSocket, TypeText, SerializeControlMessage(Message));
        else
            LogSendLine(u"Message '{0}' not sent because conference is not connected", TypeText);
    }

    // The pong timeout spans three ping intervals (15.0 / 5.0 = 3). Keep it clearly above the
    // interval when changing either value, since a shorter timeout could run out before a second
    // ping is due.
    static constexpr float PingInterval = 5.0f;
    static constexpr float PongTimeout = 15.0f;
    static constexpr float ConnectTimeout = 15.0f;
    static constexpr float LongTimeout = 60.0f;
    static constexpr int32 InitialReconnectDelay = 1;
    static constexpr int32 ReconnectAttempts = 4;

    // The slots are public, so assigning one replaces the client's own handling of that message.
    // Emptying JoinRes, for instance, would leave a join response without effect, and the join
    // could not go on to its media connection.
    FControlMessageHandlers Handlers;
    // The event is handed over as an rvalue, so a bound gate becomes responsible for it: it must
    // either run the event or store it, otherwise the event is lost. A gate that stores events
    // also has to preserve their order, because joined, opened, closed and left events make sense
    // only in sequence.
    FEventGate EventGate;
    // Registering an observer does not keep it alive, so its owner must hold it for as long as it
    // wants calls. The pointer has to be locked before each use, and an expired one means there is
    // nobody to tell.
    TWeakPointer<IParticipantStreamObserver> AudioObserver;
    TWeakPointer<IParticipantStreamObserver> VideoObserver;
    // With reserved audio streams: the channel a participant currently receives through (the audio side's). Called
    // on the WebRTC thread.
    TCallable<TSharedPointer<FReservedPoolAudioChannel>(const FWideString&)> ReservedParticipantChannel;

private:
    // Defined in the source file, since only the dispatch needs it. It is passed by non-const
    // reference from one type test to the next, so a test can leave its result there for the later
    // ones.
    struct FDispatchContext;
    template <typename MessageType>
    void TestControlMessageType(FDispatchContext& Context,
                                TControlMessageHandler<MessageType> FControlMessageHandlers::*Slot);
    void ExecuteOrDeferEvent(FConferenceRef Conference, FMediaServiceEvent&& Event);
    // Aborts, then fails with the given failure.
    void AbortJoin(FConferenceRef Conference, const FMediaServiceError& Failure);
    // Static because SendMessage is static and has no client instance to log through. The pattern
    // needs one placeholder, {0}, which receives the message's type text. The level is
    // VeryVerbose, so a dropped message leaves no trace in a log set to a coarser level.
    static void LogSendLine(const char16_t* Pattern, const char16_t* TypeText)
    {
        FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::VeryVerbose, Pattern, TypeText);
    }
    // Takes the socket by reference, so the null check is the caller's duty; SendMessage tests
    // ControlSocket before dereferencing it. Being no template, it keeps the sending itself out of
    // this header.
    static void SendControlText(FWebSocketInterface& Socket, const char16_t* TypeText, const FWideString& Text);

    TSharedPointer<FSessionTicker> GetTicker(FConferenceRef Conference) const;
    void ConnectInternal(FConferenceRef Conference);
    // Counterpart of RemoveWebSocketEvents. Callbacks left on a socket that has been given up
    // could still report its error or close, which would then be taken for a failure of the
    // conference's current connection.
    void InitializeWebSocketEvents(FConferenceRef Conference);
    void RemoveWebSocketEvents(FConferenceRef Conference);
    // The timeout belongs to one connection attempt and has to be stopped however that attempt
    // ends, whether by success, error or close. One left running would later fail a connection
    // that is already established.
    void StartConnectTimeout(FConferenceRef Conference);
    void StopConnectTimeout(FConferenceRef Conference);
    void OnConnected(FConferenceRef Conference);
    void OnConnectionError(FConferenceRef Conference, const FWideString& Error);
    void OnClosed(FConferenceRef Conference, int32 Status, const FWideString& Reason);
    void TryReconnect(FConferenceRef Conference, const FMediaServiceError& Failure);
    void OnReconnectTimer(FConferenceRef Conference);
    // The final outcome, with no further reconnection. HandleFailure and AbortJoin tear the
    // channel down before failing, so calling this directly would skip that step.
    void OnFail(FConferenceRef Conference, const FMediaServiceError& Failure);
    void ReloadConnection(FConferenceRef Conference);
    // The flag and the reason are both integers that convert into each other implicitly, so
    // swapped arguments compile without an error. The same holds for SendAudioOnly.
    void SendMuteAudio(FConferenceRef Conference, int32 IsMuted, uint32 ReasonEnum);
    // The flag has the opposite sense of "video on": 1 stands for muted video and 0 for video that
    // may flow.
    void SendAudioOnly(FConferenceRef Conference, int32 IsAudioOnly, uint32 ReasonEnum);
    // The two flags cover the four public subscription calls: UnsubscribeVideo corresponds to
    // bVideo true with bWanted false, SubscribeAudio to bVideo false with bWanted true. They are
    // adjacent bools, so check their order at each call.
    void ChangeSubscription(FConferenceRef Conference, const FWideString& ParticipantId, bool bVideo, bool bWanted);
    bool HasControlChannel(FConferenceRef Conference) const;

    // Handlers of the received messages.
    void InstallHandlers();
    // The steps below feed one another, which fixes their order. The stream pool and the data
    // callbacks go into the connection wrapper, the stream entries gathered from the participants
    // go into its start, and the list of participants is kept for the events afterwards. A join
    // response does not complete the join; that waits for the negotiation's result.
    void OnJoinRes(FConferenceRef Conference, const FJoinResMessage& Message);
    // The join response's steps, in its order.
    void PostSignalingConnectionEstablished(FConferenceRef Conference);
    TSharedPointer<FRtcpStreamPool> CreateJoinStreamPool(FConferenceRef Conference, const FJoinResMessage& Message);
    // Fills two arrays because they have different fates: the entries are moved into the
    // connection when it starts, while the listed participants are still needed for their stream
    // events.
    void SyncJoinParticipants(FConferenceRef Conference, const FJoinResMessage& Message,
                              TArray<FParticipantStreamEntry>& OutEntries,
                              TArray<TSharedPointer<FParticipant>>& OutListed);
    // These callbacks live as long as the data channel does, so they must hold the client and the
    // conference weakly. A strong conference pointer here could close an ownership cycle and keep
    // the conference alive after it was left.
    FRtcpDataChannelCallbacks MakeJoinDataChannelCallbacks(FConferenceRef Conference);
    TSharedPointer<FRtcpConnectionWrapper>
    CreateJoinConnectionWrapper(FConferenceRef Conference, const FMediaOptions& Options,
                                FRtcpDataChannelCallbacks&& DataCallbacks,
                                const TSharedPointer<FRtcpStreamPool>& StreamPool);
    // Takes the entries by rvalue reference, so the caller must not rely on the array's contents
    // afterwards.
    void StartJoinConnectionWrapper(FConferenceRef Conference, const TSharedPointer<FRtcpConnectionWrapper>& Wrapper,
                                    TArray<FParticipantStreamEntry>&& Entries);
    void PostListedStreamEvents(FConferenceRef Conference, const TArray<TSharedPointer<FParticipant>>& Listed);
    // Requests made while the channel was down were dropped by SendMessage, so the state the user
    // asked for has to be sent again once the server has answered the join.
    void ResendAskedMediaState(FConferenceRef Conference);
    // Decides the pending join. Without an RTC client, for example, bSuccess is false and Code is
    // 1000, and the join's completion reports 1000 instead of 0. Events held behind the join
    // depend on this result too: they run after a success and are dropped after a failure.
    void OnNegotiationCompleted(FConferenceRef Conference, bool bSuccess, const FWideString& Message, int32 Code);
    void OnUserJoined(FConferenceRef Conference, const FUserJoinedMessage& Message);
    void OnUserLeft(FConferenceRef Conference, const FUserLeftMessage& Message);
    void OnMuteAudio(FConferenceRef Conference, const FMuteAudioMessage& Message);
    void OnKickUser(FConferenceRef Conference, const FKickUserMessage& Message);
    // Takes the shared pointer where the other handlers take a reference. TransferEvent passes its
    // two texts by reference and may be held back, so the message must be able to outlive this
    // call.
    void OnTransfer(FConferenceRef Conference, const TSharedPointer<FTransferMessage>& Message);
    void OnAudioOnly(FConferenceRef Conference, const FAudioOnlyMessage& Message);
    void OnScreencast(FConferenceRef Conference, const FScreencastMessage& Message);
    void OnSpeaking(FConferenceRef Conference, const FSpeakingStatusMessage& Message);
    void OnAudioStreamMapping(FConferenceRef Conference, const FAudioStreamMappingMessage& Message);

    // The participant operations.
    TSharedPointer<FParticipant> OnParticipantJoined(FConferenceRef Conference, const FWideString& Token,
                                                     const FControlStringMap& Metadata, const FUserStatus& Status);
    void UpdateParticipantStatus(FConferenceRef Conference, FParticipantRef Participant, const FUserStatus& Status);
    void OnParticipantLeft(FConferenceRef Conference, const FWideString& Token);
    // The reason may be absent here, but ParticipantAudioMutedEvent carries a plain int32, so a
    // value has to be settled before that event is raised. The unmuted event has no reason at all.
    void OnParticipantAudioMuteStateChanged(FConferenceRef Conference, FParticipantRef Participant, uint32 IsMuted,
                                            TOptionalValue<int32> Reason);
    // Audio-only is the message's term for muted video, so a non-zero IsAudioOnly leads to the
    // muted event and 0 to the unmuted one.
    void OnParticipantVideoMuteStateChanged(FConferenceRef Conference, FParticipantRef Participant, uint32 IsAudioOnly,
                                            int32 Reason);
    void OnParticipantScreencastChanged(FConferenceRef Conference, FParticipantRef Participant, bool bScreencast);
    void PostParticipantStreamEvent(FConferenceRef Conference, FParticipantRef Participant, bool bVideo, bool bJoined);
    // The events separate the local user from the others, as with LocalSpeakingStartedEvent and
    // ParticipantSpeakingStartedEvent. A handler therefore has to settle whose token a message
    // carries before it picks an event.
    bool IsLocalToken(FConferenceRef Conference, const FWideString& Token) const;

    TSharedPointer<FTickService> TickService;
    TSharedPointer<FWebSocketFactory> WebSocketFactory;
    TSharedPointer<FRtcpClient> RtcpClient;
    FDeviceInfo DeviceInfo;

#define LIBRTC_MEDIA_EVENT_MEMBER(Name, Signature) TCallable<Signature> Name;
    // Expands the same list into one private callable per event, named exactly like the event and
    // empty until bound. Code outside the class can change one only through its binder.
    LIBRTC_MEDIA_SERVICE_EVENTS(LIBRTC_MEDIA_EVENT_MEMBER)
#undef LIBRTC_MEDIA_EVENT_MEMBER
};

// Calls an event callable when it is bound.
template <typename Signature, typename... ArgTypes>
void FireMediaServiceEvent(const TCallable<Signature>& Event, ArgTypes&&... Args)
{
    // An event without a listener is skipped silently, though the caller has already evaluated its
    // arguments. Their types are deduced separately from the signature, so a plain 0 converts to
    // the event's int32 at the call.
    if (Event.IsBound())
        Event(std::forward<ArgTypes>(Args)...);
}
} // namespace LibRtc
