/// \file Readers of double-quoted strings with backslash escapes, as texts and table arguments write them.
#pragma once

#include "Core/Containers/WideString.h"

// Text must start with '"'; reads to the closing quote, turning \" \' \\ \n \r \t, octal digits, \x and hex digits
// and \u and hex digits into their units. False (Out untouched) when the text does not start with a quote or the
// string is not closed. OutConsumed, when given, receives the units read, both quotes included.
bool ReadEscapedQuotedString(const char16_t* Text, FWideString& Out, int32* OutConsumed = nullptr);

// The same for one-line strings: fails at a line feed or carriage return as well as at the end, and \u takes at
// most 4, \U at most 8 hex digits. Returns the units consumed (quotes included), or 0 on failure.
int32 ParseQuotedString(const char16_t* Text, FWideString& Out);
