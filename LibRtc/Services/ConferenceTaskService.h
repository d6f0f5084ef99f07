/// \file FConferenceTaskService: runs the queued tasks of a session's conferences once per session tick.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"

namespace LibRtc
{
class FConferencePool;

// Game thread, from the session tick after the ticker's due events. A task returning 2 is finished, 0 postponed
// (a migration), anything else runs again; kept tasks go behind those queued while the list ran. During a live
// migration nothing of the conference runs.
class FConferenceTaskService
{
public:
    explicit FConferenceTaskService(TSharedPointer<FConferencePool> InPool) : Pool(std::move(InPool)) {}
    virtual ~FConferenceTaskService() = default;
    virtual void ExecuteTasks(uint64 SessionId, float DeltaSeconds);

private:
    static void ExecuteConferenceTasks(const TSharedPointer<FConference>& Conference);

    TSharedPointer<FConferencePool> Pool;
};

// "(SessionId ConferenceId)", as conference log lines name a conference.
FWideString ConferenceContextText(const FConferenceContext& Context);
} // namespace LibRtc
