/// \file The operations behind the LobbyModification handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Lobby/LobbyModification.h"
#include "tav_lobby.h"

namespace TavExports
{
// The handle is an object-handle holder of the modification.
inline Vell::Tarnwick::FLobbyModification& LobbyModificationInterface(TAV_HLobbyModification Handle)
{
    return *ObjectHandleTarget<Vell::Tarnwick::FLobbyModification>(Handle);
}
} // namespace TavExports
