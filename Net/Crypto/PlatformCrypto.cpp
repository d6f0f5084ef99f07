/// \file AES-256-GCM cipher objects and one-shot functions, and RSA keys from components, over OpenSSL 3 EVP.
#include "Net/Crypto/PlatformCrypto.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Crypto/RsaKey.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace
{
const FLazyName CipherName(u"AES_256_GCM");

const EVP_CIPHER* Cipher()
{
    return EVP_aes_256_gcm();
}

// The context's figure once a cipher is set, the cipher's own before.
int32 BlockSize(const EVP_CIPHER_CTX* Context)
{
    return Context != nullptr && EVP_CIPHER_CTX_get0_cipher(Context) != nullptr
               ? EVP_CIPHER_CTX_get_block_size(Context)
               : EVP_CIPHER_get_block_size(Cipher());
}

int32 IvLength(const EVP_CIPHER_CTX* Context)
{
    return Context != nullptr && EVP_CIPHER_CTX_get0_cipher(Context) != nullptr ? EVP_CIPHER_CTX_get_iv_length(Context)
                                                                                 : EVP_CIPHER_get_iv_length(Cipher());
}

TArray<uint8> LittleEndianCopy(FCryptoBytesView BigEndian)
{
    TArray<uint8> Out;
    if (BigEndian.Count <= 0 || BigEndian.Data == nullptr)
        return Out;
    Out.SetNumUnconstructed(BigEndian.Count);
    for (int32 Index = 0; Index < BigEndian.Count; ++Index)
        Out[Index] = BigEndian.Data[BigEndian.Count - 1 - Index];
    return Out;
}
} // namespace

const char16_t* PlatformCryptoStateName(EPlatformCryptoState State)
{
    switch (State)
    {
    case EPlatformCryptoState::Uninitialized:
        return u"Uninitialized";
    case EPlatformCryptoState::Initialized:
        return u"Initialized";
    case EPlatformCryptoState::Finalized:
        return u"Finalized";
    default:
        return u"";
    }
}

// ---- Encryptor --------------------------------------------------------------------------------------------------

FPlatformCryptoEncryptor_AES_Base_OpenSSL::FPlatformCryptoEncryptor_AES_Base_OpenSSL() : Context(EVP_CIPHER_CTX_new())
{
}

FPlatformCryptoEncryptor_AES_Base_OpenSSL::~FPlatformCryptoEncryptor_AES_Base_OpenSSL()
{
    EVP_CIPHER_CTX_free(Context);
}

int32 FPlatformCryptoEncryptor_AES_Base_OpenSSL::GetCipherBlockSizeBytes() const
{
    return BlockSize(Context);
}

int32 FPlatformCryptoEncryptor_AES_Base_OpenSSL::GetCipherInitializationVectorSizeBytes() const
{
    return IvLength(Context);
}

EPlatformCryptoResult FPlatformCryptoEncryptor_AES_Base_OpenSSL::Initialize(FCryptoBytesView Key,
                                                                            FCryptoBytesView InitializationVector)
{
    if (State != EPlatformCryptoState::Uninitialized)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Initialize: Invalid state. Was %s, but should be "
                u"Uninitialized",
                PlatformCryptoStateName(State));
        return EPlatformCryptoResult::Failure;
    }
    const int Result = EVP_EncryptInit_ex(Context, Cipher(), nullptr, Key.Data, InitializationVector.Data);
    if (Result != 1)
    {
        ERR_clear_error();
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Initialize: EVP_EncryptInit_ex failed. Result=[%d]", Result);
        return EPlatformCryptoResult::Failure;
    }
    State = EPlatformCryptoState::Initialized;
    return EPlatformCryptoResult::Success;
}

