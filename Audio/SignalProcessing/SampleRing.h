/// \file Lock-free single-producer, single-consumer rings of floats and of bytes.
#pragma once

#include "Audio/SignalProcessing/AlignedArray.h"

#include <atomic>
#include <cstring>

// The storage holds one element more than the usable size: empty when the indices are equal, full when the write
// index stands one slot behind the read index. One producer thread pushes, one consumer thread peeks and pops; each
// index is written only by its own side. SetCapacity and Release run while neither side is active.
template <typename T> class TSampleRing
{
public:
    TSampleRing() = default;
    explicit TSampleRing(int32 Size) { SetCapacity(Size); }

    // Room for Size elements, all cleared, both indices 0.
    void SetCapacity(int32 Size)
    {
        Capacity = Size > 0 ? Size + 1 : 0;
        Storage.SetNumUninitialized(Capacity);
        Storage.Zero();
        ReadIndex.store(0);
        WriteIndex.store(0);
    }
    // Frees the storage (capacity 0).
    void Release()
    {
        Storage.Empty();
        Capacity = 0;
        ReadIndex.store(0);
        WriteIndex.store(0);
    }
    int32 GetCapacity() const { return Capacity; }
    int32 GetReadIndex() const { return ReadIndex.load(); }
    int32 GetWriteIndex() const { return WriteIndex.load(); }

    int32 Available() const
    {
        const int32 Read = ReadIndex.load();
        const int32 Write = WriteIndex.load();
        return Write >= Read ? Write - Read : Capacity - Read + Write;
    }
    int32 FreeSpace() const
    {
        if (Capacity == 0)
            return 0;
        return (Capacity - WriteIndex.load() + ReadIndex.load() - 1) % Capacity;
    }

    // Producer side: elements written (fewer than Count when full).
    int32 Push(const T* Source, int32 Count)
    {
        if (Count <= 0 || Source == nullptr || Capacity == 0)
            return 0;
        const int32 Free = FreeSpace();
        const int32 Taken = Count < Free ? Count : Free;
        const int32 Write = WriteIndex.load();
        const int32 First = Taken < Capacity - Write ? Taken : Capacity - Write;
        Copy(Storage.GetData() + Write, Source, First);
        Copy(Storage.GetData(), Source + First, Taken - First);
        WriteIndex.exchange((Write + Taken) % Capacity);
        return Taken;
    }
    // Consumer side: copies up to Count of the oldest elements, leaving them in the ring.
    int32 Peek(T* Destination, int32 Count) const
    {
        if (Count <= 0 || Destination == nullptr || Capacity == 0)
            return 0;
        const int32 Ready = Available();
        const int32 Taken = Count < Ready ? Count : Ready;
        const int32 Read = ReadIndex.load();
        const int32 First = Taken < Capacity - Read ? Taken : Capacity - Read;
        Copy(Destination, Storage.GetData() + Read, First);
        Copy(Destination + First, Storage.GetData(), Taken - First);
        return Taken;
    }
    // Consumer side: Peek, then moves the read index past what was copied.
    int32 Pop(T* Destination, int32 Count)
    {
        const int32 Taken = Peek(Destination, Count);
        Advance(Taken);
        return Taken;
    }
    // Consumer side.
    void Advance(int32 Count)
    {
        if (Capacity > 0 && Count > 0)
            ReadIndex.exchange((ReadIndex.load() + Count) % Capacity);
    }
    // Consumer side: keeps only the newest Count elements.
    void KeepNewest(int32 Count)
    {
        if (Capacity > 0)
            ReadIndex.exchange(((WriteIndex.load() - Count) % Capacity + Capacity) % Capacity);
    }

private:
    static void Copy(T* To, const T* From, int32 Count)
    {
        if (Count > 0)
            std::memcpy(To, From, size_t(Count) * sizeof(T));
    }

    TAlignedArray<T> Storage;
    int32 Capacity = 0;
    std::atomic<int32> ReadIndex{0};
    std::atomic<int32> WriteIndex{0};
};

using FSampleRingBuffer = TSampleRing<float>;
using FByteRingBuffer = TSampleRing<uint8>;
