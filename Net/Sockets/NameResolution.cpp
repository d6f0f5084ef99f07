/// \file Name resolution and local addresses of the socket layer: numeric parsing, resolver queries, host lookups
/// with their cache, the host name, adapter addresses and the bind and multihome addresses.
#include "Core/Logging/LogDevice.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace
{
// Resolution is IPv4-only on the game thread and on every other thread; nothing in the library turns it off.
std::atomic<bool> GIPv4OnlyGameThread{true};
// Atomic, like its companion, since a query on any thread may read it; GetResolvesIPv4Only picks
// between the two.
std::atomic<bool> GIPv4OnlyOtherThreads{true};

// Holds no state, so the single instance below can serve several threads at once.
class FSystemResolver final : public FAddressResolver
{
public:
    int32 Resolve(const char* Host, const char* Service, const addrinfo* Hints, addrinfo** OutList) override
    {
        return getaddrinfo(Host, Service, Hints, OutList);
    }
    void Release(addrinfo* List) override { freeaddrinfo(List); }
};

FSystemResolver GSystemResolver;

// 8-bit text of wide text: each unit above 127 (and a NUL inside the text) becomes '?'.
void NarrowInto(const FWideString& Text, TArray<char>& Out)
{
    // One char per unit, plus the terminator.
    Out.SetNumUnconstructed(Text.Len() + 1);
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        // A NUL kept as it is would end the C string early, and text with a valid address before
        // the NUL would parse. The '?' makes inet_pton reject it.
        const char16_t Unit = Text[Index];
        Out[Index] = Unit == 0 || Unit > 127 ? '?' : char(Unit);
    }
    Out[Text.Len()] = 0;
}

// Null gives empty text. The cast to uint8 matters where char is signed, as bytes above 127 would
// otherwise compare as negative.
FWideString WidenAnsi(const char* Text)
{
    FWideString Out;
    for (const char* At = Text; At != nullptr && *At != 0; ++At)
        Out.AppendChar(uint8(*At) > 127 ? u'?' : char16_t(*At));
    return Out;
}

// Does its lookup in Run, on the calling thread, and then serves as the result object, which is
// why IsComplete can be constant.
class FHostLookupTask final : public FHostLookup
{
public:
    explicit FHostLookupTask(const char* InHost)
    {
        // strncpy adds no terminator when the source fills the space, hence the explicit one
        // below. Names are cut at 255 characters, and null becomes an empty name.
        std::strncpy(Host, InHost != nullptr ? InHost : "", sizeof(Host) - 1);
        Host[sizeof(Host) - 1] = 0;
    }

    // Leaves either an address with SE_NO_ERROR or the error of the last attempt without an
    // address.
    void Run(FSocketLayer& Fallback)
    {
        // The process-wide layer comes first; the layer the caller used serves only when there is
        // none.
        FSocketLayer* Layer = FSocketLayer::Get();
        if (Layer == nullptr)
            Layer = &Fallback;
        const FWideString WideHost = WidenAnsi(Host);
        // Up to three queries. SE_TRY_AGAIN, for one, is asked again, while a time-out, an unknown
        // host or a reported lack of data ends the lookup at once.
        for (int32 Attempt = 0; Attempt < 3; ++Attempt)
        {
            FAddressQueryResult Result = Layer->GetAddressInfo(*WideHost, nullptr, EAddressQueryFlags::None,
                                                               FInternedName(), ESocketKind::Unspecified);
            ErrorCode = Result.ReturnCode;
            if (ErrorCode == ESocketErrorCode::SE_NO_ERROR)
            {
                if (Result.Entries.Num() > 0)
                {
                    ResolvedAddress = Result.Entries[0].Address;
                    // Stored in the layer that answered, and only if it has a cache. The first
                    // entry alone is remembered.
                    if (FWinSockSocketLayer* WinSock = dynamic_cast<FWinSockSocketLayer*>(Layer))
                        WinSock->CacheHost(WideHost, *ResolvedAddress);
                    return;
                }
                ErrorCode = ESocketErrorCode::SE_NO_DATA;
                // An answer without entries is asked again: this skips the check below, which
                // would end the lookup on SE_NO_DATA.
                continue;
            }
            if (ErrorCode == ESocketErrorCode::SE_ETIMEDOUT || ErrorCode == ESocketErrorCode::SE_HOST_NOT_FOUND ||
                ErrorCode == ESocketErrorCode::SE_NO_DATA)
                return;
        }
    }

