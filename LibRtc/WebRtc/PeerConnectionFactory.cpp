/// \file FPeerConnectionFactory: starts the three threads, makes connections on the signalling thread and tears
/// every connection down before joining the threads.
#include "LibRtc/WebRtc/PeerConnectionFactory.h"

#include "LibRtc/WebRtc/PeerTransport.h"

namespace Vell::WebRtc
{
FRtcFactoryCore::FRtcFactoryCore(const FPeerConnectionFactoryOptions& Options)
    : Network(Options.NetworkThreadName, FRtcThread::EKind::Network), Worker(Options.WorkerThreadName),
      Signaling(Options.SignalingThreadName), AllowedAddresses(Options.AllowedAddresses)
{
}

FPeerConnectionFactory::FPeerConnectionFactory(const FPeerConnectionFactoryOptions& Options)
    : Core(MakeRtcShared<FRtcFactoryCore>(Options))
{
}

bool FPeerConnectionFactory::Start()
{
    return Core->Network.Start() && Core->Worker.Start() && Core->Signaling.Start();
}

FPeerConnectionFactory::~FPeerConnectionFactory()
{
    // No new work from the signalling side, then every live transport closed on the network thread (the last
    // association finishes usrsctp), then the threads joined.
    Core->Signaling.Stop();
    TRtcVector<std::weak_ptr<FPeerTransport>> Live;
    {
        std::lock_guard<std::mutex> Guard(Core->ConnectionsLock);
        Live.swap(Core->Transports);
    }
    Core->Network.BlockingCall([&Live] {
        for (const std::weak_ptr<FPeerTransport>& Weak : Live)
            if (std::shared_ptr<FPeerTransport> Transport = Weak.lock())
                Transport->Shutdown();
    });
    // The shutdowns posted their last steps behind SCTP's final packets; run them before the thread stops.
    Core->Network.BlockingCall([] {});
    Core->Network.BlockingCall([&Live] {
        for (const std::weak_ptr<FPeerTransport>& Weak : Live)
            if (std::shared_ptr<FPeerTransport> Transport = Weak.lock())
                Transport->FinishShutdown();
    });
    Core->Worker.Stop();
    Core->Network.Stop();
}

TRtcErrorOr<std::shared_ptr<FPeerConnection>>
FPeerConnectionFactory::CreatePeerConnectionOrError(const FRtcConfiguration& Configuration,
                                                    FPeerConnectionObserver* Observer)
{
    if (Observer == nullptr)
        return FRtcError(ERtcErrorType::InvalidParameter, "An observer is required.");
    std::shared_ptr<FPeerConnection> Made;
    auto Create = [&] {
        auto Connection = MakeRtcShared<FPeerConnection>(Core, Observer, Configuration);
        if (Connection->Initialize())
            Made = std::move(Connection);
    };
    if (!Core->Signaling.BlockingCall(Create))
        return FRtcError(ERtcErrorType::InvalidState, "The factory's threads are not running.");
    if (!Made)
        return FRtcError(ERtcErrorType::InternalError, "The connection's certificate or ICE agent could not be made.");
    return Made;
}
} // namespace Vell::WebRtc
