/// \file TSlotArray, the sparse element array with stable indices and a last-freed-first free list.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/BitArray.h"
#include "Core/Containers/Relocatable.h"

#include <cstring>
#include <new>
#include <type_traits>

// Sparse array of T. An element keeps its index for its whole life; a freed slot goes on a free list and is reused by
// the next AllocateSlot, most recently freed first. One live bit per slot (FInlineBitArray, inline up to 128 slots).
// AllocateSlot and FreeSlot neither construct nor destroy: the caller constructs in a slot it has just taken and
// destroys before giving it back. Empty, Reset, copies, moves and destruction destroy live elements themselves, in
// ascending index order. Elements are relocated by memcpy. One owner, no locking; allocation failure is not checked.
template <typename T> class TSlotArray
{
    static_assert(TIsBitwiseRelocatable_V<T>,
                  "slot array elements are moved with memcpy; this type is not relocatable");

public:
    // Slots on the heap, live bits inline or on the heap, never pointing into the array itself.
    TAV_BITWISE_RELOCATABLE;
    // Free slots hold these links in their first eight bytes.
    struct FFreeLinks
    {
        int32 FreePrev;
        int32 FreeNext;
    };

    struct FAllocatedSlot
    {
        int32 Index;
        T* Address; // storage only: no element is constructed there yet
    };

private:
    static constexpr size_t CellSize = sizeof(T) < sizeof(FFreeLinks) ? sizeof(FFreeLinks) : sizeof(T);
    static constexpr size_t CellAlign = alignof(T) < alignof(FFreeLinks) ? alignof(FFreeLinks) : alignof(T);
    static_assert(CellAlign <= 16, "slot storage is aligned to 16 bytes by the library allocator");

    struct alignas(CellAlign) FCell
    {
        unsigned char Bytes[CellSize];
    };

public:
    TSlotArray() = default;
    TSlotArray(const TSlotArray& Source) { CopyAssign(Source); }
    TSlotArray(TSlotArray&& Source) noexcept { MoveAssign(Source); }
    TSlotArray& operator=(const TSlotArray& Source)
    {
        CopyAssign(Source);
        return *this;
    }
    TSlotArray& operator=(TSlotArray&& Source) noexcept
    {
        MoveAssign(Source);
        return *this;
    }
    ~TSlotArray() { DestroyLive(); }

    // Takes the most recently freed slot, or appends one; marks it live. The element is not constructed.
    FAllocatedSlot AllocateSlot()
    {
        int32 Index;
        if (FreeCount != 0)
        {
            Index = FreeListHead;
            FreeListHead = Links(Index).FreeNext;
            --FreeCount;
            if (FreeCount != 0)
                Links(FreeListHead).FreePrev = -1;
        }
        else
        {
            Index = Slots.AddUnconstructed(1);
            LiveBits.AddClearedBit();
        }
        LiveBits.Set(Index);
        return {Index, ElementAddress(Index)};
    }

    // Puts a live slot, whose element the caller has destroyed, at the head of the free list.
    void FreeSlot(int32 Index)
    {
        PushFree(Index);
        LiveBits.Clear(Index);
    }

    // Makes room for Count slots; the new ones go on the free list, lowest index first.
    void Reserve(int32 Count)
    {
        const int32 Old = Slots.Num();
        if (Count <= Old)
            return;
        Slots.AddUnconstructed(Count - Old);
        for (int32 Index = Count - 1; Index >= Old; --Index)
            PushFree(Index);
        if (Old == 0)
            LiveBits.InitCleared(Count);
        else
            LiveBits.ClearRange(LiveBits.AddBits(Count - Old), Count - Old);
    }

    // Appends Count slots already live, with the storage and flags a Reserve to the new index range would give,
    // and returns the first one's index; the free list is untouched. The elements are not constructed. A bulk add
    // that finds no free slot takes its slots here instead of pushing each onto the free list and popping it again.
    int32 AddLiveSlots(int32 Count)
    {
        const int32 Old = Slots.Num();
        if (Count <= 0)
            return Old;
        Slots.AddUnconstructed(Count);
        if (Old == 0)
            LiveBits.InitSet(Count);
        else
            LiveBits.SetRange(LiveBits.AddBits(Count), Count);
        return Old;
    }

    // Destroys every element and empties the array, with storage for exactly Slack slots (0 frees it).
    void Empty(int32 Slack = 0)
    {
        DestroyLive();
        Slots.Empty(Slack);
        FreeListHead = -1;
        FreeCount = 0;
        LiveBits.Empty(Slack);
    }

    // Destroys every element and empties the array, keeping its storage.
    void Reset()
    {
        DestroyLive();
        Slots.Reset();
        FreeListHead = -1;
        FreeCount = 0;
        LiveBits.Reset();
    }

    // Same indices, holes and free-list order as Source; the slot capacity becomes exactly Source's index range.
    void CopyAssign(const TSlotArray& Source)
    {
        if (&Source == this)
            return;
        const int32 Count = Source.Slots.Num();
        Empty(Count);
        Slots.AddUnconstructed(Count);
        FreeListHead = Source.FreeListHead;
        FreeCount = Source.FreeCount;
        LiveBits.CopyFrom(Source.LiveBits);
        for (int32 Index = 0; Index < Count; ++Index)
        {
            if (Source.LiveBits.Test(Index))
                ::new (static_cast<void*>(ElementAddress(Index))) T(Source[Index]);
            else
                std::memcpy(&Slots.GetData()[Index], &Source.Slots.GetData()[Index], sizeof(FFreeLinks));
        }
    }

    // Takes Source's storage, flags and free list; Source is left empty and usable.
    void MoveAssign(TSlotArray& Source)
    {
        if (&Source == this)
            return;
        DestroyLive();
        Slots = static_cast<TArray<FCell>&&>(Source.Slots);
        LiveBits.MoveFrom(Source.LiveBits);
        FreeListHead = Source.FreeListHead;
        FreeCount = Source.FreeCount;
        Source.FreeListHead = -1;
        Source.FreeCount = 0;
    }

    int32 Num() const { return Slots.Num() - FreeCount; }
    int32 GetIndexRange() const { return Slots.Num(); }
    int32 GetSlotCapacity() const { return Slots.Max(); }
    int32 GetFreeCount() const { return FreeCount; }
    int32 GetFreeListHead() const { return FreeListHead; }
    const FFreeLinks& GetFreeLinks(int32 Index) const
    {
        return *reinterpret_cast<const FFreeLinks*>(&Slots.GetData()[Index]);
    }
    const FInlineBitArray& GetLiveBits() const { return LiveBits; }
    bool IsAllocated(int32 Index) const { return Index >= 0 && Index < Slots.Num() && LiveBits.Test(Index); }

    T& operator[](int32 Index) { return *ElementAddress(Index); }
    const T& operator[](int32 Index) const { return *ElementAddress(Index); }

    // Live slots in ascending index order.
    template <typename SlotArrayType, typename ElementType> class TIterator
    {
    public:
        TIterator(SlotArrayType& InArray, int32 Start) : Bits(InArray.LiveBits, Start), Array(&InArray) {}
        ElementType& operator*() const { return (*Array)[Bits.Index()]; }
        ElementType* operator->() const { return &(*Array)[Bits.Index()]; }
        TIterator& operator++()
        {
            Bits.Next();
            return *this;
        }
        int32 GetIndex() const { return Bits.Index(); }
        explicit operator bool() const { return !Bits.AtEnd(); }
        bool operator!=(const TIterator&) const { return !Bits.AtEnd(); }

    private:
        FSlotIterator Bits;
        SlotArrayType* Array;
    };
    using FIterator = TIterator<TSlotArray, T>;
    using FConstIterator = TIterator<const TSlotArray, const T>;

    FIterator CreateIterator() { return FIterator(*this, 0); }
    FConstIterator CreateConstIterator() const { return FConstIterator(*this, 0); }
    FIterator begin() { return FIterator(*this, 0); }
    FIterator end() { return FIterator(*this, LiveBits.Num()); }
    FConstIterator begin() const { return FConstIterator(*this, 0); }
    FConstIterator end() const { return FConstIterator(*this, LiveBits.Num()); }

private:
    T* ElementAddress(int32 Index) { return std::launder(reinterpret_cast<T*>(&Slots.GetData()[Index])); }
    const T* ElementAddress(int32 Index) const
    {
        return std::launder(reinterpret_cast<const T*>(&Slots.GetData()[Index]));
    }
    FFreeLinks& Links(int32 Index) { return *reinterpret_cast<FFreeLinks*>(&Slots.GetData()[Index]); }

    void PushFree(int32 Index)
    {
        if (FreeCount != 0)
            Links(FreeListHead).FreePrev = Index;
        FFreeLinks& Own = Links(Index);
        Own.FreePrev = -1;
        Own.FreeNext = FreeCount > 0 ? FreeListHead : -1;
        ++FreeCount;
        FreeListHead = Index;
    }

    void DestroyLive()
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            if (FreeCount == 0)
            {
                // No holes: every slot up to the range is live, so the walk needs no flags.
                const int32 Count = Slots.Num();
                for (int32 Index = 0; Index < Count; ++Index)
                    ElementAddress(Index)->~T();
            }
            else if (Num() > 0)
            {
                for (FSlotIterator It(LiveBits, 0); !It.AtEnd(); It.Next())
                    ElementAddress(It.Index())->~T();
            }
        }
    }

    TArray<FCell> Slots;
    FInlineBitArray LiveBits;
    int32 FreeListHead = -1;
    int32 FreeCount = 0;
};
