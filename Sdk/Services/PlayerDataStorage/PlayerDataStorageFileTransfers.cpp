/// \file The PlayerDataStorage component's reads and writes: the checks, the file transfer request, and the chain of
/// metadata query, hash, download or write, upload and promotion that ends in the game's completion.
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileIoWorker.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageFileTransferRequest.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTasks.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTransferTasks.h"
#include "Sdk/Services/Storage/SignedLinkTransfer.h"
#include "Sdk/Services/Storage/StorageFileName.h"
#include "Sdk/Services/Storage/StorageMetrics.h"

namespace Vell::Tarnwick
{
namespace
{
// A transfer's version step; what the transfer counts comes from its completion.
TUsageCall<FPlayerDataStorageUsageMetrics> TransferUsageCall(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                                             const char16_t* Api)
{
    return TUsageCall<FPlayerDataStorageUsageMetrics>(
        Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage), Api);
}

constexpr const char16_t* ReadFileApi = u"TAV_PlayerDataStorage_ReadFile";
constexpr const char16_t* WriteFileApi = u"TAV_PlayerDataStorage_WriteFile";

using FRequest = FPlayerDataStorageFileTransferRequest;

// Results that leave the operation open. The callers use this only to keep them out of the failure
// log; the result itself is still passed on.
bool IsIncomplete(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}

// What a read's or write's completion needs, taken at the call's start.
template <typename CallbackType> struct TCompletionContext
{
    // Weak, so that a transfer or a posted completion does not keep the client alive.
    TWeakPointer<FPlayerDataStorageClient> Client;
    FProductUserId User;
    FWideString Filename;
    void* ClientData = nullptr;
    CallbackType Callback = nullptr;
    const char16_t* Api = nullptr;
};

// Posts the game's completion on the task manager's queue; delivered on a later tick while the client lives and is
// not shutting down. Both callback-info records share one layout.
template <typename InfoType, typename CallbackType>
void PostCompletion(const TCompletionContext<CallbackType>& Context, TAV_EResult Result)
{
    // The queue belongs to the platform, so without a client or its platform the completion is
    // dropped and the game's callback does not run.
    const TSharedPointer<FPlayerDataStorageClient> Client = Context.Client.Pin();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Client ? Client->GetPlatform().Pin() : nullptr;
    if (!Pinned)
        return;
    Pinned->EnqueueCallback(
        [Context, Result]()
        {
            // Pinned a second time because the client may have gone or begun to shut down between
            // the posting and the tick that runs this.
            const TSharedPointer<FPlayerDataStorageClient> Self = Context.Client.Pin();
            if (!Self || Self->IsShuttingDown())
                return;
            // Recorded at delivery and not at posting: a refused call is counted through this same
            // path, while a completion dropped above is not.
            Self->RecordTransferUsage(Context.Api, Result);
            // Owns the UTF-8 name that Info points to. It lives on this stack frame, so the
            // filename the game receives is valid only during the callback.
            const FPlayerDataStorageFileIdentity Named(nullptr, Context.User, Context.Filename);
            const InfoType Info{Result, Context.ClientData, Context.User.Handle, Named.GetFilenameUtf8()};
            Context.Callback(&Info);
        });
}

template <typename InfoType, typename CallbackType>
FRequest::FCompletion MakeCompletion(TCompletionContext<CallbackType> Context)
{
    // Finishing a request only queues the game's callback. ReadFile and WriteFile can therefore
    // fail a request while still inside the call, and the game has its handle before it hears of
    // the result.
    return [Context = std::move(Context)](TAV_EResult Result) { PostCompletion<InfoType>(Context, Result); };
}
} // namespace

void FPlayerDataStorageClient::RecordTransferUsage(const char16_t* ApiName, TAV_EResult Result) const
{
    RecordUsageResult(ApiName, Result);
}

// Counts one user's transfers in one direction. Entries that are canceled, finished or waiting for
// a retry stay out of the count even if they are still in the list: three reads of which one is
// canceled, plus one write, give 2 for reads and 1 for writes.
int32 FPlayerDataStorageClient::CountActiveTransfers(FProductUserId User, bool bReads) const
{
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    int32 Count = 0;
    for (const TSharedPointer<FPlayerDataStorageActiveTransfer>& Transfer : ActiveTransfers)
    {
        if (Transfer->GetFileIdentity().LocalUserId == User && Transfer->IsReadRequest() == bReads &&
            Transfer->GetRequestState() == TAV_PlayerDataStorage_RequestInProgress)
            ++Count;
    }
    return Count;
}

