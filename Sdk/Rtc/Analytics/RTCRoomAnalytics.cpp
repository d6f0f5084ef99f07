/// \file The room analytics context: session ids, the six event payloads, stream accumulation and the recording
/// path through the platform's analytics client.
#include "Sdk/Rtc/Analytics/RTCRoomAnalytics.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Text/ValueText.h"
#include "LibRtc/Core/ResultCodes.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Rtc/Analytics/RTCAsyncAudioApiUse.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Vell::Tarnwick
{
namespace
{
FGuidValue (*GGuidSource)() = nullptr;
std::atomic<int32> GPayloadsWritten{0};

// Bit rates beyond this are measurement artefacts.
constexpr double MaxBitrate = 50000000.0;
// The single-precision value of 1e-8: shorter activity gives no rate.
constexpr double MinActiveSeconds = double(1e-8f);

double Now()
{
    return FPlatformClockSeam::Seconds();
}

FAnalyticsAttribute Text(const char16_t* Name, const FWideString& Value)
{
    return FAnalyticsAttribute(FWideString(Name), Value);
}

FAnalyticsAttribute Number(const char16_t* Name, double Value)
{
    return FAnalyticsAttribute(FWideString(Name), Value);
}

FAnalyticsAttribute Integer(const char16_t* Name, int64 Value)
{
    FAnalyticsAttribute Attribute(FWideString(Name), FWideString::Sprintf(u"%lld", static_cast<long long>(Value)));
    Attribute.Kind = FAnalyticsAttribute::KindNumber;
    return Attribute;
}

FAnalyticsAttribute Flag(const char16_t* Name, bool bValue)
{
    FAnalyticsAttribute Attribute(FWideString(Name), FWideString::FromBool(bValue));
    Attribute.Kind = FAnalyticsAttribute::KindNumber;
    return Attribute;
}

// Counts of the statistics are unsigned; the events carry them as signed 64-bit numbers.
int64 Count(uint64 Value)
{
    return static_cast<int64>(Value);
}

// Bytes * 8 / Seconds within 0 .. MaxBitrate; the clamp happens before the conversion, which would be undefined for
// a value beyond the 64-bit range (NaN included).
int64 Bitrate(uint64 Bytes, double Seconds)
{
    if (!(std::fabs(Seconds) > MinActiveSeconds))
        return 0;
    const double Rate = double(Count(Bytes)) * 8.0 / Seconds;
    if (!(Rate > 0.0))
        return 0;
    return Rate >= MaxBitrate ? int64(MaxBitrate) : int64(Rate);
}

int64 PerSecond(uint64 Value, double Seconds)
{
    if (!(std::fabs(Seconds) > MinActiveSeconds))
        return 0;
    const double Rate = double(Count(Value)) / Seconds;
    if (!(Rate > -9.2e18 && Rate < 9.2e18))
        return Rate > 0.0 ? INT64_MAX : 0;
    return int64(Rate);
}

// The subtype of a media type ("audio/opus" gives "opus"); text without a slash stays whole.
FWideString CodecName(const FWideString& Codec)
{
    const int32 Slash = Codec.FindChar(u'/');
    if (Slash < 0)
        return Codec;
    return FWideString::ConstructFromRange(Codec.Len() - Slash - 1, *Codec + Slash + 1);
}

const char16_t* StreamDirectionText(uint32 Direction)
{
    switch (Direction)
    {
    case 1:
        return u"Send";
    case 2:
        return u"Recv";
    default:
        return u"Unknown";
    }
}

int64 TransmittedFrames(const LibRtc::FRtcpStreamStats& Report)
{
    // The record's first frame count is the one the sender reports, the second the receiver's.
    switch (Report.Direction)
    {
    case 1:
        return Report.Video.FramesReceived;
    case 2:
        return Report.Video.FramesReceived2;
    default:
        return 0;
    }
}

// A medium present in a report is active from the first such report; an absent one closes its active period.
void TrackActivity(bool bPresent, double& Since, double& Accumulated, double Now)
{
    if (bPresent)
    {
        if (Since == 0.0)
            Since = Now;
    }
    else if (Since != 0.0)
    {
        Accumulated += Now - Since;
        Since = 0.0;
    }
}

double ActiveDuration(double Accumulated, double Since, double At)
{
    return Accumulated + (Since != 0.0 ? At - Since : 0.0);
}

void AppendConnectionFacts(TArray<FAnalyticsAttribute>& Out, const FRTCConnectionReport& Report)
{
    Out.Add(Text(u"ResolvedDNSNameAsIceCandidate", CandidatePolicyText(Report.ResolvedDnsNamesPolicy)));
    Out.Add(Text(u"IPv4AsIceCandidate", CandidatePolicyText(Report.IPv4Policy)));
    Out.Add(Text(u"IPv6AsIceCandidate", CandidatePolicyText(Report.IPv6Policy)));
    Out.Add(Text(u"SignalingServiceType", Report.bMediaServer ? u"MediaServer" : u"SignalingServer"));
    Out.Add(Text(u"SignalingLocalAddressFamily", Report.SignalingLocalAddressFamily));
}
} // namespace

FRTCSelectedCandidate FRTCSelectedCandidate::FromCandidateInfo(const LibRtc::FRtcpCandidateInfo& Info)
{
    return FRTCSelectedCandidate{Info.NetworkType, Info.Protocol, Info.RelayProtocol, Info.CandidateType, {}};
}

FRTCStreamStatistics::FRTCStreamStatistics(const LibRtc::FRtcpStreamStats& Report, double Now)
    : DirectionText(StreamDirectionText(Report.Direction)), RoundTripTime(Report.RoundTripTime), CreatedAt(Now),
      ConcurrentStreamsMax(Report.RtpStreamCount)
{
    if (Report.HasAudio)
    {
        AudioActiveSince = Now;
        Audio = Report.Audio;
        AudioCodec = CodecName(Report.Audio.Codec);
    }
    if (Report.HasVideo)
    {
        VideoActiveSince = Now;
        Video = Report.Video;
        VideoCodec = CodecName(Report.Video.Codec);
        FramesTransmitted = TransmittedFrames(Report);
    }
}

void FRTCStreamStatistics::Update(const LibRtc::FRtcpStreamStats& Report, double Now)
{
    DirectionText = StreamDirectionText(Report.Direction);
    RoundTripTime = Report.RoundTripTime;
    TrackActivity(Report.HasAudio, AudioActiveSince, AudioActiveAccumulated, Now);
    if (Report.HasAudio)
    {
        Audio = Report.Audio;
        AudioCodec = CodecName(Report.Audio.Codec);
    }
    TrackActivity(Report.HasVideo, VideoActiveSince, VideoActiveAccumulated, Now);
    if (Report.HasVideo)
    {
        Video = Report.Video;
        VideoCodec = CodecName(Report.Video.Codec);
        FramesTransmitted = TransmittedFrames(Report);
    }
    ConcurrentStreamsMax = std::max(ConcurrentStreamsMax, Report.RtpStreamCount);
}

const char16_t* CandidatePolicyText(const TOptionalValue<int32>& Policy)
{
    if (!Policy.IsSet())
        return u"Empty";
    switch (Policy.GetValue())
    {
    case 0:
        return u"Used";
    case 1:
        return u"Ignored";
    case 2:
        return u"Unset";
    case 3:
        return u"Skipped";
    default:
        return u"Unknown";
    }
}

FWideString FormatSessionId(const FGuidValue& Guid)
{
    return FWideString::Sprintf(u"%08X-%04X-%04X-%04X-%04X%08X", Guid.A, Guid.B >> 16, Guid.B & 0xFFFFu, Guid.C >> 16,
                                Guid.C & 0xFFFFu, Guid.D);
}

FWideString StripUrlCredentials(const FWideString& Url)
{
    const char16_t* Units = *Url;
    int32 End = 0;
    while (End < Url.Len() && Units[End] != u'?' && Units[End] != u'#')
        ++End;
    // The authority follows "scheme://" (a scheme holds no "/"); its user information ends at its last "@".
    int32 AuthorityStart = -1;
    for (int32 Index = 0; Index < End && Units[Index] != u'/'; ++Index)
    {
        if (Units[Index] == u':')
        {
            if (Index + 2 < End && Units[Index + 1] == u'/' && Units[Index + 2] == u'/')
                AuthorityStart = Index + 3;
            break;
        }
    }
    int32 HostStart = AuthorityStart;
    for (int32 Index = AuthorityStart; AuthorityStart >= 0 && Index < End && Units[Index] != u'/'; ++Index)
    {
        if (Units[Index] == u'@')
            HostStart = Index + 1;
    }
    FWideString Out;
    if (AuthorityStart < 0)
    {
        Out.AppendRange(Units, End);
        return Out;
    }
    Out.Reserve(End - (HostStart - AuthorityStart));
    Out.AppendRange(Units, AuthorityStart);
    Out.AppendRange(Units + HostStart, End - HostStart);
    return Out;
}

FRTCRoomAnalytics::FRTCRoomAnalytics(const TSharedPointer<FRTCPlatform>& InOwner)
    : Owner(InOwner), RegionName(u"Unknown")
{
    // Subscribed while an RTC client keeps the delegate; without one no asynchronous audio call can happen.
    if (FAsyncAudioApiDelegate* Delegate = GetAsyncAudioApiDelegate())
        AsyncApiListenerId = Delegate->AddRaw(this, &FRTCRoomAnalytics::HandleAsyncAudioApiUsed);
}

FRTCRoomAnalytics::~FRTCRoomAnalytics()
{
    // Handles are process-wide: a delegate made anew since never holds this one, and a broadcast emptied the list.
    if (FAsyncAudioApiDelegate* Delegate = GetAsyncAudioApiDelegate())
        Delegate->Remove(AsyncApiListenerId);
}

#if TAV_TEST_SEAMS
void FRTCRoomAnalytics::SetGuidSourceForTesting(FGuidValue (*Source)())
{
    GGuidSource = Source;
}

int32 FRTCRoomAnalytics::GetPayloadsWrittenForTesting()
{
    return GPayloadsWritten.load();
}
#endif

TSharedPointer<FVaveRazidPlatform> FRTCRoomAnalytics::PinPlatform() const
{
    const TSharedPointer<FRTCPlatform> Pinned = Owner.Pin();
    return Pinned ? Pinned->GetPlatformPinned() : TSharedPointer<FVaveRazidPlatform>();
}

template <typename EventClass, typename FillType> void FRTCRoomAnalytics::Send(FillType&& Fill, bool bConnecting)
{
    const TSharedPointer<FVaveRazidPlatform> Platform = PinPlatform();
    if (!Platform)
        return;
    // Category 2 is the RTC events'; SendNamedEvent checks it and the name before the payload is written.
    SendNamedEvent<EventClass>(
        Platform,
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            GPayloadsWritten.fetch_add(1);
            AppendBase(Out, bConnecting);
            Fill(Out);
        },
        2);
}