    bool IsComplete() const override { return true; }
    ESocketErrorCode GetErrorCode() const override { return ErrorCode; }
    FNetAddressPtr GetResolvedAddress() const override { return ResolvedAddress; }

    // LookupHost builds its cache key from this buffer and Run does too, so a shortened name still
    // finds its own entry.
    char Host[256];
    ESocketErrorCode ErrorCode = ESocketErrorCode::SE_NO_ERROR;
    FNetAddressPtr ResolvedAddress;
};

// Wraps an address found in the cache in the same interface as a fresh lookup, so callers need not
// tell them apart.
class FCachedHostLookup final : public FHostLookup
{
public:
    explicit FCachedHostLookup(FNetAddressPtr InAddress) : Address(std::move(InAddress)) {}
    bool IsComplete() const override { return true; }
    ESocketErrorCode GetErrorCode() const override { return ESocketErrorCode::SE_NO_ERROR; }
    FNetAddressPtr GetResolvedAddress() const override { return Address; }

private:
    FNetAddressPtr Address;
};
} // namespace

bool GetResolvesIPv4Only()
{
    // Until a game thread is registered, each caller counts as the game thread. The acquire load
    // keeps the relaxed read of the id from moving ahead of the flag.
    const bool bGameThread = !GameThreadIdSet.load(std::memory_order_acquire) ||
                             FPlatformThreading::GetCurrentThreadId() == GameThreadId.load(std::memory_order_relaxed);
    return (bGameThread ? GIPv4OnlyGameThread : GIPv4OnlyOtherThreads).load(std::memory_order_relaxed);
}

#if TAV_TEST_SEAMS
void SetResolvesIPv4OnlyForTesting(bool bIPv4Only)
{
    // Sets both flags, so the result no longer depends on the calling thread.
    GIPv4OnlyGameThread = bIPv4Only;
    GIPv4OnlyOtherThreads = bIPv4Only;
}
#endif

// ---- FSocketLayer defaults ------------------------------------------------------------------------------------

FHostLookupPtr FSocketLayer::MakeCachedLookup(const FNetAddressInterface& Address)
{
    // The lookup gets its own clone; a failed allocation gives an empty pointer.
    return FHostLookupPtr(new (std::nothrow) FCachedHostLookup(Address.Clone()));
}

// Despite the name, the query and the callback both run on the calling thread before this returns.
void FSocketLayer::GetAddressInfoAsync(TCallable<void(const FAddressQueryResult&)> Callback, const char16_t* Host,
                                       const char16_t* Service, EAddressQueryFlags Flags, FInternedName Protocol,
                                       ESocketKind Kind)
{
    // The query keeps its own copies, as a task run later would.
    const FWideString HostCopy(Host);
    const FWideString ServiceCopy(Service);
    // Null stays null instead of becoming empty text, because GetAddressInfo treats a null host or
    // service as not given.
    const FAddressQueryResult Result = GetAddressInfo(
        Host != nullptr ? *HostCopy : nullptr, Service != nullptr ? *ServiceCopy : nullptr, Flags, Protocol, Kind);
    if (Callback.IsBound())
        Callback(Result);
}

