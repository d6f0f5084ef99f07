/// \file Stand-in for the platform's service objects until the platform services land (same names).
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/CoreTypes.h"
#include "Core/Platform/SdkHeapObject.h"
#include "tav_result.h"

class FWindowsModuleLoader
{
public:
    TAV_SDK_HEAP_OBJECT
    virtual ~FWindowsModuleLoader() = default;
};

class FWindowsFileServices
{
public:
    virtual ~FWindowsFileServices() = default;
};

class FWindowsKnownFolders
{
public:
    virtual ~FWindowsKnownFolders() = default;
};

bool CheckCacheDirectory(const FWideString& Path, FWideString& OutError);
FWideString GetOperatingSystemName();
FWideString GetOperatingSystemVersion();

class FWindowsDesktopCrossplay
{
public:
    virtual ~FWindowsDesktopCrossplay() = default;
    virtual bool GetServiceInitResult(int32& OutCode)
    {
        OutCode = 0;
        return false;
    }
    virtual TAV_EResult GetStatus() { return TAV_DesktopCrossplay_ApplicationNotBootstrapped; }
};
