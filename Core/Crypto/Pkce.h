/// \file The PKCE code verifier and challenge (method S256).
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"

struct FPkcePair
{
    FWideString CodeVerifier;
    FWideString CodeChallenge;
};

// The verifier is the seed in unpadded URL-safe Base64; the challenge is the same encoding of the SHA-256 of the
// verifier's characters. An empty seed (the usual call) takes 32 bytes from OpenSSL's random generator, giving
// 43 characters each; when the generator fails, so does the call: both strings come back empty, with an error in
// LogTAV, rather than a pair made from predictable bytes. The caller's seed is not changed.
FPkcePair GeneratePkceVerifierAndChallenge(const uint8* Seed, int32 SeedCount);
