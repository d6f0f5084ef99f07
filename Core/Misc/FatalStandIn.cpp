/// Stand-in fatal-error path: log line plus exit request, no abort.
#include "Core/Misc/FatalStandIn.h"

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<uint32_t> GFatalCount{0};
}

void FFatalStandIn::Raise(const char* Category, const char* Message)
{
    GFatalCount.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "%s: Fatal error: %s\n", Category ? Category : "LogTemp", Message ? Message : "");
}

bool FFatalStandIn::WasRaised()
{
    return GFatalCount.load(std::memory_order_relaxed) != 0;
}

uint32_t FFatalStandIn::RaisedCount()
{
    return GFatalCount.load(std::memory_order_relaxed);
}
