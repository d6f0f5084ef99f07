/// \file How many times the UI component recorded an outcome for one export, read from the platform's analytics
/// client.
#pragma once

#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"

namespace TavTest
{
inline uint32 UIUsageCount(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* Api, int32 Outcome)
{
    const auto Analytics = Platform->GetComponent<Vell::Tarnwick::FAnalyticsClient>();
    const TSharedPointer<FAnalyticsComponent> Found =
        Analytics->FindComponent(TComponentTypeIndex<FUIUsageMetrics>::Get());
    if (!Found)
        return 0;
    for (const auto& Pair : StaticCastSharedPointer<FUIUsageMetrics>(Found)->Counters)
    {
        if (Pair.Key.Matches(FWideString(u"UI"), FWideString(Api)))
            return Pair.Value.Counts[Outcome];
    }
    return 0;
}
} // namespace TavTest
