/// \file The operations behind the Leaderboards handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"
#include "tav_leaderboards.h"

namespace TavExports
{
// The Leaderboards handle is the platform's slot of the Leaderboards component; every operation goes straight to the
// component's own.
inline Vell::Tarnwick::FLeaderboardsClient& LeaderboardsInterface(TAV_HLeaderboards Handle)
{
    return *static_cast<Vell::Tarnwick::FLeaderboardsClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}
} // namespace TavExports
