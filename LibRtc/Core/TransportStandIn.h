/// \file The least stand-ins for the conference transport and services that the core calls: the video and data
/// channels, the connection wrapper, the channel and conference services. They answer from a script the caller sets
/// and record their calls; the transport replaces them behind the same names.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"
#include "LibRtc/Core/StatisticsCollection.h"

#include <atomic>
#include <optional>

namespace LibRtc
{
class FDataChannel;
class FVideoChannel;

class FRtcpVideoChannel
{
};

class FVideoFrame
{
};

class FRtcpConnection;

class FSessionTicker;
struct FRtcpStreamPool;

// One remote participant of the wrapper's list.
struct FParticipantStreamEntry
{
    TAV_BITWISE_RELOCATABLE;
    TSharedPointer<FParticipant> Participant;
    uint32 AudioSsrc = 0;
    uint32 VideoSsrc = 0;
    uint32 RtxSsrc = 0;
    bool bIsLocalUser = false;
    bool bReceiveVideo = true;
    TCallable<void()> Completion;
};

// The conference's negotiation wrapper, as the least stand-in until media negotiation exists: a negotiation makes
// the connection and reports success (ICE connected) in the next session tick. Game thread.
class FRtcpConnectionWrapper : public TSharedSelf<FRtcpConnectionWrapper>
{
public:
    FRtcpConnectionWrapper() = default;
    explicit FRtcpConnectionWrapper(TSharedPointer<FSessionTicker> InTicker) : Ticker(std::move(InTicker)) {}

    // A negotiation while one is pending marks it for one more run.
    void StartNegotiation();
    // Drops the connection, then calls the continuation.
    void ClearRtcpConnection(TCallable<void()> Continuation);

    TSharedPointer<FRtcpConnection> Connection;
    // One-shot: each is taken out when it is called.
    TCallable<void(const TSharedPointer<FRtcpConnection>&)> OnConnectionCreated;
    TCallable<void(bool, const FWideString&, int32)> OnNegotiationCompleted;
    bool bLocalVideoMuted = true;
    TArray<FParticipantStreamEntry> ParticipantStreams;
    // The join's stream-id translators (the media-service client makes them).
    TSharedPointer<FRtcpStreamPool> StreamPool;
    // Asked for, and run.
    int32 NegotiationsStarted = 0;
    int32 Negotiations = 0;

private:
    void RunNegotiation();

    TSharedPointer<FSessionTicker> Ticker;
    bool bNegotiating = false;
    bool bNegotiationPending = false;
};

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
    virtual int32 ChangeParticipantBlockState(const TSharedPointer<FConference>& Conference,
                                              FWideString ParticipantId, bool bBlocked);

    // The script and the record.
    int32 Answer = 0;
    int32 Calls = 0;
    FWideString LastParticipantId;
    bool bLastBlocked = false;
};
} // namespace LibRtc
