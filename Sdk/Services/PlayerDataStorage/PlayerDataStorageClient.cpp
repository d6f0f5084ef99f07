/// \file The PlayerDataStorage component's frame: lifecycle, configuration, logout, the pending tables, the active
/// transfers, the cache-directory check, cache deletion and the cleaner's start.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageCacheCleaner.h"
#include "Sdk/Services/Storage/StorageCacheDirectories.h"
#include "Sdk/Services/Storage/StorageMetrics.h"

namespace Vell::Tarnwick
{
namespace
{
FWideString UserIdText(FProductUserId User)
{
    FWideString Text;
    FAccountIdRegistry::GetProductUserIdText(User.Handle, Text);
    return Text;
}
} // namespace

FPlayerDataStorageClient::FPlayerDataStorageClient() : FHttpCompomentCommon(u"DataStorage") {}

FPlayerDataStorageClient::~FPlayerDataStorageClient() = default;

bool FPlayerDataStorageClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    ReadConfiguration();
    if (InPlatform)
    {
        ApplicationStatusListener = InPlatform->AddApplicationStatusListener(
            [Weak = GetWeakSelf()](int32, int32 Current, double)
            {
                if (const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin())
                    Self->ApplicationStatus = Current;
            });
        ApplicationStatus = InPlatform->GetApplicationStatus();
    }
    return true;
}

void FPlayerDataStorageClient::ReadConfiguration()
{
    if (!GConfig)
        return;
    FWideString Text;
    if (GConfig->GetString(u"DataStorageClient", u"AccessLinkDurationSeconds", Text, GDefaultConfigFile))
        AccessLinkDurationSeconds = FWideCStr::Atoi(*Text);
    const auto ReadLimit = [&](const char16_t* Key, int32& Value)
    {
        FWideString Limit;
        if (!GConfig->GetString(u"DataStorageClient", Key, Limit, GDefaultConfigFile))
        {
            Value = 5;
            return;
        }
        const int32 Read = FWideCStr::Atoi(*Limit);
        if (Read >= 1)
            Value = Read;
    };
    ReadLimit(u"MaxSimultaneousReads", MaxSimultaneousReads);
    ReadLimit(u"MaxSimultaneousWrites", MaxSimultaneousWrites);
}

void FPlayerDataStorageClient::PreShutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::PreShutdown");
    bShuttingDown = true;
    TArray<TSharedPointer<FPlayerDataStorageActiveTransfer>> Canceled;
    {
        std::lock_guard<std::recursive_mutex> Guard(TransferLock);
        Canceled = std::move(ActiveTransfers);
        ActiveTransfers.Empty();
    }
    // Canceled outside the lock: a cancel may reach code that takes it.
    for (const TSharedPointer<FPlayerDataStorageActiveTransfer>& Transfer : Canceled)
        Transfer->CancelRequest();
}

void FPlayerDataStorageClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::Shutdown");
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin(); Pinned && ApplicationStatusListener != 0)
        Pinned->RemoveApplicationStatusListener(ApplicationStatusListener);
    ApplicationStatusListener = 0;
    StopCleaner();
    Cleaner.reset();
    Platform.Reset();
    {
        std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
        MetadataCache.Empty();
    }
    PendingFiles.Empty();
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    ActiveTransfers.Empty();
}

void FPlayerDataStorageClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::Tick");
    if (Cleaner)
    {
        Cleaner->TickWithoutThread();
        if (!Cleaner->IsRunning())
        {
            Cleaner->Finish();
            Cleaner.reset();
        }
    }
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    for (int32 Index = ActiveTransfers.Num() - 1; Index >= 0; --Index)
    {
        const int32 State = ActiveTransfers[Index]->GetRequestState();
        if (State != TAV_PlayerDataStorage_RequestInProgress && State != TAV_OperationWillRetry)
            ActiveTransfers.RemoveAtSwap(Index);
    }
}

