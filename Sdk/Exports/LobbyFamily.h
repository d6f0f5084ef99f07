/// \file The operations behind the Lobby handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "tav_lobby.h"

namespace TavExports
{
// The Lobby handle is a live handle of the Lobby component; every operation goes straight to the component's
// own.
using LobbyObject = Vell::Tarnwick::FLobbyClient;
inline Vell::Tarnwick::FLobbyClient& LobbyInterface(LobbyObject& Object)
{
    return Object;
}
} // namespace TavExports
