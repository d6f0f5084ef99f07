/// \file The retry manager's update, retry decision, Retry-After parsing and lock-out.
#include "Net/Http/HttpRetryManager.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Text/WideCStr.h"
#include "Core/Time/CalendarTime.h"

#include <cmath>

namespace
{
// Drives requests through their attempts, one step per Update call. A request goes from Idle to
// Running, from there to WaitingToRetry and back for each new attempt, until it reaches one of the
// final states tested here. ShouldRetry decides whether a finished attempt may be repeated and
// ComputeLockout how long to wait, giving a wait named by the server precedence over the computed
// back-off. TryComplete then holds back a cancelled or timed-out request until its inner request
// has stopped. Entries leave the list before their completion delegate fires, so handlers may add
// new requests.
bool IsFinalState(ERetryState State)
{
    return State == ERetryState::Cancelled || State == ERetryState::RetriesExhausted ||
           State == ERetryState::TimedOut || State == ERetryState::Completed;
}

// Log lines show only scheme and host: paths carry account ids and the signed capability of storage links.
FWideString RetryManagerLogUrl(const FWideString& Url)
{
    return FPlatformProcess::RedactUrl(*Url);
}

void Increment(uint32* Counter)
{
    // Update's counters are optional. They are added to and never reset here, so the caller
    // chooses the starting value.
    if (Counter)
        ++*Counter;
}

// A failure another attempt cannot mend is not retried: the line says so, not that retries ran out (the request's
// own line has told the cause).
void LogNoRetry(const FHttpRetryRequest& Request, const FWideString& Url)
{
    if (Request.IsFailureFinal())
        TAV_LOG(LogHttp, Warning, u"Not retrying %s: another attempt would fail the same way",
                *RetryManagerLogUrl(Url));
    else
        TAV_LOG(LogHttp, Warning, u"Retry exhausted on %s", *RetryManagerLogUrl(Url));
}
} // namespace

FHttpRetryManager::FHttpRetryManager(TOptionalValue<uint32> InDefaultRetryLimit,
                                     TOptionalValue<double> InDefaultRetryTimeoutSeconds)
    : DefaultRetryLimit(InDefaultRetryLimit), DefaultRetryTimeoutSeconds(InDefaultRetryTimeoutSeconds),
      Clock(&FPlatformClock::Seconds)
{
    // These defaults apply when a request names no verbs of its own. GET and HEAD are defined by
    // HTTP as having no side effects asked for by the client, so sending them twice does no harm.
    DefaultRetryVerbs.Add(FInternedName::FromWideCString(u"GET"));
    DefaultRetryVerbs.Add(FInternedName::FromWideCString(u"HEAD"));
}

FHttpRetryManager::~FHttpRetryManager() = default;

FHttpRequestPtr FHttpRetryManager::CreateRequest(TOptionalValue<uint32> Limit, TOptionalValue<double> TimeoutSeconds,
                                                 const THashSet<int32>& ResponseCodes,
                                                 const THashSet<FInternedName>& Verbs,
                                                 TSharedPointer<FAltDomainList> AltDomains)
{
    // Unset limits are passed on unset; Update replaces them with the manager's defaults at each
    // pass.
    FHttpRetrySettings Settings;
    Settings.RetryLimit = Limit;
    Settings.RetryTimeoutSeconds = TimeoutSeconds;
    Settings.RetryResponseCodes = ResponseCodes;
    Settings.RetryVerbs = Verbs;
    Settings.AltDomains = std::move(AltDomains);
    return FHttpRetryRequest::Create(Settings, this);
}