void FPlayerDataStorageClient::HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    if (Current == TAV_LS_LoggedIn && Previous != TAV_LS_LoggedIn)
        return SweepScratch(User);
    if (Current != 0)
        return;
    // The cleaner reads this user's entries: it ends before they go.
    StopCleaner();
    {
        std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
        MetadataCache.Remove(User.Handle);
    }
    TArray<TSharedPointer<FPlayerDataStorageActiveTransfer>> Canceled;
    {
        std::lock_guard<std::recursive_mutex> Guard(TransferLock);
        for (int32 Index = ActiveTransfers.Num() - 1; Index >= 0; --Index)
        {
            if (ActiveTransfers[Index]->GetFileIdentity().LocalUserId == User)
            {
                Canceled.Add(ActiveTransfers[Index]);
                ActiveTransfers.RemoveAt(Index);
            }
        }
    }
    for (const TSharedPointer<FPlayerDataStorageActiveTransfer>& Transfer : Canceled)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                u"Canceling pending file transfer due to user logout. FileTransfer=[%s]",
                *Transfer->GetFileIdentity().Filename);
        Transfer->CancelRequest();
    }
    PendingFiles.Remove(User.Handle);
    FolderLimits.Remove(User.Handle);
}

void FPlayerDataStorageClient::SweepScratch(FProductUserId User)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FWideString Reason;
    if (!Pinned || Pinned->GetCacheDirectory().IsEmpty() || !CheckCacheDirectory(Pinned->GetCacheDirectory(), Reason))
        return;
    // At the login, not at the component's start: the folder is the user's own, named by the product user id. A
    // transfer of the user on another platform or in another process on this cache folder keeps its file: it holds it.
    FWideString Directory = BuildPlayerDataStorageLocalPath(Pinned->GetCacheDirectory(), true, Pinned->GetSandboxId(),
                                                            UserIdText(User), FWideString());
    if (Directory.IsEmpty())
        return;
    FFileIoWorker::Submit(MakeShared<FPlayerDataStorageScratchSweep>(
                              Pinned->GetCacheDirectory(), std::move(Directory),
                              GetRedactedScratchPath(FPlayerDataStorageFileIdentity(Platform, User, FWideString()))),
                          FSdkGlobalState::Get().FileIoMask);
}

// ---- Shared checks and tables ---------------------------------------------------------------------------------

void FPlayerDataStorageClient::RecordUsageResult(const char16_t* ApiName, TAV_EResult Result) const
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordStorageUsageResult(Pinned, EStorageComponent::PlayerDataStorage, ApiName, Result);
}

TAV_EResult FPlayerDataStorageClient::CheckUser(const char16_t* OptionsName, TAV_ProductUserId Handle) const
{
    const FProductUserId User{Handle};
    if (!User.IsValid())
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Invalid parameter %s.LocalUserId reason: is not a valid account id",
                OptionsName);
        return TAV_InvalidUser;
    }
    if (CheckConnectUserLoggedIn(Platform.Pin(), User) != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"Invalid parameter %s.LocalUserId reason: is not logged in",
                OptionsName);
        return TAV_InvalidAuth;
    }
    return TAV_Success;
}

bool FPlayerDataStorageClient::IsFilePending(FProductUserId User, const FWideString& Filename) const
{
    const THashSet<FWideString>* Names = PendingFiles.Find(User.Handle);
    return Names && Names->Contains(Filename);
}

void FPlayerDataStorageClient::AddPendingFile(FProductUserId User, const FWideString& Filename)
{
    PendingFiles.FindOrInsert(User.Handle).Add(Filename);
}

void FPlayerDataStorageClient::RemovePendingFile(FProductUserId User, const FWideString& Filename)
{
    if (THashSet<FWideString>* Names = PendingFiles.Find(User.Handle))
        Names->Remove(Filename);
}

FPlayerDataStorageFolderLimits FPlayerDataStorageClient::GetFolderLimits(FProductUserId User) const
{
    const FPlayerDataStorageFolderLimits* Found = FolderLimits.Find(User.Handle);
    return Found ? *Found : FPlayerDataStorageFolderLimits();
}

void FPlayerDataStorageClient::AddActiveTransfer(TSharedPointer<FPlayerDataStorageActiveTransfer> Transfer)
{
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    ActiveTransfers.Add(std::move(Transfer));
}

