/// \file The player data storage hash, read and write tasks.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTasks.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/FileService.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Storage/SignedLinkTransfer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

namespace Vell::Tarnwick
{
namespace
{
// A key copy that is wiped when it goes, so no copy outlives the cipher objects made from it.
struct FKeyCopy
{
    TArray<uint8> Bytes;
    ~FKeyCopy()
    {
        // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be
        // dropped by the optimizer. An empty array has nothing to wipe and is skipped.
        if (Bytes.Num() > 0)
            OPENSSL_cleanse(Bytes.GetData(), size_t(Bytes.Num()));
    }
};

// False means only that the platform is gone. A user without a usable key still gives true, so the
// callers check the length of Out.Bytes themselves before they make a cipher from it.
bool GetUserKey(const FPlayerDataStorageFileIdentity& File, FKeyCopy& Out)
{
    const TSharedPointer<FVaveRazidPlatform> Platform = File.Platform.Pin();
    if (!Platform)
        return false;
    Out.Bytes = Platform->GetStorageEncryptionKey(File.LocalUserId);
    return true;
}

// A canceled transfer also gets 1, so the receiver has to look at the result itself to tell a
// cancel from a failure. Only the read task reports through this; the hash and write tasks hand
// their result to their own completion.
int32 StatusOf(TAV_EResult Result)
{
    return Result == TAV_Success ? 0 : Result == TAV_OperationWillRetry ? 4 : 1;
}
} // namespace

// ---- Hash -------------------------------------------------------------------------------------------------------

FPlayerDataStorageHashFile::FPlayerDataStorageHashFile(
    TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest, bool bInUseScratch,
    FCompletion&& InCompletion)
    : FPlayerDataStorageLocalTask(std::move(InRequest)), Completion(std::move(InCompletion)), bUseScratch(bInUseScratch)
{
    // Goes through Request because InRequest was already moved into the base. The size is copied
    // once, here; without metadata ExpectedSize stays unset and Execute refuses to start.
    if (const TOptionalValue<FPlayerDataStorageFileSizes> Sizes = Request->GetMetadataSizes(); Sizes.IsSet())
        ExpectedSize = Sizes.GetValue().FileSizeBytes;
}

TAV_EResult FPlayerDataStorageHashFile::Execute()
{
    const FPlayerDataStorageFileIdentity& File = Request->GetFileIdentity();
    std::unique_ptr<FArchive> Reader = bUseScratch ? OpenScratchFileForReading(File) : OpenCacheFileForReading(File);
    // The uint32 size is widened to int64 rather than the total narrowed, so a negative total or
    // one above 32 bits can never match by wrapping. With 1000 in the metadata, a file of 999
    // bytes ends here.
    if (!Reader || !ExpectedSize.IsSet() || Reader->GetTotalSize() != int64(ExpectedSize.GetValue()))
        return Store(TAV_UnexpectedError);
    Hasher.Start(std::move(Reader), false);
    SendRequest(FWideString());
    return TAV_Success;
}

void FPlayerDataStorageHashFile::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageTaskHashFile::Tick");
    if (!IsRunning())
        return;
    // The cancel is looked at before the next step, so a request canceled between two ticks ends
    // as canceled even when that step would have completed the hash.
    if (IsRequestCanceled())
    {
        State = ESdkTaskState::Canceled;
        Result = TWebResult<FWideString>::FromResultCode(TAV_Canceled);
        return;
    }
    switch (Hasher.Step())
    {
    case FStorageFileHasher::EStep::More:
        break;
    case FStorageFileHasher::EStep::Done:
        Result = TWebResult<FWideString>(FWideString(Hasher.GetHash()));
        State = ESdkTaskState::Succeeded;
        break;
    case FStorageFileHasher::EStep::Failed:
        State = ESdkTaskState::Failed;
        Result = TWebResult<FWideString>::FromResultCode(TAV_UnexpectedError);
        break;
    }
}

