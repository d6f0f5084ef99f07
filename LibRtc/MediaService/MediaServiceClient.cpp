/// \file The media-service client's control channel: the connection lifecycle, the keep-alive, the event gate, the
/// receive path and the dispatch of received texts to their records and handlers.
#include "LibRtc/MediaService/MediaServiceClient.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Config/ConfigCache.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/ControlWebSocket.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"

#include <iterator>
#include <string>
#include <type_traits>

namespace LibRtc
{
// Carries one parsed text through the type tests in OnMessageDeserialized. All three references
// point at that call's locals and arguments, so the context must not be kept past it; whatever
// runs later has to hold its own references, as the event built in TestControlMessageType does.
struct FMediaServiceClient::FDispatchContext
{
    // The root's own "type" string: the root outlives the dispatch.
    const FWideString& TypeText;
    const FJsonVariant& Root;
    const TSharedPointer<FConference>& Conference;
    // Set once a type has matched and its record could be read. A matching type with an unreadable
    // record leaves it false, so the closing warning in OnMessageDeserialized is logged as well.
    bool bHandled = false;
};

namespace
{
void LogMediaWarning(const char16_t* Pattern)
{
    FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::Warning, Pattern, u"<Redacted>");
}

// The arguments are added in call order, so the first one fills "{0}". Without a formatter the
// bare pattern comes back, placeholders included, so a failure still carries some message.
template <typename... ArgTypes> FWideString FormatLifecycleText(const char16_t* Pattern, const ArgTypes&... Args)
{
    TArray<FFormatArgValue> Values;
    (Values.Add(LogDetail::ToArg(Args)), ...);
    const FStringFormatter* Formatter = FStringFormatter::Get();
    return Formatter != nullptr ? Formatter->FormatOrderedOrPattern(Pattern, Values) : FWideString(Pattern);
}

// Takes an EResultCode cast to int32; the cast at the call sites is what selects this overload
// over the one below. Message ends up in the log, while Details is what OnFail hands to the join
// completion or to the failed event.
FMediaServiceError MakeLifecycleFailure(int32 ResultCode, FWideString Message, FWideString Details = FWideString())
{
    FMediaServiceError Failure;
    Failure.Code = ResultCode;
    Failure.Message = std::move(Message);
    Failure.Details = std::move(Details);
    return Failure;
}

// For failures the client detects itself, such as a timeout. Details stays empty here, so the
// listener gets only the code.
FMediaServiceError MakeLifecycleFailure(EMediaServiceError Error, FWideString Message)
{
    FMediaServiceError Failure;
    Failure.Code = Error;
    Failure.Message = std::move(Message);
    return Failure;
}

// Only wss:// carries the ticket; ws:// only under the test setting.
bool IsAllowedMediaServerUrl(const FWideString& Url)
{
    static constexpr char16_t Secure[] = u"wss://";
    static constexpr char16_t Plain[] = u"ws://";
    if (Url.Len() >= 6 && FWideString::EqualsIgnoreCase(*Url, 6, Secure, 6))
        return true;
    if (Url.Len() < 5 || !FWideString::EqualsIgnoreCase(*Url, 5, Plain, 5))
        return false;
    bool bAllowInsecure = false;
    if (GConfig != nullptr)
        GConfig->GetBool(u"LibRtc", u"AllowInsecureMediaServer", bAllowInsecure, GDefaultConfigFile);
    return bAllowInsecure;
}

// A message past the cap is cut, so that it fails to parse; the buffer never grows beyond the cap.
void AppendControlFragment(FWideString& Buffer, const FWideString& Fragment)
{
    // One unit more than the cap may be stored, which keeps a cut message distinct from one that
    // just fits. If the cap were 10 and the buffer held 8, the room would be 3: a fragment of 5
    // adds 3 units, the length becomes 11, and later fragments find no room and are dropped.
    const int32 Room = MaxControlMessageUnits + 1 - Buffer.Len();
    if (Room <= 0)
        return;
    if (Fragment.Len() <= Room)
        Buffer += Fragment;
    else
        Buffer += FWideString(Room, *Fragment);
}
} // namespace

FMediaServiceClient::FMediaServiceClient(TSharedPointer<FTickService> InTickService,
                                         TSharedPointer<FWebSocketFactory> InWebSocketFactory,
                                         TSharedPointer<FRtcpClient> InRtcpClient)
    : TickService(std::move(InTickService)), WebSocketFactory(std::move(InWebSocketFactory)),
      RtcpClient(std::move(InRtcpClient))
{
    // ConnectInternal uses the factory without a null check, so a missing one is replaced here. A
    // missing tick service may stay null, because GetTicker covers that case.
    if (!WebSocketFactory)
        WebSocketFactory = MakeShared<FWebSocketFactory>();
    InstallHandlers();
}

FMediaServiceClient::~FMediaServiceClient() = default;

#define LIBRTC_MEDIA_EVENT_BINDER(Name, Signature)                                                                     \
    void FMediaServiceClient::Bind##Name(TCallable<Signature>& Callable)                                               \
    {                                                                                                                  \
        if (&Callable != &Name)                                                                                        \
            std::swap(Name, Callable);                                                                                 \
    }
