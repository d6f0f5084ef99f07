/// \file The operations behind the Leaderboards handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"
#include "tav_leaderboards.h"

namespace TavExports
{
// The Leaderboards handle is a live handle of the Leaderboards component; every operation goes straight to the
// component's own.
using LeaderboardsObject = Vell::Tarnwick::FLeaderboardsClient;
inline Vell::Tarnwick::FLeaderboardsClient& LeaderboardsInterface(LeaderboardsObject& Object)
{
    return Object;
}
} // namespace TavExports
