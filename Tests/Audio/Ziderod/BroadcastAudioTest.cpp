/// \file Broadcast input and output streams through their exports: source streams on their timer with the opus
/// encoder, the microphone processing's level and gain, lying custom codecs, the packet ring, pull streams
/// decoding real opus packets, and the broadcast mixer on the test device table with its tap copy.
#include "ZiderodTestSupport.h"

#include "Audio/Ziderod/BroadcastInputStream.h"
#include "Audio/Ziderod/BroadcastOutputStream.h"

#include <algorithm>
#include <opus/opus.h>

#include <mutex>

namespace
{
using namespace TavTest;

// What a source stream's callbacks saw.
struct FSourceRecord
{
    // The constant put in each sample while bTone is false. A steady value makes the expected
    // level easy to work out: 0.5 is 20 * log10(0.5), about -6.02 dB.
    float Value = 0.5f;
    int32 Channels = 1;
    bool bTone = false;
    FSine Sine;
    // Atomic because the test polls it without Lock while the stream is still calling Source.
    std::atomic<int32> SourceCalls{0};
    // Guards the three vectors below, which Packet fills while the test's thread reads them.
    std::mutex Lock;
    // How many source blocks had been handed over when each packet came out. It shares its index
    // with Packets and PacketFormats, since Packet appends to all three under one lock.
    std::vector<int32> PacketAtCall;
    std::vector<std::vector<uint8>> Packets;
    std::vector<std::pair<int32, int32>> PacketFormats;

    // The callbacks are plain function pointers, so the record travels through ClientData. The
    // samples are interleaved: a block holds NumFrames * NumChannels floats, and a constant goes
    // to every channel alike.
    static void Source(const TAV_BroadcastAudio_BufferInfo* Info)
    {
        FSourceRecord& Self = *static_cast<FSourceRecord*>(Info->ClientData);
        std::vector<float> Tone =
            Self.bTone ? Self.Sine.Next(size_t(Info->NumFrames), uint32(Info->NumChannels)) : std::vector<float>();
        for (int32 Index = 0; Index < Info->NumFrames * Info->NumChannels; ++Index)
            Info->Samples[Index] = Self.bTone ? Tone[size_t(Index)] : Self.Value;
        // Counted once the block is filled, so a packet made from this block already sees it in
        // the count. The first-packet check relies on that.
        ++Self.SourceCalls;
    }
    // Copies the bytes out, so checks made after the stop do not depend on how long Info->Data
    // stays valid.
    static void Packet(const TAV_BroadcastAudio_PacketInfo* Info)
    {
        FSourceRecord& Self = *static_cast<FSourceRecord*>(Info->ClientData);
        std::lock_guard Guard(Self.Lock);
        Self.PacketAtCall.push_back(Self.SourceCalls.load());
        Self.Packets.emplace_back(Info->Data, Info->Data + Info->DataLength);
        Self.PacketFormats.emplace_back(Info->NumFrames, Info->NumChannels);
    }
    // Takes the lock because WaitFor calls this while packets are still arriving. Do not call it
    // while already holding Lock: std::mutex is not recursive.
    size_t PacketCount()
    {
        std::lock_guard Guard(Lock);
        return Packets.size();
    }
};

// Everything not set here stays zero, which asks for the defaults: 512 frames, 48000 Hz, the
// built-in opus encoder and default microphone processing. The options keep the record's address,
// so the record must outlive the stream.
TAV_BroadcastAudio_InputStreamOptions SourceOptions(FSourceRecord& Record)
{
    TAV_BroadcastAudio_InputStreamOptions Options{};
    Options.ApiVersion = 1;
    Options.ClientData = &Record;
    Options.PacketCallback = &FSourceRecord::Packet;
    Options.SourceCallback = &FSourceRecord::Source;
    Options.NumChannels = Record.Channels;
    return Options;
}

float Amplitude(TAV_HBroadcastAudioInputStream Stream)
{
    // Starts at 1.0, a value no test expects, so a call that reports success without writing a
    // result is noticed.
    float Value = 1.0f;
    EXPECT_EQ(TAV_BroadcastAudio_GetCurrentMicAmplitude(Stream, &Value), TAV_Success);
    return Value;
}

float Gain(TAV_HBroadcastAudioInputStream Stream)
{
    // A gain of 1 reads as 0 dB, so starting from 0 here would hide a call that writes nothing;
    // 1.0 does not.
    float Value = 1.0f;
    EXPECT_EQ(TAV_BroadcastAudio_GetCurrentGainLevel(Stream, &Value), TAV_Success);
    return Value;
}

// Adds nothing to FZiderodTest and only gives these tests a suite name of their own.
class BroadcastAudio : public FZiderodTest
{
};

// Checks the default settings first, then runs a source stream of constant 0.5 and decodes its
// packets with libopus. The blocks are 512 frames and the opus frames 960, so the two do not line
// up and samples carry over from one block to the next.
TEST_F(BroadcastAudio, DefaultsAndTheFirstPacketOnTheSecondBlock)
{
    const TAV_BroadcastAudio_EncoderSettings Encoder = DefaultEncoderSettings();
    EXPECT_EQ(Encoder.bVoiceApplication, 1); // opus application 2048
    EXPECT_EQ(OPUS_APPLICATION_VOIP, 2048);
    EXPECT_EQ(Encoder.Bitrate, 512000);
    EXPECT_EQ(Encoder.bVariableBitrate, 1);
    EXPECT_EQ(Encoder.Complexity, 5);
    const TAV_BroadcastAudio_MicProcessingSettings Mic = DefaultMicProcessingSettings();
    EXPECT_EQ(Mic.bGateEnabled, 0);
    EXPECT_EQ(Mic.bAutoGainEnabled, 1);
    EXPECT_EQ(Mic.bSpectrumFilterEnabled, 0);
    EXPECT_EQ(Mic.GainDb, -6.0f);

    FSourceRecord Record;
    TAV_BroadcastAudio_InputStreamOptions Options = SourceOptions(Record);
    // Zero asks for the default channel count, which the stream info below reports as 1.
    Options.NumChannels = 0;
    TAV_HBroadcastAudioInputStream Stream = TAV_BroadcastAudio_CreateNewInputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    // An odd version number shows that the call leaves this field as the caller set it.
    TAV_BroadcastAudio_InputStreamInfo Info{.ApiVersion = 9};
    ASSERT_EQ(TAV_BroadcastAudio_GetInputStreamInfo(Stream, &Info), TAV_Success);
    EXPECT_EQ(Info.ApiVersion, 9);
    EXPECT_EQ(Info.ClientData, &Record);
    EXPECT_EQ(Info.NumFrames, 512);
    EXPECT_EQ(Info.NumChannels, 1);
    EXPECT_EQ(Info.SampleRate, 48000.0f);
    // Nothing processed yet: a level of 0 and a gain of 1.
    EXPECT_NEAR(Amplitude(Stream), -160.0f, 0.01f);
    // The gain is reported in decibels, so a factor of 1 reads as 20 * log10(1) = 0. A level of 0
    // has no logarithm, and the reading above ends at a floor of -160.
    EXPECT_NEAR(Gain(Stream), 0.0f, 1e-6f);

    ASSERT_EQ(TAV_BroadcastAudio_StartInputStream(Stream), TAV_Success);
    // Eight packets need 8 * 960 = 7680 samples, so at least 15 blocks of 512. That is enough to
    // pass through several different carry-overs.
    ASSERT_TRUE(WaitFor([&] { return Record.PacketCount() >= 8; }));
    ASSERT_EQ(TAV_BroadcastAudio_StopInputStream(Stream), TAV_Success);
    // Taken only after the stop. Packet needs the same lock, so holding it across the stop could
    // block a callback that the stop is waiting for.
    std::lock_guard Guard(Record.Lock);
    // 512 < 960 samples after the first block; 1024 > 960 after the second.
    EXPECT_EQ(Record.PacketAtCall[0], 2);
    // One decoder serves all packets in order, because opus carries state from one packet to the
    // next.
    OpusDecoder* Decoder = opus_decoder_create(48000, 1, nullptr);
    for (size_t Index = 0; Index < Record.Packets.size(); ++Index)
    {
        // At the default 512000 bits per second, a packet of 960 samples (20 ms) comes to 512000 *
        // 0.02 / 8 = 1280 bytes.
        EXPECT_LE(Record.Packets[Index].size(), 1280u);
        // The packet info names the 512 frames of the source block, not the 960 that the packet
        // decodes to.
        EXPECT_EQ(Record.PacketFormats[Index], (std::pair<int32, int32>(512, 1)));
        std::vector<float> Pcm(960);
        EXPECT_EQ(opus_decode_float(Decoder, Record.Packets[Index].data(), int32(Record.Packets[Index].size()),
                                    Pcm.data(), 960, 0),
                  960);
    }
    opus_decoder_destroy(Decoder);
    // A constant 0.5 before any gain: about -6.02 dB.
    EXPECT_NEAR(Amplitude(Stream), -6.0206f, 0.01f);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(Stream), TAV_Success);
}

