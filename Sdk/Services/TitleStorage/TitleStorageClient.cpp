/// \file The TitleStorage component's frame: lifecycle, configuration, logout, the active transfers, the cache
/// directories, the cache registry, the clean-up job and cache deletion.
#include "Sdk/Services/TitleStorage/TitleStorageClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Storage/StorageCacheDirectories.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"
#include "Sdk/Services/Storage/StorageMetrics.h"
#include "Sdk/Services/TitleStorage/TitleStorageTransfer.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr int64 TicksPerDay = 864'000'000'000ll;
} // namespace

FTitleStorageClient::FTitleStorageClient() : FHttpCompomentCommon(u"TitleStorage") {}

FTitleStorageClient::~FTitleStorageClient()
{
    // The job reads the registry and the transfers: it ends before either goes, then the registry's thread.
    if (CacheClearJob)
        CacheClearJob->Stop();
    if (CacheRegistry)
        CacheRegistry->Stop();
    if (CacheClearJob)
        CacheClearJob->Wait();
    if (CacheRegistry)
        CacheRegistry->Wait();
    CacheRegistry.reset();
    CacheClearJob.reset();
}

bool FTitleStorageClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    ReadConfiguration();
    if (InPlatform)
    {
        ApplicationStatusListener = InPlatform->AddApplicationStatusListener(
            [Weak = GetWeakSelf()](int32, int32 Current, double)
            {
                if (const TSharedPointer<FTitleStorageClient> Self = Weak.Pin())
                    Self->ApplicationStatus = Current;
            });
        ApplicationStatus = InPlatform->GetApplicationStatus();
    }
    return true;
}

void FTitleStorageClient::ReadConfiguration()
{
    if (!GConfig)
        return;
    const auto Read = [](const char16_t* Key, FWideString& Out)
    { return GConfig->GetString(u"TitleStorageClient", Key, Out, GDefaultConfigFile); };
    FWideString Text;
    UnusedCachedFileDaysToLive.store(Read(u"UnusedCachedFileDaysToLive", Text) ? FWideCStr::Atoi(*Text) : 7);
    ClearInvalidFileCacheFrequencyDays = Read(u"ClearInvalidFileCacheFrequencyDays", Text) ? FWideCStr::Atoi(*Text) : 2;
    if (Read(u"AccessLinkDurationSeconds", Text))
        AccessLinkDurationSeconds = FWideCStr::Atoi(*Text);
    if (!Read(u"MaxSimultaneousReads", Text))
        MaxSimultaneousReads = 5;
    else if (const int32 Reads = FWideCStr::Atoi(*Text); Reads >= 1)
        MaxSimultaneousReads = Reads;
}

void FTitleStorageClient::PreShutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClient::PreShutdown");
    bShuttingDown = true;
    TArray<TSharedPointer<FTitleStorageFileTransferRequest>> Canceled;
    {
        std::lock_guard<std::recursive_mutex> Guard(TransferLock);
        for (auto& Entry : ActiveTransfers)
            Canceled.Add(Entry.Value);
        ActiveTransfers.Empty();
    }
    for (const TSharedPointer<FTitleStorageFileTransferRequest>& Request : Canceled)
        Request->CancelRequest();
}

void FTitleStorageClient::StopCleanUp()
{
    if (!CacheClearJob)
        return;
    if (CacheClearJob->IsRunning())
        CacheClearJob->Stop();
    CacheClearJob->Wait();
}

void FTitleStorageClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClient::Shutdown");
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin(); Pinned && ApplicationStatusListener != 0)
        Pinned->RemoveApplicationStatusListener(ApplicationStatusListener);
    ApplicationStatusListener = 0;
    Platform.Reset();
    StopCleanUp();
    {
        std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
        MetadataCache.Empty();
        MetadataOrder.Empty();
    }
    InFlightFiles.Empty();
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    ActiveTransfers.Empty();
}

void FTitleStorageClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClient::Tick");
    {
        std::lock_guard<std::recursive_mutex> Guard(TransferLock);
        TArray<FWideString> Finished;
        for (const auto& Entry : ActiveTransfers)
        {
            const int32 State = Entry.Value->GetState();
            if (State != TAV_RequestInProgress && State != TAV_OperationWillRetry)
                Finished.Add(Entry.Key);
        }
        for (const FWideString& Name : Finished)
            ActiveTransfers.Remove(Name);
    }
    if (CacheClearJob)
    {
        CacheClearJob->TickWithoutThread();
        // The job's completion reaches the game thread here, once its walk ended.
        if (TCallable<void(TAV_EResult)> Completion = CacheClearJob->TakeCompletion())
            Completion(CacheClearJob->GetResult());
    }
    // At most one periodic clean-up in a client's life, and none after the game deleted the cache.
    if (!CacheClearJob && CacheRegistry && CacheRegistry->IsReady())
    {
        const int64 Since = FCalendarTime::UtcNow().TickCount - CacheRegistry->GetLastCleanupTime();
        if (Since < 0 || Since / TicksPerDay > int64(ClearInvalidFileCacheFrequencyDays))
            ClearInvalidCacheIfDue();
    }
}

