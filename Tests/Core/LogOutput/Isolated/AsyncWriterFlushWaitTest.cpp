/// \file The asynchronous writer's Flush returns only after the wrapped archive has flushed (threads on, periodic
/// flushes pushed out of the way by a long flush interval).
#include "Core/LogOutput/AsyncWriter.h"

#include "Core/Platform/CommandLine.h"
#include "Tests/Core/LogOutput/RecordingArchive.h"

#include <gtest/gtest.h>

using namespace TavTest;

TEST(AsyncWriterFlushWait, FlushReturnsAfterTheWrappedArchiveFlushed)
{
    FProcessCommandLine::Set(u"game -LOGFLUSHINTERVAL=1000");
    FRecordingArchive Target;
    Target.FlushDelayMs = 50;
    FAsyncWriter Writer(Target);
    ASSERT_TRUE(Writer.HasThread());
    // The thread's first idle pass flushes once, since nothing was flushed before; then none for 1000 seconds.
    for (int Attempt = 0; Attempt < 2000 && Target.Flushes.load() == 0; ++Attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Target.Flushes.load(), 1);
    for (int Round = 0; Round < 3; ++Round)
    {
        const std::vector<uint8_t> Chunk = Pattern(5000, uint32_t(Round));
        Writer.SerializeBytes(const_cast<uint8_t*>(Chunk.data()), int64_t(Chunk.size()));
        // Let the thread take the write first, so the flush request makes a drain step of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Writer.Flush();
        EXPECT_EQ(Target.Flushes.load(), 2 + Round);
        EXPECT_EQ(Target.BytesAtLastFlush(), size_t(5000 * (Round + 1)));
    }
}