// A source of zeros with the gate on must yield no packets at all, while the level and gain read
// just as they do on a stream that never started.
TEST_F(BroadcastAudio, AClosedGateGivesNoPacketAndKeepsLevelAndGain)
{
    FSourceRecord Record;
    Record.Value = 0.0f;
    TAV_BroadcastAudio_MicProcessingSettings Mic = DefaultMicProcessingSettings();
    Mic.bGateEnabled = 1;
    TAV_BroadcastAudio_InputStreamOptions Options = SourceOptions(Record);
    Options.MicProcessingSettings = &Mic;
    TAV_HBroadcastAudioInputStream Stream = TAV_BroadcastAudio_CreateNewInputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    ASSERT_EQ(TAV_BroadcastAudio_StartInputStream(Stream), TAV_Success);
    // Twelve blocks are 6144 samples, enough for six opus frames (5760). Finding no packet is
    // therefore the gate's doing and not a matter of samples still being gathered.
    ASSERT_TRUE(WaitFor([&] { return Record.SourceCalls.load() >= 12; }));
    ASSERT_EQ(TAV_BroadcastAudio_StopInputStream(Stream), TAV_Success);
    EXPECT_EQ(Record.PacketCount(), 0u);
    EXPECT_NEAR(Amplitude(Stream), -160.0f, 0.01f);
    EXPECT_NEAR(Gain(Stream), 0.0f, 1e-6f);
    // The processing settings are fixed at creation.
    EXPECT_EQ(TAV_BroadcastAudio_SetMicProcessingSettings(Stream, &Mic), TAV_NotImplemented);
    // Null arguments are reported as such, ahead of the TAV_NotImplemented answer that a valid
    // call gets.
    EXPECT_EQ(TAV_BroadcastAudio_SetMicProcessingSettings(Stream, nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_BroadcastAudio_SetMicProcessingSettings(nullptr, &Mic), TAV_InvalidParameters);
    EXPECT_EQ(TAV_BroadcastAudio_GetCurrentMicAmplitude(Stream, nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_BroadcastAudio_GetCurrentGainLevel(nullptr, nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(Stream), TAV_Success);
    // Destroying a null input stream succeeds, unlike a null output stream, which gives
    // TAV_InvalidParameters.
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(nullptr), TAV_Success);
}

// Creation hands out a stream even for a format it cannot run, and the refusal only shows at the
// start. Changing the encoder settings reports success whether or not opus accepts them.
TEST_F(BroadcastAudio, RatesOpusRefusesLeaveNoEncoderAndSettingsAlwaysSucceed)
{
    FSourceRecord Record;
    TAV_BroadcastAudio_InputStreamOptions Options = SourceOptions(Record);
    // Opus takes 8000, 12000, 16000, 24000 and 48000 Hz only, so no encoder can be made for this
    // rate.
    Options.SampleRate = 44100.0f;
    TAV_HBroadcastAudioInputStream Refused = TAV_BroadcastAudio_CreateNewInputStream(&Options);
    ASSERT_NE(Refused, nullptr);
    EXPECT_EQ(TAV_BroadcastAudio_StartInputStream(Refused), TAV_InvalidRequest);
    TAV_BroadcastAudio_EncoderSettings Settings = DefaultEncoderSettings();
    EXPECT_EQ(TAV_BroadcastAudio_SetEncoderSettings(Refused, &Settings), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(Refused), TAV_Success);

    // Bad formats make streams that cannot start, never a crash.
    for (const auto& [Frames, Rate, Channels] : std::vector<std::tuple<int32, float, int32>>{
             {-5, 48000.0f, 1}, {512, -1.0f, 1}, {512, 48000.0f, -3}, {512, 48000.0f, 3}, {1 << 30, 48000.0f, 2}})
    {
        // Each case breaks one thing: negative frames, a negative rate, negative channels, three
        // channels where an opus encoder takes one or two, and a size that overflows. For the
        // last, (1 << 30) * 2 is 2147483648, one more than an int32 holds.
        Options.FramesPerBuffer = Frames;
        Options.SampleRate = Rate;
        Options.NumChannels = Channels;
        TAV_HBroadcastAudioInputStream Bad = TAV_BroadcastAudio_CreateNewInputStream(&Options);
        ASSERT_NE(Bad, nullptr);
        EXPECT_EQ(TAV_BroadcastAudio_StartInputStream(Bad), TAV_InvalidRequest) << Frames << " " << Rate;
        EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(Bad), TAV_Success);
    }

    // Starts again from fresh options, since the loop left its last bad format in them.
    Options = SourceOptions(Record);
    TAV_HBroadcastAudioInputStream Stream = TAV_BroadcastAudio_CreateNewInputStream(&Options);
    Settings.Complexity = 99; // opus refuses: nothing changes, still a success
    EXPECT_EQ(TAV_BroadcastAudio_SetEncoderSettings(Stream, &Settings), TAV_Success);
    // A bitrate that opus takes as "automatic" keeps a usable packet buffer.
    Settings = DefaultEncoderSettings();
    // OPUS_AUTO is a negative marker (-1000), so a packet buffer sized straight from the bitrate
    // would come out negative.
    Settings.Bitrate = OPUS_AUTO;
    EXPECT_EQ(TAV_BroadcastAudio_SetEncoderSettings(Stream, &Settings), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_SetEncoderSettings(Stream, nullptr), TAV_InvalidParameters);
    ASSERT_EQ(TAV_BroadcastAudio_StartInputStream(Stream), TAV_Success);
    // Packets still arriving show that neither the refused complexity nor the automatic bitrate
    // left the encoder unusable.
    ASSERT_TRUE(WaitFor([&] { return Record.PacketCount() >= 2; }));
    EXPECT_EQ(TAV_BroadcastAudio_StopInputStream(Stream), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(Stream), TAV_Success);
    // Null options are the one case here in which creation itself returns null; a bad format still
    // gives a stream.
    EXPECT_EQ(TAV_BroadcastAudio_CreateNewInputStream(nullptr), nullptr);
    EXPECT_EQ(TAV_BroadcastAudio_StartInputStream(nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_BroadcastAudio_StopInputStream(nullptr), TAV_InvalidParameters);
}

// A custom encoder that claims whatever the test says it wrote.
std::atomic<int32> GClaimedBytes{0};
// Starts at -1 so that a capacity of 100 can only have come from a call to EncoderEncode. Both
// values are globals because the encoder is registered with null user data.
std::atomic<int32> GSeenCapacity{-1};
// The returned 100 is the most bytes a packet may take: it comes back as OutCapacity in
// EncoderEncode.
int32 EncoderInit(const TAV_BroadcastAudio_CodecFormatInfo* Info)
{
    EXPECT_EQ(Info->NumFrames, 512);
    EXPECT_EQ(Info->NumChannels, 1);
    return 100;
}
// Fills the whole buffer with a marker byte whatever it then claims, so a delivered packet can be
// checked up to its last byte. The count must arrive as 0, so an encoder that writes nothing
// yields no packet.
void EncoderEncode(TAV_BroadcastAudio_EncodeInfo* Info)
{
    EXPECT_EQ(Info->OutBytesWritten, 0);
    GSeenCapacity = Info->OutCapacity;
    std::memset(Info->OutData, 0xAB, size_t(Info->OutCapacity));
    Info->OutBytesWritten = GClaimedBytes.load();
}

// The encoder first claims a negative size, then one far above its buffer. The stream must drop
// the first and cut the second down to the 100 bytes that EncoderInit asked for.
TEST_F(BroadcastAudio, ALyingCustomEncoderIsHeldToItsBuffer)
{
    FSourceRecord Record;
    TAV_BroadcastAudio_CustomEncoder Custom{1, nullptr, &EncoderInit, &EncoderEncode};
    TAV_BroadcastAudio_InputStreamOptions Options = SourceOptions(Record);
    Options.CustomEncoder = &Custom;
    TAV_HBroadcastAudioInputStream Stream = TAV_BroadcastAudio_CreateNewInputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    // Set before the start, because the first block may be encoded at once.
    GClaimedBytes = -7;
    ASSERT_EQ(TAV_BroadcastAudio_StartInputStream(Stream), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return Record.SourceCalls.load() >= 4; }));
    EXPECT_EQ(Record.PacketCount(), 0u); // nothing written: no packet
    // Changed while the stream runs. Blocks encoded before this line gave no packet, so every
    // recorded packet comes from the oversized claim.
    GClaimedBytes = 100000;
    ASSERT_TRUE(WaitFor([&] { return Record.PacketCount() >= 3; }));
    ASSERT_EQ(TAV_BroadcastAudio_StopInputStream(Stream), TAV_Success);
    EXPECT_EQ(GSeenCapacity.load(), 100);
    std::lock_guard Guard(Record.Lock);
    for (const std::vector<uint8>& Packet : Record.Packets)
    {
        // 100000 claimed bytes are cut to the capacity of 100. Its last byte, at index 99, still
        // has to be the marker.
        ASSERT_EQ(Packet.size(), 100u);
        EXPECT_EQ(Packet[99], 0xAB);
    }
    // One packet per block: the custom encoder takes whole blocks.
    EXPECT_EQ(Record.PacketFormats[0], (std::pair<int32, int32>(512, 1)));
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(Stream), TAV_Success);
}

