/// \file The process-wide registry store: the installed backend or the platform's default.
#include "Core/Platform/RegistryStore.h"

#include "Core/Platform/Linux/LinuxRegistryBackend.h"

#include <atomic>

namespace
{
std::atomic<IRegistryBackend*> InstalledBackend{nullptr};
}

IRegistryBackend& FRegistryStore::GetDefaultBackend()
{
    static FFileRegistryBackend* Default = new FFileRegistryBackend(FFileRegistryBackend::DefaultUserRoot(),
                                                                     FFileRegistryBackend::DefaultMachineIdPath());
    return *Default;
}

IRegistryBackend& FRegistryStore::Get()
{
    IRegistryBackend* Backend = InstalledBackend.load(std::memory_order_acquire);
    return Backend ? *Backend : GetDefaultBackend();
}

void FRegistryStore::SetBackend(IRegistryBackend* Backend)
{
    InstalledBackend.store(Backend, std::memory_order_release);
}
