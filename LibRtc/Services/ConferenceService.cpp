/*
 * Answers state queries about a conference and blocks or unblocks its participants. The queries
 * copy the live objects into plain records and hand these to the completion before returning, so
 * the application never holds the participants themselves. A block change goes to the media
 * service first, then into the participant's flag, and finally to the channel service.
 */
#include "LibRtc/Services/ConferenceService.h"

#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/Services/ChannelService.h"

namespace LibRtc
{
namespace
{
// Publication states 0 and 1 both count as published; any other value, such as 2 or -1, doesn't.
bool IsPresent(int32 StreamState)
{
    return StreamState == 0 || StreamState == 1;
}

FParticipantStateRecord MakeRecord(const FParticipant& Participant)
{
    FParticipantStateRecord Record;
    Record.Id = Participant.Id;
    Record.bBlocked = Participant.bBlocked;
    Record.bAudioPublished = IsPresent(Participant.AudioPublication);
    Record.bSpeaking = Participant.bSpeaking;
    Record.bAudioMuted = Participant.bAudioMuted;
    Record.bDataPublished = IsPresent(Participant.DataPublication);
    Record.bVideoPublished = IsPresent(Participant.VideoPublication);
    Record.bVideoMuted = Participant.bVideoMuted;
    return Record;
}
} // namespace

int32 FConferenceService::GetConferenceState(const TSharedPointer<FConference>& Conference,
                                             FConferenceStateCompletion Completion)
{
    FRtcScope Scope("LibRtc::FConferenceService::GetConferenceState");
    // The snapshot is complete before the completion runs, so a completion that adds or removes
    // participants can't disturb the loop.
    FConferenceStateRecord State;
    State.Status = static_cast<int32>(Conference->Status);
    State.Participants.Reserve(Conference->Participants.Num());
    for (const TSharedPointer<FParticipant>& Participant : Conference->Participants)
        State.Participants.Add(MakeRecord(*Participant));
    if (Completion.IsBound())
        Completion(Conference->Context, State);
    return 0;
}

int32 FConferenceService::GetParticipantState(const TSharedPointer<FConference>& Conference,
                                              const FWideString& ParticipantId, FParticipantStateCompletion Completion)
{
    FRtcScope Scope("LibRtc::FConferenceService::GetParticipantState");
    const TSharedPointer<FParticipant> Participant = Conference->GetParticipantById(ParticipantId);
    // Checked before the completion is looked at, so a call without one still tells whether the id
    // is known.
    if (!Participant)
        return static_cast<int32>(EResultCode::UnknownParticipant);
    if (Completion.IsBound())
        Completion(Conference->Context, MakeRecord(*Participant));
    return 0;
}

int32 FConferenceService::ChangeParticipantBlockState(const TSharedPointer<FConference>& Conference,
                                                      FWideString ParticipantId, bool bBlocked)
{
    FRtcScope Scope("LibRtc::FConferenceService::ChangeParticipantBlockState");
    const TSharedPointer<FParticipant> Participant = Conference->GetParticipantById(ParticipantId);
    if (!Participant)
        return static_cast<int32>(EResultCode::UnknownParticipant);
    if (Participant->bBlocked == bBlocked)
        return 0;
    if (MediaService)
        MediaService->ChangeParticipantBlockState(Conference, Participant->Id, bBlocked);
    // Set before the channel calls below, so that whatever they read from this participant is
    // already the new state. It is set even when there is no media service to tell.
    Participant->bBlocked = bBlocked;
    if (!Channels)
        return 0;
    if (bBlocked)
    {
        Channels->StopAudioPopIfNeeded(Conference, false);
        Channels->StopAudioPushIfNeeded(Conference, false);
    }
    else
    {
        Channels->StartAudioPopIfNeeded(Conference, false);
        Channels->StartAudioPushIfNeeded(Conference, false);
    }
    return 0;
}
} // namespace LibRtc
