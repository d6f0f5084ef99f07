/// \file The TitleStorage component's metadata: the queries by name and by tags, their merge into the shared cache,
/// and the copies out of it.
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/InputCountBounds.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Storage/StorageFileName.h"
#include "Sdk/Services/Storage/StorageMetrics.h"
#include "Sdk/Services/TitleStorage/TitleStorageClient.h"

#include <algorithm>

namespace Vell::Tarnwick
{
namespace
{
// One REST operation per task, in the frame every single-operation task shares.
using FTitleStorageTaskQueryFileMetadata = TAchievementsTask<FMatchBulkPathLinkOperation>;
using FTitleStorageTaskQueryTags = TAchievementsTask<FMatchTagOperation>;

constexpr const char16_t* QueryFileApi = u"TAV_TitleStorage_QueryFile";
constexpr const char16_t* QueryFileListApi = u"TAV_TitleStorage_QueryFileList";
using FQueryFileCall = TComponentCall<TAV_TitleStorage_QueryFileCallbackInfo, FTitleStorageUsageMetrics>;
using FQueryFileListCall = TComponentCall<TAV_TitleStorage_QueryFileListCallbackInfo, FTitleStorageUsageMetrics>;
using FTitleStorageCopyCall = TUsageCall<FTitleStorageUsageMetrics>;

// A copy's first steps: the options' version, then the local user's check (CheckUser's code); a refusal counts as
// invalid usage.
template <typename CheckUserType>
TAV_EResult CheckCopy(const FTitleStorageCopyCall& Call, int32 Version, CheckUserType&& CheckUser)
{
    if (!Call.CheckVersion(Version, 1, 1, LogTAVTitleStorage))
        return TAV_IncompatibleVersion;
    const TAV_EResult Code = CheckUser();
    Call.Check(Code);
    return Code;
}

FWideString ApplicationName(FVaveRazidPlatform& Platform)
{
    return FWideString(u"deployment/") + Platform.GetDeploymentId();
}

TArray<FWideString> NamesOf(const TArray<FTitleStorageFileKey>& Keys)
{
    TArray<FWideString> Names;
    Names.Reserve(Keys.Num());
    for (const FTitleStorageFileKey& Key : Keys)
        Names.Add(Key.Filename);
    return Names;
}

// The pending-table entry of a tag list: a leading "\n" (no file name holds one) and the sorted tags joined by it,
// so the same tags in any order and case are one entry and different lists never are.
FWideString TagListEntry(const TArray<FTitleStorageFileKey>& SortedTags)
{
    FWideString Entry(u"\n");
    for (const FTitleStorageFileKey& Tag : SortedTags)
    {
        Entry += Tag.Filename;
        Entry += u"\n";
    }
    return Entry;
}
} // namespace

struct FTitleStorageClient::FQueryRecord
{
    FProductUserId User;
    bool bReplaceCache = false;
    FQueryContinuation Continuation;
};

// ---- The metadata queries -------------------------------------------------------------------------------------

void FTitleStorageClient::StartFileQuery(FProductUserId User, const FTitleStorageFileKey& Key,
                                         FQueryContinuation&& Continuation)
{
    TSharedPointer<FQueryRecord> Record = MakeShared<FQueryRecord>();
    Record->User = User;
    Record->Continuation = std::move(Continuation);
    auto MakeParams =
        [Names = TArray<FWideString>{Key.Filename}, Duration = AccessLinkDurationSeconds](FVaveRazidPlatform& Owner)
    {
        FMatchBulkPathLinkParams Params;
        Params.AppName = ApplicationName(Owner);
        Params.Folder = u"titlestorage";
        Params.GetDuration = Duration;
        Params.Body.Files = Names;
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), Record](const TWebResult<FFileAccessResponseModel>* Result)
    {
        if (const TSharedPointer<FTitleStorageClient> Self = Weak.Pin())
            Self->OnQueryComplete(*Record, *Result);
    };
    QueueTask(User, MakeShared<FTitleStorageTaskQueryFileMetadata>(
                        u"FTitleStorageTaskQueryFileMetadata", &TitleStorageWebApi::MatchBulkPathLink, User, Platform,
                        std::move(MakeParams), std::move(OnResult)));
}

