/// \file The operations behind the Achievements handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "tav_achievements.h"

namespace TavExports
{
// The Achievements handle is a live handle of the Achievements component; every operation goes straight to
// the component's own.
using AchievementsObject = Vell::Tarnwick::FAchievementsClient;
inline Vell::Tarnwick::FAchievementsClient& AchievementsInterface(AchievementsObject& Object)
{
    return Object;
}
} // namespace TavExports
