/// \file Bit-run copies between word arrays against a bit-by-bit model through a temporary.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Core/Containers/BitRangeCopy.h"

namespace
{
bool GetBit(const uint32_t* Words, int64_t Bit)
{
    return (Words[Bit >> 5] >> (Bit & 31)) & 1;
}

void SetBit(uint32_t* Words, int64_t Bit, bool bValue)
{
    if (bValue)
        Words[Bit >> 5] |= 1u << (Bit & 31);
    else
        Words[Bit >> 5] &= ~(1u << (Bit & 31));
}

// The model: read the run into a temporary, then write it, so overlap cannot matter.
void ModelCopy(uint32_t* Base, int64_t DestBit, int64_t SourceBit, int32_t Count)
{
    std::vector<bool> Temp;
    for (int32_t Index = 0; Index < Count; ++Index)
        Temp.push_back(GetBit(Base, SourceBit + Index));
    for (int32_t Index = 0; Index < Count; ++Index)
        SetBit(Base, DestBit + Index, Temp[size_t(Index)]);
}
} // namespace

TEST(CopyBitRange, OverlappingRunsInOneArrayMatchTheModel)
{
    std::mt19937 Random(5);
    for (int Round = 0; Round < 3000; ++Round)
    {
        std::vector<uint32_t> Words(12);
        for (uint32_t& Word : Words)
            Word = Random();
        std::vector<uint32_t> Model = Words;
        const int32_t Count = Round == 0 ? 40 : int32_t(Random() % 160);
        const int32_t Source = Round == 0 ? 3 : int32_t(Random() % (384 - 160));
        const int32_t Dest = Round == 0 ? 35 : int32_t(Random() % (384 - 160));
        // Offsets given relative to a pointer into the middle of the array, some negative.
        uint32_t* Middle = Words.data() + 4;
        CopyBitRange(Middle, Dest - 128, Middle, Source - 128, Count);
        ModelCopy(Model.data(), Dest, Source, Count);
        ASSERT_EQ(Words, Model) << "count " << Count << " from " << Source << " to " << Dest;
    }
}

TEST(CopyBitRange, OneBitAndNothing)
{
    uint32_t Dest[2] = {0, 0};
    const uint32_t Source[1] = {~0u};
    CopyBitRange(Dest, 37, Source, 5, 1);
    EXPECT_EQ(Dest[0], 0u);
    EXPECT_EQ(Dest[1], 1u << 5);
    CopyBitRange(Dest, 0, Source, 0, 0);
    EXPECT_EQ(Dest[0], 0u);
}
