/// \file Small conversions between values and text: number and boolean text, calling-language names, User-Agent
/// tokens, the lenient and the strict unsigned 64-bit parse, and the Steam account-id check.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"

// Number text for JSON documents and analytics attributes: "null" when not finite, "%.9e" beyond
// +-999,999,986,991,104 (the float nearest 1e15), otherwise "%f" with trailing zeros cut to one decimal ("2.0",
// "0.1"; negative zero is "0.0"). The float form tests its range in single precision. No state, any thread.
FWideString FloatToNumberText(float Value);
FWideString DoubleToNumberText(double Value);

// 0 gives "C", 1 "CSharp", any other code "Unknown".
FWideString CallingLanguageToString(int32 Code);

// Every ':' becomes ' ' so that a product name or version cannot split a User-Agent product token. Takes the
// string by value and hands its storage on; the argument is left empty.
FWideString SanitizeUserAgentToken(FWideString Token);

struct FNumberParse
{
    // The runtime's base-0 parse (leading white space, an optional sign, 0x for hex, a leading 0 for octal; a minus
    // negates modulo 2^64; overflow gives the largest value). A zero result counts only when the text shows a '0'
    // after any signs and spaces ("0abc" reads as 0). Lenient by design for its existing callers; never use it
    // on ids from the network. False for empty or null text; Out is untouched on false.
    static bool TryParseUInt64(uint64* Out, const char16_t* Text);

    // The safe form for ids and numeric fields that arrive from outside: the whole text must be 1 to 20 decimal
    // digits without a leading zero (except "0" itself), sign or space, within the uint64 range, so that no two
    // texts name the same value. Length -1 reads to the terminator. Out is untouched on false.
    static bool TryParseDecimalUInt64Strict(uint64* Out, const char16_t* Text, int32 Length = -1);
};

// A 64-bit Steam id: account number in the low 32 bits, then 20 bits of instance, 4 of account type and the top
// byte the universe.
struct FSteamAccountId
{
    // Type 1..10 and universe 1..4; individuals need a non-zero account and instance 1, clans a non-zero account
    // and instance 0, game servers a non-zero account. Null gives false.
    static bool IsValid(const uint64* SteamId);
};
