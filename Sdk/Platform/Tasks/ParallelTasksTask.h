/// \file FParallelTasksTask ("Parallel Tasks"): a task that runs child tasks as one unit, and its creators.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/SdkTask.h"

class FTaskManager;

// The task manager runs only the group; the group starts its children (at most MaxTasksInFlight at a time, 0 or
// less for no limit), cancels the pending ones at the first failure when bFailFast is 1, and once every child has
// ended queues each child's completion in collection order and then OnComplete with the group's code. The children
// are never filed with the task manager. The creator fills PendingTasks, OnComplete and the settings before it
// returns to the game. Game thread only.
class FParallelTasksTask : public FSdkHttpTask
{
public:
    using FSdkHttpTask::FSdkHttpTask;
    ~FParallelTasksTask() override;

    TAV_EResult Execute() override;
    void Tick(float DeltaSeconds) override;
    void FireCompletion() override;
    void Cancel() override;
    TAV_EResult GetResultCode() const override;
    FWideString GetName() const override { return u"Parallel Tasks"; }
    void SendRequest(const FWideString& AuthorizationValue) override;
    void Fail(TAV_EResult Code) override;

    TArray<TSharedPointer<FSdkTask>> CompletedTasks;
    TArray<TSharedPointer<FSdkTask>> ActiveTasks;
    TArray<TSharedPointer<FSdkTask>> PendingTasks;
    TCallable<void(TAV_EResult)> OnComplete;
    int32 MaxTasksInFlight = 0;
    FWideString AuthorizationValue;
    int32 bFailFast = 0;

private:
    // Ends every active, then every pending child with End and collects them; the group takes EndState.
    template <typename EndType> void EndAll(ESdkTaskState EndState, EndType&& End);
};

using FAccountParallelTasksTask = TKeyedTask<FParallelTasksTask, FVellAccountId>;
using FProductUserParallelTasksTask = TKeyedTask<FParallelTasksTask, FProductUserId>;

// The group for a product user, filed in that user's Connect-authenticated list.
TSharedPointer<FProductUserParallelTasksTask>
CreateParallelTasksTask(FTaskManager& Manager, TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId LocalUser);
// The group for an account, filed in that account's list of user-authenticated tasks.
TSharedPointer<FAccountParallelTasksTask>
CreateAccountParallelTasksTask(FTaskManager& Manager, TWeakPointer<FVaveRazidPlatform> Owner, FVellAccountId LocalUser);
// The group without key, filed with the tasks authenticated by the Connect client credential.
TSharedPointer<FParallelTasksTask> CreateClientParallelTasksTask(FTaskManager& Manager,
                                                                 TWeakPointer<FVaveRazidPlatform> Owner);