void FPlayerDataStorageHashFile::FireCompletion()
{
    Hasher.Release();
    // The state decides the code here because a refusal in Execute leaves Result without one: the
    // stored code is used when there is one, else TAV_UnexpectedError. A successful hash passes
    // through untouched.
    if (State == ESdkTaskState::Canceled)
        Result.SetResultCode(TAV_Canceled);
    else if (State != ESdkTaskState::Succeeded)
        Result.SetResultCode(bResultSet ? StoredResult : TAV_UnexpectedError);
    if (Completion)
        Completion(Result);
}

// ---- Read -------------------------------------------------------------------------------------------------------

FPlayerDataStorageTaskReadFile::FPlayerDataStorageTaskReadFile(
    TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest)
    : FPlayerDataStorageLocalTask(std::move(InRequest))
{
    // No read can hand over more than the reader's ring holds, so a larger chunk length allocates nothing more.
    ChunkLength = std::min<uint32>(Request->GetChunkLengthBytes(), uint32(RingSize - 1));
}

FPlayerDataStorageTaskReadFile::~FPlayerDataStorageTaskReadFile()
{
    // Does nothing more after FireCompletion, which has already reset both pointers; it matters
    // for a read that is destroyed before it completes.
    ReleaseArchives();
}

TAV_EResult FPlayerDataStorageTaskReadFile::Execute()
{
    const FPlayerDataStorageFileIdentity& File = Request->GetFileIdentity();
    if (ChunkLength == 0)
    {
        // The exported call refuses a chunk length of 0; a read without one could never move.
        return Store(TAV_InvalidParameters);
    }
    std::unique_ptr<FArchive> FileReader = OpenCacheFileForReading(File);
    if (!FileReader)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Could not open file for reading.");
        return TAV_UnexpectedError;
    }
    // Lives until Execute returns, so each early return below wipes the key as well.
    FKeyCopy Key;
    if (!GetUserKey(File, Key))
        return TAV_UnexpectedError;
    if (Key.Bytes.Num() != 32)
        return Store(TAV_PlayerDataStorage_EncryptionKeyNotSet);
    const int64 FileBytes = FileReader->GetTotalSize();
    // A file of exactly HeaderSize bytes passes: it is a valid empty file as long as its header
    // says Length 0.
    if (FileBytes < FEncryptedFileHeader::HeaderSize)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Reading file that is too small to be correct (possibly corrupted data).");
        return Store(TAV_PlayerDataStorage_FileCorrupted);
    }
    FEncryptedFileHeader::Serialize(*FileReader, Header);
    if (FileReader->IsError())
    {
        // The header fields that were read tell the causes of the error apart. A wrong magic
        // number is corruption; the right one with a higher version is a file from a newer format;
        // the right one on a bare header that promises a body is corruption again; what is left
        // counts as an input error.
        if (Header.Magic == FEncryptedFileHeader::FileMagic)
        {
            if (Header.Version > FEncryptedFileHeader::CurrentVersion)
                return Store(TAV_PlayerDataStorage_FileHeaderHasNewerVersion);
            // A file that ends with its header while the header counts body bytes was cut or changed, as any other
            // length that disagrees with the file.
            if (FileBytes == FEncryptedFileHeader::HeaderSize && Header.Length != 0)
            {
                TAV_LOG(LogTAVPlayerDataStorage, Error,
                        u"Reading file whose header does not match its size (possibly corrupted data).");
                return Store(TAV_PlayerDataStorage_FileCorrupted);
            }
            TAV_LOG(LogTAVPlayerDataStorage, Error, u"Could not read file: input error.");
            return Store(TAV_UnexpectedError);
        }
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Reading file with wrong magic number (possibly corrupted data).");
        return Store(TAV_PlayerDataStorage_FileCorrupted);
    }
    // The header is not authenticated: a length that disagrees with the file, or padding that is not zero, is a
    // changed file.
    if (!Header.HasZeroIvPadding() || Header.Length < 0 || Header.Length > FEncryptedFileHeader::MaxFileSize ||
        FileBytes != FEncryptedFileHeader::HeaderSize + Header.Length)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Reading file whose header does not match its size (possibly corrupted data).");
        return Store(TAV_PlayerDataStorage_FileCorrupted);
    }
    const FCryptoBytesView Iv(Header.IvSlot, FEncryptedFileHeader::IvSize);
    const FCryptoBytesView Tag(Header.Tag, FEncryptedFileHeader::TagSize);
    FPlatformCryptoDecryptorPtr Decryptor = FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(Key.Bytes, Iv, Tag);
    // A body larger than the ring is proven by a pass of its own before any of it is handed out.
    FStorageBodyVerifierPtr Verifier;
    // The ring holds one byte less than its size. A body of 65535 bytes fits in it whole, so its
    // tag can be checked before the first chunk leaves; from 65536 bytes on, the first bytes would
    // have to leave the ring before the last ones are decrypted, hence the separate pass.
    if (Header.Length > RingSize - 1)
    {
        Verifier = FStorageBodyVerifier::Create(Key.Bytes, Iv, Tag);
        if (!Verifier)
            return TAV_UnexpectedError;
    }
    DecryptingArchive =
        CreateDecryptingArchive(std::move(FileReader), std::move(Decryptor), Header.Length, std::move(Verifier));
    if (!DecryptingArchive)
        return TAV_UnexpectedError;
    // Tick never asks for more than the chunk length or the bytes that remain, so the smaller of
    // the two is enough: a chunk length of 4096 on a body of 100 bytes allocates 100.
    ChunkBuffer.SetNumUnconstructed(int32(std::min<int64>(ChunkLength, Header.Length)), false);
    // The reader keeps working on the archive it is given here, so DecryptingArchive must outlive
    // it; ReleaseArchives resets them in that order.
    Reader = std::make_unique<FAsyncReader>(*DecryptingArchive, RingSize, FSdkGlobalState::Get().FileIoMask);
    SendRequest(FWideString());
    return TAV_Success;
}

