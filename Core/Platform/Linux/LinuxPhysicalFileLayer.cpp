/// \file The physical file layer on POSIX descriptors: handles, mappings, stat queries, listings and tree work.
#include "Core/Platform/PhysicalFileLayer.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/AsyncFileRead.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- Handles --------------------------------------------------------------------------------------------------

FPhysicalFileHandle::FPhysicalFileHandle(int InDescriptor, int InOpenFlags)
    : Descriptor(InDescriptor), OpenFlags(InOpenFlags)
{
    // When the descriptor is negative or fstat fails, FileSize is left as the class initialises
    // it. The size is read once here, then kept up by Write and Truncate, so growth caused by
    // another writer does not show in it.
    struct stat Info;
    if (Descriptor >= 0 && fstat(Descriptor, &Info) == 0)
        FileSize = Info.st_size;
}

// The handle owns its descriptor. A Reopen that failed leaves -1 here, and then there is nothing
// to close.
FPhysicalFileHandle::~FPhysicalFileHandle()
{
    if (Descriptor >= 0)
        close(Descriptor);
}

// Moves nothing in the kernel: Read and Write pass Position to pread and pwrite themselves, and
// the descriptor's own file offset plays no part. Any position is accepted, and one past the end
// shows up as a failed Read.
bool FPhysicalFileHandle::Seek(int64_t NewPosition)
{
    Position = NewPosition;
    return true;
}

// All or nothing for the caller: true only once Count bytes have arrived. Reading 16 bytes at
// position 0 of a 10-byte file gets 10, then 0 at the end of the file, and answers false with
// Position already at 10. A Count of zero or less succeeds without a system call.
bool FPhysicalFileHandle::Read(void* Destination, int64_t Count)
{
    uint8_t* Cursor = static_cast<uint8_t*>(Destination);
    while (Count > 0)
    {
        const ssize_t Got = pread(Descriptor, Cursor, size_t(std::min(Count, MaxChunk)), off_t(Position));
        // A signal came before any byte was moved, so the same chunk is asked for again.
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            return false;
        Position += Got;
        Cursor += Got;
        Count -= Got;
    }
    return true;
}

bool FPhysicalFileHandle::Write(const void* Source, int64_t Count)
{
    const uint8_t* Cursor = static_cast<const uint8_t*>(Source);
    while (Count > 0)
    {
        const ssize_t Put = pwrite(Descriptor, Cursor, size_t(std::min(Count, MaxChunk)), off_t(Position));
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put <= 0)
        {
            // A pwrite that returns 0 sets no errno, so one is given here for callers that report
            // the failure by it.
            if (Put == 0)
                errno = ENOSPC;
            return false;
        }
        Position += Put;
        Cursor += Put;
        Count -= Put;
        // Only a write that goes past the known end raises the size: 10 bytes written at position
        // 5 of an 8-byte file make it 15, while rewriting bytes inside the file leaves it as it
        // was.
        FileSize = std::max(FileSize, Position);
    }
    return true;
}

// The argument is ignored: both kinds of flush wait for fsync, which writes the data and the
// file's metadata.
bool FPhysicalFileHandle::Flush(bool)
{
    return fsync(Descriptor) == 0;
}

bool FPhysicalFileHandle::Truncate(int64_t NewSize)
{
    // The position moves to the new end before the size changes, and stays there even when
    // ftruncate fails.
    Seek(NewSize);
    if (ftruncate(Descriptor, off_t(NewSize)) != 0)
        return false;
    // The size is read back from the file. If that query fails the old FileSize stays, and the
    // truncation still counts as done.
    struct stat Info;
    if (fstat(Descriptor, &Info) == 0)
        FileSize = Info.st_size;
    return true;
}

// Swaps the descriptor for a new one on the same open file, reached through its /proc link and not
// through its path, so a rename since the first open does not matter. Position lives in this
// object and so carries over.
void FPhysicalFileHandle::Reopen()
{
    if (Descriptor < 0)
        return;
    // Room to spare: the fixed text takes 14 characters, an int at most 11, and the ending NUL
    // one.
    char Link[64];
    std::snprintf(Link, sizeof(Link), "/proc/self/fd/%d", Descriptor);
    // Creation and truncation happened at the first open; the reopen only gets a fresh descriptor.
    const int Fresh = open(Link, (OpenFlags & ~(O_CREAT | O_TRUNC | O_EXCL)) | O_CLOEXEC);
    // The old descriptor goes whether or not the open succeeded. After a failed open Descriptor is
    // -1, which the destructor and a further Reopen both pass over.
    close(Descriptor);
    Descriptor = Fresh;
}

// ---- Mapped files ---------------------------------------------------------------------------------------------

FMappedFile::FMappedFile(int64_t InFileSize, int InDescriptor, const FWideString& InPath)
    : FileSize(InFileSize), Descriptor(InDescriptor), Path(InPath)
{
}

// Closing the descriptor does not undo mappings made from it, but each region holds a reference to
// this object and counts itself out through it, so the file object must outlive its regions.
FMappedFile::~FMappedFile()
{
    if (Descriptor >= 0)
        close(Descriptor);
}

