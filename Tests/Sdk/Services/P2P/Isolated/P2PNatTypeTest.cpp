/// \file NAT type detection through the P2P component against real STUN servers on loopback: coturn (open) and the
/// scripted responder (moderate, strict, unknown); one detection for queries that overlap, answered in order; the
/// failure results and what the cache keeps; the cancel when the network stops; the server texts. Its own process:
/// the account-id registry and the WebRTC thread observer are process-wide.
#include "Sdk/Services/P2P/P2PClient.h"

#include "Core/Logging/LogCategories.h"
#include "LibRtc/WebRtcFacade.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "Tests/LibRtc/WebRtc/RtcStunResponder.h"
#include "Tests/LibRtc/WebRtc/RtcTurnServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

namespace
{
using RtcTest::FStunResponder;

// One completion as it arrived. Type stays unset when the detection gave no type at all, which the
// tests keep apart from a type that is present but Unknown.
struct FAnswer
{
    TAV_EResult Result = TAV_UnexpectedError;
    TOptionalValue<int32> Type;
    int32 Order = 0;
};

// Gives each test its own platform, online and with the P2P component running, so no cached NAT
// type carries over from one test to the next. A test names its servers with UseServers, asks with
// Query or Detect, and receives the answers while TickUntil drives the platform.
class P2PNatTypeTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        // The registry is process-wide and may already exist, so it is created only when it is not
        // ready.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        TavTest::FTestBackend::Get();
    }
    // The order matters: the base starts the log capture, the settings and the thread observer are
    // in place before the platform is made, and the P2P component is looked up only once the
    // network status is online.
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // Loopback is named in both lists because the coturn and scripted servers are addressed as
        // 127.0.0.1.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[P2PClient]\nNetworkAddressAllowList=127.0.0.1\n");
        LibRtc::FWebRtcFacade::InstallThreadObserver();
        Platform =
            MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"TAVAuth", ""}}, std::nullopt);
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        if (const auto Client = Platform->GetComponent<FSDKConfigClient>())
            Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
        // The WebRTC side of the component follows this status: IsNetworkInitialized is expected
        // to be true after it, and false again once a test goes offline.
        Platform->SetNetworkStatus(TAV_NS_Online);
        ASSERT_NE(Platform->GetP2PInterface(), nullptr);
        P2P = Platform->GetComponent<FP2PClient>();
        ASSERT_TRUE(P2P);
        ASSERT_TRUE(P2P->IsNetworkInitialized());
    }
    // Undoes SetUp in reverse. The fixture drops its own reference to the component before the
    // shutdown, and the thread observer goes only after the platform. gtest also runs this when an
    // assertion in SetUp fails, so the platform may be null here.
    void TearDown() override
    {
        P2P.Reset();
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        LibRtc::FWebRtcFacade::RemoveThreadObserver();
        FProcessLogTest::TearDown();
    }

    // Both STUN servers of the component (it draws two).
    void UseServers(uint16_t PortA, uint16_t PortB)
    {
        // The old store must go first. With the assignment alone, the new store would be built
        // while the old one of the same name still existed.
        Servers.reset();
        Servers = std::make_unique<TavTest::FTestConfigStore>(u"P2PNatServers.ini");
        // The second entry spells the scheme in upper case, so the detections also rely on the
        // scheme being matched without regard to case.
        Servers->Add(*Wide("[P2PClient]\nIceServers=stun:127.0.0.1:" + std::to_string(PortA) +
                           "\nIceServers=STUN:127.0.0.1:" + std::to_string(PortB) + "\n"));
        // Makes the component take up the list just added; a test that changes Servers by hand has
        // to call it too.
        P2P->UpdateConfiguration();
    }
    // Starts a query and returns without waiting. Out is captured by reference, so it must outlive
    // the completion.
    void Query(std::vector<FAnswer>& Out)
    {
        P2P->QueryNatType(FNatDetectionCompletion(
            [&Out](TAV_EResult Result, TOptionalValue<int32> Type) {
                // Order is the number of answers already held, read before the push: the first
                // answer gets 0 and the second 1.
                Out.push_back(FAnswer{Result, Type, int32(Out.size())});
            }));
    }
    // Ticks the platform until Done holds or the time is up. Done is tested before the first tick
    // and once more at the end, so a condition met by the very last tick still counts.
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 15.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platform->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Done();
    }
    // Runs one query to its end. It uses EXPECT because gtest's ASSERT macros need a function
    // returning void; after a time-out the vector comes back empty.
    std::vector<FAnswer> Detect()
    {
        std::vector<FAnswer> Answers;
        Query(Answers);
        EXPECT_TRUE(TickUntil([&] { return !Answers.empty(); }));
        return Answers;
    }

    // Declared before the platform, so it is destroyed after it and the settings last as long as
    // their reader.
    TavTest::FTestConfigStore Config{u"P2PNatTypeTest.ini"};
    // Null until a test calls UseServers; while it is null, the component's built-in server list
    // applies.
    std::unique_ptr<TavTest::FTestConfigStore> Servers;
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    TSharedPointer<FP2PClient> P2P;
};

