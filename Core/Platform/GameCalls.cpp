/// \file The game-call gate: its flag, the calls under way, the signal of the main thread's end, and the library's
/// exit.
#include "Core/Platform/GameCalls.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ForkedChild.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

extern "C" int __cxa_thread_atexit_impl(void (*Function)(void*), void* Object, void* DsoSymbol);

namespace
{
constinit std::atomic<bool> GClosed{false};
// The main thread's end, on a page of its own (CloseWhenMainEnds). Among the main thread's exit handlers, before any
// static destructor, the C runtime posts Ended (the gate is closed from then on) and Wake, then waits on Released:
// the watcher, while the library runs (TAV_Initialize to TAV_Shutdown), closes the gate, waits for the game's
// functions under way (within the exit's deadline) and posts Released. Released holds one post while no watcher runs.
struct FMainEnd
{
    sem_t Ended;
    sem_t Wake;
    sem_t Released;
};
// Ended, once its handler is filed; null until then.
constinit std::atomic<sem_t*> GMainEnded{nullptr};
// The page, once the wait's handlers are filed; null until then.
constinit std::atomic<FMainEnd*> GMainEndWait{nullptr};
constinit std::atomic<bool> GWatcherWanted{false};
constinit std::atomic<bool> GWatcherRunning{false};
constinit std::atomic<bool> GStopWatcher{false};
pthread_t GWatcher{};
std::recursive_mutex GWatcherLock;
constinit std::atomic<bool> GMainTried{false};
// This thread was asked already: the test below costs two system calls.
thread_local bool tAsked = false;

// The game's functions running on every thread, and on this one (an exit from inside one waits only for the others).
constinit std::atomic<int> GCallsUnderWay{0};
thread_local int tCallsHere = 0;

// The exit's deadline in steady-clock nanoseconds; 0 until the exit's first close.
constinit std::atomic<int64_t> GExitDeadline{0};
constinit std::atomic<bool> GExitHeardFirst{false};

using FExitFunction = void (*)(int);
// The exit the library's own passes on to: the next one after the library's (the C runtime's), found at load.
constinit std::atomic<FExitFunction> GNextExit{nullptr};

FExitFunction NextExit()
{
    FExitFunction Next = GNextExit.load(std::memory_order_acquire);
    if (Next == nullptr)
    {
        Next = reinterpret_cast<FExitFunction>(dlsym(RTLD_NEXT, "exit"));
        GNextExit.store(Next, std::memory_order_release);
    }
    return Next;
}

__attribute__((constructor)) void FindTheNextExit()
{
    NextExit();
}
} // namespace

// The library's exit, which a program linking the library calls in place of the C runtime's (the library comes
// before the C runtime in its lookup order): the exit begins here on whichever thread calls it, before that thread's
// and the process's exit handlers, so the gate closes before the first static destructor. A program that opens the
// library with dlopen, or finds another exit first, never calls it (WasExitHeardInTime tells). It only closes the gate,
// waits for the calls under way and goes on to the C runtime's exit: every program linking the library exits as
// before.
extern "C" [[noreturn]] __attribute__((visibility("hidden"))) void TavExit(int Status) noexcept
{
    if (!FForkedChild::IsForkedChild())
    {
        GExitHeardFirst.store(true, std::memory_order_release);
        FGameCallGate::CloseAtExit();
    }
    if (const FExitFunction Next = NextExit())
        Next(Status);
    _exit(Status);
}

extern "C" void exit(int Status) noexcept __attribute__((alias("TavExit"), visibility("default")));

bool FGameCallGate::IsOpen()
{
    if (GClosed.load(std::memory_order_seq_cst))
        return false;
    sem_t* const Ended = GMainEnded.load(std::memory_order_acquire);
    int Posts = 0;
    if (Ended == nullptr || sem_getvalue(Ended, &Posts) != 0 || Posts == 0)
        return true;
    GClosed.store(true, std::memory_order_seq_cst);
    return false;
}

void FGameCallGate::Close()
{
    GClosed.store(true, std::memory_order_seq_cst);
}

