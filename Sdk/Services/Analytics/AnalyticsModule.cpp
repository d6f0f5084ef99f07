/// \file The "Analytics" module: provider creation by module name and the configuration getter over a section.
#include "Sdk/Services/Analytics/AnalyticsModule.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ThreadRegistry.h"

namespace Vell::Tarnwick
{
namespace
{
FModuleInterface* MakeAnalyticsModule()
{
    return new FAnalyticsModule();
}

const FStaticLinkedModuleRegistrant GAnalyticsRegistrant(u"Analytics", &MakeAnalyticsModule);
} // namespace

TSharedPointer<FAnalyticsProviderInterface> FAnalyticsModule::CreateAnalyticsProvider(FInternedName ProviderModuleName,
                                                                                      const FConfigGetter& Getter) const
{
    if (ProviderModuleName.IsNone())
    {
        TAV_LOG(LogAnalytics, Warning, u"CreateAnalyticsProvider called with a module name of None.");
        return TSharedPointer<FAnalyticsProviderInterface>();
    }
    FModuleRegistry& Registry = FModuleRegistry::Get();
    FModuleInterface* Module = nullptr;
    if (IsOnGameThread())
    {
        EModuleLoadFailure Failure = EModuleLoadFailure::None;
        Module = Registry.LoadModuleWithReason(ProviderModuleName, Failure);
    }
    else
    {
        Module = Registry.GetLoadedModule(ProviderModuleName);
    }
    const FWideString Name = FInternedName::ToWideString(ProviderModuleName);
    // A module of that name that makes no providers counts as not found.
    if (const auto* ProviderModule = dynamic_cast<const FAnalyticsProviderModule*>(Module))
    {
        TAV_LOG(LogAnalytics, Log, u"Creating configured Analytics provider %s", *Name);
        return ProviderModule->CreateAnalyticsProvider(Getter);
    }
    TAV_LOG(LogAnalytics, Warning, u"Failed to find Analytics provider named %s.", *Name);
    return TSharedPointer<FAnalyticsProviderInterface>();
}

TSharedPointer<FAnalyticsProviderInterface> FAnalyticsModule::CreateDefaultAnalyticsProvider() const
{
    FWideString ModuleName;
    if (GConfig)
        GConfig->GetString(u"Analytics", u"ProviderModuleName", ModuleName, GDefaultConfigFile);
    const FWideString FileName = GDefaultConfigFile;
    const FWideString Section(u"Analytics");
    const FConfigGetter Getter =
        FConfigGetter::CreateLambda([this, FileName, Section](const FWideString& Key, bool bIsRequired)
                                    { return GetConfigValueFromIni(FileName, Section, Key, bIsRequired); });
    const FInternedName Name = ModuleName.IsEmpty() ? FInternedName() : FInternedName::FromWideCString(*ModuleName);
    return CreateAnalyticsProvider(Name, Getter);
}

FWideString FAnalyticsModule::GetConfigValueFromIni(const FWideString& FileName, const FWideString& Section,
                                                    const FWideString& Key, bool bIsRequired) const
{
    FWideString Value;
    if ((!GConfig || !GConfig->GetString(*Section, *Key, Value, FileName)) && bIsRequired)
    {
        TAV_LOG(LogAnalytics, Verbose, u"Analytics missing Key %s from %s[%s].", *Key, *FileName, *Section);
    }
    return Value;
}

void FAnalyticsModule::WriteConfigValueToIni(const FWideString& FileName, const FWideString& Section,
                                             const FWideString& Key, const FWideString& Value) const
{
    if (GConfig)
        GConfig->SetString(*Section, *Key, *Value, FileName);
}

FAnalyticsModule* FAnalyticsModule::Get()
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    FModuleInterface* Module =
        IsOnGameThread() ? Registry.LoadModule(u"Analytics") : Registry.GetLoadedModule(u"Analytics");
    return dynamic_cast<FAnalyticsModule*>(Module);
}
} // namespace Vell::Tarnwick
