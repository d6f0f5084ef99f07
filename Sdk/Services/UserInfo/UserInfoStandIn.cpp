/// \file FQueryLocalUserInfoTask's request: the account service's account lookup for the task's own account.
#include "Sdk/Services/UserInfo/UserInfoStandIn.h"

#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
TAV_EResult FQueryLocalUserInfoTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        OAuthWebApi::FFetchAccountsParams Params;
        TArray<FVellAccountId> Ids;
        Ids.Add(TaskKey);
        Params.AccountIds = std::move(Ids);
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = OAuthWebApi::FetchAccounts(
            *Pinned, Params,
            TWebOperationCompletion<TArray<OAuthWebApi::FAccountModel>>(
                [Weak](TWebResult<TArray<OAuthWebApi::FAccountModel>>& Outcome)
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    if (!Task)
                    {
                        return;
                    }
                    FQueryLocalUserInfoTask* Self = static_cast<FQueryLocalUserInfoTask*>(Task.Get());
                    TAV_EResult Code = Outcome.GetResultCode();
                    if (Code == TAV_OperationWillRetry)
                    {
                        if (const TSharedPointer<FVaveRazidPlatform> Platform = Self->Owner.Pin())
                        {
                            Platform->EnqueueResultCallback(Self->Completion,
                                                            FResult::FromResultCode(TAV_OperationWillRetry));
                        }
                        return;
                    }
                    if (Outcome.IsValue())
                    {
                        // The lookup answers the accounts it knows; the user's own must be among them.
                        for (const OAuthWebApi::FAccountModel& Account : Outcome.GetValue())
                        {
                            if (FVellAccountId::FromString(Account.AccountId) == Self->TaskKey)
                            {
                                Self->Result.SetValue(Account);
                                Self->State = ESdkTaskState::Succeeded;
                                return;
                            }
                        }
                        Code = TAV_NotFound;
                    }
                    Self->Result.SetResultCode(Code);
                    Self->State = ESdkTaskState::Failed;
                    if (const TSharedPointer<FVaveRazidPlatform> Platform = Self->Owner.Pin())
                    {
                        Platform->BroadcastRequestFailure(Self->TaskKey, Code);
                    }
                }));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}
} // namespace Vell::Tarnwick

namespace Vell::Tarnwick
{
void FUserInfoClientStandIn::GetOrQueryUserInfo(FVellAccountId, FVellAccountId, FUserInfoCallback&& Callback)
{
    if (Callback.IsBound())
    {
        Callback(TAV_NotFound, nullptr);
    }
}
} // namespace Vell::Tarnwick
