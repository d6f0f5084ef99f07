/// \file The process-detach handler: the library's ELF constructor and destructor and the debugger-output sink.
#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/HandleTable.h"
#include "Core/Platform/ForkedChild.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/MessageDialog.h"
#include "Core/Platform/PlatformProcess.h"
#include "Net/Ssl/SslLayer.h"
#include "Sdk/Platform/LibraryLifecycle.h"
#include "Sdk/Platform/SdkGlobalState.h"

#include <atomic>
#include <cstdio>

extern "C" void* __dso_handle __attribute__((visibility("hidden")));
extern "C" int __cxa_atexit(void (*Function)(void*), void* Argument, void* Dso);

namespace
{
// The platform's debugger output (stderr while a tracer is attached), without the library allocator: the attach
// line is written while the library loads, before the game can install its allocator. The lines are ASCII.
void WriteToDebugger(const char16_t* Text)
{
    if (!IsDebuggerAttached())
        return;
    char Narrow[128];
    size_t Count = 0;
    for (; Text[Count] != 0 && Count + 1 < sizeof(Narrow); ++Count)
        Narrow[Count] = Text[Count] < 0x80 ? char(Text[Count]) : '?';
    Narrow[Count] = 0;
    std::fputs(Narrow, stderr);
}

constinit std::atomic<FShutdownHandler::FDebuggerOutputSink> GSink{nullptr};

// The exit handler below is registered by TAV_Initialize (after the loader's, which runs the ELF destructors): exit
// runs it after the static destructors registered since, every library loaded since among them, and before the
// destructor below. An unload runs it only after that destructor, which says so first.
constinit std::atomic<bool> GExitWatched{false};
constinit std::atomic<bool> GDetached{false};
constinit std::atomic<bool> GExitBegun{false};

// The exit's work: the gate is closed (as the exit began, or now), then the library shuts down before the static
// objects of everything loaded before it was initialised go, its own among them, and before the game's registered
// before then: its threads stop while all they touch still stands. A forked child has none of those threads, and
// what would stop them waits on them: its exit does nothing of the library's.
void NoteExitBegun(void*)
{
    if (GDetached.load(std::memory_order_acquire) || FForkedChild::IsForkedChild())
        return;
    GExitBegun.store(true, std::memory_order_release);
    FGameCallGate::CloseAtExit();
    if (FSdkGlobalState::Get().InitState.load(std::memory_order_acquire) == 1)
        ShutdownLibraryAtExit();
}

// The never-destroyed objects go when the library is unloaded (the detach below has run then, and its shutdown stopped
// the threads that use them), never at process exit. Registered before any static of the library, so it runs after
// every static destructor of an unload. A library the program links is finalised by the exit too, after the detach:
// the closed game-call gate tells that exit apart, since library threads may still run then (a process that never
// initialised the library has had no exit-time shutdown to stop them).
void DestroyAtUnload(void*)
{
    if (GDetached.load(std::memory_order_acquire) && FGameCallGate::IsOpen() && !FForkedChild::IsForkedChild())
        FNeverDestroyedObjects::DestroyAtUnload();
}

void DebuggerOutput(const char16_t* Text)
{
    const FShutdownHandler::FDebuggerOutputSink Sink = GSink.load(std::memory_order_acquire);
    (Sink != nullptr ? Sink : &WriteToDebugger)(Text);
}
} // namespace

void FShutdownHandler::OnProcessAttach()
{
    DebuggerOutput(u"Shutdown handler: initialize.\n");
    // OpenSSL's own exit handler would run before the detach below has stopped the threads that use it.
    FSslManager::InitializeWithoutExitHandler();
}

void FShutdownHandler::OnProcessDetach()
{
    DebuggerOutput(u"Shutdown handler: cleanup.\n");
    // After the exit's own shutdown, or its choice to leave the library to the process's end (a tick of the game's
    // would not end); and never in a forked child.
    if (GExitBegun.load(std::memory_order_acquire) || FForkedChild::IsForkedChild())
        return;
    if (FSdkGlobalState::Get().InitState.load(std::memory_order_acquire) == 1)
        ShutdownLibrary();
}

void FShutdownHandler::WatchForProcessExit()
{
    if (GExitWatched.exchange(true, std::memory_order_acq_rel))
        return;
    FForkedChild::WatchForForks();
    FGameCallGate::CloseWhenMainEnds();
    __cxa_atexit(&NoteExitBegun, nullptr, &__dso_handle);
}

#if TAV_TEST_SEAMS
FShutdownHandler::FDebuggerOutputSink FShutdownHandler::SetDebuggerOutputSinkForTesting(FDebuggerOutputSink Sink)
{
    return GSink.exchange(Sink, std::memory_order_acq_rel);
}
#endif

// At load, and at unload or process exit. The destructor runs before this library's static destructors when it
// is unloaded, and shuts the library down then; at process exit after every static destructor, when the exit's
// work (NoteExitBegun) has shut the library down already.
__attribute__((constructor(101))) static void TavLibraryFirstStatic()
{
    __cxa_atexit(&DestroyAtUnload, nullptr, &__dso_handle);
    // Loaded on the process's first thread (linked, or opened there), the gate closes as main returns even in a
    // process that never initialises the library.
    FGameCallGate::CloseWhenMainEnds();
}

__attribute__((constructor)) static void TavLibraryAttach()
{
    FShutdownHandler::OnProcessAttach();
}

__attribute__((destructor)) static void TavLibraryDetach()
{
    GDetached.store(true, std::memory_order_release);
    FShutdownHandler::OnProcessDetach();
    // The handle tables' slots outlive the shutdown (a stale handle may be looked up until then), but not an unloaded
    // library, which would leave them behind in the game's process; the detach's shutdown has joined the threads that
    // look handles up. The process's exit leaves them to its end: the library's threads and the game's may still look
    // handles up while it exits, and a table takes no lock to read. So does a forked child: a table's lock may be
    // held there for good.
    if (!FForkedChild::IsForkedChild() && !FPlatformProcess::IsExiting())
    {
        FHandleTable::FreeAllChunks();
        FGameCallGate::StopWatchingTheMainEnd();
    }
}
