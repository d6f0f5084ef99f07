/// \file The stream exports of both audio interfaces with handles that are not live streams of their kind: a
/// destroyed one, garbage values and live streams of the other kinds each get exactly the null handle's answer, and
/// the live streams go on working.
#include "ZiderodTestSupport.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace TavTest;

void OnHandlesCapture(const TAV_Audio_InputBufferInfo*) {}
void OnHandlesRender(const TAV_Audio_RenderBufferInfo*) {}
void OnHandlesSource(const TAV_BroadcastAudio_BufferInfo*) {}
void OnHandlesPacket(const TAV_BroadcastAudio_PacketInfo*) {}

TAV_HAudioInputStream NewHandlesCapture()
{
    const TAV_Audio_InputStreamOptions Options{.ApiVersion = 3,
                                               .AudioCallback = &OnHandlesCapture,
                                               .FramesPerBuffer = 480,
                                               .NumChannels = 1,
                                               .DeviceIndex = -1,
                                               .MaxSampleRate = 48000.0f};
    return TAV_Audio_CreateNewInputStream(&Options);
}

TAV_HAudioOutputStream NewHandlesRender()
{
    const TAV_Audio_OutputStreamOptions Options{.ApiVersion = 1,
                                                .RenderCallback = &OnHandlesRender,
                                                .FramesPerBuffer = 480,
                                                .SampleRate = 48000.0f,
                                                .NumChannels = 2,
                                                .DeviceIndex = -1};
    return TAV_Audio_CreateNewOutputStream(&Options);
}

TAV_HBroadcastAudioInputStream NewHandlesBroadcastInput()
{
    TAV_BroadcastAudio_InputStreamOptions Options{};
    Options.ApiVersion = 1;
    Options.PacketCallback = &OnHandlesPacket;
    Options.SourceCallback = &OnHandlesSource;
    Options.NumChannels = 1;
    return TAV_BroadcastAudio_CreateNewInputStream(&Options);
}

TAV_HBroadcastAudioOutputStream NewHandlesBroadcastOutput()
{
    TAV_BroadcastAudio_OutputStreamOptions Options{};
    Options.ApiVersion = 1;
    return TAV_BroadcastAudio_CreateNewOutputStream(&Options);
}

// One export of a stream kind: its answer for a handle (a result code, or the value of a value call).
struct FStreamCall
{
    const char* Export;
    std::function<int64_t(void*)> Answer;
};

