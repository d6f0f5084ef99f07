/// \file The game's scope hooks in one started library: its own scopes, the engine's threads as "|TAV|  " texts,
/// the filtered WebRTC trace events, and nothing once the game-call gate is closed or the library has shut down.
#include "Sdk/Platform/ScopeEvents.h"

#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/PlatformThreading.h"
#include "LibRtc/WebRtcFacade.h"
#include "Support/InitializeOptions.h"
#include "Support/SelfProcess.h"

#include "tav_init.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace
{
std::mutex GLock;
std::vector<std::string> GEvents;

void Record(std::string Event)
{
    std::lock_guard<std::mutex> Guard(GLock);
    GEvents.push_back(std::move(Event));
}

std::vector<std::string> TakeEvents()
{
    std::lock_guard<std::mutex> Guard(GLock);
    std::vector<std::string> Out;
    Out.swap(GEvents);
    return Out;
}

void OnBegin(const char* Name)
{
    Record(std::string("begin ") + Name);
}
void OnEnd(const char* Name)
{
    Record(std::string("end ") + Name);
}
void OnThreadAdded(uint32_t Id, const char* Text)
{
    Record("added " + std::to_string(Id) + " " + Text);
}
void OnThreadRemoved(uint32_t Id, const char* Text)
{
    Record("removed " + std::to_string(Id) + " " + Text);
}

class FQuickRunnable final : public FThreadRunnable
{
public:
    uint32_t Run() override
    {
        Id = FPlatformThreading::GetCurrentThreadId();
        return 0;
    }
    uint32_t Id = 0;
};

class ScopeHooks : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static TAV_ScopeHookOptions Hooks{2, &OnBegin, &OnEnd, &OnThreadAdded, &OnThreadRemoved};
        static TAV_ReservedInitOptions Reserved{2, 0, &Hooks, nullptr};
        TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Scope Hooks");
        Options.ReservedOptions = &Reserved;
        ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
        TakeEvents();
    }
};
} // namespace

TEST_F(ScopeHooks, TheGamesScopesAndTheLibrarysReachTheHooks)
{
    TAV_BeginScopeEvent("Game::Frame");
    BeginScopeEvent("Vell::Tarnwick::FVaveRazidPlatform::Tick");
    EndScopeEvent("Vell::Tarnwick::FVaveRazidPlatform::Tick");
    TAV_EndScopeEvent("Game::Frame");
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"begin Game::Frame", "begin Vell::Tarnwick::FVaveRazidPlatform::Tick",
                                        "end Vell::Tarnwick::FVaveRazidPlatform::Tick", "end Game::Frame"}));
}

TEST_F(ScopeHooks, EngineThreadsArriveWithTheirNames)
{
    FQuickRunnable Runnable;
    FPlatformThread* Thread = FPlatformThread::Create(&Runnable, u"Worker");
    ASSERT_NE(Thread, nullptr);
    Thread->WaitForExit();
    delete Thread;
    const std::string Id = std::to_string(Runnable.Id);
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"added " + Id + " |TAV|  Worker", "removed " + Id + " |TAV|  Worker"}));
}

TEST_F(ScopeHooks, OnlyTheSixMediaTraceEventsWithBeginOrEnd)
{
    struct FCase
    {
        char Phase;
        const char* Name;
        const char* Expected;
    };
    const FCase Cases[] = {
        {'B', "NetEqImpl::GetAudio", "begin NetEqImpl::GetAudio"},
        {'E', "NetEqImpl::GetAudio", "end NetEqImpl::GetAudio"},
        {'X', "NetEqImpl::GetAudio", nullptr},
        {'B', "NetEqImpl::InsertPacket", nullptr},
        {'B', "AudioProcessing::ProcessStream_AudioFrame", "begin AudioProcessing::ProcessStream_AudioFrame"},
        {'E', "VCMGenericDecoder::Decode", "end VCMGenericDecoder::Decode"},
        {'B', "audioencoder::encode", nullptr},
    };
    for (const FCase& Case : Cases)
    {
        ASSERT_TRUE(LibRtc::FWebRtcFacade::EmitTraceEventForTesting(Case.Phase, "webrtc", Case.Name));
        const std::vector<std::string> Events = TakeEvents();
        if (Case.Expected == nullptr)
            EXPECT_TRUE(Events.empty()) << Case.Phase << " " << Case.Name;
        else
            EXPECT_EQ(Events, std::vector<std::string>{Case.Expected}) << Case.Phase << " " << Case.Name;
    }
}

// Once the process's exit has closed the game-call gate, nothing reaches the hooks: not the library's scopes, the
// game's own, the media trace events (from WebRTC's threads, still running while the exit shuts the library down)
// or the engine's threads.
TEST_F(ScopeHooks, ZyNothingReachesTheHooksThroughAClosedGate)
{
    // The gate never opens again: closed in a process of its own, so that the test after this one still hears.
    if (std::getenv("TAV_SCOPE_GATE_CHILD") == nullptr)
    {
        EXPECT_EQ(TavTest::RunOwnTest("ScopeHooks.ZyNothingReachesTheHooksThroughAClosedGate", {},
                                      {"TAV_SCOPE_GATE_CHILD=1"}),
                  0);
        return;
    }
    FGameCallGate::Close();
    TAV_BeginScopeEvent("Game::Late");
    BeginScopeEvent("Vell::Tarnwick::Late");
    EndScopeEvent("Vell::Tarnwick::Late");
    TAV_EndScopeEvent("Game::Late");
    EXPECT_TRUE(LibRtc::FWebRtcFacade::EmitTraceEventForTesting('B', "webrtc", "NetEqImpl::GetAudio"));
    EXPECT_TRUE(LibRtc::FWebRtcFacade::EmitTraceEventForTesting('E', "webrtc", "NetEqImpl::GetAudio"));
    FQuickRunnable Runnable;
    FPlatformThread* Thread = FPlatformThread::Create(&Runnable, u"Worker");
    ASSERT_NE(Thread, nullptr);
    Thread->WaitForExit();
    delete Thread;
    EXPECT_TRUE(TakeEvents().empty());
}

// Last: after shutdown the hooks, the tracer and the thread bindings are gone.
TEST_F(ScopeHooks, ZzShutdownRemovesEverything)
{
    ASSERT_EQ(TAV_Shutdown(), TAV_Success);
    TakeEvents();
    TAV_BeginScopeEvent("Game::Late");
    BeginScopeEvent("Vell::Tarnwick::Late");
    EXPECT_FALSE(LibRtc::FWebRtcFacade::EmitTraceEventForTesting('B', "webrtc", "NetEqImpl::GetAudio"));
    EXPECT_EQ(FScopeEventHooks::Get().ThreadAddedHandle, 0u);
    EXPECT_EQ(FScopeEventHooks::Get().ThreadRemovedHandle, 0u);
    EXPECT_TRUE(TakeEvents().empty());
}
