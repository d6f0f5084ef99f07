/// \file FRTCRoomAnalytics, a room's analytics context: the six RTC connection and stream events it raises through
/// the platform's analytics client, the per-stream accumulators, and the entry points the room calls.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Text/Guid.h"
#include "LibRtc/Transport/RtcpStatsReport.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Rtc/Analytics/RTCAudioInputMetrics.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
class FRTCPlatform;

// What the conference client knows of the connection. The defaults are the values used when it knows nothing:
// the signalling peer is the media server, no candidate policy is set, no local address family.
struct FRTCConnectionReport
{
    bool bMediaServer = true;
    TOptionalValue<int32> ResolvedDnsNamesPolicy;
    TOptionalValue<int32> IPv4Policy;
    TOptionalValue<int32> IPv6Policy;
    FWideString SignalingLocalAddressFamily;
};

// The five texts of the selected local ICE candidate.
struct FRTCSelectedCandidate
{
    FWideString NetworkType;
    FWideString Protocol;
    FWideString RelayProtocol;
    FWideString CandidateType;
    FWideString AddressType;

    // The statistics report's candidate texts; the report names no address type, which stays empty.
    static FRTCSelectedCandidate FromCandidateInfo(const LibRtc::FRtcpCandidateInfo& Info);
};

// One stream's accumulated figures: the latest statistics of each medium while present and how long each was
// present. Times are seconds of the platform clock; an ActiveSince of 0 means inactive.
struct FRTCStreamStatistics
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DirectionText;
    double RoundTripTime = 0.0;
    FWideString AudioCodec;
    double AudioActiveSince = 0.0;
    double AudioActiveAccumulated = 0.0;
    LibRtc::FRtcpAudioStats Audio;
    FWideString VideoCodec;
    double VideoActiveSince = 0.0;
    double VideoActiveAccumulated = 0.0;
    LibRtc::FRtcpVideoStats Video;
    // Frames sent for a sending stream, frames received for a receiving one, 0 otherwise.
    int64 FramesTransmitted = 0;
    double CreatedAt = 0.0;
    uint32 ConcurrentStreamsMax = 0;

    FRTCStreamStatistics() = default;
    FRTCStreamStatistics(const LibRtc::FRtcpStreamStats& Report, double Now);
    void Update(const LibRtc::FRtcpStreamStats& Report, double Now);
};

// Stream ids are Base64 text: compared exactly, as the statistics report does.
using FRTCStreamTable = THashMap<FWideString, FRTCStreamStatistics, LibRtc::FRtcpStreamIdTraits>;

// The six event objects, one per platform each. The connection events go to both analytics routes, the metric
// events to the standard route only.
class FRTCConnectionConnectingEvent final : public FAnalyticsEventComponent
{
public:
    FRTCConnectionConnectingEvent() : FAnalyticsEventComponent(u"RTCConnectionConnecting", 7) {}
};
class FRTCConnectionConnectedEvent final : public FAnalyticsEventComponent
{
public:
    FRTCConnectionConnectedEvent() : FAnalyticsEventComponent(u"RTCConnectionConnected", 16) {}
};
class FRTCConnectionErrorEvent final : public FAnalyticsEventComponent
{
public:
    FRTCConnectionErrorEvent() : FAnalyticsEventComponent(u"RTCConnectionError", 12) {}
};
class FRTCConnectionDisconnectedEvent final : public FAnalyticsEventComponent
{
public:
    FRTCConnectionDisconnectedEvent() : FAnalyticsEventComponent(u"RTCConnectionDisconnected", 15) {}
};
class FRTCDataMetricsEvent final : public FAnalyticsEventComponent
{
public:
    FRTCDataMetricsEvent() : FAnalyticsEventComponent(u"RTCDataMetrics", 9) {}
    bool SendsToAllRoutes() const override { return false; }
};
class FRTCStreamMetricsEvent final : public FAnalyticsEventComponent
{
public:
    FRTCStreamMetricsEvent() : FAnalyticsEventComponent(u"RTCStreamMetrics", 56) {}
    bool SendsToAllRoutes() const override { return false; }
};

// One per room state, made with MakeShared and used on the game thread only. Between OnJoinStarted and Reset it
// describes one connection attempt, whose events share one SessionId. Events reach the analytics client of the
// owner's platform; when the owner, its platform or the client is gone, or the client refuses the RTC category or
// the event's name, nothing is recorded, no attribute is computed and nothing is logged. The owner is held weakly.
// From its making the context hears the RTC client's asynchronous-audio delegate once; an earlier use is not its.
class FRTCRoomAnalytics
{
public:
    explicit FRTCRoomAnalytics(const TSharedPointer<FRTCPlatform>& InOwner);
    ~FRTCRoomAnalytics();
    FRTCRoomAnalytics(const FRTCRoomAnalytics&) = delete;
    FRTCRoomAnalytics& operator=(const FRTCRoomAnalytics&) = delete;

