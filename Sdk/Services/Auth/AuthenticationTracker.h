/// \file FAuthenticationTracker: the Auth client's store of signed-in tokens, server-verified tokens and id tokens,
/// with the refreshed and lost notifications.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Auth/UserAuthToken.h"

namespace Vell::Tarnwick
{
// Account ids are interned handles: hashed and compared by address.
struct FVellAccountIdKeyTraits
{
    static uint32 Hash(const FVellAccountId& Key) { return THashKeyTraits<TAV_VellAccountId>::Hash(Key.Handle); }
    static bool Equals(const FVellAccountId& A, const FVellAccountId& B) { return A == B; }
};

struct FCachedIdToken
{
    FWideString Jwt;
    FCalendarTime ExpiresAt;
    // Counted down by the tracker's tick; at 0 or below the entry is dropped by the next lookup.
    double SecondsRemaining = 0.0;
};

/// Game thread only: every operation runs inside the platform tick or an exported call, so there is no lock.
class FAuthenticationTracker
{
public:
    using FTokenMap = THashMap<FVellAccountId, TSharedPointer<FUserAuthToken>, FVellAccountIdKeyTraits>;
    using FIdTokenMap = THashMap<FVellAccountId, TSharedPointer<FCachedIdToken>, FVellAccountIdKeyTraits>;
    using FAccountCallable = TCallable<void(FVellAccountId)>;

    // bIsServer: the platform's server flag, which alone makes verified tokens of other accounts visible.
    explicit FAuthenticationTracker(bool bInIsServer) : bIsServer(bInIsServer) {}
    virtual ~FAuthenticationTracker() = default;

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
    bool bIsServer = false;
    FTokenMap UserAuths;
    FTokenMap VerifiedUserAuths;
    FIdTokenMap IdTokens;
    TSortedMap<uint64, FAccountCallable> OnAuthRefreshed;
    TSortedMap<uint64, FAccountCallable> OnAuthLost;
};
} // namespace Vell::Tarnwick
