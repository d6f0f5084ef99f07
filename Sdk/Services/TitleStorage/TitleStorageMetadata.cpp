/// \file Title storage keys, metadata records, their copy out and the local paths.
#include "Sdk/Services/TitleStorage/TitleStorageMetadata.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PathTool.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Storage/StorageFileName.h"

#include "tav_playerdatastorage.h"

#include <cstddef>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// The cached copies lie in titlestorage/<sandbox id> below the cache directory and the scratch
// files in titlestorage/scratch/<sandbox id>, so one title's sandboxes never share a file.
const char16_t TitleStorageFolder[] = u"titlestorage";
const char16_t ScratchFolder[] = u"scratch";
constexpr int64 TicksPerSecond = 10'000'000;
// The smallest title file header.
constexpr int32 MinimumHeaderSize = 42;

// Folds only the 26 ASCII capitals, whatever the locale: "A" becomes "a", while "É" stays as it
// is.
char16_t Fold(char16_t Unit)
{
    return Unit >= u'A' && Unit <= u'Z' ? char16_t(Unit + (u'a' - u'A')) : Unit;
}

// Guards the sandbox id, which becomes one folder name. An empty id would yield the parent folder
// itself, and "..", a separator or an embedded zero could make the path name some other place.
bool IsPlainSegment(const FWideString& Text)
{
    if (Text.IsEmpty() || Text == u"." || Text == u"..")
        return false;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        if (Text[Index] == u'/' || Text[Index] == u'\\' || Text[Index] == 0)
            return false;
    }
    return true;
}

FWideString Join(std::initializer_list<FWideString> Parts)
{
    return FPathTool::CombineMany(Parts.begin(), int32(Parts.size()));
}

// An empty string is the single failure signal: the platform is gone, the file name breaks the
// storage rule, or the sandbox id is no plain segment. Callers have to test for it before touching
// the disk.
FWideString LocalPath(const FTitleStorageFileKey& Key, bool bScratch)
{
    const TSharedPointer<FVaveRazidPlatform> Platform = Key.Platform.Pin();
    // The rule admits no "\", no leading "/" and no dot segment, so the name stays inside its directory.
    if (!Platform || !IsValidStorageFileName(Key.Filename))
        return FWideString();
    const FWideString Directory =
        bScratch ? GetTitleStorageScratchDirectory(Platform->GetCacheDirectory(), Platform->GetSandboxId())
                 : GetTitleStorageCacheDirectory(Platform->GetCacheDirectory(), Platform->GetSandboxId());
    // The name on disk comes from StorageFileNameOnDisk, so code looking for a cached file must
    // build its path here rather than append Key.Filename itself.
    return Directory.IsEmpty() ? FWideString() : Join({Directory, StorageFileNameOnDisk(Key.Filename)});
}

// Null when the key has no local path, so a refused name never reaches the file service.
std::unique_ptr<FArchive> OpenLocal(const FTitleStorageFileKey& Key, bool bScratch)
{
    const FWideString Path = LocalPath(Key, bScratch);
    return Path.IsEmpty() ? nullptr : FFileService::Get().CreateFileReader(Path);
}
} // namespace

FTitleStorageFileKey::FTitleStorageFileKey(TWeakPointer<FVaveRazidPlatform> InPlatform, FWideString InFilename)
    : Platform(std::move(InPlatform)), Filename(std::move(InFilename))
{
}

FTitleStorageFileKey& FTitleStorageFileKey::operator=(const FTitleStorageFileKey& Other)
{
    if (this != &Other)
    {
        Platform = Other.Platform;
        Filename = Other.Filename;
        // GetFilenameUtf8 builds its buffer only when this is empty; left filled, it would go on
        // returning the old name. Pointers handed out earlier end here, except on self-assignment,
        // which changes nothing.
        Utf8Filename.Empty();
    }
    return *this;
}

