/// \file SHA-256 against the FIPS 180-4 examples, the hasher's state rules, and PKCE against RFC 7636 Appendix B.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Core/Crypto/Sha256.h"
#include "Support/HexText.h"
#include "Support/LogCapture.h"

namespace
{
std::string Hex(const TArray<uint8>& Bytes)
{
    return TavTest::Hex(Bytes.GetData(), size_t(Bytes.Num()));
}

std::string Digest(const std::string& Bytes)
{
    TArray<uint8> Out;
    EXPECT_TRUE(HashSHA256(reinterpret_cast<const uint8*>(Bytes.data()), int64(Bytes.size()), Out));
    EXPECT_EQ(Out.Num(), 32);
    return Hex(Out);
}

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

TEST(Sha256, Fips180Examples)
{
    EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Digest(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

using Sha256Hasher = TavTest::FProcessLogTest;

TEST_F(Sha256Hasher, RefusesCallsOutOfOrder)
{
    FSHA256Hasher Hasher;
    uint8 Out[32];
    EXPECT_FALSE(Hasher.Update(reinterpret_cast<const uint8*>("a"), 1));
    EXPECT_FALSE(Hasher.Finalize(Out, 32));
    EXPECT_TRUE(Hasher.Init());
    EXPECT_TRUE(Hasher.Init());
    EXPECT_TRUE(Hasher.Update(reinterpret_cast<const uint8*>("ab"), 2));
    EXPECT_FALSE(Hasher.Init());
    EXPECT_TRUE(Hasher.Update(reinterpret_cast<const uint8*>("c"), 1));
    EXPECT_FALSE(Hasher.Finalize(Out, 31));
    EXPECT_EQ(Hasher.GetState(), 2);
    EXPECT_TRUE(Hasher.Finalize(Out, 32));
    EXPECT_EQ(Hasher.GetState(), 0);
    EXPECT_EQ(Out[0], 0xba);
    EXPECT_EQ(Out[31], 0xad);
    // A fresh digest after finalizing.
    EXPECT_TRUE(Hasher.Init());
    EXPECT_TRUE(Hasher.Finalize(Out, 32));
    EXPECT_EQ(Out[0], 0xe3);

    const std::vector<std::u16string> Expected = {
        u"FSHA256Hasher::Update was called after the hasher was finalized without first calling Init",
        u"FSHA256Hasher::Finalize was called after the hasher was finalized without first calling Init",
        u"FSHA256Hasher::Init was called while there was still a digest being computed.",
        u"FSHA256Hasher::Finalize called with a buffer that is too small"};
    std::vector<std::u16string> Texts;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        EXPECT_EQ(Line.Category, "LogPlatformCryptoOpenSSL");
        EXPECT_EQ(Line.Verbosity, uint8(EVerbosity::Warning));
        Texts.push_back(Line.Text);
    }
    EXPECT_EQ(Texts, Expected);
}

TEST(Pkce, Rfc7636AppendixB)
{
    const uint8 Seed[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                            22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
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
        const FPkcePair Pair = GeneratePkceVerifierAndChallenge(nullptr, 0);
        EXPECT_EQ(Pair.CodeVerifier.Len(), 43);
        EXPECT_EQ(Pair.CodeChallenge.Len(), 43);
        EXPECT_TRUE(IsUrlSafeUnpadded(Pair.CodeVerifier));
        EXPECT_TRUE(IsUrlSafeUnpadded(Pair.CodeChallenge));
        Verifiers.insert(std::u16string(*Pair.CodeVerifier));
    }
    EXPECT_EQ(Verifiers.size(), 8u);
    // Any seed length gives a 43-character challenge.
    const uint8 Short[5] = {1, 2, 3, 4, 5};
    const FPkcePair Pair = GeneratePkceVerifierAndChallenge(Short, 5);
    EXPECT_EQ(Pair.CodeVerifier, u"AQIDBAU");
    EXPECT_EQ(Pair.CodeChallenge.Len(), 43);
}
