/// \file What the core knows of statistics: the completion that receives a conference's report.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"

namespace LibRtc
{
class IRtcpStatsReport;

// The report may be empty (no peer connection, the connection gone, the collection timed out).
using FRtcpStatsCompletion = TCallable<void(const TSharedPointer<IRtcpStatsReport>&)>;
} // namespace LibRtc
