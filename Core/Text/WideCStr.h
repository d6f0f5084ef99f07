/// \file Zero-terminated UTF-16 and 8-bit string routines: ASCII-caseless comparison and the C runtime's
/// wide-string helpers with the Windows meanings, on char16_t and independent of the process locale.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <cstddef>

// Maps 'A'..'Z' to 'a'..'z' and every other code 0..127 to itself; units above 127 are never folded.
extern const uint8 AsciiFoldTable[128];

// Routines over zero-terminated UTF-16 text. All are pure functions, safe on any thread.
// The comparisons return 0 for equal text, else negative or positive like a C string compare;
// only A-Z and a-z fold, every unit above 127 compares by its value.
// The number readers follow the Windows C runtime (where `unsigned long` is 32 bits): leading
// white space, an optional sign, digits of the base; out-of-range text saturates; no digits gives 0
// with the end pointer at the start of the text. They never touch errno and know nothing of locales.
struct FWideCStr
{
    static int CompareNoCase(const char16_t* A, const char16_t* B);
    static int CompareNoCaseN(const char16_t* A, const char16_t* B, uint64 Count);
    static int CompareNoCaseAnsi(const char16_t* A, const char* B);

    // Number of units before the terminator (wcslen).
    static size_t Strlen(const char16_t* Text);
    // Bounded length: at most MaxCount units are read (wcsnlen).
    static size_t Strnlen(const char16_t* Text, size_t MaxCount);
    // First exact occurrence of Pattern in Text, or null (wcsstr); an empty pattern matches at Text.
    static const char16_t* Strstr(const char16_t* Text, const char16_t* Pattern);

    // White space: tab to carriage return, space, and the other Unicode White_Space units of the BMP
    // (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
    static bool IsSpace(char16_t Unit);
    // Decimal digits: '0'..'9' only, the digits the number readers accept.
    static bool IsDigit(char16_t Unit) { return Unit >= u'0' && Unit <= u'9'; }
    // The wide alphanumeric and white-space tests of the text code, the same on every machine: iswalnum and
    // iswspace under C.UTF-8, never the game's locale; surrogate units are never letters.
    static bool IsAlnumUnit(char16_t Unit);
    static bool IsSpaceUnit(char16_t Unit);
    // Value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other unit.
    static int32 HexDigitValue(char16_t Unit);

    // _wtoi: base 10, saturating at the int32 range.
    static int32 Atoi(const char16_t* Text);
    // wcstoul: 32-bit; a minus sign negates modulo 2^32; overflow gives 0xFFFFFFFF.
    // Base 0 picks 16 after "0x", 8 after a leading 0, else 10; bases outside 0 and 2..36 read nothing.
    static uint32 Strtoul(const char16_t* Text, const char16_t** End, int Base);
    // _wcstoi64: saturating at the int64 range.
    static int64 Strtoi64(const char16_t* Text, const char16_t** End, int Base);
    // _wcstoui64: a minus sign negates modulo 2^64; overflow gives the largest uint64.
    static uint64 Strtoui64(const char16_t* Text, const char16_t** End, int Base);
    // wcstod in the "C" locale: decimal and hexadecimal forms, "inf" and "nan"; no number gives 0.0 with the end
    // pointer at the start of the text. _wtof is Strtod without the end pointer.
    static double Strtod(const char16_t* Text, const char16_t** End);
    static double Atof(const char16_t* Text) { return Strtod(Text, nullptr); }
};

// Routines over zero-terminated 8-bit text, same rules as FWideCStr (bytes compare unsigned).
struct FAnsiCStr
{
    static int CompareNoCaseN(const char* A, const char* B, uint64 Count);
};
