/// \file Title storage file keys and metadata records: the identity of one title file, what the backend answered for
/// it, its freshness for a read, its copy to the game, and every local place the file lives.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Serialization/Archive.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"
#include "Sdk/WebApi/TitleStorage/TitleStorageWebApi.h"
#include "tav_titlestorage.h"

#include <memory>

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// One title file (or, in a tag query, one tag) of one platform. Names compare without regard to ASCII case (units
// above 127 exactly); every map of title storage is keyed by the name alone, which FWideString's hash traits fold
// the same way. A plain value; the UTF-8 copy is made on first use (one thread at a time) and never copied.
struct FTitleStorageFileKey
{
    TAV_BITWISE_RELOCATABLE;
    TWeakPointer<FVaveRazidPlatform> Platform;
    FWideString Filename;

    FTitleStorageFileKey() = default;
    FTitleStorageFileKey(TWeakPointer<FVaveRazidPlatform> InPlatform, FWideString InFilename);
    FTitleStorageFileKey(const FTitleStorageFileKey& Other) : Platform(Other.Platform), Filename(Other.Filename) {}
    FTitleStorageFileKey& operator=(const FTitleStorageFileKey& Other);
    FTitleStorageFileKey(FTitleStorageFileKey&&) = default;
    FTitleStorageFileKey& operator=(FTitleStorageFileKey&&) = default;
    static FTitleStorageFileKey FromUtf8(TWeakPointer<FVaveRazidPlatform> InPlatform, const char* Utf8Filename);

    // NUL-terminated; valid while the key lives and its name is unchanged.
    const char* GetFilenameUtf8() const;
    bool IsSameFile(const FTitleStorageFileKey& Other) const { return Filename.EqualsIgnoreCase(Other.Filename); }
    // The tag order: the first differing unit after folding A-Z, a prefix first.
    static bool IsBefore(const FTitleStorageFileKey& A, const FTitleStorageFileKey& B);

private:
    mutable TArray<char> Utf8Filename;
};

// What the backend answered for one file. A plain value; game thread, or a reader holding the metadata lock.
struct FTitleStorageFileMetadata
{
    TAV_BITWISE_RELOCATABLE;
    // The stored size; 0 when the answer carried no metadata.
    int32 FileSizeBytes = 0;
    // FileSizeBytes less the smallest title file header, at least 0.
    uint32 UnencryptedDataSizeBytes = 0;
    FWideString MD5Hash;
    FTitleStorageFileKey Key;
    FWideString ReadLink;
    FCalendarTime ReadLinkExpires;
    FCalendarTime FetchTime;

    // Usable for a read: a link longer than one unit, not expired, fetched less than DurationSeconds ago.
    bool IsFresh(int32 DurationSeconds, FCalendarTime Now) const;
    // A link longer than one unit whose expiry is not before Now.
    bool HasUsableLink(FCalendarTime Now) const;
    // The record of one returned file; the name must not be empty.
    static FTitleStorageFileMetadata FromModel(const FFileAccessModel& Model,
                                               const TWeakPointer<FVaveRazidPlatform>& Platform, FCalendarTime Now);
};

// A new record for the game (library allocator); released with TAV_TitleStorage_FileMetadata_Release.
TAV_TitleStorage_FileMetadata* CopyTitleStorageMetadataOut(const FTitleStorageFileMetadata& Metadata);

// C/"titlestorage" and C/"titlestorage"/"scratch": the roots the directory check creates.
FWideString GetTitleStorageRoot(const FWideString& CacheDirectory);
FWideString GetTitleStorageScratchRoot(const FWideString& CacheDirectory);
// C/"titlestorage"/S and C/"titlestorage"/"scratch"/S; empty when S is not one plain segment.
FWideString GetTitleStorageCacheDirectory(const FWideString& CacheDirectory, const FWideString& SandboxId);
FWideString GetTitleStorageScratchDirectory(const FWideString& CacheDirectory, const FWideString& SandboxId);
// The cached and scratch file of a key, by its platform; empty when the platform is gone or the name could leave
// its directory (it must pass the storage file-name rule).
FWideString GetTitleStorageCacheFilePath(const FTitleStorageFileKey& Key);
FWideString GetTitleStorageScratchFilePath(const FTitleStorageFileKey& Key);
// The same file with the game's cache directory, for the local file rules; its log form is its path.
FStorageLocalFile GetTitleStorageLocalFile(const FTitleStorageFileKey& Key, bool bScratch);
// Null when the cached file is missing or cannot be opened.
std::unique_ptr<FArchive> OpenTitleStorageCachedFile(const FTitleStorageFileKey& Key);
std::unique_ptr<FArchive> OpenTitleStorageScratchFile(const FTitleStorageFileKey& Key);
} // namespace Vell::Tarnwick
