/// \file The social overlay host's page loading, retries, browser statuses, display settings and visibility.
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Social/SocialOverlayFeatureCommon.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr float NotReadyDelay = 10.0f;
constexpr float FailedLoadDelay = 20.0f;
constexpr float ClosedDelay = 10.0f;
constexpr int32 SocialOverlayLoadError = 8000;

// Sets up the page's own namespace, where its state listeners wait for the host's pushes.
constexpr const char16_t* SocialStartupScript =
    u"(function(){if(window.tav&&window.tav.notifyStateListeners){return;}var listeners=[];"
    u"window.tav=window.tav||{};"
    u"window.tav.addStateListener=function(f){if(typeof f==='function'){listeners.push(f);}};"
    u"window.tav.removeStateListener=function(f){listeners=listeners.filter(function(x){return x!==f;});};"
    u"window.tav.notifyStateListeners=function(state){var copy=listeners.slice();"
    u"for(var i=0;i<copy.length;i++){try{copy[i](state);}catch(e){}}return copy.length>0;};})();";

const char16_t* BoolText(bool bValue)
{
    return bValue ? u"TRUE" : u"FALSE";
}

FWideString HitBoxText(const FOverlayHostHitBox& Box)
{
    if (!Box.bPresent)
        return FWideString(u"unset");
    return FWideString::Sprintf(u"[(%d,%d)-(%d,%d)]", Box.Values[0], Box.Values[1], Box.Values[2], Box.Values[3]);
}

FOverlayHostHitBox ToOverlayHitBox(const FSocialOverlayHitBox& Box)
{
    FOverlayHostHitBox Out;
    Out.Values[0] = int32(Box.Left);
    Out.Values[1] = int32(Box.Top);
    Out.Values[2] = int32(Box.Right);
    Out.Values[3] = int32(Box.Bottom);
    Out.bPresent = true;
    return Out;
}

void CloseLater(const TSharedPointer<FVaveRazidPlatform>& Platform, FBrowserInstance* Browser)
{
    if (Browser)
        Browser->Close(Platform, false);
}

bool RemoveAccount(TArray<FVellAccountId>& Accounts, FVellAccountId Account)
{
    for (int32 Index = 0; Index < Accounts.Num(); ++Index)
    {
        if (Accounts[Index] == Account)
        {
            Accounts.RemoveAt(Index);
            return true;
        }
    }
    return false;
}
} // namespace

void FSocialOverlayJavascript::UpdateAppInfoVisibility(FVellAccountId Account, bool bVisible, bool bExclusiveInput)
{
    FSocialOverlayUserContext& User = DocumentContexts.FindOrAdd(Account);
    User.Changes.ApplicationInfo = true;
    if (!User.Documents.ApplicationInfo.IsSet())
        User.Documents.ApplicationInfo = FOverlayApplicationInfo();
    User.Documents.ApplicationInfo.GetValue().Visible = bVisible;
    User.Documents.ApplicationInfo.GetValue().ExclusiveInput = bExclusiveInput;
}

// ---- Setup and loading --------------------------------------------------------------------------------------------

void OnInitialFriendsOverlaySetup(TAV_EResult Result)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: Initial setup of friends overlay: %s", *ResultCodeToWideString(Result));
}

void FSocialOverlayJavascript::BeginUserSetup(FVellAccountId Account)
{
    Features->WhenFeaturesReady(Platform.Pin(), Account,
                                [Weak = GetWeakSelf()](FVellAccountId Ready)
                                {
                                    const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
                                    if (Self && !Self->IsBrowserActive(Ready))
                                        Self->ApplyDisplaySettings(Ready, FSocialOverlayDisplayRequest(),
                                                                   &OnInitialFriendsOverlaySetup);
                                });
}

bool FSocialOverlayJavascript::IsBrowserActive(FVellAccountId Account)
{
    const FSocialOverlayUserState* Context = UserContexts.Find(Account);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr;
    FOverlayDisplaySettings Settings;
    return Context && Context->BrowserId.IsSet() && Overlay &&
           Overlay->GetDisplaySettings(Context->BrowserId.GetValue(), Settings);
}

