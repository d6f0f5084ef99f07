/// \file Process-wide 64-bit id counters whose ids are never 0.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <atomic>

/// Hands out ids by atomic increment; an increment that yields 0 is repeated, so 0 always means none.
/// A counter made with the default start of 1 hands out 2 first. Safe from any thread.
class FIdCounter
{
public:
    constexpr explicit FIdCounter(uint64 Start = 1) : Value(Start) {}

    uint64 Next()
    {
        uint64 Id = Value.fetch_add(1, std::memory_order_relaxed) + 1;
        if (Id == 0)
            Id = Value.fetch_add(1, std::memory_order_relaxed) + 1;
        return Id;
    }

private:
    std::atomic<uint64> Value;
};
