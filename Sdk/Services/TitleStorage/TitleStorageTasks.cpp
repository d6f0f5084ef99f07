/// \file The title storage file header, and the hash and read tasks.
#include "Sdk/Services/TitleStorage/TitleStorageTasks.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <openssl/crypto.h>

#include <algorithm>

void FTitleStorageFileHeader::Load(FArchive& Archive, FTitleStorageFileHeader& Header)
{
    // Turns a failed check into the archive's own error flag, so a caller needs to test only
    // IsError after Load.
    const auto Stop = [&Archive](bool bBad)
    {
        if (bBad)
            Archive.SetError();
        return bBad;
    };
    Archive.SerializeUInt16(Header.Magic);
    if (Stop(Archive.IsError() || Archive.IsAtEnd() || Header.Magic != FileMagic))
        return;
    Archive.SerializeUInt16(Header.Version);
    if (Stop(Archive.IsError() || Archive.IsAtEnd() || Header.Version != CurrentVersion))
        return;
    uint16 Size = 0;
    Archive.SerializeUInt16(Size);
    Header.HeaderSize = int16(Size);
    // The signed view makes stored sizes from 0x8000 up negative, so they fail the minimum. No end
    // test is needed here: a size of at least 42 that fits the archive leaves bytes after these
    // first 6.
    if (Stop(Archive.IsError() || Header.HeaderSize < MinimumHeaderSize || Header.HeaderSize > Archive.GetTotalSize()))
        return;
    Archive.SerializeBytes(Header.Iv, IvSize);
    if (Stop(Archive.IsError() || Archive.IsAtEnd()))
        return;
    Archive.SerializeBytes(Header.Tag, TagSize);
    if (Stop(Archive.IsError() || Archive.IsAtEnd()))
        return;
    uint64 Length = 0;
    Archive.SerializeUInt64(Length);
    Header.Length = int64(Length);
    // Ending right here is valid only for an empty body, where no ciphertext follows the header.
    if (Stop(Archive.IsError() || (Archive.IsAtEnd() && Header.Length != 0)))
        return;
    // The fields read so far fill exactly 42 bytes (2+2+2+12+16+8). With HeaderSize 50 the
    // position moves from 42 to 50, past 8 reserved bytes; with 42 it already stands at the body.
    if (Header.HeaderSize > MinimumHeaderSize)
        Archive.SetPosition(Header.HeaderSize);
}

namespace Vell::Tarnwick
{
// ---- Hash -------------------------------------------------------------------------------------------------------

FTitleStorageTaskHashFile::FTitleStorageTaskHashFile(TSharedPointer<FTitleStorageFileTransferRequest> InRequest,
                                                     bool bInUseScratch, FCompletion&& InCompletion)
    : FTitleStorageLocalTask(std::move(InRequest)), Completion(std::move(InCompletion)), bUseScratch(bInUseScratch)
{
    // Taken once at construction, so metadata set on the request later does not change the size
    // this task expects.
    if (Request->GetMetadata().IsSet())
        ExpectedSize = Request->GetMetadata().GetValue().FileSizeBytes;
}

TAV_EResult FTitleStorageTaskHashFile::Execute()
{
    const FTitleStorageFileKey& Key = Request->GetKey();
    std::unique_ptr<FArchive> Reader = bUseScratch ? OpenTitleStorageScratchFile(Key) : OpenTitleStorageCachedFile(Key);
    // The order matters: the size comparison dereferences Reader and reads ExpectedSize, so both
    // must be known to exist first.
    if (!Reader || !ExpectedSize.IsSet() || Reader->GetTotalSize() != int64(ExpectedSize.GetValue()))
        return Store(TAV_UnexpectedError);
    Hasher.Start(std::move(Reader), true);
    SendRequest(FWideString());
    return TAV_Success;
}

void FTitleStorageTaskHashFile::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageTaskHashFile::Tick");
    if (!IsRunning())
        return;
    // Polled before each step, so a cancel seen here stops the task without hashing another piece.
    if (Request->IsCanceled())
    {
        Store(TAV_Canceled);
        State = ESdkTaskState::Canceled;
        return;
    }
    // One step per tick keeps a large file from holding up the game thread. More leaves State
    // alone, so the next tick carries on.
    switch (Hasher.Step())
    {
    case FStorageFileHasher::EStep::More:
        break;
    case FStorageFileHasher::EStep::Done:
        Store(TAV_Success);
        State = ESdkTaskState::Succeeded;
        break;
    case FStorageFileHasher::EStep::Failed:
        Store(TAV_UnexpectedError);
        State = ESdkTaskState::Failed;
        break;
    }
}

