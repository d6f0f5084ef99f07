/// \file Fixed-width integer names shared by the whole library.
#pragma once

#include <cstddef>
#include <cstdint>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

// Counts, capacities and indices are signed 32-bit; this is their ceiling.
inline constexpr int32 MaxInt32 = 2147483647;
// A search that finds nothing returns this.
inline constexpr int32 IndexNone = -1;
