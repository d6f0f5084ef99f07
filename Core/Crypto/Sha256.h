/// \file FSHA256Hasher and the one-shot HashSHA256.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"

struct evp_md_ctx_st;

// SHA-256 through OpenSSL's digest interface. States: 0 idle (new or finalized), 1 initialised, 2 data added.
// Calls out of order fail with a warning in LogPlatformCryptoOpenSSL and change nothing. Owns its OpenSSL
// context; neither copied nor shared between threads.
class FSHA256Hasher
{
public:
    static constexpr int32 DigestSize = 32;

    FSHA256Hasher() = default;
    FSHA256Hasher(const FSHA256Hasher&) = delete;
    FSHA256Hasher& operator=(const FSHA256Hasher&) = delete;
    ~FSHA256Hasher();

    // Starts a digest (state 0), or keeps the one just started (state 1); fails while data is in (state 2).
    bool Init();
    bool Update(const uint8* Bytes, int64 Count);
    // Writes the 32-byte digest and returns to state 0; fails when idle or when OutSize is below 32.
    bool Finalize(uint8* Out, int64 OutSize);
    int32 GetState() const { return State; }

private:
    evp_md_ctx_st* Context = nullptr;
    int32 State = 0;
};

// Out becomes the 32-byte digest of the bytes. False, with warnings in LogTAV, when the digest cannot be made
// (Out may already hold 32 bytes then).
bool HashSHA256(const uint8* Bytes, int64 Count, TArray<uint8>& Out);
