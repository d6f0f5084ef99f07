/// \file FTitleStorageFileTransferRequest, the object behind a title storage file-transfer-request handle: the file,
/// the game's callbacks wrapped as delegates, the metadata copy and the request's state.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/TitleStorage/TitleStorageMetadata.h"
#include "tav_titlestorage.h"

#include <atomic>

namespace Vell::Tarnwick
{
// Held by the game's handle, the client's active transfers, every task working on it and the closures waiting for
// those tasks. Game thread only, except GetFileRequestState (the clean-up job reads it under the transfer lock).
class FTitleStorageFileTransferRequest : public TSharedSelf<FTitleStorageFileTransferRequest>
{
public:
    using FCompletion = TCallable<void(TAV_EResult)>;
    // Bytes so far and the stored size.
    using FProgress = TCallable<void(const FTitleStorageFileTransferRequest&, uint32, uint32)>;
    // The chunk, its offset and the decrypted total; the data callback's answer.
    using FData = TCallable<int32(const FTitleStorageFileTransferRequest&, const uint8*, uint32, uint32, uint32)>;

    FTitleStorageFileTransferRequest(FTitleStorageFileKey InKey, FProductUserId InUser, uint32 InReadChunkLengthBytes,
                                     void* InClientData, FCompletion&& InCompletion, FProgress&& InProgress,
                                     FData&& InData, TOptionalValue<FTitleStorageFileMetadata> InMetadata);
    virtual ~FTitleStorageFileTransferRequest() = default;

    // The exported operations.
    virtual TAV_EResult GetFileRequestState() const { return TAV_EResult(State); }
    virtual TAV_EResult GetFilename(uint32_t BufferSizeBytes, char* OutBuffer, int32_t* OutLength) const;
    virtual TAV_EResult CancelRequest();

    const FTitleStorageFileKey& GetKey() const { return Key; }
    FProductUserId GetLocalUserId() const { return LocalUserId; }
    uint32 GetReadChunkLengthBytes() const { return ReadChunkLengthBytes; }
    void* GetClientData() const { return ClientData; }
    int32 GetState() const { return State; }
    void SetState(int32 NewState) { State = NewState; }
    bool IsCanceled() const { return State == TAV_Canceled; }
    const TOptionalValue<FTitleStorageFileMetadata>& GetMetadata() const { return Metadata; }
    void SetMetadata(TOptionalValue<FTitleStorageFileMetadata> NewMetadata) { Metadata = std::move(NewMetadata); }

    // The progress delegate with the metadata's stored size; nothing without metadata.
    void ReportProgress(uint32 BytesTransferred) const;
    // The data delegate's answer; FailTransfer without one.
    int32 DeliverChunk(const uint8* Data, uint32 Length, uint32 Offset, uint32 TotalSize) const;
    // Runs the hook, then the completion delegate (which posts the game's completion).
    void Complete(TAV_EResult Result);
    // Runs before every completion; one hook at a time.
    void SetCompletionHook(FCompletion&& Hook) { CompletionHook = std::move(Hook); }

private:
    FTitleStorageFileKey Key;
    FCompletion Completion;
    FCompletion CompletionHook;
    FProgress Progress;
    FProductUserId LocalUserId;
    uint32 ReadChunkLengthBytes;
    void* ClientData;
    TOptionalValue<FTitleStorageFileMetadata> Metadata;
    std::atomic<int32> State{TAV_RequestInProgress};
    FData Data;
};
} // namespace Vell::Tarnwick
