/// \file The least stand-ins for a room's data and video channels, behind the names and calls the room
/// makes of them: each notes what it was told and answers TAV_Success. The RTCData/RTCVideo issues replace them.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "tav_result.h"

#include <atomic>

namespace Vell::Tarnwick
{
struct FRTCRoomState;

// The data and video channels: availability (cleared at each join) and the publish-active flag the room's release
// clears.
class FRTCMediaChannelStandIn
{
public:
    void SetRoomState(const TSharedPointer<FRTCRoomState>& State) { RoomState = State; }
    std::atomic<bool> Available{false};
    std::atomic<bool> PublishActive{false};
    // The receive default of new participants.
    bool ReceiveByDefault() const { return true; }

private:
    TWeakPointer<FRTCRoomState> RoomState;
};

class FRTCData : public FRTCMediaChannelStandIn
{
};
} // namespace Vell::Tarnwick
