/// \file The operations behind the AntiCheatServer handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"
#include "tav_anticheatserver.h"

namespace TavExports
{
// The AntiCheatServer handle is a live handle of the component; every operation goes straight to the component's.
using AntiCheatServerObject = Vell::Tarnwick::FAntiCheatServer;
inline Vell::Tarnwick::FAntiCheatServer& AntiCheatServerInterface(AntiCheatServerObject& Object)
{
    return Object;
}
} // namespace TavExports
