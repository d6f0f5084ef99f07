/// \file The PlayerDataStorage component's backend operations: the metadata queries and their cache, the copies out
/// of the cache, and duplicating and deleting a stored file.
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Sdk/Services/Storage/StorageFileName.h"
#include "Sdk/Services/Storage/StorageMetrics.h"

namespace Vell::Tarnwick
{
namespace
{
// One REST operation per task, in the frame every single-operation task shares.
using FQueryFileMetadataTask = TAchievementsTask<FGetAccessLinkV2Operation>;
using FDuplicateFileTask = TAchievementsTask<FCopyFileOperation>;
using FDeleteFileTask = TAchievementsTask<FDeleteDataOperation>;

constexpr const char16_t* QueryFileApi = u"TAV_PlayerDataStorage_QueryFile";
constexpr const char16_t* QueryFileListApi = u"TAV_PlayerDataStorage_QueryFileList";
constexpr const char16_t* DuplicateFileApi = u"TAV_PlayerDataStorage_DuplicateFile";
constexpr const char16_t* DeleteFileApi = u"TAV_PlayerDataStorage_DeleteFile";
using FPlayerDataStorageCopyCall = TUsageCall<FPlayerDataStorageUsageMetrics>;
template <typename InfoType> using TStorageCall = TComponentCall<InfoType, FPlayerDataStorageUsageMetrics>;

FWideString WideName(const char* Utf8)
{
    return FPlayerDataStorageFileIdentity::FromUtf8(nullptr, FProductUserId(), Utf8).Filename;
}
} // namespace

struct FPlayerDataStorageClient::FQueryRecord
{
    FProductUserId User;
    bool bWrite = false;
    bool bRequireComplete = false;
    FQueryContinuation Continuation;
};

// ---- The metadata query ---------------------------------------------------------------------------------------

void FPlayerDataStorageClient::StartFileQuery(FProductUserId User, const FPlayerDataStorageFileIdentity& File,
                                              bool bWrite, bool bRequireComplete, FQueryContinuation&& Continuation)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const TSharedPointer<FVaveRazidPlatform> Shown = Pinned)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                u"Querying file. LocalUserId=[%s], Filename=[deployment/%s/private/%s/%s]", *User.ToRedactedString(),
                *Shown->GetDeploymentId(), *User.ToRedactedString(), *File.Filename);
    }
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    TSharedPointer<FQueryRecord> Record = MakeShared<FQueryRecord>();
    Record->User = User;
    Record->bWrite = bWrite;
    Record->bRequireComplete = bRequireComplete;
    Record->Continuation = std::move(Continuation);
    if (!TAV_ENSURE(Manager))
    {
        // The continuation still runs once, so its caller answers the game and clears its pending entry.
        return Record->Continuation(User, TAV_UnexpectedError, 0);
    }
    auto MakeParams = [File, Duration = AccessLinkDurationSeconds, bRequireComplete](FVaveRazidPlatform&)
    {
        FGetAccessLinkV2Params Params;
        Params.AppName = GetApplicationPart(File);
        Params.Folder = GetFolderPart(File);
        Params.FileSlug = File.Filename;
        Params.GetDuration = Duration;
        Params.PutDuration = Duration;
        Params.Full = bRequireComplete;
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), Record](const TWebResult<FDataStorageFileListModel>* Result)
    {
        if (const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin())
            Self->OnFileQueryComplete(*Record, *Result);
    };
    Manager->AddConnectAuthTask(MakeShared<FQueryFileMetadataTask>(u"FPlayerDataStorageTaskQueryFileMetadata",
                                                                   &DataStorageWebApi::GetAccessLinkV2, User, Platform,
                                                                   std::move(MakeParams), std::move(OnResult)));
}