TEST_F(P2PNatTypeTest, CoturnOnLoopbackIsOpen)
{
    RtcTest::FTurnServer Turn;
    ASSERT_TRUE(Turn.Start()) << "coturn did not start (scripts/install-deps.sh installs it)";
    // One coturn fills both server entries, so both probes go to the same port.
    UseServers(Turn.Port, Turn.Port);
    // Through the exported functions, as the game asks.
    const TAV_HP2P Handle = static_cast<TAV_HP2P>(Platform->GetP2PInterface()->GetGameHandle<FP2PClient>());
    const TAV_P2P_GetNATTypeOptions GetOptions{TAV_P2P_GETNATTYPE_API_LATEST};
    // Starts at a value the call should not leave behind: finding Unknown afterwards proves that
    // the output is written even when the result is TAV_NotFound.
    TAV_ENatType Cached = TAV_NAT_Strict;
    EXPECT_EQ(TAV_P2P_GetNATType(Handle, &GetOptions, &Cached), TAV_NotFound);
    EXPECT_EQ(Cached, TAV_NAT_Unknown);
    std::vector<TAV_P2P_QueryNATTypeInfo> Answers;
    const TAV_P2P_QueryNATTypeOptions Options{TAV_P2P_QUERYNATTYPE_API_LATEST};
    // The exported call takes a plain function pointer, so the lambda captures nothing and reaches
    // the vector through ClientData. The info is copied, as the pointer is used only inside the
    // callback.
    TAV_P2P_QueryNATType(Handle, &Options, &Answers,
                         [](const TAV_P2P_QueryNATTypeInfo* Info)
                         { static_cast<std::vector<TAV_P2P_QueryNATTypeInfo>*>(Info->ClientData)->push_back(*Info); });
    ASSERT_TRUE(TickUntil([&] { return !Answers.empty(); }));
    ASSERT_EQ(Answers.size(), 1u);
    EXPECT_EQ(Answers[0].ResultCode, TAV_Success);
    EXPECT_EQ(Answers[0].NATType, TAV_NAT_Open);
    EXPECT_EQ(TAV_P2P_GetNATType(Handle, &GetOptions, &Cached), TAV_Success);
    EXPECT_EQ(Cached, TAV_NAT_Open);
    // The component's own cache must agree with what the exported getter returned.
    ASSERT_TRUE(P2P->GetCachedNatType().IsSet());
    EXPECT_EQ(P2P->GetCachedNatType().GetValue(), int32(TAV_NAT_Open));
    EXPECT_FALSE(P2P->IsNatDetectionRunning());
}

