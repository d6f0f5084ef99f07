/// \file The statistics a connection reports: its transport, selected candidate pair with both candidates, and
/// data channels, built from the transport's counters and delivered to a collector callback.
#pragma once

#include "LibRtc/WebRtc/PeerConnection.h"
#include "LibRtc/WebRtc/RtcStats.h"

namespace Vell::WebRtc
{
// The report's objects from one counters snapshot (appended; ids as the older statistics model names them).
void AppendConnectionStats(FRtcStatsReport& Report, const FRtcConnectionCounters& Counters);

// Signalling thread. Takes a snapshot (a moment's wait for the network thread) and delivers the report to the
// callback on the signalling thread, posted; nothing is delivered once the connection is closed.
void GetPeerConnectionStats(FPeerConnection& Connection, std::shared_ptr<FRtcStatsCollectorCallback> Callback);
} // namespace Vell::WebRtc
