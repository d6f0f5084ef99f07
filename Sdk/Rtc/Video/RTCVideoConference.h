/// \file What the room video channel asks of the conference client's video-channel managers, behind one face so a
/// test can record the requests. The default forwards to the conference client; every completion is called once.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/VideoBuffer.h"

namespace Vell::Tarnwick
{
using FRTCVideoCompletion = TCallable<void(int32)>;

class IRTCVideoConference
{
public:
    virtual ~IRTCVideoConference() = default;
    virtual void OpenOwnChannel(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                                bool bMuted) = 0;
    virtual void ChangeVideoMuteState(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                                      bool bMute) = 0;
    virtual void Subscribe(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                           const FWideString& ParticipantId) = 0;
    virtual void Unsubscribe(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                             const FWideString& ParticipantId) = 0;
    virtual void UpdatePreferredQuality(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext& Key,
                                        const FWideString& ParticipantId, int32 Width, int32 Height,
                                        int32 FrameRate) = 0;
    // Any thread; consumes the buffer on every path.
    virtual int32 PushVideo(const LibRtc::FConferenceContext& Key, LibRtc::VideoBuffer&& Buffer) = 0;
};

// The face in use: the test's when one is set, else the conference client's.
TSharedPointer<IRTCVideoConference> GetRTCVideoConference();
#if TAV_TEST_SEAMS
// Tests only; an empty pointer restores the conference client.
void SetRTCVideoConferenceForTesting(TSharedPointer<IRTCVideoConference> Conference);
#endif
} // namespace Vell::Tarnwick
