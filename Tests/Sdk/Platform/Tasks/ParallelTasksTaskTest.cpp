/// \file Tests of the parallel task group through the real task manager: limits, fail-fast, end states, cancel,
/// Execute failures, collection order and repeated starts, as one table over fake children.
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "FakeTasks.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace TavTest;

namespace
{
// A child that ends by itself after a number of its own ticks with a given state and code, and counts how many
// children run at once.
class FChild final : public FFakeTask
{
public:
    FChild(FJournal& InJournal, int32 InIndex, int32* InActiveNow, int32* InMaxActive,
           TWeakPointer<FVaveRazidPlatform> InOwner)
        : FFakeTask(InJournal, "c" + std::to_string(InIndex), FFakeBehaviour{}, std::move(InOwner)),
          ActiveNow(InActiveNow), MaxActive(InMaxActive)
    {
    }
    TAV_EResult Execute() override
    {
        Journal.push_back(Name + " exec");
        return ExecuteResult;
    }
    void SendRequest(const FWideString&) override
    {
        if (State == ESdkTaskState::Pending)
            State = ESdkTaskState::InProgress;
        *MaxActive = std::max(*MaxActive, ++*ActiveNow);
    }
    void Tick(float) override
    {
        if (State == ESdkTaskState::InProgress && EndAfterTicks > 0 && ++Ticks >= EndAfterTicks)
            EndAs(EndState, EndState == ESdkTaskState::Succeeded ? TAV_Success : EndCode);
        if (IsComplete() && !bCounted)
        {
            bCounted = true;
            --*ActiveNow;
        }
    }

    int32 EndAfterTicks = 1;
    ESdkTaskState EndState = ESdkTaskState::Succeeded;
    TAV_EResult EndCode = TAV_NotFound;
    TAV_EResult ExecuteResult = TAV_Success;
    int32* ActiveNow;
    int32* MaxActive;
    bool bCounted = false;
};

struct FChildScript
{
    int32 EndAfterTicks = 1;
    ESdkTaskState EndState = ESdkTaskState::Succeeded;
    TAV_EResult ExecuteResult = TAV_Success;
};

struct FScenario
{
    const char* Label;
    std::vector<FChildScript> Children;
    int32 MaxTasksInFlight = 0;
    int32 bFailFast = 0;
    // Cancel the group right after this many ticks (0: never).
    int32 CancelAfterTicks = 0;
    // The deliveries, in order: "cN done <code>" per child, then "group <code>".
    FJournal Expected;
    int32 ExpectedMaxActive = 0;
};

constexpr ESdkTaskState S = ESdkTaskState::Succeeded;
constexpr ESdkTaskState F = ESdkTaskState::Failed;
constexpr ESdkTaskState C = ESdkTaskState::Canceled;

std::vector<FChildScript> Same(int32 Count, FChildScript Script)
{
    return std::vector<FChildScript>(size_t(Count), Script);
}

FJournal Deliveries(std::vector<std::pair<int32, int32>> Children, int32 GroupCode)
{
    FJournal Out;
    for (const auto& [Index, Code] : Children)
        Out.push_back("c" + std::to_string(Index) + " done " + std::to_string(Code));
    Out.push_back("group " + std::to_string(GroupCode));
    return Out;
}
} // namespace

