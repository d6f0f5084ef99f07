/// \file How a finished API call counts in the usage metrics: the outcome of a result code.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "tav_result.h"

// The five counted outcomes (their values index the counters), and NotRecorded for a call that is not finished.
enum class EApiUsageOutcome : int32
{
    NotRecorded = -1,
    Success = 0,
    Failure = 1,
    InvalidUsage = 2,
    Throttled = 3,
    WillRetry = 4,
};
// The name the components use.
using EUsageOutcome = EApiUsageOutcome;

// Success, throttled (too many requests), invalid usage (invalid parameters, incompatible version, invalid
// product user), will retry; a login still waiting on a PIN grant or a second factor is not recorded; every other
// code is a failure. Pure; any thread.
EApiUsageOutcome ResultCodeToUsageOutcome(TAV_EResult Result);
