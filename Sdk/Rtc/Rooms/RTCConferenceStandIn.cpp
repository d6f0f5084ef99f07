#include "Sdk/Rtc/Rooms/RTCConferenceStandIn.h"

namespace Vell::Tarnwick
{
int32 ConnectRoomConference(const LibRtc::FConferenceContext&, const LibRtc::FConnectEntrant&,
                            const LibRtc::FConnectOptions&)
{
    return static_cast<int32>(LibRtc::EResultCode::Unsupported);
}

int32 LeaveRoomConference(const LibRtc::FConferenceContext&)
{
    return 4008;
}
} // namespace Vell::Tarnwick
