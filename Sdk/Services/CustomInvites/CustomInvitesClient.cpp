/// \file The custom invites client's frame (configuration, startup invite, login hook and its push handlers), the
/// eight notification lists, the received invites and their finalization, and the overlay's invite operations.
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Messaging/StompMessaging.h"

namespace Vell::Tarnwick
{
FCustomInvitesClient::FCustomInvitesClient()
    : FHttpCompomentCommon(u"CustomInvites"), NextExpiryCheck(FCalendarTime::UtcNow())
{
}

FCustomInvitesClient::~FCustomInvitesClient() = default;

bool FCustomInvitesClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FCustomInvitesClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    LoadConfiguration();
    ReadStartupInvite();
    return true;
}

void FCustomInvitesClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FCustomInvitesClient::Shutdown");
    ReceivedInvites.Empty();
    RequestsToJoin.Empty();
    RequestToJoinExpiry.Empty();
    CustomInviteHandlers.Empty();
    SignalHandlers.Empty();
    CurrentInvites.Empty();
    NextExpiryCheck = FCalendarTime::UtcNow();
}

void FCustomInvitesClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FCustomInvitesClient::Tick");
    if (!RequestToJoinExpiry.IsEmpty())
        TickRequestExpiry(FCalendarTime::UtcNow());
}

void FCustomInvitesClient::Record(const char16_t* ApiName, EApiUsageOutcome Outcome) const
{
    RecordUsageOutcome(Platform, FWideString(ComponentName), FWideString(ApiName), Outcome);
}

void FCustomInvitesClient::LoadConfiguration()
{
    FWideString Text;
    int32 Seconds = RequestToJoinTTLSeconds;
    if (GConfig && GConfig->GetString(ComponentName, u"RequestToJoinTTLSeconds", Text, GDefaultConfigFile))
        Seconds = FWideCStr::Atoi(*Text);
    RequestToJoinTTLSeconds = Seconds > 60 ? Seconds : 60;
    const FCalendarTime Bound =
        FCalendarTime::FromTicks(FCalendarTime::UtcNow().TickCount + int64(RequestToJoinTTLSeconds) * 10000000);
    if (Bound < NextExpiryCheck)
        NextExpiryCheck = Bound;
}

FWideString FCustomInvitesClient::GetEnvironmentValue(const FWideString& Name) const
{
    return FWindowsPlatformMisc::GetEnvironmentValue(Name);
}

// ---- Startup invite -----------------------------------------------------------------------------------------------

void FCustomInvitesClient::ReadStartupInvite()
{
    const FWideString InviteId = GetEnvironmentValue(u"TAV_INVITEID");
    const FWideString From = GetEnvironmentValue(u"TAV_INVITEFROM");
    const FWideString To = GetEnvironmentValue(u"TAV_VELLUSERID");
    const FWideString Encoded = GetEnvironmentValue(u"TAV_PAYLOAD");
    if (InviteId.IsEmpty() || From.IsEmpty() || To.IsEmpty() || Encoded.IsEmpty())
        return;
    FWideString Text;
    if (!DecodeStartupPayload(Encoded, Text))
    {
        TAV_LOG(LogTAVCustomInvites, Warning, u"Failed to decode the startup invite payload");
        return;
    }
    FStartupCustomInvite Startup;
    Startup.FromUserId = FProductUserId::FromString(From);
    Startup.ToUserId = FProductUserId::FromString(To);
    FJsonVariant Value;
    if (Text.IsEmpty() || !FJsonVariant::ParseWideText(Text, Value) || !ReadStartupInvitePayload(Value, Startup))
    {
        TAV_LOG(LogTAVCustomInvites, Warning, u"Failed to process the startup invite payload");
        return;
    }
    if (Startup.IsComplete())
    {
        PendingStartupInvite = std::move(Startup);
        TAV_LOG(LogTAVCustomInvites, Verbose, u"Pending custom invite found");
    }
    else if (Startup.HasInviteType())
    {
        TAV_LOG(LogTAVCustomInvites, Warning, u"Custom Invite payload incomplete");
    }
}

// ---- Login ---------------------------------------------------------------------------------------------------------

