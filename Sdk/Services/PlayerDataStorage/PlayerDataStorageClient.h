/// \file Vell::Tarnwick::FPlayerDataStorageClient, the platform's PlayerDataStorage component: the per-user metadata
/// cache and its queries, duplicate and delete on the backend, the cache-directory check, cache deletion and the
/// invalid-cache cleaner, the pending-name tables and the list of active transfers.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageMetadata.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_playerdatastorage.h"

#include <memory>
#include <mutex>

namespace Vell::Tarnwick
{
class FPlayerDataStorageClearInvalidCache;
class FPlayerDataStorageFileTransferRequest;

// A file transfer in flight, as the client's list sees it; the transfer requests implement it. Game thread, except
// GetFileIdentity, which the cache cleaner reads under the transfer lock.
class FPlayerDataStorageActiveTransfer
{
public:
    virtual ~FPlayerDataStorageActiveTransfer() = default;
    virtual const FPlayerDataStorageFileIdentity& GetFileIdentity() const = 0;
    // TAV_PlayerDataStorage_RequestInProgress or TAV_OperationWillRetry while in flight.
    virtual int32 GetRequestState() const = 0;
    virtual TAV_EResult CancelRequest() = 0;
    virtual bool IsReadRequest() const = 0;
};

/// Game thread, except FindActiveTransfer and HasCachedMetadata (the cache cleaner's, any thread). Completions hold
/// the client weakly. The metadata lock guards the metadata cache wherever it is written (the game thread reads it
/// without); the transfer lock guards the active transfers. Neither is held with the other or over a game callback.
class FPlayerDataStorageClient final : public FHttpCompomentCommon, public TSharedSelf<FPlayerDataStorageClient>
{
public:
    using FQueryContinuation = TCallable<void(FProductUserId User, TAV_EResult Result, uint32 Count)>;

    FPlayerDataStorageClient();
    ~FPlayerDataStorageClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override;
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadConfiguration(); }
    FWideString GetName() const override { return u"DataStorageClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void QueryFile(const TAV_PlayerDataStorage_QueryFileOptions* Options, void* ClientData,
                   TGameFunction<TAV_PlayerDataStorage_OnQueryFileCompleteCallback> Callback);
    void QueryFileList(const TAV_PlayerDataStorage_QueryFileListOptions* Options, void* ClientData,
                       TGameFunction<TAV_PlayerDataStorage_OnQueryFileListCompleteCallback> Callback);
    TAV_EResult CopyFileMetadataByFilename(const TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions* Options,
                                           TAV_PlayerDataStorage_FileMetadata** OutMetadata);
    TAV_EResult GetFileMetadataCount(const TAV_PlayerDataStorage_GetFileMetadataCountOptions* Options,
                                     int32_t* OutFileMetadataCount);
    TAV_EResult CopyFileMetadataAtIndex(const TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions* Options,
                                        TAV_PlayerDataStorage_FileMetadata** OutMetadata);
    void DuplicateFile(const TAV_PlayerDataStorage_DuplicateFileOptions* Options, void* ClientData,
                       TGameFunction<TAV_PlayerDataStorage_OnDuplicateFileCompleteCallback> Callback);
    void DeleteFile(const TAV_PlayerDataStorage_DeleteFileOptions* Options, void* ClientData,
                    TGameFunction<TAV_PlayerDataStorage_OnDeleteFileCompleteCallback> Callback);
    TAV_EResult DeleteCache(const TAV_PlayerDataStorage_DeleteCacheOptions* Options, void* ClientData,
                            TGameFunction<TAV_PlayerDataStorage_OnDeleteCacheCompleteCallback> Callback);
    // Null when refused (the code reaches the callback on a later tick); else a new handle of the running read.
    TAV_HPlayerDataStorageFileTransferRequest
    ReadFile(const TAV_PlayerDataStorage_ReadFileOptions* Options, void* ClientData,
             TGameFunction<TAV_PlayerDataStorage_OnReadFileCompleteCallback> Callback);
    TAV_HPlayerDataStorageFileTransferRequest
    WriteFile(const TAV_PlayerDataStorage_WriteFileOptions* Options, void* ClientData,
              TGameFunction<TAV_PlayerDataStorage_OnWriteFileCompleteCallback> Callback);
    // The steps once the request holds fresh metadata: the cache check and download, or the write and upload.
    void ReadFileWithMetadata(const TSharedPointer<FPlayerDataStorageFileTransferRequest>& Request);
    void WriteFileWithMetadata(const TSharedPointer<FPlayerDataStorageFileTransferRequest>& Request);

