/// \file The libcurl request: setup on both threads, the libcurl callbacks, the completion and its status, the
/// time-out, cancellation and the response.
#include "Net/Http/CurlHttpRequest.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Serialization/Archive.h"
#include "Net/Http/CurlHttpManager.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"
#include "Net/Http/HttpWorker.h"
#include "Net/Http/UrlCodec.h"
#include "Net/Ssl/SslLayer.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>

namespace
{
// OnHeaderLine refuses a longer line by returning 0, which libcurl takes as a write error and
// which ends the transfer.
constexpr int32 MaxHeaderLineBytes = 102400;
constexpr long CurlDefaultUploadBufferBytes = 65536;
constexpr long CurlLargeUploadBufferBytes = 2 * 1024 * 1024;
// Bounds the first reservation in OnBody. A body announced as 1 GiB starts with room for 64 MiB
// and grows by doubling after that, so memory follows the bytes that really arrive.
constexpr int32 MaxAnnouncedBodyReserve = 64 * 1024 * 1024;
constexpr size_t MaxInfoMessageBytes = 1023;

// A large body fills fresh memory as fast as the network brings it: on 2 MiB pages that costs one page fault per
// 2 MiB instead of one per 4 KiB (for 64 MB a few milliseconds instead of tens). Only a hint, on the body's whole
// 2 MiB pages; the kernel ignores it where it cannot follow it.
void AdviseLargeBody(uint8* Data, int64 Bytes)
{
    // Buffers under four huge pages, 8 MiB, are left alone, since rounding both ends inward can
    // cost nearly two pages of them.
    constexpr uintptr_t HugePage = uintptr_t(2) << 20;
    if (Data == nullptr || Bytes < int64(4 * HugePage))
        return;
    // The start is rounded up and the end down, so the advice never reaches memory outside the
    // buffer. For Data at 0x300000 and 8 MiB, Begin is 0x400000 and End is 0xA00000: three whole
    // pages out of the four are advised.
    const uintptr_t Begin = (reinterpret_cast<uintptr_t>(Data) + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t End = (reinterpret_cast<uintptr_t>(Data) + uintptr_t(Bytes)) & ~(HugePage - 1);
    if (End > Begin)
        (void)madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
}

// Works unit by unit, so a character outside ASCII becomes one '?' per UTF-16 unit and a surrogate
// pair becomes two. A URL that goes through here must already have its non-ASCII characters
// percent-encoded, or they are lost.
FSdkStdString ToAscii(const FWideString& Text)
{
    FSdkStdString Out;
    Out.reserve(size_t(Text.Len()));
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out.push_back(Text[Index] < 128 ? char(Text[Index]) : '?');
    return Out;
}

FWideString Widen(const char* Bytes, size_t Length)
{
    FWideString Out;
    Out.Reserve(int32(Length));
    for (size_t Index = 0; Index < Length; ++Index)
    {
        const unsigned char Byte = static_cast<unsigned char>(Bytes[Index]);
        Out.AppendChar(Byte < 0x80 ? char16_t(Byte) : u'?');
    }
    return Out;
}

// libcurl hands header lines over with their CR and LF. Removing both wherever they stand keeps a
// logged text on one line and keeps them out of the stored header values.
FWideString WithoutLineBreaks(const FWideString& Text)
{
    FWideString Out;
    Out.Reserve(Text.Len());
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        if (Text[Index] != u'\n' && Text[Index] != u'\r')
            Out.AppendChar(Text[Index]);
    }
    return Out;
}

// "Name: <Redacted>" for a line whose header name is secret, else the line unchanged.
FWideString RedactHeaderLine(const FWideString& Line)
{
    // A colon at index 0 starts an HTTP/2 pseudo-header, which has no name before it, so such a
    // line passes unchanged. IsSecretHeader gets the line itself with the colon's index as the
    // name's length, which saves a copy.
    const int32 Colon = Line.FindChar(u':');
    if (Colon > 0 && FCurlHttpRequest::IsSecretHeader(*Line, Colon))
        return FWideString(Colon, *Line) + u": <Redacted>";
    return Line;
}

// The request line with its target's query string and fragment cut.
FWideString RequestLineForLog(const FWideString& Line)
{
    // For "GET /a?b=1 HTTP/1.1" TargetStart is 3, Cut is 6 and TargetEnd is 10, which leaves "GET
    // /a HTTP/1.1".
    const int32 TargetStart = Line.FindChar(u' ');
    if (TargetStart < 0)
        return Line;
    // Only the first '?' or '#' sets Cut, so a fragment that follows a query goes with it. Cut
    // stays -1 when the target has neither, and the line is then returned whole.
    int32 Cut = -1;
    int32 TargetEnd = Line.Len();
    for (int32 Index = TargetStart + 1; Index < Line.Len(); ++Index)
    {
        if (Line[Index] == u' ')
        {
            TargetEnd = Index;
            break;
        }
        if (Cut < 0 && (Line[Index] == u'?' || Line[Index] == u'#'))
            Cut = Index;
    }
    if (Cut < 0)
        return Line;
    return FWideString(Cut, *Line) + FWideString(Line.Len() - TargetEnd, *Line + TargetEnd);
}

// The host a TLS connection reached: the server name it sent, else the numeric host of the URL libcurl is on.
FWideString ReachedHost(X509_STORE_CTX* Context, CURL* Handle)
{
    // OpenSSL keeps the connection it is verifying in the store context's extra data, which is the
    // way from a certificate check back to its SSL object.
    SSL* Ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (Ssl)
    {
        // No server name is sent for a numeric address, so a connection to one falls through to
        // the URL. The effective URL is used because after a redirect it names the current hop,
        // not the address the request began with.
        if (const char* Name = SSL_get_servername(Ssl, TLSEXT_NAMETYPE_host_name))
            return Widen(Name, std::strlen(Name));
    }
    char* Effective = nullptr;
    if (!Handle || curl_easy_getinfo(Handle, CURLINFO_EFFECTIVE_URL, &Effective) != CURLE_OK || !Effective)
        return FWideString();
    FWideString Host;
    if (CURLU* Parsed = curl_url())
    {
        char* HostText = nullptr;
        if (curl_url_set(Parsed, CURLUPART_URL, Effective, 0) == CURLUE_OK &&
            curl_url_get(Parsed, CURLUPART_HOST, &HostText, 0) == CURLUE_OK && HostText)
        {
            size_t Length = std::strlen(HostText);
            const char* Start = HostText;
            // libcurl returns an IPv6 host with its brackets. "[::1]" has length 5 and becomes the
            // 3 characters "::1", the plain numeric form.
            if (Length >= 2 && HostText[0] == '[' && HostText[Length - 1] == ']')
            {
                ++Start;
                Length -= 2;
            }
            Host = Widen(Start, Length);
        }
        // Both releases run whether or not the parse succeeded. HostText is still null after a
        // failed parse, which curl_free accepts.
        curl_free(HostText);
        curl_url_cleanup(Parsed);
    }
    return Host;
}

// Replaces the plain OpenSSL verify callback once SslContextCallback has installed it. It can only
// make the result stricter: a certificate OpenSSL has already refused stays refused, and an
// accepted one must also pass VerifyPeerChain. OpenSSL calls it as it walks the chain, so one
// handshake may come here several times.
int VerifyPeerCallback(int PreverifyOk, X509_STORE_CTX* Context)
{
    if (!PreverifyOk)
        return 0;
    SSL* Ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    FCurlHttpRequest* Request =
        Ssl ? static_cast<FCurlHttpRequest*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(Ssl))) : nullptr;
    // Without a running TLS layer there is nothing to check the chain against, so the handshake
    // fails rather than going ahead on OpenSSL's answer alone.
    FSslLayer* Layer = FSslLayer::GetIfRunning();
    if (!Layer)
        return 0;
    const FWideString Host = ReachedHost(Context, Request ? Request->GetEasyHandle() : nullptr);
    return Layer->GetTrustStore()->VerifyPeerChain(Context, Host) ? 1 : 0;
}

// A fatal alert about the protocol itself while the handshake runs, sent or received: the two ends share no protocol
// version or cipher they both accept, and no retry changes that. A reset or a FIN raises none of these.
void HandshakeInfoCallback(const SSL* Ssl, int Where, int Value)
{
    // For an alert, OpenSSL packs the level into the high byte of Value and the description into
    // the low one. 0x0228 is level 2, fatal, with description 40, a handshake failure. Once the
    // handshake is finished an alert says nothing about a shared protocol, so it is ignored.
    if ((Where & SSL_CB_ALERT) == 0 || (Value >> 8) != SSL3_AL_FATAL || SSL_is_init_finished(Ssl))
        return;
    const int32 Alert = Value & 0xFF;
    // Other fatal alerts, such as those about a certificate, are not recorded here.
    // ApplyCompletion makes a recorded alert final, so only refusals that a retry cannot change
    // may pass.
    if (Alert != SSL_AD_PROTOCOL_VERSION && Alert != SSL_AD_HANDSHAKE_FAILURE && Alert != SSL_AD_INSUFFICIENT_SECURITY)
        return;
    if (auto* Request = static_cast<FCurlHttpRequest*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(Ssl))))
        Request->NoteHandshakeRefused(Alert);
}

