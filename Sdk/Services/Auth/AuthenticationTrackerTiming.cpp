/// \file The tracker's timing: the per-tick countdowns, background refresh and verification, revocation, logout and
/// the reactions to network and application status.
#include "Sdk/Services/Auth/AuthenticationTracker.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthTasks.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"
#include "tav_platform.h"

namespace Vell::Tarnwick
{
namespace
{
const char16_t* YesNo(bool bValue)
{
    return bValue ? u"Yes" : u"No";
}

FWideString NetworkStatusText(int32 Status)
{
    return NetworkStatusToWideString(Status);
}

// The codes after which the backend will not take the token again.
bool IsFatalAuthResult(TAV_EResult Code)
{
    return Code == TAV_Auth_InvalidRefreshToken || Code == TAV_Auth_InvalidToken ||
           Code == TAV_Auth_CorrectiveActionRequired || Code == TAV_Auth_AccountNotActive ||
           Code == TAV_Auth_ParentalControls;
}

bool IsUnusable(const FAuthToken& Token)
{
    return Token.IsAccessTokenEmpty() || Token.AccessExpires <= 0.0;
}

// The account's record is renewed in place: a login made while the revocation was on its way holds a token of its
// own, which the late answer must leave alone.
bool StillHoldsRevokedToken(const FAuthToken& Stored, const FAuthToken& Revoked)
{
    return Stored.IsAccessTokenEmpty() || Stored.Response.AccessToken == Revoked.Response.AccessToken;
}

// The interim retry code reaches the completion on the next tick; the request answers again later.
template <typename CompletionType, typename ValueType>
void PostWillRetry(const TWeakPointer<FVaveRazidPlatform>& Platform, const CompletionType& Completion, ValueType Value)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        const CompletionType Call = Completion;
        Pinned->EnqueueCallback([Call, Value]() mutable { Call(Value); });
    }
}
} // namespace

bool FAuthenticationTracker::Init(const TWeakPointer<FVaveRazidPlatform>& InPlatform, uint32 InFlags)
{
    FPlatformScope Scope("Vell::Tarnwick::FAuthenticationTracker::Init");
    Platform = InPlatform;
    Flags = InFlags;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        NetworkStatus = Pinned->GetNetworkStatus();
        bIsServer = Pinned->IsServer();
    }
    return true;
}

void FAuthenticationTracker::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FAuthenticationTracker::Shutdown");
    if ((Flags & LogoutAllAtShutdown) != 0)
    {
        TArray<FVellAccountId> Accounts;
        for (const auto& Pair : UserAuths)
            Accounts.Add(Pair.Key);
        for (const FVellAccountId& Account : Accounts)
            Logout(Account, [](TAV_EResult) {});
    }
    UserAuths.Empty();
    VerifiedUserAuths.Empty();
}

void FAuthenticationTracker::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FAuthenticationTracker::Tick");
    TickUserTokens(DeltaSeconds);
    TickIdTokens(DeltaSeconds);
}

