/// \file Free text utilities beside FWideString: ASCII-caseless substring search and the wildcard match.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"

// First ASCII-caseless occurrence of Pattern in Text, or null when either is null, the pattern is empty or
// it is absent. Units above 127 compare exactly.
const char16_t* FindCaselessSubstring(const char16_t* Text, const char16_t* Pattern);

// Whole-text match of Pattern, where '*' stands for any run of units and '?' for zero or one unit; other units
// compare with A-Z folded to a-z. Lengths exclude the terminator; a negative length matches nothing.
// Patterns may come from the game: the work is bounded by text length times pattern length.
bool WildcardMatch(const char16_t* Text, int32 TextLength, const char16_t* Pattern, int32 PatternLength);
inline bool WildcardMatch(const FWideString& Text, const FWideString& Pattern)
{
    return WildcardMatch(*Text, Text.Len(), *Pattern, Pattern.Len());
}