// Answers from the cache where the layer has one, otherwise blocks while Run queries. An empty
// pointer means the task could not be allocated; other failures come back as a lookup carrying an
// error code.
FHostLookupPtr FSocketLayer::LookupHost(const char* HostName)
{
    // Null for any other layer type, which then goes without a cache.
    FWinSockSocketLayer* WinSock = dynamic_cast<FWinSockSocketLayer*>(this);
    FHostLookupTask* Task = new (std::nothrow) FHostLookupTask(HostName);
    if (Task == nullptr)
        return FHostLookupPtr();
    if (WinSock != nullptr)
    {
        if (FNetAddressPtr Cached = WinSock->FindCachedHost(WidenAnsi(Task->Host)))
        {
            // No smart pointer owns the task yet, so it is deleted by hand on this path.
            delete Task;
            return MakeCachedLookup(*Cached);
        }
    }
    Task->Run(*this);
    return FHostLookupPtr(Task);
}

// Makes one query, without the cache or the retries of the other overload. Whatever went wrong,
// the caller sees SE_HOST_NOT_FOUND, and OutAddress is left alone.
ESocketErrorCode FSocketLayer::LookupHost(const char* HostName, FNetAddressInterface& OutAddress)
{
    const FWideString Host = WidenAnsi(HostName);
    const FAddressQueryResult Result =
        GetAddressInfo(*Host, nullptr, EAddressQueryFlags::None, FInternedName(), ESocketKind::Unspecified);
    if (Result.Entries.Num() > 0)
    {
        OutAddress.SetRawIp(Result.Entries[0].Address->GetRawIp());
        return ESocketErrorCode::SE_NO_ERROR;
    }
    return ESocketErrorCode::SE_HOST_NOT_FOUND;
}

// A valid multihome address from the command line is the sole result; otherwise the resolver
// supplies the list, which stays empty if it fails.
TArray<FNetAddressPtr> FSocketLayer::GetBindAddresses()
{
    TArray<FNetAddressPtr> Out;
    FNetAddressPtr Multihome = CreateAddress();
    if (GetMultihomeAddress(Multihome))
    {
        Out.Add(Multihome);
        return Out;
    }
    // With a null host and the Passive flag, getaddrinfo answers with wildcard addresses. The
    // service "0" asks for port 0 and also meets the rule that host and service may not both be
    // null.
    const FAddressQueryResult Result =
        GetAddressInfo(nullptr, u"0",
                       EAddressQueryFlags::MappedIPv4 | EAddressQueryFlags::Passive |
                           EAddressQueryFlags::OnlyConfigured | EAddressQueryFlags::AllResults,
                       FInternedName(), ESocketKind::Unspecified);
    if (Result.ReturnCode == ESocketErrorCode::SE_NO_ERROR)
    {
        for (const FAddressQueryEntry& Entry : Result.Entries)
            Out.Add(Entry.Address);
    }
    return Out;
}

// Takes the first candidate and falls back to the any-address when there are none. The result is
// empty only if no address object could be made.
FNetAddressPtr FSocketLayer::GetBindAddress()
{
    TArray<FNetAddressPtr> Addresses = GetBindAddresses();
    if (Addresses.Num() > 0)
        return Addresses[0];
    FNetAddressPtr Any = CreateAddress();
    if (Any)
        Any->SetAnyAddress();
    return Any;
}

// bOutCanBindAll ends up false only when a multihome address pins the choice.
FNetAddressPtr FSocketLayer::GetLocalHostAddress(FLogDevice& Output, bool& bOutCanBindAll)
{
    FNetAddressPtr Address = CreateAddress();
    bOutCanBindAll = false;
    if (GetMultihomeAddress(Address))
        return Address;
    // Set before the adapters are read, so it also holds when that fails and the any-address is
    // returned.
    bOutCanBindAll = true;
    TArray<FNetAddressPtr> Adapters;
    if (!GetAdapterAddresses(Adapters) || Adapters.Num() == 0)
    {
        Output.Printf(u"Could not fetch the local adapter addresses");
        if (Address)
            Address->SetAnyAddress();
        return Address;
    }
    return Adapters[0]->Clone();
}

// ---- FWinSockSocketLayer ----------------------------------------------------------------------------------------

