/// \file The RTCAudio client's engine module on the audio engine's file layer: one engine start shared by the RTC
/// platforms of the process, the engine given back (its device-change notification first) with the last holder,
/// an engine the game started left alone, and the canceled tasks of a clear that follows an initialise at once.
#include "../RTCAudioTesting.h"

#include "Audio/Ziderod/ZiderodEngine.h"

#include <cstdlib>
#include <pthread.h>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using Vell::Tarnwick::RTCAudioClientPrivate::FAudioDeviceChangedObserver;
using Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule;

// A scope the library opened or closed, with the engine's state at that moment (read on the scope's thread, which
// for the teardown is the engine's own).
struct FScopeSeen
{
    bool bBegin = false;
    std::string Name;
    bool bEngineInitialized = false;
    bool bNotificationSet = false;

    bool operator==(const FScopeSeen&) const = default;
};

std::mutex GScopesLock;
std::vector<FScopeSeen> GScopes;

void Record(bool bBegin, const char* Name)
{
    const std::string Text(Name);
    if (Text.find("Ziderod") == std::string::npos && Text.find("FAudioDeviceChangedObserver") == std::string::npos)
        return;
    FZiderodEngine& Engine = GetZiderodEngine();
    // The notification handles belong to the engine's thread, the conference's signalling thread: read there only.
    char Thread[16] = {};
    pthread_getname_np(pthread_self(), Thread, sizeof(Thread));
    const bool bEngineThread = std::string(Thread).rfind("RtcSignaling", 0) == 0;
    const bool bNotification = bEngineThread && (Engine.RenderNotifyHandle != 0 || Engine.CaptureNotifyHandle != 0);
    const std::lock_guard<std::mutex> Guard(GScopesLock);
    GScopes.push_back({bBegin, Text.substr(Text.rfind("::") + 2), Engine.bInitialized.load() != 0, bNotification});
}

std::vector<FScopeSeen> TakeScopes()
{
    const std::lock_guard<std::mutex> Guard(GScopesLock);
    return std::move(GScopes);
}

size_t CountScopes(const std::vector<FScopeSeen>& Scopes, const std::string& Name)
{
    return size_t(std::count_if(Scopes.begin(), Scopes.end(),
                                [&](const FScopeSeen& Seen) { return Seen.bBegin && Seen.Name == Name; }));
}

bool EngineInitialized()
{
    return GetZiderodEngine().bInitialized.load() != 0;
}

class RTCZiderodModule : public TavTest::FRTCAsyncTest
{
protected:
    static void SetUpTestSuite()
    {
        char Template[] = "/tmp/tav-rtcmodule-XXXXXX";
        Folder = mkdtemp(Template);
        setenv("TAV_AUDIO_BACKEND", ("file:" + Folder).c_str(), 1);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + Folder).c_str()); }
    void SetUp() override
    {
        FRTCAsyncTest::SetUp();
        FScopeEventHooks::Get().BeginScope.store(TGameFunction(+[](const char* Name) { Record(true, Name); }));
        FScopeEventHooks::Get().EndScope.store(TGameFunction(+[](const char* Name) { Record(false, Name); }));
        TakeScopes();
    }
    void TearDown() override
    {
        for (TSharedPointer<FZiderodModule>& Module : Modules)
            Clear(*Module);
        Modules.clear();
        Drain(LibRtc::EThreadContext::Signaling);
        FScopeEventHooks::Get().BeginScope.store(nullptr);
        FScopeEventHooks::Get().EndScope.store(nullptr);
        if (Second)
        {
            Second->GetAsyncDispatcher()->Shutdown();
            Second.Reset();
        }
        FRTCAsyncTest::TearDown();
    }

    FZiderodModule& MakeModule(const TSharedPointer<FRTCPlatform>& On,
                               const FPlatformRTCOptions& Options = TavTest::EngineOptions())
    {
        Modules.push_back(MakeShared<FZiderodModule>(On, Options, MakeShared<FAudioDeviceChangedObserver>()));
        return *Modules.back();
    }
    TSharedPointer<FRTCPlatform> MakeSecondPlatform()
    {
        Second = MakeShared<FRTCPlatform>();
        EXPECT_TRUE(Second->GetAsyncDispatcher()->Init(Second));
        return Second;
    }
    // Both tasks run on the signalling thread; a task and its continuation are done once its flag is clear.
    static bool Settled(const FZiderodModule& Module)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Module.IsInitializeRequested() || Module.IsClearRequested())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            Drain(LibRtc::EThreadContext::Signaling);
        }
        return true;
    }
    static void Initialize(FZiderodModule& Module)
    {
        Module.InitializeAudioResources();
        ASSERT_TRUE(Settled(Module));
    }
    static void Clear(FZiderodModule& Module)
    {
        Module.ClearAudioResources();
        ASSERT_TRUE(Settled(Module));
    }

    static std::string Folder;
    std::vector<TSharedPointer<FZiderodModule>> Modules;
    TSharedPointer<FRTCPlatform> Second;
};
std::string RTCZiderodModule::Folder;

