/// \file SHA-1 and MD5 against published vectors and OpenSSL.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Hash/Md5.h"
#include "Core/Hash/Sha1.h"
#include "Support/HexText.h"

namespace
{
using TavTest::Hex;

std::string Sha1Hex(const std::string& Text)
{
    uint8_t Out[20];
    FSha1Digest::HashBuffer(Text.data(), Text.size(), Out);
    return Hex(Out, 20);
}

// Feeds the data in two updates to exercise the buffering between calls. Split must not exceed
// Size, or the unsigned subtraction would wrap to a huge length.
std::string Md5Hex(const void* Data, size_t Size, size_t Split)
{
    FMd5Digest Md5;
    Md5.Update(Data, Split);
    Md5.Update(static_cast<const uint8_t*>(Data) + Split, Size - Split);
    uint8_t Out[16];
    Md5.Final(Out);
    return Hex(Out, 16);
}

// Gives the reference value. The buffer has room for OpenSSL's largest digest, and Length receives
// the size actually written.
std::string OpenSslHex(const EVP_MD* Type, const void* Data, size_t Size)
{
    uint8_t Out[EVP_MAX_MD_SIZE];
    unsigned Length = 0;
    EVP_Digest(Data, Size, Out, &Length, Type, nullptr);
    return Hex(Out, Length);
}
} // namespace

TEST(Sha1Digest, PublishedVectors)
{
    // RFC 3174 section 7.3 and FIPS 180-4 examples.
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // Ten copies of 64 characters make 640 bytes, exactly ten blocks, so the padding falls in a
    // block of its own.
    std::string Repeated;
    for (int Index = 0; Index < 10; ++Index)
        Repeated += "0123456701234567012345670123456701234567012345670123456701234567";
    EXPECT_EQ(Sha1Hex(Repeated), "dea356a2cddd90c7a7ecedc5ebb563934f460452");

    // One million 'a', fed in uneven pieces.
    FSha1Digest Context;
    // 997 is not a multiple of 64, so the pieces keep crossing block borders at changing
    // positions.
    const std::string Piece(997, 'a');
    size_t Fed = 0;
    while (Fed < 1000000)
    {
        // After 1003 full pieces 999991 bytes have been fed, so the last piece is cut to 9.
        const size_t Count = std::min(Piece.size(), 1000000 - Fed);
        Context.Update(Piece.data(), Count);
        Fed += Count;
    }
    // Final must come before GetHash, because it adds the padding and the length that complete the
    // digest.
    Context.Final();
    uint8_t Out[20];
    Context.GetHash(Out);
    EXPECT_EQ(Hex(Out, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1Digest, MatchesOpenSslAtBlockEdgesAndRandomSplits)
{
    std::mt19937 Random(11);
    std::vector<uint8_t> Data(300);
    for (uint8_t& Byte : Data)
        Byte = uint8_t(Random());
    // The sizes sit around the padding limits. With 55 bytes, the marker byte and the 8-byte
    // length just fill one block (55 + 1 + 8 = 64), while 56 needs a second. 119 and 120 are the
    // same pair one block later.
    for (size_t Size : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u})
    {
        uint8_t Out[20];
        FSha1Digest::HashBuffer(Data.data(), Size, Out);
        EXPECT_EQ(Hex(Out, 20), OpenSslHex(EVP_sha1(), Data.data(), Size)) << Size;

        // Size 0 is handled apart because a remainder by zero is undefined.
        const size_t Split = Size == 0 ? 0 : Random() % Size;
        FSha1Digest Context;
        Context.Update(Data.data(), Split);
        Context.Update(Data.data() + Split, Size - Split);
        Context.Final();
        Context.GetHash(Out);
        EXPECT_EQ(Hex(Out, 20), OpenSslHex(EVP_sha1(), Data.data(), Size)) << Size << "/" << Split;
    }
}

TEST(Md5Digest, Rfc1321SuiteAtEverySplit)
{
    // RFC 1321 appendix A.5.
    const std::pair<std::string, std::string> Suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [Text, Expected] : Suite)
    {
        // Includes both ends, so an empty update before or after the text must change nothing. The
        // 80-character row also moves the split across the 64-byte block border.
        for (size_t Split = 0; Split <= Text.size(); ++Split)
            EXPECT_EQ(Md5Hex(Text.data(), Text.size(), Split), Expected) << Text << " split " << Split;
    }
}

TEST(Md5Digest, MatchesOpenSslAtBlockEdgesAndClearsOnFinal)
{
    std::vector<uint8_t> Data(200);
    for (size_t Index = 0; Index < Data.size(); ++Index)
        Data[Index] = uint8_t(Index * 7 + 3);
    // Splitting at a third leaves a partly filled buffer for the second update. For 200 bytes the
    // split is at 66, two bytes past the first block.
    for (size_t Size : {55u, 56u, 63u, 64u, 65u, 128u, 200u})
        EXPECT_EQ(Md5Hex(Data.data(), Size, Size / 3), OpenSslHex(EVP_md5(), Data.data(), Size)) << Size;

    FMd5Digest Md5;
    Md5.Update("secret", 6);
    uint8_t Out[16];
    Md5.Final(Out);
    // An object with every byte set to zero, as the image to compare with. The cast to void* tells
    // the compiler that overwriting the object's raw bytes is intended.
    const FMd5Digest Zero = []
    {
        FMd5Digest Cleared;
        std::memset(static_cast<void*>(&Cleared), 0, sizeof(Cleared));
        return Cleared;
    }();
    // Compares the entire object, so both the chaining state and the buffered message bytes must
    // be zero after Final. A new field that Final does not clear would fail here.
    EXPECT_EQ(std::memcmp(&Md5, &Zero, sizeof(Md5)), 0);
}

TEST(Sha1Digest, AcceleratedAndPortableTransformsAgree)
{
    // The accelerated transform uses processor instructions that would fault where they are not
    // supported, so the test is skipped there.
    if (!SecureHashPrivate::HasSha1Acceleration())
        GTEST_SKIP() << "no SHA extensions on this processor";
    std::mt19937 Random(3);
    std::vector<uint8_t> Data(64 * 9);
    for (int Round = 0; Round < 50; ++Round)
    {
        for (uint8_t& Byte : Data)
            Byte = uint8_t(Random());
        // Starts from random chaining values instead of SHA-1's fixed ones, so the transforms are
        // compared on arbitrary states.
        uint32_t Portable[5] = {uint32_t(Random()), uint32_t(Random()), uint32_t(Random()), uint32_t(Random()),
                                uint32_t(Random())};
        uint32_t Accelerated[5];
        // Both transforms update their state in place, so each needs its own copy of the same
        // starting values.
        std::memcpy(Accelerated, Portable, sizeof(Portable));
        // Runs through 1 to 9 blocks and starts over: round 8 uses nine and round 9 uses one. Data
        // holds exactly nine blocks, so the two limits must change together.
        const uint64_t Blocks = 1 + Round % 9;
        SecureHashPrivate::Sha1BlocksPortable(Portable, Data.data(), Blocks);
        SecureHashPrivate::Sha1BlocksAccelerated(Accelerated, Data.data(), Blocks);
        ASSERT_EQ(std::memcmp(Portable, Accelerated, sizeof(Portable)), 0) << Round;
    }
}
