/// \file Retry policy (FHttpRetrySettings, FAltDomainList), the back-off timer, the forwarding request adapter and
/// the retrying request that the retry manager drives.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"
#include "Net/Http/HttpRequestInterface.h"

#include <atomic>

class FHttpRetryManager;

// Alternative domains of a service; every request built from one settings record shares the list, so a switch made
// for one request is used by the next. CurrentIndex changes by compare-exchange.
struct FAltDomainList
{
    TArray<FWideString> Domains;
    std::atomic<int32> CurrentIndex{0};
};

// A service's retry policy; copies share the alternative-domain list.
struct FHttpRetrySettings
{
    TOptionalValue<uint32> RetryLimit;
    TOptionalValue<double> RetryTimeoutSeconds;
    THashSet<int32> RetryResponseCodes;
    THashSet<FInternedName> RetryVerbs;
    TSharedPointer<FAltDomainList> AltDomains;
    float BackoffMaxSeconds = 60.0f;
    float BackoffExponentialBase = 2.0f;
    float BackoffExponentBias = 1.0f;
    float JitterCoefficientMin = 0.5f;
    float JitterCoefficientMax = 1.0f;

    // X scaled by a factor in [Min, Max] when Max >= Min, Max > 0.001 and Min >= 0; otherwise X. The factor comes
    // from the library's generator (FLibraryRandom), never from the game's rand().
    static float ApplyJitter(float Min, float Max, float X);
    // Max - Min (at most 1) for bounds ApplyJitter scales by, else 0: how widely the jitter spreads a wait.
    static float JitterSpread(float Min, float Max);
};

// Exponential back-off with jitter for components that retry on their own.
struct FBackoffTimer
{
    uint32 Attempts = 0;
    float RemainingSeconds = 0.0f;
    float ExponentialBase = 2.0f;
    float ExponentBias = 1.0f;
    float JitterMin = 0.5f;
    float JitterMax = 1.0f;
    float MaxSeconds = 60.0f;
    float MaxExponent = 5.906890869f;
    uint32 Limit = 5;
    bool bHasLimit = true;

    // The owner first subtracts the elapsed time from RemainingSeconds. 2: still waiting; 0: exhausted; 1: attempt
    // now (the next wait is armed).
    int32 Step();
};

// A request that forwards every operation to Inner except its own four delegates, ProcessRequest and CancelRequest.
class FHttpRequestAdapter : public FHttpRequestImpl
{
public:
    explicit FHttpRequestAdapter(FHttpRequestPtr InInner) : Inner(std::move(InInner)) {}
    ~FHttpRequestAdapter() override { Inner.Reset(); }

