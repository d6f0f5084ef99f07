/// \file Taking a JSON web token apart and checking its RS256 signature.
#include "Core/Crypto/JsonWebToken.h"

#include "Core/Crypto/RsaKey.h"
#include "Core/Crypto/Sha256.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/Base64.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace
{
// The three parts of a compact token: header and payload before the first and second ".", the signature after it.
struct FTokenParts
{
    FWideString Header;
    FWideString Payload;
    FWideString Signature;
};

// Both dots are found before anything is cut, so Out is untouched when the result is false. For
// "ab.cd.ef" the dots are at 2 and 5 and the length is 8: the header takes 2 units from 0, the
// payload 5 - 2 - 1 = 2 from 3, the signature 8 - 5 - 1 = 2 from 6.
bool SplitToken(const char16_t* Text, int32 Length, FTokenParts& Out)
{
    int32 Dots[2] = {-1, -1};
    int32 Found = 0;
    for (int32 Index = 0; Index < Length; ++Index)
    {
        if (Text[Index] == u'.')
        {
            // A third dot ends the scan before it could be written past the end of Dots.
            if (Found == 2)
                return false;
            Dots[Found++] = Index;
        }
    }
    // A first dot at 0 means an empty header, adjacent dots an empty payload: "a..b" has them at 1
    // and 2. The signature length is not tested, so "a.b." passes and gives an empty one.
    if (Found != 2 || Dots[0] == 0 || Dots[1] == Dots[0] + 1)
        return false;
    Out.Header = FWideString(Dots[0], Text);
    Out.Payload = FWideString(Dots[1] - Dots[0] - 1, Text + Dots[0] + 1);
    Out.Signature = FWideString(Length - Dots[1] - 1, Text + Dots[1] + 1);
    return true;
}

bool DecodeAndParse(const FWideString& Part, FJsonVariant& Out)
{
    TArray<uint8> Bytes;
    return FBase64Codec::DecodeToBytes(Part, Bytes, true) && ParseJsonFromBytes(Bytes, Out);
}

// Key numbers arrive big-endian, while CreateRsaKeyFromComponents reads little-endian. "AQI"
// decodes to 01 02 and leaves as 02 01, still the number 258. Empty text is refused here, so a web
// key without a modulus or exponent does not reach the key builder.
bool DecodeKeyNumber(const FWideString& Text, TArray<uint8>& Out)
{
    if (Text.IsEmpty() || !FBase64Codec::DecodeToBytes(Text, Out, true) || Out.Num() == 0)
        return false;
    std::reverse(Out.begin(), Out.end());
    return true;
}

// RSASSA-PKCS1-v1_5 with SHA-256 over an already computed digest.
bool VerifyDigest(EVP_PKEY* Key, const uint8* Digest, const TArray<uint8>& Signature)
{
    EVP_PKEY_CTX* Context = EVP_PKEY_CTX_new(Key, nullptr);
    // The chain stops at the first step that fails, and its order matters: padding and digest can
    // be set only after EVP_PKEY_verify_init. EVP_PKEY_verify returns 0 for a mismatch and may
    // return a negative value for other errors, so only 1 counts as valid.
    const bool bValid = Context != nullptr && EVP_PKEY_verify_init(Context) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(Context, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_signature_md(Context, EVP_sha256()) == 1 &&
                        EVP_PKEY_verify(Context, Signature.GetData(), static_cast<size_t>(Signature.Num()), Digest,
                                        FSHA256Hasher::DigestSize) == 1;
    EVP_PKEY_CTX_free(Context);
    if (!bValid)
        ERR_clear_error(); // a mismatch is an answer, not an error for whoever reads the queue next
    return bValid;
}
} // namespace

// Checks form only: the signature is decoded but not compared with anything, so header and payload
// are unproven claims until Verify returns true.
TOptionalValue<FJsonWebToken> FJsonWebToken::Create(const char16_t* Text, int32 Length)
{
    FTokenParts Parts;
    if (Text == nullptr || Length < 0 || !SplitToken(Text, Length, Parts))
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Create: Failed because token has invalid parts");
        return {};
    }
    FJsonWebToken Token;
    if (!DecodeAndParse(Parts.Header, Token.Header))
    {
        TAV_LOG(LogTAV, Warning,
                u"FJsonWebToken::Create: Failed because the header part could not be decoded and parsed");
        return {};
    }
    if (!DecodeAndParse(Parts.Payload, Token.Payload))
    {
        TAV_LOG(LogTAV, Warning,
                u"FJsonWebToken::Create: Failed because the payload part could not be decoded and parsed");
        return {};
    }
    if (!Token.Payload.IsObject())
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Create: Failed because the payload part is not a json object");
        return {};
    }
    // An empty signature part leaves Token.Signature unset; such a token can be read, but Verify
    // refuses it.
    if (!Parts.Signature.IsEmpty())
    {
        TArray<uint8> Signature;
        if (!FBase64Codec::DecodeToBytes(Parts.Signature, Signature, true))
        {
            TAV_LOG(LogTAV, Warning,
                    u"FJsonWebToken::Create: Failed because the optional signature part is provided, but could not be "
                    u"decoded and parsed");
            return {};
        }
        Token.Signature = std::move(Signature);
    }
    FWideString Type;
    // The "typ" member is optional: a header without it passes, "jwt" passes too, and "JWE" is
    // refused.
    if (TryGetJsonObjectField(Token.Header, FWideString(u"typ"), &FJsonVariant::TryGetString, Type) &&
        !Type.EqualsIgnoreCase(u"JWT"))
    {
        TAV_LOG(LogTAV, Warning,
                u"FJsonWebToken::Create: Failed because the type field exists but does not indicate a JWT type: '%s'",
                *Type);
        return {};
    }
    Token.TokenText = FWideString(Length, Text);
    return TOptionalValue<FJsonWebToken>(std::move(Token));
}

