/// \file FStompConnection: CONNECT and heart-beat negotiation, subscriptions, receipts and their time-out, the
/// heart-beats of the threaded-tick thread, received-data reassembly and frame dispatch; the module "Stomp".
#include "Net/Stomp/StompModule.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Net/WebSockets/WebSocketService.h"

#include <atomic>
#include <cmath>

namespace
{
// Carries a STOMP session over one WebSocket. Connect binds the socket's events, and the opened
// socket triggers the CONNECT frame; the server's CONNECTED then fixes the heart-beat intervals
// and opens the session. Outgoing frames go through SendFrame, which also files a pending receipt
// when one is asked for. Incoming bytes are joined, parsed and dispatched to subscriptions,
// receipts or error events. A pending receipt ends by an answer, by the time-out in Tick or by the
// socket closing. The only state shared with the threaded-tick thread is the block of atomics in
// FStompHeartbeatState.
std::atomic<FStompModule*> GRunningStomp{nullptr};

using FFramePtr = TSharedPointer<FStompFrame, ESharedPointerMode::SingleThreaded>;

// Used when the constructor is given a null clock. Receipt ages and heart-beat due times must come
// from the same clock, so the constructor hands the chosen one to the heart-beat callback as well.
double DefaultClock()
{
    return FPlatformClock::Seconds();
}

TArray<uint8> Utf8Bytes(const FWideString& Text)
{
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    TArray<uint8> Out;
    Out.Append(reinterpret_cast<const uint8*>(Utf8.GetData()), Utf8.GetLength());
    return Out;
}

// Drops one trailing NUL before the conversion, so the bytes 'h', 'i', 0 give "hi" and a lone 0
// gives an empty text. Further NULs before it are kept in the count.
FWideString BodyText(const TArray<uint8>& Body)
{
    int32 Count = Body.Num();
    if (Count > 0 && Body[Count - 1] == 0)
        --Count;
    return WideFromUtf8(reinterpret_cast<const char*>(Body.GetData()), Count);
}

// An absent header and an empty one look the same here; callers that must tell them apart use
// FindHeader directly.
FWideString HeaderText(const FStompFrame& Frame, EStompHeader Header)
{
    const FWideString* Value = Frame.FindHeader(Header);
    return Value ? *Value : FWideString();
}

// A number of the heart-beat header: an optional sign, digits with at most one '.', read as its leading integer;
// anything else is 0.
int64 HeartbeatNumber(const FWideString& Text)
{
    // The whole text is checked first and read second, so one stray character voids it: "10x"
    // gives 0, not 10. "1.9" gives 1, "-5" gives -5, and ".5" passes the check but has no leading
    // integer, so it gives 0.
    const char16_t* At = *Text;
    const char16_t* Start = At;
    if (*At == u'+' || *At == u'-')
        ++At;
    int32 Digits = 0;
    int32 Dots = 0;
    for (const char16_t* Scan = At; *Scan; ++Scan)
    {
        if (*Scan >= u'0' && *Scan <= u'9')
            ++Digits;
        else if (*Scan == u'.' && Dots == 0)
            ++Dots;
        else
            return 0;
    }
    if (Digits == 0)
        return 0;
    int64 Value = 0;
    for (; *At >= u'0' && *At <= u'9'; ++At)
    {
        // Further digits are ignored once the value reaches 2^40. The largest result is therefore
        // about 1.1e13, and HandleConnected can still multiply it by 10000 (about 1.1e17) without
        // overflowing int64.
        if (Value < (int64(1) << 40))
            Value = Value * 10 + (*At - u'0');
    }
    return *Start == u'-' ? -Value : Value;
}

// Runs on the threaded-tick thread, so it touches only the atomics and the socket it is given.
// Client is printed as an address and never dereferenced, since nothing here keeps the connection
// alive.
void SendHeartbeat(const FWebSocketPtr& InnerSocket, TSharedPointer<FStompHeartbeatState> State, const void* Client,
                   FStompClock Clock)
{
    if (!State->bEnabled.load(std::memory_order_acquire))
        return;
    const double Now = Clock();
    // SendFrame moves the due time forward with each frame, so a beat goes out only after a full
    // interval without traffic. With an interval of 10 s and a frame sent at 100 s, the first beat
    // is due at 110 s.
    if (Now < State->NextDueSeconds.load(std::memory_order_acquire))
        return;
    const double Interval = State->IntervalSeconds.load(std::memory_order_acquire);
    TAV_LOG(LogStomp, Verbose, u"Sending Stomp Heartbeat as %.2f has passed with no activity. StompClient=[%p]",
            Interval, Client);
    // A single line feed is STOMP's heart-beat; it is sent outside SendFrame because it is no
    // frame and has neither command nor receipt.
    const uint8 Beat = uint8('\n');
    InnerSocket->SendBytes(&Beat, 1, false);
    State->NextDueSeconds.store(Now + Interval, std::memory_order_release);
}
} // namespace