void FPlayerDataStorageTaskReadFile::StopReader()
{
    if (Reader)
        Reader->Stop();
}

void FPlayerDataStorageTaskReadFile::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageTaskReadFile::Tick");
    if (!IsRunning() || !Reader)
        return;
    // Checked before anything is taken from the ring, so a failure found by the worker wins over
    // bytes that are already buffered, and over a cancel that arrived in the same tick.
    if (Reader->HasFailed())
    {
        // The archive logged the failure; nothing of the file reached the game.
        Store(DecryptingArchive->HasFailedAuthentication() ? TAV_PlayerDataStorage_FileCorrupted : TAV_UnexpectedError);
        State = ESdkTaskState::Failed;
        StopReader();
        return;
    }
    const int64 Remaining = Header.Length - Delivered;
    const int64 Available = Reader->GetBufferedByteCount();
    // The smallest of three limits. With 18930 bytes remaining, a chunk length of 65535 and 10000
    // bytes buffered, this tick hands over 10000 and a later one goes on from there.
    const uint32 Count = uint32(std::min<int64>(std::min<int64>(Remaining, ChunkLength), Available));
    // A cancel counts only while bytes are still owed. Remaining is 0 here just for an empty body,
    // since the last chunk of any other body finishes the read in its own tick; such a read ends
    // through FinishRead even when canceled.
    if (Remaining > 0 && IsRequestCanceled())
    {
        State = ESdkTaskState::Canceled;
        StopReader();
        return;
    }
    // Either the worker has buffered nothing yet and the next tick tries again, or the body is
    // empty and the read finishes without the game's callback ever being called.
    if (Count == 0)
    {
        if (Remaining == 0)
            FinishRead();
        return;
    }
    Reader->SerializeBytes(ChunkBuffer.GetData(), Count);
    if (Reader->HasFailed())
    {
        // Without a worker the fill runs inside the read: a file that fails there hands out nothing either.
        Store(DecryptingArchive->HasFailedAuthentication() ? TAV_PlayerDataStorage_FileCorrupted : TAV_UnexpectedError);
        State = ESdkTaskState::Failed;
        return;
    }
    // Delivered is still the offset of this chunk here; it moves on only when the answer is 1. The
    // cast of Length loses nothing because Execute refused negative lengths and those above
    // MaxFileSize.
    const int32 Answer = Request->DeliverChunk(ChunkBuffer.GetData(), Count, Delivered, uint32(Header.Length));
    switch (Answer)
    {
    case 1:
        Delivered += Count;
        if (Delivered == Header.Length)
            FinishRead();
        break;
    case 2:
        Store(TAV_PlayerDataStorage_UserErrorFromDataCallback);
        State = ESdkTaskState::Failed;
        StopReader();
        break;
    case 3:
        State = ESdkTaskState::Canceled;
        StopReader();
        break;
    default:
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"User returned unexpected value from Download Delegate.");
        Store(TAV_InvalidParameters);
        State = ESdkTaskState::Failed;
        StopReader();
        break;
    }
}

