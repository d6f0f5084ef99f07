/// \file Two small services other parts call: whether the command line turns the holding back of usage metrics off,
/// and the "Authorization" value of a request made with an access token.
#pragma once

#include "Core/Containers/WideString.h"

// True when the process command line carries "ANALYTICSDISABLECACHING" as a switch: after a "-" or "/" that stands
// at the start or after white space, in any ASCII letter case, followed by the end or white space, outside double
// quotes. Answered once per process; a call before the command line is stored answers false, for good. Game thread.
bool IsAnalyticsCachingDisabled();

// The scan itself, on any text; no state.
bool HasAnalyticsCachingSwitch(const char16_t* CommandLine);

// "Bearer", a blank, then the access token's text ("Bearer " for an empty one). Any thread.
FWideString BuildBearerAuthorization(const FWideString& AccessToken);
