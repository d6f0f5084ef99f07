/// \file The media set-up that the join response gives and the connection wrapper keeps a copy of.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/MediaService/ControlMessages.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
struct FMediaOptions
{
    TAV_BITWISE_RELOCATABLE;
    // At most three are offered as candidates.
    TArray<FWideString> HostAddresses;
    uint16 UdpPort = 0;
    uint16 SsltcpPort = 0;
    TArray<FIceServer> IceServers;
    FWideString IceUfrag;
    FWideString IcePwd;
    FWideString Fingerprint;
    bool bUseDtx = false;
    bool bUseRtx = false;
    bool bUseSimulcast = false;
    FWideString UserToken;
    uint32 AudioSsrc = 0;
    uint32 VideoSsrc = 0;
    uint32 VideoRtxSsrc = 0;
    // Parallel: entry i of the second is the RTX stream of entry i of the first.
    TArray<uint32> SimulcastSsrcs;
    TArray<uint32> SimulcastRtxSsrcs;
    // Verified, in the server's order of preference.
    TArray<FWideString> VideoCodecs;
    bool bLocalVideoMuted = true;
    bool bVideo = false;
    int32 VideoSendWidth = 0;
    int32 VideoSendHeight = 0;
    bool bKeepAllLayers = false;
    TOptionalValue<int32> StartBitrate;
    TOptionalValue<int32> MinBitrate;
    TOptionalValue<int32> MaxBitrate;
    bool bEchoCancellation = false;
    bool bAutoGainControl = false;
    bool bNoiseSuppression = false;
    bool bFourthProcessingSwitch = false;
    bool bFifthProcessingSwitch = false;
    bool bKeyPressDetection = false;
    bool bHighPassFilter = false;
    bool bSubscribeFeature = false;
    bool bDataChannel = false;
    bool bReliableDataChannel = false;
    uint32 PacketTimeMs = 20;
    // A custom audio codec replaces the built-in ones: offered as "custom/<rate>/<channels>" instead of Opus.
    TOptionalValue<uint32> CustomCodecSampleRate;
    uint32 CustomCodecChannels = 0;
};
} // namespace LibRtc
