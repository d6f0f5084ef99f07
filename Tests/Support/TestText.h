/// \file The tests' text conversions between library text and byte strings. Header-only.
#pragma once

#include "Core/Containers/WideString.h"

#include <string>

namespace TavTest
{
// Units above ASCII become '?': enough for comparing wire and log texts.
inline std::string Narrow(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out.push_back(Text[Index] < 128 ? char(Text[Index]) : '?');
    return Out;
}

// Each byte one unit.
inline FWideString Wide(const std::string& Text)
{
    FWideString Out;
    for (const char Unit : Text)
        Out.AppendChar(char16_t(static_cast<unsigned char>(Unit)));
    return Out;
}
} // namespace TavTest