    // ---- What reads and writes build on ------------------------------------------------------------------------
    // The metadata query of one file (or, with an empty name, the user's whole list): the cache and the user's
    // folder limits take the answer, then Continuation runs (on a later tick) with the result and the number of
    // records counted. bWrite counts partial records too; bRequireComplete asks the backend for full metadata.
    void StartFileQuery(FProductUserId User, const FPlayerDataStorageFileIdentity& File, bool bWrite,
                        bool bRequireComplete, FQueryContinuation&& Continuation);
    // A copy of the user's cached record of the file when it is not stale for AccessLinkDurationSeconds.
    TOptionalValue<FPlayerDataStorageFileMetadata> GetCachedMetadata(FProductUserId User,
                                                                     const FPlayerDataStorageFileIdentity& File) const;
    // TAV_Success, TAV_CacheDirectoryMissing or TAV_CacheDirectoryInvalid; creates the two roots when missing.
    TAV_EResult CheckCacheDirectories() const;
    FPlayerDataStorageFolderLimits GetFolderLimits(FProductUserId User) const;
    // The names of the user with a transfer, copy or deletion under way (caseless).
    bool IsFilePending(FProductUserId User, const FWideString& Filename) const;
    void AddPendingFile(FProductUserId User, const FWideString& Filename);
    void RemovePendingFile(FProductUserId User, const FWideString& Filename);
    void AddActiveTransfer(TSharedPointer<FPlayerDataStorageActiveTransfer> Transfer);
    int32 GetAccessLinkDurationSeconds() const { return AccessLinkDurationSeconds; }
    int32 GetMaxSimultaneousReads() const { return MaxSimultaneousReads; }
    int32 GetMaxSimultaneousWrites() const { return MaxSimultaneousWrites; }
    bool IsShuttingDown() const { return bShuttingDown; }
    const TWeakPointer<FVaveRazidPlatform>& GetPlatform() const { return Platform; }
    // Counts a read's or write's delivered completion in the usage metrics.
    void RecordTransferUsage(const char16_t* ApiName, TAV_EResult Result) const;
    int32 GetApplicationStatus() const { return ApplicationStatus; }

    // ---- The cache cleaner's (any thread) ----------------------------------------------------------------------
    // The active transfer of any user whose file name equals Filename (caseless), under the transfer lock.
    TSharedPointer<FPlayerDataStorageActiveTransfer> FindActiveTransfer(const FWideString& Filename) const;
    // Whether the user's metadata cache holds Filename (caseless), under the metadata lock.
    bool HasCachedMetadata(FProductUserId User, const FWideString& Filename) const;

#if TAV_TEST_SEAMS
    // Tests: the user's cached records, in order (game thread).
    const FPlayerDataStorageMetadataList* FindUserMetadataForTesting(FProductUserId User) const
    {
        return MetadataCache.Find(User.Handle);
    }
    bool IsCleanerBusyForTesting() const
    {
        return IsCleanerBusy();
    }
#endif

private:
    struct FQueryRecord;