// The result is in seconds from now and may be negative when the named moment has passed. Unset
// means that the server gave no usable wait.
TOptionalValue<double> FHttpRetryManager::ParseRetryAfter(const FHttpResponsePtr& Response)
{
    if (!Response)
        return {};
    const int32 Code = Response->GetResponseCode();
    // 429 (Too Many Requests) and 503 (Service Unavailable) are the codes whose wait is honoured;
    // the headers are ignored on any other.
    if (Code != 429 && Code != 503)
        return {};
    const FWideString RetryAfter = Response->GetHeader(u"Retry-After");
    if (!RetryAfter.IsEmpty())
    {
        // A lone sign counts as zero seconds and never gets to the number or date parsing.
        if (RetryAfter.Len() == 1 && (RetryAfter[0] == u'+' || RetryAfter[0] == u'-'))
            return 0.0;
        if (RetryAfter.LooksNumeric())
            return double(float(FWideCStr::Atof(*RetryAfter)));
        FCalendarTime When;
        // A Retry-After that is neither a number nor a date ends the search: X-Rate-Limit-Reset is
        // read only when Retry-After is empty.
        if (!FCalendarTime::ParseHttpDate(RetryAfter, When))
            return {};
        // Ticks are 100 ns long, so a date 300,000,000 ticks ahead gives 30 seconds.
        return double(When.TickCount - FCalendarTime::UtcNow().TickCount) / 1e7;
    }
    const FWideString Reset = Response->GetHeader(u"X-Rate-Limit-Reset");
    if (!Reset.IsEmpty())
    {
        // This header is read as an absolute Unix time: 1000060 at a clock of 1000000 gives 60
        // seconds.
        const int64 UnixSeconds = FWideCStr::Strtoi64(*Reset, nullptr, 10);
        return double(UnixSeconds - FCalendarTime::UtcNow().ToUnixSeconds());
    }
    return {};
}

bool FHttpRetryManager::ShouldRetry(const FHttpRetryEntry& Entry) const
{
    const FHttpRetryRequest& Request = *Entry.Request;
    // Once there is a response, its code alone decides; the verb, the status and IsFailureFinal
    // are not looked at.
    if (const FHttpResponsePtr Response = Request.GetResponse())
        return Request.RetryResponseCodes.Contains(Response->GetResponseCode());
    // A refused certificate or a URL the allow list refuses meets the same refusal at every attempt.
    if (Request.IsFailureFinal())
        return false;
    const EHttpRequestStatus Status = Request.GetStatus();
    // A connection error is retried whatever the verb, whereas Failed must also pass the verb test
    // below.
    if (Status == EHttpRequestStatus::ConnectionError)
        return true;
    if (Status != EHttpRequestStatus::Failed)
        return false;
    // A verb never named anywhere cannot be in a set, so the lookup never adds it.
    const FInternedName Verb = FInternedName::FromWideCString(*Request.GetVerb(), EFindName::Find);
    // A request's own verbs replace the defaults rather than extend them: a set holding just POST
    // no longer retries GET.
    const THashSet<FInternedName>& Verbs = Request.RetryVerbs.Num() > 0 ? Request.RetryVerbs : DefaultRetryVerbs;
    return !(Verb == FInternedName()) && Verbs.Contains(Verb);
}

