/// \file FSocialOverlayJavascript, the social overlay host: one embedded browser per logged-in local user showing the
/// social page, its address (with a one-time exchange code), the user contexts and their documents, page loading
/// and retries, display settings, pause, show and hide, and the toggle key and button.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/NotificationList.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Overlay/Model/SocialOverlayDocuments.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Overlay/Social/SocialOverlayFeatureCommon.h"
#include "Sdk/OverlayHost/BrowserManager.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "tav_result.h"

class FVaveRazidPlatform;
struct FLobbyOperationFinishedNotification;

namespace Vell::Tarnwick
{
struct FSocialOverlayIntent;
struct FOverlayAnalyticEvent;
struct FOverlayDisplayUpdate;
struct FUiEventFound;
// The address of one user's page. CodeVerifier is set when Url carries an exchange code.
struct FSocialUrlInfo
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId AccountId;
    FWideString BaseUrl;
    FWideString Url;
    TOptionalValue<FWideString> CodeVerifier;
};

struct FSocialOverlayHitBox
{
    TAV_BITWISE_RELOCATABLE;
    double Left = 0;
    double Right = 0;
    double Top = 0;
    double Bottom = 0;
};

// Requested display settings; every field optional.
struct FSocialOverlayDisplayRequest
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<bool> Visible;
    TOptionalValue<bool> ExclusiveInput;
    TOptionalValue<FSocialOverlayHitBox> HitBox;
};

// The partial hot-key record of a toggle event: key or button names, the pressed flag, each optional.
struct FSocialOverlayHotKeyEvent
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<TArray<FWideString>> Keys;
    TOptionalValue<bool> Pressed;
};

// The host's own part of a user's record; the documents and their marks are the user's FSocialOverlayUserContext.
struct FSocialOverlayUserState
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<uint64> BrowserId;
    TOptionalValue<float> RetryDelay;
    uint32 RetryCount = 0;
    bool bShownOnce = false;
    bool bLoading = false;
    bool bPageReady = false;
    TOptionalValue<FSocialUrlInfo> UrlInfo;
    bool bShowRequested = false;
    TOptionalValue<FSocialOverlayDisplayRequest> RecordedDisplaySettings;
};

// What the host keeps with one user's page: the account, the one-shot load result with what waits for it, and the
// push bookkeeping (the page's listener number, whether the next push is an initialization, the notes for its
// reason and the documents as the page was last sent them).
class FSocialOverlayBrowserState final : public FBrowserContext
{
public:
    using FLoadContinuation = TCallable<void(TAV_EResult)>;

    FVellAccountId AccountId;
    TOptionalValue<int32> LoadResult;
    FLoadContinuation PendingCompletion;
    bool bInitialPayloadPending = true;
    // Pushes go only to pages above 0.
    int32 ListenerNumber = 0;
    FWideString HandledNotes;
    FSocialOverlayUserDocuments Delivered;

    // The first result is kept and fires what waits; a different later one is only logged.
    void SetLoadResult(TAV_EResult Result);
    // Waits behind what already waits: every waiter hears the one result, in arrival order.
    void AddLoadContinuation(FLoadContinuation&& Continuation);
    // Runs what waits when the result is known (and lets it go).
    void FirePending();
};

/// Game thread only. The UI client holds the only strong reference; every callback holds the host weakly.
class FSocialOverlayJavascript : public TSharedSelf<FSocialOverlayJavascript>
{
public:
    // Bit 8: the overlay carries out platform requests (friend invites, block and report).
    static constexpr int32 PlatformRequestFeatureBit = 8;
    static constexpr uint32 DefaultToggleKey = 0x10044;
    static constexpr uint32 RetryLimit = 10;
    // A page load the browser has not answered after this long fails, as a load that reported a failure would.
    static constexpr float DefaultLoadTimeoutSeconds = 30.0f;
    static constexpr int32 EventHubRegistrationCount = 7;
    using FResultCompletion = TCallable<void(TAV_EResult)>;
    using FUrlInfoResult = TVariantValue<FSocialUrlInfo, TAV_EResult>;
    using FUrlInfoCompletion = TCallable<void(FUrlInfoResult&&)>;
    using FContextMap = THashMap<FVellAccountId, FSocialOverlayUserState>;

    FSocialOverlayJavascript();
    virtual ~FSocialOverlayJavascript();

    // The feature list's enabled set: the defaults until a user logs in or a page narrows it.
    bool IsFeatureEnabled(int32 Bit) const { return Features->IsFeatureEnabled(Bit); }

