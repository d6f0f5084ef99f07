/// \file The PKCE pair, built on SHA-256.
#include "Core/Crypto/Pkce.h"

#include "Core/Crypto/Sha256.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/Base64.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace
{
// Unpadded URL-safe Base64, as PKCE wants it.
FWideString EncodeUnpadded(const uint8* Bytes, int32 Count)
{
    FWideString Text = FBase64Codec::EncodeToWideString(Bytes, Count, true);
    int32 Length = Text.Len();
    // A seed of 32 bytes encodes to 44 characters ending in one "="; cutting it leaves 43. A seed
    // of 33 bytes fills 44 exactly, so the text is kept as it is.
    while (Length > 0 && Text[Length - 1] == u'=')
        --Length;
    if (Length != Text.Len())
        Text = FWideString(Length, *Text);
    return Text;
}
} // namespace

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
        // Pointing Seed at the local buffer lets both cases share the code below, so the buffer
        // may be wiped only after the encoding.
        Seed = RandomSeed;
        SeedCount = sizeof(RandomSeed);
    }
    Pair.CodeVerifier = EncodeUnpadded(Seed, SeedCount);
    // OPENSSL_cleanse is used because a plain memset of a buffer that is not read again may be
    // optimised away.
    OPENSSL_cleanse(RandomSeed, sizeof(RandomSeed));

    // The verifier is ASCII by construction; the narrowing only mirrors how any text would be hashed.
    TArray<uint8> Narrow;
    // The hash covers the verifier's characters, not the seed bytes, since the server gets only
    // the verifier text to recompute the challenge from.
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
