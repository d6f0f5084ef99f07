/// \file The output-device redirector: device lists, snapshots, the queue of lines and its line pool.
#include "Core/LogOutput/LogRedirector.h"

#include "Core/Containers/StringConversion.h"
#include "Core/LogOutput/FatalError.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Text/WideCStr.h"

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace
{
// Fans log lines out to the registered devices and parks those that cannot be delivered at once.
// WriteLine copies the device lists, calls unbuffered devices on the spot, and then either drains
// the queue and writes to buffered devices on the master thread or hands the line to QueueLine.
// WriteQueuedLines later delivers parked lines, with their texts in pool pages or heap blocks.
// Each TakeSnapshot must be paired with ReleaseSnapshot on the same thread, since ChangeDevices
// waits until the count of open snapshots is zero.
double MonotonicSeconds()
{
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9 + 16777216.0;
}

// The constant added in MonotonicSeconds is in this reading as well, so it cancels out in
// GetLogTime.
const double LogStartSeconds = MonotonicSeconds();

// Snapshots this thread holds: a write nested inside a device call must not wait for a pending device change,
// which itself waits for the outer write.
thread_local int32 SnapshotDepth = 0;

constexpr int32 KeptQueueCapacity = 256;

void ReleaseHeapText(const FQueuedLogLine& Line)
{
    // Pool texts belong to their page and are reclaimed by Rotate; only a text with its own block
    // is given back here.
    if (!Line.bInPool)
        GetSdkAllocator().Free(Line.Text);
}

FInternedName ResolveCategory(const FLazyName* LazyCategory, FInternedName Category)
{
    return LazyCategory != nullptr ? LazyCategory->Resolve() : Category;
}

// Only asked for by "-stdout": after TAV_Shutdown the game's standard output is the game's, not the library's.
void PrintToStandardOutput(const char16_t* Text)
{
    const TWideToUtf8Buffer Utf8(Text, int32(FWideCStr::Strlen(Text)), 0);
    if (Utf8.GetData() != nullptr)
        std::fwrite(Utf8.GetData(), 1, size_t(Utf8.GetLength()), stdout);
    std::fputc('\n', stdout);
}
} // namespace

char16_t* FLogLinePool::Place(const char16_t* Text, int32 Length)
{
    // The terminator counts too: an empty page takes 4095 units, as 0 + 4095 + 1 is exactly 4096,
    // but not 4096.
    if (Used[Current] + Length + 1 > PageUnits)
        return nullptr;
    char16_t* Slot = Pages[Current] + Used[Current];
    std::memcpy(Slot, Text, sizeof(char16_t) * size_t(Length));
    Slot[Length] = 0;
    Used[Current] += Length + 1;
    return Slot;
}

// Pages are taken in the order 0, 1, 2, 3, 0. A page that is still marked keeps its count, so it
// may have little room left, and QueueLine then falls back to the allocator. The caller holds the
// queue lock.
void FLogLinePool::Rotate()
{
    Current = (Current + 1) % NumPages;
    // Texts appended after a still-marked page's count never overlap what its drain writes.
    if (Marks[Current] == 0)
        Used[Current] = 0;
}

FLogRedirector& FLogRedirector::Get()
{
    alignas(FLogRedirector) static unsigned char Storage[sizeof(FLogRedirector)];
    // The static pointer makes construction happen once even when threads race here. The object
    // lives in raw storage, so no destructor is run for it at exit.
    static FLogRedirector* const Instance = ::new (Storage) FLogRedirector();
    return *Instance;
}

FLogRedirector::FLogRedirector() : MasterThreadId(FPlatformThreading::GetCurrentThreadId()) {}

FLogRedirector::~FLogRedirector()
{
    for (const FQueuedLogLine& Line : Queue)
        ReleaseHeapText(Line);
}

double FLogRedirector::GetLogTime()
{
    return MonotonicSeconds() - LogStartSeconds;
}

