/// \file A room's calls of the conference client: its connect and leave go to the connection manager, its block-state
/// changes and statistics requests to the conference manager, both the conference client's own from its service
/// locator. Each returns the code of the request; after the conference client's teardown every call is refused as
/// shut down (9).
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "LibRtc/Transport/RtcpStatsReport.h"

namespace LibRtc
{
class FConferenceManager;
}

namespace Vell::Tarnwick
{
// Game thread.
int32 ConnectRoomConference(const LibRtc::FConferenceContext& Key, const LibRtc::FConnectEntrant& Entrant,
                            const LibRtc::FConnectOptions& Options);
int32 LeaveRoomConference(const LibRtc::FConferenceContext& Key);
// When 0, the completion gets the conference client's answer, once (maybe before the call returns).
int32 ChangeRoomParticipantBlockState(const LibRtc::FConferenceContext& Key, const FWideString& ParticipantId,
                                      bool bBlocked, TCallable<void(int32)>&& Completion);
// When 0, the completion gets the statistics report later: null when the conference client had none.
using FRoomStatisticsCompletion = TCallable<void(const TSharedPointer<LibRtc::IRtcpStatsReport>&)>;
int32 RequestRoomStatistics(const LibRtc::FConferenceContext& Key, FRoomStatisticsCompletion&& Completion);

// The conference's signalling details as the conference client holds them; none after its teardown or for a
// conference it does not know.
TOptionalValue<LibRtc::FConferenceSignalingInfo> GetRoomSignalingInfo(const LibRtc::FConferenceContext& Key);

#if TAV_TEST_SEAMS
// Tests: managers of the test's own (it keeps them alive) in place of the conference client's; null restores them.
void SetRoomConferenceManagersForTesting(LibRtc::FConnectionManager* Connection,
                                         LibRtc::FConferenceManager* Conference);
#endif
} // namespace Vell::Tarnwick
