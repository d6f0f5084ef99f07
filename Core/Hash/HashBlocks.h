/// \file The block plumbing that SHA-1 and MD5 share: word loads, the running bit count and the final padding.
#pragma once

#include <cstdint>
#include <cstring>

namespace HashBlocks
{
inline uint32_t Rotl(uint32_t Value, int Bits)
{
    return (Value << Bits) | (Value >> (32 - Bits));
}

inline uint32_t LoadBigEndian32(const uint8_t* Bytes)
{
    uint32_t Value;
    std::memcpy(&Value, Bytes, 4);
    return __builtin_bswap32(Value);
}

inline uint32_t LoadLittleEndian32(const uint8_t* Bytes)
{
    uint32_t Value;
    std::memcpy(&Value, Bytes, 4);
    return Value;
}

// Shared by both digests: adds Count bytes to the bit count, fills the block and runs whole blocks straight from
// the input.
template <typename BlockFunction>
void UpdateBlocks(uint32_t* State, uint32_t BitCount[2], uint8_t Block[64], const uint8_t* Data, uint64_t Count,
                  BlockFunction&& Blocks)
{
    if (Count == 0)
        return;
    uint64_t Bits = uint64_t(BitCount[0]) | uint64_t(BitCount[1]) << 32;
    const uint32_t Fill = uint32_t((Bits >> 3) & 63);
    Bits += Count << 3;
    BitCount[0] = uint32_t(Bits);
    BitCount[1] = uint32_t(Bits >> 32);
    if (Fill != 0)
    {
        const uint32_t Room = 64 - Fill;
        if (Count < Room)
        {
            std::memcpy(Block + Fill, Data, size_t(Count));
            return;
        }
        std::memcpy(Block + Fill, Data, Room);
        Blocks(State, Block, 1);
        Data += Room;
        Count -= Room;
    }
    if (Count >= 64)
    {
        Blocks(State, Data, Count / 64);
        Data += Count & ~uint64_t(63);
        Count &= 63;
    }
    if (Count != 0)
        std::memcpy(Block, Data, size_t(Count));
}

// Pads the last block: 0x80, zeros to 56 mod 64, then the 64-bit bit count in the given byte order.
template <typename BlockFunction>
void FinishBlocks(uint32_t* State, const uint32_t BitCount[2], uint8_t Block[64], bool bBigEndianLength,
                  BlockFunction&& Blocks)
{
    const uint64_t Bits = uint64_t(BitCount[0]) | uint64_t(BitCount[1]) << 32;
    uint32_t Fill = uint32_t((Bits >> 3) & 63);
    Block[Fill++] = 0x80;
    if (Fill > 56)
    {
        std::memset(Block + Fill, 0, 64 - Fill);
        Blocks(State, Block, 1);
        Fill = 0;
    }
    std::memset(Block + Fill, 0, 56 - Fill);
    for (int Index = 0; Index < 8; ++Index)
        Block[56 + Index] = uint8_t(Bits >> (bBigEndianLength ? 8 * (7 - Index) : 8 * Index));
    Blocks(State, Block, 1);
}
} // namespace HashBlocks
