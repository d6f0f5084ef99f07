/// \file The RTC async dispatcher on the conference client's real threads: where each mode and flag word runs a
/// task, the order of one tick, the shutdown wait (with a clock the test drives) and what state destruction reports.
#include "RTCAsyncTesting.h"

#include "LibRtc/Core/ResultCodes.h"
#include "Sdk/Platform/ScopeEvents.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{
using LibRtc::EThreadContext;
using Vell::Tarnwick::EInvokeAsyncModes;
using Vell::Tarnwick::FInvokeAsyncMode;
namespace Flags = Vell::Tarnwick::EInvokeAsyncFlags;

class RTCAsyncDispatcherTest : public TavTest::FRTCAsyncTest
{
protected:
    void Invoke(const char16_t* Name, EInvokeAsyncModes Mode, uint32 FlagWord, TCallable<void()> Task)
    {
        Dispatcher->Invoke(Name, FInvokeAsyncMode{Mode, FlagWord}, std::move(Task));
    }
    int64 Outstanding()
    {
        int64 Sum = 0;
        for (EInvokeAsyncModes Mode : {EInvokeAsyncModes::GameThread, EInvokeAsyncModes::Signaling,
                                       EInvokeAsyncModes::Network, EInvokeAsyncModes::Worker})
            Sum += Dispatcher->GetOutstandingTasks(Mode);
        return Sum;
    }
    // A clock that moves one second per reading while Advancing holds, and calls OnReading with the seconds it gives.
    void UseSteppingClock(TCallable<bool()> Advancing, TCallable<void(double)> OnReading)
    {
        Dispatcher->SetClockForTesting(
            [Advancing = std::move(Advancing), Now = 0.0, OnReading = std::move(OnReading)]() mutable
            {
                if (Advancing())
                    Now += 1.0;
                if (OnReading)
                    OnReading(Now);
                return Now;
            });
    }
};

TEST_F(RTCAsyncDispatcherTest, GameThreadTasksRunDirectlyQueueOrDropByTheirFlags)
{
    // Flags 3 on the game thread: inside Invoke, with its Verbose line.
    int32 Ran = 0;
    Invoke(u"Direct", EInvokeAsyncModes::GameThread, Flags::Defer | Flags::ExecuteDirectly, [&] { ++Ran; });
    EXPECT_EQ(Ran, 1);
    EXPECT_EQ(LinesWith(u"RTCAsync ExecuteInvokeOnMain task. TaskName=[Direct]").size(), 1u);
    EXPECT_EQ(Outstanding(), 0);

    // Flags 5 on the game thread: the next Tick, and not counted. Bits outside 1/2/4 change nothing.
    Invoke(u"Discardable", EInvokeAsyncModes::GameThread, Flags::Defer | Flags::Discardable | 0xF0u, [&] { ++Ran; });
    EXPECT_EQ(Ran, 1);
    EXPECT_EQ(Dispatcher->GetOutstandingTasks(EInvokeAsyncModes::GameThread), 0);
    Dispatcher->Tick();
    EXPECT_EQ(Ran, 2);

    // Flags 0 anywhere, and flags 2 off the game thread: never run, not queued, not left counted.
    Invoke(u"Nothing", EInvokeAsyncModes::GameThread, 0, [&] { ++Ran; });
    std::atomic<int32> OffThread{0};
    RunOn(EThreadContext::Network,
          [&]
          {
              Invoke(u"DirectElsewhere", EInvokeAsyncModes::GameThread, Flags::ExecuteDirectly, [&] { ++OffThread; });
              // Flags 3 from another thread: queued for the next Tick, counted until then.
              Invoke(u"FromNetwork", EInvokeAsyncModes::GameThread, Flags::Defer | Flags::ExecuteDirectly,
                     [&] { OffThread += 10; });
          });
    EXPECT_EQ(OffThread.load(), 0);
    EXPECT_EQ(Dispatcher->GetOutstandingTasks(EInvokeAsyncModes::GameThread), 1);
    Dispatcher->Tick();
    EXPECT_EQ(Ran, 2);
    EXPECT_EQ(OffThread.load(), 10);
    EXPECT_EQ(Outstanding(), 0);
}