void FSocialOverlayJavascript::CreateSocialOverlayBrowser(FVellAccountId Account, FResultCompletion&& Completion)
{
    const FSocialOverlayUserState* Context = UserContexts.Find(Account);
    if (Context && Context->bLoading)
    {
        Completion(TAV_AlreadyPending);
        return;
    }
    // The address request is the load's first step: what waits for the page waits for it too.
    TellFeaturesOfPageLoad(Account, TOptionalValue<int32>());
    GenerateSocialUrlInfo(
        Account,
        [Weak = GetWeakSelf(), Account, Completion = std::move(Completion)](FUrlInfoResult&& Result) mutable
        {
            const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
            if (FSocialUrlInfo* Info = Result.GetIf<0>())
            {
                TAV_LOG(LogTAVUI, Log, u"Social Overlay: Loading: %s", u"<Redacted>");
                if (Self)
                {
                    Self->LoadSocialOverlay(*Info, std::move(Completion));
                    return;
                }
                Completion(TAV_UnexpectedError);
                return;
            }
            TAV_LOG(LogTAVUI, Error,
                    u"Social Overlay: Initial setup of friends overlay failed because unable to get friends url for "
                    u"user: %s",
                    *ResultCodeToWideString(Result.Get<1>()));
            // The attempt failed: it is tried again later, as after a failed load.
            if (FSocialOverlayUserState* Failed = Self ? Self->UserContexts.Find(Account) : nullptr)
            {
                Failed->RetryDelay = FailedLoadDelay;
                Self->TellFeaturesOfPageLoad(Account, int32(TAV_UnexpectedError));
            }
            Completion(TAV_UnexpectedError);
        });
}

void FSocialOverlayJavascript::LoadSocialOverlay(const FSocialUrlInfo& UrlInfo, FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !FBrowserManager::HasOverlay(Pinned))
    {
        Completion(TAV_NotConfigured);
        return;
    }
    const TSharedPointer<FAccountLoginState> Auth = FindAccountLoginState(*Pinned);
    if (!Auth || Auth->CheckAccountLoggedIn(UrlInfo.AccountId) != TAV_Success)
    {
        Completion(TAV_InvalidAuth);
        return;
    }
    FSocialOverlayUserState& Context = FindOrAddUserContext(UrlInfo.AccountId);
    if (Context.bLoading)
    {
        Completion(TAV_AlreadyPending);
        return;
    }
    if (IsPaused())
    {
        Completion(TAV_NoChange);
        return;
    }
    Context.bLoading = true;
    Context.RetryDelay.Reset();
    TellFeaturesOfPageLoad(UrlInfo.AccountId, TOptionalValue<int32>());
    TArray<FWideString> Scripts;
    Scripts.Add(FWideString(SocialStartupScript));
    UpdateAppInfoVisibility(UrlInfo.AccountId, false, false);
    PayloadTimer = 0.0f;
    FOverlayDisplaySettings Display;
    Display.HostValue = 1;
    Display.bHostFlag0 = true;
    Display.bHostFlag1 = true;
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: Initial DisplaySettings{ Visible(%s) ExclusiveInput(%s) HitBox(%s) }",
            BoolText(Display.Visible), BoolText(Display.ExclusiveInput), *HitBoxText(Display.HitBox));
    const FVellAccountId Account = UrlInfo.AccountId;
    const uint64 Number = NextLoadNumber++;
    const TSharedPointer<FPendingLoad> Pending = MakeShared<FPendingLoad>();
    Pending->UrlInfo = UrlInfo;
    Pending->Completion = std::move(Completion);
    PendingLoads.Add(Number, Pending);
    BrowserManager->LoadURL(
        UrlInfo.Url, {}, Scripts, Display,
        [Weak = GetWeakSelf(), Account](const TSharedPointer<FVaveRazidPlatform>& InPlatform, FBrowserInstance* Browser,
                                        int32 Status)
        {
            if (const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin())
                Self->OnSocialBrowserStatus(InPlatform, Browser, Status, Account);
            else if (Status >= int32(EBrowserStatus::LoadError))
                CloseLater(InPlatform, Browser);
        },
        // The host holds the load's completion; the weak reference lets it go with the host.
        [Weak = GetWeakSelf(), WeakPending = TWeakPointer<FPendingLoad>(Pending),
         Number](const TSharedPointer<FVaveRazidPlatform>& InPlatform, FBrowserInstance* Browser, int32* Result)
        {
            if (const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin())
            {
                Self->OnSocialLoadAnswer(InPlatform, Browser, *Result, Number);
                return;
            }
            if (*Result == EBrowserLoadResult::Loaded)
            {
                TAV_LOG(LogTAVUI, Error, u"Social Overlay: Load after destruction.");
            }
            else
            {
                TAV_LOG(LogTAVUI, Error, u"Social Overlay: Load failed: %d. Unrecoverable.", *Result);
            }
            if (const TSharedPointer<FPendingLoad> Left = WeakPending.Pin(); Left && Left->Completion.IsBound())
            {
                FResultCompletion Completion = std::move(Left->Completion);
                Completion(TAV_EResult(SocialOverlayLoadError));
            }
            CloseLater(InPlatform, Browser);
        },
        LoadTimeoutSeconds);
}

