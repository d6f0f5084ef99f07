/// \file The Sessions usage recorder: outcomes of the Sessions calls under "SessionsClient", and the parsing of
/// pushed invites, each in a collector of its own in the platform's analytics client.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// The Sessions API collector reports on every analytics route; the invite-parsing one only on the first.
using FSessionsUsageMetrics = TUsageMetrics<struct FSessionsUsageKind>;
using FSessionInviteParsingUsageMetrics = TUsageMetrics<struct FSessionInviteParsingUsageKind, false>;

// The frame of one Sessions export: its usage counted under "SessionsClient" in the Sessions collector.
inline constexpr const char16_t* SessionsUsageComponent = u"SessionsClient";
using FSessionsUsageCall = TUsageCall<FSessionsUsageMetrics>;
template <typename InfoType> using TSessionsCall = TComponentCall<InfoType, FSessionsUsageMetrics>;

// Each does nothing while the platform is gone or the analytics client refuses recording. Game thread.

// An outcome known at the call site.
void RecordSessionsUsage(const TWeakPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                         FWideString ApiName, EUsageOutcome Outcome);
// The outcome of a result code; TAV_Auth_PinGrantCode and TAV_Auth_MFARequired count nothing.
void RecordSessionsResultUsage(TSharedPointer<FVaveRazidPlatform> Platform, FWideString ComponentName,
                               FWideString ApiName, TAV_EResult Result);
// A "SessionInviteParsing" outcome.
void RecordInviteParsingUsage(const TWeakPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                              FWideString ApiName, EUsageOutcome Outcome);

// The platform's collectors, made and registered on first use.
TSharedPointer<FSessionsUsageMetrics>
GetOrCreateSessionsUsageMetrics(const TSharedPointer<FVaveRazidPlatform>& Platform);
TSharedPointer<FSessionInviteParsingUsageMetrics>
GetOrCreateInviteParsingUsageMetrics(const TSharedPointer<FVaveRazidPlatform>& Platform);
} // namespace Vell::Tarnwick