FWideString FStompMessage::GetBodyAsString() const
{
    return BodyText(Frame->Body);
}

FWideString FStompMessage::HeaderOrEmpty(EStompHeader Header) const
{
    return HeaderText(*Frame, Header);
}

void FStompClientInterface::Send(const FWideString& Destination, const FWideString& Body, const FStompHeaders& Headers,
                                 const FStompReceiptDelegate& Receipt)
{
    Send(Destination, Utf8Bytes(Body), Headers, Receipt);
}

FStompConnection::FStompConnection(const FWideString& Url, int64 InClientIncomingInterval,
                                   const FWideString& Authorization,
                                   const THashMap<FWideString, FWideString>& UpgradeHeaders, FStompClock InClock)
    : ClientIncomingInterval(InClientIncomingInterval), Clock(InClock ? InClock : &DefaultClock)
{
    // Created before the callback below binds it. The callback holds its own shared reference, so
    // the state outlives this connection if a tick is still running.
    Heartbeat = MakeShared<FStompHeartbeatState>();
    TArray<FWideString> Protocols;
    for (const char16_t* Name : {u"v10.stomp", u"v11.stomp", u"v12.stomp"})
        Protocols.Add(FWideString(Name));
    THashMap<FWideString, FWideString> Headers(UpgradeHeaders);
    if (!Authorization.IsEmpty())
    {
        // An explicit authorization wins over one among the upgrade headers; an empty one leaves
        // the caller's header as it is.
        if (FWideString* Existing = Headers.Find(FWideString(u"Authorization")))
            *Existing = Authorization;
        else
            Headers.Add(FWideString(u"Authorization"), Authorization);
    }
    FThreadedTickService* Threaded = FThreadedTickService::Load();
    if (Threaded == nullptr)
    {
        // Socket stays null from here on. The object remains usable: Connect reports the failure
        // through ConnectionErrorEvent, and the other methods test Socket before using it.
        TAV_LOG(LogStomp, Error, u"The module \"ThreadedTickWebSocket\" could not be loaded");
        return;
    }
    FWebSocketTickCallback Callback =
        FWebSocketTickCallback::CreateStatic(&SendHeartbeat, Heartbeat, static_cast<const void*>(this), Clock);
    Socket = Threaded->MakeThreadedWebSocket(Callback, Url, Protocols, Headers);
}

FStompConnection::~FStompConnection()
{
    // Handlers go first, so that the close below reports nothing back to an object being
    // destroyed. 1000 is the WebSocket status for a normal closure.
    UnbindSocket();
    if (Socket)
        Socket->Close(1000, FWideString());
}

void FStompConnection::UnbindSocket()
{
    if (!Socket)
        return;
    Socket->ConnectedEvent().Remove(SocketHandles[0]);
    Socket->ConnectionErrorEvent().Remove(SocketHandles[1]);
    Socket->ClosedEvent().Remove(SocketHandles[2]);
    Socket->RawDataEvent().Remove(SocketHandles[3]);
    for (uint64& Handle : SocketHandles)
        Handle = 0;
}

