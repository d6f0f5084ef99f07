/// \file The connection service: joining and leaving the media server, and the publish and subscribe operations,
/// each queued as a conference task that runs once the conference has its RTCP connection.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ConferenceServiceInterfaces.h"

#include <mutex>

namespace LibRtc
{
class FConnectionEventSink;
class FMediaServiceClient;
class FRtcpClient;
class FReservedPoolAudioChannel;
class FRtcpVideoChannel;
class FTickService;
class FWebSocketFactory;

// A conference task body: (conference, RTCP connection).
using FConnectionTaskBody = TCallable<void(const TSharedPointer<FConference>&, const TSharedPointer<FRtcpConnection>&)>;

// Which channel receives a participant's routed audio (reserved streams). Read on the WebRTC thread: the game
// thread swaps in a new copy, readers take the current one under a short lock and look up without it.
class FReservedAudioRoutes
{
public:
    void Set(const FWideString& ParticipantId, const TSharedPointer<FReservedPoolAudioChannel>& Channel);
    // Null when the participant has none or its channel has gone.
    TSharedPointer<FReservedPoolAudioChannel> Find(const FWideString& ParticipantId) const;

private:
    using FRoutes = THashMap<FWideString, TWeakPointer<FReservedPoolAudioChannel>>;
    mutable std::mutex Lock;
    TSharedPointer<const FRoutes> Current;
};

class FConnectionService : public IConnectionService, public TSharedSelf<FConnectionService>
{
public:
    FConnectionService(TSharedPointer<FConnectionEventSink> InConnectionEvents,
                       TSharedPointer<FWebSocketFactory> InWebSockets, TSharedPointer<FMediaServiceClient> InMedia,
                       TSharedPointer<IClientEventSink> InClientEvents, TSharedPointer<FTickService> InTicks,
                       TSharedPointer<FRtcpClient> InRtcpClient);
    ~FConnectionService() override;

    void JoinConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion) override;
    // Always 0 and an empty text.
    void LeaveConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion) override;
    void PublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool) override;
    void PublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool) override;
    void PublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool) override;
    void UnpublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool) override;
    void UnpublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool) override;
    void UnpublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool) override;
    void SubscribeVideo(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                        FParticipantChannelCompletion Completion, bool) override;
    void SubscribeData(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                       FParticipantChannelCompletion Completion, bool) override;
    void SubscribeAudio(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                        FParticipantChannelCompletion Completion, bool) override;
    void UnsubscribeVideo(const TSharedPointer<FConference>& Conference,
                          const TSharedPointer<FParticipant>& Participant, FParticipantChannelCompletion Completion,
                          bool) override;
    void UnsubscribeData(const TSharedPointer<FConference>& Conference, const TSharedPointer<FParticipant>& Participant,
                         FParticipantChannelCompletion Completion, bool) override;
    void UnsubscribeAudio(const TSharedPointer<FConference>& Conference,
                          const TSharedPointer<FParticipant>& Participant, FParticipantChannelCompletion Completion,
                          bool) override;
    void RecoverConferenceState(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FRtcpConnection>& Connection) override;

    // Runs the body on the conference's RTCP connection now, or once the connection is set up. The conference is
    // held weakly: a body whose conference has gone does not run (its completion guard answers 4008).
    static void QueueConferenceTask(const char16_t* TaskName, const TSharedPointer<FConference>& Conference,
                                    FConnectionTaskBody Body);

private:
    template <bool bVideo>
    void SubscribeWaitPresentedStream(const TSharedPointer<FConference>& Conference,
                                      const TSharedPointer<FParticipant>& Participant,
                                      FParticipantChannelCompletion Completion);
    void SubscribeCompletionAudio(const TSharedPointer<FConference>& Conference,
                                  const TSharedPointer<FParticipant>& Participant,
                                  FParticipantChannelCompletion Completion);
    // Makes the outgoing video channel on the signalling thread and hands it (maybe empty) to Then on the session's
    // next tick.
    void CreateOwnVideo(const FConference& Conference, const TSharedPointer<FRtcpConnection>& Connection,
                        TCallable<void(const TSharedPointer<FRtcpVideoChannel>&)> Then) const;
    // The own video on the new connection: made on the signalling thread, attached on the next tick.
    void RecoverOwnVideo(const TSharedPointer<FConference>& Conference,
                         const TSharedPointer<FRtcpConnection>& Connection);
    void ScheduleOnTick(const FConference& Conference, TCallable<void()> Step) const;
    void SendPosition(const TSharedPointer<FConference>& Conference) const;

    TSharedPointer<FConnectionEventSink> ConnectionEvents;
    TSharedPointer<FWebSocketFactory> WebSockets;
    TSharedPointer<FMediaServiceClient> Media;
    TSharedPointer<IClientEventSink> ClientEvents;
    TSharedPointer<FTickService> Ticks;
    TSharedPointer<FRtcpClient> RtcpClient;
    TSharedPointer<FReservedAudioRoutes> Routes = MakeShared<FReservedAudioRoutes>();
};

} // namespace LibRtc