void FCustomInvitesClient::HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    (void)Previous;
    if (Current == 2)
    {
        if (PendingStartupInvite.IsSet() && PendingStartupInvite.GetValue().IsComplete() &&
            PendingStartupInvite.GetValue().ToUserId == User)
        {
            const FStartupCustomInvite& Startup = PendingStartupInvite.GetValue();
            const TSharedPointer<FReceivedCustomInvite> Invite = MakeShared<FReceivedCustomInvite>(Startup.Invite);
            ReceivedInvites.FindOrInsert(User.Handle).Add(Startup.FromUserId.Handle, Invite);
            PendingStartupInvite.Reset();
            if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
                Pinned->EnqueueCallback(
                    [Weak = GetWeakSelf(), User, Sender = Invite->SenderId, Id = Invite->InviteId]()
                    {
                        if (const TSharedPointer<FCustomInvitesClient> Self = Weak.Pin())
                            Self->AcceptReceivedInviteFromOverlay(User, Sender, Id);
                    });
        }
        BindMessageHandlers(User);
        return;
    }
    if (Current != 0)
        return;
    UnbindMessageHandlers(User);
    ReceivedInvites.Remove(User.Handle);
    FNotificationRegistry::BroadcastFromWeakOwner<FCustomInvitesUserLoggedOutInternal>(Platform, User);
    RemoveAllRequestsToJoin(User);
}

void FCustomInvitesClient::BindMessageHandlers(FProductUserId User)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FStompMessaging> Channel = Pinned ? Pinned->GetComponent<FStompMessaging>() : nullptr;
    if (!Channel)
    {
        TAV_LOG(LogTAVCustomInvites, Warning, u"Custom Invites has no messaging component to use.");
        return;
    }
    // A repeated login keeps the handlers it has: a second pair would deliver every message twice and outlive the
    // logout. Each handler hears only what is addressed to its own user; the channel vouches for the sender.
    if (!CustomInviteHandlers.Find(User.Handle))
    {
        uint64 Handle = 0;
        Channel->AddMessageHandler(User, CustomInviteMessageType,
                                   FStompMessaging::FHandler::CreateLambda(
                                       [Weak = GetWeakSelf(), User](const FStompPushMessage& Message)
                                       {
                                           const TSharedPointer<FCustomInvitesClient> Self = Weak.Pin();
                                           if (Self && Message.ToId == User)
                                               Self->HandleCustomInviteMessage(Message);
                                       }),
                                   Handle);
        if (Handle != 0)
            CustomInviteHandlers.Add(User.Handle, Handle);
    }
    if (!SignalHandlers.Find(User.Handle))
    {
        uint64 Handle = 0;
        Channel->AddMessageHandler(User, SignalMessagePattern,
                                   FStompMessaging::FHandler::CreateLambda(
                                       [Weak = GetWeakSelf(), User](const FStompPushMessage& Message)
                                       {
                                           const TSharedPointer<FCustomInvitesClient> Self = Weak.Pin();
                                           if (!Self || !(Message.ToId == User))
                                               return;
                                           if (Message.MessageType.EqualsIgnoreCase(SignalMessageType))
                                           {
                                               Self->HandleSignalMessage(Message);
                                               return;
                                           }
                                           TAV_LOG(LogTAVCustomInvites, Warning,
                                                   u"Custom Invite received unhandled message type: %s",
                                                   *Message.MessageType);
                                       }),
                                   Handle);
        if (Handle != 0)
            SignalHandlers.Add(User.Handle, Handle);
    }
}

void FCustomInvitesClient::UnbindMessageHandlers(FProductUserId User)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FStompMessaging> Channel = Pinned ? Pinned->GetComponent<FStompMessaging>() : nullptr;
    const auto Unbind =
        [&](THashMap<TAV_ProductUserId, uint64>& Handlers, const char16_t* NoChannel, const char16_t* NotUnbound)
    {
        const uint64* Found = Handlers.Find(User.Handle);
        if (!Found)
            return;
        uint64 Handle = *Found;
        Handlers.Remove(User.Handle);
        if (!Channel)
        {
            TAV_LOG(LogTAVCustomInvites, Warning, u"%s", NoChannel);
        }
        else if (!Channel->RemoveMessageHandler(Handle))
        {
            TAV_LOG(LogTAVCustomInvites, Warning, u"%s", NotUnbound);
        }
    };
    Unbind(CustomInviteHandlers, u"Custom Invites has no messaging component to use (log-out).",
           u"Custom Invites Notification not unbound after log-out.");
    Unbind(SignalHandlers, u"Custom Invites (signals) has no messaging component to use (log-out).",
           u"Signals Notification not unbound after log-out.");
}