    // ---- What the UI client drives -----------------------------------------------------------------------------
    virtual void Init(const TSharedPointer<FVaveRazidPlatform>& Platform);
    // Reads the host's keys of the section; false: the overlay cannot be set up (the UI client drops the host).
    // Called after Init, again on every configuration update.
    virtual bool UpdateConfiguration(const FWideString& SectionName);
    virtual void Shutdown();
    virtual void Tick(float DeltaSeconds);
    virtual void ShowOverlay(FVellAccountId LocalUser, FResultCompletion&& Completion);
    virtual void HideOverlay(FVellAccountId LocalUser, FResultCompletion&& Completion);
    virtual void HideOverlayForAllUsers();
    // Removes every context and adds them again, primary first.
    virtual void ResumeAfterSuspension();
    virtual void AddLocalUser(FVellAccountId LocalUser);
    virtual void RemoveLocalUser(FVellAccountId LocalUser);
    virtual void HandleProductUserLogin(FProductUserId User) { (void)User; }
    // TAV_NotFound when the user has no context; else the user's visibility.
    virtual TAV_EResult GetVisibility(FVellAccountId LocalUser, bool& bOutVisible, bool& bOutExclusiveInput);
    virtual TAV_EResult BindToggleKey(uint32 KeyCombination) { return SetToggleFriendsKey(KeyCombination); }
    virtual uint32 GetBoundToggleKey() const { return EffectiveKey; }
    virtual TAV_EResult BindToggleButton(uint32 ButtonCombination) { return SetToggleFriendsButton(ButtonCombination); }
    virtual uint32 GetBoundToggleButton() const { return EffectiveButton; }
    virtual void SetPaused(bool bPaused);
    // The notification location changed; the host reads it back from the UI client.
    virtual void OnDisplayPreferenceChanged();
    // Keeps Completion for the UI event RequestId until the event finishes; false (and Completion dropped) when the
    // id already waits, which keeps its first completion.
    virtual bool RegisterPendingPlatformRequest(uint64 RequestId, FResultCompletion&& Completion);
    // The page's address for the user; its third overridable step.
    virtual void GenerateSocialUrlInfo(FVellAccountId Account, FUrlInfoCompletion&& Completion);

    // ---- Host operations ----------------------------------------------------------------------------------------
    void TickPayload(float DeltaSeconds);
    void TickLoadRetry(float DeltaSeconds);
    void HandleHotKeyEvent(FVellAccountId Account, const FSocialOverlayHotKeyEvent& Event);
    void ApplyDisplaySettings(FVellAccountId Account, FSocialOverlayDisplayRequest Request,
                              FResultCompletion&& Completion);
    void OnLocaleChanged(const FWideString& LocaleCode);
    void OnAccountInfoChanged(FVellAccountId Account);
    // The user's linked identities arrived: each gets its Steam name where it has one, the user's own entry last.
    void OnIdentitiesResolved(FVellAccountId Account, TArray<FLinkedIdentity>&& Identities);
    // The UI client's login-time user query answered.
    void RecheckEnabledFeatures(FVellAccountId Account, TAV_EResult UserInfoResult);
    TAV_EResult SetToggleFriendsKey(uint32 KeyCombination);
    TAV_EResult SetToggleFriendsButton(uint32 ButtonCombination);
    void RequestVisibility(FVellAccountId Account, bool bVisible);
    FSocialOverlayHotKeyEvent MakeHotKeyInfo(TOptionalValue<int32> Type, TOptionalValue<bool> Pressed) const;
    // The users' documents and their marks, one context per user with a record here.
    virtual FSocialOverlayUserContexts* GetUserContexts() { return &DocumentContexts; }

    // ---- The platform event hub's handlers (registered by Init) ----------------------------------------------------
    FSocialOverlayIntent HandleDisplayUpdateIntent(FVellAccountId LocalUser, const FOverlayDisplayUpdate& Update);
    FSocialOverlayIntent HandleLogAnalyticIntent(FVellAccountId LocalUser, const FOverlayAnalyticEvent& Event);
    // A UI event finished: its waiting platform request, else the intent that started it, completes.
    void OnUiEventFinished(uint64 UiEventId, TAV_EResult Result);
    void OnSessionOperationFinished(const FWideString& SessionId, int32 RequestKind, TAV_EResult Result);
    void OnLobbyOperationFinished(const FLobbyOperationFinishedNotification& Finished);
    void OnCustomInviteFinished(const FWideString& Key, TAV_EResult Result);
    // Init's registrations still held; each is empty once removed.
    const FNameKey* GetEventHubRegistrations() const { return EventHubRegistrations; }