// Reports only to its own delegate and leaves the request's state untouched, so the request can go
// on to further work.
void FTitleStorageTaskHashFile::FireCompletion()
{
    // GetHash is still called below, so Release must leave the finished hash in place.
    Hasher.Release();
    // Cancellation outranks a stored result. The last branch covers an end that neither stored a
    // result nor succeeded.
    const TAV_EResult Result = State == ESdkTaskState::Canceled    ? TAV_Canceled
                               : bResultSet                        ? StoredResult
                               : State == ESdkTaskState::Succeeded ? TAV_Success
                                                                   : TAV_UnexpectedError;
    if (Completion)
        Completion(Result, Result == TAV_Success ? Hasher.GetHash() : FWideString());
}

// ---- Read -------------------------------------------------------------------------------------------------------

FTitleStorageTaskReadFile::FTitleStorageTaskReadFile(TSharedPointer<FTitleStorageFileTransferRequest> InRequest)
    : FTitleStorageLocalTask(std::move(InRequest))
{
    // No read can hand over more than the reader's ring holds, so a larger chunk length allocates nothing more.
    ChunkLength = std::min<uint32>(Request->GetReadChunkLengthBytes(), uint32(RingSize - 1));
}

// Covers a task destroyed before FireCompletion ran; after it, both pointers are already null and
// nothing happens.
FTitleStorageTaskReadFile::~FTitleStorageTaskReadFile()
{
    ReleaseArchives();
}

// Finds out why Load stopped from the fields it left behind, then compares the stated length with
// the file. A 142-byte file with HeaderSize 42 must state a Length of exactly 100.
TAV_EResult FTitleStorageTaskReadFile::CheckHeader(FArchive& File, int64 FileBytes)
{
    FTitleStorageFileHeader::Load(File, Header);
    if (File.IsError())
    {
        if (Header.Magic != FTitleStorageFileHeader::FileMagic)
        {
            TAV_LOG(LogTAVTitleStorage, Error, u"Reading file with wrong magic number (possibly corrupted data).");
            return Store(TAV_TitleStorage_FileCorrupted);
        }
        // HeaderSize starts at 42, so when Load stops at the version this test passes and the
        // version test below is reached.
        if (Header.HeaderSize < FTitleStorageFileHeader::MinimumHeaderSize || Header.HeaderSize > FileBytes)
        {
            TAV_LOG(LogTAVTitleStorage, Error, u"Reading file with wrong header size (possibly corrupted data).");
            return Store(TAV_TitleStorage_FileCorrupted);
        }
        // Only versions above 1 count as newer; version 0 falls through to the input error.
        if (Header.Version > FTitleStorageFileHeader::CurrentVersion)
            return Store(TAV_TitleStorage_FileHeaderHasNewerVersion);
        TAV_LOG(LogTAVTitleStorage, Error, u"Could not read file: input error.");
        return Store(TAV_UnexpectedError);
    }
    // The header is not authenticated: a length that disagrees with the file is a changed file.
    if (Header.Length < 0 || Header.Length > FileBytes - Header.HeaderSize ||
        Header.Length != FileBytes - Header.HeaderSize)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Reading file whose header does not match its size (possibly corrupted data).");
        return Store(TAV_TitleStorage_FileCorrupted);
    }
    return TAV_Success;
}