// Each generated Bind function swaps instead of assigning: the caller's variable holds the former
// handler afterwards and can chain or restore it. Binding an event to itself changes nothing.
LIBRTC_MEDIA_SERVICE_EVENTS(LIBRTC_MEDIA_EVENT_BINDER)
#undef LIBRTC_MEDIA_EVENT_BINDER

TSharedPointer<FSessionTicker> FMediaServiceClient::GetTicker(FConferenceRef Conference) const
{
    // Callers dereference the result at once, so a client without a tick service gets one shared
    // null ticker instead of a null pointer. It is never destroyed, which keeps it usable even
    // while static objects are being torn down.
    if (TickService)
        return TickService->GetTicker(Conference->Context.SessionId);
    static const TNeverDestroyed<TSharedPointer<FSessionTicker>> NullTicker(MakeShared<FNullSessionTicker>());
    return NullTicker.Get();
}

bool FMediaServiceClient::HasControlChannel(FConferenceRef Conference) const
{
    // Both parts are needed: the handles say which subscriptions to remove from the socket.
    // StopConnectTimeout and RemoveWebSocketEvents do nothing when this is false, so they have to
    // run before either part is reset.
    return Conference->ControlSocket && Conference->SocketEventHandles;
}

bool FMediaServiceClient::IsMediaConnected(FConferenceRef Conference) const
{
    return Conference->RtcpConnectionWrapper && Conference->RtcpConnectionWrapper->RtcpConnection;
}

// ---- Joining and connecting ---------------------------------------------------------------------------------------

void FMediaServiceClient::JoinConference(FConferenceRef Conference, FJoinCompletion Completion)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::JoinConference");
    // A bound completion is what marks a join as pending. The second caller is answered at once,
    // and the first join goes on with its state untouched.
    if (Conference->PendingJoinCompletion.IsBound())
    {
        if (Completion.IsBound())
            Completion(Conference, static_cast<int32>(EResultCode::AlreadyInProgress), FWideString());
        return;
    }
    for (TOptionalValue<int32>& Value : Conference->SignalingInfo.JoinValues)
        Value = 0;
    Conference->SignalingInfo.JoinText = u"Unknown";
    // Whatever an earlier reconnection left behind is cleared, so that the first failure after
    // this join opens a new cycle with the full number of attempts.
    Conference->bInReconnectionCycle = false;
    Conference->bReconnecting = false;
    Conference->ReconnectAttemptsLeft = ReconnectAttempts;
    Conference->BackgroundDuration = 0.0;
    Conference->ProximityDistance.Reset();
    Conference->PendingParticipants.Empty();
    Conference->bParticipantCapLogged = false;
    // Must be stored before ConnectInternal, which can fail within the call. HandleFailure looks
    // at this completion to choose between ending the join and reconnecting; stored later, a
    // refused URL would start a reconnection cycle and the caller would not be told.
    Conference->PendingJoinCompletion = std::move(Completion);
    ConnectInternal(Conference);
}

// Opens the control channel for a first join and for each reconnection attempt alike. It does not
// need to know which one it serves: on failure, HandleFailure decides that from the pending
// completion.
void FMediaServiceClient::ConnectInternal(FConferenceRef Conference)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::ConnectInternal");
    const FWideString& Url = Conference->Options.MediaServerUrl;
    FWebSocketPtr Socket;
    if (!IsAllowedMediaServerUrl(Url))
        FLogger::LogError(ELogCategory::MediaService, u"The media server URL \"{0}\" is refused: only wss:// is used",
                          u"<Redacted>");
    else
        Socket = WebSocketFactory->CreateWebSocket(Url, u"wss");
    // A refused URL and a factory that returns nothing both arrive here with a null socket. In a
    // reconnection this counts as a failed attempt, and TryReconnect may schedule the next one.
    if (!Socket)
    {
        HandleFailure(Conference, MakeLifecycleFailure(static_cast<int32>(EResultCode::WebSocketConnectionError),
                                                       u"The control channel to the media server cannot be made"));
        return;
    }
    // A socket still held (a join over a live channel) says nothing more once it is replaced.
    RemoveWebSocketEvents(Conference);
    // The old subscriptions had to be removed while the old socket was still held here, as their
    // handles mean nothing to the new one. Handlers and timeout are then set before Connect,
    // because an event may fire inside that call.
    Conference->ControlSocket = MakeControlWebSocket(std::move(Socket));
    InitializeWebSocketEvents(Conference);
    StartConnectTimeout(Conference);
    // A connect refused within the call (a domain not allowed) drops the conference's socket from its own error
    // event: held until the call returns.
    const auto Held = Conference->ControlSocket;
    Held->Connect();
}

