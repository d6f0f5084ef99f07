/// \file The least stand-ins for the conference transport and services that the core calls: the video and data
/// channels, the channel and conference services. They answer from a script the caller sets
/// and record their calls; the transport replaces them behind the same names.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"
#include "LibRtc/Core/StatisticsCollection.h"
#include "LibRtc/Core/VideoBuffer.h"

#include <atomic>
#include <optional>

namespace LibRtc
{
class FAudioChannel;
class FDataChannel;
class FIncomingVideoChannel;
class FVideoChannel;
class FClientEventSink;
class FConferencePool;
template <typename Content> class TChannelLinkRegistry;
struct AudioContentType;
class FStandInJournal;

// The caller's completion of a queued operation.
using FResultCompletion = TCallable<void(EResultCode)>;

class FRtcpVideoChannel
{
};

// A transport video frame: it owns the frame record, whose release step runs when the frame goes.
class FVideoFrame
{
public:
    FVideoFrame() = default;
    explicit FVideoFrame(FVideoFrameRecord InRecord) : Record(std::move(InRecord)) {}
    ~FVideoFrame()
    {
        if (Record.Release.IsBound())
            Record.Release();
    }
    FVideoFrame(const FVideoFrame&) = delete;
    FVideoFrame& operator=(const FVideoFrame&) = delete;

    FVideoFrameRecord Record;
};

class FRtcpConnection;

// The RTC async dispatcher, as the least stand-in: each invoke mode posts through the executor its owner gives
// (the game thread in the session tick, the client's WebRTC threads); a mode without one drops the task unrun.
class FRTCAsyncDispatcher
{
public:
    enum class EInvokeMode : int32
    {
        GameThread = 0,
        Signaling = 1,
        Network = 2,
        Worker = 3,
    };
    using FExecutor = TCallable<void(TCallable<void()>)>;

    virtual ~FRTCAsyncDispatcher() = default;
    virtual void Invoke(const char16_t* TaskName, EInvokeMode Mode, TCallable<void()> Task)
    {
        (void)TaskName;
        const FExecutor& Executor = Executors[static_cast<int32>(Mode) & 3];
        if (Executor)
            Executor(std::move(Task));
    }

    FExecutor Executors[4];
};

// The media server's control connection.
class FSignalingConnection
{
};

class FMigrationSnapshot
{
};

class FChannelService
{
public:
    virtual ~FChannelService() = default;
    // Result code; the bytes taken on success.
    virtual int32 SendDataChunk(TSharedPointer<FDataChannel>&& Channel, FDataChunkView Chunk,
                                const FDataSendOptions& Options, uint64& OutTaken);
    virtual bool SendVideoFrame(TSharedPointer<FVideoChannel>&& Channel, const TSharedPointer<FVideoFrame>& Frame);

