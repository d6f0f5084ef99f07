/// \file FAuthToken and FUserAuthToken: one account's grant body with its countdowns and state, its log form and
/// the server-time re-basing of its expiries.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Auth/AuthScopes.h"
#include "Sdk/Services/Auth/AuthSettings.h"
#include "Sdk/WebApi/OAuth/OAuthWebApi.h"

namespace Vell::Tarnwick
{
struct FCachedIdToken
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Jwt;
    FCalendarTime ExpiresAt;
    // Counted down by the tracker's tick; at 0 or below the entry is dropped by the next lookup.
    double SecondsRemaining = 0.0;
};

enum class EAuthTokenState : uint8
{
    NotStarted = 0,
    Valid = 1,
    Verify_InProgress = 2,
    Refresh_InProgress = 3,
    Failed = 4,
};

// The state's log text; "Unknown" outside the table.
const char16_t* LexToString(EAuthTokenState State);

// The server's time from a "Date" header, else (with a Warning) the machine's UTC clock.
FCalendarTime ParseResponseTime(const FWideString& DateHeader);

// Countdowns are seconds left, counted down by the tracker's tick, and may go negative. Game thread only.
class FAuthToken
{
public:
    TAV_BITWISE_RELOCATABLE;
    virtual ~FAuthToken() = default;

    double AccessExpires = 0.0;
    double RefreshExpires = 0.0;
    double VerifyCountdown = double(GetVerifyTokenInterval());
    FOAuthTokenResponse Response;
    EAuthTokenState State = EAuthTokenState::NotStarted;
    // Seconds until the next refresh may start: after a refresh that failed without ending the session, and for a
    // token issued with less life than the refresh threshold.
    double RefreshRetryCountdown = 0.0;

    // Below 2 units with the terminator, as the backend's empty texts count.
    bool IsAccessTokenEmpty() const { return Response.AccessToken.Len() + 1 < 2; }
    bool HasRefreshToken() const { return Response.RefreshToken.IsSet(); }

    // Resets both expiries from the response's absolute times and the server's time of the "Date" header, so a
    // machine clock that is off does not shorten or stretch a session. Without "refresh_expires_at" the refresh
    // countdown keeps its value.
    void SyncExpiriesToServerTime(const FWideString& DateHeader);
};

class FUserAuthToken : public FAuthToken
{
public:
    TAV_BITWISE_RELOCATABLE;
    FUserAuthToken() = default;
    // NotStarted; the grant tasks set Valid and re-base the expiries before delivering it. A missing or empty
    // "account_id" leaves the invalid id: callers refuse such a token before storing it.
    explicit FUserAuthToken(const FOAuthTokenResponse& InResponse);

    FVellAccountId AccountId;
    FVellAccountId SelectedAccountId;
    FWideString IdToken;
    // From "scope"; empty when the body has none.
    FAuthScopeRequest Scopes;
    TArray<FVellAccountId> MergedAccountIds;

    // One line with the client and account ids redacted and no token text.
    FWideString ToLogString() const;
};
} // namespace Vell::Tarnwick
