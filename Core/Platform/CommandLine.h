/// \file The process command line and the switch, value, token and logical-line parsers.
#pragma once

#include <cstdint>

class FWideString;

// The library's one command line, stored once by initialisation and read-only afterwards.
// Set runs on the initialising thread before other threads exist; Get may run on any thread.
// Get before Set is a programming error and ends the process (Fatal line in LogInit).
class FProcessCommandLine
{
public:
    static constexpr int32_t MaxUnits = 16384;

    // Copies at most MaxUnits - 1 units; longer text is cut without a message. Null stores the empty text.
    static void Set(const char16_t* Text);
    static const char16_t* Get();
    static bool IsInitialised();
};

// Parsers over any NUL-terminated UTF-16 text (the command line and configuration text alike).
// Matching folds ASCII letters only. They only read their input and may run on any thread.
// A false result leaves the output as it was, except for ReadToken and ReadLogicalLine, which clear it first.
class FTokenParse
{
public:
    static constexpr int32_t TokenBufferUnits = 1024;

    // "-name" or "/name" standing alone between white space, outside double quotes; Name is given without the dash.
    static bool HasSwitch(const char16_t* Stream, const char16_t* Name);
    // Finds Match ("LOG=") not right after a letter or digit and outside quotes; writes its value, quoted or up to
    // white space (and ',' / ')' with bStopOnSeparator), into Output, never more than MaxUnits units.
    static bool FindValue(const char16_t* Stream, const char16_t* Match, char16_t* Output, int32_t MaxUnits,
                          bool bStopOnSeparator = true);
    static bool ReadValue(const char16_t* Stream, const char16_t* Match, FWideString& Output,
                          bool bStopOnSeparator = true);
    // Reads one white-space separated token into a buffer of TokenBufferUnits units and advances Stream.
    static bool ReadTokenToBuffer(const char16_t*& Stream, char16_t* Output);
    static bool ReadToken(const char16_t*& Stream, FWideString& Output, bool bUseEscapes);
    // Reads one logical configuration line: '|' and line breaks end it outside braces, "//" starts a comment,
    // "\" before a line break continues it. LinesConsumed counts the physical lines taken.
    static bool ReadLogicalLine(const char16_t*& Stream, FWideString& Output, int32_t& LinesConsumed);
    static uint32_t ParseHex(const char16_t* Text);
    static bool ReadSchemeName(const char16_t* Uri, FWideString& Output);
};
