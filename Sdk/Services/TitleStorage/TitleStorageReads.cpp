/// \file The TitleStorage component's reads: the checks, the transfer request, the metadata step, the cache check,
/// the download when needed, the read task and the completion.
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Storage/StorageFileName.h"
#include "Sdk/Services/Storage/StorageMetrics.h"
#include "Sdk/Services/TitleStorage/TitleStorageClient.h"
#include "Sdk/Services/TitleStorage/TitleStorageDownload.h"
#include "Sdk/Services/TitleStorage/TitleStorageTasks.h"
#include "Sdk/Services/TitleStorage/TitleStorageTransfer.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ReadFileApi = u"TAV_TitleStorage_ReadFile";

bool IsRetryCode(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}
} // namespace

TOptionalValue<FTitleStorageFileMetadata> FTitleStorageClient::GetCachedMetadata(const FTitleStorageFileKey& Key) const
{
    TOptionalValue<FTitleStorageFileMetadata> Copy;
    std::lock_guard<std::recursive_mutex> Guard(MetadataLock);
    const FTitleStorageFileMetadata* Found = MetadataCache.Find(Key.Filename);
    if (Found &&
        !(Found->HasUsableLink(FCalendarTime::UtcNow()) && Found->FileSizeBytes < 0 && Found->MD5Hash.IsEmpty()))
        Copy = *Found;
    return Copy;
}

