/// \file FHttpRetryManager: decides on the game thread when a retrying request succeeded, waits, is re-issued,
/// exhausted its retries, timed out or was cancelled, and fires its delegates.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"
#include "Net/Http/HttpRetryRequest.h"

struct FHttpRetryEntry
{
    TAV_BITWISE_RELOCATABLE;

    bool bCancelled = false;
    uint32 RetryCount = 0;
    double StartTime = 0.0;
    double LockoutEndTime = 0.0;
    TSharedPointer<FHttpRetryRequest> Request;
    // The inner request was asked to stop for a cancel or time-out; the completion waits until it has finished.
    bool bInnerCancelIssued = false;
};

// Game thread only. The platform owns one (default limit 5, no default time-out) and updates it from its tick
// while online; the entries keep their requests alive until they complete.
class FHttpRetryManager
{
public:
    TAV_SDK_HEAP_OBJECT

    using FClock = double (*)();

    FHttpRetryManager(TOptionalValue<uint32> InDefaultRetryLimit, TOptionalValue<double> InDefaultRetryTimeoutSeconds);
    virtual ~FHttpRetryManager();

    // One pass over the entries. The first out-parameter is set to the number of entries at the start, the others
    // are incremented. False when a request timed out or an attempt failed or was answered with a retried code.
    bool Update(uint32* OutNumEntries = nullptr, uint32* OutNumWaiting = nullptr, uint32* OutNumFailed = nullptr,
                uint32* OutNumSucceeded = nullptr);

    // A retrying request with the default back-off around a new request of the HTTP module.
    FHttpRequestPtr CreateRequest(TOptionalValue<uint32> Limit, TOptionalValue<double> TimeoutSeconds,
                                  const THashSet<int32>& ResponseCodes, const THashSet<FInternedName>& Verbs,
                                  TSharedPointer<FAltDomainList> AltDomains);

    bool ShouldRetry(const FHttpRetryEntry& Entry) const;
    // Seconds from "Retry-After" (a number, a bare sign for 0, or an HTTP date) or "X-Rate-Limit-Reset" (Unix
    // seconds) of a 429 or 503 answer; unset otherwise.
    static TOptionalValue<double> ParseRetryAfter(const FHttpResponsePtr& Response);
    // The wait before retry number RetryCount + 1; unset when the server asks for a longer wait than the request's
    // back-off allows (the answer then stands, rather than a retry before the time the server gave).
    TOptionalValue<float> ComputeLockout(const FHttpRetryEntry& Entry) const;

    // Appended by the retrying requests.
    void AddEntry(FHttpRetryEntry&& Entry) { Entries.Add(std::move(Entry)); }
    TArray<FHttpRetryEntry>& GetEntries() { return Entries; }
    double Now() const { return Clock(); }

#if TAV_TEST_SEAMS
    // Tests replace the monotonic clock.
    void SetClockForTesting(FClock InClock)
    {
        Clock = InClock;
    }
#endif

    TOptionalValue<uint32> DefaultRetryLimit;
    TOptionalValue<double> DefaultRetryTimeoutSeconds;
    THashSet<FInternedName> DefaultRetryVerbs;

private:
    // The completion of a final state: waits while the inner request is still in flight.
    bool TryComplete(FHttpRetryEntry& Entry);

    TArray<FHttpRetryEntry> Entries;
    FClock Clock;
};
