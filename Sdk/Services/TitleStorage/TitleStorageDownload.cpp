/// \file The title storage download task: the read link's body streamed into the scratch file with the shared
/// signed-link pieces, then synced and moved over the cached copy.
#include "Sdk/Services/TitleStorage/TitleStorageDownload.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Core/Serialization/Archive.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Storage/SignedLinkTransfer.h"
#include "Sdk/Services/Storage/StorageMetrics.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include <cmath>
#include <memory>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ServiceName = u"TitleStorage";
constexpr const char16_t* MetricOperation = u"DownloadFileRedirected";

double SecondsSince(FCalendarTime Start)
{
    return double(FCalendarTime::UtcNow().TickCount - Start.TickCount) / 1e7;
}

// 1020 and 1060 are incomplete like 19: a later result follows, and the scratch file stays for it.
bool IsIncomplete(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}

// The scratch file's folder and the file itself, made new on the file I/O worker once the folders of the scratch
// file and of its cached copy were found the library's own (bRefused when one was not). Writer and bRefused belong
// to the task once IsDone.
class FTitleStorageScratchOpen final : public FFileIoJob
{
public:
    FTitleStorageScratchOpen(const FStorageLocalFile& InScratch, const FStorageLocalFile& InCache)
        : FFileIoJob(EFileIoLane::Short, InScratch.Path), Scratch(InScratch), Cache(InCache)
    {
    }
    void Run() override
    {
        if (Scratch.IsEmpty() || Cache.IsEmpty())
            return;
        int Error = 0;
        if (!MakeStorageFileFolder(Scratch, Error) || !MakeStorageFileFolder(Cache, Error))
        {
            bRefused = true;
            return;
        }
        if (MakeNewStorageFile(Scratch.Path, Error))
            Writer = FFileService::Get().CreateFileWriter(Scratch.Path);
    }

    FStorageLocalFile Scratch;
    FStorageLocalFile Cache;
    std::unique_ptr<FArchive> Writer;
    bool bRefused = false;
};

// GET of the read link, sent without Authorization (the link is signed), streamed into the scratch file while it
// arrives; a retried attempt skips the bytes already written. Game thread only; the HTTP request's delegates hold
// the task weakly.
class FTitleStorageTaskDownloadFile final : public FSdkHttpTask
{
public:
    FTitleStorageTaskDownloadFile(TSharedPointer<FTitleStorageFileTransferRequest> InRequest,
                                  FTitleStorageDownloadCompletion&& InCompletion)
        : FSdkHttpTask(InRequest->GetKey().Platform), Transfer(std::move(InRequest)),
          Completion(std::move(InCompletion))
    {
    }

    bool WaitsForSdkConfig() const override { return false; }
    TAV_EResult GetResultCode() const override { return StoredResult; }
    FWideString GetName() const override { return u"FTitleStorageTaskDownloadFile"; }
    void SendRequest(const FWideString&) override
    {
        // Not before the scratch file is open: the task manager's send after Execute waits for StartDownload's.
        if (!ScratchOpen)
            SendWithoutAuthorization();
    }
    void Fail(TAV_EResult Code) override
    {
        if (!IsComplete())
            StoredResult = Code;
        FSdkHttpTask::Fail(Code);
    }

