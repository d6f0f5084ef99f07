/// \file Lower-case hex text of raw bytes, for comparing digests with published vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TavTest
{
inline std::string Hex(const uint8_t* Bytes, size_t Count)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        Out += Digits[Bytes[Index] >> 4];
        Out += Digits[Bytes[Index] & 15];
    }
    return Out;
}
} // namespace TavTest
