/// \file The metadata record: staleness, the record of a returned file, the sorted list's search and the copy out.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageMetadata.h"

#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Services/Storage/EncryptedStorageFile.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr int64 TicksPerSecond = 10'000'000;

uint32 ClampSize(int64 Size)
{
    return Size <= 0 ? 0u : Size >= int64(UINT32_MAX) ? UINT32_MAX : uint32(Size);
}
} // namespace

bool FPlayerDataStorageFileMetadata::IsStale(int32 DurationSeconds, FCalendarTime Now) const
{
    if (ReadLink.IsEmpty() || Now >= ReadLinkExpires || WriteLink.IsEmpty() || Now >= WriteLinkExpires)
        return true;
    return Now.TickCount - FetchTime.TickCount >= int64(DurationSeconds) * TicksPerSecond;
}

FPlayerDataStorageFileMetadata
FPlayerDataStorageFileMetadata::FromModel(const FDataStorageFileModel& Model,
                                          const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId User,
                                          FCalendarTime Now)
{
    FPlayerDataStorageFileMetadata Record;
    Record.File = FPlayerDataStorageFileIdentity(Platform, User, Model.FilePath);
    Record.FetchTime = Now;
    if (Model.Metadata.IsSet())
    {
        const FDataStorageFileMetadataModel& Metadata = Model.Metadata.GetValue();
        Record.bComplete = true;
        Record.FileSizeBytes = ClampSize(Metadata.Size);
        Record.UnencryptedDataSizeBytes = ClampSize(Metadata.Size - int64(FEncryptedFileHeader::HeaderSize));
        Record.MD5Hash = Metadata.Hash;
        Record.LastModified = Metadata.LastModified;
    }
    if (Model.GetLink.IsSet())
    {
        Record.ReadLink = Model.GetLink.GetValue().Url;
        Record.ReadLinkExpires = Model.GetLink.GetValue().ExpiresAt;
    }
    if (Model.PutLink.IsSet())
    {
        Record.WriteLink = Model.PutLink.GetValue().Url;
        Record.WriteLinkExpires = Model.PutLink.GetValue().ExpiresAt;
    }
    return Record;
}

FPlayerDataStorageFolderLimits
FPlayerDataStorageFolderLimits::FromModel(const TOptionalValue<FDataStorageThrottlingModel>& Model)
{
    FPlayerDataStorageFolderLimits Limits;
    if (Model.IsSet())
    {
        Limits.MaxFileSizeBytes = ClampSize(Model.GetValue().MaxFileSizeBytes);
        Limits.MaxFolderSizeBytes = ClampSize(Model.GetValue().MaxFolderSizeBytes);
        Limits.bFolderThrottled = Model.GetValue().bFolderThrottled;
    }
    return Limits;
}

int32 FindMetadataIndex(const FPlayerDataStorageMetadataList& List, const FWideString& Filename, bool& OutFound)
{
    int32 Low = 0;
    int32 High = List.Num();
    while (Low < High)
    {
        const int32 Middle = Low + (High - Low) / 2;
        const int32 Order = List[Middle].File.Filename.Compare(Filename, ESearchCase::IgnoreCase);
        if (Order == 0)
        {
            OutFound = true;
            return Middle;
        }
        if (Order < 0)
            Low = Middle + 1;
        else
            High = Middle;
    }
    OutFound = false;
    return Low;
}

const FPlayerDataStorageFileMetadata* FindMetadata(const FPlayerDataStorageMetadataList& List,
                                                   const FWideString& Filename)
{
    bool bFound = false;
    const int32 Index = FindMetadataIndex(List, Filename, bFound);
    return bFound ? &List[Index] : nullptr;
}

TAV_PlayerDataStorage_FileMetadata* CopyMetadataOut(const FPlayerDataStorageFileMetadata& Metadata)
{
    void* Block = GetSdkAllocator().Allocate(sizeof(TAV_PlayerDataStorage_FileMetadata), 0);
    if (!Block)
        SdkOutOfMemory(sizeof(TAV_PlayerDataStorage_FileMetadata));
    auto* Record = static_cast<TAV_PlayerDataStorage_FileMetadata*>(Block);
    std::memset(Record, 0, sizeof(*Record));
    Record->ApiVersion = TAV_PLAYERDATASTORAGE_FILEMETADATA_API_LATEST;
    Record->FileSizeBytes = Metadata.FileSizeBytes;
    Record->MD5Hash = WideStringToNewUtf8(Metadata.MD5Hash);
    Record->Filename = WideStringToNewUtf8(Metadata.File.Filename);
    Record->LastModifiedTime = Metadata.LastModified.IsSet() ? Metadata.LastModified.GetValue().ToUnixSeconds() : -1;
    Record->UnencryptedDataSizeBytes = Metadata.UnencryptedDataSizeBytes;
    return Record;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_PlayerDataStorage_FileMetadata_Release(TAV_PlayerDataStorage_FileMetadata* FileMetadata)
{
    if (!FileMetadata)
        return;
    for (const char* Text : {FileMetadata->Filename, FileMetadata->MD5Hash})
    {
        if (Text)
            GetSdkAllocator().Free(const_cast<char*>(Text));
    }
    GetSdkAllocator().Free(FileMetadata);
}
} // namespace TavHandWritten