// The source delivers two channels, but with the spectrum filter on both the packet info and the
// opus packets themselves must say one.
TEST_F(BroadcastAudio, TheSpectrumFilterEncodesItsMonoDownmix)
{
    FSourceRecord Record;
    Record.Channels = 2;
    Record.bTone = true;
    TAV_BroadcastAudio_MicProcessingSettings Mic = DefaultMicProcessingSettings();
    Mic.bSpectrumFilterEnabled = 1;
    TAV_BroadcastAudio_InputStreamOptions Options = SourceOptions(Record);
    Options.MicProcessingSettings = &Mic;
    TAV_HBroadcastAudioInputStream Stream = TAV_BroadcastAudio_CreateNewInputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    ASSERT_EQ(TAV_BroadcastAudio_StartInputStream(Stream), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return Record.PacketCount() >= 5; }));
    ASSERT_EQ(TAV_BroadcastAudio_StopInputStream(Stream), TAV_Success);
    std::lock_guard Guard(Record.Lock);
    for (size_t Index = 0; Index < Record.Packets.size(); ++Index)
    {
        EXPECT_EQ(Record.PacketFormats[Index].second, 1);
        EXPECT_EQ(opus_packet_get_nb_channels(Record.Packets[Index].data()), 1);
        // 960 samples at 48000 Hz mean the packet still covers 20 ms. Counting interleaved stereo
        // samples as mono ones would change the tone's timing, not this number.
        EXPECT_EQ(opus_packet_get_nb_samples(Record.Packets[Index].data(), int32(Record.Packets[Index].size()), 48000),
                  960);
    }
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(Stream), TAV_Success);
}

