/// \file The P2P component on a real platform: its WebRTC threads with the network status, configuration, ICE
/// servers and port range, logins and the messaging subscription, relay credentials from the local backend (and
/// through coturn), the RTC configuration, the heartbeat and the usage counts.
#include "Sdk/Services/P2P/P2PClient.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/WebRtcFacade.h"
#include "Net/Sockets/SocketLayer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/MessagingTestSupport.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "Tests/LibRtc/WebRtc/RtcTestPeers.h"
#include "Tests/LibRtc/WebRtc/RtcTurnServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

namespace
{
const TavTest::FTestBackend& Backend()
{
    return TavTest::FTestBackend::Get();
}

// The UTC clock the component reads, moved by the tests; monotonic time stays real.
int64 GUtcOffsetTicks = 0;
// Every call adds the current offset to the real UTC time, so a test ages credentials by raising
// GUtcOffsetTicks instead of waiting; an offset of 470 * Second makes them look 470 seconds older
// at once.
FCalendarTime DrivenUtc()
{
    FCalendarTime Now = FCalendarTime::UtcNow();
    Now.TickCount += GUtcOffsetTicks;
    return Now;
}
// Passed to the clock seam beside DrivenUtc. It reads the steady clock, so moving GUtcOffsetTicks
// does not make monotonic time jump.
double RealSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Ticks in one second: TickCount counts units of 100 nanoseconds. Expiry differences and clock
// offsets in these tests are multiples of it.
constexpr int64 Second = 10000000;

// Asks the backend's control route for an access token of this product user, so that a later
// credentials request carries a token the backend knows. The name goes into the JSON body
// unescaped and must hold no quotes or backslashes; the callers pass 32 hexadecimal digits.
std::string BackendToken(const std::string& ProductUser)
{
    const FJsonVariant Answer = TavTest::ParseWebJson(
        Backend().Control("POST", "/control/p2p/product-user-token", "{\"product_user_id\":\"" + ProductUser + "\"}"));
    FWideString Token;
    Answer.GetMember(u"access_token").TryGetString(Token);
    return Narrow(Token);
}

// Holds one platform and its P2P component for a test. SetUp prepares the clock, the configuration
// and the thread observer; the test then calls MakePlatform, usually after adding its own store,
// and drives everything by ticking the platform. Nothing is made in SetUp itself, so a test can
// choose the network status and configuration the component first sees.
class P2PClientTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(FAccountIdRegistry::Create());
        // Every platform's Connect component asks the backend for its client token, so its CA is trusted before the
        // first platform loads the HTTP module.
        TavTest::FTestBackend::Get();
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        GUtcOffsetTicks = 0;
        // Installed before a test makes its platform, so the component never mixes times from the
        // real UTC clock with driven ones.
        FPlatformClockSeam::SetForTesting(&RealSeconds, &DrivenUtc);
        // Only 503 is listed for retries, while the credentials test injects a single 500. Were
        // 500 retried, the second attempt would get the backend's normal answer and no
        // placeholders would appear. The single allowed address is the one the network test
        // counts.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=2\n"
                   u"[P2PClient]\nNetworkAddressAllowList=127.0.0.1\n");
        // Must come before the first network start, or the count of observed threads would miss
        // the ones made earlier.
        LibRtc::FWebRtcFacade::InstallThreadObserver();
    }
    // Undoes SetUp in reverse. The fixture lets go of the component before the platform shuts
    // down, and the clock functions are removed last, so the shutdown still runs on the driven
    // clock.
    void TearDown() override
    {
        P2P.Reset();
        // Null when a test stopped before making a platform, for example at its check that the
        // backend is running; TearDown still runs then.
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        LibRtc::FWebRtcFacade::RemoveThreadObserver();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FProcessLogTest::TearDown();
    }

    // A platform whose account service is the local backend, with its P2P component.
    void MakePlatform(int32 NetworkStatus = TAV_NS_Online)
    {
        Platform =
            MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"TAVAuth", ""}}, std::nullopt);
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // Marks the product configuration as loaded by hand. The product document test does not
        // use this helper, because it has to see the real load finish.
        if (const auto Client = Platform->GetComponent<FSDKConfigClient>())
            Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
        // Set before the component is asked for, so a test that passes TAV_NS_Offline gets a
        // component whose WebRTC threads have not been started.
        Platform->SetNetworkStatus(NetworkStatus);
        ASSERT_NE(Platform->GetP2PInterface(), nullptr);
        P2P = Platform->GetComponent<FP2PClient>();
        ASSERT_TRUE(P2P);
    }

    // Seeds a Connect login the task manager and the backend accept, then tells the components.
    FProductUserId LogIn(const std::string& Name, bool bBackendToken = true)
    {
        const FProductUserId User = FProductUserId::FromString(Wide(Name));
        FConnectLoginState State;
        State.AccessToken = Wide(bBackendToken ? BackendToken(Name) : std::string("unknown-token"));
        State.Expiry = 1e12;
        // The state has to be stored before the change is announced: the P2P component asks for
        // relay credentials while handling the announcement, and that request needs the user's
        // token.
        Platform->GetComponent<FConnectComponent>()->SetLoginStateForTesting(User, State);
        Platform->RelayConnectLoginStatusChanged(User, 0, 2);
        return User;
    }
    // The reverse of LogIn, in the same order: an empty optional clears the stored login, then the
    // change from 2 to 0 is relayed. Handlers of the change therefore find Connect without this
    // user.
    void LogOut(FProductUserId User)
    {
        Platform->GetComponent<FConnectComponent>()->SetLoginStateForTesting(User,
                                                                             TOptionalValue<FConnectLoginState>());
        Platform->RelayConnectLoginStatusChanged(User, 2, 0);
    }

    // Ticks the platform until Done holds or the time is up. Done is first asked after a tick, so
    // at least one tick runs even if the condition already held; a check of the state before any
    // tick belongs in front of the call. The deadline uses the steady clock, so moving the UTC
    // offset does not shorten it.
    bool TickUntil(const std::function<bool()>& Done, int Seconds = 20)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            Platform->Tick();
            if (Done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Counts the credentials requests in the backend's log, by route. The backend is shared by the
    // tests of the process, so a test that compares the number calls Backend().Clear() first. A
    // log that is not a JSON array counts as 0.
    int32 TurnRequests()
    {
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Requests());
        int32 Count = 0;
        if (const auto* Entries = Log.GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
                Count += TavTest::WebMember(Entry, u"route") == "tavauth-turn" ? 1 : 0;
        }
        return Count;
    }
    // Takes the captured lines rather than copying them, so a call whose result is dropped serves
    // to discard the lines logged so far.
    std::vector<std::u16string> P2PLines() { return TakeCategoryTexts("LogTAVP2P"); }
    // Text for a failure message, with lines of every category. It empties the capture device, but
    // a streamed message is evaluated only when its assertion fails, so a passing test loses no
    // lines.
    std::string DumpLines()
    {
        std::string Out;
        FLogRedirector::Get().FlushQueuedLines();
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
            Out += Line.Category + ": " + Narrow(FWideString(Line.Text.c_str())) + "\n";
        return Out;
    }

    // Lives as long as the fixture and is declared before Platform, so it is destroyed after the
    // platform. Tests put further settings on top with stores of their own.
    TavTest::FTestConfigStore Config{u"P2PClientTest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    TSharedPointer<FP2PClient> P2P;
};

