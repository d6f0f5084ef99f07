/// \file The HTTP manager's tick, tracking, task queue, request ids and flush.
#include "Net/Http/HttpTransportManager.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Text/Guid.h"
#include "Net/Http/HttpThreadedRequest.h"
#include "Net/Http/HttpWorker.h"

#include <chrono>
#include <thread>

std::recursive_mutex& GetHttpRequestLock()
{
    static std::recursive_mutex Lock;
    return Lock;
}

FWideString MakeGuidRequestId()
{
    const FGuidValue Guid = FGuidValue::NewGuid();
    return FWideString::Sprintf(u"%08X%08X%08X%08X", Guid.A, Guid.B, Guid.C, Guid.D);
}

FHttpTransportManager::FHttpTransportManager() : RequestIdFactory(&MakeGuidRequestId) {}

FHttpTransportManager::~FHttpTransportManager()
{
    if (Worker)
    {
        Worker->StopThread();
        delete Worker;
        Worker = nullptr;
    }
    TCallable<void()> Discard;
    while (GameThreadTasks.Dequeue(Discard))
        Discard.Reset();
    std::lock_guard Guard(GetHttpRequestLock());
    TrackedRequests.Empty();
}

FHttpWorker* FHttpTransportManager::CreateWorker()
{
    return new FHttpWorker();
}

void FHttpTransportManager::RunGameThreadTasks()
{
    TCallable<void()> Task;
    while (GameThreadTasks.Dequeue(Task))
    {
        TCallable<void()> Running(std::move(Task));
        if (Running)
            Running();
    }
}

bool FHttpTransportManager::Tick(float DeltaSeconds)
{
    RunGameThreadTasks();
    std::lock_guard Guard(GetHttpRequestLock());
    for (int32 Index = 0; Index < TrackedRequests.Num(); ++Index)
    {
        const FHttpRequestPtr Request = TrackedRequests[Index];
        Request->Tick(DeltaSeconds);
    }
    if (Worker)
    {
        FHttpThreadedRequest* Completed = nullptr;
        while (Worker->PopCompleted(Completed))
        {
            const FHttpRequestPtr Pinned = Completed->PinSelf();
            Completed->CompleteOnGameThread();
            UntrackRequest(Completed);
        }
    }
    return true;
}

void FHttpTransportManager::TrackRequest(const TSharedPointer<FHttpThreadedRequest>& Request)
{
    if (!Request)
        return;
    {
        std::lock_guard Guard(GetHttpRequestLock());
        TrackedRequests.Add(FHttpRequestPtr(Request));
    }
    if (Worker)
        Worker->PushNewRequest(Request.Get());
}

void FHttpTransportManager::AddTrackedRequest(const FHttpRequestPtr& Request)
{
    std::lock_guard Guard(GetHttpRequestLock());
    TrackedRequests.Add(Request);
}

bool FHttpTransportManager::IsTrackedRequest(const FHttpRequestInterface* Request)
{
    std::lock_guard Guard(GetHttpRequestLock());
    return TrackedRequests.ContainsByPredicate([Request](const FHttpRequestPtr& Entry)
                                               { return Entry.Get() == Request; });
}

int32 FHttpTransportManager::UntrackRequest(const FHttpRequestInterface* Request)
{
    std::lock_guard Guard(GetHttpRequestLock());
    // The references are released after the list no longer holds them, so a destructor cannot see a half-edited list.
    TArray<FHttpRequestPtr> Released;
    for (int32 Index = 0; Index < TrackedRequests.Num(); ++Index)
    {
        if (TrackedRequests[Index].Get() == Request)
            Released.Add(TrackedRequests[Index]);
    }
    if (Released.IsEmpty())
        return 0;
    TrackedRequests.RemoveAll([Request](const FHttpRequestPtr& Entry) { return Entry.Get() == Request; });
    return Released.Num();
}

int32 FHttpTransportManager::NumTrackedRequests()
{
    std::lock_guard Guard(GetHttpRequestLock());
    return TrackedRequests.Num();
}

void FHttpTransportManager::QueueCancellation(FHttpThreadedRequest* Request)
{
    if (Worker)
        Worker->PushCancellation(Request);
}

bool FHttpTransportManager::PostToGameThread(TCallable<void()>&& Task)
{
    return GameThreadTasks.Enqueue(std::move(Task));
}

FWideString FHttpTransportManager::NewRequestId()
{
    std::shared_lock Guard(FactoryLock);
    return RequestIdFactory ? RequestIdFactory() : FWideString();
}

void FHttpTransportManager::SetRequestIdFactory(TCallable<FWideString()>&& Factory)
{
    TCallable<FWideString()> Previous;
    {
        std::unique_lock Guard(FactoryLock);
        Previous = std::move(RequestIdFactory);
        RequestIdFactory = std::move(Factory);
    }
}

namespace
{
template <typename T> void ReadHttpKey(const char16_t* Key, T& Value)
{
    if (!GConfig)
        return;
    if constexpr (std::is_same_v<T, double>)
        GConfig->GetDouble(u"HTTP", Key, Value);
    else if constexpr (std::is_same_v<T, float>)
        GConfig->GetFloat(u"HTTP", Key, Value);
    else
        GConfig->GetBool(u"HTTP", Key, Value, GDefaultConfigFile);
}
} // namespace

