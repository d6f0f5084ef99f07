/// \file The operations behind the LobbySearch handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Lobby/LobbySearch.h"
#include "tav_lobbysearch.h"

namespace TavExports
{
// The handle is an object handle of the search.
using LobbySearchObject = Vell::Tarnwick::FLobbySearch;
inline Vell::Tarnwick::FLobbySearch& LobbySearchInterface(LobbySearchObject& Object)
{
    return Object;
}
} // namespace TavExports
