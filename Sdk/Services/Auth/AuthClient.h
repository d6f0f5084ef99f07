/// \file Vell::Tarnwick::FAuthClient, the platform's Auth component: the token tracker, the persistent credential
/// store, the logged-in accounts and their login-status notifications, and the check every component makes before
/// acting for a local account.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Services/Auth/AccountPortalBrowserManager.h"
#include "Sdk/Services/Auth/AuthenticationTracker.h"
#include "Sdk/Services/Auth/IdTokenVerification.h"
#include "Sdk/Services/Auth/PersistentCredentialStore.h"
#include "Sdk/Services/Auth/UserInfoRecords.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_auth.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// One logged-in account as the login left it. The token is the tracker's stored record (shared, so renewals show);
// unset until the login has one.
struct FLoggedInUser
{
    TSharedPointer<FUserAuthToken> Token;
    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FWideString> Country;
    TOptionalValue<FWideString> PreferredLocale;
    // The account's own user information, as the UserInfo component caches it.
    TOptionalValue<FUserInfoRecord> UserInfo;
    bool bUsingLocalProfile = false;
};

// The Auth clock's step: seconds to 100 ns ticks, in 32-bit float arithmetic, the fraction dropped.
int64 AuthClockTicks(float Seconds);

/// Game thread only. Created by the platform's factory; listeners and deferred steps hold it weakly.
class FAuthClient final : public FHttpCompomentCommon, public FAccountLoginState, public TSharedSelf<FAuthClient>
{
public:
    // What the usage of its exports counts under.
    static constexpr const char16_t* UsageComponent = u"AuthClient";

    // ---- What the platform frame reads (AuthLoginState.cpp) ------------------------------------------------------
    ETokenUse GetAccountAccessToken(FVellAccountId Account, FWideString& OutAccessToken) const override;
    TAV_EResult CheckAccountLoggedIn(FVellAccountId Account) const override;
    bool HasAccountScopes(FVellAccountId Account, uint32 ScopeBits) const override;
    FWideString GetAccountCountry(FVellAccountId Account) const override;
    FWideString GetAccountPreferredLocale(FVellAccountId Account) const override;
    uint64 AddAccountLoginListener(TCallable<void(FVellAccountId, int32, int32)>&& Listener) override;
    void RemoveAccountLoginListener(uint64 Id) override;
    void RequestExchangeCode(FVellAccountId Account, const FWideString& ClientId, const FWideString& Challenge,
                             const FWideString& Method, FExchangeCodeCompletion&& Completion) override;
    uint64 AddAccountTokenListener(TCallable<void(FVellAccountId)>&& Listener) override
    {
        return AddNotifyAuthRefreshed(std::move(Listener));
    }
    void RemoveAccountTokenListener(uint64 Id) override { RemoveNotifyAuthRefreshed(Id); }

    using FLoginStatusCallable = TCallable<void(FVellAccountId, int32, int32)>;
    using FAccountMap = THashMap<FVellAccountId, TSharedPointer<FLoggedInUser>, FVellAccountIdKeyTraits>;

    FAuthClient();
    ~FAuthClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override { ReadConfiguration(); }
    FWideString GetName() const override { return u"AuthClient"; }
    void AppendHeartbeatData(FSDKHeartbeatEventData& Data) override;
    const FHttpRetrySettings& GetHttpSettings(const FWideString& OperationName) const override;

    // ---- Queries ------------------------------------------------------------------------------------------------
    int32 GetLoggedInAccountsCount() const { return LoggedInAccounts.Num(); }
    // The invalid id outside 0 .. count - 1.
    FVellAccountId GetLoggedInAccountByIndex(int32 Index) const;
    FVellAccountId GetFirstLoggedInAccount() const { return GetLoggedInAccountByIndex(0); }
    // Logged in while the tracker's token is Valid or being verified or refreshed.
    int32 GetLoginStatus(FVellAccountId Account) const;
    TAV_EResult GetSelectedAccountId(FVellAccountId Account, TAV_VellAccountId* OutSelected) const;
    uint32 GetMergedAccountsCount(FVellAccountId Account) const;
    FVellAccountId GetMergedAccountByIndex(FVellAccountId Account, uint32 Index) const;
    TSharedPointer<FLoggedInUser> GetLoggedInAccountRecord(FVellAccountId Account) const;
    // The first account whose access token equals Text exactly.
    FVellAccountId FindLoggedInAccountByAccessToken(const FWideString& Text) const;
    TSharedPointer<FUserAuthToken> GetUserAuth(FVellAccountId Account) const;
    FVellAccountId FindAccountIdByIdToken(const FWideString& Text) const;
    bool HasScopes(FVellAccountId Account, const FAuthScopeRequest& Required) const;

