/// \file The UI client's exported operations: showing and hiding the social overlay, its visibility, the toggle key
/// and button, the notification location, pausing, the block, report and profile requests, and the forwarding of
/// display-settings and memory-monitor notifications to the overlay component.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Overlay/UI/UIClient.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Social/ToggleKeyNames.h"
#include "Sdk/OverlayHost/OverlayComponent.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Services/Friends/OverlayFriendAction.h"
#include "Sdk/Services/Friends/SocialOverlayRequests.h"

namespace Vell::Tarnwick
{
namespace
{
using FUIUsageCall = TUsageCall<FUIUsageMetrics>;
template <typename InfoType> using TUICall = TComponentCall<InfoType, FUIUsageMetrics>;

TSharedPointer<FOverlayComponent> OverlayOf(const TWeakPointer<FVaveRazidPlatform>& Platform)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned ? Pinned->GetComponent<FOverlayComponent>() : TSharedPointer<FOverlayComponent>();
}
} // namespace

TAV_EResult FUIClient::CheckUser(FVellAccountId LocalUser) const
{
    return CheckPlatformAccountLogin(Platform.Pin(), LocalUser);
}

// ---- Show and hide -------------------------------------------------------------------------------------------------

template <typename InfoType>
void FUIClient::RunShowOrHide(bool bShow, const char16_t* ApiName, int32 ApiVersion, FVellAccountId LocalUser,
                              void* ClientData, TGameFunction<void (*)(const InfoType*)> Callback)
{
    TUICall<InfoType> Call(Platform, u"UI", ApiName, ClientData, Callback);
    Call.Info.LocalUserId = LocalUser.Handle;
    if (!Call.CheckVersion(ApiVersion, 1, 1, LogTAVUI))
        return;
    if (bShow && ApplicationStatus == TAV_AS_BackgroundSuspended)
    {
        TAV_LOG(LogTAVUI, Log, u"TAV_UI_ShowFriends: Cannot show friends while application is marked as suspended.");
        return Call.Finish(EUsageOutcome::Failure, TAV_ApplicationSuspended);
    }
    if (bShow && NetworkStatus != TAV_NS_Online)
    {
        TAV_LOG(LogTAVUI, Log, u"TAV_UI_ShowFriends: Cannot show friends while network is disconnected.");
        return Call.Finish(EUsageOutcome::Failure, TAV_NetworkDisconnected);
    }
    if (const TAV_EResult Code = CheckUser(LocalUser))
    {
        TAV_LOG(LogTAVUI, Error, u"Invalid parameter %sOptions.LocalUserId reason: User validation failed.", ApiName);
        return Call.Refuse(Code);
    }
    if (!SocialOverlay)
        return Call.Refuse(TAV_NotConfigured);
    FSocialOverlayJavascript::FResultCompletion Done = [Weak = GetWeakSelf(), Call](TAV_EResult Result)
    {
        if (Weak.Pin())
            return Call.FinishWithResult(Result);
        // The client went first: the game's callback still runs once.
        Call.Post(TAV_Canceled);
    };
    if (bShow)
        SocialOverlay->ShowOverlay(LocalUser, std::move(Done));
    else
        SocialOverlay->HideOverlay(LocalUser, std::move(Done));
}

void FUIClient::ShowFriends(const TAV_UI_ShowFriendsOptions* Options, void* ClientData,
                            TGameFunction<TAV_UI_OnShowFriendsCallback> Callback)
{
    RunShowOrHide(true, u"TAV_UI_ShowFriends", Options->ApiVersion, FVellAccountId{Options->LocalUserId}, ClientData,
                  Callback);
}

void FUIClient::HideFriends(const TAV_UI_HideFriendsOptions* Options, void* ClientData,
                            TGameFunction<TAV_UI_OnHideFriendsCallback> Callback)
{
    RunShowOrHide(false, u"TAV_UI_HideFriends", Options->ApiVersion, FVellAccountId{Options->LocalUserId}, ClientData,
                  Callback);
}

