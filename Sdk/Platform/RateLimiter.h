/// \file FRateLimiter, the platform's token buckets per service and per (service, operation), and
/// FTokenBucket, one bucket.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/SdkComponent.h"

// The limits of one bucket: MessageCount messages per TimeIntervalInSeconds (valid when at least 1 and above 0).
struct FRateLimitConfig
{
    int32 MessageCount = 300;
    double TimeIntervalInSeconds = 60.0;
};

// One bucket, refilled lazily from the platform clock (FPlatformClockSeam) whenever it is asked. Game thread only.
class FTokenBucket
{
public:
    virtual ~FTokenBucket() = default;
    // True when Count tokens are available now (within the single-precision 0.0001); Consume takes them. On false
    // OutSeconds is the wait until they would be, never more than one full interval; on true 0.
    virtual bool TryConsume(uint32 Count, bool bConsume, float& OutSeconds);
    // New limits; the change of capacity is added to (or taken from) the tokens held, the refill time stays.
    virtual void Configure(uint32 MessageCount, double IntervalSeconds);

    double Rate = 0.0;
    double Capacity = 0.0;
    // Between 0 and Capacity after every refill; up to 0.0001 below 0 after a consumption.
    double Tokens = 0.0;
    double LastRefillTime = 0.0;
};

// A (service, operation) key: both names caseless; the hash is the exclusive-or of the two names' hashes.
using FRateLimitOperationKey = FCaselessNamePair;

// What configuring one service collects: its limits and those of its listed operations (caseless names; a name
// listed again replaces its limits).
struct FRateLimitServiceSetup
{
    TAV_BITWISE_RELOCATABLE;
    FRateLimitConfig Limits;
    THashMap<FWideString, FRateLimitConfig> Operations;
};

// The component "RateLimiter": decides whether a service may send a number of backend calls now. Limits come from
// the configuration cache: section "RateLimiter" (the defaults), "RateLimiter.<Service>" and
// "RateLimiter.<Service>.<anything>" with repeated "Operation" keys. An operation without limits of its own uses its
// service's bucket; a service never configured gets one with the defaults on its first check. Game thread only; no
// lock. The platform holds it, and keeps it weakly.
class FRateLimiter : public virtual FSdkComponent
{
public:
    virtual bool CheckOnce(const FWideString& Service, const FWideString& Operation, bool bConsume);
    // False: Count messages may not be sent now; OutSeconds is the wait. A refusal that would have consumed logs
    // its Verbose line.
    virtual bool Check(const FWideString& Service, const FWideString& Operation, int32 Count, bool bConsume,
                       float& OutSeconds);
    // A full bucket with the current default limits.
    virtual TSharedPointer<FTokenBucket> CreateBucket();

    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    // Reads every limit again: buckets keep their tokens (adjusted by the change of capacity), operations no longer
    // listed lose theirs, services are never removed.
    void UpdateConfiguration() override { LoadConfiguration(); }
    FWideString GetName() const override { return u"RateLimiter"; }

    void LoadConfiguration();
    TSharedPointer<FTokenBucket> ConfigureService(const FWideString& Service, const FRateLimitServiceSetup& Setup);
    // The section's limits over Defaults; a malformed value logs its Error and keeps the default.
    FRateLimitConfig ReadLimits(const FWideString& Section, const FRateLimitConfig& Defaults) const;

    const FRateLimitConfig& GetDefaultLimits() const { return DefaultLimits; }
    // The buckets, for tests and diagnostics: null when absent.
    FTokenBucket* FindServiceBucket(const FWideString& Service) const;
    FTokenBucket* FindOperationBucket(const FWideString& Service, const FWideString& Operation) const;

private:
    // The fallback warnings are written only for a living platform whose product configuration has arrived.
    bool ShouldWarnOfFallback() const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    FRateLimitConfig DefaultLimits;
    THashMap<FWideString, TSharedPointer<FTokenBucket>> ServiceBuckets;
    THashMap<FRateLimitOperationKey, TSharedPointer<FTokenBucket>> OperationBuckets;
};
