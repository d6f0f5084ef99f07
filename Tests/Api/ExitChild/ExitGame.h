// What the C++ exit children share: their lines on standard output, the library's lines at Warning and above, the
// game's slow static, and an exit called on another thread of the game's.
#pragma once

#include "ExitTiming.h"
#include "tav_logging.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace ExitGame
{
// One line of the game's, through write (as the library's own lines go while the process exits).
inline void Say(const std::string& Text)
{
    if (write(STDOUT_FILENO, Text.data(), Text.size()) < 0)
        _exit(3);
}

// The library's lines at Warning and above: "warning" or "error", the category, the text.
inline void OnLog(const TAV_LogRecord* Record)
{
    if (Record->Level <= 300)
        Say(std::string(Record->Level <= 200 ? "error " : "warning ") + Record->CategoryName + ": " +
            Record->MessageText + "\n");
}

// The game's session report, kept from the library's start on and written as the game ends, which takes a while: the
// statics made after it are destroyed first, and the library's threads run meanwhile.
struct FSessionReport
{
    ~FSessionReport() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
};

inline FSessionReport& SessionReport()
{
    static FSessionReport Report;
    return Report;
}

// Set as the process's exit destroys the statics, the last one made first: main's own locals and the main thread's
// exit handlers come before it, and a handler of the game's called after it is late.
inline void MarkTheExitAsMainReturns(std::atomic<bool>& Begun)
{
    struct FExitMarker
    {
        std::atomic<bool>* Begun = nullptr;
        ~FExitMarker() { *Begun = true; }
    };
    static FExitMarker Marker;
    Marker.Begun = &Begun;
}

// A new thread of the game's calls exit(0) ("exit begins at" first). Its exit handlers run once the exit has begun,
// the marker's first: Begun is set then, and a handler of the game's called after that is late.
inline void ExitOnAnotherThread(std::atomic<bool>& Begun)
{
    struct FExitMarker
    {
        std::atomic<bool>* Begun = nullptr;
        ~FExitMarker() { *Begun = true; }
    };
    std::thread(
        [&Begun]
        {
            static thread_local FExitMarker Marker;
            Marker.Begun = &Begun;
            SayExitBegins();
            std::exit(0);
        })
        .detach();
}
} // namespace ExitGame
