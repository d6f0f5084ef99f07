/// \file A write that meets the process's file-size limit (RLIMIT_FSIZE) ends with TAV_CacheDirectoryInvalid, one
/// Warning naming the system's reason, and no scratch file (fresh process: the limit and the registry are
/// process-wide).
#include "Support/StorageTasks.h"

#include "Sdk/Platform/AccountIds.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace Vell::Tarnwick;

namespace
{
class PlayerDataStorageFileSizeLimit : public TavTest::FStorageTaskTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
};
} // namespace

TEST_F(PlayerDataStorageFileSizeLimit, TheLimitEndsTheWriteCleanly)
{
    TavTest::FLogCaptureDevice Device;
    FLogRedirector::Get().AddDevice(&Device);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit Old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
    rlimit Limited = Old;
    Limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limited), 0);

    TSharedPointer<TavTest::FTestTransferRequest> Request = MakeRequest(u"big", 65536);
    Request->WriteData = TavTest::RandomBytes(400000, 1);
    int32 Result = -1;
    Run(MakeShared<FPlayerDataStorageTaskWriteFile>(Request, 0, [&](TAV_EResult R, uint32) { Result = R; }));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Old), 0);
    FLogRedirector::Get().RemoveDevice(&Device);

    EXPECT_EQ(Result, TAV_CacheDirectoryInvalid);
    int Reasons = 0;
    for (const std::u16string& Line : Device.TakeTexts())
        Reasons += Line.find(u"File too large") != std::u16string::npos ? 1 : 0;
    EXPECT_EQ(Reasons, 1);
    EXPECT_FALSE(std::filesystem::exists(ScratchPath("big")));
}