int32 FCustomInvitesClient::NumMessageHandlers(FProductUserId User) const
{
    return (CustomInviteHandlers.Find(User.Handle) ? 1 : 0) + (SignalHandlers.Find(User.Handle) ? 1 : 0);
}

// ---- Notification lists ----------------------------------------------------------------------------------------

template <typename CallableType>
uint64 FCustomInvitesClient::AddListener(TSortedMap<uint64, CallableType>& Listeners, const char16_t* VersionName,
                                         const char16_t* ApiName, int32 ApiVersion, CallableType&& Listener)
{
    if (!TUsageCall<>(Platform, ComponentName, ApiName)
             .CheckVersion(VersionName, ApiVersion, 1, 1, LogTAVCustomInvites))
        return 0;
    const uint64 Id = DrawNotificationId();
    Listeners.Add(Id, std::move(Listener));
    Record(ApiName, EApiUsageOutcome::Success);
    return Id;
}

template <typename InfoType, typename CallbackType>
FCustomInvitesClient::FInviteListener FCustomInvitesClient::MakeInviteListener(void* ClientData, CallbackType Callback)
{
    return [ClientData, Callback](FProductUserId Local, const FReceivedCustomInvite& Invite)
    {
        TArray<char> Id;
        TArray<char> Payload;
        Utf8FromWide(Invite.InviteId, Id);
        Utf8FromWide(Invite.Payload, Payload);
        const InfoType Info{ClientData, Invite.SenderId.Handle, Local.Handle, Id.GetData(), Payload.GetData()};
        Callback(&Info);
    };
}

template <typename InfoType, typename CallbackType>
FCustomInvitesClient::FPairListener FCustomInvitesClient::MakePairListener(void* ClientData, CallbackType Callback)
{
    return [ClientData, Callback](FProductUserId Local, FProductUserId Target)
    {
        const InfoType Info{ClientData, Target.Handle, Local.Handle};
        Callback(&Info);
    };
}

uint64 FCustomInvitesClient::AddNotifyCustomInviteReceived(
    const TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions* Options, void* ClientData,
    TGameFunction<TAV_CustomInvites_OnCustomInviteReceivedCallback> Callback)
{
    return AddListener(CustomInviteReceivedListeners, u"TAV_CustomInvites_AddNotifyCustomInviteReceived",
                       u"TAV_CustomInvites_AddNotifyCustomInviteReceived", Options->ApiVersion,
                       MakeInviteListener<TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo>(ClientData, Callback));
}

uint64 FCustomInvitesClient::AddNotifyCustomInviteAccepted(
    const TAV_CustomInvites_AddNotifyCustomInviteAcceptedOptions* Options, void* ClientData,
    TGameFunction<TAV_CustomInvites_OnCustomInviteAcceptedCallback> Callback)
{
    return AddListener(CustomInviteAcceptedListeners, u"TAV_CustomInvites_AddNotifyCustomInviteAcceptedOptions",
                       u"TAV_CustomInvites_AddNotifyCustomInviteAccepted", Options->ApiVersion,
                       MakeInviteListener<TAV_CustomInvites_OnCustomInviteAcceptedCallbackInfo>(ClientData, Callback));
}

uint64 FCustomInvitesClient::AddNotifyCustomInviteRejected(
    const TAV_CustomInvites_AddNotifyCustomInviteRejectedOptions* Options, void* ClientData,
    TGameFunction<TAV_CustomInvites_OnCustomInviteRejectedCallback> Callback)
{
    return AddListener(CustomInviteRejectedListeners, u"TAV_CustomInvites_AddNotifyCustomInviteRejectedOptions",
                       u"TAV_CustomInvites_AddNotifyCustomInviteRejected", Options->ApiVersion,
                       MakeInviteListener<TAV_CustomInvites_CustomInviteRejectedCallbackInfo>(ClientData, Callback));
}