void FStompConnection::Connect(const FStompHeaders& Headers)
{
    if (bConnected)
    {
        TAV_LOG(LogStomp, Warning, u"Attempted to Connect while already connected");
        return;
    }
    if (!Socket)
    {
        ConnectionErrorEvent.Broadcast(FWideString(u"Could not create the WebSocket"));
        return;
    }
    // Must be cleared before the socket opens: SendFrame drops every frame while this is set, and
    // the CONNECT frame would be lost after an earlier Disconnect.
    bDisconnecting = false;
    ConnectHeaders = Headers;
    const FInternedName HeartBeatName = StompHeader(EStompHeader::HeartBeat);
    // Intervals are held in units of 100 ns and sent in milliseconds, hence the division:
    // 100,000,000 becomes 10000. A heart-beat header supplied by the caller is left alone, whereas
    // accept-version below is always overwritten.
    if (!ConnectHeaders.Contains(HeartBeatName))
        ConnectHeaders.Add(HeartBeatName, FWideString::Sprintf(u"%d,%d", int32(ClientOutgoingInterval / 10000),
                                                               int32(ClientIncomingInterval / 10000)));
    const FInternedName AcceptVersion = StompHeader(EStompHeader::AcceptVersion);
    if (FWideString* Existing = ConnectHeaders.Find(AcceptVersion))
        *Existing = u"1.0,1.1,1.2";
    else
        ConnectHeaders.Add(AcceptVersion, FWideString(u"1.0,1.1,1.2"));

    // Connect may be called again before the session is open. Without this each event would then
    // have two handlers, and every received frame would be processed twice.
    UnbindSocket();
    // The handlers hold a weak reference because the connection owns the socket; a strong one
    // would form a cycle and neither would be freed. An event that arrives after the connection is
    // gone does nothing.
    const TWeakPointer<FStompConnection> Weak = WeakSelf;
    SocketHandles[0] = Socket->ConnectedEvent().AddLambda(
        [Weak]()
        {
            if (auto Self = Weak.Pin())
                Self->HandleSocketConnected();
        });
    SocketHandles[1] = Socket->ConnectionErrorEvent().AddLambda(
        [Weak](const FWideString& Error)
        {
            if (auto Self = Weak.Pin())
                Self->HandleSocketConnectionError(Error);
        });
    SocketHandles[2] = Socket->ClosedEvent().AddLambda(
        [Weak](int32 Status, const FWideString& Reason, bool bClean)
        {
            if (auto Self = Weak.Pin())
                Self->HandleSocketClosed(Status, Reason, bClean);
        });
    SocketHandles[3] = Socket->RawDataEvent().AddLambda(
        [Weak](const void* Data, int32 Size, int32 Remaining)
        {
            if (auto Self = Weak.Pin())
                Self->HandleRawData(Data, Size, Remaining);
        });
    Socket->Connect();
}

void FStompConnection::HandleSocketConnected()
{
    // Marks the time between the open socket and the CONNECTED frame. HandleSocketClosed relies on
    // it to report a close in that time as a failed connect instead of a closed session.
    bAwaitingConnected = true;
    FStompFrame Frame(StompCommand(EStompCommand::Connect), ConnectHeaders, TArray<uint8>());
    SendFrame(Frame, FStompReceiptDelegate());
}

void FStompConnection::HandleSocketConnectionError(const FWideString& Error)
{
    bAwaitingConnected = false;
    FailPendingReceiptsOnClose();
    ConnectionErrorEvent.Broadcast(Error);
}

// Builds an id from the first three letters of the command in lower case, a running number and,
// once known, the session id. SUBSCRIBE with number 7 gives "sub-7", or "sub-7-abc" in session
// "abc". The number rises with each call, so ids do not repeat within this connection.
FWideString FStompConnection::MakeId(const FStompFrame& Frame)
{
    FWideString Prefix = StompCommandToString(Frame.Command);
    if (Prefix.Len() > 3)
        Prefix = FWideString(3, *Prefix);
    Prefix = std::move(Prefix).ToLowerAscii();
    const FWideString Id = FWideString::Sprintf(u"%s-%llu%s%s", *Prefix, (unsigned long long)NextIdNumber,
                                                SessionId.IsEmpty() ? u"" : u"-", *SessionId);
    ++NextIdNumber;
    return Id;
}

