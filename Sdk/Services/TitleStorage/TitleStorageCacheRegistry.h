/// \file The title storage cache registry (the last use of every cached file and the time of the last clean-up, kept
/// in "__cache_registry" by the one process that holds the directory's lock file) and the one-shot clean-up job that
/// deletes stale cached files and orphaned scratch files.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/PlatformThread.h"
#include "Sdk/Services/TitleStorage/TitleStorageLockFile.h"
#include "tav_result.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Vell::Tarnwick
{
// Names of the registry's own files in the sandbox cache directory.
inline constexpr const char16_t* CacheRegistryFileName = u"__cache_registry";
inline constexpr const char16_t* CacheRegistryTempFileName = u"__cache_registry_temp";
inline constexpr const char16_t* CacheRegistryLockFileName = u"__cache_registry_lock";

// Entries: caseless file name to its LastUse ticks.
using FTitleStorageRegistryEntries = THashMap<FWideString, int64>;

// The registry file's bytes: Version 1 (uint16), LastCleanupTime (int64), Count (int32), then Count entries of
// (archive string, int64), little-endian. Pure; any thread.
void WriteCacheRegistry(int64 LastCleanupTime, const FTitleStorageRegistryEntries& Entries, TArray<uint8>& Out);
enum class ERegistryReadResult
{
    Ok,
    OtherVersion,
    ReadError,
};
// Bounds every count and length by the bytes that remain before allocating anything; a later name equal (caseless)
// to an earlier one replaces it.
ERegistryReadResult ReadCacheRegistry(const uint8* Data, int64 Size, int64& OutLastCleanupTime,
                                      FTitleStorageRegistryEntries& OutEntries);

// Made, stopped and destroyed on the game thread; its own thread ("FTitleStorageCacheRegistry", background priority,
// the storage-I/O mask) acquires the lock (retrying every 5 s), loads, and saves after every change (polling every
// 9 ms). RecordUse, FindLastUse, Remove, MarkCleanupDone and GetLastCleanupTime take the registry lock for one map
// operation and may be called from any thread; IsReady takes none. Saves write "__cache_registry_temp", sync it and
// move it over the registry file, so a crash leaves the old file or the new one. A save still requested when the
// thread is asked to stop is written before the lock is given up.
class FTitleStorageCacheRegistry final : public FThreadRunnable
{
public:
    TAV_SDK_HEAP_OBJECT

    explicit FTitleStorageCacheRegistry(FWideString InDirectory);
    ~FTitleStorageCacheRegistry() override;

    // Loaded (whatever the outcome) and the lock held.
    bool IsReady() const { return bLoaded.load(std::memory_order_acquire) && Lock.IsHeld(); }
    void RecordUse(const FWideString& Filename);
    // 0 when unknown.
    int64 FindLastUse(const FWideString& Filename) const;
    void Remove(const FWideString& Filename);
    void MarkCleanupDone();
    // 0 until a registry file was loaded (or a clean-up done).
    int64 GetLastCleanupTime() const;
    // Waits for the thread after Stop (game thread).
    void Wait();
    const FWideString& GetDirectory() const { return Directory; }

    bool Init() override { return true; }
    uint32_t Run() override;
    void Stop() override;
    void Exit() override {}

private:
    void TryAcquireLock();
    void Load();
    void Save();
    // Sleeps up to Milliseconds, or until Stop.
    void Pause(int32 Milliseconds);

    std::atomic<bool> bStopRequested{false};
    std::atomic<bool> bLoaded{false};
    std::atomic<bool> bLoadRequested{false};
    std::atomic<bool> bSaveRequested{false};
    FPlatformThread* Thread = nullptr;
    mutable std::recursive_mutex RegistryLock;
    FWideString Directory;
    int64 LastCleanupTime = 0;
    FTitleStorageRegistryEntries Entries;
    FTitleStorageLockFile Lock;
    std::mutex WakeMutex;
    std::condition_variable WakeSignal;
};

// What the clean-up job asks of its owner while it walks; the owner stops and joins the job before any of it goes.
class FTitleStorageCacheOwner
{
public:
    virtual ~FTitleStorageCacheOwner() = default;
    // Whether a transfer of the file is in flight (under the owner's transfer lock).
    virtual bool HasActiveTransfer(const FWideString& Filename) const = 0;
    virtual int32 GetUnusedCachedFileDaysToLive() const = 0;
    // Null before the registry was made.
    virtual FTitleStorageCacheRegistry* GetCacheRegistry() const = 0;
};

// Walks the entries directly in the cache directory and then the scratch directory once (files in subfolders are
// never visited). Cached files are deleted when the registry says they were not used for more whole days than the
// owner's limit (or unknown, or used in the future), or all of them without bUseRegistry; scratch files when no
// transfer of theirs is in flight. Names outside the storage file-name rule and the registry's own three files are
// kept. A walked directory is first checked, from the game's cache directory Root down, to be the library's own
// folder (StorageLocalFiles.h); one that is not is left alone, and the completion then reports
// TAV_CacheDirectoryInvalid. Afterwards the registry records the clean-up. Made and destroyed on the game thread; the
// walk runs on its own
// thread ("FTitleStorageClearInvalidCache", background priority, the storage-I/O mask). The completion runs on the
// game thread through TakeCompletion once the work ended.
class FTitleStorageClearInvalidCache final : public FThreadRunnable, private FSingleThreadTicker
{
public:
    TAV_SDK_HEAP_OBJECT

    using FCompletion = TCallable<void(TAV_EResult)>;

    // CacheDirectory must have passed the cache-directory check.
    FTitleStorageClearInvalidCache(const FTitleStorageCacheOwner& InOwner, FWideString InRoot,
                                   FWideString InCacheDirectory, FWideString InScratchDirectory, bool bInUseRegistry,
                                   FCompletion&& InCompletion);
    ~FTitleStorageClearInvalidCache() override;

    bool IsRunning() const { return bRunning.load(std::memory_order_acquire); }
    void Wait();
    // Without threads: the owner's tick runs the work here, once.
    void TickWithoutThread();
    // After the work ended, the completion once (an empty one before, or when none was given).
    FCompletion TakeCompletion();
    // A completion not taken yet (game thread).
    bool HasPendingCompletion() const { return Completion.IsBound(); }
    // Once the work ended: what the completion reports.
    TAV_EResult GetResult() const { return bRefused ? TAV_CacheDirectoryInvalid : TAV_Success; }

    bool Init() override { return true; }
    uint32_t Run() override;
    void Stop() override { bStopRequested.store(true, std::memory_order_release); }
    void Exit() override {}
    FSingleThreadTicker* GetSingleThreadTicker() override { return this; }

private:
    void Tick() override;
    void Work();
    // One walk; false once stopped.
    bool Walk(const FWideString& Directory, bool bScratch);
    bool ShouldDelete(const FWideString& Name, bool bScratch) const;

    std::atomic<bool> bStopRequested{false};
    std::atomic<bool> bRunning{true};
    std::atomic<bool> bWorked{false};
    FPlatformThread* Thread = nullptr;
    const FTitleStorageCacheOwner& Owner;
    FCompletion Completion;
    FWideString Root;
    FWideString CacheDirectory;
    FWideString ScratchDirectory;
    bool bUseRegistry;
    // Set by the worker when a walked directory was refused; read once the work ended.
    bool bRefused = false;
};
} // namespace Vell::Tarnwick
