/// \file Key-sorted arrays of callables (TSortedMap) behind every AddNotify/RemoveNotify pair, and notification ids.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/IdCounter.h"

#include <utility>

namespace SortedMapDetail
{
// The one counter of AddNotify ids across the library; the first id of a process is 2.
extern FIdCounter GNotificationIds;
} // namespace SortedMapDetail

/// Draws a notification id: unique for the life of the process, never 0, growing in call order.
inline uint64 DrawNotificationId()
{
    return SortedMapDetail::GNotificationIds.Next();
}

/// One registered handler: its key (a notification id, or a two-word key) and its callable.
template <typename KeyType, typename CallableType> struct TSortedMapEntry
{
    TAV_BITWISE_RELOCATABLE;

    KeyType Key;
    CallableType Callable;
};

/// A registered AddNotify handler.
template <typename Signature> using FNotifyHandler = TSortedMapEntry<uint64, TCallable<Signature>>;

/// Array of (key, callable) entries in strictly ascending key order; each entry owns its callable, copies clone
/// every callable. Not synchronized: the owning component's thread adds, removes and fires.
/// Fired through BroadcastSnapshot, a copy: handlers may add or remove registrations while they run, and such
/// changes apply to the next firing (a handler removed earlier in the same firing is still called).
/// Handlers must be copyable; a handler whose function object cannot be copied is skipped by the snapshot.
template <typename KeyType, typename CallableType> class TSortedMap
{
public:
    using FEntry = TSortedMapEntry<KeyType, CallableType>;
    TAV_BITWISE_RELOCATABLE;

    TSortedMap() = default;
    TSortedMap(const TSortedMap&) = default;
    TSortedMap(TSortedMap&&) noexcept = default;
    TSortedMap& operator=(const TSortedMap&) = default;
    TSortedMap& operator=(TSortedMap&&) noexcept = default;

    int32 Num() const { return Entries.Num(); }
    int32 Max() const { return Entries.Max(); }
    bool IsEmpty() const { return Entries.Num() == 0; }
    const FEntry& operator[](int32 Index) const { return Entries[Index]; }
    FEntry& operator[](int32 Index) { return Entries[Index]; }
    const FEntry* begin() const { return Entries.begin(); }
    const FEntry* end() const { return Entries.end(); }

    /// Index of the first entry whose key is not below Key, or Num when there is none.
    int32 LowerBound(const KeyType& Key) const
    {
        int32 Low = 0;
        int32 Size = Entries.Num();
        const FEntry* Data = Entries.GetData();
        while (Size > 0)
        {
            const int32 Half = Size / 2;
            if (Data[Low + Half].Key < Key)
                Low += Size - Half;
            Size = Half;
        }
        return Low;
    }

    /// Index of the entry with Key, or -1.
    int32 Find(const KeyType& Key) const
    {
        const int32 Index = LowerBound(Key);
        return Index < Entries.Num() && !(Key < Entries[Index].Key) ? Index : IndexNone;
    }

    bool Contains(const KeyType& Key) const { return Find(Key) != IndexNone; }

    /// Inserts at the sorted position, or replaces the callable of an equal key; returns the stored callable.
    CallableType* Add(const KeyType& InKey, CallableType&& Callable)
    {
        // A copy, as the key may live in the storage that the insertion moves.
        const KeyType Key = InKey;
        const int32 Index = LowerBound(Key);
        if (Index < Entries.Num() && !(Key < Entries[Index].Key))
        {
            Entries[Index].Callable = std::move(Callable);
            return &Entries[Index].Callable;
        }
        Entries.InsertUnconstructed(Index);
        FEntry* Entry = ::new (static_cast<void*>(Entries.GetData() + Index)) FEntry{Key, std::move(Callable)};
        return &Entry->Callable;
    }

    /// Destroys the entry's callable and closes the gap (order kept); large slack is released.
    void RemoveAt(int32 Index) { Entries.RemoveAt(Index); }

    /// Removes the entry with Key and clears the caller's key; false (key unchanged) when absent.
    bool RemoveByHandle(KeyType& Key)
    {
        const int32 Index = Find(Key);
        if (Index == IndexNone)
            return false;
        // Cleared first: the caller's key may be the entry's own.
        Key = KeyType{};
        RemoveAt(Index);
        return true;
    }

    /// Destroys every entry; the storage is kept.
    void Reset() { Entries.Reset(); }
    void Empty() { Entries.Empty(); }
    void Reserve(int32 Count) { Entries.Reserve(Count); }

    /// Calls every handler of a copy of the array in ascending key order.
    template <typename... ArgTypes> void BroadcastSnapshot(ArgTypes&&... Args) const
    {
        if (Entries.Num() == 0)
            return;
        const TSortedMap Snapshot(*this);
        for (const FEntry& Entry : Snapshot.Entries)
        {
            if (Entry.Callable.IsBound())
                Entry.Callable(Args...);
        }
    }

private:
    TArray<FEntry> Entries;
};
