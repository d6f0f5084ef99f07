/// \file Lower-case hex text of raw bytes and bytes from hex text, for comparing with published vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The bytes of hex digit pairs; spaces and other non-digits between them are skipped.
inline std::vector<uint8_t> BytesFromHex(const char* Text)
{
    std::vector<uint8_t> Bytes;
    int High = -1;
    for (const char* At = Text; *At != 0; ++At)
    {
        const char C = *At;
        const int Value = C >= '0' && C <= '9'   ? C - '0'
                          : C >= 'a' && C <= 'f' ? C - 'a' + 10
                          : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                                 : -1;
        if (Value < 0)
            continue;
        if (High < 0)
        {
            High = Value;
        }
        else
        {
            Bytes.push_back(uint8_t(High << 4 | Value));
            High = -1;
        }
    }
    return Bytes;
}
} // namespace TavTest
