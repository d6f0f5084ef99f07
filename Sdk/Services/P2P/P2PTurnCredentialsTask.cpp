/// \file The TURN credentials request: the auth service's operation for service "turn", its retries passed on.
#include "Sdk/Services/P2P/P2PTurnCredentialsTask.h"

#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
// Fetches TURN credentials for one local user and hands the outcome to a completion.
// QueueTurnCredentialsTask makes the task and adds it to the manager; Execute then starts the web
// request, whose callback either passes on a retry notice or stores the final outcome.
FP2PHttpTaskGetTurnCredentials::FP2PHttpTaskGetTurnCredentials(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                               FProductUserId InLocalUser, FCompletion&& InCompletion)
    : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion))
{
}

TAV_EResult FP2PHttpTaskGetTurnCredentials::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        TAVAuthWebApi::FGetTurnCredentialsParams Params;
        Params.Service = TAVAuthWebApi::ETurnCredentialsService::Turn;
        // The task holds the request, so a strong pointer captured in its callback could keep the
        // two alive through each other. A task that is gone by then is simply skipped.
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = TAVAuthWebApi::GetTurnCredentials(
            *Pinned, Params,
            TWebOperationCompletion<FTurnCredentialsModel>(
                [Weak](TWebResult<FTurnCredentialsModel>& Outcome)
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    if (!Task)
                        return;
                    FP2PHttpTaskGetTurnCredentials* Self = TaskOf<FP2PHttpTaskGetTurnCredentials>(Task);
                    // A retry notice is not the outcome: return without storing, so that a later
                    // callback can still deliver the result.
                    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Self->Owner, Self->Completion))
                        return;
                    Self->StoreOutcome(std::move(Outcome));
                }));
    }
    // Request is empty both when the platform is gone and when no request could be made.
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

TSharedPointer<FP2PHttpTaskGetTurnCredentials>
QueueTurnCredentialsTask(FTaskManager& Manager, TWeakPointer<FVaveRazidPlatform> Platform, FProductUserId LocalUser,
                         FP2PHttpTaskGetTurnCredentials::FCompletion&& Completion)
{
    return CreateAndQueueTask<FP2PHttpTaskGetTurnCredentials>(
        [&Manager](const TSharedPointer<FP2PHttpTaskGetTurnCredentials>& Task) { Manager.AddConnectAuthTask(Task); },
        std::move(Platform), LocalUser, std::move(Completion));
}
} // namespace Vell::Tarnwick