bool FUIClient::GetVisibilityFlag(bool bExclusive, int32 ApiVersion, FVellAccountId LocalUser)
{
    const char16_t* ApiName = bExclusive ? u"TAV_UI_GetFriendsExclusiveInput" : u"TAV_UI_GetFriendsVisible";
    const char16_t* Short = bExclusive ? u"GetExclusiveInput" : u"GetVisible";
    if (!FUIUsageCall(Platform, u"UI", ApiName).CheckVersion(ApiVersion, 1, 1, LogTAVUI, EUsageOutcome::NotRecorded))
        return false;
    if (!SocialOverlay)
    {
        TAV_LOG(LogTAVUI, Warning, u"TAV_UI_%s failed because the overlay is not currently configured.", Short);
        return false;
    }
    if (const TAV_EResult Code = CheckUser(LocalUser))
    {
        TAV_LOG(LogTAVUI, Error, u"Invalid parameter %sOptions.LocalUserId reason: User validation failed: %s", ApiName,
                *ResultCodeToWideString(Code));
        return false;
    }
    bool bVisible = false;
    bool bExclusiveInput = false;
    const TAV_EResult Code = SocialOverlay->GetVisibility(LocalUser, bVisible, bExclusiveInput);
    if (Code != TAV_Success)
    {
        TAV_LOG(LogTAVUI, Error, u"Invalid parameter %sOptions.LocalUserId reason: %s failed: %s", ApiName,
                bExclusive ? u"GetExclusiveInput" : u"GetVisibility", *ResultCodeToWideString(Code));
        return false;
    }
    return bExclusive ? bExclusiveInput : bVisible;
}

bool FUIClient::GetFriendsVisible(const TAV_UI_GetFriendsVisibleOptions* Options)
{
    return GetVisibilityFlag(false, Options->ApiVersion, FVellAccountId{Options->LocalUserId});
}

bool FUIClient::GetFriendsExclusiveInput(const TAV_UI_GetFriendsExclusiveInputOptions* Options)
{
    return GetVisibilityFlag(true, Options->ApiVersion, FVellAccountId{Options->LocalUserId});
}

// ---- Forwarding to the overlay component ---------------------------------------------------------------------------

uint64 FUIClient::AddNotifyDisplaySettingsUpdated(const TAV_UI_AddNotifyDisplaySettingsUpdatedOptions* Options,
                                                  void* ClientData,
                                                  TGameFunction<TAV_UI_OnDisplaySettingsUpdatedCallback> Callback)
{
    if (!FUIUsageCall(Platform, u"UI", u"TAV_UI_AddNotifyDisplaySettingsUpdated")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVUI, EUsageOutcome::NotRecorded))
        return 0;
    const TSharedPointer<FOverlayComponent> Overlay = OverlayOf(Platform);
    if (!Overlay)
    {
        TAV_LOG(LogTAVUI, Warning,
                u"TAV_UI_AddNotifyDisplaySettingsUpdated failed because the overlay is not currently configured.");
        return 0;
    }
    return Overlay->AddNotifyDisplaySettingsUpdated(
        [ClientData, Callback](const FOverlayVisibility* Visibility)
        {
            const TAV_UI_OnDisplaySettingsUpdatedCallbackInfo Info{ClientData, Visibility->bAnyVisible ? 1 : 0,
                                                                   Visibility->bAnyExclusiveInput ? 1 : 0};
            Callback(&Info);
        });
}

void FUIClient::RemoveNotifyDisplaySettingsUpdated(uint64 Id)
{
    if (const TSharedPointer<FOverlayComponent> Overlay = OverlayOf(Platform))
        Overlay->RemoveNotifyDisplaySettingsUpdated(&Id);
}

uint64 FUIClient::AddNotifyMemoryMonitor(const TAV_UI_AddNotifyMemoryMonitorOptions* Options, void* ClientData,
                                         TGameFunction<TAV_UI_OnMemoryMonitorCallback> Callback)
{
    (void)ClientData;
    (void)Callback;
    if (!FUIUsageCall(Platform, u"UI", u"TAV_UI_AddNotifyMemoryMonitor")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVUI, EUsageOutcome::NotRecorded))
        return 0;
    const TSharedPointer<FOverlayComponent> Overlay = OverlayOf(Platform);
    if (!Overlay)
    {
        TAV_LOG(LogTAVUI, Warning, u"TAV_UI_AddNotifyMemoryMonitor overlay interface not present in FUIClient");
        return 0;
    }
    // The overlay accepts no memory monitor on this platform and gives a null handle.
    void* Handle = nullptr;
    Overlay->AddNotifyMemoryMonitor(&Handle);
    return reinterpret_cast<uint64>(Handle);
}

void FUIClient::RemoveNotifyMemoryMonitor(uint64 Id)
{
    const TSharedPointer<FOverlayComponent> Overlay = OverlayOf(Platform);
    if (!Overlay)
    {
        TAV_LOG(LogTAVUI, Warning, u"TAV_UI_RemoveNotifyMemoryMonitor overlay interface not present in FUIClient");
        return;
    }
    Overlay->RemoveNotifyMemoryMonitor(reinterpret_cast<void*>(Id));
}

