/// \file FPeerConnectionFactory: the network, worker and signalling threads and the connections made on them.
#pragma once

#include "LibRtc/WebRtc/PeerConnection.h"
#include "LibRtc/WebRtc/RtcThread.h"

#include <mutex>

namespace Vell::WebRtc
{
struct FPeerConnectionFactoryOptions
{
    const char* NetworkThreadName = "TAVRtcNetwork";
    const char* WorkerThreadName = "TAVRtcWorker";
    const char* SignalingThreadName = "TAVRtcSignaling";
    // The network manager gathers host candidates only on these local addresses (empty: every interface).
    TRtcVector<FRtcString> AllowedAddresses;
};

// The threads and what every connection of one factory shares. Held by the factory, its connections and their
// channels, so that a connection that outlives the factory finds stopped threads rather than freed ones.
class FRtcFactoryCore
{
public:
    explicit FRtcFactoryCore(const FPeerConnectionFactoryOptions& Options);

    FRtcThread Network;
    FRtcThread Worker;
    FRtcThread Signaling;
    TRtcVector<FRtcString> AllowedAddresses;

    std::mutex ConnectionsLock;
    TRtcVector<std::weak_ptr<FPeerTransport>> Transports;
};

// Made and destroyed on any thread but its own three. CreatePeerConnectionOrError runs on the signalling thread
// (it makes the certificate on the worker with a blocking call). Destroying the factory closes every live
// connection's transport on the network thread, finishes usrsctp with the last association and joins the threads.
class FPeerConnectionFactory
{
public:
    explicit FPeerConnectionFactory(const FPeerConnectionFactoryOptions& Options = FPeerConnectionFactoryOptions());
    ~FPeerConnectionFactory();

    // False when a thread could not start.
    bool Start();
    FRtcThread& GetSignalingThread() { return Core->Signaling; }
    FRtcThread& GetNetworkThread() { return Core->Network; }
    FRtcThread& GetWorkerThread() { return Core->Worker; }

    TRtcErrorOr<std::shared_ptr<FPeerConnection>> CreatePeerConnectionOrError(const FRtcConfiguration& Configuration,
                                                                              FPeerConnectionObserver* Observer);

private:
    std::shared_ptr<FRtcFactoryCore> Core;
};
} // namespace Vell::WebRtc
