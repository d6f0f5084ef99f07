/// \file Stand-in for the scope hooks until the library frame lands (same names).
#pragma once

#include <atomic>

struct FScopeEventHooks
{
    std::atomic<void (*)(const char*)> BeginScope{nullptr};
    std::atomic<void (*)(const char*)> EndScope{nullptr};
    static FScopeEventHooks& Get()
    {
        static FScopeEventHooks Hooks;
        return Hooks;
    }
};

inline void BeginScopeEvent(const char* Name)
{
    if (auto Begin = FScopeEventHooks::Get().BeginScope.load(std::memory_order_acquire))
        Begin(Name);
}

inline void EndScopeEvent(const char* Name)
{
    if (auto End = FScopeEventHooks::Get().EndScope.load(std::memory_order_acquire))
        End(Name);
}
