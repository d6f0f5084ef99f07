/// \file FScopeEventHooks: the game's begin-scope and end-scope callbacks, the scopes the library opens through
/// them, and the thread notifications and WebRTC trace events that reach the same hooks.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Platform/GameCalls.h"

#include "tav_init.h"

#include <atomic>
#include <cstdint>

// One process-wide record, all zero until TAV_Initialize fills it and again after the library shutdown. It is
// written only by those two, on the game thread, and read without a lock from any thread; the game's callbacks may
// therefore be called from several threads at once.
struct FScopeEventHooks
{
    std::atomic<TGameFunction<TAV_BeginScopeFunc>> BeginScope{nullptr};
    std::atomic<TGameFunction<TAV_EndScopeFunc>> EndScope{nullptr};
    // Handles of the ThreadAdded and ThreadRemoved bindings in the thread registry; 0 when none.
    uint64 ThreadAddedHandle = 0;
    uint64 ThreadRemovedHandle = 0;

    static FScopeEventHooks& Get();

    // Stores both scope callbacks and attaches the WebRTC event tracer.
    static void InstallScopeHooks(TGameFunction<TAV_BeginScopeFunc> Begin, TGameFunction<TAV_EndScopeFunc> End);
    // Binds the two thread callbacks to the thread registry's notifications.
    static void InstallThreadHooks(TGameFunction<TAV_ThreadAddedFunc> Added,
                                   TGameFunction<TAV_ThreadRemovedFunc> Removed);
    // Removes the thread bindings, detaches the tracer and clears the scope callbacks.
    static void Remove();

    // The WebRTC event tracer's two hooks: every category with a name counts as enabled; only the six media
    // events of the trace filter reach the hooks, phase 'B' as a begin and 'E' as an end.
    static const unsigned char* GetCategoryEnabled(const char* CategoryName);
    static void AddTraceEvent(char Phase, const unsigned char* CategoryEnabled, const char* Name, unsigned long long Id,
                              int NumArgs, const char** ArgNames, const unsigned char* ArgTypes,
                              const unsigned long long* ArgValues, unsigned char Flags);
};

// A scope of the library, named "Vell::Tarnwick::<Class>::<Method>": opened when the operation starts and closed
// with the same name when it ends. Without hooks this is only the test of the pointer.
inline void BeginScopeEvent(const char* Name)
{
    if (TGameFunction<TAV_BeginScopeFunc> Begin = FScopeEventHooks::Get().BeginScope.load(std::memory_order_acquire))
        Begin(Name);
}

inline void EndScopeEvent(const char* Name)
{
    if (TGameFunction<TAV_EndScopeFunc> End = FScopeEventHooks::Get().EndScope.load(std::memory_order_acquire))
        End(Name);
}
