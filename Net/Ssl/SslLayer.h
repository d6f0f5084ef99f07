/// \file FSslLayer, the module "SSL": one OpenSSL set-up (FSslManager) and one trust policy (FSslTrustStore: the
/// platform's root certificates and the public-key pins per domain) for every TLS user of the library.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Platform/ModuleRegistry.h"

#include <cstdint>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;
typedef struct x509_store_ctx_st X509_STORE_CTX;

// The one TLS floor of every client context the library makes or is handed (curl's for each connection and its
// proxy's, the WebSocket library's, CreateSslContext's): the least protocol and the suites. Under TLS 1.2 only ECDHE
// with AES-GCM or ChaCha20-Poly1305, so that every session keeps forward secrecy; TLS 1.3's suites all do.
struct FTlsPolicy
{
    int LeastVersion;
    const char* Tls12Suites;
    const char* Tls13Suites;

    // False, after a Warning naming what OpenSSL refused, when the context cannot carry the policy.
    bool ApplyTo(SSL_CTX* Context) const;
};
extern const FTlsPolicy GLibraryTlsPolicy;

// Protocol numbers: 0 below SSL 3.0, 1 SSL 3.0, 2 TLS 1.0, 3 TLS 1.1, 4 TLS 1.2. TLS 1.3 is never switched off. The
// library's policy applies on top: a context never goes below it.
struct FSslContextOptions
{
    uint8 MinProtocol = 0;
    uint8 MaxProtocol = 4;
    uint8 bAllowCompression = 1;
    uint8 bAddRootCertificates = 1;
};
static_assert(sizeof(FSslContextOptions) == 4);

// Counts the users of OpenSSL and makes client contexts. Called only while the transports start and stop.
class FSslManager
{
public:
    TAV_SDK_HEAP_OBJECT

    // OpenSSL is never cleaned up here: the game's process may hold other users of it, and OpenSSL cannot be
    // initialised again once cleaned up.
    virtual ~FSslManager() = default;
    // While the library loads: when this is OpenSSL's first initialisation, OpenSSL registers no exit handler, so a
    // game that exits without TAV_Shutdown never tears it down under the library's threads before they stop.
    static void InitializeWithoutExitHandler();
    // The call that raises the count from 0 initialises OpenSSL. Always true.
    virtual bool AcquireSsl();
    virtual void ReleaseSsl();
    // Null before any AcquireSsl, or after a Warning when OpenSSL refuses. The context carries GLibraryTlsPolicy.
    virtual SSL_CTX* CreateSslContext(const FSslContextOptions* Options);
    virtual void FreeSslContext(SSL_CTX* Context);
    virtual void* Reserved() { return nullptr; }

    int32 GetUseCount() const { return UseCount; }

private:
    int32 UseCount = 0;
};

// One SHA-256 digest of a SubjectPublicKeyInfo, held inline.
struct FKeyDigest
{
    uint8 Bytes[32] = {};
    int32 Length = 0;
    bool operator==(const FKeyDigest& Other) const;
};

struct FPinnedDomain
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Domain;
    TArray<FKeyDigest> Digests;
};

// Roots and pins are written only at module start-up and shutdown; the checks only read them, from the HTTP and
// WebSocket threads at once, without a lock.
class FSslTrustStore
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FSslTrustStore();
    // Adds every root to the context's certificate store; a refused root is logged and skipped.
    virtual void AddRootsToContext(SSL_CTX* Context);
    virtual bool HasRootCertificates() const { return !RootCertificates.IsEmpty(); }
    virtual void ClearPins() { PinnedDomains.Empty(); }
    virtual bool HasPins() const { return !PinnedDomains.IsEmpty(); }
    // Host may carry a port, which is cut at its last ':'.
    virtual bool IsPinnedDomain(const FWideString& Host) const;
    // DigestList: Base64 SHA-256 digests separated by ';'. Empty removes the domain's entry; wrong digests are
    // skipped silently, so a domain may be pinned to nothing (every chain then fails).
    virtual void SetPins(const FWideString& Domain, const FWideString& DigestList);
    // True when no entry matches the domain, or a digest matches one of the first matching entry.
    virtual bool VerifyKeyDigests(const TArray<FKeyDigest>& Digests, const FWideString& Domain) const;
    // Digests every key of the chain OpenSSL built; false marks the context X509_V_ERR_CERT_UNTRUSTED.
    virtual bool VerifyPeerChain(X509_STORE_CTX* Context, const FWideString& Domain) const;
    // The PEM file of SSL_CERT_FILE when set, else OpenSSL's default certificate file.
    virtual void LoadPlatformRoots();
    virtual void ReleaseRoots();

    const TArray<FPinnedDomain>& GetPinnedDomains() const { return PinnedDomains; }
    int32 NumRootCertificates() const { return RootCertificates.Num(); }
    // Takes ownership of the certificate (the rules for expired, not yet valid and duplicate roots apply).
    void AcceptRoot(X509* Certificate);

private:
    const FPinnedDomain* FindEntry(const FWideString& Domain) const;

    TArray<X509*> RootCertificates;
    TArray<FPinnedDomain> PinnedDomains;
};

// The module object. Get loads "SSL" when it is not running (game thread).
class FSslLayer : public FModuleInterface
{
public:
    static FSslLayer* Get();
    // The running module or null, never loading.
    static FSslLayer* GetIfRunning();

    void Startup() override;
    void Shutdown() override;
    ~FSslLayer() override;

    FSslTrustStore* GetTrustStore() const { return TrustStore; }
    FSslManager* GetManager() const { return Manager; }

private:
    FSslTrustStore* TrustStore = nullptr;
    FSslManager* Manager = nullptr;
};

// The module's factory, for the static registration.
FModuleInterface* MakeSslModule();
