/// \file Sockets over Linux file descriptors, with the result conventions callers expect of WinSock.
#include "Net/Sockets/Socket.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Wraps one Linux file descriptor per object and turns system calls into true or false plus out
// values, leaving the reason for a failed call in errno for the layer to translate. Calls that
// take a target address first check that its protocol matches the socket's and then pass its
// record to the kernel. Readiness questions go through Probe, which waits with ppoll, and both
// plain receive calls end in FinishRecv. Successful traffic stamps LastActivityTime, which
// GetLinkState reads to avoid probing a busy socket. Each descriptor belongs to its object until
// Close or the destructor closes it.
constexpr int32 InvalidHandle = -1;

// Addresses are only ever FBsdNetAddress; anything else cannot reach a socket call.
const FBsdNetAddress* AsBsd(const FNetAddressInterface& Address)
{
    return dynamic_cast<const FBsdNetAddress*>(&Address);
}
// For calls that fill in an address. Callers must handle null, which means another implementation
// of the interface.
FBsdNetAddress* AsBsd(FNetAddressInterface& Address)
{
    return dynamic_cast<FBsdNetAddress*>(&Address);
}

// Translates Peek and WaitAll; other bits are ignored.
int ToRecvFlags(ESocketRecvFlags Flags)
{
    int Out = 0;
    if (int32(Flags) & int32(ESocketRecvFlags::Peek))
        Out |= MSG_PEEK;
    if (int32(Flags) & int32(ESocketRecvFlags::WaitAll))
        Out |= MSG_WAITALL;
    return Out;
}

// For options the kernel reads as an int, which includes the IPv6 multicast ones.
bool SetIntOption(int32 Handle, int Level, int Name, int Value)
{
    return setsockopt(Handle, Level, Name, &Value, sizeof(Value)) == 0;
}

// For the IPv4 multicast loop and TTL options, which take a single byte.
bool SetByteOption(int32 Handle, int Level, int Name, uint8 Value)
{
    return setsockopt(Handle, Level, Name, &Value, sizeof(Value)) == 0;
}
} // namespace

// Takes ownership of InHandle. The layer is only borrowed and is used without a null check, so it
// must be valid for as long as the socket is in use.
FBsdSocket::FBsdSocket(int32 InHandle, ESocketKind InKind, const FWideString& InDescription, FInternedName InProtocol,
                       FWinSockSocketLayer* InLayer)
    : FSocketInterface(InKind, InDescription), Handle(InHandle), Layer(InLayer)
{
    Protocol = InProtocol;
}

FBsdSocket::~FBsdSocket()
{
    // Close leaves InvalidHandle behind, so a socket closed earlier is not closed twice. That
    // matters because the number may already belong to another descriptor.
    if (Handle != InvalidHandle)
        close(Handle);
}

// Names the most recent error, so call it before anything else can change errno.
const char16_t* FBsdSocket::LastErrorName()
{
    return Layer->GetErrorName(ESocketErrorCode::UseLastError);
}

// Also relies on the last error, so it only means something right after a failed call.
bool FBsdSocket::IsStreamWouldBlock()
{
    return Kind == ESocketKind::Streaming && Layer->GetLastErrorCode() == ESocketErrorCode::SE_EWOULDBLOCK;
}

// Shared ending of Recv and RecvFrom. A stream with no data yet gives true with OutRead 0, a
// stream closed by its peer gives false with OutRead 0, and a datagram socket with nothing waiting
// gives false. Callers tell an idle stream from a closed one by the return value, not by OutRead.
bool FBsdSocket::FinishRecv(ssize_t Read, int32& OutRead)
{
    if (Read < 0)
    {
        OutRead = 0;
        // Must come before any other system call, since it examines the errno left by the read.
        if (!IsStreamWouldBlock())
            return false;
    }
    else
    {
        OutRead = int32(Read);
        // A stream that reads nothing has been closed by its peer; an empty datagram is a datagram.
        if (Read == 0 && Kind == ESocketKind::Streaming)
            return false;
    }
    LastActivityTime = FPlatformClock::Seconds();
    return true;
}

