/// \file RSA keys built with OpenSSL's parameter builder.
#include "Core/Crypto/RsaKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace
{
BIGNUM* ToBigNumber(const TArray<uint8>& LittleEndian)
{
    // A null last argument makes OpenSSL allocate the number; the caller must free it.
    return BN_lebin2bn(LittleEndian.GetData(), LittleEndian.Num(), nullptr);
}
} // namespace

evp_pkey_st* CreateRsaKeyFromComponents(const TArray<uint8>& PublicExponent, const TArray<uint8>& PrivateExponent,
                                        const TArray<uint8>& Modulus)
{
    BIGNUM* N = ToBigNumber(Modulus);
    BIGNUM* E = PublicExponent.Num() > 0 ? ToBigNumber(PublicExponent) : nullptr;
    BIGNUM* D = PrivateExponent.Num() > 0 ? ToBigNumber(PrivateExponent) : nullptr;
    OSSL_PARAM_BLD* Builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* Params = nullptr;
    EVP_PKEY_CTX* Context = nullptr;
    EVP_PKEY* Key = nullptr;

    // The builder keeps pointers to the pushed numbers until OSSL_PARAM_BLD_to_param copies them,
    // so N, E and D must stay alive until then.
    bool bReady = N != nullptr && Builder != nullptr && OSSL_PARAM_BLD_push_BN(Builder, OSSL_PKEY_PARAM_RSA_N, N) == 1;
    if (bReady && E != nullptr)
        bReady = OSSL_PARAM_BLD_push_BN(Builder, OSSL_PKEY_PARAM_RSA_E, E) == 1;
    if (bReady && D != nullptr)
        bReady = OSSL_PARAM_BLD_push_BN(Builder, OSSL_PKEY_PARAM_RSA_D, D) == 1;
    if (bReady)
        bReady = (Params = OSSL_PARAM_BLD_to_param(Builder)) != nullptr;
    if (bReady)
        bReady = (Context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) != nullptr;
    if (bReady && EVP_PKEY_fromdata_init(Context) == 1)
    {
        if (EVP_PKEY_fromdata(Context, &Key, D != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, Params) != 1)
            Key = nullptr;
    }

    // Success and failure both come through here, and these free functions accept null, so steps
    // that did not run need no special case. BN_clear_free also wipes the private exponent before
    // releasing it.
    EVP_PKEY_CTX_free(Context);
    OSSL_PARAM_free(Params);
    OSSL_PARAM_BLD_free(Builder);
    BN_free(N);
    BN_free(E);
    BN_clear_free(D);
    // The null result carries the failure; entries left in OpenSSL's per-thread error queue could
    // be mistaken for those of a later call.
    if (Key == nullptr)
        ERR_clear_error();
    return Key;
}
