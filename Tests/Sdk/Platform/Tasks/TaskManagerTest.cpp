/// \file Tests of the task manager's cycle through a real platform: the credential rule per kind, one start per
/// waiting list per step, groups, Execute outcomes, the budget, the step scopes and pending work at shutdown.
#include "FakeTasks.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/ScopeEvents.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace TavTest;

namespace
{
// Distinct handles without the process-wide id registry (its own tests run isolated): the manager only compares
// and hashes them.
uintptr_t TaskHandleNumber(const char16_t* Text)
{
    uintptr_t Number = 0x1000;
    for (const char16_t* At = Text; *At; ++At)
        Number = Number * 131 + *At;
    return Number << 4;
}
FVellAccountId TaskAccount(const char16_t* Text)
{
    return FVellAccountId{reinterpret_cast<TAV_VellAccountId>(TaskHandleNumber(Text))};
}
FProductUserId TaskUser(const char16_t* Text)
{
    return FProductUserId{reinterpret_cast<TAV_ProductUserId>(TaskHandleNumber(Text))};
}

FTaskManager& TaskManagerOf(const FTestPlatform& Made)
{
    return *Made.Platform->GetTaskManager();
}

template <typename TaskType, typename... ArgTypes>
TSharedPointer<TaskType> MakeJournalTask(FJournal& Journal, const char* Name, FFakeBehaviour Behaviour,
                                         const FTestPlatform& Made, ArgTypes&&... Arguments)
{
    return MakeShared<TaskType>(Journal, Name, Behaviour, std::forward<ArgTypes>(Arguments)...,
                                TWeakPointer<FVaveRazidPlatform>(Made.Platform));
}
} // namespace

