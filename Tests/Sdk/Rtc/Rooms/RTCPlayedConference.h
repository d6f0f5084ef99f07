/// \file The conference client's side of a room as a test plays it, through managers of the test's own in place of
/// the conference client's (`SetRoomConferenceManagersForTesting`).
#pragma once

#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Transport/RtcpStatsReport.h"
#include "Sdk/Rtc/Rooms/RTCRoomConference.h"

namespace RTCRoomTest
{
// The conference client's side as the test plays it, through managers of the test's own in place of the conference
// client's. Unset, a connect is refused as unsupported (8), a leave finds no conference (4008), and a block-state
// change and a statistics request are unsupported (8).
struct FPlayedConference
{
    TCallable<int32(const LibRtc::FConferenceContext&, const LibRtc::FConnectEntrant&, const LibRtc::FConnectOptions&)>
        Connect;
    TCallable<int32(const LibRtc::FConferenceContext&)> Leave;
    // The code of the request; when 0, the completion gets the answer later.
    TCallable<int32(const LibRtc::FConferenceContext&, const FWideString&, bool, TCallable<void(int32)>&&)>
        ChangeBlockState;
    // The code of the request; when 0, the completion gets the report later (null: none).
    TCallable<int32(const LibRtc::FConferenceContext&, Vell::Tarnwick::FRoomStatisticsCompletion&&)> RequestStatistics;
};

constexpr int32 Unsupported = static_cast<int32>(LibRtc::EResultCode::Unsupported);

class FPlayedConnectionManager final : public LibRtc::FConnectionManager
{
public:
    explicit FPlayedConnectionManager(FPlayedConference& InPlayed)
        : FConnectionManager(nullptr, nullptr, nullptr, nullptr, nullptr), Played(InPlayed)
    {
    }
    LibRtc::EResultCode Connect(LibRtc::FConferenceContext Key, const LibRtc::FConnectEntrant& Entrant,
                                const LibRtc::FConnectOptions& Options) override
    {
        return LibRtc::EResultCode(Played.Connect.IsBound() ? Played.Connect(Key, Entrant, Options) : Unsupported);
    }
    LibRtc::EResultCode Leave(LibRtc::FConferenceContext Key) override
    {
        return Played.Leave.IsBound() ? LibRtc::EResultCode(Played.Leave(Key)) : LibRtc::EResultCode::UnknownConference;
    }

private:
    FPlayedConference& Played;
};

// A report that is its text and the streams given.
class FTextReport final : public LibRtc::IRtcpStatsReport
{
public:
    explicit FTextReport(FWideString InText, LibRtc::FRtcpStreamStatsMap InStreams = {})
        : Text(std::move(InText)), Streams(std::move(InStreams))
    {
    }
    LibRtc::FRtcpDataChannelStats GetDataChannelStats() const override { return {}; }
    LibRtc::FRtcpStreamStatsMap GetStreamStats() const override { return Streams; }
    LibRtc::FRtcpCandidateInfo GetLocalCandidateInfo() const override { return {}; }
    FWideString ToJson() const override { return Text; }

private:
    FWideString Text;
    LibRtc::FRtcpStreamStatsMap Streams;
};

class FPlayedConferenceManager final : public LibRtc::FConferenceManager
{
public:
    explicit FPlayedConferenceManager(FPlayedConference& InPlayed)
        : FConferenceManager(nullptr, nullptr, nullptr), Played(InPlayed)
    {
    }
    void ChangeParticipantBlockState(LibRtc::FBlockStateCompletion Completion, const LibRtc::FConferenceContext& Key,
                                     const FWideString& ParticipantId, bool bBlocked) override
    {
        const TSharedPointer<LibRtc::FBlockStateCompletion> Shared =
            MakeShared<LibRtc::FBlockStateCompletion>(std::move(Completion));
        const int32 Code =
            Played.ChangeBlockState.IsBound()
                ? Played.ChangeBlockState(Key, ParticipantId, bBlocked,
                                          [Shared](int32 Later) { (*Shared)(LibRtc::EResultCode(Later)); })
                : Unsupported;
        if (Code != 0)
            (*Shared)(LibRtc::EResultCode(Code));
    }
    int32 GetConferenceStats(const LibRtc::FConferenceContext& Key,
                             LibRtc::FConferenceStatsCompletion Completion) override
    {
        if (!Played.RequestStatistics.IsBound())
            return Unsupported;
        return Played.RequestStatistics(
            Key, [Key, Done = std::move(Completion)](const TSharedPointer<LibRtc::IRtcpStatsReport>& Report) mutable
            { Done(Key, Report); });
    }

private:
    FPlayedConference& Played;
};
} // namespace RTCRoomTest
