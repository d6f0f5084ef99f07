/// \file The read-ahead reader with its worker: filling up to one byte short of the ring, reads that wrap, reads
/// asking too much, a failing source, and destruction while the worker fills.
#include "Sdk/Services/Storage/AsyncReader.h"

#include "Support/StorageFiles.h"

#include <gtest/gtest.h>

using namespace Vell::Tarnwick;

namespace
{
using TavTest::FBytes;
using TavTest::FMemorySourceArchive;

// Waits (up to five seconds) until the reader holds Count bytes.
bool WaitForBuffered(const FAsyncReader& Reader, int64_t Count)
{
    for (int Tries = 0; Tries < 5000 && Reader.GetBufferedByteCount() < Count; ++Tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Reader.GetBufferedByteCount() >= Count;
}
} // namespace

TEST(AsyncReader, EmptySourceNeverReads)
{
    FMemorySourceArchive Source(FBytes{});
    FAsyncReader Reader(Source, 65536, 0);
    ASSERT_TRUE(Reader.HasThread());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Reader.GetBufferedByteCount(), 0);
    EXPECT_EQ(Source.Reads.load(), 0);
    EXPECT_EQ(std::u16string(*Reader.GetThreadName()), u"FAsyncReader_source");
}

TEST(AsyncReader, StopsOneByteShortOfTheRingAndWrapsInOrder)
{
    const FBytes Data = TavTest::RandomBytes(300000, 3);
    FMemorySourceArchive Source(Data);
    FAsyncReader Reader(Source, 65536, 0);
    ASSERT_TRUE(WaitForBuffered(Reader, 65535));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Reader.GetBufferedByteCount(), 65535) << "never more than the ring less one";

    // Reads of odd sizes wrap past the end of the ring again and again.
    FBytes Out;
    const int64_t Sizes[] = {1, 4097, 65535, 30000, 777};
    for (int Index = 0; Out.size() < Data.size(); ++Index)
    {
        const int64_t Want = std::min<int64_t>(Sizes[Index % 5], int64_t(Data.size() - Out.size()));
        ASSERT_TRUE(WaitForBuffered(Reader, Want));
        FBytes Chunk(static_cast<size_t>(Want));
        Reader.SerializeBytes(Chunk.data(), Want);
        Out.insert(Out.end(), Chunk.begin(), Chunk.end());
    }
    EXPECT_EQ(Out, Data);
    EXPECT_FALSE(Reader.HasFailed());
}

TEST(AsyncReader, AskingMoreThanIsBufferedCopiesNothing)
{
    FMemorySourceArchive Source(TavTest::RandomBytes(1000, 4));
    FAsyncReader Reader(Source, 65536, 0);
    ASSERT_TRUE(WaitForBuffered(Reader, 1000));
    FBytes Chunk(1001, 0xAB);
    Reader.SerializeBytes(Chunk.data(), 1001);
    EXPECT_EQ(Chunk, FBytes(1001, 0xAB));
    EXPECT_EQ(Reader.GetBufferedByteCount(), 1000);
    Reader.SerializeBytes(Chunk.data(), 1000);
    EXPECT_TRUE(std::equal(Chunk.begin(), Chunk.begin() + 1000, Source.Bytes.begin()));
    EXPECT_EQ(Reader.GetBufferedByteCount(), 0);
}

TEST(AsyncReader, AFailingSourcePublishesNothingMore)
{
    FMemorySourceArchive Source(TavTest::RandomBytes(200000, 5));
    Source.FailAt = 100000;
    FAsyncReader Reader(Source, 65536, 0);
    ASSERT_TRUE(WaitForBuffered(Reader, 65535));
    FBytes Chunk(65535);
    Reader.SerializeBytes(Chunk.data(), 65535);
    for (int Tries = 0; Tries < 5000 && !Reader.HasFailed(); ++Tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(Reader.HasFailed());
    EXPECT_LE(Reader.GetBufferedByteCount(), 100000 - 65535);
}

TEST(AsyncReader, DestroyedWhileTheWorkerFills)
{
    for (int Round = 0; Round < 5; ++Round)
    {
        FMemorySourceArchive Source(TavTest::RandomBytes(1 << 20, 6));
        Source.DelayPerRead = std::chrono::milliseconds(Round * 3);
        {
            FAsyncReader Reader(Source, 4096, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(Round));
        }
        // The source outlives the reader; nothing touched the freed ring (the sanitizer would say).
        EXPECT_GE(Source.Reads.load(), 0);
    }
}