EPlatformCryptoResult FPlatformCryptoEncryptor_AES_Base_OpenSSL::GenerateAuthTag(FCryptoBuffer Tag, int32& OutWritten)
{
    OutWritten = 0;
    if (State != EPlatformCryptoState::Finalized)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::GenerateAuthTag: Invalid state. Was %s, but should be "
                u"Finalized",
                PlatformCryptoStateName(State));
        return EPlatformCryptoResult::Failure;
    }
    const int32 Expected = GetCipherAuthTagSizeBytes();
    if (Tag.Count < Expected)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::GenerateAuthTag: Invalid AuthTag Size. TagSize=[%d] "
                u"Expected=[%d]",
                Tag.Count, Expected);
        return EPlatformCryptoResult::Failure;
    }
    const int Result = EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, Tag.Count, Tag.Data);
    if (Result != 1)
    {
        ERR_clear_error();
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::GenerateAuthTag: EVP_CIPHER_CTX_ctrl failed. Result=[%d]",
                Result);
        return EPlatformCryptoResult::Failure;
    }
    OutWritten = Expected;
    return EPlatformCryptoResult::Success;
}

int32 FPlatformCryptoEncryptor_AES_Base_OpenSSL::GetUpdateBufferSizeBytes(FCryptoBytesView Input) const
{
    return Input.Count + GetCipherBlockSizeBytes() - 1;
}

EPlatformCryptoResult FPlatformCryptoEncryptor_AES_Base_OpenSSL::Update(FCryptoBytesView Input, FCryptoBuffer Output,
                                                                        int32& OutWritten)
{
    OutWritten = 0;
    if (State != EPlatformCryptoState::Initialized)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Update: Invalid state. Was %s, but should be Initialized",
                PlatformCryptoStateName(State));
        return EPlatformCryptoResult::Failure;
    }
    const int32 Needed = GetUpdateBufferSizeBytes(Input);
    if (Output.Count < Needed)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Update: Invalid buffer size. Was %d needed %d", Output.Count,
                Needed);
        return EPlatformCryptoResult::Failure;
    }
    const int Result = Input.Count < 0 ? 0 : EVP_EncryptUpdate(Context, Output.Data, &OutWritten, Input.Data, Input.Count);
    if (Result != 1)
    {
        OutWritten = 0;
        ERR_clear_error();
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Update: EVP_EncryptUpdate failed. Result=[%d]", Result);
        return EPlatformCryptoResult::Failure;
    }
    return EPlatformCryptoResult::Success;
}

int32 FPlatformCryptoEncryptor_AES_Base_OpenSSL::GetFinalizeBufferSizeBytes() const
{
    return GetCipherBlockSizeBytes();
}

EPlatformCryptoResult FPlatformCryptoEncryptor_AES_Base_OpenSSL::Finalize(FCryptoBuffer Output, int32& OutWritten)
{
    OutWritten = 0;
    if (State != EPlatformCryptoState::Initialized)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Finalize: Invalid state. Was %s, but should be Initialized",
                PlatformCryptoStateName(State));
        return EPlatformCryptoResult::Failure;
    }
    if (Output.Count < GetFinalizeBufferSizeBytes())
        return EPlatformCryptoResult::Failure;
    const int Result = EVP_EncryptFinal_ex(Context, Output.Data, &OutWritten);
    if (Result != 1)
    {
        OutWritten = 0;
        ERR_clear_error();
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Finalize: EVP_EncryptFinal_ex failed. Result=[%d]", Result);
        return EPlatformCryptoResult::Failure;
    }
    State = EPlatformCryptoState::Finalized;
    return EPlatformCryptoResult::Success;
}

FInternedName FPlatformCryptoEncryptor_AES_256_GCM_OpenSSL::GetCipherName() const
{
    return CipherName.Resolve();
}

// ---- Decryptor --------------------------------------------------------------------------------------------------

FPlatformCryptoDecryptor_AES_Base_OpenSSL::FPlatformCryptoDecryptor_AES_Base_OpenSSL() : Context(EVP_CIPHER_CTX_new())
{
}

FPlatformCryptoDecryptor_AES_Base_OpenSSL::~FPlatformCryptoDecryptor_AES_Base_OpenSSL()
{
    EVP_CIPHER_CTX_free(Context);
}