// Runs the checks that reads and writes share; the first one that fails decides the code, so a
// chunk length of 0 in a throttled folder gives TAV_InvalidParameters. Passing reserves nothing:
// the caller adds the transfer to the active list afterwards, and the file is marked pending only
// once its metadata is usable.
TAV_EResult FPlayerDataStorageClient::CheckTransfer(bool bRead, TAV_ProductUserId Handle, const char* Filename,
                                                    uint32 ChunkLength, bool bHasDataCallback)
{
    const char16_t* OptionsName =
        bRead ? u"TAV_PlayerDataStorage_ReadFileOptions" : u"TAV_PlayerDataStorage_WriteFileOptions";
    const char16_t* Verb = bRead ? u"read" : u"write";
    if (const TAV_EResult Code = CheckUser(OptionsName, Handle); Code != TAV_Success)
        return Code;
    if (const TAV_EResult Code = ValidatePlayerDataStorageFileName(Filename); Code != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Invalid parameter %s.Filename reason: is not a valid filename",
                OptionsName);
        return Code;
    }
    if (ChunkLength == 0)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Invalid parameter %s.%s reason: cannot be set to 0", OptionsName,
                bRead ? u"ReadChunkLengthBytes" : u"ChunkLengthBytes");
        return TAV_InvalidParameters;
    }
    // A null data callback would be called for the file's contents: refused here instead.
    if (!bHasDataCallback)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Invalid parameter %s.DataCallback reason: cannot be null",
                OptionsName);
        return TAV_InvalidParameters;
    }
    const FProductUserId User{Handle};
    // Uses the same conversion as the request's identity, so the pending check below compares
    // names of the same form.
    const FWideString Name = FPlayerDataStorageFileIdentity::FromUtf8(nullptr, User, Filename).Filename;
    if (GetFolderLimits(User).bFolderThrottled)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to %s file too many times (throttling folder). Filename=[%s]", Verb, *Name);
        return TAV_PlayerDataStorage_UserThrottled;
    }
    if (const TAV_EResult Code = CheckCacheDirectories(); Code != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to %s file with an invalid cache directory.", Verb);
        return Code;
    }
    // Reads and writes have separate limits, so a user at the limit for writes can still start a
    // read.
    const int32 Active = CountActiveTransfers(User, bRead);
    TAV_LOG(LogTAVPlayerDataStorage, VeryVerbose,
            bRead ? u"Checked number of active reads. NumberOfActiveReads=[%u]"
                  : u"Checked number of active writes. NumberOfActiveWrites=[%u]",
            uint32(Active));
    const int32 Limit = bRead ? MaxSimultaneousReads : MaxSimultaneousWrites;
    // The new transfer is not in the list yet, hence the equality. With a limit of 4, three active
    // transfers let a fourth start, and four refuse the next.
    if (Active >= Limit)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                bRead ? u"Attempted to read file too many times (max. number of simultaneous reads was reached). "
                        u"MaxReads=[%u]"
                      : u"Attempted to write file too many times (max. number of simultaneous writes was reached). "
                        u"MaxWrites=[%u]",
                uint32(Limit));
        return TAV_TooManyRequests;
    }
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(bRead ? u"ReadFile" : u"WriteFile"), 1))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to %s file but request is temporarily throttled.", Verb);
        return TAV_TooManyRequests;
    }
    // Stops new transfers only; those already running are not touched here.
    if (bShuttingDown || ApplicationStatus == TAV_AS_BackgroundSuspended)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to %s file but not allowed.", Verb);
        return TAV_InvalidState;
    }
    // A user without an entry gets an empty one before the lookup; an existing entry keeps its
    // files.
    PendingFiles.FindOrInsert(User.Handle);
    if (IsFilePending(User, Name))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to %s file when such query is already pending. Filename=[%s]", Verb, *Name);
        return TAV_AlreadyPending;
    }
    return TAV_Success;
}

// ---- Reads ------------------------------------------------------------------------------------------------------