void FAuthenticationTracker::TickUserTokens(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FAuthenticationTracker::TickUserTokens");
    const double Delta = double(DeltaSeconds);
    // The walk may invalidate tokens and start requests, none of which adds or removes entries before it ends.
    TInlineArray<TSharedPointer<FUserAuthToken>, 4> Tokens;
    for (const auto& Pair : UserAuths)
        Tokens.Add(Pair.Value);
    for (const TSharedPointer<FUserAuthToken>& Token : Tokens)
    {
        FUserAuthToken& T = *Token;
        if (T.State == EAuthTokenState::NotStarted || T.State == EAuthTokenState::Failed)
            continue;
        T.AccessExpires -= Delta;
        T.RefreshExpires -= Delta;
        T.VerifyCountdown -= Delta;
        T.RefreshRetryCountdown -= Delta;
        if (T.State == EAuthTokenState::Verify_InProgress || T.State == EAuthTokenState::Refresh_InProgress)
            continue;
        const bool bAccessTokenExpired = IsUnusable(T);
        if (bAccessTokenExpired && (!T.HasRefreshToken() || T.RefreshExpires <= 0.0))
        {
            TAV_LOG(LogTAVAuth, Error,
                    u"Authentication session lost due to expired access and refresh tokens. AccessExpires: %.4g "
                    u"RefreshExpires: %.4g UserId: %s",
                    T.AccessExpires, T.RefreshExpires, *T.AccountId.ToRedactedString());
            InvalidateUserAuth(T, true);
            continue;
        }
        const bool bRefreshRequired = T.HasRefreshToken() && T.RefreshExpires > 0.0 &&
                                      (T.AccessExpires < double(GetRefreshTokenThreshold()) || bAccessTokenExpired);
        const bool bVerifyRequired = T.VerifyCountdown <= 0.0;
        if (NetworkStatus == TAV_NS_Online)
        {
            if (bNetworkDelayLogged)
            {
                bNetworkDelayLogged = false;
                TAV_LOG(LogTAVAuth, Log,
                        u"Continuing to verify authentication session validity as networking has been restored. "
                        u"AccessTokenExpired: %s RefreshRequired: %s VerifyRequired: %s UserId: %s",
                        YesNo(bAccessTokenExpired), YesNo(bRefreshRequired), YesNo(bVerifyRequired),
                        *T.AccountId.ToRedactedString());
            }
            if (bRefreshRequired)
            {
                // After a failed attempt that kept the session, the next one waits out its countdown.
                if (T.RefreshRetryCountdown <= 0.0)
                {
                    TAV_LOG(LogTAVAuth, Log,
                            u"Refreshing authentication session. AccessTokenExpired: %s RefreshRequired: %s "
                            u"VerifyRequired: %s UserId: %s",
                            YesNo(bAccessTokenExpired), u"Yes", YesNo(bVerifyRequired),
                            *T.AccountId.ToRedactedString());
                    RefreshUserAuth(Token,
                                    [Weak = GetWeakSelf(), Token](const FTokenResult& Result)
                                    {
                                        if (const TSharedPointer<FAuthenticationTracker> Self = Weak.Pin())
                                            Self->OnBackgroundRefresh(Token, Result);
                                    });
                }
            }
            else if (bVerifyRequired)
            {
                VerifyAuth(Token,
                           [Weak = GetWeakSelf(), Token](const FTokenResult& Result)
                           {
                               if (const TSharedPointer<FAuthenticationTracker> Self = Weak.Pin())
                                   Self->OnBackgroundVerify(Token, Result);
                           });
            }
        }
        else if ((bRefreshRequired || bVerifyRequired) && !bNetworkDelayLogged)
        {
            bNetworkDelayLogged = true;
            TAV_LOG(LogTAVAuth, Warning,
                    u"Delaying to refresh and verify active authentication session due to the network in %s state. "
                    u"AccessTokenExpired: %s RefreshRequired: %s VerifyRequired: %s UserId: %s",
                    *NetworkStatusText(NetworkStatus), YesNo(bAccessTokenExpired), YesNo(bRefreshRequired),
                    YesNo(bVerifyRequired), *T.AccountId.ToRedactedString());
        }
    }
}

void FAuthenticationTracker::TickIdTokens(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FAuthenticationTracker::TickIdTokens");
    for (auto& Pair : IdTokens)
        Pair.Value->SecondsRemaining -= double(DeltaSeconds);
}

