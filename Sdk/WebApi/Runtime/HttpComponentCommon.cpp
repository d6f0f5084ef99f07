/// \file The HTTP component's service tables and its rate-limit check.
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/RateLimiter.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

FHttpCompomentCommon::FHttpCompomentCommon(const FWideString& PrimaryServiceName)
{
    AddService(PrimaryServiceName, PrimaryServiceName);
}

void FHttpCompomentCommon::AddService(const FWideString& ServiceName, const FWideString& ConfigName)
{
    ServiceNames.Add(ServiceName);
    ServiceConfigNames.Add(ServiceName, ConfigName);
}

const FWideString& FHttpCompomentCommon::GetServiceConfigName(const FWideString& ServiceName) const
{
    if (const FWideString* Found = ServiceConfigNames.Find(ServiceName))
        return *Found;
    static const TNeverDestroyed<FWideString> Empty;
    TAV_LOG(LogTAV, Warning, u"FHttpCompomentCommon::GetServiceConfigName(%s) service name not found.", *ServiceName);
    return Empty.Get();
}

FWideString FHttpCompomentCommon::GetBaseURL(const FWideString& ServiceName, const FWideString& OperationName) const
{
    (void)OperationName;
    if (const TWeakPointer<FServiceConfig>* Found = ServiceConfigurations.Find(ServiceName))
    {
        if (const TSharedPointer<FServiceConfig> Pinned = Found->Pin())
            return Pinned->BaseUrl;
    }
    TAV_LOG(LogTAV, Warning, u"FHttpCompomentCommon::GetBaseURL(%s) service name not found.", *ServiceName);
    return FWideString();
}

const FHttpRetrySettings& FHttpCompomentCommon::GetHttpSettings(const FWideString& OperationName) const
{
    (void)OperationName;
    return HttpSettings;
}

void FHttpCompomentCommon::SetHttpSettings(const FHttpRetrySettings& Settings)
{
    HttpSettings = Settings;
}

bool FHttpCompomentCommon::CheckRateLimit(const FWideString& OperationName, bool bConsume) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = HttpPlatform.Pin();
    if (!Pinned)
        return false;
    const TSharedPointer<FRateLimiter> Limiter = Pinned->GetComponent<FRateLimiter>();
    if (!Limiter)
        return false;
    return Limiter->CheckOnce(GetName(), OperationName, bConsume);
}

void FHttpCompomentCommon::SetServiceConfiguration(const FWideString& ServiceName,
                                                   TSharedPointer<FServiceConfig> Config)
{
    ServiceConfigurations.Add(ServiceName, TWeakPointer<FServiceConfig>(Config));
}
