// A room's notification lists: ids in call order, firing lowest id first on the list as the firing found it, a
// media-thread firing that allocates nothing, and a media-thread list whose removal returns only after the firings
// that may still call the removed handler.
#include "Sdk/Rtc/RoomState/RTCRoomNotifications.h"
#include "Tests/Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

TEST(RTCRoomNotifications, HandlersAddedOrRemovedWhileFiringWaitForTheNextFiring)
{
    // A game-thread list and a media-thread one: the same rules, and a removal inside a handler does not wait.
    for (const ERTCNotifyList List : {ERTCNotifyList::ParticipantStatusChanged, ERTCNotifyList::AudioBeforeRender})
    {
        SCOPED_TRACE(int32(List));
        FRTCRoomNotifications Lists;
        std::vector<int> Calls;
        uint64 Second = 0;
        const uint64 First = Lists.Add(List,
                                       [&](void*)
                                       {
                                           Calls.push_back(1);
                                           // Removes the next handler and adds one: neither changes this firing.
                                           if (Second != 0)
                                           {
                                               EXPECT_TRUE(Lists.Remove(List, Second));
                                               Lists.Add(List, [&](void*) { Calls.push_back(3); });
                                           }
                                       });
        Second = Lists.Add(List, [&](void*) { Calls.push_back(2); });
        EXPECT_GT(Second, First);
        Lists.Fire(List, nullptr);
        EXPECT_EQ(Calls, (std::vector<int>{1, 2}));
        EXPECT_EQ(Second, 0u);
        Lists.Fire(List, nullptr);
        EXPECT_EQ(Calls, (std::vector<int>{1, 2, 1, 3}));
        EXPECT_TRUE(Lists.IsEmpty(ERTCNotifyList::Disconnected));
        EXPECT_FALSE(Lists.IsEmpty(List));
        EXPECT_TRUE(Lists.HasAny());
    }
}

TEST(RTCRoomNotifications, AMediaThreadFiringAllocatesNothing)
{
    ASSERT_TRUE(TavTest::IsCountingAllocatorInstalled());
    for (const int32 Listeners : {0, 1, 8})
    {
        SCOPED_TRACE(Listeners);
        FRTCRoomNotifications Lists;
        std::vector<uint64> Ids;
        std::atomic<int32> Calls{0};
        for (int32 Index = 0; Index < Listeners; ++Index)
            Ids.push_back(Lists.Add(ERTCNotifyList::AudioBeforeRender, [&](void*) { ++Calls; }));
        const TavTest::FAllocationDelta Allocations;
        for (int32 Frame = 0; Frame < 100; ++Frame)
        {
            if (!Lists.IsEmpty(ERTCNotifyList::AudioBeforeRender))
                Lists.Fire(ERTCNotifyList::AudioBeforeRender, nullptr);
        }
        EXPECT_EQ(Allocations.Calls(), 0);
        EXPECT_EQ(Calls.load(), 100 * Listeners);
        for (uint64 Id : Ids)
            EXPECT_TRUE(Lists.Remove(ERTCNotifyList::AudioBeforeRender, Id));
        EXPECT_FALSE(Lists.HasAny());
    }
}

TEST(RTCRoomNotifications, ARemovalReturnsOnlyAfterTheMediaThreadsFiringOfIt)
{
    FRTCRoomNotifications Lists;
    std::promise<void> Entered;
    std::promise<void> Release;
    std::shared_future<void> Released = Release.get_future().share();
    std::atomic<bool> bRunning{false};
    uint64 Id = Lists.Add(ERTCNotifyList::AudioBeforeSend,
                          [&](void*)
                          {
                              bRunning = true;
                              Entered.set_value();
                              Released.wait();
                              bRunning = false;
                          });
    std::thread Media([&] { Lists.Fire(ERTCNotifyList::AudioBeforeSend, nullptr); });
    Entered.get_future().wait();
    bool bRunningAfterRemove = true;
    std::atomic<bool> bRemoving{false};
    std::thread Game(
        [&]
        {
            bRemoving = true;
            EXPECT_TRUE(Lists.Remove(ERTCNotifyList::AudioBeforeSend, Id));
            bRunningAfterRemove = bRunning;
        });
    while (!bRemoving)
        std::this_thread::yield();
    // Nothing signals that the removal waits; a moment lets it get there. A sound removal passes either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Release.set_value();
    Game.join();
    Media.join();
    EXPECT_FALSE(bRunningAfterRemove);
    EXPECT_EQ(Id, 0u);
    EXPECT_FALSE(Lists.HasAny());
}
} // namespace
