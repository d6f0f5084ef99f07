/// \file The signed-link request set-up, the download stream and the scratch-file promotion.
#include "Sdk/Services/Storage/SignedLinkTransfer.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileIoWorker.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Serialization/Archive.h"
#include "Net/Http/HttpService.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <atomic>
#include <cstdint>

namespace Vell::Tarnwick
{
FWideString SignedLinkForLog(const FWideString& Url)
{
    return FPlatformProcess::RedactUrl(*Url);
}

FHttpRequestPtr CreateSignedLinkRequest(FVaveRazidPlatform& Platform, const FWideString& ServiceName,
                                        const FWideString& OperationName, const FWideString& Url,
                                        const FWideString& Verb)
{
    const bool bHttps = Url.Len() > 8 && FWideString::EqualsIgnoreCase(*Url, 8, u"https://", 8);
    const FHttpService* Service = FHttpService::GetIfRunning();
    if (!bHttps || (Service && !Service->IsDomainAllowed(Url)))
    {
        TAV_LOG(LogHttp, Warning, u"Signed link refused: it is not https on an allowed host. Url=[%s]",
                *SignedLinkForLog(Url));
        return FHttpRequestPtr();
    }
    FHttpRequestPtr Request = Platform.CreateRetryHttpRequest(ServiceName, OperationName);
    if (!Request)
        return Request;
    Request->SetURL(Url);
    Request->SetVerb(Verb);
    // Downloads stream to a file, so they may bring more than an answer that is parsed whole.
    if (Verb == u"GET")
        Request->SetResponseBodyLimit(
            FHttpService::GetSettings().MaxStreamedResponseBodyBytes.load(std::memory_order_relaxed));
    return Request;
}

// ---- Download stream --------------------------------------------------------------------------------------------

FStorageDownloadStream::FStorageDownloadStream(std::unique_ptr<FArchive> InWriter) : Writer(std::move(InWriter)) {}

FStorageDownloadStream::~FStorageDownloadStream() = default;

void FStorageDownloadStream::Sink(void* Context, const uint8* Data, int32 Length)
{
    FStorageDownloadStream& Self = *static_cast<FStorageDownloadStream*>(Context);
    if (Self.bWriteFailed || !Self.Writer)
    {
        Self.bWriteFailed = true;
        return;
    }
    Self.Writer->SerializeBytes(const_cast<uint8*>(Data), Length);
    if (Self.Writer->IsError())
    {
        Self.bWriteFailed = true;
        return;
    }
    Self.BytesWritten += Length;
}

EStorageStreamResult FStorageDownloadStream::Stream(const FHttpRequestPtr& Request, int64 Received)
{
    const FHttpResponsePtr Response = Request ? Request->GetResponse() : FHttpResponsePtr();
    if (!Response)
        return bWriteFailed ? EStorageStreamResult::WriteFailed : EStorageStreamResult::Ok;
    const int32 Status = Response->GetStatusSoFar();
    if (Status == 0)
    {
        // Not known yet: the bytes wait in the response.
        return EStorageStreamResult::Ok;
    }
    int64 Total = 0;
    if (Status < 200 || Status > 299)
    {
        // An error page stays for the status mapping, unless it grows past anything an error text needs.
        constexpr int64 MaxErrorBody = 64 * 1024;
        if (Received <= MaxErrorBody)
            return EStorageStreamResult::Ok;
        Total = Response->ConsumeContent(
            INT64_MAX, [](void*, const uint8*, int32) {}, nullptr);
    }
    else
    {
        Total = Response->ConsumeContent(BytesWritten, &FStorageDownloadStream::Sink, this);
    }
    if (bWriteFailed)
        return EStorageStreamResult::WriteFailed;
    return Total < Received ? EStorageStreamResult::ResponseShort : EStorageStreamResult::Ok;
}

EStorageStreamResult FStorageDownloadStream::Drain(const FHttpRequestPtr& Request)
{
    return Stream(Request, 0);
}

bool FStorageDownloadStream::Finish(const FWideString& Path)
{
    if (!Writer)
        return false;
    Writer->Flush();
    const bool bClosed = Writer->Close() && !Writer->IsError();
    Writer.reset();
    if (!bClosed || bWriteFailed)
        return false;
    return Path.IsEmpty() || FFileService::Get().SyncFile(Path);
}

namespace
{
// The cache file's folders made and found the library's own, before anything is opened or moved there.
bool MakeCacheFolder(const FStorageLocalFile& Scratch, const FStorageLocalFile& Cache)
{
    int Error = 0;
    return !Scratch.IsEmpty() && !Cache.IsEmpty() && MakeStorageFileFolder(Cache, Error);
}

// The scratch file synced, then moved over the cache file; the directory is left to sync.
bool MoveScratchIntoCache(const FWideString& ScratchPath, const FWideString& CachePath)
{
    FFileService& Files = FFileService::Get();
    return Files.SyncFile(ScratchPath) && Files.MoveReplacing(CachePath, ScratchPath, false);
}
} // namespace

bool PromoteScratchFile(const FStorageLocalFile& Scratch, const FStorageLocalFile& Cache)
{
    if (!MakeCacheFolder(Scratch, Cache) || !MoveScratchIntoCache(Scratch.Path, Cache.Path))
        return false;
    FFileService::Get().SyncDirectoryOf(Cache.Path);
    return true;
}

namespace
{
// PromoteScratchFile on the file I/O worker, its outcome known once the file is moved.
class FStorageFilePromotion final : public FFileIoJob
{
public:
    // Ordered behind the open, the sync and the deletes of the same scratch file.
    FStorageFilePromotion(const FStorageLocalFile& InScratch, const FStorageLocalFile& InCache)
        : FFileIoJob(EFileIoLane::Long, InScratch.Path), Scratch(InScratch), Cache(InCache)
    {
    }
    void Run() override
    {
        if (!MakeCacheFolder(Scratch, Cache))
        {
            bMoved.store(true, std::memory_order_release);
            return;
        }
        FFileService& Files = FFileService::Get();
        // A replaced file's blocks are freed when its last name and descriptor go (64 MiB took 10 ms): held open
        // across the move, the old cache file is freed here after the move is known, not inside it.
        std::unique_ptr<FArchive> Replaced = Files.CreateFileReader(Cache.Path);
        bPromoted = MoveScratchIntoCache(Scratch.Path, Cache.Path);
        bMoved.store(true, std::memory_order_release);
        Replaced.reset();
        if (bPromoted)
            Files.SyncDirectoryOf(Cache.Path);
    }
    // Whether the move has been made or refused; IsPromoted is meaningful from then on.
    bool IsMoved() const { return bMoved.load(std::memory_order_acquire); }
    bool IsPromoted() const { return bPromoted; }

private:
    FStorageLocalFile Scratch;
    FStorageLocalFile Cache;
    bool bPromoted = false;
    std::atomic<bool> bMoved{false};
};

// Waits, a poll per tick, for one promotion; never canceled, since the move runs to its end either way and the
// chain behind it reports the transfer's outcome.
class FStoragePromotionTask final : public FSdkTask
{
public:
    FStoragePromotionTask(TWeakPointer<FVaveRazidPlatform> InOwner, const FStorageLocalFile& InScratch,
                          const FStorageLocalFile& InCache, TCallable<void(bool)>&& InContinuation)
        : FSdkTask(std::move(InOwner)), Scratch(InScratch), Cache(InCache), Continuation(std::move(InContinuation))
    {
    }