void FPlayerDataStorageTaskReadFile::FinishRead()
{
    // The reader has to stop first, as its worker uses the same archive that Close is about to
    // finish. When Close returns false the read ends as corrupted, although every byte has been
    // delivered by then.
    StopReader();
    if (DecryptingArchive->Close())
    {
        State = ESdkTaskState::Succeeded;
        return;
    }
    Store(TAV_PlayerDataStorage_FileCorrupted);
    State = ESdkTaskState::Failed;
}

void FPlayerDataStorageTaskReadFile::ReleaseArchives()
{
    if (DecryptingArchive)
    {
        // A verification pass under way ends at its next step instead of running to the end of the file.
        DecryptingArchive->Abort();
    }
    Reader.reset();
    DecryptingArchive.reset();
}

void FPlayerDataStorageTaskReadFile::FireCompletion()
{
    // The archives go before the request hears of the end, so its completion does not run while
    // this task still has the cache file open. The request state is set before CompleteTransfer,
    // so code run by the completion already sees the final result.
    ReleaseArchives();
    TAV_EResult Result;
    if (State == ESdkTaskState::Succeeded)
        Result = TAV_Success;
    else if (State == ESdkTaskState::Canceled)
        Result = TAV_Canceled;
    else
        Result = bResultSet ? StoredResult : TAV_UnexpectedError;
    Request->SetRequestState(Result);
    Request->CompleteTransfer(Result, StatusOf(Result));
}

// ---- Write ------------------------------------------------------------------------------------------------------

FPlayerDataStorageTaskWriteFile::FPlayerDataStorageTaskWriteFile(
    TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest, uint32 InMaxFileSizeBytes,
    FCompletion&& InCompletion)
    : FPlayerDataStorageLocalTask(std::move(InRequest)), Completion(std::move(InCompletion)),
      ChunkLength(Request->GetChunkLengthBytes()), MaxFileSize(InMaxFileSizeBytes)
{
    // The rest of the header is filled in later: the IV in StartWriting, the tag and the length in
    // FireCompletion, which then writes it to the file.
    Header.Magic = FEncryptedFileHeader::FileMagic;
    Header.Version = FEncryptedFileHeader::CurrentVersion;
}

