/// \file Tests of the task bases and the web-operation glue: the send forms' header order, the state machine's
/// guards, cancel and fail with a request, results and completions, and the bulk operations of task lists.
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Core/Containers/WebResult.h"
#include "FakeTasks.h"
#include "Support/CountingAllocator.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TavTest;

namespace
{
// An operation task whose Execute builds a recording request; Respond stores a value as the response would.
template <ESendForm Form> class TRecordingOperation final : public TWebOperationTask<int32, Form>
{
public:
    using Super = TWebOperationTask<int32, Form>;
    TRecordingOperation(FJournal& InJournal, TWeakPointer<FVaveRazidPlatform> InOwner,
                        typename Super::FCompletion&& InCompletion)
        : Super(std::move(InOwner), std::move(InCompletion)), Journal(InJournal)
    {
    }
    TAV_EResult Execute() override
    {
        this->Request = MakeShared<FRecordingRequest>(Journal);
        this->Request->OnProcessRequestComplete().BindLambda([](FHttpRequestPtr, FHttpResponsePtr, bool) {});
        return TAV_Success;
    }
    FWideString GetName() const override { return u"TRecordingOperation"; }
    void Respond(int32 Value)
    {
        this->Result.SetValue(Value);
        this->State = ESdkTaskState::Succeeded;
    }
    void SetStateForTesting(uint8 Value) { this->State = ESdkTaskState(Value); }
    FJournal& Journal;
};

template <ESendForm Form>
TSharedPointer<TRecordingOperation<Form>> MakeOperation(FJournal& Journal, const FTestPlatform& Made,
                                                        std::vector<int32>* Codes = nullptr)
{
    return MakeShared<TRecordingOperation<Form>>(Journal, TWeakPointer<FVaveRazidPlatform>(Made.Platform),
                                                 [Codes](const TWebResult<int32>* Result)
                                                 {
                                                     if (Codes)
                                                         Codes->push_back(Result->GetResultCode());
                                                 });
}
} // namespace

TEST(WebOperationTask, EachSendFormSetsItsHeadersInItsOrderOnce)
{
    FTestPlatform Made;
    struct FRow
    {
        const char* Label;
        std::function<TSharedPointer<FSdkHttpTask>(FJournal&)> Make;
        FJournal Expected;
    };
    const FRow Rows[] = {
        {"standard",
         [&](FJournal& J) { return MakeOperation<ESendForm::Standard>(J, Made); },
         {"Authorization=Bearer x", "X-Vell-Correlation-ID=<new>", "User-Agent=<agent>",
          "X-TAV-Version=1.16.0-27024038", "process"}},
        {"authorization after defaults",
         [&](FJournal& J) { return MakeOperation<ESendForm::AuthorizationAfterDefaults>(J, Made); },
         {"X-Vell-Correlation-ID=<new>", "User-Agent=<agent>", "X-TAV-Version=1.16.0-27024038",
          "Authorization=Bearer x", "process"}},
        {"correlation id unset",
         [&](FJournal& J) { return MakeOperation<ESendForm::CorrelationId>(J, Made); },
         {"Authorization=Bearer x", "X-Vell-Correlation-ID=<new>", "User-Agent=<agent>",
          "X-TAV-Version=1.16.0-27024038", "process"}},
        {"correlation id set",
         [&](FJournal& J)
         {
             auto Task = MakeOperation<ESendForm::CorrelationId>(J, Made);
             Task->CorrelationId = FWideString(u"corr-42");
             return Task;
         },
         {"X-Vell-Correlation-ID=corr-42", "Authorization=Bearer x", "User-Agent=<agent>",
          "X-TAV-Version=1.16.0-27024038", "process"}},
        {"no authorization",
         [&](FJournal& J) { return MakeOperation<ESendForm::NoAuthorization>(J, Made); },
         {"X-Vell-Correlation-ID=<new>", "User-Agent=<agent>", "X-TAV-Version=1.16.0-27024038", "process"}},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        FJournal Journal;
        const TSharedPointer<FSdkHttpTask> Task = Row.Make(Journal);
        // Without a request nothing is sent and the task stays pending.
        Task->SendRequest(u"Bearer x");
        EXPECT_TRUE(Journal.empty());
        EXPECT_EQ(Task->GetState(), ESdkTaskState::Pending);
        ASSERT_EQ(Task->Execute(), TAV_Success);
        Task->SendRequest(u"Bearer x");
        EXPECT_EQ(Task->GetState(), ESdkTaskState::InProgress);
        Task->SendRequest(u"Bearer y");
        EXPECT_EQ(Journal, Row.Expected);
    }
}

