/// \file The TAV_BroadcastAudio_* exports.
#include "Audio/Ziderod/BroadcastInputStream.h"
#include "Audio/Ziderod/BroadcastOutputStream.h"
#include "Audio/Ziderod/ZiderodEngine.h"

#include <cmath>

namespace
{
// Packets larger than this are not audio packets.
constexpr uint32 MaxPacketLength = 1u << 20;

FZiderodBroadcastInputStream* Input(TAV_HBroadcastAudioInputStream Handle)
{
    return reinterpret_cast<FZiderodBroadcastInputStream*>(Handle);
}

FZiderodBroadcastOutputStream* Output(TAV_HBroadcastAudioOutputStream Handle)
{
    return reinterpret_cast<FZiderodBroadcastOutputStream*>(Handle);
}

float ToDecibels(float Value)
{
    return 8.685889f * std::log(Value > 1e-8f ? Value : 1e-8f);
}
} // namespace

TAV_HBroadcastAudioInputStream TAV_BroadcastAudio_CreateNewInputStream(
    const TAV_BroadcastAudio_InputStreamOptions* Options)
{
    if (CheckZiderodGuard() != EZiderodGuard::Passed || !Options)
        return nullptr;
    const TAV_BroadcastAudio_InputStreamOptions Copy = *Options;
    // The capture factory comes with the engine's module.
    GetZiderodMixerModule();
    return reinterpret_cast<TAV_HBroadcastAudioInputStream>(new FZiderodBroadcastInputStream(Copy, Copy.ApiVersion));
}

TAV_EResult TAV_BroadcastAudio_DestroyInputStream(TAV_HBroadcastAudioInputStream Stream)
{
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    delete Input(Stream);
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_SetEncoderSettings(TAV_HBroadcastAudioInputStream Stream,
                                                  const TAV_BroadcastAudio_EncoderSettings* Settings)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream, Settings}); Refused != TAV_Success)
        return Refused;
    Input(Stream)->SetEncoderSettings(*Settings);
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_SetMicProcessingSettings(TAV_HBroadcastAudioInputStream Stream,
                                                        const TAV_BroadcastAudio_MicProcessingSettings* Settings)
{
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    return Stream && Settings ? TAV_NotImplemented : TAV_InvalidParameters;
}

TAV_EResult TAV_BroadcastAudio_GetCurrentMicAmplitude(TAV_HBroadcastAudioInputStream Stream, float* OutAmplitudeDb)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream, OutAmplitudeDb}); Refused != TAV_Success)
        return Refused;
    *OutAmplitudeDb = ToDecibels(Input(Stream)->GetLevel());
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_GetCurrentGainLevel(TAV_HBroadcastAudioInputStream Stream, float* OutGainDb)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream, OutGainDb}); Refused != TAV_Success)
        return Refused;
    *OutGainDb = ToDecibels(Input(Stream)->GetGain());
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_GetInputStreamInfo(TAV_HBroadcastAudioInputStream Stream,
                                                  TAV_BroadcastAudio_InputStreamInfo* OutInfo)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream, OutInfo}); Refused != TAV_Success)
        return Refused;
    Input(Stream)->GetInfo(*OutInfo);
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_StartInputStream(TAV_HBroadcastAudioInputStream Stream)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream}); Refused != TAV_Success)
        return Refused;
    if (!Input(Stream)->HasEncoder())
        return TAV_InvalidRequest;
    Input(Stream)->Start();
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_StopInputStream(TAV_HBroadcastAudioInputStream Stream)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream}); Refused != TAV_Success)
        return Refused;
    Input(Stream)->Stop();
    return TAV_Success;
}

TAV_HBroadcastAudioOutputStream TAV_BroadcastAudio_CreateNewOutputStream(
    const TAV_BroadcastAudio_OutputStreamOptions* Options)
{
    if (CheckZiderodGuard() != EZiderodGuard::Passed || !Options)
        return nullptr;
    const TAV_BroadcastAudio_OutputStreamOptions Copy = *Options;
    return reinterpret_cast<TAV_HBroadcastAudioOutputStream>(new FZiderodBroadcastOutputStream(Copy, Copy.ApiVersion));
}

TAV_EResult TAV_BroadcastAudio_DestroyOutputStream(TAV_HBroadcastAudioOutputStream Stream)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream}); Refused != TAV_Success)
        return Refused;
    delete Output(Stream);
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_PushPacketToOutputStream(TAV_HBroadcastAudioOutputStream Stream,
                                                        const TAV_BroadcastAudio_Packet* Packet)
{
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    if (!Stream || !Packet || (!Packet->Data && Packet->DataLength != 0) || Packet->DataLength > MaxPacketLength)
        return TAV_InvalidParameters;
    return Output(Stream)->PushPacket(Packet->Data, int32(Packet->DataLength)) ? TAV_Success : TAV_InvalidRequest;
}

TAV_EResult TAV_BroadcastAudio_GetOutputStreamInfo(TAV_HBroadcastAudioOutputStream Stream,
                                                   TAV_BroadcastAudio_OutputStreamInfo* OutInfo)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream, OutInfo}); Refused != TAV_Success)
        return Refused;
    Output(Stream)->GetInfo(*OutInfo);
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_StartOutputStream(TAV_HBroadcastAudioOutputStream Stream)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream}); Refused != TAV_Success)
        return Refused;
    Output(Stream)->Start();
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_StopOutputStream(TAV_HBroadcastAudioOutputStream Stream)
{
    if (const TAV_EResult Refused = CheckZiderodCall({Stream}); Refused != TAV_Success)
        return Refused;
    Output(Stream)->Stop();
    return TAV_Success;
}