void FMediaServiceClient::InitializeWebSocketEvents(FConferenceRef Conference)
{
    FWebSocketInterface& Socket = *Conference->ControlSocket;
    // The conference owns the socket and the socket owns its handlers, so a strong conference
    // pointer in a handler would form a cycle and keep both alive.
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    const TWeakPointer<FConference> WeakConference = Conference;
    TSharedPointer<FSocketEventHandles> Handles = MakeShared<FSocketEventHandles>();
    // Each handler pins both ends; an event after either is gone does nothing.
    auto Bind = [WeakClient, WeakConference](auto Action)
    {
        return [WeakClient, WeakConference, Action](auto&&... Args)
        {
            // The pins last until the action returns. A handler that tears the channel down
            // therefore cannot destroy the client or the conference under its own feet.
            TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
            TSharedPointer<FConference> Pinned = WeakConference.Pin();
            if (Client && Pinned)
                Action(*Client, Pinned, Args...);
        };
    };
    Handles->Connected = Socket.ConnectedEvent().AddLambda(
        Bind([](FMediaServiceClient& Client, FConferenceRef Pinned) { Client.OnConnected(Pinned); }));
    Handles->ConnectionError = Socket.ConnectionErrorEvent().AddLambda(
        Bind([](FMediaServiceClient& Client, FConferenceRef Pinned, const FWideString& Error)
             { Client.OnConnectionError(Pinned, Error); }));
    Handles->Closed = Socket.ClosedEvent().AddLambda(
        Bind([](FMediaServiceClient& Client, FConferenceRef Pinned, int32 Status, const FWideString& Reason, bool)
             { Client.OnClosed(Pinned, Status, Reason); }));
    // The handler owns the buffer of a message that arrives in fragments.
    TSharedPointer<FWideString> Buffer = MakeShared<FWideString>();
    Handles->Message = Socket.TextFrameEvent().AddLambda(
        [WeakClient, WeakConference, Buffer](const FWideString& Fragment, bool bLast)
        {
            TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
            TSharedPointer<FConference> Pinned = WeakConference.Pin();
            if (!Client || !Pinned)
                return;
            AppendControlFragment(*Buffer, Fragment);
            // Only a complete message reaches OnMessage and renews LastMessageTime. The fragments
            // of a long message do not count as signs of life for the pong check.
            if (!bLast)
                return;
            // The text is taken out and the buffer emptied before dispatch. The handler may drop
            // this socket along with the lambda and its buffer, so nothing captured is touched
            // once OnMessage has been called.
            const FWideString Text = std::move(*Buffer);
            *Buffer = FWideString();
            Client->OnMessage(Pinned, Text);
        });
    // Raw data is ignored, as messages are read from the text frame event. The subscription still
    // has a handle and is removed with the others.
    Handles->RawMessage = Socket.RawDataEvent().AddLambda([](const void*, int32, int32) {});
    Conference->SocketEventHandles = std::move(Handles);
}

// Unsubscribes from the socket currently held, but leaves the handles in place. The caller has to
// replace them, as ConnectInternal does, or reset them, as Abort does, so that they are not
// applied to another socket.
void FMediaServiceClient::RemoveWebSocketEvents(FConferenceRef Conference)
{
    if (!HasControlChannel(Conference))
        return;
    FWebSocketInterface& Socket = *Conference->ControlSocket;
    const FSocketEventHandles& Handles = *Conference->SocketEventHandles;
    // A handle of 0 means there is no subscription to remove.
    if (Handles.Connected != 0)
        Socket.ConnectedEvent().Remove(Handles.Connected);
    if (Handles.ConnectionError != 0)
        Socket.ConnectionErrorEvent().Remove(Handles.ConnectionError);
    if (Handles.Closed != 0)
        Socket.ClosedEvent().Remove(Handles.Closed);
    if (Handles.Message != 0)
        Socket.TextFrameEvent().Remove(Handles.Message);
    if (Handles.RawMessage != 0)
        Socket.RawDataEvent().Remove(Handles.RawMessage);
}

void FMediaServiceClient::StartConnectTimeout(FConferenceRef Conference)
{
    // Restarting replaces the earlier timer, so a conference has at most one. This relies on the
    // new socket and its handles being set already, since StopConnectTimeout does nothing without
    // a control channel.
    StopConnectTimeout(Conference);
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    const TWeakPointer<FConference> WeakConference = Conference;
    Conference->ConnectTimerHandle =
        GetTicker(Conference)
            ->AddTickEvent(ConnectTimeout,
                           [WeakClient, WeakConference](float)
                           {
                               TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
                               TSharedPointer<FConference> Pinned = WeakConference.Pin();
                               if (Client && Pinned)
                               {
                                   // Cleared first, because HandleFailure goes through Abort to
                                   // StopConnectTimeout, which would otherwise remove the timer
                                   // that is running right now. The false returned below ends it.
                                   Pinned->ConnectTimerHandle = 0;
                                   Client->HandleFailure(
                                       Pinned,
                                       MakeLifecycleFailure(EMediaServiceError::ConnectionTimeoutError,
                                                            u"Failed to connect to the media server by timeout"));
                               }
                               return false;
                           });
}