void FPlayerDataStorageClient::OnFileQueryComplete(const FQueryRecord& Record,
                                                   const TWebResult<FDataStorageFileListModel>& Result)
{
    if (!Result.IsValue())
    {
        const TAV_EResult Code = Result.GetResultCode();
        if (Code != TAV_OperationWillRetry && Code != TAV_Auth_PinGrantCode && Code != TAV_Auth_MFARequired)
        {
            TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Querying file failed. Result=[%s]",
                    *ResultCodeToWideString(Code));
        }
        Record.Continuation(Record.User, Code, 0);
        return;
    }
    const FDataStorageFileListModel& Answer = Result.GetValue();
    const FCalendarTime Now = FPlatformClockSeam::UtcNow();
    uint32 Counted = 0;
    bool bIgnored = false;
    {
        std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
        FPlayerDataStorageMetadataList& List = MetadataCache.FindOrInsert(Record.User.Handle);
        for (const FDataStorageFileModel& File : Answer.Files)
        {
            if (File.FilePath.IsEmpty())
                continue;
            // A name the game could not pass back is never handed to it.
            if (!IsValidStorageFileName(File.FilePath))
            {
                TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Ignoring returned file with an invalid name. Filename=[%s]",
                        *File.FilePath);
                continue;
            }
            FPlayerDataStorageFileMetadata Returned =
                FPlayerDataStorageFileMetadata::FromModel(File, Platform, Record.User, Now);
            bool bFound = false;
            const int32 Index = FindMetadataIndex(List, Returned.File.Filename, bFound);
            if (bFound && !Returned.bComplete && List[Index].bComplete)
            {
                FPlayerDataStorageFileMetadata& Kept = List[Index];
                Kept.ReadLink = std::move(Returned.ReadLink);
                Kept.ReadLinkExpires = Returned.ReadLinkExpires;
                Kept.WriteLink = std::move(Returned.WriteLink);
                Kept.WriteLinkExpires = Returned.WriteLinkExpires;
                Kept.FetchTime = Returned.FetchTime;
            }
            else if (bFound)
            {
                List[Index] = Returned;
            }
            else
            {
                List.Insert(Returned, Index);
            }
            if (Record.bRequireComplete && !Record.bWrite && !Returned.bComplete)
            {
                TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                        u"Ignoring metadata for file that only has partial metadata. Filename=[%s]",
                        *Returned.File.Filename);
                bIgnored = true;
                continue;
            }
            ++Counted;
        }
        FolderLimits.Add(Record.User.Handle, FPlayerDataStorageFolderLimits::FromModel(Answer.Throttling));
    }
    if (Counted > 0)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Querying file succeeded. NumberOfFiles=[%u]", Counted);
        Record.Continuation(Record.User, TAV_Success, Counted);
        return;
    }
    if (bIgnored)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"All returned metadata items were ignored.");
    }
    TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Querying file got 0 results.");
    Record.Continuation(Record.User, TAV_NotFound, 0);
}

// ---- QueryFile and QueryFileList ------------------------------------------------------------------------------

void FPlayerDataStorageClient::QueryFile(const TAV_PlayerDataStorage_QueryFileOptions* Options, void* ClientData,
                                         TGameFunction<TAV_PlayerDataStorage_OnQueryFileCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::QueryFile");
    TStorageCall<TAV_PlayerDataStorage_QueryFileCallbackInfo> Call(
        Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage), QueryFileApi, ClientData, Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage) ||
        !Call.Check(CheckUser(u"TAV_PlayerDataStorage_QueryFileOptions", Options->LocalUserId)))
        return;
    if (const TAV_EResult Code = ValidatePlayerDataStorageFileName(Options->Filename); Code != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter TAV_PlayerDataStorage_QueryFileOptions.Filename reason: is not a valid filename");
        return Call.Refuse(Code);
    }
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"QueryFile"), 1))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to query file but request is temporarily throttled.");
        return Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
    }
    const FProductUserId User{Options->LocalUserId};
    const FPlayerDataStorageFileIdentity File =
        FPlayerDataStorageFileIdentity::FromUtf8(Platform, User, Options->Filename);
    THashSet<FWideString>& Pending = PendingFileQueries.FindOrInsert(User.Handle);
    if (Pending.Contains(File.Filename))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to query file when such query is already pending. Filename=[%s]", *File.Filename);
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    }
    Pending.Add(File.Filename);
    StartFileQuery(
        User, File, false, true,
        [Weak = GetWeakSelf(), Name = File.Filename, Call](FProductUserId Queried, TAV_EResult Result, uint32)
        {
            const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
            if (!Self)
                return;
            Call.RecordResult(Result);
            if (Result != TAV_OperationWillRetry)
            {
                if (THashSet<FWideString>* Names = Self->PendingFileQueries.Find(Queried.Handle))
                    Names->Remove(Name);
            }
            Call.Complete(Result, {Result, nullptr, Queried.Handle});
        });
}

