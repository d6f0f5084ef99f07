/// \file SHA-256 through OpenSSL's digest interface.
#include "Core/Crypto/Sha256.h"

#include "Core/Logging/LogMacros.h"

#include <openssl/evp.h>

#include <cstring>

namespace
{
// Fetched once: the implicit fetch behind EVP_sha256() would otherwise run on every Init.
const EVP_MD* Sha256Digest()
{
    // The fetch runs once, on the first call, and its result is kept for the life of the process.
    // A failed fetch is kept too: each later Init that gets this far then returns false.
    static EVP_MD* const Digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return Digest;
}

} // namespace

FSHA256Hasher::~FSHA256Hasher()
{
    EVP_MD_CTX_free(Context);
}

bool FSHA256Hasher::Init()
{
    // State 0 means Init is needed, 1 that it has run, 2 that Update has followed; a digest in
    // progress must be finalized before Init starts another.
    if (State == 2)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FSHA256Hasher::Init was called while there was still a digest being computed.");
        return false;
    }
    if (State == 1)
        return true;
    // The context outlives Finalize and is reused for the next digest; the destructor frees it.
    if (Context == nullptr)
        Context = EVP_MD_CTX_new();
    if (Context == nullptr || Sha256Digest() == nullptr || EVP_DigestInit_ex(Context, Sha256Digest(), nullptr) != 1)
        return false;
    State = 1;
    return true;
}

bool FSHA256Hasher::Update(const uint8* Bytes, int64 Count)
{
    if (State == 0)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FSHA256Hasher::Update was called after the hasher was finalized without first calling Init");
        return false;
    }
    // A zero count skips OpenSSL but still moves to state 2, after which Init is refused.
    if (Count > 0 && EVP_DigestUpdate(Context, Bytes, static_cast<size_t>(Count)) != 1)
        return false;
    State = 2;
    return true;
}

bool FSHA256Hasher::Finalize(uint8* Out, int64 OutSize)
{
    if (State == 0)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FSHA256Hasher::Finalize was called after the hasher was finalized without first calling Init");
        return false;
    }
    // This check comes before State changes, so the caller can try again with a larger buffer and
    // lose no data.
    if (Out == nullptr || OutSize < DigestSize)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning, u"FSHA256Hasher::Finalize called with a buffer that is too small");
        return false;
    }
    const bool bDone = EVP_DigestFinal_ex(Context, Out, nullptr) == 1;
    State = 0;
    return bDone;
}

bool HashSHA256(const uint8* Bytes, int64 Count, TArray<uint8>& Out)
{
    FSHA256Hasher Hasher;
    if (!Hasher.Init())
    {
        TAV_LOG(LogTAV, Warning, u"HashSHA256: Failed to create hasher");
        return false;
    }
    Hasher.Update(Bytes, Count);
    // Finalize writes through a raw pointer, so the elements must exist first; earlier contents of
    // Out are dropped.
    Out.Empty(FSHA256Hasher::DigestSize);
    Out.AddZeroed(FSHA256Hasher::DigestSize);
    if (!Hasher.Finalize(Out.GetData(), Out.Num()))
    {
        TAV_LOG(LogTAV, Warning, u"HashSHA256: Failed to finalize hasher");
        return false;
    }
    return true;
}