void FMediaServiceClient::StopConnectTimeout(FConferenceRef Conference)
{
    if (HasControlChannel(Conference) && Conference->ConnectTimerHandle != 0)
    {
        GetTicker(Conference)->RemoveTickEvent(Conference->ConnectTimerHandle);
        Conference->ConnectTimerHandle = 0;
    }
}

void FMediaServiceClient::OnConnected(FConferenceRef Conference)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::OnConnected");
    // The connect timer is not stopped here: an open socket alone does not end it, so the timeout
    // also spans the wait that follows the join message.
    if (!HasControlChannel(Conference))
        return;
    FLogger::LogInfo(ELogCategory::MediaService, u"Control channel connected");
    // Started before the join is sent, so that silence is measured from the moment the socket
    // opened.
    StartPinging(Conference);
    // The join goes out directly: SendMessage would refuse it while reconnecting.
    SendControlText(*Conference->ControlSocket, FJoinMessage::TypeText,
                    SerializeControlMessage(*CreateJoinMessage(Conference)));
}

void FMediaServiceClient::SendControlText(FWebSocketInterface& Socket, const char16_t* TypeText,
                                          const FWideString& Text)
{
    // A text that cannot go out is dropped with a warning; it is neither queued nor reported to
    // the caller. An empty text, the sign of a message that did not serialize, is treated the same
    // way.
    if (!Socket.IsOpen() || Text.IsEmpty())
    {
        FLogger::LogWarning(ELogCategory::MediaService, u"Message '{0}' has not been sent. {1}", TypeText,
                            u"<Redacted>");
        return;
    }
    Socket.SendText(Text);
    FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::VeryVerbose, u"Message '{0}' has been sent. {1}",
                        TypeText, u"<Redacted>");
}

void FMediaServiceClient::OnConnectionError(FConferenceRef Conference, const FWideString& Error)
{
    // The error text is passed twice: inside the message for the log, and bare as the details for
    // the completion or the failed event.
    HandleFailure(Conference,
                  MakeLifecycleFailure(static_cast<int32>(EResultCode::WebSocketConnectionError),
                                       FormatLifecycleText(u"WebSocket control channel error. Error=\"{0}\"", Error),
                                       Error));
}

void FMediaServiceClient::OnClosed(FConferenceRef Conference, int32 Status, const FWideString& Reason)
{
    FLogger::LogInfo(ELogCategory::MediaService, u"Control channel closed");
    StopPinging(Conference);
    // 1000 is the normal closure of the WebSocket protocol, so it is not logged as an error. It is
    // still handled as a failure below: Abort unsubscribes before it drops the socket, so a close
    // that gets here was not begun by Abort.
    if (Status != 1000)
        FLogger::LogError(ELogCategory::MediaService, u"Control channel closed with error. Status: {0}, Reason: {1}",
                          Status, Reason);
    // The choice of code decides what follows. 1011, the protocol's internal server error, becomes
    // ServerUnavailable, for which HandleFailure gives up at once; any other status, 1000
    // included, leads to a reconnection unless a join is pending.
    const EResultCode Code = Status == 1011 ? EResultCode::ServerUnavailable : EResultCode::WebSocketClosingError;
    HandleFailure(Conference, MakeLifecycleFailure(
                                  static_cast<int32>(Code),
                                  FormatLifecycleText(u"WebSocket control channel closed. Code=\"{0}\", reason=\"{1}\"",
                                                      Status, Reason),
                                  Reason));
}

// ---- Receiving ----------------------------------------------------------------------------------------------------

void FMediaServiceClient::OnMessage(FConferenceRef Conference, const FWideString& Text)
{
    // Renewed before anything is parsed, so a pong or an unreadable text also proves that the
    // server is alive. The pong timer and OnReconnectTimer both measure silence from this value.
    Conference->LastMessageTime = GetTicker(Conference)->GetTime();
    // A ping is a single space, and an answer of at most one unit counts as its pong. No control
    // message is that short, since even an empty JSON object takes two units.
    if (Text.Len() <= 1)
    {
        FLogger::LogVeryVerbose(ELogCategory::MediaService, u"Pong received");
        return;
    }
    OnMessageDeserialized(Conference, Text);
}

void FMediaServiceClient::OnMessageDeserialized(FConferenceRef Conference, const FWideString& MessageText)
{
    // The text is parsed once: the type and the record are read from the same value.
    FJsonVariant Root;
    const FWideString* TypeText = nullptr;
    // The type is looked up only after a successful parse, and the pointer leads into Root, so
    // Root has to stay unchanged until the last test has run.
    if (!ParseControlMessageText(MessageText, Root) || !(TypeText = FindControlMessageType(Root)))
    {
        LogMediaWarning(u"Invalid or unknown control message \"{0}\"");
        return;
    }
    FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessageDeserialized");
    FDispatchContext Context{*TypeText, Root, Conference};
    // Every message type needs a line here as well as its slot in the handlers; a type without one
    // ends in the warning below.
    TestControlMessageType(Context, &FControlMessageHandlers::JoinRes);
    TestControlMessageType(Context, &FControlMessageHandlers::UserJoined);
    TestControlMessageType(Context, &FControlMessageHandlers::UserLeft);
    TestControlMessageType(Context, &FControlMessageHandlers::MuteAudio);
    TestControlMessageType(Context, &FControlMessageHandlers::RemoteMuteAudio);
    TestControlMessageType(Context, &FControlMessageHandlers::KickUser);
    TestControlMessageType(Context, &FControlMessageHandlers::Transfer);
    TestControlMessageType(Context, &FControlMessageHandlers::AudioOnly);
    TestControlMessageType(Context, &FControlMessageHandlers::Screencast);
    TestControlMessageType(Context, &FControlMessageHandlers::NetworkStatus);
    TestControlMessageType(Context, &FControlMessageHandlers::SpeakingStatus);
    TestControlMessageType(Context, &FControlMessageHandlers::ControlSecondary);
    TestControlMessageType(Context, &FControlMessageHandlers::SubscribeRes);
    TestControlMessageType(Context, &FControlMessageHandlers::AudioStreamMapping);
    if (!Context.bHandled)
        LogMediaWarning(u"Usupported control message \"{0}\"");
}

