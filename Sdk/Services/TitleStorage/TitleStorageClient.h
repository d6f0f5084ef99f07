/// \file Vell::Tarnwick::FTitleStorageClient, the platform's TitleStorage component: the metadata cache shared by all
/// local users and its queries by name and by tags, file reads through the local cache, the cache directories, the
/// cache registry and the clean-up job.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Services/TitleStorage/TitleStorageCacheRegistry.h"
#include "Sdk/Services/TitleStorage/TitleStorageMetadata.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_titlestorage.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Vell::Tarnwick
{
class FTitleStorageFileTransferRequest;

/// Game thread, except what the clean-up job calls through FTitleStorageCacheOwner (its own thread). Completions
/// hold the client weakly. The metadata lock guards the metadata cache and its order wherever they are written (the
/// game thread also reads without); the transfer lock guards the active transfers. Neither is held with the other or
/// over a game callback. The destructor stops and joins the clean-up job before anything it reads goes.
class FTitleStorageClient final : public FHttpCompomentCommon,
                                  public TSharedSelf<FTitleStorageClient>,
                                  public FTitleStorageCacheOwner
{
public:
    using FQueryContinuation = TCallable<void(FProductUserId User, TAV_EResult Result, uint32 Count)>;

    FTitleStorageClient();
    ~FTitleStorageClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override;
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadConfiguration(); }
    FWideString GetName() const override { return u"TitleStorageClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void QueryFile(const TAV_TitleStorage_QueryFileOptions* Options, void* ClientData,
                   TGameFunction<TAV_TitleStorage_OnQueryFileCompleteCallback> Callback);
    void QueryFileList(const TAV_TitleStorage_QueryFileListOptions* Options, void* ClientData,
                       TGameFunction<TAV_TitleStorage_OnQueryFileListCompleteCallback> Callback);
    TAV_EResult CopyFileMetadataByFilename(const TAV_TitleStorage_CopyFileMetadataByFilenameOptions* Options,
                                           TAV_TitleStorage_FileMetadata** OutMetadata);
    uint32_t GetFileMetadataCount(const TAV_TitleStorage_GetFileMetadataCountOptions* Options);
    TAV_EResult CopyFileMetadataAtIndex(const TAV_TitleStorage_CopyFileMetadataAtIndexOptions* Options,
                                        TAV_TitleStorage_FileMetadata** OutMetadata);
    TAV_HTitleStorageFileTransferRequest ReadFile(const TAV_TitleStorage_ReadFileOptions* Options, void* ClientData,
                                                  TGameFunction<TAV_TitleStorage_OnReadFileCompleteCallback> Callback);
    TAV_EResult DeleteCache(const TAV_TitleStorage_DeleteCacheOptions* Options, void* ClientData,
                            TGameFunction<TAV_TitleStorage_OnDeleteCacheCompleteCallback> Callback);

    // ---- What reads build on -----------------------------------------------------------------------------------
    // The metadata query of one file; the cache takes the answer, then Continuation runs (on a later tick).
    void StartFileQuery(FProductUserId User, const FTitleStorageFileKey& Key, FQueryContinuation&& Continuation);
    void StartTagQuery(FProductUserId User, TArray<FTitleStorageFileKey>&& SortedTags,
                       FQueryContinuation&& Continuation);
    // A copy of the cache entry of the key, unless it holds a usable link with a negative size and no hash.
    TOptionalValue<FTitleStorageFileMetadata> GetCachedMetadata(const FTitleStorageFileKey& Key) const;
    // The second half of a read: the cache check, then the download when needed, then the read task.
    void ReadFileWithMetadata(const TSharedPointer<FTitleStorageFileTransferRequest>& Request);
    // TAV_Success, TAV_CacheDirectoryMissing or TAV_CacheDirectoryInvalid; creates the two roots when missing, then
    // the cache registry.
    TAV_EResult CheckCacheDirectories();
    void CreateCacheRegistry();
    // Requests in TAV_RequestInProgress (not those waiting for a retry).
    uint32 CountActiveReads() const;
    // A transfer of the file in TAV_RequestInProgress or TAV_OperationWillRetry.
    bool HasReadInProgress(const FWideString& Filename) const;
    bool IsShuttingDown() const { return bShuttingDown; }
    int32 GetAccessLinkDurationSeconds() const { return AccessLinkDurationSeconds; }
    int32 GetMaxSimultaneousReads() const { return MaxSimultaneousReads; }
    int32 GetClearInvalidFileCacheFrequencyDays() const { return ClearInvalidFileCacheFrequencyDays; }

    // ---- The clean-up job's (any thread) -----------------------------------------------------------------------
    bool HasActiveTransfer(const FWideString& Filename) const override;
    int32 GetUnusedCachedFileDaysToLive() const override { return UnusedCachedFileDaysToLive.load(); }
    FTitleStorageCacheRegistry* GetCacheRegistry() const override { return CacheRegistry.get(); }

#if TAV_TEST_SEAMS
    // Tests (game thread).
    bool IsCleanUpRunningForTesting() const
    {
        return CacheClearJob && CacheClearJob->IsRunning();
    }
    bool HasCleanUpJobForTesting() const
    {
        return CacheClearJob != nullptr;
    }
    bool IsFileInFlightForTesting(const FWideString& Filename) const
    {
        return InFlightFiles.Contains(Filename);
    }
    int32 GetActiveTransferCountForTesting() const;
#endif

private:
    struct FQueryRecord;

    void ReadConfiguration();
    void OnQueryComplete(const FQueryRecord& Record, const TWebResult<FFileAccessResponseModel>& Result);
    // The user checks every operation opens with; the refusal's code, logged under OptionsName.
    TAV_EResult CheckUser(const char16_t* OptionsName, TAV_ProductUserId Handle) const;
    void QueueTask(FProductUserId User, const TSharedPointer<FSdkTask>& Task) const;
    void ClearInvalidCacheIfDue();
    TAV_EResult ClearAllCaches(TCallable<void(TAV_EResult)>&& Completion);
    void StartCleanUp(bool bUseRegistry, TCallable<void(TAV_EResult)>&& Completion);
    void StopCleanUp();
    void StartReadTask(const TSharedPointer<FTitleStorageFileTransferRequest>& Request);
    void StartDownload(const TSharedPointer<FTitleStorageFileTransferRequest>& Request);
    void RecordUsageResult(const char16_t* ApiName, TAV_EResult Result) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<FWideString, FTitleStorageFileMetadata> MetadataCache;
    TArray<FTitleStorageFileKey> MetadataOrder;
    mutable std::recursive_mutex MetadataLock;
    THashSet<FWideString> InFlightFiles;
    // By the caseless name of a file query, and by the sorted tags joined with "\n" (a unit no tag holds) after a
    // "\n" of its own for a tag list: two queries never refuse each other for sharing a hash.
    THashSet<FWideString> PendingQueries;
    THashMap<FWideString, TSharedPointer<FTitleStorageFileTransferRequest>> ActiveTransfers;
    mutable std::recursive_mutex TransferLock;
    std::unique_ptr<FTitleStorageClearInvalidCache> CacheClearJob;
    std::unique_ptr<FTitleStorageCacheRegistry> CacheRegistry;
    // Read by the clean-up job's thread.
    std::atomic<int32> UnusedCachedFileDaysToLive{7};
    int32 ClearInvalidFileCacheFrequencyDays = 2;
    int32 AccessLinkDurationSeconds = 3600;
    int32 MaxSimultaneousReads = 5;
    bool bShuttingDown = false;
    int32 ApplicationStatus = 3;
    uint64 ApplicationStatusListener = 0;
};
} // namespace Vell::Tarnwick
