/// \file The least stand-ins for a room's audio and video channels, behind the names and calls the room
/// makes of them: each notes what it was told and answers TAV_Success. The room audio, RTCAudio and RTCVideo issues
/// replace them; the data channel is Sdk/Rtc/Data/RTCData.h.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "tav_result.h"

#include <atomic>

namespace Vell::Tarnwick
{
struct FRTCRoomState;

class FRTCAudio
{
public:
    // Echo cancellation is on unless the setting turned it off when the channel was made.
    explicit FRTCAudio(bool bInEchoCancellation) : bEchoCancellation(bInEchoCancellation) {}

    void SetRoomState(const TSharedPointer<FRTCRoomState>& State) { RoomState = State; }
    void UpdateInput(const FWideString& DeviceId, bool bPlatformAec, TCallable<void(TAV_EResult)>&& Completion)
    {
        InputDeviceId = DeviceId;
        bInputPlatformAec = bPlatformAec;
        if (Completion.IsBound())
        {
            Completion(TAV_Success);
        }
    }
    void UpdateOutput(const FWideString& DeviceId, TCallable<void(TAV_EResult)>&& Completion)
    {
        OutputDeviceId = DeviceId;
        if (Completion.IsBound())
        {
            Completion(TAV_Success);
        }
    }
    void UpdateInputVolume(float Volume) { InputVolume.store(Volume); }
    void UpdateOutputVolume(float Volume) { OutputVolume.store(Volume); }
    // 1: the audio engine's device, 2: the game's own frames.
    void SetKinds(int32 InInputKind, int32 InOutputKind)
    {
        InputKind = InInputKind;
        OutputKind = InOutputKind;
    }
    void SetAutoGainControl(bool bOn) { bAutoGainControl.store(bOn); }
    void ParticipantJoined(const FWideString&) {}
    void Close() { bClosed = true; }

    bool IsEchoCancellationEnabled() const { return bEchoCancellation; }
    float GetInputVolume() const { return InputVolume.load(); }
    float GetOutputVolume() const { return OutputVolume.load(); }
    bool IsAutoGainControlOn() const { return bAutoGainControl.load(); }
    int32 GetInputKind() const { return InputKind; }
    int32 GetOutputKind() const { return OutputKind; }
    bool IsClosed() const { return bClosed; }

private:
    TWeakPointer<FRTCRoomState> RoomState;
    FWideString InputDeviceId;
    FWideString OutputDeviceId;
    std::atomic<float> InputVolume{50.0f};
    std::atomic<float> OutputVolume{50.0f};
    std::atomic<bool> bAutoGainControl{false};
    bool bEchoCancellation;
    bool bInputPlatformAec = true;
    bool bClosed = false;
    int32 InputKind = 1;
    int32 OutputKind = 1;
};

// The data and video channels: availability (cleared at each join) and the publish-active flag the room's release
// clears.
class FRTCMediaChannelStandIn
{
public:
    void SetRoomState(const TSharedPointer<FRTCRoomState>& State) { RoomState = State; }
    std::atomic<bool> Available{false};
    std::atomic<bool> PublishActive{false};
    // The receive default of new participants.
    bool ReceiveByDefault() const { return true; }

private:
    TWeakPointer<FRTCRoomState> RoomState;
};

class FRTCVideo : public FRTCMediaChannelStandIn
{
};
} // namespace Vell::Tarnwick
