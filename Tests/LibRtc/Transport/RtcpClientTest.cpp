/// \file The conference client's WebRTC threads: start order and unwind, the logger guard, affinity, each
/// connection's environment, and network switching with its barriers, against a live loopback pair.
#include "LibRtc/Transport/RtcpClient.h"
#include "../Core/RtcCoreTesting.h"
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Core/GlobalSettings.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Transport/RtcpLogger.h"
#include "LibRtc/WebRtc/AudioState.h"

#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <sched.h>

namespace LibRtc
{
namespace
{
using LibRtc::FRtcThread;

// Checks how a client brings its network, worker and signalling threads up and down, and how it
// switches networking on all three. The evidence is scope names, which a global hook appends to
// this locked list, and log lines collected by the base fixture. Reading either one empties it, so
// a test drains them just before the step it wants to observe. State that belongs to a thread is
// read on that thread through OnThread, which blocks until the work has run. The last test
// connects two peers on the client's threads to show the switch acting on real traffic.
std::mutex GClientScopesLock;
std::vector<std::string> GClientScopes;

// Installed as the scope hook. The hook is global, so scopes opened on different threads can
// arrive at the same time, hence the lock.
void RecordClientScope(const char* Name)
{
    std::lock_guard<std::mutex> Guard(GClientScopesLock);
    // Stores a copy of the text, so the list does not depend on how long the caller's pointer
    // stays valid.
    GClientScopes.emplace_back(Name);
}

// Cleans up the two global things these tests touch, the scope hook and the WebRTC log sink, and
// offers helpers to run work on a client's thread.
class RtcpClientThreads : public TavTest::FRtcCoreLogTest
{
protected:
    void TearDown() override
    {
        // Left in place, the hook would go on recording during every later test in the process.
        FRtcScopeHooks::Get().Begin = nullptr;
        // True when a test ended before its client was shut down. The sink is shared by the whole
        // process, and the next client's Initialize would refuse to start while it is marked
        // installed.
        if (FRtcpLogger::Get().IsSinkInstalled())
        {
            FRtcpLogger::Get().RemoveWebRtcLogSink();
            FRtcpLogger::Get().SetSinkInstalled(false);
        }
        TavTest::FRtcCoreLogTest::TearDown();
    }
    // Returns the recorded names that start with Prefix, in order, but empties the whole list,
    // including names that did not match. Two calls in a row with different prefixes therefore
    // cannot split one recording.
    static std::vector<std::string> TakeScopes(const std::string& Prefix)
    {
        std::lock_guard<std::mutex> Guard(GClientScopesLock);
        std::vector<std::string> Matching;
        for (const std::string& Name : GClientScopes)
        {
            // rfind with position 0 can only match at the start, which makes this a prefix test;
            // an empty prefix matches every name.
            if (Name.rfind(Prefix, 0) == 0)
                Matching.push_back(Name);
        }
        GClientScopes.clear();
        return Matching;
    }
    static void RecordScopes()
    {
        // Drops what an earlier recording left behind, so the next TakeScopes sees only what
        // follows.
        TakeScopes("");
        FRtcScopeHooks::Get().Begin = FRtcScopeFunc(&RecordClientScope);
    }
    // Runs Work on the context's thread and waits for it.
    template <typename WorkType> static void OnThread(FRtcpClient& Client, EThreadContext Context, WorkType&& Work)
    {
        std::promise<void> Done;
        // The assertions in here return from OnThread only, not from the test. A caller's result
        // variable then keeps its initial value, although the test is already marked as failed.
        ASSERT_TRUE(Client.InvokeOnThread(Context,
                                          [&]
                                          {
                                              Work();
                                              Done.set_value();
                                          }));
        ASSERT_EQ(Done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    // Asks the proxy on the thread it belongs to. A physical server is one that can do network
    // I/O; false means the thread runs with a null server.
    static bool HasPhysical(FRtcpClient& Client, EThreadContext Context)
    {
        bool bPhysical = false;
        OnThread(Client, Context, [&] { bPhysical = Client.GetSocketServerProxy(Context)->HasPhysicalServer(); });
        return bPhysical;
    }
};

TEST_F(RtcpClientThreads, StartsInOrderAndStopsInReverse)
{
    FRtcpClient Client;
    // The hook has to be in place before Initialize, or the start scopes would be missed.
    RecordScopes();
    ASSERT_TRUE(Client.Initialize(FRtcpClientConfig()));
    // Network first, then worker, then signalling; shutdown below goes the other way.
    EXPECT_EQ(TakeScopes("LibRtc::FRtcpClientHelper::"),
              (std::vector<std::string>{"LibRtc::FRtcpClientHelper::StartRtcThread<EThreadContext::Network>",
                                        "LibRtc::FRtcpClientHelper::StartRtcThread<EThreadContext::Worker>",
                                        "LibRtc::FRtcpClientHelper::StartRtcThread<EThreadContext::Signaling>"}));
    // A second Initialize starts nothing.
    EXPECT_TRUE(Client.Initialize(FRtcpClientConfig()));
    EXPECT_TRUE(TakeScopes("LibRtc::FRtcpClientHelper::").empty());
    for (EThreadContext Context : {EThreadContext::Signaling, EThreadContext::Network, EThreadContext::Worker})
    {
        // The test's own thread is none of the three, so the same question asked inside OnThread
        // must give the opposite answer.
        EXPECT_FALSE(Client.IsCurrentThread(Context));
        bool bCurrent = false;
        std::string Name;
        OnThread(Client, Context,
                 [&]
                 {
                     bCurrent = Client.IsCurrentThread(Context);
                     char Buffer[32] = {};
                     // Linux wants room for at least 16 bytes here, 15 characters and the
                     // terminator; 32 is plenty.
                     pthread_getname_np(pthread_self(), Buffer, sizeof(Buffer));
                     Name = Buffer;
                 });
        EXPECT_TRUE(bCurrent);
        // The kernel keeps 15 characters of a thread's name.
        EXPECT_EQ(Name, std::string(ThreadContextName(Context)).substr(0, 15));
    }
    EXPECT_EQ(Client.GetNetworkMode(), ENetworkMode::NetworkMode_Enabled);
    EXPECT_TRUE(HasPhysical(Client, EThreadContext::Network));
    // Only the network thread does socket work, so the worker gets a null server even while
    // networking is enabled.
    EXPECT_FALSE(HasPhysical(Client, EThreadContext::Worker));
    // Drains both recorders, so that what is compared next comes from Uninitialize alone.
    TakeScopes("");
    RtcLines();
    EXPECT_TRUE(Client.Uninitialize());
    // All three threads are stopped before the first is removed, and both passes run from
    // signalling back to network.
    EXPECT_EQ(TakeScopes("LibRtc::FRtcpClientHelper::"),
              (std::vector<std::string>{"LibRtc::FRtcpClientHelper::StopRtcThread<EThreadContext::Signaling>",
                                        "LibRtc::FRtcpClientHelper::StopRtcThread<EThreadContext::Worker>",
                                        "LibRtc::FRtcpClientHelper::StopRtcThread<EThreadContext::Network>",
                                        "LibRtc::FRtcpClientHelper::RemoveRtcThread<EThreadContext::Signaling>",
                                        "LibRtc::FRtcpClientHelper::RemoveRtcThread<EThreadContext::Worker>",
                                        "LibRtc::FRtcpClientHelper::RemoveRtcThread<EThreadContext::Network>"}));
    // With the threads gone the task is refused, not queued.
    EXPECT_FALSE(Client.InvokeOnThread(EThreadContext::Signaling, [] {}));
    // Uninitialised again: nothing to do, nothing logged.
    EXPECT_TRUE(Client.Uninitialize());
    EXPECT_TRUE(RtcLines().empty());
}

TEST_F(RtcpClientThreads, FailedThreadUnwindsAndLeavesNoSink)
{
    // One way for the worker thread to fail, with the single log line it must produce.
    struct FCase
    {
        bool bMake;
        const char16_t* Line;
    };
    // Not made, then made but not startable (a thread already stopped).
    for (const FCase& Case : {FCase{false, u"LibRTCRTCP: Failed to create RtcWorkerThread"},
                              FCase{true, u"LibRTCRTCP: Failed to start RtcWorkerThread"}})
    {
        std::vector<std::string> Made;
        // This client gets its threads from the function given here, which lets the test spoil one
        // of them.
        FRtcpClient Client(
            [&](EThreadContext Context, const char* Name,
                std::unique_ptr<FSocketServerProxy> Proxy) -> std::shared_ptr<FRtcThread>
            {
                // Noted before the outcome is decided, so Made lists every thread the client asked
                // for, including one it did not get.
                Made.emplace_back(Name);
                const auto Kind =
                    Context == EThreadContext::Network ? FRtcThread::EKind::Network : FRtcThread::EKind::Plain;
                // Network and signalling threads are real ones; only the worker is made to fail,
                // so there is one thread to unwind and one never reached.
                if (Context != EThreadContext::Worker)
                    return std::make_shared<FRtcThread>(Name, Kind, std::move(Proxy));
                if (!Case.bMake)
                    return nullptr;
                auto Stopped = std::make_shared<FRtcThread>(Name, Kind, std::move(Proxy));
                Stopped->Stop();
                return Stopped;
            });
        RecordScopes();
        RtcLines();
        EXPECT_FALSE(Client.Initialize(FRtcpClientConfig()));
        // Exactly one line: unwinding the network thread adds no messages of its own.
        EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Case.Line});
        // The signalling thread is never made; the network thread is stopped and removed again.
        EXPECT_EQ(Made, (std::vector<std::string>{"RtcNetworkThread", "RtcWorkerThread"}));
        const std::vector<std::string> Scopes = TakeScopes("LibRtc::FRtcpClientHelper::");
        // Compared by count because the unwind records other scopes too; the network thread must
        // be removed once, not twice.
        EXPECT_EQ(std::count(Scopes.begin(), Scopes.end(),
                             "LibRtc::FRtcpClientHelper::RemoveRtcThread<EThreadContext::Network>"),
                  1);
        EXPECT_FALSE(Client.IsInitialized());
        EXPECT_FALSE(Client.InvokeOnThread(EThreadContext::Network, [] {}));
        // The sink went with the failure, so the logger does not refuse the next attempt.
        EXPECT_FALSE(FRtcpLogger::Get().IsSinkInstalled());
    }
    // After two failed attempts in the same process an ordinary client must start, which it could
    // not if either had left the sink marked as installed.
    FRtcpClient Working;
    EXPECT_TRUE(Working.Initialize(FRtcpClientConfig()));
    EXPECT_TRUE(Working.Uninitialize());
}

// One WebRTC log sink serves the whole process, so only one client can be initialised at a time.
// Both directions are checked: starting while the sink is present, and stopping when it has
// already gone.
TEST_F(RtcpClientThreads, LoggerGuardsBothWays)
{
    FRtcpClient First;
    ASSERT_TRUE(First.Initialize(FRtcpClientConfig()));
    FRtcpClient Second;
    RtcLines();
    EXPECT_FALSE(Second.Initialize(FRtcpClientConfig()));
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{u"LibRTCRTCP: WebRtcLogger has already been initialized",
                                                       u"LibRTCRTCP: Failed to initialize logger in web-rtc"}));
    // Taken away under a running client: Uninitialize stops the threads and reports it.
    FRtcpLogger::Get().RemoveWebRtcLogSink();
    FRtcpLogger::Get().SetSinkInstalled(false);
    // False reports the missing sink, not a client still running: IsInitialized below is false as
    // well.
    EXPECT_FALSE(First.Uninitialize());
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{u"LibRTCRTCP: WebRtcLogger was not initialized",
                                                       u"LibRTCRTCP: Failed to uninitialize logger in web-rtc"}));
    EXPECT_FALSE(First.IsInitialized());
}

