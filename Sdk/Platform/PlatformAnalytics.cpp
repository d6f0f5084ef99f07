/// \file The platform's events into its analytics component.
#include "Sdk/Platform/PlatformAnalytics.h"

#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

bool HasPlatformAnalytics(const FVaveRazidPlatform& Platform)
{
    return FindAnalyticsEventSink(Platform).IsValid();
}

bool RecordPlatformAnalyticsEvent(const FVaveRazidPlatform& Platform, const char16_t* EventName,
                                  TArray<FAnalyticsAttribute>&& Attributes)
{
    const TSharedPointer<FAnalyticsEventSink> Analytics = FindAnalyticsEventSink(Platform);
    if (!Analytics)
        return false;
    Analytics->RecordEvent(EventName, std::move(Attributes));
    return true;
}
