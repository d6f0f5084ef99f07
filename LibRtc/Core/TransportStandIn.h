/// \file The least stand-ins for what the core calls and is not built yet: the transport video channel and frames,
/// the connection service and the migration manager. They answer from a script the caller sets and record their
/// calls; the real ones replace them behind the same names. The channel, conference and task services and the
/// client-event sink are the real ones in LibRtc/Services/.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ConferenceServiceInterfaces.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"
#include "LibRtc/Core/RtcpTaskDispatcher.h"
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
class IClientEventSink;
class FConferencePool;
template <typename Content> class TChannelLinkRegistry;
struct AudioContentType;
class FStandInJournal;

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

// The media server's control connection.
class FSignalingConnection
{
};

// A conference's statistics: the report the statistics service delivers.
using FConferenceStats = IRtcpStatsReport;

using FConferenceStatsCompletion = TCallable<void(const FConferenceContext&, const TSharedPointer<FConferenceStats>&)>;

// ===== Conference services: connection service, migration manager =====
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

class FConnectionServiceStandIn : public IConnectionService
{
public:
    ~FConnectionServiceStandIn() override = default;
    void JoinConference(const TSharedPointer<FConference>& Conference, FConferenceResult Completion) override;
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

    // Recorded only.
    void RecoverConferenceState(const TSharedPointer<FConference>& Conference,
                                const TSharedPointer<FRtcpConnection>& Connection) override;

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

// The RTCP client's frame making: the buffer's release step moves into the frame.
class FVideoFrameFactory
{
public:
    virtual ~FVideoFrameFactory() = default;
    virtual TSharedPointer<FVideoFrame> CreateVideoFrame(int32 FrameKind, VideoBuffer&& Buffer);

    int32 FramesMade = 0;
    int32 LastFrameKind = -1;
};

} // namespace LibRtc
