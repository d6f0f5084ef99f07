/// \file The key-set reader both key-set operations share ("TAVAuth" FetchPublicKeys, "OAuth" FetchPublicKeysv2).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Crypto/JsonWebKeySet.h"
#include "Core/Json/JsonVariant.h"

// A key without "kty", "e", "kid" or "n", or with a member that is not a string, fails; "use" is optional.
// Choosing a key, and refusing unsuitable ones, is the verifier's business.
bool ReadJsonWebKey(const FJsonVariant& Value, FJsonWebKey& Out);
// An array of keys; a failing key empties Out, so the whole set fails.
bool ReadJsonWebKeyArray(const FJsonVariant& Value, TArray<FJsonWebKey>& Out);
// A body holding an object whose "keys" is such an array; the fetch time is left as it was.
bool ParseJsonWebKeySet(const TArray<uint8>& Body, FJsonWebKeySet& Out);
