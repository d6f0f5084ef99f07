/// \file Base64 against the RFC 4648 vectors, OpenSSL's encoder and the decoding failure rules.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "Core/Text/Base64.h"
#include "Support/ContainerPrinters.h"

namespace
{
// Puts the Base64 codec through raw buffers first and wide strings afterwards, in the standard and
// the URL-safe alphabet. Encode and Decode size their buffers with the codec's own size functions,
// so a wrong size shows up as a wrong result in the tests that use them. Expected texts come from
// fixed vectors and from OpenSSL, and round trips cover what OpenSSL's encoder does not produce.
std::u16string Encode(const std::string& Bytes, bool bUrlSafe)
{
    // The filler is not zero, so a zero found within the buffer after the text was written by the
    // encoder.
    std::u16string Text(size_t(FBase64Codec::GetEncodedSize(int64_t(Bytes.size()))), u'#');
    const int32_t Written = FBase64Codec::Encode(reinterpret_cast<const uint8_t*>(Bytes.data()), int32_t(Bytes.size()),
                                                 Text.data(), bUrlSafe);
    EXPECT_EQ(Text[size_t(Written)], 0);
    Text.resize(size_t(Written));
    return Text;
}

// The decoded bytes, or "<fail>".
std::string Decode(const std::u16string& Text, bool bUrlSafe)
{
    // The whole buffer is returned on success, so GetDecodedSize must be exact: one byte too many
    // would leave a trailing zero in the result.
    std::string Bytes(size_t(FBase64Codec::GetDecodedSize(Text.data(), int32_t(Text.size()))), '\0');
    if (!FBase64Codec::Decode(Text.data(), int32_t(Text.size()), reinterpret_cast<uint8_t*>(Bytes.data()), bUrlSafe))
        return "<fail>";
    return Bytes;
}
} // namespace

TEST(Base64Codec, Rfc4648VectorsInBothAlphabets)
{
    const std::pair<const char*, const char16_t*> Vectors[] = {{"", u""},
                                                               {"f", u"Zg=="},
                                                               {"fo", u"Zm8="},
                                                               {"foo", u"Zm9v"},
                                                               {"foob", u"Zm9vYg=="},
                                                               {"fooba", u"Zm9vYmE="},
                                                               {"foobar", u"Zm9vYmFy"}};
    for (bool bUrlSafe : {false, true})
    {
        for (const auto& [Bytes, Text] : Vectors)
        {
            EXPECT_EQ(Encode(Bytes, bUrlSafe), Text) << Bytes;
            EXPECT_EQ(Decode(Text, bUrlSafe), Bytes) << Bytes;
        }
    }
}

TEST(Base64Codec, AlphabetsDifferOnlyInTheirSpecials)
{
    // FB FF is 111110 111111 1111 in bits; the last group is filled to 111100, giving the values
    // 62, 63 and 60. The first two are the only ones whose characters differ between the
    // alphabets.
    EXPECT_EQ(Encode("\xFB\xFF", false), u"+/8=");
    EXPECT_EQ(Encode("\xFB\xFF", true), u"-_8=");
    EXPECT_EQ(Decode(u"+/8", false), "\xFB\xFF");
    EXPECT_EQ(Decode(u"+/8", true), "<fail>");
    EXPECT_EQ(Decode(u"-_8", true), "\xFB\xFF");
    EXPECT_EQ(Decode(u"-_8", false), "<fail>");
}

TEST(Base64Codec, PaddingIsOptionalAndBadTextFails)
{
    // Any number of trailing "=" from none to four is accepted here, not only the two that
    // complete the group.
    for (const char16_t* Text : {u"Zg", u"Zg=", u"Zg==", u"Zg===="})
        EXPECT_EQ(Decode(Text, false), "f") << std::u16string(Text).size();
    // Length 1 mod 4, "=" inside, units outside the alphabet or above 255.
    for (const char16_t* Text : {u"Z", u"Zg=a", u"Zm9vY", u"Zm=v", u"Zm9*", u"Zm\u0166v", u"Zm v"})
        EXPECT_EQ(Decode(Text, false), "<fail>") << std::u16string(Text).size();
}

TEST(Base64Codec, DecodedSizeCountsUnpaddedUnits)
{
    // Each unit carries 6 bits and only whole bytes count: "Zm8" has 18 bits and gives 2 bytes,
    // "Zg" has 12 and gives 1.
    const std::pair<const char16_t*, int32_t> Cases[] = {{u"", 0},     {u"====", 0}, {u"Zm9v", 3}, {u"Zm8", 2},
                                                         {u"Zm8=", 2}, {u"Zg", 1},   {u"Zg==", 1}, {u"Zm9vYmFy", 6}};
    for (const auto& [Text, Size] : Cases)
        EXPECT_EQ(FBase64Codec::GetDecodedSize(Text, int32_t(std::u16string(Text).size())), Size);
    EXPECT_EQ(FBase64Codec::GetDecodedSize(nullptr, 4), 0);
}

