/// \file The task service over a real pool: queue order, recurring and postponed tasks, a task queued by a running
/// body, the wait during a migration and the session filter.
#include "LibRtc/Services/ConferenceTaskService.h"
#include "../Core/RtcCoreTesting.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/MigrationManager.h"
#include "LibRtc/Core/TransportTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LibRtc
{
namespace
{
// Runs the task service one pass at a time: conferences are made in a real pool, tasks are queued
// on them, and ExecuteTasks handles those of one session. What a task body returns decides its
// fate: 2 finishes and removes it, 1 keeps it for the next pass, and 0 keeps it as well but is
// logged as postponed. Bodies note their names in Ran, so each test compares what ran in a pass,
// and in what order, with what is left in the conference's Tasks.
class ConferenceTaskService : public TavTest::FRtcCoreLogTest
{
protected:
    // The conference is created through the pool that the service was given, since the service is
    // handed just a session number and finds the conferences there.
    TSharedPointer<FConference> Add(FConferenceContext Context)
    {
        return Pool->CreateConference(Context, FWideString(u"me"), 0, FConferenceOptions(), FAudioSettings(),
                                      FConferenceCallbacks(), MakeShared<FMessageIdSource>());
    }
    // A task that notes its name in Ran and returns the next of Answers (2 once they run out).
    void Queue(const TSharedPointer<FConference>& Conference, const char16_t* Name, std::vector<int32> Answers = {})
    {
        // The body keeps its own copy of Answers and its own position in it, so tasks do not
        // affect each other. With {1, 1} it returns 1, 1 and then 2, and so runs in three passes.
        // Name is kept as a bare pointer, so it has to be a literal or outlive the task.
        Conference->EnqueueTask(Name,
                                [this, Name, Answers, Index = size_t(0)](const TSharedPointer<FConference>&) mutable
                                {
                                    Ran.push_back(std::u16string(Name));
                                    return Index < Answers.size() ? Answers[Index++] : 2;
                                });
    }
    std::vector<std::u16string> TakeRan() { return std::exchange(Ran, {}); }
    // Counts the lines that contain the text, not how often it occurs within a line.
    int32 CountLines(std::u16string_view Needle)
    {
        int32 Count = 0;
        for (const std::u16string& Line : RtcLines())
            Count += Line.find(Needle) != std::u16string::npos ? 1 : 0;
        return Count;
    }

    // Declared before Service, whose initializer uses it.
    TSharedPointer<FConferencePool> Pool = MakeShared<FConferencePool>();
    FConferenceTaskService Service{Pool};
    std::vector<std::u16string> Ran;
};

TEST_F(ConferenceTaskService, RunsInQueueOrderAndKeepsRecurringTasksBehindNewOnes)
{
    const TSharedPointer<FConference> Conference = Add({1, 1});
    // The first pass runs all three tasks; JoinConference and PublishData return 2 and leave,
    // while PublishAudio returns its first 1 and stays.
    Queue(Conference, u"JoinConference");
    Queue(Conference, u"PublishAudio", {1, 1});
    Queue(Conference, u"PublishData");
    Service.ExecuteTasks(1, 0.01f);
    EXPECT_EQ(TakeRan(), (std::vector<std::u16string>{u"JoinConference", u"PublishAudio", u"PublishData"}));
    // PublishAudio is still in the list from the first pass, so the new task is placed after it
    // and runs second.
    Queue(Conference, u"SubscribeAudio");
    Service.ExecuteTasks(1, 0.01f);
    EXPECT_EQ(TakeRan(), (std::vector<std::u16string>{u"PublishAudio", u"SubscribeAudio"}));
    // The third run of PublishAudio has used up its answers and returns 2, which is why the fourth
    // pass finds nothing.
    Service.ExecuteTasks(1, 0.01f);
    EXPECT_EQ(TakeRan(), (std::vector<std::u16string>{u"PublishAudio"}));
    Service.ExecuteTasks(1, 0.01f);
    EXPECT_TRUE(TakeRan().empty());
    EXPECT_TRUE(Conference->Tasks.IsEmpty());
}

TEST_F(ConferenceTaskService, TaskQueuedByARunningBodyRunsNextTick)
{
    const TSharedPointer<FConference> Conference = Add({1, 1});
    // Queued directly and not through Queue, because this body has to add a task while the service
    // is working through the same list.
    Conference->EnqueueTask(u"JoinConference",
                            [this](const TSharedPointer<FConference>& Target)
                            {
                                Ran.push_back(u"JoinConference");
                                // The new task must be kept for later without running in this pass
                                // and without being lost when the finished one is removed.
                                Queue(Target, u"PublishAudio");
                                return 2;
                            });
    Service.ExecuteTasks(1, 0.01f);
    EXPECT_EQ(TakeRan(), (std::vector<std::u16string>{u"JoinConference"}));
    Service.ExecuteTasks(1, 0.01f);
    EXPECT_EQ(TakeRan(), (std::vector<std::u16string>{u"PublishAudio"}));
}

TEST_F(ConferenceTaskService, LogsTasksPostponedAndRecurringCounts)
{
    const TSharedPointer<FConference> Conference = Add({1, 1});
    // One task for each outcome: PublishAudio returns 0, SubscribeAudio returns 1 and PublishData
    // returns 2.
    Queue(Conference, u"PublishAudio", {0});
    Queue(Conference, u"SubscribeAudio", {1});
    Queue(Conference, u"PublishData");
    // Has to come before the pass, so that its lines are let through to the record.
    AdmitAllRtcLines();
    Service.ExecuteTasks(1, 0.01f);
    const std::vector<std::u16string> Lines = RtcLines();
    auto Has = [&Lines](std::u16string_view Needle)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Needle) != std::u16string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(Has(u"ConferenceTaskService. Conference (1 1) - Tasks to process: 3"));
    EXPECT_TRUE(Has(u"ConferenceTaskService. Conference (1 1) - Execute task: SubscribeAudio"));
    EXPECT_TRUE(Has(u"Conference (1 1) - Task PublishAudio was postponed (due with migration process)"));
    EXPECT_FALSE(Has(u"Task SubscribeAudio was postponed"));
    // The recurring count covers each task that stays, so the answers 0 and 1 make 2 and the
    // answer 2 makes the one finished.
    EXPECT_TRUE(Has(u"ConferenceTaskService. Conference (1 1) - Finished tasks: 1, recurring: 2"));
    EXPECT_EQ(Conference->Tasks.Num(), 2);
    // The kept tasks hold their order: the postponed PublishAudio is still first, with state 0.
    EXPECT_EQ(Conference->Tasks[0].State, 0);
}

TEST_F(ConferenceTaskService, MigrationHoldsTheListAndOtherSessionsAreUntouched)
{
    // Both conferences have id 1 and differ in the session alone, so the filter cannot pass by
    // comparing conference ids.
    const TSharedPointer<FConference> Migrating = Add({1, 1});
    const TSharedPointer<FConference> Other = Add({2, 1});
    Queue(Migrating, u"PublishAudio");
    Queue(Migrating, u"PublishData");
    Queue(Other, u"JoinConference");
    // A set snapshot is what marks the conference as migrating; an empty one is enough here.
    Migrating->SetMigration(MakeShared<FMigrationSnapshot>());
    AdmitAllRtcLines();
    Service.ExecuteTasks(1, 0.01f);
    EXPECT_TRUE(TakeRan().empty());
    // The pass leaves no line at all for a migrating conference, not even the count of tasks to
    // process.
    EXPECT_EQ(CountLines(u"ConferenceTaskService"), 0);
    EXPECT_EQ(Migrating->Tasks.Num(), 2);
    EXPECT_EQ(Other->Tasks.Num(), 1);
    // Clearing the snapshot releases the list, and the held tasks run in the order they were
    // queued.
    Migrating->SetMigration(nullptr);
    Service.ExecuteTasks(1, 0.01f);
    EXPECT_EQ(TakeRan(), (std::vector<std::u16string>{u"PublishAudio", u"PublishData"}));
    // Both passes named session 1, so the task in session 2 is still waiting although its
    // conference never migrated.
    EXPECT_EQ(Other->Tasks.Num(), 1);
}
} // namespace
} // namespace LibRtc
