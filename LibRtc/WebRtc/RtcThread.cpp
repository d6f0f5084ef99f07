/// \file FRtcThread: the task queue, delayed tasks and the GLib loop of the network kind.
#include "LibRtc/WebRtc/RtcThread.h"

#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <glib.h>

#include <algorithm>
#include <pthread.h>

namespace LibRtc
{
FRtcThread::FRtcThread(const char* InName, EKind InKind, std::unique_ptr<FRtcSocketServer> InServer)
    : Name(InName), Kind(InKind), SocketServer(std::move(InServer))
{
    if (Kind == EKind::Network)
        Context = g_main_context_new();
    if (!SocketServer)
    {
        if (Kind == EKind::Network)
            SocketServer = std::make_unique<FPhysicalSocketServer>();
        else
            SocketServer = std::make_unique<FNullSocketServer>();
    }
    SocketServer->SetMessageQueue(this);
}

FRtcThread::~FRtcThread()
{
    // Its loop would go on in freed memory.
    TAV_RTC_CHECK(!IsCurrent());
    Stop();
    if (Context != nullptr)
        g_main_context_unref(Context);
}

bool FRtcThread::Start()
{
    std::lock_guard<std::mutex> Guard(Lock);
    if (bStarted || bQuitting.load())
        return false;
    bStarted = true;
    Thread = std::thread([this] { Run(); });
    return true;
}

void FRtcThread::Quit()
{
    {
        std::lock_guard<std::mutex> Guard(Lock);
        bQuitting.store(true, std::memory_order_release);
    }
    Wake();
}

void FRtcThread::Stop()
{
    Quit();
    if (Thread.joinable())
    {
        if (Thread.get_id() == std::this_thread::get_id())
            Thread.detach();
        else
            Thread.join();
    }
    // Tasks that never ran are destroyed here, outside the lock: their destructors may post again (and be refused).
    TRtcVector<FRtcTask> Left;
    TRtcVector<FDelayed> LeftDelayed;
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Left.swap(Tasks);
        LeftDelayed.swap(Delayed);
    }
}

bool FRtcThread::IsCurrent() const
{
    return ThreadId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void FRtcThread::Wake()
{
    if (Context != nullptr)
        g_main_context_wakeup(Context);
    else
        Changed.notify_all();
}

bool FRtcThread::PostTask(FRtcTask Task)
{
    bool bWake;
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (bQuitting.load(std::memory_order_relaxed))
            return false;
        // The loop looks at the queue under the lock before it waits, so only the post that finds it empty needs
        // to wake it, and never one from the thread itself (it looks again before waiting).
        bWake = Tasks.empty() && !IsCurrent();
        Tasks.push_back(std::move(Task));
    }
    if (bWake)
        Wake();
    return true;
}

bool FRtcThread::PostDelayedTask(uint32_t DelayMs, FRtcTask Task)
{
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (bQuitting.load(std::memory_order_relaxed))
            return false;
        Delayed.push_back(FDelayed{std::chrono::steady_clock::now() + std::chrono::milliseconds(DelayMs),
                                   NextSequence++, std::move(Task)});
    }
    // The loop works out its wait afresh after every pass; another thread's post may shorten a wait under way.
    if (!IsCurrent())
        Wake();
    return true;
}

namespace
{
struct FBlockingState
{
    std::mutex Lock;
    std::condition_variable Done;
    bool bFinished = false;
    bool bRan = false;
};

// Signals the waiting caller when the call ran or was destroyed unrun (its thread quit).
struct FBlockingGuard
{
    explicit FBlockingGuard(std::shared_ptr<FBlockingState> InState) : State(std::move(InState)) {}
    FBlockingGuard(const FBlockingGuard&) = delete;
    std::shared_ptr<FBlockingState> State;
    ~FBlockingGuard()
    {
        std::lock_guard<std::mutex> Guard(State->Lock);
        State->bFinished = true;
        State->Done.notify_all();
    }
};
} // namespace

bool FRtcThread::BlockingCall(FRtcTask Task)
{
    if (IsCurrent())
    {
        Task();
        return true;
    }
    std::shared_ptr<FBlockingState> State = MakeRtcShared<FBlockingState>();
    auto Guard = std::allocate_shared<FBlockingGuard>(TSdkStlAllocator<FBlockingGuard>(), State);
    const bool bPosted = PostTask(
        [Guard = std::move(Guard), Task = std::move(Task)]() mutable
        {
            Task();
            std::lock_guard<std::mutex> Lock(Guard->State->Lock);
            Guard->State->bRan = true;
        });
    if (!bPosted)
        return false;
    std::unique_lock<std::mutex> Wait(State->Lock);
    State->Done.wait(Wait, [&] { return State->bFinished; });
    return State->bRan;
}