TEST(TaskManagerCredentials, EachKindStartsWaitsOrCancelsByItsCredentialState)
{
    enum class EExpect
    {
        Start,
        Wait,
        Cancel
    };
    // Started tasks end in their first tick, so every row leaves nothing running.
    FFakeBehaviour Quick;
    Quick.SucceedAfterTicks = 1;
    struct FRow
    {
        const char* Label;
        std::function<void(FVaveRazidPlatform&)> Setup;
        // Files one task named "t" for the row's kind.
        std::function<void(FTaskManager&, FJournal&, const FTestPlatform&)> File;
        EExpect Expect;
        const char* Authorization;
    };
    const auto AccountTask = [&Quick](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made)
    { Manager.AddUserAuthTask(MakeJournalTask<FFakeAccountTask>(Journal, "t", Quick, Made, TaskAccount(u"acc-1"))); };
    const auto SetAuth = [](TSharedPointer<Vell::Tarnwick::FLoggedInUser> Entry)
    {
        return [Entry](FVaveRazidPlatform& Platform)
        { Platform.GetComponent<FAuthStub>()->SetLoggedInAccountForTesting(TaskAccount(u"acc-1"), Entry); };
    };
    const auto ClientTask = [&Quick](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made)
    { Manager.AddClientAuthTask(MakeJournalTask<FFakeTask>(Journal, "t", Quick, Made)); };
    const auto SetClient = [](Vell::Tarnwick::EConnectTokenState State)
    {
        return [State](FVaveRazidPlatform& Platform) {
            Platform.GetComponent<FConnectStub>()->SetClientCredentialForTesting({State, u"ctok"});
        };
    };
    const auto UserTask = [&Quick](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made) {
        Manager.AddConnectAuthTask(MakeJournalTask<FFakeProductUserTask>(Journal, "t", Quick, Made, TaskUser(u"pu-1")));
    };
    const auto SetLogin = [](TOptionalValue<FConnectLoginState> Login)
    {
        return [Login](FVaveRazidPlatform& Platform)
        { Platform.GetComponent<FConnectStub>()->SetLoginStateForTesting(TaskUser(u"pu-1"), Login); };
    };
    const auto Nothing = [](FVaveRazidPlatform&) {};

    const FRow Rows[] = {
        {"account without entry", Nothing, AccountTask, EExpect::Cancel, ""},
        {"account without token record", SetAuth(AuthEntry({})), AccountTask, EExpect::Wait, ""},
        {"account NotStarted", SetAuth(AuthEntry(uint8(0))), AccountTask, EExpect::Wait, ""},
        {"account Valid", SetAuth(AuthEntry(uint8(1))), AccountTask, EExpect::Start, "Bearer tok"},
        {"account Verify_InProgress", SetAuth(AuthEntry(uint8(2))), AccountTask, EExpect::Start, "Bearer tok"},
        {"account Refresh_InProgress", SetAuth(AuthEntry(uint8(3))), AccountTask, EExpect::Wait, ""},
        {"account Failed", SetAuth(AuthEntry(uint8(4))), AccountTask, EExpect::Cancel, ""},
        {"account unknown state", SetAuth(AuthEntry(uint8(9))), AccountTask, EExpect::Wait, ""},
        {"client none", SetClient(Vell::Tarnwick::EConnectTokenState::None), ClientTask, EExpect::Wait, ""},
        {"client authenticated", SetClient(Vell::Tarnwick::EConnectTokenState::Valid), ClientTask, EExpect::Start,
         "Bearer ctok"},
        {"client pending", SetClient(Vell::Tarnwick::EConnectTokenState::Pending), ClientTask, EExpect::Wait, ""},
        {"client failed", SetClient(Vell::Tarnwick::EConnectTokenState::Invalid), ClientTask, EExpect::Wait, ""},
        {"product user logged in", SetLogin(FConnectLoginState{u"ptok", 100.0}), UserTask, EExpect::Start,
         "Bearer ptok"},
        {"product user not logged in", Nothing, UserTask, EExpect::Cancel, ""},
        {"product user without token", SetLogin(FConnectLoginState{u"", 100.0}), UserTask, EExpect::Cancel, ""},
        {"product user expired", SetLogin(FConnectLoginState{u"ptok", 0.0}), UserTask, EExpect::Cancel, ""},
        {"basic key", Nothing,
         [&Quick](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made) {
             Manager.AddBasicAuthTask(
                 MakeJournalTask<FFakeBasicTask>(Journal, "t", Quick, Made, FWideString(u"Basic abc")));
         },
         EExpect::Start, "Basic abc"},
        {"no credential", Nothing,
         [&Quick](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made)
         { Manager.AddTask(MakeJournalTask<FFakeTask>(Journal, "t", Quick, Made)); },
         EExpect::Start, nullptr},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        FTestPlatform Made;
        FJournal Journal;
        // Connect's own client authentication stays out of the way of the rule under test.
        Made->GetComponent<FConnectStub>()->SetClientCredentialForTesting(
            {Vell::Tarnwick::EConnectTokenState::None, u""});
        Row.Setup(*Made.Platform);
        Row.File(TaskManagerOf(Made), Journal, Made);
        Made->Tick();
        switch (Row.Expect)
        {
        case EExpect::Start:
            if (Row.Authorization)
            {
                EXPECT_EQ(Journal,
                          (FJournal{"t exec", std::string("t send ") + Row.Authorization, "t fire 0", "t done 0"}));
            }
            else
            {
                // A task without credential does all its starting work in Execute.
                EXPECT_EQ(Journal, (FJournal{"t exec", "t fire 0", "t done 0"}));
            }
            break;
        case EExpect::Wait:
        {
            Made->Tick();
            EXPECT_TRUE(Journal.empty());
            EXPECT_TRUE(TaskManagerOf(Made).HasPendingWork());
            // Ended here so that the shutdown does not wait out its time-out.
            FTaskManager& Manager = TaskManagerOf(Made);
            FTaskManager::FUserAuthMap EndedUsers;
            FTaskList::CancelTasks(Manager.GetClientAuthTasksForUpdate(), Manager.GetActiveTasksForUpdate());
            FTaskList::ForEachKeyedList(Manager.GetUserAuthTasks(), EndedUsers,
                                        [](FTaskList& From, FTaskList& To) { FTaskList::CancelTasks(From, To); });
            Made->Tick();
            EXPECT_FALSE(Manager.HasPendingWork());
            break;
        }
        case EExpect::Cancel:
            // Canceled on the step, moved, completed in the same cycle's active step, delivered in its drain.
            EXPECT_EQ(Journal, (FJournal{"t fire 17", "t done 17"}));
            EXPECT_FALSE(TaskManagerOf(Made).HasPendingWork());
            break;
        }
    }
}

