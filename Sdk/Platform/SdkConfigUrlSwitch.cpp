/// \file The "SDKConfigUrl=" switch.
#include "Sdk/Platform/SdkConfigUrlSwitch.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/WideString.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/OsCommandLine.h"
#include "Net/Http/UrlCodec.h"

namespace
{
// The outcome's Warning, kept for the first platform: TAV_Initialize logs before the game can install its callback.
FWideString GPendingLine;

bool FindSwitch(FWideString& OutValue)
{
    const char16_t* Library = FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : u"";
    if (FTokenParse::ReadValue(Library, u"SDKConfigUrl=", OutValue, false))
        return true;
    return FTokenParse::ReadValue(FOsCommandLine::Get(), u"SDKConfigUrl=", OutValue, false);
}
} // namespace

bool ParseSdkConfigUrl(const FWideString& Url, FWideString& OutHost)
{
    if (Url.Len() <= 8 || !FWideString::EqualsIgnoreCase(*Url, 8, u"https://", 8))
        return false;
    const FWideString Authority = FUrlCodec::GetAuthority(Url);
    if (Authority.IsEmpty() || Authority.Contains(u"@"))
        return false;
    OutHost = FUrlCodec::GetHost(Url);
    return !OutHost.IsEmpty();
}

void ApplySdkConfigUrlSwitch()
{
    GPendingLine.Empty();
    FWideString Value;
    if (!GConfig || !FindSwitch(Value))
        return;
    FWideString Host;
    if (!ParseSdkConfigUrl(Value, Host))
    {
        GPendingLine = u"SDKConfigUrl= ignored: it must be an https URL without user information";
        return;
    }
    while (Value.Len() > 0 && Value[Value.Len() - 1] == u'/')
        Value.RemoveAt(Value.Len() - 1);
    GConfig->WriteFile(GDefaultConfigFile,
                       [&Value, &Host](FConfigFileData& File)
                       {
                           File.SetString(u"SDKConfig", u"BaseUrl", Value);
                           if (FConfigSection* Http = File.FindOrAddSection(u"HTTP"))
                               Http->AddPair(FInternedName::FromWideCString(u"AllowedDomains"), Host);
                       });
    GPendingLine =
        FWideString::Sprintf(u"SDKConfigUrl= points the SDK configuration at https://%s (a test aid)", *Host);
}

void LogSdkConfigUrlSwitchOutcome()
{
    if (GPendingLine.IsEmpty())
        return;
    TAV_LOG(LogTAV, Warning, u"%s", *GPendingLine);
    GPendingLine.Empty();
}
