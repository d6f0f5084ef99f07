/// \file The operations behind the TitleStorage handle and the title storage file-transfer-request handle, as their
/// wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/TitleStorage/TitleStorageClient.h"
#include "Sdk/Services/TitleStorage/TitleStorageTransfer.h"
#include "tav_titlestorage.h"

namespace TavExports
{
// The handle is the platform's slot of the component; every operation goes straight to the component's own.
inline Vell::Tarnwick::FTitleStorageClient& TitleStorageInterface(TAV_HTitleStorage Handle)
{
    return *static_cast<Vell::Tarnwick::FTitleStorageClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}

// The handle is an object-handle holder of the request.
inline Vell::Tarnwick::FTitleStorageFileTransferRequest& TitleStorageFileTransferRequestInterface(
    TAV_HTitleStorageFileTransferRequest Handle)
{
    return *ObjectHandleTarget<Vell::Tarnwick::FTitleStorageFileTransferRequest>(Handle);
}
} // namespace TavExports