    TAV_EResult Execute() override
    {
        const FTitleStorageFileKey& Key = Transfer->GetKey();
        const TOptionalValue<FTitleStorageFileMetadata>& Metadata = Transfer->GetMetadata();
        if (!Metadata.IsSet())
            return Refuse(u"Unable to download file, the associated metadata was missing. Filename=[%s]", Key.Filename);
        const FWideString& Link = Metadata.GetValue().ReadLink;
        const bool bHadUrl = Link.Len() > 1;
        const bool bExpired = Metadata.GetValue().ReadLinkExpires < FCalendarTime::UtcNow();
        if (!bHadUrl || bExpired)
        {
            TAV_LOG(LogTAVTitleStorage, Warning,
                    u"Unable to download file, the download URL was missing. Filename=[%s] bHadUrl=[%d] "
                    u"bUrlWasExpired=[%d]",
                    *Key.Filename, bHadUrl ? 1 : 0, bExpired ? 1 : 0);
            State = ESdkTaskState::Failed;
            return StoredResult = TAV_UnexpectedError;
        }
        const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
        FHttpRequestPtr Created =
            Pinned ? CreateSignedLinkRequest(*Pinned, ServiceName, u"DownloadFile", Link, u"GET") : FHttpRequestPtr();
        if (!Created)
            return Refuse(u"Unable to download file, the HttpRequest was invalid. Filename=[%s]", Key.Filename);
        Adopt(std::move(Created));
        Scratch = GetTitleStorageLocalFile(Key, true);
        // The create waits on the disk: it runs on the file I/O worker, and the request goes out from the tick after
        // it.
        ScratchOpen = MakeShared<FTitleStorageScratchOpen>(Scratch, GetTitleStorageLocalFile(Key, false));
        FFileIoWorker::Submit(ScratchOpen, FSdkGlobalState::Get().FileIoMask);
        if (ScratchOpen->IsDone())
        {
            // Opened inside Submit (no threads).
            StartDownload();
        }
        return TAV_Success;
    }

    void Tick(float) override
    {
        FPlatformScope Scope("Vell::Tarnwick::FTitleStorageTaskDownloadFile::Tick");
        if (ScratchOpen)
        {
            if (ScratchOpen->IsDone() && State == ESdkTaskState::Pending)
                StartDownload();
            return;
        }
        if (State == ESdkTaskState::InProgress && Request && Transfer->IsCanceled())
        {
            // The completion delegate follows, once the request has stopped.
            Request->CancelRequest();
        }
    }

    void FireCompletion() override
    {
        if (Request)
            Request->OnRequestProgress().Unbind();
        TAV_EResult Result = State == ESdkTaskState::Canceled ? TAV_Canceled : StoredResult;
        if (Stream)
        {
            // Only closed here: the promotion syncs it on a file I/O thread.
            const bool bFinished = Stream->Finish(FWideString());
            Stream.reset();
            if (Result == TAV_Success && !bFinished)
            {
                // A scratch file that did not reach the disk whole never reaches the cache.
                Result = TAV_UnexpectedError;
            }
        }
        if (Result == TAV_Success)
        {
            // The completion follows on a later tick, once a file I/O thread has synced and moved the file.
            PromoteScratchFileLater(Owner, Scratch, GetTitleStorageLocalFile(Transfer->GetKey(), false),
                                    [Shown = Scratch.Path, Next = std::move(Completion)](bool bPromoted)
                                    {
                                        const TAV_EResult Promoted = ReportPromotion(Shown, bPromoted);
                                        if (Next)
                                            Next(Promoted);
                                    });
            return;
        }
        Result = Discard(Result);
        if (Completion)
            Completion(Result);
    }

private:
    TAV_EResult Refuse(const char16_t* Line, const FWideString& Shown)
    {
        TAV_LOG(LogTAVTitleStorage, Warning, Line, *Shown);
        State = ESdkTaskState::Failed;
        return StoredResult = TAV_UnexpectedError;
    }

    // The rest of Execute once the scratch file is open (or refused): the request goes out.
    void StartDownload()
    {
        const TSharedPointer<FTitleStorageScratchOpen> Opened = std::move(ScratchOpen);
        ScratchOpen.Reset();
        std::unique_ptr<FArchive> Writer = std::move(Opened->Writer);
        if (Transfer->IsCanceled())
        {
            // Canceled while the file was being made: the request never goes out, and Discard deletes the file.
            Writer.reset();
            StoredResult = TAV_Canceled;
            EndWithRequest(ESdkTaskState::Canceled);
            return;
        }
        if (!Writer || Writer->IsError())
        {
            Refuse(Writer ? u"Unable to download file, the file-writer was in an error state. Filename=[%s]"
                          : u"Unable to download file, the file-writer could not start. Filename=[%s]",
                   Scratch.Path);
            // A folder that is not the library's own is the cache directory's fault, which the game can mend.
            if (Opened->bRefused)
            {
                StoredResult = TAV_CacheDirectoryInvalid;
                // Nothing was made there, so nothing is deleted there.
                Scratch = FStorageLocalFile();
            }
            EndWithRequest(ESdkTaskState::Failed);
            return;
        }
        Stream = std::make_unique<FStorageDownloadStream>(std::move(Writer));
        Request->OnRequestProgress().BindLambda(
            [Weak = TWeakPointer<FSdkTask>(AsShared())](FHttpRequestPtr, int32, int32 Received)
            {
                if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                    static_cast<FTitleStorageTaskDownloadFile*>(Task.Get())->OnProgress(Received);
            });
        SendRequest(FWideString());
    }