// The current thread's id can only be read from inside that thread, so the read is posted to it.
// BlockingCall returns after the lambda has run, which makes the reference to the local Id valid.
uint32 ThreadIdOf(LibRtc::FRtcThread& Thread)
{
    uint32 Id = 0;
    Thread.BlockingCall([&] { Id = FPlatformThreading::GetCurrentThreadId(); });
    return Id;
}

// Returns the allowed CPUs as bits, CPU 0 lowest: CPUs 0 and 2 give 5. CPUs numbered 64 and above
// do not fit in the result and are left out.
uint64 AffinityOfCurrentThread()
{
    cpu_set_t Set;
    CPU_ZERO(&Set);
    // A pid of 0 stands for the calling thread, not the whole process, which is why AffinityOf has
    // to run this on the thread in question.
    sched_getaffinity(0, sizeof(Set), &Set);
    uint64 Mask = 0;
    for (int Cpu = 0; Cpu < 64; ++Cpu)
        Mask |= CPU_ISSET(Cpu, &Set) ? (uint64(1) << Cpu) : 0;
    return Mask;
}

// Read on the thread itself, behind the tasks posted before.
uint64 AffinityOf(LibRtc::FRtcThread& Thread)
{
    uint64 Mask = 0;
    Thread.BlockingCall([&] { Mask = AffinityOfCurrentThread(); });
    return Mask;
}

// Compares whole lines, not parts of them, so callers pass the complete text of the line without
// its category.
bool Contains(const std::vector<std::u16string>& Lines, const std::u16string& Text)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line == Text)
            return true;
    }
    return false;
}

// A connection of the factory made with Configuration offers, gathers a relay candidate and signals no other.
void ExpectRelayCandidate(LibRtc::FPeerConnectionFactory& Factory, const LibRtc::FRtcConfiguration& Configuration)
{
    RtcTest::FOurPeer Peer(Factory);
    ASSERT_TRUE(Peer.Create(Configuration));
    // Without a channel the offer would have no media section, and WebRTC would gather no
    // candidates at all.
    ASSERT_TRUE(Peer.AddChannel("RO", LibRtc::FDataChannelInit()));
    ASSERT_FALSE(Peer.MakeDescription(true).empty());
    EXPECT_TRUE(Peer.WaitUntil(
        [&]
        {
            for (const LibRtc::FIceCandidateFields& Candidate : Peer.Signalled)
            {
                if (Candidate.Type == LibRtc::EIceCandidateType::Relay)
                    return true;
            }
            return false;
        },
        15000));
    // The wait ends at the first relay candidate, so this loop looks for host or server-reflexive
    // candidates signalled alongside it. The relay transport policy must keep those from being
    // signalled.
    for (const LibRtc::FIceCandidateFields& Candidate : Peer.SignalledCandidates())
        EXPECT_EQ(Candidate.Type, LibRtc::EIceCandidateType::Relay) << "relay only";
    // WebRTC reports a TURN server that rejects the credentials or cannot be reached as a
    // candidate error, so an empty list means the allocation went through without one.
    EXPECT_TRUE(Peer.CandidateErrors().empty());
}
} // namespace

// Walks the component through offline, online, offline, four failed starts and the final shutdown.
// Status changes act at once, within SetNetworkStatus; the tick only matters for repeating a start
// that failed.
TEST_F(P2PClientTest, NetworkThreadsFollowTheNetworkStatusAndAFailedStartIsRetriedEachTick)
{
    MakePlatform(TAV_NS_Offline);
    EXPECT_TRUE(P2P->GetLogSinkHolder().bHeld);
    EXPECT_FALSE(P2P->IsNetworkInitialized());
    EXPECT_FALSE(P2P->GetNetworkThread());
    // Ticks retry a missing network, so one is run here to show that the retry respects the
    // offline status. The heartbeat ticker, in contrast, is already registered while offline.
    Platform->Tick();
    EXPECT_FALSE(P2P->GetNetworkThread()) << "offline: nothing starts";
    EXPECT_NE(P2P->GetHeartbeatTickerHandle(), 0u);

    // The category's verbosity is shared by the whole process, so the old value is kept and put
    // back once the log lines have been checked.
    const uint8 Previous = LogTAVP2P.GetVerbosity();
    LogTAVP2P.SetVerbosity(EVerbosity::Verbose);
    // The worker and signalling threads take the P2P mask of the initialisation options; the network thread the
    // network mask, here none, so it keeps the process's.
    const uint64 ProcessMask = AffinityOfCurrentThread();
    // Isolates the lowest set bit, since ~M + 1 is the two's complement of M: a mask of 12 (binary
    // 1100) gives 4 (binary 0100). Taking the bit from the process's own mask ensures that the
    // chosen CPU is one the threads may run on.
    const uint64 Lowest = ProcessMask & (~ProcessMask + 1);
    // The threads take the mask while they start, so it is set before going online. It is put back
    // right after, which leaves the later starts in this test unrestricted.
    FSdkGlobalState::Get().PeerToPeerIoMask = Lowest;
    Platform->SetNetworkStatus(TAV_NS_Online);
    ASSERT_TRUE(P2P->IsNetworkInitialized());
    FSdkGlobalState::Get().PeerToPeerIoMask = FSdkGlobalState::NoAffinityRestriction;
    EXPECT_EQ(AffinityOf(*P2P->GetWorkerThread()), Lowest);
    EXPECT_EQ(AffinityOf(*P2P->GetSignalingThread()), Lowest);
    EXPECT_EQ(AffinityOf(*P2P->GetNetworkThread()), ProcessMask);
    ASSERT_TRUE(P2P->GetPeerConnectionFactory());
    ASSERT_TRUE(P2P->GetNetworkManager());
    EXPECT_EQ(P2P->GetNetworkManager()->GetAllowedAddresses().size(), 1u);
    struct FNamed
    {
        LibRtc::FRtcThread* Thread;
        const char16_t* Name;
    };
    // Each name is looked up by the id read on the thread itself, which ties the registry entry to
    // the very thread the component returns. The comparison is exact, including the two spaces
    // after the prefix.
    for (const FNamed& Row : {FNamed{P2P->GetNetworkThread().get(), u"|WebRTC|  TAVP2PNetwork"},
                              FNamed{P2P->GetWorkerThread().get(), u"|WebRTC|  TAVP2PWorker"},
                              FNamed{P2P->GetSignalingThread().get(), u"|WebRTC|  TAVP2PSignaling"}})
    {
        ASSERT_NE(Row.Thread, nullptr);
        EXPECT_EQ(std::u16string(*FThreadRegistry::Get()->GetThreadName(ThreadIdOf(*Row.Thread))), Row.Name);
    }
    // Network, worker and signalling thread. The count must fall back to 0 after going offline,
    // which shows that each thread was really stopped and not just dropped by the component.
    EXPECT_EQ(LibRtc::FWebRtcFacade::GetStateForTesting().ObservedThreads, 3);
    const auto Lines = P2PLines();
    EXPECT_TRUE(Contains(Lines, u"InitializeP2PNetwork - Initialized"));

    Platform->SetNetworkStatus(TAV_NS_Offline);
    EXPECT_FALSE(P2P->IsNetworkInitialized());
    EXPECT_FALSE(P2P->GetNetworkThread() || P2P->GetWorkerThread() || P2P->GetSignalingThread());
    EXPECT_FALSE(P2P->GetPeerConnectionFactory() || P2P->GetNetworkManager());
    EXPECT_EQ(LibRtc::FWebRtcFacade::GetStateForTesting().ObservedThreads, 0);

    // A start that fails half way stops what it made and is retried on the next tick.
    struct FRow
    {
        FP2PClient::EStartStep Step;
        const char16_t* Line;
    };
    const FRow Rows[] = {
        {FP2PClient::EStartStep::NetworkThread, u"InitializeP2PNetwork failed, cannot start RTC network thread"},
        {FP2PClient::EStartStep::WorkerThread, u"InitializeP2PNetwork failed, cannot start RTC worker thread"},
        {FP2PClient::EStartStep::SignalingThread, u"InitializeP2PNetwork failed, cannot start RTC signaling thread"},
        {FP2PClient::EStartStep::Factory, u"InitializeP2PNetwork failed, peer connection factory is invalid"},
    };
    for (const FRow& Row : Rows)
    {
        // The previous row ends with a running network, so the status has to go offline first;
        // otherwise setting it online would be no change and would start nothing.
        Platform->SetNetworkStatus(TAV_NS_Offline);
        P2PLines();
        // The failure applies to one start only: the tick below succeeds without anything being
        // reset.
        FP2PClient::FailStartStepForTesting(Row.Step);
        Platform->SetNetworkStatus(TAV_NS_Online);
        EXPECT_FALSE(P2P->IsNetworkInitialized());
        EXPECT_FALSE(P2P->GetNetworkThread()) << "torn down at once";
        EXPECT_TRUE(Contains(P2PLines(), Row.Line)) << Narrow(Row.Line);
        // The status stays online here, so it is the tick alone that starts the network again.
        Platform->Tick();
        EXPECT_TRUE(P2P->IsNetworkInitialized());
    }
    LogTAVP2P.SetVerbosity(Previous);

    // Shutdown stops the network for good and lets go of the platform's hooks.
    P2P->Shutdown();
    EXPECT_FALSE(P2P->GetNetworkThread());
    EXPECT_TRUE(P2P->IsShuttingDown());
    EXPECT_FALSE(P2P->GetLogSinkHolder().bHeld);
    EXPECT_EQ(P2P->GetHeartbeatTickerHandle(), 0u);
    // The last row left the status online, so the refusal comes from the shutdown and not from
    // being offline.
    EXPECT_FALSE(P2P->InitializeP2PNetwork());
    // Stopping a network that is already stopped must do no harm, and must not clear the shutdown
    // flag, or a later tick could start the threads again.
    P2P->ShutdownP2PNetwork();
    EXPECT_TRUE(P2P->IsShuttingDown()) << "stays set after Shutdown";
    // Null arguments are answered with TAV_NotImplemented too, rather than with an error about the
    // parameters.
    EXPECT_EQ(P2P->SetConnectionTimeouts(nullptr), TAV_NotImplemented);
    EXPECT_EQ(P2P->GetConnectionTimeouts(nullptr, nullptr), TAV_NotImplemented);
}