// Matches the type, reads the record and passes it on. Slot is a pointer to a member of the
// handler table rather than the handler itself, so an event that runs later calls whatever is
// bound at that time.
template <typename MessageType>
void FMediaServiceClient::TestControlMessageType(FDispatchContext& Context,
                                                 TControlMessageHandler<MessageType> FControlMessageHandlers::*Slot)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessageDeserializedTestControlMessageType");
    // Every test runs for every text: the length settles most of them without a call.
    static constexpr int32 TypeLength = static_cast<int32>(std::char_traits<char16_t>::length(MessageType::TypeText));
    if (Context.TypeText.Len() != TypeLength ||
        !FWideString::EqualsIgnoreCase(*Context.TypeText, TypeLength, MessageType::TypeText, TypeLength))
        return;
    // Shared because a deferred event may keep the record long after the dispatch has returned.
    TSharedPointer<MessageType> Message = MakeShared<MessageType>();
    if (!ReadControlMessage(Context.Root, *Message))
    {
        LogMediaWarning(u"Invalid control message \"{0}\"");
        // The join would wait for an answer that has come and cannot be read.
        if constexpr (std::is_same_v<MessageType, FJoinResMessage>)
            AbortJoin(Context.Conference,
                      MakeLifecycleFailure(static_cast<int32>(EResultCode::ServerInteractionFailure),
                                           u"Failed to read the join response"));
        return;
    }
    LogControlMessageReceived(Context.TypeText, u" ", u"<Redacted>");
    // The join response is handled at once and skips the event gate. PostClientEvent holds events
    // back until the pending join completes, so a response sent that way would wait for the very
    // completion it is meant to bring about.
    if constexpr (std::is_same_v<MessageType, FJoinResMessage>)
    {
        if ((Handlers.*Slot).IsBound())
            (Handlers.*Slot)(Context.Conference, Message);
    }
    else
    {
        FMediaServiceEvent Event;
        static constexpr char16_t NamePrefix[] = u"Handle message \"";
        constexpr int32 PrefixLength = static_cast<int32>(std::size(NamePrefix)) - 1;
        // The prefix is 16 units long, as std::size also counts the terminating zero. For a type
        // of 10 units this reserves 16 + 10 + 1 = 27, the last one for the closing quote, so the
        // name is built in a single allocation.
        Event.Name.Reserve(PrefixLength + Context.TypeText.Len() + 1);
        Event.Name.AppendRange(NamePrefix, PrefixLength);
        Event.Name += Context.TypeText;
        Event.Name.AppendChar(u'"');
        // The event keeps the record and the client until it has run or is dropped.
        // Both references move in: each copy would be one more atomic count change per message.
        Event.Callable =
            [Self = PinSelf(), Message = std::move(Message), Slot](const TSharedPointer<FConference>& Conference)
        {
            if (Self && (Self->Handlers.*Slot).IsBound())
                (Self->Handlers.*Slot)(Conference, Message);
        };
        ExecuteOrDeferEvent(Context.Conference, std::move(Event));
    }
    // Set even when the slot is unbound: a known type that nobody listens to is not reported as
    // unsupported.
    Context.bHandled = true;
}

// Tears down like HandleFailure but goes straight to OnFail, with no reconnection. During a
// reconnection, too, an unreadable join response therefore ends the conference.
void FMediaServiceClient::AbortJoin(FConferenceRef Conference, const FMediaServiceError& Failure)
{
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    Abort(Conference,
          [WeakClient, Failure](const TSharedPointer<FConference>& Target, int32, const FWideString&)
          {
              if (TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin())
                  Client->OnFail(Target, Failure);
          });
}

void FMediaServiceClient::ExecuteOrDeferEvent(FConferenceRef Conference, FMediaServiceEvent&& Event)
{
    // A bound gate takes the event over completely and decides when, or whether, it runs. Without
    // one the event runs at once or waits for a pending join.
    if (EventGate.IsBound())
        EventGate(Conference, std::move(Event));
    else
        PostClientEvent(Conference, std::move(Event));
}

