/// \file The game-call gate: its flag and the signal of the main thread's end.
#include "Core/Platform/GameCalls.h"

#include "Core/Logging/LogMacros.h"

#include <atomic>
#include <semaphore.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int __cxa_thread_atexit_impl(void (*Function)(void*), void* Object, void* DsoSymbol);

namespace
{
constinit std::atomic<bool> GClosed{false};
// Posted by the C runtime as the main thread ends (CloseWhenMainEnds); null until then.
constinit std::atomic<sem_t*> GMainEnded{nullptr};
constinit std::atomic<bool> GMainTried{false};
// This thread was asked already: the test below costs two system calls.
thread_local bool tAsked = false;

// The exit's deadline in steady-clock nanoseconds; 0 until the exit's first wait.
constinit std::atomic<int64_t> GExitDeadline{0};
} // namespace

bool FGameCallGate::IsOpen()
{
    if (GClosed.load(std::memory_order_acquire))
        return false;
    sem_t* const Ended = GMainEnded.load(std::memory_order_acquire);
    int Posts = 0;
    if (Ended == nullptr || sem_getvalue(Ended, &Posts) != 0 || Posts == 0)
        return true;
    GClosed.store(true, std::memory_order_release);
    return false;
}

void FGameCallGate::Close()
{
    GClosed.store(true, std::memory_order_release);
}

std::chrono::steady_clock::time_point FGameCallGate::ExitDeadline()
{
    using namespace std::chrono;
    int64_t Deadline = GExitDeadline.load(std::memory_order_acquire);
    if (Deadline == 0)
    {
        const int64_t Mine = duration_cast<nanoseconds>((steady_clock::now() + ExitWait).time_since_epoch()).count();
        Deadline = GExitDeadline.compare_exchange_strong(Deadline, Mine, std::memory_order_acq_rel) ? Mine : Deadline;
    }
    return steady_clock::time_point(duration_cast<steady_clock::duration>(nanoseconds(Deadline)));
}

void FGameCallGate::CloseWhenMainEnds()
{
    if (tAsked)
        return;
    tAsked = true;
    if (gettid() != getpid() || GMainTried.exchange(true, std::memory_order_acq_rel))
        return;
    // The thread's exit handler is the C runtime's own sem_post on a page of its own, both outliving this library:
    // an unloaded library leaves no code of its own for the handler to call, and the handler pins no library (it is
    // filed under the program, named by its entry point). The page is never given back, one per load.
    void* const Page = mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Page == MAP_FAILED)
        return;
    sem_t* const Ended = static_cast<sem_t*>(Page);
    if (sem_init(Ended, 0, 0) != 0)
        return;
    // sem_post takes the one pointer argument a thread-exit handler is given, and its answer is not read; the cast
    // goes through the untyped function pointer type, which the compiler lets stand for any.
    using FExitHandler = void (*)(void*);
    const FExitHandler Post = reinterpret_cast<FExitHandler>(reinterpret_cast<void (*)()>(&sem_post));
    void* const Program = reinterpret_cast<void*>(getauxval(AT_ENTRY));
    if (Program != nullptr && __cxa_thread_atexit_impl(Post, Ended, Program) == 0)
    {
        GMainEnded.store(Ended, std::memory_order_release);
        MainWatched.store(true, std::memory_order_release);
    }
}

void FGameCallGate::WarnWhenMainIsNotWatched()
{
    static constinit std::atomic<bool> bWarned{false};
    if (IsMainWatched() || bWarned.exchange(true))
        return;
    TAV_LOG(LogTAV, Warning,
            u"TAV_Initialize ran on a thread other than the process's first, and no call of the library came from "
            u"that thread: the library cannot tell when main returns, so its threads may call the game's functions "
            u"while the game's static objects are destroyed. Call a function of the library (TAV_GetVersion will do) "
            u"on the first thread before main returns, or release every platform and call TAV_Shutdown.");
}