bool FJsonWebToken::Verify(const FWideString& PublicExponent, const FWideString& Modulus) const
{
    TArray<uint8> Exponent;
    if (!DecodeKeyNumber(PublicExponent, Exponent))
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Verify: Failed to decode public exponent");
        return false;
    }
    TArray<uint8> ModulusBytes;
    if (!DecodeKeyNumber(Modulus, ModulusBytes))
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Verify: Failed to decode modulus");
        return false;
    }
    return Verify(Exponent, ModulusBytes);
}

bool FJsonWebToken::Verify(const TArray<uint8>& PublicExponent, const TArray<uint8>& Modulus) const
{
    if (!Signature.IsSet() || Signature.GetValue().Num() == 0)
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Verify: Failed because signature is empty");
        return false;
    }
    FWideString Algorithm;
    // A missing "alg" leaves Algorithm empty, which fails the comparison below just as "none" or
    // "HS256" does; the header cannot pick another kind of check.
    TryGetJsonObjectField(Header, FWideString(u"alg"), &FJsonVariant::TryGetString, Algorithm);
    if (!Algorithm.EqualsIgnoreCase(u"RS256"))
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Verify: Algorithm is not currently supported: '%s'", *Algorithm);
        return false;
    }
    FTokenParts Parts;
    // The encoded parts are cut again from the stored text, since writing the parsed JSON back out
    // could give other bytes than the ones signed.
    if (!SplitToken(*TokenText, TokenText.Len(), Parts))
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Verify: Failed because token has invalid parts");
        return false;
    }

    // The signing input is the two parts as they stand in the text, narrowed unit by unit.
    TArray<uint8> SigningInput;
    SigningInput.Reserve(Parts.Header.Len() + 1 + Parts.Payload.Len());
    const auto Narrow = [&SigningInput](const FWideString& Part)
    {
        for (int32 Index = 0; Index < Part.Len(); ++Index)
            SigningInput.Add(Part[Index] > 0x7F ? uint8('?') : static_cast<uint8>(Part[Index]));
    };
    Narrow(Parts.Header);
    SigningInput.Add(uint8('.'));
    Narrow(Parts.Payload);

    TArray<uint8> Digest;
    if (!HashSHA256(SigningInput.GetData(), SigningInput.Num(), Digest))
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Verify: Failed to finalize hash");
        return false;
    }
    // All three arguments have the same type, so a swap would still compile: public exponent,
    // private exponent, modulus. The empty middle one asks for a public key, which this function
    // owns and must free.
    EVP_PKEY* Key = CreateRsaKeyFromComponents(PublicExponent, TArray<uint8>(), Modulus);
    if (Key == nullptr)
    {
        TAV_LOG(LogTAV, Warning, u"FJsonWebToken::Verify: Failed to create rsa key");
        return false;
    }
    const bool bValid = VerifyDigest(Key, Digest.GetData(), Signature.GetValue());
    EVP_PKEY_free(Key);
    if (!bValid)
        TAV_LOG(LogTAV, Log, u"FJsonWebToken::Verify: Failed to verify signature");
    return bValid;
}
