/// \file The "SDKConfigUrl=" switch.
#include "Sdk/Platform/SdkConfigUrlSwitch.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/WideString.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformText.h"
#include "Net/Http/UrlCodec.h"

#include <fstream>
#include <iterator>

namespace
{
// The process's own arguments joined by spaces (the library's command line may be empty).
FWideString ReadProcessCommandLine()
{
    std::ifstream In("/proc/self/cmdline", std::ios::binary);
    FSdkStdString Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    for (char& Unit : Bytes)
    {
        if (Unit == '\0')
        {
            Unit = ' ';
        }
    }
    return WideFromUtf8(Bytes.c_str());
}

bool FindSwitch(FWideString& OutValue)
{
    const char16_t* Library = FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : u"";
    if (FTokenParse::ReadValue(Library, u"SDKConfigUrl=", OutValue, false))
    {
        return true;
    }
    const FWideString Process = ReadProcessCommandLine();
    return FTokenParse::ReadValue(*Process, u"SDKConfigUrl=", OutValue, false);
}
} // namespace

bool ParseSdkConfigUrl(const FWideString& Url, FWideString& OutHost)
{
    if (Url.Len() <= 8 || !FWideString::EqualsIgnoreCase(*Url, 8, u"https://", 8))
    {
        return false;
    }
    const FWideString Authority = FUrlCodec::GetAuthority(Url);
    if (Authority.IsEmpty() || Authority.Contains(u"@"))
    {
        return false;
    }
    OutHost = FUrlCodec::GetHost(Url);
    return !OutHost.IsEmpty();
}

void ApplySdkConfigUrlSwitch()
{
    FWideString Value;
    if (!GConfig || !FindSwitch(Value))
    {
        return;
    }
    FWideString Host;
    if (!ParseSdkConfigUrl(Value, Host))
    {
        TAV_LOG(LogTAV, Warning, u"SDKConfigUrl= ignored: it must be an https URL without user information");
        return;
    }
    while (Value.Len() > 0 && Value[Value.Len() - 1] == u'/')
    {
        Value.RemoveAt(Value.Len() - 1);
    }
    GConfig->WriteFile(GDefaultConfigFile,
                       [&Value, &Host](FConfigFileData& File)
                       {
                           File.SetString(u"SDKConfig", u"BaseUrl", Value);
                           if (FConfigSection* Http = File.FindOrAddSection(u"HTTP"))
                           {
                               Http->AddPair(FInternedName::FromWideCString(u"AllowedDomains"), Host);
                           }
                       });
    TAV_LOG(LogTAV, Warning, u"SDKConfigUrl= points the SDK configuration at https://%s (a test aid)", *Host);
}
