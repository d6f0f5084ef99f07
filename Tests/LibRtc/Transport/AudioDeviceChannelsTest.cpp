/// \file The device module, the RTCP audio channels and the custom codec: frames through a factory's real audio
/// state, the module's state table, the remote sink, and the codec's numbers and packing.
#include "../Core/RtcCoreTesting.h"
#include "LibRtc/Core/GlobalSettings.h"
#include "LibRtc/Transport/AudioDeviceModule.h"
#include "LibRtc/Transport/CustomAudioCodec.h"
#include "LibRtc/Transport/RtcpAudioChannel.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/WebRtc/AudioState.h"
#include "LibRtc/WebRtc/AudioStreams.h"
#include "Tests/Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>

namespace LibRtc
{
namespace
{
using LibRtc::FAudioState;
using LibRtc::FAudioTrack;
using LibRtc::FSdpAudioFormat;
using LibRtc::TRtcRefPtr;

// A sending stream of the audio state: keeps the frames it is handed.
class FAdmCapturedFrames final : public LibRtc::FAudioCaptureSink
{
public:
    // Samples are interleaved, so the peak scan covers SamplesPerChannel times Channels values.
    // The first sample is read without a length check, so a frame must hold at least one sample.
    void OnCapturedAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t Rate,
                         bool bKeyPressed) override
    {
        ++Frames;
        LastPerChannel = SamplesPerChannel;
        LastChannels = Channels;
        LastRate = Rate;
        bLastKeyPressed = bKeyPressed;
        LastFirst = Samples[0];
        // The peak starts again with each frame and so describes the last one only. That is how a
        // silent frame after a loud one reads 0. The samples are widened to 32 bits before
        // std::abs, so -32768 gives 32768 without overflow.
        LastPeak = 0;
        for (size_t Index = 0; Index < SamplesPerChannel * Channels; ++Index)
            LastPeak = std::max(LastPeak, std::abs(int32_t(Samples[Index])));
    }
    int Frames = 0;
    size_t LastPerChannel = 0;
    size_t LastChannels = 0;
    uint32_t LastRate = 0;
    bool bLastKeyPressed = false;
    int16_t LastFirst = 0;
    int32_t LastPeak = 0;
};

// A receiving stream: a constant value in every sample.
class FAdmConstantStream final : public LibRtc::FAudioPlayoutSource
{
public:
    explicit FAdmConstantStream(int16_t InValue) : Value(InValue) {}
    bool GetPlayoutFrame(int16_t* Stereo48k) override
    {
        // 960 values are one 10 ms frame: 480 per channel, two channels, at 48 kHz. The caller's
        // buffer must have room for all of them.
        std::fill(Stereo48k, Stereo48k + 960, Value);
        return true;
    }
    int16_t Value;
};

class AudioDeviceChannels : public TavTest::FRtcCoreLogTest
{
protected:
    void TearDown() override
    {
        // The custom codec is process-wide and would carry over into the next test. The callables
        // some tests install capture locals by reference, and those locals are gone once the test
        // body returns, so the settings are dropped here.
        FGlobalSettings::Get().ResetCustomAudioCodec();
        TavTest::FRtcCoreLogTest::TearDown();
    }
};

TEST_F(AudioDeviceChannels, ModuleStateTable)
{
    AdmitAllRtcLines();
    {
        // The inner scope makes the release of the last reference happen at a known point, so that
        // the destructor's line can be checked right after it.
        TRtcRefPtr<FAudioDeviceModule> Module(new FAudioDeviceModule(false, false, false, false));
        EXPECT_TRUE(Module->HasOneRef());
        EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCCore: FAudioDeviceModule ctor"});
        EXPECT_TRUE(Module->BuiltInAECIsAvailable() && Module->BuiltInAGCIsAvailable() &&
                    Module->BuiltInNSIsAvailable());
        // Starting before InitPlayout fails and leaves Playing false. After InitPlayout the same
        // call succeeds.
        EXPECT_EQ(Module->StartPlayout(), -1);
        EXPECT_FALSE(Module->Playing());
        EXPECT_EQ(Module->InitPlayout(), 0);
        EXPECT_EQ(Module->StartPlayout(), 0);
        EXPECT_EQ(Module->StopPlayout(), 0);
        // The initialised flags are never cleared: a restart needs no new InitPlayout.
        EXPECT_EQ(Module->StartPlayout(), 0);
        EXPECT_TRUE(Module->Playing());
        // Recording has its own precondition: InitPlayout, called above, does not let
        // StartRecording through.
        EXPECT_EQ(Module->StartRecording(), -1);
        // One line for each of the four start calls, in call order: -1, 0, 0, -1. The Init and
        // Stop calls write none. RtcLines hands out what has gathered since its previous call, so
        // the constructor's line is not seen again.
        EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{u"LibRTCCore: Starting playout is failure",
                                                           u"LibRTCCore: Starting playout is successful",
                                                           u"LibRTCCore: Starting playout is successful",
                                                           u"LibRTCCore: Starting recording is failure"}));
        bool bStereo = false;
        EXPECT_EQ(Module->StereoPlayoutIsAvailable(&bStereo), 0);
        EXPECT_TRUE(bStereo);
        // Set back to false so that the recording query has to write true itself and cannot pass
        // on the playout query's result.
        bStereo = false;
        EXPECT_EQ(Module->StereoRecordingIsAvailable(&bStereo), 0);
        EXPECT_TRUE(bStereo);
        // The availability answers leave their output alone.
        bool bUntouched = true;
        EXPECT_EQ(Module->PlayoutIsAvailable(&bUntouched), 0);
        EXPECT_EQ(Module->RecordingIsAvailable(&bUntouched), 0);
        EXPECT_TRUE(bUntouched);
        // Starts at a value other than 0, so the check below shows that the call really wrote 0.
        uint16_t Delay = 9;
        EXPECT_EQ(Module->PlayoutDelay(&Delay), 0);
        EXPECT_EQ(Delay, 0);
        EXPECT_EQ(Module->GetPlayoutUnderrunCount(), -1);
        EXPECT_TRUE(Module->Initialized());
    }
    // Only the destructor's line is left, which also shows that none of the queries above wrote a
    // line.
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCCore: FAudioDeviceModule dtor"});
    TRtcRefPtr<FAudioDeviceModule> Flagged(new FAudioDeviceModule(true, true, true, true));
    // With all flags set, the three effects must all be unavailable: a single true would make the
    // whole expression true and fail the test.
    EXPECT_FALSE(Flagged->BuiltInAECIsAvailable() || Flagged->BuiltInAGCIsAvailable() ||
                 Flagged->BuiltInNSIsAvailable());
}

