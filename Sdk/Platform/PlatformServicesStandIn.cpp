/// \file The platform services stand-in.
#include "Sdk/Platform/PlatformServicesStandIn.h"

bool CheckCacheDirectory(const FWideString& Path, FWideString& OutError)
{
    if (Path.IsEmpty())
    {
        OutError = u"Cache directory is empty";
        return false;
    }
    if (Path[0] != u'/')
    {
        OutError = u"Cache directory path is relative, it must be an absolute path";
        return false;
    }
    return true;
}

FWideString GetOperatingSystemName()
{
    return u"Linux";
}

FWideString GetOperatingSystemVersion()
{
    return u"6.0.64bit";
}