// Each row adds a configuration text, lets the component read it and checks the resulting values.
// The platform stays offline, since reading the settings needs no WebRTC threads.
TEST_F(P2PClientTest, ConfigurationRowsSetTheirValuesAndDefaults)
{
    MakePlatform(TAV_NS_Offline);
    struct FRow
    {
        const char16_t* Text;
        std::function<void(FP2PClient&)> Check;
    };
    // The reliability rows show how two flags become one default: ordered alone stays 0, reliable
    // alone gives 1 and both give 2, so ordering has no effect without reliability.
    const FRow Rows[] = {
        {u"",
         [](FP2PClient& C)
         {
             EXPECT_EQ(C.GetSignalResendWaitSeconds(), 5.0);
             EXPECT_EQ(C.GetSignalResendMaximumAttempts(), 8);
             EXPECT_EQ(C.GetSignalAckBatchSeconds(), 0.08);
             EXPECT_EQ(C.GetSignalSessionExpirySeconds(), 900.0);
             // Three hours in milliseconds. A negative setting falls back to this value, whereas 0
             // is accepted as it is.
             EXPECT_EQ(C.GetRtcCertificateMaxLifetimeMs(), 10800000);
             EXPECT_EQ(C.GetAsyncPacketBatchSize(), 50);
             EXPECT_EQ(C.GetReceiveBatchSize(), 10);
             EXPECT_EQ(C.GetNextPacketSizeBatchSize(), 10);
             EXPECT_EQ(C.GetDefaultReliability(), 0);
             // 5 * 1024 * 1024 bytes.
             EXPECT_EQ(C.GetPacketQueueStats()->GetIncomingMaxSize(), 5242880u);
             EXPECT_FALSE(C.GetEnableAPIFunctionCallThreadChecks());
             // Kept in the process settings and not in the component, so every platform of the
             // process shares it, as it does the two connection timeouts checked further down.
             EXPECT_EQ(FP2PProcessSettings::Get().SignalMaxUnacknowledgedMessages, 16);
         }},
        {u"[P2PClient]\nSignalResendWaitTimeSeconds=2.5\nSignalResendMaximumAttempts=3\n"
         u"SignalMessageAcknowledgementBatchTime=0.5\nSignalMaxUnacknowledgedMessages=4\n"
         u"bEnableAPIFunctionCallThreadChecks=true\n",
         [](FP2PClient& C)
         {
             EXPECT_EQ(C.GetSignalResendWaitSeconds(), 2.5);
             EXPECT_EQ(C.GetSignalResendMaximumAttempts(), 3);
             EXPECT_EQ(C.GetSignalAckBatchSeconds(), 0.5);
             EXPECT_EQ(FP2PProcessSettings::Get().SignalMaxUnacknowledgedMessages, 4);
             EXPECT_TRUE(C.GetEnableAPIFunctionCallThreadChecks());
         }},
        {u"[P2PClient]\nAsyncPacketBatchSizeTick=5\n",
         [](FP2PClient& C)
         {
             // One key sets all three batch sizes: the defaults of 50, 10 and 10 all become 5.
             EXPECT_EQ(C.GetAsyncPacketBatchSize(), 5);
             EXPECT_EQ(C.GetReceiveBatchSize(), 5);
             EXPECT_EQ(C.GetNextPacketSizeBatchSize(), 5);
         }},
        {u"[VellP2P]\nbIsDataOrdered=true\n", [](FP2PClient& C) { EXPECT_EQ(C.GetDefaultReliability(), 0); }},
        {u"[VellP2P]\nbIsDataReliable=true\n", [](FP2PClient& C) { EXPECT_EQ(C.GetDefaultReliability(), 1); }},
        {u"[VellP2P]\nbIsDataReliable=true\nbIsDataOrdered=true\n",
         [](FP2PClient& C) { EXPECT_EQ(C.GetDefaultReliability(), 2); }},
        {u"[P2PClient]\nRtcCertificateMaxLifetimeMilliseconds=-5\n",
         [](FP2PClient& C) { EXPECT_EQ(C.GetRtcCertificateMaxLifetimeMs(), 10800000); }},
        {u"[P2PClient]\nRtcCertificateMaxLifetimeMilliseconds=0\n",
         [](FP2PClient& C)
         {
             // Zero is a valid lifetime with a meaning of its own: no certificate generator is
             // made.
             EXPECT_EQ(C.GetRtcCertificateMaxLifetimeMs(), 0);
             EXPECT_FALSE(C.CreateRtcCertificateGenerator());
         }},
        {u"[P2PClient]\nIncomingPacketQueueMaxSizeBytes=10000000000\nOutgoingPacketQueueMaxSizeBytes=-3\n",
         [](FP2PClient& C)
         {
             // Larger than a 32-bit number can hold (4294967295), so the size has to stay 64 bits
             // wide from the parsing to the queue.
             EXPECT_EQ(C.GetPacketQueueStats()->GetIncomingMaxSize(), 10000000000u);
             EXPECT_EQ(C.GetPacketQueueStats()->GetOutgoingMaxSize(), 5242880u) << "not a number: the default";
         }},
        {u"[P2PClient]\nSignalResendMaximumAttempts=lots\nSignalResendWaitTimeSeconds=99999999999999999999\n"
         u"AsyncPacketBatchSizeTick=-7\n",
         [](FP2PClient& C)
         {
             // Unparsable text does not bring back the default of 8, unlike the negative queue
             // size above.
             EXPECT_EQ(C.GetSignalResendMaximumAttempts(), 0) << "no leading digits read as 0";
             // The text is one less than 1e20, but doubles of that size lie 16384 apart, so it
             // rounds to exactly 1e20. Neither this value nor the negative batch size is clamped.
             EXPECT_EQ(C.GetSignalResendWaitSeconds(), 1e20);
             EXPECT_EQ(C.GetAsyncPacketBatchSize(), -7);
         }},
    };
    for (const FRow& Row : Rows)
    {
        // Scoped to the row: its text goes away with it, so the next row starts from the defaults
        // again and not from this row's values.
        TavTest::FTestConfigStore Store(u"P2PClientRows.ini");
        Store.Add(Row.Text);
        P2P->UpdateConfiguration();
        Row.Check(*P2P);
    }

    // The restart timeout logs its change once; the timeouts keep their value when absent.
    const uint8 Previous = LogTAVP2P.GetVerbosity();
    LogTAVP2P.SetVerbosity(EVerbosity::VeryVerbose);
    {
        TavTest::FTestConfigStore Store(u"P2PClientRows.ini");
        Store.Add(u"[P2PClient]\nConnectionSignalingRestartTimeoutSeconds=12\nConnectionAcceptanceTimeoutSeconds=9\n");
        P2PLines();
        // The first update changes the value and logs it; the second reads the same 12 and must
        // stay silent, so one line is expected in all.
        P2P->UpdateConfiguration();
        P2P->UpdateConfiguration();
        int32 Changed = 0;
        for (const std::u16string& Line : P2PLines())
            Changed += Line == u"UpdateConfiguration ConnectionSignalingRestartTimeoutSeconds value is now 12" ? 1 : 0;
        EXPECT_EQ(Changed, 1);
    }
    LogTAVP2P.SetVerbosity(Previous);
    TavTest::FTestConfigStore Empty(u"P2PClientRows.ini");
    P2P->UpdateConfiguration();
    EXPECT_EQ(FP2PProcessSettings::Get().ConnectionSignalingRestartTimeoutSeconds, 12);
    EXPECT_EQ(FP2PProcessSettings::Get().ConnectionAcceptanceTimeoutSeconds, 9);

    // Sizes set through the interface are not read again.
    P2P->SetPacketQueueSizeFromApi(100, 200);
    {
        TavTest::FTestConfigStore Store(u"P2PClientRows.ini");
        Store.Add(u"[P2PClient]\nIncomingPacketQueueMaxSizeBytes=7\n");
        P2P->UpdateConfiguration();
    }
    EXPECT_EQ(P2P->GetPacketQueueStats()->GetIncomingMaxSize(), 100u);
}

