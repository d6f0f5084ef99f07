/// \file The cache cleaner's worker: the two directory passes, the name rule, and the deletions.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageCacheCleaner.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStoragePaths.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageScratchHold.h"
#include "Sdk/Services/Storage/StorageFileName.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"

namespace Vell::Tarnwick
{
namespace
{
// Deletes one scratch file unless a transfer holds it, saying why one stays; true once it is gone.
bool DeleteScratchFileOrSayWhyKept(const FWideString& Path, const FWideString& Shown)
{
    int Error = 0;
    switch (DeleteScratchFileUnlessHeld(Path, Error))
    {
    case EScratchSweep::Deleted:
        return true;
    case EScratchSweep::Held:
        TAV_LOG(LogTAVPlayerDataStorage, Log,
                u"Keeping a scratch file a transfer in progress holds. ScratchFilename=[%s]", *Shown);
        return false;
    case EScratchSweep::Unchecked:
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Keeping a scratch file that could not be checked. ScratchFilename=[%s] Reason=[%s]", *Shown,
                *DescribeSystemError(Error));
        return false;
    }
    return false;
}
} // namespace

FPlayerDataStorageClearInvalidCache::FPlayerDataStorageClearInvalidCache(
    TWeakPointer<FPlayerDataStorageClient> InClient, FProductUserId InUser, FCompletion&& InCompletion,
    FWideString InRoot, FWideString InCacheDirectory, FWideString InScratchDirectory, FWideString InCacheDirectoryShown,
    FWideString InScratchDirectoryShown, bool bInInvalidOnly)
    : Client(std::move(InClient)), User(InUser), Completion(std::move(InCompletion)), Root(std::move(InRoot)),
      CacheDirectory(std::move(InCacheDirectory)), ScratchDirectory(std::move(InScratchDirectory)),
      CacheDirectoryShown(std::move(InCacheDirectoryShown)), ScratchDirectoryShown(std::move(InScratchDirectoryShown)),
      bInvalidOnly(bInInvalidOnly)
{
    const uint64 Mask = FSdkGlobalState::Get().FileIoMask;
    Thread = FPlatformThread::Create(this, u"FPlayerDataStorageClearInvalidCache", 0, EThreadPriority::Background,
                                     Mask == 0 ? FPlatformThread::AllProcessors : Mask);
    if (!Thread)
    {
        // No worker at all: the work runs now, on the caller's thread.
        Work();
    }
}

FPlayerDataStorageClearInvalidCache::~FPlayerDataStorageClearInvalidCache()
{
    Stop();
    Wait();
    delete Thread;
}

void FPlayerDataStorageClearInvalidCache::Wait()
{
    // The worker never waits for itself (it may hold the last reference of the client for a moment).
    if (!Thread || FPlatformThread::GetCurrent() == Thread)
        return;
    if (Thread->GetKind() != EThreadKind::Real && !bWorked.load(std::memory_order_acquire))
        Work();
    Thread->WaitForExit();
}

void FPlayerDataStorageClearInvalidCache::TickWithoutThread()
{
    if (Thread && Thread->GetKind() != EThreadKind::Real)
        Thread->Tick();
}

void FPlayerDataStorageClearInvalidCache::Finish()
{
    if (!IsRunning() && Completion.IsBound())
    {
        FCompletion Taken = std::move(Completion);
        Completion = FCompletion();
        Taken(bRefused ? TAV_CacheDirectoryInvalid : TAV_Success);
    }
}

uint32_t FPlayerDataStorageClearInvalidCache::Run()
{
    Work();
    return 0;
}

void FPlayerDataStorageClearInvalidCache::Tick()
{
    if (!bWorked.load(std::memory_order_acquire))
        Work();
}

void FPlayerDataStorageClearInvalidCache::Work()
{
    if (bWorked.exchange(true, std::memory_order_acq_rel))
        return;
    {
        FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClearInvalidCache::Tick");
        if (Clean(CacheDirectory, CacheDirectoryShown, false))
            Clean(ScratchDirectory, ScratchDirectoryShown, true);
    }
    bRunning.store(false, std::memory_order_release);
}

