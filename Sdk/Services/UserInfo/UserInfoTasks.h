/// \file The UserInfo component's tasks: the account-id batch, the external-account batch, the display-name query
/// and the logged-in user's own account query that the Auth login makes. All send "FetchAccounts" and turn each
/// returned account into an FUserInfoRecord.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"
#include "Sdk/WebApi/OAuth/OAuthWebApi.h"

namespace Vell::Tarnwick
{
// One "FetchAccounts" request for the task's local user. A request error reaches the platform's request-failure
// listeners first; a will-retry answer reaches the completion once on a later tick and the transport goes on; any
// other error fails the task with its code; otherwise ReadAccounts makes the result. Game thread only.
template <typename ValueType> class TAccountsTask : public TKeyedTask<TWebOperationTask<ValueType>, FVellAccountId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<ValueType>, FVellAccountId>;
    using typename TWebOperationTask<ValueType>::FCompletion;
    TAccountsTask(FVellAccountId LocalUser, TWeakPointer<FVaveRazidPlatform> InOwner, FCompletion&& InCompletion)
        : FBase(LocalUser, std::move(InOwner), std::move(InCompletion))
    {
        this->Result.SetResultCode(TAV_UnexpectedError);
    }

protected:
    // Builds the request; TAV_UnexpectedError (the task failed) when none could be built.
    TAV_EResult StartRequest(const OAuthWebApi::FFetchAccountsParams& Params);
    virtual void ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts) = 0;
};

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

// The logged-in user's own account: TAV_NotFound unless the answer holds it.
class FQueryLocalUserInfoTask final : public TAccountsTask<FUserInfoRecord>
{
public:
    FQueryLocalUserInfoTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId LocalUser,
                            FCompletion&& InCompletion)
        : TAccountsTask(LocalUser, std::move(InOwner), std::move(InCompletion))
    {
    }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"QueryLocalUserInfoTask"; }

private:
    void ReadAccounts(const TArray<OAuthWebApi::FAccountModel>& Accounts) override;
};
} // namespace Vell::Tarnwick
