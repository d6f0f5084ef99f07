/// \file strtod and strtof over 8-bit text in the "C" locale (the locale object behind FWideCStr::Strtod), never
/// the game's LC_NUMERIC.
#pragma once

struct FNarrowNumberParse
{
    static double Strtod(const char* Text, char** End);
    static float Strtof(const char* Text, char** End);
};
