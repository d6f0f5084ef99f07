/// \file The desktop cross-play service's checks over the environment and the registry.
#include "Sdk/Platform/DesktopCrossplay.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Text/WideCStr.h"

namespace
{
constexpr const char16_t* StartupInfoVariable = u"TAV_SESSION_STARTUPINFO";
constexpr const char16_t* SessionGuidVariable = u"TAV_SESSION_GUID";
constexpr const char16_t* ServiceKey = u"SOFTWARE\\Vell Games\\TAV\\MainService";
constexpr int32 DesktopCrossplayLoginType = 6;
constexpr uint32 HighestReservedPort = 1024;

bool ReadServiceString(const char16_t* Name, FWideString& OutValue)
{
    const FWideString Key(ServiceKey);
    const FWideString ValueName(Name);
    return FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::CurrentUser, Key, ValueName, OutValue) ||
           FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::LocalMachine, Key, ValueName, OutValue);
}

bool ReadServiceNumber(const char16_t* Name, uint32& OutValue)
{
    const FWideString Key(ServiceKey);
    const FWideString ValueName(Name);
    return FWindowsPlatformMisc::ReadRegistryDword(ERegistryRoot::CurrentUser, Key, ValueName, OutValue) ||
           FWindowsPlatformMisc::ReadRegistryDword(ERegistryRoot::LocalMachine, Key, ValueName, OutValue);
}
} // namespace

TSharedPointer<FWindowsDesktopCrossplay> FWindowsDesktopCrossplay::Create()
{
    return MakeShared<FWindowsDesktopCrossplay>();
}

bool FWindowsDesktopCrossplay::GetSessionStartupInfo(FWideString& OutStatus, FWideString& OutDetails)
{
    const FWideString Value = FWindowsPlatformMisc::GetEnvironmentValue(FWideString(StartupInfoVariable));
    if (Value.IsEmpty())
    {
        TAV_LOG(LogTAV, Verbose, u"FWindowsDesktopCrossplay::GetSessionStartupInfo: Environment variable %s is not set",
                StartupInfoVariable);
        return false;
    }
    TArray<FWideString> Parts;
    Value.SplitToArray(Parts, u",", false);
    if (Parts.Num() < 3)
    {
        TAV_LOG(LogTAV, Error, u"FWindowsDesktopCrossplay::GetSessionStartupInfo: Invalid session startup info: '%s'",
                *Value);
        return false;
    }
    if (!Parts[0].EqualsIgnoreCase(u"1"))
    {
        TAV_LOG(LogTAV, Error,
                u"FWindowsDesktopCrossplay::GetSessionStartupInfo: Unsupported session startup info version: '%s'",
                *Parts[0]);
        return false;
    }
    OutStatus = std::move(Parts[1]);
    OutDetails = std::move(Parts[2]);
    return true;
}

bool FWindowsDesktopCrossplay::IsApplicationBootstrapped()
{
    FWideString Status, Details;
    if (!GetSessionStartupInfo(Status, Details))
        return false;
    if (Status.EqualsIgnoreCase(u"NO_OPERATION"))
    {
        TAV_LOG(LogTAV, Warning,
                u"FWindowsDesktopCrossplay::IsApplicationBootstrapped: Bootstrapper was configured to not initialize "
                u"the desktop crossplay service.");
        return false;
    }
    return true;
}

bool FWindowsDesktopCrossplay::ReadServiceInitResult(int32& OutCode, bool& bOutStartFailed)
{
    OutCode = 0;
    bOutStartFailed = false;
    FWideString Status, Details;
    if (!GetSessionStartupInfo(Status, Details))
        return false;
    if (Status.EqualsIgnoreCase(u"SUCCESS"))
        return true;
    if (!Status.EqualsIgnoreCase(u"SERVICE_INIT_FAILED"))
        return false;
    bOutStartFailed = true;
    if (!Details.LooksNumeric())
    {
        TAV_LOG(LogTAV, Error,
                u"FWindowsDesktopCrossplay::GetServiceInitResult: ResultDetails is not a numerical value: '%s'",
                *Details);
        return false;
    }
    OutCode = FWideCStr::Atoi(*Details);
    return true;
}