// Each row names the modes of the two scripted servers, the type expected from them and the full
// text of the log line. All rows use the same component, so each result has to replace the one
// cached by the row before: Moderate, Strict, Unknown, then Open.
TEST_F(P2PNatTypeTest, TheScriptedServersGiveModerateStrictAndUnknown)
{
    struct FCase
    {
        const char* ModeA;
        const char* ModeB;
        TAV_ENatType Expected;
        const char16_t* Line;
    } Cases[] = {
        {"fixed", "fixed", TAV_NAT_Moderate, u"NAT Type was Non-Symmetric"},
        {"perserver", "perserver", TAV_NAT_Strict, u"NAT Type was Symmetric"},
        {"seen", "silent", TAV_NAT_Unknown, u"NAT Type was Unknown"},
        {"seen", "seen", TAV_NAT_Open, u"NAT Type was None"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.ModeA) + "/" + Case.ModeB);
        // A new responder for each row, with its ports handed to the component again; it must live
        // until Detect returns.
        FStunResponder Responder;
        ASSERT_TRUE(Responder.Start(Case.ModeA, Case.ModeB));
        UseServers(Responder.PortA, Responder.PortB);
        // Discards the lines logged so far, so that an earlier row's line cannot satisfy this one.
        TakeCategoryTexts("LogTAVP2P");
        const std::vector<FAnswer> Answers = Detect();
        ASSERT_EQ(Answers.size(), 1u);
        // Unknown is an outcome and not a failure: the seen/silent row also ends in TAV_Success
        // with a type present.
        EXPECT_EQ(Answers[0].Result, TAV_Success);
        ASSERT_TRUE(Answers[0].Type.IsSet());
        EXPECT_EQ(Answers[0].Type.GetValue(), int32(Case.Expected));
        bool bLogged = false;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVP2P"))
            bLogged |= Line == Case.Line;
        EXPECT_TRUE(bLogged);
        ASSERT_TRUE(P2P->GetCachedNatType().IsSet()) << "Unknown is cached too";
        EXPECT_EQ(P2P->GetCachedNatType().GetValue(), int32(Case.Expected));
    }
}

TEST_F(P2PNatTypeTest, OverlappingQueriesShareOneDetectionInOrder)
{
    FStunResponder Responder;
    ASSERT_TRUE(Responder.Start("perserver", "perserver"));
    UseServers(Responder.PortA, Responder.PortB);
    std::vector<FAnswer> Answers;
    TakeCategoryTexts("LogTAVP2P");
    Query(Answers);
    Query(Answers);
    // Counts waiting queries and not detections, hence 2 although a single detection serves both.
    // No tick has run yet, so neither can have been answered by one.
    EXPECT_EQ(P2P->NumPendingNatQueries(), 2);
    ASSERT_TRUE(TickUntil([&] { return Answers.size() == 2; }));
    // Two queries but one start line: the second query joined the detection already under way.
    int32 Starts = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVP2P"))
        Starts += Line == u"Starting NAT Detection";
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Answers[0].Order, 0);
    EXPECT_EQ(Answers[1].Order, 1);
    for (const FAnswer& Answer : Answers)
    {
        EXPECT_EQ(Answer.Result, TAV_Success);
        EXPECT_EQ(Answer.Type.GetValue(), int32(TAV_NAT_Strict));
    }
}

TEST_F(P2PNatTypeTest, AServerThatDoesNotResolveEmptiesTheCache)
{
    FStunResponder Responder;
    ASSERT_TRUE(Responder.Start("seen", "seen"));
    UseServers(Responder.PortA, Responder.PortB);
    // Fills the cache with Open first; without this, the empty cache at the end would prove
    // nothing.
    ASSERT_EQ(Detect()[0].Type.GetValue(), int32(TAV_NAT_Open));
    // The built-in servers name hosts that never resolve.
    Servers.reset();
    P2P->UpdateConfiguration();
    const std::vector<FAnswer> Answers = Detect();
    ASSERT_EQ(Answers.size(), 1u);
    // Unlike the seen/silent case, this failure carries no type, and so the cached Open is dropped
    // instead of being replaced by Unknown.
    EXPECT_EQ(Answers[0].Result, TAV_NoConnection);
    EXPECT_FALSE(Answers[0].Type.IsSet());
    EXPECT_FALSE(P2P->GetCachedNatType().IsSet());
}