TAV_EResult FTitleStorageTaskReadFile::Execute()
{
    const FTitleStorageFileKey& Key = Request->GetKey();
    if (ChunkLength == 0)
    {
        // The exported call refuses a chunk length of 0; a read without one could never move.
        return Store(TAV_InvalidParameters);
    }
    std::unique_ptr<FArchive> File = OpenTitleStorageCachedFile(Key);
    if (!File)
    {
        TAV_LOG(LogTAVTitleStorage, Error, u"Could not open file for reading.");
        return TAV_UnexpectedError;
    }
    // The pinned pointer keeps the platform alive until Execute returns.
    const TSharedPointer<FVaveRazidPlatform> Platform = Key.Platform.Pin();
    if (!Platform)
        return TAV_UnexpectedError;
    // The options' key unchanged (no per-user step); the copy is wiped when it goes.
    TArray<uint8> KeyBytes = Platform->GetEncryptionKey();
    // Declared after KeyBytes and so destroyed before it: the bytes are wiped on every return path
    // while the array still owns them. OPENSSL_cleanse is used because a plain memset of dying
    // memory may be optimized away.
    struct FWipe
    {
        TArray<uint8>& Bytes;
        ~FWipe()
        {
            if (Bytes.Num() > 0)
                OPENSSL_cleanse(Bytes.GetData(), size_t(Bytes.Num()));
        }
    } Wipe{KeyBytes};
    if (KeyBytes.Num() != 32)
        return Store(TAV_TitleStorage_EncryptionKeyNotSet);
    const int64 FileBytes = File->GetTotalSize();
    // Must come before CheckHeader, which relies on the default HeaderSize of 42 fitting the file.
    if (FileBytes < FTitleStorageFileHeader::MinimumHeaderSize)
    {
        TAV_LOG(LogTAVTitleStorage, Error, u"Reading file that is too small to be correct (possibly corrupted data).");
        return Store(TAV_TitleStorage_FileCorrupted);
    }
    if (const TAV_EResult Code = CheckHeader(*File, FileBytes); Code != TAV_Success)
        return Code;
    const FCryptoBytesView Iv(Header.Iv, FTitleStorageFileHeader::IvSize);
    const FCryptoBytesView Tag(Header.Tag, FTitleStorageFileHeader::TagSize);
    FPlatformCryptoDecryptorPtr Decryptor = FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(KeyBytes, Iv, Tag);
    // A body larger than the ring is proven by a pass of its own before any of it is handed out.
    FStorageBodyVerifierPtr Verifier;
    // A body of 65535 bytes gets no verifier, one of 65536 does.
    if (Header.Length > RingSize - 1)
    {
        Verifier = FStorageBodyVerifier::Create(KeyBytes, Iv, Tag);
        if (!Verifier)
            return TAV_UnexpectedError;
    }
    DecryptingArchive =
        CreateDecryptingArchive(std::move(File), std::move(Decryptor), Header.Length, std::move(Verifier));
    if (!DecryptingArchive)
        return TAV_UnexpectedError;
    // Tick never asks for more than the smaller of ChunkLength and the remaining bytes, so this
    // size always suffices. An empty body gets an empty buffer.
    ChunkBuffer.SetNumUnconstructed(int32(std::min<int64>(ChunkLength, Header.Length)), false);
    // The reader works on the archive by reference, so DecryptingArchive must outlive it.
    Reader = std::make_unique<FAsyncReader>(*DecryptingArchive, RingSize, FSdkGlobalState::Get().FileIoMask);
    SendRequest(FWideString());
    return TAV_Success;
}

// Stops the reader but keeps the archives; FireCompletion releases them.
void FTitleStorageTaskReadFile::EndReading(ESdkTaskState EndState)
{
    State = EndState;
    if (Reader)
        Reader->Stop();
}

