/// \file FRtcConfiguration: what a peer connection is made with (ICE servers, transport policy, certificate) and
/// FPortAllocatorSettings, its local port range.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

namespace LibRtc
{
class FRtcCertificate;

// URLs "stun:", "turn:" and "turns:" host[:port] (TURN with "?transport=udp|tcp"); "stuns:" is accepted and skipped
// (libnice has no STUN over TLS). The user and password serve every URL of the server that is TURN.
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

// Copied into the connection. Relay: only relay candidates are gathered, signalled and paired, so no host address
// leaves the machine. NoHost signals server-reflexive and relay candidates only. Servers, credentials and the
// policy may change later (SetConfiguration); the certificate may not.
struct FRtcConfiguration
{
    TRtcVector<FRtcIceServer> IceServers;
    EIceTransportPolicy IceTransportPolicy = EIceTransportPolicy::All;
    // Null: the connection makes its own (or its generator's).
    std::shared_ptr<FRtcCertificate> Certificate;
};

// The connection's local UDP ports, inclusive. A minimum of 0 (so also 0, 0) means ephemeral ports, as does a
// maximum below the minimum.
struct FPortAllocatorSettings
{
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
} // namespace LibRtc
