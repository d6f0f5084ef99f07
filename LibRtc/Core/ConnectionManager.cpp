/// \file The connection manager's operations and the conversion of the caller's callbacks.
#include "LibRtc/Core/ConnectionManager.h"

#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/MigrationManager.h"

namespace LibRtc
{
namespace
{
// Carries out the caller's requests to join, leave and move a conference. Connect converts the
// options and callbacks, has the pool create the conference and queues the join on it; Leave finds
// the conference by its context and queues the departure. Their outcomes arrive later in
// completions that report to the client event sink. A failed join and a finished leave both close
// the gate, report, and then take the conference out of the pool, in that order. ForceReconnect
// queues nothing here: it consumes the conference's pending request flag and hands over to the
// migration manager.
template <typename Signature> TCallable<Signature> OrNoOp(const TCallable<Signature>& Callable)
{
    if (Callable.IsBound())
        return Callable;
    // The generic lambda accepts any argument list, so this one body serves callbacks with
    // different parameters, and the stored form can be called without first testing whether it is
    // bound.
    return [](auto&&...) {};
}

// Most switches arrive as bytes and are reduced with a test against zero, so a 2 counts as on just
// as a 1 does.
FConferenceOptions MakeConferenceOptions(const FConnectOptions& Options)
{
    FConferenceOptions Made;
    Made.ConferenceName = Options.ConferenceName;
    Made.MediaServerUrl = Options.MediaServerUrl;
    Made.RoomName = Options.RoomName;
    // Audio is on for every conference made here; the caller's options have no field to turn it
    // off.
    Made.bAudioEnabled = true;
    // Passed on as a number and not reduced to on or off: a 2 from the caller leaves here as 2,
    // where the switches below would turn it into true.
    Made.bEcho = static_cast<int32>(Options.bEcho);
    Made.bDtx = Options.bDtx != 0;
    Made.bDataEnabled = Options.bDataEnabled != 0;
    Made.bDataReliable = Options.bDataReliable != 0;
    Made.bVideoEnabled = Options.bVideoEnabled != 0;
    Made.VideoWidth = Options.VideoWidth;
    Made.VideoHeight = Options.VideoHeight;
    Made.VideoThirdValue = Options.VideoThirdValue;
    // The three bitrates are optional, and no default is filled in here for one the caller left
    // unset.
    Made.VideoStartBitrateKbps = Options.VideoStartBitrateKbps;
    Made.VideoMinBitrateKbps = Options.VideoMinBitrateKbps;
    Made.VideoMaxBitrateKbps = Options.VideoMaxBitrateKbps;
    // Codecs are added one by one in the caller's order.
    for (const FWideString& Codec : Options.VideoCodecs)
        Made.VideoCodecs.Add(Codec);
    Made.bSimulcast = Options.bSimulcast != 0;
    Made.bRtx = Options.bRtx != 0;
    Made.MigrationMode = Options.MigrationMode;
    Made.bReservedAudioStreams = Options.bReservedAudioStreams != 0;
    Made.ReservedAudioStreamsPoolSize = Options.ReservedAudioStreamsPoolSize;
    Made.bTestForceProximityRoom = Options.bTestForceProximityRoom != 0;
    Made.ForceProximityDistance = Options.ForceProximityDistance;
    return Made;
}

FAudioSettings MakeAudioSettings(const FConnectOptions& Options)
{
    // The switches are matched by position alone, so this order must stay in step with the one
    // documented at AudioSwitches. Experimental noise suppression is index 3 and experimental gain
    // control index 4; swapping them would compile and quietly set the wrong one. The bytes are
    // copied as they are.
    FAudioSettings Settings;
    Settings.EchoCancellation = Options.AudioSwitches[0];
    Settings.AutomaticGainControl = Options.AudioSwitches[1];
    Settings.NoiseSuppression = Options.AudioSwitches[2];
    Settings.ExperimentalNoiseSuppression = Options.AudioSwitches[3];
    Settings.ExperimentalGainControl = Options.AudioSwitches[4];
    Settings.HighPassFilter = Options.AudioSwitches[5];
    Settings.TypingSuppression = Options.AudioSwitches[6];
    return Settings;
}

// Closed gate, the error to the caller, out of the pool.
void EndWithError(IClientEventSink& ClientEvents, FConferencePool& Pool, const TSharedPointer<FConference>& Conference,
                  int32 Code, const FWideString& Message)
{
    // Closing comes first, so that other threads inside the gate have left before the caller hears
    // of the error.
    Conference->Gate->Close();
    ClientEvents.ConferenceError(Conference, Code, Message);
    // Removal comes last, so the pool still holds the conference while the error callback runs.
    Pool.DeleteConference(Conference);
}
} // namespace

// Walks the shared callback list and fills one stored entry for each name, reading it from the
// group member of the same name in the caller's events.
FConferenceCallbacks ConvertConferenceEvents(const FConferenceEvents& Events)
{
    FConferenceCallbacks Callbacks;
// Plain entries have their handler and tag assigned directly; the locked ones below receive both
// in a single Set call.
#define LIBRTC_CONVERT_ENTRY(Group, Name, Signature)                                                                   \
    Callbacks.Name.Handler = OrNoOp(Events.Group.Name);                                                                \
    Callbacks.Name.Tag = 1;
#define LIBRTC_CONVERT_LOCKED(Group, Name, Signature) Callbacks.Name.Set(OrNoOp(Events.Group.Name), 1);
    // Must be expanded before the video-frame handler is replaced below. In the other order the
    // plain no-op would overwrite the handler that completes untaken frames.
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_CONVERT_ENTRY, LIBRTC_CONVERT_LOCKED)
#undef LIBRTC_CONVERT_ENTRY
#undef LIBRTC_CONVERT_LOCKED
    // A video frame is handed back even when nobody takes it.
    if (!Events.VideoChannelEvents.ParticipantVideoFrame.IsBound())
        Callbacks.ParticipantVideoFrame.Set(
            [](FContextArg, FIdText, FParticipantVideoFrame& Frame) { RunVideoFrameCompletion(Frame); }, 1);
    return Callbacks;
}

