/// \file FInlineBitArray, the growable bit array with 128 inline bits, and FSlotIterator over its set bits.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Relocatable.h"

// A growable array of bits packed into 32-bit words. The first 128 bits live in the object; larger capacities take a
// heap block from FSdkAllocator. Bit i is bit (i mod 32) of word i / 32. Within the word of the last bit, bits at or
// above Num() are always 0; newly appended bits have unspecified values until the caller sets or clears them.
// Owned by one caller; no locking. Allocation failure is not checked (the library allocator is assumed to succeed).
class FInlineBitArray
{
public:
    // The inline words are found by their offset, never through a pointer.
    TAV_BITWISE_RELOCATABLE;
    static constexpr int32 InlineWordCount = 4;
    static constexpr int32 InlineBitCapacity = InlineWordCount * 32;

    FInlineBitArray() = default;
    FInlineBitArray(const FInlineBitArray& Source) { CopyFrom(Source); }
    FInlineBitArray& operator=(const FInlineBitArray& Source)
    {
        if (this != &Source)
            CopyFrom(Source);
        return *this;
    }
    FInlineBitArray(FInlineBitArray&&) = delete;
    FInlineBitArray& operator=(FInlineBitArray&&) = delete;
    ~FInlineBitArray();

    // Appends Count bits of unspecified value; returns the index of the first (the old Num). Count <= 0: no change.
    int32 AddBits(int32 Count);
    // Appends one cleared bit and returns its index.
    int32 AddClearedBit()
    {
        const int32 Index = BitCount;
        if ((Index & 31) != 0)
        {
            // Stays in the last word, whose bits above the count are already clear.
            BitCount = Index + 1;
            return Index;
        }
        return AddClearedBitSlow();
    }
    // Clears bits Start .. Start + Count - 1; Count 0 does nothing.
    void ClearRange(int32 Start, int32 Count);
    // Sets bits Start .. Start + Count - 1; Count 0 does nothing.
    void SetRange(int32 Start, int32 Count);
    // Makes this array an exact copy of Source's bits; an oversized array returns to its inline words.
    void CopyFrom(const FInlineBitArray& Source);
    // Takes Source's words, count and capacity; Source is left empty with capacity 0 (its next growth starts over).
    void MoveFrom(FInlineBitArray& Source);
    // Resizes the word storage to the current capacity, keeping the words that held PreviousBitCount bits.
    void ReallocWords(int32 PreviousBitCount);
    // Moves words between inline and heap storage: keeps KeepWords words, new capacity NewCapacityWords words.
    void ResizeStorage(int32 KeepWords, int32 NewCapacityWords);

    // Count bits, all cleared, for an array that holds no bits; the capacity grows to exactly the words needed.
    void InitCleared(int32 Count);
    // Count bits, all set, for an array that holds no bits; within the inline words it is a few stores.
    void InitSet(int32 Count)
    {
        if (HeapWords == nullptr && Count > 0 && Count <= BitCapacity && Count <= InlineBitCapacity)
        {
            BitCount = Count;
            const int32 LastWord = (Count - 1) >> 5;
            for (int32 Word = 0; Word < LastWord; ++Word)
                InlineWords[Word] = 0xFFFFFFFFu;
            InlineWords[LastWord] = 0xFFFFFFFFu >> ((32 - (Count & 31)) & 31);
            return;
        }
        InitCleared(Count);
        SetRange(0, Count);
    }
    // No bits; capacity max(Slack rounded up to 32, 128), releasing a larger block.
    void Empty(int32 SlackBits);
    // No bits, keeping the storage.
    void Reset() { BitCount = 0; }

    int32 Num() const { return BitCount; }
    int32 Capacity() const { return BitCapacity; }
    bool UsesHeap() const { return HeapWords != nullptr; }

    uint32* GetWords() { return HeapWords ? HeapWords : InlineWords; }
    const uint32* GetWords() const { return HeapWords ? HeapWords : InlineWords; }

    bool Test(int32 Index) const { return (GetWords()[Index >> 5] >> (Index & 31)) & 1u; }
    void Set(int32 Index) { GetWords()[Index >> 5] |= 1u << (Index & 31); }
    void Clear(int32 Index) { GetWords()[Index >> 5] &= ~(1u << (Index & 31)); }

private:
    int32 AddClearedBitSlow();
    void MaskLastWord();

    uint32 InlineWords[InlineWordCount] = {};
    uint32* HeapWords = nullptr;
    int32 BitCount = 0;
    int32 BitCapacity = InlineBitCapacity;
};

// Walks the set bits of an FInlineBitArray in ascending index order, skipping zero words with one test each. To step,
// clear the current bit from PendingBits and call Advance (Next does both). Adding or clearing bits while walking is
// not supported.
struct FSlotIterator
{
    int32 WordIndex;
    uint32 PositionMask;
    const FInlineBitArray* Bits;
    uint32 PendingBits;
    int32 BitPosition;
    int32 WordFirstBit;

    // Positions on the first set bit at or after Start; Start == Num() is the end and reads no word.
    FSlotIterator(const FInlineBitArray& InBits, int32 Start)
        : WordIndex(Start >> 5), PositionMask(1u << (Start & 31)), Bits(&InBits),
          PendingBits(0xFFFFFFFFu << (Start & 31)), BitPosition(Start), WordFirstBit(Start & ~31)
    {
        if (Start != InBits.Num())
            Advance();
    }

    // Moves to the lowest set bit still in PendingBits or in a later word.
    void Advance()
    {
        const int32 Count = Bits->Num();
        const int32 LastWord = (Count - 1) / 32;
        const uint32* Words = Bits->GetWords();
        uint32 Word = Words[WordIndex] & PendingBits;
        while (Word == 0)
        {
            WordFirstBit += 32;
            ++WordIndex;
            if (WordIndex > LastWord)
            {
                BitPosition = Count;
                return;
            }
            Word = Words[WordIndex];
            PendingBits = 0xFFFFFFFFu;
        }
        PositionMask = Word & (0u - Word);
        const int32 Position = WordFirstBit + __builtin_ctz(Word);
        BitPosition = Position < Count ? Position : Count;
    }

    void Next()
    {
        PendingBits &= ~PositionMask;
        Advance();
    }

    bool AtEnd() const { return BitPosition >= Bits->Num(); }
    int32 Index() const { return BitPosition; }
};
