// A room's notification lists: ids in call order, firing lowest id first on a copy, and a media-thread list whose
// removal returns only after the firings that may still call the removed handler.
#include "Sdk/Rtc/Rooms/RTCNotificationRegistry.h"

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
    FRTCRoomNotifications Lists;
    std::vector<int> Calls;
    uint64 Second = 0;
    const uint64 First =
        Lists.Add(ERTCNotifyList::ParticipantStatusChanged,
                  [&](void*)
                  {
                      Calls.push_back(1);
                      // Removes the next handler and adds one: neither changes this firing.
                      Lists.Remove(ERTCNotifyList::ParticipantStatusChanged, Second);
                      Lists.Add(ERTCNotifyList::ParticipantStatusChanged, [&](void*) { Calls.push_back(3); });
                  });
    Second = Lists.Add(ERTCNotifyList::ParticipantStatusChanged, [&](void*) { Calls.push_back(2); });
    EXPECT_GT(Second, First);
    Lists.Fire(ERTCNotifyList::ParticipantStatusChanged, nullptr);
    EXPECT_EQ(Calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(Second, 0u);
    EXPECT_TRUE(Lists.IsEmpty(ERTCNotifyList::Disconnected));
    EXPECT_TRUE(Lists.HasAny());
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
