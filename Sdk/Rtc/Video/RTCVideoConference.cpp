/// \file The conference client's video-channel managers behind the room video channel's face.
#include "Sdk/Rtc/Video/RTCVideoConference.h"

#include "Core/Base/NeverDestroyed.h"
#include "LibRtc/Core/ChannelManagers.h"
#include "LibRtc/Core/DataVideoChannelManagers.h"
#include "LibRtc/ServiceLocator.h"

#include <mutex>

namespace Vell::Tarnwick
{
namespace
{
// A manager gone (the services destroyed) answers as the conference client's shutdown would.
constexpr int32 VideoNoConferenceClient = int32(LibRtc::EResultCode::Unsupported);

LibRtc::FResultCompletion ForwardVideoCompletion(FRTCVideoCompletion&& Completion)
{
    return [Done = std::move(Completion)](LibRtc::EResultCode Code) mutable { Done(int32(Code)); };
}

class FConferenceVideo final : public IRTCVideoConference
{
public:
    void OpenOwnChannel(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key, bool bMuted) override
    {
        if (const auto Manager = LibRtc::GetChannelManager<LibRtc::VideoContentType>())
            Manager->OpenOwnChannel(ForwardVideoCompletion(std::move(Completion)), Key, bMuted);
        else
            Completion(VideoNoConferenceClient);
    }
    void ChangeVideoMuteState(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                              bool bMute) override
    {
        if (const auto Manager = LibRtc::GetVideoChannelManager())
            Manager->ChangeVideoMuteState(ForwardVideoCompletion(std::move(Completion)), Key, bMute);
        else
            Completion(VideoNoConferenceClient);
    }
    void Subscribe(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                   const FWideString& ParticipantId) override
    {
        if (const auto Manager = LibRtc::GetParticipantChannelManager<LibRtc::VideoContentType>())
            Manager->SubscribeToParticipantChannel(ForwardVideoCompletion(std::move(Completion)), Key, ParticipantId);
        else
            Completion(VideoNoConferenceClient);
    }
    void Unsubscribe(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                     const FWideString& ParticipantId) override
    {
        if (const auto Manager = LibRtc::GetParticipantChannelManager<LibRtc::VideoContentType>())
            Manager->UnsubscribeFromParticipantChannel(ForwardVideoCompletion(std::move(Completion)), Key,
                                                       ParticipantId);
        else
            Completion(VideoNoConferenceClient);
    }
    void UpdatePreferredQuality(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                                const FWideString& ParticipantId, int32 Width, int32 Height, int32 FrameRate) override
    {
        if (const auto Manager = LibRtc::GetVideoChannelManager())
            Manager->UpdatePreferredQuality(ForwardVideoCompletion(std::move(Completion)), Key, ParticipantId, Width,
                                            Height, FrameRate);
        else
            Completion(VideoNoConferenceClient);
    }
    int32 PushVideo(const LibRtc::FConferenceContext& Key, LibRtc::VideoBuffer&& Buffer) override
    {
        if (const auto Manager = LibRtc::GetVideoChannelManager())
            return int32(Manager->PushVideo(Key, std::move(Buffer)));
        Buffer.Release();
        return VideoNoConferenceClient;
    }
};

std::mutex& VideoTestLock()
{
    static std::mutex Lock;
    return Lock;
}

TSharedPointer<IRTCVideoConference>& VideoTestConference()
{
    static TNeverDestroyed<TSharedPointer<IRTCVideoConference>> Conference;
    return Conference.Get();
}
} // namespace

TSharedPointer<IRTCVideoConference> GetRTCVideoConference()
{
    {
        const std::lock_guard Guard(VideoTestLock());
        if (VideoTestConference())
            return VideoTestConference();
    }
    static const TNeverDestroyed<TSharedPointer<IRTCVideoConference>> Conference(MakeShared<FConferenceVideo>());
    return Conference.Get();
}

#if TAV_TEST_SEAMS
void SetRTCVideoConferenceForTesting(TSharedPointer<IRTCVideoConference> Conference)
{
    const std::lock_guard Guard(VideoTestLock());
    VideoTestConference() = std::move(Conference);
}
#endif
} // namespace Vell::Tarnwick
