/// \file The operations behind the P2P handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "tav_p2p.h"

namespace TavExports
{
// The P2P handle is a live handle of the P2P component; every operation goes straight to the component's own.
using P2PObject = Vell::Tarnwick::FP2PClient;
inline Vell::Tarnwick::FP2PClient& P2PInterface(P2PObject& Object)
{
    return Object;
}
} // namespace TavExports