// Maps a read-only view of part of the file. mmap wants an aligned file offset, so the view starts
// at the Granularity boundary at or below Offset, and the region's data pointer is moved forward
// by the difference. The last argument is ignored.
std::unique_ptr<FMappedRegion> FMappedFile::MapRegion(int64_t Offset, int64_t BytesToMap, bool)
{
    if (Offset < 0 || Offset >= FileSize || BytesToMap <= 0)
        return nullptr;
    // A request that runs past the end is shortened, so the region can be smaller than BytesToMap;
    // callers must go by the region's own size.
    const int64_t Length = std::min(FileSize - Offset, BytesToMap);
    // With a Granularity of 65536, 1000 bytes at offset 70000 give Base 65536, Lead 4464 and a
    // ViewLength rounded up to 65536. In a 200000-byte file, 3000 bytes at offset 197000 give Base
    // 196608 and Lead 392, and the rounded view is then cut to the 3392 bytes left in the file.
    const int64_t Base = Offset - Offset % Granularity;
    const int64_t Lead = Offset - Base;
    int64_t ViewLength = (Lead + Length + Granularity - 1) / Granularity * Granularity;
    // mmap needs the length Windows infers from 0: the rest of the file.
    if (Base + ViewLength > FileSize)
        ViewLength = FileSize - Base;
    void* View = mmap(nullptr, size_t(ViewLength), PROT_READ, MAP_SHARED, Descriptor, off_t(Base));
    if (View == MAP_FAILED)
        return nullptr;
    // Counted only after the mapping succeeded; the region's destructor takes the count back.
    ++OpenRegions;
    return std::make_unique<FMappedRegion>(static_cast<const uint8_t*>(View) + Lead, Length, *this, Offset, View,
                                           ViewLength);
}

FMappedRegion::FMappedRegion(const uint8_t* InData, int64_t InSize, FMappedFile& InOwner, int64_t InOffset,
                             void* InViewBase, int64_t InViewLength)
    : Data(InData), MappedSize(InSize), Path(InOwner.Path), Offset(InOffset), Owner(InOwner), ViewBase(InViewBase),
      ViewLength(InViewLength)
{
}

// Unmaps from ViewBase with ViewLength, the values mmap was called with or returned. Data may lie
// some way into the view and MappedSize may be shorter, so neither would do here.
FMappedRegion::~FMappedRegion()
{
    munmap(ViewBase, size_t(ViewLength));
    --Owner.OpenRegions;
}

// Brings the mapping into memory by reading one byte in every 4096, two per turn of the loop. For
// 10000 bytes it reads offsets 0, 4096 and 8192; 12288 is past the end and is skipped.
void FMappedRegion::Preload()
{
    int64_t Sum = 0;
    if (MappedSize <= 4096)
    {
        if (MappedSize > 0)
            Sum += Data[0];
    }
    else
    {
        for (int64_t Step = 0; Step < MappedSize; Step += 8192)
        {
            Sum += Data[Step];
            if (Step + 4096 < MappedSize)
                Sum += Data[Step + 4096];
        }
    }
    // The sum has to be used for something, or the compiler could drop the reads above. The yield
    // has no effect on the result.
    if (Sum == 0xBADF00D)
        sched_yield();
}

// ---- Paths ----------------------------------------------------------------------------------------------------

namespace
{
// Full is taken by value because the slashes are collapsed in place; the caller's own text stays
// as it was.
void ToNative(FWideString Full, TArray<char>& Out)
{
    FPathTool::RemoveDuplicateSlashes(Full);
    Utf8FromWide(Full, Out);
}

// Follows symbolic links, so a link is described by its target and a dangling link counts as
// missing. On failure errno is the one stat left.
bool StatPath(const FWideString& Path, struct stat& Info)
{
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Path, Native);
    return stat(Native.GetData(), &Info) == 0;
}

// Whole seconds only: the nanosecond part is dropped, so two changes within one second get the
// same time.
FCalendarTime FromTimespec(const struct timespec& Time)
{
    return FCalendarTime::FromUnixSeconds(Time.tv_sec);
}

// Opens Native with Flags and writes it through to the disk; false with the failing call's errno.
bool SyncNative(const char* Native, int Flags)
{
    const int Opened = open(Native, Flags | O_CLOEXEC);
    if (Opened < 0)
        return false;
    const bool bSynced = fsync(Opened) == 0;
    // close may overwrite errno, so the answer of fsync is kept across it.
    const int Error = errno;
    close(Opened);
    errno = Error;
    return bSynced;
}

FFileStat StatFromInfo(const struct stat& Info)
{
    FFileStat Stat;
    // Linux keeps no creation time in struct stat; the status-change time stands in for it.
    Stat.CreationTime = FromTimespec(Info.st_ctim);
    Stat.AccessTime = FromTimespec(Info.st_atim);
    Stat.ModificationTime = FromTimespec(Info.st_mtim);
    const bool bDirectory = S_ISDIR(Info.st_mode);
    // A directory reports -1, which keeps it apart from an empty file's 0.
    Stat.FileSize = bDirectory ? -1 : int64_t(Info.st_size);
    // Read-only means that the owner's write bit is clear. The group and other bits, and the
    // rights of the calling user, are not looked at.
    Stat.Flags = uint8_t((bDirectory ? FFileStat::IsDirectoryBit : 0) |
                         ((Info.st_mode & S_IWUSR) == 0 ? FFileStat::IsReadOnlyBit : 0) | FFileStat::IsValidBit);
    return Stat;
}

// Names that differ only in case are ordered by the exact comparison, so "a" and "A" are not taken
// as equal and their order does not depend on the order readdir returned them in.
bool CaselessLess(const FWideString& A, const FWideString& B)
{
    const int32 Order = FWideString::Compare(*A, A.Len(), *B, B.Len(), ESearchCase::IgnoreCase);
    return Order != 0 ? Order < 0 : A.Compare(B) < 0;
}

