/// \file FLwsWebSocket: connect, close and send requests, the libwebsockets callbacks, the per-frame service step and
/// the game-thread hand-over of events.
#include "Net/WebSockets/LwsWebSocket.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/UrlCodec.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"
#include "Net/Ssl/SslLayer.h"
#include "Net/WebSockets/LwsWebSocketsManager.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Net/WebSockets/WebSocketSwitches.h"

#include <libwebsockets.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <strings.h>

namespace
{
// Relaxed ordering is enough for this counter: the ids only have to differ from one another so
// that log lines of several sockets can be told apart.
std::atomic<int32> GNextSocketId{1};

// Two protocols "a" and "b" give "a,b", and an empty list gives an empty string. The same text
// serves the log and the protocol list offered in the handshake.
FWideString JoinProtocols(const TArray<FWideString>& Protocols)
{
    FWideString Joined;
    for (int32 Index = 0; Index < Protocols.Num(); ++Index)
    {
        if (Index > 0)
            Joined += u",";
        Joined += Protocols[Index];
    }
    return Joined;
}

// The array includes the terminating zero, so its data can go straight to C functions and its
// Num() is one more than the text length. Even empty text gives one element.
TArray<char> ToUtf8(const FWideString& Text)
{
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 1);
    TArray<char> Out;
    Out.Append(Utf8.GetData(), Utf8.GetLength() + 1);
    return Out;
}

// "localhost" and the names under it are loopback's own (RFC 6761), as libcurl treats them for the HTTP transport:
// they are connected to 127.0.0.1 and never asked of the resolver; the name stays the Host, SNI and certificate name.
bool IsLoopbackName(const char* Host)
{
    static constexpr char Name[] = "localhost";
    constexpr size_t NameLength = sizeof(Name) - 1;
    const size_t Length = std::strlen(Host);
    size_t End = Length;
    // One trailing dot marks a fully qualified name, so "localhost." is compared as "localhost".
    if (End > 0 && Host[End - 1] == '.')
        --End;
    if (End < NameLength || strncasecmp(Host + End - NameLength, Name, NameLength) != 0)
        return false;
    // A longer name matches only at a label boundary. For "foo.localhost" End is 13 and Host[3] is
    // the dot, so it matches; for "mylocalhost" End is 11 and Host[1] is 'y', so it does not.
    return End == NameLength || Host[End - NameLength - 1] == '.';
}

// The host the handshake reached, as OpenSSL checks the certificate for it (the name libwebsockets sent): after a
// redirect that is the new host, whose pins apply, not those of the URL first given.
FWideString ReachedHost(X509_STORE_CTX* Context, const FWideString& Url)
{
    // OpenSSL keeps the SSL object of the running handshake in the store context's extra data,
    // which is the way from a verification callback back to the connection.
    SSL* Ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const char* Name = Ssl ? SSL_get_servername(Ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
    // Without a server name from the handshake, the host of the URL first given is used.
    if (Name == nullptr || *Name == '\0')
        return FUrlCodec::GetHost(Url);
    return FUrlCodec::GetHost(WideFromUtf8(Name));
}

// Bytes a UTF-8 sequence takes by its lead byte; 1 for anything that cannot start a longer sequence.
int32 Utf8SequenceLength(uint8 Lead)
{
    // Lead bytes 0xF0-0xF7 give 4, 0xE0-0xEF give 3 and 0xC0-0xDF give 2. The second test also
    // catches 0xF8 and above, which is why it has to sort those out and return 1; continuation
    // bytes 0x80-0xBF fall through to the last return.
    if (Lead >= 0xF0 && Lead < 0xF8)
        return 4;
    if (Lead >= 0xE0)
        return Lead < 0xF0 ? 3 : 1;
    if (Lead >= 0xC0)
        return 2;
    return 1;
}

bool CopyAddress(int Fd, sockaddr_storage& Out, bool bPeer)
{
    socklen_t Size = sizeof(Out);
    // The kernel may fill only part of the storage, so the rest is zeroed first and holds no stack
    // contents.
    std::memset(&Out, 0, sizeof(Out));
    const int Result = bPeer ? getpeername(Fd, reinterpret_cast<sockaddr*>(&Out), &Size)
                             : getsockname(Fd, reinterpret_cast<sockaddr*>(&Out), &Size);
    return Result == 0;
}

// Socket addresses hold the port in network byte order, so it is swapped for the caller. A family
// other than IPv4 or IPv6 gives an optional without a value.
FOptionalPort PortOf(const sockaddr_storage& Address)
{
    if (Address.ss_family == AF_INET)
        return {ntohs(reinterpret_cast<const sockaddr_in&>(Address).sin_port), true};
    if (Address.ss_family == AF_INET6)
        return {ntohs(reinterpret_cast<const sockaddr_in6&>(Address).sin6_port), true};
    return {};
}
} // namespace

// The names are string literals, so the pointer stays valid for the whole run and can be passed to
// a log call without a copy. A new enumerator needs its own case here, or it is logged as
// "Unknown".
const char16_t* LwsStateName(ELwsSocketState State)
{
    switch (State)
    {
    case ELwsSocketState::None:
        return u"None";
    case ELwsSocketState::StartConnecting:
        return u"StartConnecting";
    case ELwsSocketState::Connecting:
        return u"Connecting";
    case ELwsSocketState::Connected:
        return u"Connected";
    case ELwsSocketState::ClosingByRequest:
        return u"ClosingByRequest";
    case ELwsSocketState::Closed:
        return u"Closed";
    case ELwsSocketState::Error:
        return u"Error";
    }
    return u"Unknown";
}

