/// \file Vell::Tarnwick::FUIClient, the component behind the UI interface: whether the social overlay host exists,
/// its driving on the game thread, the application and network status copies that keep the overlay from showing
/// while suspended or offline, the notification location and pause, the block, report and profile requests, the
/// forwarding of display-settings notifications to the overlay component, and the registry of UI event ids.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Overlay/Model/OverlayUiEvents.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/Social/SocialOverlayOwner.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "tav_ui.h"

using FUIUsageMetrics = TUsageMetrics<struct FUIUsageKind>;

namespace Vell::Tarnwick
{
/// Game thread only. Listeners and completions hold the client weakly and do nothing once it is gone, except that a
/// request already accepted still completes once (canceled) for the game.
class FUIClient : public virtual FSdkComponent, public TSharedSelf<FUIClient>, public FSocialOverlayOwner
{
public:
    static constexpr const char16_t* ComponentName = u"UIClient";
    using FSocialOverlayFactory = TCallable<TSharedPointer<FSocialOverlayJavascript>()>;

    FUIClient() = default;
    ~FUIClient() override = default;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId User, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override;
    FWideString GetName() const override { return ComponentName; }

    // ---- Exported operations, in interface order ----------------------------------------------------------------
    void ShowFriends(const TAV_UI_ShowFriendsOptions* Options, void* ClientData,
                     TGameFunction<TAV_UI_OnShowFriendsCallback> Callback);
    void HideFriends(const TAV_UI_HideFriendsOptions* Options, void* ClientData,
                     TGameFunction<TAV_UI_OnHideFriendsCallback> Callback);
    bool GetFriendsVisible(const TAV_UI_GetFriendsVisibleOptions* Options);
    bool GetFriendsExclusiveInput(const TAV_UI_GetFriendsExclusiveInputOptions* Options);
    uint64 AddNotifyDisplaySettingsUpdated(const TAV_UI_AddNotifyDisplaySettingsUpdatedOptions* Options,
                                           void* ClientData,
                                           TGameFunction<TAV_UI_OnDisplaySettingsUpdatedCallback> Callback);
    void RemoveNotifyDisplaySettingsUpdated(uint64 Id);
    TAV_EResult SetToggleFriendsKey(const TAV_UI_SetToggleFriendsKeyOptions* Options);
    TAV_UI_EKeyCombination GetToggleFriendsKey(const TAV_UI_GetToggleFriendsKeyOptions* Options);
    bool IsValidKeyCombination(TAV_UI_EKeyCombination KeyCombination) const;
    TAV_EResult SetToggleFriendsButton(const TAV_UI_SetToggleFriendsButtonOptions* Options);
    TAV_UI_EInputStateButtonFlags GetToggleFriendsButton(const TAV_UI_GetToggleFriendsButtonOptions* Options);
    bool IsValidButtonCombination(TAV_UI_EInputStateButtonFlags ButtonCombination) const;
    TAV_EResult SetDisplayPreference(const TAV_UI_SetDisplayPreferenceOptions* Options);
    TAV_UI_ENotificationLocation GetNotificationLocationPreference() const override
    {
        return TAV_UI_ENotificationLocation(NotificationLocation);
    }
    TAV_EResult AcknowledgeEventId(const TAV_UI_AcknowledgeEventIdOptions* Options);
    TAV_EResult ReportInputState(const TAV_UI_ReportInputStateOptions* Options);
    TAV_EResult PrePresent(const TAV_UI_PrePresentOptions* Options);
    void ShowBlockPlayer(const TAV_UI_ShowBlockPlayerOptions* Options, void* ClientData,
                         TGameFunction<TAV_UI_OnShowBlockPlayerCallback> Callback);
    void ShowReportPlayer(const TAV_UI_ShowReportPlayerOptions* Options, void* ClientData,
                          TGameFunction<TAV_UI_OnShowReportPlayerCallback> Callback);
    TAV_EResult PauseSocialOverlay(const TAV_UI_PauseSocialOverlayOptions* Options);
    bool IsSocialOverlayPaused(const TAV_UI_IsSocialOverlayPausedOptions* Options);
    uint64 AddNotifyMemoryMonitor(const TAV_UI_AddNotifyMemoryMonitorOptions* Options, void* ClientData,
                                  TGameFunction<TAV_UI_OnMemoryMonitorCallback> Callback);
    void RemoveNotifyMemoryMonitor(uint64 Id);
    void ShowNativeProfile(const TAV_UI_ShowNativeProfileOptions* Options, void* ClientData,
                           TGameFunction<TAV_UI_OnShowNativeProfileCallback> Callback);

