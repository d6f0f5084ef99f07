/// \file Tests of the asynchronous archive writer with its thread: order, waits, ring growth, ended threads.
#include "Core/LogOutput/AsyncWriter.h"

#include "Tests/Core/LogOutput/RecordingArchive.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace TavTest;

TEST(AsyncWriter, BytesArriveInOrderAcrossWrapsAndGrowthAndFlushWaitsForTheWrappedFlush)
{
    FRecordingArchive Target;
    Target.FlushDelayMs = 30;
    std::vector<uint8_t> Expected;
    {
        FAsyncWriter Writer(Target);
        ASSERT_TRUE(Writer.HasThread());
        const size_t Sizes[] = {1, 100, 4095, 70000, 70000, 131071, 3, 200000, 17};
        uint32_t Seed = 1;
        for (size_t Size : Sizes)
        {
            std::vector<uint8_t> Chunk = Pattern(Size, Seed++);
            Writer.SerializeBytes(Chunk.data(), int64_t(Chunk.size()));
            Expected.insert(Expected.end(), Chunk.begin(), Chunk.end());
        }
        EXPECT_EQ(Writer.GetRingSize(), 200000) << "a write larger than the ring grows it to the write's size";
        const int FlushesBefore = Target.Flushes.load();
        Writer.Flush();
        EXPECT_GT(Target.Flushes.load(), FlushesBefore);
        EXPECT_EQ(Target.BytesAtLastFlush(), Expected.size());
        EXPECT_EQ(Target.Bytes(), Expected);

        // Null data and non-positive counts write nothing.
        Writer.SerializeBytes(nullptr, 10);
        Writer.SerializeBytes(Expected.data(), 0);
        Writer.SerializeBytes(Expected.data(), -5);
    }
    EXPECT_EQ(Target.Bytes(), Expected);
    EXPECT_EQ(Target.BytesAtLastFlush(), Expected.size());
}

TEST(AsyncWriter, ProducersOnSeveralThreadsKeepEachWriteWhole)
{
    FRecordingArchive Target;
    FAsyncWriter Writer(Target);
    constexpr int Writers = 4;
    constexpr int Records = 500;
    std::vector<std::thread> Threads;
    for (int Id = 0; Id < Writers; ++Id)
        Threads.emplace_back(
            [&Writer, Id]
            {
                for (int Index = 0; Index < Records; ++Index)
                {
                    uint8_t Record[64];
                    std::memset(Record, Id + 1, sizeof(Record));
                    Writer.SerializeBytes(Record, sizeof(Record));
                }
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    Writer.Flush();
    const std::vector<uint8_t> Bytes = Target.Bytes();
    ASSERT_EQ(Bytes.size(), size_t(Writers * Records * 64));
    for (size_t Offset = 0; Offset < Bytes.size(); Offset += 64)
    {
        for (size_t Index = 1; Index < 64; ++Index)
            ASSERT_EQ(Bytes[Offset + Index], Bytes[Offset]) << "record at " << Offset;
    }
}

TEST(AsyncWriter, WritesAfterTheThreadEndedStillReachTheWrappedArchive)
{
    FRecordingArchive Target;
    FAsyncWriter Writer(Target);
    // Stop ends the thread's loop as its owner's teardown would.
    Writer.Stop();
    for (int Attempt = 0; Attempt < 200 && Target.Flushes.load() == 0; ++Attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<uint8_t> Late = Pattern(1000, 7);
    Writer.SerializeBytes(const_cast<uint8_t*>(Late.data()), int64_t(Late.size()));
    Writer.Flush();
    EXPECT_EQ(Target.Bytes(), Late);
}

// A producer that must not block asks first: a full ring would wait for the thread, an empty one never does, and
// the ring holds all of its bytes (two 64 KiB chunks in the 128 KiB ring).
TEST(AsyncWriter, WouldWaitTellsAFullRingFromOneWithRoom)
{
    struct FGatedArchive : FRecordingArchive
    {
        std::mutex Gate;
        void SerializeBytes(void* Data, int64_t Length) override
        {
            std::lock_guard Hold(Gate);
            FRecordingArchive::SerializeBytes(Data, Length);
        }
    } Target;
    FAsyncWriter Writer(Target);
    ASSERT_TRUE(Writer.HasThread());
    const int64_t Half = FAsyncWriter::InitialRingBytes / 2;
    EXPECT_FALSE(Writer.WouldWait(Half));
    EXPECT_FALSE(Writer.WouldWait(int64_t(FAsyncWriter::InitialRingBytes) * 4)) << "an empty ring grows at once";
    std::vector<uint8_t> Expected;
    {
        // The thread cannot hand the first half on while the gate is held, so the ring stays half full.
        std::unique_lock Closed(Target.Gate);
        const std::vector<uint8_t> First = Pattern(size_t(Half), 3);
        Writer.SerializeBytes(const_cast<uint8_t*>(First.data()), Half);
        Expected = First;
        EXPECT_TRUE(Writer.WouldWait(Half + 1));
        ASSERT_FALSE(Writer.WouldWait(Half)) << "the second half would wait for the thread (held at the gate)";
        const std::vector<uint8_t> Second = Pattern(size_t(Half), 4);
        Writer.SerializeBytes(const_cast<uint8_t*>(Second.data()), Half);
        Expected.insert(Expected.end(), Second.begin(), Second.end());
        EXPECT_TRUE(Writer.WouldWait(1)) << "the ring is full";
    }
    Writer.Flush();
    EXPECT_FALSE(Writer.WouldWait(Half));
    EXPECT_EQ(Target.Bytes(), Expected);
}
