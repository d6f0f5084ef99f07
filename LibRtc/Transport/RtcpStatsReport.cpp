/// \file The report object's views over the layer's statistics, and the collector callback.
#include "LibRtc/Transport/RtcpStatsReport.h"

#include "LibRtc/Core/Logging.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <type_traits>

namespace LibRtc
{

namespace
{
// Turns a WebRTC statistics report into the client's own records by looking members up by name. A
// missing member leaves the target field as it was, and one of an unexpected kind is logged and
// skipped, so a partial report still gives a usable result. The selected candidate pair, found
// through the transport object, supplies the round-trip time and the local candidate.
// GetStreamStats first indexes the report in one pass, then joins each stream to its RTP, track
// and codec objects by id. These indexes hold pointers into the report and live no longer than the
// call. OnStatsDelivered copies a delivered report, wraps it and hands it to the completion.
void LogStatsMemberKind(const FRtcStats& Stats, std::string_view Name)
{
    FLogger::LogVerbose(ELogCategory::Core, u"Statistics member {0} of {1} has another kind; skipped", FromUtf8(Name),
                        FromUtf8(Stats.GetType()));
}

// A number member converted to the field's type; flags, strings and lists are skipped with a line.
template <typename NumberType> void ReadStatsNumber(const FRtcStats& Stats, std::string_view Name, NumberType& Out)
{
    // A missing member is normal and leaves Out untouched without a log line, so callers must
    // initialise the target first.
    const FRtcStatsMember* Member = Stats.Find(Name);
    if (Member == nullptr)
        return;
    std::visit(
        [&](const auto& Value)
        {
            using ValueType = std::decay_t<decltype(Value)>;
            // The language counts bool as arithmetic, so it is excluded by name; otherwise a flag
            // would be stored as 0 or 1 in a number field.
            if constexpr (std::is_arithmetic_v<ValueType> && !std::is_same_v<ValueType, bool>)
                Out = static_cast<NumberType>(Value);
            else
                LogStatsMemberKind(Stats, Name);
        },
        Member->Value);
}

// The result points into the report and is valid as long as the report is. Null covers both a
// missing member and one of another kind; the second case alone is logged.
const FRtcString* ReadStatsString(const FRtcStats& Stats, std::string_view Name)
{
    const FRtcStatsMember* Member = Stats.Find(Name);
    if (Member == nullptr)
        return nullptr;
    const FRtcString* Value = std::get_if<FRtcString>(&Member->Value);
    if (Value == nullptr)
        LogStatsMemberKind(Stats, Name);
    return Value;
}

// Gives empty text where there is no string to read, so a caller that must tell absent from empty
// uses ReadStatsString instead.
FWideString ReadStatsText(const FRtcStats& Stats, std::string_view Name)
{
    const FRtcString* Value = ReadStatsString(Stats, Name);
    return Value ? FromUtf8(*Value) : FWideString();
}

const FRtcStats* FindFirstStatsOfType(const FRtcStatsReport& Report, std::string_view Type)
{
    for (const auto& Entry : Report)
    {
        // Several objects may share a type; the first in the report's iteration order wins.
        if (Entry.second.GetType() == Type)
            return &Entry.second;
    }
    return nullptr;
}

// The first object of that type and id.
const FRtcStats* FindStatsById(const FRtcStatsReport& Report, std::string_view Type, std::string_view Id)
{
    const FRtcStats* Stats = Report.Get(Id);
    // The lookup goes by id, and the type is a check on what was found: an id that belongs to an
    // object of another type gives null.
    return Stats && Stats->GetType() == Type ? Stats : nullptr;
}

using FStatsIndex = TRtcMap<FRtcString, const FRtcStats*>;

// Share of lost packets as a fraction, not a percentage: 5 lost and 95 received give 5 / 100 =
// 0.05. Members that are missing count as 0, and with no packets at all the result is 0 instead of
// a division by zero. Both are read as doubles, so a negative loss count keeps its sign.
double PacketLossRatio(const FRtcStats& Inbound)
{
    double Lost = 0.0;
    double Received = 0.0;
    ReadStatsNumber(Inbound, "packetsLost", Lost);
    ReadStatsNumber(Inbound, "packetsReceived", Received);
    const double Total = Received + Lost;
    // The threshold as the 32-bit float it was written as.
    return std::abs(Total) > double(1e-8f) ? Lost / Total : 0.0;
}

// Follows the RTP object's codecId to the codec object and takes its mimeType. Out keeps its value
// when the id is missing or matches no codec, but becomes empty when the codec has no mimeType.
void ReadCodec(const FRtcStats& Rtp, const FStatsIndex& Codecs, FWideString& Out)
{
    if (const FRtcString* CodecId = ReadStatsString(Rtp, "codecId"))
    {
        if (const auto Found = Codecs.find(*CodecId); Found != Codecs.end())
            Out = ReadStatsText(*Found->second, "mimeType");
    }
}

// One field read from a member of that name.
template <typename RecordType> struct TStatsField
{
    const char* Name;
    // The variant lets one table mix fields of different number types; the alternative held
    // decides the type the member is converted to.
    std::variant<uint64 RecordType::*, uint32 RecordType::*, int32 RecordType::*, double RecordType::*> Member;
};

// Count is deduced from the array, so adding a row to a table is enough to have another member
// read.
template <typename RecordType, size_t Count>
void ReadStatsFields(const FRtcStats& Stats, RecordType& Out, const TStatsField<RecordType> (&Fields)[Count])
{
    // Visiting recovers the concrete member pointer, and with it the matching ReadStatsNumber
    // instantiation for that field.
    for (const TStatsField<RecordType>& Field : Fields)
        std::visit([&](auto Member) { ReadStatsNumber(Stats, Field.Name, Out.*Member); }, Field.Member);
}

using FAudioField = TStatsField<FRtcpAudioStats>;
using FVideoField = TStatsField<FRtcpVideoStats>;

// Read from the track object for both directions. Members that a track does not carry leave their
// fields at the earlier value.
const FAudioField AudioTrackFields[] = {
    {"jitterBufferDelay", &FRtcpAudioStats::JitterBufferDelay},
    {"jitterBufferEmittedCount", &FRtcpAudioStats::JitterBufferEmittedCount},
    {"audioLevel", &FRtcpAudioStats::AudioLevel},
    {"totalAudioEnergy", &FRtcpAudioStats::TotalAudioEnergy},
    {"echoReturnLoss", &FRtcpAudioStats::EchoReturnLoss},
    {"echoReturnLossEnhancement", &FRtcpAudioStats::EchoReturnLossEnhancement},
    {"totalSamplesReceived", &FRtcpAudioStats::TotalSamplesReceived},
    {"totalSamplesDuration", &FRtcpAudioStats::TotalSamplesDuration},
    {"concealedSamples", &FRtcpAudioStats::ConcealedSamples},
    {"silentConcealedSamples", &FRtcpAudioStats::SilentConcealedSamples},
    {"concealmentEvents", &FRtcpAudioStats::ConcealmentEvents},
    {"insertedSamplesForDeceleration", &FRtcpAudioStats::InsertedSamplesForDeceleration},
    {"removedSamplesForAcceleration", &FRtcpAudioStats::RemovedSamplesForAcceleration},
};

// These come from the inbound RTP object itself, not from its track, and are not read for outgoing
// streams.
const FAudioField AudioInboundFields[] = {
    {"jitterBufferFlushes", &FRtcpAudioStats::JitterBufferFlushes},
    {"delayedPacketOutageSamples", &FRtcpAudioStats::DelayedPacketOutageSamples},
    {"relativePacketArrivalDelay", &FRtcpAudioStats::RelativePacketArrivalDelay},
    {"jitterBufferTargetDelay", &FRtcpAudioStats::JitterBufferTargetDelay},
    {"interruptionCount", &FRtcpAudioStats::InterruptionCount},
    {"totalInterruptionDuration", &FRtcpAudioStats::TotalInterruptionDuration},
};

// framesReceived fills both of its fields.
const FVideoField VideoTrackFields[] = {
    {"jitterBufferDelay", &FRtcpVideoStats::JitterBufferDelay},
    {"jitterBufferEmittedCount", &FRtcpVideoStats::JitterBufferEmittedCount},
    {"frameWidth", &FRtcpVideoStats::FrameWidth},
    {"frameHeight", &FRtcpVideoStats::FrameHeight},
    {"framesReceived", &FRtcpVideoStats::FramesReceived},
    {"hugeFramesSent", &FRtcpVideoStats::HugeFramesSent},
    {"framesReceived", &FRtcpVideoStats::FramesReceived2},
    {"framesDecoded", &FRtcpVideoStats::FramesDecoded},
    {"totalAudioEnergy", &FRtcpVideoStats::TotalAudioEnergy},
};

// Inbound counterpart of the track table. An outgoing stream reads just framesPerSecond from its
// RTP object, by a separate call.
const FVideoField VideoInboundFields[] = {
    {"framesPerSecond", &FRtcpVideoStats::FramesPerSecond},
    {"framesDropped", &FRtcpVideoStats::FramesDropped},
    {"freezeCount", &FRtcpVideoStats::FreezeCount},
    {"pauseCount", &FRtcpVideoStats::PauseCount},
    {"totalFreezesDuration", &FRtcpVideoStats::TotalFreezesDuration},
    {"totalPausesDuration", &FRtcpVideoStats::TotalPausesDuration},
};

// One RTP object with the two strings needed to join it. All three pointers refer to storage
// inside the report.
struct FRtpMatch
{
    // Position in the report, counted from 1 and unique to each object, so sorting by it has no
    // ties.
    size_t Order;
    const FRtcStats* Stats;
    const FRtcString* TrackId;
    const FRtcString* MediaType;
};

const FRtcStats* FindIndexed(const FStatsIndex& Index, const FRtcString& Id)
{
    const auto Found = Index.find(Id);
    return Found == Index.end() ? nullptr : Found->second;
}
} // namespace

uint32 FRtcpStreamIdTraits::Hash(const FWideString& Key)
{
    return THashKeyTraits<FWideString>::Hash(Key);
}

// A null report is accepted: the views then return empty or default results.
FRtcpStatsReport::FRtcpStatsReport(std::shared_ptr<const FRtcStatsReport> InReport) : Report(std::move(InReport)) {}

// Returns an empty id for a null report, a report without a transport, or a transport without a
// selected pair. Callers rely on this: a non-empty id proves that Report is set, so they
// dereference it without a check of their own.
FRtcString FRtcpStatsReport::GetSelectedPairId() const
{
    if (!Report)
        return {};
    const FRtcStats* Transport = FindFirstStatsOfType(*Report, "transport");
    const FRtcString* PairId = Transport ? ReadStatsString(*Transport, "selectedCandidatePairId") : nullptr;
    return PairId ? *PairId : FRtcString();
}

double FRtcpStatsReport::GetRoundTripTime() const
{
    // Computed once per report object and then reused; concurrent callers wait for the first to
    // finish. If no pair or value is found, the field keeps its initial value and the search is
    // not repeated.
    std::call_once(RoundTripOnce,
                   [this]
                   {
                       const FRtcString PairId = GetSelectedPairId();
                       if (PairId.empty())
                           return;
                       if (const FRtcStats* Pair = FindStatsById(*Report, "candidate-pair", PairId))
                           ReadStatsNumber(*Pair, "currentRoundTripTime", RoundTripTime);
                   });
    return RoundTripTime;
}

FRtcpDataChannelStats FRtcpStatsReport::GetDataChannelStats() const
{
    FRtcpDataChannelStats Totals;
    if (Report)
    {
        for (const auto& Entry : *Report)
        {
            if (Entry.second.GetType() != "data-channel")
                continue;
            // Fresh zeros for each channel, because ReadStatsNumber leaves its target alone when
            // the member is missing; values kept from the previous channel would be added twice.
            // Channels with 3 and 4 messages sent total 7.
            uint64 Sent = 0;
            uint64 Received = 0;
            ReadStatsNumber(Entry.second, "messagesSent", Sent);
            ReadStatsNumber(Entry.second, "messagesReceived", Received);
            Totals.MessagesSent += Sent;
            Totals.MessagesReceived += Received;
        }
    }
    Totals.RoundTripTime = GetRoundTripTime();
    return Totals;
}

// Walks from the selected pair to its localCandidateId and on to the local-candidate object. A
// break anywhere in that chain returns the default record.
FRtcpCandidateInfo FRtcpStatsReport::GetLocalCandidateInfo() const
{
    FRtcpCandidateInfo Info;
    const FRtcString PairId = GetSelectedPairId();
    if (PairId.empty())
        return Info;
    const FRtcStats* Pair = FindStatsById(*Report, "candidate-pair", PairId);
    const FRtcString* LocalId = Pair ? ReadStatsString(*Pair, "localCandidateId") : nullptr;
    const FRtcStats* Local = LocalId ? FindStatsById(*Report, "local-candidate", *LocalId) : nullptr;
    if (Local == nullptr)
        return Info;
    const FRtcString* NetworkType = ReadStatsString(*Local, "networkType");
    // The fallback text applies when the candidate exists but has no readable network type; if no
    // candidate was found, this line is not reached.
    Info.NetworkType = NetworkType ? FromUtf8(*NetworkType) : FWideString(u"unknown");
    Info.Protocol = ReadStatsText(*Local, "protocol");
    Info.RelayProtocol = ReadStatsText(*Local, "relayProtocol");
    Info.CandidateType = ReadStatsText(*Local, "candidateType");
    return Info;
}

FRtcpStreamStatsMap FRtcpStatsReport::GetStreamStats() const
{
    FRtcpStreamStatsMap Streams;
    if (!Report)
        return Streams;
    struct FIndexedStream
    {
        const FRtcStats* Stats;
        const TRtcVector<FRtcString>* TrackIds;
    };
    // Keyed by the streamIdentifier member, not by the object's id in the report. With emplace,
    // the first of two streams sharing an identifier is kept.
    TRtcMap<FRtcString, FIndexedStream> StreamIndex;
    FStatsIndex AudioTracks;
    FStatsIndex VideoTracks;
    FStatsIndex Codecs;
    // RTP objects that define trackId and mediaType, by track, each with its place in the report.
    TRtcMap<FRtcString, TRtcVector<FRtpMatch>> Outbound;
    TRtcMap<FRtcString, TRtcVector<FRtpMatch>> Inbound;
    size_t Order = 0;
    for (const auto& [Id, Stats] : *Report)
    {
        // Advanced for every object, including types not indexed here, so that it stays a true
        // report position.
        ++Order;
        const FRtcString& Type = Stats.GetType();
        if (Type == "stream")
        {
            const FRtcString* StreamId = ReadStatsString(Stats, "streamIdentifier");
            const FRtcStatsMember* TrackIds = Stats.Find("trackIds");
            const auto* TrackList = TrackIds ? std::get_if<TRtcVector<FRtcString>>(&TrackIds->Value) : nullptr;
            if (TrackIds && !TrackList)
                LogStatsMemberKind(Stats, "trackIds");
            // A stream missing either its identifier or its track list cannot be joined to
            // anything and is left out of the result.
            if (StreamId && TrackList)
                StreamIndex.emplace(*StreamId, FIndexedStream{&Stats, TrackList});
        }
        else if (Type == "track")
        {
            if (const FRtcString* Kind = ReadStatsString(Stats, "kind"))
            {
                // Audio and video tracks are indexed apart, so an RTP object finds a track only if
                // the track's kind agrees with its own media type.
                if (*Kind == "audio")
                    AudioTracks.emplace(Id, &Stats);
                else if (*Kind == "video")
                    VideoTracks.emplace(Id, &Stats);
            }
        }
        else if (Type == "codec")
        {
            Codecs.emplace(Id, &Stats);
        }
        else if (Type == "outbound-rtp" || Type == "inbound-rtp")
        {
            const FRtcString* TrackId = ReadStatsString(Stats, "trackId");
            const FRtcString* MediaType = ReadStatsString(Stats, "mediaType");
            // Both strings are required, as the join uses the first and the choice of record the
            // second. The subscript creates the track's list on its first RTP object; later ones,
            // such as further simulcast layers, are appended.
            if (TrackId && MediaType)
                (Type == "outbound-rtp" ? Outbound : Inbound)[*TrackId].push_back({Order, &Stats, TrackId, MediaType});
        }
    }

    // Belongs to the connection, not to a stream, so each record gets the same value.
    const double RoundTrip = GetRoundTripTime();
    for (const auto& [StreamId, Indexed] : StreamIndex)
    {
        FRtcpStreamStats Record;
        Record.RoundTripTime = RoundTrip;
        // A set, so a track listed twice in the stream does not have its RTP objects visited and
        // counted twice.
        const std::set<FRtcString, std::less<FRtcString>, TSdkStlAllocator<FRtcString>> TrackSet(
            Indexed.TrackIds->begin(), Indexed.TrackIds->end());

        // Each RTP object of the stream's tracks in report order; one of several (simulcast layers) overwrites
        // the previous.
        const auto ForEachRtp = [&](const TRtcMap<FRtcString, TRtcVector<FRtpMatch>>& ByTrack, const auto& Visit)
        {
            TRtcVector<const FRtpMatch*> Matches;
            for (const FRtcString& TrackId : TrackSet)
            {
                if (const auto Found = ByTrack.find(TrackId); Found != ByTrack.end())
                {
                    for (const FRtpMatch& Match : Found->second)
                        Matches.push_back(&Match);
                }
            }
            // Matches are gathered track by track, which loses the report order. If one track has
            // objects at places 3 and 9 and the next has one at 5, they arrive as 3, 9, 5 and are
            // visited as 3, 5, 9. The order decides which object's values remain at the end.
            std::sort(Matches.begin(), Matches.end(),
                      [](const FRtpMatch* A, const FRtpMatch* B) { return A->Order < B->Order; });
            for (const FRtpMatch* Match : Matches)
                Visit(*Match->Stats, *Match->TrackId, *Match->MediaType);
        };

        ForEachRtp(Outbound,
                   [&](const FRtcStats& Rtp, const FRtcString& TrackId, const FRtcString& MediaType)
                   {
                       // Set for any matching outbound object, even one whose media type is
                       // neither audio nor video. The count covers those too, and three simulcast
                       // layers count as 3.
                       Record.Direction = 1;
                       ++Record.RtpStreamCount;
                       if (MediaType == "audio")
                       {
                           Record.HasAudio = true;
                           ReadCodec(Rtp, Codecs, Record.Audio.Codec);
                           ReadStatsNumber(Rtp, "bytesSent", Record.Audio.Bytes);
                           ReadStatsNumber(Rtp, "packetsSent", Record.Audio.Packets);
                           if (const FRtcStats* Track = FindIndexed(AudioTracks, TrackId))
                               ReadStatsFields(*Track, Record.Audio, AudioTrackFields);
                       }
                       else if (MediaType == "video")
                       {
                           Record.HasVideo = true;
                           ReadCodec(Rtp, Codecs, Record.Video.Codec);
                           ReadStatsNumber(Rtp, "bytesSent", Record.Video.Bytes);
                           if (const FRtcStats* Track = FindIndexed(VideoTracks, TrackId))
                               ReadStatsFields(*Track, Record.Video, VideoTrackFields);
                           ReadStatsNumber(Rtp, "framesPerSecond", Record.Video.FramesPerSecond);
                       }
                   });
        // Inbound objects are considered only if no outbound one matched, so a stream with both is
        // reported as outgoing and its inbound figures are not mixed in.
        if (Record.Direction == 0)
            ForEachRtp(Inbound,
                       [&](const FRtcStats& Rtp, const FRtcString& TrackId, const FRtcString& MediaType)
                       {
                           Record.Direction = 2;
                           ++Record.RtpStreamCount;
                           // Derived from this RTP object's own counters, before the media type
                           // decides which half of the record receives it.
                           const double Loss = PacketLossRatio(Rtp);
                           if (MediaType == "audio")
                           {
                               Record.HasAudio = true;
                               ReadCodec(Rtp, Codecs, Record.Audio.Codec);
                               ReadStatsNumber(Rtp, "bytesReceived", Record.Audio.Bytes);
                               ReadStatsNumber(Rtp, "packetsReceived", Record.Audio.Packets);
                               Record.Audio.PacketLoss = Loss;
                               if (const FRtcStats* Track = FindIndexed(AudioTracks, TrackId))
                                   ReadStatsFields(*Track, Record.Audio, AudioTrackFields);
                               ReadStatsFields(Rtp, Record.Audio, AudioInboundFields);
                           }
                           else if (MediaType == "video")
                           {
                               Record.HasVideo = true;
                               ReadCodec(Rtp, Codecs, Record.Video.Codec);
                               ReadStatsNumber(Rtp, "bytesReceived", Record.Video.Bytes);
                               Record.Video.PacketLoss = Loss;
                               if (const FRtcStats* Track = FindIndexed(VideoTracks, TrackId))
                                   ReadStatsFields(*Track, Record.Video, VideoTrackFields);
                               ReadStatsFields(Rtp, Record.Video, VideoInboundFields);
                           }
                       });
        // Added even when no RTP object matched; such a record carries the round-trip time and no
        // audio or video data.
        Streams.Add(FromUtf8(StreamId), std::move(Record));
    }
    return Streams;
}

FWideString FRtcpStatsReport::ToJson() const
{
    return Report ? FromUtf8(Report->ToJson()) : FWideString();
}

FRtcpStatsCallback::FRtcpStatsCallback(FRtcpStatsCompletion InCompletion) : Completion(std::move(InCompletion))
{
    FLogger::LogVeryVerbose(ELogCategory::Core, u"WebRTC stats callback ctor");
}

FRtcpStatsCallback::~FRtcpStatsCallback() = default;

void FRtcpStatsCallback::OnStatsDelivered(const std::shared_ptr<const FRtcStatsReport>& Delivered)
{
    FLogger::LogVeryVerbose(ELogCategory::Core, u"Stats Callback invoked from WebRTC");
    // Checked before the copy, so a delivery that nobody waits for costs no duplicate of the
    // report.
    if (!Completion)
        return;
    std::shared_ptr<const FRtcStatsReport> Copied;
    // The wrapper gets its own copy and does not depend on what the layer does with the delivered
    // report afterwards. A null delivery still completes, with a wrapper around no report, so the
    // waiting side gets its answer.
    if (Delivered)
        Copied = Delivered->Copy();
    const TSharedPointer<IRtcpStatsReport> Wrapped = MakeShared<FRtcpStatsReport>(std::move(Copied));
    Completion(Wrapped);
}
} // namespace LibRtc
