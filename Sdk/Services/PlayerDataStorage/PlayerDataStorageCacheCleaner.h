/// \file FPlayerDataStorageClearInvalidCache: the worker that deletes a user's stale local files from the cache and
/// scratch directories; FPlayerDataStorageScratchSweep: the job that deletes what an earlier run left in scratch.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/FileIoWorker.h"
#include "Core/Platform/PlatformThread.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

#include <atomic>

namespace Vell::Tarnwick
{
class FPlayerDataStorageClient;

// Walks the entries directly in the two directories once (no descent: names with "/" live below and stay), keeps
// every name outside the storage file-name rule, and deletes the rest: all of them, or with bInvalidOnly only those
// the client does not know (the cache pass asks the metadata cache, the scratch pass the active transfers). A scratch
// file a transfer holds (FScratchFileHold) stays either way: it may be another platform's or process's. Each directory
// is first checked, from the game's cache directory Root down, to be the library's own folder (StorageLocalFiles.h):
// one that is not is left alone and the completion reports TAV_CacheDirectoryInvalid. Made,
// finished and destroyed on the game thread; the work runs on its own thread ("FPlayerDataStorageClearInvalidCache",
// background priority, the storage-I/O mask) or, without threads, in the owner's next TickWithoutThread. The worker
// touches neither the platform nor the game: it knows its directories and their log forms, reaches the client only
// through the weak pointer, and the owner calls the completion once it sees the work ended. The owner calls Stop
// and then Wait before the client's tables go.
class FPlayerDataStorageClearInvalidCache final : public FThreadRunnable, private FSingleThreadTicker
{
public:
    TAV_SDK_HEAP_OBJECT

    using FCompletion = TCallable<void(TAV_EResult)>;

    // Each directory ends with "/"; the log forms are the redacted ones of the same directories.
    FPlayerDataStorageClearInvalidCache(TWeakPointer<FPlayerDataStorageClient> InClient, FProductUserId InUser,
                                        FCompletion&& InCompletion, FWideString InRoot, FWideString InCacheDirectory,
                                        FWideString InScratchDirectory, FWideString InCacheDirectoryShown,
                                        FWideString InScratchDirectoryShown, bool bInInvalidOnly);
    ~FPlayerDataStorageClearInvalidCache() override;

    // Made from the start until the work ended; the game thread counts a cleaner as busy while it exists.
    bool IsRunning() const { return bRunning.load(std::memory_order_acquire); }
    // Waits for the worker to end (a simulated worker runs its work here when it has not yet).
    void Wait();
    // Without threads: the owner's tick runs the simulated worker's step (the whole work, once).
    void TickWithoutThread();
    // After the work ended: the completion, once, with TAV_Success or TAV_CacheDirectoryInvalid (game thread).
    void Finish();

    bool Init() override { return true; }
    uint32_t Run() override;
    void Stop() override { bStop.exchange(true, std::memory_order_acq_rel); }
    void Exit() override {}
    FSingleThreadTicker* GetSingleThreadTicker() override { return this; }

private:
    void Tick() override;
    void Work();
    // One pass; false once stopped.
    bool Clean(const FWideString& Directory, const FWideString& Shown, bool bScratchPass);
    bool ShouldDelete(const FWideString& Name, bool bScratchPass) const;

    std::atomic<bool> bStop{false};
    std::atomic<bool> bRunning{true};
    std::atomic<bool> bWorked{false};
    FPlatformThread* Thread = nullptr;
    TWeakPointer<FPlayerDataStorageClient> Client;
    FProductUserId User;
    FCompletion Completion;
    FWideString Root;
    FWideString CacheDirectory;
    FWideString ScratchDirectory;
    FWideString CacheDirectoryShown;
    FWideString ScratchDirectoryShown;
    bool bInvalidOnly;
    // Set by the worker when a directory was refused; read once the work ended.
    bool bRefused = false;
};

// Deletes every file below one user's scratch directory (names with "/" included) that no transfer holds: the
// half-built downloads and writes of a run that ended without finishing them (a kill, a crash). The client submits it
// when the user logs in; a transfer of the same user on another platform or in another process, on the same cache
// folder, holds its file (FScratchFileHold) and keeps it, whichever runs first. A directory that is not the library's
// own folder below the game's cache directory Root is left alone. Directory ends with "/"; Shown is its redacted form.
class FPlayerDataStorageScratchSweep final : public FFileIoJob
{
public:
    FPlayerDataStorageScratchSweep(FWideString InRoot, FWideString InDirectory, FWideString InShown)
        : FFileIoJob(EFileIoLane::Short, InDirectory), Root(std::move(InRoot)), Directory(std::move(InDirectory)),
          Shown(std::move(InShown))
    {
    }
    void Run() override;

private:
    FWideString Root;
    FWideString Directory;
    FWideString Shown;
};
} // namespace Vell::Tarnwick