// Pins only the worker thread, then reads the affinity of a pinned and an unpinned thread from the
// inside.
TEST_F(RtcpClientThreads, AffinityIsSetUnlessAllBits)
{
    cpu_set_t Process;
    ASSERT_EQ(sched_getaffinity(0, sizeof(Process), &Process), 0);
    // Looks for a CPU this process may use, since CPU 0 can be excluded. With CPUs 2 and 3
    // allowed, FirstCpu becomes 2 and the mask below is 1 << 2, which is 4.
    int FirstCpu = 0;
    while (FirstCpu < CPU_SETSIZE && !CPU_ISSET(FirstCpu, &Process))
        ++FirstCpu;
    // The mask has 64 bits, so a higher index cannot be expressed. This also catches the loop
    // ending without finding a CPU.
    ASSERT_LT(FirstCpu, 64);
    FRtcpClientConfig Config;
    // Widened before the shift, as a plain int could not be shifted to the CPUs from 32 upwards.
    Config.WorkerAffinity = uint64(1) << FirstCpu;
    FRtcpClient Client;
    ASSERT_TRUE(Client.Initialize(Config));
    auto AffinityOf = [&](EThreadContext Context)
    {
        cpu_set_t Set;
        // Cleared first, so that if the work never runs the set is empty and the comparisons fail.
        CPU_ZERO(&Set);
        OnThread(Client, Context, [&] { pthread_getaffinity_np(pthread_self(), sizeof(Set), &Set); });
        return Set;
    };
    const cpu_set_t Worker = AffinityOf(EThreadContext::Worker);
    EXPECT_EQ(CPU_COUNT(&Worker), 1);
    EXPECT_TRUE(CPU_ISSET(FirstCpu, &Worker));
    cpu_set_t Network = AffinityOf(EThreadContext::Network);
    // The network thread's affinity was left at its default, so it still has the set it inherited
    // from the process.
    EXPECT_TRUE(CPU_EQUAL(&Network, &Process));
    EXPECT_TRUE(Client.Uninitialize());
}

