/// \file AES-256-GCM message protection: the ciphers, the per-client key rules and the server entry points' steps.
#include "Sdk/Services/AntiCheat/Common/MessageProtection.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatSettings.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatWire.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

namespace Vell::Tarnwick
{
using namespace ProtectedMessageWire;
using AntiCheatWire::Load;
using AntiCheatWire::Store;

namespace
{
// Each thread keeps one keyed context per direction: re-keying only when the key differs from the last one used
// on the thread, so a message costs a nonce set-up and the GCM work, not a key schedule.
struct FThreadGcmContexts
{
    // A context and the key it was last set up with. Key means something only while bKeyed is
    // true; clearing bKeyed forces a full key set-up in the next Prepare.
    struct FKeyed
    {
        EVP_CIPHER_CTX* Context = nullptr;
        uint8 Key[32] = {};
        bool bKeyed = false;
    };
    // Kept apart from Decrypting so that a thread which alternates sending and receiving keeps
    // both key schedules.
    FKeyed Encrypting;
    FKeyed Decrypting;
    // Both directions write their result here first, so the caller's buffer stays untouched until
    // the whole operation has succeeded.
    TArray<uint8> Scratch;

    // Runs at thread exit. Freeing a null context is allowed, so a thread that used one direction
    // needs no check.
    ~FThreadGcmContexts()
    {
        EVP_CIPHER_CTX_free(Encrypting.Context);
        EVP_CIPHER_CTX_free(Decrypting.Context);
        OPENSSL_cleanse(Encrypting.Key, sizeof Encrypting.Key);
        OPENSSL_cleanse(Decrypting.Key, sizeof Decrypting.Key);
    }
};

FThreadGcmContexts& ThreadContexts()
{
    // Being per thread, the contexts and the scratch buffer need no lock, even when several
    // message ciphers share them.
    static thread_local FThreadGcmContexts Contexts;
    return Contexts;
}

// The context keyed with Key and set to Iv, or null after an engine failure (the context is then re-keyed next time).
EVP_CIPHER_CTX* Prepare(FThreadGcmContexts::FKeyed& Slot, bool bEncrypt, const uint8* Key, const uint8* Iv)
{
    // Created on first use. A failed creation leaves Context null, so the next call tries again.
    if (!Slot.Context && !(Slot.Context = EVP_CIPHER_CTX_new()))
        return nullptr;
    int Ok;
    if (Slot.bKeyed && CRYPTO_memcmp(Slot.Key, Key, 32) == 0)
    {
        // Null cipher and key arguments keep the key schedule in place and start a new message
        // with the new IV.
        Ok = EVP_CipherInit_ex(Slot.Context, nullptr, nullptr, nullptr, Iv, bEncrypt ? 1 : 0);
    }
    else
    {
        // Cleared before the set-up, so a failure part-way can't leave the old Key marked as
        // matching a changed context.
        Slot.bKeyed = false;
        Ok = EVP_CipherInit_ex(Slot.Context, EVP_aes_256_gcm(), nullptr, Key, Iv, bEncrypt ? 1 : 0);
        if (Ok == 1)
        {
            std::memcpy(Slot.Key, Key, 32);
            Slot.bKeyed = true;
        }
    }
    if (Ok != 1)
    {
        Slot.bKeyed = false;
        return nullptr;
    }
    return Slot.Context;
}

// Both ends must build the same bytes: counter at 0, zero at 4, direction at 8. No IV length is
// set on the context, so OpenSSL's GCM default of 12 bytes applies, and the cipher reads the
// counter, the zero word and the low half of Direction.
void MakeIv(uint8 (&Iv)[16], uint32 Counter, int64 Direction)
{
    Store<uint32>(Iv, Counter);
    Store<uint32>(Iv + 4, 0);
    Store<int64>(Iv + 8, Direction);
}

// Writes 22 bytes: counter at 0, version at 4, flags at 5, tag at 6. The counter travels in clear
// because the receiver needs it to rebuild the IV.
void WriteTrailer(uint8* At, uint32 Counter, uint8 Flags, const uint8* Tag)
{
    Store<uint32>(At, Counter);
    At[4] = Version;
    At[5] = Flags;
    std::memcpy(At + 6, Tag, 16);
}

// One flag for each direction, shared by all clients, so a first failure in protecting does not
// silence the first in unprotecting.
std::atomic<bool> GProtectFailureLogged{false};
std::atomic<bool> GUnprotectFailureLogged{false};
} // namespace

// ---- Ciphers ----------------------------------------------------------------------------------------------------

FAesGcmMessageCipher::~FAesGcmMessageCipher()
{
    if (!Key.IsEmpty())
        OPENSSL_cleanse(Key.GetData(), size_t(Key.Num()));
}

// A refused key leaves the earlier one in use. The cipher has no lock of its own, so replacing a
// key while another thread encrypts or decrypts needs one around both, as SessionLock gives.
bool FAesGcmMessageCipher::SetKey(const uint8* NewKey, int32 KeyLength)
{
    if (!NewKey || KeyLength != 32)
        return false;
    // Wipes the old key before the assignment can release its memory.
    if (!Key.IsEmpty())
        OPENSSL_cleanse(Key.GetData(), size_t(Key.Num()));
    Key = TArray<uint8>(NewKey, KeyLength);
    return true;
}

bool FAesGcmMessageCipher::Encrypt(const uint8* Iv, int32 IvLength, uint8* OutTag, int32 TagLength,
                                   const uint8* Plaintext, uint8* Output, int32 Length)
{
    // Null text pointers are accepted only with a Length of 0. A negative Length, such as a cast
    // of a uint32 above 2^31 - 1, is refused here.
    if (!HasKey() || !Iv || IvLength != 16 || !OutTag || TagLength != 16 || Length < 0 ||
        (Length > 0 && (!Plaintext || !Output)))
        return false;
    FThreadGcmContexts& Contexts = ThreadContexts();
    EVP_CIPHER_CTX* Context = Prepare(Contexts.Encrypting, true, Key.GetData(), Iv);
    if (!Context)
        return false;
    Contexts.Scratch.SetNumUnconstructed(Length + 16, false);
    int Written = 0, Final = 0;
    uint8 Tag[16];
    // The order is fixed by GCM: the tag can be read only after the final step. GCM adds no
    // padding, so the output must be exactly Length bytes.
    const bool bOk =
        (Length == 0 || EVP_EncryptUpdate(Context, Contexts.Scratch.GetData(), &Written, Plaintext, Length) == 1) &&
        EVP_EncryptFinal_ex(Context, Contexts.Scratch.GetData() + Written, &Final) == 1 &&
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Tag) == 1 && Written + Final == Length;
    if (!bOk)
    {
        // The context stopped part-way, so the next message on this thread sets it up from
        // scratch.
        Contexts.Encrypting.bKeyed = false;
        return false;
    }
    // Output is written only now, after all of Plaintext was read, so the two may be the same
    // buffer.
    if (Length > 0)
        std::memcpy(Output, Contexts.Scratch.GetData(), size_t(Length));
    std::memcpy(OutTag, Tag, 16);
    return true;
}

