/// \file The RTC async dispatcher and its invoke helpers.
#include "Sdk/Rtc/Async/RTCAsyncDispatcher.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcGameThreadId.h"
#include "LibRtc/Platform.h"
#include "Sdk/Platform/PlatformScope.h"

#include <immintrin.h>

#include <utility>

namespace Vell::Tarnwick
{
namespace RTCAsyncDispatcherPrivate
{
namespace
{
// Both ways into a task, Do of the conference-thread helpers and InvokeOnGameThread, open their
// platform scope under this one name.
constexpr const char* CommonDoScope =
    "Vell::Tarnwick::RTCAsyncDispatcherPrivate::TCommonRTCAsyncDispatcherInvokeHelper::Do";

// The primary template stays undefined, so a mode without a specialisation, GameThread among them,
// fails to compile. Each specialisation pairs the context used for the direct-run question and for
// posting with the name its log lines show.
template <EInvokeAsyncModes InvokeAsyncMode> struct TWebRtcThreadTraits;
template <> struct TWebRtcThreadTraits<EInvokeAsyncModes::Signaling>
{
    static constexpr LibRtc::EThreadContext Context = LibRtc::EThreadContext::Signaling;
    static constexpr const char16_t* LogName = u"InvokedOnSignaling";
};
template <> struct TWebRtcThreadTraits<EInvokeAsyncModes::Network>
{
    static constexpr LibRtc::EThreadContext Context = LibRtc::EThreadContext::Network;
    static constexpr const char16_t* LogName = u"InvokedOnNetwork";
};
template <> struct TWebRtcThreadTraits<EInvokeAsyncModes::Worker>
{
    static constexpr LibRtc::EThreadContext Context = LibRtc::EThreadContext::Worker;
    static constexpr const char16_t* LogName = u"InvokedOnWorker";
};

// Runs one task of a conference-thread helper. Static: the helper may be gone by the time the thread runs it.
void ExecuteOnWebRtcThread(const char16_t* LogName, const char16_t* TaskName, FCountedTask& Task)
{
    const FPlatformScope Scope(
        "Vell::Tarnwick::RTCAsyncDispatcherPrivate::TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<InvokeAsyncMode>::"
        "ExecuteTask");
    TAV_LOG(LogTAVRTC, Verbose, u"RTCAsync Execute%s task. TaskName=[%s]", LogName, TaskName);
    Task();
}

// Silent at zero. The helper destructors call it with what their counter still holds; Discardable
// game-thread tasks are given no counter and so never show up here.
void ReportUndiscardable(int64 Count, const char16_t* LogName)
{
    if (Count != 0)
        TAV_LOG(LogTAVRTC, Error, u"RTCAsync Shutdown has the several(%llu) number of undiscardable '%s' tasks",
                static_cast<unsigned long long>(Count), LogName);
}
} // namespace

TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread>::TRTCAsyncDispatcherInvokeHelper(
    TWeakPointer<FRTCPlatform> InPlatform)
    : Counter(MakeShared<FRTCAsyncTaskCounter>(0)), Platform(std::move(InPlatform))
{
}

TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread>::~TRTCAsyncDispatcherInvokeHelper()
{
    // Read before the queue goes: destroying a queued task lowers the count, and the line reports what never ran.
    const int64 Count = Counter->load(std::memory_order_acquire);
    Queue.Empty();
    Platform.Reset();
    ReportUndiscardable(Count, u"InvokeOnMain");
}

void TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread>::ExecuteTask(const char16_t* TaskName,
                                                                                 FCountedTask& Task)
{
    const FPlatformScope Scope(
        "Vell::Tarnwick::RTCAsyncDispatcherPrivate::TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread>::"
        "ExecuteTask");
    TAV_LOG(LogTAVRTC, Verbose, u"RTCAsync ExecuteInvokeOnMain task. TaskName=[%s]", TaskName);
    Task();
}

template <EInvokeAsyncModes InvokeAsyncMode>
TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<InvokeAsyncMode>::TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper()
    : Counter(MakeShared<FRTCAsyncTaskCounter>(0))
{
}

template <EInvokeAsyncModes InvokeAsyncMode>
TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<InvokeAsyncMode>::~TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper()
{
    // There is no queue to empty here: a deferred task belongs to the record handed to the
    // library, so the figure covers tasks whose records still exist.
    ReportUndiscardable(Counter->load(std::memory_order_acquire), TWebRtcThreadTraits<InvokeAsyncMode>::LogName);
}

// ExecuteDirectly is tried first and Defer is the fallback. With both flags the task runs inline
// when the library allows it on the calling thread and is posted otherwise; with ExecuteDirectly
// alone a refusal destroys it unrun, as does passing neither flag.
template <EInvokeAsyncModes InvokeAsyncMode>
void TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<InvokeAsyncMode>::Do(const char16_t* TaskName, uint32 Flags,
                                                                        TCallable<void()>&& Task)
{
    using FTraits = TWebRtcThreadTraits<InvokeAsyncMode>;
    const FPlatformScope Scope(CommonDoScope);
    // Wrapped before any decision, so the task is in the count WaitAllTasks watches from here on,
    // and each early return below gives it up by destroying it. The counter is passed whatever the
    // flags are.
    FCountedTask Counted(Counter, std::move(Task));

    if (Flags & EInvokeAsyncFlags::ExecuteDirectly)
    {
        // The thread question is put only when the library is neither shutting down nor
        // uninitialised. The first non-zero code is kept for the log line, and a failure is not
        // final: control goes on to the Defer branch.
        int32 Code = LibRtc::ShutdownInProgressChecker();
        if (Code == 0)
            Code = LibRtc::InitializeChecker();
        bool bDirect = false;
        if (Code == 0)
        {
            const LibRtc::FCanInvokeDirectly Answer = LibRtc::CanInvokeOnThreadDirectly(FTraits::Context);
            Code = Answer.Code;
            bDirect = Answer.Code == 0 && Answer.bValue;
        }
        if (Code != 0)
            TAV_LOG(LogTAVRTC, Verbose, u"RTCAsync CanBe%sDirectly failed.Result=[%s]", FTraits::LogName,
                    LibRtc::GetResultInfo(Code).Name);
        if (bDirect)
        {
            const FPlatformScope Direct(
                "Vell::Tarnwick::RTCAsyncDispatcherPrivate::TCommonRTCAsyncDispatcherInvokeHelper::DoTaskDirectly");
            ExecuteOnWebRtcThread(FTraits::LogName, TaskName, Counted);
            return;
        }
    }

    if (Flags & EInvokeAsyncFlags::Defer)
    {
        const FPlatformScope Defer(
            "Vell::Tarnwick::RTCAsyncDispatcherPrivate::"
            "TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<InvokeAsyncMode>::DeferTaskExecution");
        // Checked afresh, since a call with Defer alone has not been through the checks above.
        // Posting also needs the calling thread to pass the game-thread check; if one of the three
        // fails, the task is dropped without a log line.
        if (LibRtc::ShutdownInProgressChecker() != 0 || LibRtc::InitializeChecker() != 0 ||
            LibRtc::InGameThreadChecker() != 0)
            return;
        // The record owns the counted task, so the count holds until the record is gone. TaskName
        // is captured as a bare pointer: its text must outlive the call, as a string literal does.
        // The lambda is mutable because running the task needs a non-const reference.
        TCallable<void()> Record = [TaskName, Counted = std::move(Counted)]() mutable
        { ExecuteOnWebRtcThread(FTraits::LogName, TaskName, Counted); };
        // Not taken: the record is destroyed here, unrun.
        LibRtc::GetPlatform()->InvokeOnThread(FTraits::Context, Record);
    }
}

// The member definitions live in this source file, so other translation units link against these
// instantiations. A further conference thread needs a traits specialisation and a line here.
template class TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<EInvokeAsyncModes::Signaling>;
template class TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<EInvokeAsyncModes::Network>;
template class TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<EInvokeAsyncModes::Worker>;
} // namespace RTCAsyncDispatcherPrivate

using namespace RTCAsyncDispatcherPrivate;

// WaitAllTasks measures both of its limits with this callable, so replacing it replaces the time
// they run on.
FRTCAsyncDispatcher::FRTCAsyncDispatcher() : SecondsClock([] { return FPlatformClock::Seconds(); }) {}

FRTCAsyncDispatcher::~FRTCAsyncDispatcher()
{
    // The state is moved out under the lock and destroyed after it. Destroying it destroys queued
    // tasks, and a captured object whose destructor calls back into the dispatcher would otherwise
    // lock the same non-recursive mutex twice. Unlike Shutdown, nothing is waited for.
    TSharedPointer<FRTCAsyncDispatcherState> Released;
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        Released = std::move(State);
    }
}