std::vector<FStreamCall> StreamCalls(int Kind)
{
    static TAV_Audio_InputStreamInfo InputInfo{};
    static TAV_Audio_OutputStreamInfo OutputInfo{};
    static TAV_BroadcastAudio_InputStreamInfo BroadcastInputInfo{};
    static TAV_BroadcastAudio_OutputStreamInfo BroadcastOutputInfo{};
    static TAV_BroadcastAudio_EncoderSettings Encoder{};
    static TAV_BroadcastAudio_MicProcessingSettings Mic{};
    static const uint8_t Bytes[4] = {1, 2, 3, 4};
    static float Level = 0.0f;
    using In = TAV_HAudioInputStream;
    using Out = TAV_HAudioOutputStream;
    using BIn = TAV_HBroadcastAudioInputStream;
    using BOut = TAV_HBroadcastAudioOutputStream;
    switch (Kind)
    {
    case 0:
        return {
            {"TAV_Audio_GetInputStreamInfo", [](void* H) { return TAV_Audio_GetInputStreamInfo(In(H), &InputInfo); }},
            {"TAV_Audio_StartInputStream", [](void* H) { return TAV_Audio_StartInputStream(In(H)); }},
            {"TAV_Audio_StopInputStream", [](void* H) { return TAV_Audio_StopInputStream(In(H)); }},
            {"TAV_Audio_IsInputStreamSilent", [](void* H) { return TAV_Audio_IsInputStreamSilent(In(H)); }},
            {"TAV_Audio_IsInputStreamDeviceDisconnected",
             [](void* H) { return TAV_Audio_IsInputStreamDeviceDisconnected(In(H)); }},
            {"TAV_Audio_SetFeatureEnabledForInputStream",
             [](void* H) { return TAV_Audio_SetFeatureEnabledForInputStream(In(H), 0, 1); }},
            {"TAV_Audio_DestroyInputStream", [](void* H) { return (TAV_Audio_DestroyInputStream(In(H)), 0); }},
        };
    case 1:
        return {
            {"TAV_Audio_GetOutputStreamInfo",
             [](void* H) { return TAV_Audio_GetOutputStreamInfo(Out(H), &OutputInfo); }},
            {"TAV_Audio_StartOutputStream", [](void* H) { return TAV_Audio_StartOutputStream(Out(H)); }},
            {"TAV_Audio_StopOutputStream", [](void* H) { return TAV_Audio_StopOutputStream(Out(H)); }},
            {"TAV_Audio_DestroyOutputStream", [](void* H) { return TAV_Audio_DestroyOutputStream(Out(H)); }},
        };
    case 2:
        return {
            {"TAV_BroadcastAudio_SetEncoderSettings",
             [](void* H) { return TAV_BroadcastAudio_SetEncoderSettings(BIn(H), &Encoder); }},
            {"TAV_BroadcastAudio_SetMicProcessingSettings",
             [](void* H) { return TAV_BroadcastAudio_SetMicProcessingSettings(BIn(H), &Mic); }},
            {"TAV_BroadcastAudio_GetCurrentMicAmplitude",
             [](void* H) { return TAV_BroadcastAudio_GetCurrentMicAmplitude(BIn(H), &Level); }},
            {"TAV_BroadcastAudio_GetCurrentGainLevel",
             [](void* H) { return TAV_BroadcastAudio_GetCurrentGainLevel(BIn(H), &Level); }},
            {"TAV_BroadcastAudio_GetInputStreamInfo",
             [](void* H) { return TAV_BroadcastAudio_GetInputStreamInfo(BIn(H), &BroadcastInputInfo); }},
            {"TAV_BroadcastAudio_StartInputStream",
             [](void* H) { return TAV_BroadcastAudio_StartInputStream(BIn(H)); }},
            {"TAV_BroadcastAudio_StopInputStream", [](void* H) { return TAV_BroadcastAudio_StopInputStream(BIn(H)); }},
            {"TAV_BroadcastAudio_DestroyInputStream",
             [](void* H) { return TAV_BroadcastAudio_DestroyInputStream(BIn(H)); }},
        };
    default:
        return {
            {"TAV_BroadcastAudio_PushPacketToOutputStream",
             [](void* H)
             {
                 const TAV_BroadcastAudio_Packet Packet{1, Bytes, sizeof(Bytes)};
                 return TAV_BroadcastAudio_PushPacketToOutputStream(BOut(H), &Packet);
             }},
            {"TAV_BroadcastAudio_GetOutputStreamInfo",
             [](void* H) { return TAV_BroadcastAudio_GetOutputStreamInfo(BOut(H), &BroadcastOutputInfo); }},
            {"TAV_BroadcastAudio_StartOutputStream",
             [](void* H) { return TAV_BroadcastAudio_StartOutputStream(BOut(H)); }},
            {"TAV_BroadcastAudio_StopOutputStream",
             [](void* H) { return TAV_BroadcastAudio_StopOutputStream(BOut(H)); }},
            {"TAV_BroadcastAudio_DestroyOutputStream",
             [](void* H) { return TAV_BroadcastAudio_DestroyOutputStream(BOut(H)); }},
        };
    }
}

class ZiderodStreamHandles : public FZiderodTest
{
};