FPlayerDataStorageTaskWriteFile::~FPlayerDataStorageTaskWriteFile()
{
    if (ScratchOpen)
    {
        // Ended while its scratch file was being made: the job's writer closes on the worker, then the file goes.
        ScratchOpen.Reset();
        FFileIoWorker::Submit(MakeShared<FStorageFileDelete>(GetLocalFile(Request->GetFileIdentity(), true)),
                              FSdkGlobalState::Get().FileIoMask);
    }
    // Every way through FireCompletion resets both pointers, so one that is still set marks a
    // write that never completed. A finished scratch file is therefore not deleted here. While
    // ScratchOpen is set neither pointer exists yet, so this and the branch above never both run.
    if (Writer || EncryptingArchive)
    {
        // Never completed (the platform went first): the half-written file goes too.
        Abort();
    }
    if (ChunkBuffer)
        GetSdkAllocator().Free(ChunkBuffer);
}

TAV_EResult FPlayerDataStorageTaskWriteFile::FileFailure(TAV_EResult Otherwise)
{
    // Needs ScratchWriter, so it must be called before Abort clears that pointer. The FailWrite
    // calls keep to this, since their arguments are evaluated before FailWrite runs.
    const int Reason = ScratchWriter ? ScratchWriter->GetSystemError() : 0;
    if (Reason == 0)
        return Otherwise;
    if (!bReasonLogged)
    {
        bReasonLogged = true;
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Could not write local scratch file. Reason=[%s] ScratchFilename=[%s]", *DescribeSystemError(Reason),
                *GetRedactedScratchPath(Request->GetFileIdentity()));
    }
    return TAV_CacheDirectoryInvalid;
}

TAV_EResult FPlayerDataStorageTaskWriteFile::Execute()
{
    const FPlayerDataStorageFileIdentity& File = Request->GetFileIdentity();
    if (ChunkLength == 0)
        return Store(TAV_InvalidParameters);
    // The game chooses the size: a buffer the allocator refuses ends the write instead of the process.
    ChunkBuffer = static_cast<uint8*>(GetSdkAllocator().TryAllocate(size_t(ChunkLength), 16));
    if (!ChunkBuffer)
        return TAV_UnexpectedError;
    // The create waits on the disk: it runs on the file I/O worker and the write goes on from a later tick.
    ScratchOpen = MakeShared<FScratchFileOpen>(File);
    // The job is shared between this task and the worker. Tick polls IsDone and touches the job's
    // writer and hold only after that.
    FFileIoWorker::Submit(ScratchOpen, FSdkGlobalState::Get().FileIoMask);
    SendRequest(FWideString());
    return TAV_Success;
}

