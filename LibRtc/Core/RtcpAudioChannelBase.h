/// \file FRtcpAudioChannelBase: either direction of a transport audio channel, as the frame paths of the channel
/// managers hold it. The transport's outgoing channel pushes and its incoming channel pops; the other call refuses.
#pragma once

#include "LibRtc/Core/MediaFrames.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
// The two directions of a channel, as template arguments.
struct FOutgoingDirection
{
};
struct FIncomingDirection
{
};

// Both calls may come from any of the game's audio threads at once.
class FRtcpAudioChannelBase
{
public:
    virtual ~FRtcpAudioChannelBase() = default;
    // True when the frame was accepted.
    virtual bool PushFrame(const FAudioFrame& Frame)
    {
        (void)Frame;
        return false;
    }
    // The samples-out count, or none on failure.
    virtual TOptionalValue<int32> PopFrame(FSampleView Buffer, FAudioFormat Format)
    {
        (void)Buffer;
        (void)Format;
        return {};
    }
    // The outgoing channel's track is enabled exactly while not muted; the incoming channel has no mute.
    virtual void ChangeMuteState(bool bMuted) { (void)bMuted; }
};
} // namespace LibRtc
