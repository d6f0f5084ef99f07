/// \file CRC-32C against the anti-cheat form's check value, the published iSCSI vectors, and table against hardware.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Core/Hash/Crc32c.h"

TEST(MemCrc32C, FromZeroWithoutFinalInversion)
{
    EXPECT_EQ(MemCrc32C("123456789", 9), 0x58E3FA20u);
    EXPECT_EQ(MemCrc32CTable("123456789", 9), 0x58E3FA20u);
    EXPECT_EQ(MemCrc32C("x", 0), 0u);
    EXPECT_EQ(MemCrc32C(nullptr, 10, 7u), 7u);
}

TEST(MemCrc32C, PublishedVectorsWithTheStandardInversions)
{
    // RFC 3720 B.4: the common form starts from all ones and inverts at the end.
    std::vector<uint8_t> Zeros(32, 0), Ones(32, 0xFF), Rising(32);
    for (int Index = 0; Index < 32; ++Index)
        Rising[Index] = uint8_t(Index);
    EXPECT_EQ(~MemCrc32C(Zeros.data(), 32, ~0u), 0x8A9136AAu);
    EXPECT_EQ(~MemCrc32C(Ones.data(), 32, ~0u), 0x62A8AB43u);
    EXPECT_EQ(~MemCrc32C(Rising.data(), 32, ~0u), 0x46DD794Eu);
    EXPECT_EQ(~MemCrc32C("123456789", 9, ~0u), 0xE3069283u);
}

TEST(MemCrc32C, TableAndHardwareAgreeAtEveryLengthAndAlignment)
{
    if (!HasHardwareCrc32C())
        GTEST_SKIP() << "no SSE4.2 on this processor";
    std::mt19937 Random(11);
    std::vector<uint8_t> Bytes(600);
    for (uint8_t& Byte : Bytes)
        Byte = uint8_t(Random());
    for (size_t Offset = 0; Offset < 8; ++Offset)
    {
        for (size_t Length = 0; Length + Offset <= Bytes.size(); Length += 1 + Length / 7)
            ASSERT_EQ(MemCrc32CTable(Bytes.data() + Offset, Length), MemCrc32CHardware(Bytes.data() + Offset, Length))
                << Offset << " " << Length;
    }
    // Chaining: a block in two parts gives the whole block's value.
    EXPECT_EQ(MemCrc32C(Bytes.data() + 100, 412, MemCrc32C(Bytes.data(), 100)), MemCrc32C(Bytes.data(), 512));
}
