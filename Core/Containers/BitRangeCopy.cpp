/// \file Bit-run copy between word arrays, overlap-safe.
#include "Core/Containers/BitRangeCopy.h"

namespace
{
inline uint32_t LowMask(int32_t Bits)
{
    return Bits >= 32 ? ~0u : (1u << Bits) - 1u;
}

// Up to 32 bits of Source starting at bit Bit (0..31 within word 0), low bit first.
inline uint32_t ReadBits(const uint32_t* Source, int32_t Bit, int32_t Count)
{
    uint32_t Value = Source[0] >> Bit;
    if (Bit != 0 && Bit + Count > 32)
        Value |= Source[1] << (32 - Bit);
    return Value & LowMask(Count);
}

// Stores Count (1..32) bits into Dest starting at bit Bit (0..31 within word 0).
inline void WriteBits(uint32_t* Dest, int32_t Bit, int32_t Count, uint32_t Value)
{
    const int32_t First = Count < 32 - Bit ? Count : 32 - Bit;
    const uint32_t Mask0 = LowMask(First) << Bit;
    Dest[0] = (Dest[0] & ~Mask0) | ((Value << Bit) & Mask0);
    if (First < Count)
    {
        const uint32_t Mask1 = LowMask(Count - First);
        Dest[1] = (Dest[1] & ~Mask1) | ((Value >> First) & Mask1);
    }
}
} // namespace

void CopyBitRange(uint32_t* Dest, int32_t DestBit, const uint32_t* Source, int32_t SourceBit, int32_t Count)
{
    if (Count <= 0)
        return;
    // Normalise: floor division moves the word pointers, the offsets end up in 0..31.
    Dest += DestBit >> 5;
    DestBit &= 31;
    Source += SourceBit >> 5;
    SourceBit &= 31;

    // Chunks are aligned to destination words, so each chunk touches one or two destination words and every
    // chunk reads its source before any later chunk in copy order writes over it.
    const int32_t FirstChunk = Count < 32 - DestBit ? Count : 32 - DestBit;
    const auto DestStart = reinterpret_cast<uintptr_t>(Dest) * 8 + uintptr_t(DestBit);
    const auto SourceStart = reinterpret_cast<uintptr_t>(Source) * 8 + uintptr_t(SourceBit);
    const bool bBackward = DestStart > SourceStart && DestStart < SourceStart + uintptr_t(Count);

    auto CopyChunk = [&](int32_t At, int32_t Bits)
    {
        const int32_t SourceAt = SourceBit + At;
        const int32_t DestAt = DestBit + At;
        const uint32_t Value = ReadBits(Source + (SourceAt >> 5), SourceAt & 31, Bits);
        WriteBits(Dest + (DestAt >> 5), DestAt & 31, Bits, Value);
    };

    if (!bBackward)
    {
        CopyChunk(0, FirstChunk);
        for (int32_t At = FirstChunk; At < Count; At += 32)
            CopyChunk(At, Count - At < 32 ? Count - At : 32);
        return;
    }
    if (Count > FirstChunk)
    {
        for (int32_t At = FirstChunk + ((Count - FirstChunk - 1) / 32) * 32; At >= FirstChunk; At -= 32)
            CopyChunk(At, Count - At < 32 ? Count - At : 32);
    }
    CopyChunk(0, FirstChunk);
}