void FHttpTransportManager::Flush(bool bShutdown)
{
    std::lock_guard Guard(GetHttpRequestLock());
    double MaxFlushTimeSeconds = -1.0;
    bool bAlwaysCancelRequestsOnFlush = false;
    float SecondsToAbandon = 2.0f;
    float RequestCleanupDelaySec = 0.5f;
    ReadHttpKey(u"MaxFlushTimeSeconds", MaxFlushTimeSeconds);
    ReadHttpKey(u"bAlwaysCancelRequestsOnFlush", bAlwaysCancelRequestsOnFlush);
    ReadHttpKey(u"SecondsToAbandonCanceledRequestsAtShutdown", SecondsToAbandon);
    ReadHttpKey(u"RequestCleanupDelaySec", RequestCleanupDelaySec);

    // At process exit nothing waits for a request: each is canceled at once, and only their cancels are waited for.
    const bool bExiting = bShutdown && FPlatformProcess::IsExiting();
    bool bAbandonArmed = false;
    if (bShutdown)
    {
        if (!TrackedRequests.IsEmpty())
            TAV_LOG(LogHttp, Display, u"Http module shutting down, but needs to wait on %d outstanding Http requests:",
                    TrackedRequests.Num());
        for (int32 Index = 0; Index < TrackedRequests.Num(); ++Index)
        {
            const FHttpRequestPtr& Request = TrackedRequests[Index];
            Request->OnProcessRequestComplete().Unbind();
            Request->OnRequestProgress().Unbind();
            Request->OnHeaderReceived().Unbind();
            TAV_LOG(LogHttp, Display, u"\tverb=[%s] url=[%s] refs=[%d] status=%s", *Request->GetVerb(),
                    *Request->GetURL(), Request.GetSharedCount(), HttpRequestStatusToString(Request->GetStatus()));
        }
        bAbandonArmed = Worker && !Worker->IsTickedInPlace() && Worker->IsRunning();
    }

    const double Start = FPlatformClock::Seconds();
    double NextTickingLog = Start + 0.5;
    double Last = Start;
    double FirstCancelTime = 0.0;
    bool bCancelIssued = false;
    TAV_LOG(LogHttp, Display, u"cleaning up %d outstanding Http requests.", TrackedRequests.Num());
    while (!TrackedRequests.IsEmpty())
    {
        const double Now = FPlatformClock::Seconds();
        if (bAbandonArmed && bCancelIssued && Now - FirstCancelTime > SecondsToAbandon)
        {
            TAV_LOG(LogHttp, Warning,
                    u"Abandoning %d canceled HTTP requests because the HTTP thread appears to be dead",
                    TrackedRequests.Num());
            break;
        }
        if (bAlwaysCancelRequestsOnFlush || bExiting ||
            (bShutdown && MaxFlushTimeSeconds > 0 && Now - Start > MaxFlushTimeSeconds))
        {
            if (bAbandonArmed && !bCancelIssued)
                FirstCancelTime = Now;
            bCancelIssued = true;
            const TArray<FHttpRequestPtr> Copies(TrackedRequests);
            if (bAlwaysCancelRequestsOnFlush)
                TAV_LOG(LogHttp, Display, u"Immediately cancelling active HTTP requests");
            else
                TAV_LOG(LogHttp, Display, u"Canceling remaining HTTP requests after waiting %0.2f seconds",
                        Now - Start);
            for (const FHttpRequestPtr& Request : Copies)
                Request->CancelRequest();
        }
        FlushTick(float(Now - Last));
        if (TrackedRequests.IsEmpty())
            break;
        if (Worker && (Worker->IsTickedInPlace() || !Worker->IsRunning()))
        {
            if (Now >= NextTickingLog)
            {
                TAV_LOG(LogHttp, Display, u"Ticking HTTPThread for %d outstanding Http requests.",
                        TrackedRequests.Num());
                NextTickingLog = Now + 0.5;
            }
            Worker->Process();
        }
        else if (Worker)
        {
            const float DelaySeconds = bExiting ? 0.001f : RequestCleanupDelaySec;
            if (!bExiting)
                TAV_LOG(LogHttp, Display, u"Sleeping %.3fs to wait for %d outstanding Http requests.",
                        double(DelaySeconds), TrackedRequests.Num());
            const int32 Milliseconds = int32(DelaySeconds * 1000.0f);
            if (Milliseconds <= 0)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
        }
        Last = Now;
    }
}

void FHttpTransportManager::DumpRequests()
{
    std::lock_guard Guard(GetHttpRequestLock());
    TAV_LOG(LogHttp, Display, u"------- (%d) Http Requests", TrackedRequests.Num());
    for (const FHttpRequestPtr& Request : TrackedRequests)
        TAV_LOG(LogHttp, Display, u"\tverb=[%s] url=[%s] status=%s", *Request->GetVerb(), *Request->GetURL(),
                HttpRequestStatusToString(Request->GetStatus()));
}
