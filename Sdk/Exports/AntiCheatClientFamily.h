/// \file The operations behind the AntiCheatClient handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/AntiCheat/Client/AntiCheatClient.h"
#include "tav_anticheatclient.h"

namespace TavExports
{
// The AntiCheatClient handle is a live handle of the component; every operation goes straight to the component's.
using AntiCheatClientObject = Vell::Tarnwick::FAntiCheatClient;
inline Vell::Tarnwick::FAntiCheatClient& AntiCheatClientInterface(AntiCheatClientObject& Object)
{
    return Object;
}
} // namespace TavExports