TEST_F(RtcpClientThreads, EnvironmentCarriesTheFactoryOptionsAndCodecs)
{
    FRtcpClient Client;
    RtcLines();
    // Before Initialize there are no threads to build a factory on: the caller gets an environment
    // with an empty factory and one log line.
    EXPECT_FALSE(Client.CreatePeerConnectionEnviroment(false, false, false, false).PeerConnectionFactory);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCRTCP: Failed to initialize PeerConnectionFactory"});
    ASSERT_TRUE(Client.Initialize(FRtcpClientConfig()));
    {
        // Lives in its own block so that the factory is released while the client's threads are
        // still running.
        FRtcpPeerConnectionEnvironment Environment = Client.CreatePeerConnectionEnviroment(true, false, true, true);
        ASSERT_TRUE(Environment.PeerConnectionFactory);
        ASSERT_TRUE(Environment.AudioDeviceModule);
        const auto Options = Environment.PeerConnectionFactory->GetOptions();
        // Loopback adapters are ignored in production, which is why the traffic test further down
        // brings a network manager of its own.
        EXPECT_EQ(Options.NetworkIgnoreMask, LibRtc::AdapterTypeLoopback);
        EXPECT_EQ(Options.SslMaxVersion, LibRtc::ESslProtocolVersion::Dtls12);
        EXPECT_TRUE(Options.CryptoOptions.bEnableGcmCryptoSuites);
        EXPECT_FALSE(Options.bDisableEncryption);
        EXPECT_TRUE(Environment.EncoderVideoFormats.empty() && Environment.DecoderVideoFormats.empty());
        FAudioDeviceModule& Module = *Environment.AudioDeviceModule;
        EXPECT_FALSE(Module.BuiltInAECIsAvailable());
        EXPECT_TRUE(Module.BuiltInAGCIsAvailable());
        EXPECT_FALSE(Module.BuiltInNSIsAvailable());
        EXPECT_TRUE(Module.IsKeyPressed());
        // The factory's audio state is registered with the module: a receiving stream starts its playout.
        const auto& Audio = Environment.PeerConnectionFactory->GetAudioState();
        ASSERT_TRUE(Audio);
        // Compares addresses: the audio state must hold this very module, not another one of the
        // same kind.
        EXPECT_EQ(Audio->GetModule().get(), &Module);
        // Without a custom codec the list starts with opus; the second environment shows the
        // custom one taking the place of the whole list.
        EXPECT_EQ(
            Environment.PeerConnectionFactory->GetCoreForLayer()->AudioEncoders->GetSupportedEncoders()[0].Format.Name,
            "opus");
    }
    FCustomAudioCodecSettings Custom;
    Custom.SampleRate = 48000;
    Custom.Channels = 2;
    // Global settings, read when an environment is created, so this has to come before the call
    // below.
    FGlobalSettings::Get().SetCustomAudioCodec(std::move(Custom));
    {
        FRtcpPeerConnectionEnvironment Environment = Client.CreatePeerConnectionEnviroment(false, false, false, false);
        ASSERT_TRUE(Environment.PeerConnectionFactory);
        const auto Specs = Environment.PeerConnectionFactory->GetCoreForLayer()->AudioEncoders->GetSupportedEncoders();
        // One entry means the custom codec replaces the built-in ones and is not added to them.
        ASSERT_EQ(Specs.size(), 1u);
        EXPECT_EQ(Specs[0].Format.Name, "custom");
        // 48000 samples times 2 channels times 16 bits gives 1536000, the rate of uncompressed
        // 16-bit sound in this format.
        EXPECT_EQ(Specs[0].Info.DefaultBitrateBps, 1536000);
    }
    // The setting belongs to the process, so it would otherwise reach the clients of later tests.
    FGlobalSettings::Get().ResetCustomAudioCodec();
    EXPECT_TRUE(Client.Uninitialize());
}

