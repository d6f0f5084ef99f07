/// \file The audio side of one joined room of one local user: publishes the own audio channel, keeps the local send
/// state (muted or not, and why) in step with the conference client, and owns the room's recorder and renderer.
/// Game thread, except what FRTCAudioTransferOwner allows elsewhere.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/AtomicSharedPointer.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/ChannelManagers.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/Audio/RTCAudioOwner.h"
#include "Sdk/Rtc/Audio/RTCAudioRecorders.h"

namespace Vell::Tarnwick
{
struct FRTCRoomState;
struct FRTCParticipant;

// The audio status of a room member as the interface reports it.
enum class ERTCAudioStatus : int32
{
    AudioUnsupported = 0,
    AudioEnabled = 1,
    AudioDisabled = 2,
    AudioAdminDisabled = 3,
    AudioNotListeningDisabled = 4,
};
const char16_t* RTCAudioStatusToString(ERTCAudioStatus Status);
// The status the local participant shows while muted for Reason; unmuted when Reason is empty.
ERTCAudioStatus RTCAudioStatusForMuteReason(const TOptionalValue<int32>& Reason);

// The conference client's services the channel calls; by default the service locator's.
struct FRTCAudioConference
{
    TSharedPointer<LibRtc::FAudioChannelManager> Manager;
    TSharedPointer<LibRtc::IOwnChannelManager<LibRtc::AudioContentType>> OwnChannels;
    TSharedPointer<LibRtc::IParticipantChannelManager<LibRtc::AudioContentType>> Participants;
};

class FRTCAudio final : public FRTCAudioTransferOwner, public TSharedSelf<FRTCAudio>
{
public:
    FRTCAudio(TWeakPointer<FRTCPlatform> InPlatform, bool bInEchoCancellation);
    ~FRTCAudio() override;

    // The room sets its state right after making the channel; the channel keeps it weakly.
    void SetRoomState(const TSharedPointer<FRTCRoomState>& State);
#if TAV_TEST_SEAMS
    void SetConferenceForTesting(FRTCAudioConference InConference)
    {
        Conference = std::move(InConference);
    }
#endif
    void RefreshWeakSelf();

    void PublishOwnAudio(TCallable<void(TAV_EResult)>&& Completion);
    void UpdateSending(ERTCAudioStatus Status, TCallable<void(TAV_EResult)>&& Completion);
    TAV_EResult SetPosition(const float (&Position)[3]);
    void AudioDevicesChanged();
    void UpdateInput(const FWideString& DeviceId, bool bPlatformAec, TCallable<void(TAV_EResult)>&& Completion);
    void UpdateOutput(const FWideString& DeviceId, TCallable<void(TAV_EResult)>&& Completion);
    void UpdateInputVolume(float Volume);
    void UpdateOutputVolume(float Volume);
    // Renderer then recorder stopped and waited for, both back to the stub kind; a second call only repeats that.
    void Close();

    // The join's kinds: 1 the audio engine's device, 2 the game's own frames. Any other value keeps the kind.
    void SetKinds(int32 InputKind, int32 OutputKind);
    void SetRecorderMode(ERTCAudioDeviceMode Mode);
    void SetRendererMode(ERTCAudioDeviceMode Mode);
    void SetAutoGainControl(bool bOn)
    {
        AgcEnabled.store(bOn ? 1 : 0);
    }
    // Nothing to do: the room sets a joining participant's request from IsReceivingEnabled.
    void ParticipantJoined(const FWideString&) {}
    // The global receiving switch; a joining participant's subscription request starts from it.
    bool IsReceivingEnabled() const
    {
        return bReceivingEnabled;
    }
    // Requests or releases one participant's audio; a request made before the participant's channel opens waits
    // for it. The step completion is called once, with TAV_Success or the conference client's mapped error.
    void UpdateParticipantSubscription(const TSharedPointer<FRTCParticipant>& Participant, bool bSubscribe,
                                       TCallable<void(TAV_EResult)>&& StepCompletion);
    // One participant (a valid id), or every participant and those who join later (an invalid one). The completion
    // is called once, after the last answer, with TAV_Success or the last error; TAV_Canceled when the channel goes.
    void UpdateReceiving(FProductUserId ParticipantId, bool bEnabled, TCallable<void(TAV_EResult)>&& Completion);
    void OnParticipantAudioOpened(FProductUserId ParticipantId);
    // The volume of one participant's separate audio (a valid id), or of every participant and the room's default
    // (an invalid one); TAV_NotFound for a participant the room does not hold.
    TAV_EResult UpdateParticipantVolume(FProductUserId ParticipantId, float Volume);
    // The conference client's audio events of the room, each holding only the channel's weak reference.
    void BindConferenceEvents(LibRtc::FAudioChannelGroupEvents& Events);

