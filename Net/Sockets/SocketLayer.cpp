/// \file The socket layer over the Linux socket interface, its error codes, and the "Sockets" module.
#include "Net/Sockets/SocketLayer.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/Socket.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// GetErrorName indexes this table with the numeric value of the code, so entry order has to follow
// ESocketErrorCode exactly. For example SE_EWOULDBLOCK is entry 7, and the range arithmetic in
// TranslateWindowsError relies on the same order. A new code goes into the enum and in here at the
// same position.
constexpr const char16_t* ErrorNames[] = {
    u"SE_NO_ERROR",
    u"SE_EINTR",
    u"SE_EBADF",
    u"SE_EACCES",
    u"SE_EFAULT",
    u"SE_EINVAL",
    u"SE_EMFILE",
    u"SE_EWOULDBLOCK",
    u"SE_EINPROGRESS",
    u"SE_EALREADY",
    u"SE_ENOTSOCK",
    u"SE_EDESTADDRREQ",
    u"SE_EMSGSIZE",
    u"SE_EPROTOTYPE",
    u"SE_ENOPROTOOPT",
    u"SE_EPROTONOSUPPORT",
    u"SE_ESOCKTNOSUPPORT",
    u"SE_EOPNOTSUPP",
    u"SE_EPFNOSUPPORT",
    u"SE_EAFNOSUPPORT",
    u"SE_EADDRINUSE",
    u"SE_EADDRNOTAVAIL",
    u"SE_ENETDOWN",
    u"SE_ENETUNREACH",
    u"SE_ENETRESET",
    u"SE_ECONNABORTED",
    u"SE_ECONNRESET",
    u"SE_ENOBUFS",
    u"SE_EISCONN",
    u"SE_ENOTCONN",
    u"SE_ESHUTDOWN",
    u"SE_ETOOMANYREFS",
    u"SE_ETIMEDOUT",
    u"SE_ECONNREFUSED",
    u"SE_ELOOP",
    u"SE_ENAMETOOLONG",
    u"SE_EHOSTDOWN",
    u"SE_EHOSTUNREACH",
    u"SE_ENOTEMPTY",
    u"SE_EPROCLIM",
    u"SE_EUSERS",
    u"SE_EDQUOT",
    u"SE_ESTALE",
    u"SE_EREMOTE",
    u"SE_EDISCON",
    u"SE_SYSNOTREADY",
    u"SE_VERNOTSUPPORTED",
    u"SE_NOTINITIALISED",
    u"SE_HOST_NOT_FOUND",
    u"SE_TRY_AGAIN",
    u"SE_NO_RECOVERY",
    u"SE_NO_DATA",
    u"SE_UDP_ERR_PORT_UNREACH",
    u"SE_ADDRFAMILY",
    u"SE_SYSTEM",
    u"SE_NODEV",
};
// UseLastError comes directly after the last real code, so its value equals the number of names.
// This catches a missing or surplus entry, but not two entries that swapped places.
static_assert(sizeof(ErrorNames) / sizeof(ErrorNames[0]) == int32(ESocketErrorCode::UseLastError));

using E = ESocketErrorCode;