    FWideString GetURL() const override { return Inner->GetURL(); }
    FWideString GetURLParameter(const FWideString& Name) const override { return Inner->GetURLParameter(Name); }
    FWideString GetHeader(const FWideString& Name) const override { return Inner->GetHeader(Name); }
    TArray<FWideString> GetAllHeaders() const override { return Inner->GetAllHeaders(); }
    FWideString GetContentType() const override { return Inner->GetContentType(); }
    int32 GetContentLength() const override { return Inner->GetContentLength(); }
    const TArray<uint8>& GetContent() const override { return Inner->GetContent(); }
    FWideString GetVerb() const override { return Inner->GetVerb(); }
    void SetVerb(const FWideString& Verb) override { Inner->SetVerb(Verb); }
    void SetURL(const FWideString& Url) override { Inner->SetURL(Url); }
    void SetContent(TArray<uint8>&& Content) override { Inner->SetContent(std::move(Content)); }
    void SetContent(const TArray<uint8>& Content) override { Inner->SetContent(Content); }
    void SetContentAsString(const FWideString& Content) override { Inner->SetContentAsString(Content); }
    bool SetContentAsStreamedFile(const FWideString& FileName) override
    {
        return Inner->SetContentAsStreamedFile(FileName);
    }
    bool SetContentFromStream(TSharedPointer<FArchive> Stream) override
    {
        return Inner->SetContentFromStream(std::move(Stream));
    }
    void SetHeader(const FWideString& Name, const FWideString& Value) override { Inner->SetHeader(Name, Value); }
    void SetHeaderTaking(FWideString&& Name, FWideString&& Value) override
    {
        Inner->SetHeaderTaking(std::move(Name), std::move(Value));
    }
    void AppendToHeader(const FWideString& Name, const FWideString& Value) override
    {
        Inner->AppendToHeader(Name, Value);
    }
    void SetTimeout(float Seconds) override { Inner->SetTimeout(Seconds); }
    void ClearTimeout() override { Inner->ClearTimeout(); }
    TOptionalValue<float> GetTimeout() const override { return Inner->GetTimeout(); }
    void SetResponseBodyLimit(int64 Bytes) override { Inner->SetResponseBodyLimit(Bytes); }
    EHttpRequestStatus GetStatus() const override { return Inner->GetStatus(); }
    FHttpResponsePtr GetResponse() const override { return Inner->GetResponse(); }
    void Tick(float DeltaSeconds) override { Inner->Tick(DeltaSeconds); }
    float GetElapsedTime() const override { return Inner->GetElapsedTime(); }
    bool IsFailureFinal() const override { return Inner->IsFailureFinal(); }
    bool IsRefusedLocally() const override { return Inner->IsRefusedLocally(); }
    FWideString GetFailureCause() const override { return Inner->GetFailureCause(); }

    const FHttpRequestPtr& GetInner() const { return Inner; }

protected:
    FHttpRequestPtr Inner;
};

// Where a retrying request stands; the retry manager makes the transitions.
enum class ERetryState : int32
{
    Idle = 0,
    Running = 1,
    WaitingToRetry = 2,
    Cancelled = 3,
    RetriesExhausted = 4,
    TimedOut = 5,
    Completed = 6,
};

// A request re-sent by policy around an inner request of the HTTP module. Game thread only. The manager it points
// to must outlive it; its OnProcessRequestComplete and OnRequestWillRetry fire from the manager's Update.
class FHttpRetryRequest : public FHttpRequestAdapter
{
public:
    TAV_SDK_HEAP_OBJECT

    FHttpRetryRequest(FHttpRequestPtr InInner, const FHttpRetrySettings& Settings, FHttpRetryManager* InManager);

    // A retrying request around a new request of the HTTP module, with every field of Settings; empty (with an
    // Error line) when the module cannot make a request.
    static FHttpRequestPtr Create(const FHttpRetrySettings& Settings, FHttpRetryManager* Manager);

    // Starts the inner request and enters it in the manager. A start the inner request refuses while it is still in
    // flight changes nothing; any other refused start returns false and completes at the manager's next update.
    bool ProcessRequest() override;
    // Marks the manager's entries cancelled and cancels the inner request; the completion follows from the next
    // update, once the inner request has finished.
    void CancelRequest() override;

    // Puts the current alternative domain in place of SavedUrl's authority and sets the result on the inner request.
    void ApplyAltDomain();
    // Fires OnHeaderReceived for every header of the response, when bound.
    void BroadcastResponseHeaders();

    ERetryState State = ERetryState::Idle;
    TOptionalValue<uint32> RetryLimit;
    TOptionalValue<double> RetryTimeoutSeconds;
    THashSet<int32> RetryResponseCodes;
    THashSet<FInternedName> RetryVerbs;
    TSharedPointer<FAltDomainList> AltDomains;
    int32 AltDomainIndex = 0;
    FWideString SavedUrl;
    float BackoffMaxSeconds;
    float BackoffExponentialBase;
    float BackoffExponentBias;
    float JitterCoefficientMin;
    float JitterCoefficientMax;
    float MaxExponent;
    FHttpRetryManager* Manager;

private:
    void ForwardProgress(FHttpRequestPtr InnerRequest, int32 BytesSent, int32 BytesReceived);
};