// Stops traffic in the given direction but keeps the descriptor open; Close is still needed to
// release it.
bool FBsdSocket::Shutdown(EShutdownDirection Direction)
{
    int How;
    switch (Direction)
    {
    case EShutdownDirection::Read:
        How = SHUT_RD;
        break;
    case EShutdownDirection::Write:
        How = SHUT_WR;
        break;
    case EShutdownDirection::ReadWrite:
        How = SHUT_RDWR;
        break;
    default:
        return false;
    }
    return shutdown(Handle, How) == 0;
}

// A second call returns false and does nothing.
bool FBsdSocket::Close()
{
    if (Handle == InvalidHandle)
        return false;
    const int Result = close(Handle);
    // Cleared even when close reports an error: Linux has released the descriptor by then, and
    // closing the number again could hit an unrelated file.
    Handle = InvalidHandle;
    return Result == 0;
}

bool FBsdSocket::Bind(const FNetAddressInterface& Address)
{
    // The socket was made for one address family, so a mismatch is refused and logged before the
    // kernel sees it.
    if (Address.GetProtocol() != Protocol)
    {
        TAV_LOG(LogSockets, Warning, u"Tried to bind address with protocol %s to a socket with protocol %s",
                *Address.GetProtocol().ToWideString(), *Protocol.ToWideString());
        return false;
    }
    const FBsdNetAddress* Bsd = AsBsd(Address);
    return Bsd != nullptr &&
           bind(Handle, reinterpret_cast<const sockaddr*>(&Bsd->GetStorage()), socklen_t(Bsd->GetStorageSize())) == 0;
}

// True means connected or still connecting. On a non-blocking socket the handshake may be running,
// so wait for writability and check the link state before relying on it.
bool FBsdSocket::Connect(const FNetAddressInterface& Address)
{
    if (Address.GetProtocol() != Protocol)
    {
        TAV_LOG(LogSockets, Warning,
                u"Tried to connect with an address with protocol %s using a socket with protocol %s",
                *Address.GetProtocol().ToWideString(), *Protocol.ToWideString());
        return false;
    }
    const FBsdNetAddress* Bsd = AsBsd(Address);
    if (Bsd == nullptr)
        return false;
    const int Result =
        connect(Handle, reinterpret_cast<const sockaddr*>(&Bsd->GetStorage()), socklen_t(Bsd->GetStorageSize()));
    const ESocketErrorCode Code = Layer->TranslateErrorCode(Result);
    // Would-block and in-progress are how a non-blocking connect reports that it has started.
    return Code == ESocketErrorCode::SE_NO_ERROR || Code == ESocketErrorCode::SE_EWOULDBLOCK ||
           Code == ESocketErrorCode::SE_EINPROGRESS;
}

bool FBsdSocket::Listen(int32 Backlog)
{
    return listen(Handle, Backlog) == 0;
}

// The return value says whether the socket could be probed, and bOutPending whether a connection
// waits. No connection within WaitTicks is therefore true with bOutPending false.
bool FBsdSocket::HasPendingConnection(bool& bOutPending, const int64& WaitTicks)
{
    bOutPending = false;
    // Checked first because Probe also reports a failed socket as readable, which would look like
    // a waiting connection.
    if (Probe(ESocketProbe::HasError, 0) != EProbeResult::No)
        return false;
    const EProbeResult Result = Probe(ESocketProbe::Readable, WaitTicks);
    bOutPending = Result == EProbeResult::Yes;
    return Result != EProbeResult::EncounteredError;
}

