/// \file The text buffer: growth from the inline area to powers of two on the heap, and formatted appends.
#include "Core/Text/TextBuffer.h"

#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct FInlineBuffer
{
    char16_t Inline[64];
    FTextBuffer Buffer{Inline, Inline, Inline + 64, false};
    ~FInlineBuffer() { Buffer.FreeStorage(); }
};

std::u16string Text(const FTextBuffer& Buffer)
{
    return std::u16string(Buffer.Begin, Buffer.End);
}
} // namespace

TEST(TextBufferGrow, LeavesTheInlineAreaForTheNextPowerOfTwo)
{
    FInlineBuffer Owner;
    for (int Index = 0; Index < 60; ++Index)
        *Owner.Buffer.End++ = static_cast<char16_t>(u'a' + Index % 26);
    const std::u16string Before = Text(Owner.Buffer);

    TavTest::FAllocationDelta Delta;
    Owner.Buffer.Grow(8);
    EXPECT_EQ(Owner.Buffer.Capacity(), 128);
    EXPECT_TRUE(Owner.Buffer.OnHeap);
    EXPECT_NE(Owner.Buffer.Begin, Owner.Inline);
    EXPECT_EQ(Text(Owner.Buffer), Before);
    EXPECT_EQ(Delta.Allocations(), 1);
    EXPECT_EQ(Delta.Frees(), 0) << "the inline area is the owner's";

    Delta.Restart();
    Owner.Buffer.Grow(1);
    EXPECT_EQ(Owner.Buffer.Capacity(), 256);
    EXPECT_EQ(Text(Owner.Buffer), Before);
    EXPECT_EQ(Delta.Allocations(), 1);
    EXPECT_EQ(Delta.Frees(), 1) << "the old heap block is freed";

    Owner.Buffer.Grow(0);
    EXPECT_EQ(Owner.Buffer.Capacity(), 256) << "growing always moves, to the same power of two when room suffices";
    Owner.Buffer.Grow(1000);
    EXPECT_EQ(Owner.Buffer.Capacity(), 2048);
}

TEST(TextBufferAppendf, GrowsUntilTheTextFitsAndKeepsATerminator)
{
    FInlineBuffer Owner;
    const std::u16string Hundred(100, u'x');
    Owner.Buffer.Appendf(u"%s", Hundred.c_str());
    EXPECT_EQ(Owner.Buffer.Capacity(), 128);
    EXPECT_EQ(Text(Owner.Buffer), Hundred);
    EXPECT_EQ(*Owner.Buffer.End, 0);

    Owner.Buffer.Appendf(u"[%d|%S]", 42, "ok").Appendf(u"%c", u'!');
    EXPECT_EQ(Text(Owner.Buffer), Hundred + u"[42|ok]!");
    EXPECT_EQ(*Owner.Buffer.End, 0);
}

TEST(TextBufferAppendf, SmallTextStaysInline)
{
    FInlineBuffer Owner;
    TavTest::FAllocationDelta Delta;
    Owner.Buffer.Appendf(u"{\"k\":%d}", 7);
    EXPECT_EQ(Text(Owner.Buffer), u"{\"k\":7}");
    EXPECT_FALSE(Owner.Buffer.OnHeap);
    EXPECT_EQ(Delta.Calls(), 0);
}

TEST(TextBufferAppendf, RefusedFormatAppendsNothingAndDoesNotGrow)
{
    FInlineBuffer Owner;
    Owner.Buffer.Appendf(u"ab");
    Owner.Buffer.Appendf(u"%n", nullptr);
    Owner.Buffer.Appendf(u"%q");
    EXPECT_EQ(Text(Owner.Buffer), u"ab");
    EXPECT_EQ(Owner.Buffer.Capacity(), 64);
}

TEST(TextBufferGrow, EmptyBufferWithoutStorageGetsAtLeastOneUnit)
{
    FTextBuffer Buffer{nullptr, nullptr, nullptr, false};
    Buffer.Grow(0);
    EXPECT_EQ(Buffer.Capacity(), 1);
    EXPECT_EQ(Buffer.Length(), 0);
    Buffer.Appendf(u"%d", 12345);
    EXPECT_EQ(Text(Buffer), u"12345");
    Buffer.FreeStorage();
}
