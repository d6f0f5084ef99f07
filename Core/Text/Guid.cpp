/// \file GUID generation, text forms and parsing.
#include "Core/Text/Guid.h"

#include <cstring>
#include <utility>

#include "Core/Base/LibraryRandom.h"
#include "Core/Text/Base64.h"
#include "Core/Text/WideCStr.h"

namespace
{
// Formats 0 to 5 are one shape each: '#' takes the next of the 32 hexadecimal digits of A, B, C, D,
// anything else must stand as it is. Writing and parsing share these, so they cannot disagree.
constexpr const char* HexPatterns[] = {
    "################################",
    "########-####-####-####-############",
    "{########-####-####-####-############}",
    "(########-####-####-####-############)",
    "{0x########,0x####,0x####,{0x##,0x##,0x##,0x##,0x##,0x##,0x##,0x##}}",
    "########-########-########-########",
};
constexpr int32_t ShortBase64Length = 22;
constexpr int32_t Base36Length = 25;
constexpr char Base36Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char HexDigits[] = "0123456789ABCDEF";

int32_t PatternLength(const char* Pattern)
{
    return int32_t(std::strlen(Pattern));
}

int Base36Value(char16_t Unit)
{
    if (Unit >= u'0' && Unit <= u'9')
        return Unit - u'0';
    if (Unit >= u'A' && Unit <= u'Z')
        return Unit - u'A' + 10;
    return -1;
}

bool ParseHexPattern(const char16_t* Text, int32_t Length, const char* Pattern, FGuidValue& Out)
{
    if (Length != PatternLength(Pattern))
        return false;
    uint32_t Words[4] = {};
    int32_t Digit = 0;
    for (int32_t Index = 0; Index < Length; ++Index)
    {
        if (Pattern[Index] != '#')
        {
            if (Text[Index] != char16_t(Pattern[Index]))
                return false;
            continue;
        }
        const int Value = FWideCStr::HexDigitValue(Text[Index]);
        if (Value < 0)
            return false;
        Words[Digit / 8] = Words[Digit / 8] << 4 | uint32_t(Value);
        ++Digit;
    }
    Out = {Words[0], Words[1], Words[2], Words[3]};
    return true;
}

bool ParseShortBase64(const char16_t* Text, int32_t Length, FGuidValue& Out)
{
    // A decoded size of 16 leaves exactly 22 units once the trailing "=" are dropped.
    if (FBase64Codec::GetDecodedSize(Text, Length) != 16)
        return false;
    // The short form is the URL-safe alphabet; the standard one's "+" and "/" have always been taken too.
    char16_t Standard[ShortBase64Length];
    for (int32_t Index = 0; Index < ShortBase64Length; ++Index)
        Standard[Index] = Text[Index] == u'-' ? u'+' : Text[Index] == u'_' ? u'/' : Text[Index];
    uint8_t Bytes[16];
    if (!FBase64Codec::Decode(Standard, ShortBase64Length, Bytes, false))
        return false;
    Out = FGuidValue::FromBytes(Bytes);
    return true;
}

bool ParseBase36(const char16_t* Text, int32_t Length, FGuidValue& Out)
{
    uint32_t Words[4] = {}; // most significant first
    for (int32_t Index = 0; Index < Length; ++Index)
    {
        const int Value = Base36Value(Text[Index]);
        if (Value < 0)
            return false;
        uint64_t Carry = uint64_t(Value);
        for (int Word = 3; Word >= 0; --Word)
        {
            const uint64_t Product = uint64_t(Words[Word]) * 36 + Carry;
            Words[Word] = uint32_t(Product);
            Carry = Product >> 32;
        }
        // 25 digits reach 36^25 > 2^128: a text past 128 bits names no GUID, so refuse it instead of wrapping.
        if (Carry != 0)
            return false;
    }
    Out = {Words[0], Words[1], Words[2], Words[3]};
    return true;
}

int32_t WriteBase36(const FGuidValue& Guid, char16_t* Out)
{
    uint32_t Words[4] = {Guid.A, Guid.B, Guid.C, Guid.D};
    char16_t Reversed[Base36Length + 2];
    int32_t Count = 0;
    do
    {
        uint64_t Remainder = 0;
        for (uint32_t& Word : Words)
        {
            const uint64_t Part = Remainder << 32 | Word;
            Word = uint32_t(Part / 36);
            Remainder = Part % 36;
        }
        Reversed[Count++] = char16_t(Base36Digits[Remainder]);
    } while ((Words[0] | Words[1] | Words[2] | Words[3]) != 0);
    while (Count < Base36Length)
        Reversed[Count++] = u'0';
    for (int32_t Index = 0; Index < Count; ++Index)
        Out[Index] = Reversed[Count - 1 - Index];
    Out[Count] = 0;
    return Count;
}
} // namespace

