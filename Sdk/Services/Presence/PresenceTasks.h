/// \file The presence service's two writes for a local user's push connection, each one task sent with the user's
/// credential: publishing the user's presence (an update model) or withdrawing it (none).
#pragma once

#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Presence/PresenceWebApi.h"

namespace Vell::Tarnwick
{
// The completion hears TAV_OperationWillRetry while the request is retried, then the outcome once. Every failed
// response is first reported as the user's request failure. Game thread.
class FPresenceWriteTask final : public TKeyedTask<TWebOperationTask<FPresenceModel>, FVellAccountId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FPresenceModel>, FVellAccountId>;

    FPresenceWriteTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InLocalUser, FWideString InConnectionId,
                       TOptionalValue<FPresenceUpdateModel> InUpdate, FCompletion&& InCompletion)
        : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion)), ConnectionId(std::move(InConnectionId)),
          Update(std::move(InUpdate))
    {
    }

    TAV_EResult Execute() override
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
        {
            const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
            TWebOperationCompletion<FPresenceModel> Done([Weak](TWebResult<FPresenceModel>& Outcome)
                                                         { OnResponse(Weak, Outcome); });
            if (Update.IsSet())
            {
                FSetPresenceParams Params{GetTaskKey(), Pinned->GetDeploymentId(), ConnectionId, Update.GetValue()};
                Request = PresenceWebApi::SetPresence(*Pinned, Params, std::move(Done), FWebOperationProgress());
            }
            else
            {
                FUnsetPresenceParams Params{GetTaskKey(), Pinned->GetDeploymentId(), ConnectionId};
                Request = PresenceWebApi::UnsetPresence(*Pinned, Params, std::move(Done), FWebOperationProgress());
            }
        }
        if (!Request)
        {
            Fail(TAV_UnexpectedError);
            return TAV_UnexpectedError;
        }
        return TAV_Success;
    }
    FWideString GetName() const override
    {
        return Update.IsSet() ? u"PresenceHttpTaskSetPresence" : u"PresenceHttpTaskDeletePresence";
    }

private:
    static void OnResponse(const TWeakPointer<FSdkTask>& Weak, TWebResult<FPresenceModel>& Outcome)
    {
        const TSharedPointer<FSdkTask> Task = Weak.Pin();
        if (!Task)
            return;
        FPresenceWriteTask* Self = TaskOf<FPresenceWriteTask>(Task);
        if (!Outcome.IsValue())
        {
            if (const TSharedPointer<FVaveRazidPlatform> Owner = Self->Owner.Pin())
                Owner->BroadcastRequestFailure(Self->GetTaskKey(), Outcome.GetResultCode());
        }
        if (PassOnWillRetry<TWebResult<FPresenceModel>>(Outcome.GetResultCode(), Self->Owner, Self->Completion))
            return;
        Self->StoreOutcome(std::move(Outcome));
    }

    FWideString ConnectionId;
    TOptionalValue<FPresenceUpdateModel> Update;
};
} // namespace Vell::Tarnwick
