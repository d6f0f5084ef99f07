/// \file Real events across threads, the flag-only event and the event pools.
#include "Core/Platform/SyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::unique_ptr<FSyncEvent> MakeEvent(bool bManualReset)
{
    FSyncEvent* Event = FSyncEvent::Create(bManualReset);
    EXPECT_NE(Event, nullptr);
    return std::unique_ptr<FSyncEvent>(Event);
}

// Polls a counter until it reaches Expected, for at most about five seconds.
bool WaitForCount(const std::atomic<int>& Counter, int Expected)
{
    for (int Attempt = 0; Attempt < 5000 && Counter.load() < Expected; ++Attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Counter.load() >= Expected;
}
} // namespace

TEST(SyncEventWait, ZeroTimeoutOnUnsignalledEventFailsAtOnce)
{
    for (bool bManual : {false, true})
    {
        auto Event = MakeEvent(bManual);
        EXPECT_EQ(Event->IsManualReset(), bManual);
        EXPECT_FALSE(Event->Wait(0));
        EXPECT_FALSE(Event->Wait(5));
    }
}

TEST(SyncEventWait, InfiniteWaitReturnsAfterTriggerFromAnotherThread)
{
    auto Event = MakeEvent(false);
    std::atomic<bool> Returned{false};
    std::thread Waiter(
        [&]
        {
            EXPECT_TRUE(Event->Wait(FSyncEvent::WaitForever));
            Returned = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Returned.load());
    Event->Trigger();
    Waiter.join();
    EXPECT_TRUE(Returned.load());
}

TEST(SyncEventWait, AutoResetTriggerReleasesExactlyOneOfTwoWaiters)
{
    auto Event = MakeEvent(false);
    std::atomic<int> Released{0};
    std::vector<std::thread> Waiters;
    for (int Index = 0; Index < 2; ++Index)
        Waiters.emplace_back(
            [&]
            {
                EXPECT_TRUE(Event->Wait());
                ++Released;
            });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Event->Trigger();
    ASSERT_TRUE(WaitForCount(Released, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Released.load(), 1);
    Event->Trigger();
    for (auto& Waiter : Waiters)
        Waiter.join();
    EXPECT_EQ(Released.load(), 2);
    EXPECT_FALSE(Event->Wait(0)) << "each trigger was consumed by one wait";
}

TEST(SyncEventWait, ManualResetReleasesEveryWaiterAndStaysSignalledUntilReset)
{
    auto Event = MakeEvent(true);
    std::atomic<int> Released{0};
    std::vector<std::thread> Waiters;
    for (int Index = 0; Index < 3; ++Index)
        Waiters.emplace_back(
            [&]
            {
                EXPECT_TRUE(Event->Wait());
                ++Released;
            });
    Event->Trigger();
    for (auto& Waiter : Waiters)
        Waiter.join();
    EXPECT_EQ(Released.load(), 3);
    EXPECT_TRUE(Event->Wait(0));
    Event->Reset();
    EXPECT_FALSE(Event->Wait(0));
}

TEST(SyncEventWait, AutoResetSignalBeforeWaitIsKeptForOneWait)
{
    auto Event = MakeEvent(false);
    Event->Trigger();
    Event->Trigger();
    EXPECT_TRUE(Event->Wait(0));
    EXPECT_FALSE(Event->Wait(0));
}

TEST(SyncEventWait, TimedWaitLastsAtLeastItsTime)
{
    auto Event = MakeEvent(true);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Event->Wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(30));
}

TEST(SyncEventWait, PingPongBetweenTwoThreadsLosesNoSignal)
{
    auto Ping = MakeEvent(false);
    auto Pong = MakeEvent(false);
    constexpr int Rounds = 2000;
    int Shared = 0;
    std::thread Partner(
        [&]
        {
            for (int Round = 0; Round < Rounds; ++Round)
            {
                ASSERT_TRUE(Ping->Wait());
                ++Shared;
                Pong->Trigger();
            }
        });
    for (int Round = 0; Round < Rounds; ++Round)
    {
        Ping->Trigger();
        ASSERT_TRUE(Pong->Wait());
        EXPECT_EQ(Shared, Round + 1);
    }
    Partner.join();
}

TEST(SingleThreadEvent, WaitNeverBlocksAndKeepsSignalOnlyInManualMode)
{
    FSingleThreadEvent Manual;
    ASSERT_TRUE(Manual.Prepare(true));
    EXPECT_TRUE(Manual.Wait(FSyncEvent::WaitForever)) << "never triggered, still returns at once";
    EXPECT_TRUE(Manual.IsTriggered());

    FSingleThreadEvent Auto;
    ASSERT_TRUE(Auto.Prepare(false));
    Auto.Trigger();
    EXPECT_TRUE(Auto.Wait(0));
    EXPECT_FALSE(Auto.IsTriggered());
}

namespace
{
struct FSpyEvent final : FSyncEvent
{
    std::vector<std::string>* Calls;
    bool bManual = true;
    explicit FSpyEvent(std::vector<std::string>* InCalls) : Calls(InCalls) {}
    bool Prepare(bool) override { return true; }
    bool IsManualReset() override { return bManual; }
    void Trigger() override { Calls->push_back("Trigger"); }
    void Reset() override { Calls->push_back("Reset"); }
    bool Wait(uint32_t, bool) override { return true; }
    ~FSpyEvent() override { Calls->push_back("Destroy"); }
};
} // namespace

TEST(SyncEventPool, GetEventHandsOutFreshUnsignalledEventsOfTheMode)
{
    for (bool bManual : {false, true})
    {
        FPooledSyncEvent* First = FSyncEventPool::GetEvent(bManual);
        FPooledSyncEvent* Second = FSyncEventPool::GetEvent(bManual);
        ASSERT_NE(First, nullptr);
        ASSERT_NE(Second, nullptr);
        EXPECT_NE(First->GetInner(), Second->GetInner());
        EXPECT_EQ(First->IsManualReset(), bManual);
        EXPECT_FALSE(First->Wait(0));
        First->Trigger();
        FSyncEventPool::ReturnEvent(First);
        FSyncEventPool::ReturnEvent(Second);
    }
    FSyncEventPool::ReturnEvent(nullptr);
}

TEST(SyncEventPool, ReturnEventResetsTheInnerEventBeforeDestroyingIt)
{
    std::vector<std::string> Calls;
    auto* Pooled = new FPooledSyncEvent(new FSpyEvent(&Calls));
    Pooled->Trigger();
    FSyncEventPool::ReturnEvent(Pooled);
    EXPECT_EQ(Calls, (std::vector<std::string>{"Trigger", "Reset", "Destroy"}));
}

TEST(SyncEventPool, PooledWrapperDestructorLeavesTheInnerEventAlive)
{
    std::vector<std::string> Calls;
    auto* Inner = new FSpyEvent(&Calls);
    delete new FPooledSyncEvent(Inner);
    EXPECT_TRUE(Calls.empty());
    delete Inner;
}
