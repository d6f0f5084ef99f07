/// \file FPeerConnectionFactory: starts the three threads, makes connections on the signalling thread and tears
/// every connection down before joining the threads.
#include "LibRtc/WebRtc/PeerConnectionFactory.h"

#include "LibRtc/WebRtc/AudioState.h"
#include "LibRtc/WebRtc/CertificateGenerator.h"
#include "LibRtc/WebRtc/IceServerUrl.h"
#include "LibRtc/WebRtc/PeerTransport.h"
#include "LibRtc/WebRtc/SctpTransport.h"

#include <condition_variable>
#include <thread>

namespace LibRtc
{
FRtcFactoryCore::FRtcFactoryCore(const FPeerConnectionFactoryOptions& Options)
    : NetworkOwner(MakeRtcShared<FRtcThread>(Options.NetworkThreadName, FRtcThread::EKind::Network)),
      WorkerOwner(MakeRtcShared<FRtcThread>(Options.WorkerThreadName)),
      SignalingOwner(MakeRtcShared<FRtcThread>(Options.SignalingThreadName)), Network(*NetworkOwner),
      Worker(*WorkerOwner), Signaling(*SignalingOwner),
      NetworkManager(MakeRtcShared<FNetworkManager>(Options.AllowedAddresses))
{
}

FRtcFactoryCore::FRtcFactoryCore(const FPeerConnectionFactoryThreads& Threads)
    : NetworkOwner(Threads.Network), WorkerOwner(Threads.Worker), SignalingOwner(Threads.Signaling),
      Network(*NetworkOwner), Worker(*WorkerOwner), Signaling(*SignalingOwner),
      NetworkManager(Threads.NetworkManager ? Threads.NetworkManager : MakeRtcShared<FNetworkManager>())
{
}

FPeerConnectionFactory::FPeerConnectionFactory(const FPeerConnectionFactoryOptions& Options)
    : Core(MakeRtcShared<FRtcFactoryCore>(Options))
{
}

FPeerConnectionFactory::FPeerConnectionFactory(const FPeerConnectionFactoryThreads& Threads)
    : Core(MakeRtcShared<FRtcFactoryCore>(Threads)), bThreadsGiven(true),
      bThreadsOutlive(Threads.bThreadsOutliveFactory)
{
}

void FPeerConnectionFactory::SetOptions(const FPeerConnectionFactoryOptionsSet& InOptions)
{
    std::lock_guard<std::mutex> Guard(OptionsLock);
    Options = InOptions;
}

FPeerConnectionFactoryOptionsSet FPeerConnectionFactory::GetOptions() const
{
    std::lock_guard<std::mutex> Guard(OptionsLock);
    return Options;
}

std::shared_ptr<FPeerConnectionFactory> CreatePeerConnectionFactory(const FPeerConnectionFactoryThreads& Threads,
                                                                    FMediaEngineDependencies Media)
{
    if (!Threads.Network || !Threads.Worker || !Threads.Signaling || !Media.AudioDeviceModule)
        return nullptr;
    std::shared_ptr<FPeerConnectionFactory> Factory = MakeRtcShared<FPeerConnectionFactory>(Threads);
    FRtcFactoryCore& Core = *Factory->Core;
    Core.AudioEncoders = Media.AudioEncoderFactory ? Media.AudioEncoderFactory : CreateBuiltinAudioEncoderFactory();
    Core.AudioDecoders = Media.AudioDecoderFactory ? Media.AudioDecoderFactory : CreateBuiltinAudioDecoderFactory();
    std::shared_ptr<FAudioState> Audio = MakeRtcShared<FAudioState>(Media.AudioDeviceModule);
    Audio->SetAudioProcessing(std::move(Media.AudioProcessing));
    bool bAttached = false;
    if (!Core.Worker.BlockingCall([&] { bAttached = Audio->Attach(); }) || !bAttached || !Factory->Start())
        return nullptr;
    Core.Audio = std::move(Audio);
    return Factory;
}

bool FPeerConnectionFactory::Start()
{
    if (!bThreadsGiven && !(Core->Network.Start() && Core->Worker.Start() && Core->Signaling.Start()))
        return false;
    Core->NetworkManager->StartUpdating();
    return true;
}

FPeerConnectionFactory::~FPeerConnectionFactory()
{
    if (Core->Audio)
    {
        // The module may outlive the factory: it must not call into the audio state afterwards.
        if (!Core->Worker.BlockingCall([this] { Core->Audio->Detach(); }))
            Core->Audio->Detach();
    }
    if (bThreadsOutlive)
    {
        // The owner's threads go on: only this factory's transports are closed, on the network thread.
        CloseTransports();
        return;
    }
    // No new work from the signalling side, then every live transport closed on the network thread, then the
    // threads joined and, after the last association, usrsctp finished.
    Core->Signaling.Stop();
    CloseTransports();
    Core->Worker.Stop();
    // Relay allocations are being released on the network thread: give the servers a moment to answer.
    for (int Wait = 0; Wait < 100 && GetPendingAgentCloses() > 0; ++Wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Core->Network.Stop();
    WaitForSctpFinish();
}

void FPeerConnectionFactory::CloseTransports()
{
    TRtcVector<std::weak_ptr<FPeerTransport>> Live;
    {
        std::lock_guard<std::mutex> Guard(Core->ConnectionsLock);
        Live.swap(Core->Transports);
    }
    Core->Network.BlockingCall(
        [&Live]
        {
            for (const std::weak_ptr<FPeerTransport>& Weak : Live)
            {
                if (std::shared_ptr<FPeerTransport> Transport = Weak.lock())
                    Transport->Shutdown();
            }
        });
    // The shutdowns posted their last steps behind SCTP's final packets; run them before the thread stops.
    Core->Network.BlockingCall([] {});
    Core->Network.BlockingCall(
        [&Live]
        {
            for (const std::weak_ptr<FPeerTransport>& Weak : Live)
            {
                if (std::shared_ptr<FPeerTransport> Transport = Weak.lock())
                    Transport->FinishShutdown();
            }
        });
}

TRtcErrorOr<std::shared_ptr<FPeerConnection>>
FPeerConnectionFactory::CreatePeerConnectionOrError(const FRtcConfiguration& Configuration,
                                                    FPeerConnectionObserver* Observer)
{
    FPeerConnectionDependencies Dependencies;
    Dependencies.Observer = Observer;
    return CreatePeerConnectionOrError(Configuration, std::move(Dependencies));
}

TRtcErrorOr<std::shared_ptr<FPeerConnection>>
FPeerConnectionFactory::CreatePeerConnectionOrError(const FRtcConfiguration& Configuration,
                                                    FPeerConnectionDependencies Dependencies)
{
    if (Dependencies.Observer == nullptr)
        return FRtcError(ERtcErrorType::InvalidParameter, "An observer is required.");
    FRtcError Servers = ValidateIceServers(Configuration.IceServers);
    if (!Servers.IsOk())
        return Servers;
    if (!Dependencies.NetworkManager)
        Dependencies.NetworkManager = Core->NetworkManager;
    FRtcConfiguration Settings = Configuration;
    if (!Settings.Certificate && Dependencies.CertificateGenerator)
    {
        // The generator answers on the signalling thread, so its answer is awaited here, off that thread.
        if (Core->Signaling.IsCurrent())
            return FRtcError(ERtcErrorType::InvalidState, "A generator's certificate cannot be awaited here.");
        struct FWait
        {
            std::mutex Lock;
            std::condition_variable Done;
            bool bDone = false;
            std::shared_ptr<FRtcCertificate> Certificate;
        };
        std::shared_ptr<FWait> Wait = MakeRtcShared<FWait>();
        Dependencies.CertificateGenerator->GenerateCertificateAsync(FRtcKeyParams(), {},
                                                                    [Wait](std::shared_ptr<FRtcCertificate> Made)
                                                                    {
                                                                        std::lock_guard<std::mutex> Guard(Wait->Lock);
                                                                        Wait->Certificate = std::move(Made);
                                                                        Wait->bDone = true;
                                                                        Wait->Done.notify_all();
                                                                    });
        std::unique_lock<std::mutex> Guard(Wait->Lock);
        // A stopped thread never answers; the wait ends with the factory's threads.
        while (!Wait->bDone && !Core->Signaling.IsQuitting())
            Wait->Done.wait_for(Guard, std::chrono::milliseconds(100));
        std::shared_ptr<FRtcCertificate> Certificate = Wait->Certificate;
        if (!Certificate)
            return FRtcError(ERtcErrorType::InternalError, "The certificate generator made no certificate.");
        Settings.Certificate = std::move(Certificate);
    }
    std::shared_ptr<FPeerConnection> Made;
    auto Create = [&]
    {
        auto Connection = MakeRtcShared<FPeerConnection>(Core, Dependencies.Observer, Settings);
        if (Connection->Initialize(Dependencies.PortAllocator, Dependencies.NetworkManager))
            Made = std::move(Connection);
    };
    if (!Core->Signaling.BlockingCall(Create))
        return FRtcError(ERtcErrorType::InvalidState, "The factory's threads are not running.");
    if (!Made)
        return FRtcError(ERtcErrorType::InternalError, "The connection's certificate or ICE agent could not be made.");
    return Made;
}
} // namespace LibRtc