TSharedPointer<FPlayerDataStorageActiveTransfer>
FPlayerDataStorageClient::FindActiveTransfer(const FWideString& Filename) const
{
    std::lock_guard<std::recursive_mutex> Guard(TransferLock);
    for (const TSharedPointer<FPlayerDataStorageActiveTransfer>& Transfer : ActiveTransfers)
    {
        if (Transfer->GetFileIdentity().Filename.EqualsIgnoreCase(Filename))
            return Transfer;
    }
    return {};
}

bool FPlayerDataStorageClient::HasCachedMetadata(FProductUserId User, const FWideString& Filename) const
{
    std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
    const FPlayerDataStorageMetadataList* List = MetadataCache.Find(User.Handle);
    return List && FindMetadata(*List, Filename);
}

TOptionalValue<FPlayerDataStorageFileMetadata>
FPlayerDataStorageClient::GetCachedMetadata(FProductUserId User, const FPlayerDataStorageFileIdentity& File) const
{
    TOptionalValue<FPlayerDataStorageFileMetadata> Copy;
    const FPlayerDataStorageMetadataList* List = MetadataCache.Find(User.Handle);
    const FPlayerDataStorageFileMetadata* Found = List ? FindMetadata(*List, File.Filename) : nullptr;
    if (Found && !Found->IsStale(AccessLinkDurationSeconds, FPlatformClockSeam::UtcNow()))
        Copy = *Found;
    return Copy;
}

void FPlayerDataStorageClient::RemoveCachedMetadata(FProductUserId User, const FWideString& Filename)
{
    std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
    if (FPlayerDataStorageMetadataList* List = MetadataCache.Find(User.Handle))
    {
        bool bFound = false;
        const int32 Index = FindMetadataIndex(*List, Filename, bFound);
        if (bFound)
            List->RemoveAt(Index);
    }
}

// ---- Cache directories and cache deletion ---------------------------------------------------------------------

TAV_EResult FPlayerDataStorageClient::CheckCacheDirectories() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return EnsureStorageCacheRoots(LogTAVPlayerDataStorage, Pinned ? Pinned->GetCacheDirectory() : FWideString(),
                                   u"Cache directory is empty. Directory=[%s]",
                                   u"Invalid cache directory. Directory=[%s]", &GetPlayerDataStorageCacheRoot,
                                   &GetPlayerDataStorageScratchRoot);
}

bool FPlayerDataStorageClient::IsCleanerBusy() const
{
    // A cleaner counts as busy until a tick after its work ended has dropped it, so two calls of one tick always
    // see the first one's cleaner.
    return Cleaner != nullptr;
}

void FPlayerDataStorageClient::StopCleaner()
{
    if (!Cleaner)
        return;
    if (Cleaner->IsRunning())
        Cleaner->Stop();
    Cleaner->Wait();
}

void FPlayerDataStorageClient::StartCleaner(FProductUserId User, TCallable<void(TAV_EResult)>&& Completion,
                                            bool bInvalidOnly)
{
    // Only reached after CheckCacheDirectories found the platform's cache directory.
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Pinned))
        return;
    const FWideString Directory = Pinned->GetCacheDirectory();
    const FWideString Sandbox = Pinned->GetSandboxId();
    const FWideString UserText = UserIdText(User);
    FWideString CacheDirectory = BuildPlayerDataStorageLocalPath(Directory, false, Sandbox, UserText, FWideString());
    FWideString ScratchDirectory = BuildPlayerDataStorageLocalPath(Directory, true, Sandbox, UserText, FWideString());
    const FPlayerDataStorageFileIdentity Folder(Platform, User, FWideString());
    FWideString CacheShown = GetRedactedCachePath(Folder);
    FWideString ScratchShown = GetRedactedScratchPath(Folder);
    TAV_LOG(LogTAVPlayerDataStorage, Verbose,
            bInvalidOnly ? u"Clearing invalid cache. CacheDir=[%s], ScratchDir=[%s]"
                         : u"Clearing all caches. CacheDir=[%s], ScratchDir=[%s]",
            *CacheShown, *ScratchShown);
    Cleaner.reset();
    Cleaner = std::make_unique<FPlayerDataStorageClearInvalidCache>(
        GetWeakSelf(), User, std::move(Completion), Directory, std::move(CacheDirectory), std::move(ScratchDirectory),
        std::move(CacheShown), std::move(ScratchShown), bInvalidOnly);
}