bool FAesGcmMessageCipher::Decrypt(const uint8* Iv, int32 IvLength, const uint8* Tag, int32 TagLength,
                                   const uint8* Ciphertext, uint8* Output, int32 Length)
{
    if (!HasKey() || !Iv || IvLength != 16 || !Tag || TagLength != 16 || Length < 0 ||
        (Length > 0 && (!Ciphertext || !Output)))
        return false;
    FThreadGcmContexts& Contexts = ThreadContexts();
    EVP_CIPHER_CTX* Context = Prepare(Contexts.Decrypting, false, Key.GetData(), Iv);
    if (!Context)
        return false;
    Contexts.Scratch.SetNumUnconstructed(Length + 16, false);
    int Written = 0, Final = 0;
    // The expected tag is handed over before the final step, because that step compares it and
    // fails on a mismatch.
    const bool bOk =
        (Length == 0 || EVP_DecryptUpdate(Context, Contexts.Scratch.GetData(), &Written, Ciphertext, Length) == 1) &&
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8*>(Tag)) == 1 &&
        EVP_DecryptFinal_ex(Context, Contexts.Scratch.GetData() + Written, &Final) == 1 && Written + Final == Length;
    // Unverified plaintext stays in Scratch and never reaches Output. The context keeps its key,
    // since a wrong tag is an ordinary outcome and the next Prepare sets a new IV.
    if (!bOk)
        return false;
    if (Length > 0)
        std::memcpy(Output, Contexts.Scratch.GetData(), size_t(Length));
    return true;
}