void FRTCRoomAnalytics::AppendBase(TArray<FAnalyticsAttribute>& Out, bool bConnecting) const
{
    Out.Add(Number(u"Duration", bConnecting ? 0.0 : Now() - JoinStartTime));
    Out.Add(Text(u"ClientBaseUrl", ClientBaseUrl));
    Out.Add(Text(u"RegionName", RegionName));
    Out.Add(Text(u"RoomName", RoomName));
    Out.Add(Text(u"SessionId", SessionId));
}

void FRTCRoomAnalytics::OnJoinStarted(const FWideString& InClientBaseUrl, const FWideString& InRoomName,
                                      bool bReservedStreams, const TOptionalValue<int32>& MaxPoolSize)
{
    SessionId = FormatSessionId(GGuidSource ? GGuidSource() : FGuidValue::NewGuid());
    ClientBaseUrl = StripUrlCredentials(InClientBaseUrl);
    RoomName = InRoomName;
    JoinStartTime = Now();
    Send<FRTCConnectionConnectingEvent>(
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            Out.Add(Flag(u"ReservedStreams", bReservedStreams));
            Out.Add(Text(u"MaxPoolSize", MaxPoolSize.IsSet()
                                             ? FWideString::Sprintf(u"%u", static_cast<uint32>(MaxPoolSize.GetValue()))
                                             : FWideString(u"Default")));
        },
        true);
}

