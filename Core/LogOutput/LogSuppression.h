/// \file The log suppression registry: every log category by name, and the verbosities that configuration sets.
#pragma once

#include "Core/Config/ConfigMultiMap.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"

class FLogChannel;
class FWideString;

// Categories register as they are constructed; until ApplyBootConfiguration first runs they only queue. Applying
// reads section "Core.Log" of the default configuration file, runs each entry as a log command ("Name Verbosity
// [Break]", several separated by ",") and sets every category's default and current verbosity from the result.
// No lock: Associate and Disassociate run during static construction and destruction, ApplyBootConfiguration on
// the game thread (initialisation and after each SDK configuration update).
class FLogSuppressionRegistry
{
public:
    // The process-wide registry, built on first use; null once Teardown has run.
    static FLogSuppressionRegistry* Get();
    // The registry if it exists, without building it (categories at process exit).
    static FLogSuppressionRegistry* Peek();
    // Library shutdown, once initialisation had completed: destroys the registry for good.
    static void Teardown();

    FLogSuppressionRegistry();
    virtual ~FLogSuppressionRegistry();
    virtual void Associate(FLogChannel* Category);
    virtual void Disassociate(FLogChannel* Category);
    virtual void ApplyBootConfiguration();

    // One log command; public for the configuration path and for tests.
    void ProcessCommand(const FWideString& Command);
    bool IsInitialized() const { return bInitialized; }

private:
    void AssociateNow(FLogChannel* Category);
    void ApplyBootSetting(FLogChannel* Category, FInternedName Name);
    const uint8* FindBootSetting(FInternedName Name) const;
    void EnsureSpecialNames();

    TInlineArray<FLogChannel*, 256> PendingCategories;
    TNameMultiMap<FLogChannel*> CategoriesByName;
    THashMap<FInternedName, uint8, FInternedNameKeyTraits> BootSettings;
    THashMap<FInternedName, uint8, FInternedNameKeyTraits> ToggleMemory;
    FInternedName BootGlobalName;
    FInternedName ResetName;
    bool bInitialized = false;
};
