/// \file The small glue the backend tasks share: a task's operation completion bound to the task weakly, and the
/// hand-on of the interim retry code.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/WebOperation.h"

template <typename TaskType> TaskType* TaskOf(const TSharedPointer<FSdkTask>& Task)
{
    return static_cast<TaskType*>(Task.Get());
}

// The completion of a task's operation, reaching the task's OnRequestComplete only while the task lives.
template <typename TaskType, typename ModelType>
TWebOperationCompletion<ModelType> ToTask(const TWeakPointer<FSdkTask>& Weak)
{
    return TWebOperationCompletion<ModelType>(
        [Weak](TWebResult<ModelType>& Outcome)
        {
            if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
            {
                TaskOf<TaskType>(Task)->OnRequestComplete(Outcome);
            }
        });
}

// The interim retry code goes to the completion on a later tick; the task keeps running. True when it was one.
template <typename ResultType, typename CompletionType>
bool PassOnWillRetry(TAV_EResult Code, const TWeakPointer<FVaveRazidPlatform>& Owner, const CompletionType& Completion)
{
    if (Code != TAV_OperationWillRetry)
    {
        return false;
    }
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        Pinned->EnqueueResultCallback(Completion, ResultType::FromResultCode(TAV_OperationWillRetry));
    }
    return true;
}
