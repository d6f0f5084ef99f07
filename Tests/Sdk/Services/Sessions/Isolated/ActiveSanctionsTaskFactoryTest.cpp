/// \file Tests of the active-sanctions task factory with a stand-in task of the same shape: the user handle, the
/// unanswered result, the copied closure reached through the callback queue, and the variant filed under a user.
#include "Sdk/Services/Sessions/ActiveSanctionsTaskFactory.h"

#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vell::Tarnwick;

namespace
{
// Shaped like the sanctions query task: a result-carrying task made from owner, user handle and completion.
class FTestSanctionsTask : public TWebOperationTask<int32>
{
public:
    FTestSanctionsTask(TWeakPointer<FVaveRazidPlatform> InOwner, uint64 InUserHandle, FCompletion&& InCompletion)
        : TWebOperationTask(std::move(InOwner), std::move(InCompletion)), UserHandle(InUserHandle)
    {
    }
    TAV_EResult Execute() override { return TAV_Success; }
    FWideString GetName() const override { return u"TestSanctionsTask"; }
    uint64 UserHandle;
};

void Drain(const TSharedPointer<FVaveRazidPlatform>& Platform, const std::vector<int32>& Codes, size_t Count)
{
    for (int32 Tick = 0; Tick < 200 && Codes.size() < Count; ++Tick)
        Platform->Tick();
}
} // namespace

TEST(ActiveSanctionsTaskFactory, MakesTheTaskWithACopyOfTheClosure)
{
    ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady());
    const TavTest::FTestPlatform Made;
    std::vector<int32> Codes;
    const auto Closure = [&Codes](const FTestSanctionsTask::FResult* Result)
    { Codes.push_back(Result->GetResultCode()); };

    const TSharedPointer<FTestSanctionsTask> Task =
        MakeActiveSanctionsTask<FTestSanctionsTask>(Made.Platform, 0x1234567890ABCDEFull, Closure);
    ASSERT_TRUE(Task);
    EXPECT_EQ(Task->UserHandle, 0x1234567890ABCDEFull);
    EXPECT_EQ(Task->GetResultCode(), TAV_UnexpectedError);
    EXPECT_EQ(Task->GetState(), ESdkTaskState::Pending);
    EXPECT_EQ(Task->GetWeakSelf().Pin().Get(), static_cast<FSdkTask*>(Task.Get()));
    Closure(&Task->GetResult()); // the caller's closure still works after the copy
    Task->FireCompletion();
    Drain(Made.Platform, Codes, 2);
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_UnexpectedError, TAV_UnexpectedError}));

    const FProductUserId User = FProductUserId::FromString(FWideString(u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    const TSharedPointer<TUserActiveSanctionsTask<FTestSanctionsTask>> Keyed =
        MakeActiveSanctionsTaskForUser<FTestSanctionsTask>(Made.Platform, User, 7, Closure);
    ASSERT_TRUE(Keyed);
    EXPECT_EQ(Keyed->GetTaskKey(), User);
    EXPECT_EQ(Keyed->UserHandle, 7u);
    Keyed->Cancel();
    Keyed->FireCompletion();
    Drain(Made.Platform, Codes, 3);
    ASSERT_EQ(Codes.size(), 3u);
    EXPECT_EQ(Codes[2], TAV_Canceled);
}
