/// \file GoogleTest printers for engine strings, so failures show the text.
#pragma once

#include "Core/Containers/WideString.h"

#include <cstdio>
#include <ostream>
#include <string>

// ASCII as is, every other unit as \uXXXX.
inline std::string WideToPrintable(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit >= 0x20 && Unit < 0x7F)
        {
            Out += static_cast<char>(Unit);
        }
        else
        {
            char Escape[8];
            std::snprintf(Escape, sizeof(Escape), "\\u%04X", unsigned(Unit));
            Out += Escape;
        }
    }
    return Out;
}

inline void PrintTo(const FWideString& Text, std::ostream* Out)
{
    *Out << "u\"" << WideToPrintable(Text) << "\"";
}