struct FListedEntry
{
    FWideString Name;
    struct stat Info;
    TAV_BITWISE_RELOCATABLE;
};

// The entries of one directory (without "." and ".."), sorted caselessly; false when it cannot be opened.
// Symbolic links are described by lstat, so they never count as directories.
bool ListDirectory(const FWideString& Directory, TArray<FListedEntry>& Out)
{
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Directory, Native);
    DIR* Handle = opendir(Native.GetData());
    if (Handle == nullptr)
        return false;
    // This descriptor belongs to the directory stream: closedir closes it, so it must not be
    // closed separately. Querying entries relative to it saves building a full path for each.
    const int DirFd = dirfd(Handle);
    while (dirent* Entry = readdir(Handle))
    {
        if (std::strcmp(Entry->d_name, ".") == 0 || std::strcmp(Entry->d_name, "..") == 0)
            continue;
        FListedEntry Listed;
        // An entry deleted between readdir and this query is left out, and the listing goes on.
        if (fstatat(DirFd, Entry->d_name, &Listed.Info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Listed.Name = WideFromUtf8(Entry->d_name);
        Out.Add(std::move(Listed));
    }
    closedir(Handle);
    std::sort(Out.GetData(), Out.GetData() + Out.Num(),
              [](const FListedEntry& A, const FListedEntry& B) { return CaselessLess(A.Name, B.Name); });
    return true;
}

FWideString JoinPath(const FWideString& Directory, const FWideString& Name)
{
    FWideString Joined = Directory;
    Joined.AppendPath(*Name, Name.Len());
    return Joined;
}

// Lets the overloads that take a callable share the code written for visitors. It keeps a
// reference, so the callable must live as long as the visitor; here it is the parameter of the
// function that makes the visitor.
class FCallableVisitor : public FDirectoryVisitor
{
public:
    explicit FCallableVisitor(FDirectoryCallable& InCallable) : Callable(InCallable) {}
    bool Visit(const FWideString& Path, bool bIsDirectory) override { return Callable(Path, bIsDirectory); }

private:
    FDirectoryCallable& Callable;
};

class FCallableStatVisitor : public FDirectoryStatVisitor
{
public:
    explicit FCallableStatVisitor(FDirectoryStatCallable& InCallable) : Callable(InCallable) {}
    bool Visit(const FWideString& Path, const FFileStat& Stat) override { return Callable(Path, Stat); }

private:
    FDirectoryStatCallable& Callable;
};

// The group and other bits of the folder holding Native (r-x for both when it cannot be read): what is made inside
// a folder that only its owner may enter grants no one else more than the folder does.
mode_t FolderSharing(char* Native)
{
    // Native is cut short for the stat and restored before the return, so it must be a writable
    // buffer that no other thread is reading. "/a/b" is looked up as "/a", and "/b" as "/".
    char* Slash = std::strrchr(Native, '/');
    if (!Slash)
        return 055;
    // The folder's path in place: cut at the last "/" (the root keeps its "/"), then mended.
    char* Cut = Slash == Native ? Slash + 1 : Slash;
    const char Saved = *Cut;
    *Cut = '\0';
    struct stat Info;
    const bool bRead = stat(Native, &Info) == 0;
    *Cut = Saved;
    // A folder with mode 0750 gives 050, and one with mode 0700 gives 0.
    return bRead ? (Info.st_mode & 077) : 055;
}

// The common open for files. It answers -1 with errno set on failure, and otherwise a descriptor
// that the caller owns and that programs started by exec do not inherit.
int OpenDescriptor(const FWideString& Path, int Flags)
{
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Path, Native);
    // The folder's sharing without the execute bits: a file made in a 0755 folder gets 0644, in a
    // 0775 folder 0664, in a 0700 folder 0600. The process's umask can still take bits away, and a
    // file that already exists keeps its mode.
    const mode_t Mode = (Flags & O_CREAT) != 0 ? (0600 | (FolderSharing(Native.GetData()) & 066)) : 0;
    int Descriptor;
    do
        Descriptor = open(Native.GetData(), Flags | O_CLOEXEC, Mode);
    while (Descriptor < 0 && errno == EINTR);
    if (Descriptor < 0)
        return -1;
    struct stat Info;
    // Windows cannot open a directory as a file; Linux can, and every transfer would then fail.
    if (fstat(Descriptor, &Info) != 0 || S_ISDIR(Info.st_mode))
    {
        // errno is set after the close, which could otherwise replace it.
        close(Descriptor);
        errno = EISDIR;
        return -1;
    }
    return Descriptor;
}

// Copies From to a new file To that must not exist; used where rename cannot cross devices.
bool CopyNoReplace(const char* From, const char* To)
{
    const int Source = open(From, O_RDONLY | O_CLOEXEC);
    if (Source < 0)
        return false;
    struct stat Info;
    if (fstat(Source, &Info) != 0 || !S_ISREG(Info.st_mode))
    {
        // Only a regular file is copied. For anything else the caller gets EXDEV, the error that
        // sent it here.
        close(Source);
        errno = EXDEV;
        return false;
    }
    // O_EXCL refuses an existing target, including a symbolic link of that name, which keeps the
    // promise that nothing is replaced. The source's permission bits are passed on, less the
    // umask.
    const int Target = open(To, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Info.st_mode & 07777);
    if (Target < 0)
    {
        close(Source);
        return false;
    }
    // From here the two handles own the descriptors and close them on every return, so the paths
    // below have no close of their own.
    FPhysicalFileHandle In(Source, O_RDONLY);
    FPhysicalFileHandle Out(Target, O_WRONLY);
    TArray<uint8_t> Buffer;
    // The buffer is as large as the source, but at least 1 byte and at most 1 MiB: 300 bytes for a
    // 300-byte file, 1 for an empty one, for which the loop below does not run.
    Buffer.SetNumUnconstructed(int32(std::min<int64_t>(std::max<int64_t>(In.Size(), 1), 1048576)));
    for (int64_t Left = In.Size(); Left > 0;)
    {
        const int64_t Chunk = std::min<int64_t>(Left, Buffer.Num());
        if (!In.Read(Buffer.GetData(), Chunk) || !Out.Write(Buffer.GetData(), Chunk))
        {
            // A partial target is removed, so that a failed move leaves no file under the new
            // name. unlink may change errno, hence the copy of it.
            const int Saved = errno;
            unlink(To);
            errno = Saved;
            return false;
        }
        Left -= Chunk;
    }
    return true;
}
} // namespace

