/// \file TAlignedArray: the plain-data array of the signal-processing code, whose storage is always asked for
/// with 16-byte alignment so that four-lane loads and stores may use it whatever the game's allocator defaults to.
#pragma once

#include "Core/Containers/Array.h"

#include <cstring>
#include <type_traits>
#include <utility>

// Same storage rules as TArray (FSdkAllocator, TArray's growth rule) for trivially copyable elements; only the
// alignment request differs. Not thread-safe. Indices are the caller's to keep in range.
template <typename T> class TAlignedArray
{
    static_assert(std::is_trivially_copyable_v<T>, "TAlignedArray holds plain data");

public:
    TAV_BITWISE_RELOCATABLE;
    static constexpr uint32 Alignment = alignof(T) > 16 ? uint32(alignof(T)) : 16u;

    TAlignedArray() = default;
    explicit TAlignedArray(int32 Count) { SetNumZeroed(Count); }
    TAlignedArray(const TAlignedArray& Other) { *this = Other; }
    TAlignedArray(TAlignedArray&& Other) noexcept
        : Data(std::exchange(Other.Data, nullptr)), ArrayNum(std::exchange(Other.ArrayNum, 0)),
          ArrayMax(std::exchange(Other.ArrayMax, 0))
    {
    }
    ~TAlignedArray() { ArrayStorage::Release(Data); }

    TAlignedArray& operator=(const TAlignedArray& Other)
    {
        if (this != &Other)
        {
            SetNumUninitialized(Other.ArrayNum);
            if (ArrayNum > 0)
                std::memcpy(Data, Other.Data, size_t(ArrayNum) * sizeof(T));
        }
        return *this;
    }
    TAlignedArray& operator=(TAlignedArray&& Other) noexcept
    {
        if (this != &Other)
        {
            ArrayStorage::Release(Data);
            Data = std::exchange(Other.Data, nullptr);
            ArrayNum = std::exchange(Other.ArrayNum, 0);
            ArrayMax = std::exchange(Other.ArrayMax, 0);
        }
        return *this;
    }

    int32 Num() const { return ArrayNum; }
    int32 Max() const { return ArrayMax; }
    T* GetData() { return Data; }
    const T* GetData() const { return Data; }
    T& operator[](int32 Index) { return Data[Index]; }
    const T& operator[](int32 Index) const { return Data[Index]; }

    // Sets the count exactly; grows by TArray's rule, keeps the storage when shrinking. New elements are not set.
    void SetNumUninitialized(int32 NewNum)
    {
        if (NewNum < 0)
            NewNum = 0;
        if (NewNum > ArrayMax)
            Grow(NewNum);
        ArrayNum = NewNum;
    }
    // As SetNumUninitialized, new elements zeroed.
    void SetNumZeroed(int32 NewNum)
    {
        const int32 OldNum = ArrayNum;
        SetNumUninitialized(NewNum);
        if (ArrayNum > OldNum)
            std::memset(static_cast<void*>(Data + OldNum), 0, size_t(ArrayNum - OldNum) * sizeof(T));
    }
    // Every element zeroed, count kept.
    void Zero()
    {
        if (ArrayNum > 0)
            std::memset(static_cast<void*>(Data), 0, size_t(ArrayNum) * sizeof(T));
    }
    // Frees the storage.
    void Empty()
    {
        ArrayStorage::Release(Data);
        Data = nullptr;
        ArrayNum = 0;
        ArrayMax = 0;
    }

private:
    [[gnu::noinline]] void Grow(int32 NewNum)
    {
        const ArrayStorage::FGrownStorage Grown =
            ArrayStorage::GrowStorage(Data, NewNum, ArrayMax, sizeof(T), Alignment);
        Data = static_cast<T*>(Grown.Data);
        ArrayMax = Grown.Max;
    }

    T* Data = nullptr;
    int32 ArrayNum = 0;
    int32 ArrayMax = 0;
};

// The float arrays of the signal-processing code.
using FAlignedFloatArray = TAlignedArray<float>;