FConnectionManager::FConnectionManager(TSharedPointer<FConferencePool> InPool,
                                       TSharedPointer<IClientEventSink> InClientEvents,
                                       TSharedPointer<IConnectionService> InConnectionService,
                                       TSharedPointer<FConnectionEventSink> InConnectionEvents,
                                       TSharedPointer<FMigrationManager> InMigrationManager)
    : Pool(std::move(InPool)), ClientEvents(std::move(InClientEvents)),
      ConnectionService(std::move(InConnectionService)), ConnectionEvents(std::move(InConnectionEvents)),
      MigrationManager(std::move(InMigrationManager))
{
}

// Refused only when the pool creates no conference; a join that fails later is reported through
// ConferenceError, not through this result.
EResultCode FConnectionManager::Connect(FConferenceContext Context, const FConnectEntrant& Entrant,
                                        const FConnectOptions& Options)
{
    const FConferenceOptions ConferenceOptions = MakeConferenceOptions(Options);
    const FAudioSettings AudioSettings = MakeAudioSettings(Options);
    TSharedPointer<FMessageIdSource> MessageIds = MakeShared<FMessageIdSource>();
    TSharedPointer<FConference> Conference;
    {
        // The converted callbacks exist just for the call to the pool and are destroyed before the
        // join is queued.
        const FConferenceCallbacks Callbacks = ConvertConferenceEvents(Entrant.Events);
        Conference = Pool->CreateConference(Context, Entrant.LocalParticipantId, Entrant.OnlinePlatformType,
                                            ConferenceOptions, AudioSettings, Callbacks, std::move(MessageIds));
    }
    // A null result is taken to mean that this context already has a conference, and nothing is
    // queued.
    if (!Conference)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Connection to the conference is already established.",
                          u"LibRtc::FConnectionManager::Connect");
        return EResultCode::AlreadyConnected;
    }
    // The task captures shared pointers and not the manager, so it can still run after the manager
    // is destroyed. The conference is handed in as an argument, which spares the task from holding
    // a reference to it while queued.
    Conference->EnqueueTask(
        u"JoinConference",
        [Service = ConnectionService, Events = ClientEvents, Pool = Pool](const TSharedPointer<FConference>& Target)
        {
            Service->JoinConference(
                Target,
                [Events, Pool](const TSharedPointer<FConference>& Joined, int32 Result, const FWideString& Message)
                {
                    // An own reference keeps the conference alive to the end of the completion,
                    // even after the pool has dropped it.
                    const TSharedPointer<FConference> Held = Joined;
                    if (Result != 0)
                    {
                        EndWithError(*Events, *Pool, Held, Result, Message);
                        return;
                    }
                    FConferenceConnectedInfo Details;
                    // The flag tells an absent distance from a distance of zero: a set 0 gives
                    // true with 0, an unset one gives false.
                    Details.bProximityAnnounced = Held->ProximityDistance.IsSet();
                    Details.ProximityDistance = Held->ProximityDistance;
                    FLogger::LogInfo(ELogCategory::Core, u"Connection to the conference succeeded.");
                    // Set before the event is raised, so a caller reacting to ConferenceConnected
                    // meets a conference already marked as involved. The quality update for
                    // incoming video answers NotConnected in any other state.
                    Held->SetStatus(EConferenceStatus::Involved);
                    Events->ConferenceConnected(Held, Details);
                });
            return 2;
        });
    return EResultCode::Success;
}