TAV_HPlayerDataStorageFileTransferRequest
FPlayerDataStorageClient::ReadFile(const TAV_PlayerDataStorage_ReadFileOptions* Options, void* ClientData,
                                   TGameFunction<TAV_PlayerDataStorage_OnReadFileCompleteCallback> Callback)
{
    // The outcome reaches the game through the callback in every case, and the returned handle is
    // null when the call is refused. An accepted read goes through a metadata query if needed,
    // then a hash of the local file, then a download if the hash differs, and last the task that
    // hands out the chunks.
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::ReadFile");
    const FProductUserId User{Options->LocalUserId};
    // Built before the checks, because a refusal has to report the same user, filename and client
    // data as a finished read.
    TCompletionContext<TGameFunction<TAV_PlayerDataStorage_OnReadFileCompleteCallback>> Context{
        GetWeakSelf(), User,     FPlayerDataStorageFileIdentity::FromUtf8(nullptr, User, Options->Filename).Filename,
        ClientData,    Callback, ReadFileApi};
    // The completion counts the call, refused or not, by the storage's rule.
    TAV_EResult Code =
        TransferUsageCall(Platform, ReadFileApi)
                .CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage, EUsageOutcome::NotRecorded)
            ? TAV_Success
            : TAV_IncompatibleVersion;
    // A version mismatch skips the remaining checks, so it is the code that gets reported.
    if (Code == TAV_Success)
        Code = CheckTransfer(true, Options->LocalUserId, Options->Filename, Options->ReadChunkLengthBytes,
                             Options->DataCallback != nullptr);
    if (Code != TAV_Success)
    {
        PostCompletion<TAV_PlayerDataStorage_ReadFileCallbackInfo>(Context, Code);
        return nullptr;
    }
    // The callbacks are taken out of Options here, since the transfer goes on after the call has
    // returned and the game may have discarded the structure.
    const TGameFunction DataCallback(Options->DataCallback);
    const TGameFunction ProgressCallback(Options->ProgressCallback);
    FRequest::FReadData Data = [Weak = GetWeakSelf(), DataCallback, ClientData](
                                   FRequest& Request, const uint8* Chunk, uint32 Length, uint32 Offset, uint32 Total)
    {
        const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
        // The chunk is not shown to the game once the client is gone or shutting down; the answer
        // makes the task give up.
        if (!Self || Self->IsShuttingDown())
            return int32(TAV_RR_FailTransfer);
        // The last-chunk flag is set when the chunk ends exactly at the total. For 10 bytes in
        // chunks of 4 the sums are 4, 8 and 10, so only the third chunk sets it. The sum is 64
        // bits wide because offset 4294967290 plus length 10 would wrap to 4 in 32 bits.
        const TAV_PlayerDataStorage_ReadDataCallbackInfo Info{
            ClientData, Request.GetLocalUserId().Handle,           Request.GetFileIdentity().GetFilenameUtf8(),
            Total,      int32_t(uint64(Offset) + Length == Total), Length,
            Chunk};
        // Not called, the transfer is canceled.
        return int32(DataCallback.CallOr(TAV_RR_CancelTransfer, &Info));
    };
    FPlayerDataStorageFileIdentity File = FPlayerDataStorageFileIdentity::FromUtf8(Platform, User, Options->Filename);
    // Context is moved into the completion here, so a refusal that needs it has to come earlier.
    // The metadata is whatever the cache holds now and may be unset.
    TSharedPointer<FRequest> Request =
        MakeShared<FRequest>(File, true, MakeCompletion<TAV_PlayerDataStorage_ReadFileCallbackInfo>(std::move(Context)),
                             MakeProgress(ProgressCallback, ClientData), std::move(Data), FRequest::FWriteData(),
                             Options->ReadChunkLengthBytes, ClientData, GetCachedMetadata(User, File));
    // Added before any work starts. The state of a new request is already in progress, so the
    // transfer takes up one of the user's slots during its metadata query too.
    AddActiveTransfer(Request);
    if (Request->IsMetadataFresh(AccessLinkDurationSeconds))
    {
        TAV_LOG(LogTAVPlayerDataStorage, VeryVerbose, u"Reading file with available metadata. Filename=[%s]",
                *File.Filename);
        ReadFileWithMetadata(Request);
    }
    else
    {
        TAV_LOG(LogTAVPlayerDataStorage, VeryVerbose,
                u"Reading file with not enough metadata available. Querying more information. Filename=[%s]",
                *File.Filename);
        // Tells a complete entry whose links have merely aged from one that is missing or holds
        // links only. The first passes false to the query, the others true.
        const bool bHasComplete = Request->Metadata().IsSet() && Request->Metadata().GetValue().bComplete;
        // The closure holds the request strongly, which keeps it alive through the query even if
        // the game releases its handle. The client is held weakly and may be gone when the answer
        // comes.
        StartFileQuery(User, File, false, !bHasComplete,
                       [Weak = GetWeakSelf(), Request](FProductUserId Queried, TAV_EResult Result, uint32)
                       {
                           const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
                           if (!Self)
                               return;
                           const FWideString& Name = Request->GetFileIdentity().Filename;
                           if (Result != TAV_Success)
                           {
                               TAV_LOG(LogTAVPlayerDataStorage, Warning,
                                       u"Querying file for reading failed. Filename=[%s]", *Name);
                               // The file has not been marked pending and no hook has been added
                               // yet, so this sets the state and posts the completion, with
                               // nothing to undo.
                               Request->Finish(Result);
                               return;
                           }
                           TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                                   u"Querying file for reading succeeded. Filename=[%s]", *Name);
                           // The request's copy dates from before the query and must be replaced,
                           // or the freshness check in ReadFileWithMetadata would look at the old
                           // links. If the cache has no entry now, the copy becomes unset and that
                           // check ends the read.
                           Request->Metadata() = Self->GetCachedMetadata(Queried, Request->GetFileIdentity());
                           Self->ReadFileWithMetadata(Request);
                       });
    }
    // The handle takes its own reference. The request may already be finished here, and the game
    // can still read its state and filename through the handle.
    return reinterpret_cast<TAV_HPlayerDataStorageFileTransferRequest>(
        MakeObjectHandle<FPlayerDataStorageFileTransferRequest>(Request));
}