TEST_F(AudioDeviceChannels, FramesCrossTheAudioStateOnlyWhileStarted)
{
    TRtcRefPtr<FAudioDeviceModule> Module(new FAudioDeviceModule(false, false, false, true));
    auto Track = std::make_shared<FAudioTrack>("local", false);
    const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing = MakeOutgoingRtcpAudioChannel(nullptr, Module, Track);
    // This channel has no client, no frame callable and no remote sink. Popping works without
    // them, since it goes through the module.
    const TSharedPointer<FIncomingRtcpAudioChannel> Incoming =
        MakeIncomingRtcpAudioChannel(nullptr, Module, FRemoteFrameCallable(), nullptr);
    std::vector<int16> Samples(960, 1234);
    const FAudioFrame Frame{Samples.data(), 960, 48000, 2};
    // One element longer than a stereo 10 ms frame and filled with 77, so both an untouched buffer
    // and a write past 960 samples can be seen.
    std::vector<int16> Playout(961, 77);

    // Before anything is registered or started: accepted and dropped, popped as 0 with the buffer untouched.
    EXPECT_TRUE(Outgoing->PushFrame(Frame));
    EXPECT_EQ(Module->GetDroppedRecordedFrames(), 1u);
    // A set value of 0 means that no audio was available. A refused request gives an unset value
    // instead, as the bad frames further down do.
    EXPECT_EQ(Incoming->PopFrame({Playout.data(), 961}, {48000, 2}), TOptionalValue<int32>(0));
    EXPECT_EQ(Playout[0], 77);

    FAudioState State(Module);
    ASSERT_TRUE(State.Attach());
    FAdmCapturedFrames Captured;
    FAdmConstantStream Remote(300);
    // The state is handed plain addresses, so both objects must stay alive for every push and pop
    // made through it.
    State.AddSendingStream(&Captured);
    State.AddReceivingStream(&Remote);
    // The test never starts the module itself: by now the audio state has initialised and started
    // both directions.
    EXPECT_TRUE(Module->Recording() && Module->Playing());

    // 961 stereo samples pass the check: 480 per channel reach the transport.
    const FAudioFrame Odd{Samples.data(), 961, 48000, 2};
    // Counting begins after all setup, so only the push and the pop below are measured. The
    // capture sink keeps plain numbers; one that copied samples into a growing vector would add
    // allocations of its own.
    const TavTest::FAllocationDelta Allocations;
    EXPECT_TRUE(Outgoing->PushFrame(Odd));
    // The result is samples per channel, not the total: 961 / 2 = 480 with the odd sample ignored.
    // The pop therefore writes indexes 0 to 959 and leaves the 77 at index 960.
    EXPECT_EQ(Incoming->PopFrame({Playout.data(), 961}, {48000, 2}), TOptionalValue<int32>(480));
    EXPECT_EQ(Allocations.Allocations(), 0);
    EXPECT_EQ(Captured.Frames, 1);
    EXPECT_EQ(Captured.LastPerChannel, 480u);
    EXPECT_EQ(Captured.LastChannels, 2u);
    EXPECT_EQ(Captured.LastRate, 48000u);
    EXPECT_TRUE(Captured.bLastKeyPressed);
    EXPECT_EQ(Captured.LastFirst, 1234);
    EXPECT_EQ(Playout[0], 300);
    EXPECT_EQ(Playout[959], 300);
    EXPECT_EQ(Playout[960], 77);

    // Bad frames stop at the channel with its line, and nothing reaches the transport.
    AdmitAllRtcLines();
    // The first three calls each break one rule: no samples, one sample fewer than the 960 of a
    // stereo 10 ms frame, and a channel count of 3. The pop then asks for 962 samples, one more
    // than the 961 that passed above.
    EXPECT_FALSE(Outgoing->PushFrame(FAudioFrame{Samples.data(), 0, 48000, 2}));
    EXPECT_FALSE(Outgoing->PushFrame(FAudioFrame{Samples.data(), 959, 48000, 2}));
    EXPECT_FALSE(Outgoing->PushFrame(FAudioFrame{Samples.data(), 960, 48000, 3}));
    EXPECT_FALSE(Incoming->PopFrame({Playout.data(), 962}, {48000, 2}).IsSet());
    const std::vector<std::u16string> Lines = RtcLines();
    const std::u16string Push =
        u"LibRTCCore: 'LibRtc::FRtcpAudioChannel<struct LibRtc::FOutgoingDirection>::PushFrame': ";
    // Four refusals give seven lines: each refused push is followed by a second line, at 1, 3 and
    // 5, which is not compared, while the refused pop writes a single one. The channel's own lines
    // are therefore at 0, 2, 4 and 6.
    ASSERT_EQ(Lines.size(), 7u);
    EXPECT_EQ(Lines[0], Push + u"empty capture frame");
    EXPECT_EQ(Lines[2], Push + u"Invalid buffer size");
    EXPECT_EQ(Lines[4], Push + u"Invalid outgoing audio format");
    EXPECT_EQ(Lines[6],
              u"LibRTCCore: 'LibRtc::FRtcpAudioChannel<struct LibRtc::FIncomingDirection>::PopFrame': Invalid "
              u"buffer size");
    EXPECT_EQ(Captured.Frames, 1);

    // The outgoing channel does not pop, the incoming one does not push.
    EXPECT_FALSE(Incoming->PushFrame(Frame));
    EXPECT_FALSE(Outgoing->PopFrame({Playout.data(), 960}, {48000, 2}).IsSet());

    // Mute follows the local track. A mute ends the stream with 200 ms of silence in the last frame's format; a
    // second mute and the unmute send nothing of their own. Unregistering makes both paths inert.
    Outgoing->ChangeMuteState(true);
    EXPECT_FALSE(Track->enabled());
    // One frame came from the earlier push. The silence adds 200 ms / 10 ms = 20 frames, which
    // makes 21.
    EXPECT_EQ(Captured.Frames, 21);
    EXPECT_EQ(Captured.LastPerChannel, 480u);
    EXPECT_EQ(Captured.LastChannels, 2u);
    EXPECT_EQ(Captured.LastRate, 48000u);
    EXPECT_EQ(Captured.LastPeak, 0);
    Outgoing->ChangeMuteState(true);
    Outgoing->ChangeMuteState(false);
    EXPECT_TRUE(Track->enabled());
    EXPECT_EQ(Captured.Frames, 21);
    // After detaching, a push still returns true but no longer reaches the sink, and a mute sends
    // no trailing silence, so the count stays at 21.
    State.Detach();
    EXPECT_FALSE(Module->Recording() || Module->Playing());
    EXPECT_TRUE(Outgoing->PushFrame(Frame));
    Outgoing->ChangeMuteState(true);
    EXPECT_EQ(Captured.Frames, 21);
}

