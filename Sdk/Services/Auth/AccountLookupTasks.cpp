/// \file The account lookup's request and the own account's reading of the accounts returned.
#include "Sdk/Services/Auth/AccountLookupTasks.h"

#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
// Sends an account request for a task and turns its outcome into the task's result and state.
// StartRequest issues the request, its completion handles errors and retries, and ReadAccounts,
// supplied by the derived task, picks the result out of the returned accounts.
// FQueryLocalUserInfoTask uses this to look up the one account that is its own key.
template <typename ValueType>
TAV_EResult TAccountsTask<ValueType>::StartRequest(const OAuthWebApi::FFetchAccountsParams& Params)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = this->Owner.Pin())
    {
        // The completion holds the task weakly, so an outcome that arrives after the task is gone
        // does nothing.
        const TWeakPointer<FSdkTask> Weak = this->GetWeakSelf();
        this->Request = OAuthWebApi::FetchAccounts(
            *Pinned, Params,
            TWebOperationCompletion<TArray<OAuthWebApi::FAccountModel>>(
                [Weak](TWebResult<TArray<OAuthWebApi::FAccountModel>>& Outcome)
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    if (!Task)
                        return;
                    TAccountsTask* Self = static_cast<TAccountsTask*>(Task.Get());
                    const TAV_EResult Code = Outcome.GetResultCode();
                    const TSharedPointer<FVaveRazidPlatform> Platform = Self->Owner.Pin();
                    if (Code != TAV_Success && Platform)
                        Platform->BroadcastRequestFailure(Self->TaskKey, Code);
                    if (Code == TAV_OperationWillRetry)
                    {
                        if (Platform)
                            Platform->EnqueueResultCallback(
                                Self->Completion, TWebResult<ValueType>::FromResultCode(TAV_OperationWillRetry));
                        // State and Result stay untouched, so a later outcome of the same request
                        // can still finish the task.
                        return;
                    }
                    if (Code != TAV_Success)
                    {
                        Self->Result.SetResultCode(Code);
                        Self->State = ESdkTaskState::Failed;
                        return;
                    }
                    // The result is written before the state changes, so a task seen as succeeded
                    // already has it.
                    Self->ReadAccounts(Outcome.GetValue());
                    Self->State = ESdkTaskState::Succeeded;
                }));
    }
    // Request is also null when the platform could not be pinned, so both cases fail here.
    if (!this->Request)
    {
        this->Result.SetResultCode(TAV_UnexpectedError);
        this->State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

TAV_EResult FQueryLocalUserInfoTask::Execute()
{
    OAuthWebApi::FFetchAccountsParams Params;
    TArray<FVellAccountId> Ids;
    Ids.Add(TaskKey);
    Params.AccountIds = std::move(Ids);
    return StartRequest(Params);
}

void FQueryLocalUserInfoTask::ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts)
{
    // This stands unless a match below replaces it. The task then still ends as Succeeded, with
    // TAV_NotFound as its result code.
    Result.SetResultCode(TAV_NotFound);
    for (const OAuthWebApi::FAccountModel& Account : Accounts)
    {
        if (FVellAccountId::FromString(Account.AccountId) == TaskKey)
        {
            Result.SetValue(MakeUserInfoRecord(Account));
            return;
        }
    }
}

// StartRequest is defined in this source file, so each value type used elsewhere needs an
// instantiation here to link.
template class TAccountsTask<FUserInfoResultMap>;
template class TAccountsTask<FUserInfoRecord>;
} // namespace Vell::Tarnwick