FPlayerDataStorageFileTransferRequest::FProgress
FPlayerDataStorageClient::MakeProgress(TGameFunction<TAV_PlayerDataStorage_OnFileTransferProgressCallback> Callback,
                                       void* ClientData) const
{
    // The delegate is set even when the game gave no callback, and the null test inside makes it
    // do nothing. Unlike the completion, progress is not queued: the game's callback runs inside
    // ReportProgress, and the pointers in Info hold only for that call.
    return [Weak = GetWeakSelf(), Callback, ClientData](FRequest& Request, uint32 Bytes, uint32 Total)
    {
        const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
        if (!Self || Self->IsShuttingDown() || Callback == nullptr)
            return;
        const TAV_PlayerDataStorage_TransferProgressCallbackInfo Info{
            ClientData, Request.GetLocalUserId().Handle, Request.GetFileIdentity().GetFilenameUtf8(), Bytes, Total};
        Callback(&Info);
    };
}

void FPlayerDataStorageClient::ReadFileWithMetadata(
    const TSharedPointer<FPlayerDataStorageFileTransferRequest>& Request)
{
    const FPlayerDataStorageFileIdentity& File = Request->GetFileIdentity();
    const FProductUserId User = File.LocalUserId;
    // Checked again because a query can succeed and still leave an entry that is incomplete or has
    // stale links. A read needs complete metadata, since the size and the hash are used further
    // on.
    if (!Request->IsMetadataFresh(AccessLinkDurationSeconds))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Attempted to read file which has invalid metadata. Filename=[%s]",
                *File.Filename);
        return Request->Finish(TAV_UnexpectedError);
    }
    // CheckTransfer looked at this too, but a metadata query may have run since then, and another
    // transfer of the same file may have started meanwhile.
    if (IsFilePending(User, File.Filename))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to read file for which there is an already pending request. Filename=[%s]", *File.Filename);
        return Request->Finish(TAV_AlreadyPending);
    }
    // From here on each way out must go through the completion chain, which takes the mark off
    // again. The two refusals above return before the hook exists, and must: otherwise the second
    // one would clear the mark that belongs to the other transfer.
    AddPendingFile(User, File.Filename);
    Request->ChainCompletion(
        [Weak = GetWeakSelf(), User, Name = File.Filename](TAV_EResult Result)
        {
            const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
            // A retry keeps the file marked, so no second transfer of it can start between two
            // attempts. The hook returns true in either case to let the game's completion run.
            if (Self && Result != TAV_OperationWillRetry)
                Self->RemovePendingFile(User, Name);
            return true;
        });
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    // The hook is already in place, so this finish also clears the pending mark.
    if (!Manager)
        return Request->Finish(TAV_UnexpectedError);
    // The local copy is hashed before anything is fetched, as a match with the metadata's hash
    // saves the download.
    Manager->AddTask(MakeShared<FPlayerDataStorageHashFile>(
        Request, false,
        [Weak = GetWeakSelf(), Request](const TWebResult<FWideString>& Hash) { OnReadHashed(Weak, Request, Hash); }));
}

// Chooses between the cached file and a download. A hash that could not be made, missing metadata
// and a hash that differs all lead to the download and are not treated as failures of the read. It
// is static and takes a weak client because the hash can arrive after the client is gone.
void FPlayerDataStorageClient::OnReadHashed(const TWeakPointer<FPlayerDataStorageClient>& Weak,
                                            const TSharedPointer<FPlayerDataStorageFileTransferRequest>& Request,
                                            const TWebResult<FWideString>& Hash)
{
    const FWideString& Name = Request->GetFileIdentity().Filename;
    const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Self ? Self->Platform.Pin() : nullptr;
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    const FPlayerDataStorageFileMetadata* Metadata = Request->GetMetadata();
    // Hex digits may come in either letter case, so "9A0F" and "9a0f" must count as equal, or an
    // unchanged file would be downloaded again.
    if (Hash.IsValue() && Metadata && Hash.GetValue().EqualsIgnoreCase(Metadata->MD5Hash))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"File already cached, no need to download. Filename=[%s]", *Name);
        if (!Manager)
            return Request->Finish(TAV_UnexpectedError);
        Manager->AddTask(MakeShared<FPlayerDataStorageTaskReadFile>(Request));
        // No download will report progress on this path, so one report of the whole size takes its
        // place.
        Request->ReportProgress(Metadata->FileSizeBytes);
        return;
    }
    TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"File is not cached, need to download. Filename=[%s]", *Name);
    if (!Manager)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Unexpected error while trying to hash the file. Filename=[%s]",
                *Name);
        return Request->Finish(TAV_UnexpectedError);
    }
    Manager->AddTask(MakeShared<FPlayerDataStorageTaskDownloadFile>(
        Request,
        [Weak, Request](TAV_EResult Result)
        {
            const FWideString& File = Request->GetFileIdentity().Filename;
            if (Result == TAV_Success)
            {
                TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Downloading file succeeded. Filename=[%s]", *File);
                const TSharedPointer<FPlayerDataStorageClient> Client = Weak.Pin();
                const TSharedPointer<FVaveRazidPlatform> Owner = Client ? Client->Platform.Pin() : nullptr;
                FTaskManager* Tasks = Owner ? Owner->GetTaskManager() : nullptr;
                if (!Tasks)
                    return Request->Finish(TAV_UnexpectedError);
                // The same task serves a cached and a freshly downloaded file, so the game's data
                // callback sees chunks in the same way on both paths.
                Tasks->AddTask(MakeShared<FPlayerDataStorageTaskReadFile>(Request));
                return;
            }
            if (!IsIncomplete(Result))
            {
                TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Downloading file failed. Filename=[%s]", *File);
            }
            // A canceled request keeps its state: the game canceled it.
            if (!(Result == TAV_OperationWillRetry && Request->GetRequestState() == TAV_Canceled))
                Request->SetRequestState(Result);
            Request->Complete(Result);
        }));
}