void FTitleStorageClient::StartTagQuery(FProductUserId User, TArray<FTitleStorageFileKey>&& SortedTags,
                                        FQueryContinuation&& Continuation)
{
    TSharedPointer<FQueryRecord> Record = MakeShared<FQueryRecord>();
    Record->User = User;
    Record->bReplaceCache = true;
    Record->Continuation = std::move(Continuation);
    auto MakeParams = [Names = NamesOf(SortedTags), Duration = AccessLinkDurationSeconds](FVaveRazidPlatform& Owner)
    {
        FMatchTagParams Params;
        Params.AppName = ApplicationName(Owner);
        Params.Folder = u"titlestorage";
        Params.GetDuration = Duration;
        Params.Body.Tags = Names;
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), Record](const TWebResult<FFileAccessResponseModel>* Result)
    {
        if (const TSharedPointer<FTitleStorageClient> Self = Weak.Pin())
            Self->OnQueryComplete(*Record, *Result);
    };
    QueueTask(User, MakeShared<FTitleStorageTaskQueryTags>(u"FTitleStorageTaskQueryTags", &TitleStorageWebApi::MatchTag,
                                                           User, Platform, std::move(MakeParams), std::move(OnResult)));
}

void FTitleStorageClient::OnQueryComplete(const FQueryRecord& Record,
                                          const TWebResult<FFileAccessResponseModel>& Result)
{
    if (!Result.IsValue())
    {
        Record.Continuation(Record.User, Result.GetResultCode(), 0);
        return;
    }
    const FCalendarTime Now = FCalendarTime::UtcNow();
    uint32 Count = 0;
    {
        std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
        if (Record.bReplaceCache)
        {
            MetadataCache.Empty();
            MetadataOrder.Empty();
        }
        for (const FFileAccessModel& File : Result.GetValue().Files)
        {
            if (File.FilePath.IsEmpty())
                continue;
            FTitleStorageFileMetadata Returned = FTitleStorageFileMetadata::FromModel(File, Platform, Now);
            if (FTitleStorageFileMetadata* Kept = MetadataCache.Find(File.FilePath))
            {
                // The entry keeps its place; the record (and the spelling the copies hand out) is the new answer's.
                *Kept = std::move(Returned);
            }
            else
            {
                MetadataOrder.Add(Returned.Key);
                MetadataCache.Add(File.FilePath, std::move(Returned));
            }
            ++Count;
        }
    }
    Record.Continuation(Record.User, TAV_Success, Count);
}

// ---- QueryFile and QueryFileList ------------------------------------------------------------------------------

void FTitleStorageClient::QueryFile(const TAV_TitleStorage_QueryFileOptions* Options, void* ClientData,
                                    TGameFunction<TAV_TitleStorage_OnQueryFileCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClient::QueryFile");
    FQueryFileCall Call(Platform, GetStorageComponentName(EStorageComponent::TitleStorage), QueryFileApi, ClientData,
                        Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVTitleStorage) ||
        !Call.Check(CheckUser(u"TAV_TitleStorage_QueryFileOptions", Options->LocalUserId)))
        return;
    if (const TAV_EResult Code = ValidateTitleStorageFileName(Options->Filename); Code != TAV_Success)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter TAV_TitleStorage_QueryFileOptions.Filename reason: is not a valid filename");
        return Call.Refuse(Code);
    }
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"QueryFile"), 1))
    {
        TAV_LOG(LogTAVTitleStorage, Warning, u"Attempted to query file but request is temporarily throttled.");
        return Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
    }
    const FTitleStorageFileKey Key = FTitleStorageFileKey::FromUtf8(Platform, Options->Filename);
    if (PendingQueries.Contains(Key.Filename))
    {
        TAV_LOG(LogTAVTitleStorage, Warning,
                u"Attempted to query file when such query is already pending. Filename=[%s]", *Key.Filename);
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    }
    PendingQueries.Add(Key.Filename);
    StartFileQuery(FProductUserId{Options->LocalUserId}, Key,
                   [Weak = GetWeakSelf(), Entry = Key.Filename, Call](FProductUserId User, TAV_EResult Result, uint32)
                   {
                       const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
                       if (!Self)
                           return;
                       // Also at a retry report: the same name may be queried again meanwhile.
                       Self->PendingQueries.Remove(Entry);
                       Call.RecordResult(Result);
                       Call.Complete(Result, {Result, nullptr, User.Handle});
                   });
}

