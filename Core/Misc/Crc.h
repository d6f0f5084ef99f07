/// \file CRC-32 of memory blocks and the caseless CRC of 16-bit C strings.
#pragma once

#include <cstdint>

// The standard CRC-32 (zlib, PNG, Ethernet) of Length bytes; 0 for a null block or a length of 0 or less.
// Thread-safe, no allocation.
uint32_t MemCrc32(const void* Data, int32_t Length);
