/// \file The one gate through which the library calls a function of the game's: TGameFunction holds one the game
/// handed over (a completion, a notification, a hook, a data or audio callback) and calls it only while the gate is
/// open. The process's exit closes the gate for good, before any release work: from then on nothing of the game's
/// runs but its log callback and its memory functions, which stay plain pointers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <type_traits>
#include <utility>

// Open from the library's load until the process exits; safe on any thread. A call of the game's function is counted
// while it runs, so that an exit can wait for the calls that passed the gate before it closed.
class FGameCallGate
{
public:
    static bool IsOpen();
    // At the process's exit, before any release work; the gate never opens again.
    static void Close();
    // An exit begins: the gate closes, and the calls of the game's functions under way on other threads are waited
    // for until the exit's deadline (a call that does not end by then is left running). The library's own exit runs it
    // first thing, on whichever thread calls exit, before any destructor. Nothing is waited for in a forked child.
    static void CloseAtExit();
    // On the exiting thread: whether the gate closed before the first static destructor of this exit, by the library's
    // own exit (a program linking the library calls it) or as main returned (or called exit) with its end watched.
    static bool WasExitHeardInTime();
    // How long an exit waits in all for what is under way (the game's functions called by the library's threads, the
    // game's calls into the library), from its first close: the time it stops waiting. Set once.
    static constexpr std::chrono::milliseconds ExitWait{500};
    static std::chrono::steady_clock::time_point ExitDeadline();
    // Closes the gate as the calling thread ends, when it is the process's first thread: exit runs the thread's own
    // exit handlers before any static destructor, so the gate closes as main returns, and the game's functions under
    // way end (within the exit's deadline), before the game's static objects go. Elsewhere the library's exit closes
    // it. Once per load of the library; on other threads nothing (each thread is asked once).
    static void CloseWhenMainEnds();
    // From TAV_Initialize to the end of the shutdown (or an unload): a thread of the library's holds main's end until
    // the game's functions under way there have ended. Nothing in a forked child.
    static void StartWatchingTheMainEnd();
    static void StopWatchingTheMainEnd();
    // Every call the game makes: the first one on the process's first thread files the close above, for a game that
    // loaded and initialised the library on another thread. One test once it is filed.
    static void NoteGameCall()
    {
        if (!MainWatched.load(std::memory_order_relaxed)) [[unlikely]]
            CloseWhenMainEnds();
    }
    // Whether the close as main returns is filed.
    static bool IsMainWatched() { return MainWatched.load(std::memory_order_acquire); }
    // Once per process, where the game can hear it (a platform's creation, the audio engine's start): the Warning
    // that the library cannot tell when main returns, while it cannot.
    static void WarnWhenMainIsNotWatched();

    // One call of a game's function: counted before the gate is read (both sequentially consistent, as the exit
    // closes the gate before it reads the count), so either the exit waits for the call or the call sees the gate
    // closed.
    class FCall
    {
    public:
        FCall();
        ~FCall();
        FCall(const FCall&) = delete;
        FCall& operator=(const FCall&) = delete;
        bool IsAllowed() const { return bAllowed; }

    private:
        bool bAllowed;
    };

private:
    static inline constinit std::atomic<bool> MainWatched{false};
};

template <typename FunctionType> class TGameFunction;

// A function of the game's, or none. Made only from the pointer the game handed over (at the export, or from the
// options record that carried it) and never turned back into one, so every call of it passes the gate.
template <typename ReturnType, typename... ArgTypes> class TGameFunction<ReturnType (*)(ArgTypes...)>
{
public:
    using FFunction = ReturnType (*)(ArgTypes...);
    // What a function that answers answers (a stand-in for one that does not).
    using FAnswer = std::conditional_t<std::is_void_v<ReturnType>, std::nullptr_t, ReturnType>;

    constexpr TGameFunction() = default;
    constexpr TGameFunction(std::nullptr_t) {}
    constexpr explicit TGameFunction(FFunction InFunction) : Function(InFunction) {}

    explicit operator bool() const { return Function != nullptr; }
    friend bool operator==(TGameFunction, TGameFunction) = default;
    friend bool operator==(TGameFunction Held, std::nullptr_t) { return Held.Function == nullptr; }

    // Calls the game's function, unless none is held or the gate is closed: then nothing runs.
    void operator()(ArgTypes... Args) const requires std::is_void_v<ReturnType>
    {
        if (Function == nullptr)
            return;
        const FGameCallGate::FCall Call;
        if (Call.IsAllowed())
            Function(std::forward<ArgTypes>(Args)...);
    }
    // The same for a function that answers: its answer, or WhenNotCalled.
    FAnswer CallOr(FAnswer WhenNotCalled, ArgTypes... Args) const requires(!std::is_void_v<ReturnType>)
    {
        if (Function == nullptr)
            return WhenNotCalled;
        const FGameCallGate::FCall Call;
        return Call.IsAllowed() ? Function(std::forward<ArgTypes>(Args)...) : WhenNotCalled;
    }

private:
    FFunction Function = nullptr;
};

template <typename FunctionType> TGameFunction(FunctionType) -> TGameFunction<FunctionType>;