// Checks the selection twice: first that repeated real draws cover exactly the expected pool,
// then, with a fixed random source, which candidate each draw picks.
TEST_F(P2PClientTest, IceServersAreDrawnFromTheConfiguredAndDefaultUrls)
{
    MakePlatform(TAV_NS_Offline);
    const std::set<std::string> Defaults = {"stun:relay.vaverazid.invalid:3478", "stun:stun.vaverazid.invalid:19302"};
    struct FRow
    {
        const char16_t* Text;
        std::set<std::string> StunPool;
        std::set<std::string> TurnPool;
    };
    // The rows show when defaults join in. Two STUN servers are needed, so a single configured one
    // is joined by both defaults, making a pool of three, while three configured ones keep the
    // defaults out. The default TURN server is used only when none is configured. Schemes match
    // without regard to case but keep their spelling, and the http entry is dropped.
    const FRow Rows[] = {
        {u"", Defaults, {"turn:relay.vaverazid.invalid:3478"}},
        {u"[P2PClient]\nIceServers=stun:one:1\n",
         {"stun:one:1", "stun:relay.vaverazid.invalid:3478", "stun:stun.vaverazid.invalid:19302"},
         {"turn:relay.vaverazid.invalid:3478"}},
        {u"[P2PClient]\nIceServers=turns:a:5349\nIceServers=TURNS:b:5349\n",
         Defaults,
         {"turns:a:5349", "TURNS:b:5349"}},
        {u"[P2PClient]\nIceServers=http://x\nIceServers=stun:a:1\nIceServers=STUNS:b:2\nIceServers=stun:c:3\n"
         u"IceServers=turn:t:1\n",
         {"stun:a:1", "STUNS:b:2", "stun:c:3"},
         {"turn:t:1"}},
    };
    for (const FRow& Row : Rows)
    {
        TavTest::FTestConfigStore Store(u"P2PClientIce.ini");
        Store.Add(Row.Text);
        std::set<std::string> SeenStun;
        std::set<std::string> SeenTurn;
        // Enough draws to make a missed candidate practically impossible. With three STUN
        // candidates and two picks, one is left out of a draw with a chance of 1/3, and out of all
        // 64 with about 3e-31; for one of two TURN servers it is 2 to the power of -64.
        for (int32 Draw = 0; Draw < 64; ++Draw)
        {
            P2P->UpdateConfiguration();
            ASSERT_EQ(P2P->GetStunServers().Num(), 2);
            const std::string A = Narrow(P2P->GetStunServers()[0]);
            const std::string B = Narrow(P2P->GetStunServers()[1]);
            // The second server is drawn from what the first pick left over, so the two are never
            // the same.
            EXPECT_NE(A, B);
            EXPECT_TRUE(Row.StunPool.count(A) && Row.StunPool.count(B)) << A << " " << B;
            SeenStun.insert(A);
            SeenStun.insert(B);
            SeenTurn.insert(Narrow(P2P->GetTurnServer()));
        }
        EXPECT_EQ(SeenStun, Row.StunPool) << "every candidate is drawn sometimes";
        EXPECT_EQ(SeenTurn, Row.TurnPool);
    }

    // Each pick is the library generator's draw modulo the candidates left, in the configured order.
    TavTest::FTestConfigStore Store(u"P2PClientIce.ini");
    Store.Add(u"[P2PClient]\nIceServers=stun:a:1\nIceServers=stun:b:2\nIceServers=stun:c:3\nIceServers=turn:t:1\n"
              u"IceServers=turn:u:2\n");
    // With a source of 5, the candidates a, b and c give 5 % 3 = 2, so c; the remaining a and b
    // give 5 % 2 = 1, so b; the TURN servers t and u give 5 % 2 = 1, so u. Changing the order of
    // the draws or of the list changes these results.
    const struct
    {
        FLibraryRandom::FSource Source;
        std::vector<std::string> Picked;
    } Draws[] = {{[]() -> uint32 { return 0; }, {"stun:a:1", "stun:b:2", "turn:t:1"}},
                 {[]() -> uint32 { return 1; }, {"stun:b:2", "stun:c:3", "turn:u:2"}},
                 {[]() -> uint32 { return 5; }, {"stun:c:3", "stun:b:2", "turn:u:2"}}};
    for (const auto& Draw : Draws)
    {
        // The source is process-wide, so it is replaced only around the update and handed back
        // before any assertion can end the test.
        FLibraryRandom::SetSourceForTesting(Draw.Source);
        P2P->UpdateConfiguration();
        FLibraryRandom::SetSourceForTesting(nullptr);
        ASSERT_EQ(P2P->GetStunServers().Num(), 2);
        EXPECT_EQ((std::vector<std::string>{Narrow(P2P->GetStunServers()[0]), Narrow(P2P->GetStunServers()[1]),
                                            Narrow(P2P->GetTurnServer())}),
                  Draw.Picked);
    }
}