bool FRTCAsyncDispatcher::Init(const TSharedPointer<FRTCPlatform>& InPlatform)
{
    // Set first, because the new state is built from it.
    Platform = InPlatform;
    TSharedPointer<FRTCAsyncDispatcherState> Fresh = MakeShared<FRTCAsyncDispatcherState>(Platform);
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        std::swap(State, Fresh);
    }
    // The previous state, if any, goes here, outside the lock.
    return true;
}

// The returned reference keeps the state and its helpers alive for the caller even if Shutdown
// takes State away meanwhile. The lock covers only the copy.
TSharedPointer<FRTCAsyncDispatcherState> FRTCAsyncDispatcher::PinState() const
{
    const std::lock_guard<std::mutex> Guard(Lock);
    return State;
}

// Runs the tasks queued so far, in queue order. A task queued while they run lands in the
// swapped-in array and waits for the next Tick, so a task that requeues itself cannot keep one
// Tick going forever.
void FRTCAsyncDispatcher::Tick()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCAsyncDispatcher::Tick");
    // A Tick from inside a task (the shutdown wait of a task) takes its own array.
    TArray<FDeferredTask> Nested;
    // The outer Tick is still looping over Running; swapping into it from a nested call would
    // replace the array under that loop.
    TArray<FDeferredTask>& Taken = bTicking ? Nested : Running;
    if (!bQueued.load(std::memory_order_acquire))
        return;
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        // Cleared under the lock that also guards the push. A task is therefore either in the
        // array taken below or sets the flag again afterwards, and none is left queued with the
        // flag down.
        bQueued.store(false, std::memory_order_relaxed);
        if (!State)
            return;
        std::swap(State->GameThread.Queue, Taken);
    }
    // The old value is restored rather than false. The outer Tick saves false, a nested one saves
    // true and puts true back, so the outer one still counts as ticking until it ends.
    const bool bWasTicking = std::exchange(bTicking, true);
    // The lock is no longer held here, so a task may itself call Invoke.
    for (int32 Index = 0; Index < Taken.Num(); ++Index)
        TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread>::ExecuteTask(Taken[Index].TaskName,
                                                                                    Taken[Index].Task);
    // Destroyed while bTicking is still set, so a captured destructor that ticks again gets its
    // own array.
    Taken.Reset();
    bTicking = bWasTicking;
}