TEST(TaskManagerCredentials, LoginGoneWhileTasksWaitCancelsThemAll)
{
    FTestPlatform Made;
    FJournal Journal;
    FAuthStub& Auth = *Made->GetComponent<FAuthStub>();
    Auth.SetLoggedInAccountForTesting(TaskAccount(u"acc-2"), AuthEntry(uint8(3)));
    TaskManagerOf(Made).AddUserAuthTask(
        MakeJournalTask<FFakeAccountTask>(Journal, "a", {}, Made, TaskAccount(u"acc-2")));
    TaskManagerOf(Made).AddUserAuthTask(
        MakeJournalTask<FFakeAccountTask>(Journal, "b", {}, Made, TaskAccount(u"acc-2")));
    Made->Tick();
    EXPECT_TRUE(Journal.empty());
    Auth.SetLoggedInAccountForTesting(TaskAccount(u"acc-2"), nullptr);
    Made->Tick();
    EXPECT_EQ(Journal, (FJournal{"a fire 17", "b fire 17", "a done 17", "b done 17"}));
}

TEST(TaskManagerStarts, OneStartPerListPerStepAndSkippedTasksKeepTheirPlaces)
{
    FTestPlatform Made;
    FJournal Journal;
    FTaskManager& Manager = TaskManagerOf(Made);
    FAuthStub& Auth = *Made->GetComponent<FAuthStub>();
    Auth.SetLoggedInAccountForTesting(TaskAccount(u"acc-a"), AuthEntry(uint8(1), u"ta"));
    Auth.SetLoggedInAccountForTesting(TaskAccount(u"acc-b"), AuthEntry(uint8(1), u"tb"));
    FFakeBehaviour Network;
    Network.bRequiresNetwork = true;
    FFakeBehaviour Config;
    Config.bWaitsForSdkConfig = true;

    Made->SetNetworkStatus(TAV_NS_Offline);
    Made->GetComponent<FSdkConfigStub>()->SetStateForTesting(ESDKConfigState::None);
    Manager.AddUserAuthTask(MakeJournalTask<FFakeAccountTask>(Journal, "a1-net", Network, Made, TaskAccount(u"acc-a")));
    Manager.AddUserAuthTask(
        MakeJournalTask<FFakeAccountTask>(Journal, "a2-config", Config, Made, TaskAccount(u"acc-a")));
    Manager.AddUserAuthTask(MakeJournalTask<FFakeAccountTask>(Journal, "a3", {}, Made, TaskAccount(u"acc-a")));
    Manager.AddUserAuthTask(MakeJournalTask<FFakeAccountTask>(Journal, "a4", {}, Made, TaskAccount(u"acc-a")));
    Manager.AddUserAuthTask(MakeJournalTask<FFakeAccountTask>(Journal, "b1", {}, Made, TaskAccount(u"acc-b")));

    // Each account starts one task per cycle; the blocked ones do not hold up those behind them.
    Made->Tick();
    EXPECT_EQ(Journal, (FJournal{"a3 exec", "a3 send Bearer ta", "b1 exec", "b1 send Bearer tb"}));
    Journal.clear();
    Made->Tick();
    EXPECT_EQ(Journal, (FJournal{"a4 exec", "a4 send Bearer ta"}));
    Journal.clear();
    Made->Tick();
    EXPECT_TRUE(Journal.empty());

    // The skipped tasks kept their order: the network one is first again once both may start.
    Made->SetNetworkStatus(TAV_NS_Online);
    Made->GetComponent<FSdkConfigStub>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    Made->Tick();
    Made->Tick();
    EXPECT_EQ(Journal,
              (FJournal{"a1-net exec", "a1-net send Bearer ta", "a2-config exec", "a2-config send Bearer ta"}));
}

TEST(TaskManagerStarts, GroupedTasksStartOnlyWhileTheirGroupRunsNothing)
{
    FTestPlatform Made;
    FJournal Journal;
    FTaskManager& Manager = TaskManagerOf(Made);
    FConnectStub& Connect = *Made->GetComponent<FConnectStub>();
    Connect.SetLoginStateForTesting(TaskUser(u"pu-a"), FConnectLoginState{u"pa", 10.0});
    Connect.SetLoginStateForTesting(TaskUser(u"pu-b"), FConnectLoginState{u"pb", 10.0});
    const FInternedName Sessions = FInternedName::FromWideCString(u"Sessions");
    const auto First = MakeJournalTask<FFakeProductUserTask>(Journal, "a1", {}, Made, TaskUser(u"pu-a"));
    Manager.AddSerialConnectAuthTask(First, Sessions);
    Manager.AddSerialConnectAuthTask(MakeJournalTask<FFakeProductUserTask>(Journal, "a2", {}, Made, TaskUser(u"pu-a")),
                                     Sessions);
    Manager.AddSerialConnectAuthTask(MakeJournalTask<FFakeProductUserTask>(Journal, "b1", {}, Made, TaskUser(u"pu-b")),
                                     Sessions);

    // Both inner keys may start in the step that finds the group idle; then nothing until the group is idle again.
    Made->Tick();
    EXPECT_EQ(Journal, (FJournal{"a1 exec", "a1 send Bearer pa", "b1 exec", "b1 send Bearer pb"}));
    Journal.clear();
    Made->Tick();
    EXPECT_TRUE(Journal.empty());
    First->Succeed();
    Made->Tick();
    EXPECT_EQ(Journal, (FJournal{"a1 fire 0", "a1 done 0"}));
    Journal.clear();
    Made->Tick();
    EXPECT_TRUE(Journal.empty()) << "b1 is still running";
}

