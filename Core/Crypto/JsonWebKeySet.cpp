/// \file The key-id lookup of the JSON web key cache.
#include "Core/Crypto/JsonWebKeySet.h"

const FJsonWebKey* FJsonWebKeySet::FindByKeyId(const FWideString& KeyId) const
{
    for (const FJsonWebKey& Key : Keys)
    {
        if (FWideString::EqualsIgnoreCase(*Key.Kid, Key.Kid.Len(), *KeyId, KeyId.Len()))
            return &Key;
    }
    return nullptr;
}
