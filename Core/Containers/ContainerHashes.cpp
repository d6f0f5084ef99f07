/// \file Caseless CRC and caseless equality of counted UTF-16 text.
#include "Core/Containers/ContainerHashes.h"

#include <emmintrin.h>

#include <cstring>

namespace
{
// The table is linear over XOR, so the byte steps of several units fold into independent lookups (slicing):
// Tables[0] is the CRC table and Tables[k][i] = (Tables[k-1][i] >> 8) ^ Table[Tables[k-1][i] & 0xFF]. Feeding n
// bytes then costs n independent lookups in Tables[n-1] .. Tables[0] instead of n dependent ones, same result.
constexpr int SliceCount = 16;

struct FSlicingTables
{
    uint32 Tables[SliceCount][256];
};

constexpr FSlicingTables MakeSlicingTables()
{
    FSlicingTables Result{};
    for (uint32 Index = 0; Index < 256; ++Index)
    {
        Result.Tables[0][Index] = GCaselessCrc32Table[Index];
    }
    for (int Slice = 1; Slice < SliceCount; ++Slice)
    {
        for (uint32 Index = 0; Index < 256; ++Index)
        {
            const uint32 Previous = Result.Tables[Slice - 1][Index];
            Result.Tables[Slice][Index] = (Previous >> 8) ^ GCaselessCrc32Table[Previous & 0xFFu];
        }
    }
    return Result;
}

constexpr FSlicingTables GSlicing = MakeSlicingTables();

// Upper-cases 'a'..'z' in eight units; units of 0x8000 and above compare as negative and are left alone.
inline __m128i FoldAsciiLower(__m128i Units)
{
    const __m128i IsLower = _mm_and_si128(_mm_cmpgt_epi16(Units, _mm_set1_epi16(u'a' - 1)),
                                          _mm_cmplt_epi16(Units, _mm_set1_epi16(u'z' + 1)));
    return _mm_sub_epi16(Units, _mm_and_si128(IsLower, _mm_set1_epi16(0x20)));
}

// Feeds the Bytes low bytes of Word (memory order, at most 8) using tables First .. First - Bytes + 1.
template <int Bytes, int First = Bytes - 1> inline uint32 SliceBytes(uint64 Word)
{
    uint32 Crc = 0;
#pragma GCC unroll 8
    for (int Byte = 0; Byte < Bytes; ++Byte)
    {
        Crc ^= GSlicing.Tables[First - Byte][(Word >> (8 * Byte)) & 0xFFu];
    }
    return Crc;
}
} // namespace

uint32 CaselessWideCrc32(int32 Count, const char16_t* Units)
{
    uint32 Crc = 0;
    int32 Index = 0;
    // Eight units (sixteen bytes, low byte of each unit first) per step.
    for (; Index + 8 <= Count; Index += 8)
    {
        const __m128i Folded = FoldAsciiLower(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + Index)));
        const uint64 Low = static_cast<uint64>(_mm_cvtsi128_si64(Folded)) ^ Crc;
        const uint64 High = static_cast<uint64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(Folded, Folded)));
        Crc = SliceBytes<8, 15>(Low) ^ SliceBytes<8, 7>(High);
    }
    if (Index + 4 <= Count)
    {
        const __m128i Folded = FoldAsciiLower(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Units + Index)));
        Crc = SliceBytes<8>(static_cast<uint64>(_mm_cvtsi128_si64(Folded)) ^ Crc);
        Index += 4;
    }
    if (Index + 2 <= Count)
    {
        int32 Pair;
        std::memcpy(&Pair, Units + Index, sizeof(Pair));
        const __m128i Folded = FoldAsciiLower(_mm_cvtsi32_si128(Pair));
        Crc = SliceBytes<4>(static_cast<uint32>(_mm_cvtsi128_si32(Folded)) ^ Crc);
        Index += 2;
    }
    if (Index < Count)
    {
        uint32 Unit = Units[Index];
        Unit -= (Unit - u'a' < 26u) ? 0x20u : 0u;
        Crc = (Crc >> 16) ^ SliceBytes<2>((Crc ^ Unit) & 0xFFFFu);
    }
    return Crc;
}

bool CaselessWideEqualUnits(int32 Num, const char16_t* A, const char16_t* B)
{
    int32 Index = 0;
    for (; Index + 8 <= Num; Index += 8)
    {
        const __m128i UnitsA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + Index));
        const __m128i UnitsB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + Index));
        const uint32 Differ =
            ~static_cast<uint32>(_mm_movemask_epi8(_mm_cmpeq_epi16(FoldAsciiLower(UnitsA), FoldAsciiLower(UnitsB)))) &
            0xFFFFu;
        const __m128i Zero = _mm_setzero_si128();
        const uint32 BothEnd = static_cast<uint32>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(UnitsA, Zero), _mm_cmpeq_epi16(UnitsB, Zero))));
        if ((Differ | BothEnd) != 0)
        {
            // Whichever comes first decides: a shared terminator means equal, a differing unit means not.
            return BothEnd != 0 && (Differ == 0 || __builtin_ctz(BothEnd) < __builtin_ctz(Differ));
        }
    }
    for (; Index < Num; ++Index)
    {
        const uint32 UnitA = A[Index];
        const uint32 UnitB = B[Index];
        if (UnitA == UnitB)
        {
            if (UnitA == 0)
            {
                return true;
            }
            continue;
        }
        // Different units match only as the two cases of one ASCII letter.
        if ((UnitA ^ UnitB) != 0x20u || ((UnitA | 0x20u) - u'a') >= 26u)
        {
            return false;
        }
    }
    return true;
}