// ---- Writes -----------------------------------------------------------------------------------------------------

TAV_HPlayerDataStorageFileTransferRequest
FPlayerDataStorageClient::WriteFile(const TAV_PlayerDataStorage_WriteFileOptions* Options, void* ClientData,
                                    TGameFunction<TAV_PlayerDataStorage_OnWriteFileCompleteCallback> Callback)
{
    // Follows the same outline as ReadFile, including the null handle and the posted callback on
    // refusal. After the metadata, the game's data goes to a scratch file, which is hashed,
    // uploaded and only then promoted to the cache.
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::WriteFile");
    const FProductUserId User{Options->LocalUserId};
    TCompletionContext<TGameFunction<TAV_PlayerDataStorage_OnWriteFileCompleteCallback>> Context{
        GetWeakSelf(), User,     FPlayerDataStorageFileIdentity::FromUtf8(nullptr, User, Options->Filename).Filename,
        ClientData,    Callback, WriteFileApi};
    // The completion counts the call, refused or not, by the storage's rule.
    TAV_EResult Code =
        TransferUsageCall(Platform, WriteFileApi)
                .CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage, EUsageOutcome::NotRecorded)
            ? TAV_Success
            : TAV_IncompatibleVersion;
    // The checks differ from a read's only in the separate limit, the rate-limit name and the
    // wording of the log.
    if (Code == TAV_Success)
        Code = CheckTransfer(false, Options->LocalUserId, Options->Filename, Options->ChunkLengthBytes,
                             Options->DataCallback != nullptr);
    if (Code != TAV_Success)
    {
        PostCompletion<TAV_PlayerDataStorage_WriteFileCallbackInfo>(Context, Code);
        return nullptr;
    }
    const TGameFunction DataCallback(Options->DataCallback);
    FRequest::FWriteData Data = [Weak = GetWeakSelf(), DataCallback, ClientData](FRequest& Request, uint8* Buffer,
                                                                                 uint32 Capacity, uint32& OutCount,
                                                                                 TOptionalValue<TAV_EResult>& OutResult)
    {
        const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
        // Returns before the out values are touched, so the task gets a failing answer without a
        // specific result.
        if (!Self || Self->IsShuttingDown())
            return int32(TAV_WR_FailTransfer);
        // Cleared for each chunk, so that the count or result of an earlier call cannot be taken
        // for this one's.
        OutCount = 0;
        OutResult.Reset();
        const TAV_PlayerDataStorage_WriteDataCallbackInfo Info{ClientData, Request.GetLocalUserId().Handle,
                                                               Request.GetFileIdentity().GetFilenameUtf8(), Capacity};
        // Starts at 0, so a callback that does not set the count has written nothing.
        uint32_t Count = 0;
        // Not called, the transfer is canceled.
        const int32 Answer = int32(DataCallback.CallOr(TAV_WR_CancelTransfer, &Info, Buffer, &Count));
        OutCount = Count;
        // Tested before the answer, so too large a count fails the transfer whatever the callback
        // returned: with a capacity of 4096, a count of 4096 passes and 5000 ends in
        // TAV_LimitExceeded.
        if (OutCount > Capacity)
        {
            TAV_LOG(LogTAVPlayerDataStorage, Warning, u"WriteData callback wrote too much data %u/%d", OutCount,
                    int32(Capacity));
            OutResult = TAV_LimitExceeded;
            return int32(TAV_WR_FailTransfer);
        }
        // Gives a failure chosen by the game its own result code. Other answers, a cancel among
        // them, go back without one.
        if (Answer == TAV_WR_FailTransfer)
        {
            TAV_LOG(LogTAVPlayerDataStorage, Warning, u"WriteData callback failed.");
            OutResult = TAV_PlayerDataStorage_UserErrorFromDataCallback;
        }
        return Answer;
    };
    FPlayerDataStorageFileIdentity File = FPlayerDataStorageFileIdentity::FromUtf8(Platform, User, Options->Filename);
    // The read delegate is left empty, since a write takes its data only through the write
    // delegate.
    TSharedPointer<FRequest> Request = MakeShared<FRequest>(
        File, false, MakeCompletion<TAV_PlayerDataStorage_WriteFileCallbackInfo>(std::move(Context)),
        MakeProgress(TGameFunction(Options->ProgressCallback), ClientData), FRequest::FReadData(), std::move(Data),
        Options->ChunkLengthBytes, ClientData, GetCachedMetadata(User, File));
    AddActiveTransfer(Request);
    // Asks for complete metadata although links alone would be enough to write. An entry that
    // holds only links is therefore queried again before the write goes on.
    if (Request->IsMetadataFresh(AccessLinkDurationSeconds))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Writing file with metadata available. Filename=[%s]",
                *File.Filename);
        WriteFileWithMetadata(Request);
    }
    else
    {
        TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                u"Writing file with not enough metadata available. Querying more information. Filename=[%s]",
                *File.Filename);
        const bool bHasComplete = Request->Metadata().IsSet() && Request->Metadata().GetValue().bComplete;
        // Differs from the read's query in the third argument, which is true here. The request is
        // again held strongly and the client weakly.
        StartFileQuery(User, File, true, !bHasComplete,
                       [Weak = GetWeakSelf(), Request](FProductUserId Queried, TAV_EResult Result, uint32)
                       {
                           const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
                           if (!Self)
                               return;
                           const FWideString& Name = Request->GetFileIdentity().Filename;
                           if (Result != TAV_Success)
                           {
                               if (!IsIncomplete(Result))
                               {
                                   TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                                           u"Querying file for writing failed. Filename=[%s]", *Name);
                               }
                               // An open result such as a retry also becomes the request's state
                               // here; it is only left out of the log.
                               Request->Finish(Result);
                               return;
                           }
                           TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                                   u"Querying file for writing succeeded. Filename=[%s]", *Name);
                           // For a new file the entry may hold links and no complete metadata,
                           // which WriteFileWithMetadata accepts.
                           Request->Metadata() = Self->GetCachedMetadata(Queried, Request->GetFileIdentity());
                           Self->WriteFileWithMetadata(Request);
                       });
    }
    return reinterpret_cast<TAV_HPlayerDataStorageFileTransferRequest>(
        MakeObjectHandle<FPlayerDataStorageFileTransferRequest>(Request));
}