TEST(ParallelTasksTask, RunsItsChildrenByItsSettingsAndCompletesThemInCollectionOrder)
{
    const int32 NF = TAV_NotFound;
    const int32 EX = TAV_InvalidParameters;
    std::vector<FChildScript> FailFast8 = Same(8, {1, S});
    FailFast8[0] = {3, S};
    FailFast8[1] = {1, F};
    FailFast8[2] = {3, S};
    std::vector<FChildScript> OneFails = Same(4, {1, S});
    OneFails[1] = {1, F};
    std::vector<FChildScript> ExecuteFails = Same(4, {1, S});
    ExecuteFails[1].ExecuteResult = EX;
    std::vector<FChildScript> TwoBetweenTicks = {{1, S}, {2, S}, {1, S}};

    const FScenario Scenarios[] = {
        {"eight children, limit 3", Same(8, {2, S}), 3, 0, 0,
         Deliveries({{1, 0}, {3, 0}, {2, 0}, {4, 0}, {6, 0}, {5, 0}, {7, 0}, {8, 0}}, 0), 3},
        {"limit 0 starts all at once", Same(4, {1, S}), 0, 0, 0, Deliveries({{1, 0}, {4, 0}, {3, 0}, {2, 0}}, 0), 4},
        {"no child", {}, 3, 1, 0, Deliveries({}, 0), 0},
        // Child 2 fails while 1 and 3 run: 4 to 8 are canceled at once and then pass through, three at a time.
        {"fail-fast, child 2 fails", FailFast8, 3, 1, 0,
         Deliveries({{2, NF}, {4, 17}, {1, 0}, {5, 17}, {3, 0}, {6, 17}, {8, 17}, {7, 17}}, NF), 3},
        {"fail-fast off, one fails", OneFails, 0, 0, 0, Deliveries({{1, 0}, {4, 0}, {3, 0}, {2, NF}}, NF), 4},
        {"succeeded, canceled, failed",
         {{1, S}, {1, C}, {1, F}},
         0,
         0,
         0,
         Deliveries({{1, 0}, {3, NF}, {2, 17}}, NF),
         3},
        {"succeeded and canceled", {{1, S}, {1, C}}, 0, 0, 0, Deliveries({{1, 0}, {2, 17}}, 17), 2},
        {"all succeeded", {{1, S}, {1, S}}, 0, 0, 0, Deliveries({{1, 0}, {2, 0}}, 0), 2},
        {"cancel while running", Same(4, {5, S}), 2, 0, 1, Deliveries({{1, 17}, {2, 17}, {3, 17}, {4, 17}}, 17), 2},
        // The manager fails the group with the code; every child fails with it, in pending order.
        {"child 2 fails its Execute", ExecuteFails, 0, 0, 0, Deliveries({{1, EX}, {2, EX}, {3, EX}, {4, EX}}, EX), 0},
        {"two end between the same ticks", TwoBetweenTicks, 0, 0, 0, Deliveries({{1, 0}, {3, 0}, {2, 0}}, 0), 3},
    };

    for (const FScenario& Scenario : Scenarios)
    {
        SCOPED_TRACE(Scenario.Label);
        FTestPlatform Made;
        Made->GetComponent<FConnectStub>()->SetClientCredentialForTesting(
            {Vell::Tarnwick::EConnectTokenState::Valid, u"ctok"});
        FJournal Journal;
        int32 GroupTick = 0;
        int32 ActiveNow = 0;
        int32 MaxActive = 0;
        const TWeakPointer<FVaveRazidPlatform> Owner(Made.Platform);
        const TSharedPointer<FParallelTasksTask> Group = CreateClientParallelTasksTask(*Made->GetTaskManager(), Owner);
        ASSERT_TRUE(Group);
        EXPECT_EQ(Group->GetName(), FWideString(u"Parallel Tasks"));
        std::vector<TSharedPointer<FChild>> Children;
        for (size_t Index = 0; Index < Scenario.Children.size(); ++Index)
        {
            const FChildScript& Script = Scenario.Children[Index];
            TSharedPointer<FChild> Child = MakeShared<FChild>(Journal, int32(Index + 1), &ActiveNow, &MaxActive, Owner);
            Child->EndAfterTicks = Script.EndAfterTicks;
            Child->EndState = Script.EndState;
            Child->ExecuteResult = Script.ExecuteResult;
            Group->PendingTasks.Add(Child);
            Children.push_back(Child);
        }
        Group->MaxTasksInFlight = Scenario.MaxTasksInFlight;
        Group->bFailFast = Scenario.bFailFast;
        Group->OnComplete = [&Journal](TAV_EResult Code) { Journal.push_back("group " + std::to_string(Code)); };

        // A tick before the start changes nothing.
        Group->Tick(0.0f);
        EXPECT_EQ(Group->GetState(), ESdkTaskState::Pending);

        for (GroupTick = 1; GroupTick <= 20 && Made->GetTaskManager()->HasPendingWork(); ++GroupTick)
        {
            Made->Tick();
            if (GroupTick == 1 && Group->GetState() == ESdkTaskState::InProgress)
            {
                // A second start changes nothing.
                Group->SendRequest(u"other");
                EXPECT_EQ(Group->AuthorizationValue, FWideString(u"Bearer ctok"));
            }
            if (GroupTick == Scenario.CancelAfterTicks)
                Group->Cancel();
        }
        FJournal Delivered;
        for (const std::string& Line : Journal)
        {
            if (Line.find(" done ") != std::string::npos || Line.rfind("group ", 0) == 0)
                Delivered.push_back(Line);
        }
        EXPECT_EQ(Delivered, Scenario.Expected);
        EXPECT_EQ(MaxActive, Scenario.ExpectedMaxActive);
        // Execute stops at the first child that fails it.
        const bool bExecuteFails = std::string(Scenario.Label) == "child 2 fails its Execute";
        EXPECT_EQ(std::count(Journal.begin(), Journal.end(), "c3 exec"),
                  bExecuteFails || Scenario.Children.size() < 3 ? 0 : 1);
    }
}