// Covers the switch itself, a switch to the mode already in force, and the refusal on one of the
// client's threads.
TEST_F(RtcpClientThreads, NetworkModeSwitchesEveryThreadAtOnce)
{
    FRtcpClientConfig Config;
    Config.InitialNetworkMode = ENetworkMode::NetworkMode_Disabled;
    FRtcpClient Client;
    ASSERT_TRUE(Client.Initialize(Config));
    EXPECT_EQ(Client.GetNetworkMode(), ENetworkMode::NetworkMode_Disabled);
    // Disabled from the start: even the network thread has a null server.
    EXPECT_FALSE(HasPhysical(Client, EThreadContext::Network));

    // A task posted just before the switch has run when it returns.
    std::atomic<bool> bEarlier{false};
    // The 50 ms sleep keeps the signalling thread busy when the switch is requested. If the switch
    // did not wait for queued tasks, bEarlier would still be false when it returned.
    Client.InvokeOnThread(EThreadContext::Signaling,
                          [&]
                          {
                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                              bEarlier = true;
                          });
    RecordScopes();
    EXPECT_TRUE(Client.ChangeNetworkMode(ENetworkMode::NetworkMode_Enabled));
    EXPECT_TRUE(bEarlier.load());
    const std::vector<std::string> Scopes = TakeScopes("LibRtc::FRtcpClient::ChangeNetworkMode");
    // Three, because the switching step runs once for each thread.
    EXPECT_EQ(std::count(Scopes.begin(), Scopes.end(),
                         "LibRtc::FRtcpClient::ChangeNetworkModePerformActualNetworkModeSwitchingDoProcess"),
              3);
    EXPECT_EQ(Client.GetNetworkMode(), ENetworkMode::NetworkMode_Enabled);
    EXPECT_TRUE(HasPhysical(Client, EThreadContext::Network));
    // Enabling gives a physical server back to the network thread only; the signalling thread
    // stays on its null server.
    EXPECT_FALSE(HasPhysical(Client, EThreadContext::Signaling));

    // The mode already in force: each proxy says so and keeps its server.
    AdmitAllRtcLines();
    // Switching to the current mode still counts as success.
    EXPECT_TRUE(Client.ChangeNetworkMode(ENetworkMode::NetworkMode_Enabled));
    std::vector<std::u16string> NoEffect;
    for (const std::u16string& Line : RtcLines())
    {
        // With every line admitted the log also holds other messages, so only those about a switch
        // without effect are kept.
        if (Line.find(u"has no effect") != std::u16string::npos)
            NoEffect.push_back(Line);
    }
    // One line per thread's proxy. Their order is not checked, only that the network thread's line
    // is among them.
    ASSERT_EQ(NoEffect.size(), 3u);
    EXPECT_NE(std::find(NoEffect.begin(), NoEffect.end(),
                        u"LibRTCRTCP: LibRtc::FSocketServerProxy::ChangeNetworkMode has no effect. Thread name: "
                        u"'RtcNetworkThread'"),
              NoEffect.end());
    EXPECT_TRUE(HasPhysical(Client, EThreadContext::Network));

    // Refused on one of the client's own threads, where the barriers would wait for themselves.
    RtcLines();
    bool bRefused = true;
    OnThread(Client, EThreadContext::Network,
             [&] { bRefused = !Client.ChangeNetworkMode(ENetworkMode::NetworkMode_Disabled); });
    EXPECT_TRUE(bRefused);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCRTCP: LibRtc::FRtcpClient::ChangeNetworkMode is "
                                                      u"refused on RtcNetworkThread"});
    // A refused call must leave the mode as it was.
    EXPECT_EQ(Client.GetNetworkMode(), ENetworkMode::NetworkMode_Enabled);
    EXPECT_TRUE(Client.Uninitialize());
}

