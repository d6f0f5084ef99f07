/// \file The least stand-in for the conference client's connection and conference managers as a room reaches them,
/// until the conference client's service locator provides them. Unset, a connect is refused as unsupported (8), a
/// leave finds no conference (4008), and a block-state change and a statistics request are unsupported (8); tests set
/// the calls to act as the conference client.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/Core/ConnectionManager.h"

namespace Vell::Tarnwick
{
struct FRTCConferenceStandIn
{
    TCallable<int32(const LibRtc::FConferenceContext&, const LibRtc::FConnectEntrant&, const LibRtc::FConnectOptions&)>
        Connect;
    TCallable<int32(const LibRtc::FConferenceContext&)> Leave;
    // The code of the request; when 0, the completion gets the conference client's answer later.
    TCallable<int32(const LibRtc::FConferenceContext&, const FWideString&, bool, TCallable<void(int32)>&&)>
        ChangeBlockState;
    // The code of the request; when 0, the completion gets the statistics' text later.
    TCallable<int32(const LibRtc::FConferenceContext&, TCallable<void(const FWideString&)>&&)> RequestStatistics;
};
// Game thread.
FRTCConferenceStandIn& GetRTCConferenceStandIn();

int32 ConnectRoomConference(const LibRtc::FConferenceContext& Key, const LibRtc::FConnectEntrant& Entrant,
                            const LibRtc::FConnectOptions& Options);
int32 LeaveRoomConference(const LibRtc::FConferenceContext& Key);
int32 ChangeRoomParticipantBlockState(const LibRtc::FConferenceContext& Key, const FWideString& ParticipantId,
                                      bool bBlocked, TCallable<void(int32)>&& Completion);
int32 RequestRoomStatistics(const LibRtc::FConferenceContext& Key, TCallable<void(const FWideString&)>&& Completion);
} // namespace Vell::Tarnwick