// The single way out for frames. It may change the frame by writing the receipt header, so callers
// pass one of their own. A frame refused while disconnecting is only logged, and its receipt
// delegate is not called.
void FStompConnection::SendFrame(FStompFrame& Frame, const FStompReceiptDelegate& Receipt)
{
    const FWideString CommandText = StompCommandToString(Frame.Command);
    if (bDisconnecting)
    {
        TAV_LOG(LogStomp, Log, u"Unable to send command '%s' while disconnecting.", *CommandText);
        return;
    }
    TAV_LOG(LogStomp, Verbose, u"Sending Stomp Frame. StompClient=[%p] Frame=[%s] Destination=[%s] Length=[%d]",
            static_cast<const void*>(this), *CommandText, *HeaderText(Frame, EStompHeader::Destination),
            Frame.Body.Num());
    if (Receipt.IsBound())
    {
        const FWideString Id = MakeId(Frame);
        const FInternedName ReceiptName = StompHeader(EStompHeader::Receipt);
        if (FWideString* Existing = Frame.Headers.Find(ReceiptName))
            *Existing = Id;
        else
            Frame.Headers.Add(ReceiptName, Id);
        // Filed before the bytes are sent, so that an answer always finds its entry. SentSeconds
        // is what Tick measures the time-out from.
        FStompPendingReceipt Pending;
        Pending.Delegate = Receipt;
        Pending.SentSeconds = Now();
        if (FStompPendingReceipt* Existing = PendingReceipts.Find(Id))
            *Existing = std::move(Pending);
        else
            PendingReceipts.Add(Id, std::move(Pending));
        // Remembered so that FailPendingReceiptsOnClose can tell this receipt from the others if
        // the broker closes the socket instead of answering.
        if (Frame.Command == StompCommand(EStompCommand::Disconnect))
            DisconnectReceiptId = Id;
    }
    TArray<uint8> Bytes;
    Frame.Serialize(Bytes);
    if (Socket)
        Socket->SendBytes(Bytes.GetData(), Bytes.Num(), false);
    // Any frame counts as activity towards the server, so the next heart-beat is put off by a
    // whole interval.
    Heartbeat->NextDueSeconds.store(Now() + Heartbeat->IntervalSeconds.load(std::memory_order_acquire),
                                    std::memory_order_release);
}

FWideString FStompConnection::Subscribe(const FWideString& Destination, const FStompHeaders& Headers,
                                        const FStompSubscriptionDelegate& Callback,
                                        const FStompReceiptDelegate& Receipt)
{
    FStompFrame Frame(StompCommand(EStompCommand::Subscribe), Headers, TArray<uint8>());
    const FWideString Id = MakeId(Frame);
    // Registered before the frame is sent, so that no message can arrive for an id still unknown
    // here. A receipt for the same frame takes a second number: the subscription may be "sub-7"
    // and its receipt "sub-8".
    if (FStompSubscriptionDelegate* Existing = Subscriptions.Find(Id))
        *Existing = Callback;
    else
        Subscriptions.Add(Id, Callback);
    const FInternedName IdName = StompHeader(EStompHeader::Id);
    const FInternedName DestinationName = StompHeader(EStompHeader::Destination);
    // The id and destination given here replace any in the caller's headers; DispatchFrame finds
    // the callback by this exact id.
    if (FWideString* Existing = Frame.Headers.Find(IdName))
        *Existing = Id;
    else
        Frame.Headers.Add(IdName, Id);
    if (FWideString* Existing = Frame.Headers.Find(DestinationName))
        *Existing = Destination;
    else
        Frame.Headers.Add(DestinationName, Destination);
    SendFrame(Frame, Receipt);
    return Id;
}

// The id is taken by value because it is needed again after the entry is removed. The callback
// goes at once, so messages still on their way end in the unknown-subscription warning.
void FStompConnection::Unsubscribe(FWideString SubscriptionId, const FStompReceiptDelegate& Receipt)
{
    Subscriptions.Remove(SubscriptionId);
    FStompHeaders Headers;
    Headers.Add(StompHeader(EStompHeader::Id), SubscriptionId);
    FStompFrame Frame(StompCommand(EStompCommand::Unsubscribe), Headers, TArray<uint8>());
    SendFrame(Frame, Receipt);
}