#if TAV_TEST_SEAMS
void FWinSockSocketLayer::SetResolverForTesting(FAddressResolver* InResolver)
{
    // Kept as a raw pointer, so the resolver must outlive its use here; null brings the system
    // resolver back.
    Resolver = InResolver;
}
#endif

// Returns an empty pointer when the host is not cached.
FNetAddressPtr FWinSockSocketLayer::FindCachedHost(const FWideString& Host)
{
    std::lock_guard Guard(Lock);
    const FNetAddressPtr* Found = HostCache.Find(Host);
    // A copy of its own: the cached object's counts are touched only under the lock.
    return Found != nullptr ? (*Found)->Clone() : FNetAddressPtr();
}

void FWinSockSocketLayer::CacheHost(const FWideString& Host, const FNetAddressInterface& Address)
{
    // Cloned before locking, which keeps the locked section down to the map update.
    FNetAddressPtr Copy = Address.Clone();
    std::lock_guard Guard(Lock);
    HostCache.Add(Host, std::move(Copy));
}

// Tests each flag by itself, so combinations add up: the set used by GetBindAddresses gives
// AI_ALL, AI_ADDRCONFIG, AI_PASSIVE and AI_V4MAPPED.
int32 FWinSockSocketLayer::TranslateQueryFlags(EAddressQueryFlags Flags) const
{
    int32 Out = 0;
    if (HasAnyFlags(Flags, EAddressQueryFlags::AllResults))
        Out |= AI_ALL;
    if (HasAnyFlags(Flags, EAddressQueryFlags::NumericHost))
        Out |= AI_NUMERICHOST;
    if (HasAnyFlags(Flags, EAddressQueryFlags::NumericService))
        Out |= AI_NUMERICSERV;
    if (HasAnyFlags(Flags, EAddressQueryFlags::OnlyConfigured))
        Out |= AI_ADDRCONFIG;
    if (HasAnyFlags(Flags, EAddressQueryFlags::Passive))
        Out |= AI_PASSIVE;
    if (HasAnyFlags(Flags, EAddressQueryFlags::CanonicalName))
        Out |= AI_CANONNAME;
    if (HasAnyFlags(Flags, EAddressQueryFlags::MappedIPv4))
        Out |= AI_V4MAPPED;
    return Out;
}

// Accepts both number ranges of the resolver interface. On Linux the EAI_* values are negative, so
// they cannot collide with the positive Windows numbers. The choice of code steers
// FHostLookupTask::Run: EAI_AGAIN becomes SE_TRY_AGAIN and is retried, while EAI_NONAME becomes
// SE_HOST_NOT_FOUND and is not.
ESocketErrorCode FWinSockSocketLayer::TranslateResolverError(int32 ResolverResult)
{
    switch (ResolverResult)
    {
    case 0:
        return ESocketErrorCode::SE_NO_ERROR;
    case EAI_MEMORY:
    case 8:
        return ESocketErrorCode::SE_ENOBUFS;
    case EAI_BADFLAGS:
    case 10022:
        return ESocketErrorCode::SE_EINVAL;
    case EAI_SOCKTYPE:
    case 10044:
        return ESocketErrorCode::SE_ESOCKTNOSUPPORT;
    case EAI_FAMILY:
    case 10047:
        return ESocketErrorCode::SE_EAFNOSUPPORT;
    case 10093:
        return ESocketErrorCode::SE_NOTINITIALISED;
    case EAI_SERVICE:
    case 10109:
        return ESocketErrorCode::SE_EPFNOSUPPORT;
    case EAI_NONAME:
    case 11001:
        return ESocketErrorCode::SE_HOST_NOT_FOUND;
    case EAI_AGAIN:
    case 11002:
        return ESocketErrorCode::SE_TRY_AGAIN;
    case EAI_FAIL:
    case 11003:
        return ESocketErrorCode::SE_NO_RECOVERY;
    case EAI_NODATA:
    case 11004:
        return ESocketErrorCode::SE_NO_DATA;
    default:
        // EAI_SYSTEM, for example, has no case above and ends here.
        TAV_LOG(LogSockets, Warning, u"Unhandled getaddrinfo() socket error! Code: %d", ResolverResult);
        return ESocketErrorCode::SE_EINVAL;
    }
}

