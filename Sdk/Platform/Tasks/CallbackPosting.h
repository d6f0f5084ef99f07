/// \file The platform's posting operations: result-bound completions, will-retry notices and the game's C
/// completion functions, all delivered through the task manager's callback queue on the game thread.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "tav_result.h"

#include <utility>

// A posted closure is moved, never copied: a copy of a callable holding one comes out empty.
struct FMoveOnlyClosureTag
{
    FMoveOnlyClosureTag() = default;
    FMoveOnlyClosureTag(FMoveOnlyClosureTag&&) = default;
    FMoveOnlyClosureTag& operator=(FMoveOnlyClosureTag&&) = default;
    FMoveOnlyClosureTag(const FMoveOnlyClosureTag&) = delete;
    FMoveOnlyClosureTag& operator=(const FMoveOnlyClosureTag&) = delete;
};

// What the game's completion needs: the platform (weakly), the game's opaque data and function, and what writes
// the record's interface-specific fields. InfoType starts with ResultCode and ClientData, as every callback-info
// record does.
template <typename InfoType> struct TCompletionClosureSource
{
    using FCompletionFunction = TGameFunction<void (*)(const InfoType*)>;

    TWeakPointer<FVaveRazidPlatform> Owner;
    void* ClientData = nullptr;
    FCompletionFunction CompletionDelegate = nullptr;
    TCallable<void(InfoType*)> FillInfo;
};

template <typename ResultType>
void FVaveRazidPlatform::QueueDeferredCompletion(TCallable<void(const ResultType*)>&& Completion, ResultType Result)
{
    EnqueueCallback(
        [Completion = std::move(Completion), Result = std::move(Result), Tag = FMoveOnlyClosureTag()]()
        {
            (void)Tag;
            if (Completion.IsBound())
                Completion(&Result);
        });
}

template <typename ResultType>
void FVaveRazidPlatform::EnqueueResultCallback(const TCallable<void(const ResultType*)>& Completion, ResultType Result)
{
    QueueDeferredCompletion(TCallable<void(const ResultType*)>(Completion), std::move(Result));
}

inline void FVaveRazidPlatform::BindToCallable(TCallable<void(const int32*)>&& Completion, int32 Code)
{
    EnqueueCallback(
        [Completion = std::move(Completion), Code, Tag = FMoveOnlyClosureTag()]()
        {
            (void)Tag;
            if (Completion.IsBound())
            {
                const int32 Copy = Code;
                Completion(&Copy);
            }
        });
}

template <typename TaskType, typename ResultType>
bool FVaveRazidPlatform::QueueOperationWillRetryCallback(
    const ResultType& Result, const TWeakPointer<TaskType>& Task,
    TCallable<void(const ResultType*)> TaskType::*WillRetryCompletion)
{
    if (Result.IsValue() || Result.GetResultCode() != TAV_OperationWillRetry)
        return false;
    EnqueueCallback(
        [Task, WillRetryCompletion, Tag = FMoveOnlyClosureTag()]()
        {
            (void)Tag;
            const TSharedPointer<TaskType> Pinned = Task.Pin();
            if (!Pinned || !((*Pinned).*WillRetryCompletion).IsBound())
                return;
            const ResultType WillRetry = ResultType::FromResultCode(TAV_OperationWillRetry);
            ((*Pinned).*WillRetryCompletion)(&WillRetry);
        });
    return true;
}

template <typename InfoType>
void FVaveRazidPlatform::EnqueueCompletionCallback(TCompletionClosureSource<InfoType>&& Source, TAV_EResult ResultCode)
{
    EnqueueCallback(
        [Closure = std::move(Source), ResultCode, Tag = FMoveOnlyClosureTag()]()
        {
            (void)Tag;
            const TSharedPointer<FVaveRazidPlatform> Pinned = Closure.Owner.Pin();
            if (!Pinned)
                return;
            InfoType Info{};
            Info.ResultCode = ResultCode;
            Info.ClientData = Closure.ClientData;
            if (Closure.FillInfo.IsBound())
                Closure.FillInfo(&Info);
            if (Closure.CompletionDelegate)
                Closure.CompletionDelegate(&Info);
        });
}
