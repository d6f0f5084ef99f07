/// \file FPhysicalFileLayer, the bottom of the file stack, with its file handles, mapped files and stat records.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"

#include <cstdint>
#include <memory>

class FAsyncFileHandle;
class FPhysicalFileLayer;

// An open file with positional reads and writes. Owns its descriptor and closes it when destroyed. Used by one
// thread at a time. Transfers fail (false) on any error and on a short transfer; the position then stands after
// the bytes that did move.
class FPhysicalFileHandle
{
public:
    // Takes over Descriptor (-1 gives a handle whose transfers fail). OpenFlags are kept for Reopen.
    FPhysicalFileHandle(int Descriptor, int InOpenFlags);
    FPhysicalFileHandle(const FPhysicalFileHandle&) = delete;
    FPhysicalFileHandle& operator=(const FPhysicalFileHandle&) = delete;
    virtual ~FPhysicalFileHandle();

    int64_t Tell() const { return Position; }
    bool Seek(int64_t NewPosition);
    bool SeekFromEnd(int64_t Relative) { return Seek(FileSize + Relative); }
    bool Read(void* Destination, int64_t Count);
    bool Write(const void* Source, int64_t Count);
    bool Flush(bool bFull = false);
    bool Truncate(int64_t NewSize);
    // Opens the same file again with the same flags and drops the old descriptor; on failure the handle is
    // unusable from then on.
    void Reopen();
    int64_t Size() const { return FileSize; }

    // Largest count handed to one pread or pwrite.
    static constexpr int64_t MaxChunk = 0x7FFFF000;

private:
    int Descriptor;
    int64_t Position = 0;
    int64_t FileSize = 0;
    int OpenFlags;
};

class FMappedRegion;

// A file opened for read-only mapping. Must outlive its regions. One thread at a time.
class FMappedFile
{
public:
    FMappedFile(int64_t InFileSize, int InDescriptor, const FWideString& InPath);
    FMappedFile(const FMappedFile&) = delete;
    FMappedFile& operator=(const FMappedFile&) = delete;
    virtual ~FMappedFile();

    // A view of [Offset, Offset + BytesToMap) cut at the end of the file; null when the mapping fails or the
    // offset lies outside the file. The hint is ignored.
    std::unique_ptr<FMappedRegion> MapRegion(int64_t Offset, int64_t BytesToMap, bool bPreloadHint = false);

    int64_t GetFileSize() const { return FileSize; }
    int32_t GetOpenRegions() const { return OpenRegions; }

    // Views start on multiples of this granularity.
    static constexpr int64_t Granularity = 65536;

private:
    friend class FMappedRegion;
    int64_t FileSize;
    int Descriptor;
    FWideString Path;
    int32_t OpenRegions = 0;
};

// A read-only view; unmapped when destroyed.
class FMappedRegion
{
public:
    FMappedRegion(const uint8_t* InData, int64_t InSize, FMappedFile& InOwner, int64_t InOffset, void* InViewBase,
                  int64_t InViewLength);
    FMappedRegion(const FMappedRegion&) = delete;
    FMappedRegion& operator=(const FMappedRegion&) = delete;
    virtual ~FMappedRegion();
    // Touches every page of the region.
    void Preload();

    const uint8_t* GetData() const { return Data; }
    int64_t GetSize() const { return MappedSize; }
    const void* GetViewBase() const { return ViewBase; }
    int64_t GetViewLength() const { return ViewLength; }
    int64_t GetOffset() const { return Offset; }

private:
    const uint8_t* Data;
    int64_t MappedSize;
    FWideString Path;
    int64_t Offset;
    FMappedFile& Owner;
    void* ViewBase;
    int64_t ViewLength;
};

// A stat answer. Times are UTC whole seconds; size is -1 for directories and failed queries.
struct FFileStat
{
    FCalendarTime CreationTime;
    FCalendarTime AccessTime;
    FCalendarTime ModificationTime;
    int64_t FileSize = -1;
    uint8_t Flags = 0;

