/// \file Growth, copying and range clearing and setting of FInlineBitArray.
#include "Core/Containers/BitArray.h"

#include "Core/Memory/SdkAllocator.h"

#include <cstring>

namespace
{
// Largest word capacity whose bit capacity still fits an int32.
constexpr int64 MaxWordCapacity = INT32_MAX / 32;

int32 WordsFor(int64 Bits)
{
    return static_cast<int32>((Bits + 31) / 32);
}
} // namespace

FInlineBitArray::~FInlineBitArray()
{
    if (HeapWords)
        GetSdkAllocator().Reallocate(HeapWords, 0, 0);
}

void FInlineBitArray::MaskLastWord()
{
    if (BitCount & 31)
        GetWords()[BitCount / 32] &= 0xFFFFFFFFu >> (32 - (BitCount & 31));
}

void FInlineBitArray::ResizeStorage(int32 KeepWords, int32 NewCapacityWords)
{
    if (NewCapacityWords <= InlineWordCount)
    {
        if (HeapWords)
        {
            const int32 Keep = KeepWords < InlineWordCount ? KeepWords : InlineWordCount;
            if (Keep > 0)
                std::memcpy(InlineWords, HeapWords, static_cast<size_t>(Keep) * 4);
            HeapWords = static_cast<uint32*>(GetSdkAllocator().Reallocate(HeapWords, 0, 0));
        }
    }
    else if (HeapWords)
    {
        HeapWords =
            static_cast<uint32*>(GetSdkAllocator().Reallocate(HeapWords, static_cast<size_t>(NewCapacityWords) * 4, 0));
    }
    else
    {
        uint32* Block =
            static_cast<uint32*>(GetSdkAllocator().Reallocate(nullptr, static_cast<size_t>(NewCapacityWords) * 4, 0));
        const int32 Keep = KeepWords < InlineWordCount ? KeepWords : InlineWordCount;
        if (Keep > 0)
            std::memcpy(Block, InlineWords, static_cast<size_t>(Keep) * 4);
        HeapWords = Block;
    }
}

void FInlineBitArray::ReallocWords(int32 PreviousBitCount)
{
    ResizeStorage(WordsFor(PreviousBitCount), WordsFor(BitCapacity));
    MaskLastWord();
}

int32 FInlineBitArray::AddBits(int32 Count)
{
    const int32 Old = BitCount;
    if (Count <= 0)
        return Old;
    const int32 New = Old + Count;
    const int32 OldLastWord = Old == 0 ? -1 : (Old - 1) / 32;
    if (OldLastWord == (New - 1) / 32)
    {
        // The new bits come from the cleared tail of the last word.
        BitCount = New;
        return Old;
    }
    if (New > BitCapacity)
    {
        const int64 Words = WordsFor(New);
        int64 CapacityWords;
        if (Words <= InlineWordCount)
        {
            CapacityWords = InlineWordCount;
        }
        else
        {
            CapacityWords = WordsFor(BitCapacity) > 0 ? Words + 3 * Words / 8 + 16 : Words;
            CapacityWords =
                static_cast<int64>(GetSdkAllocator().RoundUpSize(static_cast<size_t>(CapacityWords) * 4, 0)) / 4;
            if (CapacityWords > MaxWordCapacity)
                CapacityWords = MaxWordCapacity;
        }
        BitCapacity = static_cast<int32>(CapacityWords * 32);
        ReallocWords(Old);
    }
    BitCount = New;
    MaskLastWord();
    return Old;
}

int32 FInlineBitArray::AddClearedBitSlow()
{
    const int32 Index = AddBits(1);
    Clear(Index);
    return Index;
}

namespace
{
// Clears or sets bits Start .. Start + Count - 1: partial end words masked, whole words between filled at once.
void FillBitRange(uint32* Words, int32 Start, int32 Count, bool bSet)
{
    if (Count <= 0)
        return;
    const int32 End = Start + Count;
    const int32 First = Start / 32;
    const int32 WordCount = (End + 31) / 32 - First;
    const uint32 StartMask = 0xFFFFFFFFu << (Start & 31);
    const uint32 EndMask = 0xFFFFFFFFu >> ((32 - (End & 31)) & 31);
    auto Fill = [bSet](uint32& Word, uint32 Mask) { Word = bSet ? Word | Mask : Word & ~Mask; };
    if (WordCount == 1)
    {
        Fill(Words[First], StartMask & EndMask);
        return;
    }
    Fill(Words[First], StartMask);
    if (WordCount > 2)
        std::memset(Words + First + 1, bSet ? 0xFF : 0, static_cast<size_t>(WordCount - 2) * 4);
    Fill(Words[First + WordCount - 1], EndMask);
}
} // namespace

void FInlineBitArray::ClearRange(int32 Start, int32 Count)
{
    FillBitRange(GetWords(), Start, Count, false);
}

void FInlineBitArray::SetRange(int32 Start, int32 Count)
{
    FillBitRange(GetWords(), Start, Count, true);
}

void FInlineBitArray::CopyFrom(const FInlineBitArray& Source)
{
    BitCount = 0;
    const int32 Need = WordsFor(Source.BitCount) * 32;
    if (BitCapacity < Need || BitCapacity > InlineBitCapacity)
    {
        BitCapacity = Need > InlineBitCapacity ? Need : InlineBitCapacity;
        ReallocWords(0);
    }
    BitCount = Source.BitCount;
    if (BitCount != 0)
        std::memcpy(GetWords(), Source.GetWords(), static_cast<size_t>(WordsFor(BitCount)) * 4);
}

void FInlineBitArray::MoveFrom(FInlineBitArray& Source)
{
    if (&Source == this)
        return;
    if (!Source.HeapWords)
        std::memcpy(InlineWords, Source.InlineWords, sizeof(InlineWords));
    if (HeapWords)
        GetSdkAllocator().Reallocate(HeapWords, 0, 0);
    HeapWords = Source.HeapWords;
    BitCount = Source.BitCount;
    BitCapacity = Source.BitCapacity;
    Source.HeapWords = nullptr;
    Source.BitCount = 0;
    Source.BitCapacity = 0;
}

void FInlineBitArray::InitCleared(int32 Count)
{
    BitCount = Count;
    const int32 Words = WordsFor(Count);
    if (WordsFor(BitCapacity) < Words)
    {
        ResizeStorage(0, Words);
        BitCapacity = Words * 32;
    }
    if (Words > 0)
        std::memset(GetWords(), 0, static_cast<size_t>(Words) * 4);
}

void FInlineBitArray::Empty(int32 SlackBits)
{
    BitCount = 0;
    const int32 Need = WordsFor(SlackBits) * 32;
    if (BitCapacity < Need || BitCapacity > InlineBitCapacity)
    {
        BitCapacity = Need > InlineBitCapacity ? Need : InlineBitCapacity;
        ReallocWords(0);
    }
}