TEST_F(ZiderodStreamHandles, AStreamThatIsNotALiveOneOfItsKindIsAnsweredAsANullOne)
{
    // A destroyed stream of each kind, and a live one of each kind that must outlast the calls.
    void* const Destroyed[4] = {NewHandlesCapture(), NewHandlesRender(), NewHandlesBroadcastInput(),
                                NewHandlesBroadcastOutput()};
    for (void* Each : Destroyed)
        ASSERT_NE(Each, nullptr);
    TAV_Audio_DestroyInputStream(TAV_HAudioInputStream(Destroyed[0]));
    ASSERT_EQ(TAV_Audio_DestroyOutputStream(TAV_HAudioOutputStream(Destroyed[1])), TAV_Success);
    ASSERT_EQ(TAV_BroadcastAudio_DestroyInputStream(TAV_HBroadcastAudioInputStream(Destroyed[2])), TAV_Success);
    ASSERT_EQ(TAV_BroadcastAudio_DestroyOutputStream(TAV_HBroadcastAudioOutputStream(Destroyed[3])), TAV_Success);
    void* const Live[4] = {NewHandlesCapture(), NewHandlesRender(), NewHandlesBroadcastInput(),
                           NewHandlesBroadcastOutput()};
    for (void* Each : Live)
        ASSERT_NE(Each, nullptr);

    static unsigned char Zeroed[256] = {};
    void* const Freed = std::malloc(64);
    std::free(Freed);
    for (int Kind = 0; Kind < 4; ++Kind)
    {
        std::vector<std::pair<std::string, void*>> Bad = {{"destroyed", Destroyed[Kind]},
                                                          {"a zeroed block", Zeroed},
                                                          {"a freed block", Freed},
                                                          {"1", reinterpret_cast<void*>(uintptr_t(1))},
                                                          {"all ones", reinterpret_cast<void*>(~uintptr_t(0))}};
        for (int Other = 0; Other < 4; ++Other)
        {
            if (Other != Kind)
                Bad.emplace_back("a live stream of kind " + std::to_string(Other), Live[Other]);
        }
        for (const FStreamCall& Call : StreamCalls(Kind))
        {
            const int64_t Null = Call.Answer(nullptr);
            for (const auto& [What, Handle] : Bad)
                EXPECT_EQ(Call.Answer(Handle), Null) << Call.Export << " with " << What;
        }
    }

    // The live streams were never touched.
    TAV_Audio_InputStreamInfo InputInfo{};
    EXPECT_EQ(TAV_Audio_GetInputStreamInfo(TAV_HAudioInputStream(Live[0]), &InputInfo), TAV_Success);
    TAV_Audio_OutputStreamInfo OutputInfo{.ApiVersion = 1};
    EXPECT_EQ(TAV_Audio_GetOutputStreamInfo(TAV_HAudioOutputStream(Live[1]), &OutputInfo), TAV_Success);
    EXPECT_EQ(OutputInfo.NumChannels, 2);
    TAV_BroadcastAudio_InputStreamInfo BroadcastInputInfo{};
    EXPECT_EQ(TAV_BroadcastAudio_GetInputStreamInfo(TAV_HBroadcastAudioInputStream(Live[2]), &BroadcastInputInfo),
              TAV_Success);
    TAV_BroadcastAudio_OutputStreamInfo BroadcastOutputInfo{};
    EXPECT_EQ(TAV_BroadcastAudio_GetOutputStreamInfo(TAV_HBroadcastAudioOutputStream(Live[3]), &BroadcastOutputInfo),
              TAV_Success);
    TAV_Audio_DestroyInputStream(TAV_HAudioInputStream(Live[0]));
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(TAV_HAudioOutputStream(Live[1])), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyInputStream(TAV_HBroadcastAudioInputStream(Live[2])), TAV_Success);
    EXPECT_EQ(TAV_BroadcastAudio_DestroyOutputStream(TAV_HBroadcastAudioOutputStream(Live[3])), TAV_Success);
    EXPECT_EQ(Table.SourceVoicesAlive.load(), 0);
}
} // namespace