    void Adopt(FHttpRequestPtr InRequest)
    {
        Request = std::move(InRequest);
        const TWeakPointer<FSdkTask> Weak(AsShared());
        Request->OnRequestWillRetry().BindLambda(
            [Weak](FHttpRequestPtr, FHttpResponsePtr, float)
            {
                if (const TSharedPointer<FSdkTask> Pinned = Weak.Pin())
                    static_cast<FTitleStorageTaskDownloadFile*>(Pinned.Get())->OnWillRetry();
            });
        Request->OnProcessRequestComplete().BindLambda(
            [Weak](FHttpRequestPtr, FHttpResponsePtr Response, bool)
            {
                if (const TSharedPointer<FSdkTask> Pinned = Weak.Pin())
                    static_cast<FTitleStorageTaskDownloadFile*>(Pinned.Get())->OnComplete(Response);
            });
        TransferStart = FCalendarTime::UtcNow();
    }

    void OnProgress(int32 Received)
    {
        if (IsComplete())
            return;
        if (!bLatencyMeasured)
        {
            bLatencyMeasured = true;
            LatencySeconds = SecondsSince(TransferStart);
        }
        Transfer->ReportProgress(uint32(Received));
        if (!Request || !Stream || Stream->Stream(Request, Received) == EStorageStreamResult::Ok)
            return;
        TAV_LOG(LogTAVTitleStorage, Error, u"Error while streaming downloaded data to file. Filename=[%s]",
                *Scratch.Path);
        StoredResult = TAV_UnexpectedError;
        // Nothing more is wanted from the server: the request stops now, and its completion never reaches the task.
        EndWithRequest(ESdkTaskState::Failed);
    }

