/// \file The current invite of each local user and its sending: one request per deduplicated target, all at once,
/// the reached targets collected in the order their sends succeeded and handed to the game on a later tick.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/Guid.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/CustomInvites/CustomInvitesWebApi.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// One REST operation per task under the sending user's token, as the Achievements tasks.
using FCustomInvitesSendCustomInviteTask = TAchievementsTask<FSendClientInviteMessageRouteOperation>;

constexpr const char16_t* SendApi = u"TAV_CustomInvites_SendCustomInvite";

using FSendInviteCall = TComponentCall<TAV_CustomInvites_SendCustomInviteCallbackInfo>;

// The game's answer on a later tick, naming the targets the invite reached; the answer holds their ids.
void PostSendAnswer(const FSendInviteCall& Call, const TSharedPointer<FCustomInvitesSendResult>& Result,
                    TAV_EResult Code)
{
    TAV_CustomInvites_SendCustomInviteCallbackInfo Answer = Call.Info;
    FAnswerStore Store;
    if (Result)
    {
        TArray<TAV_ProductUserId> Reached;
        Reached.Reserve(Result->SuccessfulTargetUserIds.Num());
        for (const FProductUserId Target : Result->SuccessfulTargetUserIds)
            Reached.Add(Target.Handle);
        Answer.TargetUserIdsCount = uint32(Reached.Num());
        Answer.TargetUserIds = Store.List(std::move(Reached));
    }
    Call.Post(Code, Answer, std::move(Store));
}
} // namespace

TAV_EResult FCustomInvitesClient::SetCustomInvite(const TAV_CustomInvites_SetCustomInviteOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_CustomInvites_SetCustomInvite";
    if (!TUsageCall<>(Platform, ComponentName, Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVCustomInvites))
        return TAV_IncompatibleVersion;
    if (!Options->Payload)
    {
        TAV_LOG(LogTAV, Error, u"%s cannot be null", u"Payload");
        Record(Api, EApiUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVCustomInvites, Error,
                u"Invalid parameter TAV_CustomInvites_SetCustomInviteOptions.Payload reason: incorrectly formed.");
        return TAV_InvalidParameters;
    }
    if (std::strlen(Options->Payload) > TAV_CUSTOMINVITES_MAX_PAYLOAD_LENGTH)
    {
        TAV_LOG(LogTAV, Error, u"%s must be less than (%u) characters", u"Payload",
                unsigned(TAV_CUSTOMINVITES_MAX_PAYLOAD_LENGTH));
        Record(Api, EApiUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVCustomInvites, Error,
                u"Invalid parameter TAV_CustomInvites_SetCustomInviteOptions.Payload reason: can't be longer than "
                u"TAV_CUSTOMINVITES_MAX_PAYLOAD_LENGTH");
        return TAV_InvalidParameters;
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), LocalUser); Code != TAV_Success)
    {
        Record(Api, EApiUsageOutcome::InvalidUsage);
        return Code;
    }
    SetCurrentInvite(LocalUser, WideFromUtf8(Options->Payload));
    return TAV_Success;
}

void FCustomInvitesClient::SetCurrentInvite(FProductUserId LocalUser, const FWideString& Payload)
{
    const TSharedPointer<FCurrentCustomInvite>* Held = CurrentInvites.Find(LocalUser.Handle);
    if (Held && *Held && (*Held)->Payload.EqualsIgnoreCase(Payload))
        return;
    if (Payload.IsEmpty())
    {
        CurrentInvites.Remove(LocalUser.Handle);
    }
    else
    {
        const FGuidValue Guid = FGuidValue::NewGuid();
        const TSharedPointer<FCurrentCustomInvite> Invite = MakeShared<FCurrentCustomInvite>(FCurrentCustomInvite{
            Payload, LocalUser, FWideString::Sprintf(u"%08X%08X%08X%08X", Guid.A, Guid.B, Guid.C, Guid.D)});
        CurrentInvites.FindOrInsert(LocalUser.Handle) = Invite;
    }
    FNotificationRegistry::BroadcastFromWeakOwner<FCurrentCustomInviteChangedInternal>(Platform, LocalUser);
}

TSharedPointer<FCurrentCustomInvite> FCustomInvitesClient::GetCurrentInvite(FProductUserId LocalUser) const
{
    const TSharedPointer<FCurrentCustomInvite>* Held = CurrentInvites.Find(LocalUser.Handle);
    return Held ? *Held : nullptr;
}

