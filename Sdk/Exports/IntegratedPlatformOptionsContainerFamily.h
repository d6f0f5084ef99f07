/// \file The operations behind the IntegratedPlatformOptionsContainer handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ObjectHandle.h"

namespace TavExports
{
// The handle is an object handle of the container.
using IntegratedPlatformOptionsContainerObject = Vell::Tarnwick::FIntegratedPlatformOptionsContainer;
inline Vell::Tarnwick::FIntegratedPlatformOptionsContainer&
IntegratedPlatformOptionsContainerInterface(IntegratedPlatformOptionsContainerObject& Object)
{
    return Object;
}
} // namespace TavExports