// True only when at least one byte can be read. A stream closed by its peer and an empty datagram
// are both readable but hold 0 bytes, so they give false.
bool FBsdSocket::HasPendingData(uint32& OutSize)
{
    OutSize = 0;
    if (Probe(ESocketProbe::Readable, 0) != EProbeResult::Yes)
        return false;
    int Waiting = 0;
    if (ioctl(Handle, FIONREAD, &Waiting) != 0)
        return false;
    OutSize = uint32(Waiting);
    return OutSize > 0;
}

FSocketInterface* FBsdSocket::Accept(FNetAddressInterface& OutAddress, const FWideString& InDescription)
{
    FBsdNetAddress* Bsd = AsBsd(OutAddress);
    sockaddr_storage Peer{};
    socklen_t Length = sizeof(Peer);
    // Close-on-exec is set in the same call, so a program started by another thread cannot inherit
    // the descriptor in between. The new descriptor starts in blocking mode even if the listener
    // is non-blocking.
    const int NewHandle = accept4(Handle, reinterpret_cast<sockaddr*>(&Peer), &Length, SOCK_CLOEXEC);
    if (NewHandle < 0)
        return nullptr;
    if (Bsd != nullptr)
        Bsd->SetIp(Peer);
    // Read after SetIp, so the new socket takes the protocol of the peer's actual address.
    // Ownership of the descriptor passes to the layer here.
    return Layer->WrapSocketHandle(NewHandle, Kind, InDescription, OutAddress.GetProtocol());
}

FSocketInterface* FBsdSocket::Accept(const FWideString& InDescription)
{
    const int NewHandle = accept4(Handle, nullptr, nullptr, SOCK_CLOEXEC);
    if (NewHandle < 0)
        return nullptr;
    // With no peer address to consult, the new socket takes the listener's protocol.
    return Layer->WrapSocketHandle(NewHandle, Kind, InDescription, Protocol);
}

// True means the kernel took the data, not that it arrived. Unlike receiving, a would-block here
// is a failure, with OutSent at -1.
bool FBsdSocket::SendTo(const uint8* Data, int32 Count, int32& OutSent, const FNetAddressInterface& Destination)
{
    if (Destination.GetProtocol() != Protocol)
    {
        TAV_LOG(LogSockets, Warning, u"Destination protocol of '%s' does not match protocol: '%s' for address: '%s'",
                *Destination.GetProtocol().ToWideString(), *Protocol.ToWideString(), *Destination.ToString(true));
        return false;
    }
    const FBsdNetAddress* Bsd = AsBsd(Destination);
    // A negative Count would become a huge size_t. Setting errno lets the layer report this like a
    // failed system call.
    if (Bsd == nullptr || Count < 0)
    {
        OutSent = -1;
        errno = EINVAL;
        return false;
    }
    const ssize_t Sent =
        sendto(Handle, Data, size_t(Count), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&Bsd->GetStorage()),
               socklen_t(Bsd->GetStorageSize()));
    OutSent = int32(Sent);
    if (Sent < 0)
        return false;
    LastActivityTime = FPlatformClock::Seconds();
    return true;
}

// A stream may take only part of the data and still return true, so the caller must compare
// OutSent with Count and send the rest.
bool FBsdSocket::Send(const uint8* Data, int32 Count, int32& OutSent)
{
    if (Count < 0)
    {
        OutSent = -1;
        errno = EINVAL;
        return false;
    }
    const ssize_t Sent = send(Handle, Data, size_t(Count), MSG_NOSIGNAL);
    OutSent = int32(Sent);
    if (Sent < 0)
        return false;
    LastActivityTime = FPlatformClock::Seconds();
    return true;
}