// Returns the seconds to wait before the next attempt, or unset when the server's wait is too long
// to be worth retrying. Update relies on unset having that single cause.
TOptionalValue<float> FHttpRetryManager::ComputeLockout(const FHttpRetryEntry& Entry) const
{
    const FHttpRetryRequest& Request = *Entry.Request;
    const float Spread = FHttpRetrySettings::JitterSpread(Request.JitterCoefficientMin, Request.JitterCoefficientMax);
    const TOptionalValue<double> RetryAfter = ParseRetryAfter(Request.GetResponse());
    if (RetryAfter.IsSet())
    {
        const float Asked = float(RetryAfter.GetValue());
        // A wait of zero or less, such as a date already past, falls through to the computed
        // delays, as does any wait when no longest back-off is configured.
        if (Asked > 0.0f && Request.BackoffMaxSeconds > 0.0f)
        {
            if (Asked > Request.BackoffMaxSeconds)
                return {};
            // Never before the time the server gave: the jitter spreads the clients it turned away above it, up to
            // the longest back-off.
            const float Room = std::fmin(Asked * Spread, Request.BackoffMaxSeconds - Asked);
            // With Asked 50, Spread 0.5 and a longest back-off of 60, Room is the smaller of 25
            // and 10, so the wait lies between 50 and 60 seconds.
            return Asked + FHttpRetrySettings::ApplyJitter(0.0f, 1.0f, Room);
        }
    }
    if (Request.GetStatus() == EHttpRequestStatus::ConnectionError)
    {
        // Another domain is tried at once; the same one after about a second, spread around it so that the clients
        // an outage cut off together do not come back together.
        return Request.AltDomains ? 0.0f : FHttpRetrySettings::ApplyJitter(1.0f - Spread, 1.0f + Spread, 1.0f);
    }
    // RetryCount is still the number of retries already made, hence the + 1. With base 2, bias 1
    // and two retries made, the exponent is 4 and the delay 16 seconds, unless MaxExponent or
    // BackoffMaxSeconds is lower. Jitter is applied after that cap.
    const float Exponent = std::fmin(float(Entry.RetryCount + 1) + Request.BackoffExponentBias, Request.MaxExponent);
    return FHttpRetrySettings::ApplyJitter(
        Request.JitterCoefficientMin, Request.JitterCoefficientMax,
        std::fmin(powf(Request.BackoffExponentialBase, Exponent), Request.BackoffMaxSeconds));
}

