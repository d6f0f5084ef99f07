/// \file TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer: the container with the types this build
/// supports.
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"

namespace TavHandWritten
{
TAV_EResult TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(
    const TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions* Options,
    TAV_HIntegratedPlatformOptionsContainer* OutIntegratedPlatformOptionsContainerHandle)
{
    // A null handle pointer is refused like null options: nothing to store the handle through.
    if (Options == nullptr || OutIntegratedPlatformOptionsContainerHandle == nullptr)
        return TAV_InvalidParameters;
    if (Options->ApiVersion < 1)
        return TAV_IncompatibleVersion;
    TArray<Vell::Tarnwick::FIntegratedPlatformTypeSupport> Types;
    Types.Add(Vell::Tarnwick::SteamTypeSupport());
    void* Handle = MakeObjectHandle(MakeShared<Vell::Tarnwick::FIntegratedPlatformOptionsContainer>(std::move(Types)));
    if (Handle == nullptr)
        return TAV_UnexpectedError;
    *OutIntegratedPlatformOptionsContainerHandle = static_cast<TAV_HIntegratedPlatformOptionsContainer>(Handle);
    return TAV_Success;
}
} // namespace TavHandWritten
