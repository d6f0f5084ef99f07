/// \file TNodeQueue: the lock-free first-in first-out node queue (one consumer) under the game-thread callback queues,
/// the HTTP threads' hand-overs and the WebSocket threads' queues.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Memory/SdkAllocator.h"

#include <atomic>
#include <new>
#include <utility>

enum class ENodeQueueMode : uint8
{
    // Any number of threads may enqueue at once.
    MultiProducer,
    // One enqueuing thread.
    SingleProducer,
};

// One queued item. Next is null while the node is the newest.
template <typename T> struct FCallbackNode
{
    std::atomic<FCallbackNode*> Next{nullptr};
    T Item;
};

// A singly linked queue with a stub node: Head is the node pushed last, Tail the stub whose Next is the oldest item.
// Enqueue may be called from the producer threads the mode allows; Dequeue, IsEmpty and IsIdle only from the one
// consumer thread. Nodes come from the library allocator; an Enqueue whose node cannot be had returns false and the
// item stays with the caller. Destroying the queue destroys queued items without running them.
template <typename T, ENodeQueueMode Mode = ENodeQueueMode::MultiProducer> class TNodeQueue
{
public:
    using FNode = FCallbackNode<T>;

    TNodeQueue()
    {
        FNode* Stub = NewNode();
        if (!Stub)
            SdkOutOfMemory(sizeof(FNode));
        Head.store(Stub, std::memory_order_relaxed);
        Tail = Stub;
    }
    ~TNodeQueue()
    {
        FNode* Node = Tail;
        while (Node)
        {
            FNode* Next = Node->Next.load(std::memory_order_relaxed);
            FreeNode(Node);
            Node = Next;
        }
    }
    TNodeQueue(const TNodeQueue&) = delete;
    TNodeQueue& operator=(const TNodeQueue&) = delete;

    bool Enqueue(T&& Item)
    {
        FNode* Node = NewNode();
        if (!Node)
            return false;
        Node->Item = std::move(Item);
        Link(Node);
        return true;
    }
    bool Enqueue(const T& Item)
    {
        FNode* Node = NewNode();
        if (!Node)
            return false;
        Node->Item = Item;
        Link(Node);
        return true;
    }

    // Moves the oldest item into OutItem and frees the spent stub; false when nothing is linked yet.
    bool Dequeue(T& OutItem)
    {
        FNode* Next = Tail->Next.load(std::memory_order_acquire);
        if (!Next)
            return false;
        OutItem = std::move(Next->Item);
        FNode* Spent = Tail;
        Tail = Next;
        FreeNode(Spent);
        return true;
    }

    // Nothing linked behind the stub (a producer may be between its two steps).
    bool IsEmpty() const { return Tail->Next.load(std::memory_order_acquire) == nullptr; }
    // No producer has pushed since the stub was last reached: nothing queued and no push under way.
    bool IsIdle() const { return Head.load(std::memory_order_seq_cst) == Tail; }

private:
    static FNode* NewNode()
    {
        constexpr uint32 Alignment = alignof(FNode) > 16 ? alignof(FNode) : 0;
        void* Block = GetSdkAllocator().Allocate(sizeof(FNode), Alignment);
        return Block ? ::new (Block) FNode() : nullptr;
    }
    static void FreeNode(FNode* Node)
    {
        Node->~FNode();
        GetSdkAllocator().Free(Node);
    }

    void Link(FNode* Node)
    {
        if constexpr (Mode == ENodeQueueMode::MultiProducer)
        {
            // The item is in place before the node is reachable: both exchanges are sequentially consistent.
            FNode* Previous = Head.exchange(Node, std::memory_order_seq_cst);
            Previous->Next.exchange(Node, std::memory_order_seq_cst);
        }
        else
        {
            FNode* Previous = Head.load(std::memory_order_relaxed);
            Head.store(Node, std::memory_order_relaxed);
            Previous->Next.store(Node, std::memory_order_release);
        }
    }

    // Producers and the consumer on separate cache lines (padding, not alignment: owners come from plain heap
    // blocks).
    std::atomic<FNode*> Head{nullptr};
    char Padding[64 - sizeof(std::atomic<FNode*>)];
    FNode* Tail = nullptr;
};
