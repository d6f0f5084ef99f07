/// \file The encrypted storage file: its 44-byte header, and the AES-256-GCM stream adapters that write and read its
/// body over the engine's archives.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Serialization/Archive.h"
#include "Net/Crypto/PlatformCrypto.h"

#include <atomic>
#include <memory>

namespace Vell::Tarnwick
{
// Little-endian, unpadded: Magic (2), Version (2), IV slot (16: the 12-byte vector, then four zero bytes), Tag (16),
// Length (8, plaintext bytes), then Length bytes of ciphertext. The header itself is not authenticated.
struct FEncryptedFileHeader
{
    static constexpr uint16 FileMagic = 0x1F8B;
    static constexpr uint16 CurrentVersion = 2;
    static constexpr int32 HeaderSize = 44;
    static constexpr int32 IvSlotSize = 16;
    static constexpr int32 IvSize = 12;
    static constexpr int32 TagSize = 16;
    // Larger files do not fit the 32-bit sizes of the storage interfaces.
    static constexpr int64 MaxFileSize = 0xFFFFFFFFll;

    uint8 IvSlot[IvSlotSize] = {};
    uint8 Tag[TagSize] = {};
    int64 Length = 0;
    uint16 Magic = 0;
    uint16 Version = 0;

    // Writes or reads the fields in file order. While loading, a wrong Magic, a Version above 2, or an end of the
    // archive inside the header (or right after it with a Length other than 0) marks the archive chain failed and
    // stops reading; the caller tells the causes apart by the Magic and Version read.
    static void Serialize(FArchive& Archive, FEncryptedFileHeader& Header);
    // The four padding bytes of the IV slot are zero.
    bool HasZeroIvPadding() const;
};

// Scratch bytes placed at the same offset within a 64-byte line as the file bytes they are copied from or to. The
// system's copy between its page cache and a buffer can run at a third of its speed when the buffer sits less than a
// line ahead of the file data within a page (the copy's loads then seem to depend on its own recent stores), so the
// storage archives move their ciphertext through one of these unless the caller's buffer lies well. Kept between
// calls; one thread at a time.
class FFileLineBuffer
{
public:
    FFileLineBuffer() = default;
    FFileLineBuffer(const FFileLineBuffer&) = delete;
    FFileLineBuffer& operator=(const FFileLineBuffer&) = delete;
    ~FFileLineBuffer();

    // Room for Count bytes lined up with FileOffset; null when the memory cannot be had.
    uint8* Get(int64 FileOffset, int64 Count);
    // Gives the memory back; the next Get takes new.
    void Release();
    // Whether bytes at Address sit less than a line ahead of the file's bytes at FileOffset within a page.
    static bool IsSlowPlacement(const void* Address, int64 FileOffset);

private:
    static constexpr int64 Line = 64;

    uint8* Base = nullptr;
    int64 Capacity = 0;
};

// Holds the archive a proxy owns: a base listed before FForwardingArchive, so the inner archive outlives the
// proxy's unlinking from its chain.
struct FOwnedInnerArchive
{
    explicit FOwnedInnerArchive(std::unique_ptr<FArchive> InInner) : OwnedInner(std::move(InInner)) {}
    std::unique_ptr<FArchive> OwnedInner;
};

// Encrypts everything written through it into the inner archive (both owned; the inner archive must exist).
// Written by one thread at a time (the write-behind thread of the write task); HasFailed may be read from any
// thread. Destruction neither finalizes nor closes.
class FEncryptingArchive final : private FOwnedInnerArchive, public FForwardingArchive
{
public:
    TAV_SDK_HEAP_OBJECT

    FEncryptingArchive(std::unique_ptr<FArchive> InInner, FPlatformCryptoEncryptorPtr InEncryptor);
    ~FEncryptingArchive() override;

    void SerializeBytes(void* Data, int64_t Length) override;
    // Once: false when already finalized, in error, or when the cipher fails.
    bool Finalize();
    bool Close() override;

    FPlatformCryptoEncryptor& GetEncryptor() { return *Encryptor; }
    int64 GetPlaintextCount() const { return PlaintextCount; }
    // Whether encryption or the inner archive failed so far.
    bool HasFailed() const { return bFailed.load(std::memory_order_acquire); }

private:
    void MarkFailed();

    FPlatformCryptoEncryptorPtr Encryptor;
    // Kept between writes, so a steady stream of writes allocates once.
    FFileLineBuffer Output;
    int64 PlaintextCount = 0;
    bool bFinalized = false;
    std::atomic<bool> bFailed{false};
};

// Proves a body's tag without decrypting it: the ciphertext goes through the GCM hash as authenticated data of an
// empty message, and the tag that gives differs from the body's own only in the hash's final length block, which is
// corrected with the hash key. About twice as fast as decrypting, and no plaintext exists during the pass. One
// thread at a time.
class FStorageBodyVerifier
{
public:
    TAV_SDK_HEAP_OBJECT