// A key that is not 32 bytes leaves bReady false, and construction still succeeds. The random
// Start keeps ciphers that share the built-in key from all beginning at the same counter.
FBuiltinKeyMessageCipher::FBuiltinKeyMessageCipher(const TArray<uint8>& BuiltinKey)
    : Start(AntiCheatWire::DrawRandom32()), bReady(SetKey(BuiltinKey.GetData(), BuiltinKey.Num()))
{
}

bool FBuiltinKeyMessageCipher::TakeCounter(uint32& OutCounter)
{
    // The 64-bit index keeps counting past 2^32, so once the counters are used up the refusal is
    // permanent.
    const uint64 Index = Sent.fetch_add(1);
    if (Index >= (uint64(1) << 32))
        return false;
    // The sum wraps on purpose: with Start 0xFFFFFFFF, index 0 gives 0xFFFFFFFF and index 1 gives
    // 0. The 2^32 indices allowed give that many different counters, so no IV repeats within this
    // cipher.
    OutCounter = Start + uint32(Index);
    return true;
}

// ---- Context ------------------------------------------------------------------------------------------------------

TAV_EResult ProtectStepToResult(EProtectStepResult Step)
{
    switch (Step)
    {
    case EProtectStepResult::Done:
        return TAV_Success;
    case EProtectStepResult::BadBuffer:
        return TAV_InvalidParameters;
    case EProtectStepResult::GraceExpired:
        return TAV_AntiCheat_ProtectMessageValidationFailed;
    case EProtectStepResult::SessionKeyRequired:
        return TAV_AntiCheat_ProtectMessageSessionKeyRequired;
    case EProtectStepResult::IncompatibleVersion:
        return TAV_IncompatibleVersion;
    case EProtectStepResult::NotReady:
        return TAV_AntiCheat_ProtectMessageInitializationFailed;
    // CipherFailed comes here, so a message whose tag does not match is reported as
    // TAV_UnexpectedError.
    default:
        return TAV_UnexpectedError;
    }
}

// The key setting is read once, here; a later change in the configuration doesn't reach this
// context.
FProtectedMessageContext::FProtectedMessageContext(const FAntiCheatClock& InClock)
    : FProtectedMessageContext(FAntiCheatSettings::ProtectionKey(), InClock)
{
}

FProtectedMessageContext::FProtectedMessageContext(const TArray<uint8>& BuiltinKey, const FAntiCheatClock& InClock)
    : Clock(InClock), BuiltinCipher(BuiltinKey)
{
}

// The side that does not send ServerToClient switches as soon as it has a key. The server goes on
// with the built-in key until a client message proves that the client has the session key, or
// until the grace deadline has passed.
bool FProtectedMessageContext::UseSessionKeyForSending(int64 Now) const
{
    return bKeySet.load() && (SendDirection != ServerToClient || bConfirmed.load() || GraceDeadline.load() < Now);
}

EProtectStepResult FProtectedMessageContext::Protect(const uint8* Input, uint32 Length, uint8* Output,
                                                     uint32& InOutWritten)
{
    // InOutWritten is the buffer's capacity on entry and the size written on success. The sum is
    // made in 64 bits, so a Length near 2^32 cannot wrap to a small number and pass.
    if (!Input || !Output || Length == 0 || uint64(InOutWritten) < uint64(Length) + TrailerSize)
        return EProtectStepResult::BadBuffer;
    if (!UseSessionKeyForSending(Clock.NowNanoseconds()))
        return ProtectWithBuiltinKey(Input, Length, Output, InOutWritten);

    // InstallSessionKey takes the same lock, so the key can't change between counting a message
    // and encrypting it.
    std::lock_guard Lock(SessionLock);
    // Limits one key to 2^32 attempts, failed ones included. Installing a key sets this count back
    // to 0.
    if (SentUnderSessionKey.fetch_add(1) >= (uint64(1) << 32))
        return EProtectStepResult::NotReady;
    // Not reset with a new key. It wraps at 2^32, and the limit above ends the key's use before
    // any counter could come round again under it.
    const uint32 Counter = SendCounter.fetch_add(1);
    uint8 Iv[16];
    MakeIv(Iv, Counter, SendDirection);
    uint8 Tag[16];
    // A failed session-key encryption fails the call: falling back would send under the key the client may
    // already refuse.
    if (!SessionCipher.Encrypt(Iv, 16, Tag, 16, Input, Output, int32(Length)))
        return EProtectStepResult::CipherFailed;
    // The receiver picks the key by SessionKeyFlag and finds the trailer by counting back from the
    // end of the message.
    WriteTrailer(Output + Length, Counter, SessionKeyFlag, Tag);
    InOutWritten = Length + TrailerSize;
    return EProtectStepResult::Done;
}

