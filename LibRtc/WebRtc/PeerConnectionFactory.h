/// \file FPeerConnectionFactory: the network, worker and signalling threads and the connections made on them.
#pragma once

#include "LibRtc/WebRtc/NetworkManager.h"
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
    // The factory's network manager gathers host candidates only on these local addresses (empty: every
    // interface but loopback).
    TRtcVector<FRtcString> AllowedAddresses;
};

class FCertificateGenerator;

// Threads made (and started) by the caller, the network one of the network kind, and the network manager the
// factory's connections use by default.
struct FPeerConnectionFactoryThreads
{
    std::shared_ptr<FRtcThread> Network;
    std::shared_ptr<FRtcThread> Worker;
    std::shared_ptr<FRtcThread> Signaling;
    std::shared_ptr<FNetworkManager> NetworkManager;
};

// What a connection is made with besides its configuration.
struct FPeerConnectionDependencies
{
    FPeerConnectionObserver* Observer = nullptr;
    // Null: a certificate of the default lifetime made on the worker.
    std::shared_ptr<FCertificateGenerator> CertificateGenerator;
    FPortAllocatorSettings PortAllocator;
    // Null: the factory's own.
    std::shared_ptr<FNetworkManager> NetworkManager;
};

// The threads and what every connection of one factory shares. Held by the factory, its connections and their
// channels, so that a connection that outlives the factory finds stopped threads rather than freed ones.
class FRtcFactoryCore
{
    // The threads' owners: the core itself, or the caller that made them and shares them.
    std::shared_ptr<FRtcThread> NetworkOwner;
    std::shared_ptr<FRtcThread> WorkerOwner;
    std::shared_ptr<FRtcThread> SignalingOwner;

public:
    explicit FRtcFactoryCore(const FPeerConnectionFactoryOptions& Options);
    FRtcFactoryCore(const FPeerConnectionFactoryThreads& Threads);

    FRtcThread& Network;
    FRtcThread& Worker;
    FRtcThread& Signaling;
    std::shared_ptr<FNetworkManager> NetworkManager;

    std::mutex ConnectionsLock;
    TRtcVector<std::weak_ptr<FPeerTransport>> Transports;
};

// Made and destroyed on any thread but its own three. CreatePeerConnectionOrError runs on the signalling thread
// (it makes the certificate on the worker). A malformed ICE server is INVALID_PARAMETER. Destroying the factory closes every live
// connection's transport on the network thread, finishes usrsctp with the last association and joins the threads.
class FPeerConnectionFactory
{
public:
    explicit FPeerConnectionFactory(const FPeerConnectionFactoryOptions& Options = FPeerConnectionFactoryOptions());
    // Over the caller's threads, which must all be given; the factory stops them when it goes, as its own.
    explicit FPeerConnectionFactory(const FPeerConnectionFactoryThreads& Threads);
    ~FPeerConnectionFactory();

    // False when a thread could not start (threads the caller started count as started).
    bool Start();
    FRtcThread& GetSignalingThread() { return Core->Signaling; }
    FRtcThread& GetNetworkThread() { return Core->Network; }
    FRtcThread& GetWorkerThread() { return Core->Worker; }
    // Started with the factory.
    const std::shared_ptr<FNetworkManager>& GetNetworkManager() const { return Core->NetworkManager; }
    const std::shared_ptr<FRtcFactoryCore>& GetCoreForLayer() const { return Core; }

    TRtcErrorOr<std::shared_ptr<FPeerConnection>> CreatePeerConnectionOrError(const FRtcConfiguration& Configuration,
                                                                              FPeerConnectionObserver* Observer);
    TRtcErrorOr<std::shared_ptr<FPeerConnection>>
    CreatePeerConnectionOrError(const FRtcConfiguration& Configuration, FPeerConnectionDependencies Dependencies);

private:
    std::shared_ptr<FRtcFactoryCore> Core;
    bool bThreadsGiven = false;
};
} // namespace Vell::WebRtc