bool FPlayerDataStorageClearInvalidCache::Clean(const FWideString& Directory, const FWideString& Shown,
                                                bool bScratchPass)
{
    if (Directory.IsEmpty())
        return !bStop.load(std::memory_order_acquire);
    // Never through a link or another user's folder: what such a folder holds is no file of this cache.
    if (!CanWalkStorageFolder(LogTAVPlayerDataStorage, Root, Directory, Shown, bRefused))
        return !bStop.load(std::memory_order_acquire);
    bool bStopped = false;
    // Deleting all of a user's files also reaches those whose names hold "/" (they sit in subdirectories); the
    // invalid-file clean stays on one level.
    const auto Visit = [&](const FWideString& Path, bool bIsDirectory)
    {
        if (bStop.load(std::memory_order_acquire))
        {
            bStopped = true;
            return false;
        }
        if (bIsDirectory || Path.Len() <= Directory.Len() ||
            !FWideString::EqualsIgnoreCase(*Path, Directory.Len(), *Directory, Directory.Len()))
            return true;
        const FWideString Name(Path.Len() - Directory.Len(), *Path + Directory.Len());
        // The rule admits no "\", no leading "/" and no dot segment: Directory + Name stays in Directory.
        if (!IsValidStorageFileName(Name) || !ShouldDelete(Name, bScratchPass))
            return true;
        if (bStop.load(std::memory_order_acquire))
        {
            bStopped = true;
            return false;
        }
        const FWideString ShownPath = Shown + Name;
        if (bScratchPass)
        {
            // The client knows only its own transfers: one of another platform or process on this folder holds its
            // file, and deleting it would break that transfer.
            if (DeleteScratchFileOrSayWhyKept(Directory + Name, ShownPath))
            {
                TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Deleting local invalid scratch file. ScratchFilename=[%s]",
                        *ShownPath);
            }
            return true;
        }
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Deleting local invalid cache file. CacheFilename=[%s]", *ShownPath);
        FFileService::Get().Delete(Directory + Name, {.bQuiet = true});
        return true;
    };
    if (bInvalidOnly)
        FFileService::Get().IterateDirectory(Directory, Visit);
    else
        FFileService::Get().IterateDirectoryRecursively(Directory, Visit);
    return !bStopped;
}

bool FPlayerDataStorageClearInvalidCache::ShouldDelete(const FWideString& Name, bool bScratchPass) const
{
    const TSharedPointer<FPlayerDataStorageClient> Pinned = Client.Pin();
    if (!Pinned)
        return false;
    if (!bInvalidOnly)
        return true;
    return bScratchPass ? !Pinned->FindActiveTransfer(Name) : !Pinned->HasCachedMetadata(User, Name);
}

void FPlayerDataStorageScratchSweep::Run()
{
    FFileService& Files = FFileService::Get();
    int Error = 0;
    if (CheckStorageFolder(LogTAVPlayerDataStorage, Root, Directory, Shown, false, Error) != EStorageFolder::Own)
        return;
    TArray<FWideString> Left;
    Files.IterateDirectoryRecursively(Directory,
                                      [&](const FWideString& Path, bool bIsDirectory)
                                      {
                                          if (!bIsDirectory && Path.Len() > Directory.Len())
                                              Left.Add(Path);
                                          return true;
                                      });
    for (const FWideString& Path : Left)
    {
        const FWideString File = Shown + FWideString(Path.Len() - Directory.Len(), *Path + Directory.Len());
        if (DeleteScratchFileOrSayWhyKept(Path, File))
        {
            TAV_LOG(LogTAVPlayerDataStorage, Log, u"Deleting a scratch file an earlier run left. ScratchFilename=[%s]",
                    *File);
        }
    }
}
} // namespace Vell::Tarnwick
