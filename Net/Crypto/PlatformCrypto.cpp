/// \file AES-256-GCM cipher objects and one-shot functions, and RSA keys from components, over OpenSSL 3 EVP.
#include "Net/Crypto/PlatformCrypto.h"

#include "Core/Crypto/RsaKey.h"
#include "Core/Logging/LogMacros.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace
{
// The encryptor and the decryptor both report this name; it is resolved when GetCipherName is
// called.
const FLazyName CipherName(u"AES_256_GCM");

// Fetched once for the process: the built-in cipher object would make OpenSSL look the implementation up by name,
// under its locks, on every initialisation.
const EVP_CIPHER* Cipher()
{
    // The function-local static makes the fetch run once, even when threads race to the first
    // call. The fetched object is never freed, since contexts and later calls go on using the
    // pointer for the life of the process.
    static const EVP_CIPHER* const Fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    // A failed fetch is remembered as null, so each later call then takes the built-in cipher
    // object.
    return Fetched != nullptr ? Fetched : EVP_aes_256_gcm();
}

// The cipher's fixed sizes, read once: the one-shot functions check them on every call.
struct FCipherSizes
{
    int32 Key;
    int32 Iv;
};
const FCipherSizes& CipherSizes()
{
    // Key comes out as 32 bytes and Iv as 12, the default IV length of GCM.
    static const FCipherSizes Sizes{EVP_CIPHER_get_key_length(Cipher()), EVP_CIPHER_get_iv_length(Cipher())};
    return Sizes;
}

// The context's figure once a cipher is set, the cipher's own before.
int32 BlockSize(const EVP_CIPHER_CTX* Context)
{
    // The context is null when EVP_CIPHER_CTX_new failed, and holds no cipher before Initialize;
    // both cases fall back to the cipher itself, so buffer sizes can be asked for at any time. GCM
    // works as a stream, so the figure is 1 and not the 16 bytes of an AES block.
    return Context != nullptr && EVP_CIPHER_CTX_get0_cipher(Context) != nullptr ? EVP_CIPHER_CTX_get_block_size(Context)
                                                                                : EVP_CIPHER_get_block_size(Cipher());
}

// Makes the same choice as BlockSize; before a cipher is set the answer is 12 bytes.
int32 IvLength(const EVP_CIPHER_CTX* Context)
{
    return Context != nullptr && EVP_CIPHER_CTX_get0_cipher(Context) != nullptr ? EVP_CIPHER_CTX_get_iv_length(Context)
                                                                                : EVP_CIPHER_get_iv_length(Cipher());
}

// Reverses the byte order for the RSA key builder: {0x12, 0x34, 0x56} becomes {0x56, 0x34, 0x12}.
// A null or empty view gives an empty array, which is how an absent component is passed on.
TArray<uint8> LittleEndianCopy(FCryptoBytesView BigEndian)
{
    TArray<uint8> Out;
    if (BigEndian.Count <= 0 || BigEndian.Data == nullptr)
        return Out;
    // The elements start out uninitialised, which is fine only because the loop below writes every
    // one of them.
    Out.SetNumUnconstructed(BigEndian.Count);
    for (int32 Index = 0; Index < BigEndian.Count; ++Index)
        Out[Index] = BigEndian.Data[BigEndian.Count - 1 - Index];
    return Out;
}
} // namespace

// Used in the wrong-state warnings. A value outside the enum gives an empty string and not null,
// so the result can always be formatted with %s.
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

