/// \file The Steam record of the integrated-platform options container: its checks and its stored copy.
#pragma once

#include "Core/Containers/WideString.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"

namespace Vell::Tarnwick
{
// The stored copy of a "STEAM" record. Immutable once stored.
class FIntegratedSteamOptionsRecord final : public FIntegratedPlatformOptionsRecord
{
public:
    FWideString OverrideLibraryPath;
    uint32 SteamMajorVersion = 1;
    uint32 SteamMinorVersion = 13;
};

// TAV_Success, or the first fault of the Steam record with its line.
TAV_EResult ValidateSteamOptions(const TAV_IntegratedPlatform_Options& Options);
// Empty unless the type is "STEAM".
TSharedPointer<FIntegratedPlatformOptionsRecord> MakeSteamOptionsRecord(const TAV_IntegratedPlatform_Options& Options);
// The container's entry for "STEAM".
FIntegratedPlatformTypeSupport SteamTypeSupport();
} // namespace Vell::Tarnwick