void FSocialOverlayJavascript::OnSocialLoadAnswer(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                                  FBrowserInstance* Browser, int32 Result, uint64 Number)
{
    TSharedPointer<FPendingLoad> Pending;
    if (TSharedPointer<FPendingLoad>* Found = PendingLoads.Find(Number))
    {
        Pending = *Found;
        PendingLoads.Remove(Number);
    }
    if (!Pending)
    {
        // Not waited for any more: a page it brought only goes.
        CloseLater(InPlatform, Browser);
        return;
    }
    OnSocialLoadComplete(InPlatform, Browser, Result, Pending->UrlInfo, std::move(Pending->Completion));
}

void FSocialOverlayJavascript::OnSocialLoadComplete(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                                    FBrowserInstance* Browser, int32 Result,
                                                    const FSocialUrlInfo& UrlInfo, FResultCompletion&& Completion)
{
    const FVellAccountId Account = UrlInfo.AccountId;
    if (Result == EBrowserLoadResult::Loaded)
    {
        if (RemoveAccount(RemovedDuringLoad, Account))
        {
            TAV_LOG(LogTAVUI, Error, u"Social Overlay: The user was removed during load.");
            Completion(TAV_InvalidUser);
            CloseLater(InPlatform, Browser);
            return;
        }
        FSocialOverlayUserState* Context = UserContexts.Find(Account);
        if (!Context || !Browser || !Browser->BrowserId.IsSet())
        {
            TAV_LOG(LogTAVUI, Error, u"Social Overlay: Load failed to setup browser state.");
            Completion(TAV_EResult(SocialOverlayLoadError));
            CloseLater(InPlatform, Browser);
            return;
        }
        if (Context->BrowserId.IsSet() && Context->BrowserId.GetValue() != Browser->BrowserId.GetValue())
        {
            if (FBrowserInstance* Previous = BrowserManager->FindBrowser(Context->BrowserId.GetValue()))
                Previous->Close(InPlatform, false);
        }
        const TSharedPointer<FSocialOverlayBrowserState> State = MakeShared<FSocialOverlayBrowserState>();
        State->AccountId = Account;
        Browser->Context = State;
        Context->BrowserId = Browser->BrowserId.GetValue();
        Context->bLoading = false;
        Context->bPageReady = false;
        Context->UrlInfo = UrlInfo;
        // A page that loads is a success: the retry limit counts failures in a row.
        Context->RetryCount = 0;
        State->AddLoadContinuation(std::move(Completion));
        TAV_LOG(LogTAVUI, Log, u"Social Overlay: Load success.");
        return;
    }
    RemoveAccount(RemovedDuringLoad, Account);
    if (FSocialOverlayUserState* Context = UserContexts.Find(Account))
    {
        Context->bLoading = false;
        if (Result == EBrowserLoadResult::NotReady)
        {
            TAV_LOG(LogTAVUI, Warning, u"Social Overlay: Load not ready. will retry in %fs.", double(NotReadyDelay));
            Context->RetryDelay = NotReadyDelay;
        }
        else
        {
            TAV_LOG(LogTAVUI, Warning, u"Social Overlay: Load failed (%d). will retry in %fs.", Result,
                    double(FailedLoadDelay));
            Context->RetryDelay = FailedLoadDelay;
        }
        TellFeaturesOfPageLoad(Account, Result);
    }
    else
    {
        TAV_LOG(LogTAVUI, Error, u"Social Overlay: Load failed: %d. Unrecoverable.", Result);
    }
    Completion(TAV_EResult(SocialOverlayLoadError));
    CloseLater(InPlatform, Browser);
}

void FSocialOverlayJavascript::TellFeaturesOfPageLoad(FVellAccountId Account, TOptionalValue<int32> Failure)
{
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Current = Features->GetFeatureList();
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Current)
    {
        if (Failure.IsSet())
            Feature->OnPageLoadFailed(Account, Failure.GetValue());
        else
            Feature->OnPageLoadStarted(Account);
    }
}