TEST(WebOperationTask, CancelAndFailUnhookAndDropTheRequestOnlyWhileIncomplete)
{
    FTestPlatform Made;
    FJournal Journal;
    const auto Running = MakeOperation<ESendForm::Standard>(Journal, Made);
    Running->Execute();
    const FHttpRequestPtr Request = Running->GetHttpRequest();
    Running->SendRequest(u"a");
    Journal.clear();
    Running->Cancel();
    EXPECT_EQ(Running->GetState(), ESdkTaskState::Canceled);
    EXPECT_FALSE(Request->OnProcessRequestComplete().IsBound());
    EXPECT_FALSE(Running->GetHttpRequest());
    EXPECT_EQ(Journal, (FJournal{"cancel"}));
    Running->Fail(TAV_NotFound);
    EXPECT_EQ(Running->GetState(), ESdkTaskState::Canceled);
    EXPECT_EQ(Running->GetResultCode(), TAV_UnexpectedError) << "a complete task keeps its result";

    const auto Done = MakeOperation<ESendForm::Standard>(Journal, Made);
    Done->Execute();
    Done->Respond(3);
    Done->Cancel();
    EXPECT_EQ(Done->GetState(), ESdkTaskState::Succeeded);
    EXPECT_TRUE(Done->GetHttpRequest());

    const auto Bare = MakeOperation<ESendForm::Standard>(Journal, Made);
    Bare->Fail(TAV_NotFound);
    EXPECT_EQ(Bare->GetState(), ESdkTaskState::Failed);
    EXPECT_EQ(Bare->GetResultCode(), TAV_NotFound);

    // Only 2, 3 and 4 are complete.
    const bool Complete[] = {false, false, true, true, true, false, false};
    for (uint8 Value = 0; Value < 7; ++Value)
    {
        Bare->SetStateForTesting(Value);
        EXPECT_EQ(Bare->IsComplete(), Complete[Value]) << int(Value);
    }
}

TEST(WebOperationTask, CompletionsReportTheResultCanceledAsSeventeenAndNothingStoredAsUnexpected)
{
    FTestPlatform Made;
    Made->GetComponent<FConnectStub>()->SetClientCredentialForTesting(
        {Vell::Tarnwick::EConnectTokenState::Valid, u"c"});
    FJournal Journal;
    std::vector<int32> Codes;
    FTaskManager& Manager = *Made->GetTaskManager();
    const auto Answered = MakeOperation<ESendForm::Standard>(Journal, Made, &Codes);
    const auto Silent = MakeOperation<ESendForm::Standard>(Journal, Made, &Codes);
    const auto Canceled = MakeOperation<ESendForm::Standard>(Journal, Made, &Codes);
    Manager.AddClientAuthTask(Answered);
    Made->Tick();
    Manager.AddClientAuthTask(Silent);
    Made->Tick();
    Manager.AddClientAuthTask(Canceled);
    Made->Tick();
    EXPECT_EQ(Silent->GetResultCode(), TAV_UnexpectedError);
    const FJournal Sent{"Authorization=Bearer c", "X-Vell-Correlation-ID=<new>", "User-Agent=<agent>",
                        "X-TAV-Version=1.16.0-27024038", "process"};
    FJournal Expected;
    for (int32 Round = 0; Round < 3; ++Round)
        Expected.insert(Expected.end(), Sent.begin(), Sent.end());
    EXPECT_EQ(Journal, Expected);
    Answered->Respond(5);
    Canceled->Respond(6);
    Canceled->SetStateForTesting(uint8(ESdkTaskState::Canceled));
    Silent->SetStateForTesting(uint8(ESdkTaskState::Failed));
    Made->Tick();
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_Success, TAV_UnexpectedError, TAV_Canceled}));
}

