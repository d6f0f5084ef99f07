/// \file The operations behind the Achievements handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "tav_achievements.h"

namespace TavExports
{
// The Achievements handle is the platform's slot of the Achievements component; every operation goes straight to
// the component's own.
inline Vell::Tarnwick::FAchievementsClient& AchievementsInterface(TAV_HAchievements Handle)
{
    return *static_cast<Vell::Tarnwick::FAchievementsClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}
} // namespace TavExports