// Blocks the worker thread, so that waiting for its queue runs into the time limit, and checks
// that a timed-out switch changes nothing and can be repeated.
TEST_F(RtcpClientThreads, StalledThreadEndsTheWaitWithAnError)
{
    FRtcpClient Client;
    ASSERT_TRUE(Client.Initialize(FRtcpClientConfig()));
    // Kept short so the test need not sit through a long wait; the same value has to appear in the
    // log line below.
    Client.NetworkSwitchWaitMs = 100;
    std::promise<void> Release;
    // A shared future can be copied, so the posted task holds its own and does not refer to the
    // test's locals.
    std::shared_future<void> Released = Release.get_future().share();
    // The wait is bounded, so the worker frees itself after five seconds even if the test never
    // reaches the release.
    Client.InvokeOnThread(EThreadContext::Worker, [Released] { Released.wait_for(std::chrono::seconds(5)); });
    RtcLines();
    EXPECT_FALSE(Client.ChangeNetworkMode(ENetworkMode::NetworkMode_Disabled));
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCRTCP: LibRtc::FRtcpClient::ChangeNetworkMode. Thread "
                                                      u"'RtcWorkerThread' did not finish its queued tasks within 100 "
                                                      u"ms"});
    // Nothing switched; once the thread is free the call succeeds.
    EXPECT_EQ(Client.GetNetworkMode(), ENetworkMode::NetworkMode_Enabled);
    Release.set_value();
    // Raised again because the worker still has to wake up and finish its queue, which could take
    // longer than 100 ms on a busy machine.
    Client.NetworkSwitchWaitMs = 5000;
    EXPECT_TRUE(Client.ChangeNetworkMode(ENetworkMode::NetworkMode_Disabled));
    EXPECT_EQ(Client.GetNetworkMode(), ENetworkMode::NetworkMode_Disabled);
    EXPECT_TRUE(Client.Uninitialize());
}