// Compares both the resulting range and the exact warnings, in order, so a silent correction fails
// as much as a wrong one.
TEST_F(P2PClientTest, PortRangeIsClampedWithWarnings)
{
    MakePlatform(TAV_NS_Offline);
    EXPECT_EQ(P2P->GetMinPort(), 7777);
    EXPECT_EQ(P2P->GetMaxPort(), 7876);
    struct FRow
    {
        const char16_t* Text;
        int32 Min;
        int32 Max;
        std::vector<std::u16string> Warnings;
    };
    // The maximum is checked against the corrected minimum: 5000 and 4000 become 5000 and 5000. A
    // configured minimum of 0 sets the maximum to 0 as well, without a warning. That rule looks at
    // the value as written: -5 is corrected to 0 with a warning, yet the maximum of 9000 stays.
    const FRow Rows[] = {
        {u"[P2PClient]\nP2PMinPort=70000\nP2PMaxPort=80000\n",
         65535,
         65535,
         {u"Invalid P2P MinPort value of 70000, setting to 65535",
          u"Invalid P2P MaxPort value of 80000, setting to 65535"}},
        {u"[P2PClient]\nP2PMinPort=5000\nP2PMaxPort=4000\n",
         5000,
         5000,
         {u"Invalid P2P MaxPort value of 4000, setting to 5000"}},
        {u"[P2PClient]\nP2PMinPort=0\nP2PMaxPort=9000\n", 0, 0, {}},
        {u"[P2PClient]\nP2PMinPort=-5\nP2PMaxPort=9000\n", 0, 9000, {u"Invalid P2P MinPort value of -5, setting to 0"}},
        {u"[P2PClient]\nP2PMinPort=6000\nP2PMaxPort=6100\n", 6000, 6100, {}},
    };
    for (const FRow& Row : Rows)
    {
        TavTest::FTestConfigStore Store(u"P2PClientPorts.ini");
        Store.Add(Row.Text);
        // Drops the lines of the previous row, so the comparison below sees only this update's
        // warnings.
        P2PLines();
        P2P->UpdateConfiguration();
        EXPECT_EQ(P2P->GetMinPort(), Row.Min) << Narrow(Row.Text);
        EXPECT_EQ(P2P->GetMaxPort(), Row.Max) << Narrow(Row.Text);
        std::vector<std::u16string> Warnings;
        // Lines may still be waiting in the redirector's queue; without the flush the device could
        // be read before the warnings arrive.
        FLogRedirector::Get().FlushQueuedLines();
        for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == "LogTAVP2P" && Line.Verbosity == uint8(EVerbosity::Warning))
                Warnings.push_back(Line.Text);
        }
        EXPECT_EQ(Warnings, Row.Warnings) << Narrow(Row.Text);
    }
    // A range set through the interface outranks the configuration: the 1 and 2 added below must
    // not replace it.
    P2P->SetPortRangeFromApi(100, 200);
    TavTest::FTestConfigStore Store(u"P2PClientPorts.ini");
    Store.Add(u"[P2PClient]\nP2PMinPort=1\nP2PMaxPort=2\n");
    P2P->UpdateConfiguration();
    EXPECT_EQ(P2P->GetMinPort(), 100);
    EXPECT_EQ(P2P->GetMaxPort(), 200);
}

// Follows two users through login, a network drop and logout, counting the component's own
// handlers on each user's channel. The handler and the local state are separate things here: a
// drop removes the state but not the handler, and a logout removes both.
TEST_F(P2PClientTest, LoginsSubscribeToSignallingAndLogoutsRemoveTheHandlerAndTheState)
{
    ASSERT_TRUE(Backend().IsRunning());
    Backend().Clear();
    MakePlatform(TAV_NS_Offline);
    const FProductUserId First = LogIn("00000000000000000000000000000a01");
    const FProductUserId Second = LogIn("00000000000000000000000000000a02");
    const TSharedPointer<FStompMessaging> Channel = P2P->GetMessaging();
    ASSERT_TRUE(Channel);
    // The P2P component's handlers: other components listen on every logged-in user's channel too.
    auto HandlersOf = [this, &Channel](FProductUserId User, bool bLoggedIn = true)
    {
        // The number of other listeners depends on whether the user is logged in, so calls after a
        // logout pass false to subtract the right amount. A user without a subscription counts as
        // 0.
        const TSharedPointer<FStompMessagingSubscription> Subscription = Channel->FindSubscription(User);
        const int32 Theirs = int32(OtherComponentsHandlers(*Platform, User, bLoggedIn).size());
        return Subscription ? Subscription->NumHandlers() - Theirs : 0;
    };
    for (FProductUserId User : {First, Second})
    {
        ASSERT_EQ(HandlersOf(User), 1);
        EXPECT_TRUE(P2P->GetLocalPlayerStates().Contains(User.Handle));
    }
    ASSERT_TRUE(P2P->GetDefaultLocalUser().IsSet());
    // The first login becomes the default user, and the second one does not replace it.
    EXPECT_EQ(P2P->GetDefaultLocalUser().GetValue().Handle, First.Handle);
    EXPECT_TRUE(P2P->IsTurnRequestInFlight()) << "the first login asks for credentials";

    // Going offline drops the states; a user's subscription stays, and the next state takes it back.
    Platform->SetNetworkStatus(TAV_NS_Online);
    Platform->SetNetworkStatus(TAV_NS_Offline);
    EXPECT_EQ(P2P->GetLocalPlayerStates().Num(), 0);
    // Asking for the state makes it anew, and a handle other than 0 shows that it has taken over
    // the handler left on the channel.
    EXPECT_EQ(P2P->GetOrCreateLocalPlayerState(Second)->MessagingHandle != 0, true);
    Platform->RelayConnectLoginStatusChanged(Second, 0, 2);
    EXPECT_EQ(HandlersOf(Second), 1) << "no second subscription";

    // This user's state was dropped with the network and has not been asked for since, so the
    // logout must find and remove the handler without it.
    LogOut(First);
    EXPECT_EQ(HandlersOf(First, false), 0);
    EXPECT_FALSE(P2P->GetLocalPlayerStates().Contains(First.Handle));
    ASSERT_TRUE(P2P->GetDefaultLocalUser().IsSet());
    EXPECT_EQ(P2P->GetDefaultLocalUser().GetValue().Handle, Second.Handle) << "the remaining user becomes default";
    LogOut(Second);
    EXPECT_EQ(HandlersOf(Second, false), 0);
    EXPECT_FALSE(P2P->GetDefaultLocalUser().IsSet());
}