// Idle frames skip the walks of maps that hold no waiting task; a task filed after them must still start, run and
// complete on the frames it would have, whichever map it waits in.
TEST(TaskManagerStarts, ATaskFiledAfterIdleFramesRunsOnTheSameFrames)
{
    FFakeBehaviour Quick;
    Quick.SucceedAfterTicks = 1;
    const FInternedName Group = FInternedName::FromWideCString(u"Sessions");
    struct FRow
    {
        const char* Label;
        std::function<void(FTaskManager&, FJournal&, const FTestPlatform&, const char*)> File;
        const char* Authorization;
    };
    const FRow Rows[] = {
        {"basic key",
         [&](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made, const char* Name) {
             Manager.AddBasicAuthTask(
                 MakeJournalTask<FFakeBasicTask>(Journal, Name, Quick, Made, FWideString(u"Basic abc")));
         },
         "Basic abc"},
        {"account",
         [&](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made, const char* Name) {
             Manager.AddUserAuthTask(
                 MakeJournalTask<FFakeAccountTask>(Journal, Name, Quick, Made, TaskAccount(u"acc-1")));
         },
         "Bearer tok"},
        {"product user",
         [&](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made, const char* Name) {
             Manager.AddConnectAuthTask(
                 MakeJournalTask<FFakeProductUserTask>(Journal, Name, Quick, Made, TaskUser(u"pu-1")));
         },
         "Bearer ptok"},
        {"client group",
         [&](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made, const char* Name)
         { Manager.AddSerialClientAuthTask(MakeJournalTask<FFakeTask>(Journal, Name, Quick, Made), Group); },
         "Bearer ctok"},
        {"product user group",
         [&](FTaskManager& Manager, FJournal& Journal, const FTestPlatform& Made, const char* Name)
         {
             Manager.AddSerialConnectAuthTask(
                 MakeJournalTask<FFakeProductUserTask>(Journal, Name, Quick, Made, TaskUser(u"pu-1")), Group);
         },
         "Bearer ptok"},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        FTestPlatform Made;
        FJournal Journal;
        FTaskManager& Manager = TaskManagerOf(Made);
        Made->GetComponent<FAuthStub>()->SetLoggedInAccountForTesting(TaskAccount(u"acc-1"), AuthEntry(uint8(1)));
        Made->GetComponent<FConnectStub>()->SetClientCredentialForTesting(
            {Vell::Tarnwick::EConnectTokenState::Valid, u"ctok"});
        Made->GetComponent<FConnectStub>()->SetLoginStateForTesting(TaskUser(u"pu-1"),
                                                                    FConnectLoginState{u"ptok", 100.0});
        for (const char* Name : {"t1", "t2"})
        {
            Row.File(Manager, Journal, Made, Name);
            Made->Tick();
            const std::string Task(Name);
            EXPECT_EQ(Journal, (FJournal{Task + " exec", Task + " send " + Row.Authorization, Task + " fire 0",
                                         Task + " done 0"}));
            Journal.clear();
            // The map keeps the key's empty list; these frames find nothing waiting.
            for (int Frame = 0; Frame < 3; ++Frame)
                Made->Tick();
            EXPECT_TRUE(Journal.empty());
            EXPECT_FALSE(Manager.HasPendingWork());
        }
    }
}