void FRTCRoomAnalytics::OnConferenceConnected(const FRTCSelectedCandidate* Candidate,
                                              const FRTCConnectionReport& Report)
{
    MarkConnected();
    OnConnected(Candidate, Report);
}

void FRTCRoomAnalytics::MarkConnected()
{
    ConnectionTime = Now() - JoinStartTime;
}

void FRTCRoomAnalytics::OnConnected(const FRTCSelectedCandidate* Candidate, const FRTCConnectionReport& Report)
{
    Send<FRTCConnectionConnectedEvent>(
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            const FRTCSelectedCandidate None;
            const FRTCSelectedCandidate& Ice = Candidate ? *Candidate : None;
            Out.Add(Number(u"ConnectionTime", ConnectionTime));
            Out.Add(Text(u"IceNetworkType", Ice.NetworkType));
            Out.Add(Text(u"IceProtocol", Ice.Protocol));
            Out.Add(Text(u"IceRelayProtocol", Ice.RelayProtocol));
            Out.Add(Text(u"IceCandidateType", Ice.CandidateType));
            Out.Add(Text(u"IceAddressType", Ice.AddressType));
            AppendConnectionFacts(Out, Report);
        });
}

void FRTCRoomAnalytics::OnJoinFailed(TAV_EResult Result, const FWideString& LeaveReason,
                                     const FRTCConnectionReport& Report)
{
    Send<FRTCConnectionErrorEvent>(
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            Out.Add(Text(u"ResultCode", ResultCodeToWideString(Result)));
            Out.Add(Text(u"LeaveReason", LeaveReason));
            AppendConnectionFacts(Out, Report);
        });
}

