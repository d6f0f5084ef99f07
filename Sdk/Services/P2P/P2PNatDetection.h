/// \file FNatTypeDetection: one run of the STUN prober on the P2P component's network thread against its STUN
/// servers, reduced to the four NAT types the game sees, completed exactly once.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/WebRtc/StunProber.h"
#include "tav_p2p.h"
#include "tav_result.h"

#include <atomic>
#include <memory>

namespace Vell::Tarnwick
{
// Result code and the NAT type when the result carries one. Called on the network thread, or on the caller's thread
// when the detection cannot start.
using FNatDetectionCompletion = TCallable<void(TAV_EResult, TOptionalValue<int32>)>;

// A STUN server text as a prober address: a caseless "stun:" dropped, host and port split at the last ":" (a port
// that is not a number gives 0, no ":" gives 3478); a bracketed IPv6 host loses its brackets. False for an empty
// host.
bool ParseStunServerAddress(const FWideString& Text, LibRtc::FRtcSocketAddress& Out);

// The prober's result as the game's type: none -> Open, non-symmetric -> Moderate, symmetric -> Strict, anything else
// Unknown. The prober's failure statuses as result codes.
TAV_ENatType NatTypeFromProber(LibRtc::EStunNatType Type);
TAV_EResult NatResultFromStatus(LibRtc::EStunProberStatus Status);

// Shared by the component (game thread) and the tasks on the network thread. Everything but the two flags is touched
// on the network thread only.
class FNatTypeDetection final : public TSharedSelf<FNatTypeDetection>, public LibRtc::FStunProberObserver
{
public:
    FNatTypeDetection(std::shared_ptr<LibRtc::FRtcThread> InNetwork, std::shared_ptr<LibRtc::FRtcThread> InResolver,
                      LibRtc::TRtcVector<LibRtc::FRtcString> InAllowList, FNatDetectionCompletion&& InCompletion);
    ~FNatTypeDetection() override;

    // Completes a detection that has not completed with TAV_Canceled: on the network thread, waited for when
    // bBlocking; at once on this thread when the network thread takes no more work.
    void Cancel(bool bBlocking);
    bool IsCompleted() const { return bCompleted.load(std::memory_order_acquire) != 0; }

    // Network thread.
    void RunPrepare(const LibRtc::TRtcVector<LibRtc::FRtcSocketAddress>& Servers);
    void OnPrepared(LibRtc::FStunProber* Prober, LibRtc::EStunProberStatus Status) override;
    void OnFinished(LibRtc::FStunProber* Prober, LibRtc::EStunProberStatus Status) override;

private:
    // At most once; the prober objects go at once, or by a task posted to the network thread.
    void Complete(TAV_EResult Result, TOptionalValue<int32> Type, bool bDestroyNow);
    void DestroyProberObjects();

    std::shared_ptr<LibRtc::FRtcThread> Network;
    std::shared_ptr<LibRtc::FRtcThread> Resolver;
    LibRtc::TRtcVector<LibRtc::FRtcString> AllowList;
    std::shared_ptr<LibRtc::FNetworkManager> NetworkManager;
    std::unique_ptr<LibRtc::FStunProber> Prober;
    std::atomic<uint8> bCompleted{0};
    std::atomic<uint8> bCleanupScheduled{0};
    FNatDetectionCompletion Completion;
};

// Starts a detection on the network thread; none (the completion called at once) when the thread is missing or
// quitting (TAV_InvalidState) or no server text gives an address (TAV_InvalidParameters). Game thread.
TSharedPointer<FNatTypeDetection> StartNatTypeDetection(const std::shared_ptr<LibRtc::FRtcThread>& Network,
                                                        const std::shared_ptr<LibRtc::FRtcThread>& Resolver,
                                                        const LibRtc::TRtcVector<LibRtc::FRtcString>& AllowList,
                                                        const TArray<FWideString>& StunServers,
                                                        FNatDetectionCompletion&& Completion);
} // namespace Vell::Tarnwick