// Marks the file pending, adds the hook that settles the cache, and starts the write to the
// scratch file. As with a read, the refusals come before the mark and the hook, so that they leave
// another transfer's mark alone.
void FPlayerDataStorageClient::WriteFileWithMetadata(
    const TSharedPointer<FPlayerDataStorageFileTransferRequest>& Request)
{
    const FPlayerDataStorageFileIdentity& File = Request->GetFileIdentity();
    const FProductUserId User = File.LocalUserId;
    // Only the links are needed, as the write brings its own size and hash. Asking for complete
    // metadata would refuse every new file.
    if (!Request->HasFreshLinks(AccessLinkDurationSeconds))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"File transfer request has invalid access links. Filename=[%s]",
                *File.Filename);
        return Request->Finish(TAV_UnexpectedError);
    }
    if (IsFilePending(User, File.Filename))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"File transfer request is already pending. Filename=[%s]",
                *File.Filename);
        return Request->Finish(TAV_AlreadyPending);
    }
    AddPendingFile(User, File.Filename);
    // The hook is stored inside the request, so a strong reference in it would make the request
    // hold itself and it would never be freed.
    const TWeakPointer<FPlayerDataStorageFileTransferRequest> WeakRequest = Request;
    Request->ChainCompletion(
        [Weak = GetWeakSelf(), WeakRequest](TAV_EResult Result)
        {
            const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
            const TSharedPointer<FPlayerDataStorageFileTransferRequest> Held = WeakRequest.Pin();
            // Skipped for a retry: the pending mark and the cache entry must last until the final
            // result.
            if (Self && Held && Result != TAV_OperationWillRetry)
                Self->FinishWriteInCache(*Held, Result);
            return true;
        });
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return Request->Finish(TAV_UnexpectedError);
    // The size limit is read once, when the task is made, and a later change of the folder's
    // limits does not reach this write.
    Manager->AddTask(MakeShared<FPlayerDataStorageTaskWriteFile>(
        Request, GetFolderLimits(User).MaxFileSizeBytes,
        [Weak = GetWeakSelf(), Request](TAV_EResult Result, uint32)
        {
            if (Result != TAV_Success)
                return Request->Finish(Result);
            const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            FTaskManager* Tasks = Owner ? Owner->GetTaskManager() : nullptr;
            // With the client still there, EndWrite also removes the scratch file. Without it only
            // the request can be finished, since the scratch path comes from the client.
            if (!Tasks)
                return Self ? Self->EndWrite(*Request, TAV_UnexpectedError) : Request->Finish(TAV_UnexpectedError);
            // The disk takes the finished file while it is hashed and sent, not in the promotion after the upload.
            FFileIoWorker::Submit(MakeShared<FStorageFileSync>(GetScratchPath(Request->GetFileIdentity())),
                                  FSdkGlobalState::Get().FileIoMask);
            // Hashing starts only after the whole file is written, and it does not wait for the
            // sync submitted above.
            Tasks->AddTask(MakeShared<FPlayerDataStorageHashFile>(Request, true,
                                                                  [Weak, Request](const TWebResult<FWideString>& Hash)
                                                                  { OnWriteHashed(Weak, Request, Hash); }));
        }));
}

