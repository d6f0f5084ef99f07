/// \file The frame checks every audio channel runs before a frame crosses: the stream format and the 10 ms size.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"

namespace LibRtc::RtcpAudioChannelImpl
{
// Success (0) or InvalidParameters (4). Every test runs, so one call may log up to three Warning lines.
EResultCode CheckStreamFormat(FAudioFormat Format);
// Success or InvalidParameters for Count samples of Format; the first failing test logs and decides. The tests are
// the channel's own: the count times the channels is capped at 7680, and the count divided by the channels (rounded
// down) must be 10 ms, so 961 stereo samples at 48 kHz pass. Thread-safe; nothing allocates when the frame passes.
EResultCode CheckAudioBuffer(int32 Count, FAudioFormat Format);
inline EResultCode CheckAudioBuffer(const FAudioFrame& Frame)
{
    return CheckAudioBuffer(Frame.Count, FAudioFormat{Frame.SampleRate, Frame.Channels});
}
inline EResultCode CheckAudioBuffer(FSampleView Buffer, FAudioFormat Format)
{
    return CheckAudioBuffer(Buffer.Capacity, Format);
}
} // namespace LibRtc::RtcpAudioChannelImpl
