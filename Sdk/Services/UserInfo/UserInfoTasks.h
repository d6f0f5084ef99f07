/// \file The UserInfo component's tasks: the account-id batch, the external-account batch and the display-name query.
/// All send "FetchAccounts" and turn each returned account into an FUserInfoRecord.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Auth/AccountLookupTasks.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"
#include "Sdk/WebApi/OAuth/OAuthWebApi.h"

namespace Vell::Tarnwick
{
class FQueryMultipleUserInfoTask final : public TAccountsTask<FUserInfoResultMap>
{
public:
    FQueryMultipleUserInfoTask(FVellAccountId LocalUser, TArray<FVellAccountId> InTargets,
                               TWeakPointer<FVaveRazidPlatform> InOwner, FCompletion&& InCompletion)
        : TAccountsTask(LocalUser, std::move(InOwner), std::move(InCompletion)), Targets(std::move(InTargets))
    {
    }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"QueryMultipleUserInfoTask"; }

private:
    void ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts) override;
    TArray<FVellAccountId> Targets;
};

class FQueryUserInfoByExternalAccountTask final : public TAccountsTask<FUserInfoResultMap>
{
public:
    FQueryUserInfoByExternalAccountTask(FVellAccountId LocalUser, TArray<FWideString> InIds, int32 InAccountType,
                                        TWeakPointer<FVaveRazidPlatform> InOwner, FCompletion&& InCompletion)
        : TAccountsTask(LocalUser, std::move(InOwner), std::move(InCompletion)), ExternalIds(std::move(InIds)),
          AccountType(InAccountType)
    {
    }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FQueryUserInfoByExternalAccountTask"; }

private:
    void ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts) override;
    TArray<FWideString> ExternalIds;
    int32 AccountType = 0;
};

class FQueryUserInfoByDisplayNameTask final : public TAccountsTask<FUserInfoRecord>
{
public:
    FQueryUserInfoByDisplayNameTask(FVellAccountId LocalUser, FWideString InDisplayName,
                                    TWeakPointer<FVaveRazidPlatform> InOwner, FCompletion&& InCompletion)
        : TAccountsTask(LocalUser, std::move(InOwner), std::move(InCompletion)), DisplayName(std::move(InDisplayName))
    {
    }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FQueryUserInfoByDisplayNameTask"; }

private:
    void ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts) override;
    FWideString DisplayName;
};

} // namespace Vell::Tarnwick
