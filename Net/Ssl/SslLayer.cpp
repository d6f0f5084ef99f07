/// \file The SSL module: OpenSSL initialisation, client contexts, the root certificates and public-key pinning.
#include "Net/Ssl/SslLayer.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Text/Base64.h"

#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{
// The running layer, or null. Startup stores it with release order and the getters load it with
// acquire order; Shutdown clears it.
std::atomic<FSslLayer*> GSslLayer{nullptr};

FWideString Widen(const char* Text)
{
    FWideString Out;
    for (const char* At = Text; At && *At; ++At)
        Out.AppendChar(static_cast<unsigned char>(*At) < 0x80 ? char16_t(*At) : u'?');
    return Out;
}

// The oldest error of this thread's OpenSSL queue; empty when there is none.
FWideString OpenSslErrorText()
{
    char Buffer[256] = {};
    // ERR_get_error also removes the entry it returns, so a second call for the same failure gives
    // the next error or an empty text. Call this once per failure, on the thread where it
    // happened.
    const unsigned long Code = ERR_get_error();
    if (Code != 0)
        ERR_error_string_n(Code, Buffer, sizeof(Buffer));
    return Widen(Buffer);
}

// The one-line form of the subject name, cut to fit the buffer. Callers check the log level first,
// so the text is built only when it will be printed.
FWideString SubjectLine(X509* Certificate)
{
    char Buffer[2048] = {};
    X509_NAME_oneline(X509_get_subject_name(Certificate), Buffer, sizeof(Buffer));
    return Widen(Buffer);
}

bool ReadSslBool(const char16_t* Key, bool bDefault)
{
    bool Value = bDefault;
    // While there is no config, the caller's default stands.
    if (GConfig)
        GConfig->GetBool(u"SSL", Key, Value, GDefaultConfigFile);
    return Value;
}

char16_t Fold(char16_t Unit)
{
    return Unit < 128 && Unit >= u'A' && Unit <= u'Z' ? char16_t(Unit + 32) : Unit;
}

// Units compared one by one, ASCII letters folded when both units are below 128.
int32 CompareCaseless(const FWideString& A, const FWideString& B)
{
    const int32 Count = A.Len() < B.Len() ? A.Len() : B.Len();
    for (int32 Index = 0; Index < Count; ++Index)
    {
        char16_t Left = A[Index];
        char16_t Right = B[Index];
        if (Left < 128 && Right < 128)
        {
            Left = Fold(Left);
            Right = Fold(Right);
        }
        if (Left != Right)
            return Left < Right ? -1 : 1;
    }
    // One text is a prefix of the other here, so the shorter sorts first and only equal lengths
    // give 0.
    return A.Len() == B.Len() ? 0 : (A.Len() < B.Len() ? -1 : 1);
}

int32 CountDots(const FWideString& Text)
{
    int32 Count = 0;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Count += Text[Index] == u'.';
    return Count;
}

bool StartsWithDot(const FWideString& Text)
{
    return !Text.IsEmpty() && Text[0] == u'.';
}

// Whether A sorts before B: plain entries first, then dotted ones with more dots first, then caseless order.
bool SortsBefore(const FWideString& A, const FWideString& B)
{
    const bool bDotA = StartsWithDot(A);
    const bool bDotB = StartsWithDot(B);
    // FindEntry takes the first match, so this order decides which pins apply: "api.example.com"
    // comes before ".eu.example.com" (three dots), which comes before ".example.com" (two). An
    // exact name thus wins over a suffix, and a longer suffix over a shorter one.
    if (bDotA != bDotB)
        return !bDotA;
    if (bDotA)
    {
        const int32 DotsA = CountDots(A);
        const int32 DotsB = CountDots(B);
        if (DotsA != DotsB)
            return DotsA > DotsB;
    }
    return CompareCaseless(A, B) < 0;
}