TEST_F(AudioDeviceChannels, RemoteSinkAttachesOnTheSignalingThreadAndDetachesWithTheChannel)
{
    // The client has to be owned by a shared pointer because the channel below is given a weak
    // one.
    const TSharedPointer<FRtcpClient> Shared = MakeShared<FRtcpClient>();
    FRtcpClient& Client = *Shared;
    ASSERT_TRUE(Client.Initialize(FRtcpClientConfig()));
    {
        // The scope releases the channel, the sink and the module before the client is
        // uninitialised.
        TRtcRefPtr<FAudioDeviceModule> Module(new FAudioDeviceModule(false, false, false, false));
        auto Track = std::make_shared<FAudioTrack>("remote", true);
        auto Sink = MakeShared<FRemoteAudioSink>(Track);
        std::vector<int32> Counts;
        std::atomic<bool> bOnSignaling{false};
        TSharedPointer<FIncomingRtcpAudioChannel> Incoming = MakeIncomingRtcpAudioChannel(
            TWeakPointer<FRtcpClient>(Shared), Module, [&](const FAudioFrame& Frame) { Counts.push_back(Frame.Count); },
            Sink);
        std::promise<void> Done;
        // The channel attaches its sink on the signaling thread, so this task, queued after it,
        // must find one sink there. It captures locals by reference, and the wait below keeps them
        // alive until it has run.
        Client.InvokeOnThread(EThreadContext::Signaling,
                              [&]
                              {
                                  bOnSignaling = Track->SinkCount() == 1;
                                  Done.set_value();
                              });
        Done.get_future().wait();
        EXPECT_TRUE(bOnSignaling.load());
        const std::vector<int16> Samples(960, 5);
        Track->DeliverData(Samples.data(), 48000, 2, 480, {});
        // The callable's Count is the total over both channels: 480 * 2 = 960.
        EXPECT_EQ(Counts, std::vector<int32>{960});
        // Releasing the channel detaches the sink before the assignment returns, so no wait for
        // the signaling thread is needed here.
        Incoming = nullptr;
        EXPECT_EQ(Track->SinkCount(), 0u);
        // The test still owns the sink and calls it directly, past the track. With the channel
        // gone the callable must not run again, so the number of recorded counts stays at 1.
        Sink->OnData(Samples.data(), 16, 48000, 2, 480, {});
        EXPECT_EQ(Counts.size(), 1u);
    }
    EXPECT_TRUE(Client.Uninitialize());
}

