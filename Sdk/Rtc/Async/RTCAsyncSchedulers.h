/// \file The two schedulers of repeated RTC operations. TAsyncExclusiveScheduler lets a request join a run still in
/// progress, so every caller gets that one run's result; TAsyncPreemptiveScheduler starts a new run for every
/// request, cancels the previous run's token and gives every caller of a burst the newest run's result once the
/// last outstanding run has finished. Runs go to the conference signalling thread; continuations come back on the
/// game thread; futures may be read from any thread. Requests are made on the caller's thread; the schedulers hold
/// only weak references, so a run's lifetime is that of its outstanding callables.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Rtc/Async/RTCAsyncTask.h"
#include "Sdk/Rtc/Async/RTCCancellationToken.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace Vell::Tarnwick
{
// One request on a scheduled operation: MakeWork yields the request's token and the work that runs the operation
// with it.
template <typename ValueType> struct FRTCScheduledTaskRequest
{
    using FResult = TRTCAsyncResult<ValueType>;
    struct FMadeWork
    {
        TSharedPointer<FRTCCancellationToken> Token;
        TCallable<FResult()> Work;
    };

    const char16_t* TaskName = nullptr;
    TCallable<FMadeWork()> MakeWork;
};

// The request for Operation (called with the token) under TaskName.
template <typename ValueType, typename OperationType>
FRTCScheduledTaskRequest<ValueType> MakeScheduledTaskRequest(const char16_t* TaskName, OperationType&& Operation,
                                                             TSharedPointer<FRTCCancellationToken> Token)
{
    using FRequest = FRTCScheduledTaskRequest<ValueType>;
    FRequest Request;
    Request.TaskName = TaskName;
    Request.MakeWork = [Operation = std::forward<OperationType>(Operation), Token = std::move(Token)]() mutable
    {
        typename FRequest::FMadeWork Made;
        Made.Token = Token;
        Made.Work = [Operation = std::move(Operation), Token = std::move(Token)]() mutable { return Operation(Token); };
        return Made;
    };
    return Request;
}

namespace RTCAsyncSchedulerPrivate
{
// Hands a result to the caller's continuation on the game thread: at once when already there, otherwise at the
// next dispatcher tick; never when the RTC platform is gone.
template <typename ValueType> struct TCompletionHolder
{
    TAV_BITWISE_RELOCATABLE;
    using FResult = TRTCAsyncResult<ValueType>;
    const char16_t* TaskName = nullptr;
    TWeakPointer<FRTCPlatform> Platform;
    TCallable<void(const FResult&)> Continuation;

    void operator()(const FResult& Result)
    {
        TRTCAsyncStarter<EInvokeAsyncModes::GameThread> Starter{
            TaskName, EInvokeAsyncFlags::Defer | EInvokeAsyncFlags::ExecuteDirectly, Platform};
        MakeRTCAsyncTask(
            [Continuation = std::move(Continuation), Result]() mutable
            {
                if (Continuation)
                    Continuation(Result);
                return TRTCAsyncResult<FRTCAsyncEmpty>(FRTCAsyncEmpty());
            },
            std::move(Starter))
            .Wrap()();
    }
};

inline constexpr uint32 RunFlags = EInvokeAsyncFlags::Defer | EInvokeAsyncFlags::ExecuteDirectly;
} // namespace RTCAsyncSchedulerPrivate

template <typename ValueType> class TAsyncExclusiveScheduler
{
public:
    using FResult = TRTCAsyncResult<ValueType>;
    using FRequest = FRTCScheduledTaskRequest<ValueType>;
    using FContinuation = TCallable<void(const FResult&)>;

    explicit TAsyncExclusiveScheduler(TWeakPointer<FRTCPlatform> InPlatform) : Platform(std::move(InPlatform)) {}
    TAsyncExclusiveScheduler(const TAsyncExclusiveScheduler&) = delete;
    TAsyncExclusiveScheduler& operator=(const TAsyncExclusiveScheduler&) = delete;

    // The run's future: a request that joins a run gets the future of the request that started it.
    FRTCAsyncFuture<ValueType> ProcessWithResultImpl(FRequest Request)
    {
        const FPlatformScope Scope("Vell::Tarnwick::TAsyncExclusiveScheduler::ProcessWithResultImpl");
        return Process(std::move(Request))->ResultFuture;
    }

    // The continuation runs on the game thread with the run's result.
    void ProcessWithContinuationImpl(FRequest Request, FContinuation Continuation)
    {
        const FPlatformScope Scope("Vell::Tarnwick::TAsyncExclusiveScheduler::ProcessWithContinuationImpl");
        const TSharedPointer<FRun> Run = Process(std::move(Request));
        FHolder Holder{u"AsyncExclusiveScheduler_Completion", Platform, std::move(Continuation)};
        if (Run->ResultFuture.IsReady())
        {
            Holder(ResultOf(*Run));
            return;
        }
        {
            const std::lock_guard<std::mutex> Guard(Run->Lock);
            Run->Continuations.Add(std::move(Holder));
        }
        // Completed meanwhile: the completion may have taken the list before this holder joined it.
        if (Run->ResultFuture.IsReady())
            Run->CallContinuations(ResultOf(*Run));
    }

    // Whether a run is in progress.
    bool IsRunning() const
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        const TSharedPointer<FRun> Run = CurrentRun.Pin();
        return Run && !Run->ResultFuture.IsReady();
    }

private:
    using FHolder = RTCAsyncSchedulerPrivate::TCompletionHolder<ValueType>;

    struct FRun
    {
        TSharedPointer<FRTCCancellationToken> Token;
        TCallable<FResult()> Work;
        FRTCAsyncFuture<ValueType> ResultFuture;
        std::mutex Lock;
        TArray<FHolder> Continuations;

        void CallContinuations(const FResult& Result)
        {
            TArray<FHolder> Taken;
            {
                const std::lock_guard<std::mutex> Guard(Lock);
                std::swap(Taken, Continuations);
            }
            for (int32 Index = 0; Index < Taken.Num(); ++Index)
                Taken[Index](Result);
        }
    };

    // The run's completion: the promise and the continuations get the result, or the default result when the run
    // task is dropped unrun.
    struct FCompletion
    {
        FRTCAsyncPromise<ValueType> Promise;
        TSharedPointer<FRun> Run;

        FCompletion(FRTCAsyncPromise<ValueType>&& InPromise, TSharedPointer<FRun> InRun)
            : Promise(std::move(InPromise)), Run(std::move(InRun))
        {
        }
        FCompletion(FCompletion&&) noexcept = default;
        FCompletion(const FCompletion&) = delete;
        ~FCompletion()
        {
            if (Run)
                Complete(FResult());
        }
        void operator()(const FResult& Result) { Complete(Result); }
        void Complete(const FResult& Result)
        {
            const TSharedPointer<FRun> Taken = std::move(Run);
            if (!Taken)
                return;
            Promise.SetValue(Result);
            Taken->CallContinuations(Result);
        }
    };

    static FResult ResultOf(const FRun& Run)
    {
        const TOptionalValue<FResult> Result = Run.ResultFuture.Get();
        return Result.GetValueOr(FResult());
    }

    TSharedPointer<FRun> Process(FRequest&& Request)
    {
        TSharedPointer<FRun> Run;
        FRTCAsyncPromise<ValueType> Promise;
        bool bStart = false;
        // Let go after the lock: the last reference to a finished run may destroy callables of the caller's.
        TSharedPointer<FRun> Finished;
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            Run = CurrentRun.Pin();
            // A run whose result is out is over, even while its last callables are still being released.
            if (Run && Run->ResultFuture.IsReady())
                Finished = std::move(Run);
            if (!Run)
            {
                typename FRequest::FMadeWork Made = Request.MakeWork();
                Run = MakeShared<FRun>();
                Run->Token = std::move(Made.Token);
                Run->Work = std::move(Made.Work);
                Run->ResultFuture = Promise.GetFuture();
                CurrentRun = Run;
                bStart = true;
            }
        }
        if (!bStart)
        {
            TAV_LOG(LogTAVRTC, Verbose,
                    u"RTCAsync Ignore exclusive task as the same one is already in progress. TaskName=[%s]",
                    Request.TaskName);
            return Run;
        }
        TRTCAsyncStarter<EInvokeAsyncModes::Signaling> Starter{Request.TaskName, RTCAsyncSchedulerPrivate::RunFlags,
                                                               Platform};
        MakeRTCAsyncTaskWithResult([Run]() { return Run->Work(); }, std::move(Starter))
            .ThenCall(FCompletion(std::move(Promise), Run));
        return Run;
    }

    TWeakPointer<FRTCPlatform> Platform;
    mutable std::mutex Lock;
    TWeakPointer<FRun> CurrentRun;
};

