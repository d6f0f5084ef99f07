/// \file The parallel task group's slots and its creators.
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"

#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

FParallelTasksTask::~FParallelTasksTask()
{
    AuthorizationValue.Empty();
    OnComplete.Reset();
    PendingTasks.Empty();
    ActiveTasks.Empty();
    CompletedTasks.Empty();
}

TAV_EResult FParallelTasksTask::Execute()
{
    for (const TSharedPointer<FSdkTask>& Child : PendingTasks)
    {
        const TAV_EResult Result = Child->Execute();
        if (Result != TAV_Success)
        {
            State = ESdkTaskState::Pending;
            return Result;
        }
    }
    State = ESdkTaskState::Pending;
    return TAV_Success;
}

void FParallelTasksTask::SendRequest(const FWideString& InAuthorizationValue)
{
    if (State != ESdkTaskState::Pending)
        return;
    AuthorizationValue = InAuthorizationValue;
    State = ESdkTaskState::InProgress;
    Tick(0.0f);
}

void FParallelTasksTask::Tick(float DeltaSeconds)
{
    if (State != ESdkTaskState::InProgress)
        return;

    // Collect: an ended child's place takes the last active one, which is ticked next.
    int32 Position = 0;
    while (Position < ActiveTasks.Num())
    {
        const TSharedPointer<FSdkTask> Child = ActiveTasks[Position];
        Child->Tick(DeltaSeconds);
        if (!Child->IsComplete())
        {
            ++Position;
            continue;
        }
        CompletedTasks.Add(Child);
        ActiveTasks.RemoveAtSwap(Position, 1, false);
        if (Child->GetState() == ESdkTaskState::Failed && bFailFast == 1)
        {
            for (const TSharedPointer<FSdkTask>& Pending : PendingTasks)
                Pending->Cancel();
        }
    }

    // Start: canceled children pass through too; their SendRequest does nothing.
    const int32 Limit = MaxTasksInFlight > 0 ? MaxTasksInFlight : PendingTasks.Num();
    if (ActiveTasks.Num() < Limit)
    {
        int32 ToStart = Limit - ActiveTasks.Num();
        ToStart = ToStart < PendingTasks.Num() ? ToStart : PendingTasks.Num();
        for (int32 Started = 0; Started < ToStart; ++Started)
        {
            const TSharedPointer<FSdkTask> Child = PendingTasks[0];
            if (FSdkHttpTask* Http = dynamic_cast<FSdkHttpTask*>(Child.Get()))
                Http->SendRequest(AuthorizationValue);
            ActiveTasks.Add(Child);
            PendingTasks.RemoveAt(0, 1, false);
        }
    }

    if (ActiveTasks.Num() == 0 && PendingTasks.Num() == 0)
    {
        State = ESdkTaskState::Succeeded;
        for (const TSharedPointer<FSdkTask>& Child : CompletedTasks)
        {
            const ESdkTaskState ChildState = Child->GetState();
            if (ChildState != ESdkTaskState::Succeeded && State != ESdkTaskState::Failed)
                State = ChildState;
        }
    }
}

template <typename EndType> void FParallelTasksTask::EndAll(ESdkTaskState EndState, EndType&& End)
{
    if (IsComplete())
        return;
    for (const TSharedPointer<FSdkTask>& Child : ActiveTasks)
    {
        End(*Child);
        CompletedTasks.Add(Child);
    }
    for (const TSharedPointer<FSdkTask>& Child : PendingTasks)
    {
        End(*Child);
        CompletedTasks.Add(Child);
    }
    ActiveTasks.Empty();
    PendingTasks.Empty();
    State = EndState;
}

void FParallelTasksTask::Fail(TAV_EResult Code)
{
    EndAll(ESdkTaskState::Failed, [Code](FSdkTask& Child) { FTaskList::FailOrCancel(Child, Code); });
}

void FParallelTasksTask::Cancel()
{
    EndAll(ESdkTaskState::Canceled, [](FSdkTask& Child) { Child.Cancel(); });
}

TAV_EResult FParallelTasksTask::GetResultCode() const
{
    for (const TSharedPointer<FSdkTask>& Child : CompletedTasks)
    {
        const TAV_EResult Code = Child->GetResultCode();
        if (Code != TAV_Success)
            return Code;
    }
    return TAV_Success;
}

void FParallelTasksTask::FireCompletion()
{
    const TAV_EResult Code = State == ESdkTaskState::Canceled ? TAV_Canceled
                             : State == ESdkTaskState::Failed ? GetResultCode()
                                                              : TAV_Success;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned)
        return;
    for (const TSharedPointer<FSdkTask>& Child : CompletedTasks)
        Child->FireCompletion();
    if (OnComplete.IsBound())
        Pinned->EnqueueCallback([Completion = std::move(OnComplete), Code]() { Completion(Code); });
}

TSharedPointer<FProductUserParallelTasksTask>
CreateParallelTasksTask(FTaskManager& Manager, TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId LocalUser)
{
    TSharedPointer<FProductUserParallelTasksTask> Task =
        MakeShared<FProductUserParallelTasksTask>(LocalUser, std::move(Owner));
    if (Task)
        Manager.AddConnectAuthTask(Task);
    return Task;
}

TSharedPointer<FAccountParallelTasksTask>
CreateAccountParallelTasksTask(FTaskManager& Manager, TWeakPointer<FVaveRazidPlatform> Owner, FVellAccountId LocalUser)
{
    TSharedPointer<FAccountParallelTasksTask> Task = MakeShared<FAccountParallelTasksTask>(LocalUser, std::move(Owner));
    if (Task)
        Manager.AddUserAuthTask(Task);
    return Task;
}

TSharedPointer<FParallelTasksTask> CreateClientParallelTasksTask(FTaskManager& Manager,
                                                                 TWeakPointer<FVaveRazidPlatform> Owner)
{
    TSharedPointer<FParallelTasksTask> Task = MakeShared<FParallelTasksTask>(std::move(Owner));
    if (Task)
        Manager.AddClientAuthTask(Task);
    return Task;
}