// errno values by the name of the code they stand for. EPIPE, Linux's word for sending on a stream that can send no
// more, has no name of its own in the table and counts as a shut-down socket.
bool TranslateErrno(int32 Error, ESocketErrorCode& Out)
{
    // On Linux EAGAIN has the same value as EWOULDBLOCK, and ENOTSUP the same as EOPNOTSUPP, so
    // those are covered here too; adding them as cases of their own would not compile.
    switch (Error)
    {
    case EINTR:
        Out = E::SE_EINTR;
        return true;
    case EBADF:
        Out = E::SE_EBADF;
        return true;
    case EACCES:
        Out = E::SE_EACCES;
        return true;
    case EFAULT:
        Out = E::SE_EFAULT;
        return true;
    case EINVAL:
        Out = E::SE_EINVAL;
        return true;
    case EMFILE:
        Out = E::SE_EMFILE;
        return true;
    case EWOULDBLOCK:
        Out = E::SE_EWOULDBLOCK;
        return true;
    case EINPROGRESS:
        Out = E::SE_EINPROGRESS;
        return true;
    case EALREADY:
        Out = E::SE_EALREADY;
        return true;
    case ENOTSOCK:
        Out = E::SE_ENOTSOCK;
        return true;
    case EDESTADDRREQ:
        Out = E::SE_EDESTADDRREQ;
        return true;
    case EMSGSIZE:
        Out = E::SE_EMSGSIZE;
        return true;
    case EPROTOTYPE:
        Out = E::SE_EPROTOTYPE;
        return true;
    case ENOPROTOOPT:
        Out = E::SE_ENOPROTOOPT;
        return true;
    case EPROTONOSUPPORT:
        Out = E::SE_EPROTONOSUPPORT;
        return true;
    case ESOCKTNOSUPPORT:
        Out = E::SE_ESOCKTNOSUPPORT;
        return true;
    case EOPNOTSUPP:
        Out = E::SE_EOPNOTSUPP;
        return true;
    case EPFNOSUPPORT:
        Out = E::SE_EPFNOSUPPORT;
        return true;
    case EAFNOSUPPORT:
        Out = E::SE_EAFNOSUPPORT;
        return true;
    case EADDRINUSE:
        Out = E::SE_EADDRINUSE;
        return true;
    case EADDRNOTAVAIL:
        Out = E::SE_EADDRNOTAVAIL;
        return true;
    case ENETDOWN:
        Out = E::SE_ENETDOWN;
        return true;
    case ENETUNREACH:
        Out = E::SE_ENETUNREACH;
        return true;
    case ENETRESET:
        Out = E::SE_ENETRESET;
        return true;
    case ECONNABORTED:
        Out = E::SE_ECONNABORTED;
        return true;
    case ECONNRESET:
        Out = E::SE_ECONNRESET;
        return true;
    case ENOBUFS:
        Out = E::SE_ENOBUFS;
        return true;
    case EISCONN:
        Out = E::SE_EISCONN;
        return true;
    case ENOTCONN:
        Out = E::SE_ENOTCONN;
        return true;
    case ESHUTDOWN:
        Out = E::SE_ESHUTDOWN;
        return true;
    case EPIPE:
        Out = E::SE_ESHUTDOWN;
        return true;
    case ETOOMANYREFS:
        Out = E::SE_ETOOMANYREFS;
        return true;
    case ETIMEDOUT:
        Out = E::SE_ETIMEDOUT;
        return true;
    case ECONNREFUSED:
        Out = E::SE_ECONNREFUSED;
        return true;
    case ELOOP:
        Out = E::SE_ELOOP;
        return true;
    case ENAMETOOLONG:
        Out = E::SE_ENAMETOOLONG;
        return true;
    case EHOSTDOWN:
        Out = E::SE_EHOSTDOWN;
        return true;
    case EHOSTUNREACH:
        Out = E::SE_EHOSTUNREACH;
        return true;
    case ENOTEMPTY:
        Out = E::SE_ENOTEMPTY;
        return true;
    case EUSERS:
        Out = E::SE_EUSERS;
        return true;
    case EDQUOT:
        Out = E::SE_EDQUOT;
        return true;
    case ESTALE:
        Out = E::SE_ESTALE;
        return true;
    case EREMOTE:
        Out = E::SE_EREMOTE;
        return true;
    case ENODEV:
        Out = E::SE_NODEV;
        return true;
    // Out stays unwritten here, so a caller may read it only after a true result.
    default:
        return false;
    }
}