namespace
{
// One direction of the cipher; Class names the object in the warnings, the EVP names say which call failed.
struct FCipherDirection
{
    const char16_t* Class;
    // The direction argument of EVP_CipherInit_ex: 1 encrypts, 0 decrypts. The context remembers
    // it, so the update and finalize calls don't take it again. RunOneShot also picks the thread's
    // context by it.
    int Encrypt;
    // These three names are only for the log. The calls really made are the direction-neutral
    // EVP_CipherInit_ex, EVP_CipherUpdate and EVP_CipherFinal_ex, so search for those when
    // following a warning back to the code.
    const char16_t* InitName;
    const char16_t* UpdateName;
    const char16_t* FinalName;
};

const FCipherDirection EncryptDirection{u"FPlatformCryptoEncryptor_AES_Base_OpenSSL", 1, u"EVP_EncryptInit_ex",
                                        u"EVP_EncryptUpdate", u"EVP_EncryptFinal_ex"};
const FCipherDirection DecryptDirection{u"FPlatformCryptoDecryptor_AES_Base_OpenSSL", 0, u"EVP_DecryptInit_ex",
                                        u"EVP_DecryptUpdate", u"EVP_DecryptFinal_ex"};

// Guards the order of calls: Initialize needs Uninitialized, Update, SetAuthTag and Finalize need
// Initialized, GenerateAuthTag needs Finalized. A call out of order is logged and refused before
// it reaches OpenSSL, and the state stays as it was.
bool IsInState(EPlatformCryptoState State, EPlatformCryptoState Wanted, const FCipherDirection& Direction,
               const char16_t* Function)
{
    if (State == Wanted)
        return true;
    TAV_LOG(LogPlatformCryptoOpenSSL, Warning, u"%s::%s: Invalid state. Was %s, but should be %s", Direction.Class,
            Function, PlatformCryptoStateName(State), PlatformCryptoStateName(Wanted));
    return false;
}

EPlatformCryptoResult EvpFailed(const FCipherDirection& Direction, const char16_t* Function, const char16_t* EvpName,
                                int Result)
{
    // OpenSSL keeps its errors in a queue per thread. Emptying it here keeps this failure from
    // being taken for the error of some later, unrelated OpenSSL call on the same thread.
    ERR_clear_error();
    TAV_LOG(LogPlatformCryptoOpenSSL, Warning, u"%s::%s: %s failed. Result=[%d]", Direction.Class, Function, EvpName,
            Result);
    // Returning Failure lets a caller log and leave in one statement.
    return EPlatformCryptoResult::Failure;
}

// Moves an object from Uninitialized to Initialized by handing the context its cipher, key, IV and
// direction. EVP_CipherInit_ex gets pointers without lengths, so the sizes must have been checked
// before; the factories do that in HasValidKeyAndIv.
EPlatformCryptoResult InitializeCipher(EVP_CIPHER_CTX* Context, EPlatformCryptoState& State,
                                       const FCipherDirection& Direction, FCryptoBytesView Key,
                                       FCryptoBytesView InitializationVector)
{
    if (!IsInState(State, EPlatformCryptoState::Uninitialized, Direction, u"Initialize"))
        return EPlatformCryptoResult::Failure;
    // A context that holds the cipher already is only re-keyed: naming the cipher again would free and make anew the
    // cipher's own state inside it.
    const EVP_CIPHER* Wanted = EVP_CIPHER_CTX_get0_cipher(Context) == Cipher() ? nullptr : Cipher();
    const int Result =
        EVP_CipherInit_ex(Context, Wanted, nullptr, Key.Data, InitializationVector.Data, Direction.Encrypt);
    if (Result != 1)
        return EvpFailed(Direction, u"Initialize", Direction.InitName, Result);
    // Set only after OpenSSL accepted the key and IV, so a failed call leaves the object
    // Uninitialized and Update still refuses to run.
    State = EPlatformCryptoState::Initialized;
    return EPlatformCryptoResult::Success;
}

// State is taken by value because an update never changes it: after one call, good or failed, the
// object is still Initialized, so long input can be fed in several pieces. When decrypting, the
// bytes written here are not yet authenticated; they may be relied on only once Finalize has
// succeeded.
EPlatformCryptoResult UpdateCipher(EVP_CIPHER_CTX* Context, EPlatformCryptoState State,
                                   const FCipherDirection& Direction, int32 Needed, FCryptoBytesView Input,
                                   FCryptoBuffer Output, int32& OutWritten)
{
    OutWritten = 0;
    if (!IsInState(State, EPlatformCryptoState::Initialized, Direction, u"Update"))
        return EPlatformCryptoResult::Failure;
    // Needed comes from the direction's GetUpdateBufferSizeBytes. EVP_CipherUpdate is not told how
    // large the output is, so this test is what keeps it from writing past the end.
    if (Output.Count < Needed)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning, u"%s::Update: Invalid buffer size. Was %d needed %d",
                Direction.Class, Output.Count, Needed);
        return EPlatformCryptoResult::Failure;
    }
    // A negative count never reaches OpenSSL; it is turned into result 0 and takes the same
    // failure path as a refused update.
    const int Result =
        Input.Count < 0 ? 0 : EVP_CipherUpdate(Context, Output.Data, &OutWritten, Input.Data, Input.Count);
    if (Result != 1)
    {
        // OpenSSL may have set the count before it failed, so it is put back to zero and a caller
        // never sees a length together with Failure.
        OutWritten = 0;
        return EvpFailed(Direction, u"Update", Direction.UpdateName, Result);
    }
    return EPlatformCryptoResult::Success;
}

