/// \file The process-wide exit request flag.
#include "Core/Platform/ExitRequestStandIn.h"

#include <atomic>

namespace
{
std::atomic<bool> ExitRequested{false};
}

namespace TavExitStandIn
{
void RequestExit(bool)
{
    ExitRequested.store(true, std::memory_order_release);
}

bool IsExitRequested()
{
    return ExitRequested.load(std::memory_order_acquire);
}
} // namespace TavExitStandIn
