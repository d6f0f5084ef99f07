/*
 * Runs the queued tasks of the conferences that belong to one session. ExecuteTasks picks them out
 * of the pool by session id, and ExecuteConferenceTasks empties a conference's list, runs the
 * bodies and puts the unfinished tasks back. What a body returns becomes the task's State, and
 * that alone decides whether the task is kept.
 */
#include "LibRtc/Services/ConferenceTaskService.h"

#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/Logging.h"

#include <cstdio>

namespace LibRtc
{
FWideString ConferenceContextText(const FConferenceContext& Context)
{
    // Two 64-bit values take at most 20 digits each, so with brackets, space and terminator the
    // longest text needs 44 bytes.
    char Text[48];
    std::snprintf(Text, sizeof(Text), "(%llu %llu)", static_cast<unsigned long long>(Context.SessionId),
                  static_cast<unsigned long long>(Context.ConferenceId));
    return FromUtf8(Text);
}

void FConferenceTaskService::ExecuteTasks(uint64 SessionId, float)
{
    const auto Conferences = Pool->GetConferences();
    for (const TSharedPointer<FConference>& Conference : Conferences)
    {
        if (Conference->Context.SessionId == SessionId)
            ExecuteConferenceTasks(Conference);
    }
}

void FConferenceTaskService::ExecuteConferenceTasks(const TSharedPointer<FConference>& Conference)
{
    if (Conference->Migration)
        return;
    // Moved out first: a body may queue further tasks, which wait for the next tick.
    TArray<FConferenceTask> Taken = std::move(Conference->Tasks);
    Conference->Tasks = TArray<FConferenceTask>();
    if (Taken.IsEmpty())
        return;
    const FWideString Id = ConferenceContextText(Conference->Context);
    FLogger::LogVerbose(ELogCategory::Core, u"ConferenceTaskService. Conference {0} - Tasks to process: {1}", Id,
                        Taken.Num());
    int32 Recurring = 0;
    for (FConferenceTask& Task : Taken)
    {
        FLogger::LogVeryVerbose(ELogCategory::Core, u"ConferenceTaskService. Conference {0} - Execute task: {1}", Id,
                                Task.Name);
        // Already finished before its turn: dropped without running its body, yet counted as
        // finished below.
        if (Task.State == 2)
            continue;
        Task.State = Task.Body(Conference);
        if (Task.State == 2)
            continue;
        ++Recurring;
        if (Task.State == 0)
            FLogger::LogVeryVerbose(ELogCategory::Core,
                                    u"Conference {0} - Task {1} was postponed (due with migration process)", Id,
                                    Task.Name);
        Conference->Tasks.Add(std::move(Task));
    }
    // Moving elements out does not shrink Taken: with 5 taken and 2 kept it still counts 5, so 3
    // are logged as finished.
    FLogger::LogVerbose(ELogCategory::Core,
                        u"ConferenceTaskService. Conference {0} - Finished tasks: {1}, recurring: {2}", Id,
                        Taken.Num() - Recurring, Recurring);
}
} // namespace LibRtc
