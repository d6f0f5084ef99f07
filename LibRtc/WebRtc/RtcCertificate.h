/// \file FRtcCertificate: a connection's ECDSA P-256 self-signed certificate and its sha-256 fingerprint.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace LibRtc
{
// Made on the worker thread (key generation is slow), then read only; shared by the connection and its DTLS.
class FRtcCertificate
{
public:
    // 30 days, when no lifetime is asked for.
    static constexpr uint64_t DefaultLifetimeMs = 30ull * 24 * 3600 * 1000;
    // Valid from a day ago until now + LifetimeMs. Null when OpenSSL cannot make a key or sign (logged).
    static std::shared_ptr<FRtcCertificate> Generate(uint64_t LifetimeMs = DefaultLifetimeMs);
    ~FRtcCertificate();

    EVP_PKEY* GetKey() const { return Key; }
    X509* GetCertificate() const { return Certificate; }
    // "AA:BB:..." upper-case hex pairs of the certificate's sha-256 digest.
    const FRtcString& GetFingerprint() const { return Fingerprint; }
    // notAfter, in seconds since 1970.
    int64_t GetExpiresUnixSeconds() const;

    // The sha-256 fingerprint text of any certificate; empty on failure.
    static FRtcString FingerprintOf(X509* Certificate);

    FRtcCertificate(EVP_PKEY* InKey, X509* InCertificate, FRtcString InFingerprint)
        : Key(InKey), Certificate(InCertificate), Fingerprint(std::move(InFingerprint))
    {
    }

private:
    EVP_PKEY* Key;
    X509* Certificate;
    FRtcString Fingerprint;
};
} // namespace LibRtc