// Takes the hash of the scratch file and starts the upload. Each failure ends the write here, in
// contrast to OnReadHashed, where a missing hash just means a download.
void FPlayerDataStorageClient::OnWriteHashed(const TWeakPointer<FPlayerDataStorageClient>& Weak,
                                             const TSharedPointer<FPlayerDataStorageFileTransferRequest>& Request,
                                             const TWebResult<FWideString>& Hash)
{
    const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Self ? Self->Platform.Pin() : nullptr;
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Self || !Manager)
    {
        // No platform to reach the task manager: the chain cannot go on.
        return Self ? Self->EndWrite(*Request, TAV_UnexpectedError) : Request->Finish(TAV_UnexpectedError);
    }
    // If the game canceled during the hashing, the completion reports TAV_Canceled and not the
    // error the hash task ended with.
    if (!Hash.IsValue())
    {
        // Uploading with an empty hash would record a file the backend's copy does not match.
        const TAV_EResult Code = Request->GetRequestState() == TAV_Canceled ? TAV_Canceled : Hash.GetResultCode();
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Hashing the written file failed. Filename=[%s] Result=[%s]",
                *Request->GetFileIdentity().Filename, *ResultCodeToWideString(Code));
        return Self->EndWrite(*Request, Code);
    }
    // Stored before the upload task is made. OnUploaded later copies this value to the cache
    // entry, and the next read compares its local file with it.
    if (Request->Metadata().IsSet())
        Request->Metadata().GetValue().MD5Hash = Hash.GetValue();
    Manager->AddTask(MakeShared<FPlayerDataStorageTaskUploadFile>(
        Request,
        [Weak, Request](TAV_EResult Result)
        {
            // The client is needed to update the metadata cache and promote the file; if it is
            // gone, only the request is finished, and a retry result is left alone.
            if (const TSharedPointer<FPlayerDataStorageClient> Client = Weak.Pin())
                Client->OnUploaded(*Request, Result);
            else if (Result != TAV_OperationWillRetry)
                Request->Finish(Result);
        }));
}