TEST_F(RTCZiderodModule, TwoPlatformsShareOneEngineStartAndTheLastReleaseShutsItDownAfterTheNotification)
{
    FZiderodModule& First = MakeModule(Platform);
    FZiderodModule& Other = MakeModule(MakeSecondPlatform());
    // A second request while the first is pending starts no second task.
    First.InitializeAudioResources();
    First.InitializeAudioResources();
    ASSERT_TRUE(Settled(First));
    Initialize(Other);
    EXPECT_TRUE(First.HoldsEngine());
    EXPECT_TRUE(Other.HoldsEngine());
    EXPECT_TRUE(EngineInitialized());
    std::vector<FScopeSeen> Scopes = TakeScopes();
    EXPECT_EQ(CountScopes(Scopes, "InitializeResources"), 2u);
    EXPECT_EQ(CountScopes(Scopes, "InitializeZiderod"), 1u) << "one engine start for both";
    EXPECT_EQ(CountScopes(Scopes, "FZiderodAudioDeviceChangedObserver"), 1u);
    EXPECT_EQ(LinesWith(u"Unable to register").size(), 0u);

    // Clearing one keeps the engine for the other; the engine still reports device changes.
    Clear(First);
    EXPECT_FALSE(First.HoldsEngine());
    EXPECT_TRUE(Other.HoldsEngine());
    EXPECT_TRUE(EngineInitialized());
    Scopes = TakeScopes();
    EXPECT_EQ(CountScopes(Scopes, "~FBaseZiderodInitHandlerPrivate"), 0u);
    EXPECT_EQ(CountScopes(Scopes, "~FZiderodAudioDeviceChangedObserver"), 0u);
    EXPECT_TRUE(GetZiderodEngine().RenderNotifyHandle != 0);

    // The last release: the notification is removed while the engine still runs, then the engine goes, once.
    Clear(Other);
    EXPECT_FALSE(EngineInitialized());
    const std::vector<FScopeSeen> Teardown = TakeScopes();
    const std::vector<FScopeSeen> Expected{
        {true, "~FBaseZiderodInitHandlerPrivate", true, true},
        {true, "~FZiderodAudioDeviceChangedObserver", true, true},
        {false, "~FZiderodAudioDeviceChangedObserver", true, false},
        {false, "~FBaseZiderodInitHandlerPrivate", false, false},
    };
    std::vector<FScopeSeen> Destructors;
    for (const FScopeSeen& Seen : Teardown)
    {
        if (Seen.Name.front() == '~')
            Destructors.push_back(Seen);
    }
    EXPECT_EQ(Destructors, Expected);

    // A later request starts the engine again.
    Initialize(First);
    EXPECT_TRUE(First.HoldsEngine());
    EXPECT_TRUE(EngineInitialized());
    Clear(First);
    EXPECT_FALSE(EngineInitialized());
}

TEST_F(RTCZiderodModule, AnEngineTheGameStartedIsNeverShutDownByTheModule)
{
    // The game starts the engine on the signalling thread and takes the devices-changed notification itself.
    static std::atomic<int32> GameNotifications{0};
    RunOn(LibRtc::EThreadContext::Signaling,
          []
          {
              TAV_Ziderod_InitializeOptions Options{1, nullptr};
              ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
              ASSERT_EQ(TAV_Audio_SetNotifyDevicesChanged(
                            nullptr, nullptr, [](const TAV_Audio_DevicesChangedCallbackInfo*) { ++GameNotifications; }),
                        TAV_Success);
          });
    FZiderodModule& Module = MakeModule(Platform);
    Initialize(Module);
    EXPECT_FALSE(Module.HoldsEngine());
    EXPECT_EQ(LinesWith(u"Unable to register devices changed notification").size(), 1u);
    // Clearing finds nothing held; the module is even dropped without harm.
    Clear(Module);
    Modules.clear();
    Drain(LibRtc::EThreadContext::Signaling);
    const std::vector<FScopeSeen> Scopes = TakeScopes();
    EXPECT_EQ(CountScopes(Scopes, "FZiderodAudioDeviceChangedObserver"), 0u);
    EXPECT_EQ(CountScopes(Scopes, "~FZiderodAudioDeviceChangedObserver"), 0u);
    EXPECT_TRUE(EngineInitialized());
    EXPECT_TRUE(GetZiderodEngine().RenderNotifyHandle != 0) << "the game's notification stays";
    RunOn(LibRtc::EThreadContext::Signaling,
          []
          {
              EXPECT_EQ(TAV_Audio_RemoveNotifyDevicesChanged(), TAV_Success);
              EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_Success) << "the engine is still the game's, on its thread";
          });
}

