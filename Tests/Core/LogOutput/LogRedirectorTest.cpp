/// \file The redirector on private instances: order of delivery, the master thread, the queue and its pool, device
/// lists, flushing and closing, and several threads logging at once.
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Support/CountingAllocator.h"
#include "Support/LogCapture.h"

namespace
{
using TavTest::FLogCaptureDevice;

FInternedName TempCategory()
{
    static const FInternedName Name = FInternedName::FromAnsiCString("LogTemp");
    return Name;
}

void Log(FLogRedirector& Redirector, const std::u16string& Text)
{
    Redirector.Write(Text.c_str(), uint8(EVerbosity::Log), TempCategory());
}

void LogOnOtherThread(FLogRedirector& Redirector, const std::vector<std::u16string>& Texts)
{
    std::thread(
        [&]
        {
            for (const std::u16string& Text : Texts)
                Log(Redirector, Text);
        })
        .join();
}

using FTexts = std::vector<std::u16string>;

TEST(LogRedirectorOrder, MasterLineFollowsQueuedLinesAndUnbufferedDevicesComeFirst)
{
    FLogRedirector Redirector;
    std::mutex OrderLock;
    std::vector<std::string> Order;
    FLogCaptureDevice Buffered;
    FLogCaptureDevice Unbuffered(true);
    Buffered.OnWrite = [&](const TavTest::FCapturedLogLine& Line)
    {
        std::lock_guard Guard(OrderLock);
        Order.push_back("b:" + std::string(Line.Text.begin(), Line.Text.end()));
    };
    Unbuffered.OnWrite = [&](const TavTest::FCapturedLogLine& Line)
    {
        std::lock_guard Guard(OrderLock);
        Order.push_back("u:" + std::string(Line.Text.begin(), Line.Text.end()));
    };
    Redirector.AddDevice(&Buffered);
    Redirector.AddDevice(&Unbuffered);

    LogOnOtherThread(Redirector, {u"t1", u"t2"});
    EXPECT_EQ(Redirector.GetNumQueuedLines(), 2);
    Log(Redirector, u"m");
    const std::vector<std::string> Expected = {"u:t1", "u:t2", "u:m", "b:t1", "b:t2", "b:m"};
    EXPECT_EQ(Order, Expected);
    EXPECT_EQ(Redirector.GetNumQueuedLines(), 0);
}

TEST(LogRedirectorOrder, OtherThreadsReachBufferedDevicesAtTheNextDrain)
{
    FLogRedirector Redirector;
    FLogCaptureDevice Buffered;
    FLogCaptureDevice Unbuffered(true);
    Redirector.AddDevice(&Buffered);
    Redirector.AddDevice(&Unbuffered);

    // Each drain: the platform tick, a Flush on the master thread, a line logged on the master thread.
    LogOnOtherThread(Redirector, {u"a"});
    EXPECT_EQ(Unbuffered.TakeTexts(), FTexts{u"a"}) << "unbuffered devices are written at once";
    EXPECT_TRUE(Buffered.TakeTexts().empty());
    Redirector.FlushQueuedLines();
    EXPECT_EQ(Buffered.TakeTexts(), FTexts{u"a"});

    LogOnOtherThread(Redirector, {u"b"});
    Redirector.Flush();
    EXPECT_EQ(Buffered.TakeTexts(), FTexts{u"b"});
    EXPECT_EQ(Buffered.GetFlushes(), 1);
    EXPECT_EQ(Unbuffered.GetFlushes(), 1);

    LogOnOtherThread(Redirector, {u"c"});
    std::thread([&] { Redirector.Flush(); }).join();
    EXPECT_TRUE(Buffered.TakeTexts().empty()) << "Flush elsewhere leaves the queue";
    EXPECT_EQ(Buffered.GetFlushes(), 1);
    EXPECT_EQ(Unbuffered.GetFlushes(), 2);
    EXPECT_EQ(Redirector.GetNumQueuedLines(), 1);
    Log(Redirector, u"d");
    EXPECT_EQ(Buffered.TakeTexts(), (FTexts{u"c", u"d"}));
}

TEST(LogRedirectorQueue, LinesBeforeAnyDeviceGoToTheFirstBufferedDeviceInOrder)
{
    FLogRedirector Redirector;
    Log(Redirector, u"one");
    LogOnOtherThread(Redirector, {u"two"});
    Log(Redirector, u"three");
    EXPECT_EQ(Redirector.GetNumQueuedLines(), 3) << "with no buffered device even master lines wait";
    FLogCaptureDevice Buffered;
    Redirector.AddDevice(&Buffered);
    Redirector.Flush();
    EXPECT_EQ(Buffered.TakeTexts(), (FTexts{u"one", u"two", u"three"}));
}

TEST(LogRedirectorQueue, DrainWithOnlyUnbufferedDevicesDropsTheQueue)
{
    FLogRedirector Redirector;
    FLogCaptureDevice Unbuffered(true);
    Redirector.AddDevice(&Unbuffered);
    Log(Redirector, u"gone");
    EXPECT_EQ(Unbuffered.TakeTexts(), FTexts{u"gone"});
    EXPECT_EQ(Redirector.GetNumQueuedLines(), 1);
    Redirector.FlushQueuedLines();
    EXPECT_EQ(Redirector.GetNumQueuedLines(), 0);
    FLogCaptureDevice Buffered;
    Redirector.AddDevice(&Buffered);
    Redirector.Flush();
    EXPECT_TRUE(Buffered.TakeTexts().empty());
}

TEST(LogRedirectorQueue, TextsFillPoolPagesBeforeTakingHeapBlocks)
{
    FLogRedirector Redirector;
    FLogCaptureDevice Buffered;
    Redirector.AddDevice(&Buffered);
    TempCategory(); // the name pool is built outside the measured part
    const std::u16string Fits(4095, u'f');
    const std::u16string TooLong(4096, u't');
    int64_t FitsAllocations = -1;
    int64_t TooLongAllocations = -1;
    std::thread(
        [&]
        {
            TavTest::FAllocationDelta Delta;
            Log(Redirector, Fits);
            FitsAllocations = Delta.Allocations();
        })
        .join();
    Redirector.FlushQueuedLines();
    std::thread(
        [&]
        {
            TavTest::FAllocationDelta Delta;
            Log(Redirector, TooLong);
            TooLongAllocations = Delta.Allocations();
        })
        .join();
    Redirector.FlushQueuedLines();
    EXPECT_EQ(FitsAllocations, 0) << "4095 units and the terminator fill an empty page";
    EXPECT_EQ(TooLongAllocations, 1);
    EXPECT_EQ(Buffered.TakeTexts(), (FTexts{Fits, TooLong}));
}

TEST(LogRedirectorQueue, RotationThroughAllPagesKeepsEveryText)
{
    FLogRedirector Redirector;
    FLogCaptureDevice Buffered;
    Redirector.AddDevice(&Buffered);
    FTexts Expected;
    for (int Drain = 0; Drain < 9; ++Drain)
    {
        FTexts Batch;
        for (int Index = 0; Index < 40; ++Index)
            Batch.push_back(std::u16string(150, char16_t(u'a' + (Drain + Index) % 26)));
        LogOnOtherThread(Redirector, Batch);
        Expected.insert(Expected.end(), Batch.begin(), Batch.end());
        Redirector.FlushQueuedLines();
    }
    EXPECT_EQ(Buffered.TakeTexts(), Expected);
}

TEST(LogRedirectorQueue, IsBoundedAndCountsWhatItDrops)
{
    FLogRedirector Redirector;
    std::thread(
        [&]
        {
            for (int Index = 0; Index < FLogRedirector::MaxQueuedLines + 3; ++Index)
                Redirector.Write(u"x", uint8(EVerbosity::Log), TempCategory());
        })
        .join();
    EXPECT_EQ(Redirector.GetNumQueuedLines(), FLogRedirector::MaxQueuedLines);
    EXPECT_EQ(Redirector.GetNumDroppedLines(), 3);
}

TEST(LogRedirectorDevices, AddingIsIdempotentAndIgnoresNull)
{
    FLogRedirector Redirector;
    FLogCaptureDevice Buffered;
    FLogCaptureDevice Stranger;
    Redirector.AddDevice(&Buffered);
    Redirector.AddDevice(&Buffered);
    Redirector.AddDevice(nullptr);
    Redirector.RemoveDevice(&Stranger);
    Log(Redirector, u"once");
    EXPECT_EQ(Buffered.TakeTexts(), FTexts{u"once"});
    Redirector.RemoveDevice(&Buffered);
    Log(Redirector, u"queued");
    EXPECT_TRUE(Buffered.TakeTexts().empty());
    EXPECT_EQ(Redirector.GetNumQueuedLines(), 1);
}

TEST(LogRedirectorDevices, TimeIsTakenWhenNotGivenAndKeptWhenGiven)
{
    FLogRedirector Redirector;
    FLogCaptureDevice Buffered;
    Redirector.AddDevice(&Buffered);
    Redirector.Write(u"given", uint8(EVerbosity::Log), TempCategory(), 12.5);
    Redirector.Write(u"now", uint8(EVerbosity::Log), TempCategory(), -1.0);
    const std::vector<TavTest::FCapturedLogLine> Lines = Buffered.TakeLines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].Time, 12.5);
    EXPECT_GE(Lines[1].Time, 0.0);
    EXPECT_LE(Lines[1].Time, FLogRedirector::GetLogTime());
}

