/// \file The file service: signed-content refusal, parent creation, move and delete retries, wildcard listings.
#include "Core/Platform/FileService.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/FileArchives.h"
#include "Core/Platform/FileHashCheck.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Text/StringUtilities.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace
{
// Carries out file operations by putting policy on top of a physical layer that does the disk
// work. Calls fetch that layer through Layer(), so an override stored here redirects the service's
// operations, while GSleep supplies the waits between retries. Writers and Delete first ask the
// signed-file table whether the path is protected. Copies either go to the layer whole or, with a
// progress sink, run chunk by chunk through the archives made here. Listings all end in
// FindFileNamesMatching, which returns leaf names that the recursive search joins back into paths.
// The pointer does not own the layer, so an override must outlive its use.
std::atomic<FPhysicalFileLayer*> GLayerOverride{nullptr};

void DefaultSleep(uint32_t Milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// Holds a callable function at all times: it starts as DefaultSleep, and the setter swaps null for
// DefaultSleep, so the retry code calls the loaded pointer without a check.
std::atomic<FFileService::FSleepFunction> GSleep{&DefaultSleep};

constexpr uint32_t RetryDelayMs = 500;
constexpr int32 MoveRetries = 10;

// Only asks whether the table has an entry for the path; the null second argument says that the
// entry itself is not wanted. It says nothing about whether the file is on disk.
bool IsSignedFile(const FWideString& Path)
{
    return FFileHashTable::Find(Path, nullptr);
}

bool HasFlag(uint32_t Flags, EFileWriteFlags Flag)
{
    return (Flags & uint32_t(Flag)) != 0;
}

bool HasFlag(uint32_t Flags, EFileReadFlags Flag)
{
    return (Flags & uint32_t(Flag)) != 0;
}

FWideString ParentOf(const FWideString& Path)
{
    return FPathTool::ParentPathFromTemp(FWideString(Path));
}

// The same file: the same absolute path, or (case-sensitive file systems let two spellings name two files) the
// same device and inode.
bool IsSameFile(const FWideString& A, const FWideString& B)
{
    // Both paths are made absolute against the same base, so a relative and an absolute spelling
    // of one file already match here and need no disk access.
    const FWideString Base(FPlatformProcess::GetBaseDirectory());
    const FWideString FullA = FPathTool::ToFullPathFrom(Base, A);
    const FWideString FullB = FPathTool::ToFullPathFrom(Base, B);
    if (FullA == FullB)
        return true;
    TArray<char> NativeA;
    TArray<char> NativeB;
    FPhysicalFileLayer::ToNativeFilePath(FullA, NativeA);
    FPhysicalFileLayer::ToNativeFilePath(FullB, NativeB);
    struct stat InfoA;
    struct stat InfoB;
    // A failed stat on either side gives false, so a destination that does not exist yet counts as
    // a different file. stat follows symbolic links, so a link to the source counts as the source
    // itself. Device and inode are compared together because inode numbers repeat across file
    // systems.
    return stat(NativeA.GetData(), &InfoA) == 0 && stat(NativeB.GetData(), &InfoB) == 0 &&
           InfoA.st_dev == InfoB.st_dev && InfoA.st_ino == InfoB.st_ino;
}
} // namespace

FFileService& FFileService::Get()
{
    // Constructed on the first call; the language makes other threads arriving at that moment wait
    // until construction has finished.
    static TNeverDestroyed<FFileService> Service;
    return Service.Get();
}

FPhysicalFileLayer& FFileService::Layer()
{
    // The acquire load pairs with the release store in SetLayerForTesting, so a thread that sees
    // the new pointer also sees the layer it points to fully set up.
    FPhysicalFileLayer* Override = GLayerOverride.load(std::memory_order_acquire);
    return Override != nullptr ? *Override : FPhysicalFileLayer::Get();
}

#if TAV_TEST_SEAMS
void FFileService::SetLayerForTesting(FPhysicalFileLayer* Layer)
{
    GLayerOverride.store(Layer, std::memory_order_release);
}

void FFileService::SetSleepForTesting(FSleepFunction Sleep)
{
    GSleep.store(Sleep != nullptr ? Sleep : &DefaultSleep);
}
#endif

std::unique_ptr<FArchive> FFileService::CreateFileReader(const FWideString& Path, uint32_t ReadFlags)
{
    std::unique_ptr<FPhysicalFileHandle> Handle =
        Layer().OpenRead(Path, HasFlag(ReadFlags, EFileReadFlags::AllowWrite));
    if (Handle == nullptr)
    {
        if (HasFlag(ReadFlags, EFileReadFlags::NoFail))
            TAV_LOG(LogFileManager, Fatal, u"Failed to read file: %s", *Path);
        return nullptr;
    }
    const int64_t Size = Handle->Size();
    return std::make_unique<FFileReaderArchive>(std::move(Handle), Path, Size);
}

std::unique_ptr<FArchive> FFileService::CreateFileWriter(const FWideString& Path, uint32_t WriteFlags)
{
    // Both conditions matter: a signed path with no file on disk (size -1) may still be created,
    // while an existing one gets a dummy writer. The caller receives a non-null archive in that
    // case, so a null check does not reveal the refusal.
    if (IsSignedFile(Path) && FileSize(Path) != -1)
    {
        TAV_LOG(LogFileManager, Log, u"Can't write to signed game file: %s", *Path);
        return std::make_unique<FArchiveFileWriterDummy>();
    }
    // Has to come before the open, since a read-only file would otherwise refuse to be opened for
    // writing.
    if (HasFlag(WriteFlags, EFileWriteFlags::EvenIfReadOnly))
        Layer().SetReadOnly(Path, false);
    const bool bAppend = HasFlag(WriteFlags, EFileWriteFlags::Append);
    const bool bAllowRead = HasFlag(WriteFlags, EFileWriteFlags::AllowRead);
    std::unique_ptr<FPhysicalFileHandle> Handle = Layer().OpenWrite(Path, bAppend, bAllowRead);
    // The parent directory is made only after a first open has failed, which spares the usual case
    // a directory call. The second attempt uses the same append and sharing choices, and its
    // failure is final.
    if (Handle == nullptr)
    {
        MakeDirectory(ParentOf(Path), true);
        Handle = Layer().OpenWrite(Path, bAppend, bAllowRead);
    }
    if (Handle == nullptr)
    {
        if (HasFlag(WriteFlags, EFileWriteFlags::NoFail))
            TAV_LOG(LogFileManager, Fatal, u"Failed to create file: %s", *Path);
        return nullptr;
    }
    // The archive is told where the handle really stands after opening instead of assuming zero,
    // which matters when appending to existing data.
    const int64_t Position = Handle->Tell();
    return std::make_unique<FFileWriterArchive>(std::move(Handle), Path, Position, WriteFlags);
}

bool FFileService::Delete(const FWideString& Path, const FFileDeleteOptions& Options)
{
    const bool bRequireExists = Options.bRequireExists;
    const bool bEvenReadOnly = Options.bEvenReadOnly;
    const bool bQuiet = Options.bQuiet;
    // Checked before existence, so a signed path gives false even when no such file is on disk and
    // bRequireExists is not set.
    if (IsSignedFile(Path))
    {
        if (!bQuiet)
            TAV_LOG(LogFileManager, Log, u"Can't delete signed game file: %s", *Path);
        return false;
    }
    if (!Layer().FileExists(Path))
    {
        if (bRequireExists && !bQuiet)
            TAV_LOG(LogFileManager, Warning, u"Could not delete %s because it doesn't exist.", *Path);
        // A missing file is a success unless the caller required it: the wanted state, no file,
        // already holds.
        return !bRequireExists;
    }
    if (bEvenReadOnly)
        Layer().SetReadOnly(Path, false);
    if (Layer().DeleteFile(Path))
        return true;
    if (!bQuiet)
        TAV_LOG(LogFileManager, Warning, u"Error deleting file: %s (Error Code %i)", *Path, errno);
    return false;
}

bool FFileService::Move(const FWideString& Destination, const FWideString& Source, const FFileMoveOptions& Options)
{
    const bool bReplace = Options.bReplace;
    const bool bNoRetry = Options.bNoRetry;
    MakeDirectory(ParentOf(Destination), true);
    // With bNoRetry a failed delete does not end the call; control goes on to MoveFile, whose
    // result then decides. Otherwise the delete gets one more try after 500 ms, and a second
    // failure returns before the source is touched.
    if (bReplace && Layer().FileExists(Destination) && !Layer().DeleteFile(Destination) && !bNoRetry)
    {
        TAV_LOG(LogFileManager, Warning, u"DeleteFile was unable to delete '%s', retrying in .5s...", *Destination);
        GSleep.load()(RetryDelayMs);
        if (!Layer().DeleteFile(Destination))
        {
            TAV_LOG(LogFileManager, Error, u"Error deleting file '%s'.", *Destination);
            return false;
        }
        TAV_LOG(LogFileManager, Warning, u"DeleteFile recovered during retry!");
    }
    if (Layer().MoveFile(Destination, Source))
        return true;
    if (bNoRetry)
        return false;
    // Saved at once because logging and sleeping can overwrite errno before the message prints it.
    int Error = errno;
    // Counts retries after the first attempt, so MoveFile is called at most 1 + 10 = 11 times. The
    // waits add up to 10 * 500 ms = 5 s, or 5.5 s if the delete above also had to wait.
    for (int32 Attempt = 0; Attempt < MoveRetries; ++Attempt)
    {
        TAV_LOG(LogFileManager, Warning,
                u"MoveFile was unable to move '%s' to '%s' (Error Code %i), retrying in .5s...", *Source, *Destination,
                Error);
        GSleep.load()(RetryDelayMs);
        if (Layer().MoveFile(Destination, Source))
        {
            TAV_LOG(LogFileManager, Warning, u"MoveFile recovered during retry!");
            return true;
        }
        Error = errno;
    }
    TAV_LOG(LogFileManager, Error, u"Error moving file '%s' to '%s'.", *Source, *Destination);
    return false;
}

bool FFileService::MoveReplacing(const FWideString& Destination, const FWideString& Source, bool bSyncDirectory)
{
    MakeDirectory(ParentOf(Destination), true);
    if (Layer().ReplaceFile(Destination, Source))
    {
        // The new entry survives a crash only once its directory is on disk; a failed sync does not undo the move.
        if (bSyncDirectory)
            Layer().SyncDirectoryOf(Destination);
        return true;
    }
    const int Error = errno;
    TAV_LOG(LogFileManager, Warning, u"Error replacing file '%s' with '%s' (Error Code %i).", *Destination, *Source,
            Error);
    // Logging may have changed errno, so the value from ReplaceFile is put back for the caller to
    // read.
    errno = Error;
    return false;
}

ECopyResult FFileService::Copy(const FWideString& Destination, const FWideString& Source,
                               const FFileCopyOptions& Options)
{
    const bool bReplace = Options.bReplace;
    const bool bEvenIfReadOnly = Options.bEvenIfReadOnly;
    FCopyProgress* const Progress = Options.Progress;
    const uint32_t ReadFlags = Options.ReadFlags;
    const uint32_t WriteFlags = Options.WriteFlags;
    // Must run before anything touches the destination: a file copied onto itself would be opened
    // for writing, or have its read-only mark cleared, while it is also the source.
    if (IsSameFile(Destination, Source))
        return ECopyResult::Fail;
    if (Progress != nullptr)
    {
        const ECopyResult Result =
            CopyWithProgress(Destination, Source, bReplace, bEvenIfReadOnly, *Progress, ReadFlags, WriteFlags);
        if (Result != ECopyResult::Ok)
            return Result;
    }
    else
    {
        if (!bReplace && Layer().FileExists(Destination))
            return ECopyResult::Fail;
        if (bEvenIfReadOnly)
            Layer().SetReadOnly(Destination, false);
        MakeDirectory(ParentOf(Destination), true);
        // Each flag is reduced to 1 or 0, so AllowWrite (0x04) arrives as 1. The other read and
        // write flags have no effect on this path; they count only in the copy with progress.
        if (!Layer().CopyFile(Destination, Source, HasFlag(ReadFlags, EFileReadFlags::AllowWrite) ? 1u : 0u,
                              HasFlag(WriteFlags, EFileWriteFlags::AllowRead) ? 1u : 0u))
            return ECopyResult::Fail;
    }
    // The read-only mark is the one attribute carried over, and in both directions: a writable
    // source also clears the mark on the destination. It comes last because a read-only
    // destination could not be written.
    if (Options.bCopyAttributes)
        Layer().SetReadOnly(Destination, Layer().IsReadOnly(Source));
    return ECopyResult::Ok;
}

ECopyResult FFileService::CopyWithProgress(const FWideString& Destination, const FWideString& Source, bool bReplace,
                                           bool bEvenIfReadOnly, FCopyProgress& Progress, uint32_t ReadFlags,
                                           uint32_t WriteFlags)
{
    // Lets the sink cancel before any file is opened, so a refusal here leaves the destination as
    // it was.
    if (!Progress.Poll(0.0f))
        return ECopyResult::Canceled;
    // The source is opened before the destination, so a missing or unreadable source fails without
    // creating or changing the destination.
    std::unique_ptr<FArchive> Reader = CreateFileReader(Source, ReadFlags);
    if (Reader == nullptr)
        return ECopyResult::Fail;
    // Turns the two booleans into writer flags and adds the caller's own. For example, bReplace
    // false and bEvenIfReadOnly true give 0x02 | 0x04 = 0x06, and a caller's AllowRead makes it
    // 0x16.
    const uint32_t Flags = (bReplace ? 0u : uint32_t(EFileWriteFlags::KeepExisting)) |
                           (bEvenIfReadOnly ? uint32_t(EFileWriteFlags::EvenIfReadOnly) : 0u) | WriteFlags;
    std::unique_ptr<FArchive> Writer = CreateFileWriter(Destination, Flags);
    if (Writer == nullptr)
    {
        Reader.reset();
        return ECopyResult::Fail;
    }
    constexpr int64_t ChunkSize = 32768;
    const int64_t Size = Reader->GetTotalSize();
    uint8_t* Buffer = static_cast<uint8_t*>(GetSdkAllocator().Allocate(size_t(ChunkSize), 16));
    ECopyResult Result = ECopyResult::Ok;
    // Starts below any real percentage so that the first chunk reports 0.
    int64_t LastPercent = -1;
    // Errors and cancellation leave by break, not return, so that the one Free below releases the
    // buffer on every path. An empty source skips the loop and still ends as an empty destination.
    for (int64_t Done = 0; Done < Size;)
    {
        const int64_t Chunk = std::min(ChunkSize, Size - Done);
        Reader->SerializeBytes(Buffer, Chunk);
        if (Reader->IsError())
        {
            Result = ECopyResult::Fail;
            break;
        }
        Writer->SerializeBytes(Buffer, Chunk);
        if (Writer->IsError())
        {
            Result = ECopyResult::Fail;
            break;
        }
        // Taken before Done advances, so it is the share finished before this chunk. A 100000-byte
        // file has chunks starting at 0, 32768, 65536 and 98304, which report 0, 32, 65 and 98
        // percent; the final 1.0 comes after both files are closed. Larger files poll only when
        // the whole percentage changes.
        const int64_t Percent = 100 * Done / Size;
        Done += Chunk;
        if (Percent != LastPercent)
        {
            LastPercent = Percent;
            if (!Progress.Poll(float(Percent) * 0.01f))
            {
                Result = ECopyResult::Canceled;
                break;
            }
        }
    }
    GetSdkAllocator().Free(Buffer);
    if (Result != ECopyResult::Ok)
    {
        // The writer is released first so that its handle is closed before the partial file is
        // deleted. Delete runs with default options, so it still refuses signed files and accepts
        // a file that is already gone.
        Writer.reset();
        Delete(Destination);
        Reader.reset();
        return Result;
    }
    // Data still held back by the writer may fail only when it is flushed, so the copy is not a
    // success until Close has succeeded; on failure the incomplete destination is removed.
    if (!Writer->Close())
    {
        Writer.reset();
        Delete(Destination);
        Reader.reset();
        return ECopyResult::Fail;
    }
    Writer.reset();
    if (!Reader->Close())
    {
        Reader.reset();
        return ECopyResult::Fail;
    }
    Reader.reset();
    return Progress.Poll(1.0f) ? ECopyResult::Ok : ECopyResult::Canceled;
}

bool FFileService::MakeDirectory(const FWideString& Path, bool bTree, bool bOwnerOnly)
{
    return bTree ? Layer().CreateDirectoryTree(Path, bOwnerOnly) : Layer().CreateDirectory(Path, bOwnerOnly);
}

bool FFileService::DeleteDirectory(const FWideString& Path, bool bRequireExists, bool bTree)
{
    const bool bResult = bTree ? Layer().DeleteDirectoryRecursively(Path) : Layer().DeleteDirectory(Path);
    // With bRequireExists the layer's answer is returned as it is. Without it, a failure is looked
    // at again below and becomes a success if the directory is not there.
    if (bResult || bRequireExists)
        return bResult;
    // The existence test can overwrite errno, so the deletion's own error is kept and restored for
    // the caller.
    const int Saved = errno;
    if (Layer().DirectoryExists(Path))
    {
        errno = Saved;
        return false;
    }
    return true;
}

void FFileService::FindFileNames(TArray<FWideString>& Out, const FWideString& DirectoryIn, const FWideString& Extension)
{
    FWideString Directory = DirectoryIn;
    if (!Directory.IsEmpty())
        FPathTool::NormalizeDirectoryName(Directory);
    FWideString Wildcard;
    // An extension with a "*" is used as a full pattern. Otherwise "log" and ".log" both become
    // "*.log", and an empty one becomes "*.*", which the matching function treats as every name.
    if (Extension.FindChar(u'*') != IndexNone)
        Wildcard = Extension;
    else if (Extension.IsEmpty())
        Wildcard = u"*.*";
    else if (Extension[0] == u'.')
        Wildcard = FWideString(u"*") + Extension;
    else
        Wildcard = FWideString(u"*.") + Extension;
    Directory.AppendPath(*Wildcard, Wildcard.Len());
    FindFileNamesMatching(Out, Directory, true, false);
}

void FFileService::FindFileNamesMatching(TArray<FWideString>& Out, const FWideString& PatternIn, bool bFiles,
                                         bool bDirectories)
{
    FWideString Pattern = PatternIn;
    Pattern.ReplaceAllInPlace(u"\\", u"/");
    FWideString Wildcard = FPathTool::LeafName(Pattern);
    // "*.*" is widened to "*" so that names without a dot, such as "README", match as well.
    if (Wildcard.EqualsIgnoreCase(u"*") || Wildcard.EqualsIgnoreCase(u"*.*"))
        Wildcard = u"*";
    Layer().IterateDirectory(FPathTool::ParentPath(Pattern),
                             [&](const FWideString& Path, bool bIsDirectory)
                             {
                                 if (bIsDirectory ? !bDirectories : !bFiles)
                                     return true;
                                 FWideString Leaf = FPathTool::LeafName(Path);
                                 // Matches are appended and Out is not cleared, so a caller can
                                 // gather several patterns in one array.
                                 if (WildcardMatch(Leaf, Wildcard))
                                     Out.Add(std::move(Leaf));
                                 return true;
                             });
}

void FFileService::FindFilesRecursive(TArray<FWideString>& Out, const FWideString& StartDirectory,
                                      const FWideString& Pattern, bool bFiles, bool bDirectories, bool bClearOut)
{
    if (bClearOut)
        Out.Empty();
    auto Join = [](const FWideString& Directory, const FWideString& Name)
    {
        FWideString Joined = Directory;
        Joined.AppendPath(*Name, Name.Len());
        return Joined;
    };
    TArray<FWideString> Found;
    FindFileNamesMatching(Found, Join(StartDirectory, Pattern), bFiles, bDirectories);
    for (const FWideString& Name : Found)
        Out.Add(Join(StartDirectory, Name));
    TArray<FWideString> Subdirectories;
    // Subdirectories are listed with "*" and not with Pattern; a search for "*.log" would
    // otherwise enter only directories whose own names end in ".log".
    FindFileNamesMatching(Subdirectories, Join(StartDirectory, FWideString(u"*")), false, true);
    // bClearOut is false here, since clearing in a nested call would throw away the matches
    // already gathered from this directory and its earlier subdirectories.
    for (const FWideString& Name : Subdirectories)
        FindFilesRecursive(Out, Join(StartDirectory, Name), Pattern, bFiles, bDirectories, false);
}

double FFileService::GetFileAgeSeconds(const FWideString& Path)
{
    if (!FileExists(Path))
        return -1.0;
    const int64 Ticks = FCalendarTime::UtcNow().TickCount - GetTimeStamp(Path).TickCount;
    // A tick is 100 ns, so 25000000 ticks give 2.5 seconds. Converting before the division keeps
    // the fraction.
    return double(Ticks) / 1.0e7;
}

bool FFileService::SetTimeStamp(const FWideString& Path, FCalendarTime Time)
{
    if (!FileExists(Path))
        return false;
    Layer().SetTimeStamp(Path, Time);
    return true;
}

FWideString FFileService::ConvertToRelativePath(const FWideString& Path)
{
    FWideString Result = Path;
    Result.ReplaceAllInPlace(u"\\", u"/");
    FWideString Root = FPlatformDirs::RootDir();
    Root.ReplaceAllInPlace(u"\\", u"/");
    // Tries the root directory first, then each parent in turn, until one is a prefix of the path,
    // ignoring case. The result is made relative to the base directory, not to the matching root.
    // If no prefix fits, the path comes back with only its separators changed.
    while (Root.FindChar(u'/') != IndexNone)
    {
        if (Result.Len() >= Root.Len() && FWideString::EqualsIgnoreCase(*Result, Root.Len(), *Root, Root.Len()))
        {
            FPathTool::MakeRelativeTo(Result, FWideString(FPlatformProcess::GetBaseDirectory()));
            break;
        }
        // Cut after the previous "/" so that root names its parent directory.
        const int32 Trailing = Root[Root.Len() - 1] == u'/' ? Root.Len() - 1 : Root.Len();
        int32 Previous = IndexNone;
        for (int32 Index = Trailing - 1; Index >= 0; --Index)
        {
            if (Root[Index] == u'/')
            {
                Previous = Index;
                break;
            }
        }
        // No earlier separator is left; the emptied root ends the outer loop.
        if (Previous == IndexNone)
            Root.Empty();
        else
            Root.SetLength(Previous + 2);
    }
    return Result;
}