// Closes the message and moves the object to Finalized, after which Update and a second Finalize
// are refused. When encrypting, this completes the tag that GenerateAuthTag reads; when
// decrypting, this is where the tag given to SetAuthTag is compared, so a changed ciphertext, key,
// IV or tag shows up as a failure here.
EPlatformCryptoResult FinalizeCipher(EVP_CIPHER_CTX* Context, EPlatformCryptoState& State,
                                     const FCipherDirection& Direction, int32 Needed, FCryptoBuffer Output,
                                     int32& OutWritten)
{
    OutWritten = 0;
    if (!IsInState(State, EPlatformCryptoState::Initialized, Direction, u"Finalize"))
        return EPlatformCryptoResult::Failure;
    // Unlike in UpdateCipher, a buffer that is too small is refused without a warning. The state
    // stays Initialized, so the call can be repeated with a larger one.
    if (Output.Count < Needed)
        return EPlatformCryptoResult::Failure;
    const int Result = EVP_CipherFinal_ex(Context, Output.Data, &OutWritten);
    if (Result != 1)
    {
        OutWritten = 0;
        return EvpFailed(Direction, u"Finalize", Direction.FinalName, Result);
    }
    State = EPlatformCryptoState::Finalized;
    return EPlatformCryptoResult::Success;
}

// The tag checks of both directions: the encryptor reads into at least Expected bytes, the decryptor sets exactly
// Expected.
EPlatformCryptoResult ControlTag(EVP_CIPHER_CTX* Context, EPlatformCryptoState State, EPlatformCryptoState Wanted,
                                 const FCipherDirection& Direction, const char16_t* Function, int Control, uint8* Data,
                                 int32 Count, bool bSizeOk, int32 Expected)
{
    // The state is tested before the size, so a call that is wrong in both ways logs only the
    // state.
    if (!IsInState(State, Wanted, Direction, Function))
        return EPlatformCryptoResult::Failure;
    if (!bSizeOk)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning, u"%s::%s: Invalid AuthTag Size. TagSize=[%d] Expected=[%d]",
                Direction.Class, Function, Count, Expected);
        return EPlatformCryptoResult::Failure;
    }
    // Control picks the direction of the copy: EVP_CTRL_GCM_GET_TAG writes Count bytes to Data,
    // EVP_CTRL_GCM_SET_TAG reads them from it.
    const int Result = EVP_CIPHER_CTX_ctrl(Context, Control, Count, Data);
    if (Result != 1)
        return EvpFailed(Direction, Function, u"EVP_CIPHER_CTX_ctrl", Result);
    return EPlatformCryptoResult::Success;
}
} // namespace

// ---- Encryptor --------------------------------------------------------------------------------------------------

FPlatformCryptoEncryptor_AES_Base_OpenSSL::FPlatformCryptoEncryptor_AES_Base_OpenSSL() : Context(EVP_CIPHER_CTX_new())
{
}

