/// \file The Steam record's checks and copy.
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Services/Accounts/AccountUtil.h"

namespace Vell::Tarnwick
{
namespace
{
bool IsSteamType(const char* Type)
{
    return Type != nullptr && FInternedName::FromWideCString(*WideFromUtf8(Type)) == GetSteamPlatformType();
}
} // namespace

TAV_EResult ValidateSteamOptions(const TAV_IntegratedPlatform_Options& Options)
{
    if (!IsSteamType(Options.Type))
        return TAV_InvalidParameters;
    const auto* Steam = static_cast<const TAV_IntegratedPlatform_Steam_Options*>(Options.InitOptions);
    if (Steam == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"TAV_IntegratedPlatform_Options.InitOptions is required to be set for Steam.");
        return TAV_InvalidParameters;
    }
    // A record inside the options container's call, which counts no usage.
    const TUsageCall<> Call({}, u"IntegratedPlatform", u"TAV_IntegratedPlatform_Steam_Options");
    if (!Call.CheckVersion(Steam->ApiVersion, 1, 2, LogTAVIntegratedPlatform, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const bool bHasPath = Steam->OverrideLibraryPath != nullptr && Steam->OverrideLibraryPath[0] != 0;
    if (Options.Flags & IntegratedPlatformFlagLibraryAttachedByApplication)
    {
        if (bHasPath)
        {
            const FWideString Path = WideFromUtf8(Steam->OverrideLibraryPath);
            if (Path.Contains(u"\\") || Path.Contains(u"/"))
            {
                TAV_LOG(LogTAVIntegratedPlatform, Error,
                        u"Invalid parameter TAV_IntegratedPlatform_Steam_Options.OverrideLibraryPath reason: Basename "
                        u"override cannot include directory path.");
                return TAV_InvalidParameters;
            }
        }
    }
    else if ((Options.Flags & IntegratedPlatformFlagLibraryManagedBySDK) && !bHasPath)
    {
        TAV_LOG(
            LogTAVIntegratedPlatform, Error,
            u"Invalid parameter TAV_IntegratedPlatform_Steam_Options.OverrideLibraryPath reason: Required to be set "
            u"with TAV_IPMF_LibraryManagedBySDK.");
        return TAV_InvalidParameters;
    }
    if (Steam->ApiVersion >= 2)
    {
        if (Steam->SteamMajorVersion == 0)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Error,
                    u"Invalid parameter TAV_IntegratedPlatform_Steam_Options.SteamMajorVersion reason: Required to be "
                    u"at least %d.",
                    1);
            return TAV_InvalidParameters;
        }
        if (Steam->SteamMajorVersion == 1 && Steam->SteamMinorVersion < 13)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Error,
                    u"Invalid parameter TAV_IntegratedPlatform_Steam_Options.SteamMinorVersion reason: Required to be "
                    u"at least %d.",
                    13);
            return TAV_InvalidParameters;
        }
        if (Steam->SteamMajorVersion == 1 && Steam->SteamMinorVersion < 45)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Warning,
                    u"Steam sanitizer disabled reason: TAV_IntegratedPlatform_Steam_Options.SteamMinorVersion Required "
                    u"to be at least %d.",
                    45);
        }
    }
    return TAV_Success;
}

TSharedPointer<FIntegratedPlatformOptionsRecord> MakeSteamOptionsRecord(const TAV_IntegratedPlatform_Options& Options)
{
    if (!IsSteamType(Options.Type))
        return {};
    TSharedPointer<FIntegratedSteamOptionsRecord> Record = MakeShared<FIntegratedSteamOptionsRecord>();
    Record->Type = GetSteamPlatformType();
    Record->OnlinePlatformType = 4000;
    Record->Flags = Options.Flags;
    if (const auto* Steam = static_cast<const TAV_IntegratedPlatform_Steam_Options*>(Options.InitOptions))
    {
        if (Steam->OverrideLibraryPath != nullptr)
            Record->OverrideLibraryPath = WideFromUtf8(Steam->OverrideLibraryPath);
        if (Steam->ApiVersion >= 2)
        {
            Record->SteamMajorVersion = Steam->SteamMajorVersion;
            Record->SteamMinorVersion = Steam->SteamMinorVersion;
        }
    }
    return Record;
}

FIntegratedPlatformTypeSupport SteamTypeSupport()
{
    return FIntegratedPlatformTypeSupport{u"STEAM", &ValidateSteamOptions, &MakeSteamOptionsRecord};
}
} // namespace Vell::Tarnwick
