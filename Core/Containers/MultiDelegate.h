/// \file Multicast delegates: TMultiDelegate (owner thread only) and TMultiDelegateLocked (guarded by a lock).
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Delegate.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

namespace MultiDelegateDetail
{
template <typename Signature, bool bAtomicDepth> class TMultiDelegateCore;

// The invocation list: one inline slot, a heap block from the second slot on. Listeners are identified by the
// handle an add returns. Removal during a firing only unbinds the slot; the list is compacted outside firings.
template <typename... ArgTypes, bool bAtomicDepth> class TMultiDelegateCore<void(ArgTypes...), bAtomicDepth>
{
public:
    using FSlot = TSingleDelegate<void(ArgTypes...)>;
    using FCallable = TCallable<void(ArgTypes...)>;

    TMultiDelegateCore() = default;
    TMultiDelegateCore(const TMultiDelegateCore&) = delete;
    TMultiDelegateCore& operator=(const TMultiDelegateCore&) = delete;
    ~TMultiDelegateCore() { DestroyListeners(); }

    /// Appends a copy of a bound delegate, keeping its handle; 0 (nothing added) for an unbound one.
    uint64 Add(const FSlot& Delegate) { return Append(FSlot(Delegate)); }
    uint64 Add(FSlot&& Delegate) { return Append(std::move(Delegate)); }

    template <typename... BindArgs> uint64 AddStatic(BindArgs&&... Args)
    {
        return Append(FSlot::CreateStatic(std::forward<BindArgs>(Args)...));
    }
    template <typename... BindArgs> uint64 AddLambda(BindArgs&&... Args)
    {
        return Append(FSlot::CreateLambda(std::forward<BindArgs>(Args)...));
    }
    uint64 AddCallable(FCallable&& Callable) { return Append(FSlot::CreateCallable(std::move(Callable))); }
    template <typename... BindArgs> uint64 AddRaw(BindArgs&&... Args)
    {
        return Append(FSlot::CreateRaw(std::forward<BindArgs>(Args)...));
    }
    /// Method of a shared object, held weakly.
    template <typename... BindArgs> uint64 AddWeak(BindArgs&&... Args)
    {
        return Append(FSlot::CreateWeak(std::forward<BindArgs>(Args)...));
    }
    /// Method of an object that hands out shared pointers to itself, held weakly. An object that has already
    /// expired still gets a handle; its slot never runs and goes at the next compaction.
    template <typename... BindArgs> uint64 AddWeakObject(BindArgs&&... Args)
    {
        return Append(FSlot::CreateWeakObject(std::forward<BindArgs>(Args)...));
    }

    /// Unbinds the first slot with the handle and compacts; false when none matched.
    bool Remove(uint64 Handle)
    {
        if (Handle == 0)
            return false;
        for (int32 Index = 0; Index < ListenerNum; ++Index)
        {
            if (Slots()[Index].IsBound() && Slots()[Index].GetHandle() == Handle)
            {
                UnbindSlot(Index);
                CompactListeners(false);
                return true;
            }
        }
        return false;
    }

    /// Takes every slot bound to Object; outside a firing also drops expired slots. Returns the slots taken.
    int32 RemoveAll(const void* Object)
    {
        int32 Taken = 0;
        if (Depth() > 0)
        {
            for (int32 Index = 0; Index < ListenerNum; ++Index)
            {
                if (Slots()[Index].IsBound() && Slots()[Index].IsBoundTo(Object))
                {
                    UnbindSlot(Index);
                    ++Taken;
                }
            }
            if (Taken > 0)
                CompactCountdown = 0;
            return Taken;
        }
        for (int32 Index = 0; Index < ListenerNum;)
        {
            const FSlot& Slot = Slots()[Index];
            if (!Slot.IsBound() || Slot.IsBoundTo(Object) || Slot.IsStale())
            {
                RemoveSlot(Index, false);
                ++Taken;
            }
            else
            {
                ++Index;
            }
        }
        CompactCountdown = ListenerNum > 1 ? 2 * ListenerNum : 2;
        if (ListenerMax != ListenerNum)
            SetExactCapacity(ListenerNum);
        return Taken;
    }

    void Clear()
    {
        for (int32 Index = 0; Index < ListenerNum; ++Index)
        {
            if (Slots()[Index].IsBound())
                UnbindSlot(Index);
        }
        CompactListeners(false);
    }

    /// Calls every bound, alive slot, last subscribed first. Listeners added meanwhile wait for the next firing.
    void Broadcast(ArgTypes... Args)
    {
        if (BroadcastWithoutCompaction(Args...))
            CompactListeners(false);
    }

    /// Drops unbound and stale slots; with the threshold test only once the list has grown enough since the last
    /// pass. Does nothing while a firing runs.
    void CompactListeners(bool bCheckThreshold)
    {
        if (Depth() > 0)
            return;
        if (bCheckThreshold && --CompactCountdown > ListenerNum)
            return;
        const int32 OldNum = ListenerNum;
        for (int32 Index = 0; Index < ListenerNum;)
        {
            const FSlot& Slot = Slots()[Index];
            if (Slot.IsBound() && !Slot.IsStale())
                ++Index;
            else
                RemoveSlot(Index, true);
        }
        CompactCountdown = ListenerNum > 1 ? 2 * ListenerNum : 2;
        if (OldNum > CompactCountdown && ListenerMax != ListenerNum)
            SetExactCapacity(ListenerNum);
    }

    /// Slots, bound or not.
    int32 Num() const { return ListenerNum; }
    int32 Max() const { return ListenerMax; }
    bool IsBound() const
    {
        for (int32 Index = 0; Index < ListenerNum; ++Index)
        {
            if (Slots()[Index].IsBound())
                return true;
        }
        return false;
    }
    const FSlot& GetSlot(int32 Index) const { return Slots()[Index]; }

    /// Fires without the compaction that follows; returns whether a stale or unbound slot was seen.
    bool BroadcastWithoutCompaction(ArgTypes&... Args)
    {
        AddDepth(1);
        bool bStaleSeen = false;
        // Slots are re-read at each step, as a handler may add and move the list.
        for (int32 Index = ListenerNum - 1; Index >= 0; --Index)
        {
            if (!Slots()[Index].InvokeIfAlive(Args...))
                bStaleSeen = true;
        }
        if (AddDepth(-1) == 0 && (!Retired.IsEmpty() || !RetiredBlocks.IsEmpty()))
            ReleaseRetired();
        return bStaleSeen;
    }

private:
    static constexpr size_t SlotSize = sizeof(FSlot);

    FSlot* Slots() { return HeapData != nullptr ? HeapData : std::launder(reinterpret_cast<FSlot*>(InlineSlot)); }
    const FSlot* Slots() const
    {
        return HeapData != nullptr ? HeapData : std::launder(reinterpret_cast<const FSlot*>(InlineSlot));
    }

    int32 Depth() const
    {
        if constexpr (bAtomicDepth)
            return BroadcastDepth.load(std::memory_order_acquire);
        else
            return BroadcastDepth;
    }

    // Returns the new depth.
    int32 AddDepth(int32 Change)
    {
        if constexpr (bAtomicDepth)
            return BroadcastDepth.fetch_add(Change, std::memory_order_acq_rel) + Change;
        else
            return BroadcastDepth += Change;
    }

    uint64 Append(FSlot&& Delegate)
    {
        if (!Delegate.IsBound())
            return 0;
        CompactListeners(true);
        const uint64 Handle = Delegate.GetHandle();
        if (ListenerNum + 1 > ListenerMax)
            ReserveListeners(ListenerNum + 1);
        ::new (static_cast<void*>(Slots() + ListenerNum)) FSlot(std::move(Delegate));
        ++ListenerNum;
        return Handle;
    }

    // While a firing runs a handler may be executing from the slot, so its instance is moved aside and destroyed
    // when the firing ends; the slot's bytes stay as they are until then.
    void UnbindSlot(int32 Index)
    {
        if (Depth() > 0)
            Retired.Add(std::move(Slots()[Index]));
        else
            Slots()[Index].Unbind();
    }

    void ReleaseRetired()
    {
        Retired.Empty();
        for (void* Block : RetiredBlocks)
            ArrayStorage::Release(Block);
        RetiredBlocks.Empty();
    }

    // Swap removal: the last slot takes the removed slot's place.
    void RemoveSlot(int32 Index, bool bAllowShrinking)
    {
        FSlot* Data = Slots();
        Data[Index].Unbind();
        if (Index != ListenerNum - 1)
            std::memcpy(static_cast<void*>(Data + Index), static_cast<const void*>(Data + ListenerNum - 1), SlotSize);
        --ListenerNum;
        if (bAllowShrinking)
        {
            const int32 NewMax =
                ListenerNum <= 1 ? 1 : ArrayStorage::ShrinkCapacity(ListenerNum, ListenerMax, SlotSize);
            if (NewMax != ListenerMax)
                ResizeStorage(NewMax);
        }
    }

    void ReserveListeners(int32 NewNum)
    {
        ResizeStorage(NewNum <= 1 ? 1 : ArrayStorage::GrowCapacity(NewNum, ListenerMax, SlotSize));
    }

    void SetExactCapacity(int32 Count)
    {
        const int32 NewMax = Count <= 1 ? Count : ArrayStorage::RoundCapacity(Count, SlotSize);
        if (NewMax != ListenerMax)
            ResizeStorage(NewMax);
    }

    void ResizeStorage(int32 NewMax)
    {
        const size_t LiveBytes = static_cast<size_t>(ListenerNum) * SlotSize;
        if (NewMax <= 1)
        {
            if (HeapData != nullptr)
            {
                std::memcpy(static_cast<void*>(InlineSlot), static_cast<const void*>(HeapData), LiveBytes);
                ArrayStorage::Resize(HeapData, 0, SlotSize, alignof(FSlot));
                HeapData = nullptr;
            }
        }
        else if (HeapData == nullptr || Depth() > 0)
        {
            // A block replaced during a firing is kept until the firing ends: a handler may run from it.
            auto* Block = static_cast<FSlot*>(ArrayStorage::Resize(nullptr, NewMax, SlotSize, alignof(FSlot)));
            std::memcpy(static_cast<void*>(Block), static_cast<const void*>(Slots()), LiveBytes);
            if (HeapData != nullptr)
                RetiredBlocks.Add(HeapData);
            HeapData = Block;
        }
        else
        {
            HeapData = static_cast<FSlot*>(ArrayStorage::Resize(HeapData, NewMax, SlotSize, alignof(FSlot)));
        }
        ListenerMax = NewMax;
    }

    void DestroyListeners()
    {
        for (int32 Index = 0; Index < ListenerNum; ++Index)
            Slots()[Index].Unbind();
        ListenerNum = 0;
        if (HeapData != nullptr)
        {
            ArrayStorage::Resize(HeapData, 0, SlotSize, alignof(FSlot));
            HeapData = nullptr;
        }
        ReleaseRetired();
    }

    alignas(FSlot) unsigned char InlineSlot[sizeof(FSlot)] = {};
    FSlot* HeapData = nullptr;
    int32 ListenerNum = 0;
    int32 ListenerMax = 1;
    int32 CompactCountdown = 2;
    std::conditional_t<bAtomicDepth, std::atomic<int32>, int32> BroadcastDepth{0};
    TArray<FSlot> Retired;
    TArray<void*> RetiredBlocks;
};
} // namespace MultiDelegateDetail

