/// \file FPeerConnectionFactory: the network, worker and signalling threads and the connections made on them.
#pragma once

#include "LibRtc/WebRtc/AudioCodecs.h"
#include "LibRtc/WebRtc/AudioDevice.h"
#include "LibRtc/WebRtc/NetworkManager.h"
#include "LibRtc/WebRtc/PeerConnection.h"
#include "LibRtc/WebRtc/RtcThread.h"

#include <mutex>

namespace LibRtc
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
class FAudioState;
class FAudioProcessing;

// Threads made (and started) by the caller, the network one of the network kind, and the network manager the
// factory's connections use by default.
struct FPeerConnectionFactoryThreads
{
    std::shared_ptr<FRtcThread> Network;
    std::shared_ptr<FRtcThread> Worker;
    std::shared_ptr<FRtcThread> Signaling;
    std::shared_ptr<FNetworkManager> NetworkManager;
    // The threads belong to their maker, which stops them after the factory is gone; otherwise the factory stops
    // them when it goes.
    bool bThreadsOutliveFactory = false;
};

// The audio side of a factory: the device module its audio state registers with, and the codec factories its
// streams take encoders and decoders from (null: the built-in ones).
struct FMediaEngineDependencies
{
    TRtcRefPtr<FAudioDeviceModuleInterface> AudioDeviceModule;
    TRtcRefPtr<FAudioEncoderFactory> AudioEncoderFactory;
    TRtcRefPtr<FAudioDecoderFactory> AudioDecoderFactory;
    // Null: captured audio passes unprocessed.
    std::shared_ptr<FAudioProcessing> AudioProcessing;
};

enum class ESslProtocolVersion : int32_t
{
    Tls10 = 0,
    Tls11 = 1,
    Tls12 = 2,
    Dtls10 = Tls11,
    Dtls12 = Tls12,
};

struct FCryptoOptions
{
    bool bEnableGcmCryptoSuites = false;
    bool bEnableAes128Sha1_32CryptoCipher = false;
    bool bEnableEncryptedRtpHeaderExtensions = false;
};

// Network adapter kinds, as bits of a mask.
enum ERtcAdapterType : int32_t
{
    AdapterTypeUnknown = 0,
    AdapterTypeEthernet = 1 << 0,
    AdapterTypeWifi = 1 << 1,
    AdapterTypeCellular = 1 << 2,
    AdapterTypeVpn = 1 << 3,
    AdapterTypeLoopback = 1 << 4,
};

// The factory's options. The layer's DTLS speaks 1.2 only and always offers the GCM suites first; loopback
// adapters are left out by the network manager unless allow-listed.
struct FPeerConnectionFactoryOptionsSet
{
    bool bDisableEncryption = false;
    bool bDisableNetworkMonitor = false;
    int32_t NetworkIgnoreMask = AdapterTypeLoopback;
    ESslProtocolVersion SslMaxVersion = ESslProtocolVersion::Dtls12;
    FCryptoOptions CryptoOptions;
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

    // Set only on factories made with media dependencies.
    std::shared_ptr<FAudioState> Audio;
    TRtcRefPtr<FAudioEncoderFactory> AudioEncoders;
    TRtcRefPtr<FAudioDecoderFactory> AudioDecoders;
};

// Made and destroyed on any thread but its own three. CreatePeerConnectionOrError runs on the signalling thread
// (it makes the certificate on the worker). A malformed ICE server is INVALID_PARAMETER. Destroying the factory closes
// every live connection's transport on the network thread, finishes usrsctp with the last association and joins the
// threads.
class FPeerConnectionFactory
{
public:
    explicit FPeerConnectionFactory(const FPeerConnectionFactoryOptions& Options = FPeerConnectionFactoryOptions());
    // Over the caller's threads, which must all be given; the factory stops them when it goes, as its own.
    explicit FPeerConnectionFactory(const FPeerConnectionFactoryThreads& Threads);
    ~FPeerConnectionFactory();

    // Options as last set; connections made afterwards follow them.
    void SetOptions(const FPeerConnectionFactoryOptionsSet& InOptions);
    FPeerConnectionFactoryOptionsSet GetOptions() const;
    const std::shared_ptr<FAudioState>& GetAudioState() const { return Core->Audio; }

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
    TRtcErrorOr<std::shared_ptr<FPeerConnection>> CreatePeerConnectionOrError(const FRtcConfiguration& Configuration,
                                                                              FPeerConnectionDependencies Dependencies);

private:
    friend std::shared_ptr<FPeerConnectionFactory> CreatePeerConnectionFactory(const FPeerConnectionFactoryThreads&,
                                                                               FMediaEngineDependencies);
    // Shuts every live transport down on the network thread, its last steps included.
    void CloseTransports();

    std::shared_ptr<FRtcFactoryCore> Core;
    bool bThreadsGiven = false;
    bool bThreadsOutlive = false;
    mutable std::mutex OptionsLock;
    FPeerConnectionFactoryOptionsSet Options;
};

// A started factory over the caller's running threads with an audio state on the device module (initialised and
// registered on the worker). Null without a module, when the module refuses, or when a thread is not running.
std::shared_ptr<FPeerConnectionFactory> CreatePeerConnectionFactory(const FPeerConnectionFactoryThreads& Threads,
                                                                    FMediaEngineDependencies Media);
} // namespace LibRtc