void FAuthenticationTracker::OnBackgroundRefresh(const TSharedPointer<FUserAuthToken>& Token,
                                                 const FTokenResult& Result)
{
    if (Result.IsValue())
    {
        TAV_LOG(LogTAVAuth, Verbose, u"Authentication session successfully refreshed. UserId: %s",
                *Token->AccountId.ToRedactedString());
        BroadcastAuthRefreshed(Token->AccountId);
        return;
    }
    const TAV_EResult Code = Result.GetResultCode();
    if (IsFatalAuthResult(Code))
    {
        TAV_LOG(LogTAVAuth, Error, u"Authentication session lost due to failing refresh. Error: %s UserId: %s",
                *ResultCodeToWideString(Code), *Token->AccountId.ToRedactedString());
        InvalidateUserAuth(*Token, true);
        return;
    }
    // A passing failure (no connection, time-out, throttling) keeps the session; the answer handler has made the
    // token Valid again and the next attempt waits a verification interval.
    TAV_LOG(LogTAVAuth, Warning, u"Authentication session refresh failed and will be tried again. Error: %s UserId: %s",
            *ResultCodeToWideString(Code), *Token->AccountId.ToRedactedString());
}

void FAuthenticationTracker::OnBackgroundVerify(const TSharedPointer<FUserAuthToken>& Token, const FTokenResult& Result)
{
    if (Result.IsValue())
    {
        TAV_LOG(LogTAVAuth, Verbose, u"Authentication session successfully verified to remain valid. UserId: %s",
                *Token->AccountId.ToRedactedString());
        return;
    }
    const TAV_EResult Code = Result.GetResultCode();
    if (Code == TAV_OperationWillRetry)
        return;
    if (IsFatalAuthResult(Code))
    {
        TAV_LOG(LogTAVAuth, Error, u"Authentication session lost due to failing verification. Error: %s UserId: %s",
                *ResultCodeToWideString(Code), *Token->AccountId.ToRedactedString());
        InvalidateUserAuth(*Token, true);
        return;
    }
    TAV_LOG(LogTAVAuth, Error,
            u"Ignoring failed attempt to verify active authentication session due to an unexpected error. Error: %s "
            u"UserId: %s",
            *ResultCodeToWideString(Code), *Token->AccountId.ToRedactedString());
}

void FAuthenticationTracker::InvalidateUserAuth(FUserAuthToken& Token, bool bNotify)
{
    Token.Response.AccessToken = FWideString();
    Token.State = EAuthTokenState::Failed;
    IdTokens.Remove(Token.AccountId);
    IdTokens.Remove(Token.SelectedAccountId);
    for (const FVellAccountId& Merged : Token.MergedAccountIds)
        IdTokens.Remove(Merged);
    if (bNotify)
        BroadcastAuthLost(Token.AccountId);
}

void FAuthenticationTracker::VerifyAuth(const TSharedPointer<FUserAuthToken>& Token, FTokenCompletion&& Completion)
{
    if (IsUnusable(*Token))
    {
        TAV_LOG(
            LogTAVAuth, Warning,
            u"Authentication verify failed due to an empty or already expired access token. IsEmpty: %s Expired: %s",
            YesNo(Token->IsAccessTokenEmpty()), YesNo(Token->AccessExpires <= 0.0));
        Completion(FTokenResult::FromResultCode(TAV_InvalidAuth));
        return;
    }
    if (NetworkStatus != TAV_NS_Online)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Authentication verify cannot be attempted while networking is unavailable. NetworkStatus: %s",
                *NetworkStatusText(NetworkStatus));
        Completion(FTokenResult::FromResultCode(TAV_NetworkDisconnected));
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FHttpRequestPtr Request;
    if (Pinned)
    {
        OAuthWebApi::FTokenRequestModel Params;
        Params.Token = Token->Response.AccessToken;
        // The record's token part as it was when the request went out.
        const FAuthToken Captured = static_cast<const FAuthToken&>(*Token);
        Request = OAuthWebApi::TokenInfov2(
            *Pinned, Params,
            TWebOperationCompletion<OAuthWebApi::FTokenInfoModel>(
                [Weak = GetWeakSelf(), Captured, Completion](TWebResult<OAuthWebApi::FTokenInfoModel>& Outcome)
                {
                    if (const TSharedPointer<FAuthenticationTracker> Self = Weak.Pin())
                        Self->OnVerifyAnswer(Captured, Completion, Outcome);
                }));
    }
    if (!Request)
    {
        Completion(FTokenResult::FromResultCode(TAV_UnexpectedError));
        return;
    }
    Token->State = EAuthTokenState::Verify_InProgress;
    Request->SetHeader(u"Authorization", FWideString::Sprintf(u"bearer %s", *Token->Response.AccessToken));
    FWebApiRuntime::ApplyDefaultHeaders(Pinned, Request);
    Request->ProcessRequest();
}

