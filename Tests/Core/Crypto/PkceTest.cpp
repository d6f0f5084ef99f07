/// \file PKCE against RFC 7636 Appendix B and with random seeds.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Core/Crypto/Pkce.h"

namespace
{
// Accepts only the Base64 URL alphabet, so "+", "/" and the padding "=" all fail. Empty text
// passes, which is why callers check the length as well.
bool IsUrlSafeUnpadded(const FWideString& Text)
{
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Text[Index];
        if (!((Unit >= u'A' && Unit <= u'Z') || (Unit >= u'a' && Unit <= u'z') || (Unit >= u'0' && Unit <= u'9') ||
              Unit == u'-' || Unit == u'_'))
            return false;
    }
    return true;
}
} // namespace

TEST(Pkce, Rfc7636AppendixB)
{
    const uint8 Seed[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                            22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
    // The generator gets a copy, so that comparing it with Seed afterwards shows the caller's
    // bytes were left unchanged.
    uint8 Copy[32];
    std::memcpy(Copy, Seed, 32);
    const FPkcePair Pair = GeneratePkceVerifierAndChallenge(Copy, 32);
    EXPECT_EQ(Pair.CodeVerifier, u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(Pair.CodeChallenge, u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(std::memcmp(Copy, Seed, 32), 0);
    const FPkcePair Again = GeneratePkceVerifierAndChallenge(Copy, 32);
    EXPECT_EQ(Again.CodeVerifier, Pair.CodeVerifier);
    EXPECT_EQ(Again.CodeChallenge, Pair.CodeChallenge);
}

TEST(Pkce, RandomSeedsGiveFreshPairsOfFortyThreeCharacters)
{
    std::set<std::u16string> Verifiers;
    for (int32 Round = 0; Round < 8; ++Round)
    {
        // A null seed of length 0 makes the generator draw its own random bytes.
        const FPkcePair Pair = GeneratePkceVerifierAndChallenge(nullptr, 0);
        EXPECT_EQ(Pair.CodeVerifier.Len(), 43);
        EXPECT_EQ(Pair.CodeChallenge.Len(), 43);
        EXPECT_TRUE(IsUrlSafeUnpadded(Pair.CodeVerifier));
        EXPECT_TRUE(IsUrlSafeUnpadded(Pair.CodeChallenge));
        Verifiers.insert(std::u16string(*Pair.CodeVerifier));
    }
    // The set drops duplicates, so a size of 8 means that no verifier was repeated.
    EXPECT_EQ(Verifiers.size(), 8u);
    // Any seed length gives a 43-character challenge.
    const uint8 Short[5] = {1, 2, 3, 4, 5};
    const FPkcePair Pair = GeneratePkceVerifierAndChallenge(Short, 5);
    // The verifier grows with the seed: 5 bytes are 40 bits, which take 7 characters. The
    // challenge encodes a 32-byte SHA-256 digest, so it stays at 43.
    EXPECT_EQ(Pair.CodeVerifier, u"AQIDBAU");
    EXPECT_EQ(Pair.CodeChallenge.Len(), 43);
}
