/// \file GUID text forms, parsing by length and in one format, and generation.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Core/Text/Guid.h"
#include "Support/ContainerPrinters.h"

namespace
{
// Converts GUID values to each text form and back. FromText chooses the format from the text's
// length, whereas FromTextInFormat is told the format and holds the text to it; the Text, Parse
// and ParseIn helpers wrap these calls for standard strings. Sample has sixteen different hex
// digits, so a swapped word, byte or nibble would change the expected text.
const FGuidValue Sample{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

std::u16string Text(const FGuidValue& Guid, EGuidTextFormat Format)
{
    // One unit beyond the longest text, for the terminating zero that ToText writes after the
    // length it returns.
    char16_t Buffer[FGuidValue::MaxTextLength + 1];
    const int32_t Length = Guid.ToText(Format, Buffer);
    EXPECT_EQ(Buffer[Length], 0);
    return std::u16string(Buffer, size_t(Length));
}

bool Parse(const std::u16string& Text, FGuidValue& Out)
{
    return FGuidValue::FromText(Text.data(), int32_t(Text.size()), Out);
}

bool ParseIn(const std::u16string& Text, EGuidTextFormat Format, FGuidValue& Out)
{
    return FGuidValue::FromTextInFormat(Text.data(), int32_t(Text.size()), Format, Out);
}

// The forms have lengths 32, 36, 38, 38, 68, 35, 22 and 25 in this order. Only the braced and
// parenthesized ones share a length, so the brackets have to tell those two apart.
constexpr EGuidTextFormat AllFormats[] = {EGuidTextFormat::PlainHex,        EGuidTextFormat::Hyphenated,
                                          EGuidTextFormat::Braced,          EGuidTextFormat::Parenthesized,
                                          EGuidTextFormat::InitializerList, EGuidTextFormat::FourWords,
                                          EGuidTextFormat::ShortBase64,     EGuidTextFormat::Base36};
} // namespace

TEST(GuidText, EveryFormatOfAKnownValue)
{
    EXPECT_EQ(Text(Sample, EGuidTextFormat::PlainHex), u"0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(Text(Sample, EGuidTextFormat::Hyphenated), u"01234567-89AB-CDEF-FEDC-BA9876543210");
    EXPECT_EQ(Text(Sample, EGuidTextFormat::Braced), u"{01234567-89AB-CDEF-FEDC-BA9876543210}");
    EXPECT_EQ(Text(Sample, EGuidTextFormat::Parenthesized), u"(01234567-89AB-CDEF-FEDC-BA9876543210)");
    EXPECT_EQ(Text(Sample, EGuidTextFormat::InitializerList),
              u"{0x01234567,0x89AB,0xCDEF,{0xFE,0xDC,0xBA,0x98,0x76,0x54,0x32,0x10}}");
    // The hyphens here fall between the four 32-bit words, giving 35 characters instead of the 36
    // of the 8-4-4-4-12 form.
    EXPECT_EQ(Text(Sample, EGuidTextFormat::FourWords), u"01234567-89ABCDEF-FEDCBA98-76543210");
    // Bytes 67 45 23 01 EF CD AB 89 98 BA DC FE 10 32 54 76 in URL-safe Base64 without padding.
    EXPECT_EQ(Text(Sample, EGuidTextFormat::ShortBase64), u"Z0UjAe_Nq4mYutz-EDJUdg");
    // 0x0123456789ABCDEFFEDCBA9876543210 = 1512366075204170947332355369683137040.
    EXPECT_EQ(Text(Sample, EGuidTextFormat::Base36), u"02FAPL4N1AZS9FHGHWZ46ARYO");
    // Values outside the enumeration give the plain form.
    EXPECT_EQ(Text(Sample, EGuidTextFormat(99)), Text(Sample, EGuidTextFormat::PlainHex));
    EXPECT_EQ(Text(Sample, EGuidTextFormat(-1)), Text(Sample, EGuidTextFormat::PlainHex));
}

TEST(GuidText, ZeroGuid)
{
    const FGuidValue Zero;
    EXPECT_FALSE(Zero.IsSet());
    EXPECT_EQ(Text(Zero, EGuidTextFormat::PlainHex), std::u16string(32, u'0'));
    // Base 36 needs 25 digits for 128 bits, as 2^128 lies between 36^24 and 36^25; smaller values
    // are padded with zeros to that width.
    EXPECT_EQ(Text(Zero, EGuidTextFormat::Base36), std::u16string(25, u'0'));
    // 128 bits at 6 bits per character round up to 22, and "A" stands for six zero bits.
    EXPECT_EQ(Text(Zero, EGuidTextFormat::ShortBase64), std::u16string(22, u'A'));
}

TEST(GuidText, EveryFormatParsesBackByLength)
{
    // Besides the sample, these are the extremes: zero, all bits set, only the lowest bit and only
    // the highest bit.
    const FGuidValue Values[] = {
        Sample, {}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0, 0, 0, 1}, {0x80000000, 0, 0, 0}};
    for (const FGuidValue& Value : Values)
    {
        for (EGuidTextFormat Format : AllFormats)
        {
            // Preset to other values so that parsing the zero GUID has to write all four words.
            FGuidValue Parsed{1, 2, 3, 4};
            ASSERT_TRUE(Parse(Text(Value, Format), Parsed)) << int(Format);
            EXPECT_EQ(Parsed, Value) << int(Format);
            FGuidValue InFormat;
            ASSERT_TRUE(ParseIn(Text(Value, Format), Format, InFormat)) << int(Format);
            EXPECT_EQ(InFormat, Value) << int(Format);
        }
    }
}

TEST(GuidText, LowerCaseHexParsesButLowerCaseBase36Fails)
{
    FGuidValue Parsed;
    ASSERT_TRUE(Parse(u"01234567-89ab-cdef-fedc-ba9876543210", Parsed));
    EXPECT_EQ(Parsed, Sample);
    ASSERT_TRUE(Parse(u"{0x01234567,0x89ab,0xcdef,{0xfe,0xdc,0xba,0x98,0x76,0x54,0x32,0x10}}", Parsed));
    EXPECT_EQ(Parsed, Sample);
    // With 25 characters this is taken as base 36, whose letters must be upper case, unlike the
    // hex digits above.
    EXPECT_FALSE(Parse(u"02fapl4n1azs9fhghwz46aryo", Parsed));
}

TEST(GuidText, MalformedTextFailsAndLeavesTheOutputAlone)
{
    // Most of these have the length of a valid form and so get as far as the character checks. The
    // one with "_" has 35 characters, is read as four words and fails at index 26, where a hyphen
    // belongs.
    const std::u16string Bad[] = {
        u"01234567+89AB-CDEF-FEDC-BA9876543210",                                 // separator at 8
        u"(01234567-89AB-CDEF-FEDC-BA9876543210}",                               // "(" ending in "}"
        u"{01234567-89AB-CDEF-FEDC-BA9876543210)",                               // "{" ending in ")"
        u"0123456789ABCDEFFEDCBA987654321G",                                     // not a hex digit
        u"0123456789ABCDEFFEDCBA98765432100",                                    // 33 characters
        u"0123456789ABCDEFFEDCBA987654321",                                      // 31 characters
        u"{0X01234567,0x89AB,0xCDEF,{0xFE,0xDC,0xBA,0x98,0x76,0x54,0x32,0x10}}", // "0X"
        u"01234567-89ABCDEF-FEDCBA98_76543210",
        u"Z0UjAe_Nq4mYutz-EDJU*g", // not Base64
        u"",
    };
    for (const std::u16string& Text : Bad)
    {
        // A recognizable value, so that a parser storing words before it finds the fault would be
        // noticed.
        FGuidValue Out{1, 2, 3, 4};
        EXPECT_FALSE(Parse(Text, Out)) << std::string(Text.begin(), Text.end());
        EXPECT_EQ(Out, (FGuidValue{1, 2, 3, 4}));
    }
}

TEST(GuidText, Base36BeyondOneHundredTwentyEightBitsIsRefused)
{
    // 2^128 - 1 is the largest value; one more wraps to zero and must not parse as the zero GUID.
    const FGuidValue Max{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const std::u16string MaxText = Text(Max, EGuidTextFormat::Base36);
    EXPECT_EQ(MaxText, u"F5LXX1ZZ5PNORYNQGLHZMSP33");
    FGuidValue Out;
    // The maximum with its last digit raised from 3 to 4, which is exactly 2^128.
    EXPECT_FALSE(Parse(u"F5LXX1ZZ5PNORYNQGLHZMSP34", Out));
    // The largest 25-digit number, 36^25 - 1, overflows by far more than one, so a check for
    // wrapping to zero alone would not catch it.
    EXPECT_FALSE(Parse(u"ZZZZZZZZZZZZZZZZZZZZZZZZZ", Out));
    // The format has no length of its own: leading zeros and short texts are fine in that format.
    ASSERT_TRUE(ParseIn(u"000000000000" + MaxText, EGuidTextFormat::Base36, Out));
    EXPECT_EQ(Out, Max);
    // Digits run 0 to 9 and then A to Z, so Z is 35.
    ASSERT_TRUE(ParseIn(u"Z", EGuidTextFormat::Base36, Out));
    EXPECT_EQ(Out, (FGuidValue{0, 0, 0, 35}));
}

TEST(GuidText, ShortBase64TakesPaddingAndEitherAlphabet)
{
    FGuidValue Out;
    ASSERT_TRUE(ParseIn(u"Z0UjAe_Nq4mYutz-EDJUdg==", EGuidTextFormat::ShortBase64, Out));
    EXPECT_EQ(Out, Sample);
    // The standard alphabet's "/" and "+" stand where the URL-safe text has "_" and "-", and
    // decode to the same bytes.
    ASSERT_TRUE(ParseIn(u"Z0UjAe/Nq4mYutz+EDJUdg", EGuidTextFormat::ShortBase64, Out));
    EXPECT_EQ(Out, Sample);
    // The decoded length must be exactly 16 bytes: 24 characters give 18, and the 20 on the next
    // line give 15.
    EXPECT_FALSE(ParseIn(u"Z0UjAe_Nq4mYutz-EDJUdgAA", EGuidTextFormat::ShortBase64, Out)); // 18 bytes
    EXPECT_FALSE(ParseIn(u"Z0UjAe_Nq4mYutz-EDJU", EGuidTextFormat::ShortBase64, Out));     // 15 bytes
}

TEST(GuidGeneration, NewGuidsAreVersionFourAndDistinct)
{
    std::set<std::u16string> Seen;
    for (int Index = 0; Index < 64; ++Index)
    {
        const FGuidValue Guid = FGuidValue::NewGuid();
        ASSERT_TRUE(Guid.IsSet());
        uint8_t Bytes[16];
        Guid.ToBytes(Bytes);
        // The shift leaves the high nibble, which holds the version; the mask on the next line
        // keeps the top two bits, which must be binary 10.
        EXPECT_EQ(Bytes[7] >> 4, 4);      // version nibble of the third group
        EXPECT_EQ(Bytes[8] & 0xC0, 0x80); // RFC 4122 variant
        EXPECT_EQ(FGuidValue::FromBytes(Bytes), Guid);
        // The insertion reports false for a text already in the set, so a repeated GUID fails
        // here.
        EXPECT_TRUE(Seen.insert(Text(Guid, EGuidTextFormat::PlainHex)).second);
    }
}

TEST(GuidText, WideStringForms)
{
    // Without an argument the plain hex form is used.
    EXPECT_EQ(Sample.ToWideString(), FWideString(u"0123456789ABCDEFFEDCBA9876543210"));
    EXPECT_EQ(Sample.ToWideString(EGuidTextFormat::Braced), FWideString(u"{01234567-89AB-CDEF-FEDC-BA9876543210}"));
    FGuidValue Parsed;
    ASSERT_TRUE(FGuidValue::FromText(FWideString(u"Z0UjAe_Nq4mYutz-EDJUdg"), Parsed));
    EXPECT_EQ(Parsed, Sample);
    EXPECT_FALSE(FGuidValue::FromText(FWideString(), Parsed));
    ASSERT_TRUE(FGuidValue::FromTextInFormat(FWideString(u"01234567-89ABCDEF-FEDCBA98-76543210"),
                                             EGuidTextFormat::FourWords, Parsed));
    EXPECT_EQ(Parsed, Sample);
    // The text is a valid GUID in plain form, but a named format is binding and there is no
    // fallback to detection by length.
    EXPECT_FALSE(FGuidValue::FromTextInFormat(Sample.ToWideString(), EGuidTextFormat::Hyphenated, Parsed));
}
