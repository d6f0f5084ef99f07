/// \file FConferenceService: a conference's and its participants' state for the core, and blocking a participant.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ConferenceServiceInterfaces.h"

namespace LibRtc
{
class FMediaServiceClient;

// One per process; game thread. The state answers are handed to the callable before the call returns.
class FConferenceService : public IConferenceService
{
public:
    FConferenceService() = default;
    FConferenceService(TSharedPointer<FMediaServiceClient> InMediaService, TSharedPointer<IChannelService> InChannels)
        : MediaService(std::move(InMediaService)), Channels(std::move(InChannels))
    {
    }
    ~FConferenceService() override = default;

    // 0.
    int32 GetConferenceState(const TSharedPointer<FConference>& Conference,
                             FConferenceStateCompletion Completion) override;
    // 0, or 5001 (UnknownParticipant) without calling the callable.
    int32 GetParticipantState(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                              FParticipantStateCompletion Completion) override;
    // 0 (also when the state is already so, sending nothing), or 5001. A change sends "block" and re-evaluates
    // popping and pushing: blocked audio is neither mixed nor pushed to.
    int32 ChangeParticipantBlockState(const TSharedPointer<FConference>& Conference, FWideString ParticipantId,
                                      bool bBlocked) override;

private:
    TSharedPointer<FMediaServiceClient> MediaService;
    TSharedPointer<IChannelService> Channels;
};
} // namespace LibRtc