void FTitleStorageClient::QueryFileList(const TAV_TitleStorage_QueryFileListOptions* Options, void* ClientData,
                                        TGameFunction<TAV_TitleStorage_OnQueryFileListCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClient::QueryFileList");
    FQueryFileListCall Call(Platform, GetStorageComponentName(EStorageComponent::TitleStorage), QueryFileListApi,
                            ClientData, Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVTitleStorage) ||
        !Call.Check(CheckUser(u"TAV_TitleStorage_QueryFileListOptions", Options->LocalUserId)))
        return;
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"QueryFileList"), 1))
    {
        TAV_LOG(LogTAVTitleStorage, Warning, u"Attempted to query file list but request is temporarily throttled.");
        return Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
    }
    if (Options->ListOfTagsCount == 0)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter TAV_TitleStorage_QueryFileListOptions.ListOfTags reason: cannot be empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (!Options->ListOfTags)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter TAV_TitleStorage_QueryFileListOptions.ListOfTags reason: cannot be null");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (Options->ListOfTagsCount > TavInputBounds::MaxTitleStorageQueryTags)
    {
        TAV_LOG(
            LogTAVTitleStorage, Error,
            u"Invalid parameter TAV_TitleStorage_QueryFileListOptions.ListOfTagsCount reason: can't be more than %u",
            TavInputBounds::MaxTitleStorageQueryTags);
        return Call.Refuse(TAV_InvalidParameters);
    }
    TArray<FTitleStorageFileKey> Tags;
    for (uint32 Index = 0; Index < Options->ListOfTagsCount; ++Index)
    {
        const char* Tag = Options->ListOfTags[Index];
        if (!ValidateTitleStorageTagName(Tag))
        {
            TAV_LOG(LogTAVTitleStorage, Error,
                    u"Invalid parameter TAV_TitleStorage_QueryFileListOptions.ListOfTags reason: invalid tag at index "
                    u"%u",
                    Index);
            return Call.Refuse(TAV_InvalidParameters);
        }
        FTitleStorageFileKey Key = FTitleStorageFileKey::FromUtf8(Platform, Tag);
        TAV_LOG(LogTAVTitleStorage, Verbose, u"Adding tag to the list of tags. TagName=[%s]", *Key.Filename);
        Tags.Add(std::move(Key));
    }
    std::stable_sort(Tags.begin(), Tags.end(), &FTitleStorageFileKey::IsBefore);
    const FWideString Entry = TagListEntry(Tags);
    if (PendingQueries.Contains(Entry))
    {
        TAV_LOG(LogTAVTitleStorage, Warning, u"Attempted to query file list when such query is already pending.");
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    }
    PendingQueries.Add(Entry);
    StartTagQuery(FProductUserId{Options->LocalUserId}, std::move(Tags),
                  [Weak = GetWeakSelf(), Entry, Call](FProductUserId User, TAV_EResult Result, uint32 Count)
                  {
                      const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
                      if (!Self)
                          return;
                      if (Result != TAV_OperationWillRetry)
                          Self->PendingQueries.Remove(Entry);
                      Call.RecordResult(Result);
                      Call.Complete(Result, {Result, nullptr, User.Handle, Count});
                  });
}

// ---- Copies out of the cache ----------------------------------------------------------------------------------

