/// \file Player data storage paths, their refusals and redacted forms, and the local file openers.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStoragePaths.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Storage/StorageFileName.h"

#include <cerrno>

namespace Vell::Tarnwick
{
namespace
{
const char16_t DataStorageFolder[] = u"datastorage";
const char16_t ScratchFolder[] = u"scratch";

bool IsDotSegment(const char16_t* Segment, int32 Length)
{
    return (Length == 1 && Segment[0] == u'.') || (Length == 2 && Segment[0] == u'.' && Segment[1] == u'.');
}

bool IsPlainSegment(const FWideString& Text)
{
    if (Text.IsEmpty() || IsDotSegment(*Text, Text.Len()))
        return false;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit == u'/' || Unit == u'\\' || Unit == 0)
            return false;
    }
    return true;
}

bool IsContainedName(const FWideString& Name)
{
    if (Name.IsEmpty())
        return true;
    if (Name[0] == u'/')
        return false;
    int32 SegmentStart = 0;
    for (int32 Index = 0; Index <= Name.Len(); ++Index)
    {
        const char16_t Unit = Index < Name.Len() ? Name[Index] : u'/';
        if (Unit == u'\\' || Unit == 0)
            return false;
        if (Unit == u'/')
        {
            if (IsDotSegment(*Name + SegmentStart, Index - SegmentStart))
                return false;
            SegmentStart = Index + 1;
        }
    }
    return true;
}

FWideString Join(std::initializer_list<FWideString> Parts)
{
    return FPathTool::CombineMany(Parts.begin(), int32(Parts.size()));
}

FWideString UserIdText(FProductUserId User)
{
    FWideString Text;
    if (!FAccountIdRegistry::GetProductUserIdText(User.Handle, Text))
        return FWideString();
    return Text;
}

FWideString LocalPath(const FPlayerDataStorageFileIdentity& File, bool bScratch)
{
    const TSharedPointer<FVaveRazidPlatform> Platform = File.Platform.Pin();
    if (!Platform)
        return FWideString();
    return BuildPlayerDataStorageLocalPath(Platform->GetCacheDirectory(), bScratch, Platform->GetSandboxId(),
                                           UserIdText(File.LocalUserId), File.Filename);
}

FWideString RedactedLocalPath(const FPlayerDataStorageFileIdentity& File, bool bScratch)
{
    const TSharedPointer<FVaveRazidPlatform> Platform = File.Platform.Pin();
    if (!Platform)
        return FWideString();
    const FWideString Directory = RedactDirectory(Platform->GetCacheDirectory());
    const FWideString User = File.LocalUserId.ToRedactedString();
    return bScratch ? Join({Directory, DataStorageFolder, ScratchFolder, Platform->GetSandboxId(), User, File.Filename})
                    : Join({Directory, DataStorageFolder, Platform->GetSandboxId(), User, File.Filename});
}
} // namespace

FPlayerDataStorageFileIdentity::FPlayerDataStorageFileIdentity(TWeakPointer<FVaveRazidPlatform> InPlatform,
                                                               FProductUserId InUser, FWideString InFilename)
    : Platform(std::move(InPlatform)), LocalUserId(InUser), Filename(std::move(InFilename))
{
}

FPlayerDataStorageFileIdentity FPlayerDataStorageFileIdentity::FromUtf8(TWeakPointer<FVaveRazidPlatform> InPlatform,
                                                                        FProductUserId InUser, const char* Utf8Filename)
{
    const TUtf8ToWideBuffer Wide(Utf8Filename ? Utf8Filename : "");
    FPlayerDataStorageFileIdentity Identity(std::move(InPlatform), InUser,
                                            FWideString(Wide.GetLength(), Wide.GetData()));
    Identity.Utf8Filename.Append(Utf8Filename ? Utf8Filename : "", int32(Utf8Filename ? strlen(Utf8Filename) : 0));
    Identity.Utf8Filename.Add('\0');
    return Identity;
}

