/// \file TArray, the growable array of the engine core, and TInlineArray, its variant with inline room.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Memory/SdkAllocator.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

// Capacity arithmetic shared by every element type (Array.cpp). Sizes are in elements unless named Bytes.
namespace ArrayStorage
{
// Capacity after Num has been raised above Max: max(Num, 4) for a first block, else Num + 3/8 Num + 16;
// rounded through the allocator and saturated at the int32 maximum.
int32 GrowCapacity(int32 NewNum, int32 OldMax, size_t ElementSize);
// Elements that Bytes of allocator-rounded storage hold, saturated at the int32 maximum when below Wanted.
inline int32 ElementsFromBytes(uint64 Bytes, size_t ElementSize, int32 Wanted)
{
    const uint64 Rounded = FSdkAllocator::QuantizeSize(static_cast<size_t>(Bytes));
    const int32 Count = static_cast<int32>(static_cast<uint32>(Rounded / ElementSize));
    return Count < Wanted ? MaxInt32 : Count;
}
// Count rounded through the allocator, saturated at the int32 maximum; 0 stays 0. Inline: every exact capacity (a
// reserve, a copy) asks it, and with the library's allocator it is a compare.
inline int32 RoundCapacity(int32 Count, size_t ElementSize)
{
    if (Count <= 0)
        return Count;
    return ElementsFromBytes(static_cast<uint64>(Count) * ElementSize, ElementSize, Count);
}
// The capacity the shrink rule asks for, or Max when the storage is kept.
int32 ShrinkCapacity(int32 Num, int32 Max, size_t ElementSize);
// Reallocates Data to Count elements (0 frees and returns null). A failed non-zero request is fatal.
void* Resize(void* Data, int32 Count, size_t ElementSize, uint32 Alignment);
// Inline: every string and array frees its block here.
inline void Release(void* Data)
{
    GetSdkAllocator().Free(Data);
}
// Fatal: an add would take the element count past the int32 limit.
[[noreturn]] void CountOverflow();

// Storage and capacity after growing for NewNum elements (the growth rule of GrowCapacity). Returned in registers,
// so the add path never hands the array's address to the out-of-line growth.
struct FGrownStorage
{
    void* Data;
    int32 Max;
};
FGrownStorage GrowStorage(void* Data, int32 NewNum, int32 OldMax, size_t ElementSize, uint32 Alignment);

template <typename T> inline constexpr uint32 AlignmentFor = alignof(T) > 16 ? static_cast<uint32>(alignof(T)) : 0u;

// Swaps two elements bitwise.
template <typename T> inline void SwapBits(T* A, T* B)
{
    alignas(T) unsigned char Temp[sizeof(T)];
    std::memcpy(Temp, static_cast<void*>(A), sizeof(T));
    std::memcpy(static_cast<void*>(A), static_cast<const void*>(B), sizeof(T));
    std::memcpy(static_cast<void*>(B), Temp, sizeof(T));
}

template <typename T> inline bool PointsInto(const void* Ptr, const T* Begin, int32 Count)
{
    const auto P = reinterpret_cast<uintptr_t>(Ptr);
    const auto B = reinterpret_cast<uintptr_t>(Begin);
    return P >= B && P < B + static_cast<uintptr_t>(Count) * sizeof(T);
}

template <typename T> inline void DestroyRange(T* Elements, int32 Count)
{
    if constexpr (!std::is_trivially_destructible_v<T>)
    {
        for (int32 Index = 0; Index < Count; ++Index)
            Elements[Index].~T();
    }
}

template <typename T> inline void CopyConstructRange(T* Dest, const T* Source, int32 Count)
{
    if constexpr (std::is_trivially_copyable_v<T>)
    {
        if (Count > 0)
            std::memcpy(static_cast<void*>(Dest), static_cast<const void*>(Source), sizeof(T) * size_t(Count));
    }
    else
    {
        for (int32 Index = 0; Index < Count; ++Index)
            new (Dest + Index) T(Source[Index]);
    }
}

// Destroys Count elements at Index of a block of Num and closes the gap with one memmove.
template <typename T> inline void RemoveRange(T* Elements, int32 Num, int32 Index, int32 Count)
{
    assert(Index >= 0 && Count > 0 && Index + Count <= Num);
    DestroyRange(Elements + Index, Count);
    const int32 Tail = Num - Index - Count;
    if (Tail > 0)
        std::memmove(static_cast<void*>(Elements + Index), static_cast<void*>(Elements + Index + Count),
                     sizeof(T) * size_t(Tail));
}

// Destroys Count elements at Index of a block of Num and fills the hole from the end (no move when at the end).
template <typename T> inline void SwapRemoveRange(T* Elements, int32 Num, int32 Index, int32 Count)
{
    assert(Index >= 0 && Count > 0 && Index + Count <= Num);
    DestroyRange(Elements + Index, Count);
    const int32 After = Num - Index - Count;
    const int32 Moved = Count < After ? Count : After;
    if (Moved > 0)
        std::memcpy(static_cast<void*>(Elements + Index), static_cast<void*>(Elements + Num - Moved),
                    sizeof(T) * size_t(Moved));
}

// Adds one element when the storage must grow: the element is built first (its arguments may refer to the old
// storage) and then relocated bitwise into the new slot.
template <typename ArrayType, typename... ArgTypes>
[[gnu::noinline]] int32 EmplaceGrowing(ArrayType& Array, ArgTypes&&... Args)
{
    using T = typename ArrayType::ElementType;
    alignas(T) unsigned char Built[sizeof(T)];
    new (Built) T(std::forward<ArgTypes>(Args)...);
    const int32 Index = Array.AddUnconstructed(1);
    std::memcpy(static_cast<void*>(Array.GetData() + Index), Built, sizeof(T));
    return Index;
}

// TArray's add when the storage is full: builds the element first (its arguments may refer to the old storage),
// grows, and relocates it bitwise to index Num. Takes and returns the fields by value, so a local array that is
// only added to stays in registers.
template <typename T, typename... ArgTypes>
[[gnu::noinline]] FGrownStorage EmplaceGrowingAt(T* Data, int32 Num, int32 Max, ArgTypes&&... Args)
{
    alignas(T) unsigned char Built[sizeof(T)];
    new (Built) T(std::forward<ArgTypes>(Args)...);
    if (Num == MaxInt32) [[unlikely]]
        CountOverflow();
    const FGrownStorage Grown = GrowStorage(Data, Num + 1, Max, sizeof(T), AlignmentFor<T>);
    std::memcpy(static_cast<void*>(static_cast<T*>(Grown.Data) + Num), Built, sizeof(T));
    return Grown;
}

struct FDefaultLess
{
    template <typename T> bool operator()(const T& A, const T& B) const { return A < B; }
};

// Unstable in-place introspective sort with an explicit stack; allocates nothing.
template <typename T, typename Less> void IntroSort(T* First, int32 Count, Less&& IsLess);
// Stable bottom-up merge sort with in-place rotation merges; allocates nothing.
template <typename T, typename Less> void StableMergeSort(T* First, int32 Count, Less&& IsLess);
} // namespace ArrayStorage