    // ---- Notifications ------------------------------------------------------------------------------------------
    uint64 AddNotifyLoginStatusChanged(const TAV_Auth_AddNotifyLoginStatusChangedOptions* Options, void* ClientData,
                                       TGameFunction<TAV_Auth_OnLoginStatusChangedCallback> Callback);
    // For other components: no version check.
    uint64 AddLoginStatusListener(FLoginStatusCallable&& Listener);
    void RemoveNotifyLoginStatusChanged(uint64 Id);
    uint64 AddNotifyAuthRefreshed(FAuthenticationTracker::FAccountCallable&& Callable);
    void RemoveNotifyAuthRefreshed(uint64& Id);

    // ---- Login ------------------------------------------------------------------------------------------------
    using FLoginCompletion = TCallable<void(const TAV_Auth_LoginCallbackInfo&)>;
    using FOverlayCompletion = TCallable<void(TAV_EResult, const TOptionalValue<FWideString>&)>;

    // The exported login; its callback runs exactly once with the final result (interim codes before it).
    void Login(const TAV_Auth_LoginOptions* Options, void* ClientData,
               TGameFunction<TAV_Auth_OnLoginCallback> Callback);
    // Takes a login over when the desktop cross-play service is ready; false otherwise.
    bool BeginDesktopCrossplayLogin(void* ClientData, const TAV_Auth_Credentials& Credentials,
                                    const FAuthScopeRequest& Scope, uint64 LoginFlags,
                                    const FLoginCompletion& Completion);
    // Starts the standard flow for the credentials under a new pending login.
    void GenerateUserAuth(void* ClientData, const TAV_Auth_Credentials& Credentials, const FAuthScopeRequest& Scope,
                          uint64 LoginFlags, FLoginCompletion Completion);
    // The continuation every login step's grant is given.
    FUserAuthCompletion MakeLoginContinuation(const TSharedPointer<FPendingLogin>& Pending);
    void UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, TAV_EResult Code);
    void UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, const FExternalAuthNotLinked& NotLinked);
    void UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, const FCorrectiveActionRequired& Action);
    void UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, const FDeviceAuth& DeviceAuth);
    void UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, const TSharedPointer<FUserAuthToken>& Token);
    void UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, const FUserAuthResult& Result);
    // Interim codes every time, a final one once and only after the login finished.
    void DeliverLoginResult(FPendingLogin& Pending, const TAV_Auth_LoginCallbackInfo& Info);
    // For an external-auth login with an account id: the account the token must carry, and the login joins the
    // pending external logins.
    void RegisterPendingExternalLogin(const TSharedPointer<FPendingLogin>& Pending,
                                      const TAV_Auth_Credentials& Credentials);
    // A final code ends the pending login; an interim one leaves it.
    void MarkLoginFinished(const TSharedPointer<FPendingLogin>& Pending, TAV_EResult Code);
    // False when the token's claims name another external account than the login expected.
    bool CheckExternalAccountOfToken(const FExpectedExternalAccount& Expected, const FUserAuthToken& Token) const;
    const TArray<TSharedPointer<FPendingLogin>>& GetPendingLogins() const { return PendingLogins; }

    // ---- Account portal -------------------------------------------------------------------------------------------
    void LaunchAccountPortalWithOverlay(const TSharedPointer<FPendingLogin>& Pending, const FWideString& Url,
                                        FOverlayCompletion&& Completion);
    bool LaunchAccountPortalWithPlatformBrowser(const FWideString& Url);
    // The URL with the configured locale suffix (the locale code percent-encoded).
    FWideString ApplyLocaleSuffix(const FWideString& Url) const;
    // https, or http to this machine: nothing else reaches the launcher.
    static bool IsPortalUrlAllowed(const FWideString& Url);
    // Null when the platform has no overlay to show portal pages in.
    const TSharedPointer<FAccountPortalBrowserManager>& GetAccountPortalBrowserManager() const { return PortalManager; }

    // ---- Account operations ---------------------------------------------------------------------------------------
    void LinkAccount(const TAV_Auth_LinkAccountOptions* Options, void* ClientData,
                     TGameFunction<TAV_Auth_OnLinkAccountCallback> Callback);
    void Logout(const TAV_Auth_LogoutOptions* Options, void* ClientData,
                TGameFunction<TAV_Auth_OnLogoutCallback> Callback);
    void VerifyUserAuth(const TAV_Auth_VerifyUserAuthOptions* Options, void* ClientData,
                        TGameFunction<TAV_Auth_OnVerifyUserAuthCallback> Callback);
    void DeletePersistentAuth(const TAV_Auth_DeletePersistentAuthOptions* Options, void* ClientData,
                              TGameFunction<TAV_Auth_OnDeletePersistentAuthCallback> Callback);
    TAV_EResult CopyUserAuthToken(const TAV_Auth_CopyUserAuthTokenOptions* Options, FVellAccountId Account,
                                  TAV_Auth_Token** OutToken) const;
    // The live record of a handle (compared as an address, never read through); null when none.
    TSharedPointer<FContinuanceTokenRecord> FindPendingLinkRecord(TAV_ContinuanceToken Handle) const;

    // ---- Id tokens -------------------------------------------------------------------------------------------------
    TAV_EResult CopyIdToken(const TAV_Auth_CopyIdTokenOptions* Options, TAV_Auth_IdToken** OutIdToken);
    void QueryIdToken(const TAV_Auth_QueryIdTokenOptions* Options, void* ClientData,
                      TGameFunction<TAV_Auth_OnQueryIdTokenCallback> Callback);
    void VerifyIdToken(const TAV_Auth_VerifyIdTokenOptions* Options, void* ClientData,
                       TGameFunction<TAV_Auth_OnVerifyIdTokenCallback> Callback);
    const FJsonWebKeySet& GetKeySet() const { return KeyCache.KeySet; }

