/// \file The statistics request of a conference connection: the signalling-thread executor its GetStats posts
/// through.
#pragma once

#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/RtcpStatsReport.h"

namespace LibRtc
{
class FRtcpClient;

// While the client lives, runs the task on its signalling thread with the connection, or with nothing once the
// connection is gone. With the client gone (or its thread refusing tasks) the task is destroyed unrun.
FRtcpConnection::FPostStatsRequest MakeRtcpPostStatsRequest(TWeakPointer<FRtcpClient> Client,
                                                            TWeakPointer<FRtcpConnection> Connection);
} // namespace LibRtc
