/// \file Memory reader limits and failure, memory writer growth and overwrite, names as text.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Serialization/MemoryArchive.h"

// Exercises the memory archives at their edges: a reader that copies bytes out of an array up to a
// limit, and a writer that grows its array as needed. Both keep a position and an error flag, and
// a failed call leaves the bytes and the array as they were. The name tests send names through a
// writer into a reader over the same array.
TEST(MemoryReader, ReadPastTheLimitFailsAndCopiesNothing)
{
    TArray<uint8_t> Data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    FMemoryReader Reader(Data);
    Reader.SetReadLimit(6);
    EXPECT_EQ(Reader.GetTotalSize(), 6);
    uint8_t Out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    Reader.SerializeBytes(Out, 4);
    EXPECT_TRUE(Reader.IsErrorFree());
    EXPECT_EQ(Out[3], 3);

    // Position 4 plus 4 bytes is 8, past the limit of 6. Nothing is copied, not even the two bytes
    // that would fit.
    uint8_t Second[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    Reader.SerializeBytes(Second, 4);
    EXPECT_TRUE(Reader.IsError());
    EXPECT_EQ(Second[0], 0xAA);
    // One byte at position 4 lies within the limit, yet it is refused because the earlier error
    // persists.
    uint8_t One = 0xAA;
    Reader.SerializeBytes(&One, 1);
    EXPECT_EQ(One, 0xAA);
    EXPECT_EQ(Reader.GetPosition(), 4);
    EXPECT_FALSE(Reader.Close());
}

TEST(MemoryReader, ZeroBytesAtTheEndAndBadPositions)
{
    TArray<uint8_t> Data = {1, 2};
    FMemoryReader Reader(Data);
    Reader.SetPosition(2);
    Reader.SerializeBytes(nullptr, 0);
    EXPECT_TRUE(Reader.IsErrorFree());
    EXPECT_TRUE(Reader.IsAtEnd());
    EXPECT_EQ(Reader.RemainingBytes(), 0);

    uint8_t Byte = 0xAA;
    FMemoryReader Negative(Data);
    Negative.SetPosition(-1);
    Negative.SerializeBytes(&Byte, 1);
    EXPECT_TRUE(Negative.IsError());
    FMemoryReader Huge(Data);
    Huge.SerializeBytes(&Byte, INT64_MAX);
    EXPECT_TRUE(Huge.IsError());
    EXPECT_EQ(Byte, 0xAA);
    EXPECT_EQ(std::u16string(*Huge.ArchiveDisplayName()), u"FMemoryReader");
}

TEST(MemoryWriter, GrowsPastGapsAndOverwritesWithoutShrinking)
{
    TArray<uint8_t> Data;
    FMemoryWriter Writer(Data);
    EXPECT_TRUE(Writer.IsSaving());
    // Moving the position alone adds nothing; the two bytes written at 4 and 5 bring the array to
    // 6.
    Writer.SetPosition(4);
    uint8_t Pair[2] = {7, 8};
    Writer.SerializeBytes(Pair, 2);
    ASSERT_EQ(Data.Num(), 6);
    EXPECT_EQ(Data[4], 7);
    EXPECT_EQ(Data[5], 8);

    Writer.SetPosition(0);
    Writer.SerializeBytes(Pair, 2);
    EXPECT_EQ(Data.Num(), 6);
    EXPECT_EQ(Data[0], 7);
    EXPECT_EQ(Writer.GetPosition(), 2);
    EXPECT_EQ(Writer.GetTotalSize(), 6);

    Writer.SetPosition(-3);
    Writer.SerializeBytes(Pair, 2);
    EXPECT_TRUE(Writer.IsError());
    EXPECT_EQ(Data.Num(), 6);
}

TEST(MemoryArchiveNames, TextWithNumberSuffixRoundTrips)
{
    const FInternedName Names[] = {
        FInternedName::FromWideCString(u"Item_2"),
        FInternedName::FromWideCString(u"Plain"),
        FInternedName::FromWideCString(u"caf\u00E9_0"),
        FInternedName(),
    };
    // The stored number is the text suffix plus one, so "_2" gives 3.
    EXPECT_EQ(Names[0].Number, 3);
    for (FInternedName Name : Names)
    {
        TArray<uint8_t> Data;
        FMemoryWriter Writer(Data);
        Writer.SerializeName(Name);
        FMemoryReader Reader(Data);
        // Starting from another name shows that reading the empty name really overwrites the
        // target.
        FInternedName Read = FInternedName::FromWideCString(u"Other");
        Reader.SerializeName(Read);
        EXPECT_TRUE(Reader.IsErrorFree());
        EXPECT_EQ(Read, Name);
    }
    TArray<uint8_t> Data;
    FMemoryWriter Writer(Data);
    FInternedName Item = Names[0];
    Writer.SerializeName(Item);
    // A little-endian length of 7 counts the six characters of "Item_2" and the closing zero,
    // making 11 bytes in all.
    const uint8_t Expected[] = {7, 0, 0, 0, 'I', 't', 'e', 'm', '_', '2', 0};
    ASSERT_EQ(Data.Num(), int32_t(sizeof(Expected)));
    EXPECT_EQ(std::memcmp(Data.GetData(), Expected, sizeof(Expected)), 0);
}
