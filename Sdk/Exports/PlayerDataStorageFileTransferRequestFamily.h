/// \file The operations behind a PlayerDataStorage file-transfer-request handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageFileTransferRequest.h"
#include "tav_playerdatastorage.h"

namespace TavExports
{
// The handle is an object handle of the transfer request; the transfer goes on without it.
using PlayerDataStorageFileTransferRequestObject = Vell::Tarnwick::FPlayerDataStorageFileTransferRequest;
inline Vell::Tarnwick::FPlayerDataStorageFileTransferRequest&
PlayerDataStorageFileTransferRequestInterface(PlayerDataStorageFileTransferRequestObject& Object)
{
    return Object;
}
} // namespace TavExports
