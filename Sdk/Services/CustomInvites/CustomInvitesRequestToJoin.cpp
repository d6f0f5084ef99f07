/// \file The request-to-join exchange: the three operations sending signals, received signals with their block check,
/// and the store of received requests with its expiry, logout and removal passes.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/Moderation/TrustAndSafetyUtil.h"
#include "Sdk/WebApi/CustomInvites/CustomInvitesWebApi.h"

namespace Vell::Tarnwick
{
namespace
{
using FCustomInvitesSendSignalTask = TAchievementsTask<FSendSignalRouteOperation>;

constexpr int64 TicksPerSecond = 10000000;

FCalendarTime Later(FCalendarTime Time, int32 Seconds)
{
    return FCalendarTime::FromTicks(Time.TickCount + int64(Seconds) * TicksPerSecond);
}

// The codes after which a request's signal counts as under way.
bool IsPendingCode(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}
} // namespace

// ---- The three operations ----------------------------------------------------------------------------------------

template <typename InfoType>
void FCustomInvitesClient::RunRequestToJoin(ESignalIntention Intention, const char16_t* ApiName,
                                            const char16_t* OptionsName, int32 ApiVersion, FProductUserId LocalUser,
                                            FProductUserId Target, void* ClientData,
                                            TGameFunction<void (*)(const InfoType*)> Callback)
{
    TComponentCall<InfoType> Call(Platform, ComponentName, ApiName, ClientData, Callback);
    Call.Info.LocalUserId = LocalUser.Handle;
    if (!Call.CheckVersion(OptionsName, ApiVersion, 1, 1, LogTAVCustomInvites) ||
        !Call.Check(CheckConnectUserLoggedIn(Platform.Pin(), LocalUser)))
        return;
    if (!Target.IsValid())
    {
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (Intention != ESignalIntention::IntentToPlay && !FindRequestToJoin(LocalUser, Target))
    {
        Call.Refuse(TAV_InvalidState);
        return;
    }
    SendSignal(LocalUser, Target, Intention, {},
               [Weak = GetWeakSelf(), Intention, ApiName, LocalUser, Target, ClientData,
                Callback](TAV_EResult Code, EApiUsageOutcome Outcome)
               {
                   const TSharedPointer<FCustomInvitesClient> Self = Weak.Pin();
                   if (!Self)
                       return;
                   const FWideString Error = ResultCodeToWideString(Code);
                   if (Intention == ESignalIntention::IntentToPlay)
                   {
                       if (Code != TAV_Success && !IsPendingCode(Code))
                       {
                           TAV_LOG(LogTAVCustomInvites, Warning, u"Failed to send request to join. Error=%s", *Error);
                       }
                   }
                   else if (Intention == ESignalIntention::IntentToPlayAccepted)
                   {
                       if (Code == TAV_Success)
                           Self->RemoveRequestToJoin(LocalUser, Target);
                       else if (!IsPendingCode(Code))
                       {
                           TAV_LOG(LogTAVCustomInvites, Warning, u"Failed to accept request to join. Error=%s", *Error);
                       }
                   }
                   else if (Code == TAV_Success || IsPendingCode(Code))
                   {
                       Self->RemoveRequestToJoin(LocalUser, Target);
                   }
                   else
                   {
                       TAV_LOG(LogTAVCustomInvites, Warning, u"Failed to reject request to join. Error=%s", *Error);
                   }
                   Self->Record(ApiName, Outcome);
                   const InfoType Answer{Code, ClientData, LocalUser.Handle, Target.Handle};
                   Callback(&Answer);
               });
}

void FCustomInvitesClient::SendRequestToJoin(const TAV_CustomInvites_SendRequestToJoinOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_CustomInvites_OnSendRequestToJoinCallback> Callback)
{
    RunRequestToJoin(ESignalIntention::IntentToPlay, u"TAV_CustomInvites_SendRequestToJoin",
                     u"TAV_CustomInvites_SendRequestToJoinOptions", Options->ApiVersion,
                     FProductUserId{Options->LocalUserId}, FProductUserId{Options->TargetUserId}, ClientData, Callback);
}

void FCustomInvitesClient::AcceptRequestToJoin(const TAV_CustomInvites_AcceptRequestToJoinOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_CustomInvites_OnAcceptRequestToJoinCallback> Callback)
{
    RunRequestToJoin(ESignalIntention::IntentToPlayAccepted, u"TAV_CustomInvites_AcceptRequestToJoin",
                     u"TAV_CustomInvites_AcceptRequestToJoinOptions", Options->ApiVersion,
                     FProductUserId{Options->LocalUserId}, FProductUserId{Options->TargetUserId}, ClientData, Callback);
}

void FCustomInvitesClient::RejectRequestToJoin(const TAV_CustomInvites_RejectRequestToJoinOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_CustomInvites_OnRejectRequestToJoinCallback> Callback)
{
    RunRequestToJoin(ESignalIntention::IntentToPlayDeclined, u"TAV_CustomInvites_RejectRequestToJoin",
                     u"TAV_CustomInvites_RejectRequestToJoinOptions", Options->ApiVersion,
                     FProductUserId{Options->LocalUserId}, FProductUserId{Options->TargetUserId}, ClientData, Callback);
}

void FCustomInvitesClient::SendSignal(FProductUserId LocalUser, FProductUserId Target, ESignalIntention Intention,
                                      const TOptionalValue<THashMap<FWideString, FWideString>>& AdditionalInfo,
                                      FSignalCompletion&& Completion)
{
    (void)AdditionalInfo;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager || uint8(Intention) > 2)
    {
        Completion(TAV_UnexpectedError, EApiUsageOutcome::Failure);
        return;
    }
    const int32 PlatformType = int32(Pinned->GetOnlinePlatformType(Pinned->GetPrimaryPlatformTypeName()));
    auto MakeParams = [LocalUser, Target, Intention, PlatformType](FVaveRazidPlatform& Owner)
    {
        FSendSignalRouteRequest Params;
        Params.Deployment = Owner.GetDeploymentId();
        Params.Body.From = LocalUser;
        Params.Body.To = Target;
        Params.Body.SignalType = ECustomInviteSignalType(Intention);
        Params.Body.AdditionalInfo.Add(FWideString(SignalPlatformKey),
                                       FJsonVariant(FWideString::Sprintf(u"%d", PlatformType)));
        return Params;
    };
    auto OnResult =
        [Completion = std::move(Completion)](const TWebResult<TWebModelOf<FSendSignalRouteOperation>>* Result)
    {
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        Completion(Code, ResultCodeToUsageOutcome(Code));
    };
    Manager->AddConnectAuthTask(MakeShared<FCustomInvitesSendSignalTask>(
        u"FCustomInvitesSendSignalTask", &CustomInvitesWebApi::SendSignalRoute, LocalUser,
        TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult)));
}

