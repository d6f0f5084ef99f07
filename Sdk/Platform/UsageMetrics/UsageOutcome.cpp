/// \file The mapping from result codes to usage outcomes.
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"

EApiUsageOutcome ResultCodeToUsageOutcome(TAV_EResult Result)
{
    switch (Result)
    {
    case TAV_Success:
        return EApiUsageOutcome::Success;
    case TAV_TooManyRequests:
        return EApiUsageOutcome::Throttled;
    case TAV_InvalidParameters:
    case TAV_IncompatibleVersion:
    case TAV_Invalid_ProductUserID:
        return EApiUsageOutcome::InvalidUsage;
    case TAV_OperationWillRetry:
        return EApiUsageOutcome::WillRetry;
    case TAV_Auth_PinGrantCode:
    case TAV_Auth_MFARequired:
        return EApiUsageOutcome::NotRecorded;
    default:
        return EApiUsageOutcome::Failure;
    }
}
