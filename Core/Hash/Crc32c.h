/// \file CRC-32C (Castagnoli) of memory blocks, in the form the anti-cheat packets and message frames carry.
#pragma once

#include <cstddef>
#include <cstdint>

// The reflected Castagnoli CRC (polynomial 0x82F63B78) started from Crc with no final inversion: from 0,
// "123456789" gives 0x58E3FA20. Uses the SSE4.2 crc32 instruction where the processor has it, else the table.
// A null block or a length of 0 gives Crc back. Thread-safe, no allocation.
uint32_t MemCrc32C(const void* Data, size_t Length, uint32_t Crc = 0);

// The two forms on their own, for the check that they agree and for the benchmark. The hardware form must only be
// called when HasHardwareCrc32C() is true.
uint32_t MemCrc32CTable(const void* Data, size_t Length, uint32_t Crc = 0);
uint32_t MemCrc32CHardware(const void* Data, size_t Length, uint32_t Crc = 0);
bool HasHardwareCrc32C();