// Owns its bytes and keeps no read position: the caller names the offset on each fill. Sending the
// body again therefore needs nothing more than offset 0.
class FInMemoryPayload : public FHttpPayload
{
public:
    explicit FInMemoryPayload(TArray<uint8>&& InBytes) : Bytes(std::move(InBytes)) {}
    int32 GetContentLength() const override { return Bytes.Num(); }
    const TArray<uint8>& GetContent() const override { return Bytes; }
    // One byte outside the unreserved set makes the answer false, and '%', '=' and '&' are outside
    // it. An empty body gives true.
    bool IsURLEncoded() const override
    {
        for (const uint8 Byte : Bytes)
        {
            const bool bUnreserved = (Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z') ||
                                     (Byte >= '0' && Byte <= '9') || Byte == '-' || Byte == '_' || Byte == '.' ||
                                     Byte == '~';
            if (!bUnreserved)
                return false;
        }
        return true;
    }
    size_t FillOutputBuffer(uint8* Destination, size_t Size, size_t Offset) override
    {
        // This check must come before the subtraction below, which is unsigned and would wrap for
        // an offset past the end. With 10 bytes, Offset 8 and Size 4, the count is 2.
        if (Offset >= size_t(Bytes.Num()))
            return 0;
        const size_t Count = Size < size_t(Bytes.Num()) - Offset ? Size : size_t(Bytes.Num()) - Offset;
        std::memcpy(Destination, Bytes.GetData() + Offset, Count);
        return Count;
    }

private:
    TArray<uint8> Bytes;
};

// Serves a body from an archive without loading it into memory. A constructor fills either Shared
// or Owned, and Archive points at whichever it is, so the other methods need not know who owns the
// stream.
class FStreamPayload : public FHttpPayload
{
public:
    // Archive is read from Shared, not from the parameter, which has been moved from by then. This
    // relies on the members being declared in this order, since that is the order in which they
    // are initialised.
    explicit FStreamPayload(TSharedPointer<FArchive> InArchive) : Shared(std::move(InArchive)), Archive(Shared.Get()) {}
    // The file service's readers are not made by the library allocator, so no shared pointer may free them.
    explicit FStreamPayload(std::unique_ptr<FArchive> InArchive) : Owned(std::move(InArchive)), Archive(Owned.get()) {}
    int32 GetContentLength() const override
    {
        // A missing archive or a negative size counts as an empty body, and a larger size is
        // clamped to the 32-bit range. FillOutputBuffer takes its end from this same number, so
        // the bytes sent never pass the announced length.
        const int64_t Size = Archive ? Archive->GetTotalSize() : 0;
        return Size > INT32_MAX ? INT32_MAX : (Size < 0 ? 0 : int32(Size));
    }
    // The bytes of a stream are not held in memory, so a caller asking for the content gets an
    // empty array even though the length is not zero.
    const TArray<uint8>& GetContent() const override { return Empty; }
    bool IsURLEncoded() const override { return false; }
    size_t FillOutputBuffer(uint8* Destination, size_t Size, size_t Offset) override
    {
        // A null archive gives a total of 0, so the return below comes before Archive is used.
        const int64_t Total = GetContentLength();
        if (int64_t(Offset) >= Total)
            return 0;
        const int64_t Left = Total - int64_t(Offset);
        const int64_t Count = int64_t(Size) < Left ? int64_t(Size) : Left;
        if (Count <= 0)
            return 0;
        // The read starts at Offset wherever the archive stands, which matters for a stream that
        // somebody else also holds. An archive already in place is not moved, so a plain
        // sequential upload does no seeks.
        if (Archive->GetPosition() != int64_t(Offset))
            Archive->SetPosition(int64_t(Offset));
        // When the read leaves the archive in error, the 0 returned below makes ReadCallback abort
        // the transfer, because bytes of the announced length are still owed.
        Archive->SerializeBytes(Destination, Count);
        // A file that shrank or failed to read gives nothing rather than the buffer's stale bytes.
        return Archive->IsError() ? 0 : size_t(Count);
    }

private:
    TSharedPointer<FArchive> Shared;
    std::unique_ptr<FArchive> Owned;
    FArchive* Archive = nullptr;
    TArray<uint8> Empty;
};

// GetContent returns a reference, so a request without a payload needs an array that outlives the
// call. This one is shared by such requests.
const TArray<uint8>& EmptyBytes()
{
    static const TNeverDestroyed<TArray<uint8>> Empty;
    return Empty.Get();
}

// The sockets libcurl opens for its connections, found again by the local port a connection reports to the
// pre-request callback (libcurl names a connection's socket only after its transfer). HTTP thread, as libcurl's
// callbacks; the lock keeps a second multi handle honest.
struct FConnectionSockets
{
    std::mutex Lock;
    // Opened, not yet looked up by their port.
    curl_socket_t Unplaced[256];
    // Entries from 0 up to this count are valid. Removal moves the last entry into the gap, so
    // their order means nothing.
    int32 UnplacedCount = 0;
    // By local port: the socket plus one (0: none), and whether its last transfer spoke HTTP/1.x.
    int32 ByLocalPort[65536] = {};
    // Storing the socket plus one lets zeroed memory mean "none", since 0 is itself a valid
    // descriptor. Socket 42 on local port 50000 is held as 43 at index 50000.
    bool bHttp1ByLocalPort[65536] = {};
};
// One table for the whole process, made on first use, because the socket callbacks are given no
// request to keep it in.
FConnectionSockets& ConnectionSockets()
{
    static FConnectionSockets Sockets;
    return Sockets;
}

// A socket that is neither bound nor connected reports port 0, and a failed lookup or another
// address family gives -1. PlaceOpenedSockets therefore files only ports above 0.
int LocalPortOf(curl_socket_t Socket)
{
    sockaddr_storage Local{};
    socklen_t Length = sizeof(Local);
    if (getsockname(Socket, reinterpret_cast<sockaddr*>(&Local), &Length) != 0)
        return -1;
    if (Local.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(Local).sin_port);
    if (Local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(Local).sin6_port);
    return -1;
}

// Every socket libcurl connects with is made here, close-on-exec from its first moment: a program the game starts
// never holds the game's backend connections.
curl_socket_t OpenConnectionSocket(void*, curlsocktype, curl_sockaddr* Address)
{
    return socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
}

// libcurl calls this after making the socket and before connecting it, when it has no local port
// yet. That is why the socket waits in Unplaced until a later lookup can file it under its port.
int OnSocketOpened(void*, curl_socket_t Socket, curlsocktype Purpose)
{
    if (Purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKOPT_OK;
    FConnectionSockets& Sockets = ConnectionSockets();
    const std::lock_guard Guard(Sockets.Lock);
    if (Sockets.UnplacedCount == int32(std::size(Sockets.Unplaced)))
        Sockets.UnplacedCount = 0; // more opening at once than it holds: forgetting them only skips their check
    Sockets.Unplaced[Sockets.UnplacedCount++] = Socket;
    return CURL_SOCKOPT_OK;
}

int OnSocketClosed(void*, curl_socket_t Socket)
{
    FConnectionSockets& Sockets = ConnectionSockets();
    {
        const std::lock_guard Guard(Sockets.Lock);
        // The port must be read while the socket is still open: once it is closed, getsockname has
        // nothing to ask.
        const int Port = LocalPortOf(Socket);
        // Two connections to different servers can share a local port, so the entry is cleared
        // only if it names the socket being closed.
        if (Port >= 0 && Sockets.ByLocalPort[Port] == int32(Socket) + 1)
        {
            Sockets.ByLocalPort[Port] = 0;
            Sockets.bHttp1ByLocalPort[Port] = false;
        }
        for (int32 Index = 0; Index < Sockets.UnplacedCount; ++Index)
        {
            if (Sockets.Unplaced[Index] == Socket)
                Sockets.Unplaced[Index] = Sockets.Unplaced[--Sockets.UnplacedCount];
        }
    }
    // Once this callback is set libcurl no longer closes sockets itself, so it has to happen here.
    // It comes after both tables have forgotten the descriptor, because the system may give the
    // same number to a new socket at once.
    return close(Socket);
}

// Files the opened sockets that have their local port by now (under the lock).
void PlaceOpenedSockets(FConnectionSockets& Sockets)
{
    // The index moves on only past a socket that stays. After a removal the former last entry
    // stands at Index and has yet to be looked at.
    for (int32 Index = 0; Index < Sockets.UnplacedCount;)
    {
        const curl_socket_t Socket = Sockets.Unplaced[Index];
        const int Port = LocalPortOf(Socket);
        if (Port > 0)
        {
            Sockets.ByLocalPort[Port] = int32(Socket) + 1;
            // The port may have belonged to an earlier connection. Its protocol must not carry
            // over, so the flag stays false until a finished transfer reports the new one.
            Sockets.bHttp1ByLocalPort[Port] = false;
            Sockets.Unplaced[Index] = Sockets.Unplaced[--Sockets.UnplacedCount];
        }
        else
        {
            ++Index;
        }
    }
}

// After a transfer that kept its connection (libcurl names the socket now).
void NoteConnectionProtocol(CURL* Handle)
{
    // libcurl reports CURL_SOCKET_BAD when the connection was not kept, and then there is nothing
    // to note.
    curl_socket_t Socket = CURL_SOCKET_BAD;
    long Version = 0;
    if (curl_easy_getinfo(Handle, CURLINFO_ACTIVESOCKET, &Socket) != CURLE_OK || Socket == CURL_SOCKET_BAD ||
        curl_easy_getinfo(Handle, CURLINFO_HTTP_VERSION, &Version) != CURLE_OK)
        return;
    const int Port = LocalPortOf(Socket);
    FConnectionSockets& Sockets = ConnectionSockets();
    const std::lock_guard Guard(Sockets.Lock);
    PlaceOpenedSockets(Sockets);
    // The flag is written only if the table names this very socket. It tells IsClosedByServer how
    // to read waiting bytes: an HTTP/2 server may send frames between requests, while an HTTP/1.x
    // server has nothing to say then.
    if (Port > 0 && Sockets.ByLocalPort[Port] == int32(Socket) + 1)
        Sockets.bHttp1ByLocalPort[Port] = Version == CURL_HTTP_VERSION_1_0 || Version == CURL_HTTP_VERSION_1_1;
}

// Gives CURL_SOCKET_BAD for a port that is out of range, unknown or stale. bHttp1 is left
// untouched for a port out of range, so the caller sets it beforehand.
curl_socket_t SocketOfLocalPort(int LocalPort, bool& bHttp1)
{
    if (LocalPort <= 0 || LocalPort > 65535)
        return CURL_SOCKET_BAD;
    FConnectionSockets& Sockets = ConnectionSockets();
    const std::lock_guard Guard(Sockets.Lock);
    PlaceOpenedSockets(Sockets);
    // An empty entry, 0, becomes -1 here and fails the test for a valid descriptor below.
    const curl_socket_t Socket = curl_socket_t(Sockets.ByLocalPort[LocalPort] - 1);
    bHttp1 = Sockets.bHttp1ByLocalPort[LocalPort];
    // The socket is asked for its port again, because the descriptor number in the table could by
    // now belong to another connection.
    return Socket >= 0 && LocalPortOf(Socket) == LocalPort ? Socket : CURL_SOCKET_BAD;
}

// Codes of libcurl refusing a request here, while building or starting it; with nothing of it sent, another attempt
// meets the same refusal (a 1 MB URL outgrows libcurl's request buffer and ends with CURLE_OUT_OF_MEMORY).
bool IsLocalRefusal(int32 Code)
{
    // The code alone does not prove that nothing was sent, since some of these can also arise
    // later in a transfer. ApplyCompletion therefore asks libcurl as well whether the request size
    // is still 0.
    switch (Code)
    {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_SETOPT_OPTION_SYNTAX:
        return true;
    default:
        return false;
    }
}

// Whether the server has already ended the connection libcurl is about to send on: its end of the stream (or a
// reset) is waiting unread, or, on an HTTP/1.x connection between requests, anything at all (a server closing it
// sends its TLS close notice first and may hold its FIN back until the client answers). libcurl's own check before
// reuse takes that notice for a live connection. A server that has closed never acts on what is sent next.
bool IsClosedByServer(int LocalPort)
{
    bool bHttp1 = false;
    const curl_socket_t Socket = SocketOfLocalPort(LocalPort, bHttp1);
    // An unknown socket counts as open: the request goes ahead and only misses this early check.
    if (Socket == CURL_SOCKET_BAD)
        return false;
    // The zero time-out makes poll a glance that never waits, and it takes no bytes from the
    // socket, so libcurl can still read what is there. POLLRDHUP has to be asked for, while
    // POLLHUP and POLLERR are reported regardless.
    pollfd Watched{Socket, short(POLLIN | POLLRDHUP), 0};
    if (poll(&Watched, 1, 0) != 1)
        return false;
    // Plain readability counts as closing on HTTP/1.x only. On HTTP/2 it may be an ordinary frame,
    // and treating that as a close would throw a good connection away.
    return (Watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 || (bHttp1 && (Watched.revents & POLLIN) != 0);
}
} // namespace

// ---- Response --------------------------------------------------------------------------------------------------

FWideString FCurlHttpResponse::GetURL() const
{
    return Url;
}

FWideString FCurlHttpResponse::GetURLParameter(const FWideString& Name) const
{
    return FCurlHttpRequest::FindUrlParameter(Url, Name);
}

FWideString FCurlHttpResponse::GetHeader(const FWideString& Name) const
{
    // ApplyCompletion sets bIsReady after its drain of the headers. Until then the caller gets an
    // empty text, the same answer as for a header that is missing, so the warning is what tells
    // the two apart.
    if (!bIsReady)
    {
        TAV_LOG(LogHttp, Warning, u"Can't get cached header [%s]. Response still processing. %p", *Name, Request);
        return FWideString();
    }
    return Headers.Get(Name);
}

TArray<FWideString> FCurlHttpResponse::GetAllHeaders() const
{
    if (!bIsReady)
    {
        TAV_LOG(LogHttp, Warning, u"Can't get cached headers. Response still processing. %p", Request);
        return TArray<FWideString>();
    }
    return Headers.GetAll();
}

const TArray<uint8>& FCurlHttpResponse::GetContent() const
{
    // Unlike the header getters, this only warns and still returns the buffer. After
    // ConsumeContent has taken bytes away, the buffer holds just what arrived since.
    if (!bIsReady)
        TAV_LOG(LogHttp, Warning, u"Payload is incomplete. Response still processing. %p", Request);
    return Payload;
}

// Hands over what has arrived while the transfer goes on. The two buffers are swapped under the
// lock and the sink runs outside it, so a slow sink does not hold up OnBody. Bytes that were taken
// are gone from Payload afterwards, the skipped ones included. The returned total may already
// count bytes that arrived after the swap and that the sink has not seen.
int64 FCurlHttpResponse::ConsumeContent(int64 Offset, FContentSink Sink, void* Context)
{
    int64 Base = 0;
    {
        std::lock_guard Guard(PayloadLock);
        Consumed.Reset();
        std::swap(Payload, Consumed);
        // Base is the place in the whole body of the first byte just taken. Raising ReleasedBytes
        // under the same lock keeps it in step with what Payload holds.
        Base = ReleasedBytes;
        ReleasedBytes += Consumed.Num();
    }
    // With Offset 1500, Base 1000 and 800 bytes taken, 500 are skipped and the sink gets 300. An
    // offset before Base cannot bring back released bytes, so the sink starts at Base. With
    // nothing left after the skip it is not called.
    const int64 Skip = Offset > Base ? Offset - Base : 0;
    if (Skip < Consumed.Num())
        Sink(Context, Consumed.GetData() + Skip, int32(Consumed.Num() - Skip));
    // A burst that grew the buffer far does not stay resident for the rest of the transfer.
    constexpr int32 KeptCapacity = 4 * 1024 * 1024;
    if (Consumed.Max() > KeptCapacity)
        Consumed.Empty();
    else
        Consumed.Reset();
    return TotalBytesRead.load(std::memory_order_acquire);
}

FWideString FCurlHttpResponse::GetContentAsString() const
{
    // One closing zero byte is dropped, for bodies sent as terminated text. A second one would
    // stay in the string.
    int32 Count = Payload.Num();
    if (Count > 0 && Payload[Count - 1] == 0)
        --Count;
    return WideFromUtf8(reinterpret_cast<const char*>(Payload.GetData()), Count);
}

// ---- Request: construction and setters --------------------------------------------------------------------------

FCurlHttpRequest::FCurlHttpRequest()
    : ResponseBodyLimit(FHttpService::GetSettings().MaxResponseBodyBytes.load(std::memory_order_relaxed))
{
    // The options set here stay on the handle for the request's whole life, across retries, and
    // SetupRequestOnWorker adds those that change with each attempt. If no handle can be made,
    // ProcessRequest fails the start.
    EasyHandle = curl_easy_init();
    if (!EasyHandle)
        return;
    curl_easy_setopt(EasyHandle, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(EasyHandle, CURLOPT_DEBUGFUNCTION, &FCurlHttpRequest::DebugCallback);
    // libcurl calls the debug callback only in verbose mode. More than logging hangs on it:
    // OnDebug also fills the message cache shown after a failure, restarts the silence clock and
    // sets bAnyActivity.
    curl_easy_setopt(EasyHandle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(EasyHandle, CURLOPT_BUFFERSIZE, long(CurlRequestOptions.BufferSize));
    curl_easy_setopt(EasyHandle, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(EasyHandle, CURLOPT_SSL_VERIFYPEER, CurlRequestOptions.bVerifyPeer ? 1L : 0L);
    curl_easy_setopt(EasyHandle, CURLOPT_FOLLOWLOCATION, 1L);
    // Redirects are followed over https only; every target host is checked against the allow list as well.
    curl_easy_setopt(EasyHandle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for its time-outs, as a process with several threads needs.
    curl_easy_setopt(EasyHandle, CURLOPT_NOSIGNAL, 1L);
    // Lets code that holds only the easy handle find this request again.
    curl_easy_setopt(EasyHandle, CURLOPT_PRIVATE, this);
    // These three belong together: the first makes the socket, the second records it and the third
    // forgets and closes it. Without the last, closed descriptors would stay in the port table.
    curl_easy_setopt(EasyHandle, CURLOPT_OPENSOCKETFUNCTION, &OpenConnectionSocket);
    curl_easy_setopt(EasyHandle, CURLOPT_SOCKOPTFUNCTION, &OnSocketOpened);
    curl_easy_setopt(EasyHandle, CURLOPT_CLOSESOCKETFUNCTION, &OnSocketClosed);
    // Always set, so libcurl never picks a proxy from the environment on its own.
    FHttpService* Service = FHttpService::GetIfRunning();
    // libcurl copies the strings it is given, so a local is enough here. Without a running service
    // the address stays empty.
    const FSdkStdString Proxy = Service ? ToAscii(Service->GetProxyAddress()) : FSdkStdString();
    curl_easy_setopt(EasyHandle, CURLOPT_PROXY, Proxy.c_str());
    if (CurlRequestOptions.bDontReuseConnections)
        curl_easy_setopt(EasyHandle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(EasyHandle, CURLOPT_SSLCERTTYPE, "PEM");
    // libcurl is given no certificate bundle of its own. The roots are added in SslContextCallback
    // instead.
    curl_easy_setopt(EasyHandle, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(EasyHandle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(EasyHandle, CURLOPT_SSL_CTX_FUNCTION, &FCurlHttpRequest::SslContextCallback);
    curl_easy_setopt(EasyHandle, CURLOPT_SSL_CTX_DATA, this);
    static_assert(sizeof(ErrorText) >= CURL_ERROR_SIZE);
    // libcurl writes its detailed error text here at any time during a transfer, so the buffer
    // must live as long as the handle. As a member it does, since the destructor cleans the handle
    // up first.
    curl_easy_setopt(EasyHandle, CURLOPT_ERRORBUFFER, ErrorText);
}

FCurlHttpRequest::~FCurlHttpRequest()
{
    if (EasyHandle)
    {
        // The debug callback is detached first, because the clean-up may still report through it,
        // and by then it would reach a request that is being destroyed.
        curl_easy_setopt(EasyHandle, CURLOPT_DEBUGFUNCTION, static_cast<void*>(nullptr));
        curl_easy_setopt(EasyHandle, CURLOPT_DEBUGDATA, static_cast<void*>(nullptr));
        curl_easy_cleanup(EasyHandle);
    }
    // libcurl only points at this list and never frees it, so it is released here, after the
    // handle that used it.
    if (HeaderList)
        curl_slist_free_all(HeaderList);
    delete Payload;
}

// The guard the setters share. While a request is processing, its URL, verb, headers and payload
// are in use for the transfer, so a change is refused with a warning and has no effect.
bool FCurlHttpRequest::IsInflight(const char16_t* Operation, const char16_t* What)
{
    if (Status != EHttpRequestStatus::Processing)
        return false;
    TAV_LOG(LogHttp, Warning, u"FCurlHttpRequest::%s() - attempted to %s on a request that is inflight", Operation,
            What);
    return true;
}

void FCurlHttpRequest::SetVerb(const FWideString& InVerb)
{
    if (IsInflight(u"SetVerb", u"set verb"))
        return;
    Verb = InVerb.ToUpperAscii();
}

void FCurlHttpRequest::SetURL(const FWideString& InUrl)
{
    if (IsInflight(u"SetURL", u"set url"))
        return;
    Url = InUrl;
}

// A refused call returns before the array is touched, so the caller keeps its bytes. After a
// successful one the caller's array is empty.
void FCurlHttpRequest::SetContent(TArray<uint8>&& Content)
{
    if (IsInflight(u"SetContent", u"set content"))
        return;
    delete Payload;
    Payload = new FInMemoryPayload(std::move(Content));
    Content.Empty();
    // SeekCallback may rewind only while this is set. Each new in-memory content sets it again,
    // since a rewind uses it up.
    bPayloadSeekable = true;
}

void FCurlHttpRequest::SetContent(const TArray<uint8>& Content)
{
    if (IsInflight(u"SetContent", u"set content"))
        return;
    delete Payload;
    Payload = new FInMemoryPayload(TArray<uint8>(Content));
    bPayloadSeekable = true;
}

void FCurlHttpRequest::SetContentAsString(const FWideString& Content)
{
    if (IsInflight(u"SetContentAsString", u"set content"))
        return;
    TArray<uint8> Bytes;
    Utf8Bytes(Content, Bytes);
    delete Payload;
    Payload = new FInMemoryPayload(std::move(Bytes));
    bPayloadSeekable = true;
}

bool FCurlHttpRequest::SetContentAsStreamedFile(const FWideString& FileName)
{
    TAV_LOG(LogHttp, Verbose, u"FCurlHttpRequest::SetContentAsStreamedFile() - %s", *FileName);
    if (IsInflight(u"SetContentAsStreamedFile", u"set content"))
        return false;
    // The old payload goes before the new file is opened, so after a failed open the request has
    // no body at all rather than the previous one.
    delete Payload;
    Payload = nullptr;
    // A streamed body is never marked seekable, so SetupRequestOnWorker registers no seek callback
    // for it.
    bPayloadSeekable = false;
    std::unique_ptr<FArchive> Reader = FFileService::Get().CreateFileReader(FileName);
    if (!Reader)
    {
        TAV_LOG(LogHttp, Warning, u"FCurlHttpRequest::SetContentAsStreamedFile Failed to open %s for reading",
                *FileName);
        return false;
    }
    Payload = new FStreamPayload(std::move(Reader));
    return true;
}

// The request shares the stream and keeps it alive until the content is replaced or the request is
// destroyed. A null stream is accepted and sends an empty body.
bool FCurlHttpRequest::SetContentFromStream(TSharedPointer<FArchive> Stream)
{
    TAV_LOG(LogHttp, Verbose, u"FCurlHttpRequest::SetContentFromStream() - %s",
            Stream ? *Stream->ArchiveDisplayName() : u"");
    if (IsInflight(u"SetContentFromStream", u"set content"))
        return false;
    delete Payload;
    Payload = new FStreamPayload(std::move(Stream));
    bPayloadSeekable = false;
    return true;
}

void FCurlHttpRequest::SetHeader(const FWideString& Name, const FWideString& Value)
{
    SetHeaderTaking(FWideString(Name), FWideString(Value));
}

void FCurlHttpRequest::SetHeaderTaking(FWideString&& Name, FWideString&& Value)
{
    // A refused name or value leaves the header list as it was. Nothing is returned, so the caller
    // cannot see the refusal.
    if (IsInflight(u"SetHeader", u"set header") || !IsHeaderTextSafe(u"SetHeader", Name, Value))
        return;
    Headers.Add(std::move(Name), std::move(Value));
}

void FCurlHttpRequest::AppendToHeader(const FWideString& Name, const FWideString& Value)
{
    if (IsInflight(u"AppendToHeader", u"append to header"))
        return;
    if (Name.IsEmpty() || Value.IsEmpty() || !IsHeaderTextSafe(u"AppendToHeader", Name, Value))
        return;
    FWideString* Existing = Headers.Find(Name);
    // "gzip" with "br" appended becomes "gzip, br". A header that is missing or empty is added
    // afresh, so a value never starts with a comma.
    if (Existing && !Existing->IsEmpty())
    {
        *Existing += u", ";
        *Existing += Value;
    }
    else
    {
        Headers.Add(Name, Value);
    }
}

FWideString FCurlHttpRequest::GetHeader(const FWideString& Name) const
{
    // A missing header and one with an empty value look the same to the caller. SetupOnGameThread
    // relies on that to fill in its defaults.
    const FWideString* Value = Headers.Find(Name);
    return Value ? *Value : FWideString();
}

TArray<FWideString> FCurlHttpRequest::GetAllHeaders() const
{
    TArray<FWideString> Out;
    Out.Reserve(Headers.Num());
    for (const auto& Pair : Headers)
        Out.Add(Pair.Key + u": " + Pair.Value);
    return Out;
}

int32 FCurlHttpRequest::GetContentLength() const
{
    return Payload ? Payload->GetContentLength() : 0;
}

const TArray<uint8>& FCurlHttpRequest::GetContent() const
{
    return Payload ? Payload->GetContent() : EmptyBytes();
}

FWideString FCurlHttpRequest::GetURLParameter(const FWideString& Name) const
{
    return FindUrlParameter(Url, Name);
}

FWideString FCurlHttpRequest::FindUrlParameter(const FWideString& Url, const FWideString& Name)
{
    const int32 Question = Url.FindChar(u'?');
    if (Question < 0)
        return FWideString();
    const FWideString Query(Url.Len() - Question - 1, *Url + Question + 1);
    TArray<FWideString> Pieces;
    Query.SplitToArray(Pieces, u"&", true);
    for (const FWideString& Piece : Pieces)
    {
        const int32 Equals = Piece.FindChar(u'=');
        if (Equals < 0)
            continue;
        const FWideString Key(Equals, *Piece);
        if (!Key.EqualsIgnoreCase(Name))
            continue;
        const FSdkStdString Value = ToAscii(FWideString(Piece.Len() - Equals - 1, *Piece + Equals + 1));
        // The length comes back separately because a decoded value may hold a zero byte. Widen
        // then turns decoded bytes outside ASCII into '?', one for each byte.
        int Length = 0;
        char* Unescaped = curl_easy_unescape(nullptr, Value.c_str(), int(Value.size()), &Length);
        if (!Unescaped)
            return FWideString();
        FWideString Out = Widen(Unescaped, size_t(Length));
        curl_free(Unescaped);
        return Out;
    }
    return FWideString();
}

FWideString FCurlHttpRequest::UrlForLog(const FWideString& Url)
{
    int32 End = Url.Len();
    for (int32 Index = 0; Index < Url.Len(); ++Index)
    {
        if (Url[Index] == u'?' || Url[Index] == u'#')
        {
            End = Index;
            break;
        }
    }
    return FWideString(End, *Url);
}

namespace
{
bool IsSchemeUnit(char16_t Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'0' && Unit <= u'9') ||
           Unit == u'+' || Unit == u'-' || Unit == u'.';
}

// A scheme must begin with a letter, although digits and a few signs may follow. TextForWarning
// uses this to drop characters that merely touch the scheme on its left.
bool IsSchemeLetter(char16_t Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z');
}

// What may not stand unencoded in a URL: where a URL inside a text ends.
bool EndsUrl(char16_t Unit)
{
    return Unit == u' ' || Unit == u'\t' || Unit == u'\'' || Unit == u'"' || Unit == u'`' || Unit == u'<' ||
           Unit == u'>';
}

// The header name of a bracketed "[name: value]" that ends the text (libcurl's texts of a request sent on an
// HTTP/2 connection, "h2h3 [name: value]"): the index of its '[', else IndexNone; OutName is its name's length.
int32 FindBracketedHeader(const FWideString& Text, int32& OutNameLength)
{
    // Only a text that ends in ']' can qualify, which spares ordinary messages the search.
    if (Text.IsEmpty() || Text[Text.Len() - 1] != u']')
        return IndexNone;
    for (int32 Open = 0; Open < Text.Len(); ++Open)
    {
        if (Text[Open] != u'[')
            continue;
        // Pseudo-headers begin with their colon; a name holds no blank and no bracket.
        int32 End = Open + 2;
        // The scan starts two places after the bracket, so the leading colon of a pseudo-header
        // does not end the name. In "h2h3 [:path: /a]" Open is 5 and End is 11, which gives the 5
        // characters ":path".
        while (End < Text.Len() && Text[End] != u':' && Text[End] != u' ' && Text[End] != u'[' && Text[End] != u']')
            ++End;
        if (End + 1 < Text.Len() && Text[End] == u':' && Text[End + 1] == u' ')
        {
            OutNameLength = End - Open - 1;
            return Open;
        }
    }
    return IndexNone;
}
} // namespace

FWideString FCurlHttpRequest::InfoTextForLog(const FWideString& Text)
{
    // OnDebug calls this before a message goes into the cache, so the header's value is not kept
    // there either. "h2h3 [cookie: a=b]" has Open 5 and NameLength 6: the first 12 characters stay
    // and the rest becomes ": <Redacted>]".
    int32 NameLength = 0;
    const int32 Open = FindBracketedHeader(Text, NameLength);
    if (Open == IndexNone || !IsSecretHeader(*Text + Open + 1, NameLength))
        return Text;
    return FWideString(Open + 1 + NameLength, *Text) + u": <Redacted>]";
}

FWideString FCurlHttpRequest::TextForWarning(const FWideString& Text)
{
    // A request's target, named in libcurl's texts of HTTP/2 as its pseudo-header, goes whole.
    int32 NameLength = 0;
    const int32 Open = FindBracketedHeader(Text, NameLength);
    // The recursion goes one level deep. The part passed on ends in the header's name instead of
    // ']', so no bracketed header is found in it again.
    if (Open != IndexNone && FWideString::EqualsIgnoreCase(*Text + Open + 1, NameLength, u":path", 5))
        return TextForWarning(FWideString(Open + 1 + NameLength, *Text)) + u": <Redacted>]";

    // A query inside parentheses stops at the closing one, so the message keeps its shape.
    const auto EndsQuery = [](char16_t Unit) { return EndsUrl(Unit) || Unit == u')'; };
    FWideString Out;
    int32 Index = 0;
    while (Index < Text.Len())
    {
        if (Text[Index] == u'?')
        {
            // The inner loop starts on the '?' itself, which ends no query, so the index always
            // moves on. "/a?k=v HTTP" becomes "/a?<Redacted> HTTP".
            Out += u"?<Redacted>";
            while (Index < Text.Len() && !EndsQuery(Text[Index]))
                ++Index;
            continue;
        }
        if (Text[Index] == u':' && Index + 2 < Text.Len() && Text[Index + 1] == u'/' && Text[Index + 2] == u'/')
        {
            // The scheme before it is in Out already: the URL from there on becomes its scheme and host.
            int32 Start = Index;
            while (Start > 0 && IsSchemeUnit(Text[Start - 1]))
                --Start;
            while (Start < Index && !IsSchemeLetter(Text[Start]))
                ++Start;
            // With no letter before "://" there is no scheme, and the colon is copied like any
            // other character.
            if (Start < Index)
            {
                int32 End = Index;
                while (End < Text.Len() && !EndsUrl(Text[End]))
                    ++End;
                // The scheme was copied one character at a time, so it is exactly the tail of Out.
                // That holds after an earlier replacement too: one ends only at a character that
                // cannot be in a scheme, or at the end of the text, so the walk back never enters
                // replaced text.
                Out.RemoveAt(Out.Len() - (Index - Start), Index - Start);
                Out += FPlatformProcess::RedactUrl(*FWideString(End - Start, *Text + Start));
                Index = End;
                continue;
            }
        }
        Out.AppendChar(Text[Index++]);
    }
    return Out;
}

FWideString FCurlHttpRequest::HeaderLineForWarning(const FWideString& Line)
{
    // Secret values go first, so the later steps only ever see a line that has lost them.
    const FWideString Shown = RedactHeaderLine(Line);
    const int32 Colon = Shown.FindChar(u':');
    // A URL header may name a relative target, which no scheme marks: its value is shown as a URL or not at all.
    if (Colon > 0 && (FWideString::EqualsIgnoreCase(*Shown, Colon, u"Location", 8) ||
                      FWideString::EqualsIgnoreCase(*Shown, Colon, u"Content-Location", 16)))
    {
        int32 Value = Colon + 1;
        while (Value < Shown.Len() && (Shown[Value] == u' ' || Shown[Value] == u'\t'))
            ++Value;
        return FWideString(Colon, *Shown) + u": " + FPlatformProcess::RedactUrl(*Shown + Value);
    }
    return TextForWarning(Shown);
}

// Name need not be terminated: it may point into a longer line, and Length says where the name
// ends.
bool FCurlHttpRequest::IsSecretHeader(const char16_t* Name, int32 Length)
{
    static const char16_t* const Secrets[] = {u"Authorization", u"Proxy-Authorization", u"Cookie",
                                              u"Set-Cookie",    u"X-Session-ID",        u"X-Tav-Pyx-Cookie"};
    // Blanks before the colon do not hide a name: "Cookie : x" matches as "Cookie". The comparison
    // covers the whole name, so a longer one that merely begins with a secret name does not match.
    while (Length > 0 && (Name[Length - 1] == u' ' || Name[Length - 1] == u'\t'))
        --Length;
    for (const char16_t* Secret : Secrets)
    {
        const int32 SecretLength = WideTextLength(Secret);
        if (FWideString::EqualsIgnoreCase(Name, Length, Secret, SecretLength))
            return true;
    }
    return false;
}

// ---- Starting ------------------------------------------------------------------------------------------------

bool FCurlHttpRequest::ProcessRequest()
{
    if (Status == EHttpRequestStatus::Processing)
    {
        TAV_LOG(LogHttp, Warning, u"ProcessRequest failed. Still processing last request.");
        return false;
    }
    // What the last attempt left is cleared before the first way out, so a start that fails cannot
    // show an old answer. FailureCause must be empty here, because ApplyCompletion reads any text
    // in it as a refusal before sending.
    StoreResponse({});
    FailureCause.Empty();
    bTimedOut.store(false, std::memory_order_relaxed);
    FHttpService* Service = FHttpService::GetIfRunning();
    if (Service && !Service->IsDomainAllowed(Url))
    {
        TAV_LOG(LogHttp, Warning, u"ProcessRequest failed. URL '%s' is not using a whitelisted domain. %p",
                *FPlatformProcess::RedactUrl(*Url), this);
        // Another attempt meets the same configuration: the request ends now, unretried.
        bFailureFinal = true;
        const FWideString Host = FUrlCodec::GetHost(Url);
        FailureCause = Host.IsEmpty()
                           ? FWideString(u"no URL configured: the service's address names no host")
                           : FWideString::Sprintf(u"URL refused by the allow list: the host %s is not in [HTTP] "
                                                  u"AllowedDomains",
                                                  *Host);
        return FinishFailedStart();
    }
    // Everything the worker will need is settled here, before the request is handed over.
    if (!EasyHandle || !SetupOnGameThread())
    {
        TAV_LOG(LogHttp, Warning,
                u"Could not perform game thread setup, processing HTTP request failed. Increase "
                u"verbosity for additional information.");
        return FinishFailedStart();
    }
    FHttpTransportManager* Manager = FHttpService::GetManager();
    FHttpWorker* Worker = Manager ? Manager->GetWorker() : nullptr;
    if (!Worker || !Worker->IsRunning())
    {
        TAV_LOG(LogHttp, Warning, u"ProcessRequest failed. HTTP thread invalid. %p", this);
        return FinishFailedStart();
    }
    {
        // OnDebug writes this cache from the HTTP thread, hence the lock. The write index need not
        // be reset: the reader starts there, goes round once and skips empty slots.
        std::lock_guard Guard(InfoLock);
        for (FWideString& Slot : InfoMessages)
            Slot.Reset();
    }
    // The status changes before the request is tracked. From here on the setters refuse, so
    // nothing changes under the worker once it may have picked the request up.
    Status = EHttpRequestStatus::Processing;
    Manager->TrackRequest(StaticCastSharedPointer<FHttpThreadedRequest>(PinSelf()));
    TAV_LOG(LogHttp, Verbose, u"%p: request (easy handle:%p) has been added to threaded queue for processing", this,
            EasyHandle);
    return true;
}

bool FCurlHttpRequest::SetupOnGameThread()
{
    // The verdicts of the last attempt are cleared. A refusal by the allow list sets bFailureFinal
    // and returns before this point, so its verdict stands.
    bFailureFinal = false;
    bRefusedLocally = false;
    ErrorText[0] = 0;
    if (!FHttpService::GetSettings().bEnableHttp.load(std::memory_order_relaxed))
    {
        TAV_LOG(LogHttp, Verbose, u"Http disabled. Skipping request. url=%s", *UrlForLog(Url));
        return false;
    }
    if (Url.IsEmpty())
    {
        TAV_LOG(LogHttp, Log, u"Cannot process HTTP request: URL is empty");
        return false;
    }
    // A request without content gets an empty payload, so the steps that follow can ask it for its
    // length.
    if (!Payload)
    {
        Payload = new FInMemoryPayload(TArray<uint8>());
        bPayloadSeekable = true;
    }
    // Completion, cancellation and the start error belong to one attempt. The worker does not have
    // the request yet, so relaxed stores are enough.
    bCurlCompleted.store(0, std::memory_order_relaxed);
    bCanceled.store(false, std::memory_order_relaxed);
    AddResult = 0;
    if (Verb.IsEmpty())
        Verb = u"GET";
    TAV_LOG(LogHttp, Verbose, u"%p: URL='%s'", this, *UrlForLog(Url));
    TAV_LOG(LogHttp, Verbose, u"%p: Verb='%s'", this, *Verb);
    TAV_LOG(LogHttp, Verbose, u"%p: Custom headers are %s", this, Headers.Num() > 0 ? u"present" : u"NOT present");
    TAV_LOG(LogHttp, Verbose, u"%p: Payload size=%d", this, Payload->GetContentLength());
    // Headers set by the caller win: these defaults go in only where the value is missing or
    // empty.
    if (GetHeader(u"User-Agent").IsEmpty())
        Headers.Add(FWideString(u"User-Agent"), GetDefaultUserAgent());
    if (GetHeader(u"Content-Length").IsEmpty())
        Headers.Add(FWideString(u"Content-Length"), FWideString::Sprintf(u"%d", Payload->GetContentLength()));
    // The empty value is deliberate. It ends up in the libcurl list as a name with nothing after
    // the colon, which stops libcurl from adding its own "Expect: 100-continue" to uploads and
    // waiting for an answer to it.
    if (GetHeader(u"Expect").IsEmpty())
        Headers.Add(FWideString(u"Expect"), FWideString());
    return true;
}

// Prepares the handle for one attempt. The handle keeps its options from the attempt before, so
// whatever that one may have changed has to be set again here, and the counters used by the
// callbacks start from zero.
bool FCurlHttpRequest::SetupRequestOnWorker()
{
    if (HeaderList)
    {
        curl_slist_free_all(HeaderList);
        HeaderList = nullptr;
    }
    HandshakeRefusal.store(0, std::memory_order_relaxed);
    // libcurl copies string options, so the temporary may die at the end of the line.
    curl_easy_setopt(EasyHandle, CURLOPT_URL, ToAscii(Url).c_str());
    // The attempt before may have ended early, which forbade its connection to the next one (the worker's finish).
    curl_easy_setopt(EasyHandle, CURLOPT_FORBID_REUSE, CurlRequestOptions.bDontReuseConnections ? 1L : 0L);
    if (!CurlRequestOptions.LocalHostAddr.IsEmpty())
        curl_easy_setopt(EasyHandle, CURLOPT_INTERFACE, ToAscii(CurlRequestOptions.LocalHostAddr).c_str());

    bool bUsesReadCallback = true;
    const curl_off_t Length = Payload ? Payload->GetContentLength() : 0;
    if (Verb.EqualsIgnoreCase(u"POST"))
    {
        curl_easy_setopt(EasyHandle, CURLOPT_POST, 1L);
        // Null post fields make libcurl fetch the body through ReadCallback, and the size below
        // tells it how much to expect.
        curl_easy_setopt(EasyHandle, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        curl_easy_setopt(EasyHandle, CURLOPT_POSTFIELDSIZE_LARGE, Length);
    }
    else if (Verb.EqualsIgnoreCase(u"PUT") || Verb.EqualsIgnoreCase(u"PATCH"))
    {
        curl_easy_setopt(EasyHandle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(EasyHandle, CURLOPT_INFILESIZE_LARGE, Length);
        // PATCH is sent as an upload like PUT, with only the method's name changed.
        if (Verb.EqualsIgnoreCase(u"PATCH"))
            curl_easy_setopt(EasyHandle, CURLOPT_CUSTOMREQUEST, "PATCH");
    }
    else if (Verb.EqualsIgnoreCase(u"GET"))
    {
        curl_easy_setopt(EasyHandle, CURLOPT_HTTPGET, 1L);
        bUsesReadCallback = false;
    }
    else if (Verb.EqualsIgnoreCase(u"HEAD"))
    {
        curl_easy_setopt(EasyHandle, CURLOPT_NOBODY, 1L);
        bUsesReadCallback = false;
    }
    else if (Verb.EqualsIgnoreCase(u"DELETE"))
    {
        // A DELETE may carry a body, so it is set up as a POST with its method renamed.
        curl_easy_setopt(EasyHandle, CURLOPT_POST, 1L);
        curl_easy_setopt(EasyHandle, CURLOPT_CUSTOMREQUEST, "DELETE");
        curl_easy_setopt(EasyHandle, CURLOPT_POSTFIELDSIZE_LARGE, Length);
    }
    else
    {
        TAV_LOG(LogHttp, Fatal, u"Unsupported verb '%s', can be perhaps added with CURLOPT_CUSTOMREQUEST", *Verb);
        return false;
    }
    if (bUsesReadCallback)
    {
        // BytesSent is also the offset ReadCallback reads from, so a value left from the last
        // attempt would start the body in its middle.
        BytesSent.store(0);
        TotalBytesSent.store(0);
        curl_easy_setopt(EasyHandle, CURLOPT_READDATA, this);
        curl_easy_setopt(EasyHandle, CURLOPT_READFUNCTION, &FCurlHttpRequest::ReadCallback);
        // libcurl sends at most one upload buffer per multi pass: at its 64 KiB default a streamed file would move
        // 64 KiB per worker frame. A large body gets libcurl's largest buffer; small bodies keep the default.
        curl_easy_setopt(EasyHandle, CURLOPT_UPLOAD_BUFFERSIZE,
                         Length > CurlDefaultUploadBufferBytes ? CurlLargeUploadBufferBytes
                                                               : CurlDefaultUploadBufferBytes);
    }
    curl_easy_setopt(EasyHandle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(EasyHandle, CURLOPT_HEADERFUNCTION, &FCurlHttpRequest::HeaderCallback);
    curl_easy_setopt(EasyHandle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(EasyHandle, CURLOPT_WRITEFUNCTION, &FCurlHttpRequest::WriteCallback);
    if (CurlRequestOptions.bAcceptCompressedContent)
        curl_easy_setopt(EasyHandle, CURLOPT_ACCEPT_ENCODING, "");

    for (const auto& Pair : Headers)
    {
        // libcurl drops "Name:" (that is how "Expect" is suppressed); "Name;" sends the header with no value.
        const bool bSendEmpty = Pair.Value.IsEmpty() && !Pair.Key.EqualsIgnoreCase(u"Expect");
        // An empty "X-A" becomes "X-A;" and is sent without a value, while an empty "Expect"
        // becomes "Expect: " and is suppressed.
        const FWideString Line = bSendEmpty ? Pair.Key + u";" : Pair.Key + u": " + Pair.Value;
        TAV_LOG(LogHttp, Verbose, u"%p: Adding header '%s'", this, *RedactHeaderLine(Line));
        const TWideToUtf8Buffer Utf8(*Line, Line.Len(), 1);
        // libcurl copies the text into the list. On failure it returns null and leaves the old
        // list intact, so HeaderList changes only on success and a lost header costs nothing but
        // itself.
        curl_slist* Appended = curl_slist_append(HeaderList, Utf8.GetData());
        if (Appended)
            HeaderList = Appended;
        else
            TAV_LOG(LogHttp, Warning, u"Failed to append header '%s'", *RedactHeaderLine(Line));
    }
    if (HeaderList)
        curl_easy_setopt(EasyHandle, CURLOPT_HTTPHEADER, HeaderList);
    const float ConnectTimeout = FHttpService::GetSettings().HttpConnectionTimeout.load(std::memory_order_relaxed);
    // The setting is cut to whole seconds, so 2.9 becomes 2. A result of 0 selects libcurl's own
    // default, and a negative one leaves the option as it is.
    if (long(ConnectTimeout) >= 0)
        curl_easy_setopt(EasyHandle, CURLOPT_CONNECTTIMEOUT, long(ConnectTimeout));
    // GET and HEAD only read, so libcurl may repeat them on a new connection when the old one
    // drops. PrereqCallback refuses such a repeat for the other verbs.
    bTransportResendAllowed = Verb.EqualsIgnoreCase(u"GET") || Verb.EqualsIgnoreCase(u"HEAD");
    bResendRefused = false;
    SendCount = 0;
    HeaderLinesSeen = 0;
    HeaderLinesAtSend = 0;
    bClosedConnectionFound = false;
    bFreshConnectionTaken = false;
    // A fresh-connection restart in an earlier attempt leaves this option on, and the handle would
    // then never reuse a connection.
    curl_easy_setopt(EasyHandle, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(EasyHandle, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(EasyHandle, CURLOPT_PREREQFUNCTION, &FCurlHttpRequest::PrereqCallback);
    if (CurlRequestOptions.bAllowSeekFunction && bPayloadSeekable)
    {
        curl_easy_setopt(EasyHandle, CURLOPT_SEEKDATA, this);
        curl_easy_setopt(EasyHandle, CURLOPT_SEEKFUNCTION, &FCurlHttpRequest::SeekCallback);
    }
    curl_easy_setopt(EasyHandle, CURLOPT_SHARE, FCurlHttpManager::GetShareHandle());
    TAV_LOG(LogHttp, Log, u"%p: Starting %s request to URL='%s'", this, *Verb, *UrlForLog(Url));
    // The response must exist before the transfer runs, because the header and body callbacks end
    // the transfer when there is none. A new one for each attempt starts with no headers and no
    // bytes.
    StoreResponse(MakeShared<FCurlHttpResponse>(this, Url));
    return true;
}

bool FCurlHttpRequest::BeginOnWorker()
{
    // The clocks start when processing begins, so time spent waiting in the queue does not count
    // towards the time-out.
    ElapsedTime = 0.0f;
    TimeSinceLastActivity = 0.0f;
    bAnyActivity = false;
    TAV_LOG(LogHttp, Verbose, u"%p: request (easy handle:%p) has started threaded processing", this, EasyHandle);
    return true;
}

void FCurlHttpRequest::AdvanceOnWorker(float DeltaSeconds)
{
    ElapsedTime += DeltaSeconds;
    TimeSinceLastActivity += DeltaSeconds;
}

bool FCurlHttpRequest::IsWorkerPhaseDone()
{
    // Cancellation comes first, so it ends the wait whatever state the transfer is in.
    if (bCanceled.load(std::memory_order_acquire))
        return true;
    // A completed request can be held back by the delay setting. With a delay of 2 s, an answer
    // that came after 0.3 s is passed on only once ElapsedTime reaches 2.
    if (bCurlCompleted.load(std::memory_order_acquire) &&
        FHttpService::GetSettings().HttpDelayTime.load(std::memory_order_relaxed) <= ElapsedTime)
        return true;
    if (AddResult != 0)
        return true;
    // The limit is on silence, not on the whole duration. With 30 s, a download that brings
    // something every 20 s never times out, and a limit of 0 or less turns the check off.
    const float Limit = GetTimeoutOrDefault();
    if (Limit > 0.0f && TimeSinceLastActivity >= Limit)
    {
        // The exchange lets the warning through once. ApplyCompletion leaves the flag set after a
        // time-out, so a retry that times out as well does not repeat the line.
        if (!bTimeOutLogged.exchange(true, std::memory_order_acq_rel))
            TAV_LOG(LogHttp, Warning, u"%p: HTTP request timed out after %0.2f seconds URL=%s", this,
                    double(TimeSinceLastActivity), *FPlatformProcess::RedactUrl(*Url));
        bTimedOut.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

void FCurlHttpRequest::MarkCompleted(int32 Code)
{
    // The code is written before the flag is raised, so a thread that sees the flag through an
    // acquire load also sees the code.
    CompletionResult = Code;
    bCurlCompleted.exchange(1, std::memory_order_acq_rel);
}

void FCurlHttpRequest::NoteKeptConnection()
{
    NoteConnectionProtocol(EasyHandle);
}

// Answers whether PrereqCallback stopped the request because its connection was already closed. If
// so, it prepares the handle to be run again. It says yes at most once per attempt, so a server
// that keeps closing connections cannot cause a loop.
bool FCurlHttpRequest::TakeFreshConnectionRestart()
{
    if (!bClosedConnectionFound || bFreshConnectionTaken || bCanceled.load())
        return false;
    bClosedConnectionFound = false;
    bFreshConnectionTaken = true;
    // Nothing went out, so the send counts as never made. Without this reset the second start
    // could be taken for a repeated request.
    SendCount = 0;
    HeaderLinesAtSend = HeaderLinesSeen;
    // libcurl will ask for the body from its start again.
    BytesSent.store(0);
    TotalBytesSent.store(0);
    // Without this option libcurl could pick another idle connection that the server has closed as
    // well.
    curl_easy_setopt(EasyHandle, CURLOPT_FRESH_CONNECT, 1L);
    TAV_LOG(LogHttp, Log,
            u"%p: the server had closed the kept-alive connection before the request was sent; it goes on a new "
            u"connection. URL: %s",
            this, *UrlForLog(Url));
    return true;
}

// ---- libcurl callbacks (HTTP thread) -------------------------------------------------------------------------

size_t FCurlHttpRequest::ReadCallback(void* Buffer, size_t Size, size_t Count, void* User)
{
    FCurlHttpRequest* Self = static_cast<FCurlHttpRequest*>(User);
    Self->TimeSinceLastActivity = 0.0f;
    // The bytes handed over so far are the offset of the next read. The payload keeps no position
    // of its own for this.
    const size_t Sent = size_t(Self->BytesSent.load());
    const size_t Copied =
        Self->Payload ? Self->Payload->FillOutputBuffer(static_cast<uint8*>(Buffer), Size * Count, Sent) : 0;
    // Zero bytes mean two things. With 100 of 100 sent they are the normal end of the body, while
    // with fewer sent the payload could not be read.
    if (Copied == 0 && Self->Payload && Sent < size_t(Self->Payload->GetContentLength()))
    {
        // Ending the body here would leave the server waiting for bytes that never come.
        TAV_LOG(LogHttp, Warning, u"%p: UploadCallback: body unreadable after %d of %d bytes, transfer aborted", Self,
                int32(Sent), Self->Payload->GetContentLength());
        return CURL_READFUNC_ABORT;
    }
    // The two counters part after a rewind: BytesSent returns to 0 with the read position, while
    // TotalBytesSent goes on counting what was really handed to libcurl.
    Self->BytesSent.fetch_add(int32(Copied));
    Self->TotalBytesSent.fetch_add(int32(Copied));
    TAV_LOG(LogHttp, Verbose,
            u"%p: UploadCallback: %d bytes out of %d sent (%d bytes total sent). (SizeInBlocks=%d, "
            u"BlockSizeInBytes=%d, SizeToSendThisTime=%d (<-this will get returned from the callback))",
            Self, Self->BytesSent.load(), Self->GetContentLength(), Self->TotalBytesSent.load(), int32(Count),
            int32(Size), int32(Copied));
    return Copied;
}

int FCurlHttpRequest::SeekCallback(void* User, long long Offset, int Origin)
{
    FCurlHttpRequest* Self = static_cast<FCurlHttpRequest*>(User);
    // Only a rewind to the very start is supported, which is what libcurl needs to send the body
    // again.
    if (Offset == 0 && Origin == SEEK_SET && Self->bPayloadSeekable)
    {
        TAV_LOG(LogHttp, Log, u"%p: SeekCallback: Resetting to the beginning. We had uploaded %d bytes", Self,
                Self->BytesSent.load());
        Self->BytesSent.store(0);
        // The rewind is used up: a second one is refused until new in-memory content is set.
        Self->bPayloadSeekable = false;
        return CURL_SEEKFUNC_OK;
    }
    TAV_LOG(LogHttp, Warning, u"%p: SeekCallback: Failed to seek to Offset=%lld, Origin=%d %s", Self, Offset, Origin,
            Self->bPayloadSeekable ? u"not implemented" : u"seek disabled");
    return CURL_SEEKFUNC_CANTSEEK;
}

size_t FCurlHttpRequest::WriteCallback(void* Buffer, size_t Size, size_t Count, void* User)
{
    // libcurl compares the returned count with the one it passed, and a smaller count ends the
    // transfer with a write error. OnBody uses that to refuse a body.
    return static_cast<FCurlHttpRequest*>(User)->OnBody(static_cast<const char*>(Buffer), Size * Count);
}

size_t FCurlHttpRequest::OnBody(const char* Data, size_t Length)
{
    TimeSinceLastActivity = 0.0f;
    if (!Response)
    {
        TAV_LOG(LogHttp, Warning, u"%p: Could not download response data for request - response not valid.", this);
        return 0;
    }
    const int32 Read = Response->TotalBytesRead.load(std::memory_order_relaxed);
    TAV_LOG(LogHttp, Verbose,
            u"%p: ReceiveResponseBodyCallback: %d bytes out of %d received. (SizeInBlocks=%d, BlockSizeInBytes=%d, "
            u"Response->TotalBytesRead=%d, Response->GetContentLength()=%d, SizeToDownload=%d (<-this will get "
            u"returned from the callback))",
            this, int32(int64_t(Read) + int64_t(Length)), Response->ContentLength, int32(Length), 1, Read,
            Response->ContentLength, int32(Length));
    // Zero is the full count for an empty piece, so this is no refusal.
    if (Length == 0)
        return 0;
    // Past the request's limit the rest is not fetched and nothing kept, before any parse; the completion reports it.
    const int64 Limit = ResponseBodyLimit.load(std::memory_order_relaxed);
    curl_off_t Declared = -1;
    // The first test stops a body as it grows past the limit. The second, on the first piece only,
    // stops one whose announced length is already too large: with a limit of 1,000,000 and an
    // announced 5,000,000, nothing is stored at all.
    if (int64_t(Read) + int64_t(Length) > Limit ||
        (Read == 0 && curl_easy_getinfo(EasyHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &Declared) == CURLE_OK &&
         Declared > Limit))
    {
        // The 0 returned next ends the transfer with a write error. This flag is how
        // ApplyCompletion knows that the limit was the cause, and it then completes the request
        // with its status and an empty body.
        Response->bBodyOverLimit.store(true, std::memory_order_release);
        return 0;
    }
    // The counters are 32-bit: a body that would pass them is refused rather than wrapped.
    if (int64_t(Read) + int64_t(Length) > int64_t(INT32_MAX))
    {
        TAV_LOG(LogHttp, Warning, u"%p: response body refused: it would pass %d bytes", this, INT32_MAX);
        return 0;
    }
    {
        // The payload may have been handed over in part (ConsumeContent): it holds only the bytes after that.
        std::lock_guard Guard(Response->PayloadLock);
        // Held can be smaller than Read: after 10 MB received and 8 MB consumed, it is 2 MB. The
        // new bytes go after those still held, not at their place in the whole body.
        const int32 Held = Response->Payload.Num();
        const int32 NewSize = Held + int32(Length);
        if (Response->Payload.Max() < NewSize)
        {
            // Doubling keeps the number of copies small. From a full 16 KiB buffer, another 16 KiB
            // brings the capacity to 32 KiB.
            int64_t Grown = int64_t(Response->Payload.Max()) * 2;
            // The first bytes of a body whose length was announced take room for all of it at once (up to a
            // bound, so an announcement alone cannot claim much), instead of copying it through every doubling.
            if (Read == 0 && Held == 0 && Response->ContentLength > NewSize)
                Grown = Response->ContentLength < MaxAnnouncedBodyReserve ? Response->ContentLength
                                                                          : MaxAnnouncedBodyReserve;
            // Needed when there is no capacity to double yet, or when one piece is larger than
            // twice the buffer.
            if (Grown < NewSize)
                Grown = NewSize;
            // Doubling can pass the 32-bit range although NewSize cannot: the total was checked
            // above, and Held is never more than the total.
            if (Grown > INT32_MAX)
                Grown = INT32_MAX;
            Response->Payload.Reserve(int32(Grown));
            // The advice is given again after growing, since the reservation may have moved the
            // buffer to new memory.
            AdviseLargeBody(Response->Payload.GetData(), Response->Payload.Max());
        }
        Response->Payload.SetNumUnconstructed(NewSize, false);
        std::memcpy(Response->Payload.GetData() + Held, Data, Length);
    }
    // The count rises only after the bytes are in place. The release store pairs with the acquire
    // loads in ConsumeContent and ReportProgress.
    Response->TotalBytesRead.fetch_add(int32(Length), std::memory_order_release);
    return Length;
}

size_t FCurlHttpRequest::HeaderCallback(void* Buffer, size_t Size, size_t Count, void* User)
{
    return static_cast<FCurlHttpRequest*>(User)->OnHeaderLine(static_cast<const char*>(Buffer), Size * Count);
}

size_t FCurlHttpRequest::OnHeaderLine(const char* Data, size_t Length)
{
    TimeSinceLastActivity = 0.0f;
    // Counted before any refusal. PrereqCallback compares this count with its value at the last
    // send to learn whether the server has answered anything since.
    ++HeaderLinesSeen;
    if (!Response)
    {
        TAV_LOG(LogHttp, Warning, u"%p: Could not download response header for request - response not valid.", this);
        return 0;
    }
    if (Length < 1 || Length > size_t(MaxHeaderLineBytes))
    {
        TAV_LOG(LogHttp, Warning, u"%p: Could not process response header for request - header size (%d) is invalid.",
                this, int32(Length > size_t(INT32_MAX) ? INT32_MAX : Length));
        return 0;
    }
    // The text ends at a zero byte if there is one. The full length is still returned at the end,
    // or libcurl would take the line as refused.
    const void* Zero = std::memchr(Data, 0, Length);
    const size_t Used = Zero ? size_t(static_cast<const char*>(Zero) - Data) : Length;
    const FWideString Line = WithoutLineBreaks(Widen(Data, Used));
    TAV_LOG(LogHttp, Verbose, u"%p: Received response header '%s'.", this, *RedactHeaderLine(Line));
    const int32 Colon = Line.FindChar(u':');
    // A line with a colon is a header. One without is a status line or the blank line that closes
    // the headers, and the other branch uses it to read the current status.
    if (Colon >= 0)
    {
        const FWideString Name(Colon, *Line);
        FWideString Value(Line.Len() - Colon - 1, *Line + Colon + 1);
        Value.TrimLeadingWhitespace();
        // The status line came first, so bRedirect already describes the answer this header
        // belongs to.
        if (bRedirect && Name.EqualsIgnoreCase(u"Location") && !Value.IsEmpty())
        {
            // Relative targets stay on this host; every other one must pass the allow list.
            FWideString Target = Value;
            // "//host/x" names a host but no scheme. With "https:" in front it goes through the
            // allow list like a full address.
            if (Target.Len() >= 2 && Target[0] == u'/' && Target[1] == u'/')
                Target = FWideString(u"https:") + Target;
            FHttpService* Service = FHttpService::GetIfRunning();
            if (Target.Contains(u"://") && Service && !Service->IsDomainAllowed(Target))
            {
                TAV_LOG(LogHttp, Warning, u"%p: redirect refused: its target is not using a whitelisted domain", this);
                // The transfer ends here, before libcurl gets to follow the redirect.
                return 0;
            }
        }
        // The headers of a redirect are not stored, so the response holds those of the answer it
        // led to and not a mixture.
        if (!Name.IsEmpty() && !Value.IsEmpty() && !bRedirect)
        {
            if (Name.EqualsIgnoreCase(u"Content-Length"))
            {
                int64_t Parsed = 0;
                // Digits are read up to the first other character, so "12, 12" gives 12. Clamping
                // inside the loop keeps a number of any length from overflowing the 64-bit value.
                for (int32 Index = 0; Index < Value.Len() && Value[Index] >= u'0' && Value[Index] <= u'9'; ++Index)
                {
                    Parsed = Parsed * 10 + (Value[Index] - u'0');
                    if (Parsed > INT32_MAX)
                        Parsed = INT32_MAX;
                }
                // This early length serves OnBody's first reservation while the transfer runs.
                // ApplyCompletion replaces it with the final one.
                Response->ContentLength = int32(Parsed);
            }
            Response->Headers.Push(Name, Value);
        }
    }
    else
    {
        long Code = 0;
        if (curl_easy_getinfo(EasyHandle, CURLINFO_RESPONSE_CODE, &Code) == CURLE_OK)
        {
            // Worked out again for each answer, so the flag falls once the redirect's target
            // replies with a status outside 300 to 399.
            bRedirect = Code >= 300 && Code <= 399;
            Response->StatusSoFar.store(int32(Code), std::memory_order_release);
        }
    }
    return Length;
}

int FCurlHttpRequest::PrereqCallback(void* User, char*, char*, int, int ConnLocalPort)
{
    FCurlHttpRequest* Self = static_cast<FCurlHttpRequest*>(User);
    // Nothing is sent yet: the worker starts the request again on a new connection, whatever its verb.
    if (Self->SendCount == 0 && !Self->bFreshConnectionTaken && IsClosedByServer(ConnLocalPort))
    {
        // TakeFreshConnectionRestart picks this up. The abort by itself would look like a failed
        // request.
        Self->bClosedConnectionFound = true;
        return CURL_PREREQFUNC_ABORT;
    }
    // A send after one that got no answer line (a redirect's follow-up has one) is libcurl repeating the request on
    // a fresh connection: the server may already have acted on it.
    if (Self->SendCount > 0 && Self->HeaderLinesSeen == Self->HeaderLinesAtSend && !Self->bTransportResendAllowed)
    {
        // libcurl reports the abort only as one made by a callback. The flag lets ApplyCompletion
        // say that the connection was lost after sending.
        Self->bResendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    // A POST that is redirected has seen header lines since its first send, so its follow-up
    // passes. A POST whose connection broke without an answer still has equal counts, so its
    // repeat is refused, while a GET goes through.
    ++Self->SendCount;
    Self->HeaderLinesAtSend = Self->HeaderLinesSeen;
    return CURL_PREREQFUNC_OK;
}

int FCurlHttpRequest::DebugCallback(CURL*, int Type, char* Data, size_t Size, void* User)
{
    // The destructor clears the user pointer before the handle is cleaned up, so it can be null
    // here.
    if (FCurlHttpRequest* Self = static_cast<FCurlHttpRequest*>(User))
        Self->OnDebug(Type, Data, Size);
    return 0;
}

void FCurlHttpRequest::OnDebug(int Type, const char* Data, size_t Size)
{
    switch (Type)
    {
    case CURLINFO_TEXT:
    {
        // Data has no terminator that could be relied on, so the length is bounded first and then
        // shortened to a zero byte if one is found.
        size_t Length = Size < MaxInfoMessageBytes + 1 ? Size : MaxInfoMessageBytes;
        if (const void* Zero = std::memchr(Data, 0, Length))
            Length = size_t(static_cast<const char*>(Zero) - Data);
        FWideString Text = InfoTextForLog(WithoutLineBreaks(Widen(Data, Length)));
        TAV_LOG(LogHttp, VeryVerbose, u"%p: '%s'", this, *Text);
        // ApplyCompletion and ProcessRequest use the same cache from another thread, so the lock
        // covers the write and the step of the index. The cache is a ring: the message after slot
        // 49 replaces the one in slot 0.
        std::lock_guard Guard(InfoLock);
        InfoMessages[InfoMessageIndex] = std::move(Text);
        InfoMessageIndex = (InfoMessageIndex + 1) % 50;
        // Leaving here skips the lines after the switch, so libcurl's own remarks do not count as
        // activity. Otherwise a request could stay alive without a byte moving.
        return;
    }
    case CURLINFO_HEADER_IN:
        TAV_LOG(LogHttp, VeryVerbose, u"%p: Received header (%d bytes)", this, int32(Size));
        break;
    case CURLINFO_HEADER_OUT:
        // Splitting and redacting the headers is work for the log alone, so it is done only when
        // that level is on.
        if (LogHttp.IsEnabled(EVerbosity::VeryVerbose))
        {
            size_t Length = Size < MaxInfoMessageBytes ? Size : MaxInfoMessageBytes;
            // The text is cut at the blank line that ends the headers, so nothing after it is
            // logged.
            for (size_t Index = 0; Index + 3 < Length; ++Index)
            {
                if (std::memcmp(Data + Index, "\r\n\r\n", 4) == 0)
                {
                    Length = Index;
                    break;
                }
            }
            bool bBinary = false;
            for (size_t Index = 0; Index < Length && !bBinary; ++Index)
            {
                const unsigned char Byte = static_cast<unsigned char>(Data[Index]);
                bBinary = !(Byte >= 0x20 && Byte < 0x7F) && Byte != '\r' && Byte != '\n' && Byte != '\t';
            }
            if (bBinary)
            {
                TAV_LOG(LogHttp, VeryVerbose, u"%p: Sent header (%d bytes) - contains binary data", this,
                        int32(Length));
            }
            else
            {
                FWideString Block;
                size_t Start = 0;
                while (Start < Length)
                {
                    const void* Break = std::memchr(Data + Start, '\n', Length - Start);
                    const size_t End = Break ? size_t(static_cast<const char*>(Break) - Data) + 1 : Length;
                    const FWideString Line = WithoutLineBreaks(Widen(Data + Start, End - Start));
                    // The first line is the request line and loses its query string, while the
                    // later ones lose only secret values. The line breaks are gone, so the headers
                    // follow one another in a single log line.
                    Block += Start == 0 ? RequestLineForLog(Line) : RedactHeaderLine(Line);
                    Start = End;
                }
                TAV_LOG(LogHttp, VeryVerbose, u"%p: Sent header (%d bytes) - %s", this, int32(Length), *Block);
            }
        }
        break;
    case CURLINFO_DATA_IN:
        TAV_LOG(LogHttp, VeryVerbose, u"%p: Received data (%d bytes)", this, int32(Size));
        break;
    case CURLINFO_DATA_OUT:
        TAV_LOG(LogHttp, VeryVerbose, u"%p: Sent data (%d bytes)", this, int32(Size));
        break;
    case CURLINFO_SSL_DATA_IN:
        TAV_LOG(LogHttp, VeryVerbose, u"%p: Received SSL data (%d bytes)", this, int32(Size));
        break;
    case CURLINFO_SSL_DATA_OUT:
        TAV_LOG(LogHttp, VeryVerbose, u"%p: Sent SSL data (%d bytes)", this, int32(Size));
        break;
    default:
        TAV_LOG(LogHttp, VeryVerbose, u"%p: DebugCallback: Unknown DebugInfoType=%d (DebugInfoSize: %d bytes)", this,
                Type, int32(Size));
        return;
    }
    // Reached for headers, data and TLS traffic in both directions. It restarts the silence clock,
    // and ApplyCompletion uses bAnyActivity to tell a server that was reached from one that was
    // not.
    TimeSinceLastActivity = 0.0f;
    bAnyActivity = true;
}

int FCurlHttpRequest::SslContextCallback(CURL*, void* SslContext, void* User)
{
    // libcurl makes a context for every connection, the proxy's included, and calls this last: whatever it set, the
    // library's TLS policy holds.
    SSL_CTX* Context = static_cast<SSL_CTX*>(SslContext);
    // An error code from here makes libcurl give up the connection, so none is made without the
    // policy.
    if (!GLibraryTlsPolicy.ApplyTo(Context))
        return CURLE_SSL_CIPHER;
    if (FSslLayer* Layer = FSslLayer::GetIfRunning())
        Layer->GetTrustStore()->AddRootsToContext(Context);
    // User is the request, set through CURLOPT_SSL_CTX_DATA. Both TLS callbacks reach it through
    // the context, because OpenSSL gives them no pointer of their own.
    SSL_CTX_set_app_data(Context, User);
    SSL_CTX_set_info_callback(Context, &HandshakeInfoCallback);
    // The verify mode that libcurl chose is passed back unchanged, and only the callback is added.
    // With peer verification off, the callback is not installed.
    if (CurlRequestOptions.bVerifyPeer)
        SSL_CTX_set_verify(Context, SSL_CTX_get_verify_mode(Context), &VerifyPeerCallback);
    return CURLE_OK;
}

// ---- Game thread: progress, headers, completion --------------------------------------------------------------

void FCurlHttpRequest::ReportProgress()
{
    const int32 Sent = BytesSent.load();
    // The local pointer keeps the response alive for the rest of the call.
    const TSharedPointer<FCurlHttpResponse> Held = LoadResponse();
    const int32 Received = Held ? Held->TotalBytesRead.load(std::memory_order_acquire) : 0;
    // Fires only when a number has changed, so calling it often is cheap. A change in the sent
    // count matters only while the request is processing, whereas received bytes are reported in
    // any state.
    if ((Status == EHttpRequestStatus::Processing && Sent != LastReportedBytesSent) ||
        (Held && Received != LastReportedBytesRead))
    {
        LastReportedBytesSent = Sent;
        if (Held)
            LastReportedBytesRead = Received;
        ProgressDelegate.InvokeIfAlive(PinSelf(), LastReportedBytesSent, LastReportedBytesRead);
    }
}

void FCurlHttpRequest::DrainHeaders()
{
    const TSharedPointer<FCurlHttpResponse> Held = LoadResponse();
    if (!Held)
        return;
    // The HTTP thread pushes headers as they arrive and this passes them to the delegate one at a
    // time. Whatever is pushed later waits for the next drain.
    Held->Headers.Drain([this](const FWideString& Name, const FWideString& Value)
                        { HeaderReceivedDelegate.InvokeIfAlive(PinSelf(), Name, Value); });
}

void FCurlHttpRequest::Tick(float)
{
    ReportProgress();
    DrainHeaders();
}

// The text depends only on the host, the code and the time-out setting. ApplyCompletion compares
// it with the last logged cause to spot a repeated failure, so a pointer or a measured time in it
// would make every failure look new.
FWideString FCurlHttpRequest::DescribeFailure(int32 Code) const
{
    const FWideString Host = FUrlCodec::GetHost(Url);
    // The request's own time-out is checked first, because libcurl was then stopped from outside
    // and has no code that says so.
    if (bTimedOut.load(std::memory_order_acquire) || Code == CURLE_OPERATION_TIMEDOUT)
        return FWideString::Sprintf(u"no answer within the time-out (%.0f s of silence, [HTTP] HttpTimeout) from %s",
                                    double(GetTimeoutOrDefault()), *Host);
    switch (Code)
    {
    case CURLE_COULDNT_CONNECT:
        return FWideString::Sprintf(u"connection refused by %s: nothing listens at the service's address", *Host);
    case CURLE_COULDNT_RESOLVE_HOST:
        return FWideString::Sprintf(u"the host %s was not found", *Host);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FWideString(u"the proxy's host was not found");
    default:
        return FWideString::Sprintf(u"the exchange with %s failed: libcurl error %d (%s)", *Host, Code,
                                    *WideFromUtf8(curl_easy_strerror(CURLcode(Code))));
    }
}

void FCurlHttpRequest::ApplyCompletion()
{
    // Undoes the share set for the attempt, so a finished request no longer refers to the shared
    // handle.
    if (EasyHandle)
        curl_easy_setopt(EasyHandle, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
    // This must come before the status changes, since the sent count is reported only while
    // processing.
    ReportProgress();
    const bool bCompleted = bCurlCompleted.load(std::memory_order_acquire) != 0;
    const bool bWasCanceled = bCanceled.load(std::memory_order_acquire);
    // A retry that fails as the attempt before did (and said so) repeats none of its lines.
    const bool bRepeatedFailure = !bWasCanceled && FailureCause.IsEmpty() && !LoggedFailureCause.IsEmpty() &&
                                  (!bCompleted || CompletionResult != CURLE_OK) &&
                                  DescribeFailure(bCompleted ? CompletionResult : 0) == LoggedFailureCause;
    if (bCompleted && Response)
    {
        // A body cut at its limit still completes with its status, so that the caller reports it once, unretried.
        const bool bOverLimit = Response->bBodyOverLimit.load(std::memory_order_acquire);
        Response->bSucceeded = CompletionResult == CURLE_OK || bOverLimit;
        if (bOverLimit)
        {
            // A body over the limit is dropped whole, so a caller never takes its first part for
            // the complete content.
            std::lock_guard Guard(Response->PayloadLock);
            Response->Payload.Empty();
        }
        long Code = 0;
        if (curl_easy_getinfo(EasyHandle, CURLINFO_RESPONSE_CODE, &Code) == CURLE_OK)
            Response->ResponseCode = int32(Code);
        curl_off_t Length = -1;
        const int32 Read = Response->TotalBytesRead.load(std::memory_order_acquire);
        // libcurl gives -1 when the server announced no length, and the number of bytes read then
        // stands in for it.
        if (curl_easy_getinfo(EasyHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &Length) == CURLE_OK && Length >= 0)
            Response->ContentLength = Length > INT32_MAX ? INT32_MAX : int32(Length);
        else
            Response->ContentLength = Read;
        // Comparing four letters covers both http and https. A code of 0 there means that no valid
        // answer came, so the request fails even if libcurl reported success.
        if (Response->ResponseCode < 1 && Url.Len() >= 4 && FWideString::EqualsIgnoreCase(*Url, 4, u"Http", 4))
        {
            if (!bRepeatedFailure)
                TAV_LOG(LogHttp, Warning,
                        u"%p: invalid HTTP response code received. URL: %s, HTTP code: %d, content length: %d, actual "
                        u"payload size: %d",
                        this, *FPlatformProcess::RedactUrl(*Url), Response->ResponseCode, Response->ContentLength,
                        Read);
            Response->bSucceeded = false;
        }
    }
    if (Response)
    {
        // The last headers reach the delegate before bIsReady opens the response's header getters.
        DrainHeaders();
        Response->bIsReady = true;
    }
    if (Response && Response->bSucceeded)
    {
        // A success ends the run of failures, so the next failure is logged in full even if it
        // matches an earlier one.
        LoggedFailureCause.Empty();
        bTimeOutLogged.store(false, std::memory_order_release);
        const int32 Code = Response->ResponseCode;
        // A retry answered with the server error of the attempt before is told like any other answer.
        const bool bServerError = Code >= 500 && Code <= 503 && Code != LastAnswerCode;
        // Kept for the next attempt. A 503 followed by another 503 is warned about once, while a
        // 500 after a 503 is warned about again.
        LastAnswerCode = Code;
        if (bServerError || LogHttp.IsEnabled(EVerbosity::Verbose))
        {
            const int32 Read = Response->TotalBytesRead.load(std::memory_order_acquire);
            const char16_t* Format = u"%p: request has been successfully processed. URL: %s, HTTP code: %d, content "
                                     u"length: %d, actual payload size: %d, elapsed: %.2fs";
            if (bServerError)
                TAV_LOG(LogHttp, Warning, Format, this, *FPlatformProcess::RedactUrl(*Url), Code,
                        Response->ContentLength, Read, double(ElapsedTime));
            else
                TAV_LOG(LogHttp, Log, Format, this, *UrlForLog(Url), Code, Response->ContentLength, Read,
                        double(ElapsedTime));
            // The getter answers only because bIsReady was set above.
            for (const FWideString& Line : Response->GetAllHeaders())
            {
                if (bServerError)
                    TAV_LOG(LogHttp, Warning, u"%p Response Header %s", this, *HeaderLineForWarning(Line));
                else
                    TAV_LOG(LogHttp, Verbose, u"%p Response Header %s", this, *RedactHeaderLine(Line));
            }
        }
        // The status is final before the completion is announced, so a handler that reads it sees
        // the result.
        Status = EHttpRequestStatus::Succeeded;
        DrainHeaders();
        FireComplete(FHttpResponsePtr(Response), true);
        return;
    }
    const bool bCertificateRefused =
        bCompleted && !bWasCanceled &&
        (CompletionResult == CURLE_PEER_FAILED_VERIFICATION || CompletionResult == CURLE_SSL_PINNEDPUBKEYNOTMATCH);
    const int32 HandshakeAlert = HandshakeRefusal.load(std::memory_order_acquire);
    // A certificate refusal takes precedence, and an alert counts only if the transfer failed in
    // the end.
    const bool bHandshakeRefused =
        bCompleted && !bWasCanceled && !bCertificateRefused && CompletionResult != CURLE_OK && HandshakeAlert != 0;
    // ProcessRequest empties the cause at the start, so text found here means the request was
    // turned down before the transfer.
    const bool bRefusedBeforeSending = !FailureCause.IsEmpty();
    long RequestBytes = 0;
    const bool bRefusedByCurl =
        !bWasCanceled && !bCertificateRefused && !bRefusedBeforeSending &&
        (AddResult != 0 ||
         (bCompleted && IsLocalRefusal(CompletionResult) &&
          curl_easy_getinfo(EasyHandle, CURLINFO_REQUEST_SIZE, &RequestBytes) == CURLE_OK && RequestBytes == 0));
    // This general description is the fallback. The branches for a libcurl, certificate or
    // handshake refusal replace it with a more exact one.
    if (!bWasCanceled && !bCertificateRefused && !bRefusedBeforeSending)
        FailureCause = DescribeFailure(bCompleted ? CompletionResult : 0);
    if (bRefusedByCurl)
    {
        // Not a network failure: the request never left, and another attempt would be refused the same way.
        bFailureFinal = true;
        bRefusedLocally = true;
        FailureCause =
            AddResult != 0
                ? FWideString::Sprintf(u"libcurl refused to start the request here: multi error %d (%s)", AddResult,
                                       *WideFromUtf8(curl_multi_strerror(CURLMcode(AddResult))))
                : FWideString::Sprintf(u"libcurl refused to build the request here: error %d (%s)", CompletionResult,
                                       *WideFromUtf8(curl_easy_strerror(CURLcode(CompletionResult))));
        TAV_LOG(LogHttp, Warning, u"%p: %s. URL: %s", this, *FailureCause, *FPlatformProcess::RedactUrl(*Url));
    }
    else if (bCertificateRefused || bHandshakeRefused)
    {
        // Another attempt meets the same certificate, or the same protocol refusal: the request ends now, with one
        // line that names the cause.
        bFailureFinal = true;
        // The error buffer holds the detail of this transfer when libcurl wrote one, and the
        // generic text for the code stands in when it is empty.
        const FWideString Problem =
            WideFromUtf8(ErrorText[0] ? ErrorText : curl_easy_strerror(CURLcode(CompletionResult)));
        FailureCause =
            bCertificateRefused
                ? FWideString::Sprintf(u"the server's certificate was refused (%s). Host: %s; the trust store "
                                       u"(SSL_CERT_FILE, else the system's) does not vouch for it",
                                       *Problem, *FUrlCodec::GetHost(Url))
                : FWideString::Sprintf(u"the TLS handshake with %s was refused (alert %d, %s); the library speaks "
                                       u"TLS 1.2 and later, with forward-secret suites only",
                                       *FUrlCodec::GetHost(Url), HandshakeAlert, *Problem);
        TAV_LOG(LogHttp, Warning, u"%p: %s", this, *FailureCause);
    }
    else if (bRefusedBeforeSending)
    {
        // Refused before it was sent; the line that says why is already written.
    }
    else if (bRepeatedFailure)
    {
        // The attempt before failed the same way and said so; a retry adds nothing new.
    }
    else if (bResendRefused && !bWasCanceled)
    {
        TAV_LOG(LogHttp, Warning,
                u"%p: the connection was lost after the %s request was sent; it is not sent again. URL: %s", this,
                *Verb, *FPlatformProcess::RedactUrl(*Url));
    }
    else if (!bWasCanceled)
    {
        if (AddResult != 0)
            TAV_LOG(LogHttp, Warning, u"%p: request failed, libcurl multi error: %d (%s)", this, AddResult,
                    *WideFromUtf8(curl_multi_strerror(CURLMcode(AddResult))));
        else
            TAV_LOG(LogHttp, Warning, u"%p: request failed, libcurl error: %d (%s)", this,
                    bCompleted ? CompletionResult : 0,
                    *WideFromUtf8(curl_easy_strerror(CURLcode(bCompleted ? CompletionResult : 0))));
        std::lock_guard Guard(InfoLock);
        for (int32 Step = 0; Step < 50; ++Step)
        {
            // The write index points at the oldest slot of a full ring, so starting there gives
            // the messages in order. With the index at 3, slots 3 to 49 come first and then 0 to
            // 2.
            const int32 Slot = (InfoMessageIndex + Step) % 50;
            if (!InfoMessages[Slot].IsEmpty())
                TAV_LOG(LogHttp, Warning, u"%p: libcurl info message cache %d (%s)", this, Slot,
                        *TextForWarning(InfoMessages[Slot]));
        }
    }
    else
    {
        TAV_LOG(LogHttp, Warning, u"%p: request was cancelled", this);
    }
    // The next attempt compares its own failure with this. A cancelled request usually leaves it
    // empty, so the failure after it is logged in full.
    LoggedFailureCause = FailureCause;
    LastAnswerCode = 0;
    // After a time-out the flag stays set, which keeps a retry that times out from repeating the
    // warning.
    if (!bTimedOut.load(std::memory_order_acquire))
        bTimeOutLogged.store(false, std::memory_order_release);
    if (bWasCanceled)
        Status = EHttpRequestStatus::Failed;
    else if (bCompleted)
        Status = (CompletionResult == CURLE_COULDNT_RESOLVE_PROXY || CompletionResult == CURLE_COULDNT_RESOLVE_HOST ||
                  CompletionResult == CURLE_COULDNT_CONNECT)
                     ? EHttpRequestStatus::ConnectionError
                     : EHttpRequestStatus::Failed;
    else
        Status = bAnyActivity ? EHttpRequestStatus::Failed : EHttpRequestStatus::ConnectionError;
    // The local pointer keeps the response alive until the completion has been delivered, whatever
    // happens to the member meanwhile.
    const TSharedPointer<FCurlHttpResponse> Failed = Response;
    FireComplete(FHttpResponsePtr(Failed), false);
    StoreResponse({});
}

void FCurlHttpRequest::CancelRequest()
{
    // A second cancellation does nothing, so the request is not queued twice.
    if (bCanceled.load(std::memory_order_acquire))
        return;
    // The flag is raised before the manager is told, so IsWorkerPhaseDone can end the transfer and
    // no restart on a fresh connection is granted.
    bCanceled.store(true, std::memory_order_release);
    TAV_LOG(LogHttp, Verbose, u"%p: HTTP request canceled.  URL=%s", this, *UrlForLog(Url));
    FHttpTransportManager* Manager = FHttpService::GetManager();
    // A tracked request is finished by the manager. One that is not tracked has nobody to complete
    // it, so it is ended here.
    if (Manager && Manager->IsTrackedRequest(this))
    {
        Manager->QueueCancellation(this);
        return;
    }
    FinishFailedStart();
}
