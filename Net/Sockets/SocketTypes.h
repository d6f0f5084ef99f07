/// \file The socket layer's shared enumerations, the protocol names and the shared address pointer.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Names/InternedName.h"

class FNetAddressInterface;
class FSocketInterface;
class FSocketLayer;
class FWinSockSocketLayer;

// Addresses are handed around in the not-thread-safe pointer mode: each belongs to one thread, and copies for
// other threads are made with Clone.
using FNetAddressPtr = TSharedPointer<FNetAddressInterface, ESharedPointerMode::SingleThreaded>;

// The protocol names of addresses, sockets and queries; "IPv4", "IPv6", or None. Interned on first use, safely from
// any thread.
FInternedName GetIPv4ProtocolName();
FInternedName GetIPv6ProtocolName();

enum class ENetProtocolFamily : uint8
{
    None = 0,
    IPv4 = 1,
    IPv6 = 2,
};

enum class ESocketKind : int32
{
    Unspecified = 0,
    Datagram = 1,
    Streaming = 2,
};

// The layer's own error codes; GetErrorName gives each one's text. UseLastError asks for the current last error.
enum class ESocketErrorCode : int32
{
    SE_NO_ERROR = 0,
    SE_EINTR,
    SE_EBADF,
    SE_EACCES,
    SE_EFAULT,
    SE_EINVAL,
    SE_EMFILE,
    SE_EWOULDBLOCK,
    SE_EINPROGRESS,
    SE_EALREADY,
    SE_ENOTSOCK,
    SE_EDESTADDRREQ,
    SE_EMSGSIZE,
    SE_EPROTOTYPE,
    SE_ENOPROTOOPT,
    SE_EPROTONOSUPPORT,
    SE_ESOCKTNOSUPPORT,
    SE_EOPNOTSUPP,
    SE_EPFNOSUPPORT,
    SE_EAFNOSUPPORT,
    SE_EADDRINUSE,
    SE_EADDRNOTAVAIL,
    SE_ENETDOWN,
    SE_ENETUNREACH,
    SE_ENETRESET,
    SE_ECONNABORTED,
    SE_ECONNRESET,
    SE_ENOBUFS,
    SE_EISCONN,
    SE_ENOTCONN,
    SE_ESHUTDOWN,
    SE_ETOOMANYREFS,
    SE_ETIMEDOUT,
    SE_ECONNREFUSED,
    SE_ELOOP,
    SE_ENAMETOOLONG,
    SE_EHOSTDOWN,
    SE_EHOSTUNREACH,
    SE_ENOTEMPTY,
    SE_EPROCLIM,
    SE_EUSERS,
    SE_EDQUOT,
    SE_ESTALE,
    SE_EREMOTE,
    SE_EDISCON,
    SE_SYSNOTREADY,
    SE_VERNOTSUPPORTED,
    SE_NOTINITIALISED,
    SE_HOST_NOT_FOUND,
    SE_TRY_AGAIN,
    SE_NO_RECOVERY,
    SE_NO_DATA,
    SE_UDP_ERR_PORT_UNREACH,
    SE_ADDRFAMILY,
    SE_SYSTEM,
    SE_NODEV,
    UseLastError,
};

enum class EShutdownDirection : int32
{
    Read = 0,
    Write = 1,
    ReadWrite = 2,
};

// Bit set.
enum class ESocketRecvFlags : int32
{
    None = 0,
    Peek = 0x02,
    WaitAll = 0x100,
};

enum class ESocketWaitFor : int32
{
    WaitForRead = 0,
    WaitForWrite = 1,
    WaitForReadOrWrite = 2,
};

enum class ESocketProbe : uint8
{
    Readable = 0,
    Writable = 1,
    HasError = 2,
};

enum class EProbeResult : uint8
{
    Yes = 0,
    No = 1,
    EncounteredError = 2,
};

enum class ESocketLinkState : int32
{
    NotConnected = 0,
    Connected = 1,
    ConnectionError = 2,
};

// Bit set of resolver query options.
enum class EAddressQueryFlags : uint16
{
    None = 0,
    AllResults = 0x01,
    NumericHost = 0x02,
    NumericService = 0x04,
    OnlyConfigured = 0x08,
    Passive = 0x10,
    CanonicalName = 0x20,
    FullyQualifiedName = 0x40,
    MappedIPv4 = 0x80,
};

inline EAddressQueryFlags operator|(EAddressQueryFlags A, EAddressQueryFlags B)
{
    return EAddressQueryFlags(uint16(A) | uint16(B));
}
inline bool HasAnyFlags(EAddressQueryFlags Set, EAddressQueryFlags Flags)
{
    return (uint16(Set) & uint16(Flags)) != 0;
}

// Durations are counts of 100-nanosecond ticks; a negative one waits without limit.
inline constexpr int64 SocketTicksPerSecond = 10000000;