// Turns the arguments into hints and UTF-8 text, asks the active resolver, and copies each wanted
// answer into an entry before the list is released. SE_NO_ERROR can come with no entries, so
// callers must check both.
FAddressQueryResult FWinSockSocketLayer::GetAddressInfo(const char16_t* Host, const char16_t* Service,
                                                        EAddressQueryFlags Flags, FInternedName Protocol,
                                                        ESocketKind Kind)
{
    FAddressQueryResult Result;
    // getaddrinfo needs at least one of the two.
    if (Host == nullptr && Service == nullptr)
    {
        TAV_LOG(LogSockets, Warning,
                u"GetAddressInfo was passed with both a null host and service, returning empty result");
        Result.ReturnCode = ESocketErrorCode::SE_NO_DATA;
        return Result;
    }
    Result.QueryHost = Host;
    Result.QueryService = Service;
    // Read once, so the whole answer is filtered by one setting even if the flag changes
    // meanwhile.
    const bool bIPv4Only = GetResolvesIPv4Only();
    // A service such as "80" needs no lookup by name; "http" does and keeps the flags as given.
    if (!Result.QueryService.IsEmpty() && Result.QueryService.LooksNumeric())
        Flags = Flags | EAddressQueryFlags::NumericService;

    // Zeroed, because getaddrinfo expects the hint fields not set here to be zero or null.
    addrinfo Hints{};
    Hints.ai_family = ProtocolToAddressFamily(Protocol);
    Hints.ai_flags = TranslateQueryFlags(Flags);
    if (Kind != ESocketKind::Unspecified)
    {
        const bool bDatagram = Kind == ESocketKind::Datagram;
        Hints.ai_socktype = bDatagram ? SOCK_DGRAM : SOCK_STREAM;
        Hints.ai_protocol = bDatagram ? IPPROTO_UDP : IPPROTO_TCP;
    }
    // These buffers must outlive the Resolve call, which gets raw pointers into them.
    TArray<char> HostUtf8;
    TArray<char> ServiceUtf8;
    if (Host != nullptr)
        Utf8FromWide(Result.QueryHost, HostUtf8);
    if (Service != nullptr)
        Utf8FromWide(Result.QueryService, ServiceUtf8);

    FAddressResolver& Active = Resolver != nullptr ? *Resolver : GSystemResolver;
    addrinfo* List = nullptr;
    const int32 Status = Active.Resolve(Host != nullptr ? HostUtf8.GetData() : nullptr,
                                        Service != nullptr ? ServiceUtf8.GetData() : nullptr, &Hints, &List);
    Result.ReturnCode = TranslateResolverError(Status);
    TAV_LOG(LogSockets, Verbose, u"Executed getaddrinfo with HostName: %s ServiceName: %s Return: %d",
            Host != nullptr ? Host : u"null", Service != nullptr ? Service : u"null", Status);
    // A failed getaddrinfo hands over no list, so there is nothing to release on this path.
    if (Status != 0)
    {
        TAV_LOG(LogSockets, Warning, u"GetAddressInfo failed to resolve host with error %s [%d]",
                GetErrorName(Result.ReturnCode), Status);
        return Result;
    }
    // getaddrinfo puts the canonical name on the first answer, and only when it was asked for.
    if (List != nullptr && List->ai_canonname != nullptr)
        Result.CanonicalName = WideFromUtf8(List->ai_canonname);
    for (const addrinfo* Answer = List; Answer != nullptr; Answer = Answer->ai_next)
    {
        // A host with IPv6 addresses alone gives no entries while resolution is IPv4-only; Run
        // then reports SE_NO_DATA.
        const bool bWanted = Answer->ai_family == AF_INET || (Answer->ai_family == AF_INET6 && !bIPv4Only);
        if (!bWanted || Answer->ai_addr == nullptr)
            continue;
        // Asked without a kind, Linux answers once per socket type; keep one entry per address.
        if (Kind == ESocketKind::Unspecified)
        {
            bool bSeen = false;
            // Compares length and bytes with the answers before this one. An address listed for
            // stream, datagram and raw sockets is kept the first time and skipped twice.
            for (const addrinfo* Earlier = List; Earlier != Answer && !bSeen; Earlier = Earlier->ai_next)
                bSeen = Earlier->ai_addr != nullptr && Earlier->ai_addrlen == Answer->ai_addrlen &&
                        std::memcmp(Earlier->ai_addr, Answer->ai_addr, Answer->ai_addrlen) == 0;
            if (bSeen)
                continue;
        }
        FNetAddressPtr Address = CreateAddress();
        if (!Address)
            continue;
        // The cast relies on CreateAddress of this layer making an FBsdNetAddress; an override
        // must keep to that.
        static_cast<FBsdNetAddress&>(*Address).SetIp(Answer->ai_addr, int32(Answer->ai_addrlen));
        FAddressQueryEntry& Entry = Result.Entries[Result.Entries.AddDefaulted()];
        Entry.Family = AddressFamilyToFamily(Answer->ai_family);
        Entry.Protocol = AddressFamilyToProtocol(Answer->ai_family);
        Entry.Kind = SocketTypeToKind(Answer->ai_protocol);
        Entry.AddressLength = int64(Answer->ai_addrlen);
        // Address is empty from here on, so the log line reads the entry instead.
        Entry.Address = std::move(Address);
        const bool bIPv6 = Answer->ai_family == AF_INET6;
        TAV_LOG(LogSockets, Verbose, u"# Family: %s Address: %s And scope %d", bIPv6 ? u"IPv6" : u"IPv4",
                *Entry.Address->ToString(true),
                bIPv6 ? int32(reinterpret_cast<const sockaddr_in6*>(Answer->ai_addr)->sin6_scope_id) : -1);
    }
    // The list must go back to the resolver that made it, and only after the loop, as Answer
    // points into it.
    if (List != nullptr)
        Active.Release(List);
    return Result;
}

