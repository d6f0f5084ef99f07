/// \file The thread registry: entries by id, names, and the added/removed notifications.
#include "Core/Platform/ThreadRegistry.h"

#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/PlatformThreading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{
// A thread object that stands for nothing running, to fill the table.
class FStandInThread final : public FPlatformThread
{
public:
    explicit FStandInThread(const char16_t* InName) { Name = InName; }
    void SetPriority(EThreadPriority) override {}
    void SetSuspended(bool) override {}
    bool Terminate(bool) override { return true; }
    void WaitForExit() override {}
    bool Start(FThreadRunnable*, const char16_t*, uint32_t, EThreadPriority, uint64_t, bool) override { return true; }
};

std::u16string NameOf(uint32_t Id)
{
    return std::u16string(*FThreadRegistry::Get()->GetThreadName(Id));
}

struct FRecorder
{
    std::vector<std::pair<uint32_t, FPlatformThread*>> Added;
    std::vector<std::pair<uint32_t, FPlatformThread*>> Removed;
    uint64 AddedHandle = 0;
    uint64 RemovedHandle = 0;

    FRecorder()
    {
        FThreadRegistry* Registry = FThreadRegistry::Get();
        AddedHandle = Registry->OnThreadAdded.AddLambda([this](uint32_t Id, FPlatformThread* Thread)
                                                        { Added.emplace_back(Id, Thread); });
        RemovedHandle = Registry->OnThreadRemoved.AddLambda([this](uint32_t Id, FPlatformThread* Thread)
                                                            { Removed.emplace_back(Id, Thread); });
    }
    ~FRecorder()
    {
        FThreadRegistry::Get()->OnThreadAdded.Remove(AddedHandle);
        FThreadRegistry::Get()->OnThreadRemoved.Remove(RemovedHandle);
    }
};

constexpr uint32_t FakeId = 0x7FFF0101u;
} // namespace

TEST(ThreadRegistry, FirstEntryForAnIdWinsAndOnlyRealChangesBroadcast)
{
    FRecorder Recorder;
    FThreadRegistry* Registry = FThreadRegistry::Get();
    {
        FStandInThread First(u"First");
        FStandInThread Second(u"Second");
        FStandInThread Never(u"Never");
        EXPECT_EQ(NameOf(FakeId), u"");

        Registry->AddThread(FakeId, &First);
        Registry->AddThread(FakeId, &Second);
        EXPECT_EQ(NameOf(FakeId), u"First");
        ASSERT_EQ(Recorder.Added.size(), 1u);
        EXPECT_EQ(Recorder.Added[0], std::make_pair(FakeId, static_cast<FPlatformThread*>(&First)));

        Registry->RemoveThread(&Never);
        EXPECT_TRUE(Recorder.Removed.empty()) << "removing an unregistered thread broadcasts nothing";
        Registry->RemoveThread(&First);
        EXPECT_EQ(NameOf(FakeId), u"");
        ASSERT_EQ(Recorder.Removed.size(), 1u);
        EXPECT_EQ(Recorder.Removed[0].first, FakeId);

        Registry->AddThread(FakeId + 1, &Second);
    }
    // Destroying a registered thread object takes it out of the table.
    EXPECT_EQ(NameOf(FakeId + 1), u"");
    EXPECT_EQ(Recorder.Removed.size(), 2u);
}

namespace
{
struct FQuickRunnable : FThreadRunnable
{
    uint32_t Run() override { return 0; }
};
} // namespace

TEST(ThreadRegistry, RealThreadAnnouncesItselfOnItsOwnThreadWithItsName)
{
    std::u16string SeenName;
    uint32_t SeenOnThread = 0;
    uint32_t SeenId = 0;
    const uint64 Handle = FThreadRegistry::Get()->OnThreadAdded.AddLambda(
        [&](uint32_t Id, FPlatformThread*)
        {
            if (NameOf(Id) != u"Announcer")
                return;
            SeenId = Id;
            SeenName = NameOf(Id);
            SeenOnThread = FPlatformThreading::GetCurrentThreadId();
        });
    FQuickRunnable Runnable;
    FPlatformThread* Thread = FPlatformThread::Create(&Runnable, u"Announcer");
    ASSERT_NE(Thread, nullptr);
    FThreadRegistry::Get()->OnThreadAdded.Remove(Handle);
    EXPECT_EQ(SeenName, u"Announcer");
    EXPECT_EQ(SeenId, Thread->GetThreadId());
    EXPECT_EQ(SeenOnThread, Thread->GetThreadId());

    const uint32_t Id = Thread->GetThreadId();
    Thread->Terminate(true);
    EXPECT_EQ(NameOf(Id), u"Announcer") << "an ended thread stays listed until its object is destroyed";
    delete Thread;
    EXPECT_EQ(NameOf(Id), u"");
}

TEST(ThreadRegistry, ConcurrentThreadsComeAndGoWithoutLosingEntries)
{
    FThreadRegistry* Registry = FThreadRegistry::Get();
    const int32 Before = Registry->Num();
    std::vector<FPlatformThread*> Threads;
    std::vector<FQuickRunnable> Runnables(16);
    for (FQuickRunnable& Runnable : Runnables)
        Threads.push_back(FPlatformThread::Create(&Runnable, u"Churn"));
    EXPECT_EQ(Registry->Num(), Before + 16);
    for (FPlatformThread* Thread : Threads)
        delete Thread;
    EXPECT_EQ(Registry->Num(), Before);
}