// Takes no SessionLock: the built-in key is set at construction and its counter is atomic, so
// threads can send side by side.
EProtectStepResult FProtectedMessageContext::ProtectWithBuiltinKey(const uint8* Input, uint32 Length, uint8* Output,
                                                                   uint32& InOutWritten)
{
    if (!Input || !Output || Length == 0 || uint64(InOutWritten) < uint64(Length) + TrailerSize)
        return EProtectStepResult::BadBuffer;
    uint32 Counter = 0;
    // Readiness is tested first, so a cipher without a key uses up no counters.
    if (!BuiltinCipher.IsReady() || !BuiltinCipher.TakeCounter(Counter))
        return EProtectStepResult::NotReady;
    uint8 Iv[16];
    MakeIv(Iv, Counter, BuiltinDirection);
    uint8 Tag[16];
    if (!BuiltinCipher.Encrypt(Iv, 16, Tag, 16, Input, Output, int32(Length)))
        return EProtectStepResult::CipherFailed;
    WriteTrailer(Output + Length, Counter, 0, Tag);
    InOutWritten = Length + TrailerSize;
    return EProtectStepResult::Done;
}

EProtectStepResult FProtectedMessageContext::Unprotect(const uint8* Input, uint32 Length, uint8* Output,
                                                       uint32& InOutWritten)
{
    // The test against TrailerSize comes first because the subtraction after it would wrap for a
    // shorter input. A message that is just a trailer passes, with an empty body.
    if (!Input || !Output || Length < TrailerSize || InOutWritten < Length - TrailerSize)
        return EProtectStepResult::BadBuffer;
    const uint8* Trailer = Input + (Length - TrailerSize);
    // Refuses newer versions only; an equal or lower number goes on.
    if (Trailer[4] > Version)
        return EProtectStepResult::IncompatibleVersion;
    const bool bSessionMessage = (Trailer[5] & SessionKeyFlag) != 0;
    const int64 Now = Clock.NowNanoseconds();
    // Once the deadline has passed, the server no longer takes built-in-key messages from the
    // client. Messages with the session flag are not held to it.
    if (!bSessionMessage && SendDirection == ServerToClient && GraceDeadline.load() < Now)
        return EProtectStepResult::GraceExpired;
    if (bKeySet.load() && bSessionMessage)
    {
        std::lock_guard Lock(SessionLock);
        uint8 Iv[16];
        // ReceiveDirection has to equal the sender's SendDirection, or the IV differs and the tag
        // check fails.
        MakeIv(Iv, Load<uint32>(Trailer), ReceiveDirection);
        if (SessionCipher.Decrypt(Iv, 16, Trailer + 6, 16, Input, Output, int32(Length - TrailerSize)))
        {
            // The first session-key message that decrypts within the grace period proves the
            // client has the key. From here on UseSessionKeyForSending answers true, and the time
            // left for built-in-key messages is cut.
            if (SendDirection == ServerToClient && !bConfirmed.load() && Now < GraceDeadline.load())
            {
                bConfirmed.store(true);
                const int64 Shortened = Now + ConfirmedGraceNanoseconds;
                int64 Deadline = GraceDeadline.load();
                // Moves the deadline earlier, never later. In plain numbers, with Now 100 and a
                // confirmed grace of 10, a deadline of 150 becomes 110 and one of 105 stays. A
                // failed exchange reloads Deadline, so the comparison is made again with the
                // current value.
                while (Shortened < Deadline && !GraceDeadline.compare_exchange_weak(Deadline, Shortened))
                {
                }
            }
            InOutWritten = Length - TrailerSize;
            return EProtectStepResult::Done;
        }
    }
    // Also reached by session-key messages that did not decrypt or came before any key was
    // installed. With a ready built-in cipher those get SessionKeyRequired, not CipherFailed.
    return UnprotectWithBuiltinKey(Input, Length, Output, InOutWritten);
}

