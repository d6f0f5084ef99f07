/// \file FConferenceService: a conference's and its participants' state for the core, and blocking a participant.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"

namespace LibRtc
{
class FChannelService;
class FMediaServiceClient;

struct FParticipantStateRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Id;
    bool bBlocked = false;
    bool bAudioPublished = false;
    bool bSpeaking = false;
    bool bAudioMuted = false;
    bool bDataPublished = false;
    bool bVideoPublished = false;
    bool bVideoMuted = false;
};

struct FConferenceStateRecord
{
    int32 Status = 0;
    TArray<FParticipantStateRecord> Participants;
};

using FConferenceStateCompletion = TCallable<void(const FConferenceContext&, const FConferenceStateRecord&)>;
using FParticipantStateCompletion = TCallable<void(const FConferenceContext&, const FParticipantStateRecord&)>;

// One per process; game thread. The state answers are handed to the callable before the call returns.
class FConferenceService
{
public:
    FConferenceService() = default;
    FConferenceService(TSharedPointer<FMediaServiceClient> InMediaService, TSharedPointer<FChannelService> InChannels)
        : MediaService(std::move(InMediaService)), Channels(std::move(InChannels))
    {
    }
    virtual ~FConferenceService() = default;

    // 0.
    virtual int32 GetConferenceState(const TSharedPointer<FConference>& Conference,
                                     FConferenceStateCompletion Completion);
    // 0, or 5001 (UnknownParticipant) without calling the callable.
    virtual int32 GetParticipantState(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                      FParticipantStateCompletion Completion);
    // 0 (also when the state is already so, sending nothing), or 5001. A change sends "block" and re-evaluates
    // popping and pushing: blocked audio is neither mixed nor pushed to.
    virtual int32 ChangeParticipantBlockState(const TSharedPointer<FConference>& Conference, FWideString ParticipantId,
                                              bool bBlocked);

private:
    TSharedPointer<FMediaServiceClient> MediaService;
    TSharedPointer<FChannelService> Channels;
};
} // namespace LibRtc
