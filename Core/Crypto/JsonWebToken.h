/// \file FJsonWebToken: a compact JSON web token taken apart, and its RS256 signature checked against an RSA key.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"

// Header and payload decoded and parsed; the payload is always an object, the header any JSON value (its "typ"
// and "alg" members read as missing when it is not an object). Only RS256 signatures are checked. Every failure
// is one line in LogTAV and an empty or false result; a token never changes after it is made. One thread at a
// time (the parsed values share containers).
class FJsonWebToken
{
public:
    TAV_BITWISE_RELOCATABLE;

    // Needs exactly two "." with non-empty header and payload parts; the signature part may be empty.
    static TOptionalValue<FJsonWebToken> Create(const char16_t* Text, int32 Length);

    // The exponent and modulus as the "e" and "n" members of a JSON web key (unpadded URL-safe Base64).
    bool Verify(const FWideString& PublicExponent, const FWideString& Modulus) const;
    // The same numbers as little-endian bytes.
    bool Verify(const TArray<uint8>& PublicExponent, const TArray<uint8>& Modulus) const;

    const FWideString& GetTokenText() const { return TokenText; }
    const FJsonVariant& GetHeader() const { return Header; }
    const FJsonVariant& GetPayload() const { return Payload; }
    const TOptionalValue<TArray<uint8>>& GetSignature() const { return Signature; }

private:
    FWideString TokenText;
    FJsonVariant Header;
    FJsonVariant Payload;
    TOptionalValue<TArray<uint8>> Signature;
};