void FRTCRoomAnalytics::OnDisconnected(TAV_EResult Result, const FWideString& LeaveReason)
{
    if (Result == TAV_RTC_RoomWasLeft || Result == TAV_RTC_ShutdownInvoked)
        Result = TAV_Success;
    Send<FRTCConnectionDisconnectedEvent>(
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            const FRTCAudioInputMetrics* Input = InputMetrics.Get();
            Out.Add(Text(u"ResultCode", ResultCodeToWideString(Result)));
            Out.Add(Integer(u"TransfersStarted", TransfersStarted));
            Out.Add(Integer(u"TransfersFinished", TransfersFinished));
            Out.Add(Integer(u"TransfersFailed", TransfersFailed));
            // A quoted text, unlike the other flags.
            Out.Add(
                Text(u"AudioInputDeviceAvailable", FWideString::FromBool(Input && Input->DeviceAvailable.load() != 0)));
            Out.Add(Integer(u"AudioInputFailures", Input ? Input->Failures : 0));
            Out.Add(Integer(u"AudioInputSilences", Input ? Input->Silences : 0));
            Out.Add(Integer(u"AudioInputDisconnections", Input ? Input->Disconnections : 0));
            Out.Add(Text(u"LeaveReason", LeaveReason));
            Out.Add(Flag(u"AsyncAudioAPIUsed", bAsyncAudioApiUsed));
        });
}

void FRTCRoomAnalytics::SendDataMetrics()
{
    Send<FRTCDataMetricsEvent>(
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            Out.Add(Text(u"Mode", FWideString(u"reliable")));
            Out.Add(Number(u"RoundTripTime", DataRoundTripTime));
            Out.Add(Integer(u"MessagesSent", DataMessagesSent));
            Out.Add(Integer(u"MessagesReceived", DataMessagesReceived));
        });
}

void FRTCRoomAnalytics::SetDataFigures(double RoundTripTime, int64 MessagesSent, int64 MessagesReceived)
{
    DataRoundTripTime = RoundTripTime;
    DataMessagesSent = MessagesSent;
    DataMessagesReceived = MessagesReceived;
}

void FRTCRoomAnalytics::OnStatistics(const LibRtc::IRtcpStatsReport& Report)
{
    const LibRtc::FRtcpDataChannelStats Data = Report.GetDataChannelStats();
    SetDataFigures(Data.RoundTripTime, Count(Data.MessagesSent), Count(Data.MessagesReceived));
    UpdateStreamStatistics(Report.GetStreamStats());
}

