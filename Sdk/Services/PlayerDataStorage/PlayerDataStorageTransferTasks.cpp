/// \file The player data storage download and upload tasks.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTransferTasks.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageMetadata.h"
#include "Sdk/Services/Storage/StorageMetrics.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ServiceName = u"DataStorage";

double SecondsSince(FCalendarTime Start)
{
    return double(FCalendarTime::UtcNow().TickCount - Start.TickCount) / 1e7;
}

// 1020 and 1060 are incomplete like 19: a later result follows.
bool IsIncomplete(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}
} // namespace

// ---- Common -----------------------------------------------------------------------------------------------------

FPlayerDataStorageLinkTask::FPlayerDataStorageLinkTask(
    TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest, FCompletion&& InCompletion, bool bInDownload)
    : FSdkHttpTask(InRequest->GetFileIdentity().Platform), TransferRequest(std::move(InRequest)),
      Completion(std::move(InCompletion)), bDownload(bInDownload)
{
}

void FPlayerDataStorageLinkTask::SendRequest(const FWideString&)
{
    // The link is signed: no Authorization header goes with it.
    SendWithoutAuthorization();
}

void FPlayerDataStorageLinkTask::Fail(TAV_EResult Code)
{
    if (!IsComplete())
        StoredResult = Code;
    FSdkHttpTask::Fail(Code);
}

void FPlayerDataStorageLinkTask::Tick(float)
{
    if (State == ESdkTaskState::InProgress && Request && TransferRequest->GetRequestState() == TAV_Canceled)
    {
        // The completion delegate follows, once the request has stopped.
        Request->CancelRequest();
    }
}

void FPlayerDataStorageLinkTask::Adopt(FHttpRequestPtr InRequest)
{
    if (Request)
        Request->OnRequestProgress().Unbind();
    Request = std::move(InRequest);
    const TWeakPointer<FSdkTask> Weak(AsShared());
    Request->OnRequestWillRetry().BindLambda(
        [Weak](FHttpRequestPtr, FHttpResponsePtr, float)
        {
            if (const TSharedPointer<FSdkTask> Pinned = Weak.Pin())
                static_cast<FPlayerDataStorageLinkTask*>(Pinned.Get())->OnWillRetry();
        });
    Request->OnProcessRequestComplete().BindLambda(
        [Weak](FHttpRequestPtr, FHttpResponsePtr Response, bool)
        {
            if (const TSharedPointer<FSdkTask> Pinned = Weak.Pin())
                static_cast<FPlayerDataStorageLinkTask*>(Pinned.Get())->OnComplete(Response);
        });
    TransferStart = FCalendarTime::UtcNow();
}

void FPlayerDataStorageLinkTask::MeasureFirstByte()
{
    if (!bFirstByteMeasured)
    {
        bFirstByteMeasured = true;
        FirstByteLatency = SecondsSince(TransferStart);
    }
}

void FPlayerDataStorageLinkTask::OnWillRetry()
{
    if (IsComplete())
        return;
    ApplyResult(TAV_OperationWillRetry, 0);
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
        Pinned->RecordHttpRetryMetric(ServiceName, OperationName());
    // The statistics cover the last attempt only.
    TransferStart = FCalendarTime::UtcNow();
    bFirstByteMeasured = false;
}

void FPlayerDataStorageLinkTask::OnComplete(const FHttpResponsePtr& Response)
{
    if (IsComplete())
        return;
    const int32 Status = Response ? Response->GetResponseCode() : 0;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (TransferRequest->GetRequestState() == TAV_Canceled)
    {
        ApplyResult(TAV_Canceled, 0);
        if (Pinned)
            Pinned->RecordHttpCompleteMetric(ServiceName, OperationName(), Status, u"cancelled", nullptr, nullptr);
        return;
    }
    int32 Code = TAV_UnexpectedError;
    FWideString StatusText;
    const FWideString Url = Request ? Request->GetURL() : FWideString();
    if (FWebApiRuntime::HandleResponseStatus(ServiceName, OperationName(), Url, Response, Code, StatusText,
                                             Request ? Request->GetFailureCause() : FWideString(),
                                             Request && Request->IsRefusedLocally()))
    {
        ApplyResult(TAV_EResult(Code), 0);
    }
    else
    {
        StatusText = u"success";
        OnSucceeded();
        if (!IsComplete())
            ApplyResult(TAV_Success, GetTransferredBytes());
    }
    if (Pinned)
        Pinned->RecordHttpCompleteMetric(ServiceName, OperationName(), Status, StatusText, nullptr, nullptr);
}