FGuidValue FGuidValue::NewGuid()
{
    uint8_t Bytes[16] = {};
    if (!FLibraryRandom::FillFromSystem(Bytes, sizeof Bytes))
        return {}; // no random source: the invalid GUID rather than a predictable one
    // Version 4 in the top nibble of the third group (byte 7) and the RFC 4122 variant in byte 8.
    Bytes[7] = uint8_t((Bytes[7] & 0x0F) | 0x40);
    Bytes[8] = uint8_t((Bytes[8] & 0x3F) | 0x80);
    return FromBytes(Bytes);
}

void FGuidValue::ToBytes(uint8_t Out[16]) const
{
    const uint32_t Words[4] = {A, B, C, D};
    std::memcpy(Out, Words, 16); // little-endian words in order
}

FGuidValue FGuidValue::FromBytes(const uint8_t Bytes[16])
{
    uint32_t Words[4];
    std::memcpy(Words, Bytes, 16);
    return {Words[0], Words[1], Words[2], Words[3]};
}

int32_t FGuidValue::ToText(EGuidTextFormat Format, char16_t* Out) const
{
    if (Format == EGuidTextFormat::ShortBase64)
    {
        // URL-safe Base64 is the standard text with "+" and "/" swapped, so encode it directly; the 24 units
        // end in "==", which the terminator overwrites.
        uint8_t Bytes[16];
        ToBytes(Bytes);
        char16_t Text[25];
        FBase64Codec::Encode(Bytes, 16, Text, true);
        std::memcpy(Out, Text, ShortBase64Length * sizeof(char16_t));
        Out[ShortBase64Length] = 0;
        return ShortBase64Length;
    }
    if (Format == EGuidTextFormat::Base36)
        return WriteBase36(*this, Out);

    const int32_t Index = int32_t(Format);
    const char* Pattern = Index >= 0 && Index <= 5 ? HexPatterns[Index] : HexPatterns[0];
    const uint32_t Words[4] = {A, B, C, D};
    int32_t Digit = 0;
    int32_t Length = 0;
    for (; Pattern[Length]; ++Length)
    {
        if (Pattern[Length] != '#')
        {
            Out[Length] = char16_t(Pattern[Length]);
            continue;
        }
        const uint32_t Nibble = Words[Digit / 8] >> (28 - 4 * (Digit % 8)) & 0xF;
        Out[Length] = char16_t(HexDigits[Nibble]);
        ++Digit;
    }
    Out[Length] = 0;
    return Length;
}

bool FGuidValue::FromText(const char16_t* Text, int32_t Length, FGuidValue& Out)
{
    // Every form has its own length except the two 38-unit ones, told apart by the opening unit.
    static constexpr std::pair<int32_t, EGuidTextFormat> FormatByLength[] = {
        {22, EGuidTextFormat::ShortBase64},    {25, EGuidTextFormat::Base36},     {32, EGuidTextFormat::PlainHex},
        {35, EGuidTextFormat::FourWords},      {36, EGuidTextFormat::Hyphenated}, {38, EGuidTextFormat::Braced},
        {68, EGuidTextFormat::InitializerList}};
    if (!Text)
        return false;
    for (const auto& [FormatLength, Format] : FormatByLength)
    {
        if (FormatLength == Length)
        {
            const bool bParenthesized = Format == EGuidTextFormat::Braced && Text[0] != u'{';
            return FromTextInFormat(Text, Length, bParenthesized ? EGuidTextFormat::Parenthesized : Format, Out);
        }
    }
    return false;
}

bool FGuidValue::FromTextInFormat(const char16_t* Text, int32_t Length, EGuidTextFormat Format, FGuidValue& Out)
{
    if (!Text || Length < 0)
        return false;
    switch (Format)
    {
    case EGuidTextFormat::ShortBase64:
        return ParseShortBase64(Text, Length, Out);
    case EGuidTextFormat::Base36:
        return ParseBase36(Text, Length, Out);
    default:
    {
        const int32_t Index = int32_t(Format);
        return Index >= 0 && Index <= 5 && ParseHexPattern(Text, Length, HexPatterns[Index], Out);
    }
    }
}

FWideString FGuidValue::ToWideString(EGuidTextFormat Format) const
{
    char16_t Text[MaxTextLength + 1];
    return FWideString(ToText(Format, Text), Text);
}

bool FGuidValue::FromText(const FWideString& Text, FGuidValue& Out)
{
    return FromText(*Text, Text.Len(), Out);
}

bool FGuidValue::FromTextInFormat(const FWideString& Text, EGuidTextFormat Format, FGuidValue& Out)
{
    return FromTextInFormat(*Text, Text.Len(), Format, Out);
}