// Takes the credentials through their whole life by moving the UTC clock: first request, refresh,
// retry notice, failure and malformed answers. Each step relies on the offset and the expiry left
// by the one before, so the order of the blocks matters.
TEST_F(P2PClientTest, RelayCredentialsAreRequestedRefreshedAndReplacedByPlaceholdersOnFailure)
{
    ASSERT_TRUE(Backend().IsRunning());
    Backend().Clear();
    Backend().Control("POST", "/control/p2p/turn", "{\"ttl\":600000}");
    MakePlatform();

    // The first login asks, a second does not; the answer is valid for ten minutes.
    const FProductUserId First = LogIn("00000000000000000000000000000b01");
    EXPECT_TRUE(P2P->IsTurnRequestInFlight());
    LogIn("00000000000000000000000000000b02");
    ASSERT_TRUE(TickUntil([&] { return !P2P->IsTurnRequestInFlight(); })) << Backend().Requests() << DumpLines();
    EXPECT_EQ(TurnRequests(), 1);
    ASSERT_TRUE(P2P->HasValidTurnCredentials());
    const int64 Expiry = P2P->GetTurnCredentials().GetValue().ExpiryTicks;
    // The tolerance of five seconds covers the time between the answer's arrival and this check,
    // since the driven clock keeps running.
    EXPECT_NEAR(double(Expiry - DrivenUtc().TickCount), 600.0 * Second, 5.0 * Second);
    const std::string Username = Narrow(P2P->GetTurnCredentials().GetValue().Username);
    // The username carries the product user's id after a colon, which shows that the credentials
    // were made for the first user and not the second.
    EXPECT_NE(Username.find(":00000000000000000000000000000b01"), std::string::npos) << Username;

    // Nothing more until fewer than 120 seconds are left.
    GUtcOffsetTicks = 470 * Second;
    Platform->Tick();
    EXPECT_FALSE(P2P->IsTurnRequestInFlight());
    GUtcOffsetTicks = 481 * Second;
    Platform->Tick();
    EXPECT_TRUE(P2P->IsTurnRequestInFlight());
    ASSERT_TRUE(TickUntil([&] { return !P2P->IsTurnRequestInFlight(); }));
    EXPECT_EQ(TurnRequests(), 2);

    // A retry notice changes nothing: the request is still running.
    P2P->RequestTurnCredentials(First);
    // Handed straight to the handler while a real request is running. The flag must stay set, or
    // the next tick could start a second request beside it, and the credentials of the last answer
    // must stay usable.
    P2P->OnTurnCredentials(TWebResult<FTurnCredentialsModel>::FromResultCode(TAV_OperationWillRetry));
    EXPECT_TRUE(P2P->IsTurnRequestInFlight());
    EXPECT_TRUE(P2P->HasValidTurnCredentials());
    ASSERT_TRUE(TickUntil([&] { return !P2P->IsTurnRequestInFlight(); }));
    EXPECT_EQ(TurnRequests(), 3);

    // A failure leaves 180-second placeholders, which the 120-second rule replaces about a minute later.
    GUtcOffsetTicks += 600 * Second;
    Backend().Inject("tavauth-turn", 1, 500);
    P2PLines();
    Platform->Tick();
    ASSERT_TRUE(TickUntil([&] { return !P2P->IsTurnRequestInFlight(); }));
    ASSERT_TRUE(P2P->GetTurnCredentials().IsSet());
    // Placeholders are set but not valid: they carry an expiry and an empty username. The refresh
    // rule can then work on them like on real credentials, while callers that test for validity do
    // not use them.
    EXPECT_FALSE(P2P->HasValidTurnCredentials());
    EXPECT_TRUE(P2P->GetTurnCredentials().GetValue().Username.IsEmpty());
    EXPECT_NEAR(double(P2P->GetTurnCredentials().GetValue().ExpiryTicks - DrivenUtc().TickCount), 180.0 * Second,
                5.0 * Second);
    // With about 180 seconds left nothing is due, so a failing backend is not asked again on every
    // tick.
    Platform->Tick();
    EXPECT_FALSE(P2P->IsTurnRequestInFlight());
    // About 119 seconds are left now, which is below the limit. The injected failure was for one
    // request, so this one gets a normal answer.
    GUtcOffsetTicks += 61 * Second;
    Platform->Tick();
    EXPECT_TRUE(P2P->IsTurnRequestInFlight());
    ASSERT_TRUE(TickUntil([&] { return !P2P->IsTurnRequestInFlight(); }));
    EXPECT_TRUE(P2P->HasValidTurnCredentials());

    // Answers without members, or with a lifetime of 0, negative or text, give placeholders.
    for (const char* Body :
         {"{\\\"username\\\":\\\"u\\\"}", "{\\\"username\\\":\\\"u\\\",\\\"password\\\":\\\"p\\\",\\\"ttl\\\":0}",
          "{\\\"username\\\":\\\"u\\\",\\\"password\\\":\\\"p\\\",\\\"ttl\\\":-5}",
          "{\\\"username\\\":\\\"u\\\",\\\"password\\\":\\\"p\\\",\\\"ttl\\\":\\\"60\\\"}"})
    {
        // An hour is longer than both the 600 seconds of real credentials and the 180 of
        // placeholders, so whatever the step before left has expired and the tick sends a request.
        GUtcOffsetTicks += 3600 * Second;
        // The body travels as a JSON string inside the control request. That is why its own quotes
        // are already escaped in the table and an outer pair is added here.
        Backend().Inject("tavauth-turn", 1, 200, std::string("\"") + Body + "\"");
        Platform->Tick();
        ASSERT_TRUE(TickUntil([&] { return !P2P->IsTurnRequestInFlight(); })) << Body;
        EXPECT_FALSE(P2P->HasValidTurnCredentials()) << Body;
        EXPECT_NEAR(double(P2P->GetTurnCredentials().GetValue().ExpiryTicks - DrivenUtc().TickCount), 180.0 * Second,
                    5.0 * Second)
            << Body;
    }

    // The password and the answer never reach a line.
    const std::string Password = Narrow(P2P->GetTurnCredentials().GetValue().Password);
    FLogRedirector::Get().FlushQueuedLines();
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        EXPECT_EQ(Narrow(FWideString(Line.Text.c_str())).find("password"), std::string::npos);
        // An empty password would be found at position 0 of every line, so only a password with
        // text is searched for.
        if (!Password.empty())
            EXPECT_EQ(Narrow(FWideString(Line.Text.c_str())).find(Password), std::string::npos);
    }
    (void)First;
}

// Queues the credentials task directly, without the component, to see which result its callback
// gets when the user is unknown.
TEST_F(P2PClientTest, ACanceledCredentialsRequestCompletesWithCanceled)
{
    MakePlatform(TAV_NS_Offline);
    std::vector<int32> Codes;
    // A user Connect does not know: the task manager cancels the user's tasks.
    const FProductUserId Stranger = FProductUserId::FromString(u"00000000000000000000000000000d01");
    QueueTurnCredentialsTask(*Platform->GetTaskManager(), TWeakPointer<FVaveRazidPlatform>(Platform), Stranger,
                             [&](const TWebResult<FTurnCredentialsModel>* Result)
                             { Codes.push_back(Result->GetResultCode()); });
    ASSERT_TRUE(TickUntil([&] { return !Codes.empty(); }, 5));
    // Comparing the whole list also shows that the callback has run just once by now.
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_Canceled}));
}