void FStompConnection::Send(const FWideString& Destination, const TArray<uint8>& Body, const FStompHeaders& Headers,
                            const FStompReceiptDelegate& Receipt)
{
    FStompFrame Frame(StompCommand(EStompCommand::Send), Headers, Body);
    const FInternedName DestinationName = StompHeader(EStompHeader::Destination);
    if (FWideString* Existing = Frame.Headers.Find(DestinationName))
        *Existing = Destination;
    else
        Frame.Headers.Add(DestinationName, Destination);
    SendFrame(Frame, Receipt);
}

void FStompConnection::Disconnect(const FStompHeaders& Headers)
{
    FStompFrame Frame(StompCommand(EStompCommand::Disconnect), Headers, TArray<uint8>());
    const TWeakPointer<FStompConnection> Weak = WeakSelf;
    // The socket stays open until the receipt ends: HandleDisconnectCompleted closes it on an
    // answer, an error or a time-out.
    SendFrame(Frame, FStompReceiptDelegate::CreateLambda(
                         [Weak](bool bSuccess, const FWideString& Error)
                         {
                             if (auto Self = Weak.Pin())
                                 Self->HandleDisconnectCompleted(bSuccess, Error);
                         }));
    Heartbeat->bEnabled.store(false, std::memory_order_release);
    // Set only after the frame has gone out, since SendFrame would otherwise refuse the DISCONNECT
    // itself. From here on no further frame is sent until Connect or the socket's close clears it.
    bDisconnecting = true;
}

void FStompConnection::HandleDisconnectCompleted(bool bSuccess, const FWideString& Error)
{
    if (bSuccess)
    {
        TAV_LOG(LogStomp, Verbose, u"Successfully disconnected from server");
    }
    else
    {
        TAV_LOG(LogStomp, Warning, u"Error when disconnecting from Stomp server: %s", *Error);
        ErrorEvent.Broadcast(Error);
    }
    // Closed on failure too, so a broker that never answers cannot keep the socket open past the
    // receipt time-out.
    if (Socket)
        Socket->Close(1000, FWideString());
}

void FStompConnection::HandleRawData(const void* Data, int32 Size, int32 BytesRemaining)
{
    TAV_LOG(LogStomp, VeryVerbose, u"Received Stomp Websocket Data. Length=[%I64u] BytesRemaining=[%I64u]",
            uint64(Size), uint64(BytesRemaining));
    // Data that arrives whole is parsed in place without a copy. Otherwise pieces are collected:
    // 100 bytes with 50 remaining are stored, and the next 50 with 0 remaining lead to one parse
    // of 150.
    if (BytesRemaining == 0 && FragmentBuffer.IsEmpty())
    {
        ProcessReceivedBytes(static_cast<const uint8*>(Data), Size);
        return;
    }
    FragmentBuffer.Append(static_cast<const uint8*>(Data), Size);
    if (BytesRemaining == 0)
    {
        // The buffer is emptied before parsing because frame handlers run inside that call, and
        // the next data must start from an empty buffer.
        TArray<uint8> Whole = std::move(FragmentBuffer);
        FragmentBuffer.Empty();
        ProcessReceivedBytes(Whole.GetData(), Whole.Num());
    }
}

void FStompConnection::ProcessReceivedBytes(const uint8* Bytes, int32 Count)
{
    // A handler may release this connection; it stays alive until the walk ends.
    const TSharedPointer<FStompConnection> Keep = WeakSelf.Pin();
    int32 Offset = 0;
    while (Offset < Count)
    {
        // PartialFrame outlives this call: a frame cut off at the end of the data is continued
        // with the next data. One block of data may also hold several frames, which the loop
        // handles in turn.
        if (!PartialFrame)
            PartialFrame = MakeShared<FStompFrame, ESharedPointerMode::SingleThreaded>();
        const int32 Consumed = FStompFrame::Parse(*PartialFrame, Bytes + Offset, Count - Offset);
        // Zero bytes consumed means the parser cannot go on, and the loop would never end. The
        // unfinished frame and the remaining bytes are dropped and the session is ended.
        if (Consumed == 0)
        {
            PartialFrame.Reset();
            Disconnect(FStompHeaders());
            return;
        }
        Offset += Consumed;
        if (PartialFrame->bBodyComplete)
        {
            // Taken out of the member before dispatch, because a handler may cause a close, which
            // resets PartialFrame while the frame is still in use.
            const FFramePtr Complete = std::move(PartialFrame);
            PartialFrame.Reset();
            DispatchFrame(Complete);
        }
    }
}

