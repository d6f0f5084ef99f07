/// \file Anti-cheat message protection: the AES-256-GCM message ciphers, the per-client protection context with its
/// key rules, and the steps of the server's protect, unprotect and output-length calls.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatClock.h"
#include "tav_result.h"

#include <atomic>
#include <mutex>

namespace Vell::Tarnwick
{
// A protected message: the ciphertext (as long as the plaintext), then a 22-byte trailer {counter u32, version u8
// (1), flags u8 (bit 0: session key), 16-byte tag}. The nonce is {counter, 4 zero bytes, low half of the
// direction}: 2 for session-key messages from the server, 1 for those from the client and for built-in-key ones.
namespace ProtectedMessageWire
{
inline constexpr uint32 TrailerSize = 22;
inline constexpr uint8 Version = 1;
inline constexpr uint8 SessionKeyFlag = 0x01;
inline constexpr int64 ServerToClient = 2;
inline constexpr int64 ClientToServer = 1;
inline constexpr int64 BuiltinDirection = 1;
} // namespace ProtectedMessageWire

// AES-256-GCM over one message with a 16-byte IV (of which the first 12 bytes count) and a 16-byte tag, no
// additional data. The output is written only on success, so it may be the input. Safe on several threads at once
// as long as SetKey is not called meanwhile (each thread keeps its own OpenSSL contexts).
class FAesGcmMessageCipher
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FAesGcmMessageCipher();
    // True, and the key replaced, only for exactly 32 bytes.
    virtual bool SetKey(const uint8* Key, int32 KeyLength);
    virtual bool Encrypt(const uint8* Iv, int32 IvLength, uint8* OutTag, int32 TagLength, const uint8* Plaintext,
                         uint8* Output, int32 Length);
    virtual bool Decrypt(const uint8* Iv, int32 IvLength, const uint8* Tag, int32 TagLength, const uint8* Ciphertext,
                         uint8* Output, int32 Length);
    bool HasKey() const { return Key.Num() == 32; }

private:
    TArray<uint8> Key;
};

// The cipher of the built-in 32-byte key with its send counter, which starts at a random value. Ready only when the
// key setting holds 32 bytes.
class FBuiltinKeyMessageCipher : public FAesGcmMessageCipher
{
public:
    explicit FBuiltinKeyMessageCipher(const TArray<uint8>& BuiltinKey);
    bool IsReady() const { return bReady; }
    // The next counter, or false once 2^32 messages went out under the key (the next would repeat a nonce).
    bool TakeCounter(uint32& OutCounter);
#if TAV_TEST_SEAMS
    // Counts Count messages as sent, so a test reaches the end of the counter.
    void SkipForTesting(uint64 Count)
    {
        Sent.fetch_add(Count);
    }
#endif

private:
    std::atomic<uint64> Sent{0};
    uint32 Start = 0;
    bool bReady = false;
};

// Inner results of the protect and unprotect steps.
enum class EProtectStepResult : int32
{
    Done = 0,
    CipherFailed = 1,
    BadBuffer = 2,
    GraceExpired = 3,
    SessionKeyRequired = 4,
    IncompatibleVersion = 5,
    NotReady = 6,
};
TAV_EResult ProtectStepToResult(EProtectStepResult Step);

// One client's protection state (the server's end). Protect and Unprotect may run on any thread; the session
// cipher is serialised by the context's lock, everything else is atomic. Until a session key is installed all
// traffic uses the built-in key; after it, built-in-key messages stay acceptable for 60 s (or 10 s after the client
// is first seen using the session key) and the server sends with the session key once confirmed or after that.
class FProtectedMessageContext
{
public:
    TAV_SDK_HEAP_OBJECT

    static constexpr uint32 DefaultGraceSeconds = 60;
    static constexpr int64 ConfirmedGraceNanoseconds = 10 * AntiCheatNanosecondsPerSecond;

    // BuiltinKey: the "AntiCheat" ProtectionKey setting unless given. The clock must outlive the context.
    explicit FProtectedMessageContext(const FAntiCheatClock& InClock = FAntiCheatClock::Monotonic());
    FProtectedMessageContext(const TArray<uint8>& BuiltinKey, const FAntiCheatClock& InClock);

    // Capacity in, bytes produced out (unchanged on failure); nothing is written to Output on failure.
    EProtectStepResult Protect(const uint8* Input, uint32 Length, uint8* Output, uint32& InOutWritten);
    EProtectStepResult Unprotect(const uint8* Input, uint32 Length, uint8* Output, uint32& InOutWritten);

    // The 16-byte key value of a backend key record: the AES key is it twice in a row. Restarts the grace period.
    bool InstallSessionKey(const uint8* KeyValue16);

#if TAV_TEST_SEAMS
    FBuiltinKeyMessageCipher& GetBuiltinCipherForTesting()
    {
        return BuiltinCipher;
    }
#endif
    bool IsConfirmed() const
    {
        return bConfirmed.load();
    }
    int64 GetGraceDeadline() const
    {
        return GraceDeadline.load();
    }

private:
    bool UseSessionKeyForSending(int64 Now) const;
    EProtectStepResult ProtectWithBuiltinKey(const uint8* Input, uint32 Length, uint8* Output, uint32& InOutWritten);
    EProtectStepResult UnprotectWithBuiltinKey(const uint8* Input, uint32 Length, uint8* Output, uint32& InOutWritten);

    const FAntiCheatClock& Clock;
    std::atomic<bool> bKeySet{false};
    int64 SendDirection = ProtectedMessageWire::ServerToClient;
    int64 ReceiveDirection = ProtectedMessageWire::ClientToServer;
    std::atomic<uint32> SendCounter{1};
    std::atomic<uint64> SentUnderSessionKey{0};
    uint32 GraceSeconds = DefaultGraceSeconds;
    std::atomic<int64> GraceDeadline{INT64_MAX};
    std::atomic<bool> bConfirmed{false};
    std::recursive_mutex SessionLock;
    FAesGcmMessageCipher SessionCipher;
    FBuiltinKeyMessageCipher BuiltinCipher;
};

// The options of the server's protect and unprotect calls, as the exported records give them.
struct FProtectMessageCall
{
    int32 ApiVersion = 0;
    void* ClientHandle = nullptr;
    uint32 DataLengthBytes = 0;
    const void* Data = nullptr;
    uint32 OutBufferSizeBytes = 0;
};

// Runs Use with the context of the registered client with that handle, holding the client's record for the call;
// false when no client has the handle.
using FProtectedContextLookup =
    TCallable<bool(void* ClientHandle, const TCallable<void(FProtectedMessageContext&)>& Use)>;

// The server entry points' checks and steps, in the order the exported calls make them. Any thread.
struct FAntiCheatMessageProtection
{
    static TAV_EResult GetProtectMessageOutputLength(int32 ApiVersion, uint32 DataLengthBytes, uint32* OutLength);
    static TAV_EResult ProtectMessage(const FProtectMessageCall& Options, void* OutBuffer, uint32* OutBytesWritten,
                                      const FProtectedContextLookup& Lookup);
    static TAV_EResult UnprotectMessage(const FProtectMessageCall& Options, void* OutBuffer, uint32* OutBytesWritten,
                                        const FProtectedContextLookup& Lookup);
#if TAV_TEST_SEAMS
    // The first failure of each operation is logged once per process; this forgets that it was.
    static void ResetFailureLogForTesting();
#endif
};
} // namespace Vell::Tarnwick