// ---- Received signals ----------------------------------------------------------------------------------------------

void FCustomInvitesClient::HandleSignalMessage(const FStompPushMessage& Message)
{
    TAV_LOG(LogTAVCustomInvites, Verbose, u"Signal Received To: %s From: %s", *Message.ToId.ToRedactedString(),
            *Message.FromId.ToRedactedString());
    const TSharedPointer<FRequestToJoin> Request = MakeShared<FRequestToJoin>();
    Request->ReceivedAt = FCalendarTime::UtcNow();
    Request->LocalUserId = Message.ToId;
    Request->SenderId = Message.FromId;
    FJsonVariant Value;
    if (Message.Payload.IsEmpty() || !FJsonVariant::ParseWideText(Message.Payload, Value) ||
        !ReadSignalPayload(Value, *Request))
    {
        Record(u"SignalParsing", EApiUsageOutcome::Failure);
        return;
    }
    CheckRemoteUserBlocked(Request);
}

void FCustomInvitesClient::CheckRemoteUserBlocked(const TSharedPointer<FRequestToJoin>& Request)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FVellAccountId Receiver = GetVellAccountIdForProductUserId(Pinned, Request->LocalUserId);
    if (!Receiver.IsValid())
    {
        TAV_LOG(LogTAVCustomInvites, Error,
                u"A signal was successfully received but the receiving Vell ID is invalid; treating the sender as "
                u"blocked.");
        OnBlockCheckDone(Request, true);
        return;
    }
    if (!Request->SenderId.IsValid())
    {
        TAV_LOG(LogTAVCustomInvites, Error,
                u"A signal was successfully received but the sending Vell ID is invalid; treating the sender as "
                u"blocked.");
        OnBlockCheckDone(Request, true);
        return;
    }
    TOptionalValue<int32> PlatformType;
    if (const FWideString* Given = Request->AdditionalInfo.Find(FWideString(SignalPlatformKey)))
    {
        if (!Given->IsEmpty() && Given->LooksNumeric())
        {
            PlatformType = FWideCStr::Atoi(**Given);
            TAV_LOG(LogTAVCustomInvites, Verbose,
                    u"A signal was successfully received where the sender has an online platform type of %d.",
                    PlatformType.GetValue());
        }
    }
    else
    {
        TAV_LOG(LogTAVCustomInvites, Warning,
                u"A signal was successfully received but the message did not contain the platform ID of the sender.");
    }
    FAccountIdVariant Sender;
    Sender.Value = decltype(Sender.Value)(Request->SenderId);
    FTrustAndSafetyUtil::CreateInstance().QueryRemoteUserBlockStatus(
        Pinned, Receiver, Sender, PlatformType,
        [Weak = GetWeakSelf(), Request](bool bBlocked)
        {
            if (const TSharedPointer<FCustomInvitesClient> Self = Weak.Pin())
                Self->OnBlockCheckDone(Request, bBlocked);
        });
}