TEST_F(RTCZiderodModule, AStartTheEngineRefusesLeavesItFreeForALaterOne)
{
    // An empty library path: the engine refuses the start and nothing is held.
    FZiderodModule& Refused = MakeModule(Platform, FPlatformRTCOptions{});
    Initialize(Refused);
    EXPECT_FALSE(Refused.HoldsEngine());
    EXPECT_FALSE(EngineInitialized());
    FZiderodModule& Good = MakeModule(Platform);
    Initialize(Good);
    EXPECT_TRUE(Good.HoldsEngine());
    // The refused module tries again and now shares the running engine.
    Initialize(Refused);
    EXPECT_TRUE(Refused.HoldsEngine());
    Clear(Good);
    EXPECT_TRUE(EngineInitialized());
    Clear(Refused);
    EXPECT_FALSE(EngineInitialized());
}

TEST_F(RTCZiderodModule, AClearRightAfterAnInitializeCancelsBothAndLeavesTheEngineAlone)
{
    FZiderodModule& Module = MakeModule(Platform);
    // The signalling thread is held so that the initialise task is still queued when the clear comes.
    TavTest::FRTCGate Gate;
    TCallable<void()> Hold = [&Gate] { Gate.Wait(); };
    ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(LibRtc::EThreadContext::Signaling, Hold), 0);
    Module.InitializeAudioResources();
    Module.ClearAudioResources();
    Gate.Open();
    ASSERT_TRUE(Settled(Module));
    const std::vector<std::u16string> Lines = LinesWith(u"' has been canceled due to ");
    EXPECT_EQ(Lines,
              (std::vector<std::u16string>{u"'InitializeAudioResources' has been canceled due to shutdown requested",
                                           u"'ClearAudioResources' has been canceled due to nothing initialized"}));
    EXPECT_FALSE(Module.HoldsEngine());
    EXPECT_FALSE(EngineInitialized());
    EXPECT_EQ(CountScopes(TakeScopes(), "InitializeZiderod"), 0u);
    // Nothing pending or held: a clear starts nothing.
    Module.ClearAudioResources();
    EXPECT_FALSE(Module.IsClearRequested());
}

TEST(RTCAudioDeviceChanges, ABurstIsReportedOnceASecondAndASingleChangeAfterTheQuietTime)
{
    struct FCase
    {
        const char* Name;
        int32 RaiseEveryMs;
        int32 RaiseUntilMs;
        std::vector<double> Reports;
    };
    // Polled every 10 ms: a report comes at the first poll past 0.2 s after the last raise or 1.0 s after the first
    // (within a poll: the boundary itself is left to the rounding of the times).
    const FCase Cases[] = {
        {"single", 1000, 1, {0.21}},
        {"every 0.1 s for 3 s", 100, 3000, {1.01, 2.11, 3.11}},
        {"every 0.3 s, each alone", 300, 700, {0.21, 0.51, 0.81}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        int32 NowMs = 0;
        FAudioDeviceChangedObserver Listener([&] { return NowMs / 1000.0; });
        std::vector<double> Reports;
        for (NowMs = 0; NowMs <= 5000; NowMs += 10)
        {
            if (NowMs < Case.RaiseUntilMs && NowMs % Case.RaiseEveryMs == 0)
                Listener.Raise();
            if (Listener.TakeSettledChange())
                Reports.push_back(NowMs / 1000.0);
        }
        ASSERT_EQ(Reports.size(), Case.Reports.size());
        for (size_t Index = 0; Index < Reports.size(); ++Index)
            EXPECT_NEAR(Reports[Index], Case.Reports[Index], 0.011) << Index;
        EXPECT_FALSE(Listener.IsPending());
    }
}

TEST_F(RTCZiderodModule, AModuleDroppedWhileHoldingTheEngineGivesItBackOnTheEngineThread)
{
    FZiderodModule& Module = MakeModule(Platform);
    Initialize(Module);
    ASSERT_TRUE(EngineInitialized());
    Modules.clear();
    Drain(LibRtc::EThreadContext::Signaling);
    EXPECT_FALSE(EngineInitialized());
    // And the next start works.
    Initialize(MakeModule(Platform));
    EXPECT_TRUE(EngineInitialized());
}
} // namespace