template <typename ValueType> class TAsyncPreemptiveScheduler
{
public:
    using FResult = TRTCAsyncResult<ValueType>;
    using FRequest = FRTCScheduledTaskRequest<ValueType>;
    using FContinuation = TCallable<void(const FResult&)>;

    explicit TAsyncPreemptiveScheduler(TWeakPointer<FRTCPlatform> InPlatform) : Platform(std::move(InPlatform)) {}
    TAsyncPreemptiveScheduler(const TAsyncPreemptiveScheduler&) = delete;
    TAsyncPreemptiveScheduler& operator=(const TAsyncPreemptiveScheduler&) = delete;
    // A run still in flight reads as cancelled from now on.
    ~TAsyncPreemptiveScheduler() { CancelCurrentToken(); }

    // The burst's future: completes with the newest run's result once every outstanding run has finished.
    FRTCAsyncFuture<ValueType> ProcessWithResultImpl(FRequest Request)
    {
        const FPlatformScope Scope("Vell::Tarnwick::TAsyncPreemptiveScheduler::ProcessWithResultImpl");
        const TSharedPointer<FRunState> Run = Process(std::move(Request));
        const std::lock_guard<std::mutex> Guard(Run->Lock);
        return Run->Promise.GetFuture();
    }

    // The continuation runs on the game thread with the burst's result; continuations run in request order.
    void ProcessWithContinuationImpl(FRequest Request, FContinuation Continuation)
    {
        const FPlatformScope Scope("Vell::Tarnwick::TAsyncPreemptiveScheduler::ProcessWithContinuationImpl");
        const TSharedPointer<FRunState> Run = Process(std::move(Request));
        FHolder Holder{u"AsyncPreemptiveScheduler_Completion", Platform, std::move(Continuation)};
        const std::lock_guard<std::mutex> Guard(Run->Lock);
        Run->Continuation =
            [Previous = std::move(Run->Continuation), Holder = std::move(Holder)](const FResult& Result) mutable
        {
            if (Previous)
                Previous(Result);
            Holder(Result);
        };
    }

    // Blocks until the current burst has published its result; at once when none is outstanding.
    void WaitImpl()
    {
        const FPlatformScope Scope("Vell::Tarnwick::TAsyncPreemptiveScheduler::WaitImpl");
        FRTCAsyncFuture<ValueType> Future;
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            // The burst's future rather than its run state: the run state's weak reference expires before its
            // destructor has published the result.
            Future = CurrentBurst;
        }
        Future.Get();
    }

    // Whether a run of the current burst is still outstanding.
    bool IsRunning() const
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        return CurrentRun.IsValid();
    }

    void CancelCurrentToken()
    {
        TSharedPointer<FRTCCancellationToken> Token;
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            Token = CurrentToken.Pin();
        }
        if (Token)
            Token->Cancel();
    }

