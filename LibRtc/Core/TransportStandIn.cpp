/// \file The stand-ins' answers and records.
#include "LibRtc/Core/TransportStandIn.h"

#include "LibRtc/Core/ChannelManagerCore.h"

namespace LibRtc
{
int32 FChannelService::SendDataChunk(TSharedPointer<FDataChannel>&& Channel, FDataChunkView Chunk,
                                     const FDataSendOptions&, uint64& OutTaken)
{
    const TSharedPointer<FDataChannel> Taken = std::move(Channel);
    ++DataSends;
    OutTaken = 0;
    if (SendResult == 0)
        OutTaken = SendTaken.value_or(static_cast<uint64>(Chunk.Size));
    return SendResult;
}

bool FChannelService::SendVideoFrame(TSharedPointer<FVideoChannel>&& Channel, const TSharedPointer<FVideoFrame>&)
{
    const TSharedPointer<FVideoChannel> Taken = std::move(Channel);
    ++VideoSends;
    return bVideoAnswer;
}

int32 FConferenceService::GetConferenceState(const TSharedPointer<FConference>& Conference,
                                             FConferenceStateCompletion Completion)
{
    ++Calls;
    if (Answer == 0 && Completion.IsBound())
    {
        FConferenceStateRecord State;
        State.Status = static_cast<int32>(Conference->Status);
        Completion(Conference->Context, State);
    }
    return Answer;
}

int32 FConferenceService::GetParticipantState(const TSharedPointer<FConference>& Conference,
                                              const FWideString& ParticipantId, FParticipantStateCompletion Completion)
{
    ++Calls;
    LastParticipantId = ParticipantId;
    if (Answer == 0 && Completion.IsBound())
    {
        FParticipantStateRecord State;
        State.Id = ParticipantId;
        Completion(Conference->Context, State);
    }
    return Answer;
}

int32 FConferenceService::ChangeParticipantBlockState(const TSharedPointer<FConference>&, FWideString ParticipantId,
                                                      bool bBlocked)
{
    ++Calls;
    LastParticipantId = std::move(ParticipantId);
    bLastBlocked = bBlocked;
    return Answer;
}
} // namespace LibRtc
