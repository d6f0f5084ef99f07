/// \file The process-detach handler: the library's ELF constructor and destructor and the debugger-output sink.
#include "Core/Containers/HandleTable.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/MessageDialog.h"
#include "Core/Platform/PlatformProcess.h"
#include "Net/Ssl/SslLayer.h"
#include "Sdk/Platform/LibraryLifecycle.h"
#include "Sdk/Platform/ScopeEvents.h"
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

// Set by an exit handler of this library's own, registered by TAV_Initialize (after the loader's, which runs the ELF
// destructors): exit runs it after the static destructors registered since, every library loaded since among them,
// and before the destructor below. An unload runs it only after that destructor. So there it tells the two apart.
constinit std::atomic<bool> GExitBegun{false};
constinit std::atomic<bool> GExitWatched{false};

void NoteExitBegun(void*)
{
    GExitBegun.store(true, std::memory_order_release);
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
    if (FSdkGlobalState::Get().InitState.load(std::memory_order_acquire) == 1)
        ShutdownLibrary();
}

void FShutdownHandler::WatchForProcessExit()
{
    if (!GExitWatched.exchange(true, std::memory_order_acq_rel))
        __cxa_atexit(&NoteExitBegun, nullptr, &__dso_handle);
}

#if TAV_TEST_SEAMS
FShutdownHandler::FDebuggerOutputSink FShutdownHandler::SetDebuggerOutputSinkForTesting(FDebuggerOutputSink Sink)
{
    return GSink.exchange(Sink, std::memory_order_acq_rel);
}
#endif

// At load, and at unload or process exit. The destructor runs before this library's static destructors when it
// is unloaded; at process exit after its function-local ones and every other library's, so what the shutdown
// reaches is kept where no static destructor frees it, and it calls no other library and none of the game's code
// but its log callback: the scope and thread hooks go first, and the game's notifications and completions stay
// silent while the process exits.
__attribute__((constructor)) static void TavLibraryAttach()
{
    FShutdownHandler::OnProcessAttach();
}

__attribute__((destructor)) static void TavLibraryDetach()
{
    if (GExitBegun.load(std::memory_order_acquire))
    {
        FGameCallGate::Close();
        FScopeEventHooks::Remove();
    }
    FShutdownHandler::OnProcessDetach();
    // The handle tables' slots outlive the shutdown (a stale handle may be looked up until then), but not the
    // library: unloaded, it would leave them behind in the game's process.
    FHandleTable::FreeAllChunks();
}
