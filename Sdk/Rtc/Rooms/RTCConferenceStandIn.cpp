#include "Sdk/Rtc/Rooms/RTCConferenceStandIn.h"

namespace Vell::Tarnwick
{
FRTCConferenceStandIn& GetRTCConferenceStandIn()
{
    static FRTCConferenceStandIn StandIn;
    return StandIn;
}

int32 ConnectRoomConference(const LibRtc::FConferenceContext& Key, const LibRtc::FConnectEntrant& Entrant,
                            const LibRtc::FConnectOptions& Options)
{
    FRTCConferenceStandIn& StandIn = GetRTCConferenceStandIn();
    return StandIn.Connect.IsBound() ? StandIn.Connect(Key, Entrant, Options)
                                     : static_cast<int32>(LibRtc::EResultCode::Unsupported);
}

int32 LeaveRoomConference(const LibRtc::FConferenceContext& Key)
{
    FRTCConferenceStandIn& StandIn = GetRTCConferenceStandIn();
    return StandIn.Leave.IsBound() ? StandIn.Leave(Key) : static_cast<int32>(LibRtc::EResultCode::UnknownConference);
}

int32 ChangeRoomParticipantBlockState(const LibRtc::FConferenceContext& Key, const FWideString& ParticipantId,
                                      bool bBlocked, TCallable<void(int32)>&& Completion)
{
    FRTCConferenceStandIn& StandIn = GetRTCConferenceStandIn();
    return StandIn.ChangeBlockState.IsBound()
               ? StandIn.ChangeBlockState(Key, ParticipantId, bBlocked, std::move(Completion))
               : static_cast<int32>(LibRtc::EResultCode::Unsupported);
}

int32 RequestRoomStatistics(const LibRtc::FConferenceContext& Key, TCallable<void(const FWideString&)>&& Completion)
{
    FRTCConferenceStandIn& StandIn = GetRTCConferenceStandIn();
    return StandIn.RequestStatistics.IsBound() ? StandIn.RequestStatistics(Key, std::move(Completion))
                                               : static_cast<int32>(LibRtc::EResultCode::Unsupported);
}
} // namespace Vell::Tarnwick