    void OnWillRetry()
    {
        if (IsComplete())
            return;
        const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
        if (Pinned)
        {
            Pinned->RecordHttpRetryMetric(ServiceName, MetricOperation);
            // The creator hears of the retry on a later tick; the task keeps running.
            Pinned->EnqueueCallback(
                [Weak = TWeakPointer<FSdkTask>(AsShared())]()
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    auto* Self = static_cast<FTitleStorageTaskDownloadFile*>(Task.Get());
                    if (Self && !Self->IsComplete() && Self->Completion)
                        Self->Completion(TAV_OperationWillRetry);
                });
        }
        // The statistics cover the last attempt only.
        TransferStart = FCalendarTime::UtcNow();
        bLatencyMeasured = false;
    }

    void OnComplete(const FHttpResponsePtr& Response)
    {
        if (IsComplete())
            return;
        const int32 Status = Response ? Response->GetResponseCode() : 0;
        const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
        FWideString StatusText = u"cancelled";
        if (Transfer->IsCanceled())
        {
            State = ESdkTaskState::Canceled;
            StoredResult = TAV_Canceled;
        }
        else
        {
            int32 Code = TAV_UnexpectedError;
            const FWideString Url = Request ? Request->GetURL() : FWideString();
            if (FWebApiRuntime::HandleResponseStatus(ServiceName, MetricOperation, Url, Response, Code, StatusText,
                                                     Request ? Request->GetFailureCause() : FWideString(),
                                                     Request && Request->IsRefusedLocally()))
            {
                State = Code == TAV_Canceled ? ESdkTaskState::Canceled : ESdkTaskState::Failed;
                StoredResult = TAV_EResult(Code);
            }
            else
            {
                StatusText = u"success";
                Succeed();
            }
        }
        if (Pinned)
            Pinned->RecordHttpCompleteMetric(ServiceName, MetricOperation, Status, StatusText, nullptr, nullptr);
    }

    void Succeed()
    {
        // The last bytes may arrive with the completion rather than with a progress report.
        if (Stream && Request && Stream->Drain(Request) != EStorageStreamResult::Ok)
        {
            TAV_LOG(LogTAVTitleStorage, Error, u"Error while streaming downloaded data to file. Filename=[%s]",
                    *Scratch.Path);
            State = ESdkTaskState::Failed;
            StoredResult = TAV_UnexpectedError;
            return;
        }
        State = ESdkTaskState::Succeeded;
        StoredResult = TAV_Success;
        const int64 Bytes = Stream ? Stream->GetBytesWritten() : 0;
        const double Duration = SecondsSince(TransferStart);
        FStorageTransferResult Event;
        Event.Status = 0;
        Event.DurationSeconds = float(Duration);
        Event.AverageSpeedKBytesPerSecond = std::fabs(Duration) > 1e-8 ? float(double(Bytes) / Duration * 0.001) : 0.0f;
        Event.TotalSizeBytes = Bytes;
        Event.LatencySeconds = bLatencyMeasured ? float(LatencySeconds) : 0.0f;
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
            RecordTitleStorageTransferResults(Pinned, Event);
    }

    // The promotion's outcome as the download's result.
    static TAV_EResult ReportPromotion(const FWideString& Scratch, bool bPromoted)
    {
        if (bPromoted)
        {
            TAV_LOG(LogTAVTitleStorage, Verbose,
                    u"Downloading file was successful and the file has been successfully moved into the cache "
                    u"directory. ScratchFilename=[%s]",
                    *Scratch);
            return TAV_Success;
        }
        TAV_LOG(LogTAVTitleStorage, Error,
                u"Downloading file was successful but there was an error while copying data to cache directory. "
                u"ScratchFilename=[%s]",
                *Scratch);
        return TAV_CacheDirectoryInvalid;
    }

    // The scratch file after a failed download: kept for a retry, deleted otherwise.
    TAV_EResult Discard(TAV_EResult Result)
    {
        if (!IsIncomplete(Result) && !Scratch.Path.IsEmpty())
        {
            TAV_LOG(LogTAVTitleStorage, Warning,
                    u"Deleting local scratch file due to failed download. ScratchFilename=[%s]", *Scratch.Path);
            if (ScratchOpen)
            {
                // Ended while the file was being made: it goes behind the open, on the worker.
                ScratchOpen.Reset();
                FFileIoWorker::Submit(MakeShared<FStorageFileDelete>(Scratch), FSdkGlobalState::Get().FileIoMask);
            }
            else
            {
                int Error = 0;
                DeleteStorageFile(Scratch, Error);
            }
        }
        return Result;
    }

    TSharedPointer<FTitleStorageFileTransferRequest> Transfer;
    FTitleStorageDownloadCompletion Completion;
    // The scratch file's open on the file I/O worker, until the task takes its writer.
    TSharedPointer<FTitleStorageScratchOpen> ScratchOpen;
    std::unique_ptr<FStorageDownloadStream> Stream;
    FStorageLocalFile Scratch;
    FCalendarTime TransferStart;
    double LatencySeconds = 0.0;
    bool bLatencyMeasured = false;
    TAV_EResult StoredResult = TAV_UnexpectedError;
};
} // namespace

TSharedPointer<FSdkTask> MakeTitleStorageDownloadTask(TSharedPointer<FTitleStorageFileTransferRequest> Request,
                                                      FTitleStorageDownloadCompletion&& Completion)
{
    return MakeShared<FTitleStorageTaskDownloadFile>(std::move(Request), std::move(Completion));
}
} // namespace Vell::Tarnwick
