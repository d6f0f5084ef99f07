/// \file Turns fuzzer bytes into UTF-16 text for the text-parsing fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A first byte that is even widens each following byte to one unit (dense ASCII coverage); an odd one
// reads the rest as little-endian unit pairs.
inline std::vector<char16_t> FuzzBytesToUnits(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Text;
    if (Size == 0)
        return Text;
    if ((Data[0] & 1) == 0)
    {
        Text.assign(Data + 1, Data + Size);
    }
    else
    {
        for (size_t Index = 1; Index + 1 < Size; Index += 2)
            Text.push_back(char16_t(Data[Index] | (Data[Index + 1] << 8)));
    }
    return Text;
}

// The units as one zero-terminated text: embedded NULs become spaces, so the readers see the whole input.
inline std::vector<char16_t> FuzzBytesToTerminatedText(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Text = FuzzBytesToUnits(Data, Size);
    for (char16_t& Unit : Text)
    {
        if (Unit == 0)
            Unit = u' ';
    }
    Text.push_back(0);
    return Text;
}
