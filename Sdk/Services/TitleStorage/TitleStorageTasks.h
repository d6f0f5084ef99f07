/// \file The title storage file header and the local tasks of a read: hashing the cached file and reading
/// (decrypting) it to the game chunk by chunk.
#pragma once

#include "Core/Containers/Callable.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Services/Storage/AsyncReader.h"
#include "Sdk/Services/Storage/EncryptedStorageFile.h"
#include "Sdk/Services/Storage/StorageFileHasher.h"
#include "Sdk/Services/Storage/StorageLocalTask.h"
#include "Sdk/Services/TitleStorage/TitleStorageTransfer.h"

#include <memory>

// Little-endian, unpadded: Magic 0x789C (2), Version 1 (2), HeaderSize (signed 2, at least 42), IV (12), Tag (16),
// Length (8, plaintext bytes), then HeaderSize - 42 reserved bytes, then Length bytes of AES-256-GCM ciphertext.
// The header is not authenticated. Title files are only ever read.
struct FTitleStorageFileHeader
{
    static constexpr uint16 FileMagic = 0x789C;
    static constexpr uint16 CurrentVersion = 1;
    static constexpr int32 MinimumHeaderSize = 42;
    static constexpr int32 IvSize = 12;
    static constexpr int32 TagSize = 16;

    uint8 Iv[IvSize] = {};
    uint8 Tag[TagSize] = {};
    int64 Length = 0;
    uint16 Magic = 0;
    uint16 Version = 0;
    int16 HeaderSize = MinimumHeaderSize;

    // Reads the fields in file order, each only while the ones before it passed: a wrong Magic, a Version other than
    // 1, a HeaderSize below 42 or above the archive's size, an end inside the header, or an end right after it with
    // a Length other than 0 marks the archive in error and stops. Reserved bytes are skipped. Tell the causes apart
    // with Magic, HeaderSize and Version as read.
    static void Load(FArchive& Archive, FTitleStorageFileHeader& Header);
};

namespace Vell::Tarnwick
{
// The frame of the title storage local tasks, over the title transfer request.
class FTitleStorageLocalTask : public TStorageLocalTask<FTitleStorageFileTransferRequest>
{
public:
    explicit FTitleStorageLocalTask(TSharedPointer<FTitleStorageFileTransferRequest> InRequest)
        : TStorageLocalTask(InRequest->GetKey().Platform, InRequest)
    {
    }
};

// MD5 of the cached file (or the scratch file) as 32 upper-case hexadecimal digits, at most 64 KiB per tick. A file
// missing, or of another size than the metadata's (or without metadata), fails without being read.
class FTitleStorageTaskHashFile final : public FTitleStorageLocalTask
{
public:
    using FCompletion = TCallable<void(TAV_EResult, const FWideString&)>;

    FTitleStorageTaskHashFile(TSharedPointer<FTitleStorageFileTransferRequest> InRequest, bool bInUseScratch,
                              FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    void Tick(float DeltaSeconds) override;
    void FireCompletion() override;
    FWideString GetName() const override { return u"FTitleStorageHashFile"; }

private:
    FCompletion Completion;
    bool bUseScratch;
    TOptionalValue<int32> ExpectedSize;
    FStorageFileHasher Hasher;
};

// Decrypts the cached file on a read-ahead worker and hands it to the request's data callback, at most one chunk
// (and at most what is buffered) per tick. Nothing reaches the game before the file's tag has been checked: a
// changed, cut or foreign file ends with TAV_TitleStorage_FileCorrupted before the first chunk. Ends the request.
class FTitleStorageTaskReadFile final : public FTitleStorageLocalTask
{
public:
    static constexpr int32 RingSize = 65536;

    explicit FTitleStorageTaskReadFile(TSharedPointer<FTitleStorageFileTransferRequest> InRequest);
    ~FTitleStorageTaskReadFile() override;

    TAV_EResult Execute() override;
    void Tick(float DeltaSeconds) override;
    void FireCompletion() override;
    FWideString GetName() const override { return u"FTitleStorageTaskReadFile"; }

private:
    TAV_EResult CheckHeader(FArchive& File, int64 FileBytes);
    void FinishRead();
    void EndReading(ESdkTaskState EndState);
    void ReleaseArchives();

    TArray<uint8> ChunkBuffer;
    uint32 ChunkLength = 0;
    FTitleStorageFileHeader Header;
    std::unique_ptr<FDecryptingArchive> DecryptingArchive;
    std::unique_ptr<FAsyncReader> Reader;
    uint32 Delivered = 0;
};
} // namespace Vell::Tarnwick
