/// \file The socket layer: the abstract FSocketLayer, its one implementation FWinSockSocketLayer ("WINDOWS", over
/// the Linux socket interface), and the "Sockets" module that owns it.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Sockets/AddressQuery.h"
#include "Net/Sockets/SocketTypes.h"

#include <mutex>

class FLogDevice;

// The layer's operations may be called from any thread; only the host-name cache is shared, under the layer's
// lock. Failures are null, false or an ESocketErrorCode plus a LogSockets line; nothing throws.
class FSocketLayer
{
public:
    TAV_SDK_HEAP_OBJECT

    // The layer registered under Name (None: the default one), or null. Loads the "Sockets" module on the game
    // thread (or before it is known); other threads only find an already loaded module.
    static FSocketLayer* Get(FInternedName Name = FInternedName());

    virtual ~FSocketLayer() = default;
    virtual bool Init(FWideString& OutError) = 0;
    virtual void Shutdown() = 0;
    // Kind "DGram" makes a UDP socket, any other kind name a TCP one. Null (after a Warning, logged twice) on failure.
    virtual FSocketInterface* CreateSocket(FInternedName Kind, const FWideString& Description,
                                           FInternedName Protocol) = 0;
    virtual FSocketInterface* CreateSocket(FInternedName Kind, const FWideString& Description,
                                           ENetProtocolFamily Family);
    virtual FSocketInterface* CreateSocket(FInternedName Kind, const FWideString& Description) = 0;
    virtual FHostLookupPtr MakeCachedLookup(const FNetAddressInterface& Address);
    // Deletes the socket (which closes its handle); null is allowed.
    virtual void DestroySocket(FSocketInterface* Socket) = 0;
    // Host and service may be null (not both). Blocks for as long as the resolver takes.
    virtual FAddressQueryResult GetAddressInfo(const char16_t* Host, const char16_t* Service, EAddressQueryFlags Flags,
                                               FInternedName Protocol, ESocketKind Kind) = 0;
    virtual FAddressQueryResult GetAddressInfo(const char16_t* Host, const char16_t* Service, EAddressQueryFlags Flags,
                                               ENetProtocolFamily Family, ESocketKind Kind);
    // Runs the query at once on the calling thread; the callback has run when this returns and must copy what it
    // keeps.
    virtual void GetAddressInfoAsync(TCallable<void(const FAddressQueryResult&)> Callback, const char16_t* Host,
                                     const char16_t* Service, EAddressQueryFlags Flags, FInternedName Protocol,
                                     ESocketKind Kind);
    // Bare numeric text only (no brackets, no port); null after a Warning otherwise.
    virtual FNetAddressPtr ParseNumericAddress(const FWideString& Text) = 0;
    // Cached per host text (ASCII case ignored); up to three resolver calls on a miss.
    virtual FHostLookupPtr LookupHost(const char* HostName);
    // No cache, no retries; the out address takes the first answer's bytes and keeps its port.
    virtual ESocketErrorCode LookupHost(const char* HostName, FNetAddressInterface& OutAddress);
    virtual bool GetHostName(FWideString& OutName) = 0;
    virtual FNetAddressPtr CreateAddress(FInternedName Protocol) = 0;
    virtual FNetAddressPtr CreateAddress() = 0;
    virtual FNetAddressPtr CreateAddress(uint32 HostOrderAddress, int32 Port);
    // Not supported: logs its Warning and gives null.
    virtual void* CreateRecvMulti(int32 MaxPackets, int32 MaxPacketSize);
    virtual const char16_t* GetApiName() const = 0;
    virtual ESocketErrorCode GetLastErrorCode() = 0;
    virtual ESocketErrorCode TranslateErrorCode(int32 Error) = 0;
    // Appends; true also when nothing was appended.
    virtual bool GetAdapterAddresses(TArray<FNetAddressPtr>& OutAddresses) = 0;
    virtual FNetAddressPtr GetBindAddress();
    virtual TArray<FNetAddressPtr> GetBindAddresses();
    virtual FNetAddressPtr GetLocalHostAddress(FLogDevice& Output, bool& bOutCanBindAll);
    virtual bool GetMultihomeAddress(FNetAddressPtr& OutAddress) = 0;
    // Not supported: logs its Warning and gives 0.
    virtual double TranslatePacketTimestamp(int64 Timestamp);
    virtual ENetProtocolFamily GetFamilyFromProtocol(FInternedName Protocol) const;
    virtual FInternedName GetProtocolFromFamily(ENetProtocolFamily Family) const;
    // Always "IPv4".
    virtual FInternedName GetDefaultProtocol() const = 0;

    // The code's text; UseLastError names the current last error, codes past the table "Unknown Error".
    const char16_t* GetErrorName(ESocketErrorCode Code);
};