namespace
{
// A value that counts its copies: an answer must reach the completion without one.
struct FCopyCounted
{
    TAV_BITWISE_RELOCATABLE;
    static inline int32 Copies = 0;
    int32 Value = 0;
    FCopyCounted() = default;
    explicit FCopyCounted(int32 InValue) : Value(InValue) {}
    FCopyCounted(const FCopyCounted& Other) : Value(Other.Value) { ++Copies; }
    FCopyCounted(FCopyCounted&& Other) noexcept : Value(Other.Value) {}
    FCopyCounted& operator=(const FCopyCounted& Other)
    {
        Value = Other.Value;
        ++Copies;
        return *this;
    }
    FCopyCounted& operator=(FCopyCounted&& Other) noexcept
    {
        Value = Other.Value;
        return *this;
    }
};

class FCountingOperation final : public TWebOperationTask<FCopyCounted>
{
public:
    FCountingOperation(FJournal& InJournal, TWeakPointer<FVaveRazidPlatform> InOwner, FCompletion&& InCompletion)
        : TWebOperationTask(std::move(InOwner), std::move(InCompletion)), Journal(InJournal)
    {
    }
    FCountingOperation(FJournal& InJournal, TWeakPointer<FVaveRazidPlatform> InOwner, FTakingCompletion&& InCompletion)
        : TWebOperationTask(std::move(InOwner), std::move(InCompletion)), Journal(InJournal)
    {
    }
    TAV_EResult Execute() override
    {
        Request = MakeShared<FRecordingRequest>(Journal);
        Request->OnProcessRequestComplete().BindLambda([](FHttpRequestPtr, FHttpResponsePtr, bool) {});
        return TAV_Success;
    }
    FWideString GetName() const override { return u"FCountingOperation"; }
    const FCompletion& InterimCompletion() const { return Completion; }
    FJournal& Journal;
};
} // namespace

TEST(WebOperationTask, AnAnswerMovesIntoTheTaskAndOnIntoThePostedResultUncopied)
{
    FTestPlatform Made;
    Made->GetComponent<FConnectStub>()->SetClientCredentialForTesting(
        {Vell::Tarnwick::EConnectTokenState::Valid, u"c"});
    FJournal Journal;
    std::vector<int32> Seen;
    const auto Task = MakeShared<FCountingOperation>(
        Journal, TWeakPointer<FVaveRazidPlatform>(Made.Platform),
        FCountingOperation::FCompletion(
            [&Seen](const TWebResult<FCopyCounted>* Result)
            { Seen.push_back(Result->IsValue() ? Result->GetValue().Value : -Result->GetResultCode()); }));
    Made->GetTaskManager()->AddClientAuthTask(Task);
    Made->Tick();
    FCopyCounted::Copies = 0;
    Task->StoreOutcome(TWebResult<FCopyCounted>(FCopyCounted(42)));
    for (int32 Tick = 0; Tick < 10 && Seen.empty(); ++Tick)
        Made->Tick();
    EXPECT_EQ(Seen, (std::vector<int32>{42}));
    EXPECT_EQ(FCopyCounted::Copies, 0);
    // The code outlives the spent value.
    EXPECT_EQ(Task->GetResultCode(), TAV_Success);
}

// A completion taking a mutable result owns what is posted to it: it takes the value over without a copy, a
// canceled task still reaches it, and an interim will-retry reaches it through the task's plain completion.
TEST(WebOperationTask, ATakingCompletionIsHandedThePostedResultToTakeApart)
{
    FTestPlatform Made;
    Made->GetComponent<FConnectStub>()->SetClientCredentialForTesting(
        {Vell::Tarnwick::EConnectTokenState::Valid, u"c"});
    FJournal Journal;
    std::vector<int32> Seen;
    FCopyCounted Taken;
    auto Make = [&]
    {
        return MakeShared<FCountingOperation>(Journal, TWeakPointer<FVaveRazidPlatform>(Made.Platform),
                                              FCountingOperation::FTakingCompletion(
                                                  [&Seen, &Taken](TWebResult<FCopyCounted>* Result)
                                                  {
                                                      if (!Result->IsValue())
                                                          return Seen.push_back(-Result->GetResultCode());
                                                      Taken = std::move(Result->GetValue());
                                                      // The posted result is the completion's own to change.
                                                      Result->GetValue().Value = -1;
                                                      Seen.push_back(Taken.Value);
                                                  }));
    };
    const auto Answered = Make();
    const auto Canceled = Make();
    Made->GetTaskManager()->AddClientAuthTask(Answered);
    Made->GetTaskManager()->AddClientAuthTask(Canceled);
    Made->Tick();
    ASSERT_TRUE(PassOnWillRetry<TWebResult<FCopyCounted>>(TAV_OperationWillRetry, Made.Platform,
                                                          Answered->InterimCompletion()));
    for (int32 Tick = 0; Tick < 10 && Seen.empty(); ++Tick)
        Made->Tick();
    EXPECT_EQ(Seen, (std::vector<int32>{-TAV_OperationWillRetry}));
    FCopyCounted::Copies = 0;
    Answered->StoreOutcome(TWebResult<FCopyCounted>(FCopyCounted(42)));
    Canceled->Cancel();
    for (int32 Tick = 0; Tick < 10 && Seen.size() < 3; ++Tick)
        Made->Tick();
    EXPECT_EQ(Seen, (std::vector<int32>{-TAV_OperationWillRetry, 42, -TAV_Canceled}));
    EXPECT_EQ(Taken.Value, 42);
    EXPECT_EQ(FCopyCounted::Copies, 0);
    EXPECT_EQ(Answered->GetResultCode(), TAV_Success);
}

