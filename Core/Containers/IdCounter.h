/// Process-wide 64-bit id counters whose ids are never 0.
#pragma once

#include <atomic>
#include <cstdint>

/// Hands out ids by atomic increment; an increment that yields 0 is repeated, so 0 always means none.
/// A counter made with the default start of 1 hands out 2 first. Safe from any thread.
class FIdCounter
{
public:
    constexpr explicit FIdCounter(std::uint64_t Start = 1) : Value(Start) {}

    std::uint64_t Next()
    {
        std::uint64_t Id = Value.fetch_add(1, std::memory_order_relaxed) + 1;
        if (Id == 0)
        {
            Id = Value.fetch_add(1, std::memory_order_relaxed) + 1;
        }
        return Id;
    }

private:
    std::atomic<std::uint64_t> Value;
};
