/// \file The scope hooks of the conference client: operations bracket themselves with "LibRtc::<Class>::<Op>".
/// The layer that owns the game's scope callbacks installs them here; without them a scope costs one load.
#pragma once

#include "Core/Platform/GameCalls.h"

#include <atomic>

namespace LibRtc
{
// The game's scope callback, called only through the game-call gate.
using FRtcScopeFunc = TGameFunction<void (*)(const char* Name)>;

struct FRtcScopeHooks
{
    std::atomic<FRtcScopeFunc> Begin{nullptr};
    std::atomic<FRtcScopeFunc> End{nullptr};

    static FRtcScopeHooks& Get()
    {
        static FRtcScopeHooks Hooks;
        return Hooks;
    }
};

// Opens the scope on construction and closes it with the same name on destruction.
class FRtcScope
{
public:
    explicit FRtcScope(const char* InName) : Name(InName)
    {
        if (FRtcScopeFunc Begin = FRtcScopeHooks::Get().Begin.load(std::memory_order_acquire))
            Begin(Name);
    }
    ~FRtcScope()
    {
        if (FRtcScopeFunc End = FRtcScopeHooks::Get().End.load(std::memory_order_acquire))
            End(Name);
    }
    FRtcScope(const FRtcScope&) = delete;
    FRtcScope& operator=(const FRtcScope&) = delete;

private:
    const char* Name;
};
} // namespace LibRtc
