/// \file The platform object's analytics-client accessor.
#include "Sdk/Platform/VaveRazidPlatform.h"

#include "Sdk/Services/Analytics/AnalyticsClient.h"

FVaveRazidPlatform::~FVaveRazidPlatform() = default;

TSharedPointer<Vell::Tarnwick::FAnalyticsClient> FVaveRazidPlatform::GetAnalyticsClient() const
{
    return AnalyticsClient;
}

void FVaveRazidPlatform::SetAnalyticsClient(TSharedPointer<Vell::Tarnwick::FAnalyticsClient> Client)
{
    AnalyticsClient = std::move(Client);
}