// Construction only stores the parameters. Delegates have to be bound between this and Connect,
// since Connect looks at what is bound to decide which received data gets queued.
FLwsWebSocket::FLwsWebSocket(const FWideString& InUrl, const TArray<FWideString>& InProtocols,
                             const FWideString& InUpgradeHeaderText)
    : Url(InUrl), Protocols(InProtocols), UpgradeHeaderText(InUpgradeHeaderText),
      SocketId(GNextSocketId.fetch_add(1, std::memory_order_relaxed))
{
    TAV_LOG(LogWebSockets, VeryVerbose, u"FLwsWebSocket[%d]: Constructed url=%s protocols=%s", SocketId, *Url,
            *JoinProtocols(Protocols));
}

FLwsWebSocket::~FLwsWebSocket()
{
    TAV_LOG(LogWebSockets, VeryVerbose, u"FLwsWebSocket[%d]: Destroyed", SocketId);
}

// The result is a snapshot: the service thread can change State as soon as the lock is released.
ELwsSocketState FLwsWebSocket::GetState() const
{
    std::lock_guard Guard(Lock);
    return State;
}

// Takes Lock itself, so code that already holds it assigns State directly instead of calling this.
void FLwsWebSocket::SetState(ELwsSocketState NewState)
{
    std::lock_guard Guard(Lock);
    State = NewState;
}

// Checks whether connecting is allowed and possible, resets what an earlier connection left behind
// and then hands the socket to the manager. The connection itself is made later by
// ConnectInternal, so success or failure of the network part arrives through the delegates.
void FLwsWebSocket::Connect()
{
    // GameThreadState returns to None in GameThreadFinalize, so a socket can be reused once its
    // previous connection has been fully reported, and a second Connect during a connection is
    // refused.
    const ELwsSocketState Current = GameThreadState.load(std::memory_order_acquire);
    if (Current != ELwsSocketState::None)
    {
        TAV_LOG(LogWebSockets, Warning,
                u"FLwsWebSocket[%d]::Connect: State is not None (%s), unable to start connecting!", SocketId,
                LwsStateName(Current));
        return;
    }
    if (FWebSocketSwitches::bDisableDomainWhitelist.load(std::memory_order_relaxed))
    {
        TAV_LOG(LogWebSockets, Log, u"FLwsWebSocket[%d]::Connect: Domain whitelisting has been disabled by config.",
                SocketId);
    }
    else
    {
        FHttpService* Http = FHttpService::Get();
        // Without an HTTP service there is nobody to ask about the domain, and the connection is
        // refused as if the domain were not allowed.
        if (Http == nullptr || !Http->IsDomainAllowed(Url))
        {
            // On this path the manager does not get the socket, so the error is broadcast right
            // here rather than through GameThreadFinalize. GameThreadState is still None, which
            // lets a later Connect pass the first check again.
            SetState(ELwsSocketState::Error);
            TAV_LOG(LogWebSockets, Warning, u"FLwsWebSocket[%d]::Connect: %s is not whitelisted. Refusing to connect.",
                    SocketId, *FPlatformProcess::RedactUrl(*Url));
            OnConnectionError.Broadcast(FWideString(u"Invalid Domain"));
            return;
        }
    }
    FWebSocketService* Service = FWebSocketService::GetRunning();
    FLwsWebSocketsManager* Manager = Service ? Service->GetManager() : nullptr;
    if (Manager == nullptr || !Manager->IsServiceRunning())
    {
        // Nothing would ever service the socket: report it now instead of leaving it connecting for good.
        SetState(ELwsSocketState::Error);
        TAV_LOG(LogWebSockets, Warning, u"FLwsWebSocket[%d]::Connect: the WebSocket service is not running.", SocketId);
        OnConnectionError.Broadcast(FWideString(u"WebSocket service not running"));
        return;
    }
    // Both copies of the state change before the hand-over: State is what the service thread works
    // with under Lock, GameThreadState is what IsOpen, SendText and the check at the top of
    // Connect read.
    SetState(ELwsSocketState::StartConnecting);
    GameThreadState.store(ELwsSocketState::StartConnecting, std::memory_order_release);
    // These flags are fixed here for the whole connection. LwsCallback tests them before it
    // decodes or queues anything, so a delegate bound after this point gets no data if nothing of
    // its kind was bound before.
    bWantsMessageEvents = OnTextReceived.IsBound() || OnTextFrame.IsBound();
    bWantsRawMessageEvents = OnRawData.IsBound();
    TAV_LOG(LogWebSockets, Verbose,
            u"FLwsWebSocket[%d]::Connect: setting State=%s url=%s bWantsMessageEvents=%d bWantsRawMessageEvents=%d",
            SocketId, LwsStateName(ELwsSocketState::StartConnecting), *Url, int32(bWantsMessageEvents),
            int32(bWantsRawMessageEvents));
    {
        // The queues are emptied before AddConnecting, while the service thread is not yet working
        // on this connection. Messages left from the last connection must not be delivered as new
        // ones, and packets sent before Connect are dropped as well.
        FReceivedChunk Chunk;
        while (IncomingRawData.Dequeue(Chunk))
        {
        }
        FReceivedText Text;
        while (IncomingMessages.Dequeue(Text))
        {
        }
        FOutgoingPacket Packet;
        while (OutgoingPackets.Dequeue(Packet))
        {
        }
        // A half-written packet of the last connection would otherwise be resumed in the middle on
        // the new one. The receive buffer and the held-back UTF-8 bytes are reset for the same
        // reason.
        CurrentPacket = FOutgoingPacket();
        bHasCurrentPacket = false;
        ReceiveBuffer.Empty();
        Utf8CarryCount = 0;
        std::lock_guard Guard(Lock);
        RequestedCloseReason.Empty();
        // Zero means that no close was requested. A leftover code would make the first
        // LwsThreadTick after the handshake close the new connection; it also means that a Close
        // called before Connect is forgotten.
        RequestedCloseCode = 0;
        bHasAddresses = false;
        CloseReason.Empty();
        CloseStatus = 0;
        bClosedCleanly = false;
    }
    // This has to stay last: from here on the service thread may use the socket, so the flags,
    // queues and buffers above must be ready.
    Manager->AddConnecting(this);
}

