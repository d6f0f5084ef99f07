/// \file Tests of asynchronous read handles, which complete on the requesting thread without an I/O pool.
#include "Core/Platform/AsyncFileRead.h"

#include "Core/Platform/PhysicalFileLayer.h"
#include "Tests/Support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Counts opens, to tell cached descriptors from fresh ones.
class FCountingLayer : public FPhysicalFileLayer
{
public:
    int32 Opens = 0;
    std::unique_ptr<FPhysicalFileHandle> OpenReadOverlapped(const FWideString& Path, bool bAllowWrite) override
    {
        // Counted before the call is passed on, so an open that fails counts as well.
        ++Opens;
        return FPhysicalFileLayer::OpenReadOverlapped(Path, bAllowWrite);
    }
};

// Gives each test two files of 100 bytes in which each byte equals its own offset, so a value read
// back tells where it came from. They differ only in extension, which decides whether descriptors
// are cached.
class AsyncFileRead : public TavTest::FTempDirTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, as WriteRaw needs its directory.
        FTempDirTest::SetUp();
        std::string Bytes(100, '\0');
        for (size_t Index = 0; Index < Bytes.size(); ++Index)
            Bytes[Index] = char(Index);
        WriteRaw("data.bin", Bytes);
        WriteRaw("data.pak", Bytes);
    }
    FCountingLayer Layer;
};

// A request has finished, and its callback has run, by the time the call returns. The caller owns
// the request and deletes it.
TEST_F(AsyncFileRead, RequestsCompleteBeforeTheyAreReturned)
{
    std::unique_ptr<FAsyncFileHandle> Handle = Layer.OpenAsyncRead(Path("data.bin"));
    int32 Calls = 0;
    // Starts as true, so that false afterwards proves the callback stored it.
    bool bCanceledSeen = true;
    FAsyncFileCallback Callback = [&](bool bCanceled, IAsyncReadRequest*)
    {
        ++Calls;
        bCanceledSeen = bCanceled;
    };
    std::unique_ptr<IAsyncReadRequest> Size(Handle->RequestSize(&Callback));
    EXPECT_TRUE(Size->PollCompletion());
    EXPECT_EQ(Size->GetSizeResults(), 100);
    // Reading from offset 10 to the end of 100 bytes gives 90 bytes, with values from 10 to 99.
    std::unique_ptr<IAsyncReadRequest> Read(Handle->RequestRead(10, FFileReadRequest::ToEndOfFile, 0, &Callback));
    EXPECT_TRUE(Read->PollCompletion());
    EXPECT_EQ(Calls, 2);
    EXPECT_FALSE(bCanceledSeen);
    const auto* Typed = static_cast<FFileReadRequest*>(Read.get());
    EXPECT_EQ(Typed->GetBytesToRead(), 90);
    ASSERT_NE(Read->GetReadResults(), nullptr);
    EXPECT_EQ(Read->GetReadResults()[0], 10);
    EXPECT_EQ(Read->GetReadResults()[89], 99);
    Read->WaitCompletionImpl(0.0f);
    uint8_t Mine[4] = {};
    // With a caller's buffer the result pointer is that buffer. Bytes 96 to 99 land in it, so
    // Mine[3] is 99.
    std::unique_ptr<IAsyncReadRequest> Into(Handle->RequestRead(96, 4, 0, nullptr, Mine));
    EXPECT_EQ(Into->GetReadResults(), Mine);
    EXPECT_EQ(Mine[3], 99);
}

// A file that cannot be opened still yields a request object: its callback reports it as canceled,
// its data is null and its size is -1. The rest compares a .pak file, whose descriptor is kept
// between reads, with a .bin file, which is opened for each read.
TEST_F(AsyncFileRead, MissingFilesCancelAndPakFilesCacheDescriptors)
{
    std::unique_ptr<FAsyncFileHandle> Missing = Layer.OpenAsyncRead(Path("missing.pak"));
    bool bCanceled = false;
    FAsyncFileCallback Callback = [&](bool bWasCanceled, IAsyncReadRequest*) { bCanceled = bWasCanceled; };
    std::unique_ptr<IAsyncReadRequest> Failed(Missing->RequestRead(0, 4, 0, &Callback));
    EXPECT_TRUE(bCanceled);
    EXPECT_EQ(Failed->GetReadResults(), nullptr);
    std::unique_ptr<IAsyncReadRequest> Again(Missing->RequestRead(0, 4));
    // The failed open is remembered; no second attempt.
    EXPECT_EQ(Layer.Opens, 1);
    std::unique_ptr<IAsyncReadRequest> MissingSize(Missing->RequestSize());
    EXPECT_EQ(MissingSize->GetSizeResults(), -1);

    Layer.Opens = 0;
    std::unique_ptr<FAsyncFileHandle> Pak = Layer.OpenAsyncRead(Path("data.pak"));
    // The temporary owner deletes each request at the end of its statement, so no two of these
    // requests exist at once.
    for (int32 Index = 0; Index < 3; ++Index)
        std::unique_ptr<IAsyncReadRequest>(Pak->RequestRead(Index, 1));
    EXPECT_EQ(Layer.Opens, 1);
    EXPECT_EQ(Pak->CachedHandleCount(), 1);
    // Shrinking may drop cached descriptors, but the handle must remain usable for the next read.
    Pak->ShrinkHandleBuffers();
    std::unique_ptr<IAsyncReadRequest> AfterShrink(Pak->RequestRead(5, 1));
    EXPECT_EQ(AfterShrink->GetReadResults()[0], 5);

    Layer.Opens = 0;
    std::unique_ptr<FAsyncFileHandle> Bin = Layer.OpenAsyncRead(Path("data.bin"));
    for (int32 Index = 0; Index < 3; ++Index)
        std::unique_ptr<IAsyncReadRequest>(Bin->RequestRead(Index, 1));
    EXPECT_EQ(Layer.Opens, 3);
    EXPECT_EQ(Bin->CachedHandleCount(), 0);
}

// Uses the .bin file because its descriptors are not cached: a rise in Opens means the file was
// read, and no rise means the precached bytes were used.
TEST_F(AsyncFileRead, PrecachedRangesServeLaterReads)
{
    std::unique_ptr<FAsyncFileHandle> Handle = Layer.OpenAsyncRead(Path("data.bin"));
    // Holds bytes 20 to 69 for as long as this request lives.
    std::unique_ptr<IAsyncReadRequest> Precache(Handle->RequestRead(20, 50, FFileReadRequest::PrecacheFlag));
    EXPECT_EQ(Layer.Opens, 1);
    std::unique_ptr<IAsyncReadRequest> Inside(Handle->RequestRead(30, 10));
    EXPECT_EQ(Layer.Opens, 1);
    EXPECT_EQ(Inside->GetReadResults()[0], 30);
    // Bytes 60 to 79 only partly overlap the range, which ends at 69, so the file is opened again.
    std::unique_ptr<IAsyncReadRequest> Outside(Handle->RequestRead(60, 20));
    EXPECT_EQ(Layer.Opens, 2);
    // Deleting the precache request gives up its bytes, so the read of 30 to 39 that was free
    // before now needs an open.
    Precache.reset();
    std::unique_ptr<IAsyncReadRequest> AfterRelease(Handle->RequestRead(30, 10));
    EXPECT_EQ(Layer.Opens, 3);
}
} // namespace