// Success here means that the departure was queued; its real outcome is a ConferenceDisconnected
// or ConferenceError event.
EResultCode FConnectionManager::Leave(FConferenceContext Context)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
        return EResultCode::UnknownConference;
    Conference->EnqueueTask(
        u"LeaveConference",
        [Service = ConnectionService, Events = ClientEvents, Pool = Pool](const TSharedPointer<FConference>& Target)
        {
            Service->LeaveConference(
                Target,
                [Events, Pool](const TSharedPointer<FConference>& Left, int32 Result, const FWideString& Message)
                {
                    const TSharedPointer<FConference> Held = Left;
                    // Closed before the result is looked at, so both outcomes are reported with
                    // the gate already shut.
                    Held->Gate->Close();
                    if (Result == 0)
                        Events->ConferenceDisconnected(Held);
                    else
                        Events->ConferenceError(Held, Result, Message);
                    // Runs for either result: a leave that failed still takes the conference out
                    // of the pool.
                    Pool->DeleteConference(Held);
                });
            return 2;
        });
    FLogger::LogInfo(ELogCategory::Core, u"Conference close has been requested.");
    return EResultCode::Success;
}

// Valid only as the answer to a pending force-reconnect request. Without one, the call changes
// nothing and returns Transferring.
EResultCode FConnectionManager::ForceReconnect(FConferenceContext Context, const FForceReconnectTarget& Target)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
        return EResultCode::UnknownConference;
    if (!Conference->bForceReconnectRequested)
        return EResultCode::Transferring;
    // Cleared before the migration starts, so one request allows one migration: a second call
    // finds the flag false and gets Transferring.
    Conference->bForceReconnectRequested = false;
    MigrationManager->MigrateConference(Conference, Target.MediaServerUrl, Target.RoomName);
    return EResultCode::Success;
}

FSignalingInfoOrCode FConnectionManager::GetConferenceSignalingInfo(FConferenceContext Context) const
{
    // The details are copied into the result, so they stay readable after the conference is gone.
    // Without a pool the answer is the same as for an unknown context.
    if (const TSharedPointer<FConference> Conference = Pool ? Pool->GetConference(Context) : nullptr)
        return Conference->SignalingInfo;
    return EResultCode::UnknownConference;
}
} // namespace LibRtc