void FAuthenticationTracker::OnVerifyAnswer(const FAuthToken& Captured, const FTokenCompletion& Completion,
                                            TWebResult<OAuthWebApi::FTokenInfoModel>& Outcome)
{
    if (Outcome.GetResultCode() == TAV_OperationWillRetry)
    {
        PostWillRetry(Platform, Completion, FTokenResult::FromResultCode(TAV_OperationWillRetry));
        return;
    }
    const FUserAuthToken Claimed(Captured.Response);
    const FVellAccountId Key = Claimed.AccountId;
    // A token the backend no longer holds active, or holds for another account, is no verified token.
    TAV_EResult Code = Outcome.GetResultCode();
    if (Outcome.IsValue())
    {
        const OAuthWebApi::FTokenInfoModel& Info = Outcome.GetValue();
        if (!Info.bActive || !Key.IsValid() || FVellAccountId::FromString(Info.AccountId) != Key)
        {
            TAV_LOG(LogTAVAuth, Warning,
                    u"VerifyAuth: the backend does not hold the token active for its account. "
                    u"UserId: %s",
                    *Key.ToRedactedString());
            Code = TAV_Auth_InvalidToken;
        }
    }
    if (const TSharedPointer<FUserAuthToken>* Stored = UserAuths.Find(Key))
    {
        FUserAuthToken& Token = **Stored;
        Token.State = EAuthTokenState::Valid;
        Token.VerifyCountdown = double(GetVerifyTokenInterval());
        if (Code != TAV_Success)
        {
            Completion(FTokenResult::FromResultCode(Code));
            return;
        }
        const TOptionalValue<FWideString> Date = FWebApiRuntime::TryGetResponseHeader(Outcome.GetResponse(), u"Date");
        if (Date.IsSet() && Date.GetValue().Len() + 1 >= 2)
            Token.SyncExpiriesToServerTime(Date.GetValue());
        Completion(FTokenResult(*Stored));
        return;
    }
    if (!bIsServer)
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"VerifyAuth failed. The verified authentication token does not map to a local logged in user. "
                u"UserId: %s",
                *Key.ToRedactedString());
        Completion(FTokenResult::FromResultCode(TAV_InvalidParameters));
        return;
    }
    if (Code != TAV_Success)
    {
        // A server takes nothing it could not match to the backend's own account.
        Completion(FTokenResult::FromResultCode(Code == TAV_Auth_InvalidToken ? TAV_InvalidAuth : Code));
        return;
    }
    const OAuthWebApi::FTokenInfoModel& Info = Outcome.GetValue();
    TSharedPointer<FUserAuthToken> Verified = MakeShared<FUserAuthToken>(Claimed);
    FOAuthTokenResponse& Response = Verified->Response;
    Response.TokenType = Info.TokenType;
    Response.ExpiresIn = Info.ExpiresIn;
    Response.ExpiresAt = Info.ExpiresAt;
    Response.Scope = Info.Scope;
    Response.AccountId = Info.AccountId;
    Response.ClientId = Info.ClientId;
    Response.ApplicationId = Info.ApplicationId;
    Verified->AccessExpires = double(Info.ExpiresIn);
    Verified->State = EAuthTokenState::Valid;
    const FVellAccountId BackendId = FVellAccountId::FromString(Info.AccountId);
    VerifiedUserAuths.Add(BackendId, Verified);
    Completion(FTokenResult(Verified));
}