    void ReadConfiguration();
    void OnFileQueryComplete(const FQueryRecord& Record, const TWebResult<FDataStorageFileListModel>& Result);
    // The user checks every operation opens with (registry, then Connect login); the refusal's code, logged.
    TAV_EResult CheckUser(const char16_t* OptionsName, TAV_ProductUserId Handle) const;
    TAV_EResult ClearAllCaches(FProductUserId User, TCallable<void(TAV_EResult)>&& Completion);
    // The user's cache and scratch folders, where they exist, are the library's own (StorageLocalFiles.h):
    // TAV_Success, or TAV_CacheDirectoryInvalid when one is refused (with its line) or cannot be opened. Game thread.
    TAV_EResult CheckUserFolders(FProductUserId User) const;
    void ClearInvalidCache(FProductUserId User);
    bool IsCleanerBusy() const;
    void StopCleaner();
    // At the user's login: deletes what an earlier run left in the user's scratch folder.
    void SweepScratch(FProductUserId User);
    void StartCleaner(FProductUserId User, TCallable<void(TAV_EResult)>&& Completion, bool bInvalidOnly);
    void RemoveCachedMetadata(FProductUserId User, const FWideString& Filename);
    // ---- Reads and writes --------------------------------------------------------------------------------------
    // Steps 2 on of the call's checks (the version is checked first); the refusal's code, logged.
    TAV_EResult CheckTransfer(bool bRead, TAV_ProductUserId Handle, const char* Filename, uint32 ChunkLength,
                              bool bHasDataCallback);
    // The user's reads (or writes) in TAV_PlayerDataStorage_RequestInProgress, under the transfer lock.
    int32 CountActiveTransfers(FProductUserId User, bool bReads) const;
    TCallable<void(FPlayerDataStorageFileTransferRequest&, uint32, uint32)>
    MakeProgress(TGameFunction<TAV_PlayerDataStorage_OnFileTransferProgressCallback> Callback, void* ClientData) const;
    static void OnReadHashed(const TWeakPointer<FPlayerDataStorageClient>& Weak,
                             const TSharedPointer<FPlayerDataStorageFileTransferRequest>& Request,
                             const TWebResult<FWideString>& Hash);
    static void OnWriteHashed(const TWeakPointer<FPlayerDataStorageClient>& Weak,
                              const TSharedPointer<FPlayerDataStorageFileTransferRequest>& Request,
                              const TWebResult<FWideString>& Hash);
    void OnUploaded(FPlayerDataStorageFileTransferRequest& Request, TAV_EResult Result);
    // Deletes the scratch file, then finishes the request with Result.
    void EndWrite(FPlayerDataStorageFileTransferRequest& Request, TAV_EResult Result);
    void DeleteScratchFile(const FPlayerDataStorageFileIdentity& File, TAV_EResult Result);
    // The write hook: the pending mark goes; the cache entry takes the written metadata, or goes when the write
    // failed and the entry only held this write's links.
    void FinishWriteInCache(const FPlayerDataStorageFileTransferRequest& Request, TAV_EResult Result);
    void RecordUsageResult(const char16_t* ApiName, TAV_EResult Result) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_ProductUserId, FPlayerDataStorageMetadataList> MetadataCache;
    mutable std::recursive_mutex MetadataLock;
    THashMap<TAV_ProductUserId, THashSet<FWideString>> PendingFiles;
    // The names with a QueryFile in flight, and the empty name for a QueryFileList: by the caseless name itself, so
    // two names never refuse each other for sharing a hash.
    THashMap<TAV_ProductUserId, THashSet<FWideString>> PendingFileQueries;
    TArray<TSharedPointer<FPlayerDataStorageActiveTransfer>> ActiveTransfers;
    mutable std::recursive_mutex TransferLock;
    std::unique_ptr<FPlayerDataStorageClearInvalidCache> Cleaner;
    // Per user: the backend's block describes that user's folder.
    THashMap<TAV_ProductUserId, FPlayerDataStorageFolderLimits> FolderLimits;
    int32 AccessLinkDurationSeconds = 3600;
    int32 MaxSimultaneousReads = 5;
    int32 MaxSimultaneousWrites = 5;
    bool bShuttingDown = false;
    int32 ApplicationStatus = 3;
    uint64 ApplicationStatusListener = 0;
};
} // namespace Vell::Tarnwick