#if TAV_TEST_SEAMS
    // Tests: puts or (null) removes an account's record directly.
    void SetLoggedInAccountForTesting(FVellAccountId Account, TSharedPointer<FLoggedInUser> Record)
    {
        if (Record)
            LoggedInAccounts.Add(Account, std::move(Record));
        else
            LoggedInAccounts.Remove(Account);
    }
#endif

    // ---- Parts -------------------------------------------------------------------------------------------------
    const TSharedPointer<FAuthenticationTracker>& GetTracker() const
    {
        return Tracker;
    }
    FPersistentCredentialStore& GetPersistentCredentialStore()
    {
        return CredentialStore;
    }
    // The Auth clock is the key set's: the server time of the last key fetch, grown by every tick since.
    const FCalendarTime& GetAuthClock() const
    {
        return KeyCache.KeySet.FetchTime;
    }
    void SetAuthClock(const FCalendarTime& Time)
    {
        KeyCache.KeySet.FetchTime = Time;
    }
    int32 GetApplicationStatus() const
    {
        return ApplicationStatus;
    }
    const FWideString& GetAccountPortalURLLocaleSuffix() const
    {
        return AccountPortalURLLocaleSuffix;
    }
    bool FailsLoginIfExternalAccountIdDoesNotMatch() const
    {
        return bFailLoginIfExternalAccountIdDoesNotMatchAuthToken;
    }

