/// \file The Sessions backend tasks (one REST operation of the "Sessions" service each), their makers, and the
/// launchers that file them with the task manager: session-changing tasks in the group "Sessions", invite and
/// lookup tasks under their local user.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Lobby/LobbyLookupTasks.h"
#include "Sdk/Services/Sessions/ActiveSession.h"
#include "Sdk/WebApi/Common/WebOperationTaskGlue.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"

namespace Vell::Tarnwick
{
// The session model a create or update request carries, made from the record as it is now: started only in states
// 3 and 4, the registered players, advertised attributes only, and the host address as attribute "Address".
void FillSessionModel(const FActiveSession& Session, FSessionModel& Out);
// The advertised entries of Map as "<KEY>_<b|l|d|s>" members.
void BuildAttributesJson(const FAttributeMap& Map, FJsonMemberMap& Out);

// One Sessions operation. Its parameters (body included) are a snapshot taken when the task is made; Execute adds
// the platform's deployment. A TAV_OperationWillRetry answer reaches the completion early and the task keeps
// running; a final answer is converted into the task's result. Game thread only.
template <typename OperationType, typename ValueType> class TSessionTask final : public TWebOperationTask<ValueType>
{
public:
    using FModel = TWebModelOf<OperationType>;
    using FBase = TWebOperationTask<ValueType>;
    using typename FBase::FCompletion;
    using typename FBase::FResult;
    using typename FBase::FTakingCompletion;
    using FParams = typename OperationType::ParamsType;
    using FBuild = FHttpRequestPtr (*)(FVaveRazidPlatform&, const FParams&, TWebOperationCompletion<FModel>&&,
                                       FWebOperationProgress&&);
    // A value answered by the backend, checked against the platform that asked.
    using FConvert = FResult (*)(const FVaveRazidPlatform&, FModel&&);

    TSessionTask(const char16_t* InName, FBuild InBuild, FConvert InConvert, TWeakPointer<FVaveRazidPlatform> Owner,
                 FParams&& InParams, FCompletion&& Completion)
        : FBase(std::move(Owner), std::move(Completion)), Name(InName), Build(InBuild), Convert(InConvert),
          Params(std::move(InParams))
    {
        this->Result.SetResultCode(TAV_UnexpectedError);
    }
    TSessionTask(const char16_t* InName, FBuild InBuild, FConvert InConvert, TWeakPointer<FVaveRazidPlatform> Owner,
                 FParams&& InParams, FTakingCompletion&& Completion)
        : FBase(std::move(Owner), std::move(Completion)), Name(InName), Build(InBuild), Convert(InConvert),
          Params(std::move(InParams))
    {
        this->Result.SetResultCode(TAV_UnexpectedError);
    }

    TAV_EResult Execute() override
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = this->Owner.Pin())
        {
            Params.Deployment = Pinned->GetDeploymentId();
            if constexpr (requires { Params.Body.Deployment; })
                Params.Body.Deployment = Params.Deployment;
            this->Request =
                Build(*Pinned, Params, ToTask<TSessionTask, FModel>(this->GetWeakSelf()), FWebOperationProgress());
        }
        if (!this->Request)
        {
            this->State = ESdkTaskState::Failed;
            return TAV_UnexpectedError;
        }
        return TAV_Success;
    }

    FWideString GetName() const override { return Name; }
    const FParams& GetParams() const { return Params; }

    void OnRequestComplete(TWebResult<FModel>& Outcome)
    {
        const TAV_EResult Code = static_cast<TAV_EResult>(Outcome.GetResultCode());
        if (PassOnWillRetry<FResult>(Code, this->Owner, this->Completion))
            return;
        const TSharedPointer<FVaveRazidPlatform> Pinned = this->Owner.Pin();
        if (!Outcome.IsValue() || !Pinned)
        {
            this->StoreOutcome(FResult::FromResultCode(Outcome.IsValue() ? TAV_UnexpectedError : Code));
            return;
        }
        this->StoreOutcome(Convert(*Pinned, std::move(Outcome.GetValue())));
    }

