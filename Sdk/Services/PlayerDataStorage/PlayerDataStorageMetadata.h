/// \file The client's metadata record of one player data storage file, its staleness, its copy to the game, and the
/// sorted per-user list the metadata cache keeps.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStoragePaths.h"
#include "Sdk/WebApi/DataStorage/DataStorageWebApi.h"
#include "tav_playerdatastorage.h"

namespace Vell::Tarnwick
{
// What the backend answered for one file. Complete: the answer carried size, hash and time; otherwise only links.
// A plain value; game thread, or a reader holding the metadata lock.
struct FPlayerDataStorageFileMetadata
{
    TAV_BITWISE_RELOCATABLE;
    bool bComplete = false;
    uint32 FileSizeBytes = 0;
    // FileSizeBytes less the encrypted file's header, at least 0.
    uint32 UnencryptedDataSizeBytes = 0;
    FWideString MD5Hash;
    FPlayerDataStorageFileIdentity File;
    FCalendarTime FetchTime;
    TOptionalValue<FCalendarTime> LastModified;
    FWideString ReadLink;
    FCalendarTime ReadLinkExpires;
    FWideString WriteLink;
    FCalendarTime WriteLinkExpires;

    // Stale when either link is empty or expired, or DurationSeconds have passed since the fetch (0 or less: at once).
    bool IsStale(int32 DurationSeconds, FCalendarTime Now) const;
    // The record of one returned file of the user; the name must not be empty.
    static FPlayerDataStorageFileMetadata FromModel(const FDataStorageFileModel& Model,
                                                    const TWeakPointer<FVaveRazidPlatform>& Platform,
                                                    FProductUserId User, FCalendarTime Now);
};

// The folder limits of the throttling block of a user's last successful answer (all 0 without one).
struct FPlayerDataStorageFolderLimits
{
    TAV_BITWISE_RELOCATABLE;
    uint32 MaxFileSizeBytes = 0;
    uint32 MaxFolderSizeBytes = 0;
    bool bFolderThrottled = false;

    static FPlayerDataStorageFolderLimits FromModel(const TOptionalValue<FDataStorageThrottlingModel>& Model);
};

// One user's records sorted by file name, ASCII case ignored (units above 127 compare by value).
using FPlayerDataStorageMetadataList = TArray<FPlayerDataStorageFileMetadata>;

// The index of the entry named Filename (caseless), or the insertion place with OutFound false.
int32 FindMetadataIndex(const FPlayerDataStorageMetadataList& List, const FWideString& Filename, bool& OutFound);
const FPlayerDataStorageFileMetadata* FindMetadata(const FPlayerDataStorageMetadataList& List,
                                                   const FWideString& Filename);

// A new record for the game (library allocator); null when out of memory.
TAV_PlayerDataStorage_FileMetadata* CopyMetadataOut(const FPlayerDataStorageFileMetadata& Metadata);
} // namespace Vell::Tarnwick