TAV_EResult FPlayerDataStorageClient::CheckUserFolders(FProductUserId User) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return TAV_CacheDirectoryInvalid;
    const FPlayerDataStorageFileIdentity Folder(Platform, User, FWideString());
    for (const bool bScratch : {false, true})
    {
        const FStorageLocalFile Local = GetLocalFile(Folder, bScratch);
        int Error = 0;
        const EStorageFolder State = Local.IsEmpty() ? EStorageFolder::Missing
                                                     : CheckStorageFolder(LogTAVPlayerDataStorage, Local.CacheDirectory,
                                                                          Local.Path, Local.Shown, false, Error);
        if (State == EStorageFolder::Refused || State == EStorageFolder::Failed)
            return TAV_CacheDirectoryInvalid;
    }
    return TAV_Success;
}

TAV_EResult FPlayerDataStorageClient::ClearAllCaches(FProductUserId User, TCallable<void(TAV_EResult)>&& Completion)
{
    if (const TAV_EResult Code = CheckCacheDirectories(); Code != TAV_Success)
        return Code;
    if (IsCleanerBusy())
        return TAV_AlreadyPending;
    if (const TAV_EResult Code = CheckUserFolders(User); Code != TAV_Success)
        return Code;
    StartCleaner(User, std::move(Completion), false);
    return TAV_Success;
}

void FPlayerDataStorageClient::ClearInvalidCache(FProductUserId User)
{
    if (CheckCacheDirectories() != TAV_Success || IsCleanerBusy())
        return;
    if (!User.IsValid())
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Tried to clear invalid cache for an invalid user. UserId=[%s]",
                *User.ToRedactedString());
        return;
    }
    if (CheckUserFolders(User) != TAV_Success)
        return;
    StartCleaner(User, TCallable<void(TAV_EResult)>(), true);
}

TAV_EResult
FPlayerDataStorageClient::DeleteCache(const TAV_PlayerDataStorage_DeleteCacheOptions* Options, void* ClientData,
                                      TGameFunction<TAV_PlayerDataStorage_OnDeleteCacheCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::DeleteCache");
    const TUsageCall<FPlayerDataStorageUsageMetrics> Call(
        Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage), u"TAV_PlayerDataStorage_DeleteCache");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage))
        return TAV_IncompatibleVersion;
    if (const TAV_EResult Code = CheckUser(u"TAV_PlayerDataStorage_DeleteCacheOptions", Options->LocalUserId);
        !Call.Check(Code))
        return Code;
    const FProductUserId User{Options->LocalUserId};
    // Called on the game thread once a tick sees the cleaner's work ended; the game hears it on a later tick.
    auto Continuation = [Weak = GetWeakSelf(), User, ClientData, Callback](TAV_EResult Result)
    {
        const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
        const TSharedPointer<FVaveRazidPlatform> Pinned = Self ? Self->Platform.Pin() : nullptr;
        if (!Pinned)
            return;
        Pinned->EnqueueCallback(
            [Weak, User, ClientData, Callback, Result]()
            {
                const TSharedPointer<FPlayerDataStorageClient> Client = Weak.Pin();
                if (!Client)
                    return;
                Client->RecordUsageResult(u"TAV_PlayerDataStorage_DeleteCache", Result);
                if (Result == TAV_Success)
                {
                    TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Deleting cache succeeded.");
                }
                else if (Result != TAV_OperationWillRetry)
                {
                    TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Deleting cache failed.");
                }
                const TAV_PlayerDataStorage_DeleteCacheCallbackInfo Info{Result, ClientData, User.Handle};
                Callback(&Info);
            });
    };
    return ClearAllCaches(User, std::move(Continuation));
}
} // namespace Vell::Tarnwick
