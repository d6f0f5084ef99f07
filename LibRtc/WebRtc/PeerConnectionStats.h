/// \file The statistics a connection reports: its transport, selected candidate pair with both candidates, data
/// channels, and each audio stream (codec, stream, track, inbound-rtp and outbound-rtp, and what the peer reported
/// in remote-inbound-rtp), built from the transport's counters and the streams' RTCP statistics and delivered to a
/// collector callback.
#pragma once

#include "LibRtc/WebRtc/PeerConnection.h"
#include "LibRtc/WebRtc/RtcStats.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
// The report's objects from one counters snapshot (appended; ids as the older statistics model names them).
// The selected pair's currentRoundTripTime is the given one (the streams' RTCP round trip), when known.
void AppendConnectionStats(FRtcStatsReport& Report, const FRtcConnectionCounters& Counters,
                           TOptionalValue<double> RoundTripTime = {});
// The audio streams' objects.
void AppendMediaStats(FRtcStatsReport& Report, const TRtcVector<FRtcMediaStats>& Media);
// The round trip of the last sending stream that has one.
TOptionalValue<double> LatestRoundTripTime(const TRtcVector<FRtcMediaStats>& Media);

// Signalling thread. Takes a snapshot (a moment's wait for the network thread) and delivers the report to the
// callback on the signalling thread, posted; nothing is delivered once the connection is closed.
void GetPeerConnectionStats(FPeerConnection& Connection, std::shared_ptr<FRtcStatsCollectorCallback> Callback);
} // namespace LibRtc