private:
    struct FContinuanceTokenEntry
    {
        TAV_BITWISE_RELOCATABLE;
        const FWideString* Handle = nullptr;
        TSharedPointer<FContinuanceTokenRecord> Record;
    };

    void ContinueDesktopCrossplayLogin(const TSharedPointer<FPendingLogin>& Pending);
    void OnDesktopCrossplayExchangeCode(const TSharedPointer<FPendingLogin>& Pending,
                                        const FRequestDesktopCrossplayExchangeCodeResult& Result);
    void RemovePendingLogin(const TSharedPointer<FPendingLogin>& Pending);
    void ContinueDeviceCodeLogin(const TSharedPointer<FPendingLogin>& Pending, const FDeviceAuth& DeviceAuth);
    FOAuthTokenRequest MakeDeviceCodeGrant(const FDeviceAuth& DeviceAuth) const;
    void PersistRefreshToken(const FUserAuthToken& Token);
    void FinishLogin(const TSharedPointer<FPendingLogin>& Pending, FVellAccountId Account, int32 Previous,
                     const TSharedPointer<FUserAuthToken>& Token, TAV_EResult Code);
    void ReleaseContinuanceTokens();
    bool CreateAuthenticationTracker();
    void ReadConfiguration();
    void ForceLogout(FVellAccountId Account);
    // The deferred end of a log-out: the account leaves the map and, unless it was not logged in, the listeners
    // hear (previous, not logged in).
    void FinishLogout(FVellAccountId Account, int32 PreviousStatus);
    void FireLoginStatusChanged(FVellAccountId Account, int32 Previous, int32 Current) const;
    void OnApplicationStatusChanged(int32 Previous, int32 Current, double SecondsAway);
    void OnNetworkStatusChanged(int32 Previous, int32 Current);
    // An integrated platform's account logged out: the logins expecting that account end as revoked.
    void OnIntegratedLoginStatusChanged(const FIntegratedPlatformAccountId& PlatformUser, int32 Current);
    void PostToGameThread(TCallable<void(FAuthClient&)>&& Step);
    struct FPendingVerification;
    template <typename ComponentType, typename PendingType>
    friend bool Vell::Tarnwick::VerifyWithComponentKeyCache(const FIdTokenVerifier&,
                                                            const TSharedPointer<FVaveRazidPlatform>&, ComponentType&,
                                                            const TSharedPointer<PendingType>&);
    template <typename ComponentType, typename PendingType>
    friend bool Vell::Tarnwick::AwaitConfigThenVerify(const TSharedPointer<FVaveRazidPlatform>&, ComponentType&,
                                                      const TSharedPointer<PendingType>&);
    void VerifyIdTokenContinuation(const TSharedPointer<FPendingVerification>& Pending, TAV_EResult WaitResult);
    void FinishVerification(const FPendingVerification& Pending, TAV_EResult Code);

    TWeakPointer<FVaveRazidPlatform> Platform;
    TSharedPointer<FAuthenticationTracker> Tracker;
    TSharedPointer<FAccountPortalBrowserManager> PortalManager;
    FAccountMap LoggedInAccounts;
    TArray<TSharedPointer<FPendingLogin>> PendingLogins;
    TArray<TWeakPointer<FPendingLogin>> PendingExternalLogins;
    TArray<FContinuanceTokenEntry> ContinuanceTokens;
    TSortedMap<uint64, FLoginStatusCallable> LoginStatusListeners;
    FIdTokenKeyCache KeyCache;
    bool bFailLoginIfExternalAccountIdDoesNotMatchAuthToken = false;
    // Set while shutdown ends the open portal logins: no tick follows to deliver what they post.
    bool bDeliverPostsNow = false;
    uint64 AuthLostHandle = 0;
    uint64 UserAuthResultHandle = 0;
    FPersistentCredentialStore CredentialStore;
    FWideString AccountPortalURLLocaleSuffix;
    int32 ApplicationStatus = 3;
    uint64 ApplicationStatusHandle = 0;
    uint64 NetworkStatusHandle = 0;
    uint64 IntegratedLoginStatusHandle = 0;
    FLoginHeartbeatCounters HeartbeatCounters;
};

// Frees a token record of CopyUserAuthToken; the refresh texts only from version 2. Null does nothing.
void ReleaseAuthToken(TAV_Auth_Token* Token);

// The check every component makes before acting for a local account: TAV_InvalidUser for an id that is not a
// valid interned account or has no logged-in record, TAV_InvalidAuth when its login status is not logged in.
TAV_EResult CheckLocalUserAuth(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account);
} // namespace Vell::Tarnwick