TAV_EResult FPlayerDataStorageTaskWriteFile::StartWriting(FScratchFileOpen& Opened)
{
    const FPlayerDataStorageFileIdentity& File = Request->GetFileIdentity();
    const int SystemError = Opened.SystemError;
    // Handed to the request before any check below can return, so the hold does not end with this
    // task: the scratch file stays held for whatever the request does with it after the write.
    Request->KeepScratchHold(std::move(Opened.Hold));
    std::unique_ptr<FStorageFileWriter> Scratch = std::move(Opened.Writer);
    if (!Scratch)
    {
        if (SystemError == 0)
            return TAV_UnexpectedError;
        // Marks the one Warning as given, so a later FileFailure does not log a second one.
        bReasonLogged = true;
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Could not create local scratch file. Reason=[%s] ScratchFilename=[%s]",
                *DescribeSystemError(SystemError), *GetRedactedScratchPath(File));
        return TAV_CacheDirectoryInvalid;
    }
    FKeyCopy Key;
    if (!GetUserKey(File, Key))
        return TAV_UnexpectedError;
    // Taken before Scratch is moved into the archive, which leaves the local pointer null. The
    // object itself does not move, so the raw pointer stays valid for as long as EncryptingArchive
    // lives.
    ScratchWriter = Scratch.get();
    if (Key.Bytes.Num() < 32)
    {
        // An archive without an encryptor is made just to own the scratch writer. Otherwise the
        // file object would die with this function while ScratchWriter still pointed at it.
        EncryptingArchive = std::make_unique<FEncryptingArchive>(std::move(Scratch), nullptr);
        return Store(TAV_PlayerDataStorage_EncryptionKeyNotSet);
    }
    // AES-GCM loses both its secrecy and its authentication when an IV is used twice with one key,
    // and the user's key serves many files, so each write draws a fresh random IV. RAND_bytes
    // returns 1 on success.
    if (RAND_bytes(Header.IvSlot, FEncryptedFileHeader::IvSize) != 1)
    {
        EncryptingArchive = std::make_unique<FEncryptingArchive>(std::move(Scratch), nullptr);
        return TAV_UnexpectedError;
    }
    FPlatformCryptoEncryptorPtr Encryptor = FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(
        Key.Bytes, FCryptoBytesView(Header.IvSlot, FEncryptedFileHeader::IvSize));
    // Noted before the move on the next line, after which Encryptor is null in either case.
    const bool bHaveEncryptor = Encryptor != nullptr;
    EncryptingArchive = std::make_unique<FEncryptingArchive>(std::move(Scratch), std::move(Encryptor));
    if (!bHaveEncryptor)
        return TAV_UnexpectedError;
    // Zero bytes keep the header's place, because the tag and the length are known only at the
    // end. They go straight to ScratchWriter, past the cipher, and before the FAsyncWriter exists,
    // so the encrypted body starts at offset HeaderSize.
    uint8 Placeholder[FEncryptedFileHeader::HeaderSize] = {};
    ScratchWriter->SerializeBytes(Placeholder, sizeof(Placeholder));
    if (ScratchWriter->IsError())
        return FileFailure(TAV_UnexpectedError);
    Writer = std::make_unique<FAsyncWriter>(*EncryptingArchive);
    BytesWritten = 0;
    return TAV_Success;
}

void FPlayerDataStorageTaskWriteFile::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageTaskWriteFile::Tick");
    if (ScratchOpen && IsRunning())
    {
        // Nothing else is looked at while the file is being made, so a cancel in that time takes
        // effect once the open job is done.
        if (!ScratchOpen->IsDone())
            return;
        // Emptying the member tells later ticks that the open phase is over, while the local
        // reference keeps the job alive during StartWriting. On success this same tick goes on to
        // ask for the first chunk.
        const TSharedPointer<FScratchFileOpen> Opened = std::move(ScratchOpen);
        ScratchOpen.Reset();
        const TAV_EResult Started = StartWriting(*Opened);
        if (Started != TAV_Success)
        {
            Fail(Started);
            return;
        }
    }
    if (!IsRunning() || !Writer)
        return;
    if (IsRequestCanceled())
    {
        State = ESdkTaskState::Canceled;
        Writer->Stop();
        return;
    }
    // While the writer's thread still encrypts and writes earlier chunks, the game's next chunk waits a tick: the
    // game thread never waits for the disk.
    if (Writer->WouldWait(ChunkLength))
        return;
    // Starts at 0, so a callback that leaves the count alone adds nothing to the file.
    uint32 Count = 0;
    TOptionalValue<TAV_EResult> CallbackResult;
    const int32 Answer = Request->FillWriteBuffer(ChunkBuffer, ChunkLength, Count, CallbackResult);
    if ((Answer == 1 || Answer == 2) && Count > ChunkLength)
    {
        Store(TAV_LimitExceeded);
        State = ESdkTaskState::Failed;
        Writer->Stop();
        return;
    }
    // The finished file must stay within 32 bits: the header and every size the interfaces report are 32-bit.
    if ((Answer == 1 || Answer == 2) &&
        uint64(FEncryptedFileHeader::HeaderSize) + BytesWritten + Count > uint64(FEncryptedFileHeader::MaxFileSize))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Deleting local scratch file as our final file is too large to upload. ScratchFilename=[%s]",
                *GetRedactedScratchPath(Request->GetFileIdentity()));
        Store(TAV_PlayerDataStorage_FileSizeTooLarge);
        State = ESdkTaskState::Failed;
        Writer->Stop();
        return;
    }
    // For answers 1 and 2 the check above has bounded the sum, in 64 bits so that it could not
    // wrap. The other answers end the write, and the total is reported only after a success.
    BytesWritten += Count;
    switch (Answer)
    {
    case 1:
    case 2:
        // A count of 0 is allowed: with answer 1 the game is simply asked again next tick, with
        // answer 2 the file ends here, possibly empty.
        if (Count != 0)
            Writer->SerializeBytes(ChunkBuffer, Count);
        // The writer's thread works behind this call, so a failure seen here may belong to an
        // earlier chunk. It is tested before the success case so that a final chunk does not hide
        // it; what fails later still shows up after the flush in FireCompletion.
        if (EncryptingArchive->HasFailed())
        {
            Store(FileFailure(TAV_UnexpectedError));
            State = ESdkTaskState::Failed;
        }
        else if (Answer == 2)
        {
            State = ESdkTaskState::Succeeded;
        }
        break;
    case 3:
        // When the callback gives no result nothing is stored, and Complete reports
        // TAV_UnexpectedError.
        if (CallbackResult.IsSet())
            Store(CallbackResult.GetValue());
        State = ESdkTaskState::Failed;
        Writer->Stop();
        break;
    case 4:
        State = ESdkTaskState::Canceled;
        Writer->Stop();
        break;
    default:
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"User returned unexpected value from Upload Data Delegate.");
        Store(TAV_UnexpectedError);
        State = ESdkTaskState::Failed;
        Writer->Stop();
        break;
    }
}

