/// \file The fixed text tables through which one-byte enumerations are written and read back from text (the
/// overlay models' and the friend actions').
#pragma once

#include "Core/Containers/WideString.h"

#include <cstddef>

// The text of Value in Table, or the empty text when Value is outside it (such a value is written, never left out).
template <size_t Count> FWideString TableEnumText(const char16_t* const (&Table)[Count], uint8 Value)
{
    return Value < Count ? FWideString(Table[Value]) : FWideString();
}

// The first entry of Table that equals Text with ASCII letters folded; Out untouched and false when none does.
template <size_t Count>
bool TableEnumFromText(const char16_t* const (&Table)[Count], const FWideString& Text, uint8& Out)
{
    if (Text.IsEmpty())
        return false;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        if (Text.EqualsIgnoreCase(Table[Index]))
        {
            Out = uint8(Index);
            return true;
        }
    }
    return false;
}
