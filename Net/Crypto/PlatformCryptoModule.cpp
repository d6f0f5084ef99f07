/// \file The on-demand load of the platform crypto module.
#include "Net/Crypto/PlatformCryptoModule.h"

#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

// Returns at once if the registry already has the module, and otherwise loads it or merely looks
// it up, depending on the calling thread.
void EnsurePlatformCryptoModuleLoaded()
{
    static constexpr char ModuleName[] = "PlatformCrypto";
    const FInternedName Name = FInternedName::FromAnsiView(ModuleName, int32(sizeof(ModuleName) - 1));
    FModuleRegistry& Registry = FModuleRegistry::Get();
    if (Registry.IsModuleLoaded(Name))
        return;
    // The flag is read first and with acquire ordering, which is what lets the load of
    // GameThreadId be relaxed.
    if (GameThreadIdSet.load(std::memory_order_acquire) &&
        FPlatformThreading::GetCurrentThreadId() != GameThreadId.load(std::memory_order_relaxed))
    {
        Registry.GetLoadedModule(Name);
        return;
    }
    EModuleLoadFailure Failure;
    Registry.LoadModuleWithReason(Name, Failure);
}
