/// \file The operations behind the PlayerDataStorage handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "tav_playerdatastorage.h"

namespace TavExports
{
// The handle is the platform's slot of the component; every operation goes straight to the component's own.
inline Vell::Tarnwick::FPlayerDataStorageClient& PlayerDataStorageInterface(TAV_HPlayerDataStorage Handle)
{
    return *static_cast<Vell::Tarnwick::FPlayerDataStorageClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}
} // namespace TavExports
