/// \file The cache registry's file form, its thread, and the clean-up job.
#include "Sdk/Services/TitleStorage/TitleStorageCacheRegistry.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Core/Serialization/Archive.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Services/Storage/StorageFileName.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"

#include <chrono>
#include <climits>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// Keeps the last use of each cached file in a registry file and deletes cached files by age in a
// background job. Callers change the entries in memory under RegistryLock and raise a save flag;
// the registry's thread writes them out later. The registry file is read and written only while
// this process holds the directory lock. The clean-up job walks the cache directory, then the
// scratch directory, asks the registry for last uses and reports its end there. Both classes stop
// and join their thread before it is deleted.
constexpr uint16 RegistryVersion = 1;
// Ticks of 100 nanoseconds: 86,400 seconds times 10,000,000 ticks.
constexpr int64 TicksPerDay = 864'000'000'000ll;
// A registry of this size is no registry this library wrote; reading it whole would only waste memory.
constexpr int64 MaxRegistryBytes = 256ll * 1024 * 1024;

// A configured mask of 0 counts as no choice and becomes all processors, because as an affinity it
// would name none.
uint64 StorageMask()
{
    const uint64 Mask = FSdkGlobalState::Get().FileIoMask;
    return Mask == 0 ? FPlatformThread::AllProcessors : Mask;
}

FWideString InDirectory(const FWideString& Directory, const char16_t* Name)
{
    return Directory + u"/" + Name;
}

// Writes the lowest byte first by shifting, so the file is the same whatever the machine's byte
// order. A negative value is sign-extended and then cut to its own size: int32 -3 becomes FD FF FF
// FF.
template <typename T> void Put(TArray<uint8>& Out, T Value)
{
    uint8 Bytes[sizeof(T)];
    for (size_t Index = 0; Index < sizeof(T); ++Index)
        Bytes[Index] = uint8(uint64(Value) >> (8 * Index));
    Out.Append(Bytes, int32(sizeof(T)));
}

// The sign of the count tells the reader the unit size: positive for one byte a unit, when all
// units are below 128, negative for two. The count includes the terminator, which the loop writes
// as the unit past the end. "a.bin" becomes 6 and six bytes; a two-unit name with a unit above 127
// becomes -3 and six bytes. An empty text is a bare 0 with no terminator.
void PutString(TArray<uint8>& Out, const FWideString& Text)
{
    bool bNarrow = true;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        bNarrow = bNarrow && Text[Index] < 128;
    if (Text.IsEmpty())
    {
        Put<int32>(Out, 0);
        return;
    }
    const int32 Count = Text.Len() + 1;
    Put<int32>(Out, bNarrow ? Count : -Count);
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t Unit = Index < Text.Len() ? Text[Index] : u'\0';
        if (bNarrow)
            Out.Add(uint8(Unit));
        else
            Put<uint16>(Out, uint16(Unit));
    }
}

// A bounded little-endian reader over the file's bytes; a read past the end marks it failed and yields zeros.
struct FRegistryReader
{
    const uint8* Data;
    int64 Size;
    int64 Offset = 0;
    bool bFailed = false;

    int64 Left() const { return Size - Offset; }
    template <typename T> T Get()
    {
        // A failure sticks: later reads yield zeros and leave Offset alone, so a caller may read
        // several fields in a row and test bFailed once.
        if (bFailed || Left() < int64(sizeof(T)))
        {
            bFailed = true;
            return T{};
        }
        uint64 Value = 0;
        for (size_t Index = 0; Index < sizeof(T); ++Index)
            Value |= uint64(Data[Offset + int64(Index)]) << (8 * Index);
        Offset += int64(sizeof(T));
        return T(Value);
    }
    FWideString GetString()
    {
        const int32 Count = Get<int32>();
        if (bFailed || Count == 0)
            return FWideString();
        const bool bNarrow = Count > 0;
        // INT_MIN has no length; every other count must fit in what is left before anything is allocated.
        const int64 Units = bNarrow ? int64(Count) : (Count == INT_MIN ? -1 : -int64(Count));
        // A count of -3 needs 6 bytes and a count of 3 needs 3. The product is taken in 64 bits,
        // so a huge count cannot wrap around and pass.
        if (Units < 0 || Units * (bNarrow ? 1 : 2) > Left())
        {
            bFailed = true;
            return FWideString();
        }
        TArray<char16_t> Text;
        Text.Reserve(int32(Units));
        for (int64 Index = 0; Index < Units; ++Index)
        {
            const char16_t Unit = bNarrow ? char16_t(Data[Offset + Index])
                                          : char16_t(Data[Offset + 2 * Index] | (Data[Offset + 2 * Index + 1] << 8));
            // The archive form ends with its terminator; anything after a NUL is no part of the name.
            if (Unit == 0)
                break;
            Text.Add(Unit);
        }
        // The full stored length is skipped even when a NUL ended the text early; otherwise the
        // time after the name would be read from the wrong place.
        Offset += Units * (bNarrow ? 1 : 2);
        return FWideString(Text.Num(), Text.GetData());
    }
};
} // namespace