void FRtcThread::RunDueTasks(std::unique_lock<std::mutex>& Guard)
{
    // One batch at a time: tasks posted while it runs wait for the next pass, so a task that re-posts itself
    // cannot starve the loop's own sources. The loop runs a pass for every packet: the batches keep their storage.
    Batch.swap(Tasks);
    if (!Delayed.empty())
    {
        const auto Now = std::chrono::steady_clock::now();
        for (size_t Index = 0; Index < Delayed.size();)
        {
            if (Delayed[Index].Due <= Now)
            {
                Due.push_back(std::move(Delayed[Index]));
                Delayed.erase(Delayed.begin() + Index);
            }
            else
            {
                ++Index;
            }
        }
        std::sort(Due.begin(), Due.end(),
                  [](const FDelayed& A, const FDelayed& B)
                  { return A.Due != B.Due ? A.Due < B.Due : A.Sequence < B.Sequence; });
    }
    if (Batch.empty() && Due.empty())
        return;
    Guard.unlock();
    for (FRtcTask& Task : Batch)
    {
        if (bQuitting.load(std::memory_order_acquire))
            break;
        const unsigned char* Traced = TraceTaskBegin(Name.c_str());
        Task();
        TraceTaskEnd(Traced, Name.c_str());
    }
    for (FDelayed& Item : Due)
    {
        if (bQuitting.load(std::memory_order_acquire))
            break;
        const unsigned char* Traced = TraceTaskBegin(Name.c_str());
        Item.Task();
        TraceTaskEnd(Traced, Name.c_str());
    }
    Batch.clear();
    Due.clear();
    Guard.lock();
}

void FRtcThread::Run()
{
    ThreadId.store(std::this_thread::get_id(), std::memory_order_release);
    {
        char Short[16] = {};
        Name.copy(Short, 15);
        pthread_setname_np(pthread_self(), Short);
    }
    NotifyThreadStarted(true, this, Name.c_str());
    if (Context != nullptr)
    {
        g_main_context_push_thread_default(Context);
        g_main_context_acquire(Context);
    }
    TRtcVector<GPollFD> Fds(8);
    std::unique_lock<std::mutex> Guard(Lock);
    while (!bQuitting.load(std::memory_order_acquire))
    {
        RunDueTasks(Guard);
        if (bQuitting.load(std::memory_order_acquire))
            break;
        int TimeoutMs = -1;
        if (!Tasks.empty())
        {
            TimeoutMs = 0;
        }
        else if (!Delayed.empty())
        {
            auto Next = Delayed.front().Due;
            for (const FDelayed& Item : Delayed)
                Next = std::min(Next, Item.Due);
            const auto Left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Next - std::chrono::steady_clock::now()).count();
            TimeoutMs = int(std::max<long long>(0, Left + 1));
        }
        if (Context == nullptr)
        {
            if (TimeoutMs < 0)
                Changed.wait(Guard);
            else if (TimeoutMs > 0)
                Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs));
            continue;
        }
        Guard.unlock();
        gint Priority = 0;
        g_main_context_prepare(Context, &Priority);
        gint GlibTimeout = -1;
        gint Count = g_main_context_query(Context, Priority, &GlibTimeout, Fds.data(), gint(Fds.size()));
        while (Count > gint(Fds.size()))
        {
            Fds.resize(size_t(Count));
            Count = g_main_context_query(Context, Priority, &GlibTimeout, Fds.data(), gint(Fds.size()));
        }
        if (GlibTimeout >= 0 && (TimeoutMs < 0 || GlibTimeout < TimeoutMs))
            TimeoutMs = GlibTimeout;
        g_poll(Fds.data(), guint(Count), TimeoutMs);
        if (g_main_context_check(Context, Priority, Fds.data(), Count))
            g_main_context_dispatch(Context);
        Guard.lock();
    }
    Guard.unlock();
    if (Context != nullptr)
    {
        g_main_context_release(Context);
        g_main_context_pop_thread_default(Context);
    }
    NotifyThreadStopping(true, this);
}
} // namespace LibRtc