// Parses without any lookup; a colon decides for IPv6. A dotted IPv4 address with a port appended
// therefore goes down the IPv6 path and is rejected.
FNetAddressPtr FWinSockSocketLayer::ParseNumericAddress(const FWideString& Text)
{
    const bool bIPv6 = Text.FindChar(u':') != IndexNone;
    TArray<char> Narrow;
    NarrowInto(Text, Narrow);
    // Large enough for either family; zeroing leaves the port and the IPv6 scope at 0.
    sockaddr_storage Record{};
    int Parsed;
    if (bIPv6)
    {
        auto& Six = reinterpret_cast<sockaddr_in6&>(Record);
        Six.sin6_family = AF_INET6;
        Parsed = inet_pton(AF_INET6, Narrow.GetData(), &Six.sin6_addr);
    }
    else
    {
        auto& Four = reinterpret_cast<sockaddr_in&>(Record);
        Four.sin_family = AF_INET;
        Parsed = inet_pton(AF_INET, Narrow.GetData(), &Four.sin_addr);
    }
    // inet_pton returns 1 on success, 0 for text that is no address, and -1 with errno set for an
    // unsupported family.
    if (Parsed != 1)
    {
        // inet_pton leaves errno alone for text that is not an address; that is an invalid argument.
        if (Parsed == 0)
            errno = EINVAL;
        // Fetched before the log call, which could change errno.
        const ESocketErrorCode Code = GetLastErrorCode();
        TAV_LOG(LogSockets, Warning, u"Could not serialize %s, got error code %s [%d]", *Text, GetErrorName(Code),
                int32(Code));
        return FNetAddressPtr();
    }
    FNetAddressPtr Address = CreateAddress();
    if (Address)
        static_cast<FBsdNetAddress&>(*Address).SetIp(Record);
    return Address;
}

