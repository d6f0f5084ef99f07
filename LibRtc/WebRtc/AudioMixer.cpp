/// \file The remote-audio mixer and its resampler.
#include "LibRtc/WebRtc/AudioMixer.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>

namespace LibRtc
{
void MixSaturated(const int16_t* const* Streams, int StreamCount, size_t Count, int16_t* Out)
{
    // A device mostly plays one remote stream: its mix is the stream itself.
    if (StreamCount <= 0)
    {
        std::memset(Out, 0, sizeof(int16_t) * Count);
        return;
    }
    if (StreamCount == 1)
    {
        std::memmove(Out, Streams[0], sizeof(int16_t) * Count);
        return;
    }
    // A block at a time, stream by stream, so that the sums run over whole vectors.
    constexpr size_t Block = 64;
    int32_t Sum[Block];
    for (size_t Start = 0; Start < Count; Start += Block)
    {
        const size_t Length = std::min(Block, Count - Start);
        for (size_t I = 0; I < Length; ++I)
            Sum[I] = Streams[0][Start + I];
        for (int S = 1; S < StreamCount; ++S)
        {
            for (size_t I = 0; I < Length; ++I)
                Sum[I] += Streams[S][Start + I];
        }
        for (size_t I = 0; I < Length; ++I)
            Out[Start + I] = int16_t(std::clamp<int32_t>(Sum[I], INT16_MIN, INT16_MAX));
    }
}

FAudioMixer::~FAudioMixer()
{
    if (Resampler)
        src_delete(Resampler);
}

bool FAudioMixer::Start(int InRate, int InChannels)
{
    if (InRate < 8000 || InRate > 192000 || InRate % 100 != 0 || InChannels < 1 || InChannels > MaxChannels)
        return false;
    if (Resampler)
        src_delete(Resampler);
    Resampler = nullptr;
    PlayoutRate = InRate;
    PlayoutChannels = InChannels;
    PendingFrames = 0;
    if (InRate == MixRate)
        return true;
    int Error = 0;
    Resampler = src_new(SRC_SINC_FASTEST, InChannels, &Error);
    return Resampler != nullptr;
}

int FAudioMixer::MixFrame(const int16_t* const* Streams, int StreamCount, int16_t* Out)
{
    constexpr size_t MixValues = MixFrameSamplesPerChannel * 2;
    const int OutFrames = PlayoutRate / 100;
    // Played as mixed: straight into the device's buffer.
    if (!Resampler && PlayoutChannels == 2)
    {
        MixSaturated(Streams, StreamCount, MixValues, Out);
        return OutFrames;
    }
    MixSaturated(Streams, StreamCount, MixValues, Mixed);
    if (!Resampler)
    {
        for (int I = 0; I < OutFrames; ++I)
            Out[I] = int16_t((int32_t(Mixed[2 * I]) + Mixed[2 * I + 1]) / 2);
        return OutFrames;
    }
    // Down to the playout channels first, so that the resampler runs on what is played.
    for (int I = 0; I < MixFrameSamplesPerChannel; ++I)
    {
        if (PlayoutChannels == 2)
        {
            In[2 * I] = float(Mixed[2 * I]) / 32768.0f;
            In[2 * I + 1] = float(Mixed[2 * I + 1]) / 32768.0f;
        }
        else
        {
            In[I] = (float(Mixed[2 * I]) + float(Mixed[2 * I + 1])) / 65536.0f;
        }
    }
    SRC_DATA Data;
    std::memset(&Data, 0, sizeof(Data));
    Data.data_in = In;
    Data.input_frames = MixFrameSamplesPerChannel;
    Data.data_out = Pending + size_t(PendingFrames) * PlayoutChannels;
    Data.output_frames = long(sizeof(Pending) / sizeof(float) / size_t(PlayoutChannels)) - PendingFrames;
    Data.src_ratio = double(PlayoutRate) / MixRate;
    if (src_process(Resampler, &Data) != 0)
        Data.output_frames_gen = 0;
    PendingFrames += int(Data.output_frames_gen);
    // The resampler's delay: until a whole frame is out, the front is silence.
    const int Ready = std::min(PendingFrames, OutFrames);
    const int Silent = OutFrames - Ready;
    std::memset(Out, 0, sizeof(int16_t) * size_t(Silent) * PlayoutChannels);
    src_float_to_short_array(Pending, Out + size_t(Silent) * PlayoutChannels, Ready * PlayoutChannels);
    PendingFrames -= Ready;
    std::memmove(Pending, Pending + size_t(Ready) * PlayoutChannels,
                 sizeof(float) * size_t(PendingFrames) * PlayoutChannels);
    return OutFrames;
}
} // namespace LibRtc