void FPlayerDataStorageLinkTask::ApplyResult(TAV_EResult Code, int64 Bytes)
{
    if (Code == TAV_OperationWillRetry)
    {
        // The creator hears of the retry on a later tick; the task keeps running.
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
            Pinned->EnqueueCallback(
                [Weak = TWeakPointer<FSdkTask>(AsShared())]()
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    auto* Self = static_cast<FPlayerDataStorageLinkTask*>(Task.Get());
                    if (Self && !Self->IsComplete() && Self->Completion)
                        Self->Completion(TAV_OperationWillRetry);
                });
        return;
    }
    if (Code != TAV_Success)
    {
        State = Code == TAV_Canceled ? ESdkTaskState::Canceled : ESdkTaskState::Failed;
        StoredResult = Code;
        return;
    }
    State = ESdkTaskState::Succeeded;
    StoredResult = TAV_Success;
    const double Duration = SecondsSince(TransferStart);
    FStorageTransferResult Event;
    Event.Status = 0;
    Event.DurationSeconds = float(Duration);
    Event.AverageSpeedKBytesPerSecond = std::fabs(Duration) < 1e-8 ? 0.0f : float(double(Bytes) / Duration * 0.001);
    Event.TotalSizeBytes = Bytes;
    Event.LatencySeconds = bFirstByteMeasured ? float(FirstByteLatency) : 0.0f;
    Event.bIsDownload = bDownload;
    RecordPlayerDataStorageTransferResults(Owner, Event);
}

// ---- Download ---------------------------------------------------------------------------------------------------

FPlayerDataStorageTaskDownloadFile::FPlayerDataStorageTaskDownloadFile(
    TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest, FCompletion&& InCompletion)
    : FPlayerDataStorageLinkTask(std::move(InRequest), std::move(InCompletion), true)
{
    if (const FPlayerDataStorageFileMetadata* Metadata = TransferRequest->GetMetadata())
        ExpectedSize = Metadata->FileSizeBytes;
}

FPlayerDataStorageTaskDownloadFile::~FPlayerDataStorageTaskDownloadFile() = default;

TAV_EResult FPlayerDataStorageTaskDownloadFile::Execute()
{
    const FPlayerDataStorageFileIdentity& File = TransferRequest->GetFileIdentity();
    const FPlayerDataStorageFileMetadata* Metadata = TransferRequest->GetMetadata();
    if (!Metadata)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Unable to download file, the associated metadata was missing. Filename=[%s]", *File.Filename);
        State = ESdkTaskState::Failed;
        return StoredResult = TAV_UnexpectedError;
    }
    const bool bHadUrl = !Metadata->ReadLink.IsEmpty();
    const bool bExpired = FPlatformClockSeam::UtcNow() >= Metadata->ReadLinkExpires;
    if (!bHadUrl || bExpired)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Unable to download file, the download URL was missing. Filename=[%s] bHadUrl=[%d] "
                u"bUrlWasExpired=[%d]",
                *File.Filename, bHadUrl ? 1 : 0, bExpired ? 1 : 0);
        State = ESdkTaskState::Failed;
        return StoredResult = TAV_UnexpectedError;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    FHttpRequestPtr Created =
        Pinned ? CreateSignedLinkRequest(*Pinned, ServiceName, u"DownloadFile", Metadata->ReadLink, u"GET")
               : FHttpRequestPtr();
    if (!Created)
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Unable to download file, the HttpRequest was invalid. Filename=[%s]", *File.Filename);
        State = ESdkTaskState::Failed;
        return StoredResult = TAV_UnexpectedError;
    }
    Adopt(std::move(Created));
    // The create waits on the disk: it runs on the file I/O worker, and the request goes out from the tick after it.
    ScratchOpen = MakeShared<FScratchFileOpen>(File);
    FFileIoWorker::Submit(ScratchOpen, FSdkGlobalState::Get().FileIoMask);
    if (ScratchOpen->IsDone())
    {
        // Opened inside Submit (no threads).
        StartDownload();
    }
    return TAV_Success;
}