// ---- Toggle key and button, preferences ----------------------------------------------------------------------------

TAV_EResult FUIClient::RunToggleBinding(const char16_t* ApiName, int32 ApiVersion, bool bButton, uint32 Value)
{
    const FUIUsageCall Usage(Platform, u"UI", ApiName);
    if (!Usage.CheckVersion(ApiVersion, 1, 1, LogTAVUI))
        return TAV_IncompatibleVersion;
    if (!SocialOverlay)
    {
        Usage.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotConfigured;
    }
    const TAV_EResult Code = bButton ? SocialOverlay->BindToggleButton(Value) : SocialOverlay->BindToggleKey(Value);
    // A binding that took records nothing.
    if (Code != TAV_Success)
        Usage.RecordResult(Code);
    return Code;
}

TAV_EResult FUIClient::SetToggleFriendsKey(const TAV_UI_SetToggleFriendsKeyOptions* Options)
{
    return RunToggleBinding(u"TAV_UI_SetToggleFriendsKey", Options->ApiVersion, false, uint32(Options->KeyCombination));
}

TAV_EResult FUIClient::SetToggleFriendsButton(const TAV_UI_SetToggleFriendsButtonOptions* Options)
{
    return RunToggleBinding(u"TAV_UI_SetToggleFriendsButton", Options->ApiVersion, true,
                            uint32(Options->ButtonCombination));
}

uint32 FUIClient::ReadToggleBinding(const char16_t* ApiName, int32 ApiVersion, bool bButton) const
{
    if (!FUIUsageCall(Platform, u"UI", ApiName).CheckVersion(ApiVersion, 1, 1, LogTAVUI, EUsageOutcome::NotRecorded))
        return 0;
    if (!SocialOverlay)
    {
        TAV_LOG(LogTAVUI, Warning, u"%s failed because the overlay is not currently configured.", ApiName);
        return 0;
    }
    if (const uint32 Bound = bButton ? SocialOverlay->GetBoundToggleButton() : SocialOverlay->GetBoundToggleKey())
        return Bound;
    TAV_LOG(LogTAVUI, Error, u"%s failed because the %s failed to bind previously.", ApiName,
            bButton ? u"button" : u"key");
    return 0;
}

TAV_UI_EKeyCombination FUIClient::GetToggleFriendsKey(const TAV_UI_GetToggleFriendsKeyOptions* Options)
{
    return TAV_UI_EKeyCombination(ReadToggleBinding(u"TAV_UI_GetToggleFriendsKey", Options->ApiVersion, false));
}

TAV_UI_EInputStateButtonFlags FUIClient::GetToggleFriendsButton(const TAV_UI_GetToggleFriendsButtonOptions* Options)
{
    return TAV_UI_EInputStateButtonFlags(
        ReadToggleBinding(u"TAV_UI_GetToggleFriendsButton", Options->ApiVersion, true));
}

bool FUIClient::IsValidKeyCombination(TAV_UI_EKeyCombination KeyCombination) const
{
    return Vell::Tarnwick::IsValidKeyCombination(uint32(KeyCombination));
}

bool FUIClient::IsValidButtonCombination(TAV_UI_EInputStateButtonFlags ButtonCombination) const
{
    return Vell::Tarnwick::IsValidButtonCombination(uint32(ButtonCombination));
}

TAV_EResult FUIClient::SetDisplayPreference(const TAV_UI_SetDisplayPreferenceOptions* Options)
{
    if (!FUIUsageCall(Platform, u"UI", u"TAV_UI_SetDisplayPreference")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVUI, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!SocialOverlay)
        return TAV_NotConfigured;
    const uint32 Location = uint32(Options->NotificationLocation);
    if (Location > 3)
    {
        TAV_LOG(LogTAVUI, Error,
                u"Invalid parameter TAV_UI_SetDisplayPreferenceOptions.NotificationLocation reason: (%d), expected "
                u"valid TAV_UI_ENotificationLocation value.",
                Options->NotificationLocation);
        return TAV_InvalidParameters;
    }
    if (Location == NotificationLocation)
        return TAV_NoChange;
    NotificationLocation = Location;
    SocialOverlay->OnDisplayPreferenceChanged();
    return TAV_Success;
}