TEST_F(AudioDeviceChannels, ChannelReleasedInsideItsOwnDeliveryGoesQuietly)
{
    TRtcRefPtr<FAudioDeviceModule> Module(new FAudioDeviceModule(false, false, false, false));
    auto Track = std::make_shared<FAudioTrack>("remote", true);
    int Calls = 0;
    // Declared ahead of the channel because the callable captures it by reference and clears it.
    TSharedPointer<FIncomingRtcpAudioChannel> Holder;
    // The game lets go of the channel from its callable: the delivery in progress holds the last reference, so
    // the channel goes on the delivering thread, inside the track's delivery.
    Holder = MakeIncomingRtcpAudioChannel(
        nullptr, Module,
        [&](const FAudioFrame&)
        {
            ++Calls;
            Holder = nullptr;
        },
        MakeShared<FRemoteAudioSink>(Track));
    // Without a client the sink is already attached when the channel is returned, unlike the
    // previous test, which goes through the signaling thread.
    ASSERT_EQ(Track->SinkCount(), 1u);
    const std::vector<int16> Samples(960, 3);
    Track->DeliverData(Samples.data(), 48000, 2, 480, {});
    EXPECT_EQ(Calls, 1);
    // The detach took place while the track was still delivering, so the track has to tolerate
    // losing a sink in the middle of a delivery. The second delivery then finds nobody to call.
    EXPECT_EQ(Track->SinkCount(), 0u);
    Track->DeliverData(Samples.data(), 48000, 2, 480, {});
    EXPECT_EQ(Calls, 1);
}

