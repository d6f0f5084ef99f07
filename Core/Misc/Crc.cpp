/// \file CRC-32 by slicing-by-8 over tables built at compile time.
#include "Core/Misc/Crc.h"

#include <array>
#include <cstring>

namespace
{
using FCrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr FCrcTables MakeCrcTables()
{
    FCrcTables Tables{};
    for (uint32_t Index = 0; Index < 256; ++Index)
    {
        uint32_t Crc = Index;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ ((Crc & 1) ? 0xEDB88320u : 0u);
        Tables[0][Index] = Crc;
    }
    for (int Table = 1; Table < 8; ++Table)
        for (uint32_t Index = 0; Index < 256; ++Index)
        {
            const uint32_t Previous = Tables[Table - 1][Index];
            Tables[Table][Index] = (Previous >> 8) ^ Tables[0][Previous & 0xFF];
        }
    return Tables;
}

constexpr FCrcTables CrcTables = MakeCrcTables();
static_assert(CrcTables[0][1] == 0x77073096 && CrcTables[0][3] == 0x990951BA);

inline uint32_t CrcByte(uint32_t Crc, uint8_t Byte)
{
    return (Crc >> 8) ^ CrcTables[0][(Crc ^ Byte) & 0xFF];
}

inline uint32_t LoadLittle32(const uint8_t* Bytes)
{
    uint32_t Word;
    std::memcpy(&Word, Bytes, sizeof Word); // x86-64 is little-endian
    return Word;
}
} // namespace

uint32_t MemCrc32(const void* Data, int32_t Length)
{
    if (!Data || Length <= 0)
        return 0;
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    size_t Remaining = size_t(Length);
    uint32_t Crc = 0xFFFFFFFFu;

    // Single bytes up to a 4-byte boundary, so the word loads below are aligned.
    size_t Head = (4 - (reinterpret_cast<uintptr_t>(Bytes) & 3)) & 3;
    if (Head > Remaining)
        Head = Remaining;
    for (; Head > 0; --Head, --Remaining)
        Crc = CrcByte(Crc, *Bytes++);

    const auto& T = CrcTables;
    for (; Remaining >= 8; Remaining -= 8, Bytes += 8)
    {
        const uint32_t W1 = LoadLittle32(Bytes) ^ Crc;
        const uint32_t W2 = LoadLittle32(Bytes + 4);
        Crc = T[7][W1 & 0xFF] ^ T[6][(W1 >> 8) & 0xFF] ^ T[5][(W1 >> 16) & 0xFF] ^ T[4][W1 >> 24] ^
              T[3][W2 & 0xFF] ^ T[2][(W2 >> 8) & 0xFF] ^ T[1][(W2 >> 16) & 0xFF] ^ T[0][W2 >> 24];
    }
    for (; Remaining > 0; --Remaining)
        Crc = CrcByte(Crc, *Bytes++);
    return ~Crc;
}
