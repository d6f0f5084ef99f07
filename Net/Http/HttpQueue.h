/// \file THttpQueue: the lock-free linked queue with one heap node per item that carries requests and game-thread
/// tasks between the HTTP threads.
#pragma once

#include "Core/Containers/SharedPointer.h"

#include <atomic>
#include <utility>

// Many producers (any thread, lock-free), one consumer. The queue always holds one empty node; a producer swaps its
// node into the producer end and then links the previous end to it, so a consumer may briefly see a pushed item
// missing, never a torn one. Nodes come from the library allocator; an item whose node cannot be allocated is
// refused (false). The destructor frees what is left without running anything else.
template <typename T> class THttpQueue
{
public:
    THttpQueue()
    {
        FNode* Stub = SdkNewObject<FNode>();
        ProducerEnd.store(Stub, std::memory_order_relaxed);
        ConsumerEnd = Stub;
    }
    ~THttpQueue()
    {
        T Discard;
        while (Dequeue(Discard))
        {
        }
        if (ConsumerEnd)
            SharedPointerInternal::DeleteObject(ConsumerEnd);
    }
    THttpQueue(const THttpQueue&) = delete;
    THttpQueue& operator=(const THttpQueue&) = delete;

    bool Enqueue(T&& Item)
    {
        FNode* Node = SdkNewObject<FNode>(std::move(Item));
        // The producer end is null only when the stub could not be made; the consumer end is the consumer's alone.
        if (!Node || ProducerEnd.load(std::memory_order_relaxed) == nullptr)
        {
            if (Node)
                SharedPointerInternal::DeleteObject(Node);
            return false;
        }
        FNode* Previous = ProducerEnd.exchange(Node, std::memory_order_acq_rel);
        Previous->Next.store(Node, std::memory_order_release);
        return true;
    }
    bool Enqueue(const T& Item)
    {
        T Copy(Item);
        return Enqueue(std::move(Copy));
    }

    // Consumer only.
    bool Dequeue(T& Out)
    {
        if (!ConsumerEnd)
            return false;
        FNode* Next = ConsumerEnd->Next.load(std::memory_order_acquire);
        if (!Next)
            return false;
        Out = std::move(Next->Item);
        SharedPointerInternal::DeleteObject(ConsumerEnd);
        ConsumerEnd = Next;
        return true;
    }

    // Consumer only.
    bool IsEmpty() const { return !ConsumerEnd || ConsumerEnd->Next.load(std::memory_order_acquire) == nullptr; }

private:
    struct FNode
    {
        FNode() = default;
        explicit FNode(T&& InItem) : Item(std::move(InItem)) {}
        std::atomic<FNode*> Next{nullptr};
        T Item{};
    };

    std::atomic<FNode*> ProducerEnd{nullptr};
    FNode* ConsumerEnd = nullptr;
};
