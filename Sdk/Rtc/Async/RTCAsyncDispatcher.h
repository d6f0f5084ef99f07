/// \file FRTCAsyncDispatcher: where RTC work runs (the game thread, in the dispatcher's tick, or one of the
/// conference client's signalling, network and worker threads), and the shutdown wait for the work that must not be
/// lost. Invoke may be called from any thread; Init, Tick and Shutdown run on the game thread.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"

#include <atomic>
#include <mutex>

namespace Vell::Tarnwick
{
class FRTCPlatform;

enum class EInvokeAsyncModes : int32
{
    GameThread = 0,
    Signaling = 1,
    Network = 2,
    Worker = 3,
};

// Bits of FInvokeAsyncMode::Flags; other bits are ignored.
namespace EInvokeAsyncFlags
{
// The task may be queued and run later on the target thread.
inline constexpr uint32 Defer = 1;
// The task may run inside Invoke when the caller already is on the target thread.
inline constexpr uint32 ExecuteDirectly = 2;
// A game-thread task that shutdown does not wait for.
inline constexpr uint32 Discardable = 4;
} // namespace EInvokeAsyncFlags

struct FInvokeAsyncMode
{
    EInvokeAsyncModes Mode = EInvokeAsyncModes::GameThread;
    uint32 Flags = 0;
};

// Undiscardable tasks not yet finished, per mode; in its own allocation so that a task outliving the dispatcher's
// state can still lower it.
using FRTCAsyncTaskCounter = std::atomic<int64>;

namespace RTCAsyncDispatcherPrivate
{
// A task and, unless it is discardable, the count it holds: running it runs the task and then lowers the count;
// destroying it unrun lowers the count too, so shutdown never waits for a task that can no longer run.
class FCountedTask
{
public:
    TAV_BITWISE_RELOCATABLE;

    FCountedTask() = default;
    // A null counter: not counted.
    FCountedTask(TSharedPointer<FRTCAsyncTaskCounter> InCounter, TCallable<void()>&& InTask)
        : Counter(std::move(InCounter)), Task(std::move(InTask))
    {
        if (Counter)
            Counter->fetch_add(1, std::memory_order_relaxed);
    }
    FCountedTask(FCountedTask&& Other) noexcept = default;
    FCountedTask& operator=(FCountedTask&& Other) noexcept
    {
        if (this != &Other)
        {
            Release();
            Counter = std::move(Other.Counter);
            Task = std::move(Other.Task);
        }
        return *this;
    }
    FCountedTask(const FCountedTask&) = delete;
    FCountedTask& operator=(const FCountedTask&) = delete;
    ~FCountedTask() { Release(); }

    // Runs once; a second call does nothing.
    void operator()()
    {
        if (Task)
        {
            TCallable<void()> Taken = std::move(Task);
            Taken();
        }
        Release();
    }

private:
    void Release()
    {
        if (Counter)
        {
            Counter->fetch_sub(1, std::memory_order_release);
            Counter.Reset();
        }
    }

    TSharedPointer<FRTCAsyncTaskCounter> Counter;
    TCallable<void()> Task;
};

// The deferred form of a game-thread task.
struct FDeferredTask
{
    TAV_BITWISE_RELOCATABLE;
    const char16_t* TaskName = nullptr;
    FCountedTask Task;
};

template <EInvokeAsyncModes InvokeAsyncMode> class TRTCAsyncDispatcherInvokeHelper;

// The game-thread helper: its counter and its deferred queue. The queue is guarded by the dispatcher's lock, which
// also guards the state pointer, so a producer takes one lock per task.
template <> class TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread>
{
public:
    explicit TRTCAsyncDispatcherInvokeHelper(TWeakPointer<FRTCPlatform> InPlatform);
    ~TRTCAsyncDispatcherInvokeHelper();
    TRTCAsyncDispatcherInvokeHelper(const TRTCAsyncDispatcherInvokeHelper&) = delete;
    TRTCAsyncDispatcherInvokeHelper& operator=(const TRTCAsyncDispatcherInvokeHelper&) = delete;

    static void ExecuteTask(const char16_t* TaskName, FCountedTask& Task);

    TSharedPointer<FRTCAsyncTaskCounter> Counter;
    TWeakPointer<FRTCPlatform> Platform;
    TArray<FDeferredTask> Queue;
};

// A conference-thread helper: counts every task, runs it at once where the conference client allows it, otherwise
// queues it on the conference thread (only from the RTC game thread).
template <EInvokeAsyncModes InvokeAsyncMode> class TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper
{
public:
    TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper();
    ~TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper();
    TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper(const TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper&) = delete;
    TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper&
    operator=(const TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper&) = delete;

    void Do(const char16_t* TaskName, uint32 Flags, TCallable<void()>&& Task);

    TSharedPointer<FRTCAsyncTaskCounter> Counter;
};
} // namespace RTCAsyncDispatcherPrivate

// One per Init; destroyed once neither the dispatcher nor a caller holds it (its helpers report what never ran).
struct FRTCAsyncDispatcherState
{
    explicit FRTCAsyncDispatcherState(TWeakPointer<FRTCPlatform> Platform) : GameThread(std::move(Platform)) {}

