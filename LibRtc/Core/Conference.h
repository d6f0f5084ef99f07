/// \file The record of one conference: its context, options, callbacks, participants, queued tasks, deferred RTCP
/// events and the gate through which code on other threads uses it.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/StatisticsCollection.h"
#include "Net/WebSockets/WebSocketInterface.h"

#include "Core/Containers/OptionalValue.h"
#include <atomic>
#include <mutex>

namespace LibRtc
{
class FConference;
class FParticipantConnection;
class FRtcpConnection;
class FRtcpConnectionWrapper;
class FSignalingConnection;
class FMigrationSnapshot;
class FVideoFrame;

// The wrapper's live connection, empty while media is not connected. Defined with the wrapper (media service).
TSharedPointer<FRtcpConnection> GetWrapperRtcpConnection(const FRtcpConnectionWrapper& Wrapper);

// The 16-byte key of a conference, compared as a whole; logged as "(SessionId ConferenceId)".
struct FConferenceContext
{
    uint64 SessionId = 0;
    uint64 ConferenceId = 0;

    bool operator==(const FConferenceContext& Other) const = default;
};

// Hashes the low 32 bits of ConferenceId.
struct FConferenceContextTraits
{
    static uint32 Hash(const FConferenceContext& Key) { return static_cast<uint32>(Key.ConferenceId); }
    static bool Equals(const FConferenceContext& A, const FConferenceContext& B) { return A == B; }
};

enum class EConferenceStatus : int32
{
    Involved = 1,
    Awaited = 2,
};
const char16_t* ConferenceStatusText(int32 Status);

struct FConferenceOptions
{
    FWideString MediaServerUrl;
    FWideString ConferenceName;
    FWideString RoomName;
    bool bAudioEnabled = true;
    int32 bEcho = 0;
    bool bDtx = false;
    bool bDataEnabled = false;
    bool bDataReliable = false;
    bool bVideoEnabled = false;
    int32 VideoWidth = 0;
    int32 VideoHeight = 0;
    int32 VideoThirdValue = 0;
    TOptionalValue<int32> VideoStartBitrateKbps;
    TOptionalValue<int32> VideoMinBitrateKbps;
    TOptionalValue<int32> VideoMaxBitrateKbps;
    TArray<FWideString> VideoCodecs;
    bool bSimulcast = false;
    bool bRtx = false;
    int32 MigrationMode = 0;
    bool bReservedAudioStreams = false;
    TOptionalValue<int32> ReservedAudioStreamsPoolSize;
    bool bTestForceProximityRoom = false;
    float ForceProximityDistance = 0.0f;
};

// The audio-processing switches, each widened to int32.
struct FAudioSettings
{
    int32 EchoCancellation = 0;
    int32 AutomaticGainControl = 0;
    int32 NoiseSuppression = 0;
    int32 ExperimentalNoiseSuppression = 0;
    int32 ExperimentalGainControl = 0;
    int32 HighPassFilter = 0;
    int32 TypingSuppression = 0;
    int32 Reserved = 0;
};

// Media-server details: first from the URL at creation, completed by the media-service client.
struct FConferenceSignalingInfo
{
    bool bDirectServerHost = true;
    TOptionalValue<FWideString> Region;
    TOptionalValue<int32> JoinValues[3];
    FWideString JoinText;
};

// One participant, shared. Publication states: 0 and 1 published, 2 not.
class FParticipant
{
public:
    explicit FParticipant(const FWideString& InId) : Id(InId) {}

