/// \file The token buckets and the rate limiter's configuration and checks.
#include "Sdk/Platform/RateLimiter.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <algorithm>

namespace
{
// The single-precision 0.0001 as a double: the slack a check allows.
constexpr double GTokenTolerance = static_cast<double>(0.0001f);

bool IsPrefixCaseless(const FWideString& Text, const char16_t* Prefix, int32 PrefixLength)
{
    if (Text.Len() < PrefixLength)
        return false;
    for (int32 Index = 0; Index < PrefixLength; ++Index)
    {
        if (ToLowerAscii(Text[Index]) != ToLowerAscii(Prefix[Index]))
            return false;
    }
    return true;
}
} // namespace

bool FTokenBucket::TryConsume(uint32 Count, bool bConsume, float& OutSeconds)
{
    const double Now = FPlatformClockSeam::Seconds();
    const double Refilled = Tokens + (Now - LastRefillTime) * Rate;
    Tokens = Refilled < 0.0 ? 0.0 : std::min(Capacity, Refilled);
    LastRefillTime = Now;

    const double Wanted = static_cast<double>(Count);
    if (Wanted <= Tokens + GTokenTolerance)
    {
        OutSeconds = 0.0f;
        if (bConsume)
            Tokens -= Wanted;
        return true;
    }
    OutSeconds = static_cast<float>(std::min(Wanted - Tokens, Capacity) / Rate);
    return false;
}

void FTokenBucket::Configure(uint32 MessageCount, double IntervalSeconds)
{
    const double Count = static_cast<double>(MessageCount);
    Rate = IntervalSeconds > 0.0 ? Count / IntervalSeconds : 0.0;
    const double Adjusted = Count - Capacity + Tokens;
    Tokens = Adjusted < 0.0 ? 0.0 : std::min(Count, Adjusted);
    Capacity = Count;
}

bool FRateLimiter::CheckOnce(const FWideString& Service, const FWideString& Operation, bool bConsume)
{
    float Seconds = 0.0f;
    return Check(Service, Operation, 1, bConsume, Seconds);
}

bool FRateLimiter::Check(const FWideString& Service, const FWideString& Operation, int32 Count, bool bConsume,
                         float& OutSeconds)
{
    // Looked up by the caller's two names as they are: no key is built for a check.
    const uint32 Hash = HashCaselessStringPair(Service, Operation);
    const int32 Found = OperationBuckets.FindIndexByHashIf(Hash, [&](const FRateLimitOperationKey& Key)
                                                           { return Key.Matches(Service, Operation); });
    FTokenBucket* Bucket = nullptr;
    TSharedPointer<FTokenBucket> Created;
    if (Found >= 0)
    {
        Bucket = OperationBuckets[Found].Value.Get();
    }
    else
    {
        const bool bWarn = ShouldWarnOfFallback();
        if (bWarn)
        {
            TAV_LOG(LogTAVRateLimiter, Warning,
                    u"Operation [%s.%s] has no specific configuration.  Falling back to the configuration of service "
                    u"level limits.",
                    *Service, *Operation);
        }
        if (const TSharedPointer<FTokenBucket>* ServiceBucket = ServiceBuckets.Find(Service))
        {
            Bucket = ServiceBucket->Get();
        }
        else
        {
            if (bWarn)
            {
                TAV_LOG(LogTAVRateLimiter, Warning,
                        u"Service [%s] was not setup prior to query.  An entry with default config was added.",
                        *Service);
            }
            FRateLimitServiceSetup Setup;
            Setup.Limits = DefaultLimits;
            Created = ConfigureService(Service, Setup);
            Bucket = Created.Get();
        }
    }
    if (!Bucket)
    {
        // Only when memory ran out making the service's bucket: nothing can be admitted.
        OutSeconds = 0.0f;
        return false;
    }
    const bool bPassed = Bucket->TryConsume(static_cast<uint32>(Count), bConsume, OutSeconds);
    if (!bPassed && bConsume)
    {
        TAV_LOG(LogTAVRateLimiter, Verbose, u"Operation [%s.%s] was throttled [Available in about %f secs.].", *Service,
                *Operation, static_cast<double>(OutSeconds));
    }
    return bPassed;
}

TSharedPointer<FTokenBucket> FRateLimiter::CreateBucket()
{
    TSharedPointer<FTokenBucket> Bucket = MakeShared<FTokenBucket>();
    if (Bucket)
    {
        const double Count = static_cast<double>(DefaultLimits.MessageCount);
        Bucket->Capacity = Count;
        Bucket->Tokens = Count;
        Bucket->Rate = DefaultLimits.TimeIntervalInSeconds > 0.0 ? Count / DefaultLimits.TimeIntervalInSeconds : 0.0;
        Bucket->LastRefillTime = 0.0;
    }
    return Bucket;
}

bool FRateLimiter::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FRateLimiter::Init");
    Platform = InPlatform;
    LoadConfiguration();
    return true;
}

void FRateLimiter::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FRateLimiter::Shutdown");
    ServiceBuckets.Empty();
    OperationBuckets.Empty();
    Platform = nullptr;
}

void FRateLimiter::Tick(float)
{
    // Buckets refill when they are asked; the tick only shows in the scopes.
    FPlatformScope Scope("Vell::Tarnwick::FRateLimiter::Tick");
}

