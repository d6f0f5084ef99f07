/// \file The data channel establishment protocol's two messages (RFC 8832), written and read without trust.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

namespace LibRtc
{
enum : uint8_t
{
    DcepAck = 0x02,
    DcepOpen = 0x03,
};

struct FDcepOpen
{
    bool bOrdered = true;
    int32_t MaxRetransmits = -1;
    int32_t MaxPacketLifeTime = -1;
    uint16_t Priority = 256;
    FRtcString Label;
    FRtcString Protocol;
};

// Labels and protocols longer than this are refused in both directions.
inline constexpr size_t MaxDcepTextBytes = 1024;

FRtcBytes WriteDcepOpen(const FDcepOpen& Open);
// False for anything but a well-formed DATA_CHANNEL_OPEN whose lengths fit the message exactly.
bool ParseDcepOpen(const uint8_t* Data, size_t Size, FDcepOpen& Out);
inline bool IsDcepAck(const uint8_t* Data, size_t Size)
{
    return Size == 1 && Data[0] == DcepAck;
}
} // namespace LibRtc
