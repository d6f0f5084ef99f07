/// \file Vell::Tarnwick::FPlayerDataStorageFileTransferRequest, the object behind a file-transfer-request handle of
/// a player data storage read or write: its state, metadata copy, callbacks and completion chain.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageMetadata.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTransfer.h"
#include "Sdk/Services/Storage/SignedLinkTransfer.h"
#include "tav_playerdatastorage.h"

namespace Vell::Tarnwick
{
// One read (IsReadRequest) or one write. Held by the game's handle, the client's active transfers, the tasks
// working on it and the closures waiting for them; the last reference frees it. Game thread only, except
// GetFileIdentity, which the cache cleaner reads under the client's transfer lock.
class FPlayerDataStorageFileTransferRequest final : public FPlayerDataStorageActiveTransfer,
                                                    public FPlayerDataStorageTransferRequestInterface,
                                                    public TSharedSelf<FPlayerDataStorageFileTransferRequest>
{
public:
    using FCompletion = TCallable<void(TAV_EResult)>;
    // (request, bytes so far, total)
    using FProgress = TCallable<void(FPlayerDataStorageFileTransferRequest&, uint32, uint32)>;
    // (request, chunk, length, offset, total) -> the read callback's answer
    using FReadData = TCallable<int32(FPlayerDataStorageFileTransferRequest&, const uint8*, uint32, uint32, uint32)>;
    // (request, buffer, capacity, out count, out result) -> the write callback's answer
    using FWriteData =
        TCallable<int32(FPlayerDataStorageFileTransferRequest&, uint8*, uint32, uint32&, TOptionalValue<TAV_EResult>&)>;

    FPlayerDataStorageFileTransferRequest(FPlayerDataStorageFileIdentity InFile, bool bInRead,
                                          FCompletion&& InCompletion, FProgress&& InProgress, FReadData&& InReadData,
                                          FWriteData&& InWriteData, uint32 InChunkLength, void* InClientData,
                                          TOptionalValue<FPlayerDataStorageFileMetadata> InMetadata);

    // ---- The handle's operations --------------------------------------------------------------------------------
    TAV_EResult GetFileRequestState() const { return TAV_EResult(State); }
    TAV_EResult GetFilename(int32 BufferSize, char* OutBuffer, int32* OutLength) const;
    TAV_EResult CancelRequest() override;
    bool IsReadRequest() const override { return bRead; }

    // ---- The tasks' view ----------------------------------------------------------------------------------------
    const FPlayerDataStorageFileIdentity& GetFileIdentity() const override { return File; }
    int32 GetRequestState() const override { return State; }
    void SetRequestState(int32 InState) override { State = InState; }
    TOptionalValue<FPlayerDataStorageFileSizes> GetMetadataSizes() const override;
    void SetMetadataSizes(const FPlayerDataStorageFileSizes& Sizes) override;
    const FPlayerDataStorageFileMetadata* GetMetadata() const override;
    uint32 GetChunkLengthBytes() const override { return ChunkLength; }
    void ReportProgress(uint32 BytesTransferred) override;
    int32 DeliverChunk(const uint8* Data, uint32 Length, uint32 Offset, uint32 TotalSize) override;
    int32 FillWriteBuffer(uint8* Buffer, uint32 Capacity, uint32& OutCount,
                          TOptionalValue<TAV_EResult>& OutResult) override;
    void CompleteTransfer(TAV_EResult Result, int32 Status) override;
    void KeepScratchHold(FScratchFileHold&& Hold) override { ScratchHold = std::move(Hold); }

    // ---- The client's -------------------------------------------------------------------------------------------
    // Calls the completion chain with Result: the hooks first, then the posting of the game's completion.
    void Complete(TAV_EResult Result);
    // The state becomes Result, then Complete.
    void Finish(TAV_EResult Result);
    // Puts Hook in front of the completion; the rest of the chain runs when it returns true.
    void ChainCompletion(TCallable<bool(TAV_EResult)>&& Hook);
    // Metadata present, complete and not stale for Seconds.
    bool IsMetadataFresh(int32 Seconds) const;
    // Present and not stale for Seconds (completeness not needed: a new file has links only).
    bool HasFreshLinks(int32 Seconds) const;
    TOptionalValue<FPlayerDataStorageFileMetadata>& Metadata() { return MetadataCopy; }
    FProductUserId GetLocalUserId() const { return File.LocalUserId; }
    void* GetClientData() const { return ClientData; }

private:
    FPlayerDataStorageFileIdentity File;
    FCompletion CompletionDelegate;
    FProgress ProgressDelegate;
    FReadData ReadDataDelegate;
    FWriteData WriteDataDelegate;
    uint32 ChunkLength;
    void* ClientData;
    TOptionalValue<FPlayerDataStorageFileMetadata> MetadataCopy;
    // Held from the scratch file's open until a final result: past the promotion or the file's delete.
    FScratchFileHold ScratchHold;
    int32 State = TAV_PlayerDataStorage_RequestInProgress;
    bool bRead;
};
} // namespace Vell::Tarnwick