    static constexpr uint8_t IsDirectoryBit = 1;
    static constexpr uint8_t IsReadOnlyBit = 2;
    static constexpr uint8_t IsValidBit = 4;
    bool IsDirectory() const { return (Flags & IsDirectoryBit) != 0; }
    bool IsReadOnly() const { return (Flags & IsReadOnlyBit) != 0; }
    bool IsValid() const { return (Flags & IsValidBit) != 0; }
};

// Directory walk callbacks; a false result stops the walk.
class FDirectoryVisitor
{
public:
    explicit FDirectoryVisitor(bool bInThreadSafe = false) : bThreadSafe(bInThreadSafe) {}
    virtual ~FDirectoryVisitor() = default;
    virtual bool Visit(const FWideString& Path, bool bIsDirectory) = 0;
    bool IsThreadSafe() const { return bThreadSafe; }

private:
    bool bThreadSafe;
};

class FDirectoryStatVisitor
{
public:
    virtual ~FDirectoryStatVisitor() = default;
    virtual bool Visit(const FWideString& Path, const FFileStat& Stat) = 0;
};

using FDirectoryCallable = TCallable<bool(const FWideString&, bool)>;
using FDirectoryStatCallable = TCallable<bool(const FWideString&, const FFileStat&)>;

// The one object through which file and directory operations reach the operating system. Library paths ("/" or
// "\" separators, relative ones taken against the base directory) become absolute UTF-8 paths here. Stateless and
// safe on every thread; failures are reported by the result (false, null, -1, tick 0) with errno left as the
// failing call set it. Nothing is retried here. Operations are virtual so that a layer can stand in for it.
//
// Linux forms of the Windows behaviour: a read-only file is one without the owner's write bit, and DeleteFile
// refuses it (EACCES) as Windows does; MoveFile never replaces its target; listings are sorted without regard to
// ASCII case, so their order does not depend on the file system; symbolic links are listed as files, so walks
// and recursive deletion never follow them. Share modes have no Linux counterpart and are ignored.
class FPhysicalFileLayer
{
public:
    static FPhysicalFileLayer& Get();
    virtual ~FPhysicalFileLayer() = default;

    // Layer interface; the physical layer is the lowest one and has nothing to forward to.
    virtual void SetSandboxed(bool) {}
    virtual bool IsSandboxed() const { return false; }
    virtual bool WantsToBeUsed() { return true; }
    virtual bool Initialize() { return true; }
    virtual void Tick() {}
    virtual FPhysicalFileLayer* GetLowerLayer() { return nullptr; }
    virtual void SetLowerLayer(FPhysicalFileLayer*) {}
    virtual const char16_t* GetName() const { return u"PhysicalFile"; }