class FWideString;

// A growable array of T: Data (null when no storage is held), Num live elements, Max capacity. An empty array is
// all zero and needs no allocator, so it may live in static storage. The array owns its elements and moves them
// with memcpy, so T must be bitwise relocatable (Relocatable.h). Storage comes from FSdkAllocator; growth is
// Num + 3/8 Num + 16 (at least 4 for the first block), copies are exact-size, slack is released only when large.
// Not thread-safe: one thread at a time, owners lock shared arrays. Indices are the caller's to keep in range.
template <typename T> class TArray
{
    friend class FWideString;

public:
    using ElementType = T;
    TAV_BITWISE_RELOCATABLE;

    TArray() = default;
    TArray(std::initializer_list<T> Items) { CopyConstructFrom(Items.begin(), static_cast<int32>(Items.size())); }
    TArray(const T* Items, int32 Count) { CopyConstructFrom(Items, Count); }
    TArray(const T* Begin, const T* End) { CopyConstructFrom(Begin, static_cast<int32>(End - Begin)); }
    TArray(const TArray& Other) { CopyConstructFrom(Other.Data, Other.ArrayNum); }
    TArray(TArray&& Other) noexcept : Data(Other.Data), ArrayNum(Other.ArrayNum), ArrayMax(Other.ArrayMax)
    {
        Other.Data = nullptr;
        Other.ArrayNum = 0;
        Other.ArrayMax = 0;
    }
    ~TArray()
    {
        static_assert(TIsBitwiseRelocatable_V<T>,
                      "TArray elements are moved with memcpy; this type is not relocatable");
        ArrayStorage::DestroyRange(Data, ArrayNum);
        if (Data != nullptr)
            ArrayStorage::Release(Data);
    }

    // Keeps storage that is large enough; never shrinks.
    TArray& operator=(const TArray& Other)
    {
        if (this != &Other)
            CopyAssignFrom(Other.Data, Other.ArrayNum);
        return *this;
    }
    TArray& operator=(std::initializer_list<T> Items)
    {
        CopyAssignFrom(Items.begin(), static_cast<int32>(Items.size()));
        return *this;
    }
    TArray& operator=(TArray&& Other) noexcept
    {
        if (this != &Other)
        {
            ArrayStorage::DestroyRange(Data, ArrayNum);
            if (Data != nullptr)
                ArrayStorage::Release(Data);
            Data = Other.Data;
            ArrayNum = Other.ArrayNum;
            ArrayMax = Other.ArrayMax;
            Other.Data = nullptr;
            Other.ArrayNum = 0;
            Other.ArrayMax = 0;
        }
        return *this;
    }

    // ---- Access -------------------------------------------------------------------------------------------------
    int32 Num() const { return ArrayNum; }
    int32 Max() const { return ArrayMax; }
    bool IsEmpty() const { return ArrayNum == 0; }
    bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < ArrayNum; }
    T* GetData() { return Data; }
    const T* GetData() const { return Data; }
    size_t GetTypeSize() const { return sizeof(T); }

    T& operator[](int32 Index)
    {
        assert(Index >= 0 && Index < ArrayNum);
        return Data[Index];
    }
    const T& operator[](int32 Index) const
    {
        assert(Index >= 0 && Index < ArrayNum);
        return Data[Index];
    }
    // Element counted from the end: Last() is the final element.
    T& Last(int32 IndexFromEnd = 0) { return (*this)[ArrayNum - 1 - IndexFromEnd]; }
    const T& Last(int32 IndexFromEnd = 0) const { return (*this)[ArrayNum - 1 - IndexFromEnd]; }

    T* begin() { return Data; }
    T* end() { return Data + ArrayNum; }
    const T* begin() const { return Data; }
    const T* end() const { return Data + ArrayNum; }

    // ---- Search -------------------------------------------------------------------------------------------------
    int32 Find(const T& Item) const
    {
        for (int32 Index = 0; Index < ArrayNum; ++Index)
        {
            if (Data[Index] == Item)
                return Index;
        }
        return IndexNone;
    }
    int32 FindLast(const T& Item) const
    {
        for (int32 Index = ArrayNum - 1; Index >= 0; --Index)
        {
            if (Data[Index] == Item)
                return Index;
        }
        return IndexNone;
    }
    bool Contains(const T& Item) const { return Find(Item) != IndexNone; }
    template <typename Predicate> int32 IndexOfByPredicate(Predicate&& Pred) const
    {
        for (int32 Index = 0; Index < ArrayNum; ++Index)
        {
            if (Pred(Data[Index]))
                return Index;
        }
        return IndexNone;
    }
    template <typename Predicate> T* FindByPredicate(Predicate&& Pred)
    {
        const int32 Index = IndexOfByPredicate(Pred);
        return Index == IndexNone ? nullptr : Data + Index;
    }
    template <typename Predicate> const T* FindByPredicate(Predicate&& Pred) const
    {
        const int32 Index = IndexOfByPredicate(Pred);
        return Index == IndexNone ? nullptr : Data + Index;
    }
    template <typename Predicate> bool ContainsByPredicate(Predicate&& Pred) const
    {
        return IndexOfByPredicate(Pred) != IndexNone;
    }

    // Text lists (elements with EqualsIgnoreCase, such as FWideString): ASCII letters fold, other units exact.
    template <typename U> int32 FindIgnoreCase(const U& Item) const
    {
        for (int32 Index = 0; Index < ArrayNum; ++Index)
        {
            if (Data[Index].EqualsIgnoreCase(Item))
                return Index;
        }
        return IndexNone;
    }
    template <typename U> bool ContainsIgnoreCase(const U& Item) const { return FindIgnoreCase(Item) != IndexNone; }
    // Removes the first caseless match, keeping the order of the rest; true when one was removed.
    template <typename U> bool RemoveIgnoreCase(const U& Item)
    {
        const int32 Index = FindIgnoreCase(Item);
        if (Index == IndexNone)
            return false;
        RemoveAt(Index);
        return true;
    }
    // Removes every caseless match, keeping the order of the rest; returns the number removed.
    template <typename U> int32 RemoveAllIgnoreCase(const U& Item)
    {
        if (ArrayStorage::PointsInto(&Item, Data, ArrayNum))
        {
            const U Copy(Item);
            return RemoveAll([&Copy](const T& Element) { return Element.EqualsIgnoreCase(Copy); });
        }
        return RemoveAll([&Item](const T& Element) { return Element.EqualsIgnoreCase(Item); });
    }
    // Same count and every pair equal ignoring ASCII case.
    bool EqualsIgnoreCase(const TArray& Other) const
    {
        if (ArrayNum != Other.ArrayNum)
            return false;
        for (int32 Index = 0; Index < ArrayNum; ++Index)
        {
            if (!Data[Index].EqualsIgnoreCase(Other.Data[Index]))
                return false;
        }
        return true;
    }

    bool operator==(const TArray& Other) const
    {
        if (ArrayNum != Other.ArrayNum)
            return false;
        for (int32 Index = 0; Index < ArrayNum; ++Index)
        {
            if (!(Data[Index] == Other.Data[Index]))
                return false;
        }
        return true;
    }

    // ---- Adding -------------------------------------------------------------------------------------------------
    // Raises Num by Count (growing when needed) and returns the old Num; the caller constructs the new elements.
    int32 AddUnconstructed(int32 Count = 1)
    {
        assert(Count >= 0);
        const int32 OldNum = ArrayNum;
        if (__builtin_add_overflow(OldNum, Count, &ArrayNum)) [[unlikely]]
            ArrayStorage::CountOverflow();
        if (ArrayNum > ArrayMax) [[unlikely]]
            Grow();
        return OldNum;
    }
    int32 Add(const T& Item) { return Emplace(Item); }
    int32 Add(T&& Item) { return Emplace(std::move(Item)); }
    // The arguments may refer to elements of this array. The growth path gets the fields by value and the count
    // is stored once, after the element, so a loop of adds keeps the array in registers.
    template <typename... ArgTypes> int32 Emplace(ArgTypes&&... Args)
    {
        const int32 Index = ArrayNum;
        if (Index == ArrayMax) [[unlikely]]
        {
            const ArrayStorage::FGrownStorage Grown =
                ArrayStorage::EmplaceGrowingAt(Data, Index, ArrayMax, std::forward<ArgTypes>(Args)...);
            Data = static_cast<T*>(Grown.Data);
            ArrayMax = Grown.Max;
            ArrayNum = Index + 1;
            return Index;
        }
        new (Data + Index) T(std::forward<ArgTypes>(Args)...);
        ArrayNum = Index + 1;
        return Index;
    }
    // Adds Item unless an equal element is present; returns the index of either.
    int32 AddUnique(const T& Item)
    {
        const int32 Index = Find(Item);
        return Index != IndexNone ? Index : Add(Item);
    }
    int32 AddZeroed(int32 Count = 1)
    {
        const int32 Index = AddUnconstructed(Count);
        std::memset(static_cast<void*>(Data + Index), 0, sizeof(T) * size_t(Count));
        return Index;
    }
    int32 AddDefaulted(int32 Count = 1)
    {
        const int32 Index = AddUnconstructed(Count);
        for (int32 Offset = 0; Offset < Count; ++Offset)
            new (Data + Index + Offset) T();
        return Index;
    }
    // Copies Count elements behind the existing ones. The source may lie inside this array.
    void Append(const T* Items, int32 Count)
    {
        if (Count <= 0)
            return;
        const bool bOwn = ArrayStorage::PointsInto(Items, Data, ArrayNum);
        const ptrdiff_t Offset = bOwn ? Items - Data : 0;
        const int32 Index = AddUnconstructed(Count);
        ArrayStorage::CopyConstructRange(Data + Index, bOwn ? Data + Offset : Items, Count);
    }
    void Append(const TArray& Other) { Append(Other.Data, Other.ArrayNum); }
    void Append(TArray&& Other)
    {
        if (Other.ArrayNum == 0)
            return;
        if (ArrayNum == 0 && this != &Other)
        {
            *this = std::move(Other);
            return;
        }
        const int32 Index = AddUnconstructed(Other.ArrayNum);
        std::memcpy(static_cast<void*>(Data + Index), static_cast<void*>(Other.Data),
                    sizeof(T) * size_t(Other.ArrayNum));
        Other.ArrayNum = 0;
    }
    TArray& operator+=(const TArray& Other)
    {
        Append(Other);
        return *this;
    }

    // Raises Num by Count, growing when needed, and moves the elements from Index up by Count with one memmove;
    // the caller constructs the new elements at Index.
    void InsertUnconstructed(int32 Index, int32 Count = 1)
    {
        assert(Index >= 0 && Index <= ArrayNum && Count >= 0);
        const int32 OldNum = AddUnconstructed(Count);
        if (Index < OldNum)
            std::memmove(static_cast<void*>(Data + Index + Count), static_cast<void*>(Data + Index),
                         sizeof(T) * size_t(OldNum - Index));
    }
    // Inserts a copy of Item at Index; Item may be an element of this array.
    int32 Insert(const T& Item, int32 Index) { return InsertFrom(Item, Index); }
    int32 Insert(T&& Item, int32 Index) { return InsertFrom(std::move(Item), Index); }
    // Inserts copies of Count elements at Index. The source must not lie inside this array.
    void Insert(const T* Items, int32 Count, int32 Index)
    {
        assert(!ArrayStorage::PointsInto(Items, Data, ArrayNum));
        InsertUnconstructed(Index, Count);
        ArrayStorage::CopyConstructRange(Data + Index, Items, Count);
    }
    void InsertZeroed(int32 Index, int32 Count = 1)
    {
        InsertUnconstructed(Index, Count);
        std::memset(static_cast<void*>(Data + Index), 0, sizeof(T) * size_t(Count));
    }
    void InsertDefaulted(int32 Index, int32 Count = 1)
    {
        InsertUnconstructed(Index, Count);
        for (int32 Offset = 0; Offset < Count; ++Offset)
            new (Data + Index + Offset) T();
    }

    // ---- Removing -----------------------------------------------------------------------------------------------
    // Destroys Count elements at Index and closes the gap with one memmove; then releases large slack if allowed.
    void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
    {
        if (Count == 0)
            return;
        ArrayStorage::RemoveRange(Data, ArrayNum, Index, Count);
        ArrayNum -= Count;
        if (bAllowShrinking)
            ShrinkSlack();
    }
    // Destroys Count elements at Index and fills the hole from the end of the array; order is not kept.
    void SwapRemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
    {
        if (Count == 0)
            return;
        ArrayStorage::SwapRemoveRange(Data, ArrayNum, Index, Count);
        ArrayNum -= Count;
        if (bAllowShrinking)
            ShrinkSlack();
    }
    void RemoveAtSwap(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
    {
        SwapRemoveAt(Index, Count, bAllowShrinking);
    }
    // Removes every element matching the predicate in one pass, keeping the order of the others; never shrinks.
    template <typename Predicate> int32 RemoveAll(Predicate&& Pred);
    // Removes every element equal to Item (which may be an element of this array); returns the number removed.
    int32 Remove(const T& Item)
    {
        if (ArrayStorage::PointsInto(&Item, Data, ArrayNum))
        {
            const T Copy(Item);
            return RemoveAll([&Copy](const T& Element) { return Element == Copy; });
        }
        return RemoveAll([&Item](const T& Element) { return Element == Item; });
    }
    // Removes the first element equal to Item; returns 1 when one was removed, else 0.
    int32 RemoveSingle(const T& Item)
    {
        const int32 Index = Find(Item);
        if (Index == IndexNone)
            return 0;
        RemoveAt(Index);
        return 1;
    }
    // Removes and returns the last element.
    T Pop(bool bAllowShrinking = true)
    {
        assert(ArrayNum > 0);
        T Result(std::move(Data[ArrayNum - 1]));
        RemoveAt(ArrayNum - 1, 1, bAllowShrinking);
        return Result;
    }

    // Destroys all elements; the capacity becomes Slack (0 frees the storage) unless it already is.
    void Empty(int32 Slack = 0)
    {
        ArrayStorage::DestroyRange(Data, ArrayNum);
        ArrayNum = 0;
        if (ArrayMax != Slack)
            SetCapacity(Slack);
    }
    // Destroys all elements and keeps the storage when it holds NewSize; else Empty(NewSize).
    void Reset(int32 NewSize = 0)
    {
        if (NewSize <= ArrayMax)
        {
            ArrayStorage::DestroyRange(Data, ArrayNum);
            ArrayNum = 0;
        }
        else
        {
            Empty(NewSize);
        }
    }
    // Makes room for Count elements in total without growth slack.
    void Reserve(int32 Count)
    {
        if (Count > ArrayMax)
            SetCapacity(Count);
    }
    // Resizes to NewNum elements: new ones are value-initialized, surplus ones removed.
    void SetNum(int32 NewNum, bool bAllowShrinking = true)
    {
        if (NewNum > ArrayNum)
            AddDefaulted(NewNum - ArrayNum);
        else if (NewNum < ArrayNum)
            RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
    }
    void SetNumZeroed(int32 NewNum, bool bAllowShrinking = true)
    {
        if (NewNum > ArrayNum)
            AddZeroed(NewNum - ArrayNum);
        else if (NewNum < ArrayNum)
            RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
    }
    // For elements without constructors (bytes): the caller writes the new elements.
    void SetNumUnconstructed(int32 NewNum, bool bAllowShrinking = true)
    {
        static_assert(std::is_trivially_destructible_v<T>, "SetNumUnconstructed is for plain data");
        if (NewNum > ArrayNum)
            AddUnconstructed(NewNum - ArrayNum);
        else if (NewNum < ArrayNum)
            RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
    }

    // ---- Sorting ------------------------------------------------------------------------------------------------
    // Unstable in-place introspective sort; allocates nothing.
    template <typename Less = ArrayStorage::FDefaultLess> void Sort(Less&& IsLess = Less())
    {
        ArrayStorage::IntroSort(Data, ArrayNum, IsLess);
    }
    // Stable in-place merge sort; allocates nothing.
    template <typename Less = ArrayStorage::FDefaultLess> void StableSort(Less&& IsLess = Less())
    {
        ArrayStorage::StableMergeSort(Data, ArrayNum, IsLess);
    }

    // ---- Capacity -----------------------------------------------------------------------------------------------
    // Called after Num has been raised above Max: installs the grown capacity. Out of line per element type.
    [[gnu::noinline]] void Grow()
    {
        static_assert(TIsBitwiseRelocatable_V<T>,
                      "TArray elements are moved with memcpy; this type is not relocatable");
        const ArrayStorage::FGrownStorage Grown =
            ArrayStorage::GrowStorage(Data, ArrayNum, ArrayMax, sizeof(T), ArrayStorage::AlignmentFor<T>);
        Data = static_cast<T*>(Grown.Data);
        ArrayMax = Grown.Max;
    }
    // Exact capacity (rounded through the allocator); 0 frees the storage. Elements beyond it are destroyed.
    void SetCapacity(int32 Count)
    {
        if (Count != 0)
            Count = ArrayStorage::RoundCapacity(Count, sizeof(T));
        if (Count == ArrayMax)
            return;
        if (Count < ArrayNum)
        {
            ArrayStorage::DestroyRange(Data + Count, ArrayNum - Count);
            ArrayNum = Count;
        }
        ResizeTo(Count);
    }
    // Capacity before a copy: exactly Count when that exceeds PreviousMax, else PreviousMax.
    void ReserveForCopy(int32 Count, int32 PreviousMax)
    {
        if (Count != 0)
            Count = ArrayStorage::RoundCapacity(Count, sizeof(T));
        if (PreviousMax < Count)
        {
            if (Data != nullptr || Count != 0)
                Data = static_cast<T*>(ArrayStorage::Resize(Data, Count, sizeof(T), ArrayStorage::AlignmentFor<T>));
            ArrayMax = Count;
        }
        else
        {
            ArrayMax = PreviousMax;
        }
    }
    // For a fresh array: Count below 1 leaves Max 0 without touching Data; else exactly Count.
    void AllocateForCopy(int32 Count)
    {
        if (Count < 1)
        {
            ArrayMax = 0;
            return;
        }
        Count = ArrayStorage::RoundCapacity(Count, sizeof(T));
        Data = static_cast<T*>(ArrayStorage::Resize(Data, Count, sizeof(T), ArrayStorage::AlignmentFor<T>));
        ArrayMax = Count;
    }
    // Releases slack once it is at least 16 KiB or more than a third of the capacity, and more than 64 elements
    // (or the array is empty).
    void ShrinkSlack()
    {
        const int32 NewMax = ArrayStorage::ShrinkCapacity(ArrayNum, ArrayMax, sizeof(T));
        if (NewMax != ArrayMax)
            ResizeTo(NewMax);
    }
    // Frees the storage when any is held; Num is not touched (the caller has destroyed the elements).
    void FreeStorage()
    {
        if (ArrayMax != 0)
        {
            ArrayMax = 0;
            Data = static_cast<T*>(ArrayStorage::Resize(Data, 0, sizeof(T), ArrayStorage::AlignmentFor<T>));
        }
    }

private:
    void ResizeTo(int32 NewMax)
    {
        static_assert(TIsBitwiseRelocatable_V<T>,
                      "TArray elements are moved with memcpy; this type is not relocatable");
        ArrayMax = NewMax;
        if (Data != nullptr || NewMax != 0)
            Data = static_cast<T*>(ArrayStorage::Resize(Data, NewMax, sizeof(T), ArrayStorage::AlignmentFor<T>));
    }

    template <typename Source> int32 InsertFrom(Source&& Item, int32 Index)
    {
        if (ArrayStorage::PointsInto(&Item, Data, ArrayNum))
        {
            // The element moves up by one when it lies at or after the insertion point.
            int32 SourceIndex = static_cast<int32>(&Item - Data);
            InsertUnconstructed(Index, 1);
            if (SourceIndex >= Index)
                ++SourceIndex;
            new (Data + Index) T(static_cast<Source&&>(Data[SourceIndex]));
            return Index;
        }
        InsertUnconstructed(Index, 1);
        new (Data + Index) T(std::forward<Source>(Item));
        return Index;
    }

    void CopyConstructFrom(const T* Items, int32 Count)
    {
        ArrayNum = Count;
        if (Count > 0)
        {
            ReserveForCopy(Count, 0);
            ArrayStorage::CopyConstructRange(Data, Items, Count);
        }
    }

    void CopyAssignFrom(const T* Items, int32 Count)
    {
        ArrayStorage::DestroyRange(Data, ArrayNum);
        ArrayNum = Count;
        if (Count != 0 || ArrayMax != 0)
            ReserveForCopy(Count, ArrayMax);
        ArrayStorage::CopyConstructRange(Data, Items, Count);
    }

    T* Data = nullptr;
    int32 ArrayNum = 0;
    int32 ArrayMax = 0;
};

