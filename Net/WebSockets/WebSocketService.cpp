/// \file The modules "WebSockets" and "ThreadedTickWebSocket", the threaded-tick wrapper and its runner thread.
#include "Net/WebSockets/WebSocketService.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformThread.h"
#include "Net/WebSockets/LwsWebSocketsManager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

namespace
{
// Makes WebSockets through one manager and can wrap them so that an owner's callback is ticked
// from a runner thread. A threaded request loads the socket service, has it make the inner socket,
// wraps that and gives the runner a weak reference. The runner pins each wrapper while its
// callback runs, so a wrapper may die on either thread, and its destructor decides where the inner
// reference is dropped. This pointer is how the destructor finds the started service; Startup
// publishes it and Shutdown withdraws it.
std::atomic<FWebSocketService*> GRunningService{nullptr};
} // namespace

// Calls the wrappers' tick callbacks every 500 ms on "ThreadedTickWebSocketThread".
class FThreadedTickRunner final : public FThreadRunnable, public FSingleThreadTicker
{
public:
    TAV_SDK_HEAP_OBJECT

    FThreadedTickRunner() { TickThread = FPlatformThread::Create(this, u"ThreadedTickWebSocketThread"); }
    ~FThreadedTickRunner() override
    {
        if (TickThread)
        {
            TickThread->Terminate(true);
            delete TickThread;
        }
    }

    uint32_t Run() override
    {
        for (;;)
        {
            // Ticks outside WakeLock, so Stop can set its flag while callbacks run. The wait
            // starts after the pass: if callbacks take 200 ms, passes begin about 700 ms apart.
            TickOnce();
            std::unique_lock Guard(WakeLock);
            if (bStop)
                break;
            // The predicate ignores spurious wake-ups and ends the wait early on a stop. Stop sets
            // the flag under the same mutex, so its notification cannot fall between check and
            // wait.
            Wake.wait_for(Guard, std::chrono::milliseconds(500), [this] { return bStop; });
            if (bStop)
                break;
        }
        return 0;
    }
    void Stop() override
    {
        {
            std::lock_guard Guard(WakeLock);
            bStop = true;
        }
        Wake.notify_all();
    }
    void Exit() override
    {
        std::lock_guard Guard(Lock);
        TickedSockets.Empty();
    }
    FSingleThreadTicker* GetSingleThreadTicker() override { return this; }
    // One pass without waiting; the caller sets the pace.
    void Tick() override { TickOnce(); }

    void Add(const TWeakPointer<FThreadedTickWebSocket>& Socket)
    {
        std::lock_guard Guard(Lock);
        TickedSockets.Add(Socket);
    }

private:
    void TickOnce()
    {
        // Held through the whole pass, callbacks included, so Add from another thread waits for it
        // to end. The mutex is recursive, so a callback may reach Add on this thread; Num() is
        // read again each round, so the new entry is visited in the same pass.
        std::lock_guard Guard(Lock);
        for (int32 Index = 0; Index < TickedSockets.Num();)
        {
            // The strong reference keeps the wrapper alive during its callback. If the owner lets
            // go meanwhile, the wrapper is destroyed here, on the ticking thread.
            TSharedPointer<FThreadedTickWebSocket> Pinned = TickedSockets[Index].Pin();
            if (!Pinned)
            {
                // Index stays put, as another entry now fills the slot: with entry 1 of 0, 1, 2
                // expired, the old entry 2 is looked at next.
                TickedSockets.RemoveAt(Index);
                continue;
            }
            Pinned->CallTick();
            ++Index;
        }
    }

    FPlatformThread* TickThread = nullptr;
    std::mutex WakeLock;
    std::condition_variable Wake;
    bool bStop = false;
    std::recursive_mutex Lock;
    TArray<TWeakPointer<FThreadedTickWebSocket>> TickedSockets;
};

void FWebSocketService::Startup()
{
    GRunningService.store(this, std::memory_order_release);
    TArray<FWideString> Names;
    for (const char16_t* Name : {u"ws", u"wss", u"v10.stomp", u"v11.stomp", u"v12.stomp", u"xmpp"})
        Names.Add(FWideString(Name));
    Manager = new FLwsWebSocketsManager();
    Manager->StartService(Names);
}

void FWebSocketService::Shutdown()
{
    if (Manager)
    {
        Manager->StopService();
        delete Manager;
        Manager = nullptr;
    }
    // Clears the pointer only if it still names this service, so another instance that has started
    // since stays published.
    FWebSocketService* Expected = this;
    GRunningService.compare_exchange_strong(Expected, nullptr, std::memory_order_acq_rel);
}

FWebSocketService* FWebSocketService::GetRunning()
{
    return GRunningService.load(std::memory_order_acquire);
}

FWebSocketService* FWebSocketService::Load()
{
    if (FWebSocketService* Running = GetRunning())
        return Running;
    return static_cast<FWebSocketService*>(FModuleRegistry::Get().LoadModule(u"WebSockets"));
}