    virtual bool FileExists(const FWideString& Path);
    virtual int64_t FileSize(const FWideString& Path);
    virtual bool DeleteFile(const FWideString& Path);
    virtual bool IsReadOnly(const FWideString& Path);
    virtual bool MoveFile(const FWideString& To, const FWideString& From);
    // Moves From over To in one step (an existing To is replaced, never first deleted); both on one file system.
    // False with errno set.
    virtual bool ReplaceFile(const FWideString& To, const FWideString& From);
    // Writes the file's data through to the disk. False with errno set.
    virtual bool SyncFile(const FWideString& Path);
    // Writes the directory holding Path through to the disk, so that an entry moved into it survives a crash. False
    // with errno set.
    virtual bool SyncDirectoryOf(const FWideString& Path);
    virtual bool SetReadOnly(const FWideString& Path, bool bReadOnly);
    virtual FCalendarTime GetTimeStamp(const FWideString& Path);
    virtual void SetTimeStamp(const FWideString& Path, FCalendarTime Time);
    virtual FCalendarTime GetAccessTimeStamp(const FWideString& Path);
    virtual FWideString GetActualPathName(const FWideString& Path);
    // Handles belong to the caller; null on failure (a directory cannot be opened as a file).
    virtual std::unique_ptr<FPhysicalFileHandle> OpenRead(const FWideString& Path, bool bAllowWrite = false);
    virtual std::unique_ptr<FPhysicalFileHandle> OpenReadOverlapped(const FWideString& Path, bool bAllowWrite = false);
    virtual std::unique_ptr<FPhysicalFileHandle> OpenWrite(const FWideString& Path, bool bAppend = false,
                                                           bool bAllowRead = false);
    virtual bool DirectoryExists(const FWideString& Path);
    // A new folder or file grants group and others no more than the folder it is made in; an owner-only folder is
    // 0700 whatever the umask.
    virtual bool CreateDirectory(const FWideString& Path, bool bOwnerOnly = false);
    virtual bool DeleteDirectory(const FWideString& Path);
    virtual FFileStat GetFileStat(const FWideString& Path);
    bool IterateDirectory(const FWideString& Directory, FDirectoryCallable Callable);
    virtual bool IterateDirectory(const FWideString& Directory, FDirectoryVisitor& Visitor);
    bool IterateDirectoryWithStat(const FWideString& Directory, FDirectoryStatCallable Callable);
    virtual bool IterateDirectoryWithStat(const FWideString& Directory, FDirectoryStatVisitor& Visitor);
    // The caller owns the handle, which must outlive its requests.
    virtual std::unique_ptr<FAsyncFileHandle> OpenAsyncRead(const FWideString& Path);
    virtual void SetAsyncPriorityFloor(int32_t) {}
    // The caller owns the mapped file; null for a missing or empty file.
    virtual std::unique_ptr<FMappedFile> OpenMapped(const FWideString& Path);
    virtual void GetTimeStampPair(const FWideString& PathA, const FWideString& PathB, FCalendarTime& OutA,
                                  FCalendarTime& OutB);
    virtual FCalendarTime GetTimeStampLocal(const FWideString& Path);
    bool IterateDirectoryRecursively(const FWideString& Directory, FDirectoryCallable Callable);
    // Level by level: every entry of a level is visited before any entry of the next.
    virtual bool IterateDirectoryRecursively(const FWideString& Directory, FDirectoryVisitor& Visitor);
    bool IterateDirectoryWithStatRecursively(const FWideString& Directory, FDirectoryStatCallable Callable);
    // Depth first.
    virtual bool IterateDirectoryWithStatRecursively(const FWideString& Directory, FDirectoryStatVisitor& Visitor);
    virtual void FindFiles(TArray<FWideString>& Out, const FWideString& Directory, const char16_t* Extension);
    virtual void FindFilesRecursively(TArray<FWideString>& Out, const FWideString& Directory,
                                      const char16_t* Extension);
    virtual bool DeleteDirectoryRecursively(const FWideString& Directory);
    // The missing parents as CreateDirectory makes them, the last folder owner-only when asked.
    virtual bool CreateDirectoryTree(const FWideString& Directory, bool bOwnerOnly = false);
    // Bit 0 of ReadFlags: others may write the source; bit 0 of WriteFlags: others may read the destination.
    virtual bool CopyFile(const FWideString& To, const FWideString& From, uint32_t ReadFlags = 0,
                          uint32_t WriteFlags = 0);
    virtual bool CopyDirectoryTree(const FWideString& Destination, const FWideString& Source, bool bOverwriteAll);
    virtual FWideString ToExternalPathForRead(const FWideString& Path);
    virtual FWideString ToExternalPathForWrite(const FWideString& Path);
    virtual bool SendServerMessage(const FWideString&, void*) { return false; }
    virtual bool CreatesPublicFiles() const { return false; }
    virtual void SetCreatePublicFiles(bool) {}

    // The absolute, slash-collapsed UTF-8 path the operating system is given. The directory form drops one
    // trailing "/" first.
    static void ToNativeFilePath(const FWideString& Path, TArray<char>& Out);
    static void ToNativeDirectoryPath(const FWideString& Path, TArray<char>& Out);
    // The system's message for an error number.
    static FWideString SystemErrorText(int ErrorNumber);
};
