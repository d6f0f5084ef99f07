/// \file The per-connection certificate: a fresh P-256 key, a self-signed certificate (30 days unless asked
/// otherwise) and its digest.
#include "LibRtc/WebRtc/RtcCertificate.h"

#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>

namespace LibRtc
{
// Generate fills in and signs a certificate around a fresh key, then stores its digest text, which
// FingerprintOf computes. The digest covers the signature too, so it is taken last. The finished
// object owns both OpenSSL pointers until its destructor frees them. Failure shows in the return
// value: an empty string, a null pointer or 0.
FRtcString FRtcCertificate::FingerprintOf(X509* Certificate)
{
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    if (Certificate == nullptr || X509_digest(Certificate, EVP_sha256(), Digest, &Length) != 1)
        return FRtcString();
    static const char Hex[] = "0123456789ABCDEF";
    FRtcString Out;
    for (unsigned int Index = 0; Index < Length; ++Index)
    {
        if (Index != 0)
            Out += ':';
        // High nibble first: byte 0xA3 becomes "A3". A 32-byte digest gives 95 characters, colons
        // included.
        Out += Hex[Digest[Index] >> 4];
        Out += Hex[Digest[Index] & 15];
    }
    return Out;
}

std::shared_ptr<FRtcCertificate> FRtcCertificate::Generate(uint64_t LifetimeMs)
{
    EVP_PKEY* Key = EVP_EC_gen("P-256");
    X509* Certificate = X509_new();
    // Each later step runs only while bOk holds, so a null key or certificate never reaches the
    // calls below.
    bool bOk = Key != nullptr && Certificate != nullptr;
    uint64_t Serial = 0;
    bOk = bOk && RAND_bytes(reinterpret_cast<unsigned char*>(&Serial), sizeof(Serial)) == 1;
    // Clearing the top bit keeps the serial within 63 bits, so its DER integer needs no leading
    // zero byte.
    Serial &= 0x7fffffffffffffffull;
    // The field counts from zero: 2 means X.509 v3.
    bOk = bOk && X509_set_version(Certificate, 2) == 1;
    bOk = bOk && ASN1_INTEGER_set_uint64(X509_get_serialNumber(Certificate), Serial) == 1;
    bOk = bOk && X509_gmtime_adj(X509_getm_notBefore(Certificate), -24 * 3600) != nullptr;
    // Whole seconds, rounded to the nearest; capped at 100 years (the time field's range is no limit to trust).
    const uint64_t LifetimeSeconds = std::min<uint64_t>((LifetimeMs + 500) / 1000, 100ull * 365 * 24 * 3600);
    bOk = bOk && X509_time_adj_ex(X509_getm_notAfter(Certificate), 0, long(LifetimeSeconds), nullptr) != nullptr;
    if (bOk)
    {
        X509_NAME* Name = X509_get_subject_name(Certificate);
        // Issuer equals subject, which makes it self-signed. Signing comes last because the
        // signature covers the fields set before it.
        bOk = X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("TAV"), -1,
                                         -1, 0) == 1 &&
              X509_set_issuer_name(Certificate, Name) == 1 && X509_set_pubkey(Certificate, Key) == 1 &&
              X509_sign(Certificate, Key, EVP_sha256()) > 0;
    }
    FRtcString Fingerprint = bOk ? FingerprintOf(Certificate) : FRtcString();
    if (!bOk || Fingerprint.empty())
    {
        RtcLogf(ERtcSeverity::Error, "FRtcCertificate: could not make a certificate");
        // Either pointer may still be null here; both free functions accept that.
        X509_free(Certificate);
        EVP_PKEY_free(Key);
        return nullptr;
    }
    return MakeRtcShared<FRtcCertificate>(Key, Certificate, std::move(Fingerprint));
}

int64_t FRtcCertificate::GetExpiresUnixSeconds() const
{
    struct tm Parts = {};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(Certificate), &Parts) != 1)
        return 0;
    // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
    return int64_t(timegm(&Parts));
}

FRtcCertificate::~FRtcCertificate()
{
    X509_free(Certificate);
    EVP_PKEY_free(Key);
}
} // namespace LibRtc
