/// \file The library's start and shutdown behind TAV_Initialize and TAV_Shutdown, and the process-detach handler.
#pragma once

#include "Core/Base/CoreTypes.h"

// Tears down everything TAV_Initialize set up, in the fixed order, and leaves the library shut down for good
// (InitState 2). Run by TAV_Shutdown, by every failing step of TAV_Initialize after the library was marked
// initialised, and by the process-detach handler. Game thread.
void ShutdownLibrary();

// Releases, as TAV_Platform_Release does, every platform the game did not release, with one Warning for all of
// them; the shutdown's first step, so that their components shut down while the library still stands. The number
// released. Game thread.
int32 ReleaseUnreleasedPlatforms();

// The shutdown at the start of the process's exit, on whichever thread exits (the game-call gate is closed). No new
// call of the game's into the library runs; one in progress on another thread is waited for, until the exit's deadline
// (FGameCallGate::ExitDeadline), before the platforms it uses are released, and when it does not end they are left to
// the process's end. The shutdown is then the library's own: its game-thread checks take the exiting thread for the
// game's, and its lines reach the game's log callback from there.
void ShutdownLibraryAtExit();

// One call of the game's into the library (every export enters through one, made by the generated code before the
// export reads anything): notes a call from the process's first thread, and is counted while it runs so that the
// exit's shutdown can wait for it.
class FGameCallScope
{
public:
    FGameCallScope();
    ~FGameCallScope();
    FGameCallScope(const FGameCallScope&) = delete;
    FGameCallScope& operator=(const FGameCallScope&) = delete;

    // The process's exit has begun: the call touches nothing of the library's (its handles may be released under it)
    // and answers as for a released handle.
    bool IsRefused() const { return bRefused; }

private:
    bool bRefused;
};

// The library's entry point for process attach and detach. On this platform an ELF constructor and destructor of
// the library call the two handlers: at load, and at unload or process exit. Detach runs the shutdown when the
// library is still initialised. Lines go to the debugger output through the sink.
struct FShutdownHandler
{
    using FDebuggerOutputSink = void (*)(const char16_t* Text);

    static void OnProcessAttach();
    static void OnProcessDetach();
    // From TAV_Initialize on, the process's exit closes the game-call gate as main returns (when TAV_Initialize ran
    // on the process's first thread) and shuts the library down at the start of its exit handlers, before the static
    // destructors of everything loaded before; it calls no other library the library loaded or found. Once per load;
    // later calls do nothing.
    static void WatchForProcessExit();

#if TAV_TEST_SEAMS
    // The debugger output: by default the platform's (written only while a debugger is attached). Tests install
    // their own sink to read the lines; null restores the default. Returns the sink it replaces.
    static FDebuggerOutputSink SetDebuggerOutputSinkForTesting(FDebuggerOutputSink Sink);
#endif
};