FRateLimitConfig FRateLimiter::ReadLimits(const FWideString& Section, const FRateLimitConfig& Defaults) const
{
    FRateLimitConfig Limits = Defaults;
    if (!GConfig)
        return Limits;
    int32 Count = 0;
    if (GConfig->GetInt(*Section, u"MessageCount", Count))
    {
        if (Count < 1)
        {
            TAV_LOG(LogTAVRateLimiter, Error,
                    u"Rate Limiter has a malformed MessageCount config entry in section [%s].", *Section);
        }
        else
            Limits.MessageCount = Count;
    }
    double Interval = 0.0;
    if (GConfig->GetDouble(*Section, u"TimeIntervalInSeconds", Interval))
    {
        // Written so that a value that is not a number fails too.
        if (!(Interval > 0.0))
        {
            TAV_LOG(LogTAVRateLimiter, Error,
                    u"Rate Limiter has a malformed TimeIntervalInSeconds config entry in section [%s].", *Section);
        }
        else
            Limits.TimeIntervalInSeconds = Interval;
    }
    return Limits;
}

void FRateLimiter::LoadConfiguration()
{
    const FWideString Name = GetName();
    const FWideString Prefix = Name + u".";
    DefaultLimits = ReadLimits(Name, FRateLimitConfig{300, 60.0});

    THashMap<FWideString, FRateLimitServiceSetup> Setups;
    for (const auto& Pair : ServiceBuckets)
        Setups.FindOrInsert(Pair.Key).Limits = DefaultLimits;

    TArray<FWideString> SectionNames;
    if (GConfig)
        GConfig->GetSectionNames(SectionNames);
    TArray<FWideString> OperationSections;
    for (const FWideString& Section : SectionNames)
    {
        if (!IsPrefixCaseless(Section, *Prefix, Prefix.Len()))
            continue;
        const FWideString Rest(Section.Len() - Prefix.Len(), *Section + Prefix.Len());
        if (Rest.FindChar(u'.') >= 0)
        {
            OperationSections.Add(Section);
            continue;
        }
        FRateLimitServiceSetup* Setup = Setups.Find(Rest);
        if (!Setup)
            Setup = Setups.Add(Rest, FRateLimitServiceSetup{});
        Setup->Limits = ReadLimits(Section, DefaultLimits);
    }

    // Service sections count first, whatever the order in the file.
    TArray<FWideString> OperationNames;
    for (const FWideString& Section : OperationSections)
    {
        const char16_t* Rest = *Section + Prefix.Len();
        int32 ServiceLength = 0;
        while (Rest[ServiceLength] != u'.')
            ++ServiceLength;
        const FWideString Service(ServiceLength, Rest);
        FRateLimitServiceSetup* Setup = Setups.Find(Service);
        if (!Setup)
        {
            Setup = Setups.Add(Service, FRateLimitServiceSetup{});
            Setup->Limits = DefaultLimits;
        }
        const FRateLimitConfig Limits = ReadLimits(Section, Setup->Limits);
        GConfig->GetArray(*Section, u"Operation", OperationNames, GDefaultConfigFile);
        for (const FWideString& Operation : OperationNames)
            Setup->Operations.Add(Operation, Limits);
    }

    for (const auto& Pair : Setups)
        ConfigureService(Pair.Key, Pair.Value);
}

TSharedPointer<FTokenBucket> FRateLimiter::ConfigureService(const FWideString& Service,
                                                            const FRateLimitServiceSetup& Setup)
{
    TSharedPointer<FTokenBucket> Bucket;
    if (const TSharedPointer<FTokenBucket>* Found = ServiceBuckets.Find(Service))
    {
        Bucket = *Found;
    }
    else
    {
        Bucket = CreateBucket();
        if (!Bucket)
            return Bucket;
        ServiceBuckets.Add(Service, Bucket);
    }
    Bucket->Configure(static_cast<uint32>(Setup.Limits.MessageCount), Setup.Limits.TimeIntervalInSeconds);

    TArray<FRateLimitOperationKey> Stale;
    for (const auto& Pair : OperationBuckets)
    {
        if (THashKeyTraits<FWideString>::Equals(Pair.Key.First, Service))
            Stale.Add(Pair.Key);
    }
    for (const auto& Operation : Setup.Operations)
    {
        FRateLimitOperationKey Key{Service, Operation.Key};
        for (int32 Index = 0; Index < Stale.Num(); ++Index)
        {
            if (THashKeyTraits<FRateLimitOperationKey>::Equals(Stale[Index], Key))
            {
                Stale.SwapRemoveAt(Index);
                break;
            }
        }
        TSharedPointer<FTokenBucket>* OperationBucket = OperationBuckets.Find(Key);
        if (!OperationBucket)
        {
            TSharedPointer<FTokenBucket> Made = CreateBucket();
            if (!Made)
                continue;
            OperationBucket = OperationBuckets.Add(std::move(Key), std::move(Made));
        }
        (*OperationBucket)
            ->Configure(static_cast<uint32>(Operation.Value.MessageCount), Operation.Value.TimeIntervalInSeconds);
    }
    for (const FRateLimitOperationKey& Key : Stale)
        OperationBuckets.Remove(Key);
    return Bucket;
}

FTokenBucket* FRateLimiter::FindServiceBucket(const FWideString& Service) const
{
    const TSharedPointer<FTokenBucket>* Found = ServiceBuckets.Find(Service);
    return Found ? Found->Get() : nullptr;
}

FTokenBucket* FRateLimiter::FindOperationBucket(const FWideString& Service, const FWideString& Operation) const
{
    const TSharedPointer<FTokenBucket>* Found = OperationBuckets.Find(FRateLimitOperationKey{Service, Operation});
    return Found ? Found->Get() : nullptr;
}

bool FRateLimiter::ShouldWarnOfFallback() const
{
    if (!LogTAVRateLimiter.IsEnabled(EVerbosity::Warning))
        return false;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return false;
    const TSharedPointer<FServiceConfigSource> SdkConfig = FindServiceConfigSource(*Pinned);
    return SdkConfig && SdkConfig->IsProductConfigLoaded();
}
