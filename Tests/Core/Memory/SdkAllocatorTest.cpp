/// \file Tests of the library allocator: rounding, reallocation rules, installation, C-runtime defaults, std adaptor.
#include "Core/Memory/SdkAllocator.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace
{
using TavTest::FAllocationDelta;

TEST(SdkAllocator, TheCountingAllocatorIsInstalledBeforeTests)
{
    EXPECT_TRUE(TavTest::IsCountingAllocatorInstalled());
    EXPECT_TRUE(IsSdkAllocatorInstalled());
}

TEST(SdkAllocator, AllocateRaisesAlignmentToSixteenAndRoundsTheSize)
{
    struct FCase
    {
        size_t Size;
        uint32 Alignment;
        size_t ExpectedSize;
        size_t ExpectedAlignment;
    };
    const FCase Cases[] = {{1, 0, 16, 16}, {16, 8, 16, 16}, {17, 0, 32, 16}, {65, 64, 128, 64}, {0, 0, 0, 16}};
    FSdkAllocator& Allocator = GetSdkAllocator();
    for (const FCase& Case : Cases)
    {
        void* Block = Allocator.Allocate(Case.Size, Case.Alignment);
        const TavTest::FAllocationCounts Counts = TavTest::CurrentAllocationCounts();
        EXPECT_EQ(Counts.LastSize, Case.ExpectedSize) << Case.Size;
        EXPECT_EQ(Counts.LastAlignment, Case.ExpectedAlignment) << Case.Size;
        ASSERT_NE(Block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % Case.ExpectedAlignment, 0u);
        Allocator.Free(Block);
    }
    EXPECT_EQ(Allocator.Allocate(SIZE_MAX - 3, 0), nullptr) << "a size that cannot be rounded is refused";
}

TEST(SdkAllocator, ReallocateToZeroFreesAndNullIsAFreshBlock)
{
    FSdkAllocator& Allocator = GetSdkAllocator();
    FAllocationDelta Delta;
    void* Block = Allocator.Reallocate(nullptr, 40, 0);
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(Delta.Allocations(), 1);
    std::memset(Block, 0x5A, 40);
    Block = Allocator.Reallocate(Block, 100, 0);
    EXPECT_EQ(static_cast<unsigned char*>(Block)[39], 0x5A);
    EXPECT_EQ(Delta.Reallocations(), 1);
    EXPECT_EQ(Allocator.Reallocate(Block, 0, 0), nullptr);
    EXPECT_EQ(Delta.Frees(), 1);
    EXPECT_EQ(Delta.LiveBlocks(), 0);
    EXPECT_EQ(Allocator.Reallocate(nullptr, 0, 0), nullptr);
    EXPECT_EQ(Delta.Calls(), 3) << "reallocating null to 0 calls nothing";
}

TEST(SdkAllocator, InterfaceSlotsAnswerAsTheLibraryAllocator)
{
    FSdkAllocator& Allocator = GetSdkAllocator();
    EXPECT_EQ(std::u16string_view(Allocator.GetDescriptiveName()), u"TAV allocator");
    EXPECT_TRUE(Allocator.IsThreadSafe());
    EXPECT_TRUE(Allocator.CheckHeap());
    EXPECT_EQ(Allocator.RoundUpSize(123, 0), 123u);
    size_t Size = 7;
    EXPECT_FALSE(Allocator.GetAllocationSize(nullptr, Size));
    EXPECT_EQ(Size, 7u);
}

TEST(SdkAllocator, InstallationHappensOnceAndNeedsAllThreeCallbacksOrNone)
{
    EXPECT_FALSE(InstallSdkAllocator(&CrtAlignedAllocate, nullptr, nullptr));
    EXPECT_FALSE(InstallSdkAllocator(&CrtAlignedAllocate, &CrtAlignedReallocate, nullptr));
    EXPECT_FALSE(InstallSdkAllocator(nullptr, nullptr, nullptr)) << "one is installed already";
    FSdkAllocator* Before = &GetSdkAllocator();
    EXPECT_FALSE(InstallSdkAllocator(&CrtAlignedAllocate, &CrtAlignedReallocate, &CrtAlignedRelease));
    EXPECT_EQ(&GetSdkAllocator(), Before);
}

TEST(SdkAllocator, FailureRequestsMakeTheNextRequestsReturnNull)
{
    FSdkAllocator& Allocator = GetSdkAllocator();
    TavTest::FailNextAllocations(2);
    EXPECT_EQ(Allocator.Allocate(8, 0), nullptr);
    EXPECT_EQ(Allocator.Reallocate(nullptr, 8, 0), nullptr);
    void* Block = Allocator.Allocate(8, 0);
    EXPECT_NE(Block, nullptr);
    Allocator.Free(Block);
}

TEST(SdkAllocator, ContainersOnManyThreadsShareTheOneAllocator)
{
    FAllocationDelta Delta(/*bProcessWide=*/true);
    std::vector<std::thread> Threads;
    for (int Worker = 0; Worker < 4; ++Worker)
        Threads.emplace_back(
            []
            {
                for (int Round = 0; Round < 200; ++Round)
                {
                    TArray<FWideString> Names;
                    for (int Index = 0; Index < 20; ++Index)
                        Names.Add(FWideString(u"name"));
                    Names.RemoveAt(0, 10);
                }
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_GE(Delta.Allocations(), 4 * 200 * 21);
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}

TEST(CrtAlignedDefaults, ReallocationKeepsThePrefixAndZeroReleases)
{
    auto* Block = static_cast<unsigned char*>(CrtAlignedAllocate(100, 16));
    ASSERT_NE(Block, nullptr);
    for (int Index = 0; Index < 100; ++Index)
        Block[Index] = static_cast<unsigned char>(Index);
    auto* Smaller = static_cast<unsigned char*>(CrtAlignedReallocate(Block, 10, 16));
    ASSERT_NE(Smaller, nullptr);
    for (int Index = 0; Index < 10; ++Index)
        EXPECT_EQ(Smaller[Index], Index);
    auto* Larger = static_cast<unsigned char*>(CrtAlignedReallocate(Smaller, 1000, 16));
    ASSERT_NE(Larger, nullptr);
    EXPECT_EQ(Larger[9], 9) << "only the 10 bytes the block held are copied";
    EXPECT_EQ(CrtAlignedReallocate(Larger, 0, 16), nullptr);
    CrtAlignedRelease(nullptr);
}

// Blocks of several MiB get a large-page hint on their interior: their bytes still survive growing past the hint's
// size, moving to a new alignment and shrinking below it.
TEST(CrtAlignedDefaults, LargeBlocksKeepTheirBytesThroughGrowthAndShrinking)
{
    constexpr size_t MiB = size_t(1) << 20;
    const auto Fill = [](unsigned char* Block, size_t Size)
    {
        for (size_t Offset = 0; Offset < Size; Offset += 4093)
            Block[Offset] = static_cast<unsigned char>(Offset * 7 + 1);
        Block[Size - 1] = 0x5A;
    };
    const auto Check = [](const unsigned char* Block, size_t Size)
    {
        for (size_t Offset = 0; Offset + 1 < Size; Offset += 4093)
        {
            if (Block[Offset] != static_cast<unsigned char>(Offset * 7 + 1))
                return false;
        }
        return true;
    };
    for (const size_t Alignment : {size_t(0), size_t(4096)})
    {
        auto* Block = static_cast<unsigned char*>(CrtAlignedAllocate(3 * MiB, Alignment));
        ASSERT_NE(Block, nullptr);
        Fill(Block, 3 * MiB);
        Block = static_cast<unsigned char*>(CrtAlignedReallocate(Block, 9 * MiB + 5, Alignment));
        ASSERT_NE(Block, nullptr);
        EXPECT_TRUE(Check(Block, 3 * MiB)) << Alignment;
        EXPECT_EQ(Block[3 * MiB - 1], 0x5A);
        Fill(Block, 9 * MiB + 5);
        Block = static_cast<unsigned char*>(CrtAlignedReallocate(Block, 9 * MiB + 5, Alignment == 0 ? 4096 : 16));
        ASSERT_NE(Block, nullptr);
        EXPECT_TRUE(Check(Block, 9 * MiB + 5)) << Alignment;
        Block = static_cast<unsigned char*>(CrtAlignedReallocate(Block, 2 * MiB, Alignment));
        ASSERT_NE(Block, nullptr);
        EXPECT_TRUE(Check(Block, 2 * MiB)) << Alignment;
        CrtAlignedRelease(Block);
    }
}

TEST(CrtAlignedDefaults, BlocksHonourTheAlignmentAndHugeSizesFail)
{
    for (size_t Alignment : {size_t(0), size_t(16), size_t(32), size_t(64), size_t(4096)})
    {
        void* Block = CrtAlignedAllocate(24, Alignment);
        ASSERT_NE(Block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % (Alignment < 16 ? 16 : Alignment), 0u) << Alignment;
        void* Moved = CrtAlignedReallocate(Block, 48, Alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Moved) % (Alignment < 16 ? 16 : Alignment), 0u) << Alignment;
        CrtAlignedRelease(Moved);
    }
    // Changing the alignment keeps the contents both ways.
    auto* Wide = static_cast<unsigned char*>(CrtAlignedAllocate(64, 4096));
    for (int Index = 0; Index < 64; ++Index)
        Wide[Index] = static_cast<unsigned char>(Index + 1);
    auto* Narrow = static_cast<unsigned char*>(CrtAlignedReallocate(Wide, 64, 16));
    for (int Index = 0; Index < 64; ++Index)
        ASSERT_EQ(Narrow[Index], Index + 1);
    Wide = static_cast<unsigned char*>(CrtAlignedReallocate(Narrow, 5000, 4096));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Wide) % 4096, 0u);
    for (int Index = 0; Index < 64; ++Index)
        ASSERT_EQ(Wide[Index], Index + 1);
    CrtAlignedRelease(Wide);

    EXPECT_EQ(CrtAlignedAllocate(SIZE_MAX - 8, 16), nullptr);
    void* Block = CrtAlignedAllocate(32, 16);
    std::memset(Block, 0x33, 32);
    EXPECT_EQ(CrtAlignedReallocate(Block, SIZE_MAX - 8, 16), nullptr) << "a failed reallocation keeps the old block";
    EXPECT_EQ(static_cast<unsigned char*>(Block)[31], 0x33);
    CrtAlignedRelease(Block);
}

TEST(SdkStlAllocator, StandardContainersTakeMemoryFromTheLibraryAllocator)
{
    FAllocationDelta Delta;
    {
        std::vector<int, TSdkStlAllocator<int>> Numbers;
        for (int Index = 0; Index < 100; ++Index)
            Numbers.push_back(Index);
        std::map<int, int, std::less<int>, TSdkStlAllocator<std::pair<const int, int>>> Map;
        Map[1] = 2;
        Map[3] = 4;
        EXPECT_EQ(Numbers[99], 99);
        EXPECT_GE(Delta.Allocations(), 3);
    }
    EXPECT_EQ(Delta.LiveBlocks(), 0);
    EXPECT_EQ(StdAllocateBytes(0), nullptr);
    StdReleaseBytes(nullptr);
    EXPECT_EQ(Delta.Frees(), Delta.Allocations()) << "null is not passed on";
}
} // namespace
