/// \file Caseless CRC and caseless equality of counted UTF-16 text.
#include "Core/Containers/ContainerHashes.h"

#include <emmintrin.h>

#include <cstring>

namespace
{
// The table is linear over XOR, so the byte steps of several units fold into independent lookups (slicing):
// Tables[0] is the CRC table and Tables[k][i] = (Tables[k-1][i] >> 8) ^ Table[Tables[k-1][i] & 0xFF]. Feeding eight
// bytes then costs eight independent lookups instead of eight dependent ones, with the same result.
struct FSlicingTables
{
    uint32 Tables[8][256];
};

constexpr FSlicingTables MakeSlicingTables()
{
    FSlicingTables Result{};
    for (uint32 Index = 0; Index < 256; ++Index)
    {
        Result.Tables[0][Index] = GCaselessCrc32Table[Index];
    }
    for (int Slice = 1; Slice < 8; ++Slice)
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

inline uint32 Crc32Eight(uint32 Crc, uint64 Bytes)
{
    const uint64 X = Bytes ^ Crc;
    const auto& T = GSlicing.Tables;
    return T[7][X & 0xFF] ^ T[6][(X >> 8) & 0xFF] ^ T[5][(X >> 16) & 0xFF] ^ T[4][(X >> 24) & 0xFF] ^
           T[3][(X >> 32) & 0xFF] ^ T[2][(X >> 40) & 0xFF] ^ T[1][(X >> 48) & 0xFF] ^ T[0][X >> 56];
}
} // namespace

uint32 CaselessWideCrc32(int32 Count, const char16_t* Units)
{
    uint32 Crc = 0;
    int32 Index = 0;
    // Eight units at a time: fold, then feed their sixteen bytes in memory order (low byte of each unit first).
    for (; Index + 8 <= Count; Index += 8)
    {
        const __m128i Folded = FoldAsciiLower(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + Index)));
        alignas(16) uint64 Halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(Halves), Folded);
        Crc = Crc32Eight(Crc, Halves[0]);
        Crc = Crc32Eight(Crc, Halves[1]);
    }
    for (; Index < Count; ++Index)
    {
        uint32 Unit = Units[Index];
        Unit -= (Unit - u'a' < 26u) ? 0x20u : 0u;
        const uint32 X = (Crc ^ Unit) & 0xFFFFu;
        Crc = (Crc >> 16) ^ GSlicing.Tables[1][X & 0xFFu] ^ GSlicing.Tables[0][X >> 8];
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
