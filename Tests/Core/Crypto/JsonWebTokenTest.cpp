/// \file JSON web tokens: the RFC 7515 RS256 example and its JSON web key, the RFC 7519 HS256 example, and the
/// failures of taking a token apart.
#include <gtest/gtest.h>

#include <string>

#include "Core/Crypto/JsonWebToken.h"
#include "Core/Text/Base64.h"
#include "Support/LogCapture.h"

namespace
{
using JsonWebTokenVerify = TavTest::FProcessLogTest;
using JsonWebTokenCreate = TavTest::FProcessLogTest;
// RFC 7515, appendix A.2: an RS256 token and the "n" and "e" of its key.
const std::u16string Rs256Header = u"eyJhbGciOiJSUzI1NiJ9";
// Decodes to JSON with CRLF line breaks and a leading space before each later claim. The signature
// covers these exact characters, so re-encoding tidier JSON would break verification.
const std::u16string Rs256Payload =
    u"eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ";
// 342 characters carry 2052 bits, which is 256 whole bytes with four bits left over, matching the
// size of an RSA-2048 signature.
const std::u16string Rs256Signature =
    u"cC4hiUPoj9Eetdgtv3hF80EGrhuB__dzERat0XF9g2VtQgr9PJbu3XOiZj5RZmh7AAuHIm4Bh-0Qc_lF5YKt_O8W2Fp5jujGbds9uJdbF9CUAr7t1"
    u"dnZcAcQjbKBYNX4BAynRFdiuB--f_nZLgrnbyTyWzO75vRK5h6xBArLIARNPvkSjtQBMHlb1L07Qe7K0GarZRmB_eSN9383LcOLn6_dO--xi12jz"
    u"DwusC-eOkHWEsqtFZESc6BfI7noOPqvhJ1phCnvWh6IeYI2w9QOYEUipUTI8np6LbgGY9Fs98rqVt5AXLIhWkWywlVmtVrBp0igcN_IoypGlUPQG"
    u"e77Rw";
const FWideString Modulus(
    u"ofgWCuLjybRlzo0tZWJjNiuSfb4p4fAkd_wWJcyQoTbji9k0l8W26mPddxHmfHQp-Vaw-4qPCJrcS2mJPMEzP1Pt0Bm4d4QlL-yRT-SFd2lZS-pC"
    u"gNMsD1W_YpRPEwOWvG6b32690r2jZ47soMZo9wGzjb_7OMg0LOL-bSf63kpaSHSXndS5z5rexMdbBYUsLA9e-KXBdQOS-UTo7WTBEMa2R2CapHg"
    u"665xsmtdVMTBQY4uDZlxvb3qCo5ZwKh9kG4LT6_I5IhlJH7aGhyxXFvUK-DWNmoudF8NAco9_h9iaGNj8q2ethFkMLs91kzk2PAcDTW9gb54h4FRW"
    u"yuXpoQ");
// Decodes to the bytes 01 00 01, the common public exponent 65537.
const FWideString Exponent(u"AQAB");

// RFC 7519, section 3.1: an HS256 token.
const std::u16string Hs256Token =
    u"eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNv"
    u"bS9pc19yb290Ijp0cnVlfQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

// Both dots are written whatever the parts hold, so an empty signature gives "header.payload." and
// still counts as three parts.
std::u16string Join(const std::u16string& Header, const std::u16string& Payload, const std::u16string& Signature)
{
    return Header + u"." + Payload + u"." + Signature;
}

// Turns JSON into a token part: URL-safe Base64 without padding, as RFC 7515 wants. For example
// "{}" becomes "e30=" and leaves here as "e30".
std::u16string Encode(const std::string& Json)
{
    const FWideString Text =
        FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8*>(Json.data()), int32(Json.size()), true);
    std::u16string Out(*Text);
    while (!Out.empty() && Out.back() == u'=')
        Out.pop_back();
    return Out;
}

