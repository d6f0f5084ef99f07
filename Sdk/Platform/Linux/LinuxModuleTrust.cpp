/// \file The Linux module trust check: a detached CMS signature "<file>.p7s" verified with OpenSSL against the
/// code-signing roots of $TAV_CODE_SIGNING_ROOTS, else the system's root certificates.
#include "Sdk/Platform/ModuleSignatureVerifier.h"

#include "Core/Containers/Array.h"
#include "Core/Platform/PlatformText.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* CodeSigningRootsVariable = "TAV_CODE_SIGNING_ROOTS";

// Signatures are a few kilobytes; anything this large is not one.
constexpr off_t MaxSignatureBytes = 1 << 20;

bool ReadSignatureFile(const FWideString& ModulePath, TArray<uint8>& Out)
{
    TArray<char> Native;
    Utf8FromWide(ModulePath + u".p7s", Native);
    const int Descriptor = open(Native.GetData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (Descriptor < 0)
        return false;
    struct stat Info;
    bool bOk =
        fstat(Descriptor, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size > 0 && Info.st_size <= MaxSignatureBytes;
    if (bOk)
    {
        Out.SetNumUnconstructed(static_cast<int32>(Info.st_size));
        int64 Done = 0;
        while (bOk && Done < Out.Num())
        {
            const ssize_t Count = pread(Descriptor, Out.GetData() + Done, size_t(Out.Num() - Done), Done);
            if (Count > 0)
                Done += Count;
            else if (Count < 0 && errno == EINTR)
                continue;
            else
                bOk = false;
        }
    }
    close(Descriptor);
    return bOk;
}

// Content and signature checks of every signer, without the certificate chain.
uint32 VerifySignedContent(CMS_ContentInfo* Cms, int ModuleDescriptor)
{
    if (lseek(ModuleDescriptor, 0, SEEK_SET) != 0)
        return ETrustCode::FileError;
    BIO* Content = BIO_new_fd(ModuleDescriptor, BIO_NOCLOSE);
    if (!Content)
        return ETrustCode::FileError;
    const int Verified = CMS_verify(Cms, nullptr, nullptr, Content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
    BIO_free(Content);
    if (Verified == 1)
        return 0;
    const unsigned long Error = ERR_peek_last_error();
    if (ERR_GET_LIB(Error) == ERR_LIB_CMS &&
        (ERR_GET_REASON(Error) == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND || ERR_GET_REASON(Error) == CMS_R_NO_SIGNERS))
        return ETrustCode::NoSignature;
    return ETrustCode::BadDigest;
}

uint32 VerifyChain(X509* Signer, STACK_OF(X509) * Untrusted)
{
    // A trust store of its own: the TLS one (SSL_CERT_FILE) names the roots of servers, not of code signers.
    const char* RootFile = getenv(CodeSigningRootsVariable);
    if (!RootFile || !RootFile[0])
        RootFile = X509_get_default_cert_file();
    X509_STORE* Store = X509_STORE_new();
    X509_STORE_CTX* Context = X509_STORE_CTX_new();
    uint32 Code = ETrustCode::UntrustedRoot;
    if (Store && Context && X509_STORE_load_file(Store, RootFile) == 1 &&
        X509_STORE_CTX_init(Context, Store, Signer, Untrusted) == 1)
    {
        if (X509_verify_cert(Context) == 1)
        {
            Code = 0;
        }
        else
        {
            switch (X509_STORE_CTX_get_error(Context))
            {
            case X509_V_ERR_CERT_HAS_EXPIRED:
            case X509_V_ERR_CERT_NOT_YET_VALID:
                Code = ETrustCode::Expired;
                break;
            case X509_V_ERR_INVALID_PURPOSE:
                Code = ETrustCode::WrongUsage;
                break;
            default:
                Code = ETrustCode::UntrustedRoot;
                break;
            }
        }
    }
    X509_STORE_CTX_free(Context);
    X509_STORE_free(Store);
    return Code;
}

// The code-signing purpose: the signer names code signing among its extended key usages and, when it limits its
// key usage, allows digital signatures.
bool MaySignCode(X509* Signer)
{
    const uint32_t Flags = X509_get_extension_flags(Signer);
    if ((Flags & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(Signer) & XKU_CODE_SIGN) == 0)
        return false;
    return (Flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(Signer) & KU_DIGITAL_SIGNATURE) != 0;
}

// The first common name of the subject; empty when there is none.
FWideString CommonName(X509* Certificate)
{
    const X509_NAME* Subject = X509_get_subject_name(Certificate);
    const int Index = Subject ? X509_NAME_get_index_by_NID(Subject, NID_commonName, -1) : -1;
    if (Index < 0)
        return FWideString();
    unsigned char* Utf8 = nullptr;
    const int Length = ASN1_STRING_to_UTF8(&Utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Subject, Index)));
    FWideString Name;
    if (Length > 0)
        Name = WideFromUtf8(reinterpret_cast<const char*>(Utf8), Length);
    OPENSSL_free(Utf8);
    return Name;
}

class FCmsModuleTrust final : public FModuleTrustBackend
{
public:
    uint32 CheckModule(int Descriptor, const FWideString& Path, FWideString& OutSignerName) override
    {
        const uint32 Code = CheckSignature(Descriptor, Path, OutSignerName);
        // The check runs on its own short-lived thread: its OpenSSL thread state goes before the caller is told,
        // so nothing of it is left behind when the caller's process ends right after.
        OPENSSL_thread_stop();
        return Code;
    }

    uint32 CheckSignature(int Descriptor, const FWideString& Path, FWideString& OutSignerName)
    {
        ERR_clear_error();
        TArray<uint8> Signature;
        if (!ReadSignatureFile(Path, Signature))
            return ETrustCode::NoSignature;
        const unsigned char* Cursor = Signature.GetData();
        CMS_ContentInfo* Cms = d2i_CMS_ContentInfo(nullptr, &Cursor, Signature.Num());
        uint32 Code = ETrustCode::NoSignature;
        if (Cms && OBJ_obj2nid(CMS_get0_type(Cms)) == NID_pkcs7_signed && CMS_get0_SignerInfos(Cms) &&
            sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(Cms)) > 0)
            Code = VerifySignedContent(Cms, Descriptor);
        if (Code == 0)
        {
            // Signer 0 names the file's maker.
            STACK_OF(X509)* Signers = CMS_get0_signers(Cms);
            X509* Signer = Signers && sk_X509_num(Signers) > 0 ? sk_X509_value(Signers, 0) : nullptr;
            STACK_OF(X509)* Certificates = CMS_get1_certs(Cms);
            Code = Signer ? VerifyChain(Signer, Certificates) : ETrustCode::NoSignature;
            if (Code == 0 && !MaySignCode(Signer))
                Code = ETrustCode::WrongUsage;
            if (Code == 0)
                OutSignerName = CommonName(Signer);
            sk_X509_pop_free(Certificates, X509_free);
            sk_X509_free(Signers);
        }
        CMS_ContentInfo_free(Cms);
        ERR_clear_error();
        return Code;
    }
};
} // namespace

FModuleTrustBackend& GetPlatformModuleTrustBackend()
{
    // Static storage that is never destroyed, so a worker still running at process exit can use it.
    alignas(FCmsModuleTrust) static unsigned char Storage[sizeof(FCmsModuleTrust)];
    static FCmsModuleTrust* Backend = ::new (static_cast<void*>(Storage)) FCmsModuleTrust();
    return *Backend;
}
