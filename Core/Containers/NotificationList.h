/// \file The per-type handler list of the type-keyed notification registry, with changes parked during a firing.
#pragma once

#include "Core/Containers/SortedMap.h"

#include <atomic>

/// Registration key: the notification type's static id, then the registration's number; {0, 0} is empty.
struct FNameKey
{
    uint64 TypeId = 0;
    uint64 HandleId = 0;

    bool IsEmpty() const { return TypeId == 0 && HandleId == 0; }
    friend bool operator<(const FNameKey& A, const FNameKey& B)
    {
        return A.TypeId < B.TypeId || (A.TypeId == B.TypeId && A.HandleId < B.HandleId);
    }
    friend bool operator==(const FNameKey& A, const FNameKey& B)
    {
        return A.TypeId == B.TypeId && A.HandleId == B.HandleId;
    }
};

/// Handler list of one notification type, owned through a shared pointer by FNotificationRegistry.
/// Game thread only; the firing depth is atomic so that adds and removals can tell a firing is running.
class FNotificationList
{
public:
    virtual ~FNotificationList() = default;
    /// Removes the handler with Key and clears the caller's key; during a firing the removal is parked and the
    /// handler is not called again. False (key unchanged) when the list does not hold the key.
    virtual bool Remove(FNameKey& Key) = 0;
    /// An entry with Key exists and its callable is bound.
    virtual bool IsBound(const FNameKey& Key) const = 0;
    virtual bool IsEmpty() const = 0;
    virtual int32 Num() const = 0;
};

/// The list for callbacks of one signature. Entries are in key order, which within one type is the order of
/// subscription. Adds and removals made while the list fires are parked and applied, adds first, when the
/// outermost firing ends; a firing calls only what was subscribed when it began and skips parked removals.
template <typename Signature> class TNotificationList;

template <typename... ArgTypes> class TNotificationList<void(ArgTypes...)> final : public FNotificationList
{
public:
    using FCallable = TCallable<void(ArgTypes...)>;

    /// Adds (or replaces) the handler for Key.
    void Add(const FNameKey& Key, FCallable&& Callable)
    {
        if (BroadcastDepth.load(std::memory_order_acquire) != 0)
            PendingAdds.Add(Key, std::move(Callable));
        else
            Entries.Add(Key, std::move(Callable));
    }

    bool Remove(FNameKey& Key) override
    {
        const FNameKey Found = Key;
        const int32 Index = Entries.Find(Found);
        if (BroadcastDepth.load(std::memory_order_acquire) == 0)
        {
            if (Index == IndexNone)
                return false;
            Key = FNameKey{};
            Entries.RemoveAt(Index);
            return true;
        }
        if (Index == IndexNone)
        {
            // A handler added during this firing is still parked: dropping it there unsubscribes it.
            return PendingAdds.RemoveByHandle(Key);
        }
        Key = FNameKey{};
        PendingRemovals.Add(Found);
        return true;
    }

    bool IsBound(const FNameKey& Key) const override
    {
        const int32 Index = Entries.Find(Key);
        return Index != IndexNone && Entries[Index].Callable.IsBound();
    }

    bool IsEmpty() const override { return Entries.IsEmpty(); }
    int32 Num() const override { return Entries.Num(); }

    /// Calls every handler in key order; returns how many were called.
    int32 Broadcast(ArgTypes... Args)
    {
        BroadcastDepth.fetch_add(1, std::memory_order_acq_rel);
        int32 Called = 0;
        for (int32 Index = 0; Index < Entries.Num(); ++Index)
        {
            const auto& Entry = Entries[Index];
            if (!Entry.Callable.IsBound() || PendingRemovals.Contains(Entry.Key))
                continue;
            Entry.Callable(Args...);
            ++Called;
        }
        if (BroadcastDepth.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return Called;
        ApplyParked();
        return Called;
    }

private:
    void ApplyParked()
    {
        if (!PendingAdds.IsEmpty())
        {
            Entries.Reserve(Entries.Num() + PendingAdds.Num());
            for (int32 Index = 0; Index < PendingAdds.Num(); ++Index)
            {
                auto& Parked = PendingAdds[Index];
                Entries.Add(Parked.Key, std::move(Parked.Callable));
            }
            PendingAdds.Reset();
        }
        if (!PendingRemovals.IsEmpty())
        {
            TArray<FNameKey> Taken(std::move(PendingRemovals));
            for (FNameKey Key : Taken)
                Remove(Key);
        }
    }

    TSortedMap<FNameKey, FCallable> Entries;
    std::atomic<int32> BroadcastDepth{0};
    TSortedMap<FNameKey, FCallable> PendingAdds;
    TArray<FNameKey> PendingRemovals;
};
