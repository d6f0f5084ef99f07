/// \file The slicing-by-8 tables and loop that the reflected 32-bit CRCs share (CRC-32 and CRC-32C).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ReflectedCrc
{
using FTables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the byte table of the reflected polynomial; table k advances a byte k further.
constexpr FTables MakeTables(uint32_t Polynomial)
{
    FTables Tables{};
    for (uint32_t Index = 0; Index < 256; ++Index)
    {
        uint32_t Crc = Index;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ ((Crc & 1) ? Polynomial : 0u);
        Tables[0][Index] = Crc;
    }
    for (int Table = 1; Table < 8; ++Table)
    {
        for (uint32_t Index = 0; Index < 256; ++Index)
        {
            const uint32_t Previous = Tables[Table - 1][Index];
            Tables[Table][Index] = (Previous >> 8) ^ Tables[0][Previous & 0xFF];
        }
    }
    return Tables;
}

inline uint32_t LoadLittle32(const uint8_t* Bytes)
{
    uint32_t Word;
    std::memcpy(&Word, Bytes, sizeof Word); // x86-64 is little-endian
    return Word;
}

inline uint32_t Byte(const FTables& T, uint32_t Crc, uint8_t Value)
{
    return (Crc >> 8) ^ T[0][(Crc ^ Value) & 0xFF];
}

// Eight bytes a round; takes and returns the running (not inverted) state.
inline uint32_t SliceBy8(const FTables& T, uint32_t Crc, const uint8_t* Bytes, size_t Remaining)
{
    for (; Remaining >= 8; Remaining -= 8, Bytes += 8)
    {
        const uint32_t W1 = LoadLittle32(Bytes) ^ Crc;
        const uint32_t W2 = LoadLittle32(Bytes + 4);
        Crc = T[7][W1 & 0xFF] ^ T[6][(W1 >> 8) & 0xFF] ^ T[5][(W1 >> 16) & 0xFF] ^ T[4][W1 >> 24] ^ T[3][W2 & 0xFF] ^
              T[2][(W2 >> 8) & 0xFF] ^ T[1][(W2 >> 16) & 0xFF] ^ T[0][W2 >> 24];
    }
    for (; Remaining > 0; --Remaining)
        Crc = Byte(T, Crc, *Bytes++);
    return Crc;
}
} // namespace ReflectedCrc
