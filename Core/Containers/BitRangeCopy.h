/// \file Copying a run of bits between arrays of 32-bit words.
#pragma once

#include <cstdint>

// Copies Count bits from Source at SourceBit to Dest at DestBit; bit i lives in word i / 32 at position i % 32.
// Offsets may be negative or beyond 31 (they move the word pointers); the ranges may overlap, as with memmove.
// Bits of Dest outside the run keep their values. A count of 0 or less does nothing.
void CopyBitRange(uint32_t* Dest, int32_t DestBit, const uint32_t* Source, int32_t SourceBit, int32_t Count);