int32 FPlatformCryptoDecryptor_AES_Base_OpenSSL::GetCipherBlockSizeBytes() const
{
    return BlockSize(Context);
}

int32 FPlatformCryptoDecryptor_AES_Base_OpenSSL::GetCipherInitializationVectorSizeBytes() const
{
    return IvLength(Context);
}

EPlatformCryptoResult FPlatformCryptoDecryptor_AES_Base_OpenSSL::Initialize(FCryptoBytesView Key,
                                                                            FCryptoBytesView InitializationVector)
{
    if (State != EPlatformCryptoState::Uninitialized)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Initialize: Invalid state. Was %s, but should be "
                u"Uninitialized",
                PlatformCryptoStateName(State));
        return EPlatformCryptoResult::Failure;
    }
    const int Result = EVP_DecryptInit_ex(Context, Cipher(), nullptr, Key.Data, InitializationVector.Data);
    if (Result != 1)
    {
        ERR_clear_error();
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Initialize: EVP_DecryptInit_ex failed. Result=[%d]", Result);
        return EPlatformCryptoResult::Failure;
    }
    State = EPlatformCryptoState::Initialized;
    return EPlatformCryptoResult::Success;
}

EPlatformCryptoResult FPlatformCryptoDecryptor_AES_Base_OpenSSL::SetAuthTag(FCryptoBytesView Tag)
{
    if (State != EPlatformCryptoState::Initialized)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::SetAuthTag: Invalid state. Was %s, but should be "
                u"Initialized",
                PlatformCryptoStateName(State));
        return EPlatformCryptoResult::Failure;
    }
    const int32 Expected = GetCipherAuthTagSizeBytes();
    if (Tag.Count != Expected)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::SetAuthTag: Invalid AuthTag Size. TagSize=[%d] "
                u"Expected=[%d]",
                Tag.Count, Expected);
        return EPlatformCryptoResult::Failure;
    }
    const int Result =
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, Tag.Count, const_cast<uint8*>(Tag.Data));
    if (Result != 1)
    {
        ERR_clear_error();
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::SetAuthTag: EVP_CIPHER_CTX_ctrl failed. Result=[%d]",
                Result);
        return EPlatformCryptoResult::Failure;
    }
    return EPlatformCryptoResult::Success;
}

int32 FPlatformCryptoDecryptor_AES_Base_OpenSSL::GetUpdateBufferSizeBytes(FCryptoBytesView Input) const
{
    return Input.Count + GetCipherBlockSizeBytes();
}

EPlatformCryptoResult FPlatformCryptoDecryptor_AES_Base_OpenSSL::Update(FCryptoBytesView Input, FCryptoBuffer Output,
                                                                        int32& OutWritten)
{
    OutWritten = 0;
    if (State != EPlatformCryptoState::Initialized)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Update: Invalid state. Was %s, but should be Initialized",
                PlatformCryptoStateName(State));
        return EPlatformCryptoResult::Failure;
    }
    const int32 Needed = GetUpdateBufferSizeBytes(Input);
    if (Output.Count < Needed)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Update: Invalid buffer size. Was %d needed %d", Output.Count,
                Needed);
        return EPlatformCryptoResult::Failure;
    }
    const int Result = Input.Count < 0 ? 0 : EVP_DecryptUpdate(Context, Output.Data, &OutWritten, Input.Data, Input.Count);
    if (Result != 1)
    {
        OutWritten = 0;
        ERR_clear_error();
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Update: EVP_DecryptUpdate failed. Result=[%d]", Result);
        return EPlatformCryptoResult::Failure;
    }
    return EPlatformCryptoResult::Success;
}

int32 FPlatformCryptoDecryptor_AES_Base_OpenSSL::GetFinalizeBufferSizeBytes() const
{
    return 0;
}

