/// \file A connection's statistics from its transport's counters.
#include "LibRtc/WebRtc/PeerConnectionStats.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace LibRtc
{
namespace
{
// The switch has no default case; a value outside the listed enumerators falls through to the
// final return. Every result is a string literal, so callers may keep the pointer.
const char* DtlsStateStatsName(EDtlsTransportState State)
{
    switch (State)
    {
    case EDtlsTransportState::New:
        return "new";
    case EDtlsTransportState::Connecting:
        return "connecting";
    case EDtlsTransportState::Connected:
        return "connected";
    case EDtlsTransportState::Closed:
        return "closed";
    case EDtlsTransportState::Failed:
        return "failed";
    }
    return "new";
}

// The id is built from address and port alone, so the same endpoint gets the same id in every
// report: address A with port 5000 gives RTCIceCandidate_A_5000. AppendConnectionStats cuts the
// prefix off by its length, so the prefix and that length must change together.
FRtcString CandidateStatsId(const FIceCandidateFields& Fields)
{
    FRtcString Id = "RTCIceCandidate_";
    Id += Fields.Address;
    Id += '_';
    Id += std::to_string(Fields.Port).c_str();
    return Id;
}

FRtcStats MakeCandidateStats(const FRtcString& Id, const char* Type, const FIceCandidateFields& Fields,
                             int64_t Timestamp)
{
    FRtcStats Stats(Id, ToRtcString(Type), Timestamp);
    Stats.Set("transportId", "RTCTransport_0_1");
    // The comparison goes through string_view to compare the text; two const char pointers would
    // be compared by address.
    Stats.Set("isRemote", std::string_view(Type) == "remote-candidate");
    Stats.Set("ip", Fields.Address);
    Stats.Set("address", Fields.Address);
    Stats.Set("port", int32_t(Fields.Port));
    // Only UDP candidates are gathered or read.
    Stats.Set("protocol", "udp");
    Stats.Set("candidateType", IceCandidateTypeName(Fields.Type));
    // ICE priorities go up to 2^31 - 1, so a valid one fits the signed type.
    Stats.Set("priority", int32_t(Fields.Priority));
    return Stats;
}
} // namespace

// Objects refer to one another by id: the transport names the pair, and the pair names both
// candidates and the transport. Without a selected pair the transport goes in alone, with no
// selectedCandidatePairId, so a reader never follows a link to an object that is absent.
void AppendConnectionStats(FRtcStatsReport& Report, const FRtcConnectionCounters& Counters,
                           TOptionalValue<double> RoundTripTime)
{
    const int64_t Timestamp = Report.GetTimestampUs();
    FRtcStats Transport("RTCTransport_0_1", "transport", Timestamp);
    Transport.Set("bytesSent", Counters.BytesSent);
    Transport.Set("packetsSent", Counters.PacketsSent);
    Transport.Set("bytesReceived", Counters.BytesReceived);
    Transport.Set("packetsReceived", Counters.PacketsReceived);
    Transport.Set("dtlsState", DtlsStateStatsName(Counters.DtlsState));
    if (Counters.bHasSelectedPair)
    {
        const FRtcString LocalId = CandidateStatsId(Counters.SelectedLocal);
        const FRtcString RemoteId = CandidateStatsId(Counters.SelectedRemote);
        // 16 is the length of "RTCIceCandidate_". Local A_5000 and remote B_6000 give
        // RTCIceCandidatePair_A_5000_B_6000.
        const FRtcString PairId = "RTCIceCandidatePair_" + LocalId.substr(16) + "_" + RemoteId.substr(16);
        Transport.Set("selectedCandidatePairId", PairId);

        FRtcStats Pair(PairId, "candidate-pair", Timestamp);
        Pair.Set("transportId", "RTCTransport_0_1");
        Pair.Set("localCandidateId", LocalId);
        Pair.Set("remoteCandidateId", RemoteId);
        // State and nomination are constants because only the pair ICE has selected is ever
        // reported here.
        Pair.Set("state", "succeeded");
        Pair.Set("nominated", true);
        // These are the transport's running totals, not counts kept per pair: after ICE moves to
        // another pair they still include what crossed the earlier one.
        Pair.Set("bytesSent", Counters.BytesSent);
        Pair.Set("bytesReceived", Counters.BytesReceived);
        // Left out when unknown, so that a missing measurement can't be read as a round trip of
        // zero.
        if (RoundTripTime)
            Pair.Set("currentRoundTripTime", *RoundTripTime);
        Report.AddStats(std::move(Pair));
        Report.AddStats(MakeCandidateStats(LocalId, "local-candidate", Counters.SelectedLocal, Timestamp));
        Report.AddStats(MakeCandidateStats(RemoteId, "remote-candidate", Counters.SelectedRemote, Timestamp));
    }
    Report.AddStats(std::move(Transport));

    // The counters hold one entry per stream still in the transport's table, keyed by stream id,
    // so these ids are unique within a report. A channel that has closed is gone from the table
    // and no longer appears.
    for (const FRtcChannelCounters& Channel : Counters.Channels)
    {
        FRtcString Id = "RTCDataChannel_";
        Id += std::to_string(Channel.Id).c_str();
        FRtcStats Stats(Id, "data-channel", Timestamp);
        Stats.Set("label", Channel.Label);
        Stats.Set("dataChannelIdentifier", Channel.Id);
        Stats.Set("messagesSent", uint32_t(Channel.MessagesSent));
        Stats.Set("bytesSent", Channel.BytesSent);
        Stats.Set("messagesReceived", uint32_t(Channel.MessagesReceived));
        Stats.Set("bytesReceived", Channel.BytesReceived);
        Report.AddStats(std::move(Stats));
    }
}

namespace
{
FRtcString NumberText(uint64_t Value)
{
    return FRtcString(std::to_string(Value).c_str());
}

// Returns the id whether or not the object had to be added, so the caller can link to it either
// way. Mid 0, inbound, payload type 111 gives RTCCodec_0_Inbound_111; the direction is part of the
// id because the send and receive codecs of one mid are separate values that may differ under the
// same number.
FRtcString AddCodecStats(FRtcStatsReport& Report, const FSdpRtpCodec& Codec, const FRtcString& Mid, bool bInbound,
                         int64_t Timestamp)
{
    const FRtcString Id = "RTCCodec_" + Mid + (bInbound ? "_Inbound_" : "_Outbound_") + NumberText(Codec.PayloadType);
    // A second stream with the same mid, direction and payload type shares the first one's object.
    if (Report.Get(Id) != nullptr)
        return Id;
    FRtcStats Stats(Id, "codec", Timestamp);
    Stats.Set("transportId", "RTCTransport_0_1");
    Stats.Set("payloadType", uint32_t(Codec.PayloadType));
    Stats.Set("mimeType", "audio/" + Codec.Name);
    Stats.Set("clockRate", Codec.ClockRate);
    Stats.Set("channels", Codec.Channels);
    if (!Codec.Parameters.empty())
        Stats.Set("sdpFmtpLine", Codec.Parameters);
    Report.AddStats(std::move(Stats));
    return Id;
}
// What an inbound-rtp and an outbound-rtp object share.
FRtcStats RtpStats(const FRtcString& Id, const char* Type, uint32_t Ssrc, const FRtcString& TrackStatsId,
                   const FRtcString& CodecId, const FRtcString& Mid, int64_t Timestamp)
{
    FRtcStats Stats(Id, Type, Timestamp);
    Stats.Set("ssrc", Ssrc);
    Stats.Set("isRemote", false);
    Stats.Set("mediaType", "audio");
    Stats.Set("kind", "audio");
    Stats.Set("trackId", TrackStatsId);
    Stats.Set("transportId", "RTCTransport_0_1");
    Stats.Set("codecId", CodecId);
    Stats.Set("mid", Mid);
    return Stats;
}
} // namespace

// Each entry adds its track first, then the codec, then the RTP object that refers to both by id.
// Stream objects come last, since a stream's track list is complete only after every entry has
// been seen. The transportId links resolve only if AppendConnectionStats has filled the same
// report.
void AppendMediaStats(FRtcStatsReport& Report, const TRtcVector<FRtcMediaStats>& Media)
{
    const int64_t Timestamp = Report.GetTimestampUs();
    // Stream ids to their tracks' statistics ids, in first-seen order.
    TRtcVector<std::pair<FRtcString, TRtcVector<FRtcString>>> Streams;
    // If track 1 belongs to stream S and track 2 to S and T, the result is S with tracks 1 and 2,
    // then T with track 2. The search is linear, which keeps the order of first appearance.
    const auto NoteStreams = [&Streams](const TRtcVector<FRtcString>& Ids, const FRtcString& TrackStatsId)
    {
        for (const FRtcString& Stream : Ids)
        {
            auto Found =
                std::find_if(Streams.begin(), Streams.end(), [&](const auto& Each) { return Each.first == Stream; });
            if (Found == Streams.end())
                Streams.push_back({Stream, {TrackStatsId}});
            else
                Found->second.push_back(TrackStatsId);
        }
    };
    // One counter serves both directions: a first entry that sends and receives yields sender_1
    // and receiver_2. The numbers follow the order of this snapshot, so they identify a track
    // within one report only; trackIdentifier carries the track's own id.
    uint32_t TrackNumber = 0;
    // A "track" object, its id noted under each of its streams.
    const auto AddTrack = [&](const FRtcString& TrackId, const TRtcVector<FRtcString>& StreamIds, bool bRemote)
    {
        const char* Prefix = bRemote ? "RTCMediaStreamTrack_receiver_" : "RTCMediaStreamTrack_sender_";
        const FRtcString TrackStatsId = FRtcString(Prefix) + NumberText(++TrackNumber);
        FRtcStats Track(TrackStatsId, "track", Timestamp);
        Track.Set("trackIdentifier", TrackId);
        Track.Set("remoteSource", bRemote);
        Track.Set("ended", false);
        Track.Set("kind", "audio");
        Report.AddStats(std::move(Track));
        NoteStreams(StreamIds, TrackStatsId);
        return TrackStatsId;
    };
    for (const FRtcMediaStats& Each : Media)
    {
        // Sending and receiving are tested separately: an entry doing both yields two tracks, and
        // one doing neither yields nothing.
        if (Each.bSending)
        {
            const FRtcString TrackStatsId = AddTrack(Each.SendTrackId, Each.SendStreamIds, false);

            const FRtcString Ssrc = NumberText(Each.SendSsrc);
            const FRtcString CodecId = AddCodecStats(Report, Each.SendCodec, Each.Mid, false, Timestamp);
            FRtcStats Outbound = RtpStats("RTCOutboundRTPAudioStream_" + Ssrc, "outbound-rtp", Each.SendSsrc,
                                          TrackStatsId, CodecId, Each.Mid, Timestamp);
            Outbound.Set("packetsSent", uint32_t(Each.Send.PacketsSent));
            Outbound.Set("bytesSent", Each.Send.BytesSent);
            // Set under the same condition that adds the remote object below, so remoteId never
            // points at an absent object.
            if (Each.Send.bHasReport)
                Outbound.Set("remoteId", "RTCRemoteInboundRtpAudioStream_" + Ssrc);
            Report.AddStats(std::move(Outbound));

            if (Each.Send.bHasReport)
            {
                // Built directly rather than through RtpStats, which would also set isRemote to
                // false and add track, codec and mid links.
                FRtcStats Remote("RTCRemoteInboundRtpAudioStream_" + Ssrc, "remote-inbound-rtp", Timestamp);
                Remote.Set("ssrc", Each.SendSsrc);
                Remote.Set("kind", "audio");
                Remote.Set("transportId", "RTCTransport_0_1");
                Remote.Set("localId", "RTCOutboundRTPAudioStream_" + Ssrc);
                Remote.Set("packetsLost", Each.Send.RemotePacketsLost);
                Remote.Set("fractionLost", Each.Send.RemoteFractionLost);
                Remote.Set("jitter", Each.Send.RemoteJitterSeconds);
                // A peer's report can be present before any round trip is measured, so these two
                // have their own condition.
                if (Each.Send.bHasRoundTripTime)
                {
                    Remote.Set("roundTripTime", Each.Send.RoundTripTimeSeconds);
                    Remote.Set("roundTripTimeMeasurements", Each.Send.RoundTripTimeMeasurements);
                }
                Report.AddStats(std::move(Remote));
            }
        }
        if (Each.bReceiving)
        {
            const FRtcString TrackStatsId = AddTrack(Each.ReceiveTrackId, Each.ReceiveStreamIds, true);

            const FRtcString Ssrc = NumberText(Each.ReceiveSsrc);
            const FRtcString CodecId = AddCodecStats(Report, Each.ReceiveCodec, Each.Mid, true, Timestamp);
            FRtcStats Inbound = RtpStats("RTCInboundRTPAudioStream_" + Ssrc, "inbound-rtp", Each.ReceiveSsrc,
                                         TrackStatsId, CodecId, Each.Mid, Timestamp);
            Inbound.Set("packetsReceived", uint32_t(Each.Receive.PacketsReceived));
            Inbound.Set("bytesReceived", Each.Receive.BytesReceived);
            // The loss count can be negative, as duplicates count as received under RFC 3550.
            // Clamping saturates where a bare cast would wrap: 3000000000 becomes 2147483647.
            Inbound.Set("packetsLost", int32_t(std::clamp<int64_t>(Each.Receive.PacketsLost, INT32_MIN, INT32_MAX)));
            Inbound.Set("jitter", Each.Receive.JitterSeconds);
            Report.AddStats(std::move(Inbound));
        }
    }
    // The binding is a non-const reference so that the track list can really be moved out; Streams
    // isn't used afterwards.
    for (auto& [Stream, TrackIds] : Streams)
    {
        FRtcStats Stats("RTCMediaStream_" + Stream, "stream", Timestamp);
        Stats.Set("streamIdentifier", Stream);
        Stats.Set("trackIds", std::move(TrackIds));
        Report.AddStats(std::move(Stats));
    }
}

// Later entries overwrite earlier ones: with 0.04, no measurement and 0.06 the result is 0.06. It
// stays empty when no sending stream has a measurement.
TOptionalValue<double> LatestRoundTripTime(const TRtcVector<FRtcMediaStats>& Media)
{
    TOptionalValue<double> Found;
    for (const FRtcMediaStats& Each : Media)
    {
        if (Each.bSending && Each.Send.bHasRoundTripTime)
            Found = Each.Send.RoundTripTimeSeconds;
    }
    return Found;
}

void GetPeerConnectionStats(FPeerConnection& Connection, std::shared_ptr<FRtcStatsCollectorCallback> Callback)
{
    // Leaves before the snapshots are taken, so a null callback costs no wait.
    if (!Callback)
        return;
    // Wall-clock microseconds since the epoch; this one value becomes the timestamp of every
    // object in the report.
    const int64_t Now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    auto Report = MakeRtcShared<FRtcStatsReport>(Now);
    // Taken once and used twice, so the pair's currentRoundTripTime matches a roundTripTime among
    // the stream objects. The counters are read by a separate call just after, so the two may
    // differ by a moment.
    const TRtcVector<FRtcMediaStats> Media = Connection.GetMediaStats();
    AppendConnectionStats(*Report, Connection.GetCounters(), LatestRoundTripTime(Media));
    AppendMediaStats(*Report, Media);
    // From here the report is read-only, so a callback that keeps it shares an object that can't
    // be altered through that pointer.
    std::shared_ptr<const FRtcStatsReport> Delivered = std::move(Report);
    // The posted task owns both the callback and the report, which keeps them alive until it runs
    // even if the caller drops its own references. The observer argument is unused; posting this
    // way only brings the delivery onto the observer's path.
    Connection.PostToObserver([Callback = std::move(Callback), Delivered = std::move(Delivered)](
                                  FPeerConnectionObserver&) { Callback->OnStatsDelivered(Delivered); });
}
} // namespace LibRtc