void FStompConnection::DispatchFrame(const FFramePtr& Frame)
{
    // Every frame proves the server alive, even one without a command, which matches an empty
    // branch below and has no other effect. Clearing the flag lets Tick report the next silence.
    bHeartbeatMissing = false;
    LastFrameSeconds = Now();
    const FWideString CommandText = StompCommandToString(Frame->Command);
    // Bodies may carry tokens: their length is logged, never their text.
    if (LogStomp.IsEnabled(EVerbosity::VeryVerbose))
        TAV_LOG(LogStomp, VeryVerbose,
                u"Received Stomp '%s' Frame. StompClient=[%p] Destination=[%s] SubscriptionId=[%s] BodyLength=[%d]",
                *CommandText, static_cast<const void*>(this), *HeaderText(*Frame, EStompHeader::Destination),
                *HeaderText(*Frame, EStompHeader::Subscription), Frame->Body.Num());
    else
        TAV_LOG(LogStomp, Verbose, u"Received Stomp '%s' Frame StompClient=[%p] Destination=[%s] SubscriptionId=[%s]",
                *CommandText, static_cast<const void*>(this), *HeaderText(*Frame, EStompHeader::Destination),
                *HeaderText(*Frame, EStompHeader::Subscription));
    const FInternedName Command = Frame->Command;
    if (Command == StompCommand(EStompCommand::Connected))
    {
        HandleConnected(*Frame);
    }
    else if (Command == StompCommand(EStompCommand::Message))
    {
        const FWideString SubscriptionId = HeaderText(*Frame, EStompHeader::Subscription);
        if (const FStompSubscriptionDelegate* Found = Subscriptions.Find(SubscriptionId))
        {
            // A copy: the callback may unsubscribe itself.
            const FStompSubscriptionDelegate Callback(*Found);
            Callback.InvokeIfAlive(FStompMessage(Frame));
        }
        else
        {
            TAV_LOG(LogStomp, Warning,
                    u"Received a Stomp message from %s with an unknown or unhandled subscription id %s",
                    *HeaderText(*Frame, EStompHeader::Destination), *SubscriptionId);
        }
    }
    else if (Command == StompCommand(EStompCommand::Receipt))
    {
        HandleReceipt(*Frame);
    }
    else if (Command == StompCommand(EStompCommand::Error))
    {
        HandleError(*Frame);
    }
    else if (Command.IsNone())
    {
    }
    else
    {
        TAV_LOG(LogStomp, Error, u"Got an unknown command %s", *CommandText);
        ErrorEvent.Broadcast(FWideString::Sprintf(u"Unknown server command %s", *CommandText));
    }
}