// The layout is a 2-byte version, an 8-byte clean-up time and a 4-byte count, 14 bytes together,
// then each name with its 8-byte last use. One entry "a.bin" adds 4 + 6 + 8 = 18 bytes, so that
// file has 32. The 32 per entry in Reserve only sizes the buffer. No lock is taken here; Save
// calls this with RegistryLock held.
void WriteCacheRegistry(int64 LastCleanupTime, const FTitleStorageRegistryEntries& Entries, TArray<uint8>& Out)
{
    Out.Reset();
    Out.Reserve(14 + Entries.Num() * 32);
    Put<uint16>(Out, RegistryVersion);
    Put<int64>(Out, LastCleanupTime);
    Put<int32>(Out, Entries.Num());
    for (const auto& Entry : Entries)
    {
        PutString(Out, Entry.Key);
        Put<int64>(Out, Entry.Value);
    }
}

// The outputs are written only on Ok, so a cut file leaves the caller's values as they were. The
// version is judged before anything else is read, because another version may lay out the rest
// differently; a file too short to hold one is a ReadError.
ERegistryReadResult ReadCacheRegistry(const uint8* Data, int64 Size, int64& OutLastCleanupTime,
                                      FTitleStorageRegistryEntries& OutEntries)
{
    FRegistryReader Reader{Data, Size};
    const uint16 Version = Reader.Get<uint16>();
    if (Reader.bFailed)
        return ERegistryReadResult::ReadError;
    if (Version != RegistryVersion)
        return ERegistryReadResult::OtherVersion;
    const int64 LastCleanup = Reader.Get<int64>();
    const int32 Count = Reader.Get<int32>();
    FTitleStorageRegistryEntries Read;
    // Each entry takes at least 12 bytes, so a count beyond that is a cut or corrupt file, found before reserving.
    if (!Reader.bFailed && Count > 0 && int64(Count) * 12 > Reader.Left())
        return ERegistryReadResult::ReadError;
    for (int32 Index = 0; Index < Count && !Reader.bFailed; ++Index)
    {
        FWideString Name = Reader.GetString();
        const int64 LastUse = Reader.Get<int64>();
        // Checked after both reads, so a file cut between a name and its time adds no half entry.
        if (!Reader.bFailed)
            Read.Add(std::move(Name), LastUse);
    }
    if (Reader.bFailed)
        return ERegistryReadResult::ReadError;
    OutLastCleanupTime = LastCleanup;
    OutEntries = std::move(Read);
    return ERegistryReadResult::Ok;
}

// ---- Registry ---------------------------------------------------------------------------------------------------

FTitleStorageCacheRegistry::FTitleStorageCacheRegistry(FWideString InDirectory) : Directory(std::move(InDirectory))
{
    // The first load runs on the constructing thread, so when the lock is free the stored entries
    // are in place before the constructor returns. When another process holds it, Load does
    // nothing and the thread keeps trying. The thread comes last because Run uses what is set up
    // before it.
    TryAcquireLock();
    Load();
    Thread =
        FPlatformThread::Create(this, u"FTitleStorageCacheRegistry", 0, EThreadPriority::Background, StorageMask());
}

// The join must come before the members go, since Run uses the mutexes and entries until it
// returns and may still save on its way out. Run releases the lock itself; the release here covers
// a thread that never started and does nothing when the lock is already gone.
FTitleStorageCacheRegistry::~FTitleStorageCacheRegistry()
{
    Stop();
    Wait();
    delete Thread;
    Lock.Release();
}

