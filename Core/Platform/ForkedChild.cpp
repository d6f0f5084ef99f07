/// \file The forked child's mark, set by the fork's child handler.
#include "Core/Platform/ForkedChild.h"

#include "Core/Containers/HandleTable.h"

#include <atomic>
#include <pthread.h>

namespace
{
constinit std::atomic<bool> GForkedChild{false};
constinit std::atomic<bool> GWatched{false};

// In the child, on its one thread, before fork returns there: nothing here may take a lock.
void MarkForkedChild()
{
    GForkedChild.store(true, std::memory_order_release);
    FHandleTable::WithdrawAll();
}
} // namespace

void FForkedChild::WatchForForks()
{
    if (!GWatched.exchange(true, std::memory_order_acq_rel))
        pthread_atfork(nullptr, nullptr, &MarkForkedChild);
}

bool FForkedChild::IsForkedChild()
{
    return GForkedChild.load(std::memory_order_acquire);
}
