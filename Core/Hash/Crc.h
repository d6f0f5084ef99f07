/// \file CRC-32 of memory blocks and the caseless CRC of 16-bit C strings.
#pragma once

#include <cstdint>

// The standard CRC-32 (zlib, PNG, Ethernet) of Length bytes; 0 for a null block or a length of 0 or less.
// Thread-safe, no allocation.
uint32_t MemCrc32(const void* Data, int32_t Length);

// The caseless CRC of NUL-terminated UTF-16 text: 'a'..'z' fold to upper case, each unit feeds its low then
// high byte, start 0, no final inversion. Equals CaselessWideCrc32 of the same units; null or empty gives 0.
uint32_t CaselessWideCStrCrc32(const char16_t* Text);

// The standard CRC-32 of NUL-terminated UTF-16 text fed each unit as four bytes (low, high, 0, 0), the source
// hash of display strings; null or empty gives 0. Thread-safe, no allocation.
uint32_t WideStringCrc32(const char16_t* Text);
