/// \file The signature check of external libraries that must come from their maker, run on a worker thread with a
/// caller-chosen time-out, and the open file it leaves for loading.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"

// The Windows trust codes that a failed check reports in "TRUST_FAILED_WINERREQ_%08X".
namespace ETrustCode
{
inline constexpr uint32 NoSignature = 0x800B0100;        // no signature, or one that cannot be read
inline constexpr uint32 BadDigest = 0x80096010;          // the file or the signature was altered
inline constexpr uint32 UntrustedRoot = 0x800B0109;      // the signer does not chain to a trusted root
inline constexpr uint32 Expired = 0x800B0101;            // a certificate of the chain is outside its validity
inline constexpr uint32 WrongUsage = 0x800B0110;         // the signer may not sign code
inline constexpr uint32 FileError = 0x80092003;          // the file cannot be opened or is not a regular file
inline constexpr uint32 SubjectFormUnknown = 0x800B0003; // the path is not absolute
} // namespace ETrustCode

// A module file held open on the descriptor its check read. FWindowsModuleLoader::LoadVerifiedModule loads that
// file even when its path has been pointed at another file since. Move-only; closes the descriptor when destroyed.
class FVerifiedModuleFile
{
public:
    FVerifiedModuleFile() = default;
    FVerifiedModuleFile(const FVerifiedModuleFile&) = delete;
    FVerifiedModuleFile& operator=(const FVerifiedModuleFile&) = delete;
    FVerifiedModuleFile(FVerifiedModuleFile&& Other) noexcept : Descriptor(Other.Descriptor) { Other.Descriptor = -1; }
    FVerifiedModuleFile& operator=(FVerifiedModuleFile&& Other) noexcept;
    ~FVerifiedModuleFile() { Reset(); }

    bool IsValid() const { return Descriptor >= 0; }
    void Reset();

    // Takes over an open descriptor.
    explicit FVerifiedModuleFile(int InDescriptor) : Descriptor(InDescriptor) {}
    int GetDescriptor() const { return Descriptor; }

private:
    int Descriptor = -1;
};

// The platform's signature check of one open module file. Implementations must be safe on any thread.
class FModuleTrustBackend
{
public:
    virtual ~FModuleTrustBackend() = default;
    // Checks the file open on Descriptor (read from its start; Path names it, for finding its detached signature).
    // 0 when the signature is valid and chains to a trusted root, with the signer's name; otherwise one of
    // ETrustCode.
    virtual uint32 CheckModule(int Descriptor, const FWideString& Path, FWideString& OutSignerName) = 0;
};

// On Linux a module is signed by a detached CMS signature "<file>.p7s" (DER), made with a certificate that may
// sign code and chains to a root of $TAV_CODE_SIGNING_ROOTS, a PEM file of code-signing roots (unset: the system's
// default certificate file); the TLS trust store ($SSL_CERT_FILE) plays no part.
FModuleTrustBackend& GetPlatformModuleTrustBackend();

// No state between calls; any thread. Each call starts a worker thread of its own and waits for it at most the
// time-out; a worker that outlives it finishes and discards its result. Nothing is logged (the caller logs).
class FModuleSignatureVerifier
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FModuleSignatureVerifier() = default;
    // True when the file at the absolute FilePath carries a valid signature whose signer's common name equals
    // ExpectedSigner exactly (with case). On false OutError holds "TRUST_FAILED_NOT_READY",
    // "TRUST_FAILED_THREAD_FAILED", "TRUST_FAILED_TIMEOUT", "TRUST_FAILED_WINERREQ_%08X" or
    // "TRUST_FAILED_INVALID_SIGNING_COMPANY".
    virtual bool VerifyModuleSignature(const FWideString& FilePath, const char16_t* ExpectedSigner, uint32 TimeoutMs,
                                       FWideString& OutError);
    // The same; on true OutFile holds the checked file open, for FWindowsModuleLoader::LoadVerifiedModule.
    bool VerifyModuleSignature(const FWideString& FilePath, const char16_t* ExpectedSigner, uint32 TimeoutMs,
                               FWideString& OutError, FVerifiedModuleFile& OutFile);

#if TAV_TEST_SEAMS
    // Null restores the platform's backend. Not synchronised with running checks.
    static void SetTrustBackendForTesting(FModuleTrustBackend* Backend);
#endif
};
