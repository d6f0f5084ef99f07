/// \file A connection's statistics from its transport's counters.
#include "LibRtc/WebRtc/PeerConnectionStats.h"

#include <chrono>

namespace Vell::WebRtc
{
namespace
{
const char* DtlsStateStatsName(EDtlsTransportState State)
{
    switch (State)
    {
    case EDtlsTransportState::New: return "new";
    case EDtlsTransportState::Connecting: return "connecting";
    case EDtlsTransportState::Connected: return "connected";
    case EDtlsTransportState::Closed: return "closed";
    case EDtlsTransportState::Failed: return "failed";
    }
    return "new";
}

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
    Stats.Set("isRemote", std::string_view(Type) == "remote-candidate");
    Stats.Set("ip", Fields.Address);
    Stats.Set("address", Fields.Address);
    Stats.Set("port", int32_t(Fields.Port));
    // Only UDP candidates are gathered or read.
    Stats.Set("protocol", "udp");
    Stats.Set("candidateType", IceCandidateTypeName(Fields.Type));
    Stats.Set("priority", int32_t(Fields.Priority));
    return Stats;
}
} // namespace

void AppendConnectionStats(FRtcStatsReport& Report, const FRtcConnectionCounters& Counters)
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
        const FRtcString PairId = "RTCIceCandidatePair_" + LocalId.substr(16) + "_" + RemoteId.substr(16);
        Transport.Set("selectedCandidatePairId", PairId);

        FRtcStats Pair(PairId, "candidate-pair", Timestamp);
        Pair.Set("transportId", "RTCTransport_0_1");
        Pair.Set("localCandidateId", LocalId);
        Pair.Set("remoteCandidateId", RemoteId);
        Pair.Set("state", "succeeded");
        Pair.Set("nominated", true);
        Pair.Set("bytesSent", Counters.BytesSent);
        Pair.Set("bytesReceived", Counters.BytesReceived);
        Report.AddStats(std::move(Pair));
        Report.AddStats(MakeCandidateStats(LocalId, "local-candidate", Counters.SelectedLocal, Timestamp));
        Report.AddStats(MakeCandidateStats(RemoteId, "remote-candidate", Counters.SelectedRemote, Timestamp));
    }
    Report.AddStats(std::move(Transport));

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

void GetPeerConnectionStats(FPeerConnection& Connection, std::shared_ptr<FRtcStatsCollectorCallback> Callback)
{
    if (!Callback)
        return;
    const int64_t Now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto Report = MakeRtcShared<FRtcStatsReport>(Now);
    AppendConnectionStats(*Report, Connection.GetCounters());
    std::shared_ptr<const FRtcStatsReport> Delivered = std::move(Report);
    Connection.PostToObserver([Callback = std::move(Callback), Delivered = std::move(Delivered)](
                                  FPeerConnectionObserver&) { Callback->OnStatsDelivered(Delivered); });
}
} // namespace Vell::WebRtc