    FWideString Id;
    bool bStatusFlag = false;
    bool bAudioMuted = true;
    // The audio mute reason (EMuteReason): 1 means not muted.
    int32 State = 2;
    bool bVideoMuted = true;
    bool bSpeaking = false;
    bool bScreencast = false;
    int32 DataPublication = 2;
    int32 VideoPublication = 2;
    int32 AudioPublication = 2;
    TSharedPointer<FParticipantConnection> Connection;
    THashMap<FWideString, FWideString> Metadata;
    // What the local user asked of this participant's streams; each "subscribe" states both.
    bool bAudioWanted = false;
    bool bVideoWanted = false;
    // The local user's record.
    float LastSentPosition[3] = {0.0f, 0.0f, 0.0f};
    float PendingPosition[3] = {0.0f, 0.0f, 0.0f};
    bool bPositionPending = false;
    // A remote participant's record.
    bool bBlocked = false;
    bool bAudioSubscribed = false;
    bool bVideoSubscribed = false;
    bool bDataSubscribed = false;
};

// Participants kept per conference; further joined participants are dropped.
inline constexpr int32 MaxConferenceParticipants = 1000;

// Participants keyed by Id without regard to ASCII case.
struct FParticipantKeyFuncs
{
    using KeyType = FWideString;
    static const FWideString& GetKey(const TSharedPointer<FParticipant>& Participant) { return Participant->Id; }
    static uint32 Hash(const FWideString& Key) { return THashKeyTraits<FWideString>::Hash(Key); }
    static bool Equals(const FWideString& A, const FWideString& B) { return THashKeyTraits<FWideString>::Equals(A, B); }
};
using FParticipantSet = THashSet<TSharedPointer<FParticipant>, FParticipantKeyFuncs>;

// Records carried by some callbacks.
struct FConferenceConnectedInfo
{
    bool bProximityAnnounced = false;
    TOptionalValue<float> ProximityDistance;
};
struct FConnectionStateInfo
{
    bool bFirstFlag = false;
    bool bSecondFlag = false;
};
struct FParticipantDescription
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ParticipantId;
    THashMap<FWideString, FWideString> Metadata;
};
struct FParticipantVideoFrame
{
    TSharedPointer<FVideoFrame> Frame;
    // Must run once the frame has been handled.
    TCallable<void()> Completion;
};

// Hands a frame back that no handler takes; the completion runs at most once.
inline void RunVideoFrameCompletion(FParticipantVideoFrame& Frame)
{
    TCallable<void()> Done = std::move(Frame.Completion);
    if (Done.IsBound())
        Done();
}

using FIdText = const FWideString&;
using FContextArg = const FConferenceContext&;

