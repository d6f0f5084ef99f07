/// \file The friends feature: the Friends client's friends into each local user's friends and presences, and the
/// page's "show-native-profile".
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace
{
// The Friends client's relation as the page's friend type; unset: the friend's entries go.
TOptionalValue<EOverlayFriendStatus::Type> FriendTypeOfRelation(const TOptionalValue<int32>& Status)
{
    if (!Status.IsSet())
    {
        return {};
    }
    switch (Status.GetValue())
    {
    case 1:
        return EOverlayFriendStatus::Outgoing;
    case 2:
        return EOverlayFriendStatus::Incoming;
    case 3:
        return EOverlayFriendStatus::Accepted;
    default:
        return {};
    }
}

// What a new friend shows until its presence is known.
FOverlayPresence MakeOfflineFriendPresence()
{
    FOverlayPresence Presence;
    Presence.Status = EOverlayPresenceStatus::Offline;
    Presence.AppId = FWideString();
    Presence.AppName = FWideString();
    Presence.DetailedStatus = FWideString();
    Presence.Joinable = false;
    Presence.SameSession = false;
    Presence.Platform = EOverlayPlatform::Unknown;
    return Presence;
}
} // namespace

void FFriendsFeature::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                           const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock)
{
    const TSharedPointer<FNotificationRegistry> Hub = BeginInitRegistry(InPlatform, InFeatureList, false);
    if (!Hub)
    {
        return;
    }
    const TWeakPointer<FSocialOverlayFeatureCommon> Weak = GetWeakSelf();
    Registrations.Add(Hub->AddHandler<FFriendsStateUpdateRequest>(
        [Weak](FVellAccountId LocalUser, FVellAccountId Friend, TOptionalValue<int32> Status,
               const FFriendsStateRecord* Record)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
            {
                static_cast<FFriendsFeature*>(Self.Get())
                    ->HandleFriendsStateUpdateRequest(LocalUser, Friend, std::move(Status), Record);
            }
        }));
    Registrations.Add(AddFeatureIntentHandler(*Hub, Weak, &FFriendsFeature::HandleNativeProfileIntent));
}

void FFriendsFeature::StartForUser(FVellAccountId, FVellAccountId LocalUser)
{
    if (State != ESocialOverlayFeatureState::Ready || !BeginStartForUser(true))
    {
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || GetFriendsCountForOverlay(*Pinned, LocalUser) != 0)
    {
        return;
    }
    // The friends arrive through the Friends client's reports as it applies the answer.
    QueryFriendsForOverlay(*Pinned, LocalUser,
                           [](TAV_EResult Result)
                           {
                               if (Result != TAV_Success && Result != TAV_OperationWillRetry)
                               {
                                   TAV_LOG(LogTAVUI, Error,
                                           u"Social Overlay: Friends was not populated due to error (%s).",
                                           *ResultCodeToWideString(Result));
                               }
                           });
}

void FFriendsFeature::HandleFriendsStateUpdateRequest(FVellAccountId LocalUser, FVellAccountId Friend,
                                                      TOptionalValue<int32> Status, const FFriendsStateRecord* Record)
{
    const FAccountIdVariant Key = MakeVellAccountKey(Friend);
    const TOptionalValue<EOverlayFriendStatus::Type> Type = FriendTypeOfRelation(Status);
    if (!Type.IsSet())
    {
        if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser))
        {
            RemoveFriendEntries(*Context, Key);
        }
        return;
    }
    if (!Record)
    {
        TAV_LOG(LogTAVUI, Error, u"Social Overlay: HandleFriendsStateUpdateRequest - TargetUser is invalid!");
        return;
    }
    if (!Record->SanitizedDisplayName.IsSet())
    {
        TAV_LOG(LogTAVUI, Warning,
                u"Social Overlay: HandleFriendsStateUpdateRequest - Sanitized display name is not set!");
        return;
    }
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandleFriendsStateUpdateRequest - Sanitized display name: %s",
            u"<Redacted>");
    FOverlayFriendStatus Entry;
    Entry.DisplayName = Record->SanitizedDisplayName.GetValue();
    Entry.Type = Type.GetValue();
    SetFriendStatusEntry(Platform, LocalUser, Key, Entry);
    const FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser);
    if (Context && !Context->Documents.Presences.Find(Key))
    {
        SharePresence(Platform, LocalUser, Friend, MakeOfflineFriendPresence());
    }
}

FSocialOverlayIntent FFriendsFeature::HandleNativeProfileIntent(FVellAccountId LocalUser,
                                                                const FNativeProfileIntent& Asked)
{
    const FOverlayUserReference& Target = Asked.Payload;
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleNativeProfileIntent");
    if (!Target.AccountId.IsSet())
    {
        return MakeCompletedSocialOverlayIntent<FNativeProfileIntent>(TAV_InvalidParameters);
    }
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FNativeProfileIntent>();
    const FAccountIdVariant& Account = Target.AccountId.GetValue();
    Intent.Status.Id = Account.ToKeyString();
    const TWeakPointer<FVaveRazidPlatform> WeakPlatform = Platform;
    auto Finish =
        [WeakPlatform, LocalUser, Intent](bool bResolved, const FIntegratedPlatformAccountId& Resolved) mutable
    {
        const TSharedPointer<FVaveRazidPlatform> Live = WeakPlatform.Pin();
        const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform> Provider =
            bResolved && Live && Resolved.IsValid() ? Live->GetIntegratedPlatform(Resolved.PlatformType) : nullptr;
        TAV_EResult Result = TAV_NotFound;
        if (Provider)
        {
            // The provider's own outcome is not awaited.
            Provider->ShowProfileUI(LocalUser, Resolved);
            Result = TAV_Success;
        }
        Intent.Complete(Result);
        SetIntentStatus(WeakPlatform, LocalUser, Intent.CorrelationId, Intent.Status);
    };
    if (const FIntegratedPlatformAccountId* Integrated = Account.Value.GetIf<3>())
    {
        Finish(true, *Integrated);
    }
    else if (const FVellAccountId* Vell = Account.Value.GetIf<1>(); Vell && Platform.Pin())
    {
        ResolveIntegratedPlatformAccount(Platform.Pin(), *Vell, std::move(Finish));
    }
    else
    {
        Finish(false, FIntegratedPlatformAccountId());
    }
    return Intent;
}
