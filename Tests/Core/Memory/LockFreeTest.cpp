/// Lock-free stacks under concurrent producers and consumers, PushIf and tag wrap-around.
#include "Core/Memory/LockFree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
// Every pushed value is popped exactly once, whatever the interleaving.
TEST(LockFreeStack, ProducersAndConsumersLoseAndDuplicateNothing)
{
    constexpr int Producers = 4;
    constexpr int Consumers = 4;
    constexpr int PerProducer = 20000;
    TLockFreeStack Stack;
    std::vector<std::atomic<int>> Seen(Producers * PerProducer);
    std::atomic<int> Popped{0};
    std::atomic<bool> ProducersDone{false};

    std::vector<std::thread> Threads;
    for (int P = 0; P < Producers; ++P)
    {
        Threads.emplace_back(
            [&, P]
            {
                for (int I = 0; I < PerProducer; ++I)
                {
                    // Values are 1-based so that null stays "empty".
                    Stack.PushPointer(reinterpret_cast<void*>(uintptr_t(P * PerProducer + I + 1)));
                }
            });
    }
    for (int C = 0; C < Consumers; ++C)
        Threads.emplace_back(
            [&]
            {
                for (;;)
                {
                    void* Value = Stack.PopPointer();
                    if (Value == nullptr)
                    {
                        if (ProducersDone.load() && Stack.IsEmpty())
                            return;
                        std::this_thread::yield();
                        continue;
                    }
                    Seen[uintptr_t(Value) - 1].fetch_add(1);
                    Popped.fetch_add(1);
                }
            });
    for (int P = 0; P < Producers; ++P)
        Threads[P].join();
    ProducersDone.store(true);
    for (size_t T = Producers; T < Threads.size(); ++T)
        Threads[T].join();
    EXPECT_EQ(Popped.load(), Producers * PerProducer);
    int Wrong = 0;
    for (auto& Count : Seen)
        Wrong += Count.load() != 1;
    EXPECT_EQ(Wrong, 0);
    EXPECT_EQ(Stack.PopPointer(), nullptr);
}

TEST(LockFreeStack, IsLastInFirstOutAndEmptyPopLeavesHead)
{
    TLockFreeStack Stack;
    const uint64_t EmptyHead = Stack.ReadHead();
    EXPECT_EQ(Stack.Pop(), 0u);
    EXPECT_EQ(Stack.ReadHead(), EmptyHead);

    int A = 0, B = 0, C = 0;
    Stack.PushPointer(&A);
    Stack.PushPointer(&B);
    Stack.PushPointer(&C);
    EXPECT_EQ(Stack.PopPointer(), &C);
    EXPECT_EQ(Stack.PopPointer(), &B);
    EXPECT_EQ(Stack.PopPointer(), &A);
    EXPECT_EQ(Stack.PopPointer(), nullptr);
}

TEST(LockFreeStack, PushIfRefusedLeavesNoLinkAndStateBitSurvivesPushes)
{
    TLockFreeStack Stack;
    const FLockFreeLinkCache& Cache = FLockFreeLinkPool::GetThreadCache();
    int Item = 0;
    // Warm the cache so the count below is not disturbed by a fresh range.
    FLockFreeLinkPool::FreeLink(FLockFreeLinkPool::AllocateLink());
    const int32_t Before = Cache.NumPartial;
    EXPECT_FALSE(Stack.PushIf(&Item, [](bool) { return false; }));
    EXPECT_EQ(Cache.NumPartial, Before);
    EXPECT_TRUE(Stack.IsEmpty());

    // Close the stack: the owner sets the state bit; an open-only test then refuses.
    auto OpenOnly = [](bool bClosed) { return !bClosed; };
    EXPECT_TRUE(Stack.PushIf(&Item, OpenOnly));
    uint64_t Head = Stack.ReadHead();
    ASSERT_TRUE(Stack.CompareExchangeHead(Head, Head | TLockFreeStack::StateBit));
    EXPECT_FALSE(Stack.PushIf(&Item, OpenOnly));
    EXPECT_TRUE(Stack.PushIf(&Item, [](bool bClosed) { return bClosed; }));
    EXPECT_NE(Stack.ReadHead() & TLockFreeStack::StateBit, 0u);
}

TEST(LockFreeStack, AllOnesTagWrapsToZeroOnPush)
{
    TLockFreeStack Stack;
    uint64_t Head = Stack.ReadHead();
    ASSERT_TRUE(Stack.CompareExchangeHead(Head, 0xFFFFFFFFFC000000ull));
    const uint32_t Link = FLockFreeLinkPool::AllocateLink();
    Stack.Push(Link);
    EXPECT_EQ(Stack.ReadHead(), uint64_t(Link));
    EXPECT_EQ(Stack.Pop(), Link);
    FLockFreeLinkPool::FreeLink(Link);
}

TEST(RecycledEventNode, LastReleaseRecyclesNodeAndDependents)
{
    FRecycledEventNode Dependent;
    Dependent.RefCount.store(2);
    FRecycledEventNode Node;
    Node.RefCount.store(2);
    Node.Dependents = static_cast<FRecycledEventNode**>(std::malloc(sizeof(FRecycledEventNode*)));
    Node.Dependents[0] = &Dependent;
    Node.NumDependents = 1;

    FPointerBundleCache& Cache = FPointerBundleCache::GetThreadCache();
    const int32_t Before = Cache.Count;
    EXPECT_EQ(Node.Release(), 1);
    EXPECT_EQ(Cache.Count, Before);
    EXPECT_EQ(Node.Release(), 0);
    EXPECT_EQ(Dependent.RefCount.load(), 1);
    EXPECT_EQ(Node.Dependents, nullptr);
    EXPECT_EQ(Cache.PartialBundle, &Node);
    // Hand the cache back so the stack-allocated node is not reused after this test.
    Cache.PartialBundle = Node.NextRecycled;
    Cache.Count = Before;
}
} // namespace