void FRTCRoomAnalytics::UpdateStreamStatistics(const LibRtc::FRtcpStreamStatsMap& Reports)
{
    TArray<FWideString> Ended;
    for (const auto& Tracked : Streams)
    {
        if (!Reports.Contains(Tracked.Key))
        {
            SendStreamMetrics(Tracked.Value);
            Ended.Add(Tracked.Key);
        }
    }
    for (const FWideString& Id : Ended)
        Streams.Remove(Id);
    const double At = Now();
    for (const auto& Report : Reports)
    {
        if (FRTCStreamStatistics* Found = Streams.Find(Report.Key))
            Found->Update(Report.Value, At);
        else
            Streams.Emplace(Report.Key, Report.Value, At);
    }
}

void FRTCRoomAnalytics::SendAllStreamMetrics()
{
    for (const auto& Tracked : Streams)
        SendStreamMetrics(Tracked.Value);
}

void FRTCRoomAnalytics::SendStreamMetrics(const FRTCStreamStatistics& Stream)
{
    Send<FRTCStreamMetricsEvent>(
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            const double At = Now();
            const LibRtc::FRtcpAudioStats& A = Stream.Audio;
            const LibRtc::FRtcpVideoStats& V = Stream.Video;
            const double AudioActive = ActiveDuration(Stream.AudioActiveAccumulated, Stream.AudioActiveSince, At);
            const double VideoActive = ActiveDuration(Stream.VideoActiveAccumulated, Stream.VideoActiveSince, At);
            Out.Add(Text(u"Direction", Stream.DirectionText));
            Out.Add(Number(u"RoundTripTime", Stream.RoundTripTime));
            Out.Add(Text(u"AudioCodec", Stream.AudioCodec));
            Out.Add(Integer(u"AudioBitrate", Bitrate(A.Bytes, AudioActive)));
            Out.Add(Number(u"AudioPacketLoss", A.PacketLoss));
            Out.Add(Number(u"AudioActiveDuration", AudioActive));
            Out.Add(Number(u"AudioJitterBufferDelay", A.JitterBufferDelay));
            Out.Add(Integer(u"AudioJitterBufferEmittedCount", Count(A.JitterBufferEmittedCount)));
            Out.Add(Number(u"AudioLevel", A.AudioLevel));
            Out.Add(Number(u"AudioTotalAudioEnergy", A.TotalAudioEnergy));
            Out.Add(Number(u"AudioEchoReturnLoss", A.EchoReturnLoss));
            Out.Add(Number(u"AudioEchoReturnLossEnhancement", A.EchoReturnLossEnhancement));
            Out.Add(Integer(u"AudioTotalSamplesReceived", Count(A.TotalSamplesReceived)));
            Out.Add(Number(u"AudioTotalSamplesDuration", A.TotalSamplesDuration));
            Out.Add(Integer(u"AudioConcealedSamples", Count(A.ConcealedSamples)));
            Out.Add(Integer(u"AudioSilentConcealedSamples", Count(A.SilentConcealedSamples)));
            Out.Add(Integer(u"AudioConcealmentEvents", Count(A.ConcealmentEvents)));
            Out.Add(Integer(u"AudioInsertedSamplesForDeceleration", Count(A.InsertedSamplesForDeceleration)));
            Out.Add(Integer(u"AudioRemovedSamplesForAcceleration", Count(A.RemovedSamplesForAcceleration)));
            Out.Add(Integer(u"AudioJitterBufferFlushes", Count(A.JitterBufferFlushes)));
            Out.Add(Integer(u"AudioDelayedPacketOutageSamples", Count(A.DelayedPacketOutageSamples)));
            Out.Add(Number(u"AudioRelativePacketArrivalDelay", A.RelativePacketArrivalDelay));
            Out.Add(Number(u"AudioJitterBufferTargetDelay", A.JitterBufferTargetDelay));
            Out.Add(Integer(u"AudioInterruptionCount", A.InterruptionCount));
            Out.Add(Number(u"AudioTotalInterruptionDuration", A.TotalInterruptionDuration));
            Out.Add(Text(u"VideoCodec", Stream.VideoCodec));
            Out.Add(Integer(u"VideoBitrate", Bitrate(V.Bytes, VideoActive)));
            Out.Add(Number(u"VideoPacketLoss", V.PacketLoss));
            Out.Add(Number(u"VideoFramerate", V.FramesPerSecond));
            Out.Add(Integer(u"VideoFramerateDecoded", PerSecond(V.FramesDecoded, VideoActive)));
            Out.Add(Integer(u"VideoWidth", V.FrameWidth));
            Out.Add(Integer(u"VideoHeight", V.FrameHeight));
            Out.Add(Number(u"VideoActiveDuration", VideoActive));
            Out.Add(Number(u"VideoJitterBufferDelay", V.JitterBufferDelay));
            Out.Add(Integer(u"VideoJitterBufferEmittedCount", Count(V.JitterBufferEmittedCount)));
            Out.Add(Integer(u"VideoFramesTransmitted", Stream.FramesTransmitted));
            Out.Add(Integer(u"VideoHugeFramesSent", V.HugeFramesSent));
            Out.Add(Integer(u"VideoFramesReceived", V.FramesReceived2));
            Out.Add(Integer(u"VideoFramesDecoded", V.FramesDecoded));
            Out.Add(Integer(u"VideoFramesDropped", V.FramesDropped));
            // The statistics report does not collect these four; they read 0.
            Out.Add(Integer(u"VideoFramesCorrupted", 0));
            Out.Add(Integer(u"VideoPartialFramesLost", 0));
            Out.Add(Integer(u"VideoFullFramesLost", 0));
            Out.Add(Integer(u"VideoFreezeCount", V.FreezeCount));
            Out.Add(Integer(u"VideoPauseCount", V.PauseCount));
            Out.Add(Number(u"VideoTotalFreezesDuration", V.TotalFreezesDuration));
            Out.Add(Number(u"VideoTotalPausesDuration", V.TotalPausesDuration));
            Out.Add(Number(u"VideoTotalFramesDuration", 0.0));
            Out.Add(Number(u"VideoSumSquaredFrameDurations", 0.0));
            Out.Add(Number(u"StreamDuration", At - Stream.CreatedAt));
            Out.Add(Integer(u"ConcurrentStreamsMax", Stream.ConcurrentStreamsMax));
        });
}