void FMediaServiceClient::PostClientEvent(FConferenceRef Conference, FMediaServiceEvent&& Event)
{
    // The completion is moved out and the member set to an empty one, so that nothing depends on
    // what a moved-from callable looks like. It is bound again below if a join was pending.
    FJoinCompletion Previous = std::move(Conference->PendingJoinCompletion);
    Conference->PendingJoinCompletion = {};
    if (Previous.IsBound())
    {
        FLogger::LogVeryVerbose(ELogCategory::MediaService, u"An event '{0}' has been deferred", Event.Name);
        // Nested: the join's own completion runs first, then the events in posting order.
        Conference->PendingJoinCompletion =
            [Previous = std::move(Previous), Name = std::move(Event.Name), Callable = std::move(Event.Callable)](
                const TSharedPointer<FConference>& Target, int32 Result, const FWideString& Details)
        {
            // With completion J and events A and B posted in that order, the member becomes (J, A)
            // and then ((J, A), B), which runs as J, A, B. On a nonzero result J is still called,
            // but A and B are skipped.
            Previous(Target, Result, Details);
            if (Result != 0)
                return;
            FLogger::LogVeryVerbose(ELogCategory::MediaService, u"A deferred event '{0}' has been executed", Name);
            if (Callable.IsBound())
                Callable(Target);
        };
        return;
    }
    FLogger::LogVeryVerbose(ELogCategory::MediaService, u"An event '{0}' has been executed directly", Event.Name);
    if (Event.Callable.IsBound())
        Event.Callable(Conference);
}

// ---- Keep-alive ---------------------------------------------------------------------------------------------------

void FMediaServiceClient::StartPinging(FConferenceRef Conference)
{
    // Called for each new connection; stopping first keeps a second pair of timers from running
    // beside the old one.
    StopPinging(Conference);
    const TSharedPointer<FSessionTicker> Ticker = GetTicker(Conference);
    // Silence counts from now. After a reconnection the old time could already lie further back
    // than PongTimeout, and the first check would break the new connection.
    Conference->LastMessageTime = Ticker->GetTime();
    FLogger::LogVeryVerbose(ELogCategory::MediaService, u"Start ping with interval {0}", PingInterval);
    const TWeakPointer<FConference> WeakConference = Conference;
    Conference->PingTimerHandle =
        Ticker->AddTickEvent(PingInterval,
                             [WeakConference](float)
                             {
                                 TSharedPointer<FConference> Pinned = WeakConference.Pin();
                                 if (!Pinned)
                                     return false;
                                 // A socket that is not open is passed over, but the timer goes
                                 // on; it ends when it is removed or the conference is gone.
                                 if (Pinned->ControlSocket && Pinned->ControlSocket->IsOpen())
                                 {
                                     FLogger::LogVeryVerbose(ELogCategory::MediaService, u"Ping Sent");
                                     Pinned->ControlSocket->SendText(u" ");
                                 }
                                 return true;
                             });
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    // The ticker owns this callback, so a strong reference to the ticker inside it would keep the
    // ticker alive through itself.
    const TWeakPointer<FSessionTicker> WeakTicker = Ticker;
    Conference->PongTimerHandle = Ticker->AddTickEvent(
        1.0f,
        [WeakConference, WeakClient, WeakTicker](float)
        {
            TSharedPointer<FConference> Pinned = WeakConference.Pin();
            TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
            TSharedPointer<FSessionTicker> PinnedTicker = WeakTicker.Pin();
            if (!Pinned || !Client || !PinnedTicker)
                return false;
            // Checked once a second, so a break is noticed at the first tick after the silence has
            // exceeded PongTimeout, not at the exact moment.
            if (PinnedTicker->GetTime() - Pinned->LastMessageTime > PongTimeout)
            {
                // The handle goes with the timer: HandleFailure must not remove it a second time.
                Pinned->PongTimerHandle = 0;
                Client->HandleFailure(Pinned,
                                      MakeLifecycleFailure(EMediaServiceError::BrokenPingPong,
                                                           u"The connection was interrupted due to broken Ping-Pong"));
                return false;
            }
            return true;
        });
}

// Each handle is zeroed as its timer is removed, so repeated calls do no harm. Abort relies on
// this, as it may follow an OnClosed that has stopped the pinging already.
void FMediaServiceClient::StopPinging(FConferenceRef Conference)
{
    const TSharedPointer<FSessionTicker> Ticker = GetTicker(Conference);
    if (Conference->PingTimerHandle != 0)
    {
        FLogger::LogVeryVerbose(ELogCategory::MediaService, u"Stop ping");
        Ticker->RemoveTickEvent(Conference->PingTimerHandle);
        Conference->PingTimerHandle = 0;
    }
    if (Conference->PongTimerHandle != 0)
    {
        Ticker->RemoveTickEvent(Conference->PongTimerHandle);
        Conference->PongTimerHandle = 0;
    }
}

// ---- Failures, tear-down and reconnection -------------------------------------------------------------------------

