/// \file FJsonWebKey and FJsonWebKeySet: the cached public keys of the id-token checks, and the key-id lookup.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"

// One public key as the key-set endpoint sent it.
struct FJsonWebKey
{
    TAV_BITWISE_RELOCATABLE;

    FWideString E;
    FWideString Kid;
    FWideString Kty;
    FWideString N;
    TOptionalValue<FWideString> Use;
};

// The key cache of one component, in the order the endpoint listed the keys. Game thread only.
// Finding a key by id says nothing about how to verify with it: the token check fixes the signing algorithm
// itself rather than taking it from the token's header.
struct FJsonWebKeySet
{
    TAV_BITWISE_RELOCATABLE;

    TArray<FJsonWebKey> Keys;
    FCalendarTime FetchTime;

    // The first key whose id equals KeyId ignoring ASCII case (other units compare exactly; two empty ids are
    // equal), or null.
    const FJsonWebKey* FindByKeyId(const FWideString& KeyId) const;
};
