/// \file The process-wide registry store: the installed backend or the platform's default.
#include "Core/Platform/RegistryStore.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<IRegistryBackend*> InstalledBackend{nullptr};
// Made on first use, given back when the library shuts down (its paths are the library allocator's).
constinit std::mutex DefaultLock;
constinit IRegistryBackend* Default = nullptr;
} // namespace

IRegistryBackend& FRegistryStore::GetDefaultBackend()
{
    std::lock_guard Guard(DefaultLock);
    if (Default == nullptr)
        Default = MakeDefaultRegistryBackend();
    return *Default;
}

void FRegistryStore::ReleaseDefaultBackend()
{
    std::lock_guard Guard(DefaultLock);
    delete Default;
    Default = nullptr;
}

IRegistryBackend& FRegistryStore::Get()
{
    IRegistryBackend* Backend = InstalledBackend.load(std::memory_order_acquire);
    return Backend ? *Backend : GetDefaultBackend();
}

#if TAV_TEST_SEAMS
void FRegistryStore::SetBackendForTesting(IRegistryBackend* Backend)
{
    InstalledBackend.store(Backend, std::memory_order_release);
}
#endif
