/// \file The account lookup's tasks: the "FetchAccounts" request every account query sends, and the logged-in user's
/// own account query that the Auth login makes.
#pragma once

#include "Core/Containers/Array.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Services/Auth/UserInfoRecords.h"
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