void FTitleStorageClient::HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    (void)Previous;
    if (Current != 0)
        return;
    StopCleanUp();
    {
        std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
        MetadataCache.Empty();
        MetadataOrder.Empty();
    }
    TArray<TSharedPointer<FTitleStorageFileTransferRequest>> Canceled;
    {
        std::lock_guard<std::recursive_mutex> Guard(TransferLock);
        for (const auto& Entry : ActiveTransfers)
        {
            if (Entry.Value->GetLocalUserId() == User)
                Canceled.Add(Entry.Value);
        }
    }
    // The entries stay until the next tick finds them ended.
    for (const TSharedPointer<FTitleStorageFileTransferRequest>& Request : Canceled)
    {
        TAV_LOG(LogTAVTitleStorage, Verbose, u"Canceling pending file transfer due to user logout. FileTransfer=[%s]",
                *Request->GetKey().Filename);
        Request->CancelRequest();
        InFlightFiles.Remove(Request->GetKey().Filename);
    }
}

// ---- Shared checks and tables ---------------------------------------------------------------------------------

void FTitleStorageClient::RecordUsageResult(const char16_t* ApiName, TAV_EResult Result) const
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordStorageUsageResult(Pinned, EStorageComponent::TitleStorage, ApiName, Result);
}

TAV_EResult FTitleStorageClient::CheckUser(const char16_t* OptionsName, TAV_ProductUserId Handle) const
{
    const FProductUserId User{Handle};
    // A user the registry does not know (null included) is carried along unchecked: title files are the product's.
    if (!User.IsValid())
        return TAV_Success;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, User); Code != TAV_Success)
    {
        TAV_LOG(LogTAVTitleStorage, Error, u"Invalid parameter %s.LocalUserId reason: is not a valid account id",
                OptionsName);
        return Code;
    }
    if (Pinned && Pinned->IsServer())
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter %s.LocalUserId reason: should not be set while in server mode", OptionsName);
        return TAV_InvalidParameters;
    }
    return TAV_Success;
}

void FTitleStorageClient::QueueTask(FProductUserId User, const TSharedPointer<FSdkTask>& Task) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    if (!Pinned->IsServer() && User.IsValid())
        Manager->AddConnectAuthTaskForKey(Task, User);
    else
        Manager->AddClientAuthTask(Task);
}

bool FTitleStorageClient::HasActiveTransfer(const FWideString& Filename) const
{
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    return ActiveTransfers.Contains(Filename);
}

bool FTitleStorageClient::HasReadInProgress(const FWideString& Filename) const
{
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    const TSharedPointer<FTitleStorageFileTransferRequest>* Found = ActiveTransfers.Find(Filename);
    const int32 State = Found ? (*Found)->GetState() : TAV_Success;
    return State == TAV_RequestInProgress || State == TAV_OperationWillRetry;
}

#if TAV_TEST_SEAMS
int32 FTitleStorageClient::GetActiveTransferCountForTesting() const
{
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    return ActiveTransfers.Num();
}
#endif

uint32 FTitleStorageClient::CountActiveReads() const
{
    uint32 Count = 0;
    {
        std::lock_guard<std::recursive_mutex> Guard(TransferLock);
        for (const auto& Entry : ActiveTransfers)
            Count += Entry.Value->GetState() == TAV_RequestInProgress ? 1 : 0;
    }
    TAV_LOG(LogTAVTitleStorage, VeryVerbose, u"Checked number of active reads. NumberOfActiveReads=[%u]", Count);
    return Count;
}

// ---- Cache directories and cache deletion ---------------------------------------------------------------------

TAV_EResult FTitleStorageClient::CheckCacheDirectories()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FWideString Directory = Pinned ? Pinned->GetCacheDirectory() : FWideString();
    const TAV_EResult Code = EnsureStorageCacheRoots(
        LogTAVTitleStorage, Directory, u"Cache Directory is empty. Directory=[%s]",
        u"Invalid Cache Directory. Directory=[%s]", &GetTitleStorageRoot, &GetTitleStorageScratchRoot);
    if (Code != TAV_Success || !Pinned)
        return Code;
    // The sandbox's two folders hold the registry, the cached files and the scratch files: made here, before any of
    // them, so that every read finds them the library's own (or is refused).
    for (const FWideString& Folder : {GetTitleStorageCacheDirectory(Directory, Pinned->GetSandboxId()),
                                      GetTitleStorageScratchDirectory(Directory, Pinned->GetSandboxId())})
    {
        int Error = 0;
        const EStorageFolder State =
            Folder.IsEmpty() ? EStorageFolder::Own
                             : CheckStorageFolder(LogTAVTitleStorage, Directory, Folder, Folder, true, Error);
        if (State == EStorageFolder::Own)
            continue;
        if (State != EStorageFolder::Refused)
        {
            TAV_LOG(LogTAVTitleStorage, Error, u"Unable to create cache directory. Directory=[%s]", *Folder);
        }
        return TAV_CacheDirectoryInvalid;
    }
    CreateCacheRegistry();
    return TAV_Success;
}

