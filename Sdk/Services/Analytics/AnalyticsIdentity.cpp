/// \file How the analytics back end knows this library and player: the application id, version and user id, and
/// the attributes of a route's session start.
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Text/Guid.h"
#include "Core/Text/ValueText.h"
#include "Core/Version/LibraryVersion.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Analytics/AnalyticsProvider.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* SdkVersion = TAV_VERSION_WIDE_TEXT;

// Looked for once per process.
bool HasInternalMarker()
{
    static const bool bFound = []
    {
        FWideString Path = FPathTool::EngineDir();
        Path.AppendPath(u"Restricted/NotForLicensees/Build/VellInternal.txt",
                        WideTextLength(u"Restricted/NotForLicensees/Build/VellInternal.txt"));
        return FFileService::Get().FileExists(Path);
    }();
    return bFound;
}

FWideString ColonsToSpaces(FWideString Text)
{
    Text.ReplaceAllInPlace(u":", u" ");
    return Text;
}
} // namespace

FWideString FAnalyticsClient::GetAppId(const FWideString& Section) const
{
    FWideString AppId(u"DEVERU");
    if (GConfig)
    {
        FWideString Configured;
        if (GConfig->GetString(*Section, u"BaseAppId", Configured, GDefaultConfigFile))
            AppId = std::move(Configured);
    }
    if (HasInternalMarker())
        AppId += u".Internal";
    switch (DevPhase)
    {
    case 0:
        AppId += u".PhasePermissive";
        break;
    case 1:
        AppId += u".PhaseDev";
        break;
    case 2:
        AppId += u".PhaseRelease";
        break;
    case 3:
        AppId += u".PhaseDisabled";
        break;
    default:
        AppId.AppendFormatted(u".PhaseInvalid%d", DevPhase);
        break;
    }
    AppId += u".ReleaseBuild";
    return AppId;
}

FWideString FAnalyticsClient::GetAppVersion() const
{
    return FWideString(SdkVersion) + u" - %VERSION%";
}

FWideString FAnalyticsClient::GetUserId(const FWideString&, FVellAccountId Account) const
{
    if (!bRequireUserId)
        return FWideString();
    FWideString MachineText;
    const FGuidValue Machine = FPlatformIdentity::GetMachineId();
    if (Machine.IsSet())
    {
        MachineText = FWideString::Sprintf(u"%08X%08X%08X%08X", Machine.A, Machine.B, Machine.C, Machine.D);
        MachineText = std::move(MachineText).ToLowerAscii();
    }
    FWideString AccountText;
    if (Account.IsValid())
        FAccountIdRegistry::GetVellAccountIdText(Account.Handle, AccountText);
    FWideString MachineGuid;
    if (!FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::LocalMachine, u"Software\\Microsoft\\Cryptography",
                                                  u"MachineGuid", MachineGuid))
        MachineGuid.Empty();
    return FWideString::Sprintf(u"%s|%s|%s|%s|", *MachineText, *AccountText, *MachineGuid, u"");
}

void FAnalyticsClient::StartSession(uint8 RouteIndex)
{
    FAnalyticsRoute& Route = Routes[RouteIndex];
    TAV_LOG(LogTAVAnalytics, Log, u"Start Session (User: %s)", *MakeRedactedIdText(UserId));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FAnalyticsAttributes Attributes;
    Attributes.Reserve(13);
    auto Text = [&Attributes](const char16_t* Name, FWideString&& Value)
    { Attributes.Add(FAnalyticsAttribute(FWideString(Name), std::move(Value))); };
    auto Number = [&Attributes](const char16_t* Name, FWideString&& Value)
    {
        FAnalyticsAttribute Attribute(FWideString(Name), std::move(Value));
        Attribute.Kind = FAnalyticsAttribute::KindNumber;
        Attributes.Add(std::move(Attribute));
    };
    Text(u"UserAgent", Pinned ? FWideString(Pinned->GetUserAgent()) : FWideString());
    Text(u"ProductName", Pinned ? ColonsToSpaces(Pinned->GetProductName()) : FWideString());
    Text(u"ProductVersion", Pinned ? ColonsToSpaces(Pinned->GetProductVersion()) : FWideString());
    Text(u"CallingLanguage", CallingLanguageToString(Pinned ? Pinned->GetCallingLanguage() : 0));
    Text(u"ProductId", Pinned ? Pinned->GetProductId() : FWideString());
    Text(u"SandboxId", Pinned ? Pinned->GetSandboxId() : FWideString());
    Text(u"DeploymentId", Pinned ? Pinned->GetDeploymentId() : FWideString());
    Text(u"OSName", GetOperatingSystemName());
    Text(u"OSVer", GetOperatingSystemVersion());
    Text(u"SDKVer", FWideString(SdkVersion));
    Text(u"IntegratedPlatform", Pinned ? Pinned->GetPlatformName() : FWideString());
    Number(u"NumDroppedEvents", FWideString::Sprintf(u"%u", uint32(Route.NumDroppedEvents)));
    Number(u"SecondsSincePlatformInit", DoubleToNumberText(Pinned ? Pinned->GetPlatformAgeInSeconds() : 0.0));

    const FGuidValue Session = FGuidValue::NewGuid();
    Route.Provider->ForceSessionId(
        FWideString::Sprintf(u"%08X%08X%08X%08X", Session.A, Session.B, Session.C, Session.D));
    Route.Provider->StartSession(Attributes);
    Route.Provider->ReplaceDefaultAttributes(FAnalyticsAttributes(Attributes));
    Route.NumDroppedEvents = 0;
}
} // namespace Vell::Tarnwick
