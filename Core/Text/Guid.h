/// \file FGuidValue: the 128-bit globally unique identifier, its eight text forms and its byte form.
#pragma once

#include <cstdint>

#include "Core/Containers/WideString.h"

class FArchive;

enum class EGuidTextFormat : int32_t
{
    PlainHex = 0,        // 00000000000000000000000000000000
    Hyphenated = 1,      // 00000000-0000-0000-0000-000000000000
    Braced = 2,          // {00000000-0000-0000-0000-000000000000}
    Parenthesized = 3,   // (00000000-0000-0000-0000-000000000000)
    InitializerList = 4, // {0x00000000,0x0000,0x0000,{0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00}}
    FourWords = 5,       // 00000000-00000000-00000000-00000000
    ShortBase64 = 6,     // URL-safe Base64 of the 16-byte form without padding, 22 characters
    Base36 = 7,          // the 128-bit number in base 36, 25 digits
};

// Four words; A is the most significant in text, and the 128-bit number is A.B.C.D. The all-zero value is
// the invalid GUID. A plain value type: no allocation except for the returned strings, thread-safe.
struct FGuidValue
{
    uint32_t A = 0;
    uint32_t B = 0;
    uint32_t C = 0;
    uint32_t D = 0;

    // Longest text form (InitializerList), without the terminator.
    static constexpr int32_t MaxTextLength = 68;

    // A fresh random (version 4) GUID from the system's random source.
    static FGuidValue NewGuid();

    bool IsSet() const { return (A | B | C | D) != 0; }
    bool operator==(const FGuidValue&) const = default;

    // The 16-byte form: each word little-endian, the lowest byte of A first.
    void ToBytes(uint8_t Out[16]) const;
    static FGuidValue FromBytes(const uint8_t Bytes[16]);

    // Writes the text and a terminator (room for MaxTextLength + 1 units); returns its length. Hexadecimal is
    // upper case; a format value outside the enumeration gives PlainHex.
    int32_t ToText(EGuidTextFormat Format, char16_t* Out) const;
    FWideString ToWideString(EGuidTextFormat Format = EGuidTextFormat::PlainHex) const;

    // Picks the format by the text's length (22, 25, 32, 35, 36, 38 braced or parenthesized, 68) and parses it.
    static bool FromText(const char16_t* Text, int32_t Length, FGuidValue& Out);
    static bool FromText(const FWideString& Text, FGuidValue& Out);

    // Parses the text in one format; Out is written only on success. Hexadecimal digits may be of either case;
    // Base36 takes upper-case letters only and refuses numbers beyond 128 bits.
    static bool FromTextInFormat(const char16_t* Text, int32_t Length, EGuidTextFormat Format, FGuidValue& Out);
    static bool FromTextInFormat(const FWideString& Text, EGuidTextFormat Format, FGuidValue& Out);

    // Through an archive as four 32-bit words A, B, C, D, each in the archive's byte order. A failed read leaves
    // the words it did not reach unchanged.
    static FArchive& Serialize(FArchive& Archive, FGuidValue& Guid);
};