TEST(TaskManagerStarts, ExecuteOutcomeDecidesHowTheTaskEnds)
{
    struct FRow
    {
        const char* Label;
        bool bWithCredential;
        bool bPlain;
        FFakeBehaviour Behaviour;
        FJournal Expected;
    };
    FFakeBehaviour Fails;
    Fails.ExecuteResult = TAV_InvalidParameters;
    FFakeBehaviour FailsInside = Fails;
    FailsInside.bFailInsideExecute = true;
    const std::string Code = std::to_string(TAV_InvalidParameters);
    const FRow Rows[] = {
        // An HTTP task fails with the code whatever its kind; a plain task can only be canceled.
        {"credential, Execute fails", true, false, Fails, {"t exec", "t fire " + Code, "t done " + Code}},
        {"no credential, Execute fails", false, false, Fails, {"t exec", "t fire " + Code, "t done " + Code}},
        {"completed inside Execute", true, false, FailsInside, {"t exec", "t fire " + Code, "t done " + Code}},
        {"plain, Execute fails", false, true, {}, {"t exec", "t fire 17"}},
        {"plain, completes in Execute", false, true, {}, {"t exec", "t fire 0"}},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        FTestPlatform Made;
        FJournal Journal;
        FTaskManager& Manager = TaskManagerOf(Made);
        Made->GetComponent<FConnectStub>()->SetClientCredentialForTesting(
            {Vell::Tarnwick::EConnectTokenState::Valid, u"c"});
        if (Row.bPlain)
        {
            const TAV_EResult Result = std::string(Row.Label).find("fails") != std::string::npos ? TAV_NotFound : 0;
            Manager.AddTask(MakeShared<FFakePlainTask>(Journal, "t", Result, Made.Platform));
        }
        else if (Row.bWithCredential)
        {
            Manager.AddClientAuthTask(MakeJournalTask<FFakeTask>(Journal, "t", Row.Behaviour, Made));
        }
        else
        {
            Manager.AddTask(MakeJournalTask<FFakeTask>(Journal, "t", Row.Behaviour, Made));
        }
        Made->Tick();
        EXPECT_EQ(Journal, Row.Expected);
        EXPECT_FALSE(Manager.HasPendingWork());
    }
}

namespace
{
double GTaskClock = 500.0;
double GTaskClockStep = 0.0;
double TaskSteppingClock()
{
    GTaskClock += GTaskClockStep;
    return GTaskClock;
}
FCalendarTime TaskFixedUtc()
{
    return FCalendarTime(2024, 1, 1, 0, 0, 0);
}
std::vector<std::string> GTaskScopes;
void RecordTaskScopeBegin(const char* Name)
{
    GTaskScopes.push_back(std::string("B ") + Name);
}
void RecordTaskScopeEnd(const char*) {}
} // namespace

TEST(TaskManagerCycle, WithoutBudgetATickRunsEveryStepOnceWithASmallOneATickRunsOne)
{
    FPlatformClockSeam::SetForTesting(&TaskSteppingClock, &TaskFixedUtc);
    GTaskClockStep = 0.0;
    {
        FTestPlatform Unbounded;
        FTaskManager& Manager = TaskManagerOf(Unbounded);
        EXPECT_EQ(Manager.GetTickBudget(), std::numeric_limits<double>::max());
        Manager.Tick(0.016f);
        EXPECT_EQ(Manager.GetStateIndex(), 0);
    }
    {
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.TickBudgetInMilliseconds = 1;
        FTestPlatform Bounded(Options);
        FTaskManager& Manager = TaskManagerOf(Bounded);
        EXPECT_DOUBLE_EQ(Manager.GetTickBudget(), 0.001);
        // Every clock read is 2 ms later: each tick's budget is spent by its first step.
        GTaskClockStep = 0.002;
        for (int32 Tick = 1; Tick <= 7; ++Tick)
        {
            Manager.Tick(0.016f);
            EXPECT_EQ(Manager.GetStateIndex(), Tick % 7);
        }
        GTaskClockStep = 0.0;
    }
    FPlatformClockSeam::SetForTesting(nullptr, nullptr);
}