TEST_F(RtcpClientThreads, ProxyWithoutThreadNamesItUnknown)
{
    AdmitAllRtcLines();
    // Built on its own, with an empty factory and no thread attached, so there is no thread name
    // to put in the log line.
    FSocketServerProxy Proxy(FSocketServerFactory(), ENetworkMode::NetworkMode_Enabled);
    // A value outside the named modes: it is logged as 'NetworkMode_Unknown' and, as the last
    // check shows, does not permit networking.
    Proxy.ChangeNetworkMode(ENetworkMode(7));
    EXPECT_EQ(RtcLines(),
              std::vector<std::u16string>{u"LibRTCRTCP: LibRtc::FSocketServerProxy::ChangeNetworkMode. "
                                          u"Thread name: 'UnknownRtcThread'. Current 'NetworkMode_Enabled', "
                                          u"next 'NetworkMode_Unknown'"});
    EXPECT_FALSE(Proxy.AllowsNetworking());
}

// A live pair on the client's threads: what is sent while networking is off does not arrive until it is back.
TEST_F(RtcpClientThreads, TrafficStopsWhileDisabledAndResumes)
{
    FRtcpClient Client;
    ASSERT_TRUE(Client.Initialize(FRtcpClientConfig()));
    {
        // The factory runs on the client's own threads, so the client's network switch acts on
        // both peers. The block ends before Uninitialize, which must not stop the threads under a
        // live factory.
        LibRtc::FPeerConnectionFactoryThreads Threads = Client.GetFactoryThreads();
        // Loopback only here: the production network manager leaves it out.
        LibRtc::TRtcVector<LibRtc::FRtcString> Loopback;
        Loopback.push_back("127.0.0.1");
        // Has to be replaced before the factory is built from Threads.
        Threads.NetworkManager = LibRtc::MakeRtcShared<LibRtc::FNetworkManager>(Loopback);
        LibRtc::FPeerConnectionFactory Factory(Threads);
        ASSERT_TRUE(Factory.Start());
        RtcTest::FOurPeer A(Factory);
        RtcTest::FOurPeer B(Factory);
        ASSERT_TRUE(A.Create());
        ASSERT_TRUE(B.Create());
        // Both sides declare the channel themselves with the same id, as a negotiated channel is
        // not announced to the other end.
        A.AddChannel("net", RtcTest::Negotiated(1));
        B.AddChannel("net", RtcTest::Negotiated(1));
        ASSERT_TRUE(RtcTest::ConnectOurs(A, B));
        ASSERT_TRUE(B.Probe("net")->WaitForState(LibRtc::EDataState::Open, 15000));
        ASSERT_TRUE(A.Probe("net")->WaitForState(LibRtc::EDataState::Open, 15000));
        A.OnSignaling([&] { A.Probe("net")->Channel->Send(RtcTest::NumberedMessage(100, 1)); });
        // A first message gets through before anything is switched, so a later silence can be put
        // down to the switch.
        ASSERT_TRUE(B.Probe("net")->WaitForCount(1, 5000));

        ASSERT_TRUE(Client.ChangeNetworkMode(ENetworkMode::NetworkMode_Disabled));
        A.OnSignaling([&] { A.Probe("net")->Channel->Send(RtcTest::NumberedMessage(100, 2)); });
        // Waits for a total of two messages; 400 ms pass with only the first one there.
        EXPECT_FALSE(B.Probe("net")->WaitForCount(2, 400));
        // Shows that datagrams were produced and dropped while offline, and not that nothing was
        // sent at all.
        EXPECT_GT(A.Counters().DroppedOffline, 0u);

        ASSERT_TRUE(Client.ChangeNetworkMode(ENetworkMode::NetworkMode_Enabled));
        // SCTP sends the held message again once datagrams pass.
        EXPECT_TRUE(B.Probe("net")->WaitForCount(2, 8000));
        // Both messages, each once and in order: the retransmission neither lost nor doubled the
        // one sent while disabled.
        EXPECT_EQ(B.Probe("net")->TakeSeqs(), (std::vector<uint32_t>{1, 2}));
        // The peers are closed while the factory and the threads they use still exist.
        A.Close();
        B.Close();
    }
    EXPECT_TRUE(Client.Uninitialize());
}
} // namespace
} // namespace LibRtc