template <typename Signature> class TMultiDelegate;

/// Any number of listeners called together. No lock: every operation runs on the thread that owns the delegate;
/// handlers may add, remove, remove all, clear and fire again on the same delegate from inside a firing.
/// A firing allocates nothing; stale slots (expired objects) are collected lazily.
/// May be a constant-initialized global.
template <typename... ArgTypes>
class TMultiDelegate<void(ArgTypes...)> : public MultiDelegateDetail::TMultiDelegateCore<void(ArgTypes...), false>
{
public:
    // No slot points into the list object itself.
    TAV_BITWISE_RELOCATABLE;
};

template <typename Signature> class TMultiDelegateLocked;

/// A multicast delegate fired and subscribed from several threads. Adds, removals and compaction take the lock
/// exclusively; a firing holds it shared while handlers run. Handlers must not add to or remove from the same
/// delegate while it fires (the lock is not re-entrant).
template <typename... ArgTypes> class TMultiDelegateLocked<void(ArgTypes...)>
{
    using FCore = MultiDelegateDetail::TMultiDelegateCore<void(ArgTypes...), true>;

public:
    using FSlot = typename FCore::FSlot;

    template <typename... BindArgs> uint64 AddStatic(BindArgs&&... Args)
    {
        return Locked([&] { return Core.AddStatic(std::forward<BindArgs>(Args)...); });
    }
    template <typename... BindArgs> uint64 AddLambda(BindArgs&&... Args)
    {
        return Locked([&] { return Core.AddLambda(std::forward<BindArgs>(Args)...); });
    }
    uint64 AddCallable(typename FCore::FCallable&& Callable)
    {
        return Locked([&] { return Core.AddCallable(std::move(Callable)); });
    }
    template <typename... BindArgs> uint64 AddRaw(BindArgs&&... Args)
    {
        return Locked([&] { return Core.AddRaw(std::forward<BindArgs>(Args)...); });
    }
    template <typename... BindArgs> uint64 AddWeak(BindArgs&&... Args)
    {
        return Locked([&] { return Core.AddWeak(std::forward<BindArgs>(Args)...); });
    }
    template <typename... BindArgs> uint64 AddWeakObject(BindArgs&&... Args)
    {
        return Locked([&] { return Core.AddWeakObject(std::forward<BindArgs>(Args)...); });
    }

    bool Remove(uint64 Handle)
    {
        return Locked([&] { return Core.Remove(Handle); });
    }

    void CompactListeners(bool bCheckThreshold)
    {
        Locked(
            [&]
            {
                Core.CompactListeners(bCheckThreshold);
                return 0;
            });
    }

    void Broadcast(ArgTypes... Args)
    {
        bool bStaleSeen;
        {
            std::shared_lock Shared(Lock);
            bStaleSeen = Core.BroadcastWithoutCompaction(Args...);
        }
        if (bStaleSeen)
            CompactListeners(false);
    }

    int32 Num() const
    {
        std::shared_lock Shared(Lock);
        return Core.Num();
    }

private:
    template <typename WorkType> auto Locked(WorkType&& Work)
    {
        std::unique_lock Exclusive(Lock);
        return Work();
    }

    FCore Core;
    mutable std::shared_mutex Lock;
};
