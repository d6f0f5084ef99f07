/// \file The player data storage file transfer request.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageFileTransferRequest.h"

#include "Sdk/Platform/PlatformClockSeam.h"

#include <cstring>

namespace Vell::Tarnwick
{
// Keeps the state, metadata copy and callbacks of one file read or write and turns the steps of
// the working tasks into calls on them. Tasks poll the state, pass chunks through the read or
// write delegate and report progress; the end comes through Finish, or through Complete when the
// state must stay as it is. Both run a completion chain in which later hooks stand in front of
// earlier ones. Canceling only changes the state, so the completion still has to come from whoever
// works on the request.
FPlayerDataStorageFileTransferRequest::FPlayerDataStorageFileTransferRequest(
    FPlayerDataStorageFileIdentity InFile, bool bInRead, FCompletion&& InCompletion, FProgress&& InProgress,
    FReadData&& InReadData, FWriteData&& InWriteData, uint32 InChunkLength, void* InClientData,
    TOptionalValue<FPlayerDataStorageFileMetadata> InMetadata)
    : File(std::move(InFile)), CompletionDelegate(std::move(InCompletion)), ProgressDelegate(std::move(InProgress)),
      ReadDataDelegate(std::move(InReadData)), WriteDataDelegate(std::move(InWriteData)), ChunkLength(InChunkLength),
      ClientData(InClientData), MetadataCopy(std::move(InMetadata)), bRead(bInRead)
{
}

// The length is written before the buffer is checked, so a null buffer with size 0 asks for the
// size, and a refused call still reports it. The length leaves out the terminator: for "save.dat"
// it is 8, and a buffer of 8 gets TAV_LimitExceeded while 9 is enough.
TAV_EResult FPlayerDataStorageFileTransferRequest::GetFilename(int32 BufferSize, char* OutBuffer,
                                                               int32* OutLength) const
{
    const char* Name = File.GetFilenameUtf8();
    const int32 Length = int32(std::strlen(Name));
    *OutLength = Length;
    if (BufferSize == 0 && OutBuffer == nullptr)
        return TAV_Success;
    if (BufferSize <= 0 || OutBuffer == nullptr)
        return TAV_InvalidParameters;
    if (BufferSize < Length + 1)
        return TAV_LimitExceeded;
    std::memcpy(OutBuffer, Name, size_t(Length) + 1);
    return TAV_Success;
}

TAV_EResult FPlayerDataStorageFileTransferRequest::CancelRequest()
{
    if (State == TAV_Canceled)
        return TAV_AlreadyPending;
    if (State == TAV_PlayerDataStorage_RequestInProgress || State == TAV_OperationWillRetry)
    {
        // The task working on the request notices at its next step.
        State = TAV_Canceled;
        return TAV_Success;
    }
    // The request already has a result, which a late cancel must not overwrite.
    return TAV_NoChange;
}

TOptionalValue<FPlayerDataStorageFileSizes> FPlayerDataStorageFileTransferRequest::GetMetadataSizes() const
{
    TOptionalValue<FPlayerDataStorageFileSizes> Sizes;
    if (MetadataCopy.IsSet())
        Sizes = FPlayerDataStorageFileSizes{MetadataCopy.GetValue().FileSizeBytes,
                                            MetadataCopy.GetValue().UnencryptedDataSizeBytes};
    return Sizes;
}

void FPlayerDataStorageFileTransferRequest::SetMetadataSizes(const FPlayerDataStorageFileSizes& Sizes)
{
    if (MetadataCopy.IsSet())
    {
        MetadataCopy.GetValue().FileSizeBytes = Sizes.FileSizeBytes;
        MetadataCopy.GetValue().UnencryptedDataSizeBytes = Sizes.UnencryptedDataSizeBytes;
    }
}

// The pointer leads into the request's own copy, so it must not be kept across a change made
// through Metadata().
const FPlayerDataStorageFileMetadata* FPlayerDataStorageFileTransferRequest::GetMetadata() const
{
    return MetadataCopy.IsSet() ? &MetadataCopy.GetValue() : nullptr;
}

void FPlayerDataStorageFileTransferRequest::ReportProgress(uint32 BytesTransferred)
{
    if (ProgressDelegate && MetadataCopy.IsSet())
        ProgressDelegate(*this, BytesTransferred, MetadataCopy.GetValue().FileSizeBytes);
}

int32 FPlayerDataStorageFileTransferRequest::DeliverChunk(const uint8* Data, uint32 Length, uint32 Offset,
                                                          uint32 TotalSize)
{
    return ReadDataDelegate ? ReadDataDelegate(*this, Data, Length, Offset, TotalSize) : 2;
}

int32 FPlayerDataStorageFileTransferRequest::FillWriteBuffer(uint8* Buffer, uint32 Capacity, uint32& OutCount,
                                                             TOptionalValue<TAV_EResult>& OutResult)
{
    return WriteDataDelegate ? WriteDataDelegate(*this, Buffer, Capacity, OutCount, OutResult) : 3;
}

// Leaves the state alone, unlike Finish: the caller must have set it beforehand.
void FPlayerDataStorageFileTransferRequest::CompleteTransfer(TAV_EResult Result, int32 Status)
{
    (void)Status;
    Complete(Result);
}

// The chain is not used up by a call. A retry result followed by a final one runs it twice, so
// hooks must look at the result.
void FPlayerDataStorageFileTransferRequest::Complete(TAV_EResult Result)
{
    // A retried attempt goes on with the same file.
    if (TAV_EResult_IsOperationComplete(Result))
        ScratchHold.Release();
    // A copy: a hook may replace the chain while it runs.
    const FCompletion Chain = CompletionDelegate;
    if (Chain)
        Chain(Result);
}

void FPlayerDataStorageFileTransferRequest::Finish(TAV_EResult Result)
{
    State = Result;
    Complete(Result);
}

// The old chain moves into the new closure before the member is assigned. After adding A and then
// B, a result reaches B, then A, then the original completion; a false from B stops both others.
void FPlayerDataStorageFileTransferRequest::ChainCompletion(TCallable<bool(TAV_EResult)>&& Hook)
{
    CompletionDelegate = [Hook = std::move(Hook), Previous = std::move(CompletionDelegate)](TAV_EResult Result)
    {
        if (Hook(Result) && Previous)
            Previous(Result);
    };
}

bool FPlayerDataStorageFileTransferRequest::IsMetadataFresh(int32 Seconds) const
{
    return MetadataCopy.IsSet() && MetadataCopy.GetValue().bComplete && HasFreshLinks(Seconds);
}

bool FPlayerDataStorageFileTransferRequest::HasFreshLinks(int32 Seconds) const
{
    return MetadataCopy.IsSet() && !MetadataCopy.GetValue().IsStale(Seconds, FPlatformClockSeam::UtcNow());
}
} // namespace Vell::Tarnwick
