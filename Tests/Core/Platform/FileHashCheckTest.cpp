/// \file The file hash table and the SHA-1 verification task.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/FileHashCheck.h"
#include "Support/LogCapture.h"
namespace
{
// The verification lines are at Log in LogSHA, whose default is Warning.
class AsyncShaVerify : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Previous = LogSHA.GetVerbosity();
        LogSHA.SetVerbosity(EVerbosity::Log);
    }
    void TearDown() override
    {
        LogSHA.SetVerbosity(Previous);
        FProcessLogTest::TearDown();
    }
    std::vector<std::u16string> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        return Device.TakeTexts();
    }

    uint8 Previous = 0;
};

void* CopyToSdkHeap(const char* Text)
{
    void* Block = GetSdkAllocator().Allocate(std::strlen(Text), 0);
    std::memcpy(Block, Text, std::strlen(Text));
    return Block;
}
} // namespace

TEST(FileHashTable, EveryLookupMisses)
{
    uint8_t Out[20] = {};
    EXPECT_FALSE(FFileHashTable::Find(u"Engine/Content/Some.pak", Out));
    EXPECT_FALSE(FFileHashTable::Find(u"", nullptr, true));
}

TEST_F(AsyncShaVerify, MissingHashFailsOnlyWhenAskedTo)
{
    EXPECT_FALSE(FAsyncSHAVerify::Start(CopyToSdkHeap("data"), 4, true, u"Game/file.bin", true));
    std::vector<std::u16string> Logged = Lines();
    ASSERT_EQ(Logged.size(), 2u);
    EXPECT_EQ(Logged[0], u"FAsyncSHAVerify running for hash [Game/file.bin]");
    EXPECT_EQ(Logged[1], u"SHA Verification failed for 'Game/file.bin'. Reason: Missing hash");

    char Buffer[] = "data";
    EXPECT_TRUE(FAsyncSHAVerify::Start(Buffer, 4, false, u"Game/file.bin", false));
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(AsyncShaVerify, ExpectedHashRejectsChangedBytes)
{
    char Buffer[] = "abc";
    uint8_t Expected[20];
    FSha1Digest::HashBuffer(Buffer, 3, Expected);
    EXPECT_TRUE((new FAsyncSHAVerify(Buffer, 3, false, u"", true, Expected))->DoWork());
    Buffer[1] = 'B';
    Lines();
    EXPECT_FALSE((new FAsyncSHAVerify(Buffer, 3, false, u"", true, Expected))->DoWork());
    std::vector<std::u16string> Logged = Lines();
    ASSERT_EQ(Logged.size(), 2u);
    EXPECT_EQ(Logged[1], u"SHA Verification failed for 'Unknown file'. Reason: Bad hash");
    // Without a path or an expected hash there is nothing to compare with.
    EXPECT_FALSE((new FAsyncSHAVerify(Buffer, 3, false, u"", true))->DoWork());
    // Abandoning frees an owned buffer (ASan checks the release).
    (new FAsyncSHAVerify(CopyToSdkHeap("xyz"), 3, true, u"f", true))->Abandon();
}