    // ---- The room's moments -------------------------------------------------------------------------------------
    // The join was accepted: a new SessionId, the room's texts stored, "RTCConnectionConnecting" raised. The base
    // URL is kept without user information, query or fragment, which could carry a credential.
    void OnJoinStarted(const FWideString& ClientBaseUrl, const FWideString& RoomName, bool bReservedStreams,
                       const TOptionalValue<int32>& MaxPoolSize);
    // The conference connected: the connection time is taken now and "RTCConnectionConnected" raised. A null
    // candidate leaves the five ICE texts empty.
    void OnConferenceConnected(const FRTCSelectedCandidate* Candidate, const FRTCConnectionReport& Report);
    // The conference connected: only the connection time is taken, the event waits for the conference's details.
    void MarkConnected();
    // A statistics report arrived: the data-channel figures are stored and the streams sampled.
    void OnStatistics(const LibRtc::IRtcpStatsReport& Report);
    // A media-server migration started, or ended with the conference result (0 is success).
    void OnTransferStarted() { ++TransfersStarted; }
    void OnTransferEnded(int32 ConferenceResult);
    // The conference ended. Before it connected: "RTCConnectionError". After: "RTCDataMetrics", one
    // "RTCStreamMetrics" per remaining stream and "RTCConnectionDisconnected". Then Reset. An empty reason is
    // replaced by the name of the conference's own result code.
    void OnConnectionEnded(bool bWasConnected, TAV_EResult Result, const FWideString& LeaveReason,
                           int32 ConferenceResult, const FRTCConnectionReport& Report);

    // ---- The operations behind them ----------------------------------------------------------------------------
    void OnConnected(const FRTCSelectedCandidate* Candidate, const FRTCConnectionReport& Report);
    void OnJoinFailed(TAV_EResult Result, const FWideString& LeaveReason, const FRTCConnectionReport& Report);
    // A leave or a shutdown is reported as TAV_Success.
    void OnDisconnected(TAV_EResult Result, const FWideString& LeaveReason);
    void SendDataMetrics();
    // Streams missing from the report get their event and are dropped; the others are created or updated.
    void UpdateStreamStatistics(const LibRtc::FRtcpStreamStatsMap& Reports);
    // One event per tracked stream; the table stays as it is until Reset.
    void SendAllStreamMetrics();
    void SendStreamMetrics(const FRTCStreamStatistics& Stream);
    // The name is never logged.
    void SetRegionName(const TOptionalValue<FWideString>& Name);
    // Prepares the next attempt; the async-API flag and its subscription stay.
    void Reset();

    // ---- What the room writes -----------------------------------------------------------------------------------
    void SetInputMetrics(TSharedPointer<FRTCAudioInputMetrics> Metrics) { InputMetrics = std::move(Metrics); }
    void SetDataFigures(double RoundTripTime, int64 MessagesSent, int64 MessagesReceived);

    const FWideString& GetSessionId() const { return SessionId; }
    const FWideString& GetRegionName() const { return RegionName; }
    double GetJoinStartTime() const { return JoinStartTime; }
    const FRTCStreamTable& GetStreams() const { return Streams; }
    bool IsAsyncAudioApiUsed() const { return bAsyncAudioApiUsed; }

#if TAV_TEST_SEAMS
    // The GUID source of the session id (null restores the random one).
    static void SetGuidSourceForTesting(FGuidValue (*Source)());
    // How many event payloads have been written since the process started.
    static int32 GetPayloadsWrittenForTesting();
#endif

private:
    // The platform when the owner still reaches one.
    TSharedPointer<FVaveRazidPlatform> PinPlatform() const;
    template <typename EventClass, typename FillType> void Send(FillType&& Fill, bool bConnecting = false);
    void AppendBase(TArray<FAnalyticsAttribute>& Out, bool bConnecting) const;
    void HandleAsyncAudioApiUsed()
    {
        bAsyncAudioApiUsed = true;
    }

    TWeakPointer<FRTCPlatform> Owner;
    FWideString SessionId;
    FWideString ClientBaseUrl;
    FWideString RegionName;
    // The missing region was told for this connection: the join and its signalling both report it.
    bool bRegionMissingLogged = false;
    double JoinStartTime = 0.0;
    FWideString RoomName;
    double ConnectionTime = 0.0;
    double DataRoundTripTime = 0.0;
    int64 DataMessagesSent = 0;
    int64 DataMessagesReceived = 0;
    FRTCStreamTable Streams;
    int32 TransfersStarted = 0;
    int32 TransfersFinished = 0;
    int32 TransfersFailed = 0;
    TSharedPointer<FRTCAudioInputMetrics> InputMetrics;
    bool bAsyncAudioApiUsed = false;
    uint64 AsyncApiListenerId = 0;
};

// "Empty" without a policy, else "Used", "Ignored", "Unset", "Skipped" or "Unknown".
const char16_t* CandidatePolicyText(const TOptionalValue<int32>& Policy);
// The session id form of a GUID: its 16 bytes as four little-endian words, "%08X-%04X-%04X-%04X-%04X%08X".
FWideString FormatSessionId(const FGuidValue& Guid);
// Scheme, host, port and path of a URL: user information, query and fragment are dropped.
FWideString StripUrlCredentials(const FWideString& Url);
} // namespace Vell::Tarnwick