TEST(LogRedirectorDevices, EmergencyFlushAndCloseOnlyDrainToDevicesThatAllowIt)
{
    FLogRedirector Redirector;
    FLogCaptureDevice MasterOnly;
    FLogCaptureDevice AnyThread(false, true);
    FLogCaptureDevice Unbuffered(true);
    Redirector.AddDevice(&MasterOnly);
    Redirector.AddDevice(&AnyThread);
    Redirector.AddDevice(&Unbuffered);

    LogOnOtherThread(Redirector, {u"e"});
    std::thread([&] { Redirector.EmergencyFlush(); }).join();
    EXPECT_TRUE(MasterOnly.TakeTexts().empty());
    EXPECT_EQ(AnyThread.TakeTexts(), FTexts{u"e"});
    EXPECT_EQ(MasterOnly.GetFlushes(), 0);
    EXPECT_EQ(AnyThread.GetFlushes(), 1);
    EXPECT_EQ(Unbuffered.GetFlushes(), 1);

    LogOnOtherThread(Redirector, {u"c"});
    Redirector.Close();
    EXPECT_TRUE(MasterOnly.TakeTexts().empty());
    EXPECT_EQ(AnyThread.TakeTexts(), FTexts{u"c"});
    EXPECT_EQ(MasterOnly.GetCloses(), 1);
    EXPECT_EQ(AnyThread.GetCloses(), 1);
    EXPECT_EQ(Unbuffered.GetCloses(), 1);
    EXPECT_EQ(MasterOnly.GetFlushes(), 0);
    EXPECT_EQ(Unbuffered.TakeTexts(), (FTexts{u"e", u"c"}));
    Log(Redirector, u"after");
    EXPECT_TRUE(Unbuffered.TakeTexts().empty() && AnyThread.TakeTexts().empty()) << "both lists are empty";
    EXPECT_EQ(Redirector.GetNumQueuedLines(), 1) << "lines queue again";
}