uint64 FCustomInvitesClient::AddNotifyRequestToJoinResponseReceived(
    const TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions* Options, void* ClientData,
    TGameFunction<TAV_CustomInvites_OnRequestToJoinResponseReceivedCallback> Callback)
{
    return AddListener(RequestToJoinResponseReceivedListeners,
                       u"TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions",
                       u"TAV_CustomInvites_AddNotifyRequestToJoinResponseReceived", Options->ApiVersion,
                       FResponseListener(
                           [ClientData, Callback](FProductUserId Local, FProductUserId Target, int32 Response)
                           {
                               const TAV_CustomInvites_RequestToJoinResponseReceivedCallbackInfo Info{
                                   ClientData, Target.Handle, Local.Handle, TAV_ERequestToJoinResponse(Response)};
                               Callback(&Info);
                           }));
}

uint64 FCustomInvitesClient::AddNotifyRequestToJoinReceived(
    const TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions* Options, void* ClientData,
    TGameFunction<TAV_CustomInvites_OnRequestToJoinReceivedCallback> Callback)
{
    return AddListener(RequestToJoinReceivedListeners, u"TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions",
                       u"TAV_CustomInvites_AddNotifyRequestToJoinReceived", Options->ApiVersion,
                       MakePairListener<TAV_CustomInvites_RequestToJoinReceivedCallbackInfo>(ClientData, Callback));
}

uint64 FCustomInvitesClient::AddNotifySendCustomNativeInviteRequested(
    const TAV_CustomInvites_AddNotifySendCustomNativeInviteRequestedOptions* Options, void* ClientData,
    TGameFunction<TAV_CustomInvites_OnSendCustomNativeInviteRequestedCallback> Callback)
{
    return AddListener(
        SendCustomNativeInviteRequestedListeners, u"TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested",
        u"TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested", Options->ApiVersion,
        FNativeInviteListener(
            [ClientData, Callback](FProductUserId Local, const FWideString& Type, const FWideString& Id,
                                   const FWideString& InviteId, TAV_UI_EventId EventId)
            {
                TArray<char> TypeText;
                TArray<char> IdText;
                TArray<char> InviteText;
                Utf8FromWide(Type, TypeText);
                Utf8FromWide(Id, IdText);
                Utf8FromWide(InviteId, InviteText);
                const TAV_CustomInvites_SendCustomNativeInviteRequestedCallbackInfo Info{
                    ClientData, EventId, Local.Handle, TypeText.GetData(), IdText.GetData(), InviteText.GetData()};
                Callback(&Info);
            }));
}

uint64 FCustomInvitesClient::AddNotifyRequestToJoinAccepted(
    const TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions* Options, void* ClientData,
    TGameFunction<TAV_CustomInvites_OnRequestToJoinAcceptedCallback> Callback)
{
    return AddListener(RequestToJoinAcceptedListeners, u"TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions",
                       u"TAV_CustomInvites_AddNotifyRequestToJoinAccepted", Options->ApiVersion,
                       MakePairListener<TAV_CustomInvites_OnRequestToJoinAcceptedCallbackInfo>(ClientData, Callback));
}

uint64 FCustomInvitesClient::AddNotifyRequestToJoinRejected(
    const TAV_CustomInvites_AddNotifyRequestToJoinRejectedOptions* Options, void* ClientData,
    TGameFunction<TAV_CustomInvites_OnRequestToJoinRejectedCallback> Callback)
{
    return AddListener(RequestToJoinRejectedListeners, u"TAV_CustomInvites_AddNotifyRequestToJoinRejectedOptions",
                       u"TAV_CustomInvites_AddNotifyRequestToJoinRejected", Options->ApiVersion,
                       MakePairListener<TAV_CustomInvites_OnRequestToJoinRejectedCallbackInfo>(ClientData, Callback));
}

void FCustomInvitesClient::RemoveNotifyCustomInviteReceived(uint64 Id)
{
    CustomInviteReceivedListeners.RemoveByHandle(Id);
}
void FCustomInvitesClient::RemoveNotifyCustomInviteAccepted(uint64 Id)
{
    CustomInviteAcceptedListeners.RemoveByHandle(Id);
}
void FCustomInvitesClient::RemoveNotifyCustomInviteRejected(uint64 Id)
{
    CustomInviteRejectedListeners.RemoveByHandle(Id);
}
void FCustomInvitesClient::RemoveNotifyRequestToJoinResponseReceived(uint64 Id)
{
    RequestToJoinResponseReceivedListeners.RemoveByHandle(Id);
}
void FCustomInvitesClient::RemoveNotifyRequestToJoinReceived(uint64 Id)
{
    RequestToJoinReceivedListeners.RemoveByHandle(Id);
}
void FCustomInvitesClient::RemoveNotifySendCustomNativeInviteRequested(uint64 Id)
{
    SendCustomNativeInviteRequestedListeners.RemoveByHandle(Id);
}
void FCustomInvitesClient::RemoveNotifyRequestToJoinAccepted(uint64 Id)
{
    RequestToJoinAcceptedListeners.RemoveByHandle(Id);
}
void FCustomInvitesClient::RemoveNotifyRequestToJoinRejected(uint64 Id)
{
    RequestToJoinRejectedListeners.RemoveByHandle(Id);
}

