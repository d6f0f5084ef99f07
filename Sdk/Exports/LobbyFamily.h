/// \file The operations behind the Lobby handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "tav_lobby.h"

namespace TavExports
{
// The Lobby handle is the platform's slot of the Lobby component; every operation goes straight to the component's
// own.
inline Vell::Tarnwick::FLobbyClient& LobbyInterface(TAV_HLobby Handle)
{
    return *static_cast<Vell::Tarnwick::FLobbyClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}
} // namespace TavExports
