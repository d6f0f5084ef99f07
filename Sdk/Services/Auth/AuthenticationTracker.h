/// \file FAuthenticationTracker: the Auth client's store of signed-in tokens, server-verified tokens and id tokens,
/// with the refreshed and lost notifications.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Auth/AuthLoginTypes.h"
#include "Sdk/Services/Auth/UserAuthToken.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// Account ids are interned handles: hashed and compared by address.
struct FVellAccountIdKeyTraits
{
    static uint32 Hash(const FVellAccountId& Key) { return THashKeyTraits<TAV_VellAccountId>::Hash(Key.Handle); }
    static bool Equals(const FVellAccountId& A, const FVellAccountId& B) { return A == B; }
};

/// Game thread only: every operation runs inside the platform tick or an exported call, so there is no lock.
/// Answer handlers hold the tracker weakly and end silently once it is gone.
class FAuthenticationTracker : public TSharedSelf<FAuthenticationTracker>
{
public:
    // Init's flag: every account is logged out at Shutdown.
    static constexpr uint32 LogoutAllAtShutdown = 2;
    // The shortest wait before a token issued below the refresh threshold is refreshed again.
    static constexpr double MinShortTokenRefreshWait = 5.0;
    using FTokenResult = TWebResult<TSharedPointer<FUserAuthToken>>;
    using FTokenCompletion = TCallable<void(const FTokenResult&)>;
    using FResultCompletion = TCallable<void(TAV_EResult)>;

    using FTokenMap = THashMap<FVellAccountId, TSharedPointer<FUserAuthToken>, FVellAccountIdKeyTraits>;
    using FIdTokenMap = THashMap<FVellAccountId, TSharedPointer<FCachedIdToken>, FVellAccountIdKeyTraits>;
    using FAccountCallable = TCallable<void(FVellAccountId)>;

    // bIsServer: the platform's server flag, which alone makes verified tokens of other accounts visible.
    explicit FAuthenticationTracker(bool bInIsServer = false) : bIsServer(bInIsServer) {}
    virtual ~FAuthenticationTracker() = default;

    // ---- Lifecycle and timing -------------------------------------------------------------------------------------
    // Keeps the platform, its server flag and network status. True.
    virtual bool Init(const TWeakPointer<FVaveRazidPlatform>& InPlatform, uint32 InFlags);
    // Logs every account out when Init was given LogoutAllAtShutdown, then empties both token stores.
    virtual void Shutdown();
    // Counts every live token and id token down; starts the refreshes and verifications that are due.
    virtual void Tick(float DeltaSeconds);
    // Checks the token with the backend. May first answer TAV_OperationWillRetry (on a later tick).
    virtual void VerifyAuth(const TSharedPointer<FUserAuthToken>& Token, FTokenCompletion&& Completion);
    // Renews the token with its refresh token; the answer is the stored token after the update.
    virtual void RefreshUserAuth(const TSharedPointer<FUserAuthToken>& Token, FTokenCompletion&& Completion);
    // Revokes the access token; on success the account's entry goes.
    virtual void KillAuth(const TSharedPointer<FUserAuthToken>& Token, FResultCompletion&& Completion);
    // KillAuth, and the token ends at once (without the lost notification).
    virtual void Logout(FVellAccountId AccountId, FResultCompletion&& Completion);
    // Empties the access token, marks it Failed and drops the id tokens of all its accounts.
    void InvalidateUserAuth(FUserAuthToken& Token, bool bNotify);
    virtual void OnApplicationStatusChanged(int32 Previous, int32 Current, double SecondsAway);
    virtual void OnNetworkStatusChanged(int32 Status);
    virtual void ReadConfig(const FWideString& Section);
    const FWideString& GetAuthorizeCodeEndpoint() const { return AuthorizeCodeEndpoint; }
    const FWideString& GetAccountPortalScheme() const { return AccountPortalScheme; }
    const FWideString& GetAccountPortalSchemeName() const { return AccountPortalSchemeName; }

    // ---- Login grants ---------------------------------------------------------------------------------------------
    // Runs the flow the credential type selects (token grant, device authorization or developer tool); invalid
    // credentials are answered before any request.
    void GenerateUserAuth(const TAV_Auth_Credentials& Credentials, const FAuthScopeRequest& ScopeRequest,
                          FUserAuthCompletion&& Completion);
    void GenerateUserAuthByDeviceCode(const FAuthScopeRequest& ScopeRequest,
                                      TOptionalValue<FWideString> ContinuationToken, FUserAuthCompletion&& Completion);
    // A granted token comes back unstored: the login stores it once it accepts it.
    void GenerateUserAuthByGrant(const FOAuthTokenRequest& Grant, FUserAuthCompletion&& Completion);
    void PollTokenGrant(const TSharedPointer<FPendingLogin>& Login, const FOAuthTokenRequest& Grant,
                        const FDeviceAuth& DeviceAuth, FUserAuthCompletion&& Completion);
    // The complete verification addresses of the running polls, in start order.
    TArray<FWideString> GetPendingDeviceVerificationUris() const;
    void LinkExternalAccount(FVellAccountId LocalUser, const FWideString& ContinuanceToken,
                             FResultCompletion&& Completion);