// Only records the request. LwsThreadTick picks it up once the socket is connected, so a Close
// during the handshake takes effect after the handshake has succeeded. Code must not be 0, the
// value that stands for no request.
void FLwsWebSocket::Close(int32 Code, const FWideString& Reason)
{
    std::lock_guard Guard(Lock);
    // The first request wins; the code and reason of later ones are ignored until the next Connect
    // clears them.
    if (RequestedCloseCode != 0)
    {
        TAV_LOG(LogWebSockets, Warning, u"FLwsWebSocket[%d]::Close: Already closing, ignoring subsequent attempt",
                SocketId);
        return;
    }
    TAV_LOG(LogWebSockets, Verbose, u"FLwsWebSocket[%d]::Close: Close queued with code=%d reason=%s", SocketId, Code,
            *Reason);
    RequestedCloseReason = ToUtf8(Reason);
    RequestedCloseCode = Code;
}

// Reads the state as last published by GameThreadTick, so it turns true just before OnConnected is
// broadcast and can lag behind GetState. A socket that is still draining its queue before a
// requested close counts as open.
bool FLwsWebSocket::IsOpen() const
{
    const ELwsSocketState Current = GameThreadState.load(std::memory_order_acquire);
    return Current == ELwsSocketState::Connected || Current == ELwsSocketState::ClosingByRequest;
}

// Copies the data into a packet of its own, so the caller may release its buffer on return. The
// writing is done later by SendFromQueue on the service thread.
void FLwsWebSocket::SendBytes(const void* Data, int32 Size, bool bIsBinary)
{
    FOutgoingPacket Packet;
    Packet.bIsBinary = bIsBinary ? 1 : 0;
    // A negative size is treated as 0, and a packet of size 0 is still queued as an empty message.
    const int32 Count = Size > 0 ? Size : 0;
    // libwebsockets writes the frame header into the bytes before the payload, so that room is
    // reserved in front. A 5-byte message takes LwsPrePadding + 5 bytes, and SendFromQueue gets
    // the 5 back by subtracting the padding.
    Packet.Payload.SetNumZeroed(LwsPrePadding + Count);
    if (Count > 0)
        std::memcpy(Packet.Payload.GetData() + LwsPrePadding, Data, size_t(Count));
    // The packet is queued before the wake-up, so the thread finds it when it looks.
    OutgoingPackets.Enqueue(std::move(Packet));
    FLwsWebSocketsManager::WakeServiceThread();
}

// Text sent while the connection is still being set up stays in the queue and goes out after the
// handshake, when LWS_CALLBACK_CLIENT_ESTABLISHED finds the queue filled.
void FLwsWebSocket::SendText(const FWideString& Text)
{
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    SendBytes(Utf8.GetData(), Utf8.GetLength(), false);
    // Before Connect the packet is discarded by the next Connect: say so rather than report it sent.
    if (GameThreadState.load(std::memory_order_acquire) == ELwsSocketState::None)
    {
        TAV_LOG(LogWebSockets, Warning, u"FLwsWebSocket[%d]::SendText: not connecting or connected, text dropped",
                SocketId);
        return;
    }
    // Reports that the text was queued, not that it was written; a later write error does not take
    // this event back.
    OnTextSent.Broadcast(Text);
}

// The address is given only while State is Connected. A socket that is closing on request already
// returns empty text, although IsOpen may still be true for it.
FWideString FLwsWebSocket::GetPeerAddressText() const
{
    std::lock_guard Guard(Lock);
    if (State != ELwsSocketState::Connected || !bHasAddresses)
        return FWideString();
    // INET6_ADDRSTRLEN has room for the longest IPv6 text and so for IPv4 too. The zeroed buffer
    // gives empty text if the conversion fails.
    char Text[INET6_ADDRSTRLEN] = {};
    if (PeerAddress.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(PeerAddress).sin_addr, Text, sizeof(Text));
    else if (PeerAddress.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(PeerAddress).sin6_addr, Text, sizeof(Text));
    else
        return FWideString();
    return WideFromUtf8(Text);
}

FOptionalPort FLwsWebSocket::GetPeerPort() const
{
    std::lock_guard Guard(Lock);
    if (State != ELwsSocketState::Connected || !bHasAddresses)
        return {};
    return PortOf(PeerAddress);
}

FOptionalPort FLwsWebSocket::GetLocalPort() const
{
    std::lock_guard Guard(Lock);
    if (State != ELwsSocketState::Connected || !bHasAddresses)
        return {};
    return PortOf(LocalAddress);
}

// Returns null unless the socket is connected with known addresses, the family is IPv4 or IPv6 and
// the socket layer can create an address object.
FNetAddressPtr FLwsWebSocket::GetLocalAddress() const
{
    // The address is copied out under the lock, so the calls into the socket layer run without
    // holding it.
    sockaddr_storage Copy;
    {
        std::lock_guard Guard(Lock);
        if (State != ELwsSocketState::Connected || !bHasAddresses)
            return nullptr;
        Copy = LocalAddress;
    }
    // The IP stays in network byte order, 4 or 16 bytes as the socket stores it, while the port is
    // converted to host order.
    TArray<uint8> Raw;
    int32 Port = 0;
    if (Copy.ss_family == AF_INET)
    {
        const sockaddr_in& In4 = reinterpret_cast<const sockaddr_in&>(Copy);
        Raw.Append(reinterpret_cast<const uint8*>(&In4.sin_addr), 4);
        Port = ntohs(In4.sin_port);
    }
    else if (Copy.ss_family == AF_INET6)
    {
        const sockaddr_in6& In6 = reinterpret_cast<const sockaddr_in6&>(Copy);
        Raw.Append(reinterpret_cast<const uint8*>(&In6.sin6_addr), 16);
        Port = ntohs(In6.sin6_port);
    }
    else
    {
        return nullptr;
    }
    FSocketLayer* Layer = FSocketLayer::Get();
    if (Layer == nullptr)
        return nullptr;
    FNetAddressPtr Address = Layer->CreateAddress();
    if (!Address)
        return nullptr;
    Address->SetRawIp(Raw);
    Address->SetPort(Port);
    return Address;
}

