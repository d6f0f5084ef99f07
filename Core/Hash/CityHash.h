/// \file The published CityHash (release 1.1) 32- and 64-bit hashes of byte strings.
#pragma once

#include <cstddef>
#include <cstdint>

// These must equal the published functions bit for bit: the interned-name pool takes its shard, slot and
// header bits from specific bits of CityHash64. 16-bit text is hashed as its little-endian bytes.
// Pure functions over the caller's buffer: thread-safe, no allocation.
uint32_t CityHash32(const void* Data, size_t Length);
uint64_t CityHash64(const void* Data, size_t Length);
// The 128-to-64 mix of (CityHash64 - k2, Seed).
uint64_t CityHash64WithSeed(const void* Data, size_t Length, uint64_t Seed);