// The 41 stored callbacks in their stored order: (caller's group, member, signature, locked).
#define LIBRTC_CONFERENCE_CALLBACKS(X, L)                                                                              \
    X(ConferenceEvents, ConferenceError, void(FContextArg, int32, const FWideString&))                                 \
    X(ConferenceEvents, ConferenceConnected, void(FContextArg, const FConferenceConnectedInfo&))                       \
    X(ConferenceEvents, ConferenceDisconnected, void(FContextArg))                                                     \
    X(ConferenceEvents, ConferenceStatusChanged, void(FContextArg, int32))                                             \
    X(ConferenceEvents, ConferenceStateUpdated, void(FContextArg))                                                     \
    X(ConferenceEvents, OnConferenceMigrationStarted, void(FContextArg, const FWideString&, const FWideString&))       \
    X(ConferenceEvents, OnConferenceMigrationFinished, void(FContextArg, int32))                                       \
    X(ConferenceEvents, OnConferenceForceReconnectRequested, void(FContextArg, bool&))                                 \
    X(ConferenceEvents, OnConnectionState, void(FContextArg, const FConnectionStateInfo&))                             \
    X(ConferenceEvents, OnConferenceReconnectionStarted, void(FContextArg, int32))                                     \
    X(ConferenceEvents, OnConferenceReconnectionFinished, void(FContextArg, int32))                                    \
    X(ConferenceEvents, OnConferenceSignalingConnectionEstablished,                                                    \
      void(FContextArg, const FConferenceSignalingInfo&))                                                              \
    X(ParticipantEvents, ParticipantsConnected, void(FContextArg, const TArray<FParticipantDescription>&))             \
    X(ParticipantEvents, ParticipantsDisconnected, void(FContextArg, const TArray<FWideString>&))                      \
    X(AudioChannelEvents, OwnAudioFailed, void(FContextArg, int32))                                                    \
    X(AudioChannelEvents, OwnAudioMuteStateRemotelyChanged, void(FContextArg, bool))                                   \
    X(AudioChannelEvents, UserSpeaking, void(FContextArg, bool))                                                       \
    X(AudioChannelEvents, ParticipantAudioFailed, void(FContextArg, FIdText, int32))                                   \
    X(AudioChannelEvents, ParticipantAudioOpened, void(FContextArg, FIdText))                                          \
    X(AudioChannelEvents, ParticipantAudioClosed, void(FContextArg, FIdText))                                          \
    X(AudioChannelEvents, ParticipantAudioMuteStateChanged, void(FContextArg, FIdText, bool, int32))                   \
    X(AudioChannelEvents, ParticipantSpeaking, void(FContextArg, FIdText, bool))                                       \
    X(AudioChannelEvents, PushAudioStarted, void(FContextArg))                                                         \
    X(AudioChannelEvents, PushAudioStopped, void(FContextArg))                                                         \
    X(AudioChannelEvents, PopAudioStarted, void(FContextArg))                                                          \
    X(AudioChannelEvents, PopAudioStopped, void(FContextArg))                                                          \
    L(AudioChannelEvents, ParticipantAudioFrame, void(FContextArg, FIdText, const FAudioFrame&))                       \
    X(DataChannelEvents, ReadySendData, void(FContextArg))                                                             \
    X(DataChannelEvents, OwnDataFailed, void(FContextArg, int32))                                                      \
    X(DataChannelEvents, DataReady, void(FContextArg, FIdText, const TArray<uint8>&))                                  \
    X(DataChannelEvents, ParticipantDataFailed, void(FContextArg, FIdText, int32))                                     \
    X(DataChannelEvents, ParticipantDataOpened, void(FContextArg, FIdText))                                            \
    X(DataChannelEvents, ParticipantDataClosed, void(FContextArg, FIdText))                                            \
    X(VideoChannelEvents, OwnVideoFailed, void(FContextArg, int32))                                                    \
    X(VideoChannelEvents, OwnVideoMuteStateRemotelyChanged, void(FContextArg, bool))                                   \
    L(VideoChannelEvents, ParticipantVideoFrame, void(FContextArg, FIdText, FParticipantVideoFrame&))                  \
    X(VideoChannelEvents, ParticipantVideoFailed, void(FContextArg, FIdText, int32))                                   \
    X(VideoChannelEvents, ParticipantVideoOpened, void(FContextArg, FIdText))                                          \
    X(VideoChannelEvents, ParticipantVideoClosed, void(FContextArg, FIdText))                                          \
    X(VideoChannelEvents, ParticipantVideoMuteStateChanged, void(FContextArg, FIdText, bool, int32))                   \
    X(VideoChannelEvents, ParticipantVideoScreencastChanged, void(FContextArg, FIdText, bool))

// One stored handler with its tag: 1 for the caller's handler, 2 for one the library installs.
template <typename Signature> struct TConferenceCallbackEntry
{
    TCallable<Signature> Handler;
    int32 Tag = 0;

    template <typename... ArgTypes> void Invoke(ArgTypes&&... Args) const
    {
        if (Handler.IsBound())
            Handler(std::forward<ArgTypes>(Args)...);
    }
};

// A handler called from other threads: changed and called under its own lock.
template <typename Signature> class TLockedCallbackEntry
{
public:
    TLockedCallbackEntry() = default;
    TLockedCallbackEntry(const TLockedCallbackEntry& Source)
    {
        std::lock_guard Guard(Source.Lock);
        Handler = Source.Handler;
        Tag = Source.Tag;
    }
    TLockedCallbackEntry& operator=(const TLockedCallbackEntry&) = delete;

    void Set(TCallable<Signature> NewHandler, int32 NewTag)
    {
        std::lock_guard Guard(Lock);
        Handler = std::move(NewHandler);
        Tag = NewTag;
    }
    int32 GetTag() const
    {
        std::lock_guard Guard(Lock);
        return Tag;
    }
    bool IsBound() const
    {
        std::lock_guard Guard(Lock);
        return Handler.IsBound();
    }
    template <typename... ArgTypes> void Invoke(ArgTypes&&... Args) const
    {
        std::lock_guard Guard(Lock);
        if (Handler.IsBound())
            Handler(std::forward<ArgTypes>(Args)...);
    }
    // Exchanges the handler with Source's and copies Source's tag: this entry's lock first, then Source's.
    void SwapFrom(TLockedCallbackEntry& Source)
    {
        if (this == &Source)
            return;
        std::lock_guard Own(Lock);
        std::lock_guard Other(Source.Lock);
        std::swap(Handler, Source.Handler);
        Tag = Source.Tag;
    }

private:
    mutable std::mutex Lock;
    TCallable<Signature> Handler;
    int32 Tag = 0;
};

