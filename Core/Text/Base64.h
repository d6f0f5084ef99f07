/// \file Base64 (RFC 4648) between bytes and UTF-16 text, in the standard or the URL-safe alphabet.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

// Stateless; every operation is thread-safe. The flag bUrlSafe picks the URL-safe alphabet ("-" and "_" for
// "+" and "/"); padding is always written and optional on input. Decoding fails on a length of 1 mod 4 after
// trailing "=" are dropped, on "=" inside the text, on a unit outside the chosen alphabet (the other
// alphabet's two specials included) and on units above 255; bytes decoded before the failure stay written.
struct FBase64Codec
{
    // Units Encode writes for Count bytes, terminator included: 4 * ceil(Count / 3) + 1.
    static int64_t GetEncodedSize(int64_t Count) { return (Count + 2) / 3 * 4 + 1; }

    // Writes the text and a 0 unit to Out (room for GetEncodedSize(Count) units); returns the units written
    // without the terminator. A count of 0 or less writes only the terminator.
    static int32_t Encode(const uint8_t* Bytes, int32_t Count, char16_t* Out, bool bUrlSafe);

    // Decodes Count units into Out, which has room for GetDecodedSize of the same units.
    static bool Decode(const char16_t* Units, int32_t Count, uint8_t* Out, bool bUrlSafe);

    // Bytes the text decodes to: trailing "=" dropped, then 3 per 4 units, 2 for 3 left over, 1 for 2.
    static int32_t GetDecodedSize(const char16_t* Units, int32_t Count);
    static int32_t GetDecodedSize(const FWideString& Text);

    // The text as a string. Input whose text would pass 2^31 units gives the empty string.
    static FWideString EncodeToWideString(const uint8_t* Bytes, int32_t Count, bool bUrlSafe);

    // Resizes Out to the decoded size (growth zero-filled) and decodes into it.
    static bool DecodeToBytes(const FWideString& Text, TArray<uint8_t>& Out, bool bUrlSafe);

    // Decodes, then widens the bytes up to the first 0 byte (0x80 and above become "?") into Out.
    // On failure Out is untouched.
    static bool DecodeToWideString(const FWideString& Text, FWideString& Out, bool bUrlSafe);
};