    // The stored record whatever its state (a Failed one has an empty access token), or null.
    TSharedPointer<FUserAuthToken> GetUserAuth(FVellAccountId AccountId) const;
    // Servers only; a client gets null without a log line.
    TSharedPointer<FUserAuthToken> GetVerifiedUserAuth(FVellAccountId AccountId) const;
    // Stores a new or renewed token in the account's one record, so earlier holders see the new values. A token
    // without a usable "account_id" is refused: null, and the caller answers TAV_UnrecognizedResponse.
    TSharedPointer<FUserAuthToken> UpdateUserAuthToken(const FUserAuthToken& Token);
    // Servers: a token verified for an account not signed in here, keyed by the backend's account id.
    void StoreVerifiedUserAuth(FVellAccountId AccountId, const FUserAuthToken& Token);

    // Null for a missing entry; an empty or expired entry is removed silently.
    TSharedPointer<FCachedIdToken> GetIdToken(FVellAccountId AccountId);
    void StoreIdToken(FVellAccountId AccountId, const FCachedIdToken& IdToken);
    // Asks the backend for Target's id token on behalf of the logged-in LocalUser; a token that comes is stored for
    // Target before Completion hears TAV_Success. Any other report (TAV_OperationWillRetry first) is passed on.
    // Nothing is reported once the tracker is gone.
    void QueryIdToken(FVellAccountId LocalUser, FVellAccountId Target, FResultCompletion&& Completion);
    // The first account in map order whose id token equals Text exactly; the invalid id when none does.
    FVellAccountId FindAccountIdByIdToken(const FWideString& Text) const;

    uint64 AddNotifyAuthRefreshed(FAccountCallable&& Callable);
    bool RemoveNotifyAuthRefreshed(uint64& Id) { return OnAuthRefreshed.RemoveByHandle(Id); }
    uint64 AddNotifyAuthLost(FAccountCallable&& Callable);
    bool RemoveNotifyAuthLost(uint64& Id) { return OnAuthLost.RemoveByHandle(Id); }
    void BroadcastAuthRefreshed(FVellAccountId AccountId) const { OnAuthRefreshed.BroadcastSnapshot(AccountId); }
    void BroadcastAuthLost(FVellAccountId AccountId) const { OnAuthLost.BroadcastSnapshot(AccountId); }

    // Every required scope flag is in the account's token; offline_access and openid take no part. False
    // without a stored token.
    bool HasScopes(FVellAccountId AccountId, const FAuthScopeRequest& Required) const;

    const FTokenMap& GetUserAuths() const { return UserAuths; }
    FIdTokenMap& GetIdTokens() { return IdTokens; }

private:
    void TickUserTokens(float DeltaSeconds);
    void TickIdTokens(float DeltaSeconds);
    void StartDeveloperToolLogin(const FWideString& ToolAddress, const FWideString& CredentialName,
                                 const FAuthScopeRequest& ScopeRequest, FUserAuthCompletion&& Completion);
    void OnBackgroundRefresh(const TSharedPointer<FUserAuthToken>& Token, const FTokenResult& Result);
    void OnBackgroundVerify(const TSharedPointer<FUserAuthToken>& Token, const FTokenResult& Result);
    void OnVerifyAnswer(const FAuthToken& Captured, const FTokenCompletion& Completion,
                        TWebResult<OAuthWebApi::FTokenInfoModel>& Outcome);

    TWeakPointer<FVaveRazidPlatform> Platform;
    uint32 Flags = 0;
    int32 NetworkStatus = 2;
    bool bNetworkDelayLogged = false;
    FWideString AuthorizeCodeEndpoint;
    FWideString AccountPortalScheme;
    FWideString AccountPortalSchemeName;
    bool bIsServer = false;
    FTokenMap UserAuths;
    FTokenMap VerifiedUserAuths;
    FIdTokenMap IdTokens;
    TArray<TSharedPointer<FPolledTokenGrantRequestTask>> PendingTokenGrantPolls;
    TSortedMap<uint64, FAccountCallable> OnAuthRefreshed;
    TSortedMap<uint64, FAccountCallable> OnAuthLost;
};
} // namespace Vell::Tarnwick