void FTitleStorageCacheRegistry::Stop()
{
    {
        // Set under WakeMutex so the flag cannot change between Pause's test and its wait. The
        // notification would otherwise be missed and the stop could take the full five seconds.
        std::lock_guard<std::mutex> Guard(WakeMutex);
        bStopRequested.store(true, std::memory_order_release);
    }
    WakeSignal.notify_all();
}

void FTitleStorageCacheRegistry::Wait()
{
    // A thread that waited for its own exit would never return, so a call from the registry's own
    // thread passes through.
    if (Thread && FPlatformThread::GetCurrent() != Thread)
        Thread->WaitForExit();
}

void FTitleStorageCacheRegistry::Pause(int32 Milliseconds)
{
    // The predicate ends the wait early on a stop, returns at once when one was asked for before,
    // and sends a spurious wake-up back to waiting.
    std::unique_lock<std::mutex> Guard(WakeMutex);
    WakeSignal.wait_for(Guard, std::chrono::milliseconds(Milliseconds),
                        [this] { return bStopRequested.load(std::memory_order_acquire); });
}

uint32_t FTitleStorageCacheRegistry::Run()
{
    while (!bStopRequested.load(std::memory_order_acquire))
    {
        if (Lock.IsHeld())
        {
            // Load goes before Save: after the lock is won, the file may hold entries this process
            // has not read, and saving first would overwrite them.
            if (bLoadRequested.exchange(false, std::memory_order_acq_rel))
                Load();
            // The request is cleared before Save takes its copy, so a change made during the write
            // raises it again and is written on the next pass. Many uses recorded between two
            // passes cost one write.
            if (bSaveRequested.exchange(false, std::memory_order_acq_rel))
                Save();
            Pause(9);
        }
        else
        {
            TryAcquireLock();
            // The earlier owner may have changed the file, so it is read afresh. There is no pause
            // on this branch, and the load follows at once.
            if (Lock.IsHeld())
                bLoadRequested.store(true, std::memory_order_release);
            else
                Pause(5000);
        }
    }
    // A change made after the last pass still reaches the disk while this process owns the file.
    if (Lock.IsHeld() && bSaveRequested.exchange(false, std::memory_order_acq_rel))
        Save();
    Lock.Release();
    return 0;
}

void FTitleStorageCacheRegistry::TryAcquireLock()
{
    if (!Lock.IsHeld())
        Lock.TryAcquire(InDirectory(Directory, CacheRegistryLockFileName));
}

// Runs first on the constructing thread and later on the registry's. The file is read and parsed
// without RegistryLock, which is held only for the swap, so lookups do not wait for the disk.
// Without the directory lock nothing changes, bLoaded included.
void FTitleStorageCacheRegistry::Load()
{
    if (!Lock.IsHeld())
        return;
    std::unique_ptr<FArchive> Reader =
        FFileService::Get().CreateFileReader(InDirectory(Directory, CacheRegistryFileName));
    if (!Reader)
    {
        // A file that cannot be opened, as on a first run, still counts as loaded, and the entries
        // stay as they are.
        bLoaded.store(true, std::memory_order_release);
        TAV_LOG(LogTAVTitleStorage, Warning, u"CacheRegistry: could not open registry file for reading.");
        return;
    }
    const int64 Size = Reader->GetTotalSize();
    TArray<uint8> Bytes;
    ERegistryReadResult Result = ERegistryReadResult::ReadError;
    // The upper bound also keeps the cast to int32 exact: 256 MiB is 268,435,456, well within its
    // range.
    if (Size >= 0 && Size <= MaxRegistryBytes)
    {
        Bytes.SetNumUnconstructed(int32(Size), false);
        if (Size > 0)
            Reader->SerializeBytes(Bytes.GetData(), Size);
        if (!Reader->IsError())
        {
            int64 ReadCleanup = 0;
            FTitleStorageRegistryEntries ReadEntries;
            Result = ReadCacheRegistry(Bytes.GetData(), Size, ReadCleanup, ReadEntries);
            if (Result == ERegistryReadResult::Ok)
            {
                std::lock_guard<std::recursive_mutex> Guard(RegistryLock);
                Entries = std::move(ReadEntries);
                LastCleanupTime = ReadCleanup;
                bLoaded.store(true, std::memory_order_release);
                bSaveRequested.store(false, std::memory_order_release);
                return;
            }
        }
    }
    bLoaded.store(true, std::memory_order_release);
    if (Result == ERegistryReadResult::OtherVersion)
    {
        TAV_LOG(LogTAVTitleStorage, Warning,
                u"CacheRegistry: registry file has newer version. Ignoring it. It will be overwritten.");
        // Rewritten as version 1 on the next pass, changed or not.
        bSaveRequested.store(true, std::memory_order_release);
    }
    else
    {
        TAV_LOG(LogTAVTitleStorage, Warning,
                u"CacheRegistry: Error while reading registry file. Ignoring it. It will be overwritten.");
    }
}