// Sorts the upload's outcome into three: a retry keeps the scratch file and the pending mark, a
// failure deletes the scratch file and finishes, and a success updates the metadata, moves the
// file to the cache and then finishes.
void FPlayerDataStorageClient::OnUploaded(FPlayerDataStorageFileTransferRequest& Request, TAV_EResult Result)
{
    const FPlayerDataStorageFileIdentity& File = Request.GetFileIdentity();
    if (Result == TAV_OperationWillRetry)
    {
        // The scratch file stays for the next attempt.
        if (Request.GetRequestState() != TAV_Canceled)
            Request.SetRequestState(Result);
        return Request.Complete(Result);
    }
    if (Result != TAV_Success)
        return EndWrite(Request, Result);
    {
        // The block ends the lock before the promotion is started. The index and the entry
        // reference are valid only while the lock is held, because other changes to the list can
        // move its entries.
        std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
        FPlayerDataStorageMetadataList* List = MetadataCache.Find(File.LocalUserId.Handle);
        bool bFound = false;
        const int32 Index = List ? FindMetadataIndex(*List, File.Filename, bFound) : -1;
        // Index has a meaning only when bFound is true; with no list for the user it is -1.
        // Nothing is added when the entry has disappeared.
        if (bFound && Request.Metadata().IsSet())
        {
            FPlayerDataStorageFileMetadata& Entry = (*List)[Index];
            // Only the sizes and the hash are taken over at this point. The entry is marked
            // complete later, by the completion hook in FinishWriteInCache.
            Entry.FileSizeBytes = Request.Metadata().GetValue().FileSizeBytes;
            Entry.MD5Hash = Request.Metadata().GetValue().MD5Hash;
            Entry.UnencryptedDataSizeBytes = Request.Metadata().GetValue().UnencryptedDataSizeBytes;
        }
    }
    // The completion follows the promotion, which runs on a file I/O thread: the game thread never waits for the
    // disk's sync.
    PromoteScratchFileLater(
        Platform, GetLocalFile(File, true), GetLocalFile(File, false),
        [Weak = GetWeakSelf(), Held = Request.PinSelf()](bool bPromoted)
        {
            // Held keeps the request alive until the promotion reports back, even if the game has
            // released its handle.
            const FPlayerDataStorageFileIdentity& Promoted = Held->GetFileIdentity();
            if (bPromoted)
            {
                TAV_LOG(LogTAVPlayerDataStorage, Log,
                        u"Promoted local scratch file to cache after successful upload to cloud storage. "
                        u"ScratchFilename=[%s]",
                        *GetRedactedScratchPath(Promoted));
            }
            else
            {
                TAV_LOG(LogTAVPlayerDataStorage, Warning,
                        u"The file upload was successful, but we could not move the new file from the scratch folder "
                        u"to cache folder, please ensure the cache folder is accessible. ScratchFilename=[%s] "
                        u"CacheFilename=[%s]",
                        *GetRedactedScratchPath(Promoted), *GetRedactedCachePath(Promoted));
                // The upload stands, so the scratch file is of no more use. The result passed here
                // goes only into the log text.
                if (const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin())
                    Self->DeleteScratchFile(Promoted, TAV_Success);
            }
            // A failed promotion still counts as success, because the cloud has the new contents;
            // a later read whose local hash does not match downloads them. A cancel made during
            // the promotion comes too late, as this overwrites the state.
            Held->Finish(TAV_Success);
        });
}

// Ends a write that did not succeed. The scratch file goes first, because Finish releases the hold
// on it and clears the pending mark, after which a new write of the same file could begin.
void FPlayerDataStorageClient::EndWrite(FPlayerDataStorageFileTransferRequest& Request, TAV_EResult Result)
{
    DeleteScratchFile(Request.GetFileIdentity(), Result);
    Request.Finish(Result);
}

void FPlayerDataStorageClient::DeleteScratchFile(const FPlayerDataStorageFileIdentity& File, TAV_EResult Result)
{
    const FWideString Path = GetScratchPath(File);
    FFileService& Files = FFileService::Get();
    // A write can end before it has made a scratch file, so an absent file or an empty path is not
    // an error.
    if (Path.IsEmpty() || !Files.FileExists(Path))
        return;
    TAV_LOG(LogTAVPlayerDataStorage, Warning,
            u"Deleting local scratch file as we failed to upload to cloud storage successfully. Result=[%s] "
            u"ScratchFilename=[%s]",
            *ResultCodeToWideString(Result), *GetRedactedScratchPath(File));
    int Error = 0;
    // A failed delete is only logged and does not change the result of the write.
    if (!DeleteStorageFile(GetLocalFile(File, true), Error))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Failed to delete local scratch file after successfully uploading to cloud storage. Local scratch "
                u"file will be cleaned up later. Filename=[%s]",
                *GetRedactedScratchPath(File));
    }
}

// Called from the write's completion hook for each result other than a retry. It clears the
// pending mark and brings the cached metadata in line with how the write ended.
void FPlayerDataStorageClient::FinishWriteInCache(const FPlayerDataStorageFileTransferRequest& Request,
                                                  TAV_EResult Result)
{
    const FPlayerDataStorageFileIdentity& File = Request.GetFileIdentity();
    // Done before the lookup, because the early return below would otherwise leave the file
    // pending for good when it has no cache entry.
    RemovePendingFile(File.LocalUserId, File.Filename);
    std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
    FPlayerDataStorageMetadataList* List = MetadataCache.Find(File.LocalUserId.Handle);
    bool bFound = false;
    const int32 Index = List ? FindMetadataIndex(*List, File.Filename, bFound) : -1;
    if (!bFound)
        return;
    // On success the whole entry is replaced by the request's copy, with its new sizes and hash.
    // On failure a complete entry stays as it is, since it describes the earlier version of the
    // file, and only an incomplete one is removed.
    if (Result == TAV_Success)
    {
        if (Request.GetMetadata())
        {
            FPlayerDataStorageFileMetadata Copy = *Request.GetMetadata();
            // A new file's copy came from links alone and is still marked incomplete; without this
            // the next read would query again.
            Copy.bComplete = true;
            (*List)[Index] = std::move(Copy);
        }
    }
    else if (!(*List)[Index].bComplete)
    {
        // Made from the links of this write's query: the file does not exist.
        List->RemoveAt(Index);
    }
}
} // namespace Vell::Tarnwick