FTitleStorageFileKey FTitleStorageFileKey::FromUtf8(TWeakPointer<FVaveRazidPlatform> InPlatform,
                                                    const char* Utf8Filename)
{
    // A null name becomes an empty one. Nothing is validated at this point; a bad name is refused
    // later, when a local path is asked for.
    const TUtf8ToWideBuffer Wide(Utf8Filename ? Utf8Filename : "");
    return FTitleStorageFileKey(std::move(InPlatform), FWideString(Wide.GetLength(), Wide.GetData()));
}

// The pointer belongs to the key and lasts until the key is assigned to or destroyed. The first
// call fills the buffer even though the method is const.
const char* FTitleStorageFileKey::GetFilenameUtf8() const
{
    if (Utf8Filename.Num() == 0)
    {
        const TWideToUtf8Buffer Narrow(*Filename, Filename.Len(), 1);
        Utf8Filename.Append(Narrow.GetData(), Narrow.GetLength());
        // The terminator also marks the buffer as built: an empty name leaves one byte, so it is
        // not converted again.
        Utf8Filename.Add('\0');
    }
    return Utf8Filename.GetData();
}

// A strict order that ignores ASCII case. For "ab" and "ABC" Count is 3; the first two units match
// after folding, then 0 against "c" puts "ab" first.
bool FTitleStorageFileKey::IsBefore(const FTitleStorageFileKey& A, const FTitleStorageFileKey& B)
{
    // The terminator takes part, so a prefix sorts first.
    const int32 Count = std::min(A.Filename.Len(), B.Filename.Len()) + 1;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t UnitA = Index < A.Filename.Len() ? Fold(A.Filename[Index]) : u'\0';
        const char16_t UnitB = Index < B.Filename.Len() ? Fold(B.Filename[Index]) : u'\0';
        if (UnitA != UnitB)
            return UnitA < UnitB;
    }
    // Names differing only in ASCII case end here in both directions, which makes them equal to a
    // sort or a search.
    return false;
}

bool FTitleStorageFileMetadata::HasUsableLink(FCalendarTime Now) const
{
    // A link expiring exactly at Now still counts. The download task applies the same two tests
    // again before it sends its request.
    return ReadLink.Len() > 1 && !(ReadLinkExpires < Now);
}

bool FTitleStorageFileMetadata::IsFresh(int32 DurationSeconds, FCalendarTime Now) const
{
    // With a duration of 3600, an answer fetched 3599 seconds ago is fresh and one fetched 3600
    // seconds ago is not. The widening comes before the multiplication because 3600 seconds are
    // already 36,000,000,000 ticks, beyond 32 bits.
    return HasUsableLink(Now) && Now.TickCount - FetchTime.TickCount < int64(DurationSeconds) * TicksPerSecond;
}

// Metadata and link are each optional in the answer; a part that is absent leaves the record's
// defaults, so without a link HasUsableLink is false.
FTitleStorageFileMetadata FTitleStorageFileMetadata::FromModel(const FFileAccessModel& Model,
                                                               const TWeakPointer<FVaveRazidPlatform>& Platform,
                                                               FCalendarTime Now)
{
    FTitleStorageFileMetadata Record;
    Record.Key = FTitleStorageFileKey(Platform, Model.FilePath);
    Record.FetchTime = Now;
    if (Model.Metadata.IsSet())
    {
        const FFileMetadataModel& Metadata = Model.Metadata.GetValue();
        // The public record is 32-bit: a size beyond it is no size the game could use.
        const int64 Size = Metadata.Size;
        // For example -5 is stored as -1, and 3,000,000,000 as 2,147,483,647.
        Record.FileSizeBytes = Size < 0 ? -1 : Size > INT32_MAX ? INT32_MAX : int32(Size);
        // Derived from the clamped size: 100 gives 58, while 42, 0 and -1 all give 0. Comparing
        // first keeps the subtraction from wrapping round to a huge unsigned value.
        Record.UnencryptedDataSizeBytes =
            Record.FileSizeBytes > MinimumHeaderSize ? uint32(Record.FileSizeBytes - MinimumHeaderSize) : 0u;
        Record.MD5Hash = Metadata.Hash;
    }
    if (Model.GetLink.IsSet())
    {
        Record.ReadLink = Model.GetLink.GetValue().Url;
        Record.ReadLinkExpires = Model.GetLink.GetValue().ExpiresAt;
    }
    return Record;
}

