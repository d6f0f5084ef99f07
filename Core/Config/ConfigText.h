/// \file The quoted-value reader of the configuration text format.
#pragma once

#include "Core/Base/CoreTypes.h"

class FWideString;

// Reads a quoted configuration value from Text, which starts behind the opening double quote, into Out (emptied
// first). Stops behind the closing unescaped quote, or at the end of the text, a CR or an LF; returns where it
// stopped. Escapes: \\ \" \' \n \r \t, octal (1-3 digits), \x (all hex digits, low 16 bits), \u (1-4 hex digits),
// \U (1-8 hex digits, a code point; invalid ones give "?"); a zero escape adds nothing; any other escape stays.
const char16_t* ParseQuotedConfigString(const char16_t* Text, FWideString& Out);
