/// \file The encrypted storage file's header serializer and its encrypting and decrypting archives.
#include "Sdk/Services/Storage/EncryptedStorageFile.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"

#include <algorithm>
#include <cstring>

// ---- Header -----------------------------------------------------------------------------------------------------

void FEncryptedFileHeader::Serialize(FArchive& Archive, FEncryptedFileHeader& Header)
{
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
    if (Archive.IsError() || Archive.IsAtEnd() || Header.Magic != FileMagic)
    {
        Archive.SetError();
        return;
    }
    Archive.SerializeUInt16(Header.Version);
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
    Header.Length = int64(Length);
    if (Archive.IsError() || (Archive.IsAtEnd() && Header.Length != 0))
    {
        Archive.SetError();
    }
}

bool FEncryptedFileHeader::HasZeroIvPadding() const
{
    for (int32 Index = IvSize; Index < IvSlotSize; ++Index)
    {
        if (IvSlot[Index] != 0)
        {
            return false;
        }
    }
    return true;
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
    bFailed.store(true, std::memory_order_release);
    SetError();
}

void FEncryptingArchive::SerializeBytes(void* Data, int64_t Length)
{
    if (Length <= 0 || !Data)
    {
        return;
    }
    if (HasFailed())
    {
        return;
    }
    const uint8* Input = static_cast<const uint8*>(Data);
    // The cipher takes int32 counts: longer writes go through in pieces of at most 1 GiB.
    while (Length > 0)
    {
        const int32 Piece = int32(std::min<int64_t>(Length, 1 << 30));
        const FCryptoBytesView In(Input, Piece);
        Output.SetNumUnconstructed(Encryptor->GetUpdateBufferSizeBytes(In), false);
        int32 Written = 0;
        if (Encryptor->Update(In, FCryptoBuffer(Output.GetData(), Output.Num()), Written) !=
            EPlatformCryptoResult::Success)
        {
            TAV_LOG(LogTAV, Error, u"Failed to encrypt data");
            MarkFailed();
            return;
        }
        PlaintextCount += Piece;
        OwnedInner->SerializeBytes(Output.GetData(), Written);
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
    if (bFinalized || IsError() || HasFailed())
    {
        return false;
    }
    uint8 Tail[64];
    int32 Written = 0;
    const int32 Needed = Encryptor->GetFinalizeBufferSizeBytes();
    if (Needed > int32(sizeof(Tail)) ||
        Encryptor->Finalize(FCryptoBuffer(Tail, int32(sizeof(Tail))), Written) != EPlatformCryptoResult::Success)
    {
        TAV_LOG(LogTAV, Error, u"Failed to finalize encrypted data");
        MarkFailed();
        return false;
    }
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
    if (!bFinalized)
    {
        (void)Finalize();
    }
    return OwnedInner->Close();
}

// ---- Decrypting archive -----------------------------------------------------------------------------------------

FDecryptingArchive::FDecryptingArchive(std::unique_ptr<FArchive> InInner, FPlatformCryptoDecryptorPtr InDecryptor,
                                       FPlatformCryptoDecryptorPtr InVerifier, int64 InPlaintextLength)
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
    return Total < 0 || Position < 0 || Position > Total ? 0 : Total - Position;
}

void FDecryptingArchive::FailAuthentication(const char16_t* Line)
{
    TAV_LOG(LogTAV, Error, u"%s", Line);
    bAuthenticationFailed.store(true, std::memory_order_release);
    SetError();
}

bool FDecryptingArchive::FinalizeBody(const char16_t* FailureLine)
{
    uint8 Tail[64];
    int32 Written = 0;
    bFinalized = true;
    if (Decryptor->Finalize(FCryptoBuffer(Tail, int32(sizeof(Tail))), Written) != EPlatformCryptoResult::Success ||
        Written != 0)
    {
        FailAuthentication(FailureLine);
        return false;
    }
    return true;
}