void FCustomInvitesClient::OnBlockCheckDone(const TSharedPointer<FRequestToJoin>& Request, bool bBlocked)
{
    if (bBlocked)
    {
        TAV_LOG(LogTAVCustomInvites, Warning,
                u"A signal was successfully received but the sender is platform blocked by the receiver.");
        return;
    }
    const FProductUserId Local = Request->LocalUserId;
    const FProductUserId Sender = Request->SenderId;
    if (Request->Intention == ESignalIntention::IntentToPlay)
    {
        if (!AddRequestToJoin(Local, Sender, Request))
        {
            TAV_LOG(LogTAVCustomInvites, Warning,
                    u"A signal was successfully received but the fields were invalid and it could not be added as a "
                    u"request to join.");
            Record(u"SignalParsing", EApiUsageOutcome::InvalidUsage);
            return;
        }
        RequestToJoinReceivedListeners.BroadcastSnapshot(Local, Sender);
        FNotificationRegistry::BroadcastFromWeakOwner<FSignalReceivedInternal>(Platform, Request->Intention, Sender,
                                                                               Local);
        Record(u"SignalParsing", EApiUsageOutcome::Success);
        return;
    }
    const int32 Response = Request->Intention == ESignalIntention::IntentToPlayAccepted ? 0 : 1;
    RequestToJoinResponseReceivedListeners.BroadcastSnapshot(Local, Sender, Response);
    FNotificationRegistry::BroadcastFromWeakOwner<FSignalReceivedInternal>(Platform, Request->Intention, Sender, Local);
    Record(u"SignalParsing", EApiUsageOutcome::Success);
}

// ---- The request store ---------------------------------------------------------------------------------------------

bool FCustomInvitesClient::AddRequestToJoin(FProductUserId LocalUser, FProductUserId Sender,
                                            const TSharedPointer<FRequestToJoin>& Request)
{
    if (!LocalUser.IsValid() || !Sender.IsValid() || !Request)
        return false;
    auto& Inner = RequestsToJoin.FindOrInsert(LocalUser.Handle);
    if (TWeakPointer<FRequestToJoin>* Held = Inner.Find(Sender.Handle))
    {
        if (const TSharedPointer<FRequestToJoin> Older = Held->Pin())
        {
            // The older request keeps its place in the list, which is not sorted here.
            Older->ReceivedAt = Request->ReceivedAt;
            return true;
        }
    }
    RequestToJoinExpiry.Add(Request);
    Inner.FindOrInsert(Sender.Handle) = TWeakPointer<FRequestToJoin>(Request);
    return true;
}

