/// \file FRtcpDataChannelBase: a connection's data channel as the channel managers hold it. The transport's
/// channel frames each chunk and sends it; the base refuses.
#pragma once

#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"

namespace LibRtc
{
// PushData may come from any thread; OutSent is the count of payload bytes that went out (0 on failure).
class FRtcpDataChannelBase
{
public:
    virtual ~FRtcpDataChannelBase() = default;
    virtual EResultCode PushData(FDataChunkView Payload, const FDataSendOptions& Header, uint64& OutSent)
    {
        (void)Payload;
        (void)Header;
        OutSent = 0;
        return EResultCode::BrokenStreaming;
    }
};
} // namespace LibRtc
