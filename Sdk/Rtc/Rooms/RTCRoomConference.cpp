#include "Sdk/Rtc/Rooms/RTCRoomConference.h"

#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/ServiceLocator.h"
#include "LibRtc/Transport/RtcpStatsReport.h"

namespace Vell::Tarnwick
{
namespace
{
// Plain pointers: nothing to tear down at exit.
LibRtc::FConnectionManager* GConnectionOverride = nullptr;
LibRtc::FConferenceManager* GConferenceOverride = nullptr;

constexpr int32 ShutDown = static_cast<int32>(LibRtc::EResultCode::ShutdownInvoked);

// Held for the call: the locator's reference keeps the manager alive should the services go meanwhile.
template <typename Manager> struct THeldManager
{
    TSharedPointer<Manager> Shared;
    Manager* Override = nullptr;
    Manager* Get() const { return Override ? Override : Shared.Get(); }
};

THeldManager<LibRtc::FConnectionManager> ConnectionManager()
{
    if (GConnectionOverride)
        return {nullptr, GConnectionOverride};
    return {LibRtc::GetConnectionManager(), nullptr};
}

THeldManager<LibRtc::FConferenceManager> ConferenceManager()
{
    if (GConferenceOverride)
        return {nullptr, GConferenceOverride};
    return {LibRtc::GetConferenceManager(), nullptr};
}
} // namespace

int32 ConnectRoomConference(const LibRtc::FConferenceContext& Key, const LibRtc::FConnectEntrant& Entrant,
                            const LibRtc::FConnectOptions& Options)
{
    const THeldManager<LibRtc::FConnectionManager> Held = ConnectionManager();
    LibRtc::FConnectionManager* Manager = Held.Get();
    return Manager ? static_cast<int32>(Manager->Connect(Key, Entrant, Options)) : ShutDown;
}

int32 LeaveRoomConference(const LibRtc::FConferenceContext& Key)
{
    const THeldManager<LibRtc::FConnectionManager> Held = ConnectionManager();
    LibRtc::FConnectionManager* Manager = Held.Get();
    return Manager ? static_cast<int32>(Manager->Leave(Key)) : ShutDown;
}

int32 ChangeRoomParticipantBlockState(const LibRtc::FConferenceContext& Key, const FWideString& ParticipantId,
                                      bool bBlocked, TCallable<void(int32)>&& Completion)
{
    const THeldManager<LibRtc::FConferenceManager> Held = ConferenceManager();
    LibRtc::FConferenceManager* Manager = Held.Get();
    if (!Manager)
        return ShutDown;
    // The manager answers every request through the completion, an unknown conference at once.
    Manager->ChangeParticipantBlockState([Done = std::move(Completion)](LibRtc::EResultCode Result) mutable
                                         { Done(static_cast<int32>(Result)); },
                                         Key, ParticipantId, bBlocked);
    return 0;
}

TOptionalValue<LibRtc::FConferenceSignalingInfo> GetRoomSignalingInfo(const LibRtc::FConferenceContext& Key)
{
    const THeldManager<LibRtc::FConnectionManager> Held = ConnectionManager();
    LibRtc::FConnectionManager* Manager = Held.Get();
    if (!Manager)
        return {};
    const LibRtc::FSignalingInfoOrCode Info = Manager->GetConferenceSignalingInfo(Key);
    if (const LibRtc::FConferenceSignalingInfo* Found = std::get_if<LibRtc::FConferenceSignalingInfo>(&Info))
        return *Found;
    return {};
}

int32 RequestRoomStatistics(const LibRtc::FConferenceContext& Key, FRoomStatisticsCompletion&& Completion)
{
    const THeldManager<LibRtc::FConferenceManager> Held = ConferenceManager();
    LibRtc::FConferenceManager* Manager = Held.Get();
    if (!Manager)
        return ShutDown;
    return Manager->GetConferenceStats(
        Key,
        [Done = std::move(Completion)](const LibRtc::FConferenceContext&,
                                       const TSharedPointer<LibRtc::FConferenceStats>& Stats) mutable { Done(Stats); });
}

#if TAV_TEST_SEAMS
void SetRoomConferenceManagersForTesting(LibRtc::FConnectionManager* Connection, LibRtc::FConferenceManager* Conference)
{
    GConnectionOverride = Connection;
    GConferenceOverride = Conference;
}
#endif
} // namespace Vell::Tarnwick