void FLwsWebSocket::RememberAddresses(lws* Wsi)
{
    const int Fd = int(lws_get_socket_fd(Wsi));
    sockaddr_storage Peer;
    sockaddr_storage Local;
    // Both lookups must succeed or neither address is kept. The locals are uninitialised when the
    // descriptor is negative, which is harmless because they are read only when bOk is true. The
    // system calls are finished before the lock is taken.
    const bool bOk = Fd >= 0 && CopyAddress(Fd, Peer, true) && CopyAddress(Fd, Local, false);
    std::lock_guard Guard(Lock);
    bHasAddresses = bOk;
    if (bOk)
    {
        PeerAddress = Peer;
        LocalAddress = Local;
    }
}

// Broadcasts nothing, as it runs on the service thread: the reason waits in CloseReason until
// GameThreadFinalize sees the Error state and passes it to OnConnectionError.
void FLwsWebSocket::FailConnectInternal(const FWideString& Reason)
{
    std::lock_guard Guard(Lock);
    TAV_LOG(LogWebSockets, Verbose, u"FLwsWebSocket[%d]::ConnectInternal: setting State=%s PreviousState=%s Reason=%s",
            SocketId, LwsStateName(ELwsSocketState::Error), LwsStateName(State), *Reason);
    State = ELwsSocketState::Error;
    CloseReason = Reason;
}

// Turns the URL into libwebsockets connect parameters and starts the connection. Each early
// failure goes through FailConnectInternal and leaves the socket in Error.
void FLwsWebSocket::ConnectInternal(lws_context* Context)
{
    {
        std::lock_guard Guard(Lock);
        TAV_LOG(LogWebSockets, Verbose, u"FLwsWebSocket[%d]::ConnectInternal: setting State=%s PreviousState=%s",
                SocketId, LwsStateName(ELwsSocketState::Connecting), LwsStateName(State));
        // Set before the library is called, since callbacks may arrive from within the connect
        // call, and LWS_CALLBACK_WSI_DESTROY takes Connecting to mean that the handshake did not
        // finish.
        State = ELwsSocketState::Connecting;
    }
    // lws_parse_uri cuts the text it is given in place.
    TArray<char> UrlText = ToUtf8(Url);
    // Scheme, Address and Path will point into UrlText, which therefore has to live until the
    // connect call below has returned.
    const char* Scheme = nullptr;
    const char* Address = nullptr;
    const char* Path = nullptr;
    int Port = 0;
    if (lws_parse_uri(UrlText.GetData(), &Scheme, &Address, &Port, &Path) != 0)
    {
        FailConnectInternal(u"Bad URL");
        return;
    }
    // The path is rebuilt with exactly one added slash in front, whether or not the parser left
    // one: "chat?x=1" and "/chat?x=1" both become "/chat?x=1", and a missing path becomes "/".
    TArray<char> FullPath;
    FullPath.Add('/');
    if (Path && *Path == '/')
        ++Path;
    FullPath.Append(Path ? Path : "", Path ? int32(std::strlen(Path)) : 0);
    FullPath.Add('\0');

    int SslFlags = 0;
    if (strcasecmp(Scheme, "ws") == 0)
    {
    }
    else if (strcasecmp(Scheme, "wss") == 0)
    {
        SslFlags = LCCSCF_USE_SSL;
    }
    else if (strcasecmp(Scheme, "wss+insecure") == 0 &&
             FWebSocketSwitches::bAllowInsecureScheme.load(std::memory_order_relaxed))
    {
        SslFlags = LCCSCF_USE_SSL | LCCSCF_ALLOW_SELFSIGNED;
    }
    else
    {
        // "wss+insecure" stays refused unless the local debug switch allows it: URLs can come from remote data.
        FailConnectInternal(FWideString::Sprintf(u"Bad protocol '%s'. Use either 'ws', 'wss', or 'wss+insecure'",
                                                 *WideFromUtf8(Scheme)));
        return;
    }
    // Kept in a local because Info.protocol points into it during the connect call.
    const TArray<char> ProtocolText = ToUtf8(JoinProtocols(Protocols));
    lws_client_connect_info Info;
    // Fields not set below must be zero, which libwebsockets reads as unused or default.
    std::memset(&Info, 0, sizeof(Info));
    Info.context = Context;
    Info.address = IsLoopbackName(Address) ? "127.0.0.1" : Address;
    Info.port = Port;
    Info.ssl_connection = SslFlags;
    Info.path = FullPath.GetData();
    Info.host = Address;
    Info.origin = Address;
    // Null rather than an empty string when no protocol was given, so that no protocol header is
    // offered to the server.
    Info.protocol = Protocols.IsEmpty() ? nullptr : ProtocolText.GetData();
    Info.ietf_version_or_minus_one = -1;
    // The library passes this pointer back with the callbacks of the connection, so the object has
    // to outlive the library's socket.
    Info.userdata = this;
    // A non-null result means only that the attempt has started. Whether it succeeds is learned in
    // LwsCallback.
    if (lws_client_connect_via_info(&Info) == nullptr)
    {
        FailConnectInternal(u"Could not initialize connection");
        return;
    }
    TAV_LOG(LogWebSockets, Verbose, u"FLwsWebSocket[%d]::ConnectInternal: lws_client_connect_via_info succeeded",
            SocketId);
}

