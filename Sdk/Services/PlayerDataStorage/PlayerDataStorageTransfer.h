/// \file What the player data storage tasks need of the file transfer request they work for.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/OptionalValue.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStoragePaths.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
// The two sizes of a file's metadata: the stored (encrypted) file and the game's own data.
struct FPlayerDataStorageFileSizes
{
    uint32 FileSizeBytes = 0;
    uint32 UnencryptedDataSizeBytes = 0;
};

struct FPlayerDataStorageFileMetadata;

// The transfer request behind a file-transfer-request handle, as its tasks see it. Held by shared reference by
// every task working on it. Game thread only.
class FPlayerDataStorageTransferRequestInterface
{
public:
    virtual ~FPlayerDataStorageTransferRequestInterface() = default;

    virtual const FPlayerDataStorageFileIdentity& GetFileIdentity() const = 0;
    // A TAV_EResult: TAV_PlayerDataStorage_RequestInProgress while running, TAV_Canceled once the game canceled,
    // then the final result.
    virtual int32 GetRequestState() const = 0;
    virtual void SetRequestState(int32 State) = 0;
    // The sizes of the metadata copy, when the request holds metadata.
    virtual TOptionalValue<FPlayerDataStorageFileSizes> GetMetadataSizes() const = 0;
    virtual void SetMetadataSizes(const FPlayerDataStorageFileSizes& Sizes) = 0;
    // The request's metadata copy (links, sizes, hash), or null without metadata.
    virtual const FPlayerDataStorageFileMetadata* GetMetadata() const { return nullptr; }
    // ReadChunkLengthBytes of a read, ChunkLengthBytes of a write.
    virtual uint32 GetChunkLengthBytes() const = 0;
    virtual void ReportProgress(uint32 BytesTransferred) = 0;
    // Hands one chunk to the read callback: 1 continue, 2 fail, 3 cancel (a missing callback counts as 2).
    virtual int32 DeliverChunk(const uint8* Data, uint32 Length, uint32 Offset, uint32 TotalSize) = 0;
    // Lets the write callback fill Buffer: 1 continue, 2 complete, 3 fail (with OutResult when set), 4 cancel (a
    // missing callback counts as 3).
    virtual int32 FillWriteBuffer(uint8* Buffer, uint32 Capacity, uint32& OutCount,
                                  TOptionalValue<TAV_EResult>& OutResult) = 0;
    // The request's completion: the result, and 0 success, 4 will retry, 1 anything else.
    virtual void CompleteTransfer(TAV_EResult Result, int32 Status) = 0;
    // Keeps the hold on the request's scratch file until the request ends.
    virtual void KeepScratchHold(FScratchFileHold&& Hold) { (void)Hold; }
};
} // namespace Vell::Tarnwick
