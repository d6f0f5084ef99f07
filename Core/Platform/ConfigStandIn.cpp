/// \file The configuration stand-in: nothing is ready before the configuration cache exists.
#include "Core/Platform/ConfigStandIn.h"

namespace TavConfigStandIn
{
bool ReadArray(EConfigFile, const char16_t*, const char16_t*, TArray<FWideString>&)
{
    return false;
}
}
