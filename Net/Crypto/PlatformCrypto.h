/// \file Platform crypto: AES-256-GCM encryptors and decryptors with their state machine, the one-shot functions, and
/// RSA keys from big-endian components, on OpenSSL's EVP interface.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"

#include <memory>

struct evp_cipher_ctx_st;
struct evp_pkey_st;

enum class EPlatformCryptoResult : int32
{
    Success = 0,
    Failure = 1,
};

enum class EPlatformCryptoState : int32
{
    Uninitialized = 0,
    Initialized = 1,
    Finalized = 2,
};

// "Uninitialized", "Initialized", "Finalized"; any other value gives empty text.
const char16_t* PlatformCryptoStateName(EPlatformCryptoState State);

// Read-only bytes {pointer, count}.
struct FCryptoBytesView
{
    const uint8* Data = nullptr;
    int32 Count = 0;

    FCryptoBytesView() = default;
    FCryptoBytesView(const uint8* InData, int32 InCount) : Data(InData), Count(InCount) {}
    FCryptoBytesView(const TArray<uint8>& Bytes) : Data(Bytes.GetData()), Count(Bytes.Num()) {}
};

// A writable buffer {pointer, capacity}.
struct FCryptoBuffer
{
    uint8* Data = nullptr;
    int32 Count = 0;

    FCryptoBuffer() = default;
    FCryptoBuffer(uint8* InData, int32 InCount) : Data(InData), Count(InCount) {}
    FCryptoBuffer(TArray<uint8>& Bytes) : Data(Bytes.GetData()), Count(Bytes.Num()) {}
};

// A cipher object belongs to one thread at a time. Every operation sets its bytes-written out-parameter to 0 first;
// a failed operation logs a Warning on LogPlatformCryptoOpenSSL and never changes the state. There is no reset.
class FPlatformCryptoEncryptor
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FPlatformCryptoEncryptor() = default;
    virtual FInternedName GetCipherName() const = 0;
    virtual int32 GetCipherBlockSizeBytes() const = 0;
    virtual int32 GetCipherInitializationVectorSizeBytes() const = 0;
    virtual int32 GetCipherAuthTagSizeBytes() const = 0;
    // After Finalize only; the buffer must hold exactly the tag size.
    virtual EPlatformCryptoResult GenerateAuthTag(FCryptoBuffer Tag, int32& OutWritten) = 0;
    virtual int32 GetUpdateBufferSizeBytes(FCryptoBytesView Input) const = 0;
    virtual EPlatformCryptoResult Update(FCryptoBytesView Input, FCryptoBuffer Output, int32& OutWritten) = 0;
    virtual int32 GetFinalizeBufferSizeBytes() const = 0;
    virtual EPlatformCryptoResult Finalize(FCryptoBuffer Output, int32& OutWritten) = 0;
};

// Output of Update is not authentic until Finalize succeeds: a streamed caller must drop everything it received
// when Finalize fails (a wrong tag or altered data is detected only there).
class FPlatformCryptoDecryptor
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FPlatformCryptoDecryptor() = default;
    virtual FInternedName GetCipherName() const = 0;
    virtual int32 GetCipherBlockSizeBytes() const = 0;
    virtual int32 GetCipherInitializationVectorSizeBytes() const = 0;
    virtual int32 GetCipherAuthTagSizeBytes() const = 0;
    virtual EPlatformCryptoResult SetAuthTag(FCryptoBytesView Tag) = 0;
    virtual int32 GetUpdateBufferSizeBytes(FCryptoBytesView Input) const = 0;
    virtual EPlatformCryptoResult Update(FCryptoBytesView Input, FCryptoBuffer Output, int32& OutWritten) = 0;
    virtual int32 GetFinalizeBufferSizeBytes() const = 0;
    virtual EPlatformCryptoResult Finalize(FCryptoBuffer Output, int32& OutWritten) = 0;
};

class FPlatformCryptoEncryptor_AES_Base_OpenSSL : public FPlatformCryptoEncryptor
{
public:
    FPlatformCryptoEncryptor_AES_Base_OpenSSL();
    ~FPlatformCryptoEncryptor_AES_Base_OpenSSL() override;

    int32 GetCipherBlockSizeBytes() const override;
    int32 GetCipherInitializationVectorSizeBytes() const override;
    EPlatformCryptoResult GenerateAuthTag(FCryptoBuffer Tag, int32& OutWritten) override;
    int32 GetUpdateBufferSizeBytes(FCryptoBytesView Input) const override;
    EPlatformCryptoResult Update(FCryptoBytesView Input, FCryptoBuffer Output, int32& OutWritten) override;
    int32 GetFinalizeBufferSizeBytes() const override;
    EPlatformCryptoResult Finalize(FCryptoBuffer Output, int32& OutWritten) override;

