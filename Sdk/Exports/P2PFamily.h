/// \file The operations behind the P2P handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "tav_p2p.h"

namespace TavExports
{
// The P2P handle is the platform's slot of the P2P component; every operation goes straight to the component's own.
inline Vell::Tarnwick::FP2PClient& P2PInterface(TAV_HP2P Handle)
{
    return *static_cast<Vell::Tarnwick::FP2PClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}
} // namespace TavExports