void FPlayerDataStorageTaskDownloadFile::StartDownload()
{
    const FPlayerDataStorageFileIdentity& File = TransferRequest->GetFileIdentity();
    const TSharedPointer<FScratchFileOpen> Opened = std::move(ScratchOpen);
    ScratchOpen.Reset();
    TransferRequest->KeepScratchHold(std::move(Opened->Hold));
    std::unique_ptr<FStorageFileWriter> Writer = std::move(Opened->Writer);
    if (TransferRequest->GetRequestState() == TAV_Canceled)
    {
        // Canceled while the file was being made: the request never goes out, and the file goes with the promotion
        // step.
        Writer.reset();
        EndWithRequest(ESdkTaskState::Canceled);
        return;
    }
    if (!Writer || Writer->IsError())
    {
        // The disk refused the scratch file: the cache directory is what the game can mend.
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                Writer ? u"Unable to download file, the file-writer was in an error state. Filename=[%s]"
                       : u"Unable to download file, the file-writer could not start. Filename=[%s]",
                *GetRedactedScratchPath(File));
        StoredResult = TAV_CacheDirectoryInvalid;
        EndWithRequest(ESdkTaskState::Failed);
        return;
    }
    ScratchWriter = Writer.get();
    Stream = std::make_unique<FStorageDownloadStream>(std::move(Writer));
    const TWeakPointer<FSdkTask> Weak(AsShared());
    Request->OnRequestProgress().BindLambda(
        [Weak](FHttpRequestPtr, int32, int32 Received)
        {
            if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                static_cast<FPlayerDataStorageTaskDownloadFile*>(Task.Get())->OnProgress(Received);
        });
    SendRequest(FWideString());
}

void FPlayerDataStorageTaskDownloadFile::SendRequest(const FWideString& AuthorizationValue)
{
    // Not before the scratch file is open: a send from the task manager after Execute waits for StartDownload's.
    if (!ScratchOpen)
        FPlayerDataStorageLinkTask::SendRequest(AuthorizationValue);
}

void FPlayerDataStorageTaskDownloadFile::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageTaskDownloadFile::Tick");
    if (ScratchOpen)
    {
        if (ScratchOpen->IsDone() && State == ESdkTaskState::Pending)
            StartDownload();
        return;
    }
    FPlayerDataStorageLinkTask::Tick(DeltaSeconds);
}

void FPlayerDataStorageTaskDownloadFile::OnProgress(int32 Received)
{
    if (IsComplete())
        return;
    MeasureFirstByte();
    TransferRequest->ReportProgress(uint32(Received));
    if (!Request || !Stream)
        return;
    switch (Stream->Stream(Request, Received))
    {
    case EStorageStreamResult::Ok:
        return;
    case EStorageStreamResult::ResponseShort:
        return FailStreaming(TAV_UnexpectedError, u"Error while streaming downloaded data to file. Filename=[%s]");
    case EStorageStreamResult::WriteFailed:
        return FailStreaming(TAV_CacheDirectoryInvalid,
                             u"Error while writing downloaded data to file. Filename=[%s] Reason=[%s]");
    }
}

void FPlayerDataStorageTaskDownloadFile::FailStreaming(TAV_EResult Code, const char16_t* Line)
{
    const int Reason = ScratchWriter ? ScratchWriter->GetSystemError() : 0;
    TAV_LOG(LogTAVPlayerDataStorage, Error, Line, *GetRedactedScratchPath(TransferRequest->GetFileIdentity()),
            *DescribeSystemError(Reason));
    StoredResult = Code;
    // Nothing more is wanted from the server: the request stops now, and its completion never reaches the task.
    EndWithRequest(ESdkTaskState::Failed);
}

void FPlayerDataStorageTaskDownloadFile::OnSucceeded()
{
    // The last bytes may arrive with the completion rather than with a progress report.
    if (Stream && Request)
    {
        const EStorageStreamResult Drained = Stream->Drain(Request);
        if (Drained == EStorageStreamResult::WriteFailed)
            FailStreaming(TAV_CacheDirectoryInvalid,
                          u"Error while writing downloaded data to file. Filename=[%s] Reason=[%s]");
    }
}

void FPlayerDataStorageTaskDownloadFile::FireCompletion()
{
    if (Request)
        Request->OnRequestProgress().Unbind();
    TAV_EResult Result = State == ESdkTaskState::Canceled ? TAV_Canceled : StoredResult;
    if (Stream)
    {
        BytesWritten = Stream->GetBytesWritten();
        const int Reason = ScratchWriter ? ScratchWriter->GetSystemError() : 0;
        // Only closed here: the promotion syncs it on a file I/O thread.
        const bool bFinished = Stream->Finish(FWideString());
        ScratchWriter = nullptr;
        Stream.reset();
        if (Result == TAV_Success && !bFinished)
        {
            // A short scratch file never reaches the cache.
            TAV_LOG(LogTAVPlayerDataStorage, Error, u"Unable to finish the downloaded file. Filename=[%s] Reason=[%s]",
                    *GetRedactedScratchPath(TransferRequest->GetFileIdentity()), *DescribeSystemError(Reason));
            Result = TAV_CacheDirectoryInvalid;
        }
    }
    Promote(Result);
}

