/// \file The local tasks of player data storage: hashing a stored file, reading (decrypting) a cached file to the
/// game chunk by chunk, and writing (encrypting) the game's data into a scratch file.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/WebResult.h"
#include "Core/Hash/Md5.h"
#include "Core/LogOutput/AsyncWriter.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTransfer.h"
#include "Sdk/Services/Storage/AsyncReader.h"
#include "Sdk/Services/Storage/EncryptedStorageFile.h"
#include "Sdk/Services/Storage/StorageFileHasher.h"
#include "Sdk/Services/Storage/StorageLocalTask.h"

namespace Vell::Tarnwick
{
// The frame of the three tasks, over the player data transfer request.
class FPlayerDataStorageLocalTask : public TStorageLocalTask<FPlayerDataStorageTransferRequestInterface>
{
public:
    explicit FPlayerDataStorageLocalTask(TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest)
        : TStorageLocalTask(InRequest->GetFileIdentity().Platform, InRequest)
    {
    }

protected:
    bool IsRequestCanceled() const { return Request->GetRequestState() == TAV_Canceled; }
};

// MD5 of the cache file (or the scratch file) as 32 upper-case hexadecimal digits, at most 64 KiB per tick. A file
// whose size differs from the metadata's (or without metadata) fails without being read.
class FPlayerDataStorageHashFile final : public FPlayerDataStorageLocalTask
{
public:
    using FCompletion = TCallable<void(const TWebResult<FWideString>&)>;

    FPlayerDataStorageHashFile(TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest, bool bInUseScratch,
                               FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    void Tick(float DeltaSeconds) override;
    void FireCompletion() override;
    FWideString GetName() const override { return u"FPlayerDataStorageHashFile"; }

private:
    FCompletion Completion;
    bool bUseScratch;
    TOptionalValue<uint32> ExpectedSize;
    FStorageFileHasher Hasher;
    TWebResult<FWideString> Result;
};

// Decrypts the cache file on a read-ahead worker and hands it to the request's read callback, at most one chunk
// (and at most what is buffered) per tick. Nothing reaches the game before the file's tag has been checked: a
// tampered, cut or foreign file ends with TAV_PlayerDataStorage_FileCorrupted before the first chunk.
class FPlayerDataStorageTaskReadFile final : public FPlayerDataStorageLocalTask
{
public:
    static constexpr int32 RingSize = 65536;

    explicit FPlayerDataStorageTaskReadFile(TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest);
    ~FPlayerDataStorageTaskReadFile() override;

    TAV_EResult Execute() override;
    void Tick(float DeltaSeconds) override;
    void FireCompletion() override;
    FWideString GetName() const override { return u"FPlayerDataStorageTaskReadFile"; }

private:
    void FinishRead();
    void StopReader();
    void ReleaseArchives();

    TArray<uint8> ChunkBuffer;
    uint32 ChunkLength = 0;
    FEncryptedFileHeader Header;
    std::unique_ptr<FDecryptingArchive> DecryptingArchive;
    std::unique_ptr<FAsyncReader> Reader;
    uint32 Delivered = 0;
};

// Pulls the game's data through the request's write callback, one chunk per tick, encrypts it into the user's
// scratch file on a write-behind worker and writes the real header at the end. A failed or canceled write deletes
// the scratch file. Disk trouble (full, read-only, quota, file-size limit) ends the write with
// TAV_CacheDirectoryInvalid and one Warning naming the system's reason.
class FPlayerDataStorageTaskWriteFile final : public FPlayerDataStorageLocalTask
{
public:
    using FCompletion = TCallable<void(TAV_EResult Result, uint32 FileSizeBytes)>;

    // MaxFileSizeBytes 0 means no folder limit.
    FPlayerDataStorageTaskWriteFile(TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest,
                                    uint32 InMaxFileSizeBytes, FCompletion&& InCompletion);
    ~FPlayerDataStorageTaskWriteFile() override;

    TAV_EResult Execute() override;
    void Tick(float DeltaSeconds) override;
    void FireCompletion() override;
    FWideString GetName() const override { return u"FPlayerDataStorageTaskWriteFile"; }

private:
    // TAV_CacheDirectoryInvalid with its one Warning when the scratch file reported a system reason, else Otherwise.
    TAV_EResult FileFailure(TAV_EResult Otherwise);
    void FailWrite(const char16_t* Line, TAV_EResult Code);
    bool TakeAuthTag();
    void Abort();
    void Complete();
    // The rest of Execute once the scratch file is open (or refused).
    TAV_EResult StartWriting(FScratchFileOpen& Opened);

    FCompletion Completion;
    TSharedPointer<FScratchFileOpen> ScratchOpen;
    uint8* ChunkBuffer = nullptr;
    uint32 ChunkLength = 0;
    std::unique_ptr<FEncryptingArchive> EncryptingArchive;
    // Owned by the encrypting archive.
    FStorageFileWriter* ScratchWriter = nullptr;
    std::unique_ptr<FAsyncWriter> Writer;
    FEncryptedFileHeader Header;
    uint32 BytesWritten = 0;
    uint32 FileSize = 0;
    uint32 MaxFileSize = 0;
    bool bReasonLogged = false;
};
} // namespace Vell::Tarnwick