    // --- Conference-service hooks: the least forms, defined with the services' stand-ins below. ---
    virtual void MuteVideo(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>& Channel,
                           FResultCompletion Completion);
    virtual void MuteAudio(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>& Channel,
                           std::optional<int32> Reason, FResultCompletion Completion);
    virtual void UnmuteVideo(const TSharedPointer<FConference>& Conference,
                             const TSharedPointer<FVideoChannel>& Channel, FResultCompletion Completion);
    virtual void UnmuteAudio(const TSharedPointer<FConference>& Conference,
                             const TSharedPointer<FAudioChannel>& Channel, FResultCompletion Completion);
    virtual void RemoteMuteVideo(const TSharedPointer<FConference>& Conference,
                                 const TSharedPointer<FVideoChannel>& Channel, int32 Value);
    virtual void RemoteMuteAudio(const TSharedPointer<FConference>& Conference,
                                 const TSharedPointer<FAudioChannel>& Channel);
    virtual void RemoteUnmuteVideo(const TSharedPointer<FConference>& Conference,
                                   const TSharedPointer<FVideoChannel>& Channel, int32 Value);
    virtual void RemoteUnmuteAudio(const TSharedPointer<FConference>& Conference,
                                   const TSharedPointer<FAudioChannel>& Channel, int32 Value);
    virtual void UpdateAEC(const TSharedPointer<FConference>& Conference, bool bEnabled);
    virtual void UpdateNS(const TSharedPointer<FConference>& Conference, bool bEnabled);
    virtual void UpdateAGC(const TSharedPointer<FConference>& Conference, bool bEnabled);
    virtual void UpdatePreferredQuality(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant,
                                        const TSharedPointer<FIncomingVideoChannel>& Channel, int32 Width, int32 Height,
                                        int32 Framerate, FResultCompletion Completion);
    virtual void UpdateUserPosition(const TSharedPointer<FConference>& Conference, const float (&Position)[3]);
    virtual void StartAudioPushIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag);
    virtual void StopAudioPushIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag);
    virtual void StartAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag);
    virtual void StopAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag);

    // Where the hooks note their calls, raise the push and pop events and find incoming links; each may be unset.
    // The media server hears nothing of the mutes here.
    TSharedPointer<FStandInJournal> Journal;
    TSharedPointer<FClientEventSink> EventSink;
    TSharedPointer<TChannelLinkRegistry<AudioContentType>> AudioLinks;

    // The script and the record.
    int32 SendResult = 0;
    std::optional<uint64> SendTaken;
    bool bVideoAnswer = true;
    int32 DataSends = 0;
    int32 VideoSends = 0;
};

struct FParticipantStateRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Id;
    bool bBlocked = false;
    bool bAudioPublished = false;
    bool bStatusFlag = false;
    bool bAudioMuted = false;
    bool bDataPublished = false;
    bool bVideoPublished = false;
    bool bVideoMuted = false;
};

struct FConferenceStateRecord
{
    int32 Status = 0;
    TArray<FParticipantStateRecord> Participants;
};

// A conference's statistics: the report the statistics service delivers.
using FConferenceStats = IRtcpStatsReport;

using FConferenceStateCompletion = TCallable<void(const FConferenceContext&, const FConferenceStateRecord&)>;
using FParticipantStateCompletion = TCallable<void(const FConferenceContext&, const FParticipantStateRecord&)>;
using FConferenceStatsCompletion = TCallable<void(const FConferenceContext&, const TSharedPointer<FConferenceStats>&)>;

class FConferenceService
{
public:
    virtual ~FConferenceService() = default;
    virtual int32 GetConferenceState(const TSharedPointer<FConference>& Conference,
                                     FConferenceStateCompletion Completion);
    virtual int32 GetParticipantState(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                      FParticipantStateCompletion Completion);
    virtual int32 ChangeParticipantBlockState(const TSharedPointer<FConference>& Conference, FWideString ParticipantId,
                                              bool bBlocked);

    // The script and the record.
    int32 Answer = 0;
    int32 Calls = 0;
    FWideString LastParticipantId;
    bool bLastBlocked = false;
};

// ===== Conference services: connection service, client-event sink, migration manager, task service =====
// The least forms the core drives until the transport's services replace them: each notes its calls in a journal,
// answers from a script (per operation name, 0 unless set) and may hold its completions until the test runs them.

// The calls of the stand-ins in order, as "Name" or "Name:detail".
class FStandInJournal
{
public:
    void Note(const char16_t* Name);
    void Note(const char16_t* Name, const FWideString& Detail);

    TArray<FWideString> Calls;
};

class FParticipantConnection;
class FRtcpAudioChannelBase;
class FRtcpDataChannelBase;

using FConferenceResult = TCallable<void(const TSharedPointer<FConference>&, int32, const FWideString&)>;
using FOwnChannelCompletion =
    TCallable<void(const TSharedPointer<FConference>&, const TSharedPointer<FParticipantConnection>&, int32)>;