void FGameCallGate::CloseAtExit()
{
    Close();
    if (FForkedChild::IsForkedChild())
        return;
    const auto Deadline = ExitDeadline();
    while (GCallsUnderWay.load(std::memory_order_seq_cst) > tCallsHere && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool FGameCallGate::WasExitHeardInTime()
{
    return GExitHeardFirst.load(std::memory_order_acquire) || (gettid() == getpid() && IsMainWatched());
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

FGameCallGate::FCall::FCall()
{
    GCallsUnderWay.fetch_add(1, std::memory_order_seq_cst);
    ++tCallsHere;
    bAllowed = IsOpen();
}

FGameCallGate::FCall::~FCall()
{
    --tCallsHere;
    GCallsUnderWay.fetch_sub(1, std::memory_order_seq_cst);
}

namespace
{
// The calls under way (a game function the library's threads run as main returns) end before main's exit destroys a
// static the game made after the library's start.
void* WatchTheMainEnd(void*)
{
    FMainEnd* const Wait = GMainEndWait.load(std::memory_order_acquire);
    while (sem_wait(&Wait->Wake) != 0)
    {
    }
    // The exit's own close and wait; this thread runs no call of the game's.
    if (!GStopWatcher.load(std::memory_order_acquire))
        FGameCallGate::CloseAtExit();
    sem_post(&Wait->Released);
    return nullptr;
}

// A forked child has no watcher: its main's end must not wait for one.
void ReleaseTheMainEndInChild()
{
    if (!GWatcherRunning.exchange(false, std::memory_order_acq_rel))
        return;
    if (FMainEnd* const Wait = GMainEndWait.load(std::memory_order_acquire))
        sem_post(&Wait->Released);
}

void StartTheWatcher()
{
    const std::lock_guard<std::recursive_mutex> Guard(GWatcherLock);
    FMainEnd* const Wait = GMainEndWait.load(std::memory_order_acquire);
    if (Wait == nullptr || !GWatcherWanted.load(std::memory_order_acquire) ||
        GWatcherRunning.load(std::memory_order_acquire) || FForkedChild::IsForkedChild())
        return;
    if (sem_trywait(&Wait->Released) != 0)
        return;
    GStopWatcher.store(false, std::memory_order_release);
    // The watcher takes none of the game's signals.
    sigset_t All;
    sigset_t Before;
    sigfillset(&All);
    pthread_sigmask(SIG_SETMASK, &All, &Before);
    const bool bStarted = pthread_create(&GWatcher, nullptr, &WatchTheMainEnd, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &Before, nullptr);
    if (!bStarted)
    {
        sem_post(&Wait->Released);
        return;
    }
    pthread_setname_np(GWatcher, "TavMainEnd");
    GWatcherRunning.store(true, std::memory_order_release);
}
} // namespace

void FGameCallGate::StartWatchingTheMainEnd()
{
    GWatcherWanted.store(true, std::memory_order_release);
    StartTheWatcher();
}

void FGameCallGate::StopWatchingTheMainEnd()
{
    const std::lock_guard<std::recursive_mutex> Guard(GWatcherLock);
    GWatcherWanted.store(false, std::memory_order_release);
    FMainEnd* const Wait = GMainEndWait.load(std::memory_order_acquire);
    if (Wait == nullptr || !GWatcherRunning.exchange(false, std::memory_order_acq_rel))
        return;
    // Released is posted as the watcher goes: main's end, should it come, waits for nothing.
    GStopWatcher.store(true, std::memory_order_release);
    sem_post(&Wait->Wake);
    pthread_join(GWatcher, nullptr);
}

void FGameCallGate::CloseWhenMainEnds()
{
    if (tAsked)
        return;
    tAsked = true;
    if (gettid() != getpid() || GMainTried.exchange(true, std::memory_order_acq_rel))
        return;
    // The thread's exit handlers are the C runtime's own sem_post and sem_wait on a page of its own, all outliving
    // this library: an unloaded library leaves no code of its own for a handler to call, and the handlers pin no
    // library (they are filed under the program, named by its entry point). The page is never given back, one per
    // load.
    void* const Program = reinterpret_cast<void*>(getauxval(AT_ENTRY));
    if (Program == nullptr)
        return;
    void* const Page = mmap(nullptr, sizeof(FMainEnd), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Page == MAP_FAILED)
        return;
    FMainEnd* const End = static_cast<FMainEnd*>(Page);
    if (sem_init(&End->Ended, 0, 0) != 0 || sem_init(&End->Wake, 0, 0) != 0 || sem_init(&End->Released, 0, 1) != 0)
        return;
    // sem_post and sem_wait take the one pointer argument a thread-exit handler is given, and their answers are not
    // read; the cast goes through the untyped function pointer type, which the compiler lets stand for any.
    using FExitHandler = void (*)(void*);
    const FExitHandler Post = reinterpret_cast<FExitHandler>(reinterpret_cast<void (*)()>(&sem_post));
    const FExitHandler Await = reinterpret_cast<FExitHandler>(reinterpret_cast<void (*)()>(&sem_wait));
    // Handlers run last filed first: Ended and Wake are posted, then Released waited for. Without the wait the gate
    // still closes as main ends, without waiting for the calls under way there.
    if (__cxa_thread_atexit_impl(Await, &End->Released, Program) == 0 &&
        __cxa_thread_atexit_impl(Post, &End->Wake, Program) == 0)
    {
        pthread_atfork(nullptr, nullptr, &ReleaseTheMainEndInChild);
        GMainEndWait.store(End, std::memory_order_release);
        StartTheWatcher();
    }
    if (__cxa_thread_atexit_impl(Post, &End->Ended, Program) == 0)
    {
        GMainEnded.store(&End->Ended, std::memory_order_release);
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