// The packet only points into Bytes, so the vector must stay alive and unchanged until the push is
// done. Never pass a temporary and keep the result.
TAV_BroadcastAudio_Packet MakePacket(const std::vector<uint8>& Bytes)
{
    return TAV_BroadcastAudio_Packet{1, Bytes.data(), uint32_t(Bytes.size())};
}

// The stream is never started, so nothing takes packets out of the ring and its limit of three can
// be reached exactly.
TEST_F(BroadcastAudio, ThePacketRingHoldsThreeAndRefusesBadPackets)
{
    TAV_BroadcastAudio_OutputStreamOptions Options{};
    Options.ApiVersion = 1;
    TAV_HBroadcastAudioOutputStream Stream = TAV_BroadcastAudio_CreateNewOutputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    TAV_BroadcastAudio_OutputStreamInfo Info{.ApiVersion = 5};
    ASSERT_EQ(TAV_BroadcastAudio_GetOutputStreamInfo(Stream, &Info), TAV_Success);
    EXPECT_EQ(Info.ApiVersion, 5);
    EXPECT_EQ(Info.NumFrames, 512);
    // Output streams default to two channels, where a source input stream defaults to one.
    EXPECT_EQ(Info.NumChannels, 2);
    EXPECT_EQ(Info.SampleRate, 48000.0f);
    const std::vector<uint8> Garbage(2000, 0x5A); // larger than a slot: the slot grows
    TAV_BroadcastAudio_Packet Packet = MakePacket(Garbage);
    EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet), TAV_Success);
    // The fourth push finds all three slots taken. PushAll and FeedUntil depend on this refusal:
    // one retries on it, the other stops on it.
    EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet), TAV_InvalidRequest);
    TAV_BroadcastAudio_Packet NullData{1, nullptr, 10};
    EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &NullData), TAV_InvalidParameters);
    // One byte over 1 MiB (1048577). Garbage holds only 2000 bytes, so the size has to be refused
    // before anything is copied.
    TAV_BroadcastAudio_Packet Huge{1, Garbage.data(), (1u << 20) + 1};
    EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Huge), TAV_InvalidParameters);
    EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_BroadcastAudio_StopOutputStream(Stream), TAV_Success); // not started: nothing to do
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Stream), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(nullptr), TAV_InvalidParameters);

    // A stream whose format opus refuses still takes packets and consumes them without output.
    Options.SampleRate = 44100.0f;
    Stream = TAV_BroadcastAudio_CreateNewOutputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    // Packet still points at Garbage, which lives to the end of the test, so it can be pushed to
    // each new stream.
    EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Stream), TAV_Success);
    // Formats no buffer can hold: no ring, pushes refused, starting and stopping harmless.
    for (const auto& [Frames, Channels] : std::vector<std::pair<int32, int32>>{{-1, 2}, {512, -2}, {1 << 30, 2}})
    {
        // The cases are negative frames, negative channels and a sample count of 2^31, which no
        // int32 holds. A missing ring answers a push with the same TAV_InvalidRequest as a full
        // one.
        Options.FramesPerBuffer = Frames;
        Options.NumChannels = Channels;
        Options.SampleRate = 48000.0f;
        Stream = TAV_BroadcastAudio_CreateNewOutputStream(&Options);
        ASSERT_NE(Stream, nullptr);
        EXPECT_EQ(TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet), TAV_InvalidRequest);
        EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Stream), TAV_Success);
    }
}