bool FLogRedirector::IsMasterThread() const
{
    return FPlatformThreading::GetCurrentThreadId() == MasterThreadId.load(std::memory_order_relaxed);
}

void FLogRedirector::MakeCallingThreadMaster()
{
    MasterThreadId.store(FPlatformThreading::GetCurrentThreadId(), std::memory_order_relaxed);
}

void FLogRedirector::TakeSnapshot(FSnapshot& Snapshot)
{
    std::unique_lock Guard(DeviceListLock);
    // Only a thread's outermost snapshot waits. The lock is let go while yielding, as
    // ChangeDevices needs it to finish, and the pending count is read again once the lock is back.
    while (SnapshotDepth == 0 && ChangesPending.load(std::memory_order_acquire) != 0)
    {
        Guard.unlock();
        sched_yield();
        Guard.lock();
    }
    // Counting and copying share one hold of the list lock, so a device change sees either no
    // writer or one that is already counted, never a copy taken in between.
    WritersInProgress.fetch_add(1, std::memory_order_acq_rel);
    Snapshot.Buffered.Append(BufferedDevices.GetData(), BufferedDevices.Num());
    Snapshot.Unbuffered.Append(UnbufferedDevices.GetData(), UnbufferedDevices.Num());
    ++SnapshotDepth;
}

void FLogRedirector::ReleaseSnapshot()
{
    // Increments happen under the list lock, so a device change that reads 0 there knows every older copy is done
    // with; the decrement itself needs no lock, which saves every line one lock round trip.
    WritersInProgress.fetch_sub(1, std::memory_order_acq_rel);
    --SnapshotDepth;
}

void FLogRedirector::ChangeDevices(FLogDevice* Device, bool bAdd)
{
    // Announced before the first check, so that new outermost writers hold back and the count of
    // running ones can fall to zero. A call from inside a device's own Write would wait forever,
    // because that thread's snapshot keeps the count above zero.
    ChangesPending.fetch_add(1, std::memory_order_acq_rel);
    for (;;)
    {
        {
            std::lock_guard Guard(DeviceListLock);
            if (WritersInProgress.load(std::memory_order_acquire) == 0)
            {
                if (bAdd)
                {
                    // The answer at registration decides the list for good; it is not asked again
                    // for each line.
                    TArray<FLogDevice*>& List = Device->CanWriteFromAnyThread() ? UnbufferedDevices : BufferedDevices;
                    List.AddUnique(Device);
                }
                else
                {
                    // Both lists are searched, so removal does not need to call the device.
                    BufferedDevices.Remove(Device);
                    UnbufferedDevices.Remove(Device);
                }
                break;
            }
        }
        sched_yield();
    }
    ChangesPending.fetch_sub(1, std::memory_order_acq_rel);
}

void FLogRedirector::AddDevice(FLogDevice* Device)
{
    if (Device != nullptr)
        ChangeDevices(Device, true);
}

void FLogRedirector::RemoveDevice(FLogDevice* Device)
{
    ChangeDevices(Device, false);
}

void FLogRedirector::Write(const char16_t* Text, uint8 Verbosity, FInternedName Category, double Time)
{
    WriteLine(Text, Verbosity, nullptr, Category, Time == -1.0 ? GetLogTime() : Time);
}

void FLogRedirector::Write(const char16_t* Text, uint8 Verbosity, FInternedName Category)
{
    WriteLine(Text, Verbosity, nullptr, Category, GetLogTime());
}

void FLogRedirector::WriteFromLogCall(const char16_t* Text, uint8 Verbosity, const FLazyName* Category)
{
    // The empty name is only a filler: ResolveCategory prefers the lazy category whenever it is
    // not null.
    WriteLine(Text, Verbosity, Category, FInternedName(), GetLogTime());
}