void FCustomInvitesClient::SendCustomInvite(const TAV_CustomInvites_SendCustomInviteOptions* Options, void* ClientData,
                                            TGameFunction<TAV_CustomInvites_OnSendCustomInviteCallback> Callback)
{
    const FProductUserId LocalUser{Options->LocalUserId};
    FSendInviteCall Call(Platform, ComponentName, SendApi, ClientData, Callback);
    Call.Info.LocalUserId = LocalUser.Handle;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVCustomInvites))
        return;
    if (Options->TargetUserIdsCount == 0 || !Options->TargetUserIds)
    {
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (!Call.Check(CheckConnectUserLoggedIn(Platform.Pin(), LocalUser)))
        return;
    const TSharedPointer<FCurrentCustomInvite> Invite = GetCurrentInvite(LocalUser);
    if (!Invite)
    {
        Call.Refuse(TAV_NotFound);
        return;
    }
    TArray<FProductUserId> Targets;
    Targets.Reserve(int32(Options->TargetUserIdsCount < 64 ? Options->TargetUserIdsCount : 64));
    for (uint32 Index = 0; Index < Options->TargetUserIdsCount; ++Index)
    {
        const FProductUserId Target{Options->TargetUserIds[Index]};
        if (Target.IsValid() && !Targets.Contains(Target))
            Targets.Add(Target);
    }
    if (Targets.IsEmpty())
    {
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    SendCustomInvitePrivate(LocalUser, Invite, Targets,
                            [Weak = GetWeakSelf(), Call](TAV_EResult Code, EApiUsageOutcome Outcome,
                                                         const TSharedPointer<FCustomInvitesSendResult>& Result)
                            {
                                // The client goes with its platform: no tick is left to answer on.
                                if (!Weak.Pin())
                                    return;
                                if (Code != TAV_Success)
                                {
                                    TAV_LOG(LogTAVCustomInvites, Log, u"Failed to send custom invite. Error=%s",
                                            *ResultCodeToWideString(Code));
                                }
                                Call.Record(Outcome);
                                PostSendAnswer(Call, Result, Code);
                            });
}

void FCustomInvitesClient::SendCustomInvitePrivate(FProductUserId LocalUser,
                                                   const TSharedPointer<FCurrentCustomInvite>& Invite,
                                                   const TArray<FProductUserId>& Targets, FSendCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    // Throttled is recorded once, by the caller's completion.
    if (!Manager || !Invite || !FSdkComponent::CheckRateLimit(Platform, u"SendCustomInvite", Targets.Num()))
    {
        Completion(TAV_TooManyRequests, EApiUsageOutcome::Throttled, nullptr);
        return;
    }
    const TSharedPointer<FCustomInvitesSendResult> Result = MakeShared<FCustomInvitesSendResult>();
    Result->Targets = Targets;
    const TSharedPointer<FProductUserParallelTasksTask> Composite =
        CreateParallelTasksTask(*Manager, Pinned, LocalUser);
    if (!Composite)
    {
        Completion(TAV_UnexpectedError, EApiUsageOutcome::Failure, Result);
        return;
    }
    Composite->MaxTasksInFlight = 0;
    Composite->bFailFast = 0;
    for (int32 Index = 0; Index < Targets.Num(); ++Index)
    {
        const FProductUserId Target = Targets[Index];
        auto MakeParams = [Target, Id = Invite->InviteId, Payload = Invite->Payload](FVaveRazidPlatform& Owner)
        {
            FSendClientInviteMessageRouteRequest Params;
            Params.Deployment = Owner.GetDeploymentId();
            Params.Body.ToPuid = Target;
            Params.Body.Version = 1;
            Params.Body.InviteId = Id;
            Params.Body.Payload = Payload;
            return Params;
        };
        auto OnResult =
            [Index, Target, Result](const TWebResult<TWebModelOf<FSendClientInviteMessageRouteOperation>>* Outcome)
        {
            const bool bOk = Outcome->IsValue();
            TAV_LOG(LogTAVCustomInvites, Verbose,
                    u"SendCustomInviteTask #%u with TargetUserId %s complete, Result.IsOk: %d", unsigned(Index),
                    *Target.ToRedactedString(), bOk ? 1 : 0);
            if (bOk && Result->Targets.Contains(Target) && !Result->SuccessfulTargetUserIds.Contains(Target))
                Result->SuccessfulTargetUserIds.Add(Target);
        };
        Composite->PendingTasks.Add(MakeShared<FCustomInvitesSendCustomInviteTask>(
            u"FCustomInvitesSendCustomInviteTask", &CustomInvitesWebApi::SendClientInviteMessageRoute, LocalUser,
            TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult)));
    }
    Composite->OnComplete = [Completion = std::move(Completion), Result](TAV_EResult Code) mutable
    {
        if (Code == TAV_Success && Result->SuccessfulTargetUserIds.Num() < Result->Targets.Num())
        {
            TAV_LOG(LogTAVCustomInvites, Warning,
                    u"SendCustomInvitePrivate completed with PartialResult, %d successful sends (out of %d)",
                    Result->SuccessfulTargetUserIds.Num(), Result->Targets.Num());
            Code = TAV_PartialResult;
        }
        Completion(Code, Code == TAV_Success ? EApiUsageOutcome::Success : EApiUsageOutcome::Failure, Result);
    };
}
} // namespace Vell::Tarnwick
