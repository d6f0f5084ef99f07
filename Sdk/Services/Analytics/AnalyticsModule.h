/// \file FAnalyticsModule, the engine module "Analytics": the generic front door that finds a provider module by
/// name and asks it for a provider, and reads and writes provider settings in the configuration.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Services/Analytics/AnalyticsProvider.h"

namespace Vell::Tarnwick
{
// Keeps no state. Game thread; off it only an already loaded provider module is used.
class FAnalyticsModule : public FModuleInterface
{
public:
    using FConfigGetter = FAnalyticsProviderModule::FConfigGetter;

    // Null, with one Warning, for the name None, an unknown module or one that makes no providers.
    TSharedPointer<FAnalyticsProviderInterface> CreateAnalyticsProvider(FInternedName ProviderModuleName,
                                                                        const FConfigGetter& Getter) const;
    // The module named by "ProviderModuleName" of section "Analytics", its settings read from that section.
    TSharedPointer<FAnalyticsProviderInterface> CreateDefaultAnalyticsProvider() const;
    // Empty when absent; a missing required key is logged (Verbose).
    FWideString GetConfigValueFromIni(const FWideString& FileName, const FWideString& Section, const FWideString& Key,
                                      bool bIsRequired) const;
    void WriteConfigValueToIni(const FWideString& FileName, const FWideString& Section, const FWideString& Key,
                               const FWideString& Value) const;

    // The loaded module (loading it on the game thread), or null.
    static FAnalyticsModule* Get();
};
} // namespace Vell::Tarnwick
