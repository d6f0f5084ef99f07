/// \file The operations behind the LobbyModification handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Lobby/LobbyModification.h"
#include "tav_lobby.h"

namespace TavExports
{
// The handle is an object handle of the modification.
using LobbyModificationObject = Vell::Tarnwick::FLobbyModification;
inline Vell::Tarnwick::FLobbyModification& LobbyModificationInterface(LobbyModificationObject& Object)
{
    return Object;
}
} // namespace TavExports
