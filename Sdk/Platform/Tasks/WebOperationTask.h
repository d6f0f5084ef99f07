/// \file TWebOperationTask, the shared overrides of every backend REST operation task (send forms, stored failure,
/// result code, completion), and the creation-and-queueing glue.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/Tasks/SdkTask.h"

#include <utility>

// Which headers a task sets, in which order, before it starts its request.
enum class ESendForm : uint8
{
    // "Authorization", then the default headers.
    Standard,
    // The default headers, then "Authorization" (overwriting a default one).
    AuthorizationAfterDefaults,
    // "X-Vell-Correlation-ID" when the id is set, then "Authorization", then the default headers.
    CorrelationId,
    // Only the default headers: the task put its own "Authorization" in Execute.
    NoAuthorization,
};

// A task with one request, a TWebResult and a completion that receives it. Derived classes build the request in
// Execute and store the outcome in Result on response. Game thread only.
template <typename ValueType, ESendForm Form = ESendForm::Standard> class TWebOperationTask : public FSdkHttpTask
{
public:
    using FResult = TWebResult<ValueType>;
    using FCompletion = TCallable<void(const FResult*)>;
    // A completion that may take the posted result apart: the final result is handed to it mutably.
    using FTakingCompletion = TCallable<void(FResult*)>;

    TWebOperationTask(TWeakPointer<FVaveRazidPlatform> InOwner, FCompletion&& InCompletion)
        : FSdkHttpTask(std::move(InOwner)), Completion(std::move(InCompletion))
    {
    }
    // Interim results (will-retry) still go through Completion, which gives the taking completion a copy of
    // the posted code-only result, so every posting path keeps working.
    TWebOperationTask(TWeakPointer<FVaveRazidPlatform> InOwner, FTakingCompletion&& InCompletion)
        : FSdkHttpTask(std::move(InOwner)), Completion(
                                                [Taking = FTakingCompletion(InCompletion)](const FResult* Posted)
                                                {
                                                    FResult Own(*Posted);
                                                    Taking(&Own);
                                                }),
          TakingCompletion(std::move(InCompletion))
    {
    }

    void SendRequest(const FWideString& AuthorizationValue) override
    {
        if constexpr (Form == ESendForm::Standard)
            SendStandard(AuthorizationValue);
        else if constexpr (Form == ESendForm::AuthorizationAfterDefaults)
            SendAuthorizationAfterDefaults(AuthorizationValue);
        else if constexpr (Form == ESendForm::CorrelationId)
            SendWithCorrelationId(CorrelationId, AuthorizationValue);
        else
            SendWithoutAuthorization();
    }

    // Keeps the code as the task's result, then ends it; a complete task keeps the result it has.
    void Fail(TAV_EResult Code) override
    {
        if (IsComplete())
            return;
        Result.SetResultCode(Code);
        FSdkHttpTask::Fail(Code);
    }

    TAV_EResult GetResultCode() const override { return Result.GetResultCode(); }

    void ReplaceFailureCode(TAV_EResult Code) override
    {
        if (State == ESdkTaskState::Failed && !Result.IsValue())
            Result.SetResultCode(Code);
    }

    // Posts the result (TAV_Canceled for a canceled task); a platform already gone posts nothing. The task fires
    // once, at its end, so its value moves into the posted result instead of being copied: the code stays, the
    // value is spent.
    void FireCompletion() override
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
        if (!Pinned)
            return;
        if (TakingCompletion.IsBound())
        {
            PostTaking(*Pinned,
                       State == ESdkTaskState::Canceled ? FResult::FromResultCode(TAV_Canceled) : std::move(Result));
            return;
        }
        if (State == ESdkTaskState::Canceled)
            Pinned->EnqueueResultCallback(Completion, FResult::FromResultCode(TAV_Canceled));
        else
            Pinned->EnqueueResultCallback(Completion, std::move(Result));
    }

    const FResult& GetResult() const { return Result; }

    // Keeps a final outcome as the result and ends the task: succeeded with a value, failed with a code.
    void StoreOutcome(const FResult& Outcome)
    {
        Result = Outcome;
        State = Outcome.IsValue() ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
    }
    // The same, taking the outcome's value over.
    void StoreOutcome(FResult&& Outcome)
    {
        State = Outcome.IsValue() ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
        Result = std::move(Outcome);
    }

    // Sent as "X-Vell-Correlation-ID" by the correlation-id form.
    TOptionalValue<FWideString> CorrelationId;

protected:
    FResult Result;
    FCompletion Completion;
    FTakingCompletion TakingCompletion;

private:
    // The posted closure owns the result, runs once and is destroyed after the call, so nothing reads the result
    // after the completion: it may take the value apart.
    void PostTaking(FVaveRazidPlatform& Platform, FResult&& Posted)
    {
        Platform.EnqueueCallback(
            [Taking = FTakingCompletion(TakingCompletion), Posted = std::move(Posted),
             Tag = FMoveOnlyClosureTag()]() mutable
            {
                (void)Tag;
                Taking(&Posted);
            });
    }
};

// The task behind a pinned FSdkTask reference of a known class.
template <typename TaskType> TaskType* TaskOf(const TSharedPointer<FSdkTask>& Task)
{
    return static_cast<TaskType*>(Task.Get());
}

// The interim retry code goes to the completion on a later tick; the task keeps running. True when it was one.
template <typename ResultType, typename CompletionType>
bool PassOnWillRetry(TAV_EResult Code, const TWeakPointer<FVaveRazidPlatform>& Owner, const CompletionType& Completion)
{
    if (Code != TAV_OperationWillRetry)
        return false;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
        Pinned->EnqueueResultCallback(Completion, ResultType::FromResultCode(TAV_OperationWillRetry));
    return true;
}

// Makes the task (its weak self bound) and files it with Queue (a task manager's add operation, or any callable
// taking the task); empty when the task could not be made.
template <typename TaskType, typename QueueType, typename... ArgTypes>
TSharedPointer<TaskType> CreateAndQueueTask(QueueType&& Queue, ArgTypes&&... Arguments)
{
    TSharedPointer<TaskType> Task = MakeShared<TaskType>(std::forward<ArgTypes>(Arguments)...);
    if (Task)
        Queue(Task);
    return Task;
}