TEST_F(P2PNatTypeTest, TheNetworkStoppingCancelsADetection)
{
    FStunResponder Responder;
    // Silent servers leave the detection waiting, so within the two seconds allowed below only the
    // network change can end it.
    ASSERT_TRUE(Responder.Start("silent", "silent"));
    UseServers(Responder.PortA, Responder.PortB);
    std::vector<FAnswer> Answers;
    Query(Answers);
    Platform->Tick();
    Platform->SetNetworkStatus(TAV_NS_Offline);
    EXPECT_FALSE(P2P->IsNetworkInitialized());
    ASSERT_TRUE(TickUntil([&] { return !Answers.empty(); }, 2.0)) << "well before the probe's own time-out";
    // A detection that was running ends as Canceled, while the query made afterwards, which could
    // not start, ends as InvalidState.
    EXPECT_EQ(Answers[0].Result, TAV_Canceled);
    EXPECT_FALSE(Answers[0].Type.IsSet());
    EXPECT_FALSE(P2P->GetCachedNatType().IsSet());
    // With no network thread a query is refused on the next tick.
    Answers.clear();
    Query(Answers);
    ASSERT_TRUE(TickUntil([&] { return !Answers.empty(); }, 2.0));
    EXPECT_EQ(Answers[0].Result, TAV_InvalidState);
}

// Calls the starting function directly. A false return still runs the completion: three refusals
// give three answers without a single tick, so a caller must not answer the query a second time
// itself.
TEST_F(P2PNatTypeTest, StartRefusesNoServersAndAQuittingThread)
{
    std::vector<FAnswer> Answers;
    const auto Record = [&](TAV_EResult Result, TOptionalValue<int32> Type) {
        Answers.push_back(FAnswer{Result, Type, 0});
    };
    EXPECT_FALSE(StartNatTypeDetection(P2P->GetNetworkThread(), P2P->GetWorkerThread(), {}, TArray<FWideString>(),
                                       FNatDetectionCompletion(Record)));
    // Neither entry has a host, with or without a port, so the list counts as having no usable
    // server, just like the empty one.
    TArray<FWideString> Empty;
    Empty.Add(u"stun:");
    Empty.Add(u"stun::3478");
    EXPECT_FALSE(StartNatTypeDetection(P2P->GetNetworkThread(), P2P->GetWorkerThread(), {}, Empty,
                                       FNatDetectionCompletion(Record)));
    auto Quitting = std::make_shared<LibRtc::FRtcThread>("TAVP2PTestQuit", LibRtc::FRtcThread::EKind::Network);
    // The thread is told to quit before it is used. The server text is well formed this time, so
    // the refusal comes from the thread.
    Quitting->Quit();
    TArray<FWideString> One;
    One.Add(u"stun:127.0.0.1:1");
    EXPECT_FALSE(StartNatTypeDetection(Quitting, P2P->GetWorkerThread(), {}, One, FNatDetectionCompletion(Record)));
    ASSERT_EQ(Answers.size(), 3u);
    EXPECT_EQ(Answers[0].Result, TAV_InvalidParameters);
    EXPECT_EQ(Answers[1].Result, TAV_InvalidParameters);
    EXPECT_EQ(Answers[2].Result, TAV_InvalidState);
    for (const FAnswer& Answer : Answers)
        EXPECT_FALSE(Answer.Type.IsSet());
}

