/// \file The pieces of a conference connection's creation: its options, the layer configuration with the media
/// server's ICE servers, the audio options and track id, the connection's data channel with its executors, and
/// the program's video format records.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Transport/RtcpDataChannel.h"
#include "LibRtc/WebRtc/PeerConnection.h"
#include "LibRtc/WebRtc/VideoFormat.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
class FRtcpClient;
class FSessionTicker;

struct FRtcpIceServer
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Url;
    FWideString Username;
    FWideString Password;
};

struct FRtcpConnectionConfig
{
    bool CreateDataChannel = false;
    bool ReliableDataChannel = false;
    bool EchoCancellation = false;
    bool AutoGainControl = false;
    bool NoiseSuppression = false;
    bool TypingDetection = false;
    bool ResidualEchoDetector = false;
    bool HighPassFilter = false;
    bool KeyPressed = false;
    TArray<FRtcpIceServer> IceServers;
};

// Unset: the layer's default.
struct FRtcpAudioOptions
{
    TOptionalValue<bool> EchoCancellation;
    TOptionalValue<bool> AutoGainControl;
    TOptionalValue<bool> NoiseSuppression;
    TOptionalValue<bool> HighpassFilter;
};

struct FRtcpVideoFormat
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    // Keys compare without regard to case.
    THashMap<FWideString, FWideString> Parameters;
};

// The layer's defaults with one server entry per configured server, in order; one redacted line per server.
FRtcConfiguration MakeRtcpPeerConnectionConfiguration(const FRtcpConnectionConfig& Config);
// The high-pass filter only together with noise suppression.
FRtcpAudioOptions MakeRtcpAudioOptions(const FRtcpConnectionConfig& Config);
// A new GUID as 32 upper-case hexadecimal digits.
FWideString MakeRtcpAudioTrackId();

// Negotiated, id 1 and ordered, with no retransmit or lifetime limit; reliable as the flag says (an unreliable one
// sends each message once).
FDataChannelInit MakeRtcpDataChannelInit(bool bReliable);
inline constexpr const char* RtcpDataChannelLabel = "DataChannelLabel";
inline constexpr const char* RtcpDataChannelProtocol = "Data channel protocol";

// Runs a task on the game thread in the next session tick.
FRtcpTaskExecutor MakeRtcpPostToGameThread(TSharedPointer<FSessionTicker> Ticker);
// Runs a task on the client's signalling thread (at once when there) while the client lives.
FRtcpTaskExecutor MakeRtcpSignalingExecutor(TWeakPointer<FRtcpClient> Client);

// On the signalling thread. Empty, with its lines, when the layer refuses the channel.
TSharedPointer<FRtcpDataChannel<FOutgoingDirection>>
CreateRtcpConnectionDataChannel(const TWeakPointer<FRtcpClient>& Client, FPeerConnection& Connection, bool bReliable,
                                FRtcpDataChannelCallbacks Callbacks, TSharedPointer<FSessionTicker> Ticker);

FRtcpVideoFormat ToRtcpVideoFormat(const FSdpVideoFormat& Format);
TArray<FRtcpVideoFormat> ToRtcpVideoFormats(const TRtcVector<FSdpVideoFormat>& Formats);
} // namespace LibRtc
