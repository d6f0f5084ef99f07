/// \file Tests of the type-erased callable: placement, copy, move and lifetimes of the held function object.
#include "Core/Containers/Callable.h"

#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Counts live copies so that every construction is matched by one destruction.
struct FLifeCounter
{
    int Live = 0;
    // Raised by the copy constructor alone, while Live also counts direct construction.
    int Copies = 0;
};

// PayloadBytes covers the counter pointer too, so the sizes used below are the sizes of the whole
// object.
template <std::size_t PayloadBytes, std::size_t Align = 8> struct alignas(Align) TCountedFunctor
{
    FLifeCounter* Counter;
    unsigned char Padding[PayloadBytes - sizeof(FLifeCounter*)] = {};

    explicit TCountedFunctor(FLifeCounter* InCounter) : Counter(InCounter) { ++Counter->Live; }
    // Declaring this suppresses the implicit move constructor, so constructing from an rvalue
    // counts as a copy too. An unchanged count therefore shows that a callable's move did not
    // construct a new function object.
    TCountedFunctor(const TCountedFunctor& Other) : Counter(Other.Counter)
    {
        ++Counter->Live;
        ++Counter->Copies;
    }
    ~TCountedFunctor() { --Counter->Live; }
    // Adding the object's size lets the result show which instantiation was called.
    int operator()(int Value) const { return Value + static_cast<int>(sizeof(*this)); }
};

template <typename FunctorType> void CheckPlacement(bool bExpectInline)
{
    FLifeCounter Counter;
    {
        TCallable<int(int)> Callable{FunctorType(&Counter)};
        EXPECT_EQ(Callable.IsStoredInline(), bExpectInline) << sizeof(FunctorType);
        EXPECT_EQ(Callable(1), 1 + static_cast<int>(sizeof(FunctorType)));

        TCallable<int(int)> Copy(Callable);
        EXPECT_EQ(Copy.IsStoredInline(), bExpectInline);
        EXPECT_EQ(Copy(2), 2 + static_cast<int>(sizeof(FunctorType)));

        const int CopiesBefore = Counter.Copies;
        TCallable<int(int)> Moved(std::move(Copy));
        EXPECT_FALSE(Copy.IsBound());
        EXPECT_EQ(Counter.Copies, CopiesBefore) << "a move must not copy the function object";
        EXPECT_EQ(Moved(3), 3 + static_cast<int>(sizeof(FunctorType)));
        // Callable and Moved hold one object each; the temporary passed in is gone and Copy has
        // been emptied.
        EXPECT_EQ(Counter.Live, 2);
    }
    EXPECT_EQ(Counter.Live, 0);
}
} // namespace

TEST(CallableStorage, SizeRuleDecidesInlineOrHeap)
{
    static_assert(sizeof(TCallable<void()>) == 48);
    // Storage object = vtable pointer + function object; up to 32 bytes stays inline.
    CheckPlacement<TCountedFunctor<8>>(true);
    // 8 bytes of vtable pointer plus 24 make 32, exactly the inline limit; the next case needs 40
    // and goes to the heap.
    CheckPlacement<TCountedFunctor<24>>(true);
    CheckPlacement<TCountedFunctor<32>>(false);
    // 16-byte alignment pads the vtable pointer to 16 bytes, so 16 + 16 = 32 still fits, while 16
    // + 32 = 48 in the next case does not.
    CheckPlacement<TCountedFunctor<16, 16>>(true);
    CheckPlacement<TCountedFunctor<32, 16>>(false);
    CheckPlacement<TCountedFunctor<96, 16>>(false);
}

