/// \file Capacity arithmetic and storage calls shared by every TArray element type.
#include "Core/Containers/Array.h"
#include "Core/Base/FatalHook.h"

#include <cstdio>
#include <cstdlib>

namespace ArrayStorage
{
namespace
{
// Slack of this many bytes makes a block a candidate for shrinking, however full it is.
constexpr int64 ShrinkSlackBytes = 16384;
constexpr int32 ShrinkSlackElements = 64;
} // namespace

int32 GrowCapacity(int32 NewNum, int32 OldMax, size_t ElementSize)
{
    uint64 Candidate;
    if (OldMax == 0)
    {
        // Compared unsigned on the sign-extended count, so a wrapped count saturates below.
        const uint64 Wide = static_cast<uint64>(static_cast<int64>(NewNum));
        Candidate = Wide > 4 ? Wide : 4;
    }
    else
    {
        const int64 Wide = NewNum;
        // Computed in 64 bits so it can't overflow: growing to 10 elements gives 10 + 3 + 16 = 29
        // before rounding.
        Candidate = static_cast<uint64>(Wide + (3 * Wide) / 8 + 16);
    }
    // Checked before the multiplication by the element size.
    if (Candidate > static_cast<uint64>(MaxInt32))
        return MaxInt32;
    return ElementsFromBytes(Candidate * ElementSize, ElementSize, NewNum);
}

int32 ShrinkCapacity(int32 Num, int32 Max, size_t ElementSize)
{
    const int64 Slack = int64(Max) - Num;
    // Keeps a block at least two thirds full with little slack. For 100 of 200 four-byte elements,
    // 300 is below 400, so the test goes on.
    if (Slack * int64(ElementSize) < ShrinkSlackBytes && 3 * int64(Num) >= 2 * int64(Max))
        return Max;
    // A slack of 64 elements or fewer is kept, unless the array is empty.
    if (Slack <= ShrinkSlackElements && Num != 0)
        return Max;
    if (Num <= 0)
        return 0;
    const uint64 Rounded = FSdkAllocator::QuantizeSize(static_cast<size_t>(uint64(Num) * ElementSize));
    return static_cast<int32>(static_cast<uint32>(Rounded / ElementSize));
}

void* Resize(void* Data, int32 Count, size_t ElementSize, uint32 Alignment)
{
    const size_t Bytes = static_cast<size_t>(Count > 0 ? Count : 0) * ElementSize;
    void* Result = GetSdkAllocator().Reallocate(Data, Bytes, Alignment);
    // Null is the normal result of a zero-byte request, which frees the block.
    if (Result == nullptr && Bytes != 0)
        SdkOutOfMemory(Bytes);
    return Result;
}

FGrownStorage GrowStorage(void* Data, int32 NewNum, int32 OldMax, size_t ElementSize, uint32 Alignment)
{
    const int32 NewMax = GrowCapacity(NewNum, OldMax, ElementSize);
    // With no block and no capacity wanted there is nothing to ask the allocator for.
    if (Data != nullptr || NewMax != 0)
        Data = Resize(Data, NewMax, ElementSize, Alignment);
    return {Data, NewMax};
}

void CountOverflow()
{
    CoreAbort(__FILE__, __LINE__, u"TAV containers: element count beyond the int32 limit");
}
} // namespace ArrayStorage