// The Windows socket error numbers of the table.
bool TranslateWindowsError(int32 Error, ESocketErrorCode& Out)
{
    // The numbers listed one by one have gaps or stand in a different order than the enum, so they
    // cannot be computed by offset as the two ranges below are.
    switch (Error)
    {
    // An invalid handle is reported as a reset connection, unlike 10009, which becomes SE_EBADF.
    case 6:
        Out = E::SE_ECONNRESET;
        return true;
    case 10004:
        Out = E::SE_EINTR;
        return true;
    case 10009:
        Out = E::SE_EBADF;
        return true;
    case 10013:
        Out = E::SE_EACCES;
        return true;
    case 10014:
        Out = E::SE_EFAULT;
        return true;
    case 10022:
        Out = E::SE_EINVAL;
        return true;
    case 10024:
        Out = E::SE_EMFILE;
        return true;
    case 10101:
        Out = E::SE_EDISCON;
        return true;
    case 10091:
        Out = E::SE_SYSNOTREADY;
        return true;
    case 10092:
        Out = E::SE_VERNOTSUPPORTED;
        return true;
    case 10093:
        Out = E::SE_NOTINITIALISED;
        return true;
    default:
        break;
    }
    // WSAEWOULDBLOCK 10035 to WSAEREMOTE 10071 and WSAHOST_NOT_FOUND 11001 to WSANO_DATA 11004 run in table order.
    if (Error >= 10035 && Error <= 10071)
    {
        // The offset from the first number of the range is added to the first code. 10054 gives 7
        // + 19 = 26, which is SE_ECONNRESET; the last one, 10071, gives 7 + 36 = 43, which is
        // SE_EREMOTE. A code inserted between these two in the enum would shift every result after
        // it.
        Out = ESocketErrorCode(int32(E::SE_EWOULDBLOCK) + (Error - 10035));
        return true;
    }
    if (Error >= 11001 && Error <= 11004)
    {
        // Works as above from SE_HOST_NOT_FOUND, which is 48: 11004 gives 48 + 3 = 51, SE_NO_DATA.
        Out = ESocketErrorCode(int32(E::SE_HOST_NOT_FOUND) + (Error - 11001));
        return true;
    }
    return false;
}

const FLazyName SocketsModuleName(u"Sockets");
const FLazyName WindowsLayerName(u"WINDOWS");

// Created by FSocketsModule::Startup and deleted by ShutdownSocketLayers, or by Startup itself
// when Init fails. The layer map holds the same pointer, so the map entry has to go before the
// object does.
FWinSockSocketLayer* GWinSockLayer = nullptr;

FModuleInterface* MakeSocketsModule()
{
    return new FSocketsModule;
}

// Until the game thread's id has been recorded, every thread counts as the game thread and this
// returns false. The acquire load of the flag is what allows the relaxed read of the id, provided
// the id is stored before the flag is released.
bool IsOffGameThread()
{
    return GameThreadIdSet.load(std::memory_order_acquire) &&
           FPlatformThreading::GetCurrentThreadId() != GameThreadId.load(std::memory_order_relaxed);
}

// The module that would provide a layer: its name itself when it begins with "Sockets", else "Sockets" + name.
FInternedName LayerModuleName(FInternedName Layer)
{
    const FWideString Text = Layer.ToWideString();
    // The length test comes first so that the comparison never reads beyond a shorter name. The
    // match is case-sensitive: "SocketsFoo" stays as it is, "Foo" becomes "SocketsFoo", and
    // "socketsFoo" becomes "SocketssocketsFoo".
    if (Text.Len() >= 7 && FWideString::EqualsCaseSensitive(*Text, 7, u"Sockets", 7))
        return Layer;
    return FInternedName::FromWideCString(*(u"Sockets" + Text));
}

// Only the game thread may trigger a load. Any other thread gets a module that is already loaded,
// or null, so the same lookup can fail there and succeed later. The failure reason is dropped;
// callers see just the null.
FModuleInterface* FindOrLoadModule(FInternedName Name)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    if (IsOffGameThread())
        return Registry.GetLoadedModule(Name);
    EModuleLoadFailure Failure;
    return Registry.LoadModuleWithReason(Name, Failure);
}
} // namespace

// Makes the module known during static initialization. The name has to equal SocketsModuleName,
// under which FSocketLayer::Get looks it up.
const FStaticLinkedModuleRegistrant GSocketsModuleRegistrant(u"Sockets", &MakeSocketsModule);

