/// \file FRtcConfiguration: what a peer connection is made with (ICE servers, transport policy, port range).
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

namespace Vell::WebRtc
{
struct FRtcIceServer
{
    TRtcVector<FRtcString> Urls;
    FRtcString Username;
    FRtcString Password;
};

enum class EIceTransportPolicy : uint8_t
{
    None,
    Relay,
    NoHost,
    All,
};

// Copied into the connection. Relay servers and the relay-only policy are read by the network manager's
// second part; this one gathers host candidates on the factory's allowed addresses.
struct FRtcConfiguration
{
    TRtcVector<FRtcIceServer> IceServers;
    EIceTransportPolicy IceTransportPolicy = EIceTransportPolicy::All;
    // Local UDP ports; both 0: any.
    uint16_t MinPort = 0;
    uint16_t MaxPort = 0;
};

// WebRTC's state numbers, as the P2P layer reads them.
enum class ESignalingState : int32_t
{
    Stable = 0,
    HaveLocalOffer = 1,
    HaveLocalPrAnswer = 2,
    HaveRemoteOffer = 3,
    HaveRemotePrAnswer = 4,
    Closed = 5,
};

enum class EIceConnectionState : int32_t
{
    New = 0,
    Checking = 1,
    Connected = 2,
    Completed = 3,
    Failed = 4,
    Disconnected = 5,
    Closed = 6,
    Max = 7,
};

enum class EIceGatheringState : int32_t
{
    New = 0,
    Gathering = 1,
    Complete = 2,
};

enum class EDataState : int32_t
{
    Connecting = 0,
    Open = 1,
    Closing = 2,
    Closed = 3,
};
} // namespace Vell::WebRtc
