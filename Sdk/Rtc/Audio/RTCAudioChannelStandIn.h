/// \file The least stand-in for the room audio channel until the rooms subsystem brings it: holds the recorder and
/// renderer of a kind, the room's key, log suffix and connected flag, counts mute evaluations, and keeps the states
/// it was told. Made with MakeShared; game thread, except what FRTCAudioTransferOwner allows elsewhere.
#pragma once

#include "Core/Containers/Array.h"
#include "Sdk/Rtc/Audio/RTCAudioRecorders.h"

#include <atomic>
#include <mutex>

namespace Vell::Tarnwick
{
// Plays the transfer owner for one recorder and one renderer, both made with a reference to this
// object, so they can ask it for the platform, key and manager and report their states back.
// Setting a mode replaces the object on that side, and closing stops both sides before going back
// to stubs. Reported states gather in two arrays under one lock until a take call collects them.
// Mute and echo-cancellation calls are only recorded, and the connected answer is a public flag
// the holder sets.
class FRTCAudioChannelStandIn final : public FRTCAudioTransferOwner, public TSharedSelf<FRTCAudioChannelStandIn>
{
public:
    FRTCAudioChannelStandIn(TWeakPointer<FRTCPlatform> InPlatform, LibRtc::FConferenceContext InKey,
                            TSharedPointer<LibRtc::FAudioChannelManager> InManager)
        : Platform(std::move(InPlatform)), Key(InKey), Manager(std::move(InManager))
    {
        Recorder = MakeAudioRecorder(ERTCAudioDeviceMode::Stub, *this);
        Renderer = MakeAudioRenderer(ERTCAudioDeviceMode::Stub, *this);
    }
    // Members die in reverse order, so without these resets Lock and the state arrays would go
    // before the recorder and renderer, and a state reported while those shut down would reach
    // dead members.
    ~FRTCAudioChannelStandIn() override
    {
        Recorder.Reset();
        Renderer.Reset();
    }

    // Any other value keeps the current kind.
    void SetRecorderMode(ERTCAudioDeviceMode Mode)
    {
        // The range test relies on Stub being the lowest kind and Manual the highest. The new
        // recorder is made before the assignment drops the reference to the old one.
        if (Mode >= ERTCAudioDeviceMode::Stub && Mode <= ERTCAudioDeviceMode::Manual)
            Recorder = MakeAudioRecorder(Mode, *this);
    }
    void SetRendererMode(ERTCAudioDeviceMode Mode)
    {
        if (Mode >= ERTCAudioDeviceMode::Stub && Mode <= ERTCAudioDeviceMode::Manual)
            Renderer = MakeAudioRenderer(Mode, *this);
    }
    // Renderer then recorder stopped and waited for, both back to the stub kind.
    void Close()
    {
        // Both stops are requested before either wait, so the two sides wind down together. The
        // kinds change only after the waits, while no requested update is still running on the
        // objects being replaced.
        Renderer->UpdateTransferring(ETransferringUpdate::Stop);
        Recorder->UpdateTransferring(ETransferringUpdate::Stop);
        Renderer->WaitAllUpdateTransferringOperations();
        Recorder->WaitAllUpdateTransferringOperations();
        SetRendererMode(ERTCAudioDeviceMode::Stub);
        SetRecorderMode(ERTCAudioDeviceMode::Stub);
        LastMuteReason = 1;
    }

    TWeakPointer<FRTCAudioTransferOwner> GetOwnerWeak() const override
    {
        // The const_cast is needed because the interface method is const while the owner handed
        // out is not. The pinned pointer is a temporary, so the caller gets no ownership.
        return TWeakPointer<FRTCAudioTransferOwner>(
            TSharedPointer<FRTCAudioTransferOwner>(const_cast<FRTCAudioChannelStandIn*>(this)->PinSelf()));
    }
    TWeakPointer<FRTCPlatform> GetPlatform() const override { return Platform; }
    TSharedPointer<IAudioRecorder> GetRecorder() const override { return Recorder; }
    TSharedPointer<IAudioRenderer> GetRenderer() const override { return Renderer; }
    bool IsConnected() const override { return bConnected; }
    LibRtc::FConferenceContext GetConferenceKey() const override { return Key; }
    TSharedPointer<LibRtc::FAudioChannelManager> GetAudioChannelManager() const override { return Manager; }
    const char16_t* GetLogSuffix() const override { return u"LocalProductUserId=[me] RoomName=[room]"; }
    void UpdateMuteStateAndReason() override { MuteEvaluations.fetch_add(1); }
    void UpdateAEC(bool bEnabled) override { AecUpdates.Add(bEnabled); }
    void NotifyInputState(ERecorderState State) override
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        InputStates.Add(State);
    }
    void NotifyOutputState(ERendererState State) override
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        OutputStates.Add(State);
    }
    TAV_EResult MapConferenceResult(int32 Code) const override;

    TArray<ERecorderState> TakeInputStates()
    {
        // The returned array is built before Guard releases Lock, so a state reported at the same
        // moment lands wholly before or wholly after the handover.
        const std::lock_guard<std::mutex> Guard(Lock);
        return std::move(InputStates);
    }
    TArray<ERendererState> TakeOutputStates()
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        return std::move(OutputStates);
    }

    bool bConnected = true;
    int32 LastMuteReason = 1;
    std::atomic<int32> MuteEvaluations{0};
    TArray<bool> AecUpdates;

private:
    TWeakPointer<FRTCPlatform> Platform;
    LibRtc::FConferenceContext Key;
    TSharedPointer<LibRtc::FAudioChannelManager> Manager;
    TSharedPointer<IAudioRecorder> Recorder;
    TSharedPointer<IAudioRenderer> Renderer;
    std::mutex Lock;
    TArray<ERecorderState> InputStates;
    TArray<ERendererState> OutputStates;
};
} // namespace Vell::Tarnwick
