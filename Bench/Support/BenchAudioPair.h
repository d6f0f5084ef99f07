/// \file Benchmark support: a side of an audio pair of our connections on 127.0.0.1, each with its own device module on
/// a factory of its own, and the waits and the device's 10 ms pace the audio benchmarks share.
#pragma once

#include "Bench/Support/BenchRtcPeer.h"
#include "LibRtc/Transport/AudioDeviceModule.h"
#include "LibRtc/WebRtc/AudioTrack.h"
#include "LibRtc/WebRtc/NetworkManager.h"
#include "LibRtc/WebRtc/RtcThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace TavBench
{
using namespace LibRtc;

struct FAudioSide : FRtcBenchSide
{
    TRtcRefPtr<LibRtc::FAudioDeviceModule> Device;
    std::atomic<bool> bConnected{false};
    std::atomic<bool> bGathered{false};

    explicit FAudioSide(TRtcRefPtr<LibRtc::FAudioDeviceModule> InDevice)
        : FRtcBenchSide(AudioFactory(InDevice)), Device(std::move(InDevice))
    {
    }
    // A factory of the caller's, made over this device module.
    FAudioSide(TRtcRefPtr<LibRtc::FAudioDeviceModule> InDevice, std::shared_ptr<FPeerConnectionFactory> InFactory)
        : FRtcBenchSide(std::move(InFactory)), Device(std::move(InDevice))
    {
    }
    FAudioSide()
        : FAudioSide(TRtcRefPtr<LibRtc::FAudioDeviceModule>(new LibRtc::FAudioDeviceModule(false, false, false, false)))
    {
    }

    // Network, worker and signalling threads, started; they outlive the factories made on them.
    static FPeerConnectionFactoryThreads StartThreads()
    {
        FPeerConnectionFactoryThreads Threads;
        Threads.bThreadsOutliveFactory = true;
        Threads.Network = MakeRtcShared<FRtcThread>("bench-network", FRtcThread::EKind::Network);
        Threads.Worker = MakeRtcShared<FRtcThread>("bench-worker");
        Threads.Signaling = MakeRtcShared<FRtcThread>("bench-signaling");
        for (const std::shared_ptr<FRtcThread>& Thread : {Threads.Network, Threads.Worker, Threads.Signaling})
            Thread->Start();
        return Threads;
    }

    // A factory with this device module on threads of its own, loopback allowed; the capture processed by
    // Processing when given.
    static std::shared_ptr<FPeerConnectionFactory> AudioFactory(const TRtcRefPtr<LibRtc::FAudioDeviceModule>& Device,
                                                                std::shared_ptr<FAudioProcessing> Processing = nullptr)
    {
        FPeerConnectionFactoryThreads Threads = StartThreads();
        Threads.bThreadsOutliveFactory = false;
        return AudioFactory(Device, std::move(Threads), std::move(Processing));
    }

    // The same over threads the caller made (StartThreads) and keeps until every factory on them is gone, as the
    // conference client runs every connection's fresh factory on its one set of three threads.
    static std::shared_ptr<FPeerConnectionFactory> AudioFactory(const TRtcRefPtr<LibRtc::FAudioDeviceModule>& Device,
                                                                FPeerConnectionFactoryThreads Threads,
                                                                std::shared_ptr<FAudioProcessing> Processing)
    {
        Threads.NetworkManager = MakeRtcShared<FNetworkManager>(TRtcVector<FRtcString>{"127.0.0.1"});
        FMediaEngineDependencies Media;
        Media.AudioDeviceModule = Device;
        Media.AudioProcessing = std::move(Processing);
        return CreatePeerConnectionFactory(Threads, std::move(Media));
    }

    // Tracks sections of audio, each a stream of its own on the one bundled transport.
    bool CreateWithTrack(int Tracks = 1)
    {
        bool bMade = false;
        Factory->GetSignalingThread().BlockingCall(
            [&]
            {
                bMade = Create();
                for (int Index = 0; Index < Tracks && bMade; ++Index)
                {
                    const FRtcString Name =
                        Index == 0 ? FRtcString("tone") : "tone" + FRtcString(std::to_string(Index).c_str());
                    bMade = Connection->AddTrack(MakeRtcShared<FAudioTrack>(Name, false), {Name}).IsOk();
                }
            });
        return bMade;
    }
    void OnIceConnectionChange(EIceConnectionState NewState) override
    {
        bConnected = NewState == EIceConnectionState::Connected || NewState == EIceConnectionState::Completed;
    }
    void OnIceGatheringChange(EIceGatheringState NewState) override
    {
        bGathered = bGathered || NewState == EIceGatheringState::Complete;
    }
};

inline bool WaitFor(const std::atomic<bool>& Flag, int Seconds)
{
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Flag.load() && std::chrono::steady_clock::now() < Until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Flag.load();
}

// 10 ms steps at the pace of a device: Step(Index) runs once per frame.
template <typename FStep> void Paced(int Frames, FStep Step)
{
    const auto Start = std::chrono::steady_clock::now();
    for (int Index = 0; Index < Frames; ++Index)
    {
        if (!Step(Index))
            return;
        std::this_thread::sleep_until(Start + std::chrono::milliseconds(10 * (Index + 1)));
    }
}

// Two sides with a track each (A with Tracks), offered and answered (each description through Edit, when given) and
// connected; false when they do not connect within 20 s.
inline bool ConnectAudioPair(FAudioSide& A, FAudioSide& B, FDescriptionEdit Edit = nullptr, int Tracks = 1)
{
    A.Other = &B;
    B.Other = &A;
    if (!A.CreateWithTrack(Tracks) || !B.CreateWithTrack())
        return false;
    StartOfferAnswer(A, B, Edit);
    return WaitFor(A.bConnected, 20) && WaitFor(B.bConnected, 20);
}
} // namespace TavBench