// A packet taken from the queue but not yet fully written still counts, since the queue alone may
// already be empty by then.
bool FLwsWebSocket::HasOutgoing()
{
    return bHasCurrentPacket || !OutgoingPackets.IsEmpty();
}

// Writing is done inside a writable callback, and this asks for one. After a close or error
// LwsHandle is null and the call does nothing.
void FLwsWebSocket::RequestWritable()
{
    if (LwsHandle)
        lws_callback_on_writable(LwsHandle);
}

// Decodes the pieces of a message as they arrive without breaking characters that span two pieces.
// For the euro sign, E2 82 AC, cut after two bytes, E2 82 goes to Utf8Carry; the next piece
// supplies AC, and the three bytes are decoded together.
void FLwsWebSocket::AppendReceivedUtf8(const uint8* Data, int32 Count, bool bEndOfMessage)
{
    int32 Start = 0;
    if (Utf8CarryCount > 0)
    {
        // The held lead byte tells how many bytes are needed. Only continuation bytes are taken,
        // so if something else follows, the broken sequence is decoded as it is and the new
        // character stays intact.
        const int32 Need = Utf8SequenceLength(Utf8Carry[0]);
        while (Utf8CarryCount < Need && Start < Count && (Data[Start] & 0xC0) == 0x80)
            Utf8Carry[Utf8CarryCount++] = Data[Start++];
        // The whole piece was used up and the character is still incomplete, so it waits for more.
        // At the end of the message nothing more will come, and what is held is decoded anyway.
        if (Utf8CarryCount < Need && Start == Count && !bEndOfMessage)
            return;
        ReceiveBuffer += WideFromUtf8(reinterpret_cast<const char*>(Utf8Carry), Utf8CarryCount);
        Utf8CarryCount = 0;
    }
    int32 End = Count;
    if (!bEndOfMessage)
    {
        // Hold back a sequence that the end of this piece cut; the next piece of the message completes it.
        for (int32 Back = 1; Back <= 3 && Back <= End - Start; ++Back)
        {
            const uint8 Byte = Data[End - Back];
            if ((Byte & 0xC0) == 0x80)
                continue;
            // With E2 82 at the end the lead is found at Back 2, and 3 > 2 holds both bytes back.
            // With E2 82 AC it is found at Back 3, and 3 > 3 is false, so the complete character
            // is decoded now.
            if (Byte >= 0xC0 && Utf8SequenceLength(Byte) > Back)
            {
                std::memcpy(Utf8Carry, Data + End - Back, size_t(Back));
                Utf8CarryCount = Back;
                End -= Back;
            }
            break;
        }
    }
    if (End > Start)
        ReceiveBuffer += WideFromUtf8(reinterpret_cast<const char*>(Data + Start), End - Start);
}

