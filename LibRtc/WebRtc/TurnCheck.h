/// \file CheckTurnAllocation: asks a UDP TURN server for one allocation, to learn why libnice got none.
#pragma once

#include "LibRtc/WebRtc/PeerConnection.h"

namespace LibRtc
{
// Blocking, for about two seconds at most: worker thread only. True when the server grants an allocation (which
// is released at once). False with OutError's local address, port, code and text filled otherwise (701 when the
// server does not answer). OutError's URL is left as it was. The credentials go into the request only.
bool CheckTurnAllocation(const FRtcString& Address, uint16_t Port, const FRtcString& Username,
                         const FRtcString& Password, FIceCandidateErrorEvent& OutError);
} // namespace LibRtc
