/// \file 16-bit PCM WAV files written by tests and benchmarks: the file device layer's capture files and the takes
/// the voice tools measure. Header-only.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace TavTest
{
// A 16-bit PCM WAV of interleaved Samples; false when it could not be written.
inline bool WriteWaveFile(const std::string& Path, const std::vector<int16_t>& Samples, int32_t Channels, int32_t Rate)
{
    std::vector<uint8_t> Data;
    auto Put = [&Data](uint32_t Value, int Bytes)
    {
        for (int Byte = 0; Byte < Bytes; ++Byte)
            Data.push_back(uint8_t(Value >> (8 * Byte)));
    };
    auto Tag = [&Data](const char* Text) { Data.insert(Data.end(), Text, Text + 4); };
    const uint32_t Bytes = uint32_t(Samples.size() * 2);
    Tag("RIFF");
    Put(36 + Bytes, 4);
    Tag("WAVE");
    Tag("fmt ");
    Put(16, 4);
    Put(1, 2);
    Put(uint32_t(Channels), 2);
    Put(uint32_t(Rate), 4);
    Put(uint32_t(Rate * Channels * 2), 4);
    Put(uint32_t(Channels * 2), 2);
    Put(16, 2);
    Tag("data");
    Put(Bytes, 4);
    for (const int16_t Sample : Samples)
        Put(uint16_t(Sample), 2);
    std::ofstream Out(Path, std::ios::binary);
    Out.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
    return bool(Out);
}

// A mono one at Rate.
inline bool WriteMonoWave(const std::string& Path, const std::vector<int16_t>& Samples, int32_t Rate)
{
    return WriteWaveFile(Path, Samples, 1, Rate);
}
} // namespace TavTest
