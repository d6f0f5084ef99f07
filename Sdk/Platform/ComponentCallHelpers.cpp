/// \file What every component operation shares: the options-version check and the counted rate-limit admission.
#include "Sdk/Platform/SdkComponent.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/RateLimiter.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

bool FSdkComponent::CheckRateLimit(const TWeakPointer<FVaveRazidPlatform>& Platform, const FWideString& Operation,
                                   int32 Count) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return false;
    const TSharedPointer<FRateLimiter> Limiter = Pinned->GetComponent<FRateLimiter>();
    if (!Limiter)
        return false;
    float Seconds = 0.0f;
    return Limiter->Check(GetName(), Operation, Count, true, Seconds);
}

TAV_EResult ReportIncompatibleApiVersion(const char16_t* FunctionName, int32 Version, int32 MinVersion,
                                         int32 MaxVersion, FLogChannel& Category)
{
    TAV_LOG(Category, Error, u"Incompatible %s version specified (%d), expected range (%d to %d)", FunctionName,
            Version, MinVersion, MaxVersion);
    return TAV_IncompatibleVersion;
}