    bool WaitsForSdkConfig() const override { return false; }
    bool RequiresNetwork() const override { return false; }
    bool IsCancelable() const override { return false; }
    TAV_EResult Execute() override
    {
        State = ESdkTaskState::InProgress;
        Promotion = MakeShared<FStorageFilePromotion>(Scratch, Cache);
        FFileIoWorker::Submit(Promotion, FSdkGlobalState::Get().FileIoMask);
        Poll();
        return TAV_Success;
    }
    void Tick(float) override { Poll(); }
    void FireCompletion() override
    {
        const bool bPromoted = Promotion && Promotion->IsMoved() && Promotion->IsPromoted();
        Promotion.Reset();
        if (Continuation.IsBound())
        {
            TCallable<void(bool)> Next = std::move(Continuation);
            Next(bPromoted);
        }
    }
    void Cancel() override {}
    TAV_EResult GetResultCode() const override
    {
        return State == ESdkTaskState::Succeeded ? TAV_Success : TAV_CacheDirectoryInvalid;
    }
    FWideString GetName() const override { return u"FStoragePromotionTask"; }

private:
    void Poll()
    {
        if (Promotion && Promotion->IsMoved())
            State = Promotion->IsPromoted() ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
    }

    FStorageLocalFile Scratch;
    FStorageLocalFile Cache;
    TCallable<void(bool)> Continuation;
    TSharedPointer<FStorageFilePromotion> Promotion;
};
} // namespace

void FStorageFileSync::Run()
{
    if (!Path.IsEmpty())
        FFileService::Get().SyncFile(Path);
}

void FStorageFileDelete::Run()
{
    int Error = 0;
    DeleteStorageFile(File, Error);
}

void PromoteScratchFileLater(const TWeakPointer<FVaveRazidPlatform>& Platform, const FStorageLocalFile& Scratch,
                             const FStorageLocalFile& Cache, TCallable<void(bool)>&& Continuation)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        Continuation(PromoteScratchFile(Scratch, Cache));
        return;
    }
    Manager->AddTask(MakeShared<FStoragePromotionTask>(Platform, Scratch, Cache, std::move(Continuation)));
}
} // namespace Vell::Tarnwick
