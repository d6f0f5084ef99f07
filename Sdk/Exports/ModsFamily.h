/// \file The operations behind the Mods handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Mods/ModsClient.h"
#include "tav_mods.h"

namespace TavExports
{
// The Mods handle is a live handle of the Mods component; every operation goes straight to the component's own.
using ModsObject = Vell::Tarnwick::FModsClient;
inline Vell::Tarnwick::FModsClient& ModsInterface(ModsObject& Object)
{
    return Object;
}
} // namespace TavExports