EPlatformCryptoResult FPlatformCryptoDecryptor_AES_Base_OpenSSL::Finalize(FCryptoBuffer Output, int32& OutWritten)
{
    OutWritten = 0;
    if (State != EPlatformCryptoState::Initialized)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Finalize: Invalid state. Was %s, but should be Initialized",
                PlatformCryptoStateName(State));
        return EPlatformCryptoResult::Failure;
    }
    if (Output.Count < GetFinalizeBufferSizeBytes())
        return EPlatformCryptoResult::Failure;
    const int Result = EVP_DecryptFinal_ex(Context, Output.Data, &OutWritten);
    if (Result != 1)
    {
        OutWritten = 0;
        ERR_clear_error();
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Finalize: EVP_DecryptFinal_ex failed. Result=[%d]", Result);
        return EPlatformCryptoResult::Failure;
    }
    State = EPlatformCryptoState::Finalized;
    return EPlatformCryptoResult::Success;
}

FInternedName FPlatformCryptoDecryptor_AES_256_GCM_OpenSSL::GetCipherName() const
{
    return CipherName.Resolve();
}

// ---- Factories and one-shot functions ---------------------------------------------------------------------------

namespace
{
// The key and IV checks of both factories; Kind names the object in the warnings.
bool HasValidKeyAndIv(FCryptoBytesView Key, FCryptoBytesView InitializationVector, const char16_t* Kind)
{
    const int32 KeyLength = EVP_CIPHER_get_key_length(Cipher());
    if (Key.Count != KeyLength)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning, u"Invalid Key Size, failed to create %s. KeySize=[%d] Expected=[%d]",
                Kind, Key.Count, KeyLength);
        return false;
    }
    const int32 IvSize = EVP_CIPHER_get_iv_length(Cipher());
    if (InitializationVector.Count < IvSize)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"Invalid InitializationVector Size, failed to create %s. InitializationVectorSize=[%d] Expected=[%d]",
                Kind, InitializationVector.Count, IvSize);
        return false;
    }
    return true;
}

bool PrepareDecryptor(FPlatformCryptoDecryptor_AES_256_GCM_OpenSSL& Decryptor, FCryptoBytesView Key,
                      FCryptoBytesView InitializationVector, FCryptoBytesView AuthTag)
{
    if (!HasValidKeyAndIv(Key, InitializationVector, u"Decryptor") || AuthTag.Count < 16)
        return false;
    return Decryptor.Initialize(Key, InitializationVector) == EPlatformCryptoResult::Success &&
           Decryptor.SetAuthTag(AuthTag) == EPlatformCryptoResult::Success;
}
} // namespace

FPlatformCryptoEncryptorPtr FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(FCryptoBytesView Key,
                                                                                FCryptoBytesView InitializationVector)
{
    if (!HasValidKeyAndIv(Key, InitializationVector, u"Encryptor"))
        return nullptr;
    auto* Encryptor = new (std::nothrow) FPlatformCryptoEncryptor_AES_256_GCM_OpenSSL();
    FPlatformCryptoEncryptorPtr Owned(Encryptor);
    if (Encryptor == nullptr || Encryptor->Initialize(Key, InitializationVector) != EPlatformCryptoResult::Success)
        return nullptr;
    return Owned;
}

FPlatformCryptoDecryptorPtr FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(FCryptoBytesView Key,
                                                                                FCryptoBytesView InitializationVector,
                                                                                FCryptoBytesView AuthTag)
{
    if (!HasValidKeyAndIv(Key, InitializationVector, u"Decryptor") || AuthTag.Count < 16)
        return nullptr;
    auto* Decryptor = new (std::nothrow) FPlatformCryptoDecryptor_AES_256_GCM_OpenSSL();
    FPlatformCryptoDecryptorPtr Owned(Decryptor);
    if (Decryptor == nullptr || !PrepareDecryptor(*Decryptor, Key, InitializationVector, AuthTag))
        return nullptr;
    return Owned;
}

