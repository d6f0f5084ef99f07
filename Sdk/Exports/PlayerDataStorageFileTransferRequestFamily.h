/// \file The operations behind a PlayerDataStorage file-transfer-request handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageFileTransferRequest.h"
#include "tav_playerdatastorage.h"

namespace TavExports
{
// The handle is an object-handle holder of the transfer request; the transfer goes on without it.
inline Vell::Tarnwick::FPlayerDataStorageFileTransferRequest&
PlayerDataStorageFileTransferRequestInterface(TAV_HPlayerDataStorageFileTransferRequest Handle)
{
    return *ObjectHandleTarget<Vell::Tarnwick::FPlayerDataStorageFileTransferRequest>(Handle);
}
} // namespace TavExports
