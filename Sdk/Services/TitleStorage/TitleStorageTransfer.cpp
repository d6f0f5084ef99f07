/// \file The title storage file transfer request.
#include "Sdk/Services/TitleStorage/TitleStorageTransfer.h"

#include <cstring>

namespace Vell::Tarnwick
{
// Carries one transfer's file key, callbacks, metadata and state between the game and the tasks
// working on it. CancelRequest only marks the atomic State; a task notices through IsCanceled and
// ends the transfer with SetState followed by Complete.
FTitleStorageFileTransferRequest::FTitleStorageFileTransferRequest(FTitleStorageFileKey InKey, FProductUserId InUser,
                                                                   uint32 InReadChunkLengthBytes, void* InClientData,
                                                                   FCompletion&& InCompletion, FProgress&& InProgress,
                                                                   FData&& InData,
                                                                   TOptionalValue<FTitleStorageFileMetadata> InMetadata)
    : Key(std::move(InKey)), Completion(std::move(InCompletion)), Progress(std::move(InProgress)), LocalUserId(InUser),
      ReadChunkLengthBytes(InReadChunkLengthBytes), ClientData(InClientData), Metadata(std::move(InMetadata)),
      Data(std::move(InData))
{
}

// Can be called twice: first with a null buffer to learn the length, then with a buffer. The
// length leaves out the terminator, so "abc" reports 3 but needs 4 bytes. It is written even when
// the buffer is too small.
TAV_EResult FTitleStorageFileTransferRequest::GetFilename(uint32_t BufferSizeBytes, char* OutBuffer,
                                                          int32_t* OutLength) const
{
    const char* Name = Key.GetFilenameUtf8();
    const size_t Length = std::strlen(Name);
    *OutLength = int32_t(Length);
    if (!OutBuffer)
        return TAV_Success;
    if (uint64(BufferSizeBytes) < uint64(Length) + 1)
        return TAV_LimitExceeded;
    std::memcpy(OutBuffer, Name, Length + 1);
    return TAV_Success;
}

TAV_EResult FTitleStorageFileTransferRequest::CancelRequest()
{
    int32 Current = State.load();
    if (Current == TAV_Canceled)
        return TAV_AlreadyPending;
    // A transfer that already ended keeps its result.
    if (Current != TAV_RequestInProgress && Current != TAV_OperationWillRetry)
        return TAV_NoChange;
    State.store(TAV_Canceled);
    return TAV_Success;
}

void FTitleStorageFileTransferRequest::ReportProgress(uint32 BytesTransferred) const
{
    if (Metadata.IsSet() && Progress)
        Progress(*this, BytesTransferred, uint32(Metadata.GetValue().FileSizeBytes));
}

int32 FTitleStorageFileTransferRequest::DeliverChunk(const uint8* Chunk, uint32 Length, uint32 Offset,
                                                     uint32 TotalSize) const
{
    // Without a delegate the answer is a failure, so a read stops instead of discarding data
    // unnoticed.
    return Data ? Data(*this, Chunk, Length, Offset, TotalSize) : int32(TAV_TitleStorage_FailTransfer);
}

// Leaves State alone, so the caller sets the final state first.
void FTitleStorageFileTransferRequest::Complete(TAV_EResult Result)
{
    if (CompletionHook)
        CompletionHook(Result);
    if (Completion)
        Completion(Result);
}
} // namespace Vell::Tarnwick