TAV_HTitleStorageFileTransferRequest
FTitleStorageClient::ReadFile(const TAV_TitleStorage_ReadFileOptions* Options, void* ClientData,
                              TGameFunction<TAV_TitleStorage_OnReadFileCompleteCallback> Callback)
{
    FPlatformScope Scope("Vell::Tarnwick::FTitleStorageClient::ReadFile");
    const FProductUserId User{Options->LocalUserId};
    const FWideString Name = FTitleStorageFileKey::FromUtf8(Platform, Options->Filename).Filename;
    // Posts the game's completion; nothing once the client is gone or shutting down.
    auto Completion = [Weak = GetWeakSelf(), User, Name, ClientData, Callback](TAV_EResult Result)
    {
        const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
        const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
        if (!Owner)
            return;
        Owner->EnqueueCallback(
            [Weak, User, Name, ClientData, Callback, Result]()
            {
                const TSharedPointer<FTitleStorageClient> Client = Weak.Pin();
                if (!Client || Client->bShuttingDown)
                    return;
                Client->RecordUsageResult(ReadFileApi, Result);
                const FTitleStorageFileKey Shown(nullptr, Name);
                const TAV_TitleStorage_ReadFileCallbackInfo Info{Result, ClientData, User.Handle,
                                                                 Shown.GetFilenameUtf8()};
                Callback(&Info);
            });
    };
    const auto Refuse = [&](TAV_EResult Code) -> TAV_HTitleStorageFileTransferRequest
    {
        Completion(Code);
        return nullptr;
    };
    // Refuse counts the refusal by the storage's rule.
    if (!TUsageCall<FTitleStorageUsageMetrics>(Platform, GetStorageComponentName(EStorageComponent::TitleStorage),
                                               ReadFileApi)
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVTitleStorage, EUsageOutcome::NotRecorded))
        return Refuse(TAV_IncompatibleVersion);
    if (const TAV_EResult Code = CheckUser(u"TAV_TitleStorage_ReadFileOptions", Options->LocalUserId);
        Code != TAV_Success)
        return Refuse(Code);
    if (const TAV_EResult Code = ValidateTitleStorageFileName(Options->Filename); Code != TAV_Success)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter TAV_TitleStorage_ReadFileOptions.Filename reason: is not a valid filename");
        return Refuse(Code);
    }
    if (Options->ReadChunkLengthBytes == 0)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter TAV_TitleStorage_ReadFileOptions.ReadChunkLengthBytes reason: cannot be set to 0");
        return Refuse(TAV_InvalidParameters);
    }
    // Every chunk needs it: refused here rather than failing the read after a download.
    if (!Options->DataCallback)
    {
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Invalid parameter TAV_TitleStorage_ReadFileOptions.DataCallback reason: cannot be null");
        return Refuse(TAV_InvalidParameters);
    }
    if (const TAV_EResult Code = CheckCacheDirectories(); Code != TAV_Success)
    {
        TAV_LOG(LogTAVTitleStorage, Error, u"Attempted to read file with an invalid cache directory.");
        return Refuse(Code);
    }
    // A read still querying its metadata is not in flight yet, but holds the file's place among the transfers.
    if (InFlightFiles.Contains(Name) || HasReadInProgress(Name))
    {
        TAV_LOG(LogTAVTitleStorage, Warning,
                u"Attempted to read file when such query is already pending. Filename=[%s]", *Name);
        return Refuse(TAV_AlreadyPending);
    }
    if (CountActiveReads() >= uint32(MaxSimultaneousReads))
    {
        TAV_LOG(LogTAVTitleStorage, Warning,
                u"Attempted to read file too many times (max. number of simultaneous reads was reached). "
                u"MaxReads=[%u]",
                uint32(MaxSimultaneousReads));
        return Refuse(TAV_TooManyRequests);
    }
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"ReadFile"), 1))
    {
        TAV_LOG(LogTAVTitleStorage, Warning, u"Attempted to read file but request is temporarily throttled.");
        return Refuse(TAV_TooManyRequests);
    }
    if (bShuttingDown || ApplicationStatus == 2)
    {
        TAV_LOG(LogTAVTitleStorage, Warning, u"Attempted to read file but not allowed.");
        return Refuse(TAV_InvalidState);
    }

    const FTitleStorageFileKey Key(Platform, Name);
    auto Data = [Weak = GetWeakSelf(), Callback = TGameFunction(Options->DataCallback)](
                    const FTitleStorageFileTransferRequest& Request, const uint8* Chunk, uint32 Length, uint32 Offset,
                    uint32 Total) -> int32
    {
        const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
        if (!Self || Self->bShuttingDown)
            return TAV_TitleStorage_FailTransfer;
        const TAV_TitleStorage_ReadDataCallbackInfo Info{Request.GetClientData(),
                                                         Request.GetLocalUserId().Handle,
                                                         Request.GetKey().GetFilenameUtf8(),
                                                         Total,
                                                         Offset + Length == Total ? 1 : 0,
                                                         Length,
                                                         Chunk};
        // Not called, the transfer is canceled.
        return Callback.CallOr(TAV_TitleStorage_CancelTransfer, &Info);
    };
    auto Progress = [Weak = GetWeakSelf(), Callback = TGameFunction(Options->ProgressCallback)](
                        const FTitleStorageFileTransferRequest& Request, uint32 Bytes, uint32 Total)
    {
        const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
        if (!Callback || !Self || Self->bShuttingDown)
            return;
        const TAV_TitleStorage_TransferProgressCallbackInfo Info{
            Request.GetClientData(), Request.GetLocalUserId().Handle, Request.GetKey().GetFilenameUtf8(), Bytes, Total};
        Callback(&Info);
    };
    TSharedPointer<FTitleStorageFileTransferRequest> Request = MakeShared<FTitleStorageFileTransferRequest>(
        Key, User, Options->ReadChunkLengthBytes, ClientData, std::move(Completion), std::move(Progress),
        std::move(Data), GetCachedMetadata(Key));
    {
        std::lock_guard<std::recursive_mutex> Guard(TransferLock);
        ActiveTransfers.Add(Name, Request);
    }
    const FCalendarTime Now = FCalendarTime::UtcNow();
    if (Request->GetMetadata().IsSet() && Request->GetMetadata().GetValue().IsFresh(AccessLinkDurationSeconds, Now))
    {
        TAV_LOG(LogTAVTitleStorage, VeryVerbose, u"Reading file with available metadata. Filename=[%s]", *Name);
        ReadFileWithMetadata(Request);
    }
    else
    {
        TAV_LOG(LogTAVTitleStorage, VeryVerbose,
                u"Reading file with not enough metadata available. Querying more information. Filename=[%s]", *Name);
        StartFileQuery(
            User, Key,
            // Holds the request: a read canceled and released while its query runs still completes,
            // so every accepted read reaches the game's completion once.
            [Weak = GetWeakSelf(), Pinned = Request](FProductUserId, TAV_EResult Result, uint32)
            {
                const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
                if (!Self)
                    return;
                if (Result == TAV_Success)
                {
                    TAV_LOG(LogTAVTitleStorage, Verbose, u"Querying file for reading succeeded. Filename=[%s]",
                            *Pinned->GetKey().Filename);
                    Pinned->SetMetadata(Self->GetCachedMetadata(Pinned->GetKey()));
                    Self->ReadFileWithMetadata(Pinned);
                    return;
                }
                if (!IsRetryCode(Result))
                {
                    TAV_LOG(LogTAVTitleStorage, Warning, u"Querying file for reading failed. Result=[%s] Filename=[%s]",
                            *ResultCodeToWideString(Result), *Pinned->GetKey().Filename);
                }
                Pinned->SetState(Result);
                Pinned->Complete(Result);
            });
    }
    return reinterpret_cast<TAV_HTitleStorageFileTransferRequest>(
        MakeObjectHandle<FTitleStorageFileTransferRequest>(Request));
}

