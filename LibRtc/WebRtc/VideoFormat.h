/// \file FSdpVideoFormat: a video codec as a description names it. No video codec factory is installed, so the
/// factories' lists of these stay empty.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

namespace LibRtc
{
struct FSdpVideoFormat
{
    FRtcString Name;
    TRtcMap<FRtcString, FRtcString> Parameters;
};
} // namespace LibRtc
