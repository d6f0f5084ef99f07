/// \file THashSet, the library's hash set over a slot array with chained buckets, and the key traits of its keys.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/ContainerHashes.h"
#include "Core/Containers/SlotArray.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"

#include <cstring>
#include <new>
#include <utility>

// Hash and equality of a key kind. The values are fixed (string hashes are precomputed by callers); a key kind not
// listed here gets its own specialisation or an explicit traits argument.
template <typename K> struct THashKeyTraits;

template <> struct THashKeyTraits<int32>
{
    static uint32 Hash(int32 Key) { return static_cast<uint32>(Key); }
    static bool Equals(int32 A, int32 B) { return A == B; }
};

template <> struct THashKeyTraits<uint64>
{
    static uint32 Hash(uint64 Key) { return HashUInt64(Key); }
    static bool Equals(uint64 A, uint64 B) { return A == B; }
};

template <> struct THashKeyTraits<int64>
{
    static uint32 Hash(int64 Key) { return HashUInt64(static_cast<uint64>(Key)); }
    static bool Equals(int64 A, int64 B) { return A == B; }
};

// Pointers and handles hash and compare by address (object identity).
template <typename P> struct THashKeyTraits<P*>
{
    static uint32 Hash(const P* Key) { return HashPointerAddress(Key); }
    static bool Equals(const P* A, const P* B) { return A == B; }
};

// Strings hash and compare without regard to ASCII case; an empty string (no storage or a lone terminator) hashes 0.
template <> struct THashKeyTraits<FWideString>
{
    static uint32 Hash(const FWideString& Key)
    {
        const TArray<char16_t>& Units = Key.GetCharArray();
        return Units.Num() > 1 ? CaselessWideCrc32(Units.Num() - 1, Units.GetData()) : 0u;
    }
    static bool Equals(const FWideString& A, const FWideString& B)
    {
        const TArray<char16_t>& UnitsA = A.GetCharArray();
        const TArray<char16_t>& UnitsB = B.GetCharArray();
        return CaselessWideEquals(UnitsA.Num(), UnitsA.GetData(), UnitsB.Num(), UnitsB.GetData());
    }
};

// Hashes of composite string keys, for the key types that callers build on them.
// Two strings (both compared caselessly).
inline uint32 HashCaselessStringPair(const FWideString& First, const FWideString& Second)
{
    return THashKeyTraits<FWideString>::Hash(First) ^ THashKeyTraits<FWideString>::Hash(Second);
}
// A key of two names, both compared caselessly, hashed as HashCaselessStringPair (the rate limiter's (service,
// operation) buckets, the usage metrics' (component, API) counters).
struct FCaselessNamePair
{
    TAV_BITWISE_RELOCATABLE;
    FWideString First;
    FWideString Second;

    // Whether the key equals (A, B) held as two separate strings, for lookups that build no key.
    bool Matches(const FWideString& A, const FWideString& B) const
    {
        return THashKeyTraits<FWideString>::Equals(First, A) && THashKeyTraits<FWideString>::Equals(Second, B);
    }
};
template <> struct THashKeyTraits<FCaselessNamePair>
{
    static uint32 Hash(const FCaselessNamePair& Key) { return HashCaselessStringPair(Key.First, Key.Second); }
    static bool Equals(const FCaselessNamePair& A, const FCaselessNamePair& B) { return A.Matches(B.First, B.Second); }
};
// An attribute key {name, number}: name caseless, number exact.
inline uint32 HashCaselessNameNumber(const FWideString& Name, int32 Number)
{
    return MixHash32(THashKeyTraits<FWideString>::Hash(Name), static_cast<uint32>(Number));
}

// Uses 64-bit keys as interned-name bits {entry id, number} (interned-name sets, the anti-cheat maps).
struct FNameKey64Traits
{
    static uint32 Hash(uint64 Key) { return HashNameKey64(Key); }
    static bool Equals(uint64 A, uint64 B) { return A == B; }
};

// Key extraction of a set: the element is its own key.
template <typename T, typename Traits = THashKeyTraits<T>> struct TSetKeyFuncs
{
    using KeyType = T;
    static const T& GetKey(const T& Element) { return Element; }
    static uint32 Hash(const T& Key) { return Traits::Hash(Key); }
    static bool Equals(const T& A, const T& B) { return Traits::Equals(A, B); }
};

