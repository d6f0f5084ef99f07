/// \file RSA keys from their components, for signature checks through OpenSSL's key interface.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"

struct evp_pkey_st;

// An RSA key from little-endian component bytes (JSON web keys hold big-endian numbers: reverse them first). An
// empty exponent is left unset; the modulus is always set. A private exponent makes a key pair, else a public key.
// Returns null when OpenSSL refuses the components; the caller frees the key with EVP_PKEY_free.
evp_pkey_st* CreateRsaKeyFromComponents(const TArray<uint8>& PublicExponent, const TArray<uint8>& PrivateExponent,
                                        const TArray<uint8>& Modulus);