    bool IsEchoCancellationEnabled() const
    {
        return bAecEnabled;
    }
    float GetInputVolume() const
    {
        return InputVolume.load();
    }
    float GetOutputVolume() const
    {
        return OutputVolume.load();
    }
    bool IsAutoGainControlOn() const
    {
        return AgcEnabled.load() != 0;
    }
    int32 GetInputKind() const
    {
        return int32(RecorderMode);
    }
    int32 GetOutputKind() const
    {
        return int32(RendererMode);
    }
    const TOptionalValue<int32>& GetLastMuteReason() const
    {
        return LastMuteReason;
    }
#if TAV_TEST_SEAMS
    void SetLastMuteReasonForTesting(TOptionalValue<int32> Reason)
    {
        LastMuteReason = Reason;
    }
#endif
    ERTCAudioStatus GetSendingStatus() const
    {
        return ERTCAudioStatus(SendingStatus.load());
    }
    // How often the local participant's audio record was announced as updated.
    int32 GetLocalUpdateCount() const
    {
        return LocalUpdates;
    }

    // FRTCAudioTransferOwner
    TWeakPointer<FRTCAudioTransferOwner> GetOwnerWeak() const override;
    TWeakPointer<FRTCPlatform> GetPlatform() const override
    {
        return Platform;
    }
    TSharedPointer<IAudioRecorder> GetRecorder() const override
    {
        return Recorder.Load();
    }
    TSharedPointer<IAudioRenderer> GetRenderer() const override
    {
        return Renderer.Load();
    }
    bool IsConnected() const override;
    LibRtc::FConferenceContext GetConferenceKey() const override
    {
        return Key;
    }
    TSharedPointer<LibRtc::FAudioChannelManager> GetAudioChannelManager() const override
    {
        return Conference.Manager;
    }
    const char16_t* GetLogSuffix() const override
    {
        return *LogContext;
    }
    void UpdateMuteStateAndReason() override;
    void UpdateAEC(bool bEnabled) override;
    void NotifyInputState(ERecorderState State) override;
    void NotifyOutputState(ERendererState State) override;
    TAV_EResult MapConferenceResult(int32 Code) const override;

    TArray<ERecorderState> TakeInputStates();
    TArray<ERendererState> TakeOutputStates();

private:
    FRTCParticipant* LocalParticipant() const;
    // The conference client's guards, then the session of the room's key; 0 when all pass.
    int32 CheckConference() const;
    // Sends the mute change and remembers it; an error answer puts the previous reason back unless a later request
    // has replaced it. Answer gets the code and whether the request is still the latest.
    void SendMuteChange(bool bMute, TOptionalValue<int32> Reason, TCallable<void(int32)>&& Answer);
    void SetLocalStatus(ERTCAudioStatus Value);
    void NotifyLocalParticipantUpdated();
    // The participant-channel events of the conference client (failed, opened, closed), each holding the weak self.
    void BindParticipantChannelEvents(LibRtc::FAudioChannelGroupEvents& Events);

    TWeakPointer<FRTCPlatform> Platform;
    TWeakPointer<FRTCRoomState> RoomState;
    TWeakPointer<FRTCAudio> CachedWeakSelf;
    FRTCAudioConference Conference;
    LibRtc::FConferenceContext Key;
    FWideString LogContext;
    // Replaced on the game thread at a join and a leave while the game's own thread sends through the recorder.
    TAtomicSharedPointer<IAudioRecorder> Recorder;
    TAtomicSharedPointer<IAudioRenderer> Renderer;
    ERTCAudioDeviceMode RecorderMode = ERTCAudioDeviceMode::Stub;
    ERTCAudioDeviceMode RendererMode = ERTCAudioDeviceMode::Stub;
    bool bAecEnabled;
    bool bReceivingEnabled = true;
    TOptionalValue<int32> LastMuteReason = 1;
    uint64 MuteRequestSerial = 0;
    int32 LocalUpdates = 0;
    std::mutex StatesLock;
    TArray<ERecorderState> InputStates;
    TArray<ERendererState> OutputStates;
};
} // namespace Vell::Tarnwick
