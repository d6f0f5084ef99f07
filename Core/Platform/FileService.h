/// \file FFileService, the library's file interface: archives, copies, moves with retry, deletion and listings.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/PhysicalFileLayer.h"

#include <cstdint>
#include <memory>

class FArchive;

enum class EFileReadFlags : uint32_t
{
    None = 0,
    NoFail = 0x01,
    AllowWrite = 0x04,
};

enum class EFileWriteFlags : uint32_t
{
    None = 0,
    NoFail = 0x01,
    KeepExisting = 0x02,
    EvenIfReadOnly = 0x04,
    Append = 0x08,
    AllowRead = 0x10,
    Silent = 0x20,
};

enum class ECopyResult : int32_t
{
    Ok = 0,
    Fail = 1,
    Canceled = 2,
};

// A copy's progress sink; false from Poll asks the copy to stop.
class FCopyProgress
{
public:
    virtual ~FCopyProgress() = default;
    virtual bool Poll(float Fraction) = 0;
};

// The options of Delete, Copy and Move, named at the call: Copy(To, From, {.bReplace = false}).
struct FFileDeleteOptions
{
    bool bRequireExists = false;
    bool bEvenReadOnly = false;
    bool bQuiet = false;
};

struct FFileCopyOptions
{
    bool bReplace = true;
    bool bEvenIfReadOnly = false;
    bool bCopyAttributes = false;
    FCopyProgress* Progress = nullptr;
    uint32_t ReadFlags = 0;
    uint32_t WriteFlags = 0;
};

struct FFileMoveOptions
{
    bool bReplace = true;
    // Accepted for the interface's sake; a move keeps what the file system keeps.
    bool bEvenIfReadOnly = false;
    bool bCopyAttributes = false;
    bool bNoRetry = false;
};

// The policies callers rely on above the physical layer: signed content is never overwritten or deleted, a
// missing parent directory is made before a file is written, a move retries while its source or target is held by
// someone else, failures are logged in LogFileManager, and NoFail callers get a fatal error instead of a null.
// Stateless; any thread. Archives it makes belong to the caller. Retry sleeps block the calling thread.
class FFileService
{
public:
    static FFileService& Get();
    virtual ~FFileService() = default;

