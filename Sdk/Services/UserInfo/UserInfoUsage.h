/// \file The UserInfo component's usage recorders: a given outcome, or the outcome of a result code, under the
/// component's name and the exported function's name; nothing while usage metrics are off.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "tav_result.h"

class FVaveRazidPlatform;

inline void RecordUserInfoUsageOutcome(const TWeakPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                                       FWideString ApiName, EApiUsageOutcome Outcome)
{
    RecordUsageOutcome(Platform, std::move(ComponentName), std::move(ApiName), Outcome);
}

inline void RecordUserInfoUsage(const TSharedPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                                FWideString ApiName, TAV_EResult Result)
{
    if (Platform)
    {
        RecordApiResultUsage(Platform, std::move(ComponentName), std::move(ApiName), Result);
    }
}