// The stored callbacks of a conference.
class FConferenceCallbacks
{
public:
    static constexpr int32 NumEntries = 41;

#define LIBRTC_CALLBACK_MEMBER(Group, Name, Signature) TConferenceCallbackEntry<Signature> Name;
#define LIBRTC_LOCKED_CALLBACK_MEMBER(Group, Name, Signature) TLockedCallbackEntry<Signature> Name;
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_CALLBACK_MEMBER, LIBRTC_LOCKED_CALLBACK_MEMBER)
#undef LIBRTC_CALLBACK_MEMBER
#undef LIBRTC_LOCKED_CALLBACK_MEMBER

    FConferenceCallbacks() = default;
    // Clones every handler; a locked entry under the source entry's lock.
    FConferenceCallbacks(const FConferenceCallbacks& Source) = default;
    FConferenceCallbacks& operator=(const FConferenceCallbacks&) = delete;

    // Exchanges each handler with Source's and copies Source's tags; a no-op on itself.
    void MoveSwap(FConferenceCallbacks& Source);

    // "Events.<Group>.<Member>" of the entry at Index in stored order; null outside 0..40.
    static const char16_t* GetEntryName(int32 Index);
    static bool IsLockedEntry(int32 Index);
    // The tag of the entry at Index (0 outside 0..40).
    int32 GetEntryTag(int32 Index) const;
};

class FMessageIdSource
{
public:
    // The process-wide counter's value, then incremented; never 0. Any thread.
    uint32 NextId();
};

class FConferenceGate
{
public:
    virtual ~FConferenceGate() = default;
    virtual bool TryEnter();
    virtual void Leave();
    // After it returns no user is inside except the calling thread's own entries, and no new one gets in.
    virtual void Close();

    bool IsClosed() const { return bClosed.load(); }
    int32 GetActiveUsers() const { return ActiveUsers.load(); }

private:
    std::atomic<bool> bClosed{false};
    std::atomic<int32> ActiveUsers{0};
};

// One use of a conference from another thread: entered gate and pinned conference, released on destruction.
class FConferenceLock
{
public:
    FConferenceLock(TSharedPointer<FConferenceGate> InGate, const TWeakPointer<FConference>& WeakConference);
    ~FConferenceLock();
    FConferenceLock(const FConferenceLock&) = delete;
    FConferenceLock& operator=(const FConferenceLock&) = delete;

    bool IsEntered() const { return bEntered; }
    // Null when the gate is closed or the conference is gone.
    const TSharedPointer<FConference>& GetConference() const { return Conference; }

private:
    TSharedPointer<FConferenceGate> Gate;
    bool bEntered = false;
    TSharedPointer<FConference> Conference;
};

using FConferenceTaskBody = TCallable<int32(const TSharedPointer<FConference>&)>;

// A named queued task; its body returns 2 when finished, 0 when postponed, anything else to run again.
struct FConferenceTask
{
    TAV_BITWISE_RELOCATABLE;
    const char16_t* Name = nullptr;
    int32 State = 0;
    FConferenceTaskBody Body;
};

using FRtcpEvent = TCallable<void(const TSharedPointer<FRtcpConnection>&)>;

// (conference, result code, details): the outcome of a join.
using FJoinCompletion = TCallable<void(const TSharedPointer<FConference>&, int32, const FWideString&)>;

// The handles of the five control-socket handlers: connected, connection error, closed, message, raw message.
struct FSocketEventHandles
{
    uint64 Connected = 0;
    uint64 ConnectionError = 0;
    uint64 Closed = 0;
    uint64 Message = 0;
    uint64 RawMessage = 0;
};

// A deferred RTCP event with its name.
struct FDeferredRtcpEvent
{
    TAV_BITWISE_RELOCATABLE;
    const char16_t* Name = nullptr;
    FRtcpEvent Event;
};

