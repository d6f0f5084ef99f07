/// \file FPlayerDataStorageClearInvalidCache: the worker that deletes a user's stale local files from the cache and
/// scratch directories.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/PlatformThread.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

#include <atomic>

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
class FPlayerDataStorageClient;

// Walks the entries directly in the two directories once (no descent: names with "/" live below and stay), keeps
// every name outside the storage file-name rule, and deletes the rest: all of them, or with bInvalidOnly only those
// the client does not know (the cache pass asks the metadata cache, the scratch pass the active transfers). Made
// and destroyed on the game thread; the work runs on its own thread ("FPlayerDataStorageClearInvalidCache",
// background priority, the storage-I/O mask) or, without threads, inside the first platform thread tick. The
// completion is called on the worker with TAV_Success. The owner calls Stop and then Wait before the client's
// tables go.
class FPlayerDataStorageClearInvalidCache final : public FThreadRunnable, private FSingleThreadTicker
{
public:
    TAV_SDK_HEAP_OBJECT

    using FCompletion = TCallable<void(TAV_EResult)>;

    FPlayerDataStorageClearInvalidCache(TSharedPointer<FVaveRazidPlatform> InPlatform,
                                        TWeakPointer<FPlayerDataStorageClient> InClient, FProductUserId InUser,
                                        FCompletion&& InCompletion, FWideString InCacheDirectory,
                                        FWideString InScratchDirectory, bool bInInvalidOnly);
    ~FPlayerDataStorageClearInvalidCache() override;

    // Made from the start until the work ended; the game thread counts a cleaner as busy while this holds.
    bool IsRunning() const { return bRunning.load(std::memory_order_acquire); }
    // Waits for the worker to end (a simulated worker runs its work here when it has not yet).
    void Wait();

    bool Init() override { return true; }
    uint32_t Run() override;
    void Stop() override { bStop.exchange(true, std::memory_order_acq_rel); }
    void Exit() override {}
    FSingleThreadTicker* GetSingleThreadTicker() override { return this; }

private:
    void Tick() override;
    void Work();
    // One pass; false once stopped.
    bool Clean(const FWideString& Directory, bool bScratchPass);
    bool ShouldDelete(const FWideString& Name, bool bScratchPass) const;

    std::atomic<bool> bStop{false};
    std::atomic<bool> bRunning{true};
    std::atomic<bool> bWorked{false};
    FPlatformThread* Thread = nullptr;
    TSharedPointer<FVaveRazidPlatform> Platform;
    TWeakPointer<FPlayerDataStorageClient> Client;
    FProductUserId User;
    FCompletion Completion;
    FWideString CacheDirectory;
    FWideString ScratchDirectory;
    bool bInvalidOnly;
};
} // namespace Vell::Tarnwick
