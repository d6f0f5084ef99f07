/// \file CRC-32C by slicing-by-8 over tables built at compile time, and by SSE4.2's crc32 instruction.
#include "Core/Hash/Crc32c.h"

#include "Core/Hash/ReflectedCrc.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
// Computes a running CRC-32C over a memory block, either from tables or with the processor's own
// instruction, and picks the form by a processor check whose answer is kept. Both forms take and
// return the state without inversion, so a message can be hashed in pieces by passing each result
// as the next start value.
constexpr ReflectedCrc::FTables Crc32CTables = ReflectedCrc::MakeTables(0x82F63B78u);
// Index 128 has one bit set, which reaches bit 0 after seven shifts, so the eighth leaves exactly
// the polynomial.
static_assert(Crc32CTables[0][1] == 0xF26B8303 && Crc32CTables[0][128] == 0x82F63B78);
} // namespace

uint32_t MemCrc32CTable(const void* Data, size_t Length, uint32_t Crc)
{
    return Data ? ReflectedCrc::SliceBy8(Crc32CTables, Crc, static_cast<const uint8_t*>(Data), Length) : Crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t MemCrc32CHardware(const void* Data, size_t Length, uint32_t Crc)
{
    if (!Data)
        return Crc;
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    uint64_t Wide = Crc;
    for (; Length >= 8; Length -= 8, Bytes += 8)
    {
        uint64_t Word;
        std::memcpy(&Word, Bytes, sizeof Word);
        Wide = _mm_crc32_u64(Wide, Word);
    }
    // The 64-bit instruction leaves its upper 32 bits zero, so nothing is lost here.
    Crc = uint32_t(Wide);
    for (; Length > 0; --Length)
        Crc = _mm_crc32_u8(Crc, *Bytes++);
    return Crc;
}

bool HasHardwareCrc32C()
{
    static const bool bHas = __builtin_cpu_supports("sse4.2");
    return bHas;
}
#else
uint32_t MemCrc32CHardware(const void* Data, size_t Length, uint32_t Crc)
{
    return MemCrc32CTable(Data, Length, Crc);
}

bool HasHardwareCrc32C()
{
    return false;
}
#endif

uint32_t MemCrc32C(const void* Data, size_t Length, uint32_t Crc)
{
    return HasHardwareCrc32C() ? MemCrc32CHardware(Data, Length, Crc) : MemCrc32CTable(Data, Length, Crc);
}