using FParticipantChannelCompletion =
    TCallable<void(const TSharedPointer<FConference>&, const TSharedPointer<FParticipant>&,
                   const TSharedPointer<FParticipantConnection>&, int32)>;

class FConnectionService : public TSharedSelf<FConnectionService>
{
public:
    virtual ~FConnectionService() = default;
    virtual void JoinConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion);
    virtual void LeaveConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion);
    virtual void PublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool);
    virtual void PublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool);
    virtual void PublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool);
    virtual void UnpublishVideo(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool);
    virtual void UnpublishData(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool);
    virtual void UnpublishAudio(const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion, bool);
    virtual void SubscribeVideo(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                FParticipantChannelCompletion Completion, bool);
    virtual void SubscribeData(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                               FParticipantChannelCompletion Completion, bool);
    virtual void SubscribeAudio(const TSharedPointer<FConference>& Conference, const FWideString& ParticipantId,
                                FParticipantChannelCompletion Completion, bool);
    virtual void UnsubscribeVideo(const TSharedPointer<FConference>& Conference,
                                  const TSharedPointer<FParticipant>& Participant,
                                  FParticipantChannelCompletion Completion, bool);
    virtual void UnsubscribeData(const TSharedPointer<FConference>& Conference,
                                 const TSharedPointer<FParticipant>& Participant,
                                 FParticipantChannelCompletion Completion, bool);
    virtual void UnsubscribeAudio(const TSharedPointer<FConference>& Conference,
                                  const TSharedPointer<FParticipant>& Participant,
                                  FParticipantChannelCompletion Completion, bool);

    // Runs the held completions in order (those held meanwhile included).
    void RunHeld();

    // The script: a result per operation name, completions held or run at once, the transport channels that a
    // successful publish or subscription attaches, and where a join and a leave go for real (the media-service
    // client's, when set).
    THashMap<FWideString, int32> Results;
    bool bHoldCompletions = false;
    TCallable<TSharedPointer<FRtcpAudioChannelBase>()> MakeAudioTransport;
    TCallable<TSharedPointer<FRtcpDataChannelBase>()> MakeDataTransport;
    TCallable<void(const TSharedPointer<FConference>&, FConferenceResult)> ForwardJoin;
    TCallable<void(const TSharedPointer<FConference>&, FConferenceResult)> ForwardLeave;
    TSharedPointer<FStandInJournal> Journal;
    TArray<TCallable<void()>> Held;

private:
    int32 ResultOf(const char16_t* Name) const;
    void Complete(TCallable<void()> Step);
    template <typename Content> void AttachTransport(FParticipantConnection& Record);
    template <typename Content>
    void Publish(const char16_t* Name, const TSharedPointer<FConference>& Conference, FOwnChannelCompletion Completion,
                 bool bPublish);
    template <typename Content>
    void Subscribe(const char16_t* Name, const TSharedPointer<FConference>& Conference,
                   const FWideString& ParticipantId, FParticipantChannelCompletion Completion);
    template <typename Content>
    void Unsubscribe(const char16_t* Name, const TSharedPointer<FConference>& Conference,
                     const TSharedPointer<FParticipant>& Participant, FParticipantChannelCompletion Completion);
};

