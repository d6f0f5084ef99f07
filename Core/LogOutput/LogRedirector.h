/// \file The process-wide fan-out of log lines to the output devices, with the queue of lines from other threads.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Logging/LogDevice.h"

#include <atomic>
#include <mutex>

// A line waiting for a drain. Its text lies in the line pool, or in a block of its own from the library allocator.
struct FQueuedLogLine
{
    char16_t* Text;
    // A line from the log call keeps its category unresolved until a device needs it; others carry the name.
    const FLazyName* LazyCategory;
    FInternedName Category;
    double Time;
    uint8 Verbosity;
    uint8 bInPool;
};

// Four pages of 4096 units used in rotation for queued texts, so lines from other threads need no allocation.
// A page is marked while a drain writes the lines whose texts lie in it; a marked page is never emptied.
// Guarded by the redirector's queue lock.
struct FLogLinePool
{
    static constexpr int32 NumPages = 4;
    static constexpr int32 PageUnits = 4096;

    char16_t Pages[NumPages][PageUnits];
    int32 Used[NumPages] = {};
    int32 Marks[NumPages] = {};
    int32 Current = 0;

    // Copies Length units and a terminator into the current page; null when they do not fit.
    char16_t* Place(const char16_t* Text, int32 Length);
    // Moves on to the next page, emptying it unless a drain still writes from it.
    void Rotate();
};

// The one process-wide fan-out point (Get). Any thread may log. Unbuffered devices are called on the logging
// thread; buffered devices on the master thread (the thread of the first Get), by FlushQueuedLines on any thread,
// and by EmergencyFlush and Close for devices that can be flushed from any thread. Lines logged elsewhere wait in
// the queue, oldest first; a line from the master thread first drains the queue, so order is kept.
// No lock of the redirector is held while a device is called, except during Close. A device must not add or remove
// devices from inside its own Write or Flush. Nothing here reports failure: a line that cannot be queued is dropped.
class FLogRedirector final : public FLogDevice
{
public:
    // The queue holds at most this many lines; more are dropped until the next drain.
    static constexpr int32 MaxQueuedLines = 65536;

    // The process instance, made on first use and never destroyed, so threads may log during process exit.
    static FLogRedirector& Get();

    // A private instance whose master thread is the calling thread (the library itself only uses Get).
    FLogRedirector();
    ~FLogRedirector() override;

    // Registers Device once (null is ignored), buffered or not by its CanWriteFromAnyThread. Waits until no write
    // works from an older copy of the device lists.
    void AddDevice(FLogDevice* Device);
    // Unregisters every occurrence; once it returns no write still calls the device.
    void RemoveDevice(FLogDevice* Device);

    using FLogDevice::Write;
    // Time -1.0 stands for now.
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category, double Time) override;
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category) override;
    // The entry of the central log call: time taken now, the category resolved only when a device takes the line.
    void WriteFromLogCall(const char16_t* Text, uint8 Verbosity, const FLazyName* Category);

    // Drains the queue to the buffered devices, on any thread (the last step of the platform tick).
    void FlushQueuedLines();
    // On the master thread drains the queue and flushes the buffered devices; on every thread flushes the
    // unbuffered devices.
    void Flush() override;
    // Drains to and flushes only the devices that allow it from any thread (the error path).
    void EmergencyFlush();
    // Empties both lists, drains the queue, flushes and closes every device that was registered.
    void Close() override;

    bool IsMasterThread() const;
    // The calling thread is the master from now on: the process's exit, begun on another thread than the master,
    // whose ticks no longer drain the queue.
    void MakeCallingThreadMaster();
    int32 GetNumQueuedLines() const { return QueuedCount.load(std::memory_order_relaxed); }
    int64 GetNumDroppedLines() const { return DroppedCount.load(std::memory_order_relaxed); }

    // Seconds since the library was loaded, on the monotonic clock.
    static double GetLogTime();

private:
    struct FSnapshot
    {
        TInlineArray<FLogDevice*, 16> Buffered;
        TInlineArray<FLogDevice*, 16> Unbuffered;
    };

    void TakeSnapshot(FSnapshot& Snapshot);
    void ReleaseSnapshot();
    void ChangeDevices(FLogDevice* Device, bool bAdd);
    void WriteLine(const char16_t* Text, uint8 Verbosity, const FLazyName* LazyCategory, FInternedName Category,
                   double Time);
    void QueueLine(const char16_t* Text, uint8 Verbosity, const FLazyName* LazyCategory, FInternedName Category,
                   double Time);
    void WriteQueuedLines(const FSnapshot& Snapshot, bool bForce);

    TArray<FLogDevice*> BufferedDevices;
    TArray<FLogDevice*> UnbufferedDevices;
    std::atomic<uint32> MasterThreadId;
    TInlineArray<FQueuedLogLine, 16> Queue;
    FLogLinePool Pool;
    std::atomic<int32> WritersInProgress{0};
    // Device-list changes waiting for the writers to finish; new writes hold back meanwhile so changes cannot starve.
    std::atomic<int32> ChangesPending{0};
    std::atomic<int32> QueuedCount{0};
    std::atomic<int64> DroppedCount{0};
    std::mutex DeviceListLock;
    std::mutex QueueLock;
    std::recursive_mutex TearDownLock;
};