    void SetSandboxed(bool bEnabled) { Layer().SetSandboxed(bEnabled); }
    bool IsSandboxed() { return Layer().IsSandboxed(); }
    // Null when the file cannot be opened (fatal with NoFail).
    std::unique_ptr<FArchive> CreateFileReader(const FWideString& Path, uint32_t ReadFlags = 0);
    // Null when the file cannot be created (fatal with NoFail); a dummy writer for existing signed content.
    std::unique_ptr<FArchive> CreateFileWriter(const FWideString& Path, uint32_t WriteFlags = 0);
    bool IsReadOnly(const FWideString& Path) { return Layer().IsReadOnly(Path); }
    bool Delete(const FWideString& Path, const FFileDeleteOptions& Options = {});
    ECopyResult Copy(const FWideString& Destination, const FWideString& Source, const FFileCopyOptions& Options = {});
    // Waits up to ten times half a second while the move keeps failing, unless bNoRetry.
    bool Move(const FWideString& Destination, const FWideString& Source, const FFileMoveOptions& Options = {});
    // Source over Destination in one step, an existing Destination replaced without being deleted first (so a
    // failure leaves it whole); makes Destination's directory, and syncs it after the move unless the caller does
    // that later (bSyncDirectory false, then SyncDirectoryOf). No retry. False with errno set.
    bool MoveReplacing(const FWideString& Destination, const FWideString& Source, bool bSyncDirectory = true);
    // Writes the file's data through to the disk.
    bool SyncFile(const FWideString& Path) { return Layer().SyncFile(Path); }
    // Writes the directory holding Path through to the disk: a move into it survives a crash from then on.
    bool SyncDirectoryOf(const FWideString& Path) { return Layer().SyncDirectoryOf(Path); }
    bool FileExists(const FWideString& Path) { return Layer().FileExists(Path); }
    bool DirectoryExists(const FWideString& Path) { return Layer().DirectoryExists(Path); }
    bool MakeDirectory(const FWideString& Path, bool bTree = false, bool bOwnerOnly = false);
    bool DeleteDirectory(const FWideString& Path, bool bRequireExists = false, bool bTree = false);
    FFileStat GetFileStat(const FWideString& Path) { return Layer().GetFileStat(Path); }
    // Leaf names of the files in Directory with the extension ("log", ".log", a pattern with "*", or empty for all).
    void FindFileNames(TArray<FWideString>& Out, const FWideString& Directory, const FWideString& Extension);
    // Leaf names in the pattern's directory matching its leaf wildcard.
    void FindFileNamesMatching(TArray<FWideString>& Out, const FWideString& Pattern, bool bFiles, bool bDirectories);
    // Paths in the whole tree; a directory's matches come before those of its subdirectories.
    void FindFilesRecursive(TArray<FWideString>& Out, const FWideString& StartDirectory, const FWideString& Pattern,
                            bool bFiles, bool bDirectories, bool bClearOut = true);
    bool IterateDirectory(const FWideString& Directory, FDirectoryCallable Callable)
    {
        return Layer().IterateDirectory(Directory, std::move(Callable));
    }
    bool IterateDirectory(const FWideString& Directory, FDirectoryVisitor& Visitor)
    {
        return Layer().IterateDirectory(Directory, Visitor);
    }
    bool IterateDirectoryRecursively(const FWideString& Directory, FDirectoryCallable Callable)
    {
        return Layer().IterateDirectoryRecursively(Directory, std::move(Callable));
    }
    bool IterateDirectoryRecursively(const FWideString& Directory, FDirectoryVisitor& Visitor)
    {
        return Layer().IterateDirectoryRecursively(Directory, Visitor);
    }
    bool IterateDirectoryWithStat(const FWideString& Directory, FDirectoryStatCallable Callable)
    {
        return Layer().IterateDirectoryWithStat(Directory, std::move(Callable));
    }
    bool IterateDirectoryWithStat(const FWideString& Directory, FDirectoryStatVisitor& Visitor)
    {
        return Layer().IterateDirectoryWithStat(Directory, Visitor);
    }
    bool IterateDirectoryWithStatRecursively(const FWideString& Directory, FDirectoryStatCallable Callable)
    {
        return Layer().IterateDirectoryWithStatRecursively(Directory, std::move(Callable));
    }
    bool IterateDirectoryWithStatRecursively(const FWideString& Directory, FDirectoryStatVisitor& Visitor)
    {
        return Layer().IterateDirectoryWithStatRecursively(Directory, Visitor);
    }
    // -1 for a missing file.
    double GetFileAgeSeconds(const FWideString& Path);
    FCalendarTime GetTimeStamp(const FWideString& Path) { return Layer().GetTimeStamp(Path); }
    void GetTimeStampPair(const FWideString& PathA, const FWideString& PathB, FCalendarTime& OutA, FCalendarTime& OutB)
    {
        Layer().GetTimeStampPair(PathA, PathB, OutA, OutB);
    }
    bool SetTimeStamp(const FWideString& Path, FCalendarTime Time);
    FCalendarTime GetAccessTimeStamp(const FWideString& Path) { return Layer().GetAccessTimeStamp(Path); }
    FWideString ConvertToRelativePath(const FWideString& Path);
    FWideString ToExternalPathForRead(const FWideString& Path) { return Layer().ToExternalPathForRead(Path); }
    FWideString ToExternalPathForWrite(const FWideString& Path) { return Layer().ToExternalPathForWrite(Path); }
    int64_t FileSize(const FWideString& Path) { return Layer().FileSize(Path); }
    bool SendServerMessage(const FWideString& Message, void* Handler)
    {
        return Layer().SendServerMessage(Message, Handler);
    }
    FWideString GetActualPathName(const FWideString& Path) { return Layer().GetActualPathName(Path); }

    // Test seams: the layer every operation goes to (null restores the physical layer) and the retry sleep.
    using FSleepFunction = void (*)(uint32_t Milliseconds);
#if TAV_TEST_SEAMS
    static void SetLayerForTesting(FPhysicalFileLayer* Layer);
    static void SetSleepForTesting(FSleepFunction Sleep);
#endif

private:
    static FPhysicalFileLayer& Layer();
    ECopyResult CopyWithProgress(const FWideString& Destination, const FWideString& Source, bool bReplace,
                                 bool bEvenIfReadOnly, FCopyProgress& Progress, uint32_t ReadFlags,
                                 uint32_t WriteFlags);
};
