/// \file The platform's events into its analytics component.
#include "Sdk/Platform/PlatformAnalytics.h"

#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"

bool HasPlatformAnalytics(const FVaveRazidPlatform& Platform)
{
    return Platform.GetComponent<Vell::Tarnwick::FAnalyticsClient>().IsValid();
}

bool RecordPlatformAnalyticsEvent(const FVaveRazidPlatform& Platform, const char16_t* EventName,
                                  TArray<FAnalyticsAttribute>&& Attributes)
{
    const TSharedPointer<Vell::Tarnwick::FAnalyticsClient> Analytics =
        Platform.GetComponent<Vell::Tarnwick::FAnalyticsClient>();
    if (!Analytics)
    {
        return false;
    }
    Analytics->RecordEvent(EventName, std::move(Attributes));
    return true;
}
