/// \file The HTTP manager and worker with thread-backed fakes: tick order, delegate counts, the worker's pass order
/// and the flush rules.
#include "Net/Http/HttpTransportManager.h"

#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Net/Http/HttpWorker.h"
#include "Tests/Net/Http/HttpTestSupport.h"

#include <thread>

using namespace TavTest;

namespace
{
// A manager whose worker has no thread: passes run only when the test asks.
class HttpManager : public FHttpModuleTest
{
protected:
    void SetUp() override
    {
        FHttpModuleTest::SetUp();
        Worker = Manager.CreateWorker();
        Manager.SetWorker(Worker);
    }
    TSharedPointer<FThreadedFake> Make()
    {
        TSharedPointer<FThreadedFake> Request = MakeShared<FThreadedFake>(&Manager);
        Request->OnProcessRequestComplete().BindLambda(
            [this, Raw = Request.Get()](FHttpRequestPtr Self, FHttpResponsePtr, bool bOk)
            {
                EXPECT_EQ(Self.Get(), Raw);
                Events.push_back(bOk ? "ok" : "fail");
            });
        return Request;
    }

    FHttpTransportManager Manager;
    FHttpWorker* Worker = nullptr;
    std::vector<std::string> Events;
};
} // namespace

TEST_F(HttpManager, TickRunsTasksThenRequestTicksThenCompletions)
{
    TSharedPointer<FThreadedFake> First = Make();
    TSharedPointer<FThreadedFake> Second = Make();
    ASSERT_TRUE(First->ProcessRequest());
    Worker->Process();
    First->bDone = true;
    Worker->Process();
    // Second starts from First's tick: it is tracked behind First and ticked in the same pass (count re-read).
    bool bStartedSecond = false;
    First->OnTick = [&]
    {
        Events.push_back("tick1");
        if (!bStartedSecond)
            bStartedSecond = Second->ProcessRequest();
    };
    Second->OnTick = [&] { Events.push_back("tick2"); };
    Manager.PostToGameThread(
        [&]
        {
            Events.push_back("task1");
            Manager.PostToGameThread([&] { Events.push_back("task2"); });
        });
    std::thread([&] { Manager.PostToGameThread([&] { Events.push_back("task3"); }); }).join();
    Manager.Tick(0.1f);
    EXPECT_EQ(Events, (std::vector<std::string>{"task1", "task3", "task2", "tick1", "tick2", "ok"}));
    EXPECT_EQ(Manager.NumTrackedRequests(), 1);
    EXPECT_FALSE(Manager.IsTrackedRequest(First.Get()));
}

TEST_F(HttpManager, OneCompletionPerAcceptedStartAndAFailedStartOnTheGameThreadCompletesAtOnce)
{
    TSharedPointer<FThreadedFake> Request = Make();
    for (int32 Round = 0; Round < 3; ++Round)
    {
        Request->bDone = false;
        ASSERT_TRUE(Request->ProcessRequest());
        EXPECT_FALSE(Request->ProcessRequest()); // still in flight: refused, nothing else happens
        Worker->Process();
        Request->bDone = true;
        Worker->Process();
        Manager.Tick(0.0f);
        Manager.Tick(0.0f);
    }
    EXPECT_EQ(Events, (std::vector<std::string>{"ok", "ok", "ok"}));
    Request->bAllowStart = false;
    Request->bDone = false;
    EXPECT_FALSE(Request->ProcessRequest());
    EXPECT_EQ(Events.size(), 4u);
    EXPECT_EQ(Events.back(), "fail");
}

TEST_F(HttpManager, AFailedStartOffTheGameThreadIsPostedAndReturnsTrue)
{
    const uint32 PreviousId = GameThreadId.load();
    const bool bPreviousSet = GameThreadIdSet.load();
    GameThreadId = FPlatformThreading::GetCurrentThreadId();
    GameThreadIdSet = true;
    TSharedPointer<FThreadedFake> Request = Make();
    Request->bAllowStart = false;
    bool bResult = false;
    std::thread([&] { bResult = Request->ProcessRequest(); }).join();
    EXPECT_TRUE(bResult);
    EXPECT_TRUE(Events.empty());
    FHttpService::GetManager()->Tick(0.0f);
    EXPECT_EQ(Events, (std::vector<std::string>{"fail"}));
    GameThreadId = PreviousId;
    GameThreadIdSet = bPreviousSet;
}

TEST_F(HttpManager, HeaderReceivedCarriesEachLineWhileTheMapJoins)
{
    TSharedPointer<FThreadedFake> Request = Make();
    std::vector<std::u16string> Seen;
    Request->OnHeaderReceived().BindLambda([&](FHttpRequestPtr, const FWideString& Name, const FWideString& Value)
                                           { Seen.push_back(Text(Name) + u"=" + Text(Value)); });
    ASSERT_TRUE(Request->ProcessRequest());
    Worker->Process();
    Request->Response->Headers.Push(u"Set-Cookie", u"a=1");
    Request->Response->Headers.Push(u"Content-Type", u"text/plain");
    Manager.Tick(0.0f);
    Request->Response->Headers.Push(u"set-cookie", u"b=2");
    Request->bDone = true;
    Worker->Process();
    Manager.Tick(0.0f);
    EXPECT_EQ(Seen, (std::vector<std::u16string>{u"Set-Cookie=a=1", u"Content-Type=text/plain", u"set-cookie=b=2"}));
    EXPECT_EQ(Text(Request->GetResponse()->GetHeader(u"SET-COOKIE")), u"a=1, b=2");
    EXPECT_EQ(Events, (std::vector<std::string>{"ok"}));
}