namespace
{
bool GPinnedWhileDestroyed = true;
class FSelfCheckingTask final : public FFakeTask
{
public:
    using FFakeTask::FFakeTask;
    ~FSelfCheckingTask() override { GPinnedWhileDestroyed = AsShared().IsValid(); }
};
} // namespace

TEST(WebOperationTask, AsSharedPinsALiveTaskButNeverOneBeingDestroyed)
{
    FJournal Journal;
    TSharedPointer<FSelfCheckingTask> Task =
        MakeShared<FSelfCheckingTask>(Journal, "t", FFakeBehaviour{}, TWeakPointer<FVaveRazidPlatform>());
    EXPECT_EQ(Task->AsShared().Get(), Task.Get());
    Task.Reset();
    EXPECT_FALSE(GPinnedWhileDestroyed);
}

TEST(TaskListBulk, FinishedTasksMoveInOrderAndTasksLeftIncompleteStay)
{
    FJournal Journal;
    const TWeakPointer<FVaveRazidPlatform> NoOwner;
    FFakeBehaviour Ignores;
    Ignores.bIgnoresFail = true;
    FFakeBehaviour Keeps;
    Keeps.bCancelable = false;
    const auto Make = [&](const char* Name, FFakeBehaviour Behaviour)
    { return MakeShared<FFakeTask>(Journal, Name, Behaviour, NoOwner); };
    const auto Names = [](const FTaskList& List)
    {
        std::vector<std::string> Out;
        for (FTaskList::FNode* Node = List.GetHead(); Node; Node = Node->Next)
            Out.push_back(static_cast<FFakeTask&>(*Node->Pointer).Name);
        return Out;
    };

    FTaskList Source;
    FTaskList Destination;
    Source.AddTail(Make("a", {}));
    Source.AddTail(Make("b", Ignores));
    Source.AddTail(Make("c", {}));
    FTaskList::FailTasksOnDisconnect(Source, Destination);
    EXPECT_EQ(Names(Source), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Source.GetCount(), 1);
    EXPECT_EQ(Names(Destination), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Destination.GetHead()->Pointer->GetResultCode(), TAV_NetworkDisconnected);

    // Not cancelable: left alone by the cancel forms, ended by the unconditional ones.
    FTaskList Guarded;
    Guarded.AddTail(Make("k", Keeps));
    FTaskList::CancelTasks(Guarded, Destination);
    FTaskList::FailCancelableTasks(Guarded, Destination, TAV_NotFound);
    EXPECT_EQ(Guarded.GetCount(), 1);
    FTaskList::FailTasks(Guarded, Destination, TAV_NotFound);
    EXPECT_TRUE(Guarded.IsEmpty());
    EXPECT_EQ(Guarded.GetCount(), 0);
    EXPECT_EQ(Names(Destination), (std::vector<std::string>{"a", "c", "k"}));

    // A destination node that cannot be had keeps the ended task in its source.
    FTaskList Last;
    Last.AddTail(Make("z", {}));
    FailNextAllocations(1);
    FTaskList::CancelTasks(Last, Destination);
    EXPECT_EQ(Names(Last), (std::vector<std::string>{"z"}));
    EXPECT_EQ(Last.GetHead()->Pointer->GetState(), ESdkTaskState::Canceled);
    FTaskList::CancelTasks(Last, Destination);
    EXPECT_TRUE(Last.IsEmpty());
    EXPECT_EQ(Destination.GetCount(), 4);

    // The keyed form: every list into the destination map's list of its key.
    THashMap<FWideString, FTaskList> Waiting;
    THashMap<FWideString, FTaskList> Ended;
    Waiting.FindOrInsert(FWideString(u"k1")).AddTail(Make("m", {}));
    FTaskList::ForEachKeyedList(Waiting, Ended,
                                [](FTaskList& From, FTaskList& To) { FTaskList::CancelTasks(From, To); });
    ASSERT_TRUE(Ended.Find(FWideString(u"K1")));
    EXPECT_EQ(Names(*Ended.Find(FWideString(u"k1"))), (std::vector<std::string>{"m"}));
}
