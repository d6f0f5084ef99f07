/// \file FIceServerUrl: one "stun:", "stuns:", "turn:" or "turns:" URL of an ICE server, read strictly.
#pragma once

#include "LibRtc/WebRtc/RtcConfiguration.h"
#include "LibRtc/WebRtc/RtcError.h"

namespace LibRtc
{
enum class EIceServerScheme : uint8_t
{
    Stun,
    Stuns,
    Turn,
    Turns,
};

enum class EIceServerTransport : uint8_t
{
    Udp,
    Tcp,
    Tls,
};

struct FIceServerUrl
{
    EIceServerScheme Scheme = EIceServerScheme::Stun;
    // A name or an address literal, IPv6 without its brackets.
    FRtcString Host;
    uint16_t Port = 3478;
    // "turns:" is TURN over TLS; "?transport=" chooses between UDP and TCP for "turn:".
    EIceServerTransport Transport = EIceServerTransport::Udp;
};

// "scheme:host[:port][?transport=udp|tcp]" (RFC 7064, RFC 7065). Ports default to 3478, 5349 for the secure
// schemes; "?transport=" is only for TURN. False with OutError saying why.
bool ParseIceServerUrl(std::string_view Url, FIceServerUrl& OutUrl, FRtcString& OutError);

// An address literal as it is; a name through the socket layer's resolver (blocking: worker thread only). IPv4
// answers first. False when it cannot be resolved (or no socket layer is loaded).
bool ResolveHostAddress(const FRtcString& Host, FRtcString& OutAddress);

// Every URL of every server parses, and TURN servers carry a user and a password: otherwise INVALID_PARAMETER.
FRtcError ValidateIceServers(const TRtcVector<FRtcIceServer>& Servers);
} // namespace LibRtc