void FMediaServiceClient::HandleFailure(FConferenceRef Conference, const FMediaServiceError& Failure)
{
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    // The failure is captured by copy because the continuation may run after this call has
    // returned. The pending completion is read at that later time, from the conference as it is
    // then.
    Abort(Conference,
          [WeakClient, Failure](const TSharedPointer<FConference>& Target, int32, const FWideString&)
          {
              TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
              if (!Client)
                  return;
              if (!Target->PendingJoinCompletion.IsBound() &&
                  Failure.ToResultCode() != static_cast<int32>(EResultCode::ServerUnavailable))
                  Client->TryReconnect(Target, Failure);
              else
                  Client->OnFail(Target, Failure);
          });
}

// Drops timers, socket and RTCP connection, then runs the continuation with result 0. Without an
// RTCP wrapper that happens before Abort returns; with one, it happens when the wrapper reports
// that its connection is cleared. Callers must not count on either.
void FMediaServiceClient::Abort(FConferenceRef Conference, FJoinCompletion Continuation)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Abort");
    StopPinging(Conference);
    // A reconnection still scheduled would otherwise open a new channel after the conference had
    // been left.
    if (Conference->ReconnectTimerHandle != 0)
    {
        GetTicker(Conference)->RemoveTickEvent(Conference->ReconnectTimerHandle);
        Conference->ReconnectTimerHandle = 0;
    }
    // Has to come before the socket is reset, since StopConnectTimeout removes the timer only
    // while a control channel exists.
    StopConnectTimeout(Conference);
    if (Conference->ControlSocket)
    {
        // Unsubscribing comes first: a closed event caused by the reset below would otherwise
        // enter HandleFailure and start another Abort from within this one.
        RemoveWebSocketEvents(Conference);
        // The last reference closes the socket with 1000; no event of it reaches the client any more.
        Conference->ControlSocket.Reset();
        Conference->SocketEventHandles.Reset();
    }
    Conference->ConnectTimerHandle = 0;
    // The wrapper is taken out of the conference before it is cleared, so a nested Abort finds
    // none and does not clear it twice. The local reference keeps it alive during the call.
    if (TSharedPointer<FRtcpConnectionWrapper> Wrapper = std::move(Conference->RtcpConnectionWrapper))
    {
        Conference->RtcpConnectionWrapper.Reset();
        // Unhooked so that a connection or negotiation finishing during the tear-down no longer
        // reports to this conference.
        Wrapper->OnConnectionCreated = {};
        Wrapper->OnNegotiationCompleted = {};
        const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
        const TWeakPointer<FConference> WeakConference = Conference;
        Wrapper->ClearRtcpConnection(
            [WeakClient, WeakConference, Continuation = std::move(Continuation)]
            {
                // If the client or the conference is gone by now, the continuation is dropped
                // uncalled. This also applies to the completion of a leave, so the client has to
                // outlive the tear-down for its caller to hear of it.
                TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
                TSharedPointer<FConference> Pinned = WeakConference.Pin();
                if (Client && Pinned && Continuation.IsBound())
                    Continuation(Pinned, 0, FWideString());
            });
        return;
    }
    if (Continuation.IsBound())
        Continuation(Conference, 0, FWideString());
}

void FMediaServiceClient::TryReconnect(FConferenceRef Conference, const FMediaServiceError& Failure)
{
    // A conference a migration moved from is only left: joining its old server again would take the player's place
    // in the room from the conference it moved to.
    if (Conference->bMigrated)
    {
        FLogger::LogInfo(ELogCategory::MediaService, u"No reconnection of a migrated conference: {0}", Failure.Message);
        return;
    }
    const double Now = GetTicker(Conference)->GetTime();
    // Only the first failure of a cycle sets the start time and the attempt count and announces
    // the reconnection. Later failures come back here with the flag still set and only use up
    // attempts.
    if (!Conference->bInReconnectionCycle)
    {
        Conference->bInReconnectionCycle = true;
        Conference->bReconnecting = true;
        Conference->ReconnectAttemptsLeft = ReconnectAttempts;
        Conference->ReconnectStartTime = Now;
        Conference->BackgroundDuration = 0.0;
        FireMediaServiceEvent(ReconnectionStartedEvent, Conference, Failure.ToResultCode());
    }
    // Counted before the test, so one failure fewer than ReconnectAttempts leads to a new try. If
    // that were 5, failures one to four would each schedule an attempt and the fifth would end in
    // OnFail.
    --Conference->ReconnectAttemptsLeft;
    // The timeout has no timer of its own and is checked only when an attempt fails. A cycle can
    // thus outlast it by the current delay and connection attempt.
    if (Now - Conference->ReconnectStartTime > Conference->ReconnectionTimeout)
    {
        FLogger::LogError(ELogCategory::MediaService,
                          u"Failed to reconnect to the conference: reconnection timeout has been reached");
        OnFail(Conference, Failure);
    }
    else if (Conference->ReconnectAttemptsLeft > 0)
    {
        FLogger::LogError(ELogCategory::MediaService, u"Connection error: {0}", Failure.Message);
        const int32 Attempt = ReconnectAttempts - Conference->ReconnectAttemptsLeft;
        // The delay doubles with each attempt: attempt 1 shifts by 0, attempt 2 by 1, attempt 3 by
        // 2. With an initial delay of 2 seconds that gives 2, 4 and 8. Attempt is at least 1 here
        // because of the decrement above, so the shift is not negative.
        const int32 Delay = (1 << (Attempt - 1)) * InitialReconnectDelay;
        FLogger::LogInfo(ELogCategory::MediaService, u"Reconnect schedule after {0}s iteration {1}", Delay, Attempt);
        const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
        const TWeakPointer<FConference> WeakConference = Conference;
        Conference->ReconnectTimerHandle =
            GetTicker(Conference)
                ->AddTickEvent(static_cast<float>(Delay),
                               [WeakClient, WeakConference](float)
                               {
                                   TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
                                   TSharedPointer<FConference> Pinned = WeakConference.Pin();
                                   if (Client && Pinned)
                                   {
                                       // Must be cleared before the call. OnReconnectTimer may
                                       // fail at once and schedule the next attempt, and clearing
                                       // afterwards would lose that new handle, leaving a timer
                                       // Abort could not remove.
                                       Pinned->ReconnectTimerHandle = 0;
                                       Client->OnReconnectTimer(Pinned);
                                   }
                                   return false;
                               });
    }
    else
    {
        FLogger::LogError(ELogCategory::MediaService,
                          u"Failed to reconnect to the conference: reconnection attempts limit has been reached");
        OnFail(Conference, Failure);
    }
}