void FLogRedirector::WriteLine(const char16_t* Text, uint8 Verbosity, const FLazyName* LazyCategory,
                               FInternedName Category, double Time)
{
    if (Text == nullptr)
        Text = u"";
    FSnapshot Snapshot;
    TakeSnapshot(Snapshot);
    // Late in the exit, with no buffered device left, the line goes straight to standard output;
    // it is neither passed to unbuffered devices nor queued.
    if (Snapshot.Buffered.IsEmpty() && FPlatformMisc::IsExitRequested() && CommandLineHasSwitch(u"stdout"))
    {
        PrintToStandardOutput(Text);
        ReleaseSnapshot();
        return;
    }
    const bool bAnyDevice = !Snapshot.Buffered.IsEmpty() || !Snapshot.Unbuffered.IsEmpty();
    const FInternedName Resolved = bAnyDevice ? ResolveCategory(LazyCategory, Category) : FInternedName();
    for (FLogDevice* Device : Snapshot.Unbuffered)
        Device->Write(Text, Verbosity, Resolved, Time);
    if (!Snapshot.Buffered.IsEmpty() && IsMasterThread())
    {
        // Older lines from other threads go out before this one, which keeps the buffered devices
        // in order.
        WriteQueuedLines(Snapshot, true);
        for (FLogDevice* Device : Snapshot.Buffered)
            Device->Write(Text, Verbosity, Resolved, Time);
    }
    else
    {
        // Also reached on the master thread while no buffered device is registered, so early lines
        // wait for one to be added.
        QueueLine(Text, Verbosity, LazyCategory, Category, Time);
    }
    ReleaseSnapshot();
}

