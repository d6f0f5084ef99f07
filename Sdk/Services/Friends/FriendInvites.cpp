/// \file Friend invites: checked against the client's own view of the relation, admitted by the rate limiter and
/// handed to the social overlay, whose answer changes the relation at once.
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Friends/SocialOverlayRequests.h"

namespace Vell::Tarnwick
{
namespace
{
struct FInviteKind
{
    EOverlayFriendAction::Type Kind;
    const char16_t* Operation;
};

constexpr FInviteKind GInviteKinds[] = {
    {EOverlayFriendAction::SendInvite, u"SendFriendInvite"},
    {EOverlayFriendAction::AcceptInvite, u"AcceptFriendInvite"},
    {EOverlayFriendAction::RejectInvite, u"RejectFriendInvite"},
};

// The rejection a relation gives the request, with its usage outcome; TAV_Success lets it go on.
TAV_EResult CheckInviteRelation(EOverlayFriendAction::Type Kind, TAV_EFriendRelation Relation, EUsageOutcome& Outcome)
{
    Outcome = EUsageOutcome::InvalidUsage;
    if (Kind != EOverlayFriendAction::SendInvite)
        return Relation == TAV_FR_IncomingInvite ? TAV_Success : TAV_Friends_NoInvitation;
    switch (Relation)
    {
    case TAV_FR_OutgoingInvite:
        Outcome = EUsageOutcome::Failure;
        return TAV_AlreadyPending;
    case TAV_FR_IncomingInvite:
        return TAV_Friends_InviteAwaitingAcceptance;
    case TAV_FR_Friends:
        return TAV_Friends_AlreadyFriends;
    default:
        return TAV_Success;
    }
}
} // namespace

template <typename OptionsType, typename InfoType>
void FFriendClient::RunInvite(int32 KindIndex, const char16_t* ApiName, const OptionsType* Options, void* ClientData,
                              TGameFunction<void (*)(const InfoType*)> Callback)
{
    // Every refusal of the checks answers inside the call.
    TComponentCall<InfoType> Call(Platform, UsageComponentName, ApiName, ClientData, Callback,
                                  TComponentCall<InfoType>::EAnswer::AtOnce);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVFriends))
        return;
    const FInviteKind& Kind = GInviteKinds[KindIndex];
    const FVellAccountId LocalUser{Options->LocalUserId};
    const FVellAccountId TargetUser{Options->TargetUserId};
    Call.Info.LocalUserId = LocalUser.Handle;
    Call.Info.TargetUserId = TargetUser.Handle;
    if (!Call.CheckAccountLogin(LocalUser))
        return;
    if (!TargetUser.IsValid())
    {
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    const TAV_Friends_GetStatusOptions StatusOptions{1, LocalUser.Handle, TargetUser.Handle};
    EUsageOutcome Refusal = EUsageOutcome::InvalidUsage;
    const TAV_EResult RelationCheck = CheckInviteRelation(Kind.Kind, GetStatus(&StatusOptions), Refusal);
    if (!Call.Check(RelationCheck, Refusal) || !Call.Admit(*this, Kind.Operation))
        return;
    const TWeakPointer<FFriendClient> Weak = GetWeakSelf();
    const EOverlayFriendAction::Type RequestKind = Kind.Kind;
    const FPlatformRequestCompletion Completion(
        [Weak, Call, RequestKind, LocalUser, TargetUser](TAV_EResult Code)
        {
            const TSharedPointer<FFriendClient> Self = Weak.Pin();
            if (!Self)
                return;
            TAV_EFriendRelation NewRelation = TAV_FR_None;
            if (RequestKind == EOverlayFriendAction::SendInvite)
            {
                Call.Record(Code == TAV_Success ? EUsageOutcome::Success : EUsageOutcome::Failure);
                NewRelation = TAV_FR_OutgoingInvite;
            }
            else
            {
                Call.RecordResult(Code);
                NewRelation = RequestKind == EOverlayFriendAction::AcceptInvite ? TAV_FR_Friends : TAV_FR_None;
            }
            if (Code == TAV_Success)
                Self->SetFriendRelation(LocalUser, TargetUser, NewRelation, true);
            Call.Complete(Code, Call.Info);
        });

    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Pinned && IsSocialOverlayPlatformRequestFeatureEnabled(*Pinned))
    {
        const uint32 Reached = FNotificationRegistry::BroadcastFromWeakOwner<FPlatformRequest>(
            Platform, LocalUser, TargetUser, int32(RequestKind), Completion);
        if (Reached > 0)
            return;
        TAV_LOG(LogTAVFriends, Error, u"Social Overlay friends feature in unexpected disabled state.");
    }
    Call.Finish(EUsageOutcome::Failure, TAV_NotConfigured);
}

void FFriendClient::SendInvite(const TAV_Friends_SendInviteOptions* Options, void* ClientData,
                               TGameFunction<TAV_Friends_OnSendInviteCallback> Callback)
{
    RunInvite(0, u"TAV_Friends_SendInvite", Options, ClientData, Callback);
}

void FFriendClient::AcceptInvite(const TAV_Friends_AcceptInviteOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Friends_OnAcceptInviteCallback> Callback)
{
    RunInvite(1, u"TAV_Friends_AcceptInvite", Options, ClientData, Callback);
}

void FFriendClient::RejectInvite(const TAV_Friends_RejectInviteOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Friends_OnRejectInviteCallback> Callback)
{
    RunInvite(2, u"TAV_Friends_RejectInvite", Options, ClientData, Callback);
}
} // namespace Vell::Tarnwick
