/// \file FRtcThread: order, delayed tasks, blocking calls and what happens to tasks once it quits.
#include "LibRtc/WebRtc/RtcThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace LibRtc;

// Drives a started FRtcThread from the test's own thread. The tasks write to plain locals without
// a lock; a BlockingCall returns once its task has run, so what earlier tasks wrote can then be
// read here. Delayed tasks, which a BlockingCall doesn't wait for, are polled until they have run.
// The other tests count the owners of a shared token to see when a task is destroyed, and nest one
// blocking call in another.
TEST(RtcThread, TasksRunInPostingOrderOnBothKinds)
{
    for (FRtcThread::EKind Kind : {FRtcThread::EKind::Plain, FRtcThread::EKind::Network})
    {
        FRtcThread Thread("TAVRtcTest", Kind);
        ASSERT_TRUE(Thread.Start());
        std::vector<int> Order;
        for (int Index = 0; Index < 100; ++Index)
            Thread.PostTask([&Order, Index] { Order.push_back(Index); });
        bool bCurrent = false;
        ASSERT_TRUE(Thread.BlockingCall([&] { bCurrent = Thread.IsCurrent(); }));
        EXPECT_TRUE(bCurrent);
        EXPECT_FALSE(Thread.IsCurrent());
        ASSERT_EQ(Order.size(), 100u);
        for (int Index = 0; Index < 100; ++Index)
            EXPECT_EQ(Order[size_t(Index)], Index);
        // Delayed tasks run in due order, after their delay. The clock starts before the posts, and the delays lie
        // far apart, so a slow post on a loaded machine changes neither.
        std::vector<int> Delayed;
        const auto Start = std::chrono::steady_clock::now();
        Thread.PostDelayedTask(100, [&] { Delayed.push_back(2); });
        Thread.PostDelayedTask(10, [&] { Delayed.push_back(1); });
        while (true)
        {
            size_t Count = 0;
            // The size is read on the thread that appends, since reading the vector here while a
            // task pushes would be a data race.
            Thread.BlockingCall([&] { Count = Delayed.size(); });
            if (Count == 2 || std::chrono::steady_clock::now() - Start > std::chrono::seconds(5))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(Delayed, (std::vector<int>{1, 2}));
        EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(100));
        Thread.Stop();
    }
}

TEST(RtcThread, QuitRefusesAndStopDestroysUnrunTasks)
{
    FRtcThread Thread("TAVRtcTest");
    ASSERT_TRUE(Thread.Start());
    auto Token = std::make_shared<int>(1);
    // The minute's delay keeps this task from running before Stop, so the second owner of Token is
    // the queued capture and a count of 1 afterwards proves it was destroyed.
    Thread.PostDelayedTask(60000, [Token] {});
    EXPECT_EQ(Token.use_count(), 2);
    Thread.Stop();
    EXPECT_TRUE(Thread.IsQuitting());
    EXPECT_EQ(Token.use_count(), 1);
    EXPECT_FALSE(Thread.PostTask([Token] {}));
    EXPECT_EQ(Token.use_count(), 1);
    EXPECT_FALSE(Thread.BlockingCall([] {}));
    EXPECT_FALSE(Thread.Start());
}

TEST(RtcThread, BlockingCallInsideItsOwnThreadRunsInline)
{
    FRtcThread Thread("TAVRtcTest");
    ASSERT_TRUE(Thread.Start());
    int Value = 0;
    // Queueing the inner call and waiting for it would deadlock, as the thread would be waiting
    // for itself.
    Thread.BlockingCall([&] { Thread.BlockingCall([&] { Value = 7; }); });
    EXPECT_EQ(Value, 7);
}