// The kernel writes the sender straight into OutSource's record. An address of another
// implementation is left alone and the data is still received.
bool FBsdSocket::RecvFrom(uint8* Data, int32 Size, int32& OutRead, FNetAddressInterface& OutSource,
                          ESocketRecvFlags Flags)
{
    FBsdNetAddress* Bsd = AsBsd(OutSource);
    ssize_t Read = -1;
    if (Size >= 0)
    {
        // On input this is the room in the record and must be set before each call; the kernel
        // overwrites it with the size used.
        socklen_t Length = sizeof(sockaddr_storage);
        Read = recvfrom(Handle, Data, size_t(Size), ToRecvFlags(Flags),
                        Bsd != nullptr ? reinterpret_cast<sockaddr*>(&Bsd->GetStorage()) : nullptr,
                        Bsd != nullptr ? &Length : nullptr);
    }
    else
    {
        // Read is still -1, so FinishRecv treats this as an ordinary failure with OutRead 0.
        errno = EINVAL;
    }
    return FinishRecv(Read, OutRead);
}

bool FBsdSocket::Recv(uint8* Data, int32 Size, int32& OutRead, ESocketRecvFlags Flags)
{
    ssize_t Read = -1;
    if (Size >= 0)
        Read = recv(Handle, Data, size_t(Size), ToRecvFlags(Flags));
    else
        errno = EINVAL;
    return FinishRecv(Read, OutRead);
}

// A probe that fails counts as not ready. For WaitForReadOrWrite, reading is probed first with the
// full WaitTicks, and writing gets its own full WaitTicks only if reading was not ready.
bool FBsdSocket::Wait(ESocketWaitFor Condition, int64 WaitTicks)
{
    if ((Condition == ESocketWaitFor::WaitForRead || Condition == ESocketWaitFor::WaitForReadOrWrite) &&
        Probe(ESocketProbe::Readable, WaitTicks) == EProbeResult::Yes)
        return true;
    if ((Condition == ESocketWaitFor::WaitForWrite || Condition == ESocketWaitFor::WaitForReadOrWrite) &&
        Probe(ESocketProbe::Writable, WaitTicks) == EProbeResult::Yes)
        return true;
    return false;
}

// Looks for an error first, then trusts recent traffic, and only then probes the socket.
ESocketLinkState FBsdSocket::GetLinkState()
{
    if (Probe(ESocketProbe::HasError, 0) != EProbeResult::No)
        return ESocketLinkState::ConnectionError;
    // Traffic within the last five seconds is proof enough and saves the two waits below.
    if (FPlatformClock::Seconds() - LastActivityTime <= 5.0)
        return ESocketLinkState::Connected;
    // 10000 ticks of 100 ns are 1 ms, so an idle socket costs at most about 2 ms here.
    const EProbeResult Writable = Probe(ESocketProbe::Writable, 10000);
    const EProbeResult Readable = Probe(ESocketProbe::Readable, 10000);
    if (Writable == EProbeResult::Yes || Readable == EProbeResult::Yes)
    {
        LastActivityTime = FPlatformClock::Seconds();
        return ESocketLinkState::Connected;
    }
    // Both probes worked but neither direction is ready. If either probe failed, the result is
    // ConnectionError instead.
    if (Writable == EProbeResult::No && Readable == EProbeResult::No)
        return ESocketLinkState::NotConnected;
    return ESocketLinkState::ConnectionError;
}

