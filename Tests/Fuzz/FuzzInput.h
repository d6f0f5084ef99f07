/// \file Byte-at-a-time reading of fuzz input and the check that stops a fuzz run.
#pragma once

#include <cstddef>
#include <cstdint>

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
};
} // namespace TavFuzz
