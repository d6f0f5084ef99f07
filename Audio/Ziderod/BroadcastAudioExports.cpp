/// \file The TAV_BroadcastAudio_* exports.
#include "Audio/Ziderod/BroadcastInputStream.h"
#include "Audio/Ziderod/BroadcastOutputStream.h"
#include "Audio/Ziderod/ZiderodEngine.h"

#include <cmath>

namespace
{
// Packets larger than this are not audio packets.
constexpr uint32 MaxPacketLength = 1u << 20;

float ToDecibels(float Value)
{
    return 8.685889f * std::log(Value > 1e-8f ? Value : 1e-8f);
}
} // namespace

namespace TavHandWritten
{
TAV_HBroadcastAudioInputStream
TAV_BroadcastAudio_CreateNewInputStream(const TAV_BroadcastAudio_InputStreamOptions* Options)
{
    if (CheckZiderodGuard() != EZiderodGuard::Passed || !Options)
        return nullptr;
    const TAV_BroadcastAudio_InputStreamOptions Copy = *Options;
    // The capture factory comes with the engine's module.
    GetZiderodMixerModule();
    FZiderodBroadcastInputStream* const Stream = new FZiderodBroadcastInputStream(Copy, Copy.ApiVersion);
    const TAV_HBroadcastAudioInputStream Handle = NewStreamHandle<TAV_HBroadcastAudioInputStream>(Stream);
    if (!Handle)
        delete Stream;
    return Handle;
}

TAV_EResult TAV_BroadcastAudio_DestroyInputStream(TAV_HBroadcastAudioInputStream Stream)
{
    FZiderodBroadcastInputStream* const Live = LiveStream<FZiderodBroadcastInputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    if (Live)
        EndStreamHandle<FZiderodBroadcastInputStream>(Stream);
    delete Live;
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_SetEncoderSettings(TAV_HBroadcastAudioInputStream Stream,
                                                  const TAV_BroadcastAudio_EncoderSettings* Settings)
{
    FZiderodBroadcastInputStream* const Live = LiveStream<FZiderodBroadcastInputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live, Settings}); Refused != TAV_Success)
        return Refused;
    Live->SetEncoderSettings(*Settings);
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_SetMicProcessingSettings(TAV_HBroadcastAudioInputStream Stream,
                                                        const TAV_BroadcastAudio_MicProcessingSettings* Settings)
{
    FZiderodBroadcastInputStream* const Live = LiveStream<FZiderodBroadcastInputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    return Live && Settings ? TAV_NotImplemented : TAV_InvalidParameters;
}

TAV_EResult TAV_BroadcastAudio_GetCurrentMicAmplitude(TAV_HBroadcastAudioInputStream Stream, float* OutAmplitudeDb)
{
    FZiderodBroadcastInputStream* const Live = LiveStream<FZiderodBroadcastInputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live, OutAmplitudeDb}); Refused != TAV_Success)
        return Refused;
    *OutAmplitudeDb = ToDecibels(Live->GetLevel());
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_GetCurrentGainLevel(TAV_HBroadcastAudioInputStream Stream, float* OutGainDb)
{
    FZiderodBroadcastInputStream* const Live = LiveStream<FZiderodBroadcastInputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live, OutGainDb}); Refused != TAV_Success)
        return Refused;
    *OutGainDb = ToDecibels(Live->GetGain());
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_GetInputStreamInfo(TAV_HBroadcastAudioInputStream Stream,
                                                  TAV_BroadcastAudio_InputStreamInfo* OutInfo)
{
    FZiderodBroadcastInputStream* const Live = LiveStream<FZiderodBroadcastInputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live, OutInfo}); Refused != TAV_Success)
        return Refused;
    Live->GetInfo(*OutInfo);
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_StartInputStream(TAV_HBroadcastAudioInputStream Stream)
{
    FZiderodBroadcastInputStream* const Live = LiveStream<FZiderodBroadcastInputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    if (!Live->HasEncoder())
        return TAV_InvalidRequest;
    Live->Start();
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_StopInputStream(TAV_HBroadcastAudioInputStream Stream)
{
    FZiderodBroadcastInputStream* const Live = LiveStream<FZiderodBroadcastInputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    Live->Stop();
    return TAV_Success;
}

TAV_HBroadcastAudioOutputStream
TAV_BroadcastAudio_CreateNewOutputStream(const TAV_BroadcastAudio_OutputStreamOptions* Options)
{
    if (CheckZiderodGuard() != EZiderodGuard::Passed || !Options)
        return nullptr;
    const TAV_BroadcastAudio_OutputStreamOptions Copy = *Options;
    FZiderodBroadcastOutputStream* const Stream = new FZiderodBroadcastOutputStream(Copy, Copy.ApiVersion);
    const TAV_HBroadcastAudioOutputStream Handle = NewStreamHandle<TAV_HBroadcastAudioOutputStream>(Stream);
    if (!Handle)
        delete Stream;
    return Handle;
}

TAV_EResult TAV_BroadcastAudio_DestroyOutputStream(TAV_HBroadcastAudioOutputStream Stream)
{
    FZiderodBroadcastOutputStream* const Live = LiveStream<FZiderodBroadcastOutputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    EndStreamHandle<FZiderodBroadcastOutputStream>(Stream);
    delete Live;
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_PushPacketToOutputStream(TAV_HBroadcastAudioOutputStream Stream,
                                                        const TAV_BroadcastAudio_Packet* Packet)
{
    FZiderodBroadcastOutputStream* const Live = LiveStream<FZiderodBroadcastOutputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({}); Refused != TAV_Success)
        return Refused;
    if (!Live || !Packet || (!Packet->Data && Packet->DataLength != 0) || Packet->DataLength > MaxPacketLength)
        return TAV_InvalidParameters;
    return Live->PushPacket(Packet->Data, int32(Packet->DataLength)) ? TAV_Success : TAV_InvalidRequest;
}

TAV_EResult TAV_BroadcastAudio_GetOutputStreamInfo(TAV_HBroadcastAudioOutputStream Stream,
                                                   TAV_BroadcastAudio_OutputStreamInfo* OutInfo)
{
    FZiderodBroadcastOutputStream* const Live = LiveStream<FZiderodBroadcastOutputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live, OutInfo}); Refused != TAV_Success)
        return Refused;
    Live->GetInfo(*OutInfo);
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_StartOutputStream(TAV_HBroadcastAudioOutputStream Stream)
{
    FZiderodBroadcastOutputStream* const Live = LiveStream<FZiderodBroadcastOutputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    Live->Start();
    return TAV_Success;
}

TAV_EResult TAV_BroadcastAudio_StopOutputStream(TAV_HBroadcastAudioOutputStream Stream)
{
    FZiderodBroadcastOutputStream* const Live = LiveStream<FZiderodBroadcastOutputStream>(Stream);
    if (const TAV_EResult Refused = CheckZiderodCall({Live}); Refused != TAV_Success)
        return Refused;
    Live->Stop();
    return TAV_Success;
}
} // namespace TavHandWritten