void FPhysicalFileLayer::ToNativeFilePath(const FWideString& Path, TArray<char>& Out)
{
    ToNative(FPathTool::ToFullPath(Path), Out);
}

void FPhysicalFileLayer::ToNativeDirectoryPath(const FWideString& Path, TArray<char>& Out)
{
    FWideString Full = FPathTool::ToFullPath(Path);
    FPathTool::NormalizeDirectoryName(Full);
    ToNative(std::move(Full), Out);
}

FWideString FPhysicalFileLayer::SystemErrorText(int ErrorNumber)
{
    char Buffer[1024];
    // This is the GNU strerror_r, which returns the text and may leave Buffer unused, so the
    // returned pointer is the one to read.
    const char* Text = strerror_r(ErrorNumber, Buffer, sizeof(Buffer));
    return WideFromUtf8(Text);
}

// ---- The layer ------------------------------------------------------------------------------------------------

FPhysicalFileLayer& FPhysicalFileLayer::Get()
{
    // Made at the first call, with C++ guarding against two threads making it at once.
    static TNeverDestroyed<FPhysicalFileLayer> Layer;
    return Layer.Get();
}

// Anything that is not a directory counts, devices and sockets included, and links are judged by
// their target.
bool FPhysicalFileLayer::FileExists(const FWideString& Path)
{
    struct stat Info;
    return StatPath(Path, Info) && !S_ISDIR(Info.st_mode);
}

int64_t FPhysicalFileLayer::FileSize(const FWideString& Path)
{
    struct stat Info;
    return StatPath(Path, Info) && !S_ISDIR(Info.st_mode) ? int64_t(Info.st_size) : -1;
}

bool FPhysicalFileLayer::DeleteFile(const FWideString& Path)
{
    TArray<char> Native;
    ToNativeFilePath(Path, Native);
    struct stat Info;
    // lstat describes a symbolic link itself. unlink removes the link and not its target, so the
    // target's mode must not decide here.
    if (lstat(Native.GetData(), &Info) != 0)
        return false;
    // Mode bits, not access(): root passes access() for every file, but a read-only file stays protected.
    if (S_ISREG(Info.st_mode) && (Info.st_mode & S_IWUSR) == 0)
    {
        errno = EACCES;
        return false;
    }
    return unlink(Native.GetData()) == 0;
}

// A path that cannot be queried answers false, the same as a writable file.
bool FPhysicalFileLayer::IsReadOnly(const FWideString& Path)
{
    struct stat Info;
    return StatPath(Path, Info) && (Info.st_mode & S_IWUSR) == 0;
}

// rename puts the new file in place in one step: another process opening To finds either the old
// file or the new one. It works only within one file system; unlike MoveFile, this has no fallback
// to copying.
bool FPhysicalFileLayer::ReplaceFile(const FWideString& To, const FWideString& From)
{
    TArray<char> NativeTo;
    TArray<char> NativeFrom;
    ToNativeFilePath(To, NativeTo);
    ToNativeFilePath(From, NativeFrom);
    return rename(NativeFrom.GetData(), NativeTo.GetData()) == 0;
}

// Syncing a file does not by itself store its name in the folder, so a created or renamed file
// needs its folder synced as well. "/a/b" syncs "/a", "/b" syncs "/", and a path without a slash
// the current directory.
bool FPhysicalFileLayer::SyncDirectoryOf(const FWideString& Path)
{
    TArray<char> Native;
    ToNativeFilePath(Path, Native);
    char* const Target = Native.GetData();
    char* const Slash = std::strrchr(Target, '/');
    const char* Directory = ".";
    if (Slash != nullptr)
    {
        // The root keeps its slash.
        Slash[Slash == Target ? 1 : 0] = '\0';
        Directory = Target;
    }
    return SyncNative(Directory, O_RDONLY | O_DIRECTORY);
}

bool FPhysicalFileLayer::SyncFile(const FWideString& Path)
{
    TArray<char> Native;
    ToNativeFilePath(Path, Native);
    return SyncNative(Native.GetData(), O_RDONLY);
}

