/// \file FChannelService: the channel-level operations of a conference: own and remote mutes, the voice-processing
/// switches, preferred quality, position, the data and video sends and the push and pop bookkeeping.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ConferenceServiceInterfaces.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
class FAudioChannel;
class FConferenceDataChannel;
class FIncomingVideoChannel;
class FMediaServiceClient;
class FRtcpClient;
class FTickService;
class FVideoChannel;
template <typename Content> class TChannelLinkRegistry;
struct AudioContentType;

// One per process; it keeps no state of its own: flags live in the conference and its channel records. Game
// thread; only the RTCP channel's mute change runs on the signalling thread, and its completion comes back on the
// conference's session tick (dropped when the conference or the record is gone by then). Every reference may be
// unset: its request is then skipped, a tick step runs at once.
class FChannelService : public IChannelService
{
public:
    ~FChannelService() override = default;
    // The RTCP data channel's result code; the payload bytes taken on success.
    int32 SendDataChunk(TSharedPointer<FConferenceDataChannel>&& Channel, FDataChunkView Chunk,
                        const FDataSendOptions& Options, uint64& OutTaken) override;
    // No transport video channel exists yet: refused.
    bool SendVideoFrame(TSharedPointer<FVideoChannel>&& Channel, const TSharedPointer<FVideoFrame>& Frame) override;

    void MuteVideo(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>& Channel,
                   FResultCompletion Completion) override;
    void MuteAudio(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>& Channel,
                   TOptionalValue<int32> Reason, FResultCompletion Completion) override;
    void UnmuteVideo(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>& Channel,
                     FResultCompletion Completion) override;
    void UnmuteAudio(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>& Channel,
                     FResultCompletion Completion) override;
    void RemoteMuteVideo(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>& Channel,
                         int32 Value) override;
    void RemoteMuteAudio(const TSharedPointer<FConference>& Conference,
                         const TSharedPointer<FAudioChannel>& Channel) override;
    void RemoteUnmuteVideo(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>& Channel,
                           int32 Value) override;
    void RemoteUnmuteAudio(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>& Channel,
                           int32 Value) override;
    // A change while media is ready reloads the media connection once; further changes until the next join
    // response are only stored, and the reload picks up all three.
    void UpdateAEC(const TSharedPointer<FConference>& Conference, bool bEnabled) override;
    void UpdateNS(const TSharedPointer<FConference>& Conference, bool bEnabled) override;
    void UpdateAGC(const TSharedPointer<FConference>& Conference, bool bEnabled) override;
    void UpdatePreferredQuality(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FParticipant>& Participant,
                                const TSharedPointer<FIncomingVideoChannel>& Channel, int32 Width, int32 Height,
                                int32 Framerate, FResultCompletion Completion) override;
    // Coalesced: at most one "position" per session tick, the last value, none within 1e-8 of the last sent.
    void UpdateUserPosition(const TSharedPointer<FConference>& Conference, const float (&Position)[3]) override;
    // The push and pop notifications fire only when the conference's flag changes.
    void StartAudioPushIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) override;
    void StopAudioPushIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) override;
    void StartAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) override;
    void StopAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) override;

    TSharedPointer<IClientEventSink> EventSink;
    TSharedPointer<FMediaServiceClient> MediaService;
    TSharedPointer<TChannelLinkRegistry<AudioContentType>> AudioLinks;
    // The signalling thread; unset, the mute change runs on the caller's thread.
    TSharedPointer<FRtcpClient> RtcClient;
    TSharedPointer<FTickService> TickService;

    // Next tick of the conference's session, dropped when the session has no ticker; at once without a service.
    static void ScheduleOnTick(const TSharedPointer<FTickService>& Ticks, const FConference& Conference,
                               TCallable<void()> Step);

private:
    using FSwitchRequest = void (FMediaServiceClient::*)(const TSharedPointer<FConference>&);
    void UpdateSwitch(const TSharedPointer<FConference>& Conference, int32 FAudioSettings::*Switch, bool bEnabled,
                      const char16_t* EventName, FSwitchRequest Request);
    void ChangeOwnAudioMuteState(const TSharedPointer<FConference>& Conference,
                                 const TSharedPointer<FAudioChannel>& Channel, FResultCompletion Completion);
    void PostMuteState(const TSharedPointer<FAudioChannel>& Channel, TCallable<void()> Then);
};
} // namespace LibRtc