TEST(LogRedirectorThreads, ConcurrentWritersKeepTheirOrderWhileTheMasterDrains)
{
    constexpr int Writers = 4;
    constexpr int LinesPerWriter = 400;
    FLogRedirector Redirector;
    FLogCaptureDevice Buffered;
    FLogCaptureDevice Unbuffered(true);
    Redirector.AddDevice(&Buffered);
    Redirector.AddDevice(&Unbuffered);
    std::atomic<int> Finished{0};
    std::vector<std::thread> Threads;
    for (int Writer = 0; Writer < Writers; ++Writer)
        Threads.emplace_back(
            [&, Writer]
            {
                for (int Index = 0; Index < LinesPerWriter; ++Index)
                {
                    const std::string Text = std::to_string(Writer) + ":" + std::to_string(Index);
                    Log(Redirector, std::u16string(Text.begin(), Text.end()));
                }
                Finished.fetch_add(1);
            });
    int MasterLines = 0;
    while (Finished.load() < Writers)
    {
        Redirector.FlushQueuedLines();
        Log(Redirector, u"m:" + std::u16string(1, char16_t(u'0' + MasterLines % 10)));
        ++MasterLines;
    }
    for (std::thread& Thread : Threads)
        Thread.join();
    Redirector.FlushQueuedLines();

    for (FLogCaptureDevice* Device : {&Buffered, &Unbuffered})
    {
        int Next[Writers] = {};
        int Master = 0;
        for (const std::u16string& Text : Device->TakeTexts())
        {
            if (Text[0] == u'm')
            {
                ++Master;
                continue;
            }
            const int Writer = Text[0] - u'0';
            const std::u16string Expected = std::u16string(Text.begin(), Text.begin() + 2) + [&]
            {
                const std::string Number = std::to_string(Next[Writer]);
                return std::u16string(Number.begin(), Number.end());
            }();
            EXPECT_EQ(Text, Expected);
            ++Next[Writer];
        }
        for (int Writer = 0; Writer < Writers; ++Writer)
            EXPECT_EQ(Next[Writer], LinesPerWriter) << Writer;
        EXPECT_EQ(Master, MasterLines);
    }
    EXPECT_EQ(Redirector.GetNumDroppedLines(), 0);
}

TEST(LogRedirectorThreads, DevicesComeAndGoWhileThreadsLog)
{
    FLogRedirector Redirector;
    std::atomic<bool> Stop{false};
    std::vector<std::thread> Threads;
    for (int Writer = 0; Writer < 3; ++Writer)
        Threads.emplace_back(
            [&]
            {
                while (!Stop.load())
                    Log(Redirector, u"busy");
            });
    for (int Round = 0; Round < 50; ++Round)
    {
        FLogCaptureDevice Unbuffered(true);
        Redirector.AddDevice(&Unbuffered);
        Redirector.FlushQueuedLines();
        Redirector.RemoveDevice(&Unbuffered);
        // Once removed the device is never called again, so destroying it here is safe.
    }
    Stop.store(true);
    for (std::thread& Thread : Threads)
        Thread.join();
}
} // namespace