// Feeds results straight into the component, with no probe, to follow the cache and the analytics
// event through a chosen sequence.
TEST_F(P2PNatTypeTest, TheResultEventIsRecordedOnlyWhenTheCachedTypeChanges)
{
    const TSharedPointer<FAnalyticsClient> Analytics = Platform->GetComponent<FAnalyticsClient>();
    ASSERT_TRUE(Analytics);
    // Collects the NatResult events recorded so far, each as text of the form Name=Value; for
    // every attribute. The test compares only how many there are.
    const auto NatEvents = [&]
    {
        std::vector<std::string> Out;
        for (const FRecordedAnalyticsEvent& Event : Analytics->GetRecordedEvents())
        {
            if (!(Event.Name == FWideString(u"NatResult")))
                continue;
            std::string Text;
            for (const FAnalyticsAttribute& Attribute : Event.Attributes)
                Text += Narrow(Attribute.Name) + "=" + Narrow(Attribute.Value) + ";";
            Out.push_back(Text);
        }
        return Out;
    };
    // A baseline, so the test does not depend on events recorded before it.
    const size_t Before = NatEvents().size();
    P2P->OnNatTypeDetectionResult(TAV_Success, TOptionalValue<int32>(int32(TAV_NAT_Strict)));
    P2P->OnNatTypeDetectionResult(TAV_Success, TOptionalValue<int32>(int32(TAV_NAT_Strict)));
    EXPECT_EQ(NatEvents().size(), Before + 1) << "the same outcome again records nothing";
    // A failed probe keeps Unknown as a present type; a result without a type empties the cache.
    P2P->OnNatTypeDetectionResult(TAV_NoConnection, TOptionalValue<int32>(int32(TAV_NAT_Unknown)));
    ASSERT_TRUE(P2P->GetCachedNatType().IsSet());
    EXPECT_EQ(P2P->GetCachedNatType().GetValue(), int32(TAV_NAT_Unknown));
    P2P->OnNatTypeDetectionResult(TAV_UnexpectedError, TOptionalValue<int32>());
    EXPECT_FALSE(P2P->GetCachedNatType().IsSet());
    // Three changes out of four calls: none to Strict, Strict to Unknown, and Unknown to none. The
    // repeated Strict adds nothing.
    EXPECT_EQ(NatEvents().size(), Before + 3);
}

// Plain text parsing, so it needs neither the fixture nor a platform. The scheme is optional and
// its case is ignored, a missing port becomes 3478, and the brackets around an IPv6 host are
// removed. Only a missing host or an unclosed bracket is refused.
TEST(P2PStunServerText, HostAndPort)
{
    struct FCase
    {
        const char16_t* Text;
        bool bParsed;
        const char* Host;
        uint16_t Port;
    } Cases[] = {
        {u"STUN:stun.example.com:19302", true, "stun.example.com", 19302},
        {u"stun:host", true, "host", 3478},
        {u"host:80", true, "host", 80},
        {u"stun:host:abc", true, "host", 0},
        {u"stun:[2001:db8::1]:3478", true, "2001:db8::1", 3478},
        {u"stun:[::1]", true, "::1", 3478},
        {u"stun:[::1", false, "", 0},
        {u"stun:", false, "", 0},
        {u"stun:host:70000", true, "host", 0},
    };
    // A bad port does not refuse the text: it parses with port 0. For 70000, which is above 65535,
    // that also shows the number is not wrapped to 16 bits, which would give 4464.
    for (const FCase& Case : Cases)
    {
        LibRtc::FRtcSocketAddress Address;
        EXPECT_EQ(ParseStunServerAddress(Case.Text, Address), Case.bParsed) << Narrow(FWideString(Case.Text));
        // The address is compared only when the text parsed; its contents after a refusal are left
        // open.
        if (Case.bParsed)
        {
            EXPECT_EQ(std::string(Address.Host.c_str()), Case.Host);
            EXPECT_EQ(Address.Port, Case.Port);
        }
    }
}
} // namespace