FPlatformCryptoEncryptor_AES_Base_OpenSSL::~FPlatformCryptoEncryptor_AES_Base_OpenSSL()
{
    // Accepts null, so an object whose context could not be made is destroyed the same way.
    // Freeing also wipes the key material held in the context.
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
    return InitializeCipher(Context, State, EncryptDirection, Key, InitializationVector);
}

// Works only after Finalize, because a GCM tag covers the whole message and is not complete
// earlier. OutWritten stays 0 unless the tag was really read.
EPlatformCryptoResult FPlatformCryptoEncryptor_AES_Base_OpenSSL::GenerateAuthTag(FCryptoBuffer Tag, int32& OutWritten)
{
    OutWritten = 0;
    const int32 Expected = GetCipherAuthTagSizeBytes();
    const EPlatformCryptoResult Result =
        ControlTag(Context, State, EPlatformCryptoState::Finalized, EncryptDirection, u"GenerateAuthTag",
                   EVP_CTRL_GCM_GET_TAG, Tag.Data, Tag.Count, Tag.Count >= Expected, Expected);
    if (Result == EPlatformCryptoResult::Success)
        OutWritten = Expected;
    return Result;
}

int32 FPlatformCryptoEncryptor_AES_Base_OpenSSL::GetUpdateBufferSizeBytes(FCryptoBytesView Input) const
{
    // The usual bound for a block cipher, where up to a block less one byte may be held over from
    // earlier updates. With GCM's block size of 1, 100 bytes of input need 100 + 1 - 1 = 100 bytes
    // of output.
    return Input.Count + GetCipherBlockSizeBytes() - 1;
}

EPlatformCryptoResult FPlatformCryptoEncryptor_AES_Base_OpenSSL::Update(FCryptoBytesView Input, FCryptoBuffer Output,
                                                                        int32& OutWritten)
{
    return UpdateCipher(Context, State, EncryptDirection, GetUpdateBufferSizeBytes(Input), Input, Output, OutWritten);
}

int32 FPlatformCryptoEncryptor_AES_Base_OpenSSL::GetFinalizeBufferSizeBytes() const
{
    // One block, so for GCM Finalize asks for a buffer of at least 1 byte although it writes
    // nothing into it.
    return GetCipherBlockSizeBytes();
}

EPlatformCryptoResult FPlatformCryptoEncryptor_AES_Base_OpenSSL::Finalize(FCryptoBuffer Output, int32& OutWritten)
{
    return FinalizeCipher(Context, State, EncryptDirection, GetFinalizeBufferSizeBytes(), Output, OutWritten);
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
    return InitializeCipher(Context, State, DecryptDirection, Key, InitializationVector);
}

// Has to come after Initialize and before Finalize, which does the comparison. The const_cast is
// needed because EVP_CIPHER_CTX_ctrl takes a plain pointer for reading and writing alike; setting
// a tag only copies from it.
EPlatformCryptoResult FPlatformCryptoDecryptor_AES_Base_OpenSSL::SetAuthTag(FCryptoBytesView Tag)
{
    const int32 Expected = GetCipherAuthTagSizeBytes();
    return ControlTag(Context, State, EPlatformCryptoState::Initialized, DecryptDirection, u"SetAuthTag",
                      EVP_CTRL_GCM_SET_TAG, const_cast<uint8*>(Tag.Data), Tag.Count, Tag.Count == Expected, Expected);
}

int32 FPlatformCryptoDecryptor_AES_Base_OpenSSL::GetUpdateBufferSizeBytes(FCryptoBytesView Input) const
{
    // One block more than the input, and so one byte more than the encryptor asks for: 100 bytes
    // of ciphertext need a buffer of 101, and one of exactly 100 is refused.
    return Input.Count + GetCipherBlockSizeBytes();
}

EPlatformCryptoResult FPlatformCryptoDecryptor_AES_Base_OpenSSL::Update(FCryptoBytesView Input, FCryptoBuffer Output,
                                                                        int32& OutWritten)
{
    return UpdateCipher(Context, State, DecryptDirection, GetUpdateBufferSizeBytes(Input), Input, Output, OutWritten);
}

