/// \file The operations behind the Stats handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Stats/StatsClient.h"
#include "tav_stats.h"

namespace TavExports
{
// The Stats handle is a live handle of the Stats component; every operation goes straight to the component's
// own.
using StatsObject = Vell::Tarnwick::FStatsClient;
inline Vell::Tarnwick::FStatsClient& StatsInterface(StatsObject& Object)
{
    return Object;
}
} // namespace TavExports
