/// \file The connection manager: joining a conference, leaving it, completing a force reconnect and reading the
/// conference's signalling details. The outcomes reach the caller through the callbacks handed to Connect.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/TransportTypes.h"

#include "Core/Containers/OptionalValue.h"
#include <variant>

namespace LibRtc
{
// Declares what a caller hands over to join a conference and the manager that takes it. The
// callback structs are generated from one shared list, LIBRTC_CONFERENCE_CALLBACKS, which is
// expanded five times; before each expansion the helper macros are switched so that a single group
// yields members and the other four yield nothing. Connect takes the resulting events inside
// FConnectEntrant together with FConnectOptions, and ConvertConferenceEvents turns them into the
// form stored with the conference.
class FConferencePool;
class FConnectionEventSink;
class FMigrationManager;

// The caller's 41 callbacks in their five groups; every one takes the conference's context first. An empty member
// does nothing (the force-reconnect request is then refused).
#define LIBRTC_EVENT_IN_GROUP(Group, Name, Signature) LIBRTC_EVENT_IN_##Group(Name, Signature)
// For an entry (ConferenceEvents, Name, void()) the group is pasted into
// LIBRTC_EVENT_IN_ConferenceEvents, which here resolves to this macro and leaves the member
// TCallable<void()> Name.
#define LIBRTC_EVENT_MEMBER(Name, Signature) TCallable<Signature> Name;
// Expands to nothing, so entries of the other groups leave no trace in the struct being built.
#define LIBRTC_EVENT_SKIP(Name, Signature)

// One macro per group selects what happens to its entries. All five must be defined at each
// expansion, or the entries of the missing one would remain as unknown names in the struct.
#define LIBRTC_EVENT_IN_ConferenceEvents LIBRTC_EVENT_MEMBER
#define LIBRTC_EVENT_IN_ParticipantEvents LIBRTC_EVENT_SKIP
#define LIBRTC_EVENT_IN_AudioChannelEvents LIBRTC_EVENT_SKIP
#define LIBRTC_EVENT_IN_DataChannelEvents LIBRTC_EVENT_SKIP
#define LIBRTC_EVENT_IN_VideoChannelEvents LIBRTC_EVENT_SKIP
struct FConferenceGroupEvents
{
    // The list takes one macro for plain and one for locked entries. Both are the same here,
    // because the difference matters only to the stored form and not to the caller.
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_EVENT_IN_GROUP, LIBRTC_EVENT_IN_GROUP)
};
#undef LIBRTC_EVENT_IN_ConferenceEvents
#undef LIBRTC_EVENT_IN_ParticipantEvents
// Moves the selection one group on: the finished group goes to skip and the next one to member,
// while the other three keep skipping. The #undef lines are needed because a macro cannot be
// redefined with a different body.
#define LIBRTC_EVENT_IN_ConferenceEvents LIBRTC_EVENT_SKIP
#define LIBRTC_EVENT_IN_ParticipantEvents LIBRTC_EVENT_MEMBER
struct FParticipantGroupEvents
{
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_EVENT_IN_GROUP, LIBRTC_EVENT_IN_GROUP)
};
#undef LIBRTC_EVENT_IN_ParticipantEvents
#undef LIBRTC_EVENT_IN_AudioChannelEvents
// Participants now skip and audio yields members; the conference group has been skipping since the
// previous switch.
#define LIBRTC_EVENT_IN_ParticipantEvents LIBRTC_EVENT_SKIP
#define LIBRTC_EVENT_IN_AudioChannelEvents LIBRTC_EVENT_MEMBER
struct FAudioChannelGroupEvents
{
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_EVENT_IN_GROUP, LIBRTC_EVENT_IN_GROUP)
};
#undef LIBRTC_EVENT_IN_AudioChannelEvents
#undef LIBRTC_EVENT_IN_DataChannelEvents
#define LIBRTC_EVENT_IN_AudioChannelEvents LIBRTC_EVENT_SKIP
#define LIBRTC_EVENT_IN_DataChannelEvents LIBRTC_EVENT_MEMBER
struct FDataChannelGroupEvents
{
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_EVENT_IN_GROUP, LIBRTC_EVENT_IN_GROUP)
};
#undef LIBRTC_EVENT_IN_DataChannelEvents
#undef LIBRTC_EVENT_IN_VideoChannelEvents
// Last switch. After the struct the helpers are undefined, so their names do not reach the files
// that include this header.
#define LIBRTC_EVENT_IN_DataChannelEvents LIBRTC_EVENT_SKIP
#define LIBRTC_EVENT_IN_VideoChannelEvents LIBRTC_EVENT_MEMBER
struct FVideoChannelGroupEvents
{
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_EVENT_IN_GROUP, LIBRTC_EVENT_IN_GROUP)
};
#undef LIBRTC_EVENT_IN_ConferenceEvents
#undef LIBRTC_EVENT_IN_ParticipantEvents
#undef LIBRTC_EVENT_IN_AudioChannelEvents
#undef LIBRTC_EVENT_IN_DataChannelEvents
#undef LIBRTC_EVENT_IN_VideoChannelEvents
#undef LIBRTC_EVENT_SKIP
#undef LIBRTC_EVENT_MEMBER
#undef LIBRTC_EVENT_IN_GROUP