// The texts of one category's captured lines, taken off the device.
inline std::vector<std::u16string> TakeTexts(TavTest::FLogCaptureDevice& Device, const char* Category)
{
    std::vector<std::u16string> Out;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        // Lines of other categories are dropped for good, because TakeLines has already removed
        // them from the device.
        if (Line.Category == Category)
            Out.push_back(Line.Text);
    }
    return Out;
}

// Passes the length explicitly, so the empty-text case reaches the parser as a length of 0.
TOptionalValue<FJsonWebToken> Create(const std::u16string& Text)
{
    return FJsonWebToken::Create(Text.data(), int32(Text.size()));
}
} // namespace

TEST(JsonWebToken, Rfc7515Rs256ExampleVerifiesWithItsKey)
{
    const auto Token = Create(Join(Rs256Header, Rs256Payload, Rs256Signature));
    ASSERT_TRUE(Token.IsSet());
    // The exponent comes first and the modulus second. Both are plain strings, so swapping them
    // would still compile.
    EXPECT_TRUE(Token.GetValue().Verify(Exponent, Modulus));
    FWideString Issuer;
    EXPECT_TRUE(
        TryGetJsonObjectField(Token.GetValue().GetPayload(), FWideString(u"iss"), &FJsonVariant::TryGetString, Issuer));
    EXPECT_EQ(Issuer, u"joe");
    int64 Expiry = 0;
    EXPECT_TRUE(Token.GetValue().GetPayload().GetMember(u"exp").TryGetInt64(Expiry));
    EXPECT_EQ(Expiry, 1300819380);
    // An RSA signature is as long as the modulus: 2048 bits, or 256 bytes.
    EXPECT_EQ(Token.GetValue().GetSignature().GetValue().Num(), 256);
}

TEST_F(JsonWebTokenVerify, AnyChangeFailsAtTheSignatureAndLogsAtLogVerbosity)
{
    // Position 10 lies near the front, so the key keeps its length and its odd last byte and can
    // still be built. The replacement is chosen by comparison so that it differs from whatever
    // character stands there.
    std::u16string OtherModulus(*Modulus);
    OtherModulus[10] = OtherModulus[10] == u'A' ? u'B' : u'A';
    // An inner character is changed because all six of its bits are data. The last character of
    // the signature has four unused bits, and a change there could decode to the same bytes.
    std::u16string OtherSignature = Rs256Signature;
    OtherSignature[20] = OtherSignature[20] == u'A' ? u'B' : u'A';
    // The example's payload with its last claim changed.
    const std::u16string OtherPayload =
        Encode("{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n \"http://example.com/is_root\":false}");

    // The modulus comes before the exponent here, the reverse of Verify's parameters and of the
    // case struct in the next test. Rows must follow this order.
    struct FCase
    {
        std::u16string Token;
        FWideString Modulus;
        FWideString Exponent;
    };
    // Every row gets past parsing, the algorithm check and key creation, and fails only on the
    // signature. "AQAD" is 01 00 03, or 65539, a different but usable exponent. The "rs256" row
    // shows that the algorithm name is matched without regard to case; it fails because the
    // signature was made over another header.
    const FCase Cases[] = {
        {Join(Rs256Header, Rs256Payload, OtherSignature), Modulus, Exponent},
        {Join(Rs256Header, OtherPayload, Rs256Signature), Modulus, Exponent},
        {Join(Rs256Header, Rs256Payload, Rs256Signature), FWideString(OtherModulus.c_str()), Exponent},
        {Join(Rs256Header, Rs256Payload, Rs256Signature), Modulus, FWideString(u"AQAD")},
        {Join(Encode("{\"alg\":\"rs256\"}"), Rs256Payload, Rs256Signature), Modulus, Exponent},
    };
    for (const FCase& Case : Cases)
    {
        // Discards lines left by earlier work, so the count of exactly one below belongs to this
        // case alone.
        Device.TakeLines();
        const auto Token = Create(Case.Token);
        // Create does not check the signature, so altered tokens still parse. The assertion stops
        // the test before GetValue is used on an unset result.
        ASSERT_TRUE(Token.IsSet());
        EXPECT_FALSE(Token.GetValue().Verify(Case.Exponent, Case.Modulus));
        const auto Lines = Device.TakeLines();
        ASSERT_EQ(Lines.size(), 1u);
        EXPECT_EQ(Lines[0].Text, u"FJsonWebToken::Verify: Failed to verify signature");
        // A wrong signature is logged at Log, while the refusals in the next test are logged as
        // warnings.
        EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Log));
    }
}