// The caller owns the block and both strings, which are fresh allocations independent of the cache
// entry. The read link and its expiry are not handed out.
TAV_TitleStorage_FileMetadata* CopyTitleStorageMetadataOut(const FTitleStorageFileMetadata& Metadata)
{
    void* Block = GetSdkAllocator().Allocate(sizeof(TAV_TitleStorage_FileMetadata), 0);
    if (!Block)
        SdkOutOfMemory(sizeof(TAV_TitleStorage_FileMetadata));
    auto* Record = static_cast<TAV_TitleStorage_FileMetadata*>(Block);
    std::memset(Record, 0, sizeof(*Record));
    Record->ApiVersion = TAV_TITLESTORAGE_FILEMETADATA_API_LATEST;
    Record->FileSizeBytes = uint32(Metadata.FileSizeBytes);
    Record->MD5Hash = WideStringToNewUtf8(Metadata.MD5Hash);
    Record->Filename = WideStringToNewUtf8(Metadata.Key.Filename);
    Record->UnencryptedDataSizeBytes = Metadata.UnencryptedDataSizeBytes;
    return Record;
}

// Needs no sandbox id and covers every sandbox; the scratch root lies inside it, so a walk over
// this folder meets "scratch" beside the sandbox folders.
FWideString GetTitleStorageRoot(const FWideString& CacheDirectory)
{
    return Join({CacheDirectory, TitleStorageFolder});
}

FWideString GetTitleStorageScratchRoot(const FWideString& CacheDirectory)
{
    return Join({CacheDirectory, TitleStorageFolder, ScratchFolder});
}

FWideString GetTitleStorageCacheDirectory(const FWideString& CacheDirectory, const FWideString& SandboxId)
{
    return IsPlainSegment(SandboxId) ? Join({CacheDirectory, TitleStorageFolder, SandboxId}) : FWideString();
}

FWideString GetTitleStorageScratchDirectory(const FWideString& CacheDirectory, const FWideString& SandboxId)
{
    return IsPlainSegment(SandboxId) ? Join({CacheDirectory, TitleStorageFolder, ScratchFolder, SandboxId})
                                     : FWideString();
}

FWideString GetTitleStorageCacheFilePath(const FTitleStorageFileKey& Key)
{
    return LocalPath(Key, false);
}

FWideString GetTitleStorageScratchFilePath(const FTitleStorageFileKey& Key)
{
    return LocalPath(Key, true);
}

// Path stays empty when LocalPath refuses the key, and the download's clean-up relies on that to
// skip the delete. The platform is pinned again here because LocalPath's own pin has already
// ended.
FStorageLocalFile GetTitleStorageLocalFile(const FTitleStorageFileKey& Key, bool bScratch)
{
    FStorageLocalFile File;
    File.Category = &LogTAVTitleStorage;
    File.Path = LocalPath(Key, bScratch);
    File.Shown = File.Path;
    if (const TSharedPointer<FVaveRazidPlatform> Platform = Key.Platform.Pin())
        File.CacheDirectory = Platform->GetCacheDirectory();
    return File;
}

std::unique_ptr<FArchive> OpenTitleStorageCachedFile(const FTitleStorageFileKey& Key)
{
    return OpenLocal(Key, false);
}

std::unique_ptr<FArchive> OpenTitleStorageScratchFile(const FTitleStorageFileKey& Key)
{
    return OpenLocal(Key, true);
}

// TAV_TitleStorage_FileMetadata_Release is exported as the player data storage release: the two records must free
// the same fields at the same places.
static_assert(offsetof(TAV_TitleStorage_FileMetadata, MD5Hash) ==
              offsetof(TAV_PlayerDataStorage_FileMetadata, MD5Hash));
// Both strings are separate allocations, so a shifted member would make the shared release free
// the wrong pointer; the build stops instead.
static_assert(offsetof(TAV_TitleStorage_FileMetadata, Filename) ==
              offsetof(TAV_PlayerDataStorage_FileMetadata, Filename));
} // namespace Vell::Tarnwick
