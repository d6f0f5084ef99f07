/// \file The task bases' state machine, the send forms, the bulk operations of task lists and AwaitSDKConfig.
#include "Sdk/Platform/Tasks/SdkTask.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

FSdkTask::FSdkTask(TWeakPointer<FVaveRazidPlatform> InOwner)
    : Owner(std::move(InOwner)), CreationTime(FPlatformClockSeam::Seconds())
{
}

FSdkTask::~FSdkTask() = default;

bool FSdkTask::IsComplete() const
{
    return State == ESdkTaskState::Succeeded || State == ESdkTaskState::Failed || State == ESdkTaskState::Canceled;
}

// ---- HTTP task --------------------------------------------------------------------------------------------------

FSdkHttpTask::~FSdkHttpTask() = default;

void FSdkHttpTask::EndWithRequest(ESdkTaskState EndState)
{
    State = EndState;
    if (!Request)
        return;
    Request->OnProcessRequestComplete().Unbind();
    Request->OnRequestProgress().Unbind();
    Request->OnRequestWillRetry().Unbind();
    Request->OnHeaderReceived().Unbind();
    Request->CancelRequest();
    Request.Reset();
}

void FSdkHttpTask::Cancel()
{
    if (!IsComplete())
        EndWithRequest(ESdkTaskState::Canceled);
}

void FSdkHttpTask::Fail(TAV_EResult Code)
{
    (void)Code;
    if (!IsComplete())
        EndWithRequest(ESdkTaskState::Failed);
}

bool FSdkHttpTask::BeginSend()
{
    if (State != ESdkTaskState::Pending || !Request)
        return false;
    State = ESdkTaskState::InProgress;
    return true;
}

void FSdkHttpTask::SendRequest(const FWideString& AuthorizationValue)
{
    SendStandard(AuthorizationValue);
}

void FSdkHttpTask::SendStandard(const FWideString& AuthorizationValue)
{
    if (!BeginSend())
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    const FHttpRequestPtr Sending = Request;
    Sending->SetHeader(u"Authorization", AuthorizationValue);
    ApplyDefaultRequestHeaders(Pinned, Sending);
    Sending->ProcessRequest();
}

void FSdkHttpTask::SendAuthorizationAfterDefaults(const FWideString& AuthorizationValue)
{
    if (!BeginSend())
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    const FHttpRequestPtr Sending = Request;
    ApplyDefaultRequestHeaders(Pinned, Sending);
    Sending->SetHeader(u"Authorization", AuthorizationValue);
    Sending->ProcessRequest();
}

void FSdkHttpTask::SendWithCorrelationId(const TOptionalValue<FWideString>& CorrelationId,
                                         const FWideString& AuthorizationValue)
{
    if (!BeginSend())
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    const FHttpRequestPtr Sending = Request;
    if (CorrelationId.IsSet())
        Sending->SetHeader(u"X-Vell-Correlation-ID", CorrelationId.GetValue());
    Sending->SetHeader(u"Authorization", AuthorizationValue);
    ApplyDefaultRequestHeaders(Pinned, Sending);
    Sending->ProcessRequest();
}

void FSdkHttpTask::SendWithoutAuthorization()
{
    if (!BeginSend())
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    const FHttpRequestPtr Sending = Request;
    ApplyDefaultRequestHeaders(Pinned, Sending);
    Sending->ProcessRequest();
}

// ---- Task lists -------------------------------------------------------------------------------------------------

void FTaskList::FailOrCancel(FSdkTask& Task, TAV_EResult Code)
{
    if (FSdkHttpTask* Http = dynamic_cast<FSdkHttpTask*>(&Task))
        Http->Fail(Code);
    else
        Task.Cancel();
}

bool FTaskList::MoveIfComplete(FNode* Node, FTaskList& Destination)
{
    if (!Node->Pointer->IsComplete())
        return false;
    if (!Destination.TryAddTail(Node->Pointer))
    {
        TAV_LOG(LogTAV, Error, u"FTaskList: no memory to move ended task %s; it stays in its list",
                *Node->Pointer->GetName());
        return false;
    }
    RemoveNode(Node);
    return true;
}

template <typename ActionType> void FTaskList::Apply(FTaskList& Source, FTaskList& Destination, ActionType&& Action)
{
    FNode* Node = Source.GetHead();
    while (Node)
    {
        FNode* Next = Node->Next;
        // The action may drop the last other reference to the task.
        const TSharedPointer<FSdkTask> Task = Node->Pointer;
        Action(*Task);
        Source.MoveIfComplete(Node, Destination);
        Node = Next;
    }
}

void FTaskList::CancelTasks(FTaskList& Source, FTaskList& Destination)
{
    Apply(Source, Destination,
          [](FSdkTask& Task)
          {
              if (Task.IsCancelable())
                  Task.Cancel();
          });
}

void FTaskList::FailCancelableTasks(FTaskList& Source, FTaskList& Destination, TAV_EResult Code)
{
    Apply(Source, Destination,
          [Code](FSdkTask& Task)
          {
              if (Task.IsCancelable())
                  FailOrCancel(Task, Code);
          });
}

void FTaskList::FailTasksOnDisconnect(FTaskList& Source, FTaskList& Destination)
{
    FailTasks(Source, Destination, TAV_NetworkDisconnected);
}

void FTaskList::FailTasks(FTaskList& Source, FTaskList& Destination, TAV_EResult Code)
{
    Apply(Source, Destination, [Code](FSdkTask& Task) { FailOrCancel(Task, Code); });
}

// ---- AwaitSDKConfig ---------------------------------------------------------------------------------------------

FAwaitSdkConfigTask::FAwaitSdkConfigTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                         TCallable<void(TAV_EResult)>&& InContinuation)
    : FSdkTask(std::move(InOwner)), Continuation(std::move(InContinuation))
{
}

TAV_EResult FAwaitSdkConfigTask::Execute()
{
    // A task canceled while it waited stays canceled.
    if (!IsComplete())
    {
        State = ESdkTaskState::Succeeded;
        StoredResult = TAV_Success;
    }
    return TAV_Success;
}

void FAwaitSdkConfigTask::Cancel()
{
    if (!IsComplete())
        State = ESdkTaskState::Canceled;
}

void FAwaitSdkConfigTask::FireCompletion()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned || !Continuation.IsBound())
        return;
    const TAV_EResult Code = State == ESdkTaskState::Canceled ? TAV_Canceled : StoredResult;
    Pinned->EnqueueCallback([Continuation = std::move(Continuation), Code]() { Continuation(Code); });
}
