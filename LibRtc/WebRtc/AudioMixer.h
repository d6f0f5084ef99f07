/// \file FAudioMixer: the remote streams' 10 ms frames summed with saturation, then resampled to the playout rate.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct SRC_STATE_tag SRC_STATE;

namespace LibRtc
{
// Adds Count interleaved samples of each stream into Out, clipping at the 16-bit range instead of wrapping.
void MixSaturated(const int16_t* const* Streams, int StreamCount, size_t Count, int16_t* Out);

// One playout thread; nothing allocates after Start.
class FAudioMixer
{
public:
    static constexpr int MixRate = 48000;
    static constexpr int MixFrameSamplesPerChannel = MixRate / 100;
    static constexpr int MaxChannels = 2;

    FAudioMixer() = default;
    ~FAudioMixer();
    FAudioMixer(const FAudioMixer&) = delete;
    FAudioMixer& operator=(const FAudioMixer&) = delete;

    // The playout rate (8000 to 192000) and channels (1 or 2); false when outside or libsamplerate fails.
    bool Start(int PlayoutRate, int PlayoutChannels);
    // Mixes StreamCount stereo 48 kHz 10 ms frames and writes 10 ms at the playout rate and channels into Out
    // (room for PlayoutRate / 100 * channels). Returns the samples per channel written.
    int MixFrame(const int16_t* const* Streams, int StreamCount, int16_t* Out);

private:
    SRC_STATE* Resampler = nullptr;
    int PlayoutRate = MixRate;
    int PlayoutChannels = 2;
    int16_t Mixed[MixFrameSamplesPerChannel * 2] = {};
    float In[MixFrameSamplesPerChannel * 2] = {};
    // Resampled and not yet played: room for twice 10 ms at the highest rate, as the resampler's output is uneven.
    float Pending[192000 / 100 * 2 * 2] = {};
    int PendingFrames = 0;
};
} // namespace LibRtc