void FPlayerDataStorageTaskWriteFile::Abort()
{
    // The order matters: the writer uses the archive, the archive owns the object behind
    // ScratchWriter, and the file is closed before it is deleted. The delete goes by path, so it
    // needs no open archive, and its error is dropped so that the write keeps its own result.
    Writer.reset();
    EncryptingArchive.reset();
    ScratchWriter = nullptr;
    int Error = 0;
    DeleteStorageFile(GetLocalFile(Request->GetFileIdentity(), true), Error);
}

void FPlayerDataStorageTaskWriteFile::FailWrite(const char16_t* Line, TAV_EResult Code)
{
    TAV_LOG(LogTAVPlayerDataStorage, Warning, u"%s ScratchFilename=[%s]", Line,
            *GetRedactedScratchPath(Request->GetFileIdentity()));
    Store(Code);
    // FireCompletion calls this while the state is still Succeeded; without the change Complete
    // would report a success for a file that Abort has just deleted. Complete runs the callback,
    // so callers must return right after this.
    State = ESdkTaskState::Failed;
    Abort();
    Complete();
}

bool FPlayerDataStorageTaskWriteFile::TakeAuthTag()
{
    // Valid only after Finalize, as GCM yields its tag once all data has gone through. The tag
    // lands in Header.Tag, so this must also come before the header is serialized.
    FPlatformCryptoEncryptor& Encryptor = EncryptingArchive->GetEncryptor();
    const int32 TagSize = Encryptor.GetCipherAuthTagSizeBytes();
    if (TagSize <= 0)
    {
        TAV_LOG(LogTAV, Error, u"Failed to GetAuthTag, encryptor does not support auth tag");
        return false;
    }
    if (TagSize > FEncryptedFileHeader::TagSize)
    {
        TAV_LOG(LogTAV, Error, u"Failed to GetAuthTag, OutAuthTag does not have enough space to fit the AuthTag");
        return false;
    }
    int32 Written = 0;
    if (Encryptor.GenerateAuthTag(FCryptoBuffer(Header.Tag, TagSize), Written) != EPlatformCryptoResult::Success ||
        Written != TagSize)
    {
        TAV_LOG(LogTAV, Error, u"Failed to GetAuthTag, GenerateAuthTag failed");
        return false;
    }
    return true;
}