template <typename T> template <typename Predicate> int32 TArray<T>::RemoveAll(Predicate&& Pred)
{
    const int32 OldNum = ArrayNum;
    if (OldNum == 0)
        return 0;
    int32 Write = 0;
    int32 Read = 0;
    bool bMatch = static_cast<bool>(Pred(Data[0]));
    while (Read < OldNum)
    {
        // Extend the run while the predicate keeps giving the same answer.
        const int32 RunStart = Read;
        do
            ++Read;
        while (Read < OldNum && static_cast<bool>(Pred(Data[Read])) == bMatch);
        const int32 RunLength = Read - RunStart;
        if (bMatch)
        {
            ArrayStorage::DestroyRange(Data + RunStart, RunLength);
        }
        else
        {
            if (Write != RunStart)
                std::memmove(static_cast<void*>(Data + Write), static_cast<void*>(Data + RunStart),
                             sizeof(T) * size_t(RunLength));
            Write += RunLength;
        }
        bMatch = !bMatch;
    }
    ArrayNum = Write;
    return OldNum - Write;
}

namespace ArrayStorage
{
template <typename T, typename Less> void SiftDown(T* Heap, int32 Root, int32 Count, Less& IsLess)
{
    for (;;)
    {
        int32 Child = 2 * Root + 1;
        if (Child >= Count)
            return;
        if (Child + 1 < Count && IsLess(Heap[Child], Heap[Child + 1]))
            ++Child;
        if (!IsLess(Heap[Root], Heap[Child]))
            return;
        SwapBits(Heap + Root, Heap + Child);
        Root = Child;
    }
}

template <typename T, typename Less> void HeapSortRange(T* First, int32 Count, Less& IsLess)
{
    for (int32 Root = (Count - 2) / 2; Root >= 0; --Root)
        SiftDown(First, Root, Count, IsLess);
    for (int32 End = Count - 1; End > 0; --End)
    {
        SwapBits(First, First + End);
        SiftDown(First, 0, End, IsLess);
    }
}

// Repeatedly moves the greatest remaining element (the first of equals) to the end.
template <typename T, typename Less> void SelectionSortRange(T* First, int32 Count, Less& IsLess)
{
    for (int32 End = Count - 1; End > 0; --End)
    {
        int32 Greatest = 0;
        for (int32 Index = 1; Index <= End; ++Index)
        {
            if (IsLess(First[Greatest], First[Index]))
                Greatest = Index;
        }
        if (Greatest != End)
            SwapBits(First + Greatest, First + End);
    }
}

template <typename T, typename Less> void IntroSort(T* First, int32 Count, Less&& IsLess)
{
    if (Count < 2)
        return;
    struct FFrame
    {
        T* Begin;
        int32 Count;
        int32 Depth;
    };
    FFrame Stack[32];
    int32 Top = 0;
    Stack[Top++] = {First, Count, static_cast<int32>(2.0f * std::log(static_cast<float>(Count)))};
    while (Top > 0)
    {
        FFrame Range = Stack[--Top];
        while (Range.Count >= 2)
        {
            if (Range.Depth == 0)
            {
                HeapSortRange(Range.Begin, Range.Count, IsLess);
                break;
            }
            if (Range.Count < 9)
            {
                SelectionSortRange(Range.Begin, Range.Count, IsLess);
                break;
            }
            --Range.Depth;
            T* const Begin = Range.Begin;
            SwapBits(Begin, Begin + Range.Count / 2);
            int32 Left = 1;
            int32 Right = Range.Count - 1;
            for (;;)
            {
                while (Left <= Right && !IsLess(*Begin, Begin[Left]))
                    ++Left;
                while (Left <= Right && !IsLess(Begin[Right], *Begin))
                    --Right;
                if (Left > Right)
                    break;
                SwapBits(Begin + Left, Begin + Right);
                ++Left;
                --Right;
            }
            // Right is the crossing point: the last element not greater than the pivot.
            SwapBits(Begin, Begin + Right);
            const FFrame Lower = {Begin, Right, Range.Depth};
            const FFrame Upper = {Begin + Right + 1, Range.Count - Right - 1, Range.Depth};
            const bool bLowerLarger = Lower.Count > Upper.Count;
            const FFrame& Larger = bLowerLarger ? Lower : Upper;
            const FFrame& Smaller = bLowerLarger ? Upper : Lower;
            if (Larger.Count >= 2)
                Stack[Top++] = Larger;
            Range = Smaller;
        }
    }
}

// Rotates [First, First + Count) so that its last Shift elements come first, by cycle leaders.
template <typename T> void RotateRight(T* First, int32 Count, int32 Shift)
{
    if (Shift == 0 || Shift == Count)
        return;
    int32 A = Count;
    int32 B = Shift;
    while (B != 0)
    {
        const int32 R = A % B;
        A = B;
        B = R;
    }
    const int32 Cycles = A;
    alignas(T) unsigned char Temp[sizeof(T)];
    for (int32 Start = 0; Start < Cycles; ++Start)
    {
        std::memcpy(Temp, static_cast<void*>(First + Start), sizeof(T));
        int32 Hole = Start;
        for (;;)
        {
            // The element that belongs at Hole comes from Shift places before it (cyclically).
            int32 From = Hole - Shift;
            if (From < 0)
                From += Count;
            if (From == Start)
                break;
            std::memcpy(static_cast<void*>(First + Hole), static_cast<void*>(First + From), sizeof(T));
            Hole = From;
        }
        std::memcpy(static_cast<void*>(First + Hole), Temp, sizeof(T));
    }
}

// Merges the sorted runs [First, First + LeftCount) and [First + LeftCount, First + LeftCount + RightCount).
template <typename T, typename Less> void MergeInPlace(T* First, int32 LeftCount, int32 RightCount, Less& IsLess)
{
    while (LeftCount > 0 && RightCount > 0)
    {
        T* const Right = First + LeftCount;
        // First left element greater than the first right element.
        int32 Lo = 0;
        int32 Hi = LeftCount;
        while (Lo < Hi)
        {
            const int32 Mid = Lo + (Hi - Lo) / 2;
            if (IsLess(*Right, First[Mid]))
                Hi = Mid;
            else
                Lo = Mid + 1;
        }
        if (Lo == LeftCount)
            return;
        const int32 Found = Lo;
        // Leading right elements less than that element.
        Lo = 0;
        Hi = RightCount;
        while (Lo < Hi)
        {
            const int32 Mid = Lo + (Hi - Lo) / 2;
            if (IsLess(Right[Mid], First[Found]))
                Lo = Mid + 1;
            else
                Hi = Mid;
        }
        const int32 Moved = Lo;
        RotateRight(First + Found, LeftCount - Found + Moved, Moved);
        First += Found + Moved;
        LeftCount -= Found;
        RightCount -= Moved;
    }
}

template <typename T, typename Less> void StableMergeSort(T* First, int32 Count, Less&& IsLess)
{
    for (int32 Index = 1; Index < Count; Index += 2)
    {
        if (IsLess(First[Index], First[Index - 1]))
            SwapBits(First + Index, First + Index - 1);
    }
    for (int32 Width = 2; Width < Count; Width *= 2)
    {
        for (int64 Start = 0; Start + Width < Count; Start += 2 * int64(Width))
        {
            const int32 Rest = static_cast<int32>(Count - Start - Width);
            MergeInPlace(First + Start, Width, Rest < Width ? Rest : Width, IsLess);
        }
        if (Width > MaxInt32 / 2)
            break;
    }
}
} // namespace ArrayStorage