void FTitleStorageTaskReadFile::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageTaskReadFile::Tick");
    if (!IsRunning() || !Reader)
        return;
    // Tested before cancellation, so a corrupted file is reported as such even if the game has
    // canceled.
    if (Reader->HasFailed())
    {
        // The archive logged the failure; nothing of the file reached the game.
        Store(DecryptingArchive->HasFailedAuthentication() ? TAV_TitleStorage_FileCorrupted : TAV_UnexpectedError);
        return EndReading(ESdkTaskState::Failed);
    }
    const int64 Remaining = Header.Length - Delivered;
    const int64 Available = Reader->GetBufferedByteCount();
    // With Length 100, ChunkLength 64 and everything buffered, the chunks are 64 and 36 bytes. If
    // only 10 bytes are buffered, the chunk is 10, so short chunks can occur before the end.
    const uint32 Count = uint32(std::min<int64>(std::min<int64>(Remaining, ChunkLength), Available));
    if (Count == 0)
    {
        // An empty body finishes here without a call to the data callback. Otherwise nothing is
        // buffered yet and the next tick tries again.
        if (Remaining == 0)
            FinishRead();
        else if (Request->IsCanceled())
            EndReading(ESdkTaskState::Canceled);
        return;
    }
    if (Request->IsCanceled())
        return EndReading(ESdkTaskState::Canceled);
    Reader->SerializeBytes(ChunkBuffer.GetData(), Count);
    if (Reader->HasFailed())
    {
        // Without a worker the fill runs inside the read: a file that fails there hands out nothing either.
        Store(DecryptingArchive->HasFailedAuthentication() ? TAV_TitleStorage_FileCorrupted : TAV_UnexpectedError);
        return EndReading(ESdkTaskState::Failed);
    }
    switch (Request->DeliverChunk(ChunkBuffer.GetData(), Count, Delivered, uint32(Header.Length)))
    {
    case TAV_TitleStorage_ReadMoreData:
        // Advanced only once the callback has accepted the chunk, since Delivered is also the
        // offset passed with the next one.
        Delivered += Count;
        if (Delivered == Header.Length)
            FinishRead();
        break;
    case TAV_TitleStorage_FailTransfer:
        Store(TAV_TitleStorage_UserErrorFromDataCallback);
        EndReading(ESdkTaskState::Failed);
        break;
    case TAV_TitleStorage_CancelTransfer:
        // Nothing is stored, as FireCompletion derives the code from the Canceled state.
        EndReading(ESdkTaskState::Canceled);
        break;
    default:
        TAV_LOG(LogTAVTitleStorage, Error, u"User returned unexpected value from Download Delegate.");
        Store(TAV_InvalidParameters);
        EndReading(ESdkTaskState::Failed);
        break;
    }
}

// Stops the reader before closing the archive it reads from. Close has the last word: even with
// every byte delivered, its failure ends the read as corrupted.
void FTitleStorageTaskReadFile::FinishRead()
{
    if (Reader)
        Reader->Stop();
    if (DecryptingArchive->Close())
    {
        State = ESdkTaskState::Succeeded;
        return;
    }
    Store(TAV_TitleStorage_FileCorrupted);
    State = ESdkTaskState::Failed;
}

void FTitleStorageTaskReadFile::ReleaseArchives()
{
    if (DecryptingArchive)
    {
        // A verification pass under way ends at its next step instead of running to the end of the file.
        DecryptingArchive->Abort();
    }
    // The reader goes first because it refers to the archive.
    Reader.reset();
    DecryptingArchive.reset();
}

void FTitleStorageTaskReadFile::FireCompletion()
{
    ReleaseArchives();
    // A stored result counts only when the task neither succeeded nor was canceled. Execute's
    // plain returns of TAV_UnexpectedError store nothing and end in the last branch.
    const TAV_EResult Result = State == ESdkTaskState::Succeeded  ? TAV_Success
                               : State == ESdkTaskState::Canceled ? TAV_Canceled
                               : bResultSet                       ? StoredResult
                                                                  : TAV_UnexpectedError;
    // Set before Complete, so a callback that queries the request already sees the final state.
    Request->SetState(Result);
    Request->Complete(Result);
}
} // namespace Vell::Tarnwick