void FStompConnection::HandleConnected(const FStompFrame& Frame)
{
    const FWideString* HeartBeat = Frame.FindHeader(EStompHeader::HeartBeat);
    FWideString Left;
    FWideString Right;
    if (HeartBeat && HeartBeat->SplitAt(FWideString(u","), &Left, &Right))
    {
        const int64 Sx = HeartbeatNumber(Left);
        const int64 Sy = HeartbeatNumber(Right);
        const int64 Cx = ClientOutgoingInterval / 10000;
        const int64 Cy = ClientIncomingInterval / 10000;
        // The first number is what the server can send, the second what it wants to receive. Each
        // direction takes the slower of both sides, and 0 on either side switches it off. With Cx
        // 10000 and Sy 20000 the client beats every 20000 ms, stored as 200,000,000.
        const int64 Outgoing = (Sy == 0 || Cx == 0) ? 0 : (Cx > Sy ? Cx : Sy);
        const int64 Incoming = (Sx == 0 || Cy == 0) ? 0 : (Sx > Cy ? Sx : Cy);
        NegotiatedOutgoing = Outgoing * 10000;
        NegotiatedIncoming = Incoming * 10000;
    }
    if (const FWideString* Version = Frame.FindHeader(EStompHeader::Version))
        ProtocolVersion = *Version;
    if (const FWideString* Session = Frame.FindHeader(EStompHeader::Session))
        SessionId = *Session;
    if (const FWideString* Server = Frame.FindHeader(EStompHeader::Server))
        ServerString = *Server;
    bConnected = true;
    bAwaitingConnected = false;
    const double Interval = double(NegotiatedOutgoing) * 0.0000001;
    Heartbeat->IntervalSeconds.store(Interval, std::memory_order_release);
    Heartbeat->NextDueSeconds.store(Now() + Interval, std::memory_order_release);
    // Written last with release order: once the other thread reads true, it also sees the interval
    // and due time stored above. An interval of 0 leaves the heart-beat off.
    Heartbeat->bEnabled.store(Interval > 0.0, std::memory_order_release);
    ConnectedEvent.Broadcast(ProtocolVersion, SessionId, ServerString);
}

void FStompConnection::HandleReceipt(const FStompFrame& Frame)
{
    const FWideString* ReceiptId = Frame.FindHeader(EStompHeader::ReceiptId);
    if (ReceiptId == nullptr)
    {
        TAV_LOG(LogStomp, Warning, u"Received Stomp RECEIPT Frame without Receipt-Id");
        return;
    }
    TAV_LOG(LogStomp, Verbose, u"Received Stomp RECEIPT. ReceiptId=[%s]", **ReceiptId);
    FStompPendingReceipt* Found = PendingReceipts.Find(*ReceiptId);
    if (Found == nullptr)
    {
        TAV_LOG(LogStomp, Warning,
                u"Received Stomp RECEIPT frame with an unknown or unhandled receipt id. ReceiptId=[%s]", **ReceiptId);
        return;
    }
    // The delegate is moved out and its entry removed before the call, because the handler may
    // send frames with receipts and so change the map that Found points into.
    const FStompReceiptDelegate Delegate = std::move(Found->Delegate);
    PendingReceipts.Remove(*ReceiptId);
    Delegate.InvokeIfAlive(true, FWideString());
}

void FStompConnection::HandleError(const FStompFrame& Frame)
{
    const FWideString Text = !Frame.Body.IsEmpty() ? BodyText(Frame.Body) : HeaderText(Frame, EStompHeader::Message);
    // The body may carry the session's own details: it is shown as the messaging layer shows it.
    TAV_LOG(LogStomp, Warning, u"Received Stomp ERROR. Message=[%s]", u"<Redacted>");
    // An ERROR before CONNECTED means the server refused the session, so it is reported as a
    // failed connect.
    if (!bConnected)
    {
        bAwaitingConnected = false;
        ConnectionErrorEvent.Broadcast(Text);
        return;
    }
    const FWideString* ReceiptId = Frame.FindHeader(EStompHeader::ReceiptId);
    // An error that names a pending receipt fails that request alone and does not reach
    // ErrorEvent. An unknown or missing id makes it an error of the whole connection.
    if (ReceiptId && !ReceiptId->IsEmpty())
    {
        if (FStompPendingReceipt* Found = PendingReceipts.Find(*ReceiptId))
        {
            const FStompReceiptDelegate Delegate = std::move(Found->Delegate);
            PendingReceipts.Remove(*ReceiptId);
            Delegate.InvokeIfAlive(false, Text);
            return;
        }
    }
    ErrorEvent.Broadcast(Text);
}

void FStompConnection::FailPendingReceiptsOnClose()
{
    if (PendingReceipts.Num() == 0)
        return;
    // A closed socket answers no receipt: each ends now, the DISCONNECT receipt as a success (brokers answer
    // DISCONNECT by closing).
    THashMap<FWideString, FStompPendingReceipt> Taken = std::move(PendingReceipts);
    PendingReceipts.Empty();
    for (auto& Pair : Taken)
    {
        // The DISCONNECT delegate is not called here: its handler would only close a socket that
        // is already closed.
        if (!DisconnectReceiptId.IsEmpty() && Pair.Key.EqualsIgnoreCase(DisconnectReceiptId))
            TAV_LOG(LogStomp, Verbose, u"Successfully disconnected from server");
        else
            Pair.Value.Delegate.InvokeIfAlive(false, FWideString(u"Connection closed"));
    }
    DisconnectReceiptId.Empty();
}

