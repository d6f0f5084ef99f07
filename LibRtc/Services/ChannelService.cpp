/*
 * Carries out a conference's channel operations: data sends, mute changes, audio-processing
 * switches, preferred video quality, user position, and the start and stop of audio push and pop.
 * An audio mute call changes a flag on the channel, re-evaluates the push state, then sends the
 * combined flags to the transport on the signalling thread; a completion comes back from there
 * through the session's ticker. Steps deferred to a tick hold the conference weakly and pin it
 * again when they run, so one released in between is skipped. The start and stop checks compare
 * stored flags with the participants and raise an event only on a change, so repeated calls are
 * harmless. The injected services may be empty and are tested before use, while the conference and
 * its own participant must exist.
 */
#include "LibRtc/Services/ChannelService.h"

#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/Transport/RtcpClient.h"

#include <cmath>

namespace LibRtc
{
namespace
{
// Decides whether outgoing audio has a listener. An empty participant list gives false, so a
// conference without participants neither starts a push nor keeps an active channel pushing.
bool HasUnblockedParticipant(const FConference& Conference)
{
    for (const TSharedPointer<FParticipant>& Participant : Conference.Participants)
    {
        if (!Participant->bBlocked)
            return true;
    }
    return false;
}

// A participant counts as an audio source only when all hold: it has a connection, that connection
// has an audio channel, it is not blocked, and its publication value is 0 or 1. The connection is
// tested first because the channel is read through it.
bool GivesAudio(const FParticipant& Participant)
{
    return Participant.Connection && Participant.Connection->AudioChannel && !Participant.bBlocked &&
           (Participant.AudioPublication == 0 || Participant.AudioPublication == 1);
}

bool HasPoppableParticipant(const FConference& Conference)
{
    for (const TSharedPointer<FParticipant>& Participant : Conference.Participants)
    {
        if (GivesAudio(*Participant))
            return true;
    }
    return false;
}

// Empty while the own participant has no connection or the connection has no audio channel; the
// push methods treat both cases alike.
TSharedPointer<FAudioChannel> OwnAudioChannel(const FConference& Conference)
{
    const FParticipant& Own = *Conference.OwnParticipant;
    return Own.Connection ? Own.Connection->AudioChannel : nullptr;
}

// An unbound completion is allowed, so callers can pass one on without testing it.
void Complete(FResultCompletion& Completion)
{
    if (Completion.IsBound())
        Completion(EResultCode::Success);
}
} // namespace

// Sends one chunk through the transport currently attached to the channel. The caller gives up its
// channel reference, and the local one keeps the channel alive until the push returns.
int32 FChannelService::SendDataChunk(TSharedPointer<FConferenceDataChannel>&& Channel, FDataChunkView Chunk,
                                     const FDataSendOptions& Options, uint64& OutTaken)
{
    const TSharedPointer<FConferenceDataChannel> Held = std::move(Channel);
    // Zeroed before the first exit, so a BrokenStreaming result comes with a count of 0 rather
    // than the caller's old value.
    OutTaken = 0;
    const TSharedPointer<FRtcpDataChannelBase> Transport = Held ? Held->RtcpChannel.Load() : nullptr;
    if (!Transport)
        return static_cast<int32>(EResultCode::BrokenStreaming);
    return static_cast<int32>(Transport->PushData(Chunk, Options, OutTaken));
}

bool FChannelService::SendVideoFrame(TSharedPointer<FVideoChannel>&& Channel, const TSharedPointer<FVideoFrame>&)
{
    const TSharedPointer<FVideoChannel> Held = std::move(Channel);
    return false;
}

// Runs the step on a tick of the conference's session. With no tick service it runs on the calling
// thread before this returns, so a caller must not hold anything the step needs to take.
void FChannelService::ScheduleOnTick(const TSharedPointer<FTickService>& Ticks, const FConference& Conference,
                                     TCallable<void()> Step)
{
    if (!Ticks)
    {
        Step();
        return;
    }
    Ticks->GetTicker(Conference.Context.SessionId)
        ->AddTickEvent(
            [Step = std::move(Step)]() mutable
            {
                Step();
                return 1;
            });
}

// Sends the transport one mute state made from the local and the remote flag, then runs Then if
// bound. Either flag is enough: with local 0 and remote 1 the transport stays muted, so a local
// unmute does not lift a remote one. The channel must have its transport set, which the callers
// check.
void FChannelService::PostMuteState(const TSharedPointer<FAudioChannel>& Channel, TCallable<void()> Then)
{
    // Both flags as they are now: the signalling thread must not see a later half-made change.
    const bool bMuted = Channel->bMuted.load() != 0 || Channel->bRemoteMuted.load() != 0;
    // The transport is loaded now and held by the step, so a later change of the channel's
    // transport does not redirect this state to another one.
    TCallable<void()> Step = [Transport = Channel->RtcpChannel.Load(), bMuted, Then = std::move(Then)]() mutable
    {
        Transport->ChangeMuteState(bMuted);
        if (Then.IsBound())
            Then();
    };
    if (!RtcClient)
    {
        Step();
        return;
    }
    // The step is dropped with a stopped thread; its completion must not go with it.
    TSharedPointer<TCallable<void()>> Shared = MakeShared<TCallable<void()>>(std::move(Step));
    // A false result means the thread did not take the step, so it runs here instead. Sharing the
    // callable is what keeps it reachable after the lambda has been handed over.
    if (!RtcClient->InvokeOnThread(EThreadContext::Signaling, [Shared]() { (*Shared)(); }))
        (*Shared)();
}

// Sends the flags to the transport and reports success afterwards. Without a transport there is
// nothing to wait for, so the completion runs inside this call. Otherwise it goes from the
// signalling thread to a session tick, and is called only if both the conference and the channel
// still exist there.
void FChannelService::ChangeOwnAudioMuteState(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FAudioChannel>& Channel,
                                              FResultCompletion Completion)
{
    if (!Channel->RtcpChannel.IsSet())
    {
        Complete(Completion);
        return;
    }
    const TWeakPointer<FConference> WeakConference = Conference;
    const TWeakPointer<FAudioChannel> WeakChannel = Channel;
    // Captures the tick service itself rather than this object, so the continuation does not
    // depend on the channel service still being alive.
    TCallable<void()> Then =
        [Ticks = TickService, WeakConference, WeakChannel, Completion = std::move(Completion)]() mutable
    {
        const TSharedPointer<FConference> Pinned = WeakConference.Pin();
        if (!Pinned)
            return;
        ScheduleOnTick(Ticks, *Pinned,
                       [WeakConference, WeakChannel, Completion = std::move(Completion)]() mutable
                       {
                           if (WeakConference.Pin() && WeakChannel.Pin())
                               Complete(Completion);
                       });
    };
    PostMuteState(Channel, std::move(Then));
}

// The flag must change before the transport step is posted, because that step takes its state from
// the flags at posting time.
void FChannelService::MuteAudio(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FAudioChannel>& Channel, TOptionalValue<int32> Reason,
                                FResultCompletion Completion)
{
    FRtcScope Scope("LibRtc::FChannelService::MuteAudio");
    Channel->bMuted.exchange(1);
    Channel->MuteReason = Reason;
    if (MediaService)
        MediaService->MuteAudio(Conference, Reason);
    // Muting alone does not end the push: while the own channel exists and one participant is
    // unblocked, this changes nothing.
    StopAudioPushIfNeeded(Conference, false);
    ChangeOwnAudioMuteState(Conference, Channel, std::move(Completion));
}

void FChannelService::UnmuteAudio(const TSharedPointer<FConference>& Conference,
                                  const TSharedPointer<FAudioChannel>& Channel, FResultCompletion Completion)
{
    FRtcScope Scope("LibRtc::FChannelService::UnmuteAudio");
    Channel->bMuted.exchange(0);
    if (MediaService)
        MediaService->UnmuteAudio(Conference);
    StartAudioPushIfNeeded(Conference, false);
    ChangeOwnAudioMuteState(Conference, Channel, std::move(Completion));
}

// Unlike the audio case, no transport step follows, so the completion runs before this returns.
void FChannelService::MuteVideo(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FVideoChannel>& Channel, FResultCompletion Completion)
{
    FRtcScope Scope("LibRtc::FChannelService::MuteVideo");
    Channel->bMuted.exchange(1);
    if (MediaService)
        MediaService->MuteVideo(Conference);
    Complete(Completion);
}

void FChannelService::UnmuteVideo(const TSharedPointer<FConference>& Conference,
                                  const TSharedPointer<FVideoChannel>& Channel, FResultCompletion Completion)
{
    FRtcScope Scope("LibRtc::FChannelService::UnmuteVideo");
    Channel->bMuted.exchange(0);
    if (MediaService)
        MediaService->UnmuteVideo(Conference);
    Complete(Completion);
}

// Sets only the remote flag and leaves the local one alone, so each side can lift just its own
// mute. The media service is not told, and there is no completion to report.
void FChannelService::RemoteMuteAudio(const TSharedPointer<FConference>& Conference,
                                      const TSharedPointer<FAudioChannel>& Channel)
{
    FRtcScope Scope("LibRtc::FChannelService::RemoteMuteAudio");
    Channel->bRemoteMuted.exchange(1);
    if (Channel->RtcpChannel.IsSet())
        PostMuteState(Channel, nullptr);
    StopAudioPushIfNeeded(Conference, false);
}

void FChannelService::RemoteUnmuteAudio(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FAudioChannel>& Channel, int32)
{
    FRtcScope Scope("LibRtc::FChannelService::RemoteUnmuteAudio");
    Channel->bRemoteMuted.exchange(0);
    if (Channel->RtcpChannel.IsSet())
        PostMuteState(Channel, nullptr);
    StartAudioPushIfNeeded(Conference, false);
}

// The transport video channel has no mute of its own yet: only the flag changes.
void FChannelService::RemoteMuteVideo(const TSharedPointer<FConference>&, const TSharedPointer<FVideoChannel>& Channel,
                                      int32)
{
    FRtcScope Scope("LibRtc::FChannelService::RemoteMuteVideo");
    Channel->bRemoteMuted.exchange(1);
}

void FChannelService::RemoteUnmuteVideo(const TSharedPointer<FConference>&,
                                        const TSharedPointer<FVideoChannel>& Channel, int32)
{
    FRtcScope Scope("LibRtc::FChannelService::RemoteUnmuteVideo");
    Channel->bRemoteMuted.exchange(0);
}

// Shared body of the three audio switches: Switch picks the stored setting and Request the
// media-service call. An unchanged value ends it early. For example, with updates armed and both
// settings 0, enabling echo cancellation stores 1, disarms and requests an update; enabling noise
// suppression next stores 1 and stops at the armed test.
void FChannelService::UpdateSwitch(const TSharedPointer<FConference>& Conference, int32 FAudioSettings::*Switch,
                                   bool bEnabled, const char16_t* EventName, FSwitchRequest Request)
{
    const int32 Value = bEnabled ? 1 : 0;
    if (Conference->AudioSettings.*Switch == Value)
        return;
    Conference->AudioSettings.*Switch = Value;
    if (!Conference->bAudioSettingsUpdateArmed)
        return;
    // One reload per media connection: the next join response arms it again.
    Conference->bAudioSettingsUpdateArmed = false;
    const TWeakPointer<FConference> WeakConference = Conference;
    // The callback does not use the connection it is given; it only moves on to a session tick,
    // where the request is made.
    Conference->ExecuteOnRtcpConnection(
        EventName,
        [Ticks = TickService, Client = MediaService, WeakConference, Request](const TSharedPointer<FRtcpConnection>&)
        {
            const TSharedPointer<FConference> Pinned = WeakConference.Pin();
            if (!Pinned)
                return;
            // The step captures the weak pointer, not the pinned one, so waiting for the tick does
            // not prolong the conference's life.
            ScheduleOnTick(Ticks, *Pinned,
                           [Client, WeakConference, Request]()
                           {
                               const TSharedPointer<FConference> Target = WeakConference.Pin();
                               if (Client && Target)
                                   ((*Client).*Request)(Target);
                           });
        });
}

void FChannelService::UpdateAEC(const TSharedPointer<FConference>& Conference, bool bEnabled)
{
    UpdateSwitch(Conference, &FAudioSettings::EchoCancellation, bEnabled, u"UpdateAEC",
                 &FMediaServiceClient::UpdateAEC);
}

void FChannelService::UpdateNS(const TSharedPointer<FConference>& Conference, bool bEnabled)
{
    UpdateSwitch(Conference, &FAudioSettings::NoiseSuppression, bEnabled, u"UpdateNS", &FMediaServiceClient::UpdateNS);
}

void FChannelService::UpdateAGC(const TSharedPointer<FConference>& Conference, bool bEnabled)
{
    UpdateSwitch(Conference, &FAudioSettings::AutomaticGainControl, bEnabled, u"UpdateAGC",
                 &FMediaServiceClient::UpdateAGC);
}

// The wanted quality is kept on the channel even without a media service, and the completion
// reports success in either case, within this call.
void FChannelService::UpdatePreferredQuality(const TSharedPointer<FConference>& Conference,
                                             const TSharedPointer<FParticipant>& Participant,
                                             const TSharedPointer<FIncomingVideoChannel>& Channel, int32 Width,
                                             int32 Height, int32 Framerate, FResultCompletion Completion)
{
    FRtcScope Scope("LibRtc::FChannelService::UpdatePreferredQuality");
    Channel->PreferredQuality = FVideoQuality{Width, Height, Framerate};
    if (MediaService)
        MediaService->UpdatePreferredQuality(Conference, Participant->Id, Width, Height, Framerate);
    Complete(Completion);
}

// Merges position changes into at most one request per tick. While a position is pending, further
// calls only overwrite it: (1,0,0) followed by (2,0,0) before the tick sends just (2,0,0).
void FChannelService::UpdateUserPosition(const TSharedPointer<FConference>& Conference, const float (&Position)[3])
{
    FRtcScope Scope("LibRtc::FChannelService::UpdateUserPosition");
    FParticipant& Own = *Conference->OwnParticipant;
    if (!Own.bPositionPending)
    {
        const TWeakPointer<FConference> WeakConference = Conference;
        ScheduleOnTick(TickService, *Conference,
                       [Client = MediaService, WeakConference]()
                       {
                           const TSharedPointer<FConference> Target = WeakConference.Pin();
                           if (!Target || !Target->OwnParticipant->bPositionPending)
                               return;
                           FParticipant& Local = *Target->OwnParticipant;
                           // Cleared before the comparison, so even when nothing is sent the next
                           // call schedules a new step.
                           Local.bPositionPending = false;
                           bool bMoved = false;
                           // One axis differing by more than the limit is enough. Near 1.0
                           // neighbouring floats are about 1e-7 apart, so any change there counts;
                           // the limit only filters tiny differences close to zero.
                           for (int32 Axis = 0; Axis < 3; ++Axis)
                               bMoved |= std::fabs(Local.PendingPosition[Axis] - Local.LastSentPosition[Axis]) > 1e-8f;
                           if (!bMoved)
                               return;
                           for (int32 Axis = 0; Axis < 3; ++Axis)
                               Local.LastSentPosition[Axis] = Local.PendingPosition[Axis];
                           if (Client)
                               Client->UpdateUserPosition(Target, Local.PendingPosition[0], Local.PendingPosition[1],
                                                          Local.PendingPosition[2]);
                       });
    }
    for (int32 Axis = 0; Axis < 3; ++Axis)
        Own.PendingPosition[Axis] = Position[Axis];
    Own.bPositionPending = true;
}

// Activates the own audio channel once someone can hear it. An already active channel ends the
// check, which makes repeated calls do nothing.
void FChannelService::StartAudioPushIfNeeded(const TSharedPointer<FConference>& Conference, bool)
{
    const FParticipant& Own = *Conference->OwnParticipant;
    const TSharedPointer<FAudioChannel> Channel = OwnAudioChannel(*Conference);
    if (!Channel || (Own.AudioPublication != 0 && Own.AudioPublication != 1) || Channel->IsActive() ||
        !HasUnblockedParticipant(*Conference))
        return;
    Channel->Activate();
    // Tracked apart from the channel's own state: a replacement channel activated while the
    // conference is still marked as pushing raises no second started event.
    if (!Conference->bAudioPushing)
    {
        Conference->bAudioPushing = true;
        if (EventSink)
            EventSink->PushAudioStarted(Conference);
    }
}

// With an own channel, the push stops only when that channel is active and every participant is
// blocked: with two participants and one blocked it goes on. With no own channel the participants
// are not consulted, and a push still marked as running is ended.
void FChannelService::StopAudioPushIfNeeded(const TSharedPointer<FConference>& Conference, bool)
{
    if (const TSharedPointer<FAudioChannel> Channel = OwnAudioChannel(*Conference))
    {
        if (!Channel->IsActive() || HasUnblockedParticipant(*Conference))
            return;
        Channel->Deactivate();
    }
    if (Conference->bAudioPushing)
    {
        Conference->bAudioPushing = false;
        if (EventSink)
            EventSink->PushAudioStopped(Conference);
    }
}

// Playback begins when the registry finds an audio link for this conference and at least one
// participant gives audio. No channel is activated here; the flag and the event are the whole
// change.
void FChannelService::StartAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool)
{
    if (!AudioLinks || !AudioLinks->FindAny(1, Conference->Context) || Conference->bAudioPopping ||
        !HasPoppableParticipant(*Conference))
        return;
    // Set before the event, so a sink that calls back into this check finds playback already
    // started and gets no second event.
    Conference->bAudioPopping = true;
    if (EventSink)
        EventSink->PopAudioStarted(Conference);
}

// Mirror of the start: ends playback when the last audio source is gone, for example after the
// only publishing participant is blocked. It needs an audio link too; without one the flag stays
// as it is and no event is raised.
void FChannelService::StopAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool)
{
    if (!AudioLinks || !AudioLinks->FindAny(1, Conference->Context) || !Conference->bAudioPopping ||
        HasPoppableParticipant(*Conference))
        return;
    Conference->bAudioPopping = false;
    if (EventSink)
        EventSink->PopAudioStopped(Conference);
}
} // namespace LibRtc