// What a pull stream's callbacks saw.
struct FPullRecord
{
    // Guards both vectors, which the stream's callbacks fill while the test reads them.
    std::mutex Lock;
    // Every sample handed to Pull, in order and interleaved.
    std::vector<float> Pulled;
    // One entry per decoded callback: the frame count that the callback was told.
    std::vector<int32> DecodedFrames;
    static void Pull(const TAV_BroadcastAudio_BufferInfo* Info)
    {
        FPullRecord& Self = *static_cast<FPullRecord*>(Info->ClientData);
        std::lock_guard Guard(Self.Lock);
        Self.Pulled.insert(Self.Pulled.end(), Info->Samples, Info->Samples + Info->NumFrames * Info->NumChannels);
    }
    static void Decoded(const TAV_BroadcastAudio_BufferInfo* Info)
    {
        FPullRecord& Self = *static_cast<FPullRecord*>(Info->ClientData);
        std::lock_guard Guard(Self.Lock);
        Self.DecodedFrames.push_back(Info->NumFrames);
    }
    size_t Count()
    {
        std::lock_guard Guard(Lock);
        return Pulled.size();
    }
};

// Pushes every packet, waiting while the ring is full.
void PushAll(TAV_HBroadcastAudioOutputStream Stream, const std::vector<std::vector<uint8>>& Packets)
{
    // One packet is retried until the ring takes it, so the order is kept and none is skipped,
    // which matters for the state opus carries between packets.
    for (const std::vector<uint8>& Bytes : Packets)
    {
        TAV_BroadcastAudio_Packet Packet = MakePacket(Bytes);
        // A failed ASSERT here leaves only this helper. The calling test goes on, and its own
        // checks then see the shortened audio.
        ASSERT_TRUE(
            WaitFor([&] { return TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet) == TAV_Success; }));
    }
}

// Encodes a tone with libopus, plays it through a pull stream behind some garbage packets, and
// measures what the pull callback got. Timing decides how much silence surrounds or interrupts the
// tone, so the samples are cleaned up before they are measured.
TEST_F(BroadcastAudio, APullStreamDecodesOpusPacketsOfAToneAndEmptyFetchesAreSilent)
{
    // 50 packets (one second) of a 1 kHz tone from libopus itself.
    OpusEncoder* Encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, nullptr);
    FSine Sine;
    std::vector<std::vector<uint8>> Packets;
    for (int Index = 0; Index < 50; ++Index)
    {
        std::vector<float> Pcm = Sine.Next(960, 1);
        // 1275 bytes is the largest payload of a single opus frame; the vector is then cut to the
        // length really written.
        std::vector<uint8> Bytes(1275);
        const int32 Length = opus_encode_float(Encoder, Pcm.data(), 960, Bytes.data(), 1275);
        ASSERT_GT(Length, 0);
        Bytes.resize(size_t(Length));
        Packets.push_back(Bytes);
    }
    opus_encoder_destroy(Encoder);

    FPullRecord Record;
    TAV_BroadcastAudio_OutputStreamOptions Options{};
    Options.ApiVersion = 1;
    Options.PullCallback = &FPullRecord::Pull;
    Options.DecodedCallback = &FPullRecord::Decoded;
    Options.ClientData = &Record;
    // One channel, to match the mono encoder above, so that a pulled sample is also a frame.
    Options.NumChannels = 1;
    TAV_HBroadcastAudioOutputStream Stream = TAV_BroadcastAudio_CreateNewOutputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    ASSERT_EQ(TAV_BroadcastAudio_StartOutputStream(Stream), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_StartOutputStream(Stream), TAV_Success); // already started: nothing more
    // Before any packet: silent buffers, still shown to the decoded callback.
    ASSERT_TRUE(WaitFor([&] { return Record.Count() >= 1024; }));
    {
        std::lock_guard Guard(Record.Lock);
        for (size_t Index = 0; Index < 1024; ++Index)
            ASSERT_EQ(Record.Pulled[Index], 0.0f);
        ASSERT_FALSE(Record.DecodedFrames.empty());
        EXPECT_EQ(Record.DecodedFrames[0], 512);
        // Drops the leading silence, so that the count waited for below starts near the garbage
        // and the tone.
        Record.Pulled.clear();
    }
    // Garbage is consumed without output before the real packets.
    PushAll(Stream, {std::vector<uint8>(700, 0xFF), std::vector<uint8>(3, 0x01), std::vector<uint8>(1279, 0x80)});
    PushAll(Stream, Packets);
    // The full second of tone plus 4096 samples, which is eight buffers of 512 to spare for
    // silence before the first packet is heard.
    ASSERT_TRUE(WaitFor([&] { return Record.Count() >= 48000 + 4096; }));
    ASSERT_EQ(TAV_BroadcastAudio_StopOutputStream(Stream), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_StopOutputStream(Stream), TAV_Success);
    std::vector<float> Heard;
    {
        std::lock_guard Guard(Record.Lock);
        for (float Sample : Record.Pulled)
        {
            // Skips everything up to the first sample above 1e-3. From then on each sample is
            // kept, quiet ones included, because the sine passes through zero in every period.
            if (std::fabs(Sample) > 1e-3f || !Heard.empty())
                Heard.push_back(Sample);
        }
    }
    // A loaded machine can leave the queue empty for a buffer while packets are still being pushed: the stream then
    // plays exact silence, which says nothing about the decoding, so such runs are left out.
    std::vector<float> Played;
    for (size_t Index = 0; Index < Heard.size();)
    {
        // Finds the run of exact zeros that begins at Index. If the sample there is not zero, End
        // stays equal to Index and the run is empty.
        size_t End = Index;
        while (End < Heard.size() && Heard[End] == 0.0f)
            ++End;
        // A run of 64 or more zeros is an empty buffer and is left out. A 1 kHz sine has only 48
        // samples per period at 48000 Hz, so the tone itself cannot give so long a run.
        if (End - Index >= 64)
        {
            Index = End;
            continue;
        }
        // Copies either a short run of zeros or, if there is none, the single sample at Index. The
        // max makes sure at least one sample is consumed, as the loop would otherwise never end.
        // With zeros at 10 to 12, End is 13 and three samples are copied.
        Played.insert(Played.end(), Heard.begin() + Index, Heard.begin() + std::max(End, Index + 1));
        Index = std::max(End, Index + 1);
    }
    Heard.swap(Played);
    // One second of tone, give or take the codec's delay and the trailing silence.
    size_t Loud = 0;
    for (float Sample : Heard)
        Loud += std::fabs(Sample) > 0.05f ? 1 : 0;
    // Allows 45600 plus or minus 2880, so from 42720 to 48480 loud samples. The target lies below
    // 48000 because samples near the sine's zero crossings stay under 0.05.
    EXPECT_NEAR(double(Loud), 48000.0 * 0.95, 48000.0 * 0.06);
    // Leaves out the first 0.1 s and everything after 0.9 s (4800 and 43200 samples), where the
    // codec's start and end would blur the tone.
    const std::vector<float> Middle(Heard.begin() + 4800, Heard.begin() + 43200);
    // Loudness alone would also pass for noise, so at least 95 percent of the middle must be the
    // 1000 Hz tone itself.
    EXPECT_GT(ToneShare(Middle, 1000.0, 48000.0), 0.95);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Stream), TAV_Success);
}

