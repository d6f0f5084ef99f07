/// \file Benchmark support: one side of a pair of our connections on 127.0.0.1, each on its own factory, handing its
/// candidates straight to the other side (held until that side has a remote description), and the offer/answer
/// between two sides.
#pragma once

#include "LibRtc/WebRtc/PeerConnectionFactory.h"

#include <memory>
#include <vector>

namespace TavBench
{
struct FRtcBenchSide : LibRtc::FPeerConnectionObserver
{
    std::shared_ptr<LibRtc::FPeerConnectionFactory> Factory;
    std::shared_ptr<LibRtc::FPeerConnection> Connection;
    // Null when the other side is not ours: candidates then stay in the local description.
    FRtcBenchSide* Other = nullptr;
    bool bRemoteSet = false;
    std::vector<std::unique_ptr<LibRtc::FIceCandidate>> Held;

    static std::shared_ptr<LibRtc::FPeerConnectionFactory> LoopbackFactory()
    {
        LibRtc::FPeerConnectionFactoryOptions Options;
        Options.AllowedAddresses.push_back("127.0.0.1");
        auto Made = std::make_shared<LibRtc::FPeerConnectionFactory>(Options);
        Made->Start();
        return Made;
    }

    explicit FRtcBenchSide(std::shared_ptr<LibRtc::FPeerConnectionFactory> InFactory = LoopbackFactory())
        : Factory(std::move(InFactory))
    {
    }
    // A side with more to release first does it in its own destructor, which runs before this one.
    ~FRtcBenchSide() override
    {
        Factory->GetSignalingThread().BlockingCall(
            [this]
            {
                if (Connection)
                    Connection->Close();
                Connection.reset();
            });
    }

    bool Create()
    {
        Connection = Factory->CreatePeerConnectionOrError(LibRtc::FRtcConfiguration(), this).MoveValue();
        return Connection != nullptr;
    }

    void OnIceCandidate(const LibRtc::FIceCandidate& Candidate) override
    {
        FRtcBenchSide* Peer = Other;
        if (Peer == nullptr)
            return;
        LibRtc::FIceCandidateFields Fields = Candidate.GetFields();
        LibRtc::FRtcString Mid = Candidate.GetSdpMid();
        Peer->Factory->GetSignalingThread().PostTask(
            [Peer, Fields, Mid]
            {
                auto Copy = std::make_unique<LibRtc::FIceCandidate>(Mid, 0, Fields);
                if (Peer->bRemoteSet)
                    Peer->Connection->AddIceCandidate(std::move(Copy), nullptr);
                else
                    Peer->Held.push_back(std::move(Copy));
            });
    }

    // Signalling thread.
    void SetRemote(std::unique_ptr<LibRtc::FSessionDescription> Description, TCallable<void()> Then)
    {
        Connection->SetRemoteDescription(std::move(Description),
                                         [this, Then = std::move(Then)](LibRtc::FRtcError) mutable
                                         {
                                             bRemoteSet = true;
                                             for (auto& Candidate : Held)
                                                 Connection->AddIceCandidate(std::move(Candidate), nullptr);
                                             Held.clear();
                                             Then();
                                         });
    }
};

// A change a bench makes to a description's text before the other side takes it.
using FDescriptionEdit = LibRtc::FRtcString (*)(const LibRtc::FRtcString& Sdp);

inline std::unique_ptr<LibRtc::FSessionDescription> CopyDescription(const LibRtc::FSessionDescription& Description,
                                                                    FDescriptionEdit Edit = nullptr)
{
    LibRtc::FSdpParseError Error;
    const LibRtc::FRtcString Text = Description.ToString();
    return LibRtc::CreateSessionDescription(Description.GetType(), Edit ? Edit(Text) : Text, &Error);
}

// A offers, B answers; returns at once, the exchange going on on the signalling threads. Each side takes the
// other's description through Edit when one is given.
inline void StartOfferAnswer(FRtcBenchSide& A, FRtcBenchSide& B, FDescriptionEdit Edit = nullptr)
{
    using namespace LibRtc;
    A.Factory->GetSignalingThread().BlockingCall(
        [&]
        {
            // The callbacks run after this returns: Edit goes by value.
            A.Connection->CreateOffer(
                [&, Edit](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Offer)
                {
                    std::shared_ptr<FSessionDescription> Made = Offer.MoveValue();
                    A.Connection->SetLocalDescription(CopyDescription(*Made), nullptr);
                    B.Factory->GetSignalingThread().PostTask(
                        [&, Made, Edit]
                        {
                            B.SetRemote(CopyDescription(*Made, Edit),
                                        [&, Edit]
                                        {
                                            B.Connection->CreateAnswer(
                                                [&, Edit](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Answer)
                                                {
                                                    std::shared_ptr<FSessionDescription> Reply = Answer.MoveValue();
                                                    B.Connection->SetLocalDescription(CopyDescription(*Reply), nullptr);
                                                    A.Factory->GetSignalingThread().PostTask(
                                                        [&, Reply, Edit]
                                                        { A.SetRemote(CopyDescription(*Reply, Edit), [] {}); });
                                                });
                                        });
                        });
                });
        });
}
} // namespace TavBench