void FAuthenticationTracker::RefreshUserAuth(const TSharedPointer<FUserAuthToken>& Token, FTokenCompletion&& Completion)
{
    TAV_LOG(LogTAVAuth, Log, u"Refresh authentication session. AuthState: %d AccessExpires: %.4g RefreshExpires: %.4g",
            int32(Token->State), Token->AccessExpires, Token->RefreshExpires);
    if (Token->State == EAuthTokenState::Verify_InProgress || Token->State == EAuthTokenState::Refresh_InProgress)
    {
        TAV_LOG(LogTAVAuth, Verbose, u"RefreshUserAuth rejected due to auth token state being already in progress.");
        Completion(FTokenResult::FromResultCode(TAV_AlreadyPending));
        return;
    }
    const EAuthTokenState Before = Token->State;
    Token->State = EAuthTokenState::Refresh_InProgress;
    FOAuthTokenRequest Request;
    Request.GrantType = OAuthWebApi::ETokenGrantType::RefreshToken;
    Request.RefreshToken = Token->Response.RefreshToken;
    const TSharedPointer<FTokenGrantRequestTask> Task = CreateTokenGrantRequestTask(
        Platform, Request, {},
        [Weak = GetWeakSelf(), Token, Completion](const TWebResult<FTokenGrantValue>* Outcome)
        {
            const TSharedPointer<FAuthenticationTracker> Self = Weak.Pin();
            if (!Self)
                return;
            const TAV_EResult Code = Outcome->GetResultCode();
            if (Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired)
                return;
            TAV_EResult Failure = Code;
            if (Outcome->IsValue())
            {
                const FTokenGrantValue& Value = Outcome->GetValue();
                if (Value.GetIndex() == 0)
                {
                    if (TSharedPointer<FUserAuthToken> Stored = Self->UpdateUserAuthToken(Value.Get<0>()))
                    {
                        Completion(FTokenResult(std::move(Stored)));
                        return;
                    }
                    // A token without its account is no renewal of this session.
                    Failure = TAV_UnrecognizedResponse;
                }
                else
                {
                    // The user must act (or link) before a new token is given: the refresh did not happen.
                    Failure =
                        Value.GetIndex() == 1 ? TAV_Auth_CorrectiveActionRequired : TAV_Auth_ExternalAuthNotLinked;
                }
            }
            if (!IsFatalAuthResult(Failure) && Token->State == EAuthTokenState::Refresh_InProgress)
            {
                Token->State = EAuthTokenState::Valid;
                Token->RefreshRetryCountdown = double(GetVerifyTokenInterval());
            }
            Completion(FTokenResult::FromResultCode(Failure));
        });
    if (!Task)
    {
        Token->State = Before;
        Completion(FTokenResult::FromResultCode(TAV_UnexpectedError));
    }
}

