/// \file With "-nothreading" the read and write tasks do their file work on the game thread inside their ticks, with
/// the same results (fresh process: the command line and the registry are process-wide).
#include "Support/StorageTasks.h"

#include "Core/Platform/CommandLine.h"
#include "Sdk/Platform/AccountIds.h"

#include <gtest/gtest.h>

using namespace Vell::Tarnwick;

namespace
{
class PlayerDataStorageTasksWithoutThreads : public TavTest::FStorageTaskTest
{
protected:
    static void SetUpTestSuite()
    {
        FProcessCommandLine::Set(u"-nothreading");
        ASSERT_TRUE(FAccountIdRegistry::Create());
    }
};
} // namespace

TEST_F(PlayerDataStorageTasksWithoutThreads, WritesAndReadsOnTheGameThread)
{
    const TavTest::FBytes Data = TavTest::RandomBytes(150000, 11);
    TSharedPointer<TavTest::FTestTransferRequest> Writing = MakeRequest(u"f", 40000);
    Writing->WriteData = Data;
    int32 Written = -1;
    Run(MakeShared<FPlayerDataStorageTaskWriteFile>(Writing, 0, [&](TAV_EResult R, uint32) { Written = R; }));
    ASSERT_EQ(Written, TAV_Success);
    EXPECT_EQ(
        TavTest::RunStorageOracle("open " + KeyText + " " + ScratchPath("f") + " " + Root + "/p --user " + UserText),
        0);
    std::filesystem::create_directories(std::filesystem::path(CachePath("f")).parent_path());
    std::filesystem::rename(ScratchPath("f"), CachePath("f"));

    TSharedPointer<TavTest::FTestTransferRequest> Reading = MakeRequest(u"f", 30000);
    const TSharedPointer<FPlayerDataStorageTaskReadFile> Task = MakeShared<FPlayerDataStorageTaskReadFile>(Reading);
    Run(Task);
    EXPECT_EQ(Reading->Completed, TAV_Success);
    EXPECT_EQ(Reading->Joined(), Data);

    // A changed last byte: the verification pass runs inside the first read and nothing is handed out.
    TavTest::FBytes Bad = TavTest::ReadBytes(CachePath("f"));
    Bad.back() ^= 1;
    TavTest::WriteBytes(CachePath("f"), Bad);
    Reading = MakeRequest(u"f", 30000);
    Run(MakeShared<FPlayerDataStorageTaskReadFile>(Reading));
    EXPECT_EQ(Reading->Completed, TAV_PlayerDataStorage_FileCorrupted);
    EXPECT_TRUE(Reading->Chunks.empty());
}