    RTCAsyncDispatcherPrivate::TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread> GameThread;
    RTCAsyncDispatcherPrivate::TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<EInvokeAsyncModes::Signaling> Signaling;
    RTCAsyncDispatcherPrivate::TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<EInvokeAsyncModes::Network> Network;
    RTCAsyncDispatcherPrivate::TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<EInvokeAsyncModes::Worker> Worker;
};

class FRTCAsyncDispatcher
{
public:
    // Seconds from a monotonic origin.
    using FSecondsClock = TCallable<double()>;
    static constexpr double WarningSeconds = 30.0;
    // The shutdown wait gives up here, so a game never hangs at exit.
    static constexpr double GiveUpSeconds = 60.0;

    FRTCAsyncDispatcher();
    virtual ~FRTCAsyncDispatcher();
    FRTCAsyncDispatcher(const FRTCAsyncDispatcher&) = delete;
    FRTCAsyncDispatcher& operator=(const FRTCAsyncDispatcher&) = delete;

    // A fresh state in place of any previous one; always true.
    virtual bool Init(const TSharedPointer<FRTCPlatform>& Platform);
    // Runs the game-thread tasks queued before it; those they queue wait for the next Tick.
    virtual void Tick();
    // Waits for the undiscardable tasks (at most GiveUpSeconds), then releases the state.
    virtual void Shutdown();
    // Runs, queues or drops the task by the mode; without a state the task is dropped.
    virtual void Invoke(const char16_t* TaskName, const FInvokeAsyncMode& Mode, TCallable<void()> Task);

    // The undiscardable tasks of a mode not yet finished; 0 without a state.
    int64 GetOutstandingTasks(EInvokeAsyncModes Mode) const;
#if TAV_TEST_SEAMS
    void SetClockForTesting(FSecondsClock Clock)
    {
        SecondsClock = std::move(Clock);
    }
#endif

private:
    TSharedPointer<FRTCAsyncDispatcherState> PinState() const;
    void InvokeOnGameThread(const char16_t* TaskName, uint32 Flags, TCallable<void()>&& Task);
    void WaitAllTasks(const FRTCAsyncDispatcherState& Waited);

    TWeakPointer<FRTCPlatform> Platform;
    // Guards State and the game-thread queue in it.
    mutable std::mutex Lock;
    TSharedPointer<FRTCAsyncDispatcherState> State;
    // Set under the lock when a game-thread task is queued, so an idle Tick takes no lock.
    std::atomic<bool> bQueued{false};
    // The queue Tick runs from, kept with its capacity (game thread only).
    TArray<RTCAsyncDispatcherPrivate::FDeferredTask> Running;
    bool bTicking = false;
    FSecondsClock SecondsClock;
};

// The dispatcher of an RTC platform, as the starters reach it without naming the platform class (the platform
// defines it); empty when the platform has none.
TSharedPointer<FRTCAsyncDispatcher> GetPlatformAsyncDispatcher(const FRTCPlatform& Platform);
} // namespace Vell::Tarnwick
