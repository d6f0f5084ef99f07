/// \file CRC-32 against its check value and against zlib.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Containers/ContainerHashes.h"
#include "Core/Hash/Crc.h"

TEST(MemCrc32, CheckValueAtEveryAlignment)
{
    alignas(16) char Buffer[32];
    for (int Offset = 0; Offset < 8; ++Offset)
    {
        std::memcpy(Buffer + Offset, "123456789", 9);
        EXPECT_EQ(MemCrc32(Buffer + Offset, 9), 0xCBF43926u) << Offset;
    }
}

TEST(MemCrc32, EmptyAndInvalidBlocksGiveZero)
{
    const char Byte = 'x';
    EXPECT_EQ(MemCrc32(&Byte, 0), 0u);
    EXPECT_EQ(MemCrc32(&Byte, -5), 0u);
    EXPECT_EQ(MemCrc32(nullptr, 10), 0u);
}

TEST(MemCrc32, MatchesZlibForEveryAlignmentAndLength)
{
    std::mt19937 Random(1234);
    std::vector<unsigned char> Data(4096 + 16);
    for (unsigned char& Byte : Data)
        Byte = static_cast<unsigned char>(Random());
    // Lengths cover the byte-wise head, every tail of the 8-byte loop, and long blocks with every remainder
    // of the 16-byte folding.
    for (size_t Offset = 0; Offset < 16; ++Offset)
    {
        for (size_t Length = 0; Length <= 300; ++Length)
            ASSERT_EQ(MemCrc32(Data.data() + Offset, int32_t(Length)), crc32(0, Data.data() + Offset, unsigned(Length)))
                << "offset " << Offset << " length " << Length;
    }
    for (size_t Offset = 0; Offset < 16; ++Offset)
        ASSERT_EQ(MemCrc32(Data.data() + Offset, 4096), crc32(0, Data.data() + Offset, 4096)) << Offset;
}

TEST(CaselessWideCStrCrc32, FoldsOnlyAsciiLowerCase)
{
    EXPECT_EQ(CaselessWideCStrCrc32(u""), 0u);
    EXPECT_EQ(CaselessWideCStrCrc32(nullptr), 0u);
    EXPECT_EQ(CaselessWideCStrCrc32(u"abc"), 0xC05C9C7Bu);
    EXPECT_EQ(CaselessWideCStrCrc32(u"ABC"), 0xC05C9C7Bu);
    // Units above 127 hash as they stand: a lower-case e-acute is not its capital.
    EXPECT_NE(CaselessWideCStrCrc32(u"\u00E9"), CaselessWideCStrCrc32(u"\u00C9"));
}

TEST(CaselessWideCStrCrc32, EqualsTheCountedFormForMixedText)
{
    // Lengths past the counted form's eight-unit blocks, with letters, digits, punctuation and wide units.
    const std::u16string Text = u"127.0.0.1:7777/Lobby-\u00C9t\u00E9-\u4E2D\u6587-aZ09_{}[]~";
    for (size_t Length = 0; Length <= Text.size(); ++Length)
    {
        const std::u16string Part = Text.substr(0, Length);
        EXPECT_EQ(CaselessWideCStrCrc32(Part.c_str()), CaselessWideCrc32(int32_t(Length), Part.data())) << Length;
    }
}