// A plain entry matches only the same name. An entry with a leading dot also matches any name
// ending in it: ".example.com" covers "a.example.com" and "a.b.example.com", but not
// "example.com", which is one unit too short, nor "badexample.com", whose tail lacks the dot.
bool EntryMatches(const FWideString& Entry, const FWideString& Domain)
{
    if (CompareCaseless(Entry, Domain) == 0)
        return true;
    if (!StartsWithDot(Entry) || Domain.Len() < Entry.Len())
        return false;
    const FWideString Tail(Entry.Len(), *Domain + (Domain.Len() - Entry.Len()));
    return CompareCaseless(Tail, Entry) == 0;
}

// L units without trailing '=': 3 bytes per 4 units, 2 for 3 left over, 1 for 2.
int32 DecodedSize(const FWideString& Piece)
{
    int32 Length = Piece.Len();
    while (Length > 0 && Piece[Length - 1] == u'=')
        --Length;
    // A 32-byte digest is 44 units with one '=': 43 remain, 43 / 4 * 3 gives 30, and the 3 left
    // over add 2, making 32. A 20-byte digest has 27 units without its '=' and gives 20.
    int32 Size = Length / 4 * 3;
    if (Length % 4 == 3)
        Size += 2;
    else if (Length % 4 == 2)
        Size += 1;
    return Size;
}
} // namespace

bool FKeyDigest::operator==(const FKeyDigest& Other) const
{
    // The lengths are compared first, so memcmp only runs over a byte count that both sides share.
    return Length == Other.Length && std::memcmp(Bytes, Other.Bytes, size_t(Length)) == 0;
}

// ---- FTlsPolicy ------------------------------------------------------------------------------------------------

