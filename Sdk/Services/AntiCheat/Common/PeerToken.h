/// \file Peer tokens of peer-to-peer anti-cheat: VerifyPeerToken and the claims it reads.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
// The six claims every peer token carries, as the JSON gives them.
struct FPeerTokenClaims
{
    int64 IssuedAt = 0;            // "iat"
    int64 ExpiresAt = 0;           // "exp"
    FWideString ProductId;         // "pid"
    FWideString DeploymentId;      // "did"
    FWideString ProductUserIdHash; // "puidh"
    uint32 MatchNumber = 0;        // "mn"
};

// Checks a token's form (header "." payload "." signature, each unpadded Base64url, only the 65 characters of that
// alphabet and "."), its RS256 signature (PKCS#1 v1.5 over SHA-256, only a positive verification passes) against
// the RSA key of the "AntiCheat" settings, and reads the claims. False, without a log line, for any fault; the
// claims are then zeroed or partly filled and must not be used. Any thread.
bool VerifyPeerToken(const uint8* Token, int32 Length, FPeerTokenClaims& OutClaims);
// The same with the key given as big-endian modulus and exponent.
bool VerifyPeerToken(const uint8* Token, int32 Length, const TArray<uint8>& Modulus, const TArray<uint8>& Exponent,
                     FPeerTokenClaims& OutClaims);
} // namespace Vell::Tarnwick