// Without a state, before Init or after Shutdown, the task is destroyed unrun and nothing is
// logged.
void FRTCAsyncDispatcher::Invoke(const char16_t* TaskName, const FInvokeAsyncMode& Mode, TCallable<void()> Task)
{
    TCallable<void()> Local = std::move(Task);
    switch (Mode.Mode)
    {
    case EInvokeAsyncModes::GameThread:
        InvokeOnGameThread(TaskName, Mode.Flags, std::move(Local));
        return;
    case EInvokeAsyncModes::Signaling:
        if (const TSharedPointer<FRTCAsyncDispatcherState> Pinned = PinState())
            Pinned->Signaling.Do(TaskName, Mode.Flags, std::move(Local));
        return;
    case EInvokeAsyncModes::Network:
        if (const TSharedPointer<FRTCAsyncDispatcherState> Pinned = PinState())
            Pinned->Network.Do(TaskName, Mode.Flags, std::move(Local));
        return;
    case EInvokeAsyncModes::Worker:
        if (const TSharedPointer<FRTCAsyncDispatcherState> Pinned = PinState())
            Pinned->Worker.Do(TaskName, Mode.Flags, std::move(Local));
        return;
    }
}

// A direct run overtakes tasks already queued. On the game thread with both flags the task runs
// inline; from another thread the same flags queue it.
void FRTCAsyncDispatcher::InvokeOnGameThread(const char16_t* TaskName, uint32 Flags, TCallable<void()>&& Task)
{
    const FPlatformScope Scope(CommonDoScope);
    const bool bCounted = (Flags & EInvokeAsyncFlags::Discardable) == 0;
    if ((Flags & EInvokeAsyncFlags::ExecuteDirectly) && LibRtc::IsRTCGameThread())
    {
        const TSharedPointer<FRTCAsyncDispatcherState> Pinned = PinState();
        if (!Pinned)
            return;
        // A null counter leaves a Discardable task out of the shutdown wait and of the final
        // report.
        FCountedTask Counted(bCounted ? Pinned->GameThread.Counter : nullptr, std::move(Task));
        TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread>::ExecuteTask(TaskName, Counted);
        return;
    }
    if (Flags & EInvokeAsyncFlags::Defer)
    {
        const FPlatformScope Defer("Vell::Tarnwick::RTCAsyncDispatcherPrivate::TRTCAsyncDispatcherInvokeHelper<"
                                   "EInvokeAsyncModes::GameThread>::"
                                   "DeferTaskExecution");
        // The state check and the push share one lock, so Shutdown cannot take the state between
        // them.
        const std::lock_guard<std::mutex> Guard(Lock);
        if (State)
        {
            State->GameThread.Queue.Emplace(
                FDeferredTask{TaskName, FCountedTask(bCounted ? State->GameThread.Counter : nullptr, std::move(Task))});
            bQueued.store(true, std::memory_order_release);
        }
    }
    // Dropped: destroyed unrun.
}