void FAuthenticationTracker::KillAuth(const TSharedPointer<FUserAuthToken>& Token, FResultCompletion&& Completion)
{
    if (IsUnusable(*Token))
    {
        Completion(TAV_Auth_InvalidToken);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FHttpRequestPtr Request;
    if (Pinned)
    {
        OAuthWebApi::FTokenRequestModel Params;
        Params.Token = Token->Response.AccessToken;
        const FAuthToken Captured = static_cast<const FAuthToken&>(*Token);
        // The entry goes only when it is this record, not renewed since.
        const TWeakPointer<FUserAuthToken> Record(Token);
        Request = OAuthWebApi::TokenRevokev2(
            *Pinned, Params,
            TWebOperationCompletion<bool>(
                [Weak = GetWeakSelf(), Captured, Record, Completion](TWebResult<bool>& Outcome)
                {
                    const TSharedPointer<FAuthenticationTracker> Self = Weak.Pin();
                    if (!Self)
                        return;
                    const TAV_EResult Code = Outcome.GetResultCode();
                    if (Code == TAV_OperationWillRetry)
                    {
                        PostWillRetry(Self->Platform, Completion, Code);
                        return;
                    }
                    if (Code != TAV_Success)
                    {
                        Completion(Code);
                        return;
                    }
                    const FUserAuthToken Revoked(Captured.Response);
                    // A token a login refused was never stored: the account's live record stays.
                    const TSharedPointer<FUserAuthToken>* Stored = Self->UserAuths.Find(Revoked.AccountId);
                    if (!Stored)
                    {
                        TAV_LOG(LogTAVAuth, Warning, u"Failed to remove auth token");
                    }
                    else if (*Stored == Record.Pin() && StillHoldsRevokedToken(**Stored, Captured))
                        Self->UserAuths.Remove(Revoked.AccountId);
                    Completion(TAV_Success);
                }));
    }
    if (!Request)
    {
        Completion(TAV_UnexpectedError);
        return;
    }
    FWebApiRuntime::ApplyDefaultHeaders(Pinned, Request);
    Request->ProcessRequest();
    TAV_LOG(LogTAVAuth, Verbose, u"Sending Kill Auth request. url=%s", u"<Redacted>");
}

void FAuthenticationTracker::Logout(FVellAccountId AccountId, FResultCompletion&& Completion)
{
    const TSharedPointer<FUserAuthToken>* Found = UserAuths.Find(AccountId);
    if (Found == nullptr)
    {
        Completion(TAV_InvalidUser);
        return;
    }
    const TSharedPointer<FUserAuthToken> Stored = *Found;
    if (IsUnusable(*Stored))
        Completion(TAV_Auth_InvalidToken);
    else
        KillAuth(Stored,
                 [Weak = GetWeakSelf(), Completion](TAV_EResult Code)
                 {
                     if (Weak.Pin())
                         Completion(Code);
                 });
    InvalidateUserAuth(*Stored, false);
}

void FAuthenticationTracker::OnApplicationStatusChanged(int32 Previous, int32 Current, double SecondsAway)
{
    (void)Previous;
    if (Current != TAV_AS_Foreground)
        return;
    TAV_LOG(LogTAVAuth, Log, u"Application has entered foreground. Ticking tokens with %.4g time delta in seconds.",
            SecondsAway);
    TickUserTokens(float(SecondsAway));
    TickIdTokens(float(SecondsAway));
}

void FAuthenticationTracker::OnNetworkStatusChanged(int32 Status)
{
    NetworkStatus = Status;
    if (Status == TAV_NS_Online)
        return;
    TAV_LOG(LogTAVAuth, Verbose,
            u"Network connectivity lost. Failing fast any pending tasks using Vell user authentication.");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    for (auto& Pair : Manager->GetUserAuthTasks())
        FTaskList::FailTasksOnDisconnect(Pair.Value, Manager->GetActiveTasksForUpdate());
}

void FAuthenticationTracker::ReadConfig(const FWideString& Section)
{
    if (!GConfig)
        return;
    FAuthProcessSettings& Settings = GetAuthProcessSettings();
    double Number = 0.0;
    if (GConfig->GetDouble(*Section, u"PollExpiresIn", Number))
        Settings.PollExpiresIn.store(Number, std::memory_order_relaxed);
    if (GConfig->GetDouble(*Section, u"PollInterval", Number))
        Settings.PollInterval.store(Number, std::memory_order_relaxed);
    GConfig->GetString(*Section, u"AuthorizeCodeEndpoint", AuthorizeCodeEndpoint, GDefaultConfigFile);
    if (GConfig->GetString(*Section, u"AccountPortalScheme", AccountPortalScheme, GDefaultConfigFile))
    {
        if (!AccountPortalScheme.SplitAt(u"://", &AccountPortalSchemeName, nullptr))
            AccountPortalSchemeName = AccountPortalScheme;
    }
}
} // namespace Vell::Tarnwick