    // Null unless the key is 32 bytes, the vector 12 and the tag 16, or when the cipher cannot be set up.
    static std::unique_ptr<FStorageBodyVerifier> Create(FCryptoBytesView Key, FCryptoBytesView Iv,
                                                        FCryptoBytesView Tag);
    ~FStorageBodyVerifier();

    // The body's ciphertext in order, in pieces of any size; false when the cipher fails.
    bool Update(const uint8* Ciphertext, int32 Count);
    // Once, after the whole body: whether the tag matches.
    bool Finish();

private:
    FStorageBodyVerifier() = default;

    struct evp_cipher_ctx_st* Context = nullptr;
    uint8 HashKey[16] = {};
    uint8 Tag[16] = {};
    uint64 BodyBytes = 0;
};
using FStorageBodyVerifierPtr = std::unique_ptr<FStorageBodyVerifier>;

// Decrypts the body of the inner archive (both owned), positioned at the first body byte. Nothing it hands out is
// unauthenticated: a read of the whole body is decrypted and its tag checked before it returns; any other first read
// first runs a verification pass over the whole body with the verifier (same key, vector and tag), then goes back
// and decrypts as asked. Without a verifier such reads stream as the cipher goes and only Close proves them. On a
// failed check nothing is handed out, the archive chain is in error and HasFailedAuthentication says so. Reads of
// 2 KiB or more take their ciphertext in large blocks and decrypt it in place in the caller's buffer, or, where that
// buffer lies badly for the system's copy, from a buffer lined up with the file into the caller's. Read by one
// thread at a time; Abort and the failure flags may be used from any thread. Destruction neither finalizes nor
// closes.
class FDecryptingArchive final : private FOwnedInnerArchive, public FForwardingArchive
{
public:
    TAV_SDK_HEAP_OBJECT

    FDecryptingArchive(std::unique_ptr<FArchive> InInner, FPlatformCryptoDecryptorPtr InDecryptor,
                       FStorageBodyVerifierPtr InVerifier, int64 InPlaintextLength);
    ~FDecryptingArchive() override;

    void SerializeBytes(void* Data, int64_t Length) override;
    // The plaintext length of the header, not the file size.
    int64_t GetTotalSize() override { return PlaintextLength; }
    // Checks the tag when the body was not finalized yet; false when it fails or the inner close fails.
    bool Close() override;

    // Makes a pass under way end at its next 64 KiB step (the archive is then in error).
    void Abort() { bAbort.store(true, std::memory_order_release); }
    bool HasFailedAuthentication() const { return bAuthenticationFailed.load(std::memory_order_acquire); }

private:
    bool VerifyBody();
    bool DecryptBlocks(uint8* Out, int64 Count);
    bool FinalizeBody(const char16_t* FailureLine);
    void FailAuthentication(const char16_t* Line);
    int64 InnerRemaining();

    static constexpr int32 ChunkSize = 1024;
    static constexpr int64 BlockThreshold = 2 * ChunkSize;
    // The most ciphertext one inner read of a block read takes: small enough to be decrypted while it is still in
    // the processor's cache.
    static constexpr int64 BlockSegment = 65536;
    // The same for the verification pass, which only hashes: larger reads copy out of the page cache some 10%
    // faster, and a quarter megabyte is still hashed from the second-level cache.
    static constexpr int64 VerifySegment = 262144;

    FPlatformCryptoDecryptorPtr Decryptor;
    FStorageBodyVerifierPtr Verifier;
    // The verification pass's ciphertext, and the block reads' where the caller's buffer lies badly.
    FFileLineBuffer Ciphertext;
    int64 PlaintextLength = 0;
    int64 HandedOut = 0;
    bool bFinalized = false;
    bool bChecked = false;
    std::atomic<bool> bAbort{false};
    std::atomic<bool> bAuthenticationFailed{false};
    // Plaintext decrypted but not handed out yet: [PendingBegin, PendingEnd).
    int32 PendingBegin = 0;
    int32 PendingEnd = 0;
    uint8 Pending[ChunkSize + 32];
};

// Null when the inner archive or the decryptor is missing or the length is negative; takes ownership either way.
std::unique_ptr<FDecryptingArchive> CreateDecryptingArchive(std::unique_ptr<FArchive> Inner,
                                                            FPlatformCryptoDecryptorPtr Decryptor,
                                                            int64 PlaintextLength,
                                                            FStorageBodyVerifierPtr Verifier = nullptr);
} // namespace Vell::Tarnwick