// A custom decoder that turns every packet into frames of the constants its user data names.
struct FConstantDecoder
{
    // One value per channel, so its length should match the stream's channel count: {0.2, 0.4} for
    // stereo, {0.1} for mono.
    std::vector<float> Frame;
    // Gives 16, the size of the packets that FeedUntil pushes.
    static int32 Init(const TAV_BroadcastAudio_CodecFormatInfo*) { return 16; }
    static void Decode(TAV_BroadcastAudio_DecodeInfo* Info)
    {
        const FConstantDecoder& Self = *static_cast<const FConstantDecoder*>(Info->UserData);
        // Goes round the frame's values over the interleaved buffer. With {0.2, 0.4}, even indices
        // get 0.2 and odd ones 0.4. The packet's bytes are never read, so any packet gives the
        // same sound.
        for (int32 Index = 0; Index < Info->OutCapacity; ++Index)
            Info->OutSamples[Index] = Self.Frame[size_t(Index) % Self.Frame.size()];
        // Lies about its frame count: held to the buffer.
        Info->NumFrames = Info->NumFrames * 4;
    }
};

// Makes a stream without a pull callback, which is what sends it to the mixer. Decoder and Custom
// belong to the caller and are handed over by address, so keep them alive as long as the stream.
// Without a Record there is no decoded callback.
TAV_HBroadcastAudioOutputStream PlaybackStream(FConstantDecoder& Decoder, TAV_BroadcastAudio_CustomDecoder& Custom,
                                               int32 Channels, int32 Frames, FPullRecord* Record = nullptr)
{
    Custom = TAV_BroadcastAudio_CustomDecoder{1, &Decoder, &FConstantDecoder::Init, &FConstantDecoder::Decode};
    TAV_BroadcastAudio_OutputStreamOptions Options{};
    Options.ApiVersion = 1;
    Options.CustomDecoder = &Custom;
    Options.NumChannels = Channels;
    Options.FramesPerBuffer = Frames;
    Options.ClientData = Record;
    Options.DecodedCallback = Record ? &FPullRecord::Decoded : nullptr;
    return TAV_BroadcastAudio_CreateNewOutputStream(&Options);
}

// Keeps the streams' packet rings full from the test's thread until Done says so; a Done that never holds fails the
// test.
void FeedUntil(const std::vector<TAV_HBroadcastAudioOutputStream>& Streams, const std::function<bool()>& Done)
{
    // The contents do not matter to FConstantDecoder; the packets only have to exist for decoding
    // to take place.
    const std::vector<uint8> Bytes(16, 1);
    TAV_BroadcastAudio_Packet Packet = MakePacket(Bytes);
    const bool bDone = WaitFor(
        [&]
        {
            for (TAV_HBroadcastAudioOutputStream Stream : Streams)
            {
                // Pushes until the ring refuses, so the loop ends as soon as all of this stream's
                // slots are taken.
                while (TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet) == TAV_Success)
                {
                }
            }
            // Asked after each refill. In the mixer tests Done takes one rendered buffer, so the
            // rings are topped up between buffers and the streams do not run dry.
            return Done();
        });
    EXPECT_TRUE(bDone) << "the streams never gave what was waited for";
}

// True if every stereo frame in the buffer is the pair (Left, Right). An empty buffer counts as
// false, so that it cannot pass for a match. The small tolerance covers float sums such as 0.1 +
// 0.2.
bool IsFrames(const std::vector<float>& Buffer, float Left, float Right)
{
    for (size_t Index = 0; Index + 1 < Buffer.size(); Index += 2)
    {
        if (std::fabs(Buffer[Index] - Left) > 1e-5f || std::fabs(Buffer[Index + 1] - Right) > 1e-5f)
            return false;
    }
    return !Buffer.empty();
}