// Raises the caller's stored callbacks with the conference's context; each copies the entry before calling it, so a
// callback may end the conference.
class FClientEventSink : public TSharedSelf<FClientEventSink>
{
public:
    virtual ~FClientEventSink() = default;
    virtual void ConferenceConnected(const TSharedPointer<FConference>& Conference,
                                     const FConferenceConnectedInfo& Details);
    virtual void ConferenceDisconnected(const TSharedPointer<FConference>& Conference);
    virtual void ConferenceError(const TSharedPointer<FConference>& Conference, int32 Code, const FWideString& Text);
    virtual void OnConferenceMigrationStarted(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                              const FWideString& Room);
    virtual void OnConferenceMigrationFinished(const TSharedPointer<FConference>& Conference, int32 Code);
    virtual bool OnConferenceForceReconnectRequested(const TSharedPointer<FConference>& Conference);
    virtual void OnConnectionState(const TSharedPointer<FConference>& Conference, bool bFirst, bool bSecond);
    virtual void ParticipantsConnected(const TSharedPointer<FConference>& Conference,
                                       const TArray<TSharedPointer<FParticipant>>& Participants);
    virtual void ParticipantsDisconnected(const TSharedPointer<FConference>& Conference,
                                          const TArray<FWideString>& Ids);
    virtual void OwnAudioMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted);
    virtual void OwnVideoMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted);
    virtual void UserSpeaking(const TSharedPointer<FConference>& Conference, bool bSpeaking);
    virtual void ParticipantSpeaking(const TSharedPointer<FConference>& Conference,
                                     const TSharedPointer<FParticipant>& Participant, bool bSpeaking);
    // (participant, its previous publication state)
    virtual void ParticipantAudioOpened(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantAudioClosed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantDataOpened(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantDataClosed(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantVideoOpened(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantVideoClosed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant, int32 Previous);
    virtual void ParticipantAudioMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                  const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                  int32 Reason);
    virtual void ParticipantVideoMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                  const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                  int32 Reason);
    virtual void ParticipantVideoScreencastChanged(const TSharedPointer<FConference>& Conference,
                                                   const TSharedPointer<FParticipant>& Participant, bool bScreencast);
    virtual void OwnAudioFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FAudioChannel>&,
                                int32 Reason);
    virtual void OwnDataFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FDataChannel>&,
                               int32 Reason);
    virtual void OwnVideoFailed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FVideoChannel>&,
                                int32 Reason);
    virtual void ParticipantAudioFailed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant,
                                        const TSharedPointer<FAudioChannel>&, int32 Reason);
    virtual void ParticipantDataFailed(const TSharedPointer<FConference>& Conference,
                                       const TSharedPointer<FParticipant>& Participant,
                                       const TSharedPointer<FDataChannel>&, int32 Reason);
    virtual void ParticipantVideoFailed(const TSharedPointer<FConference>& Conference,
                                        const TSharedPointer<FParticipant>& Participant,
                                        const TSharedPointer<FVideoChannel>&, int32 Reason);
    virtual void PushAudioStarted(const TSharedPointer<FConference>& Conference);
    virtual void PushAudioStopped(const TSharedPointer<FConference>& Conference);
    virtual void PopAudioStarted(const TSharedPointer<FConference>& Conference);
    virtual void PopAudioStopped(const TSharedPointer<FConference>& Conference);

    TSharedPointer<FStandInJournal> Journal;
};

class FMigrationManager
{
public:
    virtual ~FMigrationManager() = default;
    // Records the call; the migration itself is not here yet.
    virtual void MigrateConference(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                   const FWideString& Room);

    struct FCall
    {
        TAV_BITWISE_RELOCATABLE;
        TSharedPointer<FConference> Conference;
        FWideString Url;
        FWideString Room;
    };
    TArray<FCall> Calls;
};

// The RTCP client's frame making: the buffer's release step moves into the frame.
class FVideoFrameFactory
{
public:
    virtual ~FVideoFrameFactory() = default;
    virtual TSharedPointer<FVideoFrame> CreateVideoFrame(int32 FrameKind, VideoBuffer&& Buffer);

    int32 FramesMade = 0;
    int32 LastFrameKind = -1;
};

// Runs the queued tasks of a session's conferences on its tick.
class FConferenceTaskService
{
public:
    explicit FConferenceTaskService(TSharedPointer<FConferencePool> InPool) : Pool(std::move(InPool)) {}
    virtual ~FConferenceTaskService() = default;
    virtual void Tick(uint64 SessionHandle, float DeltaSeconds);

private:
    TSharedPointer<FConferencePool> Pool;
};
} // namespace LibRtc
