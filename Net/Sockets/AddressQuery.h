/// \file Resolver query results, host lookups, and the seam through which the layer reaches the system resolver.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Net/Sockets/SocketTypes.h"

#include <memory>

struct addrinfo;

struct FAddressQueryEntry
{
    TAV_BITWISE_RELOCATABLE;
    ENetProtocolFamily Family = ENetProtocolFamily::None;
    FInternedName Protocol;
    ESocketKind Kind = ESocketKind::Unspecified;
    int64 AddressLength = 0;
    FNetAddressPtr Address;
};

struct FAddressQueryResult
{
    FWideString QueryHost;
    FWideString QueryService;
    FWideString CanonicalName;
    ESocketErrorCode ReturnCode = ESocketErrorCode::SE_NO_ERROR;
    TArray<FAddressQueryEntry> Entries;
};

// A host lookup: complete by the time LookupHost returns; owned by the caller.
class FHostLookup
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FHostLookup() = default;
    virtual bool IsComplete() const = 0;
    virtual ESocketErrorCode GetErrorCode() const = 0;
    // May be empty.
    virtual FNetAddressPtr GetResolvedAddress() const = 0;
};

struct FHostLookupDeleter
{
    void operator()(FHostLookup* Lookup) const { delete Lookup; }
};
using FHostLookupPtr = std::unique_ptr<FHostLookup, FHostLookupDeleter>;

// The system resolver (getaddrinfo/freeaddrinfo) behind an interface, so that tests can script its answers on
// machines without DNS. Resolve returns the resolver's own number (0, an EAI_* value, or a Windows number).
class FAddressResolver
{
public:
    virtual ~FAddressResolver() = default;
    virtual int32 Resolve(const char* Host, const char* Service, const addrinfo* Hints, addrinfo** OutList) = 0;
    virtual void Release(addrinfo* List) = 0;
};