bool FWindowsDesktopCrossplay::GetServiceInitResult(int32& OutCode)
{
    bool bStartFailed = false;
    return ReadServiceInitResult(OutCode, bStartFailed);
}

bool FWindowsDesktopCrossplay::GetSessionGuid(FWideString& OutGuid)
{
    FWideString Value = FWindowsPlatformMisc::GetEnvironmentValue(FWideString(SessionGuidVariable));
    if (Value.IsEmpty())
    {
        TAV_LOG(LogTAV, Verbose, u"FWindowsDesktopCrossplay::GetSessionGuid: Environment variable %s is not set",
                SessionGuidVariable);
        return false;
    }
    OutGuid = std::move(Value);
    return true;
}

bool FWindowsDesktopCrossplay::GetServiceInstallPath(FWideString& OutPath)
{
    if (!ReadServiceString(u"Path", OutPath))
    {
        TAV_LOG(LogTAV, Error, u"FWindowsDesktopCrossplay::GetServiceInstallPath: Path does not exist in registry");
        return false;
    }
    if (FFileService::Get().FileExists(OutPath))
        return true;
    TAV_LOG(
        LogTAV, Error,
        u"FWindowsDesktopCrossplay::GetServiceInstallPath: Path exists in registry but points to an invalid file: %s",
        *OutPath);
    return false;
}

bool FWindowsDesktopCrossplay::GetServicePort(uint32& OutPort)
{
    if (!ReadServiceNumber(u"Port", OutPort))
    {
        TAV_LOG(LogTAV, Error, u"FWindowsDesktopCrossplay::GetServicePort: Port does not exist in registry");
        return false;
    }
    if (OutPort == 0)
    {
        TAV_LOG(LogTAV, Error,
                u"FWindowsDesktopCrossplay::GetServicePort: Port exists in registry but contains a default value");
        return false;
    }
    if (OutPort <= HighestReservedPort)
    {
        TAV_LOG(LogTAV, Error,
                u"FWindowsDesktopCrossplay::GetServicePort: Port exists in registry but contains an invalid value: %u",
                OutPort);
        return false;
    }
    return true;
}

bool FWindowsDesktopCrossplay::IsServiceInstalled()
{
    FWideString Path;
    if (GetServiceInstallPath(Path))
        return true;
    TAV_LOG(LogTAV, Verbose, u"FWindowsDesktopCrossplay::IsServiceInstalled: Service is not installed");
    return false;
}

bool FWindowsDesktopCrossplay::IsServiceRunning()
{
    uint32 Port = 0;
    if (GetServicePort(Port))
        return true;
    TAV_LOG(LogTAV, Verbose, u"FWindowsDesktopCrossplay::IsServiceRunning: Service is not running");
    return false;
}

TAV_EResult FWindowsDesktopCrossplay::GetStatus()
{
    if (!IsApplicationBootstrapped())
        return TAV_DesktopCrossplay_ApplicationNotBootstrapped;
    if (!IsServiceInstalled())
        return TAV_DesktopCrossplay_ServiceNotInstalled;
    // A reported start failure is one whatever its code, 0 included.
    int32 Code = 0;
    bool bStartFailed = false;
    if (!ReadServiceInitResult(Code, bStartFailed) || bStartFailed || Code != 0)
        return TAV_DesktopCrossplay_ServiceStartFailed;
    if (!IsServiceRunning())
        return TAV_DesktopCrossplay_ServiceNotRunning;
    return TAV_Success;
}

bool FWindowsDesktopCrossplay::IsReady()
{
    return GetStatus() == TAV_Success;
}

bool FWindowsDesktopCrossplay::SupportsLoginType(int32 LoginType)
{
    return LoginType == DesktopCrossplayLoginType;
}

bool FWindowsDesktopCrossplay::IsServiceUpdateRequired()
{
    return false;
}
