/// \file FPlatformConfig, the platform's configuration record, filled from the platform options at Init.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
class FIntegratedPlatformOptionsContainer;
}

// The game's real-time communication options as checked at Init: what joined rooms do in the background (kept as
// given when it names no mode) and the audio library's absolute path with "/" separators.
struct FPlatformRTCOptions
{
    int32 BackgroundMode = 0;
    FWideString XAudio29DllPath;
};

// Owned by the platform and replaced as a whole at each Init. Game thread only.
struct FPlatformConfig
{
    FWideString ProductName;
    FWideString ProductVersion;
    int32 CallingLanguage = 0;
    FWideString ProductId;
    FWideString SandboxId;
    FWideString DeploymentId;
    FWideString Environment;
    FWideString ClientId;
    FWideString ClientSecret;
    bool IsServer = false;
    TArray<uint8> EncryptionKey;
    FWideString OverrideCountryCode;
    FWideString OverrideLocaleCode;
    uint64 Flags = 0;
    FWideString CacheDirectory;
    TOptionalValue<FPlatformRTCOptions> RTCOptions;
    uint64 InitOnlyValue = 0;
    TSharedPointer<Vell::Tarnwick::FIntegratedPlatformOptionsContainer> IntegratedPlatformContainer;
};
