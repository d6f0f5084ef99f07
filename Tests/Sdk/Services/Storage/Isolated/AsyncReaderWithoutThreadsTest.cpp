/// \file With "-nothreading" the read-ahead reader has no worker: each read fills the ring on the caller's thread
/// first (fresh process).
#include "Sdk/Services/Storage/AsyncReader.h"

#include "Core/Platform/CommandLine.h"
#include "Support/StorageFiles.h"

#include <gtest/gtest.h>

using namespace Vell::Tarnwick;

TEST(AsyncReaderWithoutThreads, ReadsFillSynchronouslyAndCountEverythingLeft)
{
    FProcessCommandLine::Set(u"-nothreading");
    const TavTest::FBytes Data = TavTest::RandomBytes(150000, 9);
    TavTest::FMemorySourceArchive Source(Data);
    FAsyncReader Reader(Source, 65536, 0);
    EXPECT_FALSE(Reader.HasThread());
    EXPECT_EQ(Source.Reads.load(), 0) << "nothing is read before the first read";
    EXPECT_EQ(Reader.GetBufferedByteCount(), 150000);

    TavTest::FBytes Out;
    while (Out.size() < Data.size())
    {
        // Whatever the count allows arrives at once, up to the ring's size; the count never drops to 0 while bytes
        // wait in the ring.
        const int64_t Want = std::min<int64_t>(Reader.GetBufferedByteCount(), 40000);
        ASSERT_GT(Want, 0);
        TavTest::FBytes Chunk(static_cast<size_t>(Want));
        Reader.SerializeBytes(Chunk.data(), Want);
        Out.insert(Out.end(), Chunk.begin(), Chunk.end());
    }
    EXPECT_EQ(Out, Data);
    EXPECT_EQ(Reader.GetBufferedByteCount(), 0);
}