TEST_F(AudioDeviceChannels, CustomFormatsAndNumbers)
{
    struct FCase
    {
        const char* Name;
        int32 Rate;
        size_t Channels;
        bool bEncoder;
        bool bDecoder;
        int32 Bitrate;
        int32 SamplesPerPacket;
    };
    // The bitrate is rate * channels * 16 bits: 48000 * 2 * 16 = 1536000. A packet holds 10 ms
    // over all channels: 48000 / 100 * 2 = 960. The name must match exactly, so a capital letter
    // or a trailing space is refused, as are a zero rate and zero channels. In the last row
    // 134217728 * 16 = 2147483648, one more than a signed 32-bit number can hold.
    const FCase Cases[] = {
        {"custom", 48000, 2, true, true, 1536000, 960},
        {"custom", 16000, 1, true, true, 256000, 160},
        {"Custom", 48000, 2, false, false, 0, 0},
        {"custom ", 48000, 2, false, false, 0, 0},
        {"custom", 0, 2, false, false, 0, 0},
        {"custom", 48000, 0, false, false, 0, 0},
        // The bitrate as a signed 32-bit number is negative: a decoder, but no encoder.
        {"custom", 134217728, 1, false, true, 0, 0},
    };
    TRtcRefPtr<FCustomAudioEncoderFactory> Encoders(new FCustomAudioEncoderFactory());
    TRtcRefPtr<FCustomAudioDecoderFactory> Decoders(new FCustomAudioDecoderFactory());
    for (const FCase& Case : Cases)
    {
        FSdpAudioFormat Format;
        Format.Name = Case.Name;
        Format.ClockrateHz = Case.Rate;
        Format.NumChannels = Case.Channels;
        const auto Info = Encoders->QueryAudioEncoder(Format);
        EXPECT_EQ(Info.IsSet(), Case.bEncoder) << Case.Name << Case.Rate;
        EXPECT_EQ(Decoders->IsSupportedDecoder(Format), Case.bDecoder) << Case.Name << Case.Rate;
        EXPECT_EQ(bool(Decoders->MakeAudioDecoder(Format, {})), Case.bDecoder);
        auto Encoder = Encoders->MakeAudioEncoder(101, Format, {});
        // Stops the test on a mismatch, because the checks below dereference both the encoder and
        // the queried info.
        ASSERT_EQ(bool(Encoder), Case.bEncoder);
        if (!Case.bEncoder)
            continue;
        EXPECT_EQ(Info->DefaultBitrateBps, Case.Bitrate);
        EXPECT_EQ(Encoder->GetTargetBitrate(), Case.Bitrate);
        EXPECT_EQ(Encoder->Num10MsFramesInNextPacket(), 1u);
        // The factory returns the general encoder type, so the cast is needed to reach the
        // accessors of the custom one.
        EXPECT_EQ(static_cast<FCustomAudioEncoder&>(*Encoder).GetSamplesPerPacket(), Case.SamplesPerPacket);
        EXPECT_EQ(static_cast<FCustomAudioEncoder&>(*Encoder).GetPayloadType(), 101);
    }
    // The lists follow the description in force; one that forms no usable format is refused with a line.
    EXPECT_TRUE(Encoders->GetSupportedEncoders().empty());
    // The loop above made encoders with no description installed, so there the format alone
    // decides. The lists, in contrast, stay empty until a description is set.
    FCustomAudioCodecSettings Settings;
    Settings.SampleRate = 16000;
    Settings.Channels = 1;
    FGlobalSettings::Get().SetCustomAudioCodec(std::move(Settings));
    // This factory was created before the description was set, so the list is worked out at the
    // time of the call. The bitrate below is 16000 * 1 * 16 = 256000.
    const auto Specs = Decoders->GetSupportedDecoders();
    ASSERT_EQ(Specs.size(), 1u);
    EXPECT_EQ(Specs[0].Format.Name, "custom");
    EXPECT_EQ(Specs[0].Format.ClockrateHz, 16000);
    EXPECT_EQ(Specs[0].Info.DefaultBitrateBps, 256000);
    FCustomAudioCodecSettings Broken;
    Broken.SampleRate = 48000;
    Broken.Channels = -2;
    FGlobalSettings::Get().SetCustomAudioCodec(std::move(Broken));
    // Discards the lines gathered so far, so that the comparison below sees only what the refused
    // description writes.
    RtcLines();
    EXPECT_TRUE(Encoders->GetSupportedEncoders().empty());
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCAudio: The custom audio codec (48000 Hz, -2 channels) "
                                                      u"is not usable and is not offered"});
}

