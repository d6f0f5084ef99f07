/// \file The file I/O worker: one thread for the process, jobs in submission order, shutdown runs what is queued
/// (fresh process: the worker is process-wide).
#include "Core/Platform/FileIoWorker.h"
#include "Core/Platform/PlatformThreading.h"

#include <gtest/gtest.h>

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
    FNoteJob(FRecord& InRecord, int InNumber, int InSleepMs) : Record(InRecord), Number(InNumber), SleepMs(InSleepMs) {}
    void Run() override
    {
        if (SleepMs > 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(SleepMs));
        }
        std::lock_guard<std::mutex> Guard(Record.Mutex);
        Record.Order.push_back(Number);
        Record.Threads.push_back(FPlatformThreading::GetCurrentThreadId());
    }

private:
    FRecord& Record;
    int Number;
    int SleepMs;
};
} // namespace

TEST(FileIoWorker, JobsRunInOrderOnOneThreadAndShutdownRunsWhatIsQueued)
{
    const uint32_t Caller = FPlatformThreading::GetCurrentThreadId();
    FRecord Record;
    std::vector<TSharedPointer<FFileIoJob>> Jobs;
    // The first job is slow, so the others wait in the queue behind it.
    for (int Number = 0; Number < 20; ++Number)
    {
        Jobs.push_back(MakeShared<FNoteJob>(Record, Number, Number == 0 ? 50 : 0));
        FFileIoWorker::Submit(Jobs.back(), 0);
    }
    EXPECT_FALSE(Jobs.back()->IsDone()) << "the caller waited for the disk work";
    // A job whose submitter let go still runs.
    FFileIoWorker::Submit(MakeShared<FNoteJob>(Record, 20, 0), 0);
    FFileIoWorker::Shutdown();
    for (const TSharedPointer<FFileIoJob>& Job : Jobs)
    {
        EXPECT_TRUE(Job->IsDone());
    }
    ASSERT_EQ(Record.Order.size(), 21u);
    for (int Number = 0; Number <= 20; ++Number)
    {
        EXPECT_EQ(Record.Order[size_t(Number)], Number);
        EXPECT_EQ(Record.Threads[size_t(Number)], Record.Threads[0]);
    }
    EXPECT_NE(Record.Threads[0], Caller);
    EXPECT_EQ(FFileIoWorker::GetThreadsStarted(), 1u);

    // After a shutdown the next job starts a new worker.
    const TSharedPointer<FFileIoJob> Later = MakeShared<FNoteJob>(Record, 21, 0);
    FFileIoWorker::Submit(Later, 0);
    FFileIoWorker::Shutdown();
    EXPECT_TRUE(Later->IsDone());
    EXPECT_EQ(FFileIoWorker::GetThreadsStarted(), 2u);
}