TEST_F(RTCAsyncDispatcherTest, ConferenceTasksRunOnTheirThreadOrAreRefusedOffTheGameThread)
{
    // Signaling, flags 3, on the signalling thread: before Do returns, with no CanBe line.
    bool bRanInside = false;
    RunOn(EThreadContext::Signaling,
          [&]
          {
              bool bRan = false;
              Invoke(u"OnSignaling", EInvokeAsyncModes::Signaling, Flags::Defer | Flags::ExecuteDirectly,
                     [&] { bRan = OnThread(EThreadContext::Signaling); });
              bRanInside = bRan;
          });
    EXPECT_TRUE(bRanInside);
    EXPECT_TRUE(LinesWith(u"RTCAsync CanBe").empty());

    // Signaling from the game thread: queued, run on the signalling thread with its Execute line.
    std::promise<bool> Signaled;
    Invoke(u"Queued", EInvokeAsyncModes::Signaling, Flags::Defer | Flags::ExecuteDirectly,
           [&] { Signaled.set_value(OnThread(EThreadContext::Signaling)); });
    ASSERT_EQ(Signaled.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Drain(EThreadContext::Signaling);
    EXPECT_EQ(LinesWith(u"RTCAsync ExecuteInvokedOnSignaling task. TaskName=[Queued]").size(), 1u);

    // Worker, flags 3: the CanBe line with the unexpected-error code's name, then queued.
    std::promise<bool> Worked;
    Invoke(u"Work", EInvokeAsyncModes::Worker, Flags::Defer | Flags::ExecuteDirectly,
           [&] { Worked.set_value(OnThread(EThreadContext::Worker)); });
    ASSERT_EQ(Worked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Drain(EThreadContext::Worker);
    const std::u16string CanBe = std::u16string(u"RTCAsync CanBeInvokedOnWorkerDirectly failed.Result=[") +
                                 LibRtc::GetResultInfo(LibRtc::EResultCode::UnexpectedError).Name + u"]";
    const std::vector<std::u16string> WorkerLines = TakeCategoryTexts("LogTAVRTC");
    int32 CanBeLines = 0, ExecuteLines = 0;
    for (const std::u16string& Line : WorkerLines)
    {
        CanBeLines += Line.find(CanBe) != std::u16string::npos;
        ExecuteLines += Line.find(u"RTCAsync ExecuteInvokedOnWorker task. TaskName=[Work]") != std::u16string::npos;
    }
    EXPECT_EQ(CanBeLines, 1);
    EXPECT_EQ(ExecuteLines, 1);

    // From a conference thread, a conference task is refused with 12 and never runs; its count is released.
    std::atomic<int32> Refused{0};
    TakeCategoryTexts("LogTAVRTC");
    RunOn(EThreadContext::Worker,
          [&]
          {
              Invoke(u"Refused", EInvokeAsyncModes::Network, Flags::Defer | Flags::ExecuteDirectly, [&] { ++Refused; });
              Invoke(u"RefusedToo", EInvokeAsyncModes::Signaling, Flags::Defer, [&] { ++Refused; });
          });
    Drain(EThreadContext::Network);
    Drain(EThreadContext::Signaling);
    EXPECT_EQ(Refused.load(), 0);
    EXPECT_EQ(LinesWith(u"LibRTCCore: 'InGameThreadChecker' has been alarmed. ExpectedGameThread=[Id=[").size(), 2u);
    EXPECT_EQ(Outstanding(), 0);
}

TEST_F(RTCAsyncDispatcherTest, OneTickRunsWhatWasQueuedBeforeItInOrder)
{
    std::vector<std::string> Order;
    const uint32 Deferred = Flags::Defer | Flags::Discardable;
    Invoke(u"A", EInvokeAsyncModes::GameThread, Deferred, [&] { Order.push_back("A"); });
    Invoke(u"B", EInvokeAsyncModes::GameThread, Deferred,
           [&]
           {
               Order.push_back("B");
               // Invoke from inside a task: the tick holds no lock while tasks run.
               Invoke(u"D", EInvokeAsyncModes::GameThread, Deferred, [&] { Order.push_back("D"); });
               Invoke(u"E", EInvokeAsyncModes::GameThread, Flags::Defer | Flags::ExecuteDirectly,
                      [&] { Order.push_back("E"); });
           });
    Invoke(u"C", EInvokeAsyncModes::GameThread, Deferred, [&] { Order.push_back("C"); });
    Dispatcher->Tick();
    EXPECT_EQ(Order, (std::vector<std::string>{"A", "B", "E", "C"}));
    Dispatcher->Tick();
    EXPECT_EQ(Order, (std::vector<std::string>{"A", "B", "E", "C", "D"}));
}

TEST_F(RTCAsyncDispatcherTest, ShutdownRunsCountedTasksAndWarnsOnceAfterThirtySeconds)
{
    // A counted game-thread task queued before Shutdown runs during it.
    bool bQueuedRan = false;
    Invoke(u"Counted", EInvokeAsyncModes::GameThread, Flags::Defer, [&] { bQueuedRan = true; });
    // A worker task that finishes only once the wait has passed 40 s on the test's clock.
    std::atomic<bool> bRelease{false};
    std::atomic<bool> bStarted{false};
    std::atomic<bool> bWorkerRan{false};
    Invoke(u"Slow", EInvokeAsyncModes::Worker, Flags::Defer,
           [&]
           {
               bStarted = true;
               while (!bRelease.load())
                   std::this_thread::yield();
               bWorkerRan = true;
           });
    // Time passes only while the worker task is held, so the wait ends by the task, not by the limit.
    UseSteppingClock([&] { return bStarted.load() && !bRelease.load(); },
                     [&](double Now)
                     {
                         if (Now >= 40.0)
                             bRelease = true;
                     });
    Dispatcher->Shutdown();
    EXPECT_TRUE(bQueuedRan);
    EXPECT_TRUE(bWorkerRan.load());
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    int32 Warnings = 0, Errors = 0;
    for (const std::u16string& Line : Lines)
    {
        Warnings += Line.find(u"RTCAsyncDispatcher RTC tasks completion have been waiting for more than 30.000000 "
                              u"seconds") != std::u16string::npos;
        Errors +=
            Line.find(u"stops waiting") != std::u16string::npos || Line.find(u"undiscardable") != std::u16string::npos;
    }
    EXPECT_EQ(Warnings, 1);
    EXPECT_EQ(Errors, 0);

    // A second Shutdown, and Invoke and Tick without a state: nothing runs, nothing breaks.
    Dispatcher->Shutdown();
    bool bLate = false;
    Invoke(u"Late", EInvokeAsyncModes::GameThread, Flags::Defer | Flags::ExecuteDirectly, [&] { bLate = true; });
    Invoke(u"LateSignaling", EInvokeAsyncModes::Signaling, Flags::Defer, [&] { bLate = true; });
    Dispatcher->Tick();
    Drain(EThreadContext::Signaling);
    EXPECT_FALSE(bLate);
}

TEST_F(RTCAsyncDispatcherTest, ShutdownGivesUpAfterSixtySecondsAndReportsWhatIsLeft)
{
    std::atomic<bool> bRelease{false};
    std::atomic<bool> bStarted{false};
    Invoke(u"Stuck", EInvokeAsyncModes::Worker, Flags::Defer,
           [&]
           {
               bStarted = true;
               while (!bRelease.load())
                   std::this_thread::yield();
           });
    UseSteppingClock([&] { return bStarted.load(); }, {});
    Dispatcher->Shutdown();
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    bRelease = true;
    Drain(EThreadContext::Worker);
    int32 Warnings = 0, GaveUp = 0, Left = 0;
    for (const std::u16string& Line : Lines)
    {
        Warnings += Line.find(u"have been waiting for more than 30.000000 seconds") != std::u16string::npos;
        GaveUp += Line.find(u"RTCAsyncDispatcher Shutdown stops waiting for RTC tasks after 60.000000 seconds") !=
                  std::u16string::npos;
        Left += Line.find(u"RTCAsync Shutdown has the several(1) number of undiscardable 'InvokedOnWorker' tasks") !=
                std::u16string::npos;
    }
    EXPECT_EQ(Warnings, 1);
    EXPECT_EQ(GaveUp, 1);
    EXPECT_EQ(Left, 1);
}

TEST_F(RTCAsyncDispatcherTest, InitAgainDropsTheQueueAndReportsCountedTasksInIt)
{
    bool bRan = false;
    Invoke(u"Discarded", EInvokeAsyncModes::GameThread, Flags::Defer | Flags::Discardable, [&] { bRan = true; });
    Invoke(u"CountedLeft", EInvokeAsyncModes::GameThread, Flags::Defer, [&] { bRan = true; });
    ASSERT_TRUE(Dispatcher->Init(Platform));
    Dispatcher->Tick();
    EXPECT_FALSE(bRan);
    EXPECT_EQ(LinesWith(u"RTCAsync Shutdown has the several(1) number of undiscardable 'InvokeOnMain' tasks").size(),
              1u);
    EXPECT_EQ(Outstanding(), 0);
}
// The scopes begun, from any thread.
std::mutex GScopesLock;
std::vector<std::string> GScopes;
void RecordScope(const char* Name)
{
    const std::lock_guard<std::mutex> Guard(GScopesLock);
    GScopes.emplace_back(Name);
}
void IgnoreScopeEnd(const char*) {}

TEST_F(RTCAsyncDispatcherTest, OperationsBracketThemselvesWithTheirScopes)
{
    FScopeEventHooks::Get().BeginScope.store(TGameFunction(&RecordScope));
    FScopeEventHooks::Get().EndScope.store(TGameFunction(&IgnoreScopeEnd));
    Invoke(u"Direct", EInvokeAsyncModes::GameThread, Flags::Defer | Flags::ExecuteDirectly, [] {});
    Invoke(u"Later", EInvokeAsyncModes::GameThread, Flags::Defer | Flags::Discardable, [] {});
    Dispatcher->Tick();
    RunOn(EThreadContext::Signaling,
          [&] { Invoke(u"Signal", EInvokeAsyncModes::Signaling, Flags::Defer | Flags::ExecuteDirectly, [] {}); });
    Invoke(u"Work", EInvokeAsyncModes::Worker, Flags::Defer, [] {});
    Drain(EThreadContext::Worker);
    Dispatcher->Shutdown();
    FScopeEventHooks::Get().BeginScope.store(nullptr);
    FScopeEventHooks::Get().EndScope.store(nullptr);
    const std::string Private = "Vell::Tarnwick::RTCAsyncDispatcherPrivate::";
    const std::string Main = Private + "TRTCAsyncDispatcherInvokeHelper<EInvokeAsyncModes::GameThread>::";
    const std::string Web = Private + "TRTCAsyncDispatcherInvokeOnWebRtcThreadHelper<InvokeAsyncMode>::";
    const std::vector<std::string> Expected = {"Vell::Tarnwick::FRTCAsyncDispatcher::Tick",
                                               "Vell::Tarnwick::FRTCAsyncDispatcher::WaitAllTasks",
                                               Private + "TCommonRTCAsyncDispatcherInvokeHelper::Do",
                                               Private + "TCommonRTCAsyncDispatcherInvokeHelper::DoTaskDirectly",
                                               Main + "DeferTaskExecution",
                                               Main + "ExecuteTask",
                                               Web + "DeferTaskExecution",
                                               Web + "ExecuteTask"};
    const std::lock_guard<std::mutex> Guard(GScopesLock);
    for (const std::string& Name : Expected)
        EXPECT_NE(std::find(GScopes.begin(), GScopes.end(), Name), GScopes.end()) << Name;
    GScopes.clear();
}
} // namespace
