/// \file The protection runtime's entry on Linux: the global symbol TavProtectionRuntimeEntry, which the game (or a
/// test) makes visible by loading the runtime with RTLD_GLOBAL before the anti-cheat client starts.
#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"

#include <dlfcn.h>

#include <atomic>

namespace Vell::Tarnwick::ProtectionRuntimeLookup
{
namespace
{
std::atomic<FProtectionRuntimeEntry> GKeptEntry{nullptr};
}

FProtectionRuntimeEntry LookUpEntry()
{
    return reinterpret_cast<FProtectionRuntimeEntry>(dlsym(RTLD_DEFAULT, "TavProtectionRuntimeEntry"));
}

FProtectionRuntimeEntry FindKeptEntry()
{
    FProtectionRuntimeEntry Entry = GKeptEntry.load(std::memory_order_acquire);
    if (!Entry)
    {
        // Looked up again on every call until found; then kept for the process.
        Entry = LookUpEntry();
        if (Entry)
            GKeptEntry.store(Entry, std::memory_order_release);
    }
    return Entry;
}

void ForgetKeptEntry()
{
    GKeptEntry.store(nullptr, std::memory_order_release);
}
} // namespace Vell::Tarnwick::ProtectionRuntimeLookup