private:
    const char16_t* Name;
    FBuild Build;
    FConvert Convert;
    FParams Params;
};

// The tasks by what they send. The session-returning ones keep the whole answer (public part and, from create and
// update, the private part with the session's lock).
using FCreateSessionTask = TSessionTask<FCreateSessionOperation, FSessionResponseModel>;
using FUpdateSessionTask = TSessionTask<FUpsertSessionOperation, FSessionResponseModel>;
using FFindSessionByIdTask = TSessionTask<FGetSessionOperation, FSessionResponseModel>;
using FSessionHeartbeatTask = TSessionTask<FHeartbeatSessionOperation, FWebNoModel>;
using FDestroySessionTask = TSessionTask<FDeleteSessionOperation, FWebNoModel>;
using FStartSessionTask = TSessionTask<FStartSessionOperation, FWebNoModel>;
using FEndSessionTask = TSessionTask<FStopSessionOperation, FWebNoModel>;
using FSessionPlayersTask = TSessionTask<FModifyPlayersOperation, FSessionPlayersResult>;
using FJoinSessionTask = TSessionTask<FJoinSessionOperation, FWebNoModel>;
using FSessionSendInviteTask = TSessionTask<FInvitePlayerOperation, FWebNoModel>;
using FSessionRetrieveInviteTask = TSessionTask<FGetSessionViaInviteOperation, FSessionModel>;
using FSessionRetrieveAllInvitesTask = TSessionTask<FGetAllInvitesOperation, TArray<FInviteRecord>>;
using FSessionRejectInviteTask = TSessionTask<FDeclineInviteOperation, FWebNoModel>;
// The searches: the sessions of this platform's deployment, in the answer's order (others are dropped).
using FFindSessionsTask = TSessionTask<FFilterSessionsOperation, TArray<FSessionModel>>;
using FFindSessionByUserIdTask = TSessionTask<FFilterByPlayerOperation, TArray<FSessionModel>>;

// The makers. Session-changing tasks hold the lock they are given (the header is sent even when it is empty);
// create, join and the invite reads send none.
TSharedPointer<FCreateSessionTask> MakeCreateSessionTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                         const FActiveSession& Session,
                                                         const TOptionalValue<FWideString>& RequestedSessionId,
                                                         FCreateSessionTask::FCompletion&& Completion);
TSharedPointer<FUpdateSessionTask> MakeUpdateSessionTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                         const FActiveSession& Session,
                                                         FUpdateSessionTask::FCompletion&& Completion);
TSharedPointer<FFindSessionByIdTask> MakeFindSessionByIdTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                             FWideString SessionId,
                                                             FFindSessionByIdTask::FCompletion&& Completion);
// The search's form: the completion may take the found session's document apart.
TSharedPointer<FFindSessionByIdTask> MakeFindSessionByIdTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                             FWideString SessionId,
                                                             FFindSessionByIdTask::FTakingCompletion&& Completion);
TSharedPointer<FSessionHeartbeatTask> MakeSessionHeartbeatTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                               FWideString SessionId, FWideString Lock,
                                                               FSessionHeartbeatTask::FCompletion&& Completion);
TSharedPointer<FDestroySessionTask> MakeDestroySessionTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                           FWideString SessionId, FWideString Lock,
                                                           FDestroySessionTask::FCompletion&& Completion);
TSharedPointer<FStartSessionTask> MakeStartSessionTask(TWeakPointer<FVaveRazidPlatform> Owner, FWideString SessionId,
                                                       FWideString Lock, FStartSessionTask::FCompletion&& Completion);
TSharedPointer<FEndSessionTask> MakeEndSessionTask(TWeakPointer<FVaveRazidPlatform> Owner, FWideString SessionId,
                                                   FWideString Lock, FEndSessionTask::FCompletion&& Completion);