void FPlayerDataStorageTaskDownloadFile::Promote(TAV_EResult Result)
{
    const FPlayerDataStorageFileIdentity& File = TransferRequest->GetFileIdentity();
    if (Result == TAV_Success)
    {
        // The completion follows on a later tick, once a file I/O thread has synced and moved the file.
        PromoteScratchFileLater(File.Platform, GetLocalFile(File, true), GetLocalFile(File, false),
                                [File, Next = std::move(Completion)](bool bPromoted)
                                {
                                    TAV_EResult Promoted = TAV_Success;
                                    if (bPromoted)
                                    {
                                        TAV_LOG(LogTAVPlayerDataStorage, Verbose,
                                                u"Downloading file was successful and the file has been successfully "
                                                u"moved into the cache directory. ScratchFilename=[%s]",
                                                *GetRedactedScratchPath(File));
                                    }
                                    else
                                    {
                                        TAV_LOG(LogTAVPlayerDataStorage, Error,
                                                u"Downloading file was successful but there was an error while "
                                                u"copying data to cache directory. ScratchFilename=[%s]",
                                                *GetRedactedScratchPath(File));
                                        Promoted = TAV_CacheDirectoryInvalid;
                                    }
                                    if (Next.IsBound())
                                        Next(Promoted);
                                });
        return;
    }
    if (!IsIncomplete(Result))
    {
        TAV_LOG(LogTAVPlayerDataStorage, Warning,
                u"Deleting local scratch file due to failed download. ScratchFilename=[%s]",
                *GetRedactedScratchPath(File));
        if (ScratchOpen)
        {
            // Ended while the file was being made: it goes behind the open, on the worker.
            ScratchOpen.Reset();
            FFileIoWorker::Submit(MakeShared<FStorageFileDelete>(GetLocalFile(File, true)),
                                  FSdkGlobalState::Get().FileIoMask);
        }
        else
        {
            int Error = 0;
            DeleteStorageFile(GetLocalFile(File, true), Error);
        }
    }
    if (Completion)
        Completion(Result);
}

// ---- Upload -----------------------------------------------------------------------------------------------------

FPlayerDataStorageTaskUploadFile::FPlayerDataStorageTaskUploadFile(
    TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest, FCompletion&& InCompletion)
    : FPlayerDataStorageLinkTask(std::move(InRequest), std::move(InCompletion), false)
{
    if (const FPlayerDataStorageFileMetadata* Metadata = TransferRequest->GetMetadata())
        UploadLink = Metadata->WriteLink;
}

int64 FPlayerDataStorageTaskUploadFile::GetTransferredBytes() const
{
    const FPlayerDataStorageFileMetadata* Metadata = TransferRequest->GetMetadata();
    return Metadata ? Metadata->FileSizeBytes : 0;
}

TAV_EResult FPlayerDataStorageTaskUploadFile::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    FHttpRequestPtr Created =
        Pinned ? CreateSignedLinkRequest(*Pinned, ServiceName, u"UploadFile", UploadLink, u"PUT") : FHttpRequestPtr();
    if (!Created || !Created->SetContentAsStreamedFile(GetScratchPath(TransferRequest->GetFileIdentity())))
    {
        State = ESdkTaskState::Failed;
        return StoredResult = TAV_UnexpectedError;
    }
    Created->SetHeader(u"Content-Type", u"application/octet-stream");
    Adopt(std::move(Created));
    const TWeakPointer<FSdkTask> Weak(AsShared());
    Request->OnRequestProgress().BindLambda(
        [Weak](FHttpRequestPtr, int32 Sent, int32)
        {
            const TSharedPointer<FSdkTask> Task = Weak.Pin();
            auto* Self = static_cast<FPlayerDataStorageTaskUploadFile*>(Task.Get());
            if (Self && !Self->IsComplete())
            {
                Self->MeasureFirstByte();
                Self->TransferRequest->ReportProgress(uint32(Sent));
            }
        });
    SendRequest(FWideString());
    return TAV_Success;
}

void FPlayerDataStorageTaskUploadFile::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FPlayerDataStorageTaskUploadFile::Tick");
    FPlayerDataStorageLinkTask::Tick(DeltaSeconds);
}

void FPlayerDataStorageTaskUploadFile::FireCompletion()
{
    if (Request)
        Request->OnRequestProgress().Unbind();
    if (Completion)
        Completion(State == ESdkTaskState::Canceled ? TAV_Canceled : StoredResult);
}
} // namespace Vell::Tarnwick
