/// \file The cache cleaner's worker: the two directory passes, the name rule, and the deletions.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageCacheCleaner.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStoragePaths.h"
#include "Sdk/Services/Storage/StorageFileName.h"

namespace Vell::Tarnwick
{
FPlayerDataStorageClearInvalidCache::FPlayerDataStorageClearInvalidCache(
    TSharedPointer<FVaveRazidPlatform> InPlatform, TWeakPointer<FPlayerDataStorageClient> InClient,
    FProductUserId InUser, FCompletion&& InCompletion, FWideString InCacheDirectory, FWideString InScratchDirectory,
    bool bInInvalidOnly)
    : Platform(std::move(InPlatform)), Client(std::move(InClient)), User(InUser), Completion(std::move(InCompletion)),
      CacheDirectory(std::move(InCacheDirectory)), ScratchDirectory(std::move(InScratchDirectory)),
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
    if (!Thread)
    {
        return;
    }
    if (Thread->GetKind() != EThreadKind::Real && !bWorked.load(std::memory_order_acquire))
    {
        Work();
    }
    Thread->WaitForExit();
}

uint32_t FPlayerDataStorageClearInvalidCache::Run()
{
    Work();
    return 0;
}

void FPlayerDataStorageClearInvalidCache::Tick()
{
    if (!bWorked.load(std::memory_order_acquire))
    {
        Work();
    }
}

void FPlayerDataStorageClearInvalidCache::Work()
{
    if (bWorked.exchange(true, std::memory_order_acq_rel))
    {
        return;
    }
    {
        FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClearInvalidCache::Tick");
        if (Clean(CacheDirectory, false))
        {
            Clean(ScratchDirectory, true);
        }
        if (Completion.IsBound())
        {
            Completion(TAV_Success);
        }
    }
    bRunning.store(false, std::memory_order_release);
}

bool FPlayerDataStorageClearInvalidCache::Clean(const FWideString& Directory, bool bScratchPass)
{
    if (Directory.IsEmpty())
    {
        return !bStop.load(std::memory_order_acquire);
    }
    bool bStopped = false;
    FFileService::Get().IterateDirectory(
        Directory,
        [&](const FWideString& Path, bool bIsDirectory)
        {
            if (bStop.load(std::memory_order_acquire))
            {
                bStopped = true;
                return false;
            }
            if (bIsDirectory || Path.IsEmpty() || Path.Len() <= Directory.Len() ||
                !FWideString::EqualsIgnoreCase(*Path, Directory.Len(), *Directory, Directory.Len()))
            {
                return true;
            }
            int32 Start = Directory.Len();
            const char16_t Last = (*Directory)[Directory.Len() - 1];
            if (Last != u'/' && Last != u'\\' && (*Path)[Start] == u'/')
            {
                ++Start;
            }
            const FWideString Name(Path.Len() - Start, *Path + Start);
            if (!IsValidStorageFileName(Name) || !ShouldDelete(Name, bScratchPass))
            {
                return true;
            }
            if (bStop.load(std::memory_order_acquire))
            {
                bStopped = true;
                return false;
            }
            const FPlayerDataStorageFileIdentity File(Platform, User, Name);
            const FWideString Target = bScratchPass ? GetScratchPath(File) : GetCachePath(File);
            if (!Target.IsEmpty())
            {
                if (bScratchPass)
                {
                    TAV_LOG(LogTAVPlayerDataStorage, Warning,
                            u"Deleting local invalid scratch file. ScratchFilename=[%s]",
                            *GetRedactedScratchPath(File));
                }
                else
                {
                    TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Deleting local invalid cache file. CacheFilename=[%s]",
                            *GetRedactedCachePath(File));
                }
                FFileService::Get().Delete(Target, {.bQuiet = true});
            }
            return true;
        });
    return !bStopped;
}

bool FPlayerDataStorageClearInvalidCache::ShouldDelete(const FWideString& Name, bool bScratchPass) const
{
    const TSharedPointer<FPlayerDataStorageClient> Pinned = Client.Pin();
    if (!Pinned)
    {
        return false;
    }
    if (!bInvalidOnly)
    {
        return true;
    }
    return bScratchPass ? !Pinned->FindActiveTransfer(Name) : !Pinned->HasCachedMetadata(User, Name);
}
} // namespace Vell::Tarnwick