// One slot of a hash container: the element with its chain link and its key's full hash. The slot's bucket is
// KeyHash AND (BucketCount - 1); keeping all 32 bits lets a chain walk skip most other keys without comparing
// them, and lets a rehash relink without hashing again (equal keys always hash equal).
template <typename T> struct THashSlot
{
    static constexpr bool bIsBitwiseRelocatable = TIsBitwiseRelocatable_V<T>;

    T Element;
    int32 ChainNext;
    uint32 KeyHash;
};

// Hash set of T. Elements live in a TSlotArray and keep their index for their whole life; bucket heads chain slot
// indices (one inline head for up to 3 elements, a heap array of 16 or more above). Adding an element whose key is
// present replaces the stored element in place (same index). Iteration is in ascending index order. The set owns
// its elements and storage (all from FSdkAllocator, whose success is assumed); elements must be relocatable by
// memcpy. No locking: the owner guards a shared set. Adding or removing while iterating is not supported.
template <typename T, typename KeyFuncs = TSetKeyFuncs<T>> class THashSet
{
    static_assert(TIsBitwiseRelocatable_V<T>,
                  "hash container elements are moved with memcpy; this type is not relocatable");

public:
    // Its elements and buckets live on the heap (an empty set points nowhere): a set moves as bytes.
    TAV_BITWISE_RELOCATABLE;
    using ElementType = T;
    using KeyType = typename KeyFuncs::KeyType;
    using FSlot = THashSlot<T>;
    using FSlotIterator = ::FSlotIterator;
    using FIterator = typename TSlotArray<FSlot>::FIterator;

    THashSet() = default;
    THashSet(const THashSet& Source) { CopyAssign(Source); }
    THashSet(THashSet&& Source) noexcept { MoveAssign(Source); }
    THashSet& operator=(const THashSet& Source)
    {
        CopyAssign(Source);
        return *this;
    }
    THashSet& operator=(THashSet&& Source) noexcept
    {
        MoveAssign(Source);
        return *this;
    }
    ~THashSet()
    {
        BucketCount = 0;
        FreeBucketBlock();
    }

    // Adds an element, replacing one with an equal key; returns the index that holds the key afterwards.
    int32 Add(const T& Element) { return Emplace(Element); }
    int32 Add(T&& Element) { return Emplace(static_cast<T&&>(Element)); }
    template <typename... ArgTypes> int32 Emplace(ArgTypes&&... Args)
    {
        const int32 Index = PlaceNew(std::forward<ArgTypes>(Args)...);
        return LinkOrReplace(KeyFuncs::Hash(KeyFuncs::GetKey(Elements[Index].Element)), Index);
    }

    // Index of the element with this key, or -1. ByHash takes a hash the caller computed with the key's function.
    int32 FindIndex(const KeyType& Key) const { return Num() == 0 ? -1 : FindIndexByHash(Key, KeyFuncs::Hash(Key)); }
    int32 FindIndexByHash(const KeyType& Key, uint32 Hash) const
    {
        if (Num() == 0)
            return -1;
        for (int32 Index = BucketHeads()[Hash & (BucketCount - 1)]; Index != -1; Index = Elements[Index].ChainNext)
        {
            const FSlot& Slot = Elements[Index];
            if (Slot.KeyHash == Hash && KeyFuncs::Equals(KeyFuncs::GetKey(Slot.Element), Key))
                return Index;
        }
        return -1;
    }
    // Index of the element on Hash's chain whose key IsKey accepts, or -1: a lookup by a key held in another form
    // (raw text), which must hash to Hash exactly as the key would.
    template <typename PredicateType> int32 FindIndexByHashIf(uint32 Hash, PredicateType&& IsKey) const
    {
        if (Num() == 0)
            return -1;
        for (int32 Index = BucketHeads()[Hash & (BucketCount - 1)]; Index != -1; Index = Elements[Index].ChainNext)
        {
            const FSlot& Slot = Elements[Index];
            if (Slot.KeyHash == Hash && IsKey(KeyFuncs::GetKey(Slot.Element)))
                return Index;
        }
        return -1;
    }
    T* Find(const KeyType& Key)
    {
        const int32 Index = FindIndex(Key);
        return Index < 0 ? nullptr : &Elements[Index].Element;
    }
    const T* Find(const KeyType& Key) const
    {
        const int32 Index = FindIndex(Key);
        return Index < 0 ? nullptr : &Elements[Index].Element;
    }
    bool Contains(const KeyType& Key) const { return FindIndex(Key) >= 0; }

    // Removes the element with this key: 1 when removed, 0 when absent. The bucket count does not change.
    int32 Remove(const KeyType& Key)
    {
        if (Num() == 0)
            return 0;
        const uint32 Hash = KeyFuncs::Hash(Key);
        int32* Link = &BucketHeads()[Hash & (BucketCount - 1)];
        while (*Link != -1)
        {
            const int32 Index = *Link;
            FSlot& Slot = Elements[Index];
            if (Slot.KeyHash == Hash && KeyFuncs::Equals(KeyFuncs::GetKey(Slot.Element), Key))
            {
                *Link = Slot.ChainNext;
                Slot.Element.~T();
                Elements.FreeSlot(Index);
                return 1;
            }
            Link = &Slot.ChainNext;
        }
        return 0;
    }

    // Destroys every element, keeping room for Slack; a positive Slack resizes the buckets to its size.
    void Empty(int32 Slack = 0)
    {
        const int32 Wanted = WantedBucketCount(Slack);
        if (Slack > 0 && BucketCount != Wanted)
        {
            Elements.Empty(Slack);
            BucketCount = Wanted;
            Rehash();
        }
        else
        {
            ResetBuckets();
            Elements.Empty(Slack > 0 ? Slack : 0);
        }
    }

    // Destroys every element, keeping element storage and the bucket count.
    void Reset()
    {
        if (Num() == 0)
            return;
        ResetBuckets();
        Elements.Reset();
    }

    // Makes room for Count elements (new slots go to the free list) and grows the buckets to Count's size.
    void Reserve(int32 Count)
    {
        if (Count <= 0)
            return;
        Elements.Reserve(Count);
        ReserveBuckets(Count);
    }

    // Adds every element of the array in order, sizing slots and buckets once; equal keys collapse, later ones win.
    void Append(const TArray<T>& Source)
    {
        if (Source.Num() == 0)
            return;
        Reserve(Num() + Source.Num());
        for (int32 Index = 0; Index < Source.Num(); ++Index)
            Add(Source.GetData()[Index]);
    }

    // Adds Count elements in order, as Add would, sizing slots and buckets once. Place(Index, Storage) constructs
    // element Index in a slot's raw storage (typically by relocating bytes the caller then forgets), so no element
    // passes through a staging copy, and returns the hash KeyFuncs::Hash gives its key. Equal keys collapse, later
    // ones win.
    template <typename PlaceType> void AppendPlaced(int32 Count, PlaceType&& Place)
    {
        if (Count <= 0)
            return;
        if (Elements.GetFreeCount() != 0)
        {
            AppendPlacedReusing(Count, Place);
            return;
        }
        // With no free slot, the reservation's new slots would be popped in ascending order, a replaced key's slot
        // going back to the head for the next element: the same as taking Count live slots at once, filling them
        // in order and freeing what is left at the end, highest first.
        ReserveBuckets(Num() + Count);
        int32* const Heads = BucketHeads();
        const uint32 Mask = static_cast<uint32>(BucketCount - 1);
        const int32 First = Elements.AddLiveSlots(Count);
        int32 Next = First;
        for (int32 Index = 0; Index < Count; ++Index)
        {
            FSlot& Slot = Elements[Next];
            const uint32 Hash = Place(Index, static_cast<void*>(&Slot.Element));
            int32& Head = Heads[Hash & Mask];
            if (MoveOverEqualOnChain(Head, Hash, Next) == -1)
            {
                Slot.KeyHash = Hash;
                Slot.ChainNext = Head;
                Head = Next;
                ++Next;
            }
        }
        for (int32 Unused = First + Count - 1; Unused >= Next; --Unused)
            Elements.FreeSlot(Unused);
    }

    // Adds every element of Other, growing the buckets once for the combined count first; equal keys collapse and
    // Other's element replaces this set's.
    void AppendSet(const THashSet& Other)
    {
        if (&Other == this || Other.Num() == 0)
            return;
        Reserve(Num() + Other.Num());
        for (const FSlot& Slot : Other.Elements)
            LinkOrReplace(Slot.KeyHash, PlaceNew(Slot.Element));
    }
    // A new set of this set's elements that Other lacks, its buckets sized once for this set's count.
    THashSet Difference(const THashSet& Other) const
    {
        THashSet Result;
        Result.Reserve(Num());
        for (const FSlot& Slot : Elements)
        {
            if (Other.FindIndexByHash(KeyFuncs::GetKey(Slot.Element), Slot.KeyHash) < 0)
                Result.LinkNew(Slot.KeyHash, Result.PlaceNew(Slot.Element));
        }
        return Result;
    }
    // A new set of the elements in both, sized for and walking the smaller set (its elements are the ones kept).
    THashSet Intersect(const THashSet& Other) const
    {
        const THashSet& Smaller = Other.Num() < Num() ? Other : *this;
        const THashSet& Larger = &Smaller == this ? Other : *this;
        THashSet Result;
        Result.Reserve(Smaller.Num());
        for (const FSlot& Slot : Smaller.Elements)
        {
            if (Larger.FindIndexByHash(KeyFuncs::GetKey(Slot.Element), Slot.KeyHash) >= 0)
                Result.LinkNew(Slot.KeyHash, Result.PlaceNew(Slot.Element));
        }
        return Result;
    }

    int32 Num() const { return Elements.Num(); }
    int32 GetBucketCount() const { return BucketCount; }
    const TSlotArray<FSlot>& GetSlots() const { return Elements; }
    bool IsValidIndex(int32 Index) const { return Elements.IsAllocated(Index); }

    // The element at a live index.
    T& operator[](int32 Index) { return Elements[Index].Element; }
    const T& operator[](int32 Index) const { return Elements[Index].Element; }

    // Walks the live elements in ascending index order (the iterator yields the element, its index by GetIndex).
    template <typename SlotIteratorType, typename ValueType> class TElementIterator
    {
    public:
        explicit TElementIterator(SlotIteratorType InSlots) : Slots(InSlots) {}
        ValueType& operator*() const { return (*Slots).Element; }
        ValueType* operator->() const { return &(*Slots).Element; }
        TElementIterator& operator++()
        {
            ++Slots;
            return *this;
        }
        int32 GetIndex() const { return Slots.GetIndex(); }
        explicit operator bool() const { return static_cast<bool>(Slots); }
        bool operator!=(const TElementIterator& Other) const { return Slots != Other.Slots; }

    private:
        SlotIteratorType Slots;
    };
    using FElementIterator = TElementIterator<typename TSlotArray<FSlot>::FIterator, T>;
    using FConstElementIterator = TElementIterator<typename TSlotArray<FSlot>::FConstIterator, const T>;

    FElementIterator CreateSlotIterator() { return FElementIterator(Elements.begin()); }
    FConstElementIterator CreateSlotIterator() const { return FConstElementIterator(Elements.begin()); }
    FElementIterator begin() { return FElementIterator(Elements.begin()); }
    FElementIterator end() { return FElementIterator(Elements.end()); }
    FConstElementIterator begin() const { return FConstElementIterator(Elements.begin()); }
    FConstElementIterator end() const { return FConstElementIterator(Elements.end()); }

    // 1 bucket below 4 elements, else the smallest power of two not below N / 2 + 8 (at most 2^30).
    static int32 WantedBucketCount(int32 Count)
    {
        if (Count < 4)
            return 1;
        const uint32 Need = static_cast<uint32>(Count) / 2 + 8;
        if (Need > (1u << 30))
            return 1 << 30;
        return static_cast<int32>(1u << (32 - __builtin_clz(Need - 1)));
    }

protected:
    // AppendPlaced when free slots exist: each element takes a slot from the free list as Add would.
    template <typename PlaceType> void AppendPlacedReusing(int32 Count, PlaceType& Place)
    {
        Reserve(Num() + Count);
        // The reservation sized the buckets for every element and freed a slot for each, so no add below rehashes
        // or grows the slots: the heads stay put and each add is one chain walk, then a link or a replacement.
        int32* const Heads = BucketHeads();
        const uint32 Mask = static_cast<uint32>(BucketCount - 1);
        for (int32 Index = 0; Index < Count; ++Index)
        {
            const typename TSlotArray<FSlot>::FAllocatedSlot Slot = Elements.AllocateSlot();
            const uint32 Hash = Place(Index, static_cast<void*>(&Slot.Address->Element));
            int32& Head = Heads[Hash & Mask];
            if (ReplaceOnChain(Head, Hash, Slot.Index) == -1)
            {
                Slot.Address->KeyHash = Hash;
                Slot.Address->ChainNext = Head;
                Head = Slot.Index;
            }
        }
    }

    // Grows the buckets to Count's size; the slots are left alone.
    void ReserveBuckets(int32 Count)
    {
        const int32 Wanted = WantedBucketCount(Count);
        if (BucketCount == 0 || BucketCount < Wanted)
        {
            BucketCount = Wanted;
            Rehash();
        }
    }

    // Moves a staged element into a newly allocated slot; returns its index.
    int32 PlaceStaged(unsigned char* Staging)
    {
        const typename TSlotArray<FSlot>::FAllocatedSlot Slot = Elements.AllocateSlot();
        std::memcpy(static_cast<void*>(&Slot.Address->Element), Staging, sizeof(T));
        Slot.Address->ChainNext = -1;
        return Slot.Index;
    }

    // Makes an element in a newly allocated slot, not yet linked; returns its index. A free slot is taken without
    // moving any slot, so the element is made in place; otherwise it is made outside the slots first, so arguments
    // that refer into this set stay valid while the slots grow.
    template <typename... ArgTypes> int32 PlaceNew(ArgTypes&&... Args)
    {
        if (Elements.GetFreeCount() != 0)
        {
            const typename TSlotArray<FSlot>::FAllocatedSlot Slot = Elements.AllocateSlot();
            ::new (static_cast<void*>(&Slot.Address->Element)) T(std::forward<ArgTypes>(Args)...);
            Slot.Address->ChainNext = -1;
            return Slot.Index;
        }
        alignas(T) unsigned char Staging[sizeof(T)];
        ::new (static_cast<void*>(Staging)) T(std::forward<ArgTypes>(Args)...);
        return PlaceStaged(Staging);
    }

    // Finishes every add: an equal key takes the new element's bytes at its own index (the new slot is freed);
    // otherwise the new slot is linked at the head of its bucket, growing the buckets when too few.
    int32 LinkOrReplace(uint32 Hash, int32 NewIndex)
    {
        if (Num() > 1 && BucketCount > 0)
        {
            const int32 Replaced = ReplaceOnChain(BucketHeads()[Hash & (BucketCount - 1)], Hash, NewIndex);
            if (Replaced != -1)
                return Replaced;
        }
        return LinkNew(Hash, NewIndex);
    }

    // When the chain from Head holds NewIndex's key, that element takes the new element's bytes, NewIndex goes
    // back to the free list and the element's index is returned; -1 when the key is absent.
    int32 ReplaceOnChain(int32 Head, uint32 Hash, int32 NewIndex)
    {
        const int32 Replaced = MoveOverEqualOnChain(Head, Hash, NewIndex);
        if (Replaced != -1)
            Elements.FreeSlot(NewIndex);
        return Replaced;
    }

    // ReplaceOnChain without freeing NewIndex, whose slot stays live with dead bytes for the caller to reuse.
    int32 MoveOverEqualOnChain(int32 Head, uint32 Hash, int32 NewIndex)
    {
        for (int32 Index = Head; Index != -1; Index = Elements[Index].ChainNext)
        {
            FSlot& Slot = Elements[Index];
            if (Slot.KeyHash == Hash)
            {
                FSlot& NewSlot = Elements[NewIndex];
                if (KeyFuncs::Equals(KeyFuncs::GetKey(Slot.Element), KeyFuncs::GetKey(NewSlot.Element)))
                {
                    Slot.Element.~T();
                    std::memcpy(static_cast<void*>(&Slot.Element), static_cast<const void*>(&NewSlot.Element),
                                sizeof(T));
                    return Index;
                }
            }
        }
        return -1;
    }

    // Links a slot whose key is known to be absent.
    int32 LinkNew(uint32 Hash, int32 NewIndex)
    {
        FSlot& Slot = Elements[NewIndex];
        Slot.KeyHash = Hash;
        const int32 Live = Num();
        if (Live > 0 && (BucketCount == 0 || BucketCount < WantedBucketCount(Live)))
        {
            BucketCount = WantedBucketCount(Live);
            Rehash();
            return NewIndex;
        }
        int32& Head = BucketHeads()[Hash & (BucketCount - 1)];
        Slot.ChainNext = Head;
        Head = NewIndex;
        return NewIndex;
    }

    void CopyAssign(const THashSet& Source)
    {
        if (&Source == this)
            return;
        if (Source.BucketCount > 1)
        {
            Buckets = static_cast<int32*>(
                GetSdkAllocator().Reallocate(Buckets, static_cast<size_t>(Source.BucketCount) * sizeof(int32), 0));
            std::memcpy(Buckets, Source.Buckets, static_cast<size_t>(Source.BucketCount) * sizeof(int32));
        }
        else
        {
            FreeBucketBlock();
        }
        InlineBucket = Source.InlineBucket;
        BucketCount = Source.BucketCount;
        Elements.CopyAssign(Source.Elements);
    }

    void MoveAssign(THashSet& Source)
    {
        if (&Source == this)
            return;
        Elements.MoveAssign(Source.Elements);
        if (!Source.Buckets)
            InlineBucket = Source.InlineBucket;
        FreeBucketBlock();
        Buckets = Source.Buckets;
        BucketCount = Source.BucketCount;
        Source.Buckets = nullptr;
        Source.BucketCount = 0;
    }

    int32* BucketHeads() { return Buckets ? Buckets : &InlineBucket; }
    const int32* BucketHeads() const { return Buckets ? Buckets : &InlineBucket; }

    void FreeBucketBlock()
    {
        if (Buckets)
            Buckets = static_cast<int32*>(GetSdkAllocator().Reallocate(Buckets, 0, 0));
    }

    // Rebuilds every chain for the current bucket count from the kept hashes; chains then list their slots in
    // descending index order.
    void Rehash()
    {
        FreeBucketBlock();
        if (BucketCount == 0)
            return;
        if (BucketCount > 1)
            Buckets = static_cast<int32*>(
                GetSdkAllocator().Reallocate(nullptr, static_cast<size_t>(BucketCount) * sizeof(int32), 0));
        int32* Heads = BucketHeads();
        std::memset(Heads, 0xFF, static_cast<size_t>(BucketCount) * sizeof(int32));
        const uint32 Mask = static_cast<uint32>(BucketCount - 1);
        for (typename TSlotArray<FSlot>::FIterator It = Elements.begin(); It; ++It)
        {
            FSlot& Slot = *It;
            const uint32 Bucket = Slot.KeyHash & Mask;
            Slot.ChainNext = Heads[Bucket];
            Heads[Bucket] = It.GetIndex();
        }
    }

    // Sets every head to -1: all at once when at least a quarter used, else only the heads of live elements.
    void ResetBuckets()
    {
        int32* Heads = BucketHeads();
        if (Num() >= BucketCount / 4)
        {
            if (BucketCount > 0)
                std::memset(Heads, 0xFF, static_cast<size_t>(BucketCount) * sizeof(int32));
            return;
        }
        const uint32 Mask = static_cast<uint32>(BucketCount - 1);
        for (const FSlot& Slot : Elements)
            Heads[Slot.KeyHash & Mask] = -1;
    }

    TSlotArray<FSlot> Elements;
    int32 InlineBucket = -1;
    int32* Buckets = nullptr;
    int32 BucketCount = 0;
};