// Moves without replacing an existing target, by three means in turn: an exclusive rename, a hard
// link followed by removing the old name, and a copy between file systems. If only the last
// removal fails, the answer is false with the file present under both names.
bool FPhysicalFileLayer::MoveFile(const FWideString& To, const FWideString& From)
{
    TArray<char> NativeTo;
    TArray<char> NativeFrom;
    ToNativeFilePath(To, NativeTo);
    ToNativeFilePath(From, NativeFrom);
    if (renameat2(AT_FDCWD, NativeFrom.GetData(), AT_FDCWD, NativeTo.GetData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
    {
        // No RENAME_NOREPLACE on this file system: link fails on an existing target just the same.
        if (link(NativeFrom.GetData(), NativeTo.GetData()) == 0)
            return unlink(NativeFrom.GetData()) == 0;
    }
    // errno may come from the rename or from the link tried after it; either can report that the
    // paths are on different file systems. An existing target gives EEXIST and ends in the plain
    // false below.
    if (errno == EXDEV)
    {
        if (!CopyNoReplace(NativeFrom.GetData(), NativeTo.GetData()))
            return false;
        return unlink(NativeFrom.GetData()) == 0;
    }
    return false;
}

bool FPhysicalFileLayer::SetReadOnly(const FWideString& Path, bool bReadOnly)
{
    TArray<char> Native;
    ToNativeFilePath(Path, Native);
    struct stat Info;
    if (stat(Native.GetData(), &Info) != 0)
        return false;
    // Not an exact round trip: setting read-only clears all three write bits and clearing it gives
    // back the owner's alone, so 0664 becomes 0444 and then 0644. The mask removes the file type
    // bits, which are not chmod's to set.
    const mode_t Mode = bReadOnly ? (Info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (Info.st_mode | S_IWUSR);
    return chmod(Native.GetData(), Mode & 07777) == 0;
}

FCalendarTime FPhysicalFileLayer::GetTimeStamp(const FWideString& Path)
{
    struct stat Info;
    return StatPath(Path, Info) ? FromTimespec(Info.st_mtim) : FCalendarTime();
}

void FPhysicalFileLayer::SetTimeStamp(const FWideString& Path, FCalendarTime Time)
{
    TArray<char> Native;
    ToNativeFilePath(Path, Native);
    struct stat Info;
    if (stat(Native.GetData(), &Info) != 0)
    {
        TAV_LOG(LogTemp, Warning, u"SetTimeStamp: Failed to open file %s", *Path);
        return;
    }
    struct timespec Times[2];
    // The first entry is the access time, which is left untouched; the second is the modification
    // time, set to a whole second.
    Times[0].tv_sec = 0;
    Times[0].tv_nsec = UTIME_OMIT;
    Times[1].tv_sec = time_t(Time.ToUnixSeconds());
    Times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, Native.GetData(), Times, 0) != 0)
        TAV_LOG(LogTemp, Warning, u"SetTimeStamp: Failed to SetFileTime on %s", *Path);
}

FCalendarTime FPhysicalFileLayer::GetAccessTimeStamp(const FWideString& Path)
{
    struct stat Info;
    return StatPath(Path, Info) ? FromTimespec(Info.st_atim) : FCalendarTime();
}

FWideString FPhysicalFileLayer::GetActualPathName(const FWideString& Path)
{
    TArray<char> Native;
    ToNativeFilePath(Path, Native);
    // Given no buffer, realpath allocates the result with malloc, so it has to go back through
    // free. It fails for a path that does not exist, and the full path, links unresolved, is then
    // the answer.
    if (char* Resolved = realpath(Native.GetData(), nullptr))
    {
        FWideString Result = WideFromUtf8(Resolved);
        std::free(Resolved);
        return Result;
    }
    return WideFromUtf8(Native.GetData());
}

std::unique_ptr<FPhysicalFileHandle> FPhysicalFileLayer::OpenRead(const FWideString& Path, bool)
{
    const int Descriptor = OpenDescriptor(Path, O_RDONLY);
    if (Descriptor < 0)
        return nullptr;
    return std::make_unique<FPhysicalFileHandle>(Descriptor, O_RDONLY);
}

// There is no separate overlapped mode here: reads through this handle block like those of
// OpenRead.
std::unique_ptr<FPhysicalFileHandle> FPhysicalFileLayer::OpenReadOverlapped(const FWideString& Path, bool bAllowWrite)
{
    return OpenRead(Path, bAllowWrite);
}

std::unique_ptr<FPhysicalFileHandle> FPhysicalFileLayer::OpenWrite(const FWideString& Path, bool bAppend,
                                                                   bool bAllowRead)
{
    // Never O_APPEND: Linux pwrite ignores the offset on such a descriptor, so an append only starts at the end.
    const int Flags = (bAllowRead ? O_RDWR : O_WRONLY) | O_CREAT | (bAppend ? 0 : O_TRUNC);
    const int Descriptor = OpenDescriptor(Path, Flags);
    if (Descriptor < 0)
        return nullptr;
    // The handle keeps Flags for Reopen, which removes the creating and truncating ones before it
    // uses them.
    auto Handle = std::make_unique<FPhysicalFileHandle>(Descriptor, Flags);
    if (bAppend)
        Handle->SeekFromEnd(0);
    return Handle;
}

bool FPhysicalFileLayer::DirectoryExists(const FWideString& Path)
{
    // An empty path counts as existing; it is answered here, before it would be turned into a full
    // path.
    if (Path.IsEmpty())
        return true;
    TArray<char> Native;
    ToNativeDirectoryPath(Path, Native);
    struct stat Info;
    return stat(Native.GetData(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool FPhysicalFileLayer::CreateDirectory(const FWideString& Path, bool bOwnerOnly)
{
    TArray<char> Native;
    ToNativeDirectoryPath(Path, Native);
    // The umask can narrow what mkdir grants, even to the owner, so the owner-only case sets 0700
    // again with chmod. Otherwise the new directory takes the group and other bits of its parent:
    // 0755 inside a 0755 folder, 0700 inside a 0700 one.
    if (mkdir(Native.GetData(), bOwnerOnly ? 0700 : (0700 | FolderSharing(Native.GetData()))) == 0)
        return !bOwnerOnly || chmod(Native.GetData(), 0700) == 0;
    // Windows reports an existing directory (and only a directory here) as success.
    struct stat Info;
    // The stat below may overwrite errno, and callers should see why mkdir failed.
    const int Saved = errno;
    if (Saved == EEXIST && stat(Native.GetData(), &Info) == 0 && S_ISDIR(Info.st_mode))
        return true;
    errno = Saved;
    return false;
}

bool FPhysicalFileLayer::DeleteDirectory(const FWideString& Path)
{
    TArray<char> Native;
    ToNativeDirectoryPath(Path, Native);
    if (rmdir(Native.GetData()) == 0)
        return true;
    // rmdir removes only an empty directory. When it fails because the directory is already gone,
    // the wish is met and the answer is true; when the directory is still there, the caller gets
    // rmdir's own errno back.
    const int Saved = errno;
    if (DirectoryExists(Path))
    {
        errno = Saved;
        return false;
    }
    return true;
}

FFileStat FPhysicalFileLayer::GetFileStat(const FWideString& Path)
{
    struct stat Info;
    return StatPath(Path, Info) ? StatFromInfo(Info) : FFileStat();
}

bool FPhysicalFileLayer::IterateDirectory(const FWideString& Directory, FDirectoryCallable Callable)
{
    FCallableVisitor Visitor(Callable);
    return IterateDirectory(Directory, Visitor);
}

bool FPhysicalFileLayer::IterateDirectory(const FWideString& Directory, FDirectoryVisitor& Visitor)
{
    // The listing is complete and closed before the first visit, so a visitor may delete or create
    // entries in this directory without disturbing the walk. FDeleteVisitor depends on that.
    TArray<FListedEntry> Entries;
    // A directory that cannot be opened counts as empty. False means just one thing: the visitor
    // asked to stop.
    if (!ListDirectory(Directory, Entries))
        return true;
    for (const FListedEntry& Entry : Entries)
    {
        if (!Visitor.Visit(JoinPath(Directory, Entry.Name), S_ISDIR(Entry.Info.st_mode)))
            return false;
    }
    return true;
}

bool FPhysicalFileLayer::IterateDirectoryWithStat(const FWideString& Directory, FDirectoryStatCallable Callable)
{
    FCallableStatVisitor Visitor(Callable);
    return IterateDirectoryWithStat(Directory, Visitor);
}

bool FPhysicalFileLayer::IterateDirectoryWithStat(const FWideString& Directory, FDirectoryStatVisitor& Visitor)
{
    TArray<FListedEntry> Entries;
    if (!ListDirectory(Directory, Entries))
        return true;
    for (const FListedEntry& Entry : Entries)
    {
        if (!Visitor.Visit(JoinPath(Directory, Entry.Name), StatFromInfo(Entry.Info)))
            return false;
    }
    return true;
}

std::unique_ptr<FAsyncFileHandle> FPhysicalFileLayer::OpenAsyncRead(const FWideString& Path)
{
    return std::make_unique<FAsyncFileHandle>(*this, Path);
}

std::unique_ptr<FMappedFile> FPhysicalFileLayer::OpenMapped(const FWideString& Path)
{
    const int64_t Size = FileSize(Path);
    // A missing path or a directory gives -1, and an empty file 0, which mmap cannot map.
    if (Size <= 0)
        return nullptr;
    const int Descriptor = OpenDescriptor(Path, O_RDONLY);
    if (Descriptor < 0)
        return nullptr;
    return std::make_unique<FMappedFile>(Size, Descriptor, Path);
}

void FPhysicalFileLayer::GetTimeStampPair(const FWideString& PathA, const FWideString& PathB, FCalendarTime& OutA,
                                          FCalendarTime& OutB)
{
    // Where there is a lower layer, it answers for both paths in one call; the two queries below
    // run when there is none.
    if (FPhysicalFileLayer* Lower = GetLowerLayer())
    {
        Lower->GetTimeStampPair(PathA, PathB, OutA, OutB);
        return;
    }
    OutA = GetTimeStamp(PathA);
    OutB = GetTimeStamp(PathB);
}

FCalendarTime FPhysicalFileLayer::GetTimeStampLocal(const FWideString& Path)
{
    const FCalendarTime Utc = GetTimeStamp(Path);
    // Shifts the UTC time by the difference between local time and UTC as it is now, not as it was
    // at the file's date. At two hours ahead of UTC, 10:00 becomes 12:00.
    return FCalendarTime::FromTicks(Utc.TickCount +
                                    (FCalendarTime::LocalNow().TickCount - FCalendarTime::UtcNow().TickCount));
}

bool FPhysicalFileLayer::IterateDirectoryRecursively(const FWideString& Directory, FDirectoryCallable Callable)
{
    FCallableVisitor Visitor(Callable);
    return IterateDirectoryRecursively(Directory, Visitor);
}

// Walks breadth first: a directory's own entries are all visited before those of its
// subdirectories. If the root holds "a" and "f", and "a" holds "b", the visits are a, f, b. Links
// to directories are listed as plain entries and not entered, so a link that points upwards causes
// no endless walk.
bool FPhysicalFileLayer::IterateDirectoryRecursively(const FWideString& Directory, FDirectoryVisitor& Visitor)
{
    // Levels run on the calling thread: the library installs no task pool for a parallel walk.
    class FLevelVisitor : public FDirectoryVisitor
    {
    public:
        FLevelVisitor(FDirectoryVisitor& InInner, TArray<FWideString>& InPending) : Inner(InInner), Pending(InPending)
        {
        }
        bool Visit(const FWideString& Path, bool bIsDirectory) override
        {
            const bool bResult = Inner.Visit(Path, bIsDirectory);
            // A directory is queued only after the inner visitor accepted it. A refusal ends the
            // whole walk; it does not just skip that directory.
            if (bResult && bIsDirectory)
                Pending.Add(Path);
            return bResult;
        }

    private:
        FDirectoryVisitor& Inner;
        TArray<FWideString>& Pending;
    };
    TArray<FWideString> Pending;
    Pending.Add(Directory);
    bool bContinue = true;
    while (bContinue && Pending.Num() > 0)
    {
        // The current level is moved out and Pending made empty again, since the wrapper adds the
        // next level to Pending while Level is being iterated.
        TArray<FWideString> Level = std::move(Pending);
        Pending = TArray<FWideString>();
        FLevelVisitor Wrapper(Visitor, Pending);
        for (const FWideString& Each : Level)
        {
            if (!IterateDirectory(Each, Wrapper))
            {
                bContinue = false;
                break;
            }
        }
    }
    return bContinue;
}

bool FPhysicalFileLayer::IterateDirectoryWithStatRecursively(const FWideString& Directory,
                                                             FDirectoryStatCallable Callable)
{
    FCallableStatVisitor Visitor(Callable);
    return IterateDirectoryWithStatRecursively(Directory, Visitor);
}

// Unlike the walk without stats, this one goes depth first: a directory's contents are visited
// right after the directory itself, before its next sibling. The nesting of calls grows with the
// depth of the tree.
bool FPhysicalFileLayer::IterateDirectoryWithStatRecursively(const FWideString& Directory,
                                                             FDirectoryStatVisitor& Visitor)
{
    class FDepthVisitor : public FDirectoryStatVisitor
    {
    public:
        FDepthVisitor(FPhysicalFileLayer& InLayer, FDirectoryStatVisitor& InInner) : Layer(InLayer), Inner(InInner) {}
        bool Visit(const FWideString& Path, const FFileStat& Stat) override
        {
            const bool bResult = Inner.Visit(Path, Stat);
            if (bResult && Stat.IsDirectory())
                return Layer.IterateDirectoryWithStat(Path, *this);
            return bResult;
        }

    private:
        FPhysicalFileLayer& Layer;
        FDirectoryStatVisitor& Inner;
    };
    FDepthVisitor Wrapper(*this, Visitor);
    return IterateDirectoryWithStat(Directory, Wrapper);
}

namespace
{
// Collects files and passes over directories, accepting them so that a recursive walk still enters
// them. Results are added to whatever Out already holds.
class FFindFilesVisitor : public FDirectoryVisitor
{
public:
    FFindFilesVisitor(TArray<FWideString>& InOut, const char16_t* Extension)
        : FDirectoryVisitor(true), Out(InOut), Suffix(Extension != nullptr ? Extension : u"")
    {
    }
    bool Visit(const FWideString& Path, bool bIsDirectory) override
    {
        if (bIsDirectory)
            return true;
        // The extension is compared with the end of the whole path, so "txt" also matches a file
        // named "notxt", while ".txt" needs the dot. A null or empty extension matches every file.
        if (!Suffix.IsEmpty() && (Path.Len() < Suffix.Len() || !Path.EndsWith(Suffix)))
            return true;
        std::lock_guard Guard(Lock);
        Out.Add(Path);
        return true;
    }

private:
    TArray<FWideString>& Out;
    FWideString Suffix;
    std::mutex Lock;
};
} // namespace

void FPhysicalFileLayer::FindFiles(TArray<FWideString>& Out, const FWideString& Directory, const char16_t* Extension)
{
    FFindFilesVisitor Visitor(Out, Extension);
    IterateDirectory(Directory, Visitor);
}

void FPhysicalFileLayer::FindFilesRecursively(TArray<FWideString>& Out, const FWideString& Directory,
                                              const char16_t* Extension)
{
    FFindFilesVisitor Visitor(Out, Extension);
    IterateDirectoryRecursively(Directory, Visitor);
}

// Empties the tree from the bottom up, then removes its root. One failure does not stop the work:
// as much as possible is deleted, and the first error is the one reported.
bool FPhysicalFileLayer::DeleteDirectoryRecursively(const FWideString& Directory)
{
    class FDeleteVisitor : public FDirectoryVisitor
    {
    public:
        explicit FDeleteVisitor(FPhysicalFileLayer& InLayer) : Layer(InLayer) {}
        bool Visit(const FWideString& Path, bool bIsDirectory) override
        {
            bool bDeleted;
            if (bIsDirectory)
            {
                // The contents go first, since rmdir refuses a directory that is not empty. The
                // same visitor handles every level, so they all share one Error.
                Layer.IterateDirectory(Path, *this);
                bDeleted = Layer.DeleteDirectory(Path);
            }
            else
            {
                bDeleted = Layer.DeleteFile(Path);
                if (!bDeleted)
                {
                    // DeleteFile refuses a regular file without the owner's write bit, so the bit
                    // is set and the deletion tried once more.
                    Layer.SetReadOnly(Path, false);
                    bDeleted = Layer.DeleteFile(Path);
                }
            }
            if (!bDeleted && Error == 0)
                Error = errno;
            return true;
        }
        FPhysicalFileLayer& Layer;
        int Error = 0;
    };
    FDeleteVisitor Visitor(*this);
    IterateDirectory(Directory, Visitor);
    if (!DeleteDirectory(Directory) && Visitor.Error == 0)
        Visitor.Error = errno;
    // What counts is whether the directory is gone at the end. One that did not exist to begin
    // with therefore succeeds.
    if (DirectoryExists(Directory))
    {
        errno = Visitor.Error;
        return false;
    }
    return true;
}

// Tries the full path first and turns to the parents only when that fails. With just "/a" present,
// "/a/b/c" fails, the call for "/a/b" succeeds, and the second try makes "c".
bool FPhysicalFileLayer::CreateDirectoryTree(const FWideString& Directory, bool bOwnerOnly)
{
    FWideString Path = Directory;
    FPathTool::NormalizeDirectoryName(Path);
    if (CreateDirectory(Path, bOwnerOnly))
        return true;
    const int32 Slash = Path.FindLastChar(u'/');
    // The recursion ends at a name directly under the root, where the slash is at index 0, or at a
    // path with no slash. The parent's call does not pass bOwnerOnly on, so that setting applies
    // to the last directory alone.
    if (Slash > 0)
    {
        if (!CreateDirectoryTree(FWideString(Slash, *Path)))
            return false;
        if (CreateDirectory(Path, bOwnerOnly))
            return true;
    }
    // The check below may change errno, so the error from creating the directory is put back when
    // it is the answer.
    const int Saved = errno;
    const bool bExists = DirectoryExists(Path);
    if (!bExists)
        errno = Saved;
    return bExists;
}

bool FPhysicalFileLayer::CopyFile(const FWideString& To, const FWideString& From, uint32_t ReadFlags,
                                  uint32_t WriteFlags)
{
    std::unique_ptr<FPhysicalFileHandle> Source = OpenRead(From, (ReadFlags & 1) != 0);
    if (Source == nullptr)
        return false;
    std::unique_ptr<FPhysicalFileHandle> Destination = OpenWrite(To, false, (WriteFlags & 1) != 0);
    if (Destination == nullptr)
        return false;
    bool bOk = true;
    const int64_t Size = Source->Size();
    // An empty source needs no buffer; opening the destination has already created or emptied it.
    if (Size >= 1)
    {
        // At most 1 MiB at a time: a file of 2621440 bytes goes in chunks of 1048576, 1048576 and
        // 524288. The size is the one read when the source was opened.
        const int64_t BufferSize = std::min<int64_t>(Size, 1048576);
        uint8_t* Buffer = static_cast<uint8_t*>(GetSdkAllocator().Allocate(size_t(BufferSize), 16));
        for (int64_t Left = Size; Left > 0 && bOk;)
        {
            const int64_t Chunk = std::min(Left, BufferSize);
            // The first failed read or write ends the loop, and the buffer is still freed below.
            // What was written up to then stays in the destination.
            bOk = Source->Read(Buffer, Chunk) && Destination->Write(Buffer, Chunk);
            Left -= Chunk;
        }
        GetSdkAllocator().Free(Buffer);
    }
    return bOk;
}

// Copies the contents of the source into the destination, which is created when missing. The walk
// visits a directory before what it holds, so the target folder is there when its files are
// copied. The first entry that fails stops the copy, and what was already copied remains.
bool FPhysicalFileLayer::CopyDirectoryTree(const FWideString& DestinationIn, const FWideString& SourceIn,
                                           bool bOverwriteAll)
{
    FWideString Destination = DestinationIn;
    FWideString Source = SourceIn;
    FPathTool::NormalizeDirectoryName(Destination);
    FPathTool::NormalizeDirectoryName(Source);
    if (!DirectoryExists(Source))
        return false;
    if (!DirectoryExists(Destination) && !CreateDirectory(Destination))
        return false;
    class FCopier : public FDirectoryVisitor
    {
    public:
        FCopier(FPhysicalFileLayer& InLayer, const FWideString& InFrom, const FWideString& InTo, bool bInOverwrite)
            : Layer(InLayer), From(InFrom), To(InTo), bOverwrite(bInOverwrite)
        {
        }
        bool Visit(const FWideString& Path, bool bIsDirectory) override
        {
            // Every entry starts with the source path; only that prefix is swapped, so a deeper component that
            // repeats the source path is kept.
            FWideString NewPath = To;
            // With From "/a/b" and To "/x", the path "/a/b/c/d" becomes "/x/c/d".
            NewPath.AppendRange(*Path + From.Len(), Path.Len() - From.Len());
            if (bIsDirectory)
                return Layer.CreateDirectoryTree(NewPath) || Layer.DirectoryExists(NewPath);
            if (Layer.FileExists(NewPath) && bOverwrite)
                Layer.DeleteFile(NewPath);
            return Layer.CopyFile(NewPath, Path, 0, 0);
        }

    private:
        FPhysicalFileLayer& Layer;
        // Both refer to the normalised local strings of the enclosing function, which outlive the
        // copier. From must be the very text the walk starts with, since its length decides where
        // each path is cut.
        const FWideString& From;
        const FWideString& To;
        bool bOverwrite;
    };
    FCopier Copier(*this, Source, Destination, bOverwriteAll);
    return IterateDirectoryRecursively(Source, Copier);
}

// On this layer a file's external path is simply its full path, for reading and for writing alike.
FWideString FPhysicalFileLayer::ToExternalPathForRead(const FWideString& Path)
{
    return FPathTool::ToFullPath(Path);
}

FWideString FPhysicalFileLayer::ToExternalPathForWrite(const FWideString& Path)
{
    return FPathTool::ToFullPath(Path);
}
