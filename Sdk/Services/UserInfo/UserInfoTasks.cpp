/// \file The UserInfo tasks' requests and their reading of the accounts returned.
#include "Sdk/Services/UserInfo/UserInfoTasks.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
template <typename ValueType>
TAV_EResult TAccountsTask<ValueType>::StartRequest(const OAuthWebApi::FFetchAccountsParams& Params)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = this->Owner.Pin())
    {
        const TWeakPointer<FSdkTask> Weak = this->GetWeakSelf();
        this->Request = OAuthWebApi::FetchAccounts(
            *Pinned, Params,
            TWebOperationCompletion<TArray<OAuthWebApi::FAccountModel>>(
                [Weak](TWebResult<TArray<OAuthWebApi::FAccountModel>>& Outcome)
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    if (!Task)
                    {
                        return;
                    }
                    TAccountsTask* Self = static_cast<TAccountsTask*>(Task.Get());
                    const TAV_EResult Code = Outcome.GetResultCode();
                    const TSharedPointer<FVaveRazidPlatform> Platform = Self->Owner.Pin();
                    if (Code != TAV_Success && Platform)
                    {
                        Platform->BroadcastRequestFailure(Self->TaskKey, Code);
                    }
                    if (Code == TAV_OperationWillRetry)
                    {
                        if (Platform)
                        {
                            Platform->EnqueueResultCallback(
                                Self->Completion, TWebResult<ValueType>::FromResultCode(TAV_OperationWillRetry));
                        }
                        return;
                    }
                    if (Code != TAV_Success)
                    {
                        Self->Result.SetResultCode(Code);
                        Self->State = ESdkTaskState::Failed;
                        return;
                    }
                    Self->ReadAccounts(Outcome.GetValue());
                    Self->State = ESdkTaskState::Succeeded;
                }));
    }
    if (!this->Request)
    {
        this->Result.SetResultCode(TAV_UnexpectedError);
        this->State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

TAV_EResult FQueryMultipleUserInfoTask::Execute()
{
    if (Targets.Num() == 0)
    {
        return TAV_UnexpectedError;
    }
    OAuthWebApi::FFetchAccountsParams Params;
    Params.AccountIds = Targets;
    return StartRequest(Params);
}

void FQueryMultipleUserInfoTask::ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts)
{
    FUserInfoResultMap Records;
    for (const OAuthWebApi::FAccountModel& Account : Accounts)
    {
        // A later account with the same id replaces the earlier one.
        Records.Add(FVellAccountId::FromString(Account.AccountId), MakeUserInfoRecord(Account));
    }
    Result.SetValue(std::move(Records));
}

TAV_EResult FQueryUserInfoByExternalAccountTask::Execute()
{
    if (ExternalIds.Num() == 0)
    {
        return TAV_UnexpectedError;
    }
    OAuthWebApi::EIdentityProviderId Provider{};
    if (!AccountTypeToIdentityProvider(AccountType, Provider))
    {
        return TAV_InvalidParameters;
    }
    OAuthWebApi::FFetchAccountsParams Params;
    Params.ExternalAccountIds = ExternalIds;
    Params.IdentityProviderId = Provider;
    return StartRequest(Params);
}

void FQueryUserInfoByExternalAccountTask::ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts)
{
    FUserInfoResultMap Records;
    for (const OAuthWebApi::FAccountModel& Account : Accounts)
    {
        if (!Account.LinkedAccounts.IsSet())
        {
            continue;
        }
        for (const OAuthWebApi::FLinkedAccountModel& Linked : Account.LinkedAccounts.GetValue())
        {
            if (Linked.AccountId.IsSet() && IdentityProviderToAccountType(Linked.IdentityProviderId) == AccountType)
            {
                Records.Add(FVellAccountId::FromString(Account.AccountId), MakeUserInfoRecord(Account));
                break;
            }
        }
    }
    Result.SetValue(std::move(Records));
}

TAV_EResult FQueryUserInfoByDisplayNameTask::Execute()
{
    if (DisplayName.IsEmpty())
    {
        return TAV_InvalidParameters;
    }
    OAuthWebApi::FFetchAccountsParams Params;
    TArray<FWideString> Names;
    Names.Add(DisplayName);
    Params.DisplayNames = std::move(Names);
    return StartRequest(Params);
}

void FQueryUserInfoByDisplayNameTask::ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts)
{
    if (Accounts.Num() == 1)
    {
        Result.SetValue(MakeUserInfoRecord(Accounts[0]));
        return;
    }
    TAV_LOG(LogTAVUserInfo, Verbose,
            u"QueryUserInfoByDisplayName received unexpected response, containing %d entries, expecting 1.",
            Accounts.Num());
    Result.SetResultCode(Accounts.Num() > 1 ? TAV_UnrecognizedResponse : TAV_NotFound);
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

template class TAccountsTask<FUserInfoResultMap>;
template class TAccountsTask<FUserInfoRecord>;
} // namespace Vell::Tarnwick