void FStompConnection::HandleSocketClosed(int32, const FWideString& Reason, bool)
{
    const TSharedPointer<FStompConnection> Keep = WeakSelf.Pin();
    // Leftover bytes belong to the ended stream; kept, they would be joined to the first frame of
    // the next connection.
    FragmentBuffer.Empty();
    PartialFrame.Reset();
    if (bConnected)
    {
        ClosedEvent.Broadcast(Reason);
        Heartbeat->bEnabled.store(false, std::memory_order_release);
        bConnected = false;
        bDisconnecting = false;
    }
    else if (bAwaitingConnected)
    {
        // Closed before the session began: without this the connect would wait forever.
        bAwaitingConnected = false;
        ConnectionErrorEvent.Broadcast(Reason.IsEmpty() ? FWideString(u"Connection closed before CONNECTED") : Reason);
    }
    FailPendingReceiptsOnClose();
}

bool FStompConnection::Tick(float)
{
    if (!IsConnected())
        return true;
    const double Current = Now();
    // Five missed intervals are allowed: with 10000 ms negotiated the error comes after 50 s of
    // silence. It is logged once per silence and does not close the connection.
    if (!bHeartbeatMissing && NegotiatedIncoming > 0 &&
        Current - LastFrameSeconds >= 5.0 * double(NegotiatedIncoming) * 0.0000001)
    {
        bHeartbeatMissing = true;
        TAV_LOG(LogStomp, Error, u"No Stomp heartbeat for %.1f seconds", Current - LastFrameSeconds);
    }
    // Expired entries are copied out first, since neither the removal nor the handlers may change
    // the map during the walk. They are removed before any handler runs, so a late RECEIPT is
    // merely logged as unknown.
    TArray<FStompReceiptDelegate> Expired;
    TArray<FWideString> ExpiredIds;
    for (const auto& Pair : PendingReceipts)
    {
        if (Current - Pair.Value.SentSeconds >= ReceiptTimeoutSeconds)
        {
            ExpiredIds.Add(Pair.Key);
            Expired.Add(Pair.Value.Delegate);
        }
    }
    if (Expired.IsEmpty())
        return true;
    const TSharedPointer<FStompConnection> Keep = WeakSelf.Pin();
    for (const FWideString& Id : ExpiredIds)
        PendingReceipts.Remove(Id);
    for (const FStompReceiptDelegate& Delegate : Expired)
        Delegate.InvokeIfAlive(false, FWideString(u"Request timed out"));
    return true;
}

void FStompModule::Startup()
{
    FModuleRegistry::Get().LoadModule(u"WebSockets");
    GRunningStomp.store(this, std::memory_order_release);
}

void FStompModule::Shutdown()
{
    FStompModule* Expected = this;
    // Cleared only while it still points to this module, so a late shutdown cannot wipe out an
    // instance started since.
    GRunningStomp.compare_exchange_strong(Expected, nullptr, std::memory_order_acq_rel);
}

FStompModule* FStompModule::GetRunning()
{
    return GRunningStomp.load(std::memory_order_acquire);
}

FStompClientPtr FStompModule::CreateConnection(const FWideString& Url, const FWideString& Authorization,
                                               const THashMap<FWideString, FWideString>& UpgradeHeaders,
                                               FStompClock Clock)
{
    TSharedPointer<FStompConnection> Connection =
        MakeShared<FStompConnection>(Url, int64(0), Authorization, UpgradeHeaders, Clock);
    // Cannot be done in the constructor, where no shared pointer to the object exists yet. Without
    // it the socket handlers could never pin the connection, and every event would be lost.
    Connection->SetWeakSelf(TWeakPointer<FStompConnection>(Connection));
    return Connection;
}