// Compares the built configuration under the three relay settings, before and after credentials
// arrive. The store is added before the platform is made, so the component starts out with this
// relay server.
TEST_F(P2PClientTest, RtcConfigurationFollowsRelayControlAndCredentials)
{
    ASSERT_TRUE(Backend().IsRunning());
    Backend().Clear();
    Backend().Control("POST", "/control/p2p/turn", "{\"ttl\":600000}");
    TavTest::FTestConfigStore Store(u"P2PClientRtc.ini");
    Store.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[P2PClient]\nIceServers=turns:relay.test:5349?transport=tcp\n");
    MakePlatform();
    using LibRtc::EIceTransportPolicy;
    // Turns a configuration into one comparable line: the transport policy, then each server's
    // URLs followed by "creds" or, with an empty username, "-". The credentials themselves do not
    // show up in a failure message.
    auto Describe = [&]
    {
        const LibRtc::FRtcConfiguration C = P2P->BuildRtcConfiguration();
        std::string Out = C.IceTransportPolicy == EIceTransportPolicy::Relay ? "relay" : "all";
        for (const auto& Server : C.IceServers)
        {
            for (const auto& Url : Server.Urls)
                Out += " " + std::string(Url.c_str());
            Out += Server.Username.empty() ? " -" : " creds";
        }
        return Out;
    };
    // Without valid credentials: the relay host as STUN, or nothing when relays are forced.
    P2P->SetRelayControl(TAV_RC_NoRelays);
    // The configured "turns:relay.test:5349?transport=tcp" becomes "stuns:relay.test:5349": the
    // scheme is swapped and the query dropped, since STUN URLs have no transport part.
    EXPECT_EQ(Describe(), "all stuns:relay.test:5349 -");
    P2P->SetRelayControl(TAV_RC_AllowRelays);
    EXPECT_EQ(Describe(), "all stuns:relay.test:5349 -");
    P2P->SetRelayControl(TAV_RC_ForceRelays);
    // A STUN server yields no relay candidates, so under the relay policy the server list stays
    // empty until credentials are there.
    EXPECT_EQ(Describe(), "relay");

    LogIn("00000000000000000000000000000c01");
    ASSERT_TRUE(TickUntil([&] { return P2P->HasValidTurnCredentials(); }));
    P2P->SetRelayControl(TAV_RC_NoRelays);
    EXPECT_EQ(Describe(), "all stuns:relay.test:5349 -") << "no credentials ever with NoRelays";
    P2P->SetRelayControl(TAV_RC_AllowRelays);
    EXPECT_EQ(Describe(), "all turns:relay.test:5349?transport=tcp creds");
    P2P->SetRelayControl(TAV_RC_ForceRelays);
    EXPECT_EQ(Describe(), "relay turns:relay.test:5349?transport=tcp creds");

    // A plain "turn:" URL becomes "stun:".
    TavTest::FTestConfigStore Plain(u"P2PClientRtc2.ini");
    Plain.Add(u"[P2PClient]\nIceServers=TURN:127.0.0.1:3478?transport=udp\n");
    P2P->UpdateConfiguration();
    P2P->SetRelayControl(TAV_RC_NoRelays);
    EXPECT_EQ(Describe(), "all stun:127.0.0.1:3478 -");
}

// Fills the usage collector by hand and moves the core ticker by a minute at a time, so heartbeats
// are due without any waiting.
TEST_F(P2PClientTest, HeartbeatReportsPeersOfTheMinuteAndResetsTheCounts)
{
    MakePlatform(TAV_NS_Offline);
    const TSharedPointer<FAnalyticsClient> Analytics = Platform->GetComponent<FAnalyticsClient>();
    ASSERT_TRUE(Analytics);
    // Renders all heartbeats recorded so far, not just the latest, one string each with the
    // attributes in their recorded order. An event with a routing other than 0 gets a prefix, so
    // it would fail the comparison below.
    auto Heartbeats = [&]
    {
        std::vector<std::string> Out;
        for (const FRecordedAnalyticsEvent& Event : Analytics->GetRecordedEvents())
        {
            if (!(Event.Name == FWideString(u"Heartbeat")))
                continue;
            std::string Text = Event.Routing == 0 ? "" : "routed ";
            for (const FAnalyticsAttribute& Attribute : Event.Attributes)
                Text += Narrow(Attribute.Name) + "=" + Narrow(Attribute.Value) + ";";
            Out.push_back(Text);
        }
        return Out;
    };
    FP2PUsageCollector& Collector = P2P->GetUsageCollector();
    // A minute without peers sends nothing and drops its bytes.
    Collector.BytesSent = 100;
    GetCoreTicker()->Tick(60.0f);
    EXPECT_TRUE(Heartbeats().empty());
    EXPECT_EQ(Collector.BytesSent, 0);

    // Peers that went away count once per remote user; sockets once per name without regard to case.
    const FProductUserId Remote = FProductUserId::FromString(u"00000000000000000000000000000e01");
    Collector.UniquePeers.Add(Remote.Handle);
    Collector.UniquePeers.Add(Remote.Handle);
    TAV_P2P_SocketId Game = MakeSocketId(u"Game");
    TAV_P2P_SocketId Upper = MakeSocketId(u"GAME");
    Collector.UniqueSockets.Add(Game);
    Collector.UniqueSockets.Add(Upper);
    // More than 32 bits can hold, so the count has to reach the attribute text without being cut.
    Collector.BytesSent = 5000000000LL;
    Collector.BytesReceived = 7;
    GetCoreTicker()->Tick(60.0f);
    EXPECT_EQ(Heartbeats(), (std::vector<std::string>{
                                "UniquePeersCount=1;UniqueSessionsCount=1;BytesSent=5000000000;BytesReceived=7;"}));
    EXPECT_EQ(Collector.UniquePeers.Num(), 0);
    EXPECT_EQ(Collector.BytesReceived, 0);
    // The counts were reset by the last heartbeat, so this minute has no peers and the total stays
    // at one event.
    GetCoreTicker()->Tick(60.0f);
    EXPECT_EQ(Heartbeats().size(), 1u);
}

// Records one result per row and checks that it lands in the expected outcome's counter and in no
// other.
TEST_F(P2PClientTest, UsageCountsFollowTheOutcomeTable)
{
    MakePlatform(TAV_NS_Offline);
    struct FRow
    {
        TAV_EResult Result;
        int32 Outcome;
    };
    // The second number is the index into the five outcome counts. A value of -1 marks results
    // that are not counted at all: the two login steps still waiting for the user.
    const FRow Rows[] = {{TAV_Success, 0},
                         {TAV_TooManyRequests, 3},
                         {TAV_InvalidParameters, 2},
                         {TAV_IncompatibleVersion, 2},
                         {TAV_Invalid_ProductUserID, 2},
                         {TAV_OperationWillRetry, 4},
                         {TAV_Auth_PinGrantCode, -1},
                         {TAV_Auth_MFARequired, -1},
                         {TAV_NotFound, 1}};
    for (const FRow& Row : Rows)
    {
        const TSharedPointer<FP2PUsageMetrics> Metrics = GetOrCreateUsageMetrics<FP2PUsageMetrics>(Platform);
        ASSERT_TRUE(Metrics);
        // The metrics object is fetched again for each row and may still hold the previous row's
        // counts, which would spoil the total.
        Metrics->Counters.Empty();
        RecordP2PUsageResult(Platform, u"TAV_P2P_SendPacket", Row.Result);
        uint32 Total = 0;
        for (const auto& Pair : Metrics->Counters)
        {
            EXPECT_EQ(Narrow(Pair.Key.First), "P2PClient");
            for (int32 Outcome = 0; Outcome < 5; ++Outcome)
            {
                Total += Pair.Value.Counts[Outcome];
                if (Pair.Value.Counts[Outcome] != 0)
                    EXPECT_EQ(Outcome, Row.Outcome) << int32(Row.Result);
            }
        }
        EXPECT_EQ(Total, Row.Outcome < 0 ? 0u : 1u) << int32(Row.Result);
    }
    // The platform pointer is empty here, as it would be for a platform already gone; the call has
    // to return without touching it.
    RecordP2PUsage(TWeakPointer<FVaveRazidPlatform>(), u"TAV_P2P_SendPacket", EUsageOutcome::Success);
}