const char* FPlayerDataStorageFileIdentity::GetFilenameUtf8() const
{
    if (Utf8Filename.Num() == 0)
    {
        const TWideToUtf8Buffer Narrow(*Filename, Filename.Len(), 1);
        Utf8Filename.Append(Narrow.GetData(), Narrow.GetLength());
        Utf8Filename.Add('\0');
    }
    return Utf8Filename.GetData();
}

bool FPlayerDataStorageFileIdentity::IsSameFile(const FPlayerDataStorageFileIdentity& Other) const
{
    return Filename.EqualsIgnoreCase(Other.Filename);
}

FWideString BuildPlayerDataStorageLocalPath(const FWideString& CacheDirectory, bool bScratch,
                                            const FWideString& SandboxId, const FWideString& UserId,
                                            const FWideString& Filename)
{
    if (!IsPlainSegment(SandboxId) || !IsPlainSegment(UserId) || !IsContainedName(Filename))
        return FWideString();
    const FWideString OnDisk = StorageFileNameOnDisk(Filename);
    return bScratch ? Join({CacheDirectory, DataStorageFolder, ScratchFolder, SandboxId, UserId, OnDisk})
                    : Join({CacheDirectory, DataStorageFolder, SandboxId, UserId, OnDisk});
}

FWideString RedactDirectory(const FWideString& Directory)
{
    return MakeRedactedIdText(Directory);
}

FWideString GetPlayerDataStorageCacheRoot(const FWideString& CacheDirectory)
{
    return Join({CacheDirectory, DataStorageFolder});
}

FWideString GetPlayerDataStorageScratchRoot(const FWideString& CacheDirectory)
{
    return Join({CacheDirectory, DataStorageFolder, ScratchFolder});
}

FWideString GetCachePath(const FPlayerDataStorageFileIdentity& File)
{
    return LocalPath(File, false);
}

FWideString GetScratchPath(const FPlayerDataStorageFileIdentity& File)
{
    return LocalPath(File, true);
}

FWideString GetRedactedCachePath(const FPlayerDataStorageFileIdentity& File)
{
    return RedactedLocalPath(File, false);
}

FWideString GetRedactedScratchPath(const FPlayerDataStorageFileIdentity& File)
{
    return RedactedLocalPath(File, true);
}

FStorageLocalFile GetLocalFile(const FPlayerDataStorageFileIdentity& File, bool bScratch)
{
    FStorageLocalFile Local;
    Local.Category = &LogTAVPlayerDataStorage;
    Local.Path = LocalPath(File, bScratch);
    Local.Shown = RedactedLocalPath(File, bScratch);
    if (const TSharedPointer<FVaveRazidPlatform> Platform = File.Platform.Pin())
        Local.CacheDirectory = Platform->GetCacheDirectory();
    return Local;
}

FWideString GetApplicationPart(const FPlayerDataStorageFileIdentity& File)
{
    const TSharedPointer<FVaveRazidPlatform> Platform = File.Platform.Pin();
    return Platform ? Join({u"deployment", Platform->GetDeploymentId()}) : FWideString();
}

FWideString GetFolderPart(const FPlayerDataStorageFileIdentity& File)
{
    return Join({u"private", UserIdText(File.LocalUserId)});
}

FWideString GetFullBackendPath(const FPlayerDataStorageFileIdentity& File)
{
    const TSharedPointer<FVaveRazidPlatform> Platform = File.Platform.Pin();
    if (!Platform)
        return FWideString();
    return Join({u"deployment", Platform->GetDeploymentId(), u"private", UserIdText(File.LocalUserId), File.Filename});
}

// ---- Local files ------------------------------------------------------------------------------------------------

FStorageFileWriter::FStorageFileWriter(std::unique_ptr<FArchive> InInner)
    : FOwnedInnerArchive(std::move(InInner)), FForwardingArchive(*OwnedInner)
{
    SetIsSaving(true);
}

