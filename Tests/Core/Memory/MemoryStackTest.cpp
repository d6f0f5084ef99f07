/// \file The memory stack: marks give back the chunks taken after them, pages to the free-page pool.
#include "Core/Memory/MemoryStack.h"

#include <gtest/gtest.h>

#include <thread>

TEST(MemoryStack, ReleasingAMarkReturnsNewPagesAndRestoresThePosition)
{
    // A fresh thread, so the stack starts empty and the pool is seen from one thread only.
    std::thread(
        []
        {
            FMemoryStack& Stack = FMemoryStack::Get();
            ASSERT_NE(Stack.Push(100, 16), nullptr);
            FMemoryStackChunk* const Current = Stack.TopChunk;
            uint8* const SavedTop = Stack.Top;
            {
                FMemoryMark Mark(Stack);
                EXPECT_EQ(Stack.NumMarks, 1);
                ASSERT_NE(Stack.Push(FMemoryStack::PageDataSize - 64, 8), nullptr);
                FMemoryStackChunk* const Second = Stack.TopChunk;
                ASSERT_NE(Stack.Push(FMemoryStack::PageDataSize - 64, 8), nullptr);
                FMemoryStackChunk* const Third = Stack.TopChunk;
                ASSERT_NE(Second, Current);
                ASSERT_NE(Third, Second);
                Mark.Release();
                EXPECT_EQ(Stack.NumMarks, 0);
                EXPECT_EQ(Stack.TopChunk, Current);
                EXPECT_EQ(Stack.Top, SavedTop);
                EXPECT_TRUE(Stack.Top >= Current->Data() && Stack.End == Current->Data() + Current->DataSize);
                // Both pages went to the pool (most recent first) and are taken again from there.
                void* First = GetFreePagePool().PopPointer();
                void* Next = GetFreePagePool().PopPointer();
                EXPECT_TRUE((First == Second && Next == Third) || (First == Third && Next == Second));
                GetFreePagePool().PushPointer(Next);
                GetFreePagePool().PushPointer(First);
            }

            // A request larger than a page gets its own chunk, released to the allocator (not the pool).
            FMemoryMark Big(Stack);
            ASSERT_NE(Stack.Push(200000, 16), nullptr);
            EXPECT_GT(Stack.TopChunk->DataSize, FMemoryStack::PageDataSize);
            Big.Release();
            EXPECT_EQ(Stack.TopChunk, Current);
            EXPECT_EQ(Stack.Push(size_t(1) << 40), nullptr) << "sizes beyond 2 GiB are refused";
        })
        .join();
}
