/// \file FRTCVideoClient, the object behind the RTCVideo handle: the checks of each exported call, the hand-over to
/// the room's video channel, the notification registry or the conference client's frame service, and the release of
/// every frame the game sends.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Platform/GameCalls.h"
#include "tav_rtcvideo.h"

#include <atomic>
#include <shared_mutex>

namespace Vell::Tarnwick
{
class FRTCClient;
class FRTCPlatform;

// Game thread, except SendVideo and the releases (any thread).
class FRTCVideo;

class FRTCVideoClient : public TSharedSelf<FRTCVideoClient>
{
public:
    explicit FRTCVideoClient(TWeakPointer<FRTCClient> InOwner);
    virtual ~FRTCVideoClient();

    virtual uint64 AddNotifyVideoReceived(const TAV_RTCVideo_AddNotifyVideoReceivedOptions* Options, void* ClientData,
                                          TGameFunction<TAV_RTCVideo_OnVideoReceivedCallback> Callback);
    virtual void RemoveNotifyVideoReceived(uint64 NotificationId);
    virtual uint64 AddNotifyParticipantUpdated(const TAV_RTCVideo_AddNotifyParticipantUpdatedOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_RTCVideo_OnParticipantUpdatedCallback> Callback);
    virtual void RemoveNotifyParticipantUpdated(uint64 NotificationId);
    virtual TAV_EResult
    CreateOutgoingVideoFrameFormat(const TAV_RTCVideo_CreateOutgoingVideoFrameFormatOptions* Options);
    virtual TAV_EResult SetAdaptVideoFrameCallback(const TAV_RTCVideo_SetAdaptVideoFrameCallbackOptions* Options);
    virtual TAV_EResult SetVideoAllocationCallback(const TAV_RTCVideo_SetVideoAllocationCallbackOptions* Options,
                                                   void* ClientData);
    virtual TAV_EResult SetVideoReleaseCallback(const TAV_RTCVideo_SetVideoReleaseCallbackOptions* Options,
                                                void* ClientData);
    virtual TAV_EResult SendVideo(const TAV_RTCVideo_SendVideoOptions* Options);
    virtual void UpdateSending(const TAV_RTCVideo_UpdateSendingOptions* Options, void* ClientData,
                               TGameFunction<TAV_RTCVideo_OnUpdateSendingCallback> Callback);
    virtual void UpdateReceiving(const TAV_RTCVideo_UpdateReceivingOptions* Options, void* ClientData,
                                 TGameFunction<TAV_RTCVideo_OnUpdateReceivingCallback> Callback);
    virtual bool Init(const TSharedPointer<FRTCPlatform>& InPlatform);
    // Waits for the frames in flight (at most ShutdownWaitSeconds), then drops the release callback.
    virtual void Shutdown();
    virtual void Tick(float DeltaSeconds);

    int32 GetFramesInFlight() const { return FramesInFlight.load(); }
    static constexpr double ShutdownWaitSeconds = 5.0;

private:
    struct FRelease
    {
        void* ClientData = nullptr;
        TGameFunction<TAV_RTCVideo_OnVideoReleaseCallback> Callback = nullptr;
    };
    void ReleaseFrame(void* FrameHandle);
    template <typename HolderType>
    TSharedPointer<FRTCVideo> CheckUpdate(const char16_t* Api, int32 Version, TAV_ProductUserId LocalUser,
                                          const char* RoomName, HolderType& Holder);

    // Replaced on the game thread while releases read it on other threads: each release takes its own reference.
    TSharedPointer<const FRelease> ReleaseCallback;
    mutable std::shared_mutex ReleaseLock;
    std::atomic<int32> FramesInFlight{0};
    TWeakPointer<FRTCClient> Owner;
    TWeakPointer<FRTCPlatform> Platform;
};
} // namespace Vell::Tarnwick