void FStorageFileWriter::NoteFailure()
{
    // The writer is silent, so errno still holds the failing call's reason.
    const int Error = errno;
    if (OwnedInner->IsError() && SystemError.load(std::memory_order_relaxed) == 0)
        SystemError.store(Error != 0 ? Error : -1, std::memory_order_release);
}

void FStorageFileWriter::SerializeBytes(void* Data, int64_t Length)
{
    errno = 0;
    OwnedInner->SerializeBytes(Data, Length);
    NoteFailure();
}

void FStorageFileWriter::SetPosition(int64_t Position)
{
    errno = 0;
    OwnedInner->SetPosition(Position);
    NoteFailure();
}

void FStorageFileWriter::Flush()
{
    // Hands the buffered bytes to the system without syncing the disk (the file writer's own Flush syncs): a
    // storage file proves itself by its tag, so a torn scratch or cache file fails its check and is fetched again,
    // and the write-behind thread's periodic flushes cost nothing.
    errno = 0;
    (void)OwnedInner->GetTotalSize();
    NoteFailure();
}

int64_t FStorageFileWriter::GetTotalSize()
{
    errno = 0;
    const int64_t Size = OwnedInner->GetTotalSize();
    NoteFailure();
    if (Size < 0 && SystemError.load(std::memory_order_relaxed) == 0)
        SystemError.store(-1, std::memory_order_release);
    return Size;
}

bool FStorageFileWriter::Close()
{
    errno = 0;
    const bool bClosed = OwnedInner->Close();
    NoteFailure();
    return bClosed;
}

std::unique_ptr<FStorageFileWriter> OpenScratchPathForWriting(const FWideString& Path, int& OutSystemError)
{
    OutSystemError = 0;
    if (Path.IsEmpty())
    {
        OutSystemError = EINVAL;
        return nullptr;
    }
    errno = 0;
    std::unique_ptr<FArchive> Writer = FFileService::Get().CreateFileWriter(
        Path, uint32(EFileWriteFlags::EvenIfReadOnly) | uint32(EFileWriteFlags::Silent));
    if (!Writer)
    {
        OutSystemError = errno != 0 ? errno : -1;
        return nullptr;
    }
    return std::make_unique<FStorageFileWriter>(std::move(Writer));
}

FScratchFileOpen::FScratchFileOpen(const FPlayerDataStorageFileIdentity& File)
    : FFileIoJob(EFileIoLane::Short, GetScratchPath(File)), Scratch(GetLocalFile(File, true)),
      Cache(GetLocalFile(File, false))
{
}

void FScratchFileOpen::Run()
{
    if (Scratch.IsEmpty() || Cache.IsEmpty())
    {
        SystemError = EINVAL;
        return;
    }
    // The cache file's folders too: a write that could never reach its cache is refused before it uploads.
    if (!MakeStorageFileFolder(Scratch, SystemError) || !MakeStorageFileFolder(Cache, SystemError))
    {
        if (SystemError == 0)
            SystemError = -1;
        return;
    }
    // Made new and held before the writer's open: another login's sweep never deletes the file under the transfer.
    if (!Hold.Take(Scratch.Path, SystemError))
        return;
    Writer = OpenScratchPathForWriting(Scratch.Path, SystemError);
}

std::unique_ptr<FArchive> OpenCacheFileForReading(const FPlayerDataStorageFileIdentity& File)
{
    const FWideString Path = GetCachePath(File);
    return Path.IsEmpty() ? nullptr : FFileService::Get().CreateFileReader(Path);
}

std::unique_ptr<FArchive> OpenScratchFileForReading(const FPlayerDataStorageFileIdentity& File)
{
    const FWideString Path = GetScratchPath(File);
    return Path.IsEmpty() ? nullptr : FFileService::Get().CreateFileReader(Path);
}

FWideString DescribeSystemError(int SystemError)
{
    return SystemError > 0 ? FPhysicalFileLayer::SystemErrorText(SystemError) : FWideString(u"unknown reason");
}
} // namespace Vell::Tarnwick
