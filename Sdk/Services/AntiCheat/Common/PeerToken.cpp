/// \file Peer-token verification: form, RS256 signature and claims.
#include "Sdk/Services/AntiCheat/Common/PeerToken.h"

#include "Core/Crypto/Sha256.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Text/Base64.h"
#include "Net/Crypto/PlatformCrypto.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatSettings.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace Vell::Tarnwick
{
namespace
{
bool IsTokenByte(uint8 Byte)
{
    return Byte == '-' || Byte == '.' || Byte == '_' || (Byte >= '0' && Byte <= '9') || (Byte >= 'A' && Byte <= 'Z') ||
           (Byte >= 'a' && Byte <= 'z');
}

FWideString WidenAscii(const uint8* Bytes, int32 Count)
{
    TArray<char16_t> Units;
    Units.SetNumUnconstructed(Count);
    for (int32 At = 0; At < Count; ++At)
        Units[At] = char16_t(Bytes[At]);
    return FWideString(Count, Units.GetData());
}

bool DecodePart(const uint8* Bytes, int32 Count, TArray<uint8>& Out)
{
    return Count > 0 && FBase64Codec::DecodeToBytes(WidenAscii(Bytes, Count), Out, true);
}

bool CheckSignature(const uint8* SigningInput, int32 InputLength, const TArray<uint8>& Signature,
                    const TArray<uint8>& Modulus, const TArray<uint8>& Exponent)
{
    FSHA256Hasher Hasher;
    uint8 Digest[FSHA256Hasher::DigestSize];
    if (!Hasher.Init() || !Hasher.Update(SigningInput, InputLength) || !Hasher.Finalize(Digest, sizeof Digest))
        return false;
    if (Modulus.IsEmpty() || Exponent.IsEmpty() || Signature.IsEmpty())
        return false;
    EVP_PKEY* Key = FPlatformCryptoOpenSSL::CreateRsaKey(Exponent, FCryptoBytesView(), Modulus);
    if (!Key)
        return false;
    EVP_PKEY_CTX* Context = EVP_PKEY_CTX_new(Key, nullptr);
    const bool bVerified =
        Context && EVP_PKEY_verify_init(Context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(Context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(Context, EVP_sha256()) == 1 &&
        EVP_PKEY_verify(Context, Signature.GetData(), size_t(Signature.Num()), Digest, sizeof Digest) == 1;
    EVP_PKEY_CTX_free(Context);
    EVP_PKEY_free(Key);
    return bVerified;
}

bool ReadClaims(const TArray<uint8>& Payload, FPeerTokenClaims& Out)
{
    FJsonVariant Json;
    if (Payload.IsEmpty() || !FJsonVariant::ParseUtf8Bytes(Payload.GetData(), Payload.Num(), Json) || !Json.IsObject())
        return false;
    return Json.GetMember(u"iat").TryGetInt64(Out.IssuedAt) && Json.GetMember(u"exp").TryGetInt64(Out.ExpiresAt) &&
           Json.GetMember(u"pid").TryGetString(Out.ProductId) &&
           Json.GetMember(u"did").TryGetString(Out.DeploymentId) &&
           Json.GetMember(u"puidh").TryGetString(Out.ProductUserIdHash) &&
           Json.GetMember(u"mn").TryGetUInt32(Out.MatchNumber);
}
} // namespace

bool VerifyPeerToken(const uint8* Token, int32 Length, FPeerTokenClaims& OutClaims)
{
    return VerifyPeerToken(Token, Length, FAntiCheatSettings::PeerTokenKeyModulus(),
                           FAntiCheatSettings::PeerTokenKeyExponent(), OutClaims);
}

bool VerifyPeerToken(const uint8* Token, int32 Length, const TArray<uint8>& Modulus, const TArray<uint8>& Exponent,
                     FPeerTokenClaims& OutClaims)
{
    OutClaims = FPeerTokenClaims();
    if (!Token || Length <= 0)
        return false;
    for (int32 At = 0; At < Length; ++At)
    {
        if (!IsTokenByte(Token[At]))
            return false;
    }

    // Header, payload and signature at the first two dots; a third dot stays in the signature and fails there.
    int32 FirstDot = -1, SecondDot = -1, LastDot = -1;
    for (int32 At = 0; At < Length; ++At)
    {
        if (Token[At] == '.')
        {
            if (FirstDot < 0)
                FirstDot = At;
            else if (SecondDot < 0)
                SecondDot = At;
            LastDot = At;
        }
    }
    if (FirstDot <= 0 || SecondDot < 0 || SecondDot == FirstDot + 1 || SecondDot == Length - 1)
        return false;
    TArray<uint8> Header, Payload, Signature;
    if (!DecodePart(Token, FirstDot, Header) || !DecodePart(Token + FirstDot + 1, SecondDot - FirstDot - 1, Payload) ||
        !DecodePart(Token + SecondDot + 1, Length - SecondDot - 1, Signature))
        return false;

    // The signing input is everything before the last dot, which must not end the token.
    if (LastDot <= 0 || LastDot == Length - 1)
        return false;
    if (!CheckSignature(Token, LastDot, Signature, Modulus, Exponent))
        return false;
    return ReadClaims(Payload, OutClaims);
}
} // namespace Vell::Tarnwick