int32 FPlatformCryptoDecryptor_AES_Base_OpenSSL::GetFinalizeBufferSizeBytes() const
{
    // No room is needed, so Finalize can be given an empty buffer; it then only checks the tag.
    return 0;
}

EPlatformCryptoResult FPlatformCryptoDecryptor_AES_Base_OpenSSL::Finalize(FCryptoBuffer Output, int32& OutWritten)
{
    return FinalizeCipher(Context, State, DecryptDirection, GetFinalizeBufferSizeBytes(), Output, OutWritten);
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
    const int32 KeyLength = CipherSizes().Key;
    // The key must match exactly: 31 and 33 bytes are both refused.
    if (Key.Count != KeyLength)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning, u"Invalid Key Size, failed to create %s. KeySize=[%d] Expected=[%d]",
                Kind, Key.Count, KeyLength);
        return false;
    }
    const int32 IvSize = CipherSizes().Iv;
    // The IV is only held to a minimum. One of 16 bytes passes, but OpenSSL reads just the first
    // 12, so IVs that differ only after those count as the same one.
    if (InitializationVector.Count < IvSize)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning,
                u"Invalid InitializationVector Size, failed to create %s. InitializationVectorSize=[%d] Expected=[%d]",
                Kind, InitializationVector.Count, IvSize);
        return false;
    }
    return true;
}

// Each thread keeps one context per direction for the one-shot functions: a call re-keys it instead of making and
// freeing a context, and the cipher's state inside it, every time.
struct FOneShotContext
{
    EVP_CIPHER_CTX* Context = nullptr;
    // The cipher is set in Context: a run only hands it the key and IV.
    bool bCipherSet = false;
};

struct FThreadOneShotContexts
{
    FOneShotContext Encrypting;
    FOneShotContext Decrypting;

    // Runs when the thread ends. A direction the thread never used still has a null context, which
    // EVP_CIPHER_CTX_free accepts.
    ~FThreadOneShotContexts()
    {
        EVP_CIPHER_CTX_free(Encrypting.Context);
        EVP_CIPHER_CTX_free(Decrypting.Context);
    }
};

// Its Context is null only when OpenSSL cannot make one.
FOneShotContext& ThreadOneShotContext(bool bEncrypt)
{
    // Being per thread, the contexts need no lock, but the returned reference must not be handed
    // to another thread. Encrypting and decrypting have separate slots, so a kept context is only
    // ever re-keyed for the direction it already has.
    static thread_local FThreadOneShotContexts Contexts;
    FOneShotContext& Slot = bEncrypt ? Contexts.Encrypting : Contexts.Decrypting;
    // Made on first use. If that fails the slot stays null and the next call tries again.
    if (Slot.Context == nullptr)
        Slot.Context = EVP_CIPHER_CTX_new();
    return Slot;
}