    // ---- The rest of the interface -------------------------------------------------------------------------------
    TSharedPointer<FSocialOverlayJavascript> GetSocialOverlay() const override { return SocialOverlay; }
    // The three reserved slots.
    TAV_EResult ReservedOperation() const { return TAV_NotImplemented; }
    uint64 CreateUiEvent(const FWideString& Payload);
    uint64 CreateSessionPresenceUiEvent(const FWideString& Payload, const FWideString& KeyText, int32 Type);
    TOptionalValue<FUiEventFound> FindSessionPresenceUiEvent(const FWideString& KeyText, int32 Type) const override;
    uint64 CreateLobbyPresenceUiEvent(const FWideString& Payload, const FWideString& KeyText, int32 Type);
    TOptionalValue<FUiEventFound> FindLobbyPresenceUiEvent(const FWideString& KeyText, int32 Type) const override;
    uint64 CreateCustomUiEvent(const FWideString& Payload, const FWideString& KeyText);
    TOptionalValue<FUiEventFound> FindCustomUiEvent(const FWideString& KeyText) const override;
    TOptionalValue<FWideString> GetUiEventPayload(uint64 Id) const override;
    void RemoveUiEvent(uint64 Id) override;
    bool IsSocialOverlayPausedFlag() const override { return bSocialOverlayPaused; }
    // The real host, unless tests installed a factory.
    virtual TSharedPointer<FSocialOverlayJavascript> CreateSocialOverlay();
#if TAV_TEST_SEAMS
    // Tests: Host takes the place of the running one (empty: none).
    void SetSocialOverlayForTesting(TSharedPointer<FSocialOverlayJavascript> Host)
    {
        SocialOverlay = std::move(Host);
    }

    // Tests: the hosts CreateSocialOverlay makes from now on (empty: none).
    static void SetSocialOverlayFactoryForTesting(FSocialOverlayFactory&& Factory);
#endif
    int32 GetNetworkStatusCopy() const
    {
        return NetworkStatus;
    }

    // ---- Usage and completions -------------------------------------------------------------------------------
    // An invalid usage while the platform lives.
    static void RecordInvalidUsage(TWeakPointer<FVaveRazidPlatform> Platform, FWideString ComponentName,
                                   FWideString ApiName)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            RecordApiUsage(Pinned, std::move(ComponentName), std::move(ApiName), EUsageOutcome::InvalidUsage);
    }
    static void RecordApiUsage(TSharedPointer<FVaveRazidPlatform> Platform, FWideString ComponentName,
                               FWideString ApiName, EUsageOutcome Outcome)
    {
        ::RecordApiUsage<FUIUsageMetrics>(std::move(Platform), std::move(ComponentName), std::move(ApiName), Outcome);
    }
    static void RecordApiResult(TSharedPointer<FVaveRazidPlatform> Platform, FWideString ComponentName,
                                FWideString ApiName, TAV_EResult Result)
    {
        RecordApiResultUsage<FUIUsageMetrics>(std::move(Platform), std::move(ComponentName), std::move(ApiName),
                                              Result);
    }
    // The game's callback runs on a later tick with its record filled by Completion, never inside this call; the
    // queued completion holds the platform only weakly. Completion is left empty.
    template <typename InfoType>
    static void PostCompletion(TWeakPointer<FVaveRazidPlatform> Platform,
                               TGameFunction<void (*)(const InfoType*)> GameCallback, void* ClientData,
                               TAV_EResult ResultCode, TCallable<void(InfoType*)>& Completion)
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        TCompletionClosureSource<InfoType> Source{Platform, ClientData, GameCallback, std::move(Completion)};
        Completion.Reset();
        if (Pinned)
            Pinned->EnqueueCompletionCallback(std::move(Source), ResultCode);
    }

private:
    template <typename InfoType>
    void RunShowOrHide(bool bShow, const char16_t* ApiName, int32 ApiVersion, FVellAccountId LocalUser,
                       void* ClientData, TGameFunction<void (*)(const InfoType*)> Callback);
    template <typename InfoType>
    void RunPlatformRequest(bool bReport, int32 ApiVersion, FVellAccountId LocalUser, FVellAccountId TargetUser,
                            void* ClientData, TGameFunction<void (*)(const InfoType*)> Callback);
    TAV_EResult RunToggleBinding(const char16_t* ApiName, int32 ApiVersion, bool bButton, uint32 Value);
    // The bound toggle key or button; 0 (with a line) when the version, the overlay or the binding is missing.
    uint32 ReadToggleBinding(const char16_t* ApiName, int32 ApiVersion, bool bButton) const;
    bool GetVisibilityFlag(bool bExclusive, int32 ApiVersion, FVellAccountId LocalUser);
    TAV_EResult CheckUser(FVellAccountId LocalUser) const;
    bool IsSocialOverlayPlatformRequestsEnabled() const;
    uint64 AddUiEvent(const FWideString& Payload, TOptionalValue<FUiEventKey>&& SecondaryKey);
    TOptionalValue<FUiEventFound> FindUiEvent(const FUiEventKey& Key) const;
    void OnApplicationStatusChanged(int32 Previous, int32 Current);
    void OnNetworkStatusChanged(int32 Current);

    TWeakPointer<FVaveRazidPlatform> Platform;
    TSharedPointer<FSocialOverlayJavascript> SocialOverlay;
    uint32 NotificationLocation = TAV_UNL_BottomRight;
    bool bSocialOverlayPaused = false;
    THashMap<uint64, FUiEventRecord> UiEvents;
    THashMap<FUiEventKey, uint64> UiEventsByKey;
    int32 ApplicationStatus = TAV_AS_Foreground;
    int32 NetworkStatus = TAV_NS_Online;
    uint64 ApplicationStatusListenerId = 0;
    uint64 NetworkStatusListenerId = 0;
};
} // namespace Vell::Tarnwick

#if TAV_TEST_SEAMS
// Tests: makes Host the platform's UI client's host from now on (empty: none).
void SetSocialOverlayHostForTesting(const FVaveRazidPlatform& Platform,
                                    TSharedPointer<Vell::Tarnwick::FSocialOverlayJavascript> Host);
#endif
