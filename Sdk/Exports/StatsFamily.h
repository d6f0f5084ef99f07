/// \file The operations behind the Stats handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Stats/StatsClient.h"
#include "tav_stats.h"

namespace TavExports
{
// The Stats handle is the platform's slot of the Stats component; every operation goes straight to the component's
// own.
inline Vell::Tarnwick::FStatsClient& StatsInterface(TAV_HStats Handle)
{
    return *static_cast<Vell::Tarnwick::FStatsClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}
} // namespace TavExports