TEST_F(JsonWebTokenVerify, RefusalsBeforeTheSignatureCheck)
{
    struct FCase
    {
        std::u16string Token;
        FWideString Exponent;
        FWideString Modulus;
        const char16_t* Line;
    };
    // Each row has one bad input, so the logged text shows which check refused it. An absent
    // "alg", a numeric one and a header that is an array all read as an empty algorithm name. "A"
    // cannot be decoded because one character holds only six bits, and "a+b/" uses the standard
    // alphabet where the URL-safe one is expected.
    const FCase Cases[] = {
        {Hs256Token, Exponent, Modulus, u"FJsonWebToken::Verify: Algorithm is not currently supported: 'HS256'"},
        {Join(Encode("{\"typ\":\"JWT\"}"), Rs256Payload, Rs256Signature), Exponent, Modulus,
         u"FJsonWebToken::Verify: Algorithm is not currently supported: ''"},
        {Join(Encode("[\"alg\",\"RS256\"]"), Rs256Payload, Rs256Signature), Exponent, Modulus,
         u"FJsonWebToken::Verify: Algorithm is not currently supported: ''"},
        {Join(Encode("{\"alg\":7}"), Rs256Payload, Rs256Signature), Exponent, Modulus,
         u"FJsonWebToken::Verify: Algorithm is not currently supported: ''"},
        {Join(Rs256Header, Rs256Payload, u""), Exponent, Modulus,
         u"FJsonWebToken::Verify: Failed because signature is empty"},
        {Join(Rs256Header, Rs256Payload, Rs256Signature), FWideString(), Modulus,
         u"FJsonWebToken::Verify: Failed to decode public exponent"},
        {Join(Rs256Header, Rs256Payload, Rs256Signature), FWideString(u"A"), Modulus,
         u"FJsonWebToken::Verify: Failed to decode public exponent"},
        {Join(Rs256Header, Rs256Payload, Rs256Signature), Exponent, FWideString(u"a+b/"),
         u"FJsonWebToken::Verify: Failed to decode modulus"},
    };
    for (const FCase& Case : Cases)
    {
        Device.TakeLines();
        const auto Token = Create(Case.Token);
        ASSERT_TRUE(Token.IsSet()) << std::string(Case.Token.begin(), Case.Token.end());
        EXPECT_FALSE(Token.GetValue().Verify(Case.Exponent, Case.Modulus));
        const auto Lines = Device.TakeLines();
        // Asserted before Lines[0] is read. The token text is printed because the rows have no
        // names.
        ASSERT_EQ(Lines.size(), 1u) << std::string(Case.Token.begin(), Case.Token.end());
        EXPECT_EQ(Lines[0].Text, Case.Line);
        EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Warning));
    }
}

// Uses the overload that takes raw bytes. An empty exponent given as text is refused while
// decoding, as tested above, so only this route brings it to key creation.
TEST_F(JsonWebTokenVerify, KeyThatCannotBeMadeIsRefused)
{
    Device.TakeLines();
    const auto Token = Create(Join(Rs256Header, Rs256Payload, Rs256Signature));
    ASSERT_TRUE(Token.IsSet());
    TArray<uint8> ModulusBytes;
    // The last argument must match the one used in Encode, since the modulus is written in the
    // URL-safe alphabet.
    ASSERT_TRUE(FBase64Codec::DecodeToBytes(Modulus, ModulusBytes, true));
    EXPECT_FALSE(Token.GetValue().Verify(TArray<uint8>(), ModulusBytes));
    // Only the LogTAV category is compared, so a line that another category logs about the failed
    // key would not break the test.
    EXPECT_EQ(TakeTexts(Device, "LogTAV"),
              std::vector<std::u16string>{u"FJsonWebToken::Verify: Failed to create rsa key"});
}

