/// \file The library's bounded wide printf over char16_t, with the Windows meanings of the conversions.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <cstdarg>

// What a formatting pass came to.
enum class EWideFormatStatus : uint8
{
    Ok,        // the text and its terminator fit
    NoRoom,    // the text needs Length + 1 units; the buffer holds a terminated prefix
    BadFormat, // a conversion the formatter refuses (unknown, %n, a width beyond int32); nothing to retry
};

struct FWideFormatResult
{
    EWideFormatStatus Status;
    // Units of the whole text without the terminator (for Ok and NoRoom; 0 for BadFormat).
    int64 Length;
};

// The bounded wide formatter behind FWideString::Sprintf and every wide format string of the library.
// Conversions follow the Windows wide printf:
// - %s, %ls, %ws: zero-terminated UTF-16 text; %S, %hs: 8-bit text, each byte widened to one unit;
//   a null pointer prints "(null)"; a precision bounds the units read.
// - %c, %lc: one UTF-16 unit; %C, %hc: one 8-bit character.
// - %d %i %u %o %x %X: int32 by default and with l (Windows long is 32 bits); hh and h narrow;
//   ll, I64, I, j, z, t and L are 64 bits; I32 is 32 bits.
// - %e %E %f %F %g %G %a %A: double (L too: the Windows long double is a double), as the C library prints it.
// - %p: the pointer as 16 upper-case hex digits; %%: a percent sign.
// - %n and any other conversion are refused with BadFormat, as are a format ending after '%'.
// Flags '-', '+', ' ', '#', '0', widths and precisions (also '*') work as in C; '0' pads text conversions too.
// Pure functions: safe on any thread; no allocation unless one floating conversion is wider than 300 characters.
struct FWidePrintf
{
    // Formats into Buffer of Capacity units. Ok when Length < Capacity; the text is then terminated.
    // Capacity 0 (Buffer may be null) only measures.
    static FWideFormatResult FormatV(char16_t* Buffer, int32 Capacity, const char16_t* Format, va_list Args);
    static FWideFormatResult Format(char16_t* Buffer, int32 Capacity, const char16_t* Format, ...);
};
