/// \file The tracker's token stores, id-token cache and notifications.
#include "Sdk/Services/Auth/AuthenticationTracker.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"

namespace Vell::Tarnwick
{
namespace
{
TSharedPointer<FUserAuthToken> FindLogged(const FAuthenticationTracker::FTokenMap& Map, FVellAccountId AccountId)
{
    if (const TSharedPointer<FUserAuthToken>* Found = Map.Find(AccountId))
        return *Found;
    TAV_LOG(LogTAVAuth, Verbose, u"No valid auth for userid = %s", *AccountId.ToRedactedString());
    return {};
}
} // namespace

TSharedPointer<FUserAuthToken> FAuthenticationTracker::GetUserAuth(FVellAccountId AccountId) const
{
    return FindLogged(UserAuths, AccountId);
}

TSharedPointer<FUserAuthToken> FAuthenticationTracker::GetVerifiedUserAuth(FVellAccountId AccountId) const
{
    if (!bIsServer)
        return {};
    return FindLogged(VerifiedUserAuths, AccountId);
}

TSharedPointer<FUserAuthToken> FAuthenticationTracker::UpdateUserAuthToken(const FUserAuthToken& Token)
{
    TAV_LOG(LogTAVAuth, Log, u"UpdateUserAuthToken: %s", *Token.ToLogString());
    // Stored under the invalid id it would be found by no account and shadow the next such token.
    if (!Token.AccountId.IsValid())
    {
        TAV_LOG(LogTAVAuth, Error, u"UpdateUserAuthToken: the token has no account id; it is not stored");
        return {};
    }
    TSharedPointer<FUserAuthToken>& Stored = UserAuths.FindOrInsert(Token.AccountId);
    if (!Stored.IsValid())
        Stored = MakeShared<FUserAuthToken>();
    const FOAuthTokenResponse& Response = Token.Response;
    if (Response.IdToken.IsSet() && Response.IdToken.GetValue().Len() + 1 > 1 && Response.ExpiresIn > 0)
    {
        // Keyed by the selected account, the one the id token speaks for.
        StoreIdToken(Token.SelectedAccountId,
                     FCachedIdToken{Response.IdToken.GetValue(), Response.ExpiresAt, Token.AccessExpires});
    }
    // Assigned in place: holders of the earlier pointer see the renewed token.
    *Stored = Token;
    // A token issued with less life than the refresh threshold would be refreshed on every tick, and the tasks that
    // wait for the account's token would never start: it is renewed once half its life is gone.
    const double Life = Stored->AccessExpires;
    if (Life > 0.0 && Life < double(GetRefreshTokenThreshold()))
        Stored->RefreshRetryCountdown = Life * 0.5 > MinShortTokenRefreshWait ? Life * 0.5 : MinShortTokenRefreshWait;
    return Stored;
}

void FAuthenticationTracker::StoreVerifiedUserAuth(FVellAccountId AccountId, const FUserAuthToken& Token)
{
    VerifiedUserAuths.Add(AccountId, MakeShared<FUserAuthToken>(Token));
}

TSharedPointer<FCachedIdToken> FAuthenticationTracker::GetIdToken(FVellAccountId AccountId)
{
    const TSharedPointer<FCachedIdToken>* Found = IdTokens.Find(AccountId);
    if (Found == nullptr)
    {
        TAV_LOG(LogTAVAuth, Verbose, u"No valid Id Token for accountid = %s", *AccountId.ToRedactedString());
        return {};
    }
    if ((*Found)->Jwt.Len() + 1 > 1 && (*Found)->SecondsRemaining > 0.0)
        return *Found;
    IdTokens.Remove(AccountId);
    return {};
}

void FAuthenticationTracker::StoreIdToken(FVellAccountId AccountId, const FCachedIdToken& IdToken)
{
    IdTokens.Add(AccountId, MakeShared<FCachedIdToken>(IdToken));
}

FVellAccountId FAuthenticationTracker::FindAccountIdByIdToken(const FWideString& Text) const
{
    // Exact: a token differing only in letter case is another token and names no account.
    for (const auto& Pair : IdTokens)
    {
        if (Pair.Value->Jwt == Text)
            return Pair.Key;
    }
    return FVellAccountId::GetInvalid();
}

bool FAuthenticationTracker::HasScopes(FVellAccountId AccountId, const FAuthScopeRequest& Required) const
{
    const TSharedPointer<FUserAuthToken>* Found = UserAuths.Find(AccountId);
    return Found != nullptr && ((*Found)->Scopes.ScopeFlags & Required.ScopeFlags) == Required.ScopeFlags;
}

uint64 FAuthenticationTracker::AddNotifyAuthRefreshed(FAccountCallable&& Callable)
{
    const uint64 Id = DrawNotificationId();
    OnAuthRefreshed.Add(Id, std::move(Callable));
    return Id;
}

uint64 FAuthenticationTracker::AddNotifyAuthLost(FAccountCallable&& Callable)
{
    const uint64 Id = DrawNotificationId();
    OnAuthLost.Add(Id, std::move(Callable));
    return Id;
}
} // namespace Vell::Tarnwick