void FPlayerDataStorageTaskWriteFile::FireCompletion()
{
    if (State != ESdkTaskState::Succeeded)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Deleting local scratch file as the file was not written to successfully. ScratchFilename=[%s]",
                *GetRedactedScratchPath(Request->GetFileIdentity()));
        Abort();
        Complete();
        return;
    }
    // Succeeded so far means only that the game has handed over all its data. After the flush and
    // the reset no writer thread uses the archive, so the steps below may work on it and on
    // ScratchWriter directly.
    Writer->Flush();
    Writer.reset();
    if (EncryptingArchive->IsError())
        return FailWrite(u"Deleting local scratch file as the file was in an error state after a write flush.",
                         FileFailure(TAV_UnexpectedError));
    if (!EncryptingArchive->Finalize())
        return FailWrite(u"Deleting local scratch file as the file could not be finalized.",
                         FileFailure(TAV_UnexpectedError));
    // Counts the header's placeholder as well as the body.
    const int64 TotalSize = ScratchWriter->GetTotalSize();
    if (ScratchWriter->IsError() || TotalSize < 0 || TotalSize > FEncryptedFileHeader::MaxFileSize)
        return FailWrite(u"Deleting local scratch file as we could not calculate total file size successfully.",
                         FileFailure(TAV_UnexpectedError));
    FileSize = uint32(TotalSize);
    if (!TakeAuthTag())
        return FailWrite(u"Deleting local scratch file as we could not generate an authtag successfully.",
                         TAV_UnexpectedError);
    // GCM adds no padding, so 1000 bytes of game data give a body of 1000 bytes and a file of
    // HeaderSize + 1000. The read task refuses a file whose size and Length do not agree in this
    // way.
    Header.Length = int64(BytesWritten);
    ScratchWriter->SetPosition(0);
    if (ScratchWriter->IsError())
        return FailWrite(u"Deleting local scratch file as we could not seek to our file header successfully.",
                         FileFailure(TAV_UnexpectedError));
    FEncryptedFileHeader::Serialize(*ScratchWriter, Header);
    if (ScratchWriter->IsError())
        return FailWrite(u"Deleting local scratch file as we could not write our updated file header successfully.",
                         FileFailure(TAV_UnexpectedError));
    ScratchWriter->Flush();
    if (ScratchWriter->IsError())
        return FailWrite(u"Deleting local scratch file as we could not flush our final write successfully.",
                         FileFailure(TAV_UnexpectedError));
    // The limit applies to the stored file, header included, and a file of exactly that size
    // passes: with a limit of 5000, 5000 bytes are accepted and 5001 are deleted.
    if (MaxFileSize != 0 && FileSize > MaxFileSize)
        return FailWrite(u"Deleting local scratch file as our final file is too large to upload.",
                         TAV_PlayerDataStorage_FileSizeTooLarge);
    // Closes the scratch file before the completion runs, and leaves it on disk for the caller.
    EncryptingArchive.reset();
    ScratchWriter = nullptr;
    Complete();
}

void FPlayerDataStorageTaskWriteFile::Complete()
{
    TAV_EResult Result = TAV_Success;
    uint32 ReportedSize = 0;
    if (State == ESdkTaskState::Canceled)
    {
        Result = TAV_Canceled;
        Request->SetRequestState(Result);
    }
    else if (State != ESdkTaskState::Succeeded)
    {
        Result = bResultSet ? StoredResult : TAV_UnexpectedError;
        Request->SetRequestState(Result);
    }
    else
    {
        ReportedSize = FileSize;
        // A success records the sizes but leaves the request state alone, unlike the two branches
        // above: the end of the write is not yet the end of the request.
        Request->SetMetadataSizes({FileSize, BytesWritten});
    }
    if (Completion)
        Completion(Result, ReportedSize);
}
} // namespace Vell::Tarnwick
