/// \file The least stand-in for the conference client's connection manager as a room reaches it, until the
/// conference client's service locator provides one: with no manager in the process, a connect is refused as
/// unsupported (8) and a leave finds no conference (4008).
#pragma once

#include "LibRtc/Core/ConnectionManager.h"

namespace Vell::Tarnwick
{
int32 ConnectRoomConference(const LibRtc::FConferenceContext& Key, const LibRtc::FConnectEntrant& Entrant,
                            const LibRtc::FConnectOptions& Options);
int32 LeaveRoomConference(const LibRtc::FConferenceContext& Key);
} // namespace Vell::Tarnwick