const FTlsPolicy GLibraryTlsPolicy{
    TLS1_2_VERSION,
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305",
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256"};

// Stops at the first setting OpenSSL refuses and returns false, leaving the context partly
// configured; the caller must then discard it, as CreateSslContext does. The two suite lists need
// separate calls because OpenSSL keeps the TLS 1.3 suites apart from the older ones.
bool FTlsPolicy::ApplyTo(SSL_CTX* Context) const
{
    if (!Context)
        return false;
    const char16_t* Refused = nullptr;
    if (SSL_CTX_set_min_proto_version(Context, LeastVersion) != 1)
        Refused = u"the least protocol version";
    else if (SSL_CTX_set_cipher_list(Context, Tls12Suites) != 1)
        Refused = u"the TLS 1.2 suites";
    else if (SSL_CTX_set_ciphersuites(Context, Tls13Suites) != 1)
        Refused = u"the TLS 1.3 suites";
    if (!Refused)
        return true;
    TAV_LOG(LogSsl, Warning, u"OpenSSL refused %s of the library's TLS policy: %s; the connection is not made", Refused,
            *OpenSslErrorText());
    return false;
}

// ---- FSslManager -----------------------------------------------------------------------------------------------

void FSslManager::InitializeWithoutExitHandler()
{
    // OpenSSL honours this option only on its first initialisation, so this has to run before
    // anything else that initialises the library. OpenSSL then registers no cleanup at process
    // exit.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

bool FSslManager::AcquireSsl()
{
    // Only the step from 0 to 1 initialises the library; later callers just raise the count. Each
    // call needs its own ReleaseSsl.
    if (++UseCount == 1)
    {
        TAV_LOG(LogSsl, Log, u"Initializing SSL");
        // The built-in configuration modules must be registered before the configuration file is
        // read, or its sections would find no module to handle them. A missing file is not an
        // error.
        OPENSSL_load_builtin_modules();
        CONF_modules_load_file(nullptr, nullptr, CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE);
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        OPENSSL_init_ssl(0, nullptr);
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    }
    return true;
}

void FSslManager::ReleaseSsl()
{
    // Only the count changes, and OpenSSL itself stays initialised. At zero, CreateSslContext
    // gives null and FreeSslContext does nothing, so contexts have to be freed before the last
    // release.
    if (UseCount-- == 1)
        TAV_LOG(LogSsl, Log, u"Shutting down SSL");
}

// Needs an earlier AcquireSsl and non-null options, otherwise gives null. The caller owns the
// result and hands it back through FreeSslContext.
SSL_CTX* FSslManager::CreateSslContext(const FSslContextOptions* Options)
{
    if (UseCount < 1 || !Options)
        return nullptr;
    const SSL_METHOD* Method = TLS_client_method();
    if (!Method)
    {
        TAV_LOG(LogSsl, Warning, u"FSslManager::CreateSslContext: Failed to create method SSLv23_client_method: %s",
                *OpenSslErrorText());
        return nullptr;
    }
    SSL_CTX* Context = SSL_CTX_new(Method);
    if (!Context)
    {
        TAV_LOG(LogSsl, Warning, u"FSslManager::CreateSslContext: Failed to create the SSL context: %s",
                *OpenSslErrorText());
        return nullptr;
    }
    // Indexed by the protocol numbers that the options use, 1 to 4; slot 0 is a filler. With a
    // minimum of 3 and a maximum of 4, versions 1 and 2 are out of range, so SSLv3 and TLS 1.0 are
    // switched off.
    static const uint64_t NoOptions[5] = {0, SSL_OP_NO_SSLv3, SSL_OP_NO_TLSv1, SSL_OP_NO_TLSv1_1, SSL_OP_NO_TLSv1_2};
    uint64_t Mask = 0;
    for (int32 Version = 1; Version <= 4; ++Version)
    {
        if (Version < Options->MinProtocol || Version > Options->MaxProtocol)
            Mask |= NoOptions[Version];
    }
    if (Options->bAllowCompression == 0)
        Mask |= SSL_OP_NO_COMPRESSION;
    SSL_CTX_set_options(Context, Mask);
    // The policy comes on top of the caller's range: its floor is TLS 1.2, so a lower minimum in
    // the options does not bring older versions back. On refusal the context is freed here, as
    // nobody else has it yet.
    if (!GLibraryTlsPolicy.ApplyTo(Context))
    {
        SSL_CTX_free(Context);
        return nullptr;
    }
    if (Options->bAddRootCertificates == 1)
    {
        // GetIfRunning does not load the module, so creating a context never starts the layer as a
        // side effect. Without a running layer the context gets no roots from here.
        if (FSslLayer* Layer = FSslLayer::GetIfRunning())
            Layer->GetTrustStore()->AddRootsToContext(Context);
    }
    return Context;
}

void FSslManager::FreeSslContext(SSL_CTX* Context)
{
    if (UseCount > 0 && Context)
        SSL_CTX_free(Context);
}

// ---- FSslTrustStore --------------------------------------------------------------------------------------------

FSslTrustStore::~FSslTrustStore()
{
    // Normally released by the module beforehand; a store dropped on its own still frees what it holds.
    ReleaseRoots();
}

void FSslTrustStore::AddRootsToContext(SSL_CTX* Context)
{
    if (!Context)
        return;
    X509_STORE* Store = SSL_CTX_get_cert_store(Context);
    for (X509* Root : RootCertificates)
    {
        // The context's store takes its own reference to the root, so ReleaseRoots may run while
        // contexts still use it. Roots accepted after this call do not reach the context. A
        // refused root is logged and the rest are still added.
        if (X509_STORE_add_cert(Store, Root) != 1)
            TAV_LOG(LogSsl, Log, u"Unable to add certificate: %s", *OpenSslErrorText());
    }
}

// Takes ownership of the certificate: it is either kept in RootCertificates or freed on every
// early return, so the caller must not touch it afterwards.
void FSslTrustStore::AcceptRoot(X509* Certificate)
{
    if (!Certificate)
        return;
    if (ReadSslBool(u"bValidateRootCertificates", true))
    {
        // X509_cmp_current_time is negative for a time in the past and positive for one in the
        // future, hence the opposite signs in the two tests.
        if (X509_cmp_current_time(X509_get0_notAfter(Certificate)) < 0)
        {
            if (LogSsl.IsEnabled(EVerbosity::Log))
                TAV_LOG(LogSsl, Log, u"Ignoring expired certificate: %s", *SubjectLine(Certificate));
            X509_free(Certificate);
            return;
        }
        if (X509_cmp_current_time(X509_get0_notBefore(Certificate)) > 0)
        {
            if (LogSsl.IsEnabled(EVerbosity::Log))
                TAV_LOG(LogSsl, Log, u"Ignoring not yet valid certificate: %s", *SubjectLine(Certificate));
            X509_free(Certificate);
            return;
        }
    }
    for (X509* Held : RootCertificates)
    {
        if (X509_cmp(Held, Certificate) == 0)
        {
            if (LogSsl.IsEnabled(EVerbosity::VeryVerbose))
                TAV_LOG(LogSsl, VeryVerbose, u"Ignoring duplicate certificate: %s", *SubjectLine(Certificate));
            X509_free(Certificate);
            return;
        }
    }
    if (LogSsl.IsEnabled(EVerbosity::Verbose))
        TAV_LOG(LogSsl, Verbose, u"Adding certificate: %s", *SubjectLine(Certificate));
    // Every context's store shares this very object, and OpenSSL fills a certificate's cached extensions (key ids,
    // digest, flags) on its first check, on whichever thread makes it: done here, before any thread shares the root,
    // each handshake only reads it.
    X509_check_purpose(Certificate, -1, 0);
    RootCertificates.Add(Certificate);
}

void FSslTrustStore::LoadPlatformRoots()
{
    if (!ReadSslBool(u"bUsePlatformProvidedCertificates", true))
        return;
    // The SSL_CERT_FILE variable replaces OpenSSL's built-in default path; the two are not
    // combined.
    FWideString Path = FWindowsPlatformMisc::GetEnvironmentValue(u"SSL_CERT_FILE");
    FSdkStdString NarrowPath;
    if (Path.IsEmpty())
    {
        NarrowPath = X509_get_default_cert_file();
    }
    else
    {
        for (int32 Index = 0; Index < Path.Len(); ++Index)
            NarrowPath.push_back(Path[Index] < 128 ? char(Path[Index]) : '?');
    }
    // The 'e' marks the descriptor close-on-exec, so programs started meanwhile do not inherit it.
    FILE* File = std::fopen(NarrowPath.c_str(), "rbe");
    if (!File)
    {
        if (RootCertificates.IsEmpty())
            TAV_LOG(LogSsl, Warning, u"Unable to open ROOT certificate store. TLS may not work.");
        else
            TAV_LOG(LogSsl, Warning,
                    u"Unable to open ROOT certificate store. Platform provided certificates will not be used");
        return;
    }
    // The store is the file's PEM certificates in order; anything between them is not a certificate and is skipped.
    for (;;)
    {
        char* Name = nullptr;
        char* Header = nullptr;
        unsigned char* Data = nullptr;
        long Length = 0;
        if (PEM_read(File, &Name, &Header, &Data, &Length) != 1)
            break;
        if (std::strcmp(Name, PEM_STRING_X509) == 0 || std::strcmp(Name, PEM_STRING_X509_OLD) == 0 ||
            std::strcmp(Name, PEM_STRING_X509_TRUSTED) == 0)
        {
            // The d2i functions advance the pointer they are given. The copy keeps Data at the
            // start of the block, which OPENSSL_free needs below.
            const unsigned char* Cursor = Data;
            // A trusted-certificate block carries extra trust settings after the certificate,
            // which only the AUX variant reads.
            X509* Certificate = std::strcmp(Name, PEM_STRING_X509_TRUSTED) == 0 ? d2i_X509_AUX(nullptr, &Cursor, Length)
                                                                                : d2i_X509(nullptr, &Cursor, Length);
            if (Certificate)
                AcceptRoot(Certificate);
            else
                TAV_LOG(LogSsl, Log, u"Unable to convert certificate: name:%s error:%s", u"", *OpenSslErrorText());
        }
        else
        {
            TAV_LOG(LogSsl, Log, u"Unhandled certificate encoding: name:%s encodingType:0x%08x", *Widen(Name), 0u);
        }
        OPENSSL_free(Name);
        OPENSSL_free(Header);
        OPENSSL_free(Data);
    }
    // The loop ends when PEM_read fails, which at the end of the file also leaves an error in the
    // queue. Left there, it would turn up as the reason for some later, unrelated failure.
    ERR_clear_error();
    std::fclose(File);
}

void FSslTrustStore::ReleaseRoots()
{
    for (X509* Root : RootCertificates)
        X509_free(Root);
    RootCertificates.Empty();
}

// Replaces all pins of the domain, and an empty list removes the domain. PinnedDomains stays in
// SortsBefore order with one entry per name, which FindEntry relies on.
void FSslTrustStore::SetPins(const FWideString& Domain, const FWideString& DigestList)
{
    if (Domain.IsEmpty())
        return;
    if (DigestList.IsEmpty())
    {
        // Runs backwards so that a removal does not shift an entry that is still to be visited.
        for (int32 Index = PinnedDomains.Num() - 1; Index >= 0; --Index)
        {
            if (CompareCaseless(PinnedDomains[Index].Domain, Domain) == 0)
                PinnedDomains.RemoveAt(Index);
        }
        return;
    }
    int32 Slot = -1;
    for (int32 Index = 0; Index < PinnedDomains.Num(); ++Index)
    {
        // Because the list is sorted, an equal name is reached before any entry the new domain
        // would sort in front of, so testing equality first cannot insert a duplicate.
        if (CompareCaseless(PinnedDomains[Index].Domain, Domain) == 0)
        {
            Slot = Index;
            break;
        }
        if (SortsBefore(Domain, PinnedDomains[Index].Domain))
        {
            PinnedDomains.Insert(FPinnedDomain{Domain, {}}, Index);
            Slot = Index;
            break;
        }
    }
    if (Slot < 0)
        Slot = PinnedDomains.Add(FPinnedDomain{Domain, {}});
    // Taken only after the insertion, which may move the array's elements.
    FPinnedDomain& Entry = PinnedDomains[Slot];
    Entry.Digests.Empty();
    TArray<FWideString> Parts;
    DigestList.SplitToArray(Parts, u";", true);
    for (const FWideString& Piece : Parts)
    {
        // Pieces that are not a 32-byte digest are dropped without a log line. If none remain, the
        // domain still has its entry with no digests, and VerifyKeyDigests then refuses it rather
        // than treating it as unpinned.
        if (DecodedSize(Piece) != 32)
            continue;
        TArray<uint8_t> Bytes;
        if (!FBase64Codec::DecodeToBytes(Piece, Bytes, false) || Bytes.Num() != 32)
            continue;
        FKeyDigest Digest;
        std::memcpy(Digest.Bytes, Bytes.GetData(), 32);
        Digest.Length = 32;
        Entry.Digests.Add(Digest);
    }
}

const FPinnedDomain* FSslTrustStore::FindEntry(const FWideString& Domain) const
{
    for (const FPinnedDomain& Entry : PinnedDomains)
    {
        if (EntryMatches(Entry.Domain, Domain))
            return &Entry;
    }
    return nullptr;
}

bool FSslTrustStore::IsPinnedDomain(const FWideString& Host) const
{
    FWideString Domain = Host;
    const int32 Colon = Host.FindLastChar(u':');
    // Cuts the port from the last colon on: in "example.com:443" the colon is at 11, leaving
    // "example.com". VerifyKeyDigests does no such cutting and needs the bare name.
    if (Colon >= 0)
        Domain = FWideString(Colon, *Host);
    return FindEntry(Domain) != nullptr;
}

// A domain without an entry passes, since pinning applies only to listed names. For a listed one,
// a single match between any offered and any pinned digest is enough.
bool FSslTrustStore::VerifyKeyDigests(const TArray<FKeyDigest>& Digests, const FWideString& Domain) const
{
    const FPinnedDomain* Entry = FindEntry(Domain);
    if (!Entry)
    {
        TAV_LOG(LogSsl, Verbose, u"no pinned key digests found for domain '%s'", *Domain);
        return true;
    }
    for (const FKeyDigest& Offered : Digests)
    {
        for (const FKeyDigest& Pinned : Entry->Digests)
        {
            if (Offered == Pinned)
            {
                TAV_LOG(LogSsl, Verbose, u"found public key digest in request that matches a pinned key for '%s'",
                        *Domain);
                return true;
            }
        }
    }
    return false;
}

// Hashes each chain certificate's DER-encoded public key structure with SHA-256, so a pin may name
// the server's own key or that of an issuer, and it survives a renewal that keeps the key. An
// empty chain fails at once, even for an unpinned domain.
bool FSslTrustStore::VerifyPeerChain(X509_STORE_CTX* Context, const FWideString& Domain) const
{
    STACK_OF(X509)* Chain = Context ? X509_STORE_CTX_get0_chain(Context) : nullptr;
    const int Count = Chain ? sk_X509_num(Chain) : 0;
    if (Count <= 0)
        return false;
    TArray<FKeyDigest> Digests;
    for (int Index = 0; Index < Count; ++Index)
    {
        X509_PUBKEY* Key = X509_get_X509_PUBKEY(sk_X509_value(Chain, Index));
        unsigned char* Der = nullptr;
        // With a null output pointer OpenSSL allocates the buffer itself, so it is freed on each
        // pass. A key that cannot be encoded or hashed adds no digest, and the others still count.
        const int Length = Key ? i2d_X509_PUBKEY(Key, &Der) : 0;
        if (Length > 0 && Der)
        {
            FKeyDigest Digest;
            unsigned int Size = 0;
            if (EVP_Digest(Der, size_t(Length), Digest.Bytes, &Size, EVP_sha256(), nullptr) == 1 && Size == 32)
            {
                Digest.Length = 32;
                Digests.Add(Digest);
            }
        }
        OPENSSL_free(Der);
    }
    const bool bVerified = VerifyKeyDigests(Digests, Domain);
    // Records the reason in the store context, so the handshake's verify result shows an untrusted
    // certificate.
    if (!bVerified)
        X509_STORE_CTX_set_error(Context, X509_V_ERR_CERT_UNTRUSTED);
    return bVerified;
}

// ---- FSslLayer -------------------------------------------------------------------------------------------------

FSslLayer* FSslLayer::Get()
{
    // Loads the module on first use. The second read may still give null if loading did not start
    // the layer, so callers must check.
    if (FSslLayer* Running = GSslLayer.load(std::memory_order_acquire))
        return Running;
    FModuleRegistry::Get().LoadModule(u"SSL");
    return GSslLayer.load(std::memory_order_acquire);
}

FSslLayer* FSslLayer::GetIfRunning()
{
    return GSslLayer.load(std::memory_order_acquire);
}

void FSslLayer::Startup()
{
    GSslLayer.store(this, std::memory_order_release);
    Manager = new FSslManager();
    TrustStore = new FSslTrustStore();
    TrustStore->LoadPlatformRoots();
    TArray<FWideString> Values;
    if (GConfig)
        GConfig->GetArray(u"SSL", u"PinnedPublicKeys", Values, GDefaultConfigFile);
    for (const FWideString& Value : Values)
    {
        TArray<FWideString> Parts;
        Value.SplitToArray(Parts, u":", true);
        // A value reads "domain:digest;digest". Anything that does not split into exactly two
        // parts is skipped, such as a domain written with a port, which gives three.
        if (Parts.Num() == 2)
            TrustStore->SetPins(Parts[0], Parts[1]);
    }
}

// May run twice, by an explicit call and again from the destructor; the pointers set to null make
// the second run harmless.
void FSslLayer::Shutdown()
{
    if (TrustStore)
    {
        TrustStore->ReleaseRoots();
        delete TrustStore;
        TrustStore = nullptr;
    }
    delete Manager;
    Manager = nullptr;
    FSslLayer* Self = this;
    // Clears the global only if it still holds this layer, so a late destructor cannot wipe out
    // another instance that has started since.
    GSslLayer.compare_exchange_strong(Self, nullptr);
}

FSslLayer::~FSslLayer()
{
    Shutdown();
}

FModuleInterface* MakeSslModule()
{
    return new FSslLayer();
}
