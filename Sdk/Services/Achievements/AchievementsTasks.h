/// \file The Achievements client's backend tasks: one REST operation each, its result kept as value or code.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/WebOperationTaskGlue.h"
#include "Sdk/WebApi/StatsAchievements/StatsAchievementsWebApi.h"

namespace Vell::Tarnwick
{
// Filed under the product user whose token it carries (a client-authenticated one ignores the key). Its parameters
// are made when it starts, from the platform as it is then; an interim retry reaches the completion early.
template <typename OperationType>
class TAchievementsTask final : public TKeyedTask<TWebOperationTask<TWebModelOf<OperationType>>, FProductUserId>
{
public:
    using FModel = TWebModelOf<OperationType>;
    using FBase = TKeyedTask<TWebOperationTask<FModel>, FProductUserId>;
    using FParams = typename OperationType::ParamsType;
    using FMakeParams = TCallable<FParams(FVaveRazidPlatform&)>;
    using FBuild = FHttpRequestPtr (*)(FVaveRazidPlatform&, const FParams&, TWebOperationCompletion<FModel>&&,
                                       FWebOperationProgress&&);

    TAchievementsTask(const char16_t* InName, FBuild InBuild, FProductUserId User,
                      TWeakPointer<FVaveRazidPlatform> Owner, FMakeParams&& InMakeParams,
                      typename FBase::FCompletion&& Completion)
        : FBase(User, std::move(Owner), std::move(Completion)), Name(InName), Build(InBuild),
          MakeParams(std::move(InMakeParams))
    {
        this->Result.SetResultCode(TAV_UnexpectedError);
    }

    TAV_EResult Execute() override
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = this->Owner.Pin())
            this->Request = Build(*Pinned, MakeParams(*Pinned), ToTask<TAchievementsTask, FModel>(this->GetWeakSelf()),
                                  FWebOperationProgress());
        if (!this->Request)
        {
            this->State = ESdkTaskState::Failed;
            return TAV_UnexpectedError;
        }
        return TAV_Success;
    }

    FWideString GetName() const override { return Name; }

    void OnRequestComplete(TWebResult<FModel>& Outcome)
    {
        if (PassOnWillRetry<typename FBase::FResult>(Outcome.GetResultCode(), this->Owner, this->Completion))
            return;
        this->StoreOutcome(std::move(Outcome));
    }

private:
    const char16_t* Name;
    FBuild Build;
    FMakeParams MakeParams;
};

using FAchievementsQueryDefinitionsTask = TAchievementsTask<FGetAchievementDefinitionsV2Operation>;
using FAchievementsQueryPlayerAchievementsTask = TAchievementsTask<FGetPlayerAchievementsOperation>;
using FAchievementsUnlockAchievementsTask = TAchievementsTask<FUnlockPlayerAchievementsOperation>;
} // namespace Vell::Tarnwick
