/// \file CityHash against the published implementation as Abseil ships it.
#include <gtest/gtest.h>

#include <absl/hash/internal/city.h>

#include <random>
#include <vector>

#include "Core/Hash/CityHash.h"

namespace
{
// The fixed seed makes the standard generator repeat the same bytes in every run, so a failing
// length can be reproduced.
std::vector<char> RandomBytes(size_t Count, unsigned Seed)
{
    std::mt19937 Random(Seed);
    std::vector<char> Bytes(Count);
    for (char& Byte : Bytes)
        Byte = static_cast<char>(Random());
    return Bytes;
}
} // namespace

TEST(CityHash, EmptyInputGivesK2)
{
    EXPECT_EQ(CityHash64("", 0), 0x9AE16A3B2F90404Full);
    EXPECT_EQ(CityHash32("", 0), absl::hash_internal::CityHash32("", 0));
}

TEST(CityHash, MatchesPublishedFunctionsOnEveryBranch)
{
    // Bytes 0x80 and above matter: the short 32-bit branch adds bytes sign-extended.
    const std::vector<char> Data = RandomBytes(1100, 77);
    // Shifts the start through all eight byte alignments, since the hash reads multi-byte words
    // from unaligned addresses.
    for (size_t Offset = 0; Offset < 8; ++Offset)
    {
        for (size_t Length = 0; Length <= 300; ++Length)
        {
            const char* Start = Data.data() + Offset;
            ASSERT_EQ(CityHash32(Start, Length), absl::hash_internal::CityHash32(Start, Length)) << Length;
            ASSERT_EQ(CityHash64(Start, Length), absl::hash_internal::CityHash64(Start, Length)) << Length;
            // Gives each length its own seed. The product wraps modulo 2^64, which is well defined
            // for unsigned values.
            const uint64_t Seed = 0x0123456789ABCDEFull * (Length + 1);
            ASSERT_EQ(CityHash64WithSeed(Start, Length, Seed),
                      absl::hash_internal::CityHash64WithSeed(Start, Length, Seed))
                << Length;
        }
    }
    // Sizes around the 64-byte block: 1024 is exactly 16 blocks, 1025 is one byte more, and 1089
    // is 17 blocks and one byte.
    for (size_t Length : {1000, 1024, 1025, 1089})
    {
        EXPECT_EQ(CityHash32(Data.data(), Length), absl::hash_internal::CityHash32(Data.data(), Length));
        EXPECT_EQ(CityHash64(Data.data(), Length), absl::hash_internal::CityHash64(Data.data(), Length));
    }
}

TEST(CityHash, WideTextHashesAsItsLittleEndianBytes)
{
    const char16_t Text[] = u"Name_42";
    const unsigned char Bytes[] = {'N', 0, 'a', 0, 'm', 0, 'e', 0, '_', 0, '4', 0, '2', 0};
    // Seven units make 14 bytes, leaving out the terminator that Text also holds. The equality
    // depends on a little-endian processor.
    EXPECT_EQ(CityHash64(Text, 14), CityHash64(Bytes, sizeof Bytes));
}