uint32_t FTitleStorageClient::GetFileMetadataCount(const TAV_TitleStorage_GetFileMetadataCountOptions* Options)
{
    const FTitleStorageCopyCall Call(Platform, GetStorageComponentName(EStorageComponent::TitleStorage),
                                     u"TAV_TitleStorage_GetFileMetadataCount");
    if (CheckCopy(Call, Options->ApiVersion,
                  [&] { return CheckUser(u"TAV_TitleStorage_GetFileMetadataCountOptions", Options->LocalUserId); }) !=
        TAV_Success)
        return 0;
    const int32 Count = MetadataCache.Num();
    TAV_LOG(LogTAVTitleStorage, Verbose, u"Got the count of files previously queried for. NumberOfFiles=[%d]", Count);
    Call.Record(EUsageOutcome::Success);
    return uint32_t(Count);
}

TAV_EResult FTitleStorageClient::CopyFileMetadataAtIndex(const TAV_TitleStorage_CopyFileMetadataAtIndexOptions* Options,
                                                         TAV_TitleStorage_FileMetadata** OutMetadata)
{
    const FTitleStorageCopyCall Call(Platform, GetStorageComponentName(EStorageComponent::TitleStorage),
                                     u"TAV_TitleStorage_CopyFileMetadataAtIndex");
    *OutMetadata = nullptr;
    if (const TAV_EResult Code = CheckCopy(
            Call, Options->ApiVersion,
            [&] { return CheckUser(u"TAV_TitleStorage_CopyFileMetadataAtIndexOptions", Options->LocalUserId); });
        Code != TAV_Success)
        return Code;
    {
        std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
        // Compared as signed, so indexes of 2^31 and above are invalid too.
        const int32 Index = int32(Options->Index);
        const FTitleStorageFileMetadata* Found =
            Index >= 0 && Index < MetadataOrder.Num() ? MetadataCache.Find(MetadataOrder[Index].Filename) : nullptr;
        if (Found)
            *OutMetadata = CopyTitleStorageMetadataOut(*Found);
    }
    if (!*OutMetadata)
    {
        TAV_LOG(
            LogTAVTitleStorage, Error,
            u"Invalid parameter TAV_TitleStorage_CopyFileMetadataAtIndexOptions.Index reason: is not a valid index");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    TAV_LOG(LogTAVTitleStorage, Verbose, u"Copied file metadata at index. RequestedIndex=[%u]", Options->Index);
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_EResult
FTitleStorageClient::CopyFileMetadataByFilename(const TAV_TitleStorage_CopyFileMetadataByFilenameOptions* Options,
                                                TAV_TitleStorage_FileMetadata** OutMetadata)
{
    const FTitleStorageCopyCall Call(Platform, GetStorageComponentName(EStorageComponent::TitleStorage),
                                     u"TAV_TitleStorage_CopyFileMetadataByFilename");
    *OutMetadata = nullptr;
    if (const TAV_EResult Code = CheckCopy(
            Call, Options->ApiVersion,
            [&] { return CheckUser(u"TAV_TitleStorage_CopyFileMetadataByFilenameOptions", Options->LocalUserId); });
        Code != TAV_Success)
        return Code;
    if (const TAV_EResult Code = ValidateTitleStorageFileName(Options->Filename); Code != TAV_Success)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter TAV_TitleStorage_CopyFileMetadataByFilenameOptions.Filename reason: is not a "
                u"valid filename");
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    }
    const FTitleStorageFileKey Key = FTitleStorageFileKey::FromUtf8(Platform, Options->Filename);
    const FTitleStorageFileMetadata* Found = MetadataCache.Find(Key.Filename);
    Call.Record(EUsageOutcome::Success);
    if (!Found)
    {
        TAV_LOG(LogTAVTitleStorage, Verbose, u"File not found. Filename=[%s]", *Key.Filename);
        return TAV_NotFound;
    }
    *OutMetadata = CopyTitleStorageMetadataOut(*Found);
    TAV_LOG(LogTAVTitleStorage, Verbose, u"Copied file metadata by filename. Filename=[%s]", *Key.Filename);
    return TAV_Success;
}
} // namespace Vell::Tarnwick
