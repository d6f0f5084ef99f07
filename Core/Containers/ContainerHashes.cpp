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
        Result.Tables[0][Index] = GCaselessCrc32Table[Index];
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

// XOR of the lookups of bytes From .. To - 1 of Word, byte k in table First - k, as a balanced tree so that the bytes
// that depend on the running CRC wait on as few XORs as possible.
template <int From, int To, int First> inline uint32 Lookups(uint64 Word)
{
    if constexpr (To - From == 1)
    {
        return GSlicing.Tables[First - From][(Word >> (8 * From)) & 0xFFu];
    }
    else
    {
        constexpr int Middle = (From + To) / 2;
        return Lookups<From, Middle, First>(Word) ^ Lookups<Middle, To, First>(Word);
    }
}
// True when every unit is below 256, so every high byte fed is 0 and its lookup (table entry 0) is 0 too.
inline bool AllHighBytesZero(__m128i Units)
{
    const __m128i High = _mm_and_si128(Units, _mm_set1_epi16(static_cast<short>(0xFF00)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(High, _mm_setzero_si128())) == 0xFFFF;
}

// Low bytes of the units, packed: byte k is the low byte of unit k (valid when all high bytes are 0).
inline uint64 PackLowBytes(__m128i Units)
{
    return static_cast<uint64>(_mm_cvtsi128_si64(_mm_packus_epi16(Units, Units)));
}

inline uint32 Table(int Slice, uint64 Byte)
{
    return GSlicing.Tables[Slice][Byte & 0xFFu];
}
} // namespace

uint32 CaselessWideCrc32(int32 Count, const char16_t* Units)
{
    uint32 Crc = 0;
    int32 Index = 0;
    // Eight units (sixteen bytes, low byte of each unit first) per step; only the first four bytes meet the CRC.
    for (; Index + 8 <= Count; Index += 8)
    {
        const __m128i Folded = FoldAsciiLower(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + Index)));
        if (AllHighBytesZero(Folded))
        {
            // Text below U+0100: the zero high bytes drop out, except where they meet the CRC's bytes 1 and 3.
            const uint64 Packed = PackLowBytes(Folded);
            Crc =
                (Table(15, Packed ^ Crc) ^ Table(14, Crc >> 8)) ^
                (Table(13, (Packed >> 8) ^ (Crc >> 16)) ^ Table(12, Crc >> 24)) ^
                ((Table(11, Packed >> 16) ^ Table(9, Packed >> 24)) ^
                 (Table(7, Packed >> 32) ^ Table(5, Packed >> 40)) ^ (Table(3, Packed >> 48) ^ Table(1, Packed >> 56)));
            continue;
        }
        const uint64 Low = static_cast<uint64>(_mm_cvtsi128_si64(Folded));
        const uint64 High = static_cast<uint64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(Folded, Folded)));
        const uint32 DataOnly = Lookups<4, 8, 15>(Low) ^ Lookups<0, 8, 7>(High);
        Crc = Lookups<0, 4, 15>(Low ^ Crc) ^ DataOnly;
    }
    if (Index + 4 <= Count)
    {
        const __m128i Folded = FoldAsciiLower(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Units + Index)));
        if (AllHighBytesZero(Folded))
        {
            const uint64 Packed = PackLowBytes(Folded);
            Crc = (Table(7, Packed ^ Crc) ^ Table(6, Crc >> 8)) ^
                  (Table(5, (Packed >> 8) ^ (Crc >> 16)) ^ Table(4, Crc >> 24)) ^
                  (Table(3, Packed >> 16) ^ Table(1, Packed >> 24));
        }
        else
        {
            const uint64 Word = static_cast<uint64>(_mm_cvtsi128_si64(Folded));
            Crc = Lookups<0, 4, 7>(Word ^ Crc) ^ Lookups<4, 8, 7>(Word);
        }
        Index += 4;
    }
    if (Index + 2 <= Count)
    {
        int32 Pair;
        std::memcpy(&Pair, Units + Index, sizeof(Pair));
        const __m128i Folded = FoldAsciiLower(_mm_cvtsi32_si128(Pair));
        Crc = Lookups<0, 4, 3>(static_cast<uint32>(_mm_cvtsi128_si32(Folded)) ^ Crc);
        Index += 2;
    }
    if (Index < Count)
    {
        uint32 Unit = Units[Index];
        Unit -= (Unit - u'a' < 26u) ? 0x20u : 0u;
        Crc = (Crc >> 16) ^ Lookups<0, 2, 1>((Crc ^ Unit) & 0xFFFFu);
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
                return true;
            continue;
        }
        // Different units match only as the two cases of one ASCII letter.
        if ((UnitA ^ UnitB) != 0x20u || ((UnitA | 0x20u) - u'a') >= 26u)
            return false;
    }
    return true;
}
