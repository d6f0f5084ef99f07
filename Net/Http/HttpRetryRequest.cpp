/// \file Jitter, the back-off timer and the retrying request.
#include "Net/Http/HttpRetryRequest.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Logging/LogMacros.h"
#include "Net/Http/HttpRetryManager.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/UrlCodec.h"

#include <cmath>

namespace
{
bool IsJitterValid(float Min, float Max)
{
    return Max >= Min && Max > 0.001f && Min >= 0.0f;
}
} // namespace

float FHttpRetrySettings::ApplyJitter(float Min, float Max, float X)
{
    if (IsJitterValid(Min, Max))
        return X * (Min + (Max - Min) * float(FLibraryRandom::Unit()));
    return X;
}

float FHttpRetrySettings::JitterSpread(float Min, float Max)
{
    return IsJitterValid(Min, Max) ? std::fmin(Max - Min, 1.0f) : 0.0f;
}

int32 FBackoffTimer::Step()
{
    if (RemainingSeconds > 0.0f)
        return 2;
    ++Attempts;
    if (bHasLimit && Attempts > Limit)
        return 0;
    const float Exponent = std::fmin(float(Attempts) + ExponentBias, MaxExponent);
    RemainingSeconds =
        FHttpRetrySettings::ApplyJitter(JitterMin, JitterMax, std::fmin(powf(ExponentialBase, Exponent), MaxSeconds));
    return 1;
}

FHttpRetryRequest::FHttpRetryRequest(FHttpRequestPtr InInner, const FHttpRetrySettings& Settings,
                                     FHttpRetryManager* InManager)
    : FHttpRequestAdapter(std::move(InInner)), RetryLimit(Settings.RetryLimit),
      RetryTimeoutSeconds(Settings.RetryTimeoutSeconds), RetryResponseCodes(Settings.RetryResponseCodes),
      RetryVerbs(Settings.RetryVerbs), BackoffMaxSeconds(Settings.BackoffMaxSeconds),
      BackoffExponentialBase(Settings.BackoffExponentialBase), BackoffExponentBias(Settings.BackoffExponentBias),
      JitterCoefficientMin(Settings.JitterCoefficientMin), JitterCoefficientMax(Settings.JitterCoefficientMax),
      MaxExponent(0.0f), Manager(InManager)
{
    if (BackoffExponentialBase > 1.0f && BackoffExponentBias >= 0.0f)
        MaxExponent = std::log(BackoffMaxSeconds) / std::log(BackoffExponentialBase);
    if (Settings.AltDomains && !Settings.AltDomains->Domains.IsEmpty())
    {
        AltDomains = Settings.AltDomains;
        AltDomainIndex = AltDomains->CurrentIndex.load(std::memory_order_acquire);
    }
}

FHttpRequestPtr FHttpRetryRequest::Create(const FHttpRetrySettings& Settings, FHttpRetryManager* Manager)
{
    FHttpService* Service = FHttpService::Get();
    FHttpRequestPtr InnerRequest = Service ? Service->CreateRequest() : FHttpRequestPtr();
    if (!InnerRequest || !Manager)
    {
        TAV_LOG(LogHttp, Error, u"A retrying request could not be made: no HTTP module or retry manager");
        return FHttpRequestPtr();
    }
    return FHttpRequestPtr(MakeShared<FHttpRetryRequest>(std::move(InnerRequest), Settings, Manager));
}

bool FHttpRetryRequest::ProcessRequest()
{
    const TSharedPointer<FHttpRetryRequest> Self = StaticCastSharedPointer<FHttpRetryRequest>(PinSelf());
    SavedUrl = Inner->GetURL();
    if (AltDomains)
        ApplyAltDomain();
    Inner->OnRequestProgress().BindWeak(Self, &FHttpRetryRequest::ForwardProgress);
    const bool bInnerWasInFlight = Inner->GetStatus() == EHttpRequestStatus::Processing;
    const bool bStarted = Inner->ProcessRequest();
    if (bStarted || !bInnerWasInFlight)
    {
        FHttpRetryEntry Entry;
        Entry.StartTime = Manager->Now();
        Entry.Request = Self;
        // A refused start completes at the next update with the inner request's status.
        State = bStarted ? ERetryState::Idle : ERetryState::RetriesExhausted;
        Manager->AddEntry(std::move(Entry));
    }
    return bStarted;
}

void FHttpRetryRequest::CancelRequest()
{
    const TSharedPointer<FHttpRetryRequest> Self = StaticCastSharedPointer<FHttpRetryRequest>(PinSelf());
    bool bFound = false;
    for (FHttpRetryEntry& Entry : Manager->GetEntries())
    {
        if (Entry.Request.Get() == this)
        {
            Entry.bCancelled = true;
            Entry.bInnerCancelIssued = true;
            bFound = true;
        }
    }
    if (!bFound)
    {
        FHttpRetryEntry Entry;
        Entry.bCancelled = true;
        Entry.bInnerCancelIssued = true;
        Entry.StartTime = Manager->Now();
        Entry.Request = Self;
        Manager->AddEntry(std::move(Entry));
    }
    Inner->CancelRequest();
}

void FHttpRetryRequest::ApplyAltDomain()
{
    if (!AltDomains || AltDomains->Domains.IsEmpty())
        return;
    const FWideString Authority = FUrlCodec::GetAuthority(SavedUrl);
    if (Authority.IsEmpty())
        return;
    // Only the authority itself: the same text elsewhere in the URL stays.
    const int32 Scheme = SavedUrl.IndexOf(u"://");
    const int32 Start = Scheme < 0 ? 0 : Scheme + 3;
    const int32 Count = AltDomains->Domains.Num();
    const FWideString& Domain = AltDomains->Domains[((AltDomainIndex % Count) + Count) % Count];
    FWideString Url(Start, *SavedUrl);
    Url += Domain;
    Url.AppendRange(*SavedUrl + Start + Authority.Len(), SavedUrl.Len() - Start - Authority.Len());
    Inner->SetURL(Url);
}

void FHttpRetryRequest::ForwardProgress(FHttpRequestPtr, int32 BytesSent, int32 BytesReceived)
{
    if (!ProgressDelegate.IsBound())
        return;
    const FHttpRequestProgressDelegate Delegate(ProgressDelegate);
    Delegate.Invoke(PinSelf(), BytesSent, BytesReceived);
}

void FHttpRetryRequest::BroadcastResponseHeaders()
{
    if (!HeaderReceivedDelegate.IsBound())
        return;
    const FHttpResponsePtr Response = GetResponse();
    if (!Response)
        return;
    const FHttpRequestHeaderReceivedDelegate Delegate(HeaderReceivedDelegate);
    const FHttpRequestPtr Self = PinSelf();
    const TArray<FWideString> Lines = Response->GetAllHeaders();
    for (const FWideString& Line : Lines)
    {
        FWideString Name;
        FWideString Value;
        if (!Line.SplitAt(u":", &Name, &Value))
            continue;
        Value.TrimLeadingWhitespace();
        Delegate.Invoke(Self, Name, Value);
    }
}