TEST_F(HttpManager, CompletionThatStartsARequestDoesNotDeadlock)
{
    TSharedPointer<FThreadedFake> First = Make();
    TSharedPointer<FThreadedFake> Next = Make();
    First->OnProcessRequestComplete().BindLambda([&](FHttpRequestPtr, FHttpResponsePtr, bool)
                                                 { EXPECT_TRUE(Next->ProcessRequest()); });
    ASSERT_TRUE(First->ProcessRequest());
    First->bDone = true;
    Worker->Process();
    Manager.Tick(0.0f);
    EXPECT_TRUE(Manager.IsTrackedRequest(Next.Get()));
    EXPECT_FALSE(Manager.IsTrackedRequest(First.Get()));
}

TEST_F(HttpManager, WorkerPassOrder)
{
    TSharedPointer<FThreadedFake> A = Make();
    TSharedPointer<FThreadedFake> B = Make();
    TSharedPointer<FThreadedFake> C = Make();
    TSharedPointer<FThreadedFake> Refused = Make();
    Refused->bBeginResult = false;
    ASSERT_TRUE(A->ProcessRequest());
    ASSERT_TRUE(B->ProcessRequest());
    ASSERT_TRUE(C->ProcessRequest());
    ASSERT_TRUE(Refused->ProcessRequest());
    Worker->Process();
    // A refused start reaches the completed queue in the same pass.
    EXPECT_EQ(Worker->NumRunningRequests(), 3);
    Manager.Tick(0.0f);
    EXPECT_EQ(Events, (std::vector<std::string>{"fail"}));
    const int32 AdvancesOfB = B->Advances.load();
    // A is cancelled and also done in one pass: queued once. Cancellations are taken before running requests tick.
    A->bDone = true;
    A->CancelRequest();
    Worker->Process();
    EXPECT_EQ(A->Advances.load(), 1);
    EXPECT_EQ(B->Advances.load(), AdvancesOfB + 1);
    EXPECT_EQ(Worker->NumRunningRequests(), 2);
    Manager.Tick(0.0f);
    EXPECT_EQ(A->Completions, 1);
    // Swap removal: B finishes, C (the last) takes its place and is examined in the same pass.
    B->bDone = true;
    C->bDone = true;
    Worker->Process();
    EXPECT_EQ(Worker->NumRunningRequests(), 0);
    Manager.Tick(0.0f);
    EXPECT_EQ(Events, (std::vector<std::string>{"fail", "fail", "ok", "ok"}));
    EXPECT_EQ(Manager.NumTrackedRequests(), 0);
}

TEST_F(HttpManager, FlushWithoutCancellingOnlyWaits)
{
    TSharedPointer<FThreadedFake> Request = Make();
    ASSERT_TRUE(Request->ProcessRequest());
    Request->bDone = true;
    Manager.Flush(false);
    EXPECT_EQ(Events, (std::vector<std::string>{"ok"}));
    EXPECT_TRUE(Contains(Lines(), u"cleaning up 1 outstanding Http requests."));
}

TEST_F(HttpManager, ShutdownFlushCancelsAfterTheLimit)
{
    Default->ParseTextPlain(u"[HTTP]\nMaxFlushTimeSeconds=0.05\n");
    TSharedPointer<FThreadedFake> Request = Make();
    ASSERT_TRUE(Request->ProcessRequest());
    Manager.Flush(true);
    EXPECT_EQ(Manager.NumTrackedRequests(), 0);
    EXPECT_TRUE(Events.empty()); // unbound by the shutdown flush
    EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
    EXPECT_TRUE(Contains(Lines(), u"Canceling remaining HTTP requests after waiting"));
}

// Four producers hand requests and cancellations to a worker on its own thread; each comes back exactly once.
TEST_F(HttpManager, WorkerThreadReturnsEveryRequestOnce)
{
    FHttpWorker* Threaded = Manager.CreateWorker();
    FHttpTransportManager Live;
    Live.SetWorker(Threaded);
    Threaded->Start(FPlatformThread::AllProcessors);
    ASSERT_TRUE(Threaded->IsRunning());
    constexpr int32 PerProducer = 200;
    std::vector<TSharedPointer<FThreadedFake>> Requests;
    for (int32 Index = 0; Index < 4 * PerProducer; ++Index)
    {
        Requests.push_back(MakeShared<FThreadedFake>(&Live));
        Live.AddTrackedRequest(FHttpRequestPtr(Requests.back()));
    }
    std::vector<std::thread> Producers;
    for (int32 Producer = 0; Producer < 4; ++Producer)
        Producers.emplace_back(
            [&, Producer]
            {
                for (int32 Index = 0; Index < PerProducer; ++Index)
                {
                    FThreadedFake* Request = Requests[size_t(Producer * PerProducer + Index)].Get();
                    Threaded->PushNewRequest(Request);
                    if (Index % 2)
                    {
                        Request->bCancelled = true;
                        Threaded->PushCancellation(Request);
                    }
                    else
                    {
                        Request->bDone = true;
                    }
                }
            });
    for (std::thread& Each : Producers)
        Each.join();
    for (int32 Wait = 0; Wait < 2000 && Live.NumTrackedRequests() > 0; ++Wait)
    {
        Live.Tick(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Live.NumTrackedRequests(), 0);
    for (const TSharedPointer<FThreadedFake>& Request : Requests)
        EXPECT_EQ(Request->Completions, 1);
}
