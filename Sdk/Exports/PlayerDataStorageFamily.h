/// \file The operations behind the PlayerDataStorage handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "tav_playerdatastorage.h"

namespace TavExports
{
// The handle is a live handle of the component; every operation goes straight to the component's own.
using PlayerDataStorageObject = Vell::Tarnwick::FPlayerDataStorageClient;
inline Vell::Tarnwick::FPlayerDataStorageClient& PlayerDataStorageInterface(PlayerDataStorageObject& Object)
{
    return Object;
}
} // namespace TavExports
