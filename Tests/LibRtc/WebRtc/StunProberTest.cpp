/// \file The STUN prober against scripted servers (Tests/Servers/stun_responder.py) and coturn: its NAT classes,
/// its statuses (resolve and write failures), answers it must ignore, and calls it must refuse.
#include "RtcTestPeers.h"
#include "RtcTurnServer.h"

#include "LibRtc/WebRtc/StunProber.h"
#include "Net/Sockets/SocketLayer.h"
#include "RtcRefusingResolver.h"
#include "RtcStunResponder.h"

#include <fstream>

using namespace RtcTest;

namespace
{
// Runs one probe on a factory's network thread and waits for its end.
class FProbeRun : public FStunProberObserver
{
public:
    FProbeRun() : Factory(LoopbackOptions()) { Factory.Start(); }
    ~FProbeRun() override
    {
        // The prober is created on the network thread and is destroyed there too. Blocking until
        // it is gone keeps the factory and the members its callbacks write to alive for as long as
        // it needs them.
        Factory.GetNetworkThread().BlockingCall([this] { Prober.reset(); });
    }

    // The status that ended it (OnPrepared's when that failed); -1 on a time-out.
    int Run(const TRtcVector<FRtcSocketAddress>& Servers, bool bShared = true, int Requests = 3)
    {
        bool bPrepareAccepted = false;
        Factory.GetNetworkThread().BlockingCall(
            [&]
            {
                Prober = std::make_unique<FStunProber>(Factory.GetNetworkThread(), Factory.GetWorkerThread(),
                                                       Factory.GetNetworkManager());
                // Requests counts per server: 3 requests to two servers are the 6 that the first
                // test expects.
                bPrepareAccepted = Prober->Prepare(Servers, bShared, 20, Requests, 500, this);
            });
        // Refused arguments: there is no outcome to wait for, so -2 sets this apart from a status
        // and from the time-out.
        if (!bPrepareAccepted)
            return -2;
        // Taken only after the blocking call has returned. The callbacks take the same lock, and
        // one running on the network thread would wait forever for a caller that is itself waiting
        // for that thread. A status set before the wait begins is caught by the predicate.
        std::unique_lock<std::mutex> Guard(Lock);
        if (!Changed.wait_for(Guard, std::chrono::seconds(10), [&] { return Status.IsSet(); }))
            return -1;
        return int(*Status);
    }

    void OnPrepared(FStunProber* Which, EStunProberStatus Prepared) override
    {
        // A successful preparation goes straight on to the probe, and the status is left for
        // OnFinished to set.
        if (Prepared == EStunProberStatus::Success && Which->Start(this))
        {
            EXPECT_FALSE(Which->GetStats(Stats)) << "no statistics before the end";
            return;
        }
        std::lock_guard<std::mutex> Guard(Lock);
        bFromPrepare = true;
        Status = Prepared;
        Changed.notify_all();
    }
    void OnFinished(FStunProber* Which, EStunProberStatus Finished) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        // The statistics are stored before Status and under the same lock, so a test that Run has
        // woken finds them complete.
        bHaveStats = Which->GetStats(Stats);
        Status = Finished;
        Changed.notify_all();
    }

    FPeerConnectionFactory Factory;
    std::unique_ptr<FStunProber> Prober;
    std::mutex Lock;
    std::condition_variable Changed;
    // Stays set once a probe has ended, and Run would return it at once. Each probe that gets past
    // Prepare therefore needs an FProbeRun of its own.
    TOptionalValue<EStunProberStatus> Status;
    // Tells a failure during preparation, such as an unresolved name, from one during the probe
    // itself.
    bool bFromPrepare = false;
    bool bHaveStats = false;
    FStunProberStats Stats;
};

TRtcVector<FRtcSocketAddress> Loopback(std::initializer_list<uint16_t> Ports)
{
    TRtcVector<FRtcSocketAddress> Servers;
    for (uint16_t Port : Ports)
        Servers.push_back(FRtcSocketAddress{"127.0.0.1", Port});
    return Servers;
}

} // namespace

