/// \file The wide-text forms of result-code and network-status names for the library's own log lines.
#pragma once

#include "Core/Containers/WideString.h"
#include "tav_result.h"

// The same names as TAV_EResult_ToString ("UNKNOWN_RESULT" for a value without one).
FWideString ResultCodeToWideString(TAV_EResult Result);
// The same names as TAV_ENetworkStatus_ToString ("Unknown" for other values).
FWideString NetworkStatusToWideString(int32_t NetworkStatus);