    EPlatformCryptoResult Initialize(FCryptoBytesView Key, FCryptoBytesView InitializationVector);
    EPlatformCryptoState GetState() const { return State; }

protected:
    evp_cipher_ctx_st* Context;
    EPlatformCryptoState State = EPlatformCryptoState::Uninitialized;
};

class FPlatformCryptoDecryptor_AES_Base_OpenSSL : public FPlatformCryptoDecryptor
{
public:
    FPlatformCryptoDecryptor_AES_Base_OpenSSL();
    ~FPlatformCryptoDecryptor_AES_Base_OpenSSL() override;

    int32 GetCipherBlockSizeBytes() const override;
    int32 GetCipherInitializationVectorSizeBytes() const override;
    EPlatformCryptoResult SetAuthTag(FCryptoBytesView Tag) override;
    int32 GetUpdateBufferSizeBytes(FCryptoBytesView Input) const override;
    EPlatformCryptoResult Update(FCryptoBytesView Input, FCryptoBuffer Output, int32& OutWritten) override;
    int32 GetFinalizeBufferSizeBytes() const override;
    EPlatformCryptoResult Finalize(FCryptoBuffer Output, int32& OutWritten) override;

    EPlatformCryptoResult Initialize(FCryptoBytesView Key, FCryptoBytesView InitializationVector);
    EPlatformCryptoState GetState() const { return State; }

protected:
    evp_cipher_ctx_st* Context;
    EPlatformCryptoState State = EPlatformCryptoState::Uninitialized;
};

class FPlatformCryptoEncryptor_AES_256_GCM_OpenSSL final : public FPlatformCryptoEncryptor_AES_Base_OpenSSL
{
public:
    FInternedName GetCipherName() const override;
    int32 GetCipherAuthTagSizeBytes() const override { return 16; }
};

class FPlatformCryptoDecryptor_AES_256_GCM_OpenSSL final : public FPlatformCryptoDecryptor_AES_Base_OpenSSL
{
public:
    FInternedName GetCipherName() const override;
    int32 GetCipherAuthTagSizeBytes() const override { return 16; }
};

template <typename T> struct TPlatformCryptoDeleter
{
    void operator()(T* Object) const { delete Object; }
};
using FPlatformCryptoEncryptorPtr =
    std::unique_ptr<FPlatformCryptoEncryptor, TPlatformCryptoDeleter<FPlatformCryptoEncryptor>>;
using FPlatformCryptoDecryptorPtr =
    std::unique_ptr<FPlatformCryptoDecryptor, TPlatformCryptoDeleter<FPlatformCryptoDecryptor>>;

// Stateless; any thread. The key must be 32 bytes and the IV at least 12, of which only the first 12 count (callers
// that hand 16-byte IVs rely on that). No additional authenticated data.
class FPlatformCryptoOpenSSL
{
public:
    static FPlatformCryptoEncryptorPtr CreateEncryptor_AES_256_GCM(FCryptoBytesView Key,
                                                                   FCryptoBytesView InitializationVector);
    // The tag must be 16 bytes.
    static FPlatformCryptoDecryptorPtr
    CreateDecryptor_AES_256_GCM(FCryptoBytesView Key, FCryptoBytesView InitializationVector, FCryptoBytesView AuthTag);
    // The ciphertext (as long as the plaintext) and a 16-byte tag; empty arrays and Failure on any failure.
    static TArray<uint8> Encrypt_AES_256_GCM(FCryptoBytesView Plaintext, FCryptoBytesView Key,
                                             FCryptoBytesView InitializationVector, TArray<uint8>& OutAuthTag,
                                             EPlatformCryptoResult& OutResult);
    // Nothing unless the tag proves the data: an empty array and Failure otherwise.
    static TArray<uint8> Decrypt_AES_256_GCM(FCryptoBytesView Ciphertext, FCryptoBytesView Key,
                                             FCryptoBytesView InitializationVector, FCryptoBytesView AuthTag,
                                             EPlatformCryptoResult& OutResult);
    // An RSA key from big-endian unsigned components; the private exponent may be empty (a public key). An empty
    // public exponent gives null (with a Warning): such a key could verify nothing. Null also when OpenSSL refuses
    // the components. The caller frees the key with EVP_PKEY_free and verifies with EVP_DigestVerify.
    static evp_pkey_st* CreateRsaKey(FCryptoBytesView PublicExponent, FCryptoBytesView PrivateExponent,
                                     FCryptoBytesView Modulus);
};
