/// \file The token record: construction from a grant body, server-time re-basing and the log form.
#include "Sdk/Services/Auth/UserAuthToken.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"

namespace Vell::Tarnwick
{
// Turns a grant body into a token record whose expiries are kept as seconds left. The constructor
// starts the countdowns from the body's relative lifetimes; SyncExpiriesToServerTime later
// replaces them with the distance from the server's time to the absolute expiries, so it needs a
// filled Response. ToLogString reads both forms, the absolute times from Response and the
// remaining seconds from the countdowns. The settings object is built at the first call and handed
// out by reference, so a change made through it is seen by later callers.
FAuthProcessSettings& GetAuthProcessSettings()
{
    static FAuthProcessSettings Settings;
    return Settings;
}

namespace
{
// Ticks of 100 ns between two points, in seconds.
double SecondsBetween(const FCalendarTime& Later, const FCalendarTime& Earlier)
{
    // The whole ticks are subtracted before the conversion, which keeps the difference exact:
    // 36,000,000,000 ticks give 3600 seconds. The result is negative when Later lies before
    // Earlier.
    return static_cast<double>(Later.TickCount - Earlier.TickCount) * 1e-7;
}

FVellAccountId InternOptional(const TOptionalValue<FWideString>& Text)
{
    return Text.IsSet() ? FVellAccountId::FromString(Text.GetValue()) : FVellAccountId::GetInvalid();
}
} // namespace

const char16_t* LexToString(EAuthTokenState State)
{
    switch (State)
    {
    case EAuthTokenState::NotStarted:
        return u"NotStarted";
    case EAuthTokenState::Valid:
        return u"Valid";
    case EAuthTokenState::Verify_InProgress:
        return u"Verify_InProgress";
    case EAuthTokenState::Refresh_InProgress:
        return u"Refresh_InProgress";
    case EAuthTokenState::Failed:
        return u"Failed";
    }
    return u"Unknown";
}

FCalendarTime ParseResponseTime(const FWideString& DateHeader)
{
    FCalendarTime Parsed;
    // An empty header skips the parse and ends in the same warning and local clock as an
    // unreadable one.
    if (DateHeader.Len() + 1 > 1 && FCalendarTime::ParseHttpDate(DateHeader, Parsed))
        return Parsed;
    TAV_LOG(LogTAVAuth, Warning, u"Failed to parse response UTC time, using local calculation");
    return FCalendarTime::UtcNow();
}

void FAuthToken::SyncExpiriesToServerTime(const FWideString& DateHeader)
{
    const FCalendarTime Now = ParseResponseTime(DateHeader);
    // An expiry already past by the server's clock gives a negative countdown: 12:00:00 against a
    // header of 12:00:05 gives -5.
    AccessExpires = SecondsBetween(Response.ExpiresAt, Now);
    if (Response.RefreshExpiresAt.IsSet())
        RefreshExpires = SecondsBetween(Response.RefreshExpiresAt.GetValue(), Now);
}

FUserAuthToken::FUserAuthToken(const FOAuthTokenResponse& InResponse)
{
    Response = InResponse;
    AccessExpires = static_cast<double>(Response.ExpiresIn);
    // Without a relative refresh lifetime the countdown starts at 0, although the body may still
    // hold a refresh token; HasRefreshToken tells that.
    RefreshExpires =
        Response.RefreshExpiresIn.IsSet() ? static_cast<double>(Response.RefreshExpiresIn.GetValue()) : 0.0;
    VerifyCountdown = double(GetVerifyTokenInterval());
    State = EAuthTokenState::NotStarted;
    AccountId = InternOptional(Response.AccountId);
    SelectedAccountId = InternOptional(Response.SelectedAccountId);
    if (Response.IdToken.IsSet())
        IdToken = Response.IdToken.GetValue();
    if (Response.Scope.IsSet())
    {
        TArray<FWideString> Names;
        Response.Scope.GetValue().SplitToArray(Names, u" ");
        Scopes = ParseScopeNames(Names);
    }
    if (Response.MergedAccounts.IsSet())
    {
        for (const FWideString& Merged : Response.MergedAccounts.GetValue())
            MergedAccountIds.Add(FVellAccountId::FromString(Merged));
    }
}

FWideString FUserAuthToken::ToLogString() const
{
    FWideString Account;
    if (Response.AccountId.IsSet())
        Account =
            FWideString(u" AccountId: ") + FVellAccountId::FromString(Response.AccountId.GetValue()).ToRedactedString();
    // Without an absolute refresh expiry a default time is printed, while Remaining still shows
    // the countdown taken from the relative lifetime.
    const FCalendarTime RefreshAt =
        Response.RefreshExpiresAt.IsSet() ? Response.RefreshExpiresAt.GetValue() : FCalendarTime();
    const FWideString Refresh = FWideString::Sprintf(u"Refresh[Expires: %s Remaining: %0.2f]",
                                                     *RefreshAt.Format(u"%Y-%m-%dT%H:%M:%S.%sZ"), RefreshExpires);
    return FWideString::Sprintf(u"%s ClientId: %s%s Access[Expires: %s Remaining: %0.2f] %s State: %s", u"User",
                                *MakeRedactedIdText(Response.ClientId), *Account,
                                *Response.ExpiresAt.Format(u"%Y.%m.%d-%H.%M.%S"), AccessExpires, *Refresh,
                                LexToString(State));
}
} // namespace Vell::Tarnwick