void FRTCRoomAnalytics::OnTransferEnded(int32 ConferenceResult)
{
    if (ConferenceResult == 0)
        ++TransfersFinished;
    else
        ++TransfersFailed;
}

void FRTCRoomAnalytics::OnConnectionEnded(bool bWasConnected, TAV_EResult Result, const FWideString& LeaveReason,
                                          int32 ConferenceResult, const FRTCConnectionReport& Report)
{
    const FWideString Reason =
        LeaveReason.IsEmpty() ? FWideString(LibRtc::GetResultInfo(ConferenceResult).Name) : LeaveReason;
    if (bWasConnected)
    {
        SendDataMetrics();
        SendAllStreamMetrics();
        OnDisconnected(Result, Reason);
    }
    else
    {
        OnJoinFailed(Result, Reason, Report);
    }
    Reset();
}

void FRTCRoomAnalytics::SetRegionName(const TOptionalValue<FWideString>& Name)
{
    if (Name.IsSet())
    {
        RegionName = Name.GetValue();
        bRegionMissingLogged = false;
        TAV_LOG(LogTAVRTC, Verbose, u"RTCAnalytics. Detected RegionName. RegionName=[%s]", u"<Redacted>");
    }
    else
    {
        RegionName = FWideString(u"Unknown");
        if (!bRegionMissingLogged)
        {
            bRegionMissingLogged = true;
            TAV_LOG(LogTAVRTC, Warning, u"RTCAnalytics. Cannot extract RegionName");
        }
    }
}

void FRTCRoomAnalytics::Reset()
{
    SessionId.Empty();
    ClientBaseUrl.Empty();
    RegionName.Empty();
    bRegionMissingLogged = false;
    RoomName.Empty();
    JoinStartTime = 0.0;
    ConnectionTime = 0.0;
    DataRoundTripTime = 0.0;
    DataMessagesSent = 0;
    DataMessagesReceived = 0;
    Streams.Empty();
    TransfersStarted = 0;
    TransfersFinished = 0;
    TransfersFailed = 0;
    if (InputMetrics)
    {
        InputMetrics->FirstQueryDone.store(0);
        InputMetrics->LastState = 0;
        InputMetrics->DeviceAvailable.store(0);
        InputMetrics->Failures = 0;
        InputMetrics->Silences = 0;
        InputMetrics->Disconnections = 0;
    }
}
} // namespace Vell::Tarnwick
