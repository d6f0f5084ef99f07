/// \file FRtcpClient: the conference client's owner of the layer's threads. It runs the network, worker and
/// signalling threads, builds each connection's factory environment (device module, codec factories), posts work
/// to a chosen thread and switches networking on and off on all three at once.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Transport/AudioDeviceModule.h"
#include "LibRtc/Transport/SocketServerProxy.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"

#include <memory>

namespace LibRtc
{
class FRtcpConnection;
class FSessionTicker;
struct FRtcpConnectionConfig;
struct FRtcpConnectionCallbacks;
struct FRtcpDataChannelCallbacks;

enum class EThreadContext : int32
{
    Signaling = 0,
    Network = 1,
    Worker = 2,
};
const char* ThreadContextName(EThreadContext Context);

struct FRtcpClientConfig
{
    uint64 NetworkAffinity = ~uint64(0);
    uint64 WorkerAffinity = ~uint64(0);
    uint64 SignalingAffinity = ~uint64(0);
    ENetworkMode InitialNetworkMode = ENetworkMode::NetworkMode_Enabled;
};

// A connection's factory and device module; empty when either could not be made. The video format lists stay
// empty: no video codec factory is installed.
struct FRtcpPeerConnectionEnvironment
{
    std::shared_ptr<FPeerConnectionFactory> PeerConnectionFactory;
    TRtcRefPtr<FAudioDeviceModule> AudioDeviceModule;
    TRtcVector<FRtcString> EncoderVideoFormats;
    TRtcVector<FRtcString> DecoderVideoFormats;
};

// Makes one thread of the client, which must own the proxy it is given; the tests' seam for a thread that cannot
// be made or started.
using FRtcThreadMaker =
    TCallable<std::shared_ptr<FRtcThread>(EThreadContext, const char* Name, std::unique_ptr<FSocketServerProxy> Proxy)>;

// One per process, shared. Initialize and Uninitialize run on the game thread (never on one of the three
// threads, which Uninitialize joins); InvokeOnThread, IsCurrentThread and GetNetworkMode may be called from any
// thread while the client is initialised. ChangeNetworkMode runs on the game thread and waits for all three.
class FRtcpClient
{
public:
    FRtcpClient();
    explicit FRtcpClient(FRtcThreadMaker InThreadMaker);
    virtual ~FRtcpClient();
    FRtcpClient(const FRtcpClient&) = delete;
    FRtcpClient& operator=(const FRtcpClient&) = delete;

    virtual bool Initialize(const FRtcpClientConfig& Config);
    virtual bool Uninitialize();
    virtual EResultCode CheckStreamFormat(FAudioFormat Format) const;
    // False when the context has no thread (or it no longer takes tasks); the callable is then destroyed.
    virtual bool InvokeOnThread(EThreadContext Context, TCallable<void()> Callable);
    virtual bool IsCurrentThread(EThreadContext Context) const;
    virtual ENetworkMode GetNetworkMode() const;
    // True when every thread switched. Refused (false) on one of the client's threads; each wait is bounded.
    virtual bool ChangeNetworkMode(ENetworkMode Mode);

    FRtcpPeerConnectionEnvironment CreatePeerConnectionEnviroment(bool bEchoCancellation, bool bGainControl,
                                                                  bool bNoiseSuppression, bool bKeyPressed);
    // One conference connection on its own environment, on the signalling thread; empty on any failure, each
    // with its line.
    virtual TSharedPointer<FRtcpConnection> CreatePeerConnection(TSharedPointer<FSessionTicker> Ticker,
                                                                 const FRtcpConnectionConfig& Config,
                                                                 FRtcpConnectionCallbacks&& Callbacks,
                                                                 FRtcpDataChannelCallbacks&& DataCallbacks);

    bool IsInitialized() const { return bInitialized; }
    // The threads as the layer's factories take them; empty while not initialised.
    FPeerConnectionFactoryThreads GetFactoryThreads() const;
    // The proxy of a context's thread, on that thread only (null without the thread).
    FSocketServerProxy* GetSocketServerProxy(EThreadContext Context) const;

    // Filled by the owner that made the client shared.
    TWeakPointer<FRtcpClient> WeakSelf;
    // How long each barrier of ChangeNetworkMode waits for a thread.
    uint32 NetworkSwitchWaitMs = 5000;

    bool StartRtcThread(EThreadContext Context, ENetworkMode Mode, uint64 Affinity);
    void StopRtcThread(EThreadContext Context);
    void RemoveRtcThread(EThreadContext Context);

private:
    FRtcThread* FindThread(EThreadContext Context) const;

    bool bInitialized = false;
    TRtcMap<EThreadContext, std::shared_ptr<FRtcThread>> Threads;
    std::shared_ptr<FNetworkManager> NetworkManager;
    [[maybe_unused]] int32 WinsockStartupResult = 0;
    FRtcThreadMaker ThreadMaker;
};

// The per-context steps of Initialize and Uninitialize, each in a scope named after its instance.
struct FRtcpClientHelper
{
    template <EThreadContext Context>
    static bool StartRtcThread(FRtcpClient& Client, ENetworkMode Mode, uint64 Affinity);
    template <EThreadContext Context> static void StopRtcThread(FRtcpClient& Client);
    template <EThreadContext Context> static void RemoveRtcThread(FRtcpClient& Client);
};
} // namespace LibRtc