    // ---- Reading state (the page push and tests) ----------------------------------------------------------------
    FSocialOverlayUserState* FindUserContext(FVellAccountId Account) { return UserContexts.Find(Account); }
    // The user's documents; created with the user's record.
    FSocialOverlayUserContext* FindUserDocuments(FVellAccountId Account) { return DocumentContexts.Find(Account); }
    const FContextMap& GetUserContexts() const { return UserContexts; }
    const FWideString& GetFriendsUrl() const { return FriendsURL; }
    uint32 GetConfiguredToggleKey() const { return ConfiguredKey; }
    uint32 GetDisabledFeatures() const { return DisabledFeatures; }
    const TArray<FVellAccountId>& GetRemovedDuringLoad() const { return RemovedDuringLoad; }
    float GetLoadTimeoutSeconds() const { return LoadTimeoutSeconds; }
    TSharedPointer<FBrowserManager> GetBrowserManager() const { return BrowserManager; }
    // The page registered for state: hot-key events reach it.
    void SetPageReady(FVellAccountId Account);

    // ---- The page protocol ---------------------------------------------------------------------------------------
    // Pushes the user's documents to the page of State: false asks for another push on the next tick (paused, not
    // ready, or everything fit), true lets the timer run (nothing to send, or a document was cut at the budget).
    bool PushStateToPage(FSocialOverlayBrowserState& State);
    // The push script's outcome: an error closes the user's page (the page loading opens a new one).
    void OnStatePushResult(FVellAccountId Account, const FOverlayEvaluateResult& Result);
    // Adds Note to the reason of the next push to the user's page and makes the next tick push; false when the user
    // has no page.
    bool RequestPush(FVellAccountId Account, const FWideString& Note);
    // The answer to the page's "sendIntent" for the page's user.
    FJsBridgeResult HandleSendIntent(FVellAccountId Account, const FJsBridgeValue* Envelope);
    // Enters Status under its id into the user's "intent-status" document on the game thread's next tick.
    void PostIntentStatus(FVellAccountId Account, const FWideString& CorrelationId, const FIntentStatus& Status);
    // The page's features: its request (names it knows, caseless) minus the disabled ones, within the defaults.
    // True when the enabled set changed.
    bool RecomputeEnabledFeatures(uint32 Requested);
    // The bit of a feature name (caseless), or -1.
    static int32 FindFeatureBit(const FWideString& Name);
    static const char16_t* GetFeatureName(int32 Bit);
    TSharedPointer<FVaveRazidPlatform> PinPlatform() const { return Platform.Pin(); }
    FSocialOverlayFeatureList& GetFeatures() { return *Features; }
    int32 NumPendingPlatformRequests() const { return PendingPlatformRequests.Num(); }

    // 10 bits, one per feature name; "leaderboards" (7) is off by default.
    static uint32 DefaultEnabledFeatures() { return SocialOverlayDefaultFeatures; }

private:
    bool IsPaused() const;
    TAV_EResult BindSocialObject();
    void RegisterEventHubHandlers();
    // The user's "account-info", marked changed (created when missing); null without a context for the user.
    FOverlayAccountInfo* ChangeAccountInfo(FVellAccountId Account);
    // Kind 1 (the integrated platform's name) falls back to the regular name on failure or an empty name.
    void RequestDisplayName(FVellAccountId Account, bool bIntegrated);
    void RemoveEventHubHandlers();
    // Completes the first user's pending intent of that id with Result; false when no user waits on it.
    bool CompleteWaitingIntent(const FWideString& CorrelationId, TAV_EResult Result);
    // The intent whose id a keyed UI event holds completes, and the event goes.
    void CompleteIntentOfKeyedUiEvent(const TOptionalValue<Vell::Tarnwick::FUiEventFound>& Found, TAV_EResult Result);
    FSocialOverlayUserState& FindOrAddUserContext(FVellAccountId Account);
    void BuildQueryParameters(const FWideString& SectionName);
    TAV_EResult SetupSocialObject();
    void ReadToggleKeyConfig(const FWideString& SectionName);
    void ReadToggleButtonConfig(const FWideString& SectionName);
    void BeginUserSetup(FVellAccountId Account);
    bool IsBrowserActive(FVellAccountId Account);
    void CreateSocialOverlayBrowser(FVellAccountId Account, FResultCompletion&& Completion);
    void LoadSocialOverlay(const FSocialUrlInfo& UrlInfo, FResultCompletion&& Completion);
    void OnSocialLoadComplete(const TSharedPointer<FVaveRazidPlatform>& Platform, FBrowserInstance* Browser,
                              int32 Result, const FSocialUrlInfo& UrlInfo, FResultCompletion&& Completion);
    // The browser manager's answer to load Number (a time-out included).
    void OnSocialLoadAnswer(const TSharedPointer<FVaveRazidPlatform>& Platform, FBrowserInstance* Browser, int32 Result,
                            uint64 Number);
    void OnSocialBrowserStatus(const TSharedPointer<FVaveRazidPlatform>& Platform, FBrowserInstance* Browser,
                               int32 Status, FVellAccountId Account);
    // Each feature hears that the user's page starts loading (no Failure) or could not be loaded (its result).
    void TellFeaturesOfPageLoad(FVellAccountId Account, TOptionalValue<int32> Failure);
    void UpdateAppInfoVisibility(FVellAccountId Account, bool bVisible, bool bExclusiveInput);
    void StoreHotKeyEvent(FVellAccountId Account, const FSocialOverlayHotKeyEvent& Event);
    // Hands Completion to the user's page state, asks the page to show or hide, and answers at once when the page
    // already has its load result. The user has a browser with its state.
    void RequestVisibilityFor(FVellAccountId Account, const FSocialOverlayUserState& Context, bool bVisible,
                              FResultCompletion&& Completion);
    FSocialOverlayBrowserState* FindBrowserState(const FSocialOverlayUserState& Context);
    FVellAccountId HotKeyAccount() const;
    TAV_EResult RegisterToggleKey();
    TAV_EResult RegisterToggleButton();
    void UnregisterToggleKey();
    void UnregisterToggleButton();
    void OnToggleKeyEvent(int32 EventKey, bool bPressed, uint32 RegisteredKey);
    void OnButtonState(uint32 ButtonFlags);
    uint8 NotificationLocationCode() const;

