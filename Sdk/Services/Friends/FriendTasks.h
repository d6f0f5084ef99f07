/// \file The friend service's two reads for a local user, each one task sent with the user's credential: the
/// summary (relations and block list) and the block list alone.
#pragma once

#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Friend/FriendWebApi.h"

namespace Vell::Tarnwick
{
// Their completions hear TAV_OperationWillRetry while the request is retried (the task keeps waiting), then once
// the outcome: the response, the request's code, TAV_Canceled, or TAV_UnexpectedError when no request could be
// made. Every failed response is first reported as the user's request failure. Game thread.
template <typename ValueType> class TFriendReadTask : public TKeyedTask<TWebOperationTask<ValueType>, FVellAccountId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<ValueType>, FVellAccountId>;
    using typename FBase::FCompletion;
    using FOperation = FHttpRequestPtr (*)(FVaveRazidPlatform&, const FGetSummaryParams&,
                                           TWebOperationCompletion<ValueType>&&, FWebOperationProgress&&);

    TFriendReadTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InLocalUser, FCompletion&& InCompletion)
        : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion))
    {
    }

protected:
    TAV_EResult ExecuteRead(FOperation Operation)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = this->Owner.Pin())
        {
            FGetSummaryParams Params;
            Params.AccountId = this->GetTaskKey();
            const TWeakPointer<FSdkTask> Weak = this->GetWeakSelf();
            this->Request = Operation(*Pinned, Params,
                                      TWebOperationCompletion<ValueType>([Weak](TWebResult<ValueType>& Outcome)
                                                                         { OnResponse(Weak, Outcome); }),
                                      FWebOperationProgress());
        }
        if (!this->Request)
        {
            this->Fail(TAV_UnexpectedError);
            return TAV_UnexpectedError;
        }
        return TAV_Success;
    }

private:
    static void OnResponse(const TWeakPointer<FSdkTask>& Weak, TWebResult<ValueType>& Outcome)
    {
        const TSharedPointer<FSdkTask> Task = Weak.Pin();
        if (!Task)
            return;
        TFriendReadTask* Self = TaskOf<TFriendReadTask>(Task);
        if (!Outcome.IsValue())
        {
            if (const TSharedPointer<FVaveRazidPlatform> Owner = Self->Owner.Pin())
                Owner->BroadcastRequestFailure(Self->GetTaskKey(), Outcome.GetResultCode());
        }
        if (PassOnWillRetry<TWebResult<ValueType>>(Outcome.GetResultCode(), Self->Owner, Self->Completion))
            return;
        Self->StoreOutcome(std::move(Outcome));
    }
};

class FQueryFriendsTask final : public TFriendReadTask<FFriendsSummaryModel>
{
public:
    using TFriendReadTask::TFriendReadTask;
    TAV_EResult Execute() override { return ExecuteRead(&FriendWebApi::GetSummary); }
    FWideString GetName() const override { return u"QueryFriendsTask"; }
};

class FQueryBlockListTask final : public TFriendReadTask<TArray<FWideString>>
{
public:
    using TFriendReadTask::TFriendReadTask;
    TAV_EResult Execute() override { return ExecuteRead(&FriendWebApi::GetBlockList); }
    FWideString GetName() const override { return u"QueryBlockListTask"; }
};
} // namespace Vell::Tarnwick