// Runs the credentials against a real TURN server, so a relay candidate appears only if the
// backend's signature, the username and the configuration all fit together.
TEST_F(P2PClientTest, BackendCredentialsPassCoturnAndARelayOnlyConfigurationGathersARelayCandidate)
{
    ASSERT_TRUE(Backend().IsRunning());
    Backend().Clear();
    FSocketLayer::Get();
    RtcTest::FTurnServer Turn;
    ASSERT_TRUE(Turn.Start()) << "coturn did not start (scripts/install-deps.sh installs it)";
    // The backend signs the credentials with the same shared secret that coturn uses to check
    // them. The server therefore has to be started first.
    Backend().Control("POST", "/control/p2p/turn", "{\"ttl\":600000,\"secret\":\"" + Turn.GetSecret() + "\"}");
    TavTest::FTestConfigStore Store(u"P2PClientRelay.ini");
    Store.Add(Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[P2PClient]\nNetworkAddressAllowList=127.0.0.1\nIceServers=" +
                   Turn.Url() + "?transport=udp\n")
                  .
                  operator*());
    MakePlatform();
    LogIn("00000000000000000000000000000f01");
    ASSERT_TRUE(TickUntil([&] { return P2P->HasValidTurnCredentials(); })) << Backend().Requests();
    // The relay setting is read when the configuration is built, so it has to be chosen before the
    // call below.
    P2P->SetRelayControl(TAV_RC_ForceRelays);
    ASSERT_NE(P2P->GetPeerConnectionFactory(), nullptr);
    ExpectRelayCandidate(*P2P->GetPeerConnectionFactory(), P2P->BuildRtcConfiguration());
}

// Lets the settings arrive as they would in production, by download from the backend, and then
// follows them to a relay candidate. It makes the platform itself, because MakePlatform would mark
// the configuration as loaded before the document arrived.
TEST_F(P2PClientTest, TheProductDocumentConfiguresTheComponentAndItsRelayWorksEndToEnd)
{
    ASSERT_TRUE(Backend().IsRunning());
    Backend().Clear();
    FSocketLayer::Get();
    RtcTest::FTurnServer Turn;
    ASSERT_TRUE(Turn.Start()) << "coturn did not start (scripts/install-deps.sh installs it)";
    Backend().Control("POST", "/control/p2p/turn", "{\"ttl\":600000,\"secret\":\"" + Turn.GetSecret() + "\"}");
    // coturn answers STUN too: it plays the run's two STUN responders under two spellings.
    const std::string Port = std::to_string(Turn.Port);
    // Each object under "client" acts as a configuration section. The array of ICE servers stands
    // for the repeated IceServers keys of the text form, and numbers and booleans are written as
    // JSON values. Two STUN entries keep the default servers out of the draw.
    Backend().Control("PUT", "/control/product-document",
                      "{\"client\":{\"P2PClient\":{\"IceServers\":[\"stun:127.0.0.1:" + Port +
                          "\",\"stun:localhost:" + Port + "\",\"turn:127.0.0.1:" + Port +
                          "?transport=udp\"],\"NetworkAddressAllowList\":[\"127.0.0.1\"],\"P2PMinPort\":0},"
                          "\"VellP2P\":{\"bIsDataReliable\":true,\"bIsDataOrdered\":true}}}");
    TavTest::FTestConfigStore Store(u"P2PClientDocument.ini");
    Store.Add(Wide("[SDKConfig]\nBaseUrl=\"" + Backend().Url() + "\"\n[HTTP]\nAllowedDomains=127.0.0.1\n").operator*());
    // The account service's operations have no component of their own yet: the platform points them at the backend.
    Platform = MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"TAVAuth", ""}}, std::nullopt);
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
    TavTest::FBackendPlatform* Made = Platform.Get();
    const TSharedPointer<FSDKConfigClient> Client = Made->GetComponent<FSDKConfigClient>();
    ASSERT_TRUE(Client);
    auto TickMadeUntil = [&](const std::function<bool()>& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            Made->Tick();
            if (Done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    // The component is asked for only after the document has loaded, and the checks below expect
    // its values without any call to UpdateConfiguration.
    ASSERT_TRUE(TickMadeUntil([&] { return Client->IsProductConfigLoaded(); })) << Backend().Requests();

    ASSERT_NE(Made->GetP2PInterface(), nullptr);
    const TSharedPointer<FP2PClient> Component = Made->GetComponent<FP2PClient>();
    ASSERT_TRUE(Component);
    EXPECT_TRUE(Component->IsNetworkInitialized());
    EXPECT_EQ(Narrow(Component->GetTurnServer()), "turn:127.0.0.1:" + Port + "?transport=udp");
    // Compared as a set, because the two servers are drawn at random and may come in either order.
    const std::set<std::string> Stun = {Narrow(Component->GetStunServers()[0]), Narrow(Component->GetStunServers()[1])};
    EXPECT_EQ(Stun, (std::set<std::string>{"stun:127.0.0.1:" + Port, "stun:localhost:" + Port}));
    EXPECT_EQ(Component->GetDefaultReliability(), 2);
    EXPECT_EQ(Component->GetMinPort(), 0);
    ASSERT_TRUE(Component->GetNetworkManager());
    ASSERT_EQ(Component->GetNetworkManager()->GetAllowedAddresses().size(), 1u);
    EXPECT_EQ(std::string(Component->GetNetworkManager()->GetAllowedAddresses()[0].c_str()), "127.0.0.1");

    // A product user logs in: relay credentials from the backend, then a relay candidate through coturn.
    const std::string Name = "00000000000000000000000000000f02";
    // The same steps as in LogIn, with the login state stored before the change is announced.
    const FProductUserId User = FProductUserId::FromString(Wide(Name));
    FConnectLoginState State;
    State.AccessToken = Wide(BackendToken(Name));
    State.Expiry = 1e12;
    Made->GetComponent<FConnectComponent>()->SetLoginStateForTesting(User, State);
    Made->RelayConnectLoginStatusChanged(User, 0, 2);
    ASSERT_TRUE(TickMadeUntil([&] { return Component->HasValidTurnCredentials(); })) << Backend().Requests();
    Component->SetRelayControl(TAV_RC_ForceRelays);
    ExpectRelayCandidate(*Component->GetPeerConnectionFactory(), Component->BuildRtcConfiguration());
}
