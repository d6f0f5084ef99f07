/// \file FRtcThread: a named thread that runs posted tasks one at a time, in posting order.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/WebRtc/RtcTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct _GMainContext GMainContext;

namespace LibRtc
{
using FRtcTask = TCallable<void()>;
class FRtcThread;

// What the sockets of a thread may do. Connections on a network thread whose server refuses networking gather
// nothing and drop what they send and receive; their sockets stay open, so traffic resumes once a server that
// allows networking is back. Called on the owning thread only.
class FRtcSocketServer
{
public:
    virtual ~FRtcSocketServer() = default;
    virtual bool AllowsNetworking() const = 0;
    // The thread that owns the server, given when the thread is made.
    virtual void SetMessageQueue(FRtcThread* Thread) { (void)Thread; }
};

// Real sockets.
class FPhysicalSocketServer final : public FRtcSocketServer
{
public:
    bool AllowsNetworking() const override { return true; }
};

// No sockets: the thread only runs its tasks.
class FNullSocketServer final : public FRtcSocketServer
{
public:
    bool AllowsNetworking() const override { return false; }
};

// Tasks run on the thread in the order they were posted; delayed tasks run once their time has come, in due order.
// The network kind iterates a GLib main context of its own (libnice's sources attach to it); the plain kind waits
// on a condition variable. Every call is safe from any thread. After Quit no further task is accepted (PostTask
// returns false and destroys the task); Stop quits, joins and destroys the tasks that never ran. BlockingCall from
// the thread itself runs the call inline; a call that can no longer run returns false. Destroying the object
// from its own thread is a fatal error (its loop would go on in freed memory).
class FRtcThread
{
public:
    enum class EKind : uint8_t
    {
        Plain,
        Network,
    };

    // Without a socket server, the network kind gets a physical one and the plain kind a null one.
    FRtcThread(const char* InName, EKind InKind = EKind::Plain, std::unique_ptr<FRtcSocketServer> InServer = nullptr);
    ~FRtcThread();
    FRtcThread(const FRtcThread&) = delete;
    FRtcThread& operator=(const FRtcThread&) = delete;

    bool Start();
    void Quit();
    void Stop();
    bool IsQuitting() const { return bQuitting.load(std::memory_order_acquire); }
    bool IsCurrent() const;

    bool PostTask(FRtcTask Task);
    bool PostDelayedTask(uint32_t DelayMs, FRtcTask Task);
    bool BlockingCall(FRtcTask Task);

    const char* GetName() const { return Name.c_str(); }
    FRtcSocketServer& GetSocketServer() const { return *SocketServer; }
    bool AllowsNetworking() const { return SocketServer->AllowsNetworking(); }
    // The network kind's main context (null for the plain kind); only for sources run on this thread.
    GMainContext* GetMainContext() const { return Context; }

private:
    struct FDelayed
    {
        std::chrono::steady_clock::time_point Due;
        uint64_t Sequence;
        FRtcTask Task;
    };

    void Run();
    void RunDueTasks(std::unique_lock<std::mutex>& Lock);
    void Wake();

    FRtcString Name;
    EKind Kind;
    GMainContext* Context = nullptr;
    std::unique_ptr<FRtcSocketServer> SocketServer;
    std::thread Thread;
    std::atomic<std::thread::id> ThreadId{};
    mutable std::mutex Lock;
    std::condition_variable Changed;
    TRtcVector<FRtcTask> Tasks;
    TRtcVector<FDelayed> Delayed;
    // The loop's own: what one pass runs.
    TRtcVector<FRtcTask> Batch;
    TRtcVector<FDelayed> Due;
    uint64_t NextSequence = 0;
    std::atomic<bool> bQuitting{false};
    bool bStarted = false;
};
} // namespace LibRtc