void FTitleStorageClient::ReadFileWithMetadata(const TSharedPointer<FTitleStorageFileTransferRequest>& Request)
{
    const FWideString& Name = Request->GetKey().Filename;
    const FCalendarTime Now = FCalendarTime::UtcNow();
    if (!Request->GetMetadata().IsSet() || !Request->GetMetadata().GetValue().IsFresh(AccessLinkDurationSeconds, Now))
    {
        TAV_LOG(LogTAVTitleStorage, Error, u"Attempted to read file which has invalid metadata. Filename=[%s]", *Name);
        Request->SetState(TAV_NotFound);
        return Request->Complete(TAV_NotFound);
    }
    if (InFlightFiles.Contains(Name))
    {
        TAV_LOG(LogTAVTitleStorage, Warning,
                u"Attempted to read file for which there is an already pending request. Filename=[%s]", *Name);
        Request->SetState(TAV_AlreadyPending);
        return Request->Complete(TAV_AlreadyPending);
    }
    InFlightFiles.Add(Name);
    Request->SetCompletionHook(
        [Weak = GetWeakSelf(), Name](TAV_EResult Result)
        {
            const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
            if (Self && Result != TAV_OperationWillRetry)
                Self->InFlightFiles.Remove(Name);
        });
    auto OnHashed = [Weak = GetWeakSelf(), WeakRequest = TWeakPointer<FTitleStorageFileTransferRequest>(Request)](
                        TAV_EResult Result, const FWideString& Hash)
    {
        const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
        const TSharedPointer<FTitleStorageFileTransferRequest> Pinned = WeakRequest.Pin();
        if (!Self || !Pinned)
            return;
        const FTitleStorageFileMetadata& Metadata = Pinned->GetMetadata().GetValue();
        if (Result == TAV_Success && Hash.EqualsIgnoreCase(Metadata.MD5Hash))
        {
            TAV_LOG(LogTAVTitleStorage, Verbose, u"File already cached, no need to download. Filename=[%s]",
                    *Pinned->GetKey().Filename);
            if (Self->CacheRegistry)
                Self->CacheRegistry->RecordUse(Pinned->GetKey().Filename);
            Self->StartReadTask(Pinned);
            Pinned->ReportProgress(uint32(Metadata.FileSizeBytes));
            return;
        }
        TAV_LOG(LogTAVTitleStorage, Verbose, u"File is not cached, need to download. Filename=[%s]",
                *Pinned->GetKey().Filename);
        Self->StartDownload(Pinned);
    };
    QueueTask(Request->GetLocalUserId(), MakeShared<FTitleStorageTaskHashFile>(Request, false, std::move(OnHashed)));
}

void FTitleStorageClient::StartReadTask(const TSharedPointer<FTitleStorageFileTransferRequest>& Request)
{
    QueueTask(Request->GetLocalUserId(), MakeShared<FTitleStorageTaskReadFile>(Request));
}

void FTitleStorageClient::StartDownload(const TSharedPointer<FTitleStorageFileTransferRequest>& Request)
{
    auto OnDownloaded = [Weak = GetWeakSelf(),
                         WeakRequest = TWeakPointer<FTitleStorageFileTransferRequest>(Request)](TAV_EResult Result)
    {
        const TSharedPointer<FTitleStorageClient> Self = Weak.Pin();
        const TSharedPointer<FTitleStorageFileTransferRequest> Pinned = WeakRequest.Pin();
        if (!Self || !Pinned)
            return;
        if (Result == TAV_Success)
        {
            TAV_LOG(LogTAVTitleStorage, Verbose, u"Downloading file succeeded. Filename=[%s]",
                    *Pinned->GetKey().Filename);
            if (Self->CacheRegistry)
                Self->CacheRegistry->RecordUse(Pinned->GetKey().Filename);
            return Self->StartReadTask(Pinned);
        }
        if (!IsRetryCode(Result))
        {
            TAV_LOG(LogTAVTitleStorage, Warning, u"Downloading file failed. Filename=[%s] Result=[%s]",
                    *Pinned->GetKey().Filename, *ResultCodeToWideString(Result));
        }
        Pinned->SetState(Result);
        Pinned->Complete(Result);
    };
    QueueTask(Request->GetLocalUserId(), MakeTitleStorageDownloadTask(Request, std::move(OnDownloaded)));
}
} // namespace Vell::Tarnwick
