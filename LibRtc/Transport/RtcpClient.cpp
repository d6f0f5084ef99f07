/// \file FRtcpClient: thread start and unwind, the per-connection environment, and the two-barrier network switch.
#include "LibRtc/Transport/RtcpClient.h"

#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/SyncEvent.h"
#include "LibRtc/Core/GlobalSettings.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Transport/CustomAudioCodec.h"
#include "LibRtc/Transport/RtcpAudioChannelImpl.h"
#include "LibRtc/Transport/RtcpLogger.h"
#include "LibRtc/WebRtc/AudioProcessing.h"
#include "LibRtc/WebRtc/SctpTransport.h"
#include "LibRtc/WebRtc/SrtpSession.h"

#include <pthread.h>
#include <sched.h>

namespace LibRtc
{

// Owns the three threads that the WebRTC layer runs on and everything whose lifetime is tied to
// them. Initialize installs the log sink, starts SRTP and fills the thread map; the posting,
// lookup and factory methods then read that map, and Uninitialize joins the threads before it
// empties it. CreatePeerConnectionEnviroment hands the same threads to each factory it builds,
// while the device module and audio processing are made anew per call. ChangeNetworkMode parks all
// threads at a common barrier, so that none runs other work while their modes differ, unless a
// wait times out.
const char* ThreadContextName(EThreadContext Context)
{
    switch (Context)
    {
    case EThreadContext::Signaling:
        return "RtcSignalingThread";
    case EThreadContext::Network:
        return "RtcNetworkThread";
    case EThreadContext::Worker:
        return "RtcWorkerThread";
    }
    return "Unknown";
}

namespace
{
// The exact reverse of the start order in Initialize, which is network, worker, signalling. The
// destructor and the unwind of a failed start both walk this array; Uninitialize spells out the
// same order by hand, so a change here must be made there too.
constexpr EThreadContext RtcThreadStopOrder[] = {EThreadContext::Signaling, EThreadContext::Worker,
                                                 EThreadContext::Network};

// Pins the calling thread, so it has to run as a task on the thread meant. Bit n of the mask
// stands for CPU n: a mask of 5 (binary 101) allows CPUs 0 and 2. A mask with no usable CPU is
// refused by the system; that is only logged, and the thread keeps the affinity it had.
void SetRtcThreadAffinity(uint64 Mask)
{
    cpu_set_t Set;
    CPU_ZERO(&Set);
    for (int Cpu = 0; Cpu < 64; ++Cpu)
    {
        if ((Mask >> Cpu) & 1)
            CPU_SET(Cpu, &Set);
    }
    if (pthread_setaffinity_np(pthread_self(), sizeof(Set), &Set) != 0)
        FLogger::LogWarning(ELogCategory::RTCP, u"The affinity mask {0} could not be set", Mask);
}

// An engine event shared by the caller and the tasks it posts, so that a task reaching it late finds it alive.
class FSharedSyncEvent
{
public:
    explicit FSharedSyncEvent(bool bManualReset) : Event(FSyncEventPool::GetEvent(bManualReset)) {}
    // The event must go back to the pool of its own kind, so the kind is read before the return.
    // This runs when the last holder lets go, which may be a task on one of the client's threads
    // rather than the caller.
    ~FSharedSyncEvent()
    {
        FSyncEventPool& Pool =
            Event && Event->IsManualReset() ? FSyncEventPool::GetManualResetPool() : FSyncEventPool::GetAutoResetPool();
        Pool.ReturnEvent(Event);
    }
    FSharedSyncEvent(const FSharedSyncEvent&) = delete;
    FSharedSyncEvent& operator=(const FSharedSyncEvent&) = delete;