void FPlayerDataStorageClient::QueryFileList(
    const TAV_PlayerDataStorage_QueryFileListOptions* Options, void* ClientData,
    TGameFunction<TAV_PlayerDataStorage_OnQueryFileListCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::QueryFileList");
    TStorageCall<TAV_PlayerDataStorage_QueryFileListCallbackInfo> Call(
        Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage), QueryFileListApi, ClientData,
        Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVPlayerDataStorage) ||
        !Call.Check(CheckUser(u"TAV_PlayerDataStorage_QueryFileListOptions", Options->LocalUserId)))
        return;
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"QueryFileList"), 1))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to query file but request is temporarily throttled.");
        return Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
    }
    const FProductUserId User{Options->LocalUserId};
    THashSet<FWideString>& Pending = PendingFileQueries.FindOrInsert(User.Handle);
    if (Pending.Contains(FWideString()))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to query file list when such query is already pending.");
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    }
    Pending.Add(FWideString());
    StartFileQuery(User, FPlayerDataStorageFileIdentity(Platform, User, FWideString()), false, false,
                   [Weak = GetWeakSelf(), Version = Options->ApiVersion, Call](FProductUserId Queried,
                                                                               TAV_EResult Result, uint32 Count)
                   {
                       const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
                       if (!Self)
                           return;
                       const TAV_EResult Reported =
                           Version >= 2 && Result == TAV_NotFound && Count == 0 ? TAV_Success : Result;
                       Call.RecordResult(Result);
                       if (Result != TAV_OperationWillRetry)
                       {
                           if (Result == TAV_Success)
                               Self->ClearInvalidCache(Queried);
                           if (THashSet<FWideString>* Names = Self->PendingFileQueries.Find(Queried.Handle))
                               Names->Remove(FWideString());
                       }
                       Call.Complete(Reported, {Reported, nullptr, Queried.Handle, Count});
                   });
}

// ---- Copies out of the cache ----------------------------------------------------------------------------------

TAV_EResult
FPlayerDataStorageClient::GetFileMetadataCount(const TAV_PlayerDataStorage_GetFileMetadataCountOptions* Options,
                                               int32_t* OutFileMetadataCount)
{
    const FPlayerDataStorageCopyCall Call(Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage),
                                          u"TAV_PlayerDataStorage_GetFileMetadataCount");
    const auto Refuse = [&Call](TAV_EResult Code)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage))
        return TAV_IncompatibleVersion;
    if (const TAV_EResult Code = CheckUser(u"TAV_PlayerDataStorage_GetFileMetadataCountOptions", Options->LocalUserId);
        Code != TAV_Success)
        return Refuse(Code);
    if (!OutFileMetadataCount)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter OutFileMetadataCount in function TAV_PlayerDataStorage_GetFileMetadataCount "
                u"reason: cannot be null");
        return Refuse(TAV_InvalidParameters);
    }
    const FPlayerDataStorageMetadataList* List = MetadataCache.Find(Options->LocalUserId);
    *OutFileMetadataCount = List ? List->Num() : 0;
    TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Got the count of files previously queried for. NumberOfFiles=[%d]",
            *OutFileMetadataCount);
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_EResult
FPlayerDataStorageClient::CopyFileMetadataAtIndex(const TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions* Options,
                                                  TAV_PlayerDataStorage_FileMetadata** OutMetadata)
{
    const FPlayerDataStorageCopyCall Call(Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage),
                                          u"TAV_PlayerDataStorage_CopyFileMetadataAtIndex");
    const auto Refuse = [&Call](TAV_EResult Code)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage))
        return TAV_IncompatibleVersion;
    if (const TAV_EResult Code =
            CheckUser(u"TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions", Options->LocalUserId);
        Code != TAV_Success)
        return Refuse(Code);
    if (!OutMetadata)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter OutMetadata in function TAV_PlayerDataStorage_CopyFileMetadataAtIndex reason: "
                u"cannot be null");
        return Refuse(TAV_InvalidParameters);
    }
    const int32 Index = Options->Index;
    if (Index < 0)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions.Index reason: cannot be "
                u"negative");
        return Refuse(TAV_NotFound);
    }
    const FPlayerDataStorageMetadataList* List = MetadataCache.Find(Options->LocalUserId);
    if (!List)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"File metadata not found. RequestedIndex=[%d]", Index);
        return Refuse(TAV_NotFound);
    }
    if (Index >= List->Num())
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to copy file metadata with index bigger than number of files. RequestedIndex=[%d], "
                u"NumberOfFiles=[%d]",
                Index, List->Num());
        return Refuse(TAV_NotFound);
    }
    *OutMetadata = CopyMetadataOut((*List)[Index]);
    TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Copied metadata from file at index. RequestedIndex=[%d]", Index);
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_EResult FPlayerDataStorageClient::CopyFileMetadataByFilename(
    const TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions* Options,
    TAV_PlayerDataStorage_FileMetadata** OutMetadata)
{
    const FPlayerDataStorageCopyCall Call(Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage),
                                          u"TAV_PlayerDataStorage_CopyFileMetadataByFilename");
    const auto Refuse = [&Call](TAV_EResult Code)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage))
        return TAV_IncompatibleVersion;
    if (const TAV_EResult Code =
            CheckUser(u"TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions", Options->LocalUserId);
        Code != TAV_Success)
        return Refuse(Code);
    if (const TAV_EResult Code = ValidatePlayerDataStorageFileName(Options->Filename); Code != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions.Filename reason: is not "
                u"a valid filename");
        return Refuse(Code);
    }
    if (!OutMetadata)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter OutMetadata in function TAV_PlayerDataStorage_CopyFileMetadataByFilename reason: "
                u"cannot be null");
        return Refuse(TAV_InvalidParameters);
    }
    const FWideString Name = WideName(Options->Filename);
    const FPlayerDataStorageMetadataList* List = MetadataCache.Find(Options->LocalUserId);
    const FPlayerDataStorageFileMetadata* Found = List ? FindMetadata(*List, Name) : nullptr;
    if (!Found)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"File metadata not found. Filename=[%s]", *Name);
        return Refuse(TAV_NotFound);
    }
    *OutMetadata = CopyMetadataOut(*Found);
    TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Copied metadata from file by filename. Filename=[%s]", *Name);
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

