/// \file Tests of the remote configuration's file work items, run at once and on a small test pool.
#include "Core/Platform/RemoteConfigFileWork.h"

#include "Tests/Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
class RemoteConfigFileWork : public TavTest::FTempDirTest
{
};

TEST_F(RemoteConfigFileWork, WithoutAPoolTheWorkRunsAtOnce)
{
    WriteRaw("Remote.ini", "[S]\nKey=1\n");
    FRemoteConfigFileRecord Record;
    FRemoteConfigFileWork Read(*Path("Remote.ini"), Record, nullptr, true);
    Read.Start();
    EXPECT_EQ(Read.PendingCount.load(), 0);
    EXPECT_TRUE(Read.IsDone());
    EXPECT_EQ(Read.DoneEvent, nullptr);
    EXPECT_FALSE(Read.Record.LoadFailed);
    EXPECT_EQ(Read.Record.Contents, FWideString(u"[S]\nKey=1\n"));
    EXPECT_NE(Read.Record.TimeStamp.TickCount, 0);

    FRemoteConfigFileWork Missing(*Path("missing.ini"), Record, nullptr, true);
    Missing.Start();
    EXPECT_TRUE(Missing.Record.LoadFailed);
    EXPECT_EQ(Missing.Record.TimeStamp.TickCount, 0);

    const FWideString Empty;
    FRemoteConfigFileWork NoText(*Path("untouched.ini"), Record, &Empty, false);
    NoText.Start();
    EXPECT_TRUE(NoText.IsDone());
    EXPECT_FALSE(Exists("untouched.ini"));

    const FWideString Text(u"[S]\nKey=\u00E9\n");
    FRemoteConfigFileWork Write(*Path("written.ini"), Record, &Text, false);
    Write.Abandon();
    EXPECT_EQ(ReadRaw("written.ini").substr(0, 2), "\xFF\xFE");

    std::u16string Long(2000, u'a');
    FRemoteConfigFileWork TooLong(Long.c_str(), Record, nullptr, true);
    TooLong.Start();
    EXPECT_TRUE(TooLong.Record.LoadFailed);
}

// Runs each item on its own thread once released.
class FGatedPool : public FQueuedWorkPool
{
public:
    void AddQueuedWork(IQueuedWork* Work) override
    {
        Worker = std::thread(
            [this, Work]
            {
                std::unique_lock Lock(Mutex);
                Gate.wait(Lock, [this] { return bOpen; });
                Lock.unlock();
                Work->DoThreadedWork();
            });
    }
    void Open()
    {
        std::lock_guard Lock(Mutex);
        bOpen = true;
        Gate.notify_all();
    }
    std::thread Worker;
    std::mutex Mutex;
    std::condition_variable Gate;
    bool bOpen = false;
};

TEST_F(RemoteConfigFileWork, WithAPoolIsDoneWaitsForTheWorker)
{
    WriteRaw("a.ini", "x");
    FGatedPool Pool;
    FQueuedWorkPool::GlobalPool.store(&Pool);
    FRemoteConfigFileRecord Record;
    FRemoteConfigFileWork Read(*Path("a.ini"), Record, nullptr, true);
    Read.Start();
    FQueuedWorkPool::GlobalPool.store(nullptr);
    EXPECT_FALSE(Read.IsDone());
    EXPECT_NE(Read.DoneEvent, nullptr);
    Pool.Open();
    while (!Read.IsDone())
        std::this_thread::yield();
    EXPECT_EQ(Read.QueuedPool.load(), nullptr);
    EXPECT_TRUE(Read.IsDone());
    EXPECT_EQ(Read.Record.Contents, FWideString(u"x"));
    Pool.Worker.join();
}

TEST(RemoteConfigPendingWork, NamesMatchWithoutAsciiCaseOnly)
{
    auto& Map = FRemoteConfigCache::PendingFileWork();
    EXPECT_EQ(Map.FindIndex(FWideString(u"absent")), -1);
    EXPECT_EQ(Map.Remove(FWideString(u"absent")), 0);
    FRemoteConfigFileRecord Record;
    FRemoteConfigFileWork Item(u"/tmp/none", Record, nullptr, true);
    Map.Add(FWideString(u"Remote.ini"), &Item);
    Map.Add(FWideString(u"\u00C9.ini"), &Item);
    EXPECT_GE(Map.FindIndex(FWideString(u"remote.INI")), 0);
    EXPECT_EQ(Map.FindIndex(FWideString(u"\u00E9.ini")), -1);
    EXPECT_EQ(Map.Remove(FWideString(u"REMOTE.ini")), 1);
    EXPECT_EQ(Map.Remove(FWideString(u"\u00C9.ini")), 1);
    EXPECT_EQ(Map.Num(), 0);
}
} // namespace
