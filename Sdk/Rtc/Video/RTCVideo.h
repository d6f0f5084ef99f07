/// \file FRTCVideo, a room's video channel: the local user's sending wish and own channel, every participant's
/// video wishes and state, and the conference client's video events turned into the game's notifications. Every
/// request to the conference client is gated by Available, which nothing in this SDK sets: the wishes are recorded
/// and applied the moment a room allows video.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/VideoBuffer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/RoomState/RTCRoomNotifications.h"
#include "tav_result.h"
#include "tav_rtcvideo.h"

#include <atomic>

namespace Vell::Tarnwick
{
struct FRTCRoomState;
struct FRTCParticipant;

template <> struct TRTCNotifyKind<TAV_RTCVideo_ParticipantUpdatedCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::VideoParticipantUpdated;
    static constexpr const char16_t* Name = u"TAV_RTCVideo_ParticipantUpdatedCallbackInfo";
};
template <> struct TRTCNotifyKind<TAV_RTCVideo_VideoReceivedCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::VideoReceived;
    static constexpr const char16_t* Name = u"TAV_RTCVideo_VideoReceivedCallbackInfo";
};

// The name of a video status in log lines; "Unknown" for any other value.
const char16_t* RTCVideoStatusName(int32 Status);

// The eight conference video events, in the conference client's order; each holds only the room state's weak
// reference. Participant ids arrive as text.
struct FRTCVideoEventHandlers
{
    TCallable<void(int32)> OwnChannelFailed;
    TCallable<void(bool)> OwnMuteChangedRemotely;
    TCallable<void(const FWideString&, LibRtc::VideoBuffer&&)> VideoReceived;
    TCallable<void(const FWideString&, int32)> ParticipantChannelFailed;
    TCallable<void(const FWideString&)> ParticipantChannelOpened;
    TCallable<void(const FWideString&)> ParticipantChannelClosed;
    TCallable<void(const FWideString&, bool, int32)> ParticipantMuteChanged;
    TCallable<void(const FWideString&, bool)> ParticipantScreencastChanged;
};

// Game thread, except OnVideoReceived (a conference-client thread) and SendVideo (any thread).
class FRTCVideo : public TSharedSelf<FRTCVideo>
{
public:
    void SetRoomState(const TSharedPointer<FRTCRoomState>& State);

    // Opens the own channel; the completion gets the outcome once.
    void Publish(TCallable<void(TAV_EResult)>&& Completion);
    void UpdateSending(int32 State, TCallable<void(TAV_EResult)>&& Completion);
    // An invalid participant applies to every participant and to those who join later.
    void UpdateReceiving(FProductUserId Participant, bool bReceive, int32 Width, int32 Height, int32 FrameRate,
                         TCallable<void(TAV_EResult)>&& Completion);
    void NotifyParticipantUpdated(const FRTCParticipant& Participant);
    // Any thread: hands the frame to the conference client, which releases it; released here on a refusal.
    TAV_EResult SendVideo(LibRtc::VideoBuffer&& Buffer);

    void OnOwnChannelFailed(int32 Code);
    void OnOwnMuteChangedRemotely(bool bMuted);
    void OnVideoReceived(const FWideString& ParticipantId, LibRtc::VideoBuffer&& Frame);
    void OnParticipantChannelFailed(const FWideString& ParticipantId, int32 Code);
    void OnParticipantChannelOpened(const FWideString& ParticipantId);
    void OnParticipantChannelClosed(const FWideString& ParticipantId);
    void OnParticipantMuteChanged(const FWideString& ParticipantId, bool bMuted, int32 Status);
    void OnParticipantScreencastChanged(const FWideString& ParticipantId, bool bScreencast);

    // The receive default of new participants.
    bool ReceiveByDefault() const { return bReceiveAll; }
    int32 GetSendingState() const { return SendingState; }

    // The room's gate for every conference request; cleared by each join. Tests set it.
    std::atomic<bool> Available{false};
    std::atomic<bool> PublishActive{false};

private:
    struct FCompletionState;
    using FCompletionRef = TSharedPointer<FCompletionState>;
    FCompletionRef MakeCompletionState(TCallable<void(TAV_EResult)>&& Completion);
    void UpdateParticipantSubscription(FRTCParticipant& Participant, bool bSubscribe, const FCompletionRef& Call);
    void ApplyInitialMuteState(TCallable<void(TAV_EResult)>&& Completion);
    // The conference client's guards, then the session of the room's conference key; 0 when all pass.
    int32 CheckConference(bool bGameThread) const;
    TSharedPointer<FRTCParticipant> FindParticipant(FProductUserId Id) const;
    const FWideString& Context() const;

    FRTCRoomState* RoomState = nullptr;
    int32 SendingState = 1;
    bool bReceiveAll = true;
};

// Made by the room when it binds its conference events.
FRTCVideoEventHandlers MakeVideoEventHandlers(const TSharedPointer<FRTCRoomState>& State);
} // namespace Vell::Tarnwick