void FSocialOverlayJavascript::OnSocialBrowserStatus(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                                     FBrowserInstance* Browser, int32 Status, FVellAccountId Account)
{
    (void)Account;
    const EBrowserStatus Reported = EBrowserStatus(Status);
    if (Reported == EBrowserStatus::BeginLoad || !Browser)
        return;
    auto* State = static_cast<FSocialOverlayBrowserState*>(GetBrowserContext(Browser));
    if (Reported == EBrowserStatus::EndLoad)
    {
        if (State)
            State->SetLoadResult(TAV_Success);
        return;
    }
    const int32 Result = Reported == EBrowserStatus::LoadError ? SocialOverlayLoadError
                         : Reported == EBrowserStatus::Crashed ? int32(TAV_UnexpectedError)
                                                               : 0;
    if (!State)
    {
        CloseLater(InPlatform, Browser);
        return;
    }
    // The state must outlive the close.
    const TSharedPointer<FBrowserContext> Keep = Browser->Context;
    FSocialOverlayUserState* Context = UserContexts.Find(State->AccountId);
    if (Context && Context->BrowserId.IsSet() && Browser->BrowserId.IsSet() &&
        Context->BrowserId.GetValue() == Browser->BrowserId.GetValue())
    {
        TAV_LOG(LogTAVUI, Warning, u"Social Overlay: browser was closed. Reopening...");
        Context->bPageReady = false;
        Context->RetryDelay = ClosedDelay;
        Context->BrowserId.Reset();
    }
    State->SetLoadResult(TAV_EResult(Result));
    CloseLater(InPlatform, Browser);
}

void FSocialOverlayJavascript::TickLoadRetry(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FSocialOverlayJavascript::TickLoadRetry");
    // Counted before the retries start new loads, ended after them: a load failed now waits its whole retry delay
    // from the next tick on, and one started now has its whole time.
    const TArray<uint64> Expired = BrowserManager->CountDownLoads(DeltaSeconds);
    if (UserContexts.Num() == 0)
    {
        BrowserManager->EndTimedOutLoads(Expired);
        return;
    }
    TArray<FVellAccountId> Due;
    for (auto& Pair : UserContexts)
    {
        FSocialOverlayUserState& Context = Pair.Value;
        if (Context.RetryCount >= RetryLimit || !Context.RetryDelay.IsSet())
            continue;
        Context.RetryDelay.GetValue() -= DeltaSeconds;
        if (Context.RetryDelay.GetValue() <= 0.0f)
        {
            Context.RetryDelay.Reset();
            ++Context.RetryCount;
            Due.Add(Pair.Key);
        }
    }
    for (const FVellAccountId& Account : Due)
    {
        const FSocialOverlayUserState* Context = UserContexts.Find(Account);
        if (!Context)
            continue;
        const uint32 Count = Context->RetryCount;
        ApplyDisplaySettings(Account, FSocialOverlayDisplayRequest(),
                             [Count](TAV_EResult Result)
                             {
                                 TAV_LOG(LogTAVUI, Log, u"Social Overlay: Retry[%u] setup of friends overlay: %s",
                                         Count, *ResultCodeToWideString(Result));
                             });
    }
    BrowserManager->EndTimedOutLoads(Expired);
}

// ---- Display settings ---------------------------------------------------------------------------------------------