// The conference storage: made by the pool's factory, used on the game thread; only the locked callback entries
// and the gate are for other threads.
class FConference : public TSharedSelf<FConference>
{
public:
    FConference(const FConferenceContext& InContext, const FWideString& LocalUserId, int32 InOnlinePlatformType,
                const FConferenceOptions& InOptions, const FAudioSettings& InAudioSettings,
                const FConferenceCallbacks& InCallbacks, TSharedPointer<FMessageIdSource> InMessageIdSource);
    ~FConference();
    FConference(const FConference&) = delete;
    FConference& operator=(const FConference&) = delete;

    void SetStatus(EConferenceStatus NewStatus);
    // Caseless; null and a Warning when there is none.
    TSharedPointer<FParticipant> GetParticipantById(const FWideString& ParticipantId) const;
    // Runs the event now on the RTCP connection, or defers it until FlushDeferredRtcpEvents.
    void ExecuteOnRtcpConnection(const char16_t* EventName, FRtcpEvent Event);
    // Runs the deferred events in order, those deferred meanwhile included, and empties the queue.
    void FlushDeferredRtcpEvents(const TSharedPointer<FRtcpConnection>& Connection);
    void EnqueueTask(const char16_t* Name, FConferenceTaskBody Body);
    void SetMigration(TSharedPointer<FMigrationSnapshot> NewMigration);
    void SetSignalingConnection(TSharedPointer<FSignalingConnection> NewConnection);
    void SetRtcpConnectionWrapper(TSharedPointer<FRtcpConnectionWrapper> NewWrapper);

    FConferenceContext Context;
    FConferenceCallbacks Callbacks;
    EConferenceStatus Status = EConferenceStatus::Awaited;
    FConferenceOptions Options;
    FAudioSettings AudioSettings;
    TSharedPointer<FParticipant> OwnParticipant;
    int32 OnlinePlatformType = 0;
    FParticipantSet Participants;
    TArray<FDeferredRtcpEvent> DeferredRtcpEvents;
    bool bFlushingDeferredEvents = false;
    TSharedPointer<FMessageIdSource> MessageIdSource;
    TArray<FConferenceTask> Tasks;
    TSharedPointer<FMigrationSnapshot> Migration;
    bool bMigrated = false;
    bool bForceReconnectRequested = false;
    bool bAudioPushing = false;
    bool bAudioPopping = false;
    double BackgroundDuration = 0.0;
    FConferenceStatsCollection StatsCollection;
    // The control channel to the media server.
    FJoinCompletion PendingJoinCompletion;
    TSharedPointer<FWebSocketInterface> ControlSocket;
    TSharedPointer<FSocketEventHandles> SocketEventHandles;
    uint64 PingTimerHandle = 0;
    uint64 PongTimerHandle = 0;
    uint64 ConnectTimerHandle = 0;
    uint64 ReconnectTimerHandle = 0;
    // Both on the session ticker's clock, which never jumps.
    double LastMessageTime = 0.0;
    double ReconnectStartTime = 0.0;
    int32 ReconnectAttemptsLeft = 0;
    int32 ReconnectionTimeout = 15;
    bool bReconnecting = false;
    bool bInReconnectionCycle = false;
    // Made by "user_joined" and not yet added by the joined event's receiver (deferred behind a pending join).
    FParticipantSet PendingParticipants;
    bool bParticipantCapLogged = false;
    // The last own audio mute and video state asked for, sent again after a reconnection's "join_res".
    TOptionalValue<int32> LastMuteAudio;
    TOptionalValue<uint32> LastMuteReasonEnum;
    TOptionalValue<int32> LastAudioOnly;
    TSharedPointer<FSignalingConnection> SignalingConnection;
    TSharedPointer<FRtcpConnectionWrapper> RtcpConnectionWrapper;
    bool bAudioSettingsUpdateArmed = true;
    TSharedPointer<FConferenceGate> Gate;
    FConferenceSignalingInfo SignalingInfo;
    TOptionalValue<float> ProximityDistance;
};

// Stream ids: UTF-8 of the text in standard Base64, and back; text that is not Base64 decodes to "".
FWideString EncodeStreamIdentifier(const FWideString& Text);
FWideString DecodeStreamIdentifier(const FWideString& Text);
} // namespace LibRtc