void FMediaServiceClient::OnReconnectTimer(FConferenceRef Conference)
{
    // Measured from the last received message or, if later, from the last time a socket opened,
    // because StartPinging sets the same field.
    const double Silence = GetTicker(Conference)->GetTime() - Conference->LastMessageTime;
    if (Conference->BackgroundDuration > LongTimeout)
    {
        OnFail(Conference, MakeLifecycleFailure(EMediaServiceError::ReconnectionTimegateExpired,
                                                FormatLifecycleText(u"Reconnecting is aborted due to long timeout "
                                                                    u"based on a background application status {0}",
                                                                    Conference->BackgroundDuration)));
        // Zeroed only after the value has gone into the failure text above.
        Conference->BackgroundDuration = 0.0;
    }
    else if (Silence > LongTimeout)
    {
        OnFail(Conference, MakeLifecycleFailure(
                               EMediaServiceError::ReconnectionTimegateExpired,
                               FormatLifecycleText(u"Reconnecting is aborted due to long timeout based on received "
                                                   u"messages {0}",
                                                   Silence)));
    }
    else
    {
        // The join completion is normally unbound by now, so if this attempt fails as well,
        // HandleFailure leads back to TryReconnect and the count goes on.
        ConnectInternal(Conference);
    }
}

// The final report of a failure. It goes either to the pending join completion or to the events,
// not to both, so a failed join is heard of once.
void FMediaServiceClient::OnFail(FConferenceRef Conference, const FMediaServiceError& Failure)
{
    const int32 Code = Failure.ToResultCode();
    FLogger::LogError(ELogCategory::MediaService, u"Connection error. Error: {0}, Description: {1}",
                      GetResultInfo(Code).Name, Failure.Message);
    // Participants made for a join that failed are never added: their deferred events are dropped.
    Conference->PendingParticipants.Empty();
    // Taken out before it is called, so the completion may start a new join from inside: that join
    // is not refused as already in progress, and its own completion is not overwritten.
    FJoinCompletion Pending = std::move(Conference->PendingJoinCompletion);
    Conference->PendingJoinCompletion = {};
    if (Pending.IsBound())
    {
        Pending(Conference, Code, Failure.Details);
        return;
    }
    // Listeners hear that the reconnection is over before they hear that the conference has
    // failed.
    if (Conference->bInReconnectionCycle)
        FireMediaServiceEvent(ReconnectionFinishedEvent, Conference, Code);
    FireMediaServiceEvent(ConferenceFailedEvent, Conference, Code, Failure.Details);
}

// ---- Leaving ------------------------------------------------------------------------------------------------------

void FMediaServiceClient::LeaveConference(FConferenceRef Conference, FJoinCompletion Completion)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::LeaveConference");
    // The farewell has to go out before Abort, which drops the socket. OwnParticipant is
    // dereferenced here, so it must be set whenever a control channel exists.
    if (HasControlChannel(Conference))
        SendMessage(Conference, FUserLeftMessage{Conference->OwnParticipant->Id});
    Abort(Conference,
          [Completion = std::move(Completion)](const TSharedPointer<FConference>& Target, int32 Result,
                                               const FWideString& Details)
          {
              // A join still pending is dropped uncalled: the leave's own completion ends it, so the room hears
              // once that it was left rather than of an error and then a second end.
              Target->PendingJoinCompletion = {};
              // Participants waiting for the join to complete are dropped along with it, as their
              // deferred events will no longer run.
              Target->PendingParticipants.Empty();
              if (Completion.IsBound())
                  Completion(Target, Result, Details);
          });
}
} // namespace LibRtc