bool FWinSockSocketLayer::GetHostName(FWideString& OutName)
{
    char Name[256];
    if (gethostname(Name, sizeof(Name)) != 0)
        return false;
    // POSIX leaves open whether a shortened name is terminated.
    Name[sizeof(Name) - 1] = 0;
    OutName = WideFromUtf8(Name);
    return true;
}

// Appends to OutAddresses without emptying it. Returns true even if no adapter qualifies, so
// callers also check the count.
bool FWinSockSocketLayer::GetAdapterAddresses(TArray<FNetAddressPtr>& OutAddresses)
{
    const bool bIPv4Only = GetResolvesIPv4Only();
    ifaddrs* List = nullptr;
    if (getifaddrs(&List) != 0)
        return false;
    for (const ifaddrs* Entry = List; Entry != nullptr; Entry = Entry->ifa_next)
    {
        // An interface without an address has a null ifa_addr, which must be tested before the
        // family is read. Adapters that are down, not running or loopback are left out.
        if (Entry->ifa_addr == nullptr || (Entry->ifa_flags & IFF_UP) == 0 || (Entry->ifa_flags & IFF_RUNNING) == 0 ||
            (Entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const int Family = Entry->ifa_addr->sa_family;
        if (Family != AF_INET && (Family != AF_INET6 || bIPv4Only))
            continue;
        FNetAddressPtr Address = CreateAddress();
        if (!Address)
            continue;
        FBsdNetAddress& Bsd = static_cast<FBsdNetAddress&>(*Address);
        if (Family == AF_INET)
        {
            Bsd.SetIp(reinterpret_cast<const sockaddr_in*>(Entry->ifa_addr)->sin_addr);
        }
        else
        {
            const sockaddr_in6& Six = *reinterpret_cast<const sockaddr_in6*>(Entry->ifa_addr);
            Bsd.SetIp(Six.sin6_addr);
            // SetIp received only the address bytes, so the scope is carried over separately.
            reinterpret_cast<sockaddr_in6&>(Bsd.GetStorage()).sin6_scope_id = Six.sin6_scope_id;
        }
        Bsd.SetScopeId(htonl(if_nametoindex(Entry->ifa_name)));
        TAV_LOG(LogSockets, Verbose, u"Adapter address added: %s", *Address->ToString(false));
        OutAddresses.Add(std::move(Address));
    }
    freeifaddrs(List);
    return true;
}

// Reads MULTIHOME= from the command line. On false, OutAddress keeps the value the caller passed
// in, which GetLocalHostAddress relies on for its fallback.
bool FWinSockSocketLayer::GetMultihomeAddress(FNetAddressPtr& OutAddress)
{
    if (!FProcessCommandLine::IsInitialised())
        return false;
    char16_t Value[256];
    if (!FTokenParse::FindValue(FProcessCommandLine::Get(), u"MULTIHOME=", Value, 256))
        return false;
    const FWideString Text(Value);
    FNetAddressPtr Parsed = ParseNumericAddress(Text);
    if (!Parsed)
    {
        TAV_LOG(LogSockets, Log, u"Invalid multihome IP address %s", *Text);
        return false;
    }
    OutAddress = Parsed;
    // The text parser leaves the scope at 0, but a link-local IPv6 address needs one to name its
    // interface, so it is taken from the matching adapter.
    if (OutAddress->GetProtocol() == GetIPv6ProtocolName())
    {
        TArray<FNetAddressPtr> Adapters;
        uint32 ScopeId = 0;
        if (GetAdapterAddresses(Adapters))
        {
            for (const FNetAddressPtr& Adapter : Adapters)
            {
                if (Adapter->IsSameEndpoint(*OutAddress))
                {
                    ScopeId = static_cast<const FBsdNetAddress&>(*Adapter).GetScopeId();
                    break;
                }
            }
            // Without a match this sets 0; if the adapters cannot be read, the scope stays as
            // parsed.
            static_cast<FBsdNetAddress&>(*OutAddress).SetScopeId(ScopeId);
        }
    }
    return true;
}
