/// \file The operations behind the Sanctions handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Sanctions/SanctionsClient.h"
#include "tav_sanctions.h"

namespace TavExports
{
// The Sanctions handle is a live handle of the component; every operation goes straight to the component's.
using SanctionsObject = Vell::Tarnwick::FSanctionsClient;
inline Vell::Tarnwick::FSanctionsClient& SanctionsInterface(SanctionsObject& Object)
{
    return Object;
}
} // namespace TavExports