// ---- Received invites ----------------------------------------------------------------------------------------------

void FCustomInvitesClient::HandleCustomInviteMessage(const FStompPushMessage& Message)
{
    TAV_LOG(LogTAVCustomInvites, Verbose, u"Custom Invite Received To: %s From: %s", *Message.ToId.ToRedactedString(),
            *Message.FromId.ToRedactedString());
    const TSharedPointer<FReceivedCustomInvite> Invite = MakeShared<FReceivedCustomInvite>();
    Invite->SenderId = Message.FromId;
    FJsonVariant Value;
    if (Message.Payload.IsEmpty() || !FJsonVariant::ParseWideText(Message.Payload, Value) ||
        !ReadCustomInvitePayload(Value, *Invite))
    {
        Record(u"CustomInviteParsing", EApiUsageOutcome::Failure);
        return;
    }
    AddReceivedInvite(Message.ToId, Invite);
    Record(u"CustomInviteParsing", EApiUsageOutcome::Success);
}

void FCustomInvitesClient::AddReceivedInvite(FProductUserId LocalUser,
                                             const TSharedPointer<FReceivedCustomInvite>& Invite)
{
    if (!Invite || !Invite->IsComplete())
    {
        TAV_LOG(LogTAVCustomInvites, Warning, u"Invalid Custom Invite received");
        return;
    }
    if (LocalUser.IsValid())
        ReceivedInvites.FindOrInsert(LocalUser.Handle).Add(Invite->SenderId.Handle, Invite);
    FNotificationRegistry::BroadcastFromWeakOwner<FCustomInviteReceivedInternal>(Platform, Invite->InviteId,
                                                                                 Invite->SenderId, LocalUser);
    CustomInviteReceivedListeners.BroadcastSnapshot(LocalUser, *Invite);
}

TSharedPointer<FReceivedCustomInvite> FCustomInvitesClient::FindReceivedInvite(FProductUserId LocalUser,
                                                                               FProductUserId Sender) const
{
    if (!LocalUser.IsValid() || !Sender.IsValid())
        return nullptr;
    const auto* Inner = ReceivedInvites.Find(LocalUser.Handle);
    const TSharedPointer<FReceivedCustomInvite>* Found = Inner ? Inner->Find(Sender.Handle) : nullptr;
    return Found ? *Found : nullptr;
}

void FCustomInvitesClient::RemoveReceivedInvite(FProductUserId LocalUser, FProductUserId Sender)
{
    auto* Inner = ReceivedInvites.Find(LocalUser.Handle);
    if (Inner && Inner->Remove(Sender.Handle) > 0)
        FNotificationRegistry::BroadcastFromWeakOwner<FCustomInviteRemovedInternal>(Platform, Sender, LocalUser);
}

void FCustomInvitesClient::FinalizeReceivedInvite(FProductUserId LocalUser,
                                                  const TSharedPointer<FReceivedCustomInvite>& Invite,
                                                  TAV_EResult ProcessingResult)
{
    if (!Invite)
        return;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Pinned->EnqueueCallback(
            [Owner = Platform, InviteId = Invite->InviteId, ProcessingResult]() {
                FNotificationRegistry::BroadcastFromWeakOwner<FCustomInviteFinalizedInternal>(Owner, InviteId,
                                                                                              ProcessingResult);
            });
    RemoveReceivedInvite(LocalUser, Invite->SenderId);
}