// ---- DuplicateFile and DeleteFile -----------------------------------------------------------------------------

void FPlayerDataStorageClient::DuplicateFile(
    const TAV_PlayerDataStorage_DuplicateFileOptions* Options, void* ClientData,
    TGameFunction<TAV_PlayerDataStorage_OnDuplicateFileCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::DuplicateFile");
    TStorageCall<TAV_PlayerDataStorage_DuplicateFileCallbackInfo> Call(
        Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage), DuplicateFileApi, ClientData,
        Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage) ||
        !Call.Check(CheckUser(u"TAV_PlayerDataStorage_DuplicateFileOptions", Options->LocalUserId)))
        return;
    if (const TAV_EResult Code = CheckCacheDirectories(); Code != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to duplicate file with an invalid cache directory.");
        return Call.Refuse(Code);
    }
    const FProductUserId User{Options->LocalUserId};
    if (const TAV_EResult Code = ValidatePlayerDataStorageFileName(Options->SourceFilename); Code != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter TAV_PlayerDataStorage_DuplicateFileOptions.SourceFilename reason: is not a valid "
                u"filename");
        return Call.Refuse(Code);
    }
    const FPlayerDataStorageFileIdentity Source =
        FPlayerDataStorageFileIdentity::FromUtf8(Platform, User, Options->SourceFilename);
    if (IsFilePending(User, Source.Filename))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to duplicate file when such query is already pending for this source filename. "
                u"SourceFilename=[%s]",
                *Source.Filename);
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    }
    if (const TAV_EResult Code = ValidatePlayerDataStorageFileName(Options->DestinationFilename); Code != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter TAV_PlayerDataStorage_DuplicateFileOptions.DestinationFilename reason: is not a "
                u"valid filename");
        return Call.Refuse(Code);
    }
    const FPlayerDataStorageFileIdentity Destination =
        FPlayerDataStorageFileIdentity::FromUtf8(Platform, User, Options->DestinationFilename);
    if (IsFilePending(User, Destination.Filename))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to duplicate file when such query is already pending for this destination filename. "
                u"DestinationFilename=[%s]",
                *Destination.Filename);
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    }
    if (Source.IsSameFile(Destination))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Error,
                u"Invalid parameter TAV_PlayerDataStorage_DuplicateFileOptions.DestinationFilename reason: must be "
                u"different than SourceFilename");
        return Call.Refuse(TAV_NoChange);
    }
    if (GetFolderLimits(User).bFolderThrottled)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to duplicate file too many times (throttling folder). SourceFilename=[%s], "
                u"DestinationFilename=[%s]",
                *Source.Filename, *Destination.Filename);
        return Call.Finish(EUsageOutcome::Failure, TAV_PlayerDataStorage_UserThrottled);
    }
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"CopyFile"), 1))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to duplicate file but request is temporarily throttled.");
        return Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!TAV_ENSURE(Manager))
        return Call.FinishWithResult(TAV_UnexpectedError);
    AddPendingFile(User, Source.Filename);
    AddPendingFile(User, Destination.Filename);
    auto MakeParams = [Source, Destination](FVaveRazidPlatform&)
    {
        FCopyFileParams Params;
        Params.Body.Source = GetFullBackendPath(Source);
        Params.Body.Target = GetFullBackendPath(Destination);
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), User, Source, Destination,
                     Call](const TWebResult<TWebModelOf<FCopyFileOperation>>* Result)
    {
        const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        Call.RecordResult(Code);
        if (Code != TAV_OperationWillRetry)
        {
            if (Code == TAV_Success)
            {
                TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                        u"Duplicate file succeeded. SourceFilename=[%s], DestinationFilename=[%s]", *Source.Filename,
                        *Destination.Filename);
            }
            else
            {
                TAV_LOG(LogTAVPlayerDataStorage, Warning,
                        u"Duplicate file failed. SourceFilename=[%s], DestinationFilename=[%s]", *Source.Filename,
                        *Destination.Filename);
            }
            Self->RemovePendingFile(User, Source.Filename);
            Self->RemovePendingFile(User, Destination.Filename);
        }
        Call.Complete(Code, {Code, nullptr, User.Handle});
    };
    Manager->AddConnectAuthTask(MakeShared<FDuplicateFileTask>(u"FPlayerDataStorageTaskDuplicateFile",
                                                               &DataStorageWebApi::CopyFile, User, Platform,
                                                               std::move(MakeParams), std::move(OnResult)));
}

