/// \file TRTCAsyncTask: RTC work paired with the starter that knows where it runs. Starting the task with a
/// continuation runs the work on its target thread (through the RTC async dispatcher) and hands the result to the
/// continuation on that same thread. A task is used by one thread at a time and consumed by starting it.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Rtc/Async/RTCAsyncDispatcher.h"
#include "Sdk/Rtc/Async/RTCAsyncFuture.h"

#include <type_traits>
#include <utility>

namespace Vell::Tarnwick
{
template <typename ValueType> class TRTCAsyncTask
{
public:
    using FResult = TRTCAsyncResult<ValueType>;
    using FWork = TCallable<FResult()>;
    using FContinuation = TCallable<void(const FResult&)>;
    using FStarter = TCallable<void(FWork&&, FContinuation&&)>;

    TRTCAsyncTask() = default;
    TRTCAsyncTask(FWork InWork, FStarter InStarter) : Work(std::move(InWork)), Starter(std::move(InStarter)) {}
    TRTCAsyncTask(TRTCAsyncTask&& Other) noexcept = default;
    TRTCAsyncTask& operator=(TRTCAsyncTask&& Other) noexcept = default;
    TRTCAsyncTask(const TRTCAsyncTask&) = default;
    TRTCAsyncTask& operator=(const TRTCAsyncTask&) = default;

    bool IsValid() const { return Work.IsBound() && Starter.IsBound(); }

    // Consumes the task and starts it; the continuation runs after the work, on the work's thread, or never when
    // the task is dropped.
    void ThenCall(FContinuation Continuation)
    {
        TRTCAsyncTask Taken = std::move(*this);
        if (Taken.Starter)
            Taken.Starter(std::move(Taken.Work), std::move(Continuation));
    }

    // Consumes the task and starts it with a promise: the future completes with the work's result, or with the
    // default result (the code 0) when the task is dropped unrun.
    FRTCAsyncFuture<ValueType> StartWithFuture()
    {
        FRTCAsyncPromise<ValueType> Promise;
        FRTCAsyncFuture<ValueType> Future = Promise.GetFuture();
        ThenCall([Promise = std::move(Promise)](const FResult& Result) mutable { Promise.SetValue(Result); });
        return Future;
    }

    // Consumes the task; the returned task runs this one, then ContinuationWork with its result through
    // ContinuationStarter, so the continuation work runs on that starter's thread.
    template <typename NextValueType>
    TRTCAsyncTask<NextValueType> Then(TCallable<TRTCAsyncResult<NextValueType>(const FResult&)> ContinuationWork,
                                      typename TRTCAsyncTask<NextValueType>::FStarter ContinuationStarter)
    {
        using FNext = TRTCAsyncTask<NextValueType>;
        typename FNext::FStarter Chained = [First = std::move(*this), ContinuationWork = std::move(ContinuationWork),
                                            ContinuationStarter = std::move(ContinuationStarter)](
                                               typename FNext::FWork&&, typename FNext::FContinuation&& Last) mutable
        {
            First.ThenCall(
                [ContinuationWork = std::move(ContinuationWork), ContinuationStarter = std::move(ContinuationStarter),
                 Last = std::move(Last)](const FResult& Result) mutable
                {
                    FNext([ContinuationWork = std::move(ContinuationWork), Result]() mutable
                          { return ContinuationWork(Result); },
                          std::move(ContinuationStarter))
                        .ThenCall(std::move(Last));
                });
        };
        return FNext([] { return typename FNext::FResult(); }, std::move(Chained));
    }

    // Consumes the task and pairs it with a continuation that discards the result: calling the pair starts it.
    TCallable<void()> Wrap()
    {
        return [Task = std::move(*this)]() mutable
        { Task.ThenCall([](const FResult& Result) { (void)FResult(Result); }); };
    }

private:
    FWork Work;
    FStarter Starter;
};

// The starter of every SDK-side task: it hands the work and its continuation, as one callable, to the dispatcher
// of the RTC platform with {Flags, InvokeAsyncMode}. Nothing runs when the platform is gone.
template <EInvokeAsyncModes InvokeAsyncMode> struct TRTCAsyncStarter
{
    const char16_t* TaskName = nullptr;
    uint32 Flags = 0;
    TWeakPointer<FRTCPlatform> Platform;

    template <typename WorkType, typename ContinuationType>
    void operator()(WorkType&& Work, ContinuationType&& Continuation) const
    {
        const TSharedPointer<FRTCPlatform> Pinned = Platform.Pin();
        const TSharedPointer<FRTCAsyncDispatcher> Dispatcher =
            Pinned ? GetPlatformAsyncDispatcher(*Pinned) : TSharedPointer<FRTCAsyncDispatcher>();
        if (!Dispatcher)
            return;
        Dispatcher->Invoke(
            TaskName, FInvokeAsyncMode{InvokeAsyncMode, Flags},
            [Work = std::forward<WorkType>(Work), Continuation = std::forward<ContinuationType>(Continuation)]() mutable
            {
                const auto Result = Work();
                const auto Copy = Result;
                Continuation(Copy);
            });
    }
};

namespace RTCAsyncTaskPrivate
{
template <typename ResultType> struct TResultValue;
template <typename ValueType> struct TResultValue<TRTCAsyncResult<ValueType>>
{
    using Type = ValueType;
};
template <typename WorkType>
using TWorkValue = typename TResultValue<std::decay_t<std::invoke_result_t<WorkType&>>>::Type;
} // namespace RTCAsyncTaskPrivate

// Both build the same record; the second is the form whose callers declare a result they read.
template <typename WorkType, typename StarterType>
TRTCAsyncTask<RTCAsyncTaskPrivate::TWorkValue<WorkType>> MakeRTCAsyncTask(WorkType&& Work, StarterType&& Starter)
{
    return TRTCAsyncTask<RTCAsyncTaskPrivate::TWorkValue<WorkType>>(std::forward<WorkType>(Work),
                                                                    std::forward<StarterType>(Starter));
}

template <typename WorkType, typename StarterType>
TRTCAsyncTask<RTCAsyncTaskPrivate::TWorkValue<WorkType>> MakeRTCAsyncTaskWithResult(WorkType&& Work,
                                                                                    StarterType&& Starter)
{
    return MakeRTCAsyncTask(std::forward<WorkType>(Work), std::forward<StarterType>(Starter));
}
} // namespace Vell::Tarnwick