FWebSocketPtr FWebSocketService::MakeWebSocket(const FWideString& Url, const FWideString& Protocol,
                                               const THashMap<FWideString, FWideString>& UpgradeHeaders)
{
    TArray<FWideString> Protocols;
    if (!Protocol.IsEmpty())
        Protocols.Add(Protocol);
    return MakeWebSocket(Url, Protocols, UpgradeHeaders);
}

FWebSocketPtr FWebSocketService::MakeWebSocket(const FWideString& Url, const TArray<FWideString>& Protocols,
                                               const THashMap<FWideString, FWideString>& UpgradeHeaders)
{
    TArray<FWideString> Kept;
    for (const FWideString& Protocol : Protocols)
    {
        if (!Protocol.IsEmpty())
            Kept.Add(Protocol);
    }
    // The manager gets the list without empty names, while the event gets the caller's own: for ""
    // and "xmpp" the manager sees only "xmpp", listeners see both. Needs a started service, as
    // Manager is null before Startup and after Shutdown.
    FWebSocketPtr Socket(Manager->MakeSocket(Url, Kept, UpgradeHeaders));
    SocketCreatedEvent.Broadcast(Socket, Protocols, Url);
    return Socket;
}

FThreadedTickWebSocket::FThreadedTickWebSocket(FWebSocketPtr&& InInner, const FWebSocketTickCallback& InTickCallback)
    : Inner(std::move(InInner)), OwnerThread(std::this_thread::get_id())
{
    if (InTickCallback.IsBound())
        TickCallback = InTickCallback;
}

FThreadedTickWebSocket::~FThreadedTickWebSocket()
{
    TickCallback.Unbind();
    // On the creating thread nothing needs handing over: Inner is released as the members are
    // destroyed.
    if (std::this_thread::get_id() == OwnerThread)
        return;
    // The last reference went on another thread (the runner's): the inner socket's counts are not atomic, so its
    // reference is dropped on the game thread. Without a running manager no game-thread reference is left to race.
    if (FWebSocketService* Service = FWebSocketService::GetRunning())
        Service->GetManager()->PostRelease(std::move(Inner));
}

void FThreadedTickWebSocket::CallTick()
{
    // A wrapper made with an unbound callback stays in the runner's list, but its ticks do
    // nothing.
    if (TickCallback.IsBound())
        TickCallback.InvokeIfAlive(Inner);
}

void FThreadedTickService::Shutdown()
{
    std::lock_guard Guard(Lock);
    delete TickRunner;
    // Reset under the lock, so a later MakeThreadedWebSocket starts a new runner.
    TickRunner = nullptr;
}

FThreadedTickService* FThreadedTickService::Load()
{
    return static_cast<FThreadedTickService*>(FModuleRegistry::Get().LoadModule(u"ThreadedTickWebSocket"));
}

FThreadSafeWebSocketPtr
FThreadedTickService::MakeThreadedWebSocket(const FWebSocketTickCallback& TickCallback, const FWideString& Url,
                                            const FWideString& Protocol,
                                            const THashMap<FWideString, FWideString>& UpgradeHeaders)
{
    TArray<FWideString> Protocols;
    // An empty name is added too; MakeWebSocket filters it out for the manager, but
    // SocketCreatedEvent still carries it.
    Protocols.Add(Protocol);
    return MakeThreadedWebSocket(TickCallback, Url, Protocols, UpgradeHeaders);
}

FThreadSafeWebSocketPtr
FThreadedTickService::MakeThreadedWebSocket(const FWebSocketTickCallback& TickCallback, const FWideString& Url,
                                            const TArray<FWideString>& Protocols,
                                            const THashMap<FWideString, FWideString>& UpgradeHeaders)
{
    FWebSocketService* Service = FWebSocketService::Load();
    if (Service == nullptr)
    {
        TAV_LOG(LogWebSockets, Error, u"MakeThreadedWebSocket: the module \"WebSockets\" could not be loaded");
        return nullptr;
    }
    // SocketCreatedEvent fires inside this call with the inner socket, before the wrapper exists.
    TSharedPointer<FThreadedTickWebSocket> Wrapper =
        MakeShared<FThreadedTickWebSocket>(Service->MakeWebSocket(Url, Protocols, UpgradeHeaders), TickCallback);
    std::lock_guard Guard(Lock);
    if (TickRunner == nullptr)
        TickRunner = new FThreadedTickRunner();
    // The runner's reference is weak, so the returned pointer alone keeps the wrapper alive and
    // dropping it ends the ticks.
    TickRunner->Add(TWeakPointer<FThreadedTickWebSocket>(Wrapper));
    return Wrapper;
}

namespace
{
// All bits set stands for every CPU. Constant initialisation means no start-up code can overwrite
// a mask stored early.
constinit std::atomic<uint64> GServiceThreadAffinity{~uint64(0)};
} // namespace

void FWebSocketService::SetServiceThreadAffinity(uint64 Mask)
{
    GServiceThreadAffinity.store(Mask, std::memory_order_release);
}

uint64 FWebSocketService::GetServiceThreadAffinity()
{
    return GServiceThreadAffinity.load(std::memory_order_acquire);
}