// Null until the module has started and again after its layers were shut down, so the pointer
// should not be kept across a module shutdown.
FWinSockSocketLayer* GetWinSockSocketLayer()
{
    return GWinSockLayer;
}

// ---- FSocketLayer defaults ------------------------------------------------------------------------------------

FSocketLayer* FSocketLayer::Get(FInternedName Name)
{
    // The cast gives null both when no module was found and when the module under this name is of
    // another type. A None name is passed on and stands for the default layer.
    FSocketsModule* Module = dynamic_cast<FSocketsModule*>(FindOrLoadModule(SocketsModuleName.Resolve()));
    return Module != nullptr ? Module->GetSocketLayer(Name) : nullptr;
}

// A family of None turns into an empty protocol name, which FWinSockSocketLayer::CreateSocket then
// replaces with its default protocol.
FSocketInterface* FSocketLayer::CreateSocket(FInternedName Kind, const FWideString& Description,
                                             ENetProtocolFamily Family)
{
    return CreateSocket(Kind, Description, GetProtocolFromFamily(Family));
}

FAddressQueryResult FSocketLayer::GetAddressInfo(const char16_t* Host, const char16_t* Service,
                                                 EAddressQueryFlags Flags, ENetProtocolFamily Family, ESocketKind Kind)
{
    return GetAddressInfo(Host, Service, Flags, GetProtocolFromFamily(Family), Kind);
}

FNetAddressPtr FSocketLayer::CreateAddress(uint32 HostOrderAddress, int32 Port)
{
    FNetAddressPtr Address = CreateAddress();
    if (Address)
    {
        Address->SetIp(HostOrderAddress);
        Address->SetPort(Port);
    }
    return Address;
}

// Fallback for layers without batch receiving; it fits FSocketInterface::RecvMulti, which fails by
// default as well.
void* FSocketLayer::CreateRecvMulti(int32, int32)
{
    TAV_LOG(LogSockets, Warning, u"RecvMulti is not supported by current socket subsystem.");
    return nullptr;
}

double FSocketLayer::TranslatePacketTimestamp(int64)
{
    TAV_LOG(LogSockets, Warning, u"TranslatePacketTimestamp is not supported by current socket subsystem.");
    return 0.0;
}

// Inverse of GetProtocolFromFamily for IPv4 and IPv6; any other protocol name gives None.
ENetProtocolFamily FSocketLayer::GetFamilyFromProtocol(FInternedName Protocol) const
{
    if (Protocol == GetIPv6ProtocolName())
        return ENetProtocolFamily::IPv6;
    if (Protocol == GetIPv4ProtocolName())
        return ENetProtocolFamily::IPv4;
    return ENetProtocolFamily::None;
}

FInternedName FSocketLayer::GetProtocolFromFamily(ENetProtocolFamily Family) const
{
    if (Family == ENetProtocolFamily::IPv4)
        return GetIPv4ProtocolName();
    if (Family == ENetProtocolFamily::IPv6)
        return GetIPv6ProtocolName();
    return FInternedName();
}

const char16_t* FSocketLayer::GetErrorName(ESocketErrorCode Code)
{
    // Resolved before indexing, because UseLastError has no name in the table. In the WinSock
    // layer this reads errno, so the call should directly follow the failed operation.
    if (Code == ESocketErrorCode::UseLastError)
        Code = GetLastErrorCode();
    const int32 Index = int32(Code);
    // Codes made by casting may lie outside the enum; negative or too large values get the fixed
    // text instead of reading past the table.
    return Index >= 0 && Index < int32(ESocketErrorCode::UseLastError) ? ErrorNames[Index] : u"Unknown Error";
}

// ---- FWinSockSocketLayer ----------------------------------------------------------------------------------------

FWinSockSocketLayer::FWinSockSocketLayer() : Resolver(nullptr) {}

FWinSockSocketLayer::~FWinSockSocketLayer() = default;