// Waits up to WaitTicks, in units of 100 ns, for one condition. Zero checks without waiting and a
// negative value waits without limit. EncounteredError means the check itself failed, which is not
// the same as Yes for HasError.
EProbeResult FBsdSocket::Probe(ESocketProbe State, int64 WaitTicks)
{
    short Events;
    switch (State)
    {
    case ESocketProbe::Readable:
        Events = POLLIN;
        break;
    case ESocketProbe::Writable:
        Events = POLLOUT;
        break;
    case ESocketProbe::HasError:
        // POLLERR is always reported; asking for nothing else waits for an error alone.
        Events = 0;
        break;
    default:
        return EProbeResult::No;
    }
    // poll ignores a negative descriptor, which would turn a closed socket into an endless wait.
    if (Handle == InvalidHandle)
    {
        // Gives the layer the error that a real call on a closed descriptor would leave.
        errno = EBADF;
        return EProbeResult::EncounteredError;
    }
    pollfd Entry{Handle, Events, 0};
    timespec Limit{};
    if (WaitTicks >= 0)
    {
        Limit.tv_sec = time_t(double(WaitTicks) * 1e-7);
        // The part below a second, rounded down to whole microseconds. With 25,000,000 ticks,
        // tv_sec is 2 and the remaining 5,000,000 ticks give 500,000 * 1000 = 500,000,000 ns.
        Limit.tv_nsec = long((WaitTicks % SocketTicksPerSecond) / 10) * 1000;
    }
    int Result;
    do
    {
        // A null limit makes ppoll wait indefinitely. A signal arriving meanwhile is no socket
        // error, so the wait is started again.
        Result = ppoll(&Entry, 1, WaitTicks >= 0 ? &Limit : nullptr, nullptr);
    } while (Result < 0 && errno == EINTR);
    // POLLNVAL means the number is not an open descriptor, for example after it was closed
    // elsewhere.
    if (Result < 0 || (Entry.revents & POLLNVAL) != 0)
        return EProbeResult::EncounteredError;
    switch (State)
    {
    case ESocketProbe::Readable:
        // Readable also covers an end of stream or a reset: a read would not block.
        return (Entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? EProbeResult::Yes : EProbeResult::No;
    case ESocketProbe::Writable:
        return (Entry.revents & POLLOUT) != 0 ? EProbeResult::Yes : EProbeResult::No;
    default:
        break;
    }
    if ((Entry.revents & POLLERR) != 0)
        return EProbeResult::Yes;
    // A failed connect is not an exception on Linux: the pending socket error tells.
    int PendingError = 0;
    socklen_t Length = sizeof(PendingError);
    // Reading SO_ERROR also clears it, so an error found this way is reported once.
    if (getsockopt(Handle, SOL_SOCKET, SO_ERROR, &PendingError, &Length) != 0)
        return EProbeResult::EncounteredError;
    return PendingError != 0 ? EProbeResult::Yes : EProbeResult::No;
}

// Fills in the local address. There is no return value: on failure the error is only logged.
void FBsdSocket::GetAddress(FNetAddressInterface& OutAddress)
{
    FBsdNetAddress* Bsd = AsBsd(OutAddress);
    socklen_t Length = sizeof(sockaddr_storage);
    if (Bsd == nullptr || getsockname(Handle, reinterpret_cast<sockaddr*>(&Bsd->GetStorage()), &Length) != 0)
        TAV_LOG(LogSockets, Error, u"Failed to read address for socket (%s)", LastErrorName());
}

// Fails on a socket that has no peer, such as a listener or an unconnected datagram socket.
bool FBsdSocket::GetPeerAddress(FNetAddressInterface& OutAddress)
{
    FBsdNetAddress* Bsd = AsBsd(OutAddress);
    socklen_t Length = sizeof(sockaddr_storage);
    const int Result =
        Bsd != nullptr ? getpeername(Handle, reinterpret_cast<sockaddr*>(&Bsd->GetStorage()), &Length) : -1;
    if (Result != 0)
    {
        TAV_LOG(LogSockets, Warning, u"Failed to read address for socket (%s) with error %d", LastErrorName(), Result);
        return false;
    }
    return true;
}

// Decides whether calls such as Recv, Send, Accept and Connect may block. Probe waits for its own
// WaitTicks in either mode.
bool FBsdSocket::SetNonBlocking(bool bNonBlocking)
{
    int Value = bNonBlocking ? 1 : 0;
    return ioctl(Handle, FIONBIO, &Value) == 0;
}

bool FBsdSocket::SetBroadcast(bool bAllow)
{
    return SetIntOption(Handle, SOL_SOCKET, SO_BROADCAST, bAllow ? 1 : 0);
}

bool FBsdSocket::SetNoDelay(bool bNoDelay)
{
    // The option belongs to TCP, so other sockets have nothing to set and report success.
    if (Kind != ESocketKind::Streaming)
        return true;
    return SetIntOption(Handle, IPPROTO_TCP, TCP_NODELAY, bNoDelay ? 1 : 0);
}

// Joins or leaves a multicast group. The group's protocol, not the socket's, picks the request
// type. IPv6 names the interface by index and IPv4 by its local address.
bool FBsdSocket::ChangeMembership(const FNetAddressInterface& Group, const FNetAddressInterface* Interface, bool bJoin)
{
    const FBsdNetAddress* GroupBsd = AsBsd(Group);
    if (GroupBsd == nullptr)
        return false;
    if (Group.GetProtocol() == GetIPv6ProtocolName())
    {
        // Without an interface, the scope id of the group address itself picks one.
        const FBsdNetAddress* Scope = Interface != nullptr ? AsBsd(*Interface) : GroupBsd;
        ipv6_mreq Request{};
        std::memcpy(&Request.ipv6mr_multiaddr, &reinterpret_cast<const sockaddr_in6&>(GroupBsd->GetStorage()).sin6_addr,
                    16);
        // Undoes the swap in GetScopeId so that the kernel gets the plain index. On a
        // little-endian machine an index of 2 in the record comes back as 0x02000000, and htonl
        // makes it 2 again. Zero lets the kernel choose.
        Request.ipv6mr_interface = Scope != nullptr ? htonl(Scope->GetScopeId()) : 0;
        return setsockopt(Handle, IPPROTO_IPV6, bJoin ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &Request,
                          sizeof(Request)) == 0;
    }
    ip_mreq Request{};
    Request.imr_multiaddr = reinterpret_cast<const sockaddr_in&>(GroupBsd->GetStorage()).sin_addr;
    if (Interface != nullptr)
    {
        uint32 HostOrder = 0;
        Interface->GetIp(HostOrder);
        // Without an interface this stays zero, the any address, and the kernel picks one.
        Request.imr_interface.s_addr = htonl(HostOrder);
    }
    return setsockopt(Handle, IPPROTO_IP, bJoin ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &Request, sizeof(Request)) ==
           0;
}

bool FBsdSocket::JoinMulticastGroup(const FNetAddressInterface& Group, const FNetAddressInterface& Interface)
{
    return ChangeMembership(Group, &Interface, true);
}

bool FBsdSocket::JoinMulticastGroup(const FNetAddressInterface& Group)
{
    return ChangeMembership(Group, nullptr, true);
}

// Pass the same interface as when joining, since membership is held per interface.
bool FBsdSocket::LeaveMulticastGroup(const FNetAddressInterface& Group, const FNetAddressInterface& Interface)
{
    return ChangeMembership(Group, &Interface, false);
}

bool FBsdSocket::LeaveMulticastGroup(const FNetAddressInterface& Group)
{
    return ChangeMembership(Group, nullptr, false);
}

// Controls whether this host also receives the multicast datagrams it sends.
bool FBsdSocket::SetMulticastLoopback(bool bLoopback)
{
    if (Protocol == GetIPv6ProtocolName())
        return SetIntOption(Handle, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, bLoopback ? 1 : 0);
    // IPv4 takes a byte here, while the IPv6 option above needs a full int and refuses a shorter
    // value.
    return SetByteOption(Handle, IPPROTO_IP, IP_MULTICAST_LOOP, bLoopback ? 1 : 0);
}

// Limits how many hops multicast datagrams travel; 1 keeps them on the local network.
bool FBsdSocket::SetMulticastTtl(uint8 TimeToLive)
{
    if (Protocol == GetIPv6ProtocolName())
        return SetIntOption(Handle, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, TimeToLive);
    return SetByteOption(Handle, IPPROTO_IP, IP_MULTICAST_TTL, TimeToLive);
}

// Picks the interface for outgoing multicast only; receiving is governed by the joined groups. The
// family of Interface decides which option is set.
bool FBsdSocket::SetMulticastInterface(const FNetAddressInterface& Interface)
{
    const FBsdNetAddress* Bsd = AsBsd(Interface);
    if (Bsd == nullptr)
        return false;
    if (Interface.GetProtocol() == GetIPv6ProtocolName())
        return SetIntOption(Handle, IPPROTO_IPV6, IPV6_MULTICAST_IF, int(htonl(Bsd->GetScopeId())));
    const in_addr Address = reinterpret_cast<const sockaddr_in&>(Bsd->GetStorage()).sin_addr;
    return setsockopt(Handle, IPPROTO_IP, IP_MULTICAST_IF, &Address, sizeof(Address)) == 0;
}

// Takes effect at bind time, so call it before Bind.
bool FBsdSocket::SetReuseAddr(bool bAllowReuse)
{
    return SetIntOption(Handle, SOL_SOCKET, SO_REUSEADDR, bAllowReuse ? 1 : 0);
}

// Timeout is in seconds. Lingering with a timeout of 0 makes closing a TCP connection drop unsent
// data and reset it.
bool FBsdSocket::SetLinger(bool bShouldLinger, int32 Timeout)
{
    const linger Value{bShouldLinger ? 1 : 0, Timeout};
    return setsockopt(Handle, SOL_SOCKET, SO_LINGER, &Value, sizeof(Value)) == 0;
}

// OutNewSize is read back from the kernel even when setting fails, so it shows the size in force.
// Linux doubles the request for its own bookkeeping and caps it: asking for 65536 reads back as
// 131072 if the system limit allows.
bool FBsdSocket::SetSendBufferSize(int32 Size, int32& OutNewSize)
{
    const bool bSet = SetIntOption(Handle, SOL_SOCKET, SO_SNDBUF, Size);
    socklen_t Length = sizeof(OutNewSize);
    getsockopt(Handle, SOL_SOCKET, SO_SNDBUF, &OutNewSize, &Length);
    return bSet;
}

bool FBsdSocket::SetReceiveBufferSize(int32 Size, int32& OutNewSize)
{
    const bool bSet = SetIntOption(Handle, SOL_SOCKET, SO_RCVBUF, Size);
    socklen_t Length = sizeof(OutNewSize);
    getsockopt(Handle, SOL_SOCKET, SO_RCVBUF, &OutNewSize, &Length);
    return bSet;
}

// Asks the kernel, so it also finds the port chosen after binding to port 0. An unbound socket and
// a failed call both give 0.
int32 FBsdSocket::GetPortNo()
{
    sockaddr_storage Address{};
    socklen_t Length = sizeof(Address);
    if (getsockname(Handle, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
    {
        TAV_LOG(LogSockets, Error, u"Failed to read address for socket (%s)", LastErrorName());
        return 0;
    }
    // Reading through the IPv4 record works for IPv6 too, because the port has the same offset in
    // both.
    return ntohs(reinterpret_cast<const sockaddr_in&>(Address).sin_port);
}

// Lets an IPv6 socket carry IPv4 traffic too, with those peers appearing as ::ffff:a.b.c.d. Call
// it before Bind, as Linux refuses the change on a bound socket. Other sockets need nothing and
// report success.
bool FBsdSocket::SetDualStack()
{
    if (Protocol != GetIPv6ProtocolName())
        return true;
    if (!SetIntOption(Handle, IPPROTO_IPV6, IPV6_V6ONLY, 0))
    {
        TAV_LOG(LogSockets, Error, u"Failed to set sock opt for socket (%s)", LastErrorName());
        return false;
    }
    return true;
}

// Asks the kernel to attach the local destination address to each datagram. RecvFromWithPktInfo
// refuses to work until this has succeeded once.
bool FWinSockSocket::SetIpPktInfo(bool bEnable)
{
    if (!SetIntOption(Handle, IPPROTO_IP, IP_PKTINFO, bEnable ? 1 : 0))
    {
        TAV_LOG(LogSockets, Error, u"Failed to set sock IP_PKTINFO for socket (%s)", LastErrorName());
        return false;
    }
    // An IPv6 socket needs its own option on top of the IPv4 one. If this step fails, the ready
    // flag is not set.
    if (Protocol == GetIPv6ProtocolName() && !SetIntOption(Handle, IPPROTO_IPV6, IPV6_RECVPKTINFO, bEnable ? 1 : 0))
    {
        TAV_LOG(LogSockets, Error, u"Failed to set sock IPV6_RECVPKTINFO for socket (%s)", LastErrorName());
        return false;
    }
    bReceiveMessageReady = true;
    return true;
}

// Receives like RecvFrom and also reports the local address the datagram was sent to, which a
// socket bound to the any address cannot learn otherwise. For an IPv6 socket, OutDestination must
// already be an IPv6 address.
bool FWinSockSocket::RecvFromWithPktInfo(uint8* Data, int32 Size, int32& OutRead, FNetAddressInterface& OutSource,
                                         FNetAddressInterface& OutDestination)
{
    const bool bIPv6 = Protocol == GetIPv6ProtocolName();
    if (!bReceiveMessageReady || (bIPv6 && OutDestination.GetProtocol() != GetIPv6ProtocolName()) || Size < 0)
        return false;
    FBsdNetAddress* Source = AsBsd(OutSource);
    iovec Buffer{Data, size_t(Size)};
    // Room for the control messages, aligned because the CMSG macros read cmsghdr structures
    // directly from it.
    alignas(cmsghdr) unsigned char Control[1024];
    msghdr Message{};
    Message.msg_name = Source != nullptr ? &Source->GetStorage() : nullptr;
    Message.msg_namelen = Source != nullptr ? sizeof(sockaddr_storage) : 0;
    Message.msg_iov = &Buffer;
    Message.msg_iovlen = 1;
    Message.msg_control = Control;
    Message.msg_controllen = sizeof(Control);
    const ssize_t Read = recvmsg(Handle, &Message, 0);
    if (Read < 0)
    {
        OutRead = 0;
        if (!IsStreamWouldBlock())
            return false;
    }
    else
    {
        OutRead = int32(Read);
        // Control messages come in no promised order, so walk them until the packet info turns up.
        // If none does, OutDestination keeps its earlier value.
        for (cmsghdr* Header = CMSG_FIRSTHDR(&Message); Header != nullptr; Header = CMSG_NXTHDR(&Message, Header))
        {
            if (!bIPv6 && Header->cmsg_level == IPPROTO_IP && Header->cmsg_type == IP_PKTINFO)
            {
                in_pktinfo Info;
                // Copied out rather than cast, since the payload of a control message need not be
                // aligned for the structure.
                std::memcpy(&Info, CMSG_DATA(Header), sizeof(Info));
                // Packet info holds no port, so OutDestination keeps the one it had; GetPortNo
                // gives the local port.
                OutDestination.SetRawIp(TArray<uint8>(reinterpret_cast<const uint8*>(&Info.ipi_addr), 4));
                break;
            }
            if (bIPv6 && Header->cmsg_level == IPPROTO_IPV6 && Header->cmsg_type == IPV6_PKTINFO)
            {
                in6_pktinfo Info;
                std::memcpy(&Info, CMSG_DATA(Header), sizeof(Info));
                OutDestination.SetRawIp(TArray<uint8>(Info.ipi6_addr.s6_addr, 16));
                break;
            }
        }
    }
    // A stream must deliver at least one byte, while an empty datagram still counts as received.
    if (Kind == ESocketKind::Streaming && OutRead < 1)
        return false;
    LastActivityTime = FPlatformClock::Seconds();
    return true;
}