// Returns false when this pass saw a failed attempt, an attempt to be repeated, a time-out or a
// refused re-issue. Entries merely running or waiting, and cancelled ones, leave it true.
bool FHttpRetryManager::Update(uint32* OutNumEntries, uint32* OutNumWaiting, uint32* OutNumFailed,
                               uint32* OutNumSucceeded)
{
    bool bResult = true;
    const double Now = Clock();
    if (OutNumEntries)
        *OutNumEntries = uint32(Entries.Num());
    // The loop header does not advance: removal swaps the last entry into this slot, which must
    // then be visited at the same index.
    for (int32 Index = 0; Index < Entries.Num();)
    {
        // Delegates below may add entries (and so move them): the entry is looked up again after each one.
        const TSharedPointer<FHttpRetryRequest> Request = Entries[Index].Request;
        // The local shared pointer keeps R valid after its entry has been moved or removed.
        FHttpRetryRequest& R = *Request;
        const EHttpRequestStatus Status = R.GetStatus();
        const FWideString Url = R.GetURL();
        if (!IsFinalState(R.State))
        {
            // This reference must not be used after a delegate has run, since an added entry can
            // move the array's storage.
            FHttpRetryEntry& Entry = Entries[Index];
            TOptionalValue<double> Limit =
                R.RetryTimeoutSeconds.IsSet() ? R.RetryTimeoutSeconds : DefaultRetryTimeoutSeconds;
            // With neither limit set the answer is 0: one attempt and no retry.
            const uint32 RetryLimit = R.RetryLimit.IsSet()
                                          ? R.RetryLimit.GetValue()
                                          : (DefaultRetryLimit.IsSet() ? DefaultRetryLimit.GetValue() : 0);
            if (Entry.bCancelled)
            {
                TAV_LOG(LogHttp, Warning, u"Request cancelled on %s", *RetryManagerLogUrl(Url));
                // Only the state changes here; TryComplete below stops the inner request.
                R.State = ERetryState::Cancelled;
            }
            else if (Limit.IsSet() && Now >= Entry.StartTime + Limit.GetValue())
            {
                TAV_LOG(LogHttp, Warning, u"Timeout on retry %d: %s", int32(Entry.RetryCount + 1),
                        *RetryManagerLogUrl(Url));
                // The limit runs from StartTime across all attempts and lock-outs. The state is
                // now final, so later passes skip this block and the failure is counted once, even
                // while the inner request is still stopping.
                bResult = false;
                R.State = ERetryState::TimedOut;
                Increment(OutNumFailed);
            }
            else
            {
                if (R.State == ERetryState::Idle && Status != EHttpRequestStatus::NotStarted)
                    R.State = ERetryState::Running;
                if (R.State == ERetryState::Running)
                {
                    if (Status == EHttpRequestStatus::ConnectionError && R.AltDomains)
                    {
                        const int32 Count = R.AltDomains->Domains.Num();
                        // With three domains, index 2 wraps to 0. The exchange succeeds only if
                        // the shared index still names the domain that failed here. Otherwise
                        // another request has already moved it, Expected receives the current
                        // index and this request adopts that, so several failures on one domain
                        // advance the list once.
                        const int32 Next = (R.AltDomainIndex + 1) % Count;
                        int32 Expected = R.AltDomainIndex;
                        R.AltDomainIndex =
                            R.AltDomains->CurrentIndex.compare_exchange_strong(Expected, Next) ? Next : Expected;
                        // Url was read before this switch, so the log lines about this failure
                        // keep the address of the attempt that failed.
                        R.ApplyAltDomain();
                    }
                    bool bRetry = false;
                    bool bUnderLimit = false;
                    if (IsHttpRequestFinished(Status))
                    {
                        bRetry = ShouldRetry(Entry);
                        // A limit of 3 lets counts 0, 1 and 2 through, which makes four attempts
                        // with the first one.
                        bUnderLimit = Entry.RetryCount < RetryLimit;
                    }
                    TOptionalValue<float> Lockout;
                    if (bRetry && bUnderLimit)
                    {
                        // Clearing bRetry when this is unset guarantees that Lockout holds a value
                        // wherever both flags are still true below.
                        Lockout = ComputeLockout(Entry);
                        if (!Lockout.IsSet())
                        {
                            TAV_LOG(LogHttp, Warning,
                                    u"Not retrying %s: the server asks for a wait of %fs, longer than the back-off's "
                                    u"%fs",
                                    *RetryManagerLogUrl(Url), ParseRetryAfter(R.GetResponse()).GetValue(),
                                    double(R.BackoffMaxSeconds));
                            bRetry = false;
                        }
                    }
                    // A Succeeded attempt also enters here when its response code is one to retry,
                    // such as a listed 503. Once the limit is used up, the same 503 takes the
                    // Succeeded branch instead and completes with its response.
                    if (Status == EHttpRequestStatus::Failed || Status == EHttpRequestStatus::ConnectionError ||
                        (bRetry && bUnderLimit))
                    {
                        bResult = false;
                        if (bRetry && bUnderLimit)
                        {
                            if (Lockout.GetValue() > 0.0f)
                                TAV_LOG(LogHttp, Warning, u"Lockout of %fs on %s", double(Lockout.GetValue()),
                                        *RetryManagerLogUrl(Url));
                            // A lock-out of 0 ends at Now, so the waiting block further down
                            // re-issues the request in this same pass.
                            Entry.LockoutEndTime = Now + Lockout.GetValue();
                            R.State = ERetryState::WaitingToRetry;
                            if (R.OnRequestWillRetry().IsBound())
                            {
                                // The handler gets called through a copy, so it may rebind or
                                // unbind the delegate while running.
                                const FHttpRequestWillRetryDelegate Delegate(R.OnRequestWillRetry());
                                Delegate.Invoke(FHttpRequestPtr(Request), R.GetResponse(), Lockout.GetValue());
                            }
                        }
                        else
                        {
                            LogNoRetry(R, Url);
                            Increment(OutNumFailed);
                            R.State = ERetryState::RetriesExhausted;
                        }
                    }
                    else if (Status == EHttpRequestStatus::Succeeded)
                    {
                        if (Entry.RetryCount > 0)
                            TAV_LOG(LogHttp, Warning, u"Success on %s", *RetryManagerLogUrl(Url));
                        Increment(OutNumSucceeded);
                        R.State = ERetryState::Completed;
                    }
                }
                // The entry is looked up anew because the handler may have moved it or cancelled
                // the request. A cancelled one is not re-issued; the next pass gives it its final
                // state.
                if (R.State == ERetryState::WaitingToRetry && !Entries[Index].bCancelled)
                {
                    FHttpRetryEntry& Waiting = Entries[Index];
                    if (Now >= Waiting.LockoutEndTime)
                    {
                        if (R.GetInner()->ProcessRequest())
                        {
                            TAV_LOG(LogHttp, Warning, u"Retry %d on %s", int32(Waiting.RetryCount + 1),
                                    *RetryManagerLogUrl(R.GetURL()));
                            ++Waiting.RetryCount;
                            R.State = ERetryState::Running;
                        }
                        else
                        {
                            // A refused re-issue is a failed attempt with its own lock-out, up to the limit; the
                            // lock-out before it was told.
                            ++Waiting.RetryCount;
                            bResult = false;
                            // ShouldRetry is not asked again. With a limit of 3 and two retries
                            // made, the refusal raises the count to 3 and ends the request; below
                            // that it stays in WaitingToRetry with a new end time.
                            const TOptionalValue<float> Lockout =
                                Waiting.RetryCount < RetryLimit ? ComputeLockout(Waiting) : TOptionalValue<float>();
                            if (Lockout.IsSet())
                            {
                                if (Lockout.GetValue() > 0.0f)
                                    TAV_LOG(LogHttp, Warning, u"Lockout of %fs on %s", double(Lockout.GetValue()),
                                            *RetryManagerLogUrl(R.GetURL()));
                                Waiting.LockoutEndTime = Now + Lockout.GetValue();
                            }
                            else
                            {
                                TAV_LOG(LogHttp, Warning, u"Retry exhausted on %s", *RetryManagerLogUrl(R.GetURL()));
                                Increment(OutNumFailed);
                                R.State = ERetryState::RetriesExhausted;
                            }
                        }
                    }
                    Increment(OutNumWaiting);
                }
            }
        }
        if (IsFinalState(R.State) && TryComplete(Entries[Index]))
        {
            // Removal comes before the delegates, so a handler that adds requests cannot disturb
            // this entry and it cannot complete twice. From here on Entries[Index] is a different
            // request, or past the end.
            Entries.RemoveAtSwap(Index, 1, false);
            // Headers are announced ahead of completion, and only for a request that ends as
            // Completed.
            if (R.State == ERetryState::Completed)
                R.BroadcastResponseHeaders();
            if (R.OnProcessRequestComplete().IsBound())
            {
                const FHttpRequestCompleteDelegate Delegate(R.OnProcessRequestComplete());
                Delegate.Invoke(FHttpRequestPtr(Request), R.GetResponse(), R.State == ERetryState::Completed);
            }
            continue;
        }
        ++Index;
    }
    return bResult;
}

bool FHttpRetryManager::TryComplete(FHttpRetryEntry& Entry)
{
    FHttpRetryRequest& Request = *Entry.Request;
    if ((Request.State == ERetryState::Cancelled || Request.State == ERetryState::TimedOut) &&
        Request.GetStatus() == EHttpRequestStatus::Processing)
    {
        // The inner request may still be writing its body on the HTTP thread: finish only once it has stopped.
        if (!Entry.bInnerCancelIssued)
        {
            // Set before the call, so the passes that wait for the inner request to stop do not
            // cancel it again.
            Entry.bInnerCancelIssued = true;
            Request.GetInner()->CancelRequest();
        }
        // The status is read again: an inner request that stopped during the cancel completes in
        // this pass, any other keeps its entry until a later one.
        return Request.GetStatus() != EHttpRequestStatus::Processing;
    }
    return true;
}
