/// \file TNameMultiMap: a hash multimap from interned names to values, as configuration sections store their pairs.
#pragma once

#include "Core/Containers/HashSet.h"
#include "Core/Names/InternedName.h"

#include <algorithm>
#include <utility>

// One pair of the multimap. Sequence is the pair's add stamp, so a key's values can be listed in add order even
// after slot reuse and table rebuilds have shuffled its chain.
template <typename V> struct TNameMultiPair
{
    static constexpr bool bIsBitwiseRelocatable = TIsBitwiseRelocatable_V<V>;

    FInternedName Key;
    V Value;
    uint64 Sequence;
};

// Hashes by name; no two pairs are ever equal, so every add is kept and goes to the front of its chain.
template <typename V> struct TNameMultiKeyFuncs
{
    using KeyType = TNameMultiPair<V>;
    static const KeyType& GetKey(const KeyType& Element) { return Element; }
    static uint32 Hash(const KeyType& Key) { return GetTypeHash(Key.Key); }
    static bool Equals(const KeyType&, const KeyType&) { return false; }
};

// Several values per key. "Newest" is the first value on the key's chain: the one added last, until a rebuild of
// the table orders chains by descending slot index. Walking the map visits pairs in slot order (add order, except
// that a freed slot is reused by the next add). One owner, no locking.
template <typename V> class TNameMultiMap : public THashSet<TNameMultiPair<V>, TNameMultiKeyFuncs<V>>
{
    using Super = THashSet<TNameMultiPair<V>, TNameMultiKeyFuncs<V>>;

public:
    using FPair = TNameMultiPair<V>;

    template <typename ValueArg> int32 AddPair(FInternedName Key, ValueArg&& Value)
    {
        return Super::Emplace(FPair{Key, V(std::forward<ValueArg>(Value)), NextSequence++});
    }

    // Index of the newest pair of the key, or -1.
    int32 FindNewestIndex(FInternedName Key) const
    {
        int32 Found = -1;
        ForEachOnChain(Key,
                       [&Found](int32 Index)
                       {
                           Found = Index;
                           return false;
                       });
        return Found;
    }
    V* FindNewest(FInternedName Key)
    {
        const int32 Index = FindNewestIndex(Key);
        return Index < 0 ? nullptr : &(*this)[Index].Value;
    }
    const V* FindNewest(FInternedName Key) const
    {
        const int32 Index = FindNewestIndex(Key);
        return Index < 0 ? nullptr : &(*this)[Index].Value;
    }

    // Calls Visitor(value) for every value of the key, in the order the values were added.
    template <typename VisitorType> void ForEachValueInAddOrder(FInternedName Key, VisitorType&& Visitor) const
    {
        TInlineArray<int32, 16> Indices;
        ForEachOnChain(Key,
                       [&Indices](int32 Index)
                       {
                           Indices.Add(Index);
                           return true;
                       });
        int32* Data = Indices.GetData();
        const int32 Count = Indices.Num();
        // Until a rebuild of the table a chain runs newest first, so reversing it gives add order; after a rebuild
        // it follows slot order and is sorted by add stamp. Either way a key with many values costs n log n at most.
        bool bNewestFirst = true;
        for (int32 I = 1; I < Count && bNewestFirst; ++I)
            bNewestFirst = (*this)[Data[I - 1]].Sequence > (*this)[Data[I]].Sequence;
        if (bNewestFirst)
            std::reverse(Data, Data + Count);
        else
            std::sort(Data, Data + Count,
                      [this](int32 A, int32 B) { return (*this)[A].Sequence < (*this)[B].Sequence; });
        for (int32 I = 0; I < Count; ++I)
            Visitor((*this)[Data[I]].Value);
    }

    // True when Predicate(value) holds for some value of the key; the values are tried in chain order.
    template <typename PredicateType> bool AnyValueOf(FInternedName Key, PredicateType&& Predicate) const
    {
        bool bFound = false;
        ForEachOnChain(Key,
                       [this, &bFound, &Predicate](int32 Index)
                       {
                           bFound = Predicate(static_cast<const V&>((*this)[Index].Value));
                           return !bFound;
                       });
        return bFound;
    }

    // Removes the newest pair of the key for which Predicate(value) holds; true when one was removed.
    template <typename PredicateType> bool RemoveNewestMatching(FInternedName Key, PredicateType&& Predicate)
    {
        return Unlink(Key, Predicate, true) != 0;
    }
    // Removes every pair of the key; returns how many.
    int32 RemoveAllOf(FInternedName Key)
    {
        return Unlink(
            Key, [](const V&) { return true; }, false);
    }

private:
    // Calls Step(index) along the key's chain, front first, while it returns true.
    template <typename StepType> void ForEachOnChain(FInternedName Key, StepType&& Step) const
    {
        if (Super::Num() == 0 || Super::BucketCount == 0)
            return;
        const uint32 Bucket = GetTypeHash(Key) & uint32(Super::BucketCount - 1);
        for (int32 Index = Super::BucketHeads()[Bucket]; Index != -1; Index = Super::Elements[Index].ChainNext)
        {
            if (Super::Elements[Index].Element.Key == Key && !Step(Index))
                return;
        }
    }

    template <typename PredicateType> int32 Unlink(FInternedName Key, PredicateType&& Predicate, bool bFirstOnly)
    {
        if (Super::Num() == 0 || Super::BucketCount == 0)
            return 0;
        int32 Removed = 0;
        int32* Link = &Super::BucketHeads()[GetTypeHash(Key) & uint32(Super::BucketCount - 1)];
        while (*Link != -1)
        {
            const int32 Index = *Link;
            typename Super::FSlot& Slot = Super::Elements[Index];
            if (Slot.Element.Key == Key && Predicate(static_cast<const V&>(Slot.Element.Value)))
            {
                *Link = Slot.ChainNext;
                Slot.Element.~FPair();
                Super::Elements.FreeSlot(Index);
                ++Removed;
                if (bFirstOnly)
                    break;
                continue;
            }
            Link = &Slot.ChainNext;
        }
        return Removed;
    }

    uint64 NextSequence = 0;
};