TArray<uint8> FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(FCryptoBytesView Plaintext, FCryptoBytesView Key,
                                                          FCryptoBytesView InitializationVector,
                                                          TArray<uint8>& OutAuthTag, EPlatformCryptoResult& OutResult)
{
    OutResult = EPlatformCryptoResult::Failure;
    // The factory's checks and set-up, on an object that needs no block of its own.
    if (!HasValidKeyAndIv(Key, InitializationVector, u"Encryptor"))
        return TArray<uint8>();
    FPlatformCryptoEncryptor_AES_256_GCM_OpenSSL Object;
    if (Object.Initialize(Key, InitializationVector) != EPlatformCryptoResult::Success)
        return TArray<uint8>();
    FPlatformCryptoEncryptor* const Encryptor = &Object;
    TArray<uint8> Buffer;
    Buffer.SetNumUnconstructed(Encryptor->GetUpdateBufferSizeBytes(Plaintext) + Encryptor->GetFinalizeBufferSizeBytes());
    int32 Updated = 0;
    int32 Finalized = 0;
    if (Encryptor->Update(Plaintext, FCryptoBuffer(Buffer), Updated) != EPlatformCryptoResult::Success ||
        Encryptor->Finalize(FCryptoBuffer(Buffer.GetData() + Updated, Buffer.Num() - Updated), Finalized) !=
            EPlatformCryptoResult::Success)
        return TArray<uint8>();
    // GCM adds no bytes: the buffer only loses its spare byte, without a new block.
    Buffer.SetNumZeroed(Updated + Finalized, false);
    OutAuthTag.SetNumUnconstructed(Encryptor->GetCipherAuthTagSizeBytes());
    int32 TagWritten = 0;
    if (Encryptor->GenerateAuthTag(FCryptoBuffer(OutAuthTag), TagWritten) != EPlatformCryptoResult::Success)
    {
        OutAuthTag.Empty();
        return TArray<uint8>();
    }
    OutAuthTag.SetNum(TagWritten);
    OutResult = EPlatformCryptoResult::Success;
    return Buffer;
}

TArray<uint8> FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(FCryptoBytesView Ciphertext, FCryptoBytesView Key,
                                                          FCryptoBytesView InitializationVector,
                                                          FCryptoBytesView AuthTag, EPlatformCryptoResult& OutResult)
{
    OutResult = EPlatformCryptoResult::Failure;
    FPlatformCryptoDecryptor_AES_256_GCM_OpenSSL Object;
    if (!PrepareDecryptor(Object, Key, InitializationVector, AuthTag))
        return TArray<uint8>();
    FPlatformCryptoDecryptor* const Decryptor = &Object;
    TArray<uint8> Buffer;
    Buffer.SetNumUnconstructed(Decryptor->GetUpdateBufferSizeBytes(Ciphertext) +
                               Decryptor->GetFinalizeBufferSizeBytes());
    int32 Updated = 0;
    int32 Finalized = 0;
    if (Decryptor->Update(Ciphertext, FCryptoBuffer(Buffer), Updated) != EPlatformCryptoResult::Success ||
        Decryptor->Finalize(FCryptoBuffer(Buffer.GetData() + Updated, Buffer.Num() - Updated), Finalized) !=
            EPlatformCryptoResult::Success)
        return TArray<uint8>();
    // GCM adds no bytes: the buffer only loses its spare byte, without a new block.
    Buffer.SetNumZeroed(Updated + Finalized, false);
    OutResult = EPlatformCryptoResult::Success;
    return Buffer;
}

evp_pkey_st* FPlatformCryptoOpenSSL::CreateRsaKey(FCryptoBytesView PublicExponent, FCryptoBytesView PrivateExponent,
                                                  FCryptoBytesView Modulus)
{
    if (PublicExponent.Count <= 0 || PublicExponent.Data == nullptr)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"FPlatformCryptoOpenSSL::CreateRsaKey: the public exponent is empty, no key made");
        return nullptr;
    }
    // The one construction path: the core's key builder takes little-endian components.
    return CreateRsaKeyFromComponents(LittleEndianCopy(PublicExponent), LittleEndianCopy(PrivateExponent),
                                      LittleEndianCopy(Modulus));
}