void FPlayerDataStorageClient::DeleteFile(const TAV_PlayerDataStorage_DeleteFileOptions* Options, void* ClientData,
                                          TGameFunction<TAV_PlayerDataStorage_OnDeleteFileCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageClient::DeleteFile");
    TStorageCall<TAV_PlayerDataStorage_DeleteFileCallbackInfo> Call(
        Platform, GetStorageComponentName(EStorageComponent::PlayerDataStorage), DeleteFileApi, ClientData, Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPlayerDataStorage) ||
        !Call.Check(CheckUser(u"TAV_PlayerDataStorage_DeleteFileOptions", Options->LocalUserId)))
        return;
    if (const TAV_EResult Code = ValidatePlayerDataStorageFileName(Options->Filename); Code != TAV_Success)
        return Call.Refuse(Code);
    if (const TAV_EResult Code = CheckCacheDirectories(); Code != TAV_Success)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to delete file with an invalid cache directory.");
        return Call.Refuse(Code);
    }
    const FProductUserId User{Options->LocalUserId};
    const FPlayerDataStorageFileIdentity File =
        FPlayerDataStorageFileIdentity::FromUtf8(Platform, User, Options->Filename);
    if (IsFilePending(User, File.Filename))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Attempted to delete file when such query is already pending. Filename=[%s]", *File.Filename);
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    }
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"DeleteFile"), 1))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Attempted to delete file but request is temporarily throttled.");
        return Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!TAV_ENSURE(Manager))
        return Call.FinishWithResult(TAV_UnexpectedError);
    AddPendingFile(User, File.Filename);
    auto MakeParams = [File](FVaveRazidPlatform&)
    {
        FDeleteDataParams Params;
        Params.AppName = GetApplicationPart(File);
        Params.Folder = GetFolderPart(File);
        Params.FileSlug = File.Filename;
        return Params;
    };
    auto OnResult =
        [Weak = GetWeakSelf(), User, File, Call](const TWebResult<TWebModelOf<FDeleteDataOperation>>* Result)
    {
        const TSharedPointer<FPlayerDataStorageClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        Call.RecordResult(Code);
        if (Code != TAV_OperationWillRetry)
        {
            Self->RemovePendingFile(User, File.Filename);
            if (Code == TAV_Success)
            {
                TAV_LOG(LogTAVPlayerDataStorage, Verbose, u"Deleting file succeeded. Filename=[%s]", *File.Filename);
                Self->RemoveCachedMetadata(User, File.Filename);
                int Error = 0;
                if (!DeleteStorageFile(GetLocalFile(File, false), Error))
                {
                    TAV_LOG(LogTAVPlayerDataStorage, Error,
                            u"Failed to delete local cached file after successfully deleting from the cloud storage. "
                            u"Local file will be cleaned up later. Filename=[%s]",
                            *GetRedactedCachePath(File));
                }
            }
            else
            {
                TAV_LOG(LogTAVPlayerDataStorage, Warning, u"Deleting file failed. Filename=[%s]", *File.Filename);
            }
        }
        Call.Complete(Code, {Code, nullptr, User.Handle});
    };
    Manager->AddConnectAuthTask(MakeShared<FDeleteFileTask>(u"FPlayerDataStorageTaskDeleteFile",
                                                            &DataStorageWebApi::DeleteData, User, Platform,
                                                            std::move(MakeParams), std::move(OnResult)));
}
} // namespace Vell::Tarnwick
