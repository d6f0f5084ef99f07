/// \file SHA-256 through OpenSSL's digest interface, and the PKCE pair built on it.
#include "Core/Crypto/Sha256.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Text/Base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace
{
// Fetched once: the implicit fetch behind EVP_sha256() would otherwise run on every Init.
const EVP_MD* Sha256Digest()
{
    static EVP_MD* const Digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return Digest;
}

// Unpadded URL-safe Base64, as PKCE wants it.
FWideString EncodeUnpadded(const uint8* Bytes, int32 Count)
{
    FWideString Text = FBase64Codec::EncodeToWideString(Bytes, Count, true);
    int32 Length = Text.Len();
    while (Length > 0 && Text[Length - 1] == u'=')
        --Length;
    if (Length != Text.Len())
        Text = FWideString(Length, *Text);
    return Text;
}
} // namespace

FSHA256Hasher::~FSHA256Hasher()
{
    EVP_MD_CTX_free(Context);
}

bool FSHA256Hasher::Init()
{
    if (State == 2)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FSHA256Hasher::Init was called while there was still a digest being computed.");
        return false;
    }
    if (State == 1)
        return true;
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
    Out.Empty(FSHA256Hasher::DigestSize);
    Out.AddZeroed(FSHA256Hasher::DigestSize);
    if (!Hasher.Finalize(Out.GetData(), Out.Num()))
    {
        TAV_LOG(LogTAV, Warning, u"HashSHA256: Failed to finalize hasher");
        return false;
    }
    return true;
}

FPkcePair GeneratePkceVerifierAndChallenge(const uint8* Seed, int32 SeedCount)
{
    FPkcePair Pair;
    uint8 RandomSeed[32] = {};
    if (Seed == nullptr || SeedCount <= 0)
    {
        if (RAND_bytes(RandomSeed, sizeof(RandomSeed)) != 1)
        {
            TAV_LOG(LogTAV, Error, u"GeneratePkceVerifierAndChallenge: Failed to generate a random code verifier");
            return Pair;
        }
        Seed = RandomSeed;
        SeedCount = sizeof(RandomSeed);
    }
    Pair.CodeVerifier = EncodeUnpadded(Seed, SeedCount);
    OPENSSL_cleanse(RandomSeed, sizeof(RandomSeed));

    // The verifier is ASCII by construction; the narrowing only mirrors how any text would be hashed.
    TArray<uint8> Narrow;
    Narrow.Reserve(Pair.CodeVerifier.Len());
    for (int32 Index = 0; Index < Pair.CodeVerifier.Len(); ++Index)
    {
        const char16_t Unit = Pair.CodeVerifier[Index];
        Narrow.Add(Unit > 0x7F ? uint8('?') : static_cast<uint8>(Unit));
    }
    uint8 Digest[FSHA256Hasher::DigestSize] = {};
    FSHA256Hasher Hasher;
    Hasher.Init();
    Hasher.Update(Narrow.GetData(), Narrow.Num());
    Hasher.Finalize(Digest, sizeof(Digest));
    Pair.CodeChallenge = EncodeUnpadded(Digest, sizeof(Digest));
    return Pair;
}
