/// \file Fuzzes taking JSON web tokens apart and checking them against a fixed RSA key: no crash, no leak, and a
/// token that was made never verifies with a key that did not sign it.
#include <cstdint>
#include <cstdlib>

#include "Core/Crypto/JsonWebToken.h"
#include "Core/Logging/LogCategories.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // Every refusal logs a warning; the fuzzer wants the checks, not the lines.
    static const bool bQuiet = (LogTAV.SetVerbosity(EVerbosity::Error), true);
    (void)bQuiet;
    // Bytes widened one by one: tokens are ASCII, so this reaches every check cheaply.
    FWideString Text;
    TArray<char16_t>& Units = Text.GetCharArray();
    for (size_t Index = 0; Index < Size; ++Index)
        Units.Add(char16_t(Data[Index]));
    Units.Add(0);
    const TOptionalValue<FJsonWebToken> Token = FJsonWebToken::Create(*Text, int32(Size));
    if (!Token.IsSet())
        return 0;
    if (!Token.GetValue().GetPayload().IsObject())
        std::abort();
    // A random 512-bit modulus: no one holds a private key for it, so nothing the fuzzer makes can verify.
    static const FWideString Modulus(
        u"wv8Ur8ZfPZj0-k5tNVugUjP0DqpFXDVkvbVhK2OzRsDn6kSNBGlTu3qBBpvkqMD7fh9DyhG7k8VWRD_qhSVz-w");
    if (Token.GetValue().Verify(FWideString(u"AQAB"), Modulus))
        std::abort();
    return 0;
}
