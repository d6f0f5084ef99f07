/// \file Byte-at-a-time reading of fuzz input and the check that stops a fuzz run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TavFuzz
{
inline void Check(bool bCondition)
{
    if (!bCondition)
        __builtin_trap();
}

// Reads the input one byte at a time; past the end every byte is 0.
struct FInput
{
    const uint8_t* Data;
    size_t Size;

    uint8_t Byte()
    {
        if (Size == 0)
            return 0;
        --Size;
        return *Data++;
    }

    // A 16-bit length (modulo Max + 1), then as many bytes as remain of it: one datagram's or packet's worth.
    std::vector<uint8_t> Chunk(size_t Max = 1500)
    {
        const size_t Length = (size_t(Byte()) | size_t(Byte()) << 8) % (Max + 1);
        std::vector<uint8_t> Out;
        for (size_t At = 0; At < Length && Size > 0; ++At)
            Out.push_back(Byte());
        return Out;
    }
};
} // namespace TavFuzz
