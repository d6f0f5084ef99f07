/// \file The encrypted storage file's header serializer and its encrypting and decrypting archives.
#include "Sdk/Services/Storage/EncryptedStorageFile.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace Vell::Tarnwick
{
// ---- Header -----------------------------------------------------------------------------------------------------

void FEncryptedFileHeader::Serialize(FArchive& Archive, FEncryptedFileHeader& Header)
{
    // Saving writes the fields without checks in between; 2 + 2 + 16 + 16 + 8 bytes make the 44 of
    // HeaderSize. The load path below has to read them in this same order.
    if (!Archive.IsLoading())
    {
        Archive.SerializeUInt16(Header.Magic);
        Archive.SerializeUInt16(Header.Version);
        Archive.SerializeBytes(Header.IvSlot, IvSlotSize);
        Archive.SerializeBytes(Header.Tag, TagSize);
        uint64 Length = uint64(Header.Length);
        Archive.SerializeUInt64(Length);
        return;
    }
    Archive.SerializeUInt16(Header.Magic);
    // Being at the end after any field but the last means the header is cut short, so the end
    // counts as an error here even though the field itself was read.
    if (Archive.IsError() || Archive.IsAtEnd() || Header.Magic != FileMagic)
    {
        Archive.SetError();
        return;
    }
    Archive.SerializeUInt16(Header.Version);
    // Only newer versions are turned down: 0, 1 and 2 all pass.
    if (Archive.IsError() || Archive.IsAtEnd() || Header.Version > CurrentVersion)
    {
        Archive.SetError();
        return;
    }
    Archive.SerializeBytes(Header.IvSlot, IvSlotSize);
    if (Archive.IsError() || Archive.IsAtEnd())
    {
        Archive.SetError();
        return;
    }
    Archive.SerializeBytes(Header.Tag, TagSize);
    if (Archive.IsError() || Archive.IsAtEnd())
    {
        Archive.SetError();
        return;
    }
    uint64 Length = 0;
    Archive.SerializeUInt64(Length);
    // The file holds the length unsigned, so a value with its top bit set turns negative here.
    // CreateDecryptingArchive refuses negative lengths.
    Header.Length = int64(Length);
    // Length is the last field, so the end of the archive is legal here when the body is empty: a
    // file of exactly 44 bytes with Length 0 loads.
    if (Archive.IsError() || (Archive.IsAtEnd() && Header.Length != 0))
        Archive.SetError();
}

bool FEncryptedFileHeader::HasZeroIvPadding() const
{
    for (int32 Index = IvSize; Index < IvSlotSize; ++Index)
    {
        if (IvSlot[Index] != 0)
            return false;
    }
    return true;
}

// ---- Line-matched buffer ----------------------------------------------------------------------------------------

FFileLineBuffer::~FFileLineBuffer()
{
    Release();
}

uint8* FFileLineBuffer::Get(int64 FileOffset, int64 Count)
{
    // The spare line leaves room for the shift that Get adds, which is at most 63 bytes. A request
    // for 1000 bytes needs a capacity of 1064.
    if (Count + Line > Capacity)
    {
        // The old block goes first, so its contents are not carried over. Release also zeroes
        // Capacity, so a failed allocation leaves an empty buffer that the next call can try to
        // fill again.
        Release();
        Base = static_cast<uint8*>(GetSdkAllocator().Allocate(size_t(Count + Line), uint32(Line)));
        if (!Base)
            return nullptr;
        Capacity = Count + Line;
    }
    // The block starts on a 64-byte boundary and Line is a power of two, so the mask gives the
    // offset within the line: file offset 300 returns Base + 44.
    return Base + (FileOffset & (Line - 1));
}

void FFileLineBuffer::Release()
{
    // The game's release callback is never handed a null block.
    if (Base)
    {
        GetSdkAllocator().Free(Base);
        Base = nullptr;
    }
    Capacity = 0;
}

bool FFileLineBuffer::IsSlowPlacement(const void* Address, int64 FileOffset)
{
    constexpr uint64 Page = 4096;
    // The unsigned subtraction may wrap, which the page mask makes harmless. An address 48 bytes
    // into its page against file offset 0 gives 48, which is slow; 16 bytes in against offset 44
    // gives 4068, which is not. Equal offsets give 0 and are fine.
    const uint64 Ahead = (uint64(reinterpret_cast<uintptr_t>(Address)) - uint64(FileOffset)) & (Page - 1);
    return Ahead != 0 && Ahead < uint64(Line);
}

// ---- Encrypting archive -----------------------------------------------------------------------------------------

FEncryptingArchive::FEncryptingArchive(std::unique_ptr<FArchive> InInner, FPlatformCryptoEncryptorPtr InEncryptor)
    : FOwnedInnerArchive(std::move(InInner)), FForwardingArchive(*OwnedInner), Encryptor(std::move(InEncryptor))
{
    SetIsSaving(true);
}

FEncryptingArchive::~FEncryptingArchive() = default;

void FEncryptingArchive::MarkFailed()
{
    // The atomic flag is what other threads read through HasFailed, while SetError marks the
    // archive chain for the writing thread.
    bFailed.store(true, std::memory_order_release);
    SetError();
}

void FEncryptingArchive::SerializeBytes(void* Data, int64_t Length)
{
    if (Length <= 0 || !Data)
        return;
    if (HasFailed())
        return;
    const uint8* Input = static_cast<const uint8*>(Data);
    // The cipher takes int32 counts: longer writes go through in pieces of at most 1 GiB.
    while (Length > 0)
    {
        // A write of 2.5 GiB goes through as pieces of 1, 1 and 0.5 GiB. The cipher keeps its
        // state between them, so the split does not show in the ciphertext.
        const int32 Piece = int32(std::min<int64_t>(Length, 1 << 30));
        const FCryptoBytesView In(Input, Piece);
        const int32 Needed = Encryptor->GetUpdateBufferSizeBytes(In);
        // The ciphertext goes to the file at the inner archive's position.
        uint8* Out = Output.Get(OwnedInner->GetPosition(), Needed);
        int32 Written = 0;
        if (!Out || Encryptor->Update(In, FCryptoBuffer(Out, Needed), Written) != EPlatformCryptoResult::Success)
        {
            TAV_LOG(LogTAV, Error, u"Failed to encrypt data");
            MarkFailed();
            return;
        }
        // Counts what the cipher has taken, before the inner write: a piece that the inner archive
        // then fails to store is still included.
        PlaintextCount += Piece;
        OwnedInner->SerializeBytes(Out, Written);
        if (OwnedInner->IsError())
        {
            MarkFailed();
            return;
        }
        Input += Piece;
        Length -= Piece;
    }
}

bool FEncryptingArchive::Finalize()
{
    // A cipher can be finalized only once, and after a failed write the stream has a gap, so
    // neither case gets as far as the cipher.
    if (bFinalized || IsError() || HasFailed())
        return false;
    uint8 Tail[64];
    int32 Written = 0;
    const int32 Needed = Encryptor->GetFinalizeBufferSizeBytes();
    // The size is asked for first, so a cipher that wants more than the 64 bytes of Tail fails
    // here instead of being called with too little room.
    if (Needed > int32(sizeof(Tail)) ||
        Encryptor->Finalize(FCryptoBuffer(Tail, int32(sizeof(Tail))), Written) != EPlatformCryptoResult::Success)
    {
        TAV_LOG(LogTAV, Error, u"Failed to finalize encrypted data");
        MarkFailed();
        return false;
    }
    // Set before the tail is written: the cipher is finished even if the inner archive then fails,
    // and Close must not finalize it again.
    bFinalized = true;
    OwnedInner->SerializeBytes(Tail, Written);
    if (OwnedInner->IsError())
    {
        MarkFailed();
        return false;
    }
    return true;
}

bool FEncryptingArchive::Close()
{
    // Finalize's result is not returned from here; a cipher or write failure stays visible through
    // HasFailed. The inner archive is closed in either case.
    if (!bFinalized)
        (void)Finalize();
    return OwnedInner->Close();
}

// ---- Body verifier ----------------------------------------------------------------------------------------------

namespace
{
// X = X * Y in GCM's field (bit-reflected, reduction polynomial x^128 + x^7 + x^2 + x + 1).
void MultiplyInGcmField(uint8 X[16], const uint8 Y[16])
{
    // Z gathers the product while V holds Y times x to the power Bit. X is read in every round, so
    // the result is copied over it only after the loop.
    uint8 Z[16] = {};
    uint8 V[16];
    std::memcpy(V, Y, 16);
    // Masks instead of branches, so the time taken says nothing of the hash key.
    for (int32 Bit = 0; Bit < 128; ++Bit)
    {
        // Bit 0 is the top bit of byte 0, as GCM counts them; bit 10 is in byte 1, shifted down by
        // 5. Subtracting the bit from 0 gives 0xFF for a one and 0x00 for a zero.
        const uint8 Take = uint8(0 - ((X[Bit / 8] >> (7 - Bit % 8)) & 1));
        for (int32 Index = 0; Index < 16; ++Index)
            Z[Index] ^= V[Index] & Take;
        // The lowest bit of the last byte is the x^127 term, which the shift below pushes out, so
        // it has to be read first.
        const uint8 Carry = uint8(0 - (V[15] & 1));
        // Goes from the last byte down, so that V[Index - 1] still has its unshifted value when
        // its low bit moves into the next byte.
        for (int32 Index = 15; Index > 0; --Index)
            V[Index] = uint8((V[Index] >> 1) | (V[Index - 1] << 7));
        // A term that became x^128 is replaced by 1 + x + x^2 + x^7, which in this bit order is
        // 0xE1 in the first byte.
        V[0] = uint8((V[0] >> 1) ^ (0xE1 & Carry));
    }
    std::memcpy(X, Z, 16);
}
} // namespace

std::unique_ptr<FStorageBodyVerifier> FStorageBodyVerifier::Create(FCryptoBytesView Key, FCryptoBytesView Iv,
                                                                   FCryptoBytesView Tag)
{
    // The sizes are fixed for AES-256 with a 12-byte vector. Finish and the copy of the tag below
    // count on exactly 16 tag bytes.
    if (!Key.Data || Key.Count != 32 || !Iv.Data || Iv.Count != FEncryptedFileHeader::IvSize || !Tag.Data ||
        Tag.Count != FEncryptedFileHeader::TagSize)
        return nullptr;
    std::unique_ptr<FStorageBodyVerifier> Verifier(new FStorageBodyVerifier());
    // The hash key is the block cipher applied to the zero block.
    EVP_CIPHER_CTX* Block = EVP_CIPHER_CTX_new();
    const uint8 Zero[16] = {};
    int32 Written = 0;
    const bool bHashKey = Block && EVP_EncryptInit_ex(Block, EVP_aes_256_ecb(), nullptr, Key.Data, nullptr) == 1 &&
                          EVP_CIPHER_CTX_set_padding(Block, 0) == 1 &&
                          EVP_EncryptUpdate(Block, Verifier->HashKey, &Written, Zero, 16) == 1 && Written == 16;
    // The context for the single block is done with whether or not it worked; freeing a null one
    // does nothing.
    EVP_CIPHER_CTX_free(Block);
    Verifier->Context = EVP_CIPHER_CTX_new();
    // The order matters to OpenSSL: the cipher is chosen first, then the vector's length, and only
    // then are key and vector given, because the vector is read with the length set by that time.
    if (!bHashKey || !Verifier->Context ||
        EVP_EncryptInit_ex(Verifier->Context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(Verifier->Context, EVP_CTRL_GCM_SET_IVLEN, Iv.Count, nullptr) != 1 ||
        EVP_EncryptInit_ex(Verifier->Context, nullptr, nullptr, Key.Data, Iv.Data) != 1)
    {
        TAV_LOG(LogTAV, Error, u"Could not set up the storage file check");
        // Returning destroys Verifier, whose destructor frees the context and wipes whatever was
        // written to the hash key.
        return nullptr;
    }
    std::memcpy(Verifier->Tag, Tag.Data, 16);
    return Verifier;
}

FStorageBodyVerifier::~FStorageBodyVerifier()
{
    EVP_CIPHER_CTX_free(Context);
    // OPENSSL_cleanse is used since a plain memset just before the memory is freed may be
    // optimized away.
    OPENSSL_cleanse(HashKey, sizeof(HashKey));
}

bool FStorageBodyVerifier::Update(const uint8* Ciphertext, int32 Count)
{
    // An empty piece succeeds without reaching the cipher; a negative count is a failure.
    if (Count <= 0)
        return Count == 0;
    // A null output makes the bytes authenticated data.
    int32 Written = 0;
    if (EVP_EncryptUpdate(Context, nullptr, &Written, Ciphertext, Count) != 1)
        return false;
    // Finish needs the total to correct the length block, so only bytes that went into the hash
    // are counted.
    BodyBytes += uint64(Count);
    return true;
}

bool FStorageBodyVerifier::Finish()
{
    // With no message, finalizing gives no output bytes; Unused only provides a place to write to.
    // The tag can be fetched only after this call.
    uint8 Unused[16];
    int32 Written = 0;
    uint8 Computed[16];
    if (EVP_EncryptFinal_ex(Context, Unused, &Written) != 1 ||
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Computed) != 1)
        return false;
    // The hash ended with the length block (bits of data, bits of message) = (8n, 0); the body's own ends with
    // (0, 8n). The hash is linear, so the tags differ by (8n, 8n) times the hash key.
    uint8 Correction[16];
    // GCM states lengths in bits, as big-endian 64-bit numbers. A body of 1000 bytes has 8000
    // bits, 0x1F40, so each half of Correction ends in 0x1F 0x40 after six zero bytes.
    const uint64 Bits = BodyBytes * 8;
    for (int32 Index = 0; Index < 8; ++Index)
        Correction[Index] = Correction[Index + 8] = uint8(Bits >> (56 - 8 * Index));
    // One multiplication is enough because the length block is the last one hashed. The block that
    // masks the tag depends only on key and vector, so it is the same in both tags and cancels
    // out.
    MultiplyInGcmField(Correction, HashKey);
    for (int32 Index = 0; Index < 16; ++Index)
        Computed[Index] ^= Correction[Index];
    // The comparison takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(Computed, Tag, 16) == 0;
}

// ---- Decrypting archive -----------------------------------------------------------------------------------------

FDecryptingArchive::FDecryptingArchive(std::unique_ptr<FArchive> InInner, FPlatformCryptoDecryptorPtr InDecryptor,
                                       FStorageBodyVerifierPtr InVerifier, int64 InPlaintextLength)
    : FOwnedInnerArchive(std::move(InInner)), FForwardingArchive(*OwnedInner), Decryptor(std::move(InDecryptor)),
      Verifier(std::move(InVerifier)), PlaintextLength(InPlaintextLength)
{
    SetIsLoading(true);
}

FDecryptingArchive::~FDecryptingArchive() = default;

int64 FDecryptingArchive::InnerRemaining()
{
    const int64 Total = OwnedInner->GetTotalSize();
    const int64 Position = OwnedInner->GetPosition();
    // An unknown or inconsistent size counts as nothing left, so callers never get a negative
    // count to read.
    return Total < 0 || Position < 0 || Position > Total ? 0 : Total - Position;
}

void FDecryptingArchive::FailAuthentication(const char16_t* Line)
{
    TAV_LOG(LogTAV, Error, u"%s", Line);
    // Set for short reads and cipher errors as well as for a wrong tag. An abort or a missing
    // buffer only sets the error, which lets the caller tell them apart.
    bAuthenticationFailed.store(true, std::memory_order_release);
    SetError();
}

bool FDecryptingArchive::FinalizeBody(const char16_t* FailureLine)
{
    uint8 Tail[64];
    int32 Written = 0;
    // Set before the call, so that Close does not finalize a second time even when this attempt
    // fails.
    bFinalized = true;
    // By now the block reads have produced all of the plaintext, so any byte still coming out has
    // no place to go and counts as a failure.
    if (Decryptor->Finalize(FCryptoBuffer(Tail, int32(sizeof(Tail))), Written) != EPlatformCryptoResult::Success ||
        Written != 0)
    {
        FailAuthentication(FailureLine);
        return false;
    }
    return true;
}

bool FDecryptingArchive::DecryptBlocks(uint8* Out, int64 Count)
{
    // Ciphertext is read in 64 KiB segments straight into the destination and decrypted where it lies, unless the
    // destination sits badly for the system's copy: then a segment goes through the buffer lined up with the file
    // and is decrypted from there into the destination. The cipher wants room for one block (a byte, for GCM)
    // beyond its input, so only the very last byte goes through a buffer of its own.
    int64 Done = 0;
    while (Done < Count)
    {
        // Checked once per segment, so an abort takes effect after at most 64 KiB more.
        if (bAbort.load(std::memory_order_acquire))
        {
            SetError();
            return false;
        }
        const int32 Segment = int32(std::min<int64>(Count - Done, BlockSegment));
        const int64 Position = OwnedInner->GetPosition();
        uint8* In =
            FFileLineBuffer::IsSlowPlacement(Out + Done, Position) ? Ciphertext.Get(Position, Segment) : Out + Done;
        if (!In)
        {
            SetError();
            return false;
        }
        OwnedInner->SerializeBytes(In, Segment);
        if (OwnedInner->IsError())
        {
            FailAuthentication(u"Not enough data to decrypt to satisfy request");
            return false;
        }
        // For a Count of 100000, the first segment is 65536 bytes and goes through whole, as there
        // is still room behind it. The second has 34464: 34463 are decrypted directly and the last
        // byte goes through Last.
        const int32 Direct = Done + Segment == Count ? Segment - 1 : Segment;
        int32 Written = 0;
        if (Direct > 0 &&
            (Decryptor->Update(FCryptoBytesView(In, Direct),
                               FCryptoBuffer(Out + Done, int32(std::min<int64>(Count - Done, 0x7FFFFFFF))),
                               Written) != EPlatformCryptoResult::Success ||
             Written != Direct))
        {
            FailAuthentication(u"Failed to decrypt data");
            return false;
        }
        Done += Direct;
        if (Direct < Segment)
        {
            // One byte of output plus the spare byte the cipher asks for, which the caller's
            // buffer no longer has at this point.
            uint8 Last[2];
            if (Decryptor->Update(FCryptoBytesView(In + Direct, 1), FCryptoBuffer(Last, 2), Written) !=
                    EPlatformCryptoResult::Success ||
                Written != 1)
            {
                FailAuthentication(u"Failed to decrypt data");
                return false;
            }
            Out[Done] = Last[0];
            Done = Count;
        }
    }
    return true;
}

bool FDecryptingArchive::VerifyBody()
{
    const int64 Start = OwnedInner->GetPosition();
    // A body cut short is found before any of it is hashed. The first read calls this before
    // anything was handed out, so the difference is the full PlaintextLength.
    if (InnerRemaining() < PlaintextLength - HandedOut)
    {
        FailAuthentication(u"Not enough data to decrypt to satisfy request");
        return false;
    }
    // Every piece starts a whole segment after the first, so one placement lines them all up with the file.
    const int64 Segment = std::min<int64>(std::max<int64>(PlaintextLength - HandedOut, 1), VerifySegment);
    // Segment is at least 1, so an empty body still asks for a real buffer; its loop then does not
    // run and Finish checks the tag of zero bytes.
    uint8* Buffer = Ciphertext.Get(Start, Segment);
    if (!Buffer)
    {
        SetError();
        return false;
    }
    bool bOk = true;
    for (int64 Left = PlaintextLength - HandedOut; Left > 0;)
    {
        if (bAbort.load(std::memory_order_acquire))
        {
            SetError();
            bOk = false;
            break;
        }
        const int32 Piece = int32(std::min<int64>(Left, Segment));
        OwnedInner->SerializeBytes(Buffer, Piece);
        if (OwnedInner->IsError() || !Verifier->Update(Buffer, Piece))
        {
            FailAuthentication(u"Failed to decrypt data");
            bOk = false;
            break;
        }
        Left -= Piece;
    }
    if (bOk && !Verifier->Finish())
    {
        FailAuthentication(u"Failed to decrypt final data");
        bOk = false;
    }
    // The pass runs once, so the context and the hash key need not live as long as the archive.
    Verifier.reset();
    // The block reads need a buffer only where the destination lies badly, and then at most a block segment.
    Ciphertext.Release();
    if (bOk)
    {
        // The decryptor has seen none of these bytes, so moving the inner archive back is all it
        // takes to start decrypting from the first one.
        OwnedInner->SetPosition(Start);
        bOk = !OwnedInner->IsError();
    }
    return bOk;
}

void FDecryptingArchive::SerializeBytes(void* Data, int64_t Length)
{
    // Once the archive is in error, later reads return here and leave Data as it was.
    if (Length <= 0 || !Data || IsError())
        return;
    uint8* Out = static_cast<uint8*>(Data);
    if (!bChecked)
    {
        // Set before either path is tried, so the choice between checking in one go and the
        // separate pass falls on the first read alone.
        bChecked = true;
        if (HandedOut == 0 && Length == PlaintextLength)
        {
            // The whole body at once: decrypted, then proven, before the caller may use any of it.
            if (!DecryptBlocks(Out, Length) || !FinalizeBody(u"Failed to decrypt final data"))
            {
                // The plaintext was decrypted straight into the caller's buffer and is not proven,
                // so it is wiped before returning.
                std::memset(Out, 0, size_t(Length));
                return;
            }
            HandedOut = Length;
            return;
        }
        if (Verifier && !VerifyBody())
            return;
    }

    // Pending plaintext first.
    const int32 FromPending = int32(std::min<int64>(Length, PendingEnd - PendingBegin));
    // These bytes came before the inner archive's present position, so they must go out before
    // anything new is decrypted.
    if (FromPending > 0)
    {
        std::memcpy(Out, Pending + PendingBegin, size_t(FromPending));
        PendingBegin += FromPending;
        Out += FromPending;
        Length -= FromPending;
        HandedOut += FromPending;
    }
    if (Length == 0)
        return;
    if (Length >= BlockThreshold)
    {
        // Capped at what the inner archive has. If 5000 bytes are wanted and 3000 remain, those
        // 3000 are decrypted and the missing 2000 lead to the failure at the end.
        const int64 Direct = std::min<int64>(Length, InnerRemaining());
        if (!DecryptBlocks(Out, Direct))
            return;
        Out += Direct;
        Length -= Direct;
        HandedOut += Direct;
    }
    while (Length > 0 && !OwnedInner->IsAtEnd())
    {
        const int32 Piece = int32(std::min<int64>(InnerRemaining(), ChunkSize));
        uint8 Chunk[ChunkSize];
        OwnedInner->SerializeBytes(Chunk, Piece);
        int32 Written = 0;
        // Pending is 32 bytes larger than a chunk, which covers the room the cipher wants beyond
        // its input.
        if (OwnedInner->IsError() ||
            Decryptor->Update(FCryptoBytesView(Chunk, Piece), FCryptoBuffer(Pending, int32(sizeof(Pending))),
                              Written) != EPlatformCryptoResult::Success)
        {
            FailAuthentication(u"Failed to decrypt data");
            return;
        }
        PendingBegin = 0;
        PendingEnd = Written;
        // A read of 100 bytes with a full chunk ahead decrypts 1024, hands out 100 and leaves 924
        // pending; the next small reads are served from those without touching the inner archive.
        const int32 Take = int32(std::min<int64>(Length, Written));
        std::memcpy(Out, Pending, size_t(Take));
        PendingBegin = Take;
        Out += Take;
        Length -= Take;
        HandedOut += Take;
    }
    // The caller asked for more than the body holds, so the read fails either way. Finalizing
    // first lets a wrong tag be logged as such and not as missing data.
    if (Length > 0)
    {
        if (bFinalized || !FinalizeBody(u"Failed to decrypt final data"))
        {
            // A failed FinalizeBody has already logged and set the error; the line is for a body
            // that was finalized earlier.
            if (!IsError())
                FailAuthentication(u"Not enough data to decrypt to satisfy request");
            return;
        }
        FailAuthentication(u"Not enough data to decrypt to satisfy request");
    }
}

bool FDecryptingArchive::Close()
{
    if (!bFinalized)
    {
        uint8 Tail[128];
        int32 Written = 0;
        bFinalized = true;
        if (Decryptor->Finalize(FCryptoBuffer(Tail, int32(sizeof(Tail))), Written) != EPlatformCryptoResult::Success)
        {
            TAV_LOG(LogTAV, Error, u"Failed to finalize encrypted data");
            bAuthenticationFailed.store(true, std::memory_order_release);
            return false;
        }
    }
    else if (HasFailedAuthentication())
    {
        // The tag was checked during an earlier read, and that result stands in for a second
        // finalize.
        return false;
    }
    return OwnedInner->Close();
}

std::unique_ptr<FDecryptingArchive> CreateDecryptingArchive(std::unique_ptr<FArchive> Inner,
                                                            FPlatformCryptoDecryptorPtr Decryptor,
                                                            int64 PlaintextLength, FStorageBodyVerifierPtr Verifier)
{
    // A missing verifier is accepted: partial reads then go ahead without the separate pass.
    if (!Inner || !Decryptor || PlaintextLength < 0)
        return nullptr;
    return std::make_unique<FDecryptingArchive>(std::move(Inner), std::move(Decryptor), std::move(Verifier),
                                                PlaintextLength);
}
} // namespace Vell::Tarnwick
