/// \file The remote configuration's file work items and the map of items not yet collected.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"

#include <atomic>
#include <cstdint>

class FPooledSyncEvent;

// The part of the remote configuration's per-file record that file work reads and writes; the rest of the record
// belongs to the configuration subsystem and travels with it unchanged.
struct FRemoteConfigFileRecord
{
    FWideString Contents;
    FCalendarTime TimeStamp;
    bool LoadFailed = false;
};

// Work a pool runs later: exactly one of DoThreadedWork or Abandon is called.
class IQueuedWork
{
public:
    virtual void DoThreadedWork() = 0;
    virtual void Abandon() = 0;
    virtual ~IQueuedWork() = default;
};

// A pool of worker threads. The library installs none; GlobalPool stays null unless a host provides one.
class FQueuedWorkPool
{
public:
    virtual ~FQueuedWorkPool() = default;
    virtual void AddQueuedWork(IQueuedWork* Work) = 0;
    static std::atomic<FQueuedWorkPool*> GlobalPool;
};

// One read or write of a configuration file. Without a pool it runs on the starting thread before Start returns;
// with one it runs on a pool thread and takes no lock, and IsDone may be asked from the owner's thread (blocking
// only for the short gap between the count reaching 0 and the done event). A failed read sets Record.LoadFailed; a
// failed write is not reported.
class FRemoteConfigFileWork : public IQueuedWork
{
public:
    static constexpr int32 PathUnits = 1024;

    // A path of more than 1023 units is refused: the item then reads nothing (LoadFailed) and writes nothing.
    FRemoteConfigFileWork(const char16_t* InPath, const FRemoteConfigFileRecord& InRecord, const FWideString* Text,
                          bool bInIsRead);
    ~FRemoteConfigFileWork() override;

    void DoWork();
    void DoThreadedWork() override;
    void Abandon() override;
    bool IsDone();
    void ReleaseDoneEvent();
    // The owner's start step: counts the run, then queues it on the global pool or runs it now.
    void Start();

    char16_t Path[PathUnits] = {};
    FRemoteConfigFileRecord Record;
    FWideString SaveText;
    bool IsRead;
    std::atomic<int32> PendingCount{0};
    FPooledSyncEvent* DoneEvent = nullptr;
    std::atomic<FQueuedWorkPool*> QueuedPool{nullptr};

private:
    bool bPathFits;
};

// Items running or finished but not yet collected, by file name (ASCII case ignored). The map does not own its
// items: whoever removes an entry deletes the item. Every use runs under the remote configuration's lock.
struct FRemoteConfigCache
{
    static THashMap<FWideString, FRemoteConfigFileWork*>& PendingFileWork();
    // Readers in other subsystems call this before their lookups; the library starts no remote file of its own.
    static void WaitForFile(const FWideString&) {}
};
