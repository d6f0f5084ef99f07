/// \file The least stand-ins for the conference transport and services that the core calls: the video and data
/// channels, the channel and conference services. They answer from a script the caller sets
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
