/// \file Text to boolean, the half-way snap of number formatting and a whitespace-skipping matcher.
#pragma once

#include "Core/Base/CoreTypes.h"

// Thread-safe; the boolean conversions build the core's localized words on first use.

// "True", "Yes", "On" give true and "False", "No", "Off" false, ignoring ASCII case (units above 127 must
// match exactly); any other text is true when its leading integer, read the way _wtoi reads it, is non-zero.
// A null text reads as empty and gives false.
bool WideStringToBoolean(const char16_t* Text);
// The same for 8-bit text; bytes 0x80 and above read as "?".
bool AnsiStringToBoolean(const char* Text);
// Releases the core's localized words (True, False, Yes, No, None) at the library's shutdown; afterwards the
// conversions compare with the English words themselves.
void ReleaseCoreTexts();

// Moves a value whose fraction lies within 1e-8 of one half (of minus one half for negative values) exactly
// onto it, so that half-way rounding is not undone by representation error. Other values pass unchanged.
double SnapToHalf(double Value);

// Skips spaces and tabs; returns the position after the wanted unit when it stands there, else null.
const char16_t* SkipWhitespaceAndMatch(const char16_t* Text, char16_t Wanted);