void FSocialOverlayJavascript::ApplyDisplaySettings(FVellAccountId Account, FSocialOverlayDisplayRequest Request,
                                                    FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr;
    if (!Overlay)
    {
        Completion(TAV_NotConfigured);
        return;
    }
    FSocialOverlayUserState* Context = UserContexts.Find(Account);
    if (!Context)
    {
        Completion(TAV_NotFound);
        return;
    }
    if (IsPaused())
    {
        if (!Context->RecordedDisplaySettings.IsSet())
        {
            Context->RecordedDisplaySettings = Request;
        }
        else
        {
            FSocialOverlayDisplayRequest& Recorded = Context->RecordedDisplaySettings.GetValue();
            if (Request.Visible.IsSet())
                Recorded.Visible = Request.Visible;
            if (Request.ExclusiveInput.IsSet())
                Recorded.ExclusiveInput = Request.ExclusiveInput;
            if (Request.HitBox.IsSet())
                Recorded.HitBox = Request.HitBox;
        }
        Completion(TAV_NoChange);
        return;
    }
    if (Context->RecordedDisplaySettings.IsSet())
    {
        const FSocialOverlayDisplayRequest& Recorded = Context->RecordedDisplaySettings.GetValue();
        if (!Request.Visible.IsSet())
            Request.Visible = Recorded.Visible;
        if (!Request.ExclusiveInput.IsSet())
            Request.ExclusiveInput = Recorded.ExclusiveInput;
        if (!Request.HitBox.IsSet())
            Request.HitBox = Recorded.HitBox;
        Context->RecordedDisplaySettings.Reset();
    }
    FOverlayDisplaySettings Current;
    Current.bHostFlag0 = Current.bHostFlag1 = Current.Visible = Current.ExclusiveInput = true;
    if (Context->BrowserId.IsSet())
    {
        if (Overlay->GetDisplaySettings(Context->BrowserId.GetValue(), Current))
        {
            if (!Request.Visible.IsSet())
                Request.Visible = Current.Visible;
        }
        else
        {
            TAV_LOG(LogTAVUI, Warning, u"Social Overlay: Browser unexpectedly destroyed and will be recreated.");
            Context->BrowserId.Reset();
        }
    }
    if (Request.Visible.IsSet() && Request.Visible.GetValue())
    {
        LastShownAccount = Account;
        const bool bFirstShow = !Context->bShownOnce;
        Context->bShownOnce = true;
        const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Current = Features->GetFeatureList();
        for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Current)
        {
            if (bFirstShow)
                Feature->StartForUser(PrimaryAccount.IsValid() ? PrimaryAccount : Account, Account);
            Feature->OnOverlayShown(Account);
        }
    }
    const bool bVisibilityChanged = Request.Visible.IsSet() && Request.Visible.GetValue() != Current.Visible;
    const bool bChanged = Request.HitBox.IsSet() || Request.ExclusiveInput.IsSet() || bVisibilityChanged;
    if (!Context->BrowserId.IsSet())
    {
        if (Context->bLoading)
        {
            Completion(TAV_AlreadyPending);
            return;
        }
        CreateSocialOverlayBrowser(Account, std::move(Completion));
        return;
    }
    if (!bChanged)
    {
        Completion(TAV_NoChange);
        return;
    }
    FOverlayDisplaySettings New = Current;
    if (Request.Visible.IsSet())
        New.Visible = Request.Visible.GetValue();
    if (Request.ExclusiveInput.IsSet())
        New.ExclusiveInput = Request.ExclusiveInput.GetValue();
    if (Request.HitBox.IsSet())
        New.HitBox = ToOverlayHitBox(Request.HitBox.GetValue());
    if (!Overlay->SetDisplaySettings(Context->BrowserId.GetValue(), New))
    {
        TAV_LOG(LogTAVUI, Error, u"Social Overlay: Unable to set display settings to change visibility.");
        Completion(TAV_UnexpectedError);
        return;
    }
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: New DisplaySettings{ Visible(%s) ExclusiveInput(%s) HitBox(%s) }",
            BoolText(New.Visible), BoolText(New.ExclusiveInput), *HitBoxText(New.HitBox));
    if (bVisibilityChanged)
        UpdateAppInfoVisibility(Account, New.Visible, New.ExclusiveInput && New.Visible);
    Completion(TAV_Success);
}

TAV_EResult FSocialOverlayJavascript::GetVisibility(FVellAccountId Account, bool& bOutVisible, bool& bOutExclusiveInput)
{
    bOutVisible = false;
    bOutExclusiveInput = false;
    FSocialOverlayUserState* Context = UserContexts.Find(Account);
    if (!Context)
        return TAV_NotFound;
    const bool bBrowser = Context->BrowserId.IsSet();
    const FSocialOverlayUserContext* User = DocumentContexts.Find(Account);
    const FOverlayApplicationInfo* AppInfo =
        User && User->Documents.ApplicationInfo.IsSet() ? &User->Documents.ApplicationInfo.GetValue() : nullptr;
    const bool bDocVisible = bBrowser && AppInfo && AppInfo->Visible.IsSet() && AppInfo->Visible.GetValue();
    const bool bDocExclusive =
        bBrowser && AppInfo && AppInfo->ExclusiveInput.IsSet() && AppInfo->ExclusiveInput.GetValue();
    if (!bDocVisible && !bDocExclusive)
        return TAV_Success;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr;
    if (Overlay)
    {
        FOverlayDisplaySettings Settings;
        if (Overlay->GetDisplaySettings(Context->BrowserId.GetValue(), Settings))
        {
            bOutVisible = Settings.Visible;
            bOutExclusiveInput = Settings.ExclusiveInput && Settings.Visible;
        }
        else
        {
            TAV_LOG(LogTAVUI, Warning, u"Social Overlay: Browser unexpectedly destroyed and will be recreated.");
            Context->BrowserId.Reset();
        }
    }
    if (bOutVisible != bDocVisible || bOutExclusiveInput != bDocExclusive)
        UpdateAppInfoVisibility(Account, bOutVisible, bOutExclusiveInput);
    return TAV_Success;
}
} // namespace Vell::Tarnwick