// Succeeds once per object; a further call returns false and changes nothing. The error text
// parameter is never filled in.
bool FWinSockSocketLayer::Init(FWideString&)
{
    if (bInitialized)
        return false;
    bInitialized = true;
    // Linux needs no start-up call; the line reports the version asked and the open-file limit.
    rlimit Files{};
    // Files starts zeroed, so if the query fails the log line shows 0 sockets rather than garbage.
    getrlimit(RLIMIT_NOFILE, &Files);
    // An unlimited setting is a huge rlim_t that would not fit the int32, so it is capped at
    // MaxInt32; an ordinary limit such as 1024 passes unchanged.
    const int32 MaxSockets = Files.rlim_cur > rlim_t(MaxInt32) ? MaxInt32 : int32(Files.rlim_cur);
    // The largest IPv4 packet, 65535 bytes, less 20 bytes of IP header and 8 bytes of UDP header.
    constexpr int32 MaxUdpPayload = 65507;
    TAV_LOG(LogInit, Log, u"%s: version %i.%i (%i.%i), MaxSocks=%i, MaxUdp=%i", GetApiName(), 1, 1, 1, 1, MaxSockets,
            MaxUdpPayload);
    return true;
}

void FWinSockSocketLayer::Shutdown() {}

// Makes one attempt with the protocol as given; replacing unknown protocols is left to
// CreateSocket. Returns null on failure.
FSocketInterface* FWinSockSocketLayer::CreateSocketOnce(FInternedName Kind, const FWideString& Description,
                                                        FInternedName Protocol)
{
    // Only the DGram name selects UDP; every other kind name gives a TCP stream socket.
    const bool bDatagram = Kind == FInternedName::FromFixed(EFixedName::DGram);
    const int Handle = socket(ProtocolToAddressFamily(Protocol), (bDatagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC,
                              bDatagram ? IPPROTO_UDP : IPPROTO_TCP);
    FSocketInterface* Socket = nullptr;
    if (Handle >= 0)
    {
        Socket =
            WrapSocketHandle(Handle, bDatagram ? ESocketKind::Datagram : ESocketKind::Streaming, Description, Protocol);
        // Without a wrapper nothing else owns the descriptor, so it has to be closed here or it
        // would leak. Once wrapped, it belongs to the socket object.
        if (Socket == nullptr)
            close(Handle);
    }
    if (Socket == nullptr)
        TAV_LOG(LogSockets, Warning, u"Failed to create socket %s [%s]", *Kind.ToWideString(), *Description);
    return Socket;
}

FSocketInterface* FWinSockSocketLayer::CreateSocket(FInternedName Kind, const FWideString& Description,
                                                    FInternedName Protocol)
{
    // Catches the empty name that comes from family None as well as unknown names. Left alone,
    // they would map to AF_UNSPEC, with which no socket can be created.
    if (Protocol != GetIPv4ProtocolName() && Protocol != GetIPv6ProtocolName())
        Protocol = GetDefaultProtocol();
    // The result always comes from WrapSocketHandle and is therefore an FWinSockSocket, which is
    // what makes the static_cast to FBsdSocket further down valid. Changing the wrapped class
    // means checking that cast.
    FSocketInterface* Socket = CreateSocketOnce(Kind, Description, Protocol);
    if (Socket == nullptr)
    {
        TAV_LOG(LogSockets, Warning, u"Failed to create socket %s [%s]", *Kind.ToWideString(), *Description);
        return nullptr;
    }
    // SOCK_CLOEXEC already keeps the handle from child processes; a failed dual-stack switch is logged only.
    static_cast<FBsdSocket*>(Socket)->SetDualStack();
    return Socket;
}

FSocketInterface* FWinSockSocketLayer::CreateSocket(FInternedName Kind, const FWideString& Description)
{
    return CreateSocket(Kind, Description, GetDefaultProtocol());
}

// The virtual destructor closes the handle if it is still open. Null is accepted, since deleting
// null does nothing.
void FWinSockSocketLayer::DestroySocket(FSocketInterface* Socket)
{
    delete Socket;
}

FNetAddressPtr FWinSockSocketLayer::CreateAddress(FInternedName Protocol)
{
    return MakeShared<FBsdNetAddress, ESharedPointerMode::SingleThreaded>(this, Protocol);
}

FNetAddressPtr FWinSockSocketLayer::CreateAddress()
{
    return CreateAddress(GetDefaultProtocol());
}

// errno is kept per thread and later calls may overwrite it, so ask on the thread that failed and
// before doing anything else.
ESocketErrorCode FWinSockSocketLayer::GetLastErrorCode()
{
    return TranslateErrorCode(errno);
}

ESocketErrorCode FWinSockSocketLayer::TranslateErrorCode(int32 Error)
{
    if (Error == 0)
        return ESocketErrorCode::SE_NO_ERROR;
    // Minus one, the usual failure result of a socket call, means "look at errno". The recursion
    // ends there, since errno values are positive.
    if (Error == -1)
        return GetLastErrorCode();
    ESocketErrorCode Code;
    // The Windows numbers come first: WSA_INVALID_HANDLE (6) also names an errno value that sockets never give.
    if (TranslateWindowsError(Error, Code) || TranslateErrno(Error, Code))
        return Code;
    // An unknown number comes back as SE_NO_ERROR, so this log line is the only sign that there
    // was an error at all.
    TAV_LOG(LogSockets, Warning, u"Unhandled socket error! Error Code: %d", Error);
    return ESocketErrorCode::SE_NO_ERROR;
}

int32 FWinSockSocketLayer::ProtocolToAddressFamily(FInternedName Protocol) const
{
    if (Protocol == GetIPv4ProtocolName())
        return AF_INET;
    if (Protocol == GetIPv6ProtocolName())
        return AF_INET6;
    return AF_UNSPEC;
}

int32 FWinSockSocketLayer::FamilyToAddressFamily(ENetProtocolFamily Family) const
{
    if (Family == ENetProtocolFamily::IPv4)
        return AF_INET;
    if (Family == ENetProtocolFamily::IPv6)
        return AF_INET6;
    return AF_UNSPEC;
}

FInternedName FWinSockSocketLayer::AddressFamilyToProtocol(int32 AddressFamily) const
{
    if (AddressFamily == AF_INET)
        return GetIPv4ProtocolName();
    if (AddressFamily == AF_INET6)
        return GetIPv6ProtocolName();
    return FInternedName();
}

ENetProtocolFamily FWinSockSocketLayer::AddressFamilyToFamily(int32 AddressFamily) const
{
    if (AddressFamily == AF_INET)
        return ENetProtocolFamily::IPv4;
    if (AddressFamily == AF_INET6)
        return ENetProtocolFamily::IPv6;
    return ENetProtocolFamily::None;
}

// Accepts a socket type or an IP protocol number in the same parameter. That works because the
// values do not collide: TCP is 6 and UDP is 17, while the two socket types are small numbers
// different from both.
ESocketKind FWinSockSocketLayer::SocketTypeToKind(int32 SocketTypeOrProtocol) const
{
    if (SocketTypeOrProtocol == SOCK_STREAM || SocketTypeOrProtocol == IPPROTO_TCP)
        return ESocketKind::Streaming;
    if (SocketTypeOrProtocol == SOCK_DGRAM || SocketTypeOrProtocol == IPPROTO_UDP)
        return ESocketKind::Datagram;
    return ESocketKind::Unspecified;
}

// Assumes the default protocol without asking the handle; use the overload below when the handle's
// family is known to differ.
FSocketInterface* FWinSockSocketLayer::WrapSocketHandle(int32 Handle, ESocketKind Kind, const FWideString& Description)
{
    return WrapSocketHandle(Handle, Kind, Description, GetDefaultProtocol());
}

// On success the new socket owns the handle. On null the allocation failed and the handle still
// belongs to the caller, as CreateSocketOnce shows. The socket keeps a pointer to this layer and
// must be destroyed before it.
FSocketInterface* FWinSockSocketLayer::WrapSocketHandle(int32 Handle, ESocketKind Kind, const FWideString& Description,
                                                        FInternedName Protocol)
{
    return new (std::nothrow) FWinSockSocket(Handle, Kind, Description, Protocol, this);
}

// ---- FSocketsModule ---------------------------------------------------------------------------------------------

void FSocketsModule::Startup()
{
    const FInternedName Windows = WindowsLayerName.Resolve();
    if (GWinSockLayer == nullptr)
        GWinSockLayer = new (std::nothrow) FWinSockSocketLayer();
    if (GWinSockLayer == nullptr)
        return;
    FWideString Error;
    if (GWinSockLayer->Init(Error))
    {
        // Registered without the default flag because the next line sets the default name
        // directly.
        RegisterSocketLayer(Windows, GWinSockLayer, false);
        DefaultLayerName = Windows;
        return;
    }
    // Clearing the pointer after the delete keeps GetWinSockSocketLayer from handing out a
    // destroyed layer.
    GWinSockLayer->Shutdown();
    delete GWinSockLayer;
    GWinSockLayer = nullptr;
}

void FSocketsModule::Shutdown()
{
    ShutdownSocketLayers();
}

FSocketLayer* FSocketsModule::GetSocketLayer(FInternedName Name)
{
    // Kept for the log line, so that a failed request for None is reported as asked and not under
    // the default name.
    const FInternedName Asked = Name;
    if (Name.IsNone())
        Name = DefaultLayerName;
    if (FSocketLayer** Found = Layers.Find(Name))
        return *Found;
    // Loading is expected to make the module register its layer, which is why the map is searched
    // a second time. A request for "Foo" loads "SocketsFoo" and then looks for "Foo" again. Off
    // the game thread nothing is loaded, so an unloaded module ends in the warning.
    if (FindOrLoadModule(LayerModuleName(Name)) != nullptr)
    {
        if (FSocketLayer** Found = Layers.Find(Name))
            return *Found;
    }
    TAV_LOG(LogSockets, Warning, u"Unable to load SocketSubsystem module %s", *Asked.ToWideString());
    return nullptr;
}

// The first registration of a name wins: a second layer under it is ignored, though bMakeDefault
// still makes that name the default. The map does not take ownership.
void FSocketsModule::RegisterSocketLayer(FInternedName Name, FSocketLayer* Layer, bool bMakeDefault)
{
    if (Layers.Find(Name) == nullptr)
        Layers.Add(Name, Layer);
    if (bMakeDefault)
        DefaultLayerName = Name;
}

// Drops the map entry only. The layer is neither shut down nor deleted, and the default name stays
// even if it was this one.
void FSocketsModule::UnregisterSocketLayer(FInternedName Name)
{
    Layers.Remove(Name);
}

void FSocketsModule::ShutdownSocketLayers()
{
    // Taken out of the map before the delete, so that no lookup can find a dead pointer and the
    // loop below does not visit it.
    UnregisterSocketLayer(WindowsLayerName.Resolve());
    if (GWinSockLayer != nullptr)
    {
        GWinSockLayer->Shutdown();
        delete GWinSockLayer;
        GWinSockLayer = nullptr;
    }
    // The names are copied first because the loop removes entries, and an unloading module may
    // unregister its own layer; both would disturb iteration over the map itself.
    TArray<FInternedName> Remaining;
    for (const auto& Pair : Layers)
        Remaining.Add(Pair.Key);
    for (const FInternedName Name : Remaining)
    {
        // Looked up anew, since unloading an earlier module may already have removed this entry.
        // The layer is shut down before its module goes, while its code is still there to run; it
        // is not deleted here.
        if (FSocketLayer** Layer = Layers.Find(Name))
            (*Layer)->Shutdown();
        FModuleRegistry::Get().UnloadModule(LayerModuleName(Name), true);
        // Covers a module that did not unregister its layer, so that no pointer to it stays in the
        // map.
        Layers.Remove(Name);
    }
}
