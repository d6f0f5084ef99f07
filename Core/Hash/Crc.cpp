/// \file CRC-32 by slicing-by-8 over tables built at compile time, and the caseless CRC of C strings.
#include "Core/Hash/Crc.h"

#include "Core/Containers/ContainerHashes.h"
#include "Core/Hash/ReflectedCrc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
constexpr ReflectedCrc::FTables CrcTables = ReflectedCrc::MakeTables(0xEDB88320u);
static_assert(CrcTables[0][1] == 0x77073096 && CrcTables[0][3] == 0x990951BA);

// Below this the folding set-up costs more than it saves.
constexpr size_t FoldThreshold = 128;

uint32_t SliceBy8(uint32_t Crc, const uint8_t* Bytes, size_t Remaining)
{
    // Single bytes up to a 4-byte boundary, so the word loads are aligned.
    size_t Head = (4 - (reinterpret_cast<uintptr_t>(Bytes) & 3)) & 3;
    if (Head > Remaining)
        Head = Remaining;
    for (; Head > 0; --Head, --Remaining)
        Crc = ReflectedCrc::Byte(CrcTables, Crc, *Bytes++);
    return ReflectedCrc::SliceBy8(CrcTables, Crc, Bytes, Remaining);
}

#if defined(__x86_64__)
#define TAV_CRC_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

TAV_CRC_FOLD_TARGET inline __m128i Load(const uint8_t* At)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
}

// State times the two constants (low and high halves), plus the next 16 bytes.
TAV_CRC_FOLD_TARGET inline __m128i Fold(__m128i State, __m128i Constants, __m128i Next)
{
    const __m128i Low = _mm_clmulepi64_si128(State, Constants, 0x00);
    const __m128i High = _mm_clmulepi64_si128(State, Constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(Low, High), Next);
}

// Long blocks: slicing-by-8 is one dependent table round per 8 bytes. Folding 64 bytes at a time with
// carry-less multiplication (the published PCLMULQDQ method for the reflected polynomial) gives the same CRC
// several times faster. Takes and returns the running (not inverted) state; Length is a multiple of 16, >= 64.
TAV_CRC_FOLD_TARGET uint32_t FoldBy4(uint32_t Crc, const uint8_t* Bytes, size_t Length)
{
    // x^(4*128+64), x^(4*128), x^(128+64), x^128 mod P and x^64 mod P (bit-reflected, times x), then P and
    // the Barrett constant.
    const __m128i K1K2 = _mm_set_epi64x(0x01C6E41596, 0x0154442BD4);
    const __m128i K3K4 = _mm_set_epi64x(0x00CCAA009E, 0x01751997D0);
    const __m128i K5 = _mm_set_epi64x(0, 0x0163CD6124);
    const __m128i Poly = _mm_set_epi64x(0x01F7011641, 0x01DB710641);
    const __m128i Low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i X1 = _mm_xor_si128(Load(Bytes), _mm_cvtsi32_si128(int(Crc)));
    __m128i X2 = Load(Bytes + 16);
    __m128i X3 = Load(Bytes + 32);
    __m128i X4 = Load(Bytes + 48);
    Bytes += 64;
    Length -= 64;
    for (; Length >= 64; Length -= 64, Bytes += 64)
    {
        X1 = Fold(X1, K1K2, Load(Bytes));
        X2 = Fold(X2, K1K2, Load(Bytes + 16));
        X3 = Fold(X3, K1K2, Load(Bytes + 32));
        X4 = Fold(X4, K1K2, Load(Bytes + 48));
    }
    X1 = Fold(X1, K3K4, X2);
    X1 = Fold(X1, K3K4, X3);
    X1 = Fold(X1, K3K4, X4);
    for (; Length >= 16; Length -= 16, Bytes += 16)
        X1 = Fold(X1, K3K4, Load(Bytes));

    // 128 bits to 64, to 32, then Barrett reduction.
    __m128i X2r = _mm_clmulepi64_si128(X1, K3K4, 0x10);
    X1 = _mm_xor_si128(_mm_srli_si128(X1, 8), X2r);
    X2r = _mm_srli_si128(X1, 4);
    X1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(X1, Low32), K5, 0x00), X2r);
    X2r = _mm_clmulepi64_si128(_mm_and_si128(X1, Low32), Poly, 0x10);
    X2r = _mm_clmulepi64_si128(_mm_and_si128(X2r, Low32), Poly, 0x00);
    X1 = _mm_xor_si128(X1, X2r);
    return uint32_t(_mm_extract_epi32(X1, 1));
}

bool HasCarrylessMultiply()
{
    static const bool bHas = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return bHas;
}
#endif
} // namespace

uint32_t MemCrc32(const void* Data, int32_t Length)
{
    if (!Data || Length <= 0)
        return 0;
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    size_t Remaining = size_t(Length);
    uint32_t Crc = 0xFFFFFFFFu;
#if defined(__x86_64__)
    if (Remaining >= FoldThreshold && HasCarrylessMultiply())
    {
        const size_t Folded = Remaining & ~size_t(15);
        Crc = FoldBy4(Crc, Bytes, Folded);
        Bytes += Folded;
        Remaining -= Folded;
    }
#endif
    return ~SliceBy8(Crc, Bytes, Remaining);
}

uint32_t CaselessWideCStrCrc32(const char16_t* Text)
{
    // One pass over the text with the containers' own caseless step, so both forms share one table.
    uint32_t Crc = 0;
    if (Text)
    {
        for (; *Text; ++Text)
            Crc = CaselessCrc32Unit(Crc, *Text);
    }
    return Crc;
}

uint32_t WideStringCrc32(const char16_t* Text)
{
    if (Text == nullptr || *Text == 0)
        return 0;
    // Each unit is one little-endian 32-bit word (low, high, 0, 0): four table lookups per unit.
    uint32_t Crc = 0xFFFFFFFFu;
    for (; *Text != 0; ++Text)
    {
        Crc ^= uint32_t(*Text);
        Crc = CrcTables[3][Crc & 0xFF] ^ CrcTables[2][(Crc >> 8) & 0xFF] ^ CrcTables[1][(Crc >> 16) & 0xFF] ^
              CrcTables[0][Crc >> 24];
    }
    return ~Crc;
}