void FTitleStorageCacheRegistry::Save()
{
    if (!Lock.IsHeld())
        return;
    TArray<uint8> Bytes;
    {
        // The entries are turned into bytes under the lock and written after it is released, so
        // RecordUse does not wait for the disk.
        std::lock_guard<std::recursive_mutex> Guard(RegistryLock);
        WriteCacheRegistry(LastCleanupTime, Entries, Bytes);
    }
    const FWideString TempPath = InDirectory(Directory, CacheRegistryTempFileName);
    // Made new first: a link left in its place is replaced, never written through.
    int Error = 0;
    std::unique_ptr<FArchive> Writer =
        MakeNewStorageFile(TempPath, Error) ? FFileService::Get().CreateFileWriter(TempPath) : nullptr;
    if (!Writer)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"CacheRegistry: could not open registry file for writing. Cache registry will not be saved.");
        return;
    }
    Writer->SerializeBytes(Bytes.GetData(), Bytes.Num());
    // Flush syncs the file, so the move below never publishes bytes that are not on disk yet.
    Writer->Flush();
    // Close can report a failure of its own, so its result counts as well. The writer is destroyed
    // before the move, so this process no longer has the file open when it is renamed.
    const bool bWritten = !Writer->IsError() && Writer->Close();
    Writer.reset();
    if (!bWritten)
    {
        TAV_LOG(LogTAVTitleStorage, Error, u"CacheRegistry: error while saving cache registry into a file.");
    }
    // Replaced in one step, not deleted first: between a delete and the move, a crash or a reader would find no
    // registry, and the next clean-up would then delete every cached file.
    else if (!FFileService::Get().MoveReplacing(InDirectory(Directory, CacheRegistryFileName), TempPath))
    {
        TAV_LOG(LogTAVTitleStorage, Error, u"CacheRegistry: error while swapping temp registry file with actual one.");
    }
    // After a successful move nothing is left at this path; after a failed write or move this
    // clears the remains.
    FFileService::Get().Delete(TempPath, {.bQuiet = true});
}

// Changes memory only; the registry's thread writes it later. The request is raised after the
// entry is in: raised earlier, the thread could clear it, save the old entries and leave this use
// unsaved. Remove and MarkCleanupDone keep the same order.
void FTitleStorageCacheRegistry::RecordUse(const FWideString& Filename)
{
    {
        std::lock_guard<std::recursive_mutex> Guard(RegistryLock);
        Entries.Add(Filename, FCalendarTime::UtcNow().TickCount);
    }
    bSaveRequested.store(true, std::memory_order_release);
}

// An unknown name yields 0, the oldest possible time, which ShouldDelete takes as long expired.
int64 FTitleStorageCacheRegistry::FindLastUse(const FWideString& Filename) const
{
    std::lock_guard<std::recursive_mutex> Guard(RegistryLock);
    const int64* Found = Entries.Find(Filename);
    return Found ? *Found : 0;
}

void FTitleStorageCacheRegistry::Remove(const FWideString& Filename)
{
    {
        std::lock_guard<std::recursive_mutex> Guard(RegistryLock);
        Entries.Remove(Filename);
    }
    bSaveRequested.store(true, std::memory_order_release);
}