TEST_F(AudioDeviceChannels, CustomEncoderPacksAndRefusesOverruns)
{
    std::vector<int32> Capacities;
    // Steers the encode callable from outside: it is the byte count the callable will report for
    // the next packet.
    int32 Answer = 10;
    FCustomAudioCodecSettings Settings;
    Settings.SampleRate = 48000;
    Settings.Channels = 2;
    Settings.Encode = [&](const FCustomAudioEncodeInput& Input, FCustomAudioEncodeOutput& Output)
    {
        // Output.Size carries the room in bytes on the way in and the number of bytes written on
        // the way out, so it is recorded before it is overwritten.
        Capacities.push_back(Output.Size);
        EXPECT_EQ(Input.Count, 960);
        // Bytes are written only when the answer fits. For 1921 the callable merely claims an
        // overrun, so the encoder's check is exercised without damaging memory.
        if (Answer > 0 && Answer <= Output.Size)
            std::fill(Output.Destination, Output.Destination + Answer, uint8(0xAB));
        Output.Size = Answer;
    };
    Settings.Decode = [](const FCustomAudioDecodeInput&, FCustomAudioDecodeOutput& Output)
    {
        // Count arrives holding the payload length, so a 3-byte payload selects the overrun:
        // Capacity + 1 = 961. For other lengths the callable changes nothing.
        if (Output.Count == 3)
            Output.Count = Output.Capacity + 1;
    };
    FGlobalSettings::Get().SetCustomAudioCodec(std::move(Settings));
    TRtcRefPtr<FCustomAudioEncoderFactory> Encoders(new FCustomAudioEncoderFactory());
    FSdpAudioFormat Format;
    Format.Name = "custom";
    Format.ClockrateHz = 48000;
    Format.NumChannels = 2;
    auto Encoder = Encoders->MakeAudioEncoder(96, Format, {});
    ASSERT_TRUE(Encoder);
    const std::vector<int16> Frame(960, 1);
    LibRtc::FRtcBytes Out;
    auto Info = Encoder->Encode(4800, Frame.data(), Frame.size(), Out);
    EXPECT_EQ(Info.EncodedBytes, 10u);
    EXPECT_EQ(Info.EncodedTimestamp, 4800u);
    EXPECT_EQ(Info.PayloadType, 96);
    EXPECT_EQ(Out.size(), 10u);
    // The room offered equals the uncompressed frame: 960 samples * 2 bytes = 1920.
    EXPECT_EQ(Capacities, std::vector<int32>{1920});
    // An answer of 0 bytes yields no packet but is not a refusal: the refused count below is 1,
    // for the overrun alone.
    Answer = 0;
    EXPECT_EQ(Encoder->Encode(5280, Frame.data(), Frame.size(), Out).EncodedBytes, 0u);
    // More than the room: the packet is dropped, the output left as it was.
    Answer = 1921;
    RtcLines();
    EXPECT_EQ(Encoder->Encode(5760, Frame.data(), Frame.size(), Out).EncodedBytes, 0u);
    // These are still the 10 bytes of the first call: neither the empty answer nor the refused one
    // changed the output.
    EXPECT_EQ(Out.size(), 10u);
    EXPECT_EQ(static_cast<FCustomAudioEncoder&>(*Encoder).GetRefusedPackets(), 1u);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCAudio: The custom audio encoder wrote 1921 bytes into "
                                                      u"room for 1920"});
    // A frame that is not 10 ms never reaches the callable.
    EXPECT_EQ(Encoder->Encode(6240, Frame.data(), 959, Out).EncodedBytes, 0u);
    // The three calls are those answered with 10, 0 and 1921. The 959-sample frame added none.
    EXPECT_EQ(Capacities.size(), 3u);

    TRtcRefPtr<FCustomAudioDecoderFactory> Decoders(new FCustomAudioDecoderFactory());
    auto Decoder = Decoders->MakeAudioDecoder(Format, {});
    ASSERT_TRUE(Decoder);
    std::vector<int16> Decoded(960);
    const uint8 Payload[5] = {1, 2, 3, 4, 5};
    // Starts as something other than Speech, so the check below shows that the decoder sets it.
    LibRtc::ESpeechType Speech = LibRtc::ESpeechType::ComfortNoise;
    // Left untouched, the count reports the encoded length.
    EXPECT_EQ(Decoder->Decode(Payload, 5, 48000, Decoded.data(), Decoded.size(), Speech), 5);
    EXPECT_EQ(Speech, LibRtc::ESpeechType::Speech);
    // A count past the room it was given is refused.
    RtcLines();
    EXPECT_EQ(Decoder->Decode(Payload, 3, 48000, Decoded.data(), Decoded.size(), Speech), -1);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCAudio: The custom audio decoder reported 961 samples "
                                                      u"for room of 960"});
}