void FTitleStorageClient::CreateCacheRegistry()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (CacheRegistry || !Pinned)
        return;
    FWideString Directory = GetTitleStorageCacheDirectory(Pinned->GetCacheDirectory(), Pinned->GetSandboxId());
    if (Directory.IsEmpty())
        return;
    // The registry's own files live in the sandbox folder, which CheckCacheDirectories made.
    CacheRegistry = std::make_unique<FTitleStorageCacheRegistry>(std::move(Directory));
}

void FTitleStorageClient::StartCleanUp(bool bUseRegistry, TCallable<void(TAV_EResult)>&& Completion)
{
    // Only reached after CheckCacheDirectories found the platform's cache directory.
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Pinned))
        return;
    FWideString CacheDirectory = GetTitleStorageCacheDirectory(Pinned->GetCacheDirectory(), Pinned->GetSandboxId());
    FWideString ScratchDirectory = GetTitleStorageScratchDirectory(Pinned->GetCacheDirectory(), Pinned->GetSandboxId());
    TAV_LOG(LogTAVTitleStorage, Verbose,
            bUseRegistry ? u"Clearing invalid cache. CacheDir=[%s], ScratchDir=[%s]"
                         : u"Clearing all caches. CacheDir=[%s], ScratchDir=[%s]",
            *CacheDirectory, *ScratchDirectory);
    // The previous job ended (or was never started): its object goes before the new one exists.
    CacheClearJob.reset();
    CacheClearJob = std::make_unique<FTitleStorageClearInvalidCache>(
        *this, Pinned->GetCacheDirectory(), std::move(CacheDirectory), std::move(ScratchDirectory), bUseRegistry,
        std::move(Completion));
}

void FTitleStorageClient::ClearInvalidCacheIfDue()
{
    if (CheckCacheDirectories() != TAV_Success || (CacheClearJob && CacheClearJob->IsRunning()) || !CacheRegistry ||
        !CacheRegistry->IsReady())
        return;
    StartCleanUp(true, TCallable<void(TAV_EResult)>());
}

TAV_EResult FTitleStorageClient::ClearAllCaches(TCallable<void(TAV_EResult)>&& Completion)
{
    if (const TAV_EResult Code = CheckCacheDirectories(); Code != TAV_Success)
        return Code;
    // A finished job whose completion has not reached the game yet still counts: two deletions never share one.
    if (CacheClearJob && (CacheClearJob->IsRunning() || CacheClearJob->HasPendingCompletion()))
        return TAV_AlreadyPending;
    StartCleanUp(false, std::move(Completion));
    return TAV_Success;
}

TAV_EResult FTitleStorageClient::DeleteCache(const TAV_TitleStorage_DeleteCacheOptions* Options, void* ClientData,
                                             TGameFunction<TAV_TitleStorage_OnDeleteCacheCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClient::DeleteCache");
    const TUsageCall<FTitleStorageUsageMetrics> Call(Platform, GetStorageComponentName(EStorageComponent::TitleStorage),
                                                     u"TAV_TitleStorage_DeleteCache");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVTitleStorage))
        return TAV_IncompatibleVersion;
    const FProductUserId User{Options->LocalUserId};
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (User.IsValid() && Pinned && Pinned->IsServer())
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter TAV_TitleStorage_DeleteCacheOptions.LocalUserId reason: should not be set while "
                u"in server mode");
        return TAV_InvalidUser;
    }
    // Runs on the game thread once a tick sees the job ended; the game hears it on a later tick.
    auto Completion = [Weak = GetWeakSelf(), Handle = Options->LocalUserId, ClientData, Callback](TAV_EResult Result)
    {
        const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
        const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
        if (!Owner)
            return;
        Owner->EnqueueCallback(
            [Weak, Handle, ClientData, Callback, Result]()
            {
                const TSharedPointer<FTitleStorageClient> Client = Weak.Pin();
                if (!Client)
                    return;
                Client->RecordUsageResult(u"TAV_TitleStorage_DeleteCache", Result);
                const TAV_TitleStorage_DeleteCacheCallbackInfo Info{Result, ClientData, Handle};
                Callback(&Info);
            });
    };
    return ClearAllCaches(std::move(Completion));
}
} // namespace Vell::Tarnwick