TEST(TaskManagerCycle, StepsOneToFiveAndEveryStepRunOpenTheirOwnScopes)
{
    FTestPlatform Made;
    GTaskScopes.clear();
    FScopeEventHooks::Get().BeginScope = TGameFunction(&RecordTaskScopeBegin);
    FScopeEventHooks::Get().EndScope = TGameFunction(&RecordTaskScopeEnd);
    TaskManagerOf(Made).Tick(0.0f);
    FScopeEventHooks::Get().BeginScope = nullptr;
    FScopeEventHooks::Get().EndScope = nullptr;
    const std::string M = "B Vell::Tarnwick::FTaskManager::";
    const std::string Step = M + "TickCurrentState";
    EXPECT_EQ(GTaskScopes,
              (std::vector<std::string>{Step, Step, M + "TickBasicAuthTasks", Step, M + "TickUserAuthTasks", Step,
                                        M + "TickConnectClientAuthTasks", Step, M + "TickConnectAuthTasks", Step,
                                        M + "TickActiveTasks", M + "TickActiveTasksList", Step}));
}

TEST(TaskManagerShutdown, PendingWorkCountsUnauthenticatedTasksSoShutdownDeliversThem)
{
    int32 Delivered = -1;
    {
        FTestPlatform Made;
        FJournal Journal;
        FFakeBehaviour Network;
        Network.bRequiresNetwork = true;
        Network.SucceedAfterTicks = 1;
        Made->GetComponent<FConnectStub>()->SetClientCredentialForTesting(
            {Vell::Tarnwick::EConnectTokenState::None, u""});
        Made->SetNetworkStatus(TAV_NS_Offline);
        TaskManagerOf(Made).AddTask(MakeJournalTask<FFakeTask>(Journal, "blocked", Network, Made));
        EXPECT_TRUE(TaskManagerOf(Made).HasPendingWork());
        Made->SetNetworkStatus(TAV_NS_Online);
        Made->Tick();
        EXPECT_FALSE(TaskManagerOf(Made).HasPendingWork());

        // Never ticked before the release: the shutdown's own ticks start it and run its continuation.
        TaskManagerOf(Made).AddTask(MakeShared<FAwaitSdkConfigTask>(
            TWeakPointer<FVaveRazidPlatform>(Made.Platform), [&Delivered](TAV_EResult Code) { Delivered = Code; }));
    }
    EXPECT_EQ(Delivered, TAV_Success);
}

TEST(TaskManagerShutdown, AwaitSdkConfigDoesNotWaitForTheNetwork)
{
    FTestPlatform Made;
    std::vector<TAV_EResult> Codes;
    Made->SetNetworkStatus(TAV_NS_Offline);
    const auto Task = MakeShared<FAwaitSdkConfigTask>(TWeakPointer<FVaveRazidPlatform>(Made.Platform),
                                                      [&Codes](TAV_EResult Code) { Codes.push_back(Code); });
    TaskManagerOf(Made).AddTask(Task);
    Made->Tick();
    EXPECT_EQ(Codes, (std::vector<TAV_EResult>{TAV_Success})) << "the first tick with the configuration available";
    EXPECT_EQ(Task->GetResultCode(), TAV_Success);
    EXPECT_EQ(std::u16string(*Task->GetName()), u"AwaitSDKConfig");
}

TEST(TaskManagerShutdown, AwaitSdkConfigWaitsForTheConfigurationAndReportsCancel)
{
    FTestPlatform Made;
    std::vector<TAV_EResult> Codes;
    Made->GetComponent<FSdkConfigStub>()->SetStateForTesting(ESDKConfigState::None);
    const auto Waiting = MakeShared<FAwaitSdkConfigTask>(TWeakPointer<FVaveRazidPlatform>(Made.Platform),
                                                         [&Codes](TAV_EResult Code) { Codes.push_back(Code); });
    TaskManagerOf(Made).AddTask(Waiting);
    Made->Tick();
    EXPECT_TRUE(Codes.empty());
    Made->GetComponent<FSdkConfigStub>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    Made->Tick();
    EXPECT_EQ(Codes, (std::vector<TAV_EResult>{TAV_Success}));

    Made->GetComponent<FSdkConfigStub>()->SetStateForTesting(ESDKConfigState::None);
    const auto Canceled = MakeShared<FAwaitSdkConfigTask>(TWeakPointer<FVaveRazidPlatform>(Made.Platform),
                                                          [&Codes](TAV_EResult Code) { Codes.push_back(Code); });
    TaskManagerOf(Made).AddTask(Canceled);
    Canceled->Cancel();
    Made->Tick();
    EXPECT_TRUE(Codes.size() == 1) << "a canceled task still waits in its list";
    Made->GetComponent<FSdkConfigStub>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    Made->Tick();
    EXPECT_EQ(Codes, (std::vector<TAV_EResult>{TAV_Success, TAV_Canceled}));
}
