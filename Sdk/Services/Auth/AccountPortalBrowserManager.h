/// \file FAccountPortalBrowserManager: the account-portal pages of the Auth component in the overlay's browser,
/// the portal login and the desktop cross-play service's login page, and the page's "auth" object.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/OverlayHost/BrowserManager.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
struct FLoginSucceeded
{
    TAV_BITWISE_RELOCATABLE;
};
// How the user left a portal page: success without or with an auth code, or a failure.
using FLoginResult = TVariantValue<FLoginSucceeded, FWideString, TAV_EResult>;

struct FDesktopCrossplayExchangeCode
{
    TAV_BITWISE_RELOCATABLE;
    FWideString SessionGuid;
    FWideString CodeVerifier;
    FWideString ExchangeCode;
    FWideString CorrelationId;
};
using FRequestDesktopCrossplayExchangeCodeResult = TVariantValue<FDesktopCrossplayExchangeCode, TAV_EResult>;

struct FDesktopCrossplayExchangeCodeRequest
{
    TOptionalValue<int32> ExternalCredentialType;
    TOptionalValue<FWideString> ExternalAuthToken;
};

// One portal browser, from its load on: the only strong reference is its load's or its browser's context, and it
// ends in exactly one Finish.
class FAccountPortalBrowserStateData final : public FBrowserContext, public TSharedSelf<FAccountPortalBrowserStateData>
{
public:
    struct FLoginPart
    {
        TOptionalValue<FWideString> AuthCode;
        TCallable<void(const FLoginResult&)> Completion;
    };
    struct FExchangeCodePart
    {
        FWideString CorrelationId;
        FWideString ServicePort;
        FWideString SessionGuid;
        FWideString CodeVerifier;
        FWideString AttemptId;
        TOptionalValue<FWideString> ExchangeCode;
        TCallable<void(const FRequestDesktopCrossplayExchangeCodeResult&)> Completion;
    };

    TOptionalValue<FLoginPart> Login;
    TOptionalValue<FExchangeCodePart> ExchangeCode;
    // Pages of other origins may not call the "auth" functions of this browser.
    FWideString PageOrigin;
    TOptionalValue<uint64> BrowserId;

    // Closes the browser (the host hears on the next tick) and then calls the completion with the result.
    void Finish(TAV_EResult Result, const TSharedPointer<FVaveRazidPlatform>& Platform, FBrowserInstance* Browser);
    bool IsFinished() const { return !Login.IsSet() && !ExchangeCode.IsSet(); }

private:
    void SendCancelRequest(const TSharedPointer<FVaveRazidPlatform>& Platform) const;
};

/// One per Auth component, kept only when Init succeeds. Game thread only.
class FAccountPortalBrowserManager : public TSharedSelf<FAccountPortalBrowserManager>
{
public:
    using FLoginCompletion = TCallable<void(const FLoginResult&)>;
    using FExchangeCodeCompletion = TCallable<void(const FRequestDesktopCrossplayExchangeCodeResult&)>;

    FAccountPortalBrowserManager();
    virtual ~FAccountPortalBrowserManager() = default;

    // TAV_Success, or TAV_NotConfigured on every failure.
    TAV_EResult Init(const TSharedPointer<FVaveRazidPlatform>& Platform);
    // Shows Url (complete, built by the caller); the completion runs exactly once.
    virtual void Login(const FWideString& Url, FLoginCompletion&& Completion);
    // Shows the desktop cross-play service's login page for an exchange code; the completion runs exactly once.
    virtual void RequestDesktopCrossplayExchangeCode(const FDesktopCrossplayExchangeCodeRequest& Request,
                                                     FExchangeCodeCompletion&& Completion);
    // Finishes every open portal browser with Result.
    void FinishAll(TAV_EResult Result);
    // Finishes every portal page still loading with Result.
    void FinishLoading(TAV_EResult Result);
    // Counts down the time a portal page may take to load; one out of time ends with the load error.
    void Tick(float DeltaSeconds);
    void SetLoadTimeoutSeconds(float Seconds) { LoadTimeoutSeconds = Seconds; }
    static constexpr float DefaultLoadTimeoutSeconds = 30.0f;

    // The desktop service's value for an external credential type.
    static const char16_t* ExternalAuthTypeName(int32 ExternalCredentialType);

    const TSharedPointer<FBrowserManager>& GetBrowserManager() const { return Browser; }

private:
    void CompleteScopeConsentLogin(FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>& Platform,
                                   FBrowserInstance* Instance, const FJsBridgeCall& Call);
    void CompleteAuthCodeLogin(FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>& Platform,
                               FBrowserInstance* Instance, const FJsBridgeCall& Call);
    void CompleteLogin(FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>& Platform,
                       FBrowserInstance* Instance, const FJsBridgeCall& Call);
    void LoadPortalPage(const FWideString& Url, const char16_t* Operation,
                        TCallable<void(FAccountPortalBrowserStateData&)>&& MakePart);

    TSharedPointer<FBrowserManager> Browser;
    TWeakPointer<FVaveRazidPlatform> Platform;
    float LoadTimeoutSeconds = DefaultLoadTimeoutSeconds;
};
} // namespace Vell::Tarnwick