// A whole one-shot run on the thread's context, with the cipher objects' warnings: initialize (and, decrypting, set
// the 16-byte InTag), one update over the input straight into Out, finalize (and, encrypting, read the tag into
// OutTag). The key, IV and tag sizes are checked by the caller. GCM is a stream mode: the update writes exactly the
// input's length and the finalize nothing, so Out is sized once to the input and never zero-filled or trimmed. A
// failed run leaves Out empty, with nothing it decrypted left in the freed block, and the context reset, so the
// next run starts clean.
bool RunOneShot(const FCipherDirection& Direction, FCryptoBytesView Key, FCryptoBytesView InitializationVector,
                FCryptoBytesView Input, const uint8* InTag, TArray<uint8>* OutTag, TArray<uint8>& Out)
{
    const bool bEncrypt = Direction.Encrypt != 0;
    FOneShotContext& Kept = ThreadOneShotContext(bEncrypt);
    EVP_CIPHER_CTX* const Context = Kept.Context;
    if (Context == nullptr)
    {
        // No OpenSSL initialisation was run, so the warning carries a result of 0. Fail is not
        // used, since there is no context to reset.
        EvpFailed(Direction, u"Initialize", Direction.InitName, 0);
        return false;
    }
    constexpr int32 TagSize = 16;
    const auto Fail = [&](const char16_t* Function, const char16_t* EvpName, int Result)
    {
        EvpFailed(Direction, Function, EvpName, Result);
        // The wipe has to come before Empty, which gives the memory up. When a tag does not match,
        // Out already holds the whole decrypted text.
        if (!Out.IsEmpty())
            OPENSSL_cleanse(Out.GetData(), size_t(Out.Num()));
        Out.Empty();
        EVP_CIPHER_CTX_reset(Context);
        // The reset took the cipher out of the context. Were the flag left true, the next run
        // would pass a null cipher to a context that has none and fail.
        Kept.bCipherSet = false;
        return false;
    };
    // The first run on a context names the cipher, later ones pass null and change only the key
    // and IV. This also starts a new message, so nothing of the previous one carries over.
    int Result = EVP_CipherInit_ex(Context, Kept.bCipherSet ? nullptr : Cipher(), nullptr, Key.Data,
                                   InitializationVector.Data, Direction.Encrypt);
    if (Result != 1)
        return Fail(u"Initialize", Direction.InitName, Result);
    Kept.bCipherSet = true;
    if (!bEncrypt)
    {
        // Set anew on each decrypting run, after the initialisation and before the finalize that
        // compares it.
        Result = EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, TagSize, const_cast<uint8*>(InTag));
        if (Result != 1)
            return Fail(u"SetAuthTag", u"EVP_CIPHER_CTX_ctrl", Result);
    }
    if (Input.Count < 0)
        return Fail(u"Update", Direction.UpdateName, 0);
    int Updated = 0;
    // Empty input skips the update and is still a valid message: encrypting gives an empty
    // ciphertext with a 16-byte tag, decrypting checks the tag alone.
    if (Input.Count > 0)
    {
        Out.Reserve(Input.Count);
        Out.SetNumUnconstructed(Input.Count);
        Result = EVP_CipherUpdate(Context, Out.GetData(), &Updated, Input.Data, Input.Count);
        if (Result != 1)
            return Fail(u"Update", Direction.UpdateName, Result);
    }
    // Finalize writes nothing here; a byte of room keeps the call given a real buffer when the input is empty.
    uint8 Spare = 0;
    int Finalized = 0;
    // After an update of 100 bytes the pointer stands at offset 100, just past the end of Out.
    // That is allowed only because finalize writes no bytes in GCM.
    Result = EVP_CipherFinal_ex(Context, Input.Count > 0 ? Out.GetData() + Updated : &Spare, &Finalized);
    // When decrypting, a tag that does not match ends here, and Fail then wipes the text the
    // update wrote.
    if (Result != 1)
        return Fail(u"Finalize", Direction.FinalName, Result);
    // Out was sized without being filled, so a shorter update would leave uninitialised bytes in
    // the result. Any count other than the expected one is treated as a failure.
    if (Updated != Input.Count || Finalized != 0)
        return Fail(u"Finalize", Direction.FinalName, 0);
    // Reached only after a good finalize, so a run that failed earlier leaves the caller's tag
    // array as it was.
    if (OutTag != nullptr)
    {
        OutTag->SetNumUnconstructed(TagSize);
        Result = EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, TagSize, OutTag->GetData());
        if (Result != 1)
        {
            // The array was sized but perhaps not written, so it is emptied and no uninitialised
            // bytes pass for a tag.
            OutTag->Empty();
            return Fail(u"GenerateAuthTag", u"EVP_CIPHER_CTX_ctrl", Result);
        }
    }
    return true;
}

// Initialises first and sets the tag second, because SetAuthTag refuses an object that is still
// Uninitialized; if the first step fails the second is not tried.
bool PrepareDecryptor(FPlatformCryptoDecryptor_AES_256_GCM_OpenSSL& Decryptor, FCryptoBytesView Key,
                      FCryptoBytesView InitializationVector, FCryptoBytesView AuthTag)
{
    if (!HasValidKeyAndIv(Key, InitializationVector, u"Decryptor") || AuthTag.Count < 16)
        return false;
    return Decryptor.Initialize(Key, InitializationVector) == EPlatformCryptoResult::Success &&
           Decryptor.SetAuthTag(AuthTag) == EPlatformCryptoResult::Success;
}
} // namespace