TEST_F(JsonWebTokenCreate, FailuresInOrderOfTheChecks)
{
    const std::u16string Object = Encode("{}");
    // The rows follow the order of Create's checks: number of parts, header, payload, signature,
    // then type. A signature of "x.y" adds a third dot and so a fourth part. An empty header or
    // payload counts as an invalid part, whereas an empty signature is allowed. In "e30*" the
    // decoding fails; in the encoded "{" the decoding works and the parsing fails.
    const std::pair<std::u16string, const char16_t*> Cases[] = {
        {Rs256Header + u"." + Rs256Payload, u"FJsonWebToken::Create: Failed because token has invalid parts"},
        {Join(Rs256Header, Rs256Payload, u"x.y"), u"FJsonWebToken::Create: Failed because token has invalid parts"},
        {Join(u"", Rs256Payload, u""), u"FJsonWebToken::Create: Failed because token has invalid parts"},
        {Join(Rs256Header, u"", u""), u"FJsonWebToken::Create: Failed because token has invalid parts"},
        {u"", u"FJsonWebToken::Create: Failed because token has invalid parts"},
        {Join(u"e30*", Object, u""),
         u"FJsonWebToken::Create: Failed because the header part could not be decoded and parsed"},
        {Join(Encode("{"), Object, u""),
         u"FJsonWebToken::Create: Failed because the header part could not be decoded and parsed"},
        {Join(Object, Encode("{\"a\":"), u""),
         u"FJsonWebToken::Create: Failed because the payload part could not be decoded and parsed"},
        {Join(Object, Encode("[1,2]"), u""),
         u"FJsonWebToken::Create: Failed because the payload part is not a json object"},
        {Join(Object, Object, u"A"),
         u"FJsonWebToken::Create: Failed because the optional signature part is provided, but could not be decoded "
         u"and parsed"},
        {Join(Encode("{\"typ\":\"JWS\"}"), Object, u""),
         u"FJsonWebToken::Create: Failed because the type field exists but does not indicate a JWT type: 'JWS'"},
    };
    for (const auto& [Text, Line] : Cases)
    {
        Device.TakeLines();
        EXPECT_FALSE(Create(Text).IsSet()) << std::string(Text.begin(), Text.end());
        // Compares the whole list, so a failure must log exactly one LogTAV line and stop at the
        // first check that fails.
        EXPECT_EQ(TakeTexts(Device, "LogTAV"), std::vector<std::u16string>{Line});
    }
}

TEST_F(JsonWebTokenCreate, AcceptedHeadersAndAnEmptySignature)
{
    const std::u16string Object = Encode("{\"sub\":\"x\"}");
    // The type is refused only when it is a string other than JWT in any case: "jwt" passes, and
    // so does the number 5. The header may even be an array or a bare string, although the payload
    // must be an object.
    for (const std::string Header :
         {"{\"typ\":\"jwt\"}", "{\"typ\":5}", "{}", "[1]", "\"text\"", "{\"TYP\":\"JwT\",\"alg\":\"none\"}"})
    {
        Device.TakeLines();
        const auto Token = Create(Join(Encode(Header), Object, u""));
        ASSERT_TRUE(Token.IsSet()) << Header;
        // An empty signature part leaves the optional unset instead of holding an empty array.
        // Verify relies on this difference for its "signature is empty" refusal.
        EXPECT_FALSE(Token.GetValue().GetSignature().IsSet());
        EXPECT_TRUE(Device.TakeLines().empty()) << Header;
    }
    const auto Token = Create(Hs256Token);
    ASSERT_TRUE(Token.IsSet());
    EXPECT_EQ(Token.GetValue().GetTokenText(), FWideString(Hs256Token.c_str()));
    // HS256 tokens parse although Verify does not support them. An HMAC-SHA256 value is 32 bytes,
    // written as 43 characters.
    EXPECT_EQ(Token.GetValue().GetSignature().GetValue().Num(), 32);
}