// An array with room for N elements inside the object: HeapData is null while the inline room is used, and Max is
// never below N. Growth and shrinking follow the TArray rules, except that a capacity of N or less is N (without
// rounding) and the elements move back inline when the capacity falls that low. Same ownership, relocation and
// threading contract as TArray.
template <typename T, int32 N> class TInlineArray
{
    static_assert(N > 0, "use TArray for arrays without inline room");

public:
    using ElementType = T;
    static constexpr bool bIsBitwiseRelocatable = TIsBitwiseRelocatable_V<T>;

    TInlineArray() = default;
    TInlineArray(std::initializer_list<T> Items)
    {
        const int32 Count = static_cast<int32>(Items.size());
        ReserveForCopy(Count);
        ArrayNum = Count;
        ArrayStorage::CopyConstructRange(GetData(), Items.begin(), Count);
    }
    TInlineArray(const TInlineArray& Other)
    {
        ReserveForCopy(Other.ArrayNum);
        ArrayNum = Other.ArrayNum;
        ArrayStorage::CopyConstructRange(GetData(), Other.GetData(), ArrayNum);
    }
    TInlineArray(TInlineArray&& Other) noexcept { TakeFrom(Other); }
    ~TInlineArray()
    {
        static_assert(TIsBitwiseRelocatable_V<T>,
                      "TInlineArray elements are moved with memcpy; this type is not relocatable");
        ArrayStorage::DestroyRange(GetData(), ArrayNum);
        if (HeapData != nullptr)
            ArrayStorage::Release(HeapData);
    }

    TInlineArray& operator=(const TInlineArray& Other)
    {
        if (this == &Other)
            return *this;
        ArrayStorage::DestroyRange(GetData(), ArrayNum);
        ArrayNum = 0;
        if (Other.ArrayNum == 0 && ArrayMax == 0)
        {
            ArrayMax = N;
            return *this;
        }
        ReserveForCopy(Other.ArrayNum);
        ArrayNum = Other.ArrayNum;
        ArrayStorage::CopyConstructRange(GetData(), Other.GetData(), ArrayNum);
        return *this;
    }
    TInlineArray& operator=(TInlineArray&& Other) noexcept
    {
        if (this != &Other)
        {
            ArrayStorage::DestroyRange(GetData(), ArrayNum);
            if (HeapData != nullptr)
                ArrayStorage::Release(HeapData);
            HeapData = nullptr;
            TakeFrom(Other);
        }
        return *this;
    }

    int32 Num() const { return ArrayNum; }
    int32 Max() const { return ArrayMax; }
    bool IsEmpty() const { return ArrayNum == 0; }
    bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < ArrayNum; }
    // True while the elements live in the inline room.
    bool IsInline() const { return HeapData == nullptr; }
    T* GetData() { return HeapData != nullptr ? HeapData : InlineData(); }
    const T* GetData() const { return HeapData != nullptr ? HeapData : InlineData(); }
    T& operator[](int32 Index)
    {
        assert(Index >= 0 && Index < ArrayNum);
        return GetData()[Index];
    }
    const T& operator[](int32 Index) const
    {
        assert(Index >= 0 && Index < ArrayNum);
        return GetData()[Index];
    }
    T& Last() { return (*this)[ArrayNum - 1]; }
    const T& Last() const { return (*this)[ArrayNum - 1]; }
    T* begin() { return GetData(); }
    T* end() { return GetData() + ArrayNum; }
    const T* begin() const { return GetData(); }
    const T* end() const { return GetData() + ArrayNum; }

    int32 AddUnconstructed(int32 Count = 1)
    {
        assert(Count >= 0);
        const int32 OldNum = ArrayNum;
        if (__builtin_add_overflow(OldNum, Count, &ArrayNum)) [[unlikely]]
            ArrayStorage::CountOverflow();
        if (ArrayNum > ArrayMax) [[unlikely]]
            Grow();
        return OldNum;
    }
    // The arguments may refer to elements of this array; the count is stored once, after the element (as TArray).
    template <typename... ArgTypes> int32 Emplace(ArgTypes&&... Args)
    {
        const int32 Index = ArrayNum;
        if (Index == ArrayMax) [[unlikely]]
            return ArrayStorage::EmplaceGrowing(*this, std::forward<ArgTypes>(Args)...);
        new (GetData() + Index) T(std::forward<ArgTypes>(Args)...);
        ArrayNum = Index + 1;
        return Index;
    }
    int32 Add(const T& Item) { return Emplace(Item); }
    int32 Add(T&& Item) { return Emplace(std::move(Item)); }
    // Copies Count elements behind the existing ones; the source must not lie inside this array.
    void Append(const T* Items, int32 Count)
    {
        if (Count <= 0)
            return;
        assert(!ArrayStorage::PointsInto(Items, GetData(), ArrayNum));
        const int32 Index = AddUnconstructed(Count);
        ArrayStorage::CopyConstructRange(GetData() + Index, Items, Count);
    }

    void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
    {
        if (Count == 0)
            return;
        ArrayStorage::RemoveRange(GetData(), ArrayNum, Index, Count);
        ArrayNum -= Count;
        if (bAllowShrinking)
            ShrinkSlack();
    }
    void SwapRemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
    {
        if (Count == 0)
            return;
        ArrayStorage::SwapRemoveRange(GetData(), ArrayNum, Index, Count);
        ArrayNum -= Count;
        if (bAllowShrinking)
            ShrinkSlack();
    }
    // Destroys all elements; the capacity becomes Slack (at least N, so 0 returns to the inline room).
    void Empty(int32 Slack = 0)
    {
        ArrayStorage::DestroyRange(GetData(), ArrayNum);
        ArrayNum = 0;
        SetCapacity(Slack);
    }
    // Destroys all elements and keeps the storage.
    void Reset()
    {
        ArrayStorage::DestroyRange(GetData(), ArrayNum);
        ArrayNum = 0;
    }
    void Reserve(int32 Count)
    {
        if (Count > ArrayMax)
            SetCapacity(Count);
    }

    // Called after Num has been raised above Max.
    [[gnu::noinline]] void Grow()
    {
        static_assert(TIsBitwiseRelocatable_V<T>,
                      "TInlineArray elements are moved with memcpy; this type is not relocatable");
        int32 NewMax = N;
        if (ArrayNum > N)
            NewMax = ArrayStorage::GrowCapacity(ArrayNum, ArrayMax, sizeof(T));
        // At most the old capacity is alive; the new elements are not constructed yet.
        ResizeStorage(ArrayMax, NewMax);
    }
    // Exact capacity: N or less is N; larger counts are rounded through the allocator. Elements beyond it are
    // destroyed.
    void SetCapacity(int32 Count)
    {
        Count = Count <= N ? N : ArrayStorage::RoundCapacity(Count, sizeof(T));
        if (Count == ArrayMax)
            return;
        if (Count < ArrayNum)
        {
            ArrayStorage::DestroyRange(GetData() + Count, ArrayNum - Count);
            ArrayNum = Count;
        }
        ResizeStorage(ArrayNum, Count);
    }
    // Before a copy: a count above N is rounded, 1 to N becomes N; the storage only ever grows here.
    void ReserveForCopy(int32 Count)
    {
        if (Count > N)
            Count = ArrayStorage::RoundCapacity(Count, sizeof(T));
        else if (Count > 0)
            Count = N;
        if (Count > ArrayMax)
            ResizeStorage(ArrayNum, Count);
    }
    void ShrinkSlack()
    {
        int32 NewMax = ArrayStorage::ShrinkCapacity(ArrayNum, ArrayMax, sizeof(T));
        if (NewMax < N)
            NewMax = N;
        if (NewMax != ArrayMax)
            ResizeStorage(ArrayNum, NewMax);
    }
    // Moves the live elements between the inline room and the heap as NewMax requires, and installs NewMax.
    void ResizeStorage(int32 LiveCount, int32 NewMax)
    {
        constexpr uint32 Alignment = ArrayStorage::AlignmentFor<T>;
        if (NewMax > N)
        {
            if (HeapData == nullptr)
            {
                T* Block = static_cast<T*>(ArrayStorage::Resize(nullptr, NewMax, sizeof(T), Alignment));
                if (LiveCount > 0)
                    std::memmove(static_cast<void*>(Block), static_cast<void*>(InlineData()),
                                 sizeof(T) * size_t(LiveCount));
                HeapData = Block;
            }
            else
            {
                HeapData = static_cast<T*>(ArrayStorage::Resize(HeapData, NewMax, sizeof(T), Alignment));
            }
            ArrayMax = NewMax;
            return;
        }
        if (HeapData != nullptr)
        {
            if (LiveCount > 0)
                std::memmove(static_cast<void*>(InlineData()), static_cast<void*>(HeapData),
                             sizeof(T) * size_t(LiveCount));
            HeapData = static_cast<T*>(ArrayStorage::Resize(HeapData, 0, sizeof(T), Alignment));
        }
        ArrayMax = N;
    }

private:
    T* InlineData() { return reinterpret_cast<T*>(InlineStorage); }
    const T* InlineData() const { return reinterpret_cast<const T*>(InlineStorage); }

    void TakeFrom(TInlineArray& Other)
    {
        if (Other.HeapData != nullptr)
            HeapData = Other.HeapData;
        else if (Other.ArrayNum > 0)
            std::memcpy(static_cast<void*>(InlineData()), static_cast<void*>(Other.InlineData()),
                        sizeof(T) * size_t(Other.ArrayNum));
        ArrayNum = Other.ArrayNum;
        ArrayMax = Other.ArrayMax;
        Other.HeapData = nullptr;
        Other.ArrayNum = 0;
        Other.ArrayMax = N;
    }

    alignas(T) unsigned char InlineStorage[sizeof(T) * N];
    T* HeapData = nullptr;
    int32 ArrayNum = 0;
    int32 ArrayMax = N;
};