bool FDecryptingArchive::DecryptInPlace(uint8* Out, int64 Count)
{
    // Ciphertext is read straight into the destination in 64 KiB segments and decrypted where it lies. The cipher
    // wants room for one block (a byte, for GCM) beyond its input, so only the very last byte of the read goes
    // through a buffer of its own.
    int64 Done = 0;
    while (Done < Count)
    {
        if (bAbort.load(std::memory_order_acquire))
        {
            SetError();
            return false;
        }
        const int64 SegmentEnd = Done + std::min<int64>(Count - Done, InPlaceSegment);
        OwnedInner->SerializeBytes(Out + Done, SegmentEnd - Done);
        if (OwnedInner->IsError())
        {
            FailAuthentication(u"Not enough data to decrypt to satisfy request");
            return false;
        }
        const int64 InPlaceEnd = SegmentEnd == Count ? Count - 1 : SegmentEnd;
        while (Done < InPlaceEnd)
        {
            if (bAbort.load(std::memory_order_acquire))
            {
                SetError();
                return false;
            }
            const int32 Piece = int32(std::min<int64>(InPlaceEnd - Done, 65536));
            const int32 Capacity = int32(std::min<int64>(Count - Done, 0x7FFFFFFF));
            int32 Written = 0;
            if (Decryptor->Update(FCryptoBytesView(Out + Done, Piece), FCryptoBuffer(Out + Done, Capacity), Written) !=
                    EPlatformCryptoResult::Success ||
                Written != Piece)
            {
                FailAuthentication(u"Failed to decrypt data");
                return false;
            }
            Done += Piece;
        }
        if (Done == Count - 1)
        {
            uint8 Last[2];
            int32 Written = 0;
            if (Decryptor->Update(FCryptoBytesView(Out + Done, 1), FCryptoBuffer(Last, 2), Written) !=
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
    if (InnerRemaining() < PlaintextLength - HandedOut)
    {
        FailAuthentication(u"Not enough data to decrypt to satisfy request");
        return false;
    }
    constexpr int32 PassChunk = 65536;
    uint8* Buffer = static_cast<uint8*>(GetSdkAllocator().Allocate(PassChunk + 64, 16));
    if (!Buffer)
    {
        SetError();
        return false;
    }
    bool bOk = true;
    for (int64 Left = PlaintextLength - HandedOut; bOk && Left > 0;)
    {
        if (bAbort.load(std::memory_order_acquire))
        {
            SetError();
            bOk = false;
            break;
        }
        const int32 Piece = int32(std::min<int64>(Left, PassChunk));
        OwnedInner->SerializeBytes(Buffer, Piece);
        int32 Written = 0;
        if (OwnedInner->IsError() ||
            Verifier->Update(FCryptoBytesView(Buffer, Piece), FCryptoBuffer(Buffer, PassChunk + 64), Written) !=
                EPlatformCryptoResult::Success)
        {
            FailAuthentication(u"Failed to decrypt data");
            bOk = false;
            break;
        }
        Left -= Piece;
    }
    if (bOk)
    {
        int32 Written = 0;
        if (Verifier->Finalize(FCryptoBuffer(Buffer, PassChunk + 64), Written) != EPlatformCryptoResult::Success)
        {
            FailAuthentication(u"Failed to decrypt final data");
            bOk = false;
        }
    }
    // Nothing of the pass may stay in memory.
    std::memset(Buffer, 0, PassChunk + 64);
    GetSdkAllocator().Free(Buffer);
    Verifier.reset();
    if (bOk)
    {
        OwnedInner->SetPosition(Start);
        bOk = !OwnedInner->IsError();
    }
    return bOk;
}

void FDecryptingArchive::SerializeBytes(void* Data, int64_t Length)
{
    if (Length <= 0 || !Data || IsError())
    {
        return;
    }
    uint8* Out = static_cast<uint8*>(Data);
    if (!bChecked)
    {
        bChecked = true;
        if (HandedOut == 0 && Length == PlaintextLength)
        {
            // The whole body at once: decrypted, then proven, before the caller may use any of it.
            if (!DecryptInPlace(Out, Length) || !FinalizeBody(u"Failed to decrypt final data"))
            {
                std::memset(Out, 0, size_t(Length));
                return;
            }
            HandedOut = Length;
            return;
        }
        if (Verifier && !VerifyBody())
        {
            return;
        }
    }

    // Pending plaintext first.
    const int32 FromPending = int32(std::min<int64>(Length, PendingEnd - PendingBegin));
    if (FromPending > 0)
    {
        std::memcpy(Out, Pending + PendingBegin, size_t(FromPending));
        PendingBegin += FromPending;
        Out += FromPending;
        Length -= FromPending;
        HandedOut += FromPending;
    }
    if (Length == 0)
    {
        return;
    }
    if (Length >= InPlaceThreshold)
    {
        const int64 Direct = std::min<int64>(Length, InnerRemaining());
        if (!DecryptInPlace(Out, Direct))
        {
            return;
        }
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
        if (OwnedInner->IsError() ||
            Decryptor->Update(FCryptoBytesView(Chunk, Piece), FCryptoBuffer(Pending, int32(sizeof(Pending))), Written) !=
                EPlatformCryptoResult::Success)
        {
            FailAuthentication(u"Failed to decrypt data");
            return;
        }
        PendingBegin = 0;
        PendingEnd = Written;
        const int32 Take = int32(std::min<int64>(Length, Written));
        std::memcpy(Out, Pending, size_t(Take));
        PendingBegin = Take;
        Out += Take;
        Length -= Take;
        HandedOut += Take;
    }
    if (Length > 0)
    {
        if (bFinalized || !FinalizeBody(u"Failed to decrypt final data"))
        {
            if (!IsError())
            {
                FailAuthentication(u"Not enough data to decrypt to satisfy request");
            }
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
        return false;
    }
    return OwnedInner->Close();
}

std::unique_ptr<FDecryptingArchive> CreateDecryptingArchive(std::unique_ptr<FArchive> Inner,
                                                           FPlatformCryptoDecryptorPtr Decryptor,
                                                           int64 PlaintextLength, FPlatformCryptoDecryptorPtr Verifier)
{
    if (!Inner || !Decryptor || PlaintextLength < 0)
    {
        return nullptr;
    }
    return std::make_unique<FDecryptingArchive>(std::move(Inner), std::move(Decryptor), std::move(Verifier),
                                                PlaintextLength);
}