TAV_EResult FUIClient::ReportInputState(const TAV_UI_ReportInputStateOptions*)
{
    TAV_LOG(LogTAVUI, Warning, u"TAV_UI_ReportInputState is not implemented on this platform.");
    return TAV_NotImplemented;
}

TAV_EResult FUIClient::PrePresent(const TAV_UI_PrePresentOptions*)
{
    TAV_LOG(LogTAVUI, Warning, u"TAV_UI_PrePresent is not implemented on this platform.");
    return TAV_NotImplemented;
}

TAV_EResult FUIClient::PauseSocialOverlay(const TAV_UI_PauseSocialOverlayOptions* Options)
{
    const FUIUsageCall Usage(Platform, u"UI", u"TAV_UI_PauseSocialOverlay");
    if (!Usage.CheckVersion(Options->ApiVersion, 1, 1, LogTAVUI))
        return TAV_InvalidParameters;
    if (!SocialOverlay)
    {
        Usage.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotConfigured;
    }
    const bool bPaused = Options->bIsPaused == 1;
    if (bPaused != bSocialOverlayPaused)
    {
        bSocialOverlayPaused = bPaused;
        SocialOverlay->SetPaused(bPaused);
    }
    return TAV_Success;
}

bool FUIClient::IsSocialOverlayPaused(const TAV_UI_IsSocialOverlayPausedOptions* Options)
{
    const FUIUsageCall Usage(Platform, u"UI", u"TAV_UI_IsSocialOverlayPaused");
    if (!Usage.CheckVersion(Options->ApiVersion, 1, 1, LogTAVUI))
        return false;
    if (!SocialOverlay)
    {
        Usage.Record(EUsageOutcome::InvalidUsage);
        return false;
    }
    return bSocialOverlayPaused;
}

// ---- Block, report, profile ----------------------------------------------------------------------------------------

bool FUIClient::IsSocialOverlayPlatformRequestsEnabled() const
{
    return SocialOverlay && SocialOverlay->IsFeatureEnabled(FSocialOverlayJavascript::PlatformRequestFeatureBit);
}

template <typename InfoType>
void FUIClient::RunPlatformRequest(bool bReport, int32 ApiVersion, FVellAccountId LocalUser, FVellAccountId TargetUser,
                                   void* ClientData, TGameFunction<void (*)(const InfoType*)> Callback)
{
    const char16_t* ApiName = bReport ? u"TAV_UI_ShowReportPlayer" : u"TAV_UI_ShowBlockPlayer";
    const char16_t* What = bReport ? u"report player" : u"block player";
    TUICall<InfoType> Call(Platform, u"UI", ApiName, ClientData, Callback);
    Call.Info.LocalUserId = LocalUser.Handle;
    Call.Info.TargetUserId = TargetUser.Handle;
    if (!Call.CheckVersion(ApiVersion, 1, 1, LogTAVUI))
        return;
    if (const TAV_EResult Code = CheckUser(LocalUser))
    {
        TAV_LOG(LogTAVUI, Error, u"Invalid parameter %sOptions.LocalUserId reason: User validation failed: %s", ApiName,
                *ResultCodeToWideString(Code));
        return Call.Refuse(Code);
    }
    if (!FAccountIdRegistry::ContainsVellAccountId(TargetUser.Handle))
    {
        TAV_LOG(LogTAVUI, Log, u"%s: TargetUserId is invalid", ApiName);
        return Call.Refuse(bReport ? TAV_InvalidUser : TAV_InvalidParameters);
    }
    if (ApplicationStatus == TAV_AS_BackgroundSuspended)
    {
        TAV_LOG(LogTAVUI, Log, u"%s: Cannot show %s while application is marked as suspended.", ApiName, What);
        return Call.Finish(EUsageOutcome::Failure, TAV_ApplicationSuspended);
    }
    if (NetworkStatus != TAV_NS_Online)
    {
        TAV_LOG(LogTAVUI, Log, u"%s: Cannot show %s while network is disconnected.", ApiName, What);
        return Call.Finish(EUsageOutcome::Failure, TAV_NetworkDisconnected);
    }
    if (!IsSocialOverlayPlatformRequestsEnabled())
        return Call.Refuse(TAV_NotConfigured);
    if (bReport)
    {
        TAV_LOG(LogTAVUI, Log, u"Social Overlay will be notified of the Show Report request.");
    }
    // The handler may run its copy of the completion more than once; the game hears only the first answer.
    const FPlatformRequestCompletion Done = [Weak = GetWeakSelf(), Call, bAnswered = false](TAV_EResult Result) mutable
    {
        if (bAnswered)
            return;
        bAnswered = true;
        if (Weak.Pin())
            return Call.Finish(Result == TAV_Success ? EUsageOutcome::Success : EUsageOutcome::Failure, Result);
        Call.Post(TAV_Canceled);
    };
    const int32 Action = bReport ? EOverlayFriendAction::ReportUser : EOverlayFriendAction::BlockUser;
    if (FNotificationRegistry::BroadcastFromWeakOwner<FPlatformRequest>(Platform, LocalUser, TargetUser, Action, Done) >
        0)
        return;
    TAV_LOG(LogTAVUI, Error, u"Social Overlay platform requests feature in unexpected disabled state.");
    Call.Refuse(TAV_NotConfigured);
}