// Called from the clean-up job's thread, hence the lock. The time is part of the saved file, so
// once written it outlasts the process.
void FTitleStorageCacheRegistry::MarkCleanupDone()
{
    {
        std::lock_guard<std::recursive_mutex> Guard(RegistryLock);
        LastCleanupTime = FCalendarTime::UtcNow().TickCount;
    }
    bSaveRequested.store(true, std::memory_order_release);
}

int64 FTitleStorageCacheRegistry::GetLastCleanupTime() const
{
    std::lock_guard<std::recursive_mutex> Guard(RegistryLock);
    return LastCleanupTime;
}

// ---- Clean-up job -----------------------------------------------------------------------------------------------

FTitleStorageClearInvalidCache::FTitleStorageClearInvalidCache(const FTitleStorageCacheOwner& InOwner,
                                                               FWideString InRoot, FWideString InCacheDirectory,
                                                               FWideString InScratchDirectory, bool bInUseRegistry,
                                                               FCompletion&& InCompletion)
    : Owner(InOwner), Completion(std::move(InCompletion)), Root(std::move(InRoot)),
      CacheDirectory(std::move(InCacheDirectory)), ScratchDirectory(std::move(InScratchDirectory)),
      bUseRegistry(bInUseRegistry)
{
    FWideString Reason;
    // Checked before a thread exists, because everything after this deletes files below the
    // directory.
    if (!CheckCacheDirectory(CacheDirectory, Reason))
    {
        TAV_LOG(LogTAVTitleStorage, Error, u"ClearInvalidCache: bad Cache Directory passed: %s.", *Reason);
        // Never runs: no completion either.
        bWorked.store(true, std::memory_order_release);
        bRunning.store(false, std::memory_order_release);
        Completion = FCompletion();
        return;
    }
    Thread =
        FPlatformThread::Create(this, u"FTitleStorageClearInvalidCache", 0, EThreadPriority::Background, StorageMask());
    if (!Thread)
    {
        // Without a thread the job counts as finished with nothing done: bWorked bars any later
        // Work, and TakeCompletion has nothing to hand out.
        bWorked.store(true, std::memory_order_release);
        bRunning.store(false, std::memory_order_release);
        Completion = FCompletion();
    }
}

// Stop comes first so the walk ends at its next entry; Wait would otherwise last as long as the
// whole clean-up.
FTitleStorageClearInvalidCache::~FTitleStorageClearInvalidCache()
{
    Stop();
    Wait();
    delete Thread;
}

void FTitleStorageClearInvalidCache::Wait()
{
    if (!Thread || FPlatformThread::GetCurrent() == Thread)
        return;
    // A thread that is not real advances only when ticked, so the waiting caller does the work
    // itself. If the work was already done, this returns at once.
    if (Thread->GetKind() != EThreadKind::Real)
        Work();
    Thread->WaitForExit();
}

void FTitleStorageClearInvalidCache::TickWithoutThread()
{
    if (Thread && Thread->GetKind() != EThreadKind::Real)
        Thread->Tick();
}

// Yields the completion once, and only after the job has ended; earlier and later calls get an
// unbound one. The caller is the one to run it, so it does not run on the job's thread.
FTitleStorageClearInvalidCache::FCompletion FTitleStorageClearInvalidCache::TakeCompletion()
{
    if (IsRunning() || !Completion.IsBound())
        return FCompletion();
    FCompletion Taken = std::move(Completion);
    Completion = FCompletion();
    return Taken;
}

uint32_t FTitleStorageClearInvalidCache::Run()
{
    Work();
    return 0;
}

void FTitleStorageClearInvalidCache::Tick()
{
    Work();
}

void FTitleStorageClearInvalidCache::Work()
{
    // Run, Tick and Wait all lead here, and Tick may come many times. The exchange lets the first
    // caller in and turns the others away, so the directories are walked once.
    if (bWorked.exchange(true, std::memory_order_acq_rel))
        return;
    {
        FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClearInvalidCache::Run");
        // Walk is false only for a stop, so an empty or refused cache directory does not keep the
        // scratch directory from its turn.
        if (Walk(CacheDirectory, false))
            Walk(ScratchDirectory, true);
        // Recorded after a stopped walk too: the next periodic clean-up waits its full period either way.
        if (FTitleStorageCacheRegistry* Registry = Owner.GetCacheRegistry())
            Registry->MarkCleanupDone();
    }
    // Cleared last, once the clean-up time is set and the platform scope has closed, because
    // TakeCompletion hands out the completion as soon as the job no longer counts as running.
    bRunning.store(false, std::memory_order_release);
}