// The custom codec end to end in the layer's streams, with a game codec for frames of one value (two bytes a
// packet): reordered packets play in order, a lost one as silence, and capture of another rate is converted first.
TEST_F(AudioDeviceChannels, CustomCodecCrossesTheStreams)
{
    FCustomAudioCodecSettings Settings;
    Settings.SampleRate = 48000;
    Settings.Channels = 2;
    Settings.Encode = [](const FCustomAudioEncodeInput& Input, FCustomAudioEncodeOutput& Output)
    {
        // Only the first sample travels, as two bytes, so a frame survives the round trip only if
        // all its samples are equal.
        std::memcpy(Output.Destination, Input.Samples, 2);
        Output.Size = 2;
    };
    Settings.Decode = [](const FCustomAudioDecodeInput& Input, FCustomAudioDecodeOutput& Output)
    {
        int16 Value = 0;
        // Copied rather than read through a cast pointer, since encoded bytes need not be aligned
        // for a 16-bit read.
        std::memcpy(&Value, Input.Encoded, 2);
        // Count is the total over both channels, limited to the room given so that the fill stays
        // inside the buffer.
        Output.Count = std::min(960, Output.Capacity);
        std::fill(Output.Destination, Output.Destination + Output.Count, Value);
    };
    FGlobalSettings::Get().SetCustomAudioCodec(std::move(Settings));
    TRtcRefPtr<FCustomAudioEncoderFactory> Encoders(new FCustomAudioEncoderFactory());
    TRtcRefPtr<FCustomAudioDecoderFactory> Decoders(new FCustomAudioDecoderFactory());
    // The list has an entry only because the settings were installed above; indexing it earlier
    // would read an empty vector.
    const FSdpAudioFormat Format = Encoders->GetSupportedEncoders()[0].Format;
    std::vector<LibRtc::FRtcBytes> Sent;
    LibRtc::FAudioSendStream Sender(0x99, Encoders->MakeAudioEncoder(120, Format, {}), nullptr,
                                    [&Sent](LibRtc::FRtcBytes Packet) { Sent.push_back(std::move(Packet)); });
    auto Track = std::make_shared<FAudioTrack>("custom-remote", true);
    LibRtc::FAudioReceiveStream Receiver(0x99, Track, Decoders->MakeAudioDecoder(Format, {}));
    // 48 kHz stereo captured: the codec's own format.
    std::vector<int16> Pcm(960);
    for (int Index = 0; Index < 8; ++Index)
    {
        // Each frame carries its own value, 1000 for the first up to 8000 for the eighth, so the
        // playout order can be read from the samples.
        std::fill(Pcm.begin(), Pcm.end(), int16(1000 * (Index + 1)));
        Sender.OnCapturedAudio(Pcm.data(), 480, 2, 48000, false);
    }
    ASSERT_EQ(Sent.size(), 8u);
    // Packets 0, 2, 1, 3, 5, 6, 7 arrive: 4 is lost.
    for (size_t Index : {0u, 2u, 1u, 3u, 5u, 6u, 7u})
    {
        LibRtc::FRtpPacket Packet;
        ASSERT_EQ(Packet.Parse(Sent[Index].data(), Sent[Index].size()), LibRtc::ERtpParseError::None);
        EXPECT_EQ(Packet.PayloadType, 120);
        Receiver.OnRtpPacket(Packet, 0);
    }
    std::vector<int16> Firsts;
    for (int Pop = 0; Pop < 8; ++Pop)
    {
        int16 Frame[960];
        // Playout must succeed on every pop, including the one for the lost packet, which yields a
        // frame of zeros.
        EXPECT_TRUE(Receiver.GetPlayoutFrame(Frame));
        EXPECT_EQ(Frame[0], Frame[959]);
        Firsts.push_back(Frame[0]);
    }
    // Packet N plays as 1000 * (N + 1). Packets 2 and 1 arrived swapped but come out as 2000,
    // 3000; lost packet 4 leaves 0 where 5000 would be, and the later ones keep their places.
    EXPECT_EQ(Firsts, (std::vector<int16>{1000, 2000, 3000, 4000, 0, 6000, 7000, 8000}));
    // Eight frames were played but seven decoded, so the silence did not come from the game's
    // callable.
    EXPECT_EQ(Receiver.GetDecoderFrames(), 7u);
    // 16 kHz mono captured is brought to the codec's 48 kHz stereo before the callable sees it: a packet per
    // 10 ms once the resampler has filled.
    Sent.clear();
    // 160 mono samples at 16 kHz are 10 ms, the same duration as the 48 kHz frames above.
    std::vector<int16> Narrow(160, 500);
    for (int Index = 0; Index < 10; ++Index)
        Sender.OnCapturedAudio(Narrow.data(), 160, 1, 16000, false);
    // Ten captures may give up to two packets fewer, because the resampler holds back some audio
    // at the start.
    EXPECT_GE(Sent.size(), 8u);
    EXPECT_LE(Sent.size(), 10u);
    // Every packet is the 12-byte RTP header plus the two payload bytes, so converting the capture
    // does not change the packet size.
    for (const auto& Packet : Sent)
        EXPECT_EQ(Packet.size(), 12u + 2u);
}
} // namespace
} // namespace LibRtc
