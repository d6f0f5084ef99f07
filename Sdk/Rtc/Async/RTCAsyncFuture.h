/// \file The result of RTC async work and its one-shot channel: TRTCAsyncResult (a value or a conference result
/// code), the completion state an awaitable operation shares, and FRTCAsyncPromise / FRTCAsyncFuture over it. Any
/// thread may complete a state, attach to it or wait on it; a continuation runs on the thread that completes the
/// state, or on the attaching thread when it is complete already.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <variant>

namespace Vell::Tarnwick
{
// The value of an operation that returns nothing.
struct FRTCAsyncEmpty
{
    bool operator==(const FRTCAsyncEmpty&) const = default;
};

// A value of the operation's type, or a conference result code. Default: the code 0, which the task bodies read as
// "cancelled".
template <typename ValueType> class TRTCAsyncResult
{
public:
    TRTCAsyncResult() : Storage(std::in_place_index<1>, 0) {}
    TRTCAsyncResult(ValueType Value) : Storage(std::in_place_index<0>, std::move(Value)) {}
    static TRTCAsyncResult FromCode(int32 Code)
    {
        TRTCAsyncResult Result;
        Result.Storage.template emplace<1>(Code);
        return Result;
    }

    bool IsValue() const { return Storage.index() == 0; }
    bool IsCode() const { return Storage.index() == 1; }
    const ValueType& GetValue() const { return std::get<0>(Storage); }
    ValueType& GetValue() { return std::get<0>(Storage); }
    int32 GetCode() const { return std::get<1>(Storage); }

private:
    std::variant<ValueType, int32> Storage;
};

// Completes once. The done flag is read without the lock first and again under it before a continuation is
// stored, so a continuation is either taken by MarkDone or run by SetContinuation, never both, never neither.
class FRTCAsyncCompletionState
{
public:
    FRTCAsyncCompletionState() = default;
    ~FRTCAsyncCompletionState() = default;
    FRTCAsyncCompletionState(const FRTCAsyncCompletionState&) = delete;
    FRTCAsyncCompletionState& operator=(const FRTCAsyncCompletionState&) = delete;

    // Runs the continuation at once when done; otherwise stores it in place of an earlier one (destroyed unrun).
    void SetContinuation(TCallable<void()> Continuation);
    // Marks done, wakes the waiters, then runs the stored continuation, outside the lock.
    void MarkDone();
    bool IsDone() const { return Done.load(std::memory_order_acquire) != 0; }
    // Blocks until done.
    void Wait();

private:
    std::mutex Lock;
    std::condition_variable Completed;
    TCallable<void()> Continuation;
    std::atomic<uint8> Done{0};
};

template <typename ValueType> struct FRTCAsyncSharedState
{
    FRTCAsyncCompletionState Completion;
    // Written before the state is marked done; read only after.
    TOptionalValue<TRTCAsyncResult<ValueType>> Result;
};

template <typename ValueType> class FRTCAsyncFuture;

// The producing side. Releasing it while armed completes the state with the default result (the code 0), so no
// waiter or continuation waits for a producer that is gone.
template <typename ValueType> class FRTCAsyncPromise
{
public:
    using FState = FRTCAsyncSharedState<ValueType>;
    using FResult = TRTCAsyncResult<ValueType>;

    FRTCAsyncPromise() = default;
    FRTCAsyncPromise(FRTCAsyncPromise&& Other) noexcept
        : State(std::move(Other.State)), bArmed(std::exchange(Other.bArmed, false))
    {
    }
    FRTCAsyncPromise& operator=(FRTCAsyncPromise&& Other) noexcept
    {
        if (this != &Other)
        {
            Release();
            State = std::move(Other.State);
            bArmed = std::exchange(Other.bArmed, false);
        }
        return *this;
    }
    FRTCAsyncPromise(const FRTCAsyncPromise&) = delete;
    FRTCAsyncPromise& operator=(const FRTCAsyncPromise&) = delete;
    ~FRTCAsyncPromise() { Release(); }

    FRTCAsyncFuture<ValueType> GetFuture();
    // Stores the result and completes the state; then the promise is disarmed and lets the state go.
    void SetValue(const FResult& Result) { Complete(&Result); }
    // Completes the state without a result.
    void SetEmpty() { Complete(nullptr); }
    void Release()
    {
        if (bArmed)
            SetValue(FResult());
    }

private:
    void Complete(const FResult* Result)
    {
        if (!State)
        {
            bArmed = false;
            return;
        }
        TSharedPointer<FState> Taken = std::move(State);
        bArmed = false;
        if (Result)
            Taken->Result = *Result;
        Taken->Completion.MarkDone();
    }

    TSharedPointer<FState> State;
    bool bArmed = false;
};

// The consuming side; copies share the state.
template <typename ValueType> class FRTCAsyncFuture
{
public:
    using FState = FRTCAsyncSharedState<ValueType>;
    using FResult = TRTCAsyncResult<ValueType>;

    FRTCAsyncFuture() = default;
    explicit FRTCAsyncFuture(TSharedPointer<FState> InState) : State(std::move(InState)) {}

    bool IsValid() const { return State.IsValid(); }
    bool IsReady() const { return State && State->Completion.IsDone(); }
    // Blocks until complete; empty when no result was stored (or the future has no state).
    TOptionalValue<FResult> Get() const
    {
        if (!State)
            return {};
        State->Completion.Wait();
        return State->Result;
    }
    // Runs the continuation with the result once complete (the default result when none was stored); the future
    // then refers to a new state that completes with the same result after the continuation has returned.
    template <typename ContinuationType> void Then(ContinuationType&& Continuation)
    {
        if (!State)
            return;
        FRTCAsyncPromise<ValueType> Next;
        FRTCAsyncFuture NextFuture = Next.GetFuture();
        const TSharedPointer<FState> Previous = std::move(State);
        State = std::move(NextFuture.State);
        // A plain pointer: the state runs this only while it is held (by the completing promise, or here), and a
        // strong one would keep the state alive through itself.
        FState* const Attached = Previous.Get();
        Attached->Completion.SetContinuation(
            [Attached, Next = std::move(Next), Continuation = std::forward<ContinuationType>(Continuation)]() mutable
            {
                const TOptionalValue<FResult> Copy = Attached->Result;
                if (Copy.IsSet())
                {
                    Continuation(FResult(Copy.GetValue()));
                    Next.SetValue(Copy.GetValue());
                }
                else
                {
                    Continuation(FResult());
                    Next.SetEmpty();
                }
            });
    }

    const TSharedPointer<FState>& GetState() const { return State; }

private:
    TSharedPointer<FState> State;
};

template <typename ValueType> FRTCAsyncFuture<ValueType> FRTCAsyncPromise<ValueType>::GetFuture()
{
    if (!State)
    {
        State = MakeShared<FState>();
        bArmed = true;
    }
    return FRTCAsyncFuture<ValueType>(State);
}
} // namespace Vell::Tarnwick