TEST(Base64Codec, BytesBeforeAFailureStayWritten)
{
    // The "*" opens the third group of four, so the two groups before it have already delivered
    // their six bytes.
    const std::u16string Text = u"Zm9vYmFy*A==";
    uint8_t Out[9] = {};
    EXPECT_FALSE(FBase64Codec::Decode(Text.data(), int32_t(Text.size()), Out, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Out), 6), "foobar");
}

TEST(Base64Codec, MatchesOpenSslAndRoundTripsEveryLength)
{
    // The fixed seed gives the same bytes on each run.
    std::mt19937 Random(99);
    std::string Bytes(300, '\0');
    for (char& Byte : Bytes)
        Byte = char(Random());
    // Lengths 0 to 300 pass through all three remainders modulo 3, and so through each padding
    // case.
    for (size_t Length = 0; Length <= Bytes.size(); ++Length)
    {
        const std::string Part = Bytes.substr(0, Length);
        // Four characters for each started group of three bytes, plus the terminating zero that
        // EVP_EncodeBlock appends: length 4 needs 4 * 2 + 1 = 9. The returned length leaves that
        // zero out.
        std::vector<unsigned char> Expected(4 * ((Length + 2) / 3) + 1);
        const int ExpectedLength =
            EVP_EncodeBlock(Expected.data(), reinterpret_cast<const unsigned char*>(Part.data()), int(Length));
        const std::u16string Text = Encode(Part, false);
        ASSERT_EQ(Text, std::u16string(Expected.begin(), Expected.begin() + ExpectedLength)) << Length;
        ASSERT_EQ(Decode(Text, false), Part) << Length;
        // EVP_EncodeBlock writes the standard alphabet, so the URL-safe form is checked by round
        // trip alone.
        ASSERT_EQ(Decode(Encode(Part, true), true), Part) << Length;
    }
}

TEST(Base64Codec, WideStringForms)
{
    const uint8_t Foo[] = {'f', 'o', 'o', 'b'};
    EXPECT_EQ(FBase64Codec::EncodeToWideString(Foo, 4, false), FWideString(u"Zm9vYg=="));
    EXPECT_EQ(FBase64Codec::EncodeToWideString(Foo, 0, false).Len(), 0);
    EXPECT_EQ(FBase64Codec::GetDecodedSize(FWideString()), 0);
    EXPECT_EQ(FBase64Codec::GetDecodedSize(FWideString(u"Zm9v")), 3);

    // Longer than the result, to show that the array is cut down to 4 bytes and not just
    // overwritten at the front.
    TArray<uint8_t> Bytes = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(FBase64Codec::DecodeToBytes(FWideString(u"Zm9vYg"), Bytes, true));
    EXPECT_EQ(Bytes, (TArray<uint8_t>{'f', 'o', 'o', 'b'}));
    TArray<uint8_t> Grown;
    EXPECT_FALSE(FBase64Codec::DecodeToBytes(FWideString(u"Zm9v*mFy"), Grown, false));
    EXPECT_EQ(Grown, (TArray<uint8_t>{'f', 'o', 'o', 0, 0, 0})) << "sized, zero-filled, decoded up to the failure";
}

TEST(Base64Codec, DecodeToWideStringStopsAtZeroAndMarksHighBytes)
{
    FWideString Out(u"kept");
    // The zero byte ends the string, so the 62 after it is lost although decoding succeeds.
    ASSERT_TRUE(FBase64Codec::DecodeToWideString(FWideString(u"YQBi"), Out, false)); // 61 00 62
    EXPECT_EQ(Out, FWideString(u"a"));
    // Bytes are not read as UTF-8: C3 and A9 each become a "?" of their own.
    ASSERT_TRUE(FBase64Codec::DecodeToWideString(FWideString(u"YcOp"), Out, false)); // 61 C3 A9
    EXPECT_EQ(Out, FWideString(u"a??"));
    Out = u"kept";
    // Unlike DecodeToBytes, which leaves a partly filled array, a failure here keeps the old
    // string.
    EXPECT_FALSE(FBase64Codec::DecodeToWideString(FWideString(u"Y=Bi"), Out, false));
    EXPECT_EQ(Out, FWideString(u"kept"));
}
