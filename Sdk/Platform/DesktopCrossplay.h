/// \file FWindowsDesktopCrossplay: whether the desktop runtime's local service can be used for cross-play login,
/// read from the bootstrapper's environment variables and the service's registry values.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "tav_result.h"

// No state: every call reads the environment and the registry again, and logs its reason in LogTAV. Held through
// TSharedPointer; used on the game thread.
class FWindowsDesktopCrossplay
{
public:
    static TSharedPointer<FWindowsDesktopCrossplay> Create();

    virtual ~FWindowsDesktopCrossplay() = default;
    // "Path" names an existing file.
    virtual bool IsServiceInstalled();
    // "Port" holds a port above 1024.
    virtual bool IsServiceRunning();
    // The bootstrapper started the game and was not told to leave the service alone.
    virtual bool IsApplicationBootstrapped();
    // The bootstrapper's report on starting the service: 0 for "SUCCESS", the failure code for
    // "SERVICE_INIT_FAILED"; false for any other report or a code that is not a number.
    virtual bool GetServiceInitResult(int32& OutCode);
    virtual bool GetSessionGuid(FWideString& OutGuid);
    virtual bool GetServiceInstallPath(FWideString& OutPath);
    virtual bool GetServicePort(uint32& OutPort);
    // TAV_Success, or the first reason the service cannot be used.
    virtual TAV_EResult GetStatus();
    virtual bool IsReady();
    // True only for the login type that offers desktop cross-play login (6).
    virtual bool SupportsLoginType(int32 LoginType);
    // Whether a login that could use the service must fail when it cannot: never on this platform.
    virtual bool IsRequiredForLogin() { return false; }
    // Whether the service must be updated before use: this service never asks for it.
    virtual bool IsServiceUpdateRequired();

private:
    // Status and details of "TAV_SESSION_STARTUPINFO" (version 1 only).
    bool GetSessionStartupInfo(FWideString& OutStatus, FWideString& OutDetails);
    bool ReadServiceInitResult(int32& OutCode, bool& bOutStartFailed);
};