    void Trigger()
    {
        if (Event)
            Event->Trigger();
    }
    // Without an event there is nothing to wait on, and the wait counts as met at once. Otherwise
    // false means that the time ran out.
    bool Wait(uint32 WaitMs) { return Event == nullptr || Event->Wait(WaitMs); }

private:
    FPooledSyncEvent* Event;
};
using FSharedEvent = TSharedPointer<FSharedSyncEvent>;

// Installed in every audio processing: looks at nothing and reports nothing.
class FStubEchoDetector final : public TRtcRefCounted<FEchoDetector>
{
public:
    void Initialize(int32_t, int32_t, int32_t, int32_t) override {}
    void AnalyzeRenderAudio(const int16_t*, size_t, size_t) override {}
    void AnalyzeCaptureAudio(const int16_t*, size_t, size_t) override {}
    FMetrics GetMetrics() const override { return FMetrics(); }
};
} // namespace

// The names are indexed by the numeric value of the context, so their order has to follow
// EThreadContext (signalling 0, network 1, worker 2) and not the start order. The same holds for
// the two templates below.
template <EThreadContext Context>
bool FRtcpClientHelper::StartRtcThread(FRtcpClient& Client, ENetworkMode Mode, uint64 Affinity)
{
    static constexpr const char* Names[] = {"LibRtc::FRtcpClientHelper::StartRtcThread<EThreadContext::Signaling>",
                                            "LibRtc::FRtcpClientHelper::StartRtcThread<EThreadContext::Network>",
                                            "LibRtc::FRtcpClientHelper::StartRtcThread<EThreadContext::Worker>"};
    const FRtcScope Scope(Names[int32(Context)]);
    return Client.StartRtcThread(Context, Mode, Affinity);
}

template <EThreadContext Context> void FRtcpClientHelper::StopRtcThread(FRtcpClient& Client)
{
    static constexpr const char* Names[] = {"LibRtc::FRtcpClientHelper::StopRtcThread<EThreadContext::Signaling>",
                                            "LibRtc::FRtcpClientHelper::StopRtcThread<EThreadContext::Network>",
                                            "LibRtc::FRtcpClientHelper::StopRtcThread<EThreadContext::Worker>"};
    const FRtcScope Scope(Names[int32(Context)]);
    Client.StopRtcThread(Context);
}

template <EThreadContext Context> void FRtcpClientHelper::RemoveRtcThread(FRtcpClient& Client)
{
    static constexpr const char* Names[] = {"LibRtc::FRtcpClientHelper::RemoveRtcThread<EThreadContext::Signaling>",
                                            "LibRtc::FRtcpClientHelper::RemoveRtcThread<EThreadContext::Network>",
                                            "LibRtc::FRtcpClientHelper::RemoveRtcThread<EThreadContext::Worker>"};
    const FRtcScope Scope(Names[int32(Context)]);
    Client.RemoveRtcThread(Context);
}

namespace
{
// Turns a context known only at run time into the matching template instance. It may be called for
// a thread that was never started: the stop finds no map entry and returns, and the erase removes
// nothing.
void StopAndRemoveRtcThread(FRtcpClient& Client, EThreadContext Context)
{
    switch (Context)
    {
    case EThreadContext::Signaling:
        FRtcpClientHelper::StopRtcThread<EThreadContext::Signaling>(Client);
        FRtcpClientHelper::RemoveRtcThread<EThreadContext::Signaling>(Client);
        break;
    case EThreadContext::Worker:
        FRtcpClientHelper::StopRtcThread<EThreadContext::Worker>(Client);
        FRtcpClientHelper::RemoveRtcThread<EThreadContext::Worker>(Client);
        break;
    case EThreadContext::Network:
        FRtcpClientHelper::StopRtcThread<EThreadContext::Network>(Client);
        FRtcpClientHelper::RemoveRtcThread<EThreadContext::Network>(Client);
        break;
    }
}
} // namespace

// Windows Sockets need no start-up here: the result is that of a start-up that succeeded.
FRtcpClient::FRtcpClient() : WinsockStartupResult(0) {}

FRtcpClient::FRtcpClient(FRtcThreadMaker InThreadMaker) : WinsockStartupResult(0), ThreadMaker(std::move(InThreadMaker))
{
}

// After Uninitialize the map is already empty and the loop finds nothing to stop. It does real
// work only for a client destroyed while its threads still run.
FRtcpClient::~FRtcpClient()
{
    // Joined in the stop order, as Uninitialize would.
    for (EThreadContext Context : RtcThreadStopOrder)
    {
        if (const auto Found = Threads.find(Context); Found != Threads.end())
            Found->second->Stop();
    }
    Threads.clear();
    // The data channels' associations are closed now: usrsctp is finished before the client goes.
    LibRtc::WaitForSctpFinish();
}

// A second call on an initialised client returns true and ignores the new configuration. On
// failure everything begun here is undone again, so the call can be repeated.
bool FRtcpClient::Initialize(const FRtcpClientConfig& Config)
{
    const FRtcScope Scope("LibRtc::FRtcpClient::Initialize");
    if (bInitialized)
        return true;
    FRtcpLogger& Logger = FRtcpLogger::Get();
    // The flag belongs to the logger and not to this client, so a sink installed by another client
    // makes this one fail before it has started anything.
    if (Logger.IsSinkInstalled())
    {
        FLogger::LogError(ELogCategory::RTCP, u"WebRtcLogger has already been initialized");
        FLogger::LogError(ELogCategory::RTCP, u"Failed to initialize logger in web-rtc");
        return false;
    }
    Logger.UpdateWebRtcLogSink();
    Logger.SetSinkInstalled(true);

    // Here, on the game's thread inside its call, before any SRTP session on the network thread needs it.
    LibRtc::StartSrtpLibrary();
    NetworkManager = LibRtc::MakeRtcShared<FNetworkManager>();
    const ENetworkMode Mode = Config.InitialNetworkMode;
    // The && stops at the first failure: if the worker cannot start, the signalling thread is
    // never attempted. The unwind below copes with that, since stopping an absent thread does
    // nothing.
    const bool bStarted =
        FRtcpClientHelper::StartRtcThread<EThreadContext::Network>(*this, Mode, Config.NetworkAffinity) &&
        FRtcpClientHelper::StartRtcThread<EThreadContext::Worker>(*this, Mode, Config.WorkerAffinity) &&
        FRtcpClientHelper::StartRtcThread<EThreadContext::Signaling>(*this, Mode, Config.SignalingAffinity);
    if (bStarted)
    {
        // Set only once all three threads are in the map. GetFactoryThreads relies on this when it
        // looks them up without checking each one.
        bInitialized = true;
        return true;
    }
    for (EThreadContext Context : RtcThreadStopOrder)
        StopAndRemoveRtcThread(*this, Context);
    NetworkManager.reset();
    // Left installed, the sink would fail every later Initialize.
    Logger.RemoveWebRtcLogSink();
    Logger.SetSinkInstalled(false);
    return false;
}

// Leaves a map entry behind only for a thread that really started; both failure paths erase
// theirs, so other methods can take presence in the map as the sign of a usable thread.
bool FRtcpClient::StartRtcThread(EThreadContext Context, ENetworkMode Mode, uint64 Affinity)
{
    const char* Name = ThreadContextName(Context);
    const bool bNetwork = Context == EThreadContext::Network;
    // Only the network thread gets a physical socket server. The others get a null one, yet still
    // behind a proxy, so that ChangeNetworkMode can treat all three alike.
    FSocketServerFactory Factory = bNetwork
                                       ? FSocketServerFactory([]() -> std::unique_ptr<FRtcSocketServer>
                                                              { return std::make_unique<FPhysicalSocketServer>(); })
                                       : FSocketServerFactory([]() -> std::unique_ptr<FRtcSocketServer>
                                                              { return std::make_unique<FNullSocketServer>(); });
    auto Proxy = std::make_unique<FSocketServerProxy>(std::move(Factory), Mode);
    std::shared_ptr<FRtcThread> Thread =
        ThreadMaker ? ThreadMaker(Context, Name, std::move(Proxy))
                    : LibRtc::MakeRtcShared<FRtcThread>(
                          Name, bNetwork ? FRtcThread::EKind::Network : FRtcThread::EKind::Plain, std::move(Proxy));
    if (!Thread)
    {
        FLogger::LogError(ELogCategory::RTCP, u"Failed to create {0}", FromUtf8(Name));
        Threads.erase(Context);
        return false;
    }
    Threads[Context] = Thread;
    if (!Thread->Start())
    {
        FLogger::LogError(ELogCategory::RTCP, u"Failed to start {0}", FromUtf8(Name));
        Threads.erase(Context);
        return false;
    }
    // All bits set, the default in the configuration, means no pinning. Any other mask is posted
    // as a task because the affinity call acts on the thread that runs it, which here would be the
    // caller's.
    if (FPlatformThreading::IsMultithreadingAllowed() && Affinity != ~uint64(0))
        Thread->PostTask([Affinity] { SetRtcThreadAffinity(Affinity); });
    return true;
}

// Asks the thread to quit, then stops it, each in a scope of its own so that the two are told
// apart. The map entry stays until RemoveRtcThread, so the thread object outlives this call.
void FRtcpClient::StopRtcThread(EThreadContext Context)
{
    const auto Found = Threads.find(Context);
    if (Found == Threads.end())
        return;
    {
        const FRtcScope Scope("LibRtc::FRtcpClient::StopRtcThread::Quit");
        Found->second->Quit();
    }
    const FRtcScope Scope("LibRtc::FRtcpClient::StopRtcThread::Stop");
    Found->second->Stop();
}

void FRtcpClient::RemoveRtcThread(EThreadContext Context)
{
    Threads.erase(Context);
}

// Returns true when there was nothing to undo. A false result concerns the log sink alone: by then
// the threads are stopped and removed, and Initialize may be called again.
bool FRtcpClient::Uninitialize()
{
    const FRtcScope Scope("LibRtc::FRtcpClient::Uninitialize");
    if (!bInitialized)
        return true;
    // All three threads are stopped before the first one is removed. Tasks on them may look up the
    // map, which has no lock, so it must not change until none of them can run.
    FRtcpClientHelper::StopRtcThread<EThreadContext::Signaling>(*this);
    FRtcpClientHelper::StopRtcThread<EThreadContext::Worker>(*this);
    FRtcpClientHelper::StopRtcThread<EThreadContext::Network>(*this);
    LibRtc::WaitForSctpFinish();
    bInitialized = false;
    FRtcpClientHelper::RemoveRtcThread<EThreadContext::Signaling>(*this);
    FRtcpClientHelper::RemoveRtcThread<EThreadContext::Worker>(*this);
    FRtcpClientHelper::RemoveRtcThread<EThreadContext::Network>(*this);
    NetworkManager.reset();
    FRtcpLogger& Logger = FRtcpLogger::Get();
    if (Logger.IsSinkInstalled())
    {
        Logger.RemoveWebRtcLogSink();
        Logger.SetSinkInstalled(false);
        return true;
    }
    FLogger::LogError(ELogCategory::RTCP, u"WebRtcLogger was not initialized");
    FLogger::LogError(ELogCategory::RTCP, u"Failed to uninitialize logger in web-rtc");
    return false;
}

EResultCode FRtcpClient::CheckStreamFormat(FAudioFormat Format) const
{
    return RtcpAudioChannelImpl::CheckStreamFormat(Format);
}

// The pointer is borrowed from the map and is good only while the entry stays there. No lock is
// taken, so callers on other threads depend on the map staying unchanged while they use it.
FRtcThread* FRtcpClient::FindThread(EThreadContext Context) const
{
    const auto Found = Threads.find(Context);
    return Found == Threads.end() ? nullptr : Found->second.get();
}

// Only posts and never runs the callable inline, even when called on the target thread itself.
// True means that the task was accepted, not that it has run.
bool FRtcpClient::InvokeOnThread(EThreadContext Context, TCallable<void()> Callable)
{
    FRtcThread* Thread = FindThread(Context);
    return Thread != nullptr && Thread->PostTask(std::move(Callable));
}

bool FRtcpClient::IsCurrentThread(EThreadContext Context) const
{
    const FRtcThread* Thread = FindThread(Context);
    return Thread != nullptr && Thread->IsCurrent();
}

// The cast is unchecked and holds because StartRtcThread gives every thread a proxy as its socket
// server. A custom thread maker must therefore install the very proxy it receives, or this cast
// and the one in ChangeNetworkMode are invalid.
FSocketServerProxy* FRtcpClient::GetSocketServerProxy(EThreadContext Context) const
{
    const FRtcThread* Thread = FindThread(Context);
    return Thread ? static_cast<FSocketServerProxy*>(&Thread->GetSocketServer()) : nullptr;
}

// The signalling thread's proxy speaks for all three, as they are switched together. Without that
// thread the answer is disabled.
ENetworkMode FRtcpClient::GetNetworkMode() const
{
    const FSocketServerProxy* Proxy = GetSocketServerProxy(EThreadContext::Signaling);
    return Proxy ? Proxy->GetNetworkMode() : ENetworkMode::NetworkMode_Disabled;
}

// The check comes first because at() throws for a missing key. An uninitialised client gives a
// default-constructed set instead.
FPeerConnectionFactoryThreads FRtcpClient::GetFactoryThreads() const
{
    FPeerConnectionFactoryThreads Made;
    if (!bInitialized)
        return Made;
    Made.Network = Threads.at(EThreadContext::Network);
    Made.Worker = Threads.at(EThreadContext::Worker);
    Made.Signaling = Threads.at(EThreadContext::Signaling);
    Made.NetworkManager = NetworkManager;
    Made.bThreadsOutliveFactory = true;
    return Made;
}

// Works in two phases: first each thread shows that it still runs tasks, then all are parked,
// switched and released together. Waits are made one after another, so the limit applies to each
// wait and not to the call: with three threads and the default 5000 ms, the nine waits could add
// up to 45 seconds at the very most.
bool FRtcpClient::ChangeNetworkMode(ENetworkMode Mode)
{
    constexpr const char16_t* Name = u"LibRtc::FRtcpClient::ChangeNetworkMode";
    const FRtcScope Scope("LibRtc::FRtcpClient::ChangeNetworkMode");
    for (const auto& [Context, Thread] : Threads)
    {
        if (Thread->IsCurrent())
        {
            // The barriers would wait for the calling thread itself.
            FLogger::LogError(ELogCategory::RTCP, u"{0} is refused on {1}", Name, FromUtf8(Thread->GetName()));
            return false;
        }
    }
    const uint32 WaitMs = NetworkSwitchWaitMs;
    auto Stalled = [Name, WaitMs](const FRtcThread& Thread, const char16_t* Stage)
    {
        FLogger::LogError(ELogCategory::RTCP, u"{0}. Thread '{1}' did not {2} within {3} ms", Name,
                          FromUtf8(Thread.GetName()), Stage, WaitMs);
    };
    {
        const FRtcScope Phase("LibRtc::FRtcpClient::ChangeNetworkModeWaitAllPostponedTasks");
        TRtcVector<std::pair<FRtcThread*, FSharedEvent>> Drains;
        for (const auto& [Context, Thread] : Threads)
        {
            // Each drain event has a single waiter, so auto-reset is enough. The task holds its
            // own reference: if the wait below times out and the call returns, the late trigger
            // still hits a live event.
            FSharedEvent Drain = MakeShared<FSharedSyncEvent>(false);
            // A thread that refuses the task gets no entry, since waiting for it would only use up
            // the whole limit.
            if (InvokeOnThread(Context, [Drain] { Drain->Trigger(); }))
                Drains.emplace_back(Thread.get(), std::move(Drain));
        }
        // Waiting starts after every marker has been posted, so the threads work off their queues
        // side by side.
        for (auto& [Thread, Drain] : Drains)
        {
            if (!Drain->Wait(WaitMs))
            {
                // Nothing has switched yet: the call ends here.
                Stalled(*Thread, u"finish its queued tasks");
                return false;
            }
        }
    }

    const FRtcScope Phase("LibRtc::FRtcpClient::ChangeNetworkModePerformActualNetworkModeSwitching");
    struct FParked
    {
        FRtcThread* Thread;
        FSharedEvent Reached;
        FSharedEvent Confirmed;
    };
    // Both gates are manual-reset because one trigger has to release every parked thread and must
    // stay set for a thread that arrives late. An auto-reset event would let a single thread
    // through and leave the others blocked.
    FSharedEvent AllowChange = MakeShared<FSharedSyncEvent>(true);
    FSharedEvent AllowContinue = MakeShared<FSharedSyncEvent>(true);
    TRtcVector<FParked> Parked;
    for (const auto& [Context, Thread] : Threads)
    {
        FParked Entry{Thread.get(), MakeShared<FSharedSyncEvent>(true), MakeShared<FSharedSyncEvent>(true)};
        FSocketServerProxy* Proxy = static_cast<FSocketServerProxy*>(&Thread->GetSocketServer());
        // The events are captured by shared pointer, so they outlive this call if a task runs
        // late. The proxy is a plain pointer, which is fine on its own thread, as that thread owns
        // it.
        const bool bPosted = InvokeOnThread(
            Context,
            [Proxy, Mode, Reached = Entry.Reached, Confirmed = Entry.Confirmed, AllowChange, AllowContinue]
            {
                const FRtcScope Task(
                    "LibRtc::FRtcpClient::ChangeNetworkModePerformActualNetworkModeSwitchingInvokeOnThread");
                {
                    const FRtcScope Step("LibRtc::FRtcpClient::"
                                         "ChangeNetworkModePerformActualNetworkModeSwitchingTriggerReachingSyncBarrierF"
                                         "orChangingNetworkMode");
                    Reached->Trigger();
                }
                {
                    const FRtcScope Step(
                        "LibRtc::FRtcpClient::"
                        "ChangeNetworkModePerformActualNetworkModeSwitchingWaitAllowingRtcChangeNetworkMode");
                    // This wait has no limit, and neither has the one on AllowContinue. From the
                    // first successful post onwards, every path through the caller must therefore
                    // trigger both gates; an early return would hang the threads for good.
                    AllowChange->Wait(FSyncEvent::WaitForever);
                }
                {
                    const FRtcScope Step(
                        "LibRtc::FRtcpClient::ChangeNetworkModePerformActualNetworkModeSwitchingDoProcess");
                    Proxy->ChangeNetworkMode(Mode);
                }
                {
                    const FRtcScope Step("LibRtc::FRtcpClient::"
                                         "ChangeNetworkModePerformActualNetworkModeSwitchingTriggerReachingSyncBarrierT"
                                         "oConfirmChangedNetworkMode");
                    Confirmed->Trigger();
                }
                const FRtcScope Step("LibRtc::FRtcpClient::"
                                     "ChangeNetworkModePerformActualNetworkModeSwitchingWaitAllowingRtcContinueWorkingW"
                                     "ithNewNetworkMode");
                // Holds the thread after its own switch until the caller has heard from the
                // others. Without it, a thread that switched early could go on to ordinary tasks
                // while another was still in the old mode.
                AllowContinue->Wait(FSyncEvent::WaitForever);
            });
        if (bPosted)
            Parked.push_back(std::move(Entry));
    }
    bool bAllSwitched = true;
    {
        const FRtcScope Step(
            "LibRtc::FRtcpClient::"
            "ChangeNetworkModePerformActualNetworkModeSwitchingWaitReachingSyncBarrierForChangingNetworkMode");
        for (FParked& Entry : Parked)
        {
            if (!Entry.Reached->Wait(WaitMs))
            {
                // The parked threads are let go all the same; the late one switches when it reaches its task.
                Stalled(*Entry.Thread, u"reach the barrier for changing the network mode");
                // Leaves the loop and not the function, because the threads already parked still
                // need both gates opened. One late thread is enough to fail the call, so the rest
                // are not waited for.
                bAllSwitched = false;
                break;
            }
        }
    }
    {
        const FRtcScope Step("LibRtc::FRtcpClient::"
                             "ChangeNetworkModePerformActualNetworkModeSwitchingTriggerAllowingRtcChangeNetworkMode");
        // Opened after a timeout as well. The threads that did arrive then switch to the new mode,
        // so a false result does not mean that the old mode is still in force.
        AllowChange->Trigger();
    }
    // Skipped after a missed first barrier: the result is already false, and the late thread would
    // probably cost another full wait.
    if (bAllSwitched)
    {
        const FRtcScope Step(
            "LibRtc::FRtcpClient::"
            "ChangeNetworkModePerformActualNetworkModeSwitchingWaitReachingSyncBarrierToConfirmChangedNetworkMode");
        for (FParked& Entry : Parked)
        {
            if (!Entry.Confirmed->Wait(WaitMs))
            {
                Stalled(*Entry.Thread, u"confirm the changed network mode");
                bAllSwitched = false;
                break;
            }
        }
    }
    {
        const FRtcScope Step(
            "LibRtc::FRtcpClient::"
            "ChangeNetworkModePerformActualNetworkModeSwitchingTriggerAllowingRtcContinueWorkingWithNewNetworkMode");
        // Reached on success and on both kinds of timeout. A thread still short of its task finds
        // the two gates open and passes straight through, switching on its way.
        AllowContinue->Trigger();
    }
    return bAllSwitched;
}

// Gives each connection a device module and a processing chain of its own on the client's shared
// threads. Echo cancellation, gain control and noise suppression are passed to both the module and
// the processing, while the key-pressed flag goes to the module only.
FRtcpPeerConnectionEnvironment FRtcpClient::CreatePeerConnectionEnviroment(bool bEchoCancellation, bool bGainControl,
                                                                           bool bNoiseSuppression, bool bKeyPressed)
{
    const FRtcScope Scope("LibRtc::FRtcpClient::CreatePeerConnectionEnviroment");
    TRtcRefPtr<FAudioDeviceModule> Module(
        new FAudioDeviceModule(bEchoCancellation, bGainControl, bNoiseSuppression, bKeyPressed));
    if (!Module)
    {
        FLogger::LogError(ELogCategory::RTCP, u"Failed to create AudioCaptureModule");
        return FRtcpPeerConnectionEnvironment();
    }
    FMediaEngineDependencies Media;
    Media.AudioDeviceModule = Module;
    auto Processing = LibRtc::MakeRtcShared<FAudioProcessing>();
    FAudioProcessingConfig ProcessingConfig;
    ProcessingConfig.bEchoCancellation = bEchoCancellation;
    ProcessingConfig.bGainControl = bGainControl;
    ProcessingConfig.bNoiseSuppression = bNoiseSuppression;
    // A failed start is not fatal: the processing object is dropped, Media.AudioProcessing stays
    // unset and the connection is still built.
    if (Processing->Start(ProcessingConfig))
    {
        Processing->SetEchoDetector(TRtcRefPtr<FEchoDetector>(new FStubEchoDetector()));
        FLogger::LogVeryVerbose(ELogCategory::RTCP, u"'FStubEchoDetector' is being used");
        Media.AudioProcessing = std::move(Processing);
    }
    else
    {
        FLogger::LogError(ELogCategory::RTCP, u"Failed to create AudioProcessing; captured audio is not processed");
    }
    // The setting is read on every call, so a change affects only environments made afterwards.
    // Encoder and decoder factories are chosen as a pair, so that sending and receiving come from
    // the same codec set.
    if (FGlobalSettings::Get().GetCustomAudioCodec())
    {
        Media.AudioEncoderFactory = TRtcRefPtr<FAudioEncoderFactory>(new FCustomAudioEncoderFactory());
        Media.AudioDecoderFactory = TRtcRefPtr<FAudioDecoderFactory>(new FCustomAudioDecoderFactory());
    }
    else
    {
        Media.AudioEncoderFactory = LibRtc::CreateBuiltinAudioEncoderFactory();
        Media.AudioDecoderFactory = LibRtc::CreateBuiltinAudioDecoderFactory();
    }
    // Media is given away here, but Module is a separate reference to the same device module and
    // stays usable for the environment returned below.
    std::shared_ptr<FPeerConnectionFactory> Factory =
        LibRtc::CreatePeerConnectionFactory(GetFactoryThreads(), std::move(Media));
    if (!Factory)
    {
        FLogger::LogError(ELogCategory::RTCP, u"Failed to initialize PeerConnectionFactory");
        return FRtcpPeerConnectionEnvironment();
    }
    // Encryption stays on, with DTLS capped at 1.2 and the GCM suites allowed for SRTP. Loopback
    // adapters are left out of the network list, so no candidates are gathered on them. The
    // options are set before the factory is handed out, so they are in place for every connection
    // made from it.
    FPeerConnectionFactoryOptionsSet Options;
    Options.bDisableEncryption = false;
    Options.bDisableNetworkMonitor = false;
    Options.NetworkIgnoreMask = LibRtc::AdapterTypeLoopback;
    Options.SslMaxVersion = ESslProtocolVersion::Dtls12;
    Options.CryptoOptions.bEnableGcmCryptoSuites = true;
    Factory->SetOptions(Options);
    FRtcpPeerConnectionEnvironment Environment;
    Environment.PeerConnectionFactory = std::move(Factory);
    Environment.AudioDeviceModule = std::move(Module);
    return Environment;
}
} // namespace LibRtc