    TSharedPointer<FBrowserManager> BrowserManager;
    TWeakPointer<FVaveRazidPlatform> Platform;
    int32 InputType = 0;
    TOptionalValue<TAV_EResult> SetupResult;
    bool bKeyListenerRegistered = false;
    int64 KeyListenerId = 0;
    uint32 ConfiguredKey = DefaultToggleKey;
    uint32 EffectiveKey = 0;
    bool bConfiguredKeyChanged = false;
    bool bButtonListenerRegistered = false;
    uint64 ButtonNotificationId = 0;
    uint32 ConfiguredButton = 0;
    uint32 EffectiveButton = 0;
    bool bConfiguredButtonChanged = false;
    uint32 PreviousButtonFlags = 0;
    FVellAccountId LastShownAccount;
    float PayloadTimer = 0.0f;
    FContextMap UserContexts;
    FSocialOverlayUserContexts DocumentContexts;
    FVellAccountId PrimaryAccount;
    TArray<FVellAccountId> RemovedDuringLoad;
    // A load the browser manager has not answered yet (it bounds its time): what it loads and who waits for it, by
    // load number.
    struct FPendingLoad
    {
        FSocialUrlInfo UrlInfo;
        FResultCompletion Completion;
    };
    THashMap<uint64, TSharedPointer<FPendingLoad>> PendingLoads;
    uint64 NextLoadNumber = 1;
    float LoadTimeoutSeconds = DefaultLoadTimeoutSeconds;
    FWideString FriendsURL;
    FWideString SpaceReplacement;
    TArray<FWideString> QueryParameters;
    FWideString ExchangeCodeParamName;
    FWideString UserIdParamName;
    FWideString SocialSPAClientId;
    uint64 AuthNotificationId = 0;
    TSharedPointer<FSocialOverlayFeatureList> Features;
    uint32 DisabledFeatures = 0;
    THashMap<uint64, TSharedPointer<FResultCompletion>> PendingPlatformRequests;
    // The display-update and log-analytic intents, the override-locale change, then the four events that end the
    // platform requests the page started (UI event, session, lobby, custom invite).
    FNameKey EventHubRegistrations[EventHubRegistrationCount];
};

// The source the page's analytics events are recorded under, made by the first "log-analytic" intent; empty without
// an analytics component.
TSharedPointer<class FAnalyticsComponent> GetOrCreateLogAnalyticSource(const TSharedPointer<FVaveRazidPlatform>& Owner);

// The completion of a user's first page setup: one Log line with the result's name, only when Log lines are kept.
void OnInitialFriendsOverlaySetup(TAV_EResult Result);

// The platform's social overlay host (the UI client's); empty while none runs. Game thread.
TSharedPointer<FSocialOverlayJavascript> GetSocialOverlayHost(const FVaveRazidPlatform& Platform);
} // namespace Vell::Tarnwick
