/// \file The text tables of the account services' enumerations: a value's text, and a text's value.
#pragma once

#include "Core/Containers/WideString.h"

#include <cstddef>

// The table text of Value; a value outside the table gives the empty text.
template <typename EnumType, std::size_t Count>
FWideString EnumTableText(const char16_t* const (&Table)[Count], EnumType Value)
{
    const std::size_t Index = std::size_t(Value);
    return Index < Count ? FWideString(Table[Index]) : FWideString();
}

// The first entry equal to the whole of Text (ASCII letters caseless, other units exact); the empty text matches
// nothing and Out is untouched when nothing matches.
template <typename EnumType, std::size_t Count>
bool TryParseEnumTableText(const char16_t* const (&Table)[Count], const FWideString& Text, EnumType& Out)
{
    for (std::size_t Index = 0; Index < Count && !Text.IsEmpty(); ++Index)
    {
        if (Text.EqualsIgnoreCase(Table[Index]))
        {
            Out = EnumType(Index);
            return true;
        }
    }
    return false;
}