bool FTitleStorageClearInvalidCache::Walk(const FWideString& Directory, bool bScratch)
{
    if (Directory.IsEmpty())
        return !bStopRequested.load(std::memory_order_acquire);
    // Never through a link or another user's folder: what such a folder holds is no file of this cache.
    if (!CanWalkStorageFolder(LogTAVTitleStorage, Root, Directory, Directory, bRefused))
        return !bStopRequested.load(std::memory_order_acquire);
    bool bStopped = false;
    const FWideString Prefix = Directory + u"/";
    FFileService::Get().IterateDirectory(
        Directory,
        [&](const FWideString& Path, bool bIsDirectory)
        {
            if (bStopRequested.load(std::memory_order_acquire))
            {
                bStopped = true;
                return false;
            }
            // Cuts the directory off the path to get the name the registry and the owner use: with
            // Directory "/c", the path "/c/a/b.bin" gives "a/b.bin". A path that does not begin
            // with the directory is passed over.
            if (bIsDirectory || Path.Len() <= Prefix.Len() ||
                !FWideString::EqualsIgnoreCase(*Path, Prefix.Len(), *Prefix, Prefix.Len()))
                return true;
            const FWideString Name(Path.Len() - Prefix.Len(), *Path + Prefix.Len());
            // The rule admits no "\", no leading "/" and no dot segment: Prefix + Name stays in Directory.
            if (!IsValidStorageFileName(Name) || !ShouldDelete(Name, bScratch))
                return true;
            // Asked again right before the delete, so a stop that arrives during the checks spares
            // this file.
            if (bStopRequested.load(std::memory_order_acquire))
            {
                bStopped = true;
                return false;
            }
            if (bScratch)
            {
                TAV_LOG(LogTAVTitleStorage, Warning, u"Deleting local invalid scratch file. ScratchFilename=[%s]",
                        *Path);
                FFileService::Get().Delete(Prefix + Name, {.bQuiet = true});
            }
            else
            {
                TAV_LOG(LogTAVTitleStorage, Warning, u"Deleting local invalid cache file. CacheFilename=[%s]", *Path);
                FFileService::Get().Delete(Prefix + Name, {.bQuiet = true});
                if (FTitleStorageCacheRegistry* Registry = Owner.GetCacheRegistry())
                    Registry->Remove(Name);
            }
            return true;
        });
    return !bStopped;
}

bool FTitleStorageClearInvalidCache::ShouldDelete(const FWideString& Name, bool bScratch) const
{
    // The registry's own files: the lock must survive so no second process takes the directory, and the temporary
    // file belongs to a save that may be under way.
    const int32 Tail = FWideString(CacheRegistryFileName).Len();
    // The registry's name is compared with the end of Name, ignoring case, so a longer name with
    // that ending is kept too. The other two must match in full.
    if ((Name.Len() >= Tail &&
         FWideString::EqualsIgnoreCase(*Name + Name.Len() - Tail, Tail, CacheRegistryFileName, Tail)) ||
        Name.EqualsIgnoreCase(CacheRegistryTempFileName) || Name.EqualsIgnoreCase(CacheRegistryLockFileName))
        return false;
    // A scratch file has no age rule: it goes unless a transfer of that name is active.
    if (bScratch)
        return !Owner.HasActiveTransfer(Name);
    // Without the registry there is no last use to judge by, and each cached file that reaches
    // this line is deleted.
    if (!bUseRegistry)
        return true;
    const FTitleStorageCacheRegistry* Registry = Owner.GetCacheRegistry();
    const int64 LastUse = Registry ? Registry->FindLastUse(Name) : 0;
    const int64 Age = FCalendarTime::UtcNow().TickCount - LastUse;
    // Whole days are compared: with a limit of 7, an age of 7.9 days divides to 7 and the file
    // stays, and it goes from 8 full days on. A last use in the future gives a negative age and is
    // not believed, so that file goes too.
    return Age < 0 || Age / TicksPerDay > int64(Owner.GetUnusedCachedFileDaysToLive());
}
} // namespace Vell::Tarnwick
