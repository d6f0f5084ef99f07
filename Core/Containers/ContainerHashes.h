/// \file The key hashes of the hash containers: caseless CRC of UTF-16 text, the lookup2 mix and pointer hashes.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <array>

// These values are fixed: callers precompute string hashes and hand them to the containers, so every string-keyed
// structure of the library must hash with exactly these functions. All are pure and thread-safe.

namespace ContainerHashDetail
{
constexpr std::array<uint32, 256> MakeCrc32MsbFirstTable()
{
    std::array<uint32, 256> Table{};
    for (uint32 Index = 0; Index < 256; ++Index)
    {
        uint32 Value = Index << 24;
        for (int Bit = 0; Bit < 8; ++Bit)
            Value = (Value & 0x80000000u) ? (Value << 1) ^ 0x04C11DB7u : (Value << 1);
        Table[Index] = Value;
    }
    return Table;
}
} // namespace ContainerHashDetail

// The 256-entry table of the CRC-32 polynomial 0x04C11DB7 in its MSB-first form (entry 1 is 0x04C11DB7, entry 2
// 0x09823B6E). It is the one table of every caseless text CRC in the library, counted or NUL-terminated.
inline constexpr std::array<uint32, 256> GCaselessCrc32Table = ContainerHashDetail::MakeCrc32MsbFirstTable();

// One byte of the caseless CRC: the right-shifting update over the MSB-first table (a fixed combination).
constexpr uint32 CaselessCrc32Byte(uint32 Crc, uint8 Byte)
{
    return (Crc >> 8) ^ GCaselessCrc32Table[(Crc ^ Byte) & 0xFFu];
}

// One UTF-16 unit of the caseless CRC: 'a'..'z' fold to upper case, then the low byte and the high byte are fed.
constexpr uint32 CaselessCrc32Unit(uint32 Crc, char16_t Unit)
{
    uint32 Folded = Unit;
    if (Folded - u'a' < 26u)
        Folded -= 0x20u;
    Crc = CaselessCrc32Byte(Crc, static_cast<uint8>(Folded & 0xFFu));
    return CaselessCrc32Byte(Crc, static_cast<uint8>(Folded >> 8));
}

// Caseless CRC over Count units (no terminator): starts at 0, no final inversion; a Count of 0 or less gives 0.
uint32 CaselessWideCrc32(int32 Count, const char16_t* Units);

// Caseless equality of two counted texts whose counts include the terminator (0 for a string without storage).
// Only 'A'..'Z' / 'a'..'z' fold; every other unit compares by value. No storage equals a lone terminator, and the
// comparison ends at the first terminator the two share.
bool CaselessWideEqualUnits(int32 Num, const char16_t* A, const char16_t* B);
inline bool CaselessWideEquals(int32 NumA, const char16_t* A, int32 NumB, const char16_t* B)
{
    if (NumA != NumB)
        return NumA + NumB == 1;
    return NumA < 2 || A == B || CaselessWideEqualUnits(NumA, A, B);
}

// The lookup2 96-bit mix of a = A + 0x9E3779B9, b = 0x9E3779B9, c = C; the result is c.
constexpr uint32 MixHash32(uint32 A, uint32 C)
{
    uint32 a = A + 0x9E3779B9u;
    uint32 b = 0x9E3779B9u;
    uint32 c = C;
    a = (a - b - c) ^ (c >> 13);
    b = (b - c - a) ^ (a << 8);
    c = (c - a - b) ^ (b >> 13);
    a = (a - b - c) ^ (c >> 12);
    b = (b - c - a) ^ (a << 16);
    c = (c - a - b) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 3);
    b = (b - c - a) ^ (a << 10);
    c = (c - a - b) ^ (b >> 15);
    return c;
}

// Hash of an object address: the low 32 bits of the address shifted right by 4, mixed with 0.
inline uint32 HashPointerAddress(const void* Pointer)
{
    return MixHash32(static_cast<uint32>(reinterpret_cast<uintptr_t>(Pointer) >> 4), 0);
}

// Hash of a pair of addresses (keys made of two objects).
inline uint32 HashPointerPair(const void* First, const void* Second)
{
    return MixHash32(HashPointerAddress(First), HashPointerAddress(Second));
}

// Hash of a 64-bit integer key (notification type ids): high half times 23 plus low half.
constexpr uint32 HashUInt64(uint64 Value)
{
    return static_cast<uint32>(Value >> 32) * 23u + static_cast<uint32>(Value);
}

// Hash of an interned-name key held as 64 bits: the entry id in the low half, the number in the high half. The
// anti-cheat interfaces' 64-bit map keys use the same function.
constexpr uint32 HashNameKey64(uint64 Value)
{
    const uint32 EntryId = static_cast<uint32>(Value);
    const uint32 Low = EntryId & 0xFFFFu;
    const uint32 High = EntryId >> 16;
    const uint32 Number = static_cast<uint32>(Value >> 32);
    return High * 0x80001u + Low * 0x10001u + (Low >> 4) + Number;
}
