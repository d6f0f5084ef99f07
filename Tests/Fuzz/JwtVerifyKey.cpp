/// \file Fuzzes checking a published RS256 token against key-set "n" and "e" values from outside: no crash, no leak,
/// and only the token's own key (the same numbers, whatever their leading zeros) verifies it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/Crypto/JsonWebToken.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Text/Base64.h"
#include "Tests/Fuzz/FuzzInput.h"

namespace
{
// RFC 7515, appendix A.2.
const char16_t Token[] =
    u"eyJhbGciOiJSUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnV"
    u"lfQ.cC4hiUPoj9Eetdgtv3hF80EGrhuB__dzERat0XF9g2VtQgr9PJbu3XOiZj5RZmh7AAuHIm4Bh-0Qc_lF5YKt_O8W2Fp5jujGbds9uJdbF9CU"
    u"Ar7t1dnZcAcQjbKBYNX4BAynRFdiuB--f_nZLgrnbyTyWzO75vRK5h6xBArLIARNPvkSjtQBMHlb1L07Qe7K0GarZRmB_eSN9383LcOLn6_dO--x"
    u"i12jzDwusC-eOkHWEsqtFZESc6BfI7noOPqvhJ1phCnvWh6IeYI2w9QOYEUipUTI8np6LbgGY9Fs98rqVt5AXLIhWkWywlVmtVrBp0igcN_IoypG"
    u"lUPQGe77Rw";
const char16_t ModulusText[] =
    u"ofgWCuLjybRlzo0tZWJjNiuSfb4p4fAkd_wWJcyQoTbji9k0l8W26mPddxHmfHQp-Vaw-4qPCJrcS2mJPMEzP1Pt0Bm4d4QlL-yRT-SFd2lZS-pC"
    u"gNMsD1W_YpRPEwOWvG6b32690r2jZ47soMZo9wGzjb_7OMg0LOL-bSf63kpaSHSXndS5z5rexMdbBYUsLA9e-KXBdQOS-UTo7WTBEMa2R2CapHg"
    u"665xsmtdVMTBQY4uDZlxvb3qCo5ZwKh9kG4LT6_I5IhlJH7aGhyxXFvUK-DWNmoudF8NAco9_h9iaGNj8q2ethFkMLs91kzk2PAcDTW9gb54h4FRW"
    u"yuXpoQ";

// The bytes without leading zeros: the number they spell.
std::basic_string<uint8_t> Number(const uint8_t* Bytes, size_t Count)
{
    while (Count > 0 && *Bytes == 0)
        ++Bytes, --Count;
    return std::basic_string<uint8_t>(Bytes, Count);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool bQuiet = (LogTAV.SetVerbosity(EVerbosity::Error), true);
    (void)bQuiet;
    static const FJsonWebToken Parsed =
        FJsonWebToken::Create(Token, int32(std::char_traits<char16_t>::length(Token))).GetValue();
    static const std::basic_string<uint8_t> RealModulus = []
    {
        TArray<uint8_t> Bytes;
        FBase64Codec::DecodeToBytes(FWideString(ModulusText), Bytes, true);
        return Number(Bytes.GetData(), size_t(Bytes.Num()));
    }();
    if (Size < 1)
        return 0;
    // First byte: where e ends and n begins.
    const uint8_t* Rest = Data + 1;
    const size_t RestSize = Size - 1;
    const size_t ExponentSize = RestSize == 0 ? 0 : Data[0] % (RestSize + 1);

    // As raw big-endian numbers: only the token's own key verifies it.
    const TArray<uint8> Exponent(Rest, int32(ExponentSize));
    const TArray<uint8> Modulus(Rest + ExponentSize, int32(RestSize - ExponentSize));
    if (Parsed.Verify(Exponent, Modulus))
    {
        TavFuzz::Check(Number(Exponent.GetData(), size_t(Exponent.Num())) == std::basic_string<uint8_t>{1, 0, 1});
        TavFuzz::Check(Number(Modulus.GetData(), size_t(Modulus.Num())) == RealModulus);
    }

    // As key-set text, widened byte by byte and decoded by the verifier; the real modulus with a fuzzed exponent.
    FWideString ExponentText, ModulusFromInput;
    for (size_t Index = 0; Index < ExponentSize; ++Index)
        ExponentText.AppendChar(char16_t(Rest[Index]));
    for (size_t Index = ExponentSize; Index < RestSize; ++Index)
        ModulusFromInput.AppendChar(char16_t(Rest[Index]));
    if (Parsed.Verify(ExponentText, ModulusFromInput))
    {
        TArray<uint8_t> Bytes;
        TavFuzz::Check(FBase64Codec::DecodeToBytes(ModulusFromInput, Bytes, true));
        TavFuzz::Check(Number(Bytes.GetData(), size_t(Bytes.Num())) == RealModulus);
    }
    if (Parsed.Verify(ExponentText, FWideString(ModulusText)))
    {
        TArray<uint8_t> Bytes;
        TavFuzz::Check(FBase64Codec::DecodeToBytes(ExponentText, Bytes, true));
        TavFuzz::Check(Number(Bytes.GetData(), size_t(Bytes.Num())) == std::basic_string<uint8_t>{1, 0, 1});
    }
    return 0;
}
