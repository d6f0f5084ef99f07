/// \file The ANSI allocator's alignment, header and reallocation, and the bounded prints.
#include "Core/Platform/AnsiAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

// Alignment 0 lets the allocator choose by size: 8 bytes are aligned to 8, 16 bytes to 16. An
// explicit alignment holds even when it is far larger than the block, as with 1 byte at 4096.
TEST(AnsiAllocator, BlocksAreAlignedAndRememberTheirSize)
{
    FAnsiAllocator& Allocator = FAnsiAllocator::Get();
    struct FCase
    {
        size_t Size;
        uint32 Alignment;
        uintptr_t ExpectedAlignment;
    };
    for (const FCase& Case : {FCase{8, 0, 8}, FCase{16, 0, 16}, FCase{100, 64, 64}, FCase{1, 4096, 4096}})
    {
        void* Block = Allocator.Allocate(Case.Size, Case.Alignment);
        ASSERT_NE(Block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % Case.ExpectedAlignment, 0u) << Case.Size;
        size_t Size = 0;
        EXPECT_TRUE(Allocator.GetAllocationSize(Block, Size));
        EXPECT_EQ(Size, Case.Size);
        // Writes the whole requested size before the free, so bookkeeping kept inside those bytes
        // would be destroyed and could upset Free.
        std::memset(Block, 0xAB, Case.Size);
        Allocator.Free(Block);
    }
    size_t Size = 7;
    EXPECT_FALSE(Allocator.GetAllocationSize(nullptr, Size));
    Allocator.Free(nullptr);
    EXPECT_EQ(std::u16string(Allocator.GetDescriptiveName()), u"ANSI");
    EXPECT_TRUE(Allocator.IsThreadSafe());
}

// One block goes through allocate, shrink, grow and free by reallocation alone. After each success
// only the returned pointer may be used.
TEST(AnsiAllocator, ReallocateKeepsThePrefixAndSizeZeroFrees)
{
    FAnsiAllocator& Allocator = FAnsiAllocator::Get();
    auto* Block = static_cast<uint8*>(Allocator.Reallocate(nullptr, 100, 0));
    ASSERT_NE(Block, nullptr);
    for (int32 Index = 0; Index < 100; ++Index)
        Block[Index] = uint8(Index);
    // Shrinks and changes the alignment at once; only the first 40 of the 100 bytes can be kept.
    auto* Smaller = static_cast<uint8*>(Allocator.Reallocate(Block, 40, 32));
    ASSERT_NE(Smaller, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Smaller) % 32, 0u);
    for (int32 Index = 0; Index < 40; ++Index)
        ASSERT_EQ(Smaller[Index], uint8(Index));
    auto* Larger = static_cast<uint8*>(Allocator.TryReallocate(Smaller, 4000, 0));
    ASSERT_NE(Larger, nullptr);
    // Index 39 is the last byte carried over; those beyond it have no defined value.
    EXPECT_EQ(Larger[39], 39);
    // Size 0 frees the block and returns null, so no Free follows.
    EXPECT_EQ(Allocator.Reallocate(Larger, 0, 0), nullptr);
}

TEST(AnsiAllocator, TryFormsReturnNullForRequestsTheHeapCannotMeet)
{
    FAnsiAllocator& Allocator = FAnsiAllocator::Get();
    // Adding just 16 to SIZE_MAX - 8 wraps round to 7, which the heap would gladly serve with a
    // tiny block.
    EXPECT_EQ(Allocator.TryAllocate(SIZE_MAX - 8, 16), nullptr) << "the header arithmetic must not wrap";
    void* Block = Allocator.Allocate(10, 0);
    ASSERT_NE(Block, nullptr);
    // Five bytes, to include the terminator that EXPECT_STREQ needs.
    std::memcpy(Block, "keep", 5);
    EXPECT_EQ(Allocator.TryReallocate(Block, SIZE_MAX - 8, 16), nullptr);
    EXPECT_STREQ(static_cast<char*>(Block), "keep") << "a failed reallocation leaves the old block untouched";
    // A failed reallocation leaves ownership with the caller, who still has to free the old block.
    Allocator.Free(Block);
    EXPECT_EQ(Allocator.TryAllocate(64, 48), nullptr) << "alignments must be powers of two";
}

// The result counts units without the terminator, but the terminator needs room too: ten
// characters do not fit in a buffer of ten, so the call gives -1.
TEST(BoundedPrint, CountsOrMinusOneWhenTheTextDoesNotFit)
{
    char Narrow[10];
    EXPECT_EQ(BoundedPrintAnsi(Narrow, 10, "%s", "0123456789"), -1);
    EXPECT_EQ(BoundedPrintAnsi(Narrow, 10, "%d-%s", 42, "ab"), 5);
    EXPECT_STREQ(Narrow, "42-ab");

    char16_t Wide[10];
    EXPECT_EQ(BoundedPrintWide(Wide, 10, u"%s", u"0123456789"), -1);
    // In the wide form "%s" takes a char16_t string.
    EXPECT_EQ(BoundedPrintWide(Wide, 10, u"%s=%d", u"x", 7), 3);
    EXPECT_EQ(std::u16string(Wide), u"x=7");
    EXPECT_EQ(BoundedPrintWide(Wide, 10, u"%n", nullptr), -1) << "a refused format";
}