TSharedPointer<FRequestToJoin> FCustomInvitesClient::FindRequestToJoin(FProductUserId LocalUser,
                                                                       FProductUserId Sender) const
{
    if (!LocalUser.IsValid() || !Sender.IsValid())
        return nullptr;
    const auto* Inner = RequestsToJoin.Find(LocalUser.Handle);
    const TWeakPointer<FRequestToJoin>* Held = Inner ? Inner->Find(Sender.Handle) : nullptr;
    return Held ? Held->Pin() : nullptr;
}

void FCustomInvitesClient::RemoveRequestToJoin(FProductUserId LocalUser, FProductUserId Sender)
{
    auto* Inner = RequestsToJoin.Find(LocalUser.Handle);
    if (!Inner || Inner->Remove(Sender.Handle) == 0)
        return;
    const int32 Removed =
        RequestToJoinExpiry.RemoveAll([LocalUser, Sender](const TSharedPointer<FRequestToJoin>& Request)
                                      { return Request->LocalUserId == LocalUser && Request->SenderId == Sender; });
    if (Removed > 0)
        FNotificationRegistry::BroadcastFromWeakOwner<FRequestToJoinRemovedInternal>(Platform, Sender, LocalUser);
}

void FCustomInvitesClient::RemoveAllRequestsToJoin(FProductUserId LocalUser)
{
    auto* Inner = RequestsToJoin.Find(LocalUser.Handle);
    if (!Inner || Inner->Num() == 0)
        return;
    Inner->Empty();
    RemoveRequestsToJoinOfUser(LocalUser);
}

int32 FCustomInvitesClient::CompactLeavingRequests()
{
    return RequestToJoinExpiry.RemoveAll([](const TSharedPointer<FRequestToJoin>& Request)
                                         { return Request->bLeaving; });
}

int32 FCustomInvitesClient::RemoveRequestsToJoinOfUser(FProductUserId LocalUser)
{
    if (RequestToJoinExpiry.IsEmpty())
        return 0;
    // Indexes re-read each step: a handler that changes the store cannot take the pass out of bounds.
    for (int32 Index = 0; Index < RequestToJoinExpiry.Num(); ++Index)
    {
        const TSharedPointer<FRequestToJoin> Request = RequestToJoinExpiry[Index];
        if (Request->LocalUserId == LocalUser)
        {
            Request->bLeaving = true;
            FNotificationRegistry::BroadcastFromWeakOwner<FRequestToJoinRemovedInternal>(Platform, Request->SenderId,
                                                                                         LocalUser);
        }
    }
    return CompactLeavingRequests();
}

int32 FCustomInvitesClient::RemoveExpiredRequestsToJoin(FCalendarTime Now)
{
    if (RequestToJoinExpiry.IsEmpty())
        return 0;
    for (int32 Index = 0; Index < RequestToJoinExpiry.Num(); ++Index)
    {
        const TSharedPointer<FRequestToJoin> Request = RequestToJoinExpiry[Index];
        if (!(Now < Later(Request->ReceivedAt, RequestToJoinTTLSeconds)))
        {
            Request->bLeaving = true;
            FNotificationRegistry::BroadcastFromWeakOwner<FRequestToJoinRemovedInternal>(Platform, Request->SenderId,
                                                                                         Request->LocalUserId);
        }
    }
    return CompactLeavingRequests();
}

void FCustomInvitesClient::TickRequestExpiry(FCalendarTime Now)
{
    if (RequestToJoinExpiry.IsEmpty() || Now < NextExpiryCheck)
        return;
    if (RemoveExpiredRequestsToJoin(Now) > 0)
        RequestToJoinExpiry.Sort([](const TSharedPointer<FRequestToJoin>& A, const TSharedPointer<FRequestToJoin>& B)
                                 { return A->ReceivedAt < B->ReceivedAt; });
    NextExpiryCheck = RequestToJoinExpiry.IsEmpty()
                          ? Later(Now, RequestToJoinTTLSeconds)
                          : Later(RequestToJoinExpiry[0]->ReceivedAt, RequestToJoinTTLSeconds);
}
} // namespace Vell::Tarnwick