// Gives back an object that is already Initialized, so the caller goes on with Update, Finalize
// and GenerateAuthTag. Bad sizes, lack of memory and a refused initialisation all give null.
FPlatformCryptoEncryptorPtr FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(FCryptoBytesView Key,
                                                                                FCryptoBytesView InitializationVector)
{
    if (!HasValidKeyAndIv(Key, InitializationVector, u"Encryptor"))
        return nullptr;
    auto* Encryptor = new (std::nothrow) FPlatformCryptoEncryptor_AES_256_GCM_OpenSSL();
    // Ownership is taken before the object is initialised, so the early return below frees it.
    FPlatformCryptoEncryptorPtr Owned(Encryptor);
    if (Encryptor == nullptr || Encryptor->Initialize(Key, InitializationVector) != EPlatformCryptoResult::Success)
        return nullptr;
    return Owned;
}

// The tag must be known up front: the object comes back with key, IV and tag set, ready for Update
// and Finalize. Text from Update counts only after Finalize returns Success.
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

// Encrypts a whole message in one call on the thread's kept context. The ciphertext is as long as
// the plaintext, and the tag comes back separately in OutAuthTag, not appended.
TArray<uint8> FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(FCryptoBytesView Plaintext, FCryptoBytesView Key,
                                                          FCryptoBytesView InitializationVector,
                                                          TArray<uint8>& OutAuthTag, EPlatformCryptoResult& OutResult)
{
    // One array for every return, built in the caller's place.
    TArray<uint8> Ciphertext;
    // Failure is the starting value, and only a complete run changes it. Judge by OutResult and
    // not by the returned array, which is also empty when the plaintext was.
    OutResult = EPlatformCryptoResult::Failure;
    if (HasValidKeyAndIv(Key, InitializationVector, u"Encryptor") &&
        RunOneShot(EncryptDirection, Key, InitializationVector, Plaintext, nullptr, &OutAuthTag, Ciphertext))
        OutResult = EPlatformCryptoResult::Success;
    return Ciphertext;
}

// Decrypts and authenticates in one call; text is returned only when the tag matched. A tag of 12
// bytes fails silently, one of 20 fails with a warning, and one of 16 is tried.
TArray<uint8> FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(FCryptoBytesView Ciphertext, FCryptoBytesView Key,
                                                          FCryptoBytesView InitializationVector,
                                                          FCryptoBytesView AuthTag, EPlatformCryptoResult& OutResult)
{
    TArray<uint8> Plaintext;
    OutResult = EPlatformCryptoResult::Failure;
    // The factory's checks: a tag shorter than 16 bytes is refused without a warning, a longer one with the
    // decryptor's.
    if (!HasValidKeyAndIv(Key, InitializationVector, u"Decryptor") || AuthTag.Count < 16)
        return Plaintext;
    if (AuthTag.Count != 16)
    {
        TAV_LOG(LogPlatformCryptoOpenSSL, Warning, u"%s::SetAuthTag: Invalid AuthTag Size. TagSize=[%d] Expected=[%d]",
                DecryptDirection.Class, AuthTag.Count, 16);
        return Plaintext;
    }
    // The length was checked just above because RunOneShot gets the tag as a bare pointer and
    // reads 16 bytes from it.
    if (RunOneShot(DecryptDirection, Key, InitializationVector, Ciphertext, AuthTag.Data, nullptr, Plaintext))
        OutResult = EPlatformCryptoResult::Success;
    return Plaintext;
}

// Takes the components in big-endian order and reverses each for the builder.
evp_pkey_st* FPlatformCryptoOpenSSL::CreateRsaKey(FCryptoBytesView PublicExponent, FCryptoBytesView PrivateExponent,
                                                  FCryptoBytesView Modulus)
{
    // Only the public exponent is required here. An empty private exponent or modulus goes on to
    // the builder as an empty array, and what becomes of it is decided there.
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