TEST(CallableCopy, AssignmentReplacesAndSelfAssignmentKeeps)
{
    FLifeCounter First;
    FLifeCounter Second;
    {
        // A starts on the heap and B inline, so the assignment also has to switch A's kind of
        // storage.
        TCallable<int(int)> A{TCountedFunctor<32>(&First)};
        TCallable<int(int)> B{TCountedFunctor<8>(&Second)};
        A = B;
        EXPECT_EQ(First.Live, 0) << "the old function object is destroyed";
        EXPECT_EQ(Second.Live, 2);
        EXPECT_EQ(A(0), 8);

        TCallable<int(int)>& Alias = A;
        // Destroying the old object before copying would lose the source here, since both are the
        // same object.
        A = Alias;
        EXPECT_EQ(A(0), 8);
        EXPECT_EQ(Second.Live, 2);

        TCallable<int(int)> Empty;
        B = Empty;
        EXPECT_FALSE(B.IsBound());
        A = std::move(Empty);
        EXPECT_FALSE(A.IsBound());
    }
    EXPECT_EQ(Second.Live, 0);
}

TEST(CallableCopy, MoveOnlyFunctionObjectCopiesAsEmpty)
{
    auto Owned = std::make_unique<int>(7);
    // Capturing a unique_ptr makes the lambda impossible to copy, yet the callable accepts it. The
    // limit shows at run time, when a copy comes out unbound.
    TCallable<int()> Callable{[Value = std::move(Owned)] { return *Value; }};
    ASSERT_TRUE(Callable.IsBound());

    TCallable<int()> Copy(Callable);
    EXPECT_FALSE(Copy.IsBound());

    TCallable<int()> Target{[] { return 1; }};
    // The target gives up its own function even though there is nothing to replace it with.
    Target = Callable;
    EXPECT_FALSE(Target.IsBound());
    EXPECT_EQ(Callable(), 7);
}

namespace
{
int Twice(int Value)
{
    return Value * 2;
}
} // namespace

TEST(CallableCall, ForwardsArgumentsAndResults)
{
    // A null function pointer yields an unbound callable, so IsBound can be relied on before a
    // call.
    int (*NullFunction)(int) = nullptr;
    EXPECT_FALSE(TCallable<int(int)>(NullFunction).IsBound());
    EXPECT_EQ(TCallable<int(int)>(&Twice)(21), 42);

    // References reach the function object unchanged; move-only arguments pass through.
    int Target = 0;
    // Out must arrive as a reference to the caller's variable, or Target would stay 0. In can be
    // passed on by moving only.
    TCallable<void(int&, std::unique_ptr<int>)> Store{[](int& Out, std::unique_ptr<int> In) { Out = *In; }};
    Store(Target, std::make_unique<int>(5));
    EXPECT_EQ(Target, 5);

    // A mutable lambda keeps its state between calls.
    TCallable<int()> Counter{[Count = 0]() mutable { return ++Count; }};
    Counter();
    EXPECT_EQ(Counter(), 2);
}

TEST(CallableStorage, HeapBlockComesFromLibraryAllocatorAndMovesAllocateNothing)
{
    FLifeCounter Counter;
    TavTest::FAllocationDelta Delta;
    {
        TCallable<int(int)> Heap{TCountedFunctor<32>(&Counter)};
        EXPECT_EQ(Delta.Allocations(), 1);
        // The 40-byte storage object, rounded to the allocator's 16-byte minimum alignment.
        EXPECT_EQ(TavTest::CurrentAllocationCounts().LastSize, 48u);

        // Sets the baseline while Heap's block is already live. From here one block is allocated,
        // for Copy, and two are freed, hence the -1 at the end.
        Delta.Restart();
        TCallable<int(int)> Moved(std::move(Heap));
        TCallable<int(int)> Assigned;
        // Ownership of the same block passes from Heap through Moved to Assigned, with no
        // allocation or free.
        Assigned = std::move(Moved);
        EXPECT_EQ(Delta.Calls(), 0);

        TCallable<int(int)> Copy(Assigned);
        EXPECT_EQ(Delta.Allocations(), 1);
        EXPECT_EQ(Copy(0), 32);
    }
    EXPECT_EQ(Delta.LiveBlocks(), -1) << "both heap blocks are freed";
    EXPECT_EQ(Counter.Live, 0);
}