// Two streams with different channel counts and buffer sizes are started one after the other, so
// the render buffers change from the mono value to the sum. The render stream must exist exactly
// while at least one stream plays.
TEST_F(BroadcastAudio, TheMixerPlaysTheSumAndItsTapHearsTheMeanOfTheChannels)
{
    FConstantDecoder StereoDecoder{{0.2f, 0.4f}};
    FConstantDecoder MonoDecoder{{0.1f}};
    TAV_BroadcastAudio_CustomDecoder StereoCustom, MonoCustom;
    FPullRecord Record;
    // Neither 2048 nor 256 equals the mixer's 512 frames, so the mixer has to split the packets of
    // one stream and join those of the other.
    TAV_HBroadcastAudioOutputStream Stereo = PlaybackStream(StereoDecoder, StereoCustom, 2, 2048);
    TAV_HBroadcastAudioOutputStream Mono = PlaybackStream(MonoDecoder, MonoCustom, 1, 256, &Record);
    ASSERT_NE(Stereo, nullptr);
    ASSERT_NE(Mono, nullptr);
    // One channel, so the tap must fold the two rendered channels into one. It is added before any
    // stream starts and so hears all of the mix.
    TSharedPointer<FAudioTapOutput> Tap = MakeShared<FAudioTapOutput>(1, 48000);
    FBroadcastMixer::Get().AddTapOutput(Tap);
    StartConsuming();
    EXPECT_FALSE(FBroadcastMixer::Get().HasRenderStream());
    ASSERT_EQ(TAV_BroadcastAudio_StartOutputStream(Mono), TAV_Success);
    EXPECT_TRUE(FBroadcastMixer::Get().HasRenderStream());
    // The mono stream alone fills both channels.
    FeedUntil({Mono},
              [&] { return IsFrames(WaitForBuffer([](const std::vector<float>&) { return true; }), 0.1f, 0.1f); });
    ASSERT_EQ(TAV_BroadcastAudio_StartOutputStream(Stereo), TAV_Success);
    // Mono goes to both sides: 0.2 + 0.1 = 0.3 on the left and 0.4 + 0.1 = 0.5 on the right.
    // Buffers rendered before the second stream joined do not match and only cause another round.
    FeedUntil({Mono, Stereo},
              [&] { return IsFrames(WaitForBuffer([](const std::vector<float>&) { return true; }), 0.3f, 0.5f); });
    // The tap got the mean of the two channels of the summed buffers.
    std::vector<float> Tapped(48000);
    // Pop reports how many samples it delivered, and the resize cuts off the unused rest so that
    // its zeros are not looked at.
    Tapped.resize(size_t(Tap->Ring.Pop(Tapped.data(), 48000)));
    size_t Means = 0;
    // The mean of the summed channels is (0.3 + 0.5) / 2 = 0.4. Samples from the time when mono
    // played alone are 0.1 and are not counted.
    for (float Sample : Tapped)
        Means += std::fabs(Sample - 0.4f) < 1e-5f ? 1 : 0;
    // At least one whole mixer buffer of 512 frames must have reached the tap with both streams in
    // it.
    EXPECT_GE(Means, 512u);
    ASSERT_EQ(TAV_BroadcastAudio_StopOutputStream(Mono), TAV_Success);
    // Stereo is still playing, so stopping one of two streams must not take the render stream
    // away.
    EXPECT_TRUE(FBroadcastMixer::Get().HasRenderStream());
    {
        // The decoded callback is told the frames its buffer holds: the mixer's 512, not the stream's 256.
        std::lock_guard Guard(Record.Lock);
        ASSERT_FALSE(Record.DecodedFrames.empty());
        EXPECT_EQ(Record.DecodedFrames.back(), 512);
    }
    // The last stream's stop takes the render stream; a new start makes another.
    ASSERT_EQ(TAV_BroadcastAudio_StopOutputStream(Stereo), TAV_Success);
    EXPECT_FALSE(FBroadcastMixer::Get().HasRenderStream());
    ASSERT_EQ(TAV_BroadcastAudio_StartOutputStream(Stereo), TAV_Success);
    EXPECT_TRUE(FBroadcastMixer::Get().HasRenderStream());
    // The rebuilt render stream carries the stereo values alone, so nothing of the stopped mono
    // stream is left in the sum.
    FeedUntil({Stereo},
              [&] { return IsFrames(WaitForBuffer([](const std::vector<float>&) { return true; }), 0.2f, 0.4f); });
    // Destroying a playing stream stops it first.
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Stereo), TAV_Success);
    EXPECT_FALSE(FBroadcastMixer::Get().HasRenderStream());
    StopConsuming();
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Mono), TAV_Success);
}

