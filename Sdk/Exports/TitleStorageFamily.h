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
// The handle is a live handle of the component; every operation goes straight to the component's own.
using TitleStorageObject = Vell::Tarnwick::FTitleStorageClient;
inline Vell::Tarnwick::FTitleStorageClient& TitleStorageInterface(TitleStorageObject& Object)
{
    return Object;
}

// The handle is an object handle of the request.
using TitleStorageFileTransferRequestObject = Vell::Tarnwick::FTitleStorageFileTransferRequest;
inline Vell::Tarnwick::FTitleStorageFileTransferRequest&
TitleStorageFileTransferRequestInterface(TitleStorageFileTransferRequestObject& Object)
{
    return Object;
}
} // namespace TavExports