void FLogRedirector::QueueLine(const char16_t* Text, uint8 Verbosity, const FLazyName* LazyCategory,
                               FInternedName Category, double Time)
{
    // The limit keeps the sum in Place, at most 4096 + 1073741823 + 1, within int32.
    const int32 Length = int32(FWideCStr::Strnlen(Text, size_t(MaxInt32 / 2)));
    std::lock_guard Guard(QueueLock);
    if (Queue.Num() >= MaxQueuedLines)
    {
        DroppedCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The line keeps a pointer to the lazy category, not a copy, so that object has to outlive the
    // queued line. The final 1 marks the text as a pool text until the fallback below clears it.
    FQueuedLogLine Line{nullptr, LazyCategory, Category, Time, Verbosity, 1};
    Line.Text = Pool.Place(Text, Length);
    if (Line.Text == nullptr)
    {
        Line.bInPool = 0;
        Line.Text = static_cast<char16_t*>(GetSdkAllocator().Allocate(sizeof(char16_t) * (size_t(Length) + 1), 0));
        if (Line.Text == nullptr)
        {
            DroppedCount.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        std::memcpy(Line.Text, Text, sizeof(char16_t) * size_t(Length));
        Line.Text[Length] = 0;
    }
    Queue.Add(Line);
    // Mirrors the queue's size so that it can be read without the queue lock.
    QueuedCount.store(Queue.Num(), std::memory_order_relaxed);
}

void FLogRedirector::WriteQueuedLines(const FSnapshot& Snapshot, bool bForce)
{
    // Spares the usual empty case a lock. A line being queued at this very moment may be missed
    // and then waits for the next drain.
    if (QueuedCount.load(std::memory_order_relaxed) == 0)
        return;
    // Lines are moved out under the lock and written after it is released, so a device that logs
    // from its own Write can queue a line without deadlock.
    TInlineArray<FQueuedLogLine, 64> Moved;
    int32 MarkedPage = -1;
    {
        std::lock_guard Guard(QueueLock);
        const bool bAnyBuffered = !Snapshot.Buffered.IsEmpty();
        if (bAnyBuffered)
            Moved.Append(Queue.GetData(), Queue.Num());
        // With no device at all the queue is left as it is, and its lines wait for a later drain.
        if (bAnyBuffered || !Snapshot.Unbuffered.IsEmpty())
        {
            // Every pool text in the queue lies in the current page, because each drain that
            // empties the queue also rotates. One mark therefore covers them all.
            MarkedPage = Pool.Current;
            ++Pool.Marks[MarkedPage];
            // Without a buffered device nobody will take the lines, so their heap texts are freed
            // here; otherwise they are freed after writing.
            if (!bAnyBuffered)
            {
                for (const FQueuedLogLine& Line : Queue)
                    ReleaseHeapText(Line);
            }
            // A queue that grew a little keeps its block, so steady traffic from other threads allocates nothing.
            if (Queue.Max() > KeptQueueCapacity)
                Queue.Empty();
            else
                Queue.Reset();
            QueuedCount.store(0, std::memory_order_relaxed);
            Pool.Rotate();
        }
    }
    for (const FQueuedLogLine& Line : Moved)
    {
        const FInternedName Category = ResolveCategory(Line.LazyCategory, Line.Category);
        for (FLogDevice* Device : Snapshot.Buffered)
        {
            // The line has already left the queue, so a device passed over here is not offered it
            // again.
            if (bForce || Device->CanFlushFromAnyThread())
                Device->Write(Line.Text, Line.Verbosity, Category, Line.Time);
        }
    }
    if (MarkedPage >= 0)
    {
        std::lock_guard Guard(QueueLock);
        // Unmarked only after the last write, since from then on Rotate may empty the page and new
        // texts overwrite the old ones.
        --Pool.Marks[MarkedPage];
    }
    for (const FQueuedLogLine& Line : Moved)
        ReleaseHeapText(Line);
}

void FLogRedirector::FlushQueuedLines()
{
    FSnapshot Snapshot;
    TakeSnapshot(Snapshot);
    WriteQueuedLines(Snapshot, true);
    ReleaseSnapshot();
}

void FLogRedirector::Flush()
{
    FSnapshot Snapshot;
    TakeSnapshot(Snapshot);
    if (IsMasterThread())
    {
        // This takes a second snapshot on the same thread. The nesting depth is already above
        // zero, so it does not wait for a device change that is itself waiting for the outer
        // snapshot.
        FlushQueuedLines();
        for (FLogDevice* Device : Snapshot.Buffered)
            Device->Flush();
    }
    for (FLogDevice* Device : Snapshot.Unbuffered)
        Device->Flush();
    ReleaseSnapshot();
}

void FLogRedirector::EmergencyFlush()
{
    FSnapshot Snapshot;
    TakeSnapshot(Snapshot);
    WriteQueuedLines(Snapshot, false);
    for (FLogDevice* Device : Snapshot.Buffered)
    {
        if (Device->CanFlushFromAnyThread())
            Device->Flush();
    }
    for (FLogDevice* Device : Snapshot.Unbuffered)
        Device->Flush();
    ReleaseSnapshot();
}

void FLogRedirector::Close()
{
    std::lock_guard TearDown(TearDownLock);
    FSnapshot Snapshot;
    {
        // Written out instead of calling TakeSnapshot, because the lists must be emptied in the
        // same hold of the lock that copies them. A second Close then finds no devices and closes
        // nothing twice.
        std::lock_guard Guard(DeviceListLock);
        WritersInProgress.fetch_add(1, std::memory_order_acq_rel);
        ++SnapshotDepth;
        Snapshot.Buffered.Append(BufferedDevices.GetData(), BufferedDevices.Num());
        Snapshot.Unbuffered.Append(UnbufferedDevices.GetData(), UnbufferedDevices.Num());
        BufferedDevices.Empty();
        UnbufferedDevices.Empty();
    }
    WriteQueuedLines(Snapshot, false);
    for (FLogDevice* Device : Snapshot.Buffered)
    {
        // The closing thread need not be the master, so flushing is limited to devices that allow
        // it; Close is called on all of them.
        if (Device->CanFlushFromAnyThread())
            Device->Flush();
        Device->Close();
    }
    for (FLogDevice* Device : Snapshot.Unbuffered)
    {
        Device->Flush();
        Device->Close();
    }
    ReleaseSnapshot();
}