// Handles the library's events on the service thread. It records state, reasons and data for the
// game thread and broadcasts nothing itself; shared fields are touched under Lock. A non-zero
// return has the library end the connection, or refuse the certificate in the verification case.
int FLwsWebSocket::LwsCallback(lws* Wsi, int Reason, void* In, size_t Len)
{
    switch (Reason)
    {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    {
        LwsHandle = nullptr;
        FWideString Text = In ? WideFromUtf8(static_cast<const char*>(In)) : FWideString();
        // The library names only 401 in its refused-upgrade text; the status it still holds tells a server
        // error or an overloaded gateway from a refusal.
        if (Wsi && Text.Contains(u"upgrade response not 101"))
        {
            // Zero means that no response status is known, and the text is left as it is. A status
            // of 503 adds " (HTTP 503)".
            const unsigned int Status = lws_http_client_http_response(Wsi);
            if (Status != 0)
                Text += FWideString::Sprintf(u" (HTTP %u)", Status);
        }
        std::lock_guard Guard(Lock);
        // An error after the handshake is a lost connection, reported as closed with 1006, the
        // WebSocket status for a connection that ended without a close frame. Before the handshake
        // it is a failed connect, and a socket already Closed stays so.
        const ELwsSocketState Previous = State;
        if (State == ELwsSocketState::Connected || State == ELwsSocketState::ClosingByRequest)
        {
            State = ELwsSocketState::Closed;
            CloseStatus = 1006;
            bClosedCleanly = false;
        }
        else if (State != ELwsSocketState::Closed)
        {
            State = ELwsSocketState::Error;
        }
        CloseReason = Text;
        TAV_LOG(LogWebSockets, Verbose,
                u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_CLIENT_CONNECTION_ERROR, setting State=%s "
                u"CloseReason=%s PreviousState=%s",
                SocketId, LwsStateName(State), *CloseReason, LwsStateName(Previous));
        return -1;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
    {
        // The addresses are copied before the state says connected, so a game thread that sees the socket open
        // always reads this connection's addresses.
        RememberAddresses(Wsi);
        LwsHandle = Wsi;
        ELwsSocketState Previous;
        {
            std::lock_guard Guard(Lock);
            Previous = State;
            State = ELwsSocketState::Connected;
        }
        TAV_LOG(LogWebSockets, Verbose,
                u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_CLIENT_ESTABLISHED, setting State=%s "
                u"PreviousState=%s",
                SocketId, LwsStateName(ELwsSocketState::Connected), LwsStateName(Previous));
        // Packets queued during the handshake are waiting now, so a writable callback is requested
        // for them. bWritableIdle is true while no such callback is awaited, which tells
        // LwsThreadTick that it has to ask for one.
        bWritableIdle = !HasOutgoing();
        if (!bWritableIdle)
            RequestWritable();
        return 0;
    }
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
    {
        std::lock_guard Guard(Lock);
        const ELwsSocketState Previous = State;
        // A close frame from the peer has already set Closed with the peer's status and reason;
        // returning here keeps them from being overwritten.
        if (Previous != ELwsSocketState::Connected && Previous != ELwsSocketState::ClosingByRequest)
        {
            TAV_LOG(LogWebSockets, Verbose,
                    u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_CLOSED, ignoring and waiting for "
                    u"LWS_CALLBACK_WSI_DESTROY, State=%s",
                    SocketId, LwsStateName(Previous));
            return 0;
        }
        LwsHandle = nullptr;
        const bool bByRequest = Previous == ELwsSocketState::ClosingByRequest;
        State = ELwsSocketState::Closed;
        CloseReason = bByRequest ? u"Successfully closed connection to our peer" : u"Connection closed by peer";
        CloseStatus = 1000;
        // Both cases carry status 1000, so this flag and the reason are what tell a requested
        // close from one by the peer.
        bClosedCleanly = bByRequest;
        TAV_LOG(LogWebSockets, Verbose,
                u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_CLOSED, setting State=%s CloseReason=%s "
                u"PreviousState=%s",
                SocketId, LwsStateName(State), *CloseReason, LwsStateName(Previous));
        return 0;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
    {
        // Counts the bytes of the current frame still to come, not those of the whole message.
        // Zero means that this piece completes the frame.
        const int32 BytesLeft = int32(lws_remaining_packet_payload(Wsi));
        TAV_LOG(LogWebSockets, VeryVerbose,
                u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_CLIENT_RECEIVE Length=%d BytesLeft=%d",
                SocketId, int32(Len), BytesLeft);
        if (bWantsMessageEvents)
        {
            const bool bFinalFragment = lws_is_final_fragment(Wsi) != 0;
            // An empty final frame still has to flush a character held back from the frame before
            // it, hence the call with no data.
            if (Len > 0)
                AppendReceivedUtf8(static_cast<const uint8*>(In), int32(Len), BytesLeft == 0 && bFinalFragment);
            else if (BytesLeft == 0 && bFinalFragment)
                AppendReceivedUtf8(nullptr, 0, true);
            // Text is handed over per frame. A 10-byte frame arriving as 6 and 4 bytes is only
            // appended at first, with 4 left, and queued as one text on the second call. A
            // character cut between two frames ends up in the text of the later one.
            if (BytesLeft == 0)
            {
                FReceivedText Received;
                Received.Text = std::move(ReceiveBuffer);
                Received.bIsLastFrame = bFinalFragment;
                IncomingMessages.Enqueue(std::move(Received));
                // Brings the moved-from string back to a defined empty state before the next frame
                // is appended.
                ReceiveBuffer.Empty();
            }
        }
        // Raw data is queued piece by piece as it arrives, without joining frames, and
        // independently of the text path, so both can be active for the same bytes.
        if (bWantsRawMessageEvents)
        {
            FReceivedChunk Chunk;
            if (Len > 0)
                Chunk.Bytes.Append(static_cast<const uint8*>(In), int32(Len));
            Chunk.BytesRemaining = BytesLeft;
            IncomingRawData.Enqueue(std::move(Chunk));
        }
        return 0;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE:
    case LWS_CALLBACK_SERVER_WRITEABLE:
    {
        int32 Code = 0;
        TArray<char> ReasonText;
        ELwsSocketState Current;
        {
            // State and close request are copied in one go, so the sending and closing below work
            // on a consistent pair without holding the lock during library calls.
            std::lock_guard Guard(Lock);
            Current = State;
            if (Current == ELwsSocketState::ClosingByRequest)
            {
                Code = RequestedCloseCode;
                ReasonText = RequestedCloseReason;
            }
        }
        // What the owner sent before asking to close goes out ahead of the close frame.
        if (Current == ELwsSocketState::ClosingByRequest && HasOutgoing())
        {
            SendFromQueue();
            // The close frame needs a writable callback of its own once the queue is empty.
            if (bWritableIdle)
                RequestWritable();
            return 0;
        }
        if (Current == ELwsSocketState::ClosingByRequest)
        {
            // From here on nothing may be written to this socket. State stays ClosingByRequest
            // until LWS_CALLBACK_CLOSED or LWS_CALLBACK_WSI_DESTROY turns it into Closed; the -1
            // below makes the library close with the reason just set.
            LwsHandle = nullptr;
            const size_t ReasonLength = ReasonText.Num() > 0 ? std::strlen(ReasonText.GetData()) : 0;
            // A close frame holds at most 123 bytes of reason.
            lws_close_reason(Wsi, lws_close_status(Code),
                             reinterpret_cast<unsigned char*>(ReasonText.Num() > 0 ? ReasonText.GetData() : nullptr),
                             ReasonLength > 123 ? 123 : ReasonLength);
            return -1;
        }
        if (Current == ELwsSocketState::Connected)
            SendFromQueue();
        return 0;
    }
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
    {
        // In points to the library's write position and Len is the room left there. The header
        // text is copied without additions, so it must bring its own line ends.
        if (UpgradeHeaderText.IsEmpty() || In == nullptr || Len == 0)
            return 0;
        char** Position = static_cast<char**>(In);
        // One byte is kept for the terminator: with Len 10 and a text of 20 characters, 9 are
        // copied. The position moves past the text but not the terminator, so the next header
        // overwrites it.
        const int32 Room = int32(Len) - 1;
        const int32 Count = UpgradeHeaderText.Len() < Room ? UpgradeHeaderText.Len() : Room;
        for (int32 Index = 0; Index < Count; ++Index)
        {
            // Each UTF-16 unit gives exactly one byte, which keeps the byte count equal to Count;
            // anything outside ASCII becomes '?'.
            const char16_t Unit = UpgradeHeaderText[Index];
            (*Position)[Index] = Unit < 0x80 ? char(Unit) : '?';
        }
        (*Position)[Count] = '\0';
        *Position += Count;
        return 0;
    }
    case LWS_CALLBACK_WSI_DESTROY:
    {
        // This is the fallback for connections whose end no earlier callback recorded. A state
        // already set to Closed or Error keeps its reason and status.
        std::lock_guard Guard(Lock);
        const ELwsSocketState Previous = State;
        if (Previous == ELwsSocketState::Connecting)
        {
            TAV_LOG(LogWebSockets, Verbose,
                    u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_WSI_DESTROY, setting State=%s "
                    u"PreviousState=%s",
                    SocketId, LwsStateName(ELwsSocketState::Error), LwsStateName(Previous));
            State = ELwsSocketState::Error;
            CloseReason = u"Connection timed out";
        }
        else
        {
            if (Previous == ELwsSocketState::Connected)
            {
                State = ELwsSocketState::Closed;
                CloseStatus = 1006;
                bClosedCleanly = false;
            }
            else if (Previous == ELwsSocketState::ClosingByRequest)
            {
                State = ELwsSocketState::Closed;
                CloseReason = u"Successfully closed connection to our peer";
                CloseStatus = 1000;
                bClosedCleanly = true;
            }
            TAV_LOG(LogWebSockets, Verbose,
                    u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_WSI_DESTROY, State=%s", SocketId,
                    LwsStateName(State));
        }
        LwsHandle = nullptr;
        return 0;
    }
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
    {
        const uint8* Payload = static_cast<const uint8*>(In);
        // Without two payload bytes the frame holds no status: report "no status received" and read nothing more.
        int32 Status = 1005;
        FWideString PeerReason;
        bool bHasStatus = false;
        if (Payload != nullptr && Len >= 2)
        {
            bHasStatus = true;
            // The status comes in network byte order: the bytes 03 E9 give 3 * 256 + 233 = 1001.
            Status = (int32(Payload[0]) << 8) | int32(Payload[1]);
            int32 ReasonLength = int32(Len) - 2;
            // A terminating zero sent along by the peer is not part of the reason.
            if (ReasonLength > 0 && Payload[Len - 1] == 0)
                --ReasonLength;
            if (ReasonLength > 0)
                PeerReason = WideFromUtf8(reinterpret_cast<const char*>(Payload + 2), ReasonLength);
        }
        std::lock_guard Guard(Lock);
        const ELwsSocketState Previous = State;
        if (Previous == ELwsSocketState::Connected || Previous == ELwsSocketState::ClosingByRequest)
        {
            LwsHandle = nullptr;
            const bool bPeerSpecifiedReason = !PeerReason.IsEmpty();
            if (!bPeerSpecifiedReason && bHasStatus)
                PeerReason = u"Peer did not specify a reason for initiating the closing";
            // Setting Closed here makes the later close and destroy callbacks leave the peer's
            // status and reason alone.
            State = ELwsSocketState::Closed;
            CloseReason = PeerReason;
            CloseStatus = uint16(Status);
            bClosedCleanly = true;
            TAV_LOG(LogWebSockets, Verbose,
                    u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_WS_PEER_INITIATED_CLOSE, setting State=%s "
                    u"CloseStatus=%d Reason=%s bPeerSpecifiedReason=%d PreviousState=%s",
                    SocketId, LwsStateName(State), Status, *PeerReason, int32(bPeerSpecifiedReason),
                    LwsStateName(Previous));
        }
        else
        {
            TAV_LOG(LogWebSockets, Verbose,
                    u"FLwsWebSocket[%d]::LwsCallback: Received LWS_CALLBACK_WS_PEER_INITIATED_CLOSE, but ignoring "
                    u"because our State=%s CloseStatus=%d Reason=%s",
                    SocketId, LwsStateName(Previous), Status, *PeerReason);
        }
        return 1;
    }
    case LWS_CALLBACK_OPENSSL_PERFORM_SERVER_CERT_VERIFICATION:
    {
        if (FWebSocketSwitches::bDisableCertValidation.load(std::memory_order_relaxed))
        {
            // Clears the error that OpenSSL's own check may have recorded, so that the
            // verification result agrees with the acceptance returned here.
            X509_STORE_CTX_set_error(static_cast<X509_STORE_CTX*>(In), X509_V_OK);
            return 0;
        }
        // Len carries the outcome of OpenSSL's own check of the chain, and 0 means that it failed.
        // The trust store below can only add a refusal to that, not lift one.
        if (Len == 0)
            return 1;
        FSslLayer* Ssl = FSslLayer::GetIfRunning();
        X509_STORE_CTX* Context = static_cast<X509_STORE_CTX*>(In);
        // Without a running SSL layer the chain cannot be checked, and the certificate is refused.
        return Ssl && Ssl->GetTrustStore()->VerifyPeerChain(Context, ReachedHost(Context, Url)) ? 0 : 1;
    }
    default:
        return 0;
    }
}

// Runs on the service thread and does something only in the Connected state. It turns a recorded
// Close into ClosingByRequest and otherwise starts the sending of newly queued packets.
void FLwsWebSocket::LwsThreadTick()
{
    bool bCloseNow = false;
    ELwsSocketState Previous;
    {
        std::lock_guard Guard(Lock);
        Previous = State;
        if (State != ELwsSocketState::Connected)
            return;
        if (RequestedCloseCode != 0)
        {
            State = ELwsSocketState::ClosingByRequest;
            bCloseNow = true;
        }
    }
    if (bCloseNow)
    {
        TAV_LOG(LogWebSockets, Verbose,
                u"FLwsWebSocket[%d]::LwsThreadTick: Close requested while connected, setting State=%s PreviousState=%s",
                SocketId, LwsStateName(ELwsSocketState::ClosingByRequest), LwsStateName(Previous));
        // If a writable callback is already awaited, it will see the new state and do the closing,
        // so no second request is needed.
        if (bWritableIdle)
            RequestWritable();
        return;
    }
    // The queue is read once: the socket is marked waiting only together with the request that ends the wait, and
    // a packet queued after the read is seen by the next frame.
    if (bWritableIdle && HasOutgoing())
    {
        bWritableIdle = false;
        RequestWritable();
    }
    // The optional hook runs after the queue has been looked at, and only in a tick that found the
    // socket connected with no close requested.
    if (QueueReadTap)
        QueueReadTap();
}

// Makes at most one write per writable callback. An unfinished packet stays in CurrentPacket and
// is continued before the next one is dequeued, so packets keep their order.
void FLwsWebSocket::SendFromQueue()
{
    if (!bHasCurrentPacket)
        bHasCurrentPacket = OutgoingPackets.Dequeue(CurrentPacket);
    if (bHasCurrentPacket && LwsHandle)
    {
        FOutgoingPacket& Packet = CurrentPacket;
        const int32 DataSize = Packet.Payload.Num() - LwsPrePadding;
        // If 60 of 100 bytes were accepted, BytesWritten is 60, the next call has 40 unwritten,
        // and Start moves 60 bytes further into the payload.
        const int32 Unwritten = DataSize - Packet.BytesWritten;
        lws_write_protocol Mode = Packet.BytesWritten > 0 ? LWS_WRITE_CONTINUATION
                                  : Packet.bIsBinary      ? LWS_WRITE_BINARY
                                                          : LWS_WRITE_TEXT;
        // The pad libwebsockets writes into sits right before the unwritten part.
        unsigned char* Start = Packet.Payload.GetData() + LwsPrePadding + Packet.BytesWritten;
        const int Result = lws_write(LwsHandle, Start, size_t(Unwritten), Mode);
        if (Result > 0)
            Packet.BytesWritten += Result;
        if (Result >= 0 && Result > 0)
        {
            TAV_LOG(LogWebSockets, VeryVerbose,
                    u"FLwsWebSocket[%d]::SendFromQueue: Wrote %d bytes, %d bytes remaining in this packet", SocketId,
                    Result, DataSize - Packet.BytesWritten);
        }
        else if (Result < 0)
        {
            TAV_LOG(LogWebSockets, Warning,
                    u"FLwsWebSocket[%d]::SendFromQueue: Error writing buffer Size=%d BytesWritten=%d bIsBinary=%d",
                    SocketId, DataSize, Packet.BytesWritten, int32(Packet.bIsBinary));
        }
        // The comparison also finishes an empty packet, where 0 >= 0 holds after a write of 0
        // bytes. A packet whose write failed is dropped rather than tried again.
        if (Result < 0 || Packet.BytesWritten >= DataSize)
        {
            CurrentPacket = FOutgoingPacket();
            bHasCurrentPacket = false;
        }
    }
    // Either nothing is left and the socket is marked idle, or another callback is requested.
    // Doing neither with packets left would stall the queue, as LwsThreadTick asks only for idle
    // sockets.
    bWritableIdle = !HasOutgoing();
    if (!bWritableIdle)
        RequestWritable();
}

// Publishes the state to the game thread and broadcasts what the service thread has queued. The
// delegates run without Lock, so a handler may call Close or GetState.
void FLwsWebSocket::GameThreadTick()
{
    ELwsSocketState Current;
    bool bCloseRequested;
    {
        std::lock_guard Guard(Lock);
        Current = State;
        bCloseRequested = RequestedCloseCode != 0;
    }
    // The exchange returns the state of the last tick, so OnConnected fires once, on the tick that
    // first finds the socket Connected.
    if (GameThreadState.exchange(Current, std::memory_order_acq_rel) != Current &&
        Current == ELwsSocketState::Connected)
        OnConnected.Broadcast();
    // After a close request received data is no longer delivered; what is left in the queues is
    // discarded by the next Connect. The request was read before OnConnected, so a Close made in
    // that handler stops delivery from the next tick on.
    if (bCloseRequested)
        return;
    FReceivedText Text;
    // All waiting text goes out before the raw data, so the order between the two kinds is not the
    // order of arrival. Both text delegates get the same text, and the second also learns whether
    // it ends the message.
    while (IncomingMessages.Dequeue(Text))
    {
        OnTextReceived.Broadcast(Text.Text);
        OnTextFrame.Broadcast(Text.Text, Text.bIsLastFrame);
    }
    FReceivedChunk Chunk;
    while (IncomingRawData.Dequeue(Chunk))
        OnRawData.Broadcast(Chunk.Bytes.GetData(), Chunk.Bytes.Num(), Chunk.BytesRemaining);
}

// Reports the end of a connection and makes the socket reusable. The result is moved out and both
// states are reset first; the broadcast comes last and outside Lock, so a handler may call Connect
// again at once.
void FLwsWebSocket::GameThreadFinalize()
{
    ELwsSocketState Previous;
    FWideString Reason;
    uint16 Status;
    bool bClean;
    {
        std::lock_guard Guard(Lock);
        Previous = State;
        State = ELwsSocketState::None;
        GameThreadState.store(ELwsSocketState::None, std::memory_order_release);
        Reason = std::move(CloseReason);
        CloseReason.Empty();
        Status = CloseStatus;
        bClean = bClosedCleanly;
        bHasAddresses = false;
    }
    TAV_LOG(LogWebSockets, Verbose, u"FLwsWebSocket[%d]::GameThreadFinalize: setting State=%s PreviousState=%s",
            SocketId, LwsStateName(ELwsSocketState::None), LwsStateName(Previous));
    // Error is set only when no connection came about, so each end is reported through one
    // delegate: OnConnectionError for a failed connect, OnClosed for the rest.
    if (Previous == ELwsSocketState::Error)
        OnConnectionError.Broadcast(Reason);
    else
        OnClosed.Broadcast(int32(Status), Reason, bClean);
}
