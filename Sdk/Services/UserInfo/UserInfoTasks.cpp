/// \file The UserInfo tasks' requests and their reading of the accounts returned.
#include "Sdk/Services/UserInfo/UserInfoTasks.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
TAV_EResult FQueryMultipleUserInfoTask::Execute()
{
    if (Targets.Num() == 0)
        return TAV_UnexpectedError;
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
        return TAV_UnexpectedError;
    OAuthWebApi::EIdentityProviderId Provider{};
    if (!AccountTypeToIdentityProvider(AccountType, Provider))
        return TAV_InvalidParameters;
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
            continue;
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
        return TAV_InvalidParameters;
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

} // namespace Vell::Tarnwick
