/// \file A backend task's operation completion bound to the task weakly, for the tasks that send their own request.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// The completion of a task's operation, reaching the task's OnRequestComplete only while the task lives.
template <typename TaskType, typename ModelType>
TWebOperationCompletion<ModelType> ToTask(const TWeakPointer<FSdkTask>& Weak)
{
    return TWebOperationCompletion<ModelType>(
        [Weak](TWebResult<ModelType>& Outcome)
        {
            if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                TaskOf<TaskType>(Task)->OnRequestComplete(Outcome);
        });
}