private:
    using FHolder = RTCAsyncSchedulerPrivate::TCompletionHolder<ValueType>;

    // Shared by the result continuations of a burst's outstanding runs; publishes the burst's result when the last
    // of them lets it go.
    struct FRunState
    {
        explicit FRunState(const char16_t* InTaskName) : TaskName(InTaskName) {}
        ~FRunState()
        {
            const FResult Result = SavedResult.GetValueOr(FResult());
            Promise.SetValue(Result);
            if (Continuation)
                Continuation(Result);
        }

        const char16_t* TaskName;
        std::atomic<uint64> Generation{0};
        std::mutex Lock;
        TOptionalValue<FResult> SavedResult;
        FRTCAsyncPromise<ValueType> Promise;
        FContinuation Continuation;
    };

    TSharedPointer<FRunState> Process(FRequest&& Request)
    {
        typename FRequest::FMadeWork Made = Request.MakeWork();
        TSharedPointer<FRunState> Run;
        uint64 Generation = 0;
        TSharedPointer<FRTCCancellationToken> Previous;
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            Previous = CurrentToken.Pin();
            CurrentToken = Made.Token;
            Run = CurrentRun.Pin();
            if (!Run)
            {
                Run = MakeShared<FRunState>(Request.TaskName);
                CurrentRun = Run;
                CurrentBurst = Run->Promise.GetFuture();
            }
            Generation = Run->Generation.fetch_add(1, std::memory_order_acq_rel) + 1;
        }
        if (Previous)
            Previous->Cancel();
        bool bDiscarded = false;
        {
            const std::lock_guard<std::mutex> Guard(Run->Lock);
            bDiscarded = Run->SavedResult.IsSet();
            Run->SavedResult.Reset();
        }
        if (bDiscarded)
            TAV_LOG(LogTAVRTC, Verbose,
                    u"RTCAsync Discard saved preemptive task result as the new one will be started soon. TaskName=[%s]",
                    Run->TaskName);

        TRTCAsyncStarter<EInvokeAsyncModes::Signaling> Starter{Request.TaskName, RTCAsyncSchedulerPrivate::RunFlags,
                                                               Platform};
        FRTCAsyncFuture<ValueType> Future =
            MakeRTCAsyncTask([Work = std::move(Made.Work)]() mutable { return Work(); }, std::move(Starter))
                .StartWithFuture();
        Future.Then(
            [Run, Generation](const FResult& Result) mutable
            {
                bool bSaved = false;
                if (Run->Generation.load(std::memory_order_acquire) == Generation)
                {
                    const std::lock_guard<std::mutex> Guard(Run->Lock);
                    if (Run->Generation.load(std::memory_order_acquire) == Generation)
                    {
                        Run->SavedResult = Result;
                        bSaved = true;
                    }
                }
                if (!bSaved)
                    TAV_LOG(LogTAVRTC, Verbose,
                            u"RTCAsync Ignore preemptive task result as the new one has already been started. "
                            u"TaskName=[%s]",
                            Run->TaskName);
                Run.Reset();
            });
        return Run;
    }

    TWeakPointer<FRTCPlatform> Platform;
    mutable std::mutex Lock;
    TWeakPointer<FRTCCancellationToken> CurrentToken;
    TWeakPointer<FRunState> CurrentRun;
    FRTCAsyncFuture<ValueType> CurrentBurst;
};
} // namespace Vell::Tarnwick