// The member names must equal the group names used in the callback list, because the conversion
// reads Events.Group.Name; renaming one here breaks that expansion.
struct FConferenceEvents
{
    FConferenceGroupEvents ConferenceEvents;
    FParticipantGroupEvents ParticipantEvents;
    FAudioChannelGroupEvents AudioChannelEvents;
    FDataChannelGroupEvents DataChannelEvents;
    FVideoChannelGroupEvents VideoChannelEvents;
};

// Who joins and whom to call back: the id and platform type go to the pool unchanged, the events
// in converted form.
struct FConnectEntrant
{
    FWideString LocalParticipantId;
    int32 OnlinePlatformType = 0;
    FConferenceEvents Events;
};

// The switches are bytes where zero means off, and they default to zero, so a default-made object
// asks for neither data nor video.
struct FConnectOptions
{
    FWideString ConferenceName;
    FWideString MediaServerUrl;
    FWideString RoomName;
    // Echo cancellation, automatic gain control, noise suppression, experimental noise suppression, experimental
    // gain control, high-pass filter, typing suppression.
    uint8 AudioSwitches[7] = {};
    // Unlike the switches after it, this value is passed on as a number, so values above 1 stay
    // distinct.
    uint8 bEcho = 0;
    uint8 bDtx = 0;
    uint8 bDataEnabled = 0;
    uint8 bDataReliable = 0;
    uint8 bVideoEnabled = 0;
    int32 VideoWidth = 0;
    int32 VideoHeight = 0;
    int32 VideoThirdValue = 0;
    // Unset is different from 0: it says that the caller gave no value.
    TOptionalValue<int32> VideoStartBitrateKbps;
    TOptionalValue<int32> VideoMinBitrateKbps;
    TOptionalValue<int32> VideoMaxBitrateKbps;
    TArray<FWideString> VideoCodecs;
    uint8 bSimulcast = 0;
    uint8 bRtx = 0;
    int32 MigrationMode = 0;
    uint8 bReservedAudioStreams = 0;
    TOptionalValue<int32> ReservedAudioStreamsPoolSize;
    uint8 bTestForceProximityRoom = 0;
    float ForceProximityDistance = 0.0f;
};

// Where to move the conference; both strings go to the migration manager as they are.
struct FForceReconnectTarget
{
    FWideString MediaServerUrl;
    FWideString RoomName;
};

using FSignalingInfoOrCode = std::variant<FConferenceSignalingInfo, EResultCode>;

// The stored form of the caller's callbacks: each copied with the tag 1, a no-op for an empty one.
FConferenceCallbacks ConvertConferenceEvents(const FConferenceEvents& Events);

// Game thread. The value returned says only whether the request was accepted.
class FConnectionManager
{
public:
    FConnectionManager(TSharedPointer<FConferencePool> InPool, TSharedPointer<IClientEventSink> InClientEvents,
                       TSharedPointer<IConnectionService> InConnectionService,
                       TSharedPointer<FConnectionEventSink> InConnectionEvents,
                       TSharedPointer<FMigrationManager> InMigrationManager);
    virtual ~FConnectionManager() = default;

    // The entrant and options are only read during the call, so the caller need not keep them
    // afterwards.
    virtual EResultCode Connect(FConferenceContext Context, const FConnectEntrant& Entrant,
                                const FConnectOptions& Options);
    virtual EResultCode Leave(FConferenceContext Context);
    // Consumes the pending request, so it can succeed once per request.
    virtual EResultCode ForceReconnect(FConferenceContext Context, const FForceReconnectTarget& Target);
    // Holds either the details or a result code, so the caller must test which alternative is
    // present before reading it.
    virtual FSignalingInfoOrCode GetConferenceSignalingInfo(FConferenceContext Context) const;

private:
    TSharedPointer<FConferencePool> Pool;
    TSharedPointer<IClientEventSink> ClientEvents;
    TSharedPointer<IConnectionService> ConnectionService;
    TSharedPointer<FConnectionEventSink> ConnectionEvents;
    TSharedPointer<FMigrationManager> MigrationManager;
};
} // namespace LibRtc
