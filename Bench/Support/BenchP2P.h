/// \file What the P2P benchmarks' players share: a game socket id, and listening as a game does that accepts every
/// connection request and hears when a connection is established.
#pragma once

#include "tav_p2p.h"

#include <cstring>

namespace TavBench
{
inline TAV_P2P_SocketId P2PGameSocket(const char* Name)
{
    TAV_P2P_SocketId Id{};
    Id.ApiVersion = TAV_P2P_SOCKETID_API_LATEST;
    std::strncpy(Id.Name, Name, sizeof(Id.Name) - 1);
    return Id;
}

// Accepts every request to User on the request's own socket; Established is called with ClientData for each
// connection that comes up.
inline void ListenAcceptingEveryone(TAV_HP2P P2P, TAV_ProductUserId User, void* ClientData,
                                    TAV_P2P_OnPeerConnectionEstablishedCallback Established)
{
    const TAV_P2P_AddNotifyPeerConnectionRequestOptions Request{1, User, nullptr};
    TAV_P2P_AddNotifyPeerConnectionRequest(
        P2P, &Request, P2P,
        [](const TAV_P2P_PeerConnectionRequestInfo* Info)
        {
            const TAV_P2P_AcceptConnectionOptions Accept{1, Info->LocalUserId, Info->RemoteUserId, Info->SocketId};
            TAV_P2P_AcceptConnection(static_cast<TAV_HP2P>(Info->ClientData), &Accept);
        });
    const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions Options{1, User, nullptr};
    TAV_P2P_AddNotifyPeerConnectionEstablished(P2P, &Options, ClientData, Established);
}
} // namespace TavBench
