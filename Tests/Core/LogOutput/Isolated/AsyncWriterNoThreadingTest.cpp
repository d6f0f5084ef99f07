/// \file The asynchronous writer without threads ("-nothreading"), and the flush-interval switch.
#include "Core/LogOutput/AsyncWriter.h"

#include "Core/Platform/CommandLine.h"
#include "Tests/Core/LogOutput/RecordingArchive.h"

#include <gtest/gtest.h>

using namespace TavTest;

namespace
{
class AsyncWriterNoThreading : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The switch counts after "-" but not directly after a letter or digit.
        FProcessCommandLine::Set(u"game -nothreading xLOGFLUSHINTERVAL=9 -logflushinterval=1.5");
    }
};
} // namespace

TEST_F(AsyncWriterNoThreading, FlushIntervalSwitchIsReadFromTheCommandLine)
{
    FRecordingArchive Target;
    FAsyncWriter Writer(Target);
    EXPECT_FLOAT_EQ(FAsyncWriter::GetFlushInterval(), 1.5f);
}

TEST_F(AsyncWriterNoThreading, EveryWriteIsWrittenThroughBeforeItReturnsWithoutPeriodicFlushes)
{
    FRecordingArchive Target;
    FAsyncWriter Writer(Target);
    ASSERT_FALSE(Writer.HasThread());
    const std::vector<uint8_t> First = Pattern(100000, 1);
    Writer.SerializeBytes(const_cast<uint8_t*>(First.data()), int64_t(First.size()));
    EXPECT_EQ(Target.Bytes(), First);
    // The second write runs past the ring's end and continues at its start: two calls on the wrapped archive.
    const std::vector<uint8_t> Second = Pattern(50000, 2);
    Writer.SerializeBytes(const_cast<uint8_t*>(Second.data()), int64_t(Second.size()));
    EXPECT_EQ(Target.Calls(), (std::vector<int64_t>{100000, 31072, 18928}));
    EXPECT_EQ(Target.Flushes.load(), 0);
    Writer.Flush();
    EXPECT_EQ(Target.Flushes.load(), 1);
}

TEST_F(AsyncWriterNoThreading, AWriteOfTheWholeRingFitsItAndALargerOneGrowsItToItsSize)
{
    FRecordingArchive Target;
    FAsyncWriter Writer(Target);
    const std::vector<uint8_t> Small = Pattern(10, 3);
    Writer.SerializeBytes(const_cast<uint8_t*>(Small.data()), int64_t(Small.size()));
    // Free room is now the whole ring again, from byte 10 on: a write of exactly that much fills it, wrapping round.
    const std::vector<uint8_t> Whole = Pattern(size_t(FAsyncWriter::InitialRingBytes), 4);
    Writer.SerializeBytes(const_cast<uint8_t*>(Whole.data()), int64_t(Whole.size()));
    EXPECT_EQ(Writer.GetRingSize(), FAsyncWriter::InitialRingBytes);
    EXPECT_EQ(Target.Calls(), (std::vector<int64_t>{10, FAsyncWriter::InitialRingBytes - 10, 10}));
    const std::vector<uint8_t> Big = Pattern(200000, 5);
    Writer.SerializeBytes(const_cast<uint8_t*>(Big.data()), int64_t(Big.size()));
    EXPECT_EQ(Writer.GetRingSize(), 200000);
    std::vector<uint8_t> Expected = Small;
    Expected.insert(Expected.end(), Whole.begin(), Whole.end());
    Expected.insert(Expected.end(), Big.begin(), Big.end());
    EXPECT_EQ(Target.Bytes(), Expected);
}
