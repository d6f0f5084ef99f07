/// \file The file I/O worker: two lanes for the process, each in submission order, one file's jobs in order across
/// them, and a shutdown that runs what is queued (fresh process: the worker is process-wide).
#include "Core/Platform/FileIoWorker.h"
#include "Core/Platform/PlatformThreading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
struct FRecord
{
    std::mutex Mutex;
    std::vector<int> Order;
    std::vector<uint32_t> Threads;
};

class FNoteJob final : public FFileIoJob
{
public:
    FNoteJob(FRecord& InRecord, int InNumber, EFileIoLane Lane, const char16_t* Key,
             std::atomic<bool>* InGate = nullptr)
        : FFileIoJob(Lane, Key), Record(InRecord), Number(InNumber), Gate(InGate)
    {
    }
    void Run() override
    {
        // A job held at its gate stands for a sync the disk is slow to finish.
        while (Gate && !Gate->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> Guard(Record.Mutex);
        Record.Order.push_back(Number);
        Record.Threads.push_back(FPlatformThreading::GetCurrentThreadId());
    }

private:
    FRecord& Record;
    int Number;
    std::atomic<bool>* Gate;
};

bool WaitFor(const TSharedPointer<FFileIoJob>& Job)
{
    for (int Step = 0; Step < 5000 && !Job->IsDone(); ++Step)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Job->IsDone();
}
} // namespace

TEST(FileIoWorker, EachLaneRunsInOrderOneFileInOrderAcrossThemAndShutdownRunsWhatIsQueued)
{
    const uint32_t Caller = FPlatformThreading::GetCurrentThreadId();
    FRecord Record;
    std::atomic<bool> Gate{false};
    // A slow sync of file a holds the long lane; the long jobs behind it wait, in order.
    std::vector<TSharedPointer<FFileIoJob>> Long;
    Long.push_back(MakeShared<FNoteJob>(Record, 0, EFileIoLane::Long, u"a", &Gate));
    for (int Number = 1; Number < 10; ++Number)
        Long.push_back(MakeShared<FNoteJob>(Record, Number, EFileIoLane::Long, Number % 2 ? u"b" : u"c"));
    for (const TSharedPointer<FFileIoJob>& Job : Long)
        FFileIoWorker::Submit(Job, 0);
    EXPECT_FALSE(Long.back()->IsDone()) << "the caller waited for the disk work";
    // Opens of other files do not wait behind it, and keep their own order.
    std::vector<TSharedPointer<FFileIoJob>> Short;
    for (int Number = 100; Number < 105; ++Number)
    {
        Short.push_back(MakeShared<FNoteJob>(Record, Number, EFileIoLane::Short, u"d"));
        FFileIoWorker::Submit(Short.back(), 0);
    }
    ASSERT_TRUE(WaitFor(Short.back())) << "an open waited behind another file's sync";
    // An open of file b waits for b's jobs submitted before it on the long lane.
    const TSharedPointer<FFileIoJob> OpenB = MakeShared<FNoteJob>(Record, 200, EFileIoLane::Short, u"b");
    FFileIoWorker::Submit(OpenB, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(OpenB->IsDone()) << "an open overtook its own file's earlier sync";
    Gate.store(true);
    ASSERT_TRUE(WaitFor(OpenB));
    // A job whose submitter let go still runs, and shutdown runs it first.
    Gate.store(false);
    FFileIoWorker::Submit(MakeShared<FNoteJob>(Record, 300, EFileIoLane::Long, u"e", &Gate), 0);
    std::thread Opener(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Gate.store(true);
        });
    FFileIoWorker::Shutdown();
    Opener.join();

    std::vector<int> LongOrder, ShortOrder;
    std::vector<uint32_t> LongThreads, ShortThreads;
    size_t PositionOfOpenB = 0, PositionOfLastB = 0;
    for (size_t Index = 0; Index < Record.Order.size(); ++Index)
    {
        const int Number = Record.Order[Index];
        (Number >= 100 && Number < 300 ? ShortOrder : LongOrder).push_back(Number);
        (Number >= 100 && Number < 300 ? ShortThreads : LongThreads).push_back(Record.Threads[Index]);
        if (Number == 200)
            PositionOfOpenB = Index;
        if (Number == 9)
            PositionOfLastB = Index;
    }
    EXPECT_EQ(LongOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 300}));
    EXPECT_EQ(ShortOrder, (std::vector<int>{100, 101, 102, 103, 104, 200}));
    EXPECT_GT(PositionOfOpenB, PositionOfLastB);
    for (uint32_t Thread : LongThreads)
        EXPECT_EQ(Thread, LongThreads[0]);
    for (uint32_t Thread : ShortThreads)
        EXPECT_EQ(Thread, ShortThreads[0]);
    EXPECT_NE(LongThreads[0], ShortThreads[0]);
    EXPECT_NE(LongThreads[0], Caller);
    EXPECT_NE(ShortThreads[0], Caller);
    EXPECT_EQ(FFileIoWorker::GetThreadsStarted(), 2u);
    EXPECT_EQ(FFileIoWorker::GetStats(EFileIoLane::Short).Jobs, 6u);
    EXPECT_EQ(FFileIoWorker::GetStats(EFileIoLane::Long).Jobs, 11u);
    EXPECT_GE(FFileIoWorker::GetStats(EFileIoLane::Long).WaitMaxMs, 20.0) << "the jobs behind the slow sync waited";

    // After a shutdown the next job starts new threads.
    const TSharedPointer<FFileIoJob> Later = MakeShared<FNoteJob>(Record, 21, EFileIoLane::Long, u"a");
    FFileIoWorker::Submit(Later, 0);
    FFileIoWorker::Shutdown();
    EXPECT_TRUE(Later->IsDone());
    EXPECT_EQ(FFileIoWorker::GetThreadsStarted(), 4u);
}