// "RegisterPlayersTask" with bAdd, else "UnregisterPlayersTask".
TSharedPointer<FSessionPlayersTask> MakeSessionPlayersTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                           FWideString SessionId, FWideString Lock,
                                                           const THashSet<FWideString>& Players, bool bAdd,
                                                           FSessionPlayersTask::FCompletion&& Completion);
TSharedPointer<FJoinSessionTask> MakeJoinSessionTask(TWeakPointer<FVaveRazidPlatform> Owner, FWideString SessionId,
                                                     FProductUserId JoiningUser,
                                                     FJoinSessionTask::FCompletion&& Completion);
TSharedPointer<FSessionSendInviteTask> MakeSessionSendInviteTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                                 FWideString SessionId,
                                                                 TOptionalValue<FWideString> Lock,
                                                                 FProductUserId LocalUser, FProductUserId TargetUser,
                                                                 FSessionSendInviteTask::FCompletion&& Completion);
TSharedPointer<FSessionRetrieveInviteTask>
MakeSessionRetrieveInviteTask(TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId LocalUser, FWideString InviteId,
                              FSessionRetrieveInviteTask::FCompletion&& Completion);
TSharedPointer<FSessionRetrieveAllInvitesTask>
MakeSessionRetrieveAllInvitesTask(TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId LocalUser,
                                  FSessionRetrieveAllInvitesTask::FCompletion&& Completion);
TSharedPointer<FSessionRejectInviteTask>
MakeSessionRejectInviteTask(TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId LocalUser, FWideString SessionId,
                            FSessionRejectInviteTask::FCompletion&& Completion);
TSharedPointer<FFindSessionsTask> MakeFindSessionsTask(TWeakPointer<FVaveRazidPlatform> Owner, FFilterRequestModel Body,
                                                       FFindSessionsTask::FTakingCompletion&& Completion);
TSharedPointer<FFindSessionByUserIdTask>
MakeFindSessionByUserIdTask(TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId TargetUser,
                            FFindSessionByUserIdTask::FTakingCompletion&& Completion);

// The completion of a task that reports only a code (start, end, destroy): the empty value is TAV_Success, an
// error its code.
template <typename TaskType> typename TaskType::FCompletion CodeCompletion(TCallable<void(TAV_EResult)>&& Then)
{
    return typename TaskType::FCompletion([Then = std::move(Then)](const typename TaskType::FResult* Result) mutable
                                          { Then(static_cast<TAV_EResult>(Result->GetResultCode())); });
}

// The group every session-changing task runs in.
FInternedName SessionsGroupName();

// Files a session-changing task: on a server in the group's client-auth list (one at a time), else in the group's
// list of the session's local user. Returns the task.
template <typename TaskType>
TSharedPointer<TaskType> LaunchSessionTask(FVaveRazidPlatform& Platform, const FActiveSession& Session,
                                           const TSharedPointer<TaskType>& Task)
{
    FTaskManager* Manager = Platform.GetTaskManager();
    if (Manager == nullptr || !Task)
        return Task;
    if (Platform.IsServer())
        Manager->AddSerialClientAuthTask(Task, SessionsGroupName());
    else
        Manager->AddSerialConnectAuthTaskForKey(Task, SessionsGroupName(), Session.GetLocalUserId());
    return Task;
}

// Files an invite or lookup task in the ungrouped list of its local user.
template <typename TaskType>
TSharedPointer<TaskType> LaunchUserSessionTask(FVaveRazidPlatform& Platform, FProductUserId LocalUser,
                                               const TSharedPointer<TaskType>& Task)
{
    if (FTaskManager* Manager = Platform.GetTaskManager(); Manager != nullptr && Task)
        Manager->AddConnectAuthTaskForKey(Task, LocalUser);
    return Task;
}
} // namespace Vell::Tarnwick
