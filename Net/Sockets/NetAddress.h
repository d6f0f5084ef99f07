/// \file Internet addresses: the abstract FNetAddressInterface and FBsdNetAddress, an IPv4 or IPv6 endpoint held in
/// the operating system's own socket-address record.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Net/Sockets/SocketTypes.h"

#include <netinet/in.h>
#include <sys/socket.h>

// An endpoint. No lock: one thread at a time; hand a Clone to another thread. Parsing failures come back through
// the out flag, never as a crash; an address with no valid family prints as empty text.
class FNetAddressInterface
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FNetAddressInterface() = default;
    // Same endpoint, also across the IPv4 and IPv6 forms of one address.
    virtual bool IsSameEndpoint(const FNetAddressInterface& Other) const { return *this == Other; }
    // An address, optionally in brackets, optionally followed by ":port". Valid is false when it does not parse.
    virtual void SetIp(const char16_t* Text, bool& bOutValid) = 0;
    // A host-order IPv4 value.
    virtual void SetIp(uint32 HostOrderAddress) = 0;
    virtual void GetIp(uint32& OutHostOrderAddress) const = 0;
    virtual void SetPort(int32 Port) = 0;
    virtual int32 GetPort() const = 0;
    void GetPort(int32& OutPort) const { OutPort = GetPort(); }
    virtual void SetPlatformPort(int32 Port) { SetPort(Port); }
    virtual int32 GetPlatformPort() const { return GetPort(); }
    virtual void SetRawIp(const TArray<uint8>& Bytes) = 0;
    virtual TArray<uint8> GetRawIp() const = 0;
    virtual void SetAnyAddress() = 0;
    virtual void SetBroadcastAddress() = 0;
    virtual void SetLoopbackAddress() = 0;
    virtual FWideString ToString(bool bAppendPort) const = 0;
    virtual bool operator==(const FNetAddressInterface& Other) const;
    virtual uint32 GetTypeHash() const = 0;
    virtual bool IsValid() const = 0;
    virtual FNetAddressPtr Clone() const = 0;
    virtual FInternedName GetProtocol() const = 0;
    // Logs the address on LogSockets.
    virtual void DumpAddrData() const;
};

// The one implementation. Keeps a plain pointer to the layer that made it, which text parsing and the any,
// broadcast and loopback setters need; without a layer those log and change nothing.
class FBsdNetAddress final : public FNetAddressInterface
{
public:
    FBsdNetAddress(FSocketLayer* InLayer, FInternedName Protocol);

    bool IsSameEndpoint(const FNetAddressInterface& Other) const override;
    using FNetAddressInterface::SetIp;
    void SetIp(const char16_t* Text, bool& bOutValid) override;
    void SetIp(uint32 HostOrderAddress) override;
    void GetIp(uint32& OutHostOrderAddress) const override;
    void SetPort(int32 Port) override;
    int32 GetPort() const override;
    void SetRawIp(const TArray<uint8>& Bytes) override;
    TArray<uint8> GetRawIp() const override;
    void SetAnyAddress() override;
    void SetBroadcastAddress() override;
    void SetLoopbackAddress() override;
    FWideString ToString(bool bAppendPort) const override;
    bool operator==(const FNetAddressInterface& Other) const override;
    uint32 GetTypeHash() const override;
    bool IsValid() const override;
    FNetAddressPtr Clone() const override;
    FInternedName GetProtocol() const override;

    void SetIp(const in6_addr& Address);
    void SetIp(const in_addr& Address);
    // Zeroes the storage, then copies the first Length bytes (at most the storage's size).
    void SetIp(const sockaddr* Record, int32 Length);
    void SetIp(const sockaddr_storage& Record);
    void SetAnyIPv4Address();
    void SetAnyIPv6Address();
    void SetIPv4BroadcastAddress();
    void SetIPv6BroadcastAddress();
    void SetIPv4LoopbackAddress();
    void SetIPv6LoopbackAddress();
    // 16 for IPv4, otherwise 28: the length handed to the socket calls.
    int32 GetStorageSize() const;
    // The scope id crosses this interface byte-swapped (see the adapter listing); IPv6 only.
    void SetScopeId(uint32 ScopeId);
    uint32 GetScopeId() const;

    sockaddr_storage& GetStorage() { return Storage; }
    const sockaddr_storage& GetStorage() const { return Storage; }
    FSocketLayer* GetLayer() const { return Layer; }

private:
    sockaddr_in& AsIPv4() { return *reinterpret_cast<sockaddr_in*>(&Storage); }
    const sockaddr_in& AsIPv4() const { return *reinterpret_cast<const sockaddr_in*>(&Storage); }
    sockaddr_in6& AsIPv6() { return *reinterpret_cast<sockaddr_in6*>(&Storage); }
    const sockaddr_in6& AsIPv6() const { return *reinterpret_cast<const sockaddr_in6*>(&Storage); }

    sockaddr_storage Storage;
    FSocketLayer* Layer;
};

static_assert(sizeof(sockaddr_storage) == 128, "the storage record is 128 bytes");