int64 FRTCAsyncDispatcher::GetOutstandingTasks(EInvokeAsyncModes Mode) const
{
    const TSharedPointer<FRTCAsyncDispatcherState> Pinned = PinState();
    if (!Pinned)
        return 0;
    switch (Mode)
    {
    case EInvokeAsyncModes::GameThread:
        return Pinned->GameThread.Counter->load(std::memory_order_acquire);
    case EInvokeAsyncModes::Signaling:
        return Pinned->Signaling.Counter->load(std::memory_order_acquire);
    case EInvokeAsyncModes::Network:
        return Pinned->Network.Counter->load(std::memory_order_acquire);
    case EInvokeAsyncModes::Worker:
        return Pinned->Worker.Counter->load(std::memory_order_acquire);
    }
    return 0;
}

// Must run where Tick may run game-thread tasks, because it drains their queue itself. The caller
// keeps Waited alive. Time is looked at only between ticks, so a long task delays both limits.
void FRTCAsyncDispatcher::WaitAllTasks(const FRTCAsyncDispatcherState& Waited)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCAsyncDispatcher::WaitAllTasks");
    const auto AnyOutstanding = [&Waited]
    {
        return Waited.GameThread.Counter->load(std::memory_order_acquire) != 0 ||
               Waited.Signaling.Counter->load(std::memory_order_acquire) != 0 ||
               Waited.Network.Counter->load(std::memory_order_acquire) != 0 ||
               Waited.Worker.Counter->load(std::memory_order_acquire) != 0;
    };
    const double Start = SecondsClock();
    bool bWarned = false;
    while (AnyOutstanding())
    {
        const double Waiting = SecondsClock() - Start;
        if (Waiting > WarningSeconds && !bWarned)
        {
            bWarned = true;
            TAV_LOG(LogTAVRTC, Warning,
                    u"RTCAsyncDispatcher RTC tasks completion have been waiting for more than %f seconds",
                    WarningSeconds);
        }
        if (Waiting > GiveUpSeconds)
        {
            TAV_LOG(LogTAVRTC, Error,
                    u"RTCAsyncDispatcher Shutdown stops waiting for RTC tasks after %f seconds. InvokeOnMain=[%lld] "
                    u"InvokedOnSignaling=[%lld] InvokedOnNetwork=[%lld] InvokedOnWorker=[%lld]",
                    GiveUpSeconds, static_cast<long long>(Waited.GameThread.Counter->load()),
                    static_cast<long long>(Waited.Signaling.Counter->load()),
                    static_cast<long long>(Waited.Network.Counter->load()),
                    static_cast<long long>(Waited.Worker.Counter->load()));
            // Tasks may still be outstanding on this path; Shutdown goes on regardless.
            return;
        }
        Tick();
        // A processor hint for spin loops; the thread does not sleep or yield.
        _mm_pause();
    }
}

void FRTCAsyncDispatcher::Shutdown()
{
    // State stays in place during the wait, because Tick finds the queue through it. Tasks may
    // thus still queue others, which are waited for too unless Discardable. A second Shutdown
    // finds no state and skips the wait.
    if (const TSharedPointer<FRTCAsyncDispatcherState> Pinned = PinState())
        WaitAllTasks(*Pinned);
    TSharedPointer<FRTCAsyncDispatcherState> Released;
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        Released = std::move(State);
    }
    // The pin above has ended, so this destroys the state, outside the lock, unless another thread
    // still holds it.
    Released.Reset();
    Platform.Reset();
}
} // namespace Vell::Tarnwick