EProtectStepResult FProtectedMessageContext::UnprotectWithBuiltinKey(const uint8* Input, uint32 Length, uint8* Output,
                                                                     uint32& InOutWritten)
{
    if (!Input || !Output || Length < TrailerSize || InOutWritten < Length - TrailerSize)
        return EProtectStepResult::BadBuffer;
    if (!BuiltinCipher.IsReady())
        return EProtectStepResult::NotReady;
    const uint8* Trailer = Input + (Length - TrailerSize);
    if (Trailer[4] > Version)
        return EProtectStepResult::IncompatibleVersion;
    // The built-in key can't open a message marked for the session key, so the caller is told
    // which key is lacking without trying a decryption.
    if (Trailer[5] & SessionKeyFlag)
        return EProtectStepResult::SessionKeyRequired;
    uint8 Iv[16];
    // Uses the same BuiltinDirection as ProtectWithBuiltinKey, not the receive direction, as both
    // sides must arrive at one IV.
    MakeIv(Iv, Load<uint32>(Trailer), BuiltinDirection);
    if (!BuiltinCipher.Decrypt(Iv, 16, Trailer + 6, 16, Input, Output, int32(Length - TrailerSize)))
        return EProtectStepResult::CipherFailed;
    InOutWritten = Length - TrailerSize;
    return EProtectStepResult::Done;
}

// KeyValue16 must point to 16 readable bytes. AES-256 needs 32, so the value is used twice: bytes
// 0 to 15 are repeated as 16 to 31.
bool FProtectedMessageContext::InstallSessionKey(const uint8* KeyValue16)
{
    if (!KeyValue16)
        return false;
    uint8 Key[32];
    std::memcpy(Key, KeyValue16, 16);
    std::memcpy(Key + 16, KeyValue16, 16);
    // Held while the key is replaced, because Protect and Unprotect use SessionCipher under this
    // lock.
    std::lock_guard Lock(SessionLock);
    const bool bAccepted = SessionCipher.SetKey(Key, 32);
    // Wiped before the result is looked at, so neither way out leaves the key on the stack.
    OPENSSL_cleanse(Key, sizeof Key);
    if (!bAccepted)
        return false;
    // The new key starts with its full allowance of 2^32 messages.
    SentUnderSessionKey.store(0);
    bKeySet.store(true);
    // Only the server has a grace period. It starts at installation, as messages the client sent
    // under the built-in key may still be on their way.
    if (SendDirection == ServerToClient)
        GraceDeadline.store(Clock.NowNanoseconds() + int64(GraceSeconds) * AntiCheatNanosecondsPerSecond);
    return true;
}

// ---- Entry points ---------------------------------------------------------------------------------------------------

namespace
{
// An entry's options version under its export's name; the export counts the entry's result, so this step counts
// nothing.
bool CheckEntryVersion(const char16_t* Name, int32 ApiVersion)
{
    return TUsageCall<>({}, u"AntiCheatServer", Name)
        .CheckVersion(ApiVersion, 1, 1, LogTAVAntiCheat, EUsageOutcome::NotRecorded);
}
} // namespace

// Gives the same sum that Protect demands as capacity, so a buffer of this size passes its check.
// A data length of 0 is answered here, though ProtectMessage refuses such a message.
TAV_EResult FAntiCheatMessageProtection::GetProtectMessageOutputLength(int32 ApiVersion, uint32 DataLengthBytes,
                                                                       uint32* OutLength)
{
    if (!CheckEntryVersion(u"TAV_AntiCheatServer_GetProtectMessageOutputLength", ApiVersion))
        return TAV_IncompatibleVersion;
    if (!OutLength)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"Invalid parameter TAV_AntiCheatServer_GetProtectMessageOutputLength.OutBufferSizeBytes reason: "
                u"cannot be null");
        return TAV_InvalidParameters;
    }
    // The output of a longer message would not fit the 32-bit length the game sizes its buffer by.
    if (DataLengthBytes > UINT32_MAX - TrailerSize)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"Invalid parameter TAV_AntiCheatServer_GetProtectMessageOutputLengthOptions.DataLengthBytes reason: "
                u"can't be more than %u",
                UINT32_MAX - TrailerSize);
        return TAV_InvalidParameters;
    }
    *OutLength = DataLengthBytes + TrailerSize;
    return TAV_Success;
}