void FUIClient::ShowBlockPlayer(const TAV_UI_ShowBlockPlayerOptions* Options, void* ClientData,
                                TGameFunction<TAV_UI_OnShowBlockPlayerCallback> Callback)
{
    RunPlatformRequest(false, Options->ApiVersion, FVellAccountId{Options->LocalUserId},
                       FVellAccountId{Options->TargetUserId}, ClientData, Callback);
}

void FUIClient::ShowReportPlayer(const TAV_UI_ShowReportPlayerOptions* Options, void* ClientData,
                                 TGameFunction<TAV_UI_OnShowReportPlayerCallback> Callback)
{
    RunPlatformRequest(true, Options->ApiVersion, FVellAccountId{Options->LocalUserId},
                       FVellAccountId{Options->TargetUserId}, ClientData, Callback);
}

void FUIClient::ShowNativeProfile(const TAV_UI_ShowNativeProfileOptions* Options, void* ClientData,
                                  TGameFunction<TAV_UI_OnShowNativeProfileCallback> Callback)
{
    const FVellAccountId LocalUser{Options->LocalUserId};
    const FVellAccountId TargetUser{Options->TargetUserId};
    TUICall<TAV_UI_ShowNativeProfileCallbackInfo> Call(Platform, u"UI", u"TAV_UI_ShowNativeProfile", ClientData,
                                                       Callback);
    Call.Info.LocalUserId = LocalUser.Handle;
    Call.Info.TargetUserId = TargetUser.Handle;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVUI))
        return;
    if (const TAV_EResult Code = CheckUser(LocalUser))
    {
        TAV_LOG(LogTAVUI, Error,
                u"Invalid parameter TAV_UI_ShowNativeProfileOptions.LocalUserId reason: User validation failed: %s",
                *ResultCodeToWideString(Code));
        return Call.Refuse(Code);
    }
    if (!FAccountIdRegistry::ContainsVellAccountId(TargetUser.Handle))
    {
        TAV_LOG(LogTAVUI, Log, u"TAV_UI_ShowNativeProfile: TargetUserId is invalid");
        return Call.Refuse(TAV_InvalidUser);
    }
    if (ApplicationStatus == TAV_AS_BackgroundSuspended)
    {
        TAV_LOG(LogTAVUI, Log,
                u"TAV_UI_ShowNativeProfile: Cannot show native profile while application is marked as suspended.");
        return Call.Finish(EUsageOutcome::Failure, TAV_ApplicationSuspended);
    }
    if (NetworkStatus != TAV_NS_Online)
    {
        TAV_LOG(LogTAVUI, Log, u"TAV_UI_ShowNativeProfile: Cannot show native profile while network is disconnected.");
        return Call.Finish(EUsageOutcome::Failure, TAV_NetworkDisconnected);
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    ResolveIntegratedPlatformAccount(
        Pinned, TargetUser,
        [Weak = GetWeakSelf(), Call, LocalUser](bool bResolved, const FIntegratedPlatformAccountId& Account)
        {
            if (!Weak.Pin())
                return Call.Post(TAV_Canceled);
            const TSharedPointer<FVaveRazidPlatform> Live = Call.GetPlatform().Pin();
            const TSharedPointer<IIntegratedPlatform> Provider =
                bResolved && Live && Account.IsValid() ? Live->GetIntegratedPlatform(Account.PlatformType) : nullptr;
            TAV_EResult Result = TAV_NotFound;
            if (Provider)
            {
                // Whether the page opened is not reported: the request counts as done.
                Provider->ShowProfileUI(LocalUser, Account);
                Result = TAV_Success;
            }
            Call.Finish(Result == TAV_Success ? EUsageOutcome::Success : EUsageOutcome::Failure, Result);
        });
}
} // namespace Vell::Tarnwick
