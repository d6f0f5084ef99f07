/// \file The Sessions usage recorder over the shared usage-metric steps.
#include "Sdk/Services/Sessions/SessionsUsage.h"

namespace Vell::Tarnwick
{
void RecordSessionsUsage(const TWeakPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                         FWideString ApiName, EUsageOutcome Outcome)
{
    RecordUsageOutcome<FSessionsUsageMetrics>(Platform, std::move(ComponentName), std::move(ApiName), Outcome);
}

void RecordSessionsResultUsage(TSharedPointer<FVaveRazidPlatform> Platform, FWideString ComponentName,
                               FWideString ApiName, TAV_EResult Result)
{
    RecordApiResultUsage<FSessionsUsageMetrics>(std::move(Platform), std::move(ComponentName), std::move(ApiName),
                                                Result);
}

void RecordInviteParsingUsage(const TWeakPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                              FWideString ApiName, EUsageOutcome Outcome)
{
    RecordUsageOutcome<FSessionInviteParsingUsageMetrics>(Platform, std::move(ComponentName), std::move(ApiName),
                                                          Outcome);
}

TSharedPointer<FSessionsUsageMetrics>
GetOrCreateSessionsUsageMetrics(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    return GetOrCreateUsageMetrics<FSessionsUsageMetrics>(Platform);
}

TSharedPointer<FSessionInviteParsingUsageMetrics>
GetOrCreateInviteParsingUsageMetrics(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    return GetOrCreateUsageMetrics<FSessionInviteParsingUsageMetrics>(Platform);
}
} // namespace Vell::Tarnwick