// The process's one layer. The resolver may be replaced for tests (SetResolverForTesting; null restores the
// system's); replace it only while no other thread resolves.
class FWinSockSocketLayer final : public FSocketLayer
{
public:
    FWinSockSocketLayer();
    ~FWinSockSocketLayer() override;

    bool Init(FWideString& OutError) override;
    void Shutdown() override;
    using FSocketLayer::CreateSocket;
    FSocketInterface* CreateSocket(FInternedName Kind, const FWideString& Description, FInternedName Protocol) override;
    FSocketInterface* CreateSocket(FInternedName Kind, const FWideString& Description) override;
    void DestroySocket(FSocketInterface* Socket) override;
    using FSocketLayer::GetAddressInfo;
    FAddressQueryResult GetAddressInfo(const char16_t* Host, const char16_t* Service, EAddressQueryFlags Flags,
                                       FInternedName Protocol, ESocketKind Kind) override;
    FNetAddressPtr ParseNumericAddress(const FWideString& Text) override;
    bool GetHostName(FWideString& OutName) override;
    using FSocketLayer::CreateAddress;
    FNetAddressPtr CreateAddress(FInternedName Protocol) override;
    FNetAddressPtr CreateAddress() override;
    const char16_t* GetApiName() const override { return u"WinSock"; }
    ESocketErrorCode GetLastErrorCode() override;
    // An errno value (by its name), a Windows socket error number, 0, or -1 for the current last error. Any other
    // number logs a Warning and gives SE_NO_ERROR.
    ESocketErrorCode TranslateErrorCode(int32 Error) override;
    bool GetAdapterAddresses(TArray<FNetAddressPtr>& OutAddresses) override;
    bool GetMultihomeAddress(FNetAddressPtr& OutAddress) override;
    FInternedName GetDefaultProtocol() const override { return GetIPv4ProtocolName(); }

    int32 ProtocolToAddressFamily(FInternedName Protocol) const;
    int32 FamilyToAddressFamily(ENetProtocolFamily Family) const;
    FInternedName AddressFamilyToProtocol(int32 AddressFamily) const;
    ENetProtocolFamily AddressFamilyToFamily(int32 AddressFamily) const;
    ESocketKind SocketTypeToKind(int32 SocketTypeOrProtocol) const;
    // Resolver flags of the query flags (the full-name flag has no Linux counterpart and is dropped).
    int32 TranslateQueryFlags(EAddressQueryFlags Flags) const;
    FSocketInterface* WrapSocketHandle(int32 Handle, ESocketKind Kind, const FWideString& Description);
    FSocketInterface* WrapSocketHandle(int32 Handle, ESocketKind Kind, const FWideString& Description,
                                       FInternedName Protocol);

    // The resolver's own number to a layer code (EAI_* by name, Windows numbers too).
    ESocketErrorCode TranslateResolverError(int32 ResolverResult);
#if TAV_TEST_SEAMS
    void SetResolverForTesting(FAddressResolver* Resolver);
#endif

    // The host-name cache, under the lock.
    FNetAddressPtr FindCachedHost(const FWideString& Host);
    void CacheHost(const FWideString& Host, const FNetAddressInterface& Address);

private:
    FSocketInterface* CreateSocketOnce(FInternedName Kind, const FWideString& Description, FInternedName Protocol);

    std::recursive_mutex Lock;
    THashMap<FWideString, FNetAddressPtr> HostCache;
    bool bInitialized = false;
    FAddressResolver* Resolver;
};

// The "Sockets" module: makes the WinSock layer at start-up and registers it as "WINDOWS", the default.
class FSocketsModule final : public FModuleInterface
{
public:
    void Startup() override;
    void Shutdown() override;

    FSocketLayer* GetSocketLayer(FInternedName Name);
    void RegisterSocketLayer(FInternedName Name, FSocketLayer* Layer, bool bMakeDefault);
    void UnregisterSocketLayer(FInternedName Name);
    void ShutdownSocketLayers();
    FInternedName GetDefaultLayerName() const { return DefaultLayerName; }

private:
    FInternedName DefaultLayerName;
    THashMap<FInternedName, FSocketLayer*> Layers;
};

// Resolution drops IPv6 answers and lists IPv4 adapters only while this is on (read per call, per thread: one value
// for the game thread, one for the others). It is on, and only tests turn it off.
bool GetResolvesIPv4Only();
#if TAV_TEST_SEAMS
void SetResolvesIPv4OnlyForTesting(bool bIPv4Only);
#endif

// The process's WinSock layer while the "Sockets" module is loaded, else null.
FWinSockSocketLayer* GetWinSockSocketLayer();