TAV_EResult FCustomInvitesClient::FinalizeInvite(const TAV_CustomInvites_FinalizeInviteOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_CustomInvites_FinalizeInvite";
    if (!TUsageCall<>(Platform, ComponentName, Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVCustomInvites))
        return TAV_IncompatibleVersion;
    const FProductUserId LocalUser{Options->LocalUserId};
    const FProductUserId Sender{Options->TargetUserId};
    const FWideString Id = WideFromUtf8(Options->CustomInviteId);
    const TSharedPointer<FReceivedCustomInvite> Invite = FindReceivedInvite(LocalUser, Sender);
    if (Invite && Invite->InviteId.EqualsIgnoreCase(Id))
    {
        FinalizeReceivedInvite(LocalUser, Invite, Options->ProcessingResult);
        return TAV_Success;
    }
    Record(Api, EApiUsageOutcome::InvalidUsage);
    if (Invite)
    {
        TAV_LOG(LogTAVCustomInvites, Log,
                u"Found no existing received CustomInvite that matches parameters in call to FinalizeInvite "
                u"LocalUserId: %s, TargetUserId: %s, CustomInviteId: %s",
                *LocalUser.ToRedactedString(), *Sender.ToRedactedString(), *Id);
    }
    else
    {
        TAV_LOG(LogTAVCustomInvites, Log,
                u"Found no existing received CustomInvite that matches parameters in call to FinalizeInvite "
                u"LocalUserId: %s, TargetUserId: %s",
                *LocalUser.ToRedactedString(), *Sender.ToRedactedString());
    }
    return TAV_NotFound;
}

// ---- Overlay operations --------------------------------------------------------------------------------------------

void FCustomInvitesClient::AcceptReceivedInviteFromOverlay(FProductUserId LocalUser, FProductUserId Sender,
                                                           const FWideString& InviteId)
{
    const TSharedPointer<FReceivedCustomInvite> Invite = FindReceivedInvite(LocalUser, Sender);
    if (Invite && Invite->InviteId.EqualsIgnoreCase(InviteId))
        CustomInviteAcceptedListeners.BroadcastSnapshot(LocalUser, *Invite);
}

void FCustomInvitesClient::RejectReceivedInviteFromOverlay(FProductUserId LocalUser, FProductUserId Sender,
                                                           const FWideString& InviteId)
{
    const TSharedPointer<FReceivedCustomInvite> Invite = FindReceivedInvite(LocalUser, Sender);
    if (Invite && Invite->InviteId.EqualsIgnoreCase(InviteId))
    {
        CustomInviteRejectedListeners.BroadcastSnapshot(LocalUser, *Invite);
        FinalizeReceivedInvite(LocalUser, Invite, TAV_Success);
    }
}

void FCustomInvitesClient::OnSendInviteUiEvent(FProductUserId LocalUser, const FWideString& TargetAccountType,
                                               const FWideString& TargetAccountId, const FWideString& InviteId,
                                               TAV_UI_EventId EventId)
{
    const auto Acknowledge = [this](TAV_UI_EventId Id, TAV_EResult Result)
    { FNotificationRegistry::BroadcastFromWeakOwner<FUiEventAcknowledgedInternal>(Platform, Id, Result); };
    if (SendCustomNativeInviteRequestedListeners.IsEmpty())
    {
        TAV_LOG(LogTAVCustomInvites, Warning,
                u"Send Invite rejected. TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested must be called to "
                u"support this UI event.");
        Acknowledge(EventId, TAV_NotImplemented);
        return;
    }
    if (InviteId.IsEmpty())
    {
        TAV_LOG(LogTAVCustomInvites, Warning, u"Send Invite rejected. Invalid InviteId provided.");
        Acknowledge(EventId, TAV_InvalidParameters);
        return;
    }
    if (EventId == 0)
    {
        TAV_LOG(LogTAVCustomInvites, Warning, u"Send Invite rejected. Invalid TAV_UI_EventId provided.");
        Acknowledge(0, TAV_InvalidParameters);
        return;
    }
    SendCustomNativeInviteRequestedListeners.BroadcastSnapshot(LocalUser, TargetAccountType, TargetAccountId, InviteId,
                                                               EventId);
}

void FCustomInvitesClient::NotifyRequestToJoinAccepted(FProductUserId LocalUser, FProductUserId Target)
{
    RequestToJoinAcceptedListeners.BroadcastSnapshot(LocalUser, Target);
}

void FCustomInvitesClient::NotifyRequestToJoinRejected(FProductUserId LocalUser, FProductUserId Target)
{
    RequestToJoinRejectedListeners.BroadcastSnapshot(LocalUser, Target);
}
} // namespace Vell::Tarnwick