TEST(StunProber, ClassifiesTheScriptedServers)
{
    struct FCase
    {
        const char* ModeA;
        const char* ModeB;
        EStunNatType Expected;
    };
    // When the second of two servers stays silent the class is Unknown: "fixed" from both gives
    // NonSymmetric, but from one alone it does not.
    const FCase Cases[] = {
        {"seen", "seen", EStunNatType::None},
        {"perserver", "perserver", EStunNatType::Symmetric},
        {"fixed", "fixed", EStunNatType::NonSymmetric},
        {"seen", "silent", EStunNatType::Unknown},
        {"fixed", "silent", EStunNatType::Unknown},
        // Truncated, lying and strange answers come first and are ignored.
        {"malformed", "malformed", EStunNatType::None},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.ModeA) + "/" + Case.ModeB);
        FStunResponder Responder;
        ASSERT_TRUE(Responder.Start(Case.ModeA, Case.ModeB));
        FProbeRun Probe;
        ASSERT_EQ(Probe.Run(Loopback({Responder.PortA, Responder.PortB})), 0);
        ASSERT_TRUE(Probe.bHaveStats);
        EXPECT_EQ(Probe.Stats.NatType, Case.Expected);
        // Two servers times three requests; those to a silent server count as sent, and only the
        // responses drop to 3.
        EXPECT_EQ(Probe.Stats.RequestsSent, 6);
        // Made a string because comparing two const char pointers with == would compare addresses,
        // not text.
        const bool bSilent = std::string(Case.ModeB) == "silent";
        EXPECT_EQ(Probe.Stats.ResponsesReceived, bSilent ? 3 : 6);
        if (Case.Expected == EStunNatType::NonSymmetric)
        {
            ASSERT_EQ(Probe.Stats.MappedAddresses.size(), 1u);
            EXPECT_STREQ(Probe.Stats.MappedAddresses[0].c_str(), "198.51.100.7:40000");
        }
        if (Case.Expected == EStunNatType::Symmetric)
        {
            // Each server reported a different address, so two distinct ones remain from six
            // responses.
            EXPECT_EQ(Probe.Stats.MappedAddresses.size(), 2u);
        }
    }
}

TEST(StunProber, CoturnOnLoopbackSeesNoNat)
{
    FTurnServer Turn;
    ASSERT_TRUE(Turn.Start()) << "coturn did not start (scripts/install-deps.sh installs it)";
    FProbeRun Probe;
    ASSERT_EQ(Probe.Run(Loopback({Turn.Port})), 0);
    ASSERT_TRUE(Probe.bHaveStats);
    EXPECT_EQ(Probe.Stats.NatType, EStunNatType::None);
    EXPECT_EQ(Probe.Stats.ResponsesReceived, 3);
    // Three responses that name the same address leave one entry, and it has to equal the prober's
    // own host address for the class None.
    ASSERT_EQ(Probe.Stats.MappedAddresses.size(), 1u);
    EXPECT_STREQ(Probe.Stats.MappedAddresses[0].c_str(), Probe.Stats.HostAddress.c_str());
}

TEST(StunProber, ResolveAndWriteFailuresAndRefusedArguments)
{
    FStunResponder Responder;
    ASSERT_TRUE(Responder.Start("seen", "seen"));
    {
        // Names go through the socket layer's resolver; this one knows none.
        auto& Layer = static_cast<FWinSockSocketLayer&>(*FSocketLayer::Get());
        FRefusingResolver Refusing;
        // The layer is shared by the whole process, so the resolver is taken out again right after
        // the run, before Refusing goes out of scope and before the later probes start.
        Layer.SetResolverForTesting(&Refusing);
        FProbeRun Probe;
        TRtcVector<FRtcSocketAddress> Servers = Loopback({Responder.PortA});
        // The numeric server in front is usable; one name that cannot be resolved is enough to
        // fail the whole preparation.
        Servers.push_back(FRtcSocketAddress{"stun.example.invalid", 3478});
        const int Status = Probe.Run(Servers);
        Layer.SetResolverForTesting(nullptr);
        EXPECT_EQ(Status, int(EStunProberStatus::ResolveFailed));
        EXPECT_TRUE(Probe.bFromPrepare);
    }
    {
        // The shared socket is IPv4: a request to an IPv6 server cannot be written.
        FProbeRun Probe;
        TRtcVector<FRtcSocketAddress> Servers = Loopback({Responder.PortA});
        Servers.push_back(FRtcSocketAddress{"::1", Responder.PortB});
        EXPECT_EQ(Probe.Run(Servers), int(EStunProberStatus::WriteFailed));
        // Preparing succeeds here, as the address needs no lookup; the failure comes only when the
        // request is sent.
        EXPECT_FALSE(Probe.bFromPrepare);
    }
    {
        FProbeRun Probe;
        // No servers, no requests and port 0 are each turned down by Prepare itself. No status
        // gets set, so one FProbeRun can serve all three.
        EXPECT_EQ(Probe.Run(TRtcVector<FRtcSocketAddress>()), -2);
        EXPECT_EQ(Probe.Run(Loopback({Responder.PortA}), true, 0), -2);
        EXPECT_EQ(Probe.Run(Loopback({0})), -2);
    }
    {
        // Without a shared socket each server sees another port: only "none" can still be told.
        FProbeRun Probe;
        // The same server modes give None with a shared socket in the first test, so the class
        // does not depend on the sharing.
        ASSERT_EQ(Probe.Run(Loopback({Responder.PortA, Responder.PortB}), false), 0);
        EXPECT_EQ(Probe.Stats.NatType, EStunNatType::None);
    }
}
