/// \file The operations behind the LobbySearch handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Lobby/LobbySearch.h"
#include "tav_lobbysearch.h"

namespace TavExports
{
// The handle is an object-handle holder of the search.
inline Vell::Tarnwick::FLobbySearch& LobbySearchInterface(TAV_HLobbySearch Handle)
{
    return *ObjectHandleTarget<Vell::Tarnwick::FLobbySearch>(Handle);
}
} // namespace TavExports
