/// \file FP2PHttpTaskGetTurnCredentials: one request for a local user's TURN relay credentials, filed with the
/// product-user tasks of that user.
#pragma once

#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/WebApi/TAVAuth/TAVAuthWebApi.h"

class FTaskManager;

namespace Vell::Tarnwick
{
using FTurnCredentialsModel = TAVAuthWebApi::FTurnCredentialsModel;

// Its completion hears TAV_OperationWillRetry while the backend request is retried, then once the outcome: the
// credentials, the request's result code, TAV_Canceled when the task was canceled, or TAV_UnexpectedError when
// no request could be made. Game thread.
class FP2PHttpTaskGetTurnCredentials final : public TKeyedTask<TWebOperationTask<FTurnCredentialsModel>, FProductUserId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FTurnCredentialsModel>, FProductUserId>;
    FP2PHttpTaskGetTurnCredentials(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                                   FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FP2PHttpTaskGetTurnCredentials"; }
    FProductUserId GetLocalUserId() const { return GetTaskKey(); }
};

// Makes the task and files it under the local user; empty when it could not be made.
TSharedPointer<FP2PHttpTaskGetTurnCredentials>
QueueTurnCredentialsTask(FTaskManager& Manager, TWeakPointer<FVaveRazidPlatform> Platform, FProductUserId LocalUser,
                         FP2PHttpTaskGetTurnCredentials::FCompletion&& Completion);
} // namespace Vell::Tarnwick