// Starting a stream only queues it until the render thread merges it. A stream stopped and
// destroyed before that must also leave the queue, or the mixer would later fetch from a destroyed
// object.
TEST_F(BroadcastAudio, AStreamStoppedBeforeTheMixerMergedItIsNeverFetched)
{
    FConstantDecoder Decoder{{0.1f, 0.1f}};
    TAV_BroadcastAudio_CustomDecoder Custom;
    // No consumer: the render thread never gets to merge between start and stop.
    for (int Round = 0; Round < 5; ++Round)
    {
        TAV_HBroadcastAudioOutputStream Stream = PlaybackStream(Decoder, Custom, 2, 512);
        ASSERT_NE(Stream, nullptr);
        // Stays started throughout, so the mixer keeps its render stream and goes on to merge
        // after the other stream is gone.
        TAV_HBroadcastAudioOutputStream Other = PlaybackStream(Decoder, Custom, 2, 512);
        ASSERT_EQ(TAV_BroadcastAudio_StartOutputStream(Other), TAV_Success);
        ASSERT_EQ(TAV_BroadcastAudio_StartOutputStream(Stream), TAV_Success);
        ASSERT_EQ(TAV_BroadcastAudio_StopOutputStream(Stream), TAV_Success);
        ASSERT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Stream), TAV_Success);
        // Rendering begins only now, so the first merge happens after Stream has been destroyed.
        StartConsuming();
        // Buffers of 0.1 show that the mixer got through that merge and plays the stream that is
        // left.
        FeedUntil({Other},
                  [&] { return IsFrames(WaitForBuffer([](const std::vector<float>&) { return true; }), 0.1f, 0.1f); });
        StopConsuming();
        ASSERT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Other), TAV_Success);
    }
}
// The device has six channels, but its capture delivers two. The encoder must follow what is
// delivered, although the stream info still reports the device's six.
TEST_F(BroadcastAudio, ADeviceStreamEncodesTheChannelsTheCaptureDelivers)
{
    Table.Remove(u"mic");
    Table.Add({u"mic", u"Array Mic", EDeviceFlow::Capture, 6, 48000});
    FSourceRecord Record;
    // No source callback is set, so the stream reads from the default capture device instead of a
    // timer.
    TAV_BroadcastAudio_InputStreamOptions Options{};
    Options.ApiVersion = 1;
    Options.ClientData = &Record;
    Options.PacketCallback = &FSourceRecord::Packet;
    Options.FramesPerBuffer = 480;
    TAV_HBroadcastAudioInputStream Stream = TAV_BroadcastAudio_CreateNewInputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    TAV_BroadcastAudio_InputStreamInfo Info{.ApiVersion = 1};
    ASSERT_EQ(TAV_BroadcastAudio_GetInputStreamInfo(Stream, &Info), TAV_Success);
    EXPECT_EQ(Info.NumChannels, 6); // the default device's own count
    EXPECT_EQ(Info.SampleRate, 48000.0f);
    ASSERT_EQ(TAV_BroadcastAudio_StartInputStream(Stream), TAV_Success);
    // Capture is opened with two channels, not with the six that the info reports.
    EXPECT_EQ(Table.Capture.Channels, 2u);
    FSine Sine;
    // Six blocks of 480 frames are 2880, exactly three opus frames of 960, so no part of a frame
    // is left over to disturb the count that follows.
    for (int Block = 0; Block < 6; ++Block)
        Capture(Sine.Next(480, 2), 2);
    // A block far larger than asked for (and than the ring) loses nothing: 9600 frames are ten more packets.
    const size_t Before = Record.PacketCount();
    Capture(Sine.Next(9600, 2), 2);
    // 9600 / 960 = 10. The count is read straight after Capture without waiting, so the packets
    // have to be made within that call.
    EXPECT_EQ(Record.PacketCount(), Before + 10);
    ASSERT_EQ(TAV_BroadcastAudio_StopInputStream(Stream), TAV_Success);
    std::lock_guard Guard(Record.Lock);
    // Keeps the loop below from passing on an empty list.
    ASSERT_GE(Record.Packets.size(), 2u);
    for (size_t Index = 0; Index < Record.Packets.size(); ++Index)
    {
        EXPECT_EQ(Record.PacketFormats[Index].second, 2);
        EXPECT_EQ(opus_packet_get_nb_channels(Record.Packets[Index].data()), 2);
    }
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(Stream), TAV_Success);
}

// Mono must be doubled onto the first two outputs and stereo mapped one to one, with the other
// four outputs left at zero. The streams play one after the other so that their values never add
// up.
TEST_F(BroadcastAudio, OnASixChannelDeviceMonoAndStereoReachTheFirstTwoOutputs)
{
    Table.Add({u"surround", u"Surround", EDeviceFlow::Render, 6, 48000, 0x3F, true});
    // Set before any stream starts, so the render stream is opened on the six-channel device.
    Table.DefaultRender = u"surround";
    FConstantDecoder StereoDecoder{{0.2f, 0.4f}};
    FConstantDecoder MonoDecoder{{0.1f}};
    TAV_BroadcastAudio_CustomDecoder StereoCustom, MonoCustom;
    TAV_HBroadcastAudioOutputStream Stereo = PlaybackStream(StereoDecoder, StereoCustom, 2, 2048);
    TAV_HBroadcastAudioOutputStream Mono = PlaybackStream(MonoDecoder, MonoCustom, 1, 2048);
    StartConsuming();
    // The counterpart of IsFrames for six channels: Index % 6 is the output a sample belongs to,
    // so Expected needs six entries. An empty buffer is no match.
    const auto Frames = [](const std::vector<float>& Buffer, std::vector<float> Expected)
    {
        for (size_t Index = 0; Index < Buffer.size(); ++Index)
        {
            if (std::fabs(Buffer[Index] - Expected[Index % 6]) > 1e-5f)
                return false;
        }
        return !Buffer.empty();
    };
    ASSERT_EQ(TAV_BroadcastAudio_StartOutputStream(Mono), TAV_Success);
    FeedUntil(
        {Mono},
        [&] {
            return Frames(WaitForBuffer([](const std::vector<float>&) { return true; }), {0.1f, 0.1f, 0, 0, 0, 0});
        });
    ASSERT_EQ(TAV_BroadcastAudio_StopOutputStream(Mono), TAV_Success);
    // Mono is already stopped, so the left output must read 0.2 and not the sum of 0.3.
    ASSERT_EQ(TAV_BroadcastAudio_StartOutputStream(Stereo), TAV_Success);
    FeedUntil(
        {Stereo},
        [&] {
            return Frames(WaitForBuffer([](const std::vector<float>&) { return true; }), {0.2f, 0.4f, 0, 0, 0, 0});
        });
    StopConsuming();
    // Stereo is still playing here, so its destruction also stops it.
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Stereo), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(Mono), TAV_Success);
}
} // namespace