namespace
{
using FStep = EProtectStepResult (FProtectedMessageContext::*)(const uint8*, uint32, uint8*, uint32&);

// The shared path of both entry points; Step selects Protect or Unprotect. Arguments are checked
// before the lookup, so a bad call is refused without touching any client's context.
TAV_EResult RunEntry(const char16_t* Name, const char16_t* OptionsName, std::atomic<bool>& bFailureLogged, FStep Step,
                     const FProtectMessageCall& Options, void* OutBuffer, uint32* OutBytesWritten,
                     const FProtectedContextLookup& Lookup)
{
    if (!CheckEntryVersion(Name, Options.ApiVersion))
        return TAV_IncompatibleVersion;
    if (!OutBuffer || !OutBytesWritten)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] %s: %s cannot be null", Name,
                OutBuffer ? u"OutBytesWritten" : u"OutBuffer");
        return TAV_InvalidParameters;
    }
    if (!Options.Data)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"Invalid parameter %s.Data reason: cannot be null", OptionsName);
        return TAV_InvalidParameters;
    }
    if (Options.DataLengthBytes == 0)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"Invalid parameter %s.DataLengthBytes reason: cannot be zero", OptionsName);
        return TAV_InvalidParameters;
    }
    if (Options.OutBufferSizeBytes == 0)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"Invalid parameter %s.OutBufferSizeBytes reason: cannot be zero", OptionsName);
        return TAV_InvalidParameters;
    }
    // Both are set by the callback through references to these locals, so Lookup has to run it
    // before returning.
    EProtectStepResult Inner = EProtectStepResult::CipherFailed;
    bool bRan = false;
    const bool bFound =
        Lookup.IsBound() &&
        Lookup(Options.ClientHandle, TCallable<void(FProtectedMessageContext&)>(
                                         [&](FProtectedMessageContext& Context)
                                         {
                                             *OutBytesWritten = Options.OutBufferSizeBytes;
                                             // OutBytesWritten goes in as the capacity and the
                                             // step replaces it on success only. After a failure
                                             // it still holds the buffer size, so the result code
                                             // must be checked before the number is used.
                                             Inner = (Context.*Step)(static_cast<const uint8*>(Options.Data),
                                                                     Options.DataLengthBytes,
                                                                     static_cast<uint8*>(OutBuffer), *OutBytesWritten);
                                             bRan = true;
                                         }));
    // A lookup that reports success without running the callback counts as an unknown client too,
    // since no step produced a result.
    if (!bFound || !bRan)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] %s: Failed with invalid user", Name);
        return TAV_InvalidUser;
    }
    const TAV_EResult Result = ProtectStepToResult(Inner);
    // The exchange runs only for a failure, so successes leave the flag alone and just the first
    // failure is logged, keeping a stream of bad messages from flooding the log.
    if (Result != TAV_Success && !bFailureLogged.exchange(true))
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] [%s] Failed with %u.", Name, uint32(Result));
    return Result;
}
} // namespace

TAV_EResult FAntiCheatMessageProtection::ProtectMessage(const FProtectMessageCall& Options, void* OutBuffer,
                                                        uint32* OutBytesWritten, const FProtectedContextLookup& Lookup)
{
    return RunEntry(u"TAV_AntiCheatServer_ProtectMessage", u"TAV_AntiCheatServer_ProtectMessageOptions",
                    GProtectFailureLogged, &FProtectedMessageContext::Protect, Options, OutBuffer, OutBytesWritten,
                    Lookup);
}

// The output buffer may be smaller than the input by TrailerSize, but a size of 0 is refused even
// for a message with an empty body.
TAV_EResult FAntiCheatMessageProtection::UnprotectMessage(const FProtectMessageCall& Options, void* OutBuffer,
                                                          uint32* OutBytesWritten,
                                                          const FProtectedContextLookup& Lookup)
{
    return RunEntry(u"TAV_AntiCheatServer_UnprotectMessage", u"TAV_AntiCheatServer_UnprotectMessageOptions",
                    GUnprotectFailureLogged, &FProtectedMessageContext::Unprotect, Options, OutBuffer, OutBytesWritten,
                    Lookup);
}

#if TAV_TEST_SEAMS
// The flags last for the whole process, so a test that expects the failure line has to clear them
// first.
void FAntiCheatMessageProtection::ResetFailureLogForTesting()
{
    GProtectFailureLogged.store(false);
    GUnprotectFailureLogged.store(false);
}
#endif
} // namespace Vell::Tarnwick
